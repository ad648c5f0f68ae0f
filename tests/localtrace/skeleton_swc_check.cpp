/*
 * Parses SWC files back into rows and reports broken ones as gtest failures. Raw lines and parsed
 * rows are read separately from the same path, and their counts are compared before any row is
 * looked at, so a line the parser drops still fails the check. The summary check adds an exact
 * text format to the id and parent rules.
 */
#include "localtrace/skeleton_swc_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

namespace skeleton_check {

std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<SwcRow> read_swc(const std::filesystem::path& path) {
  std::vector<SwcRow> rows;
  for (const std::string& line : read_lines(path)) {
    std::istringstream in(line);
    SwcRow r;
    double x, y, z;
    // A line without seven readable fields is skipped silently, and text after the seventh is
    // ignored; the two checks below catch the skip by comparing counts.
    if (in >> r.id >> r.type >> x >> y >> z >> r.radius >> r.parent) {
      r.p = Eigen::Vector3d(x, y, z);
      rows.push_back(r);
    }
  }
  return rows;
}

void expect_valid_summary(const std::filesystem::path& path) {
  const std::vector<std::string> lines = read_lines(path);
  const std::regex format(R"(-?\d+ 0 -?\d+\.\d{3} -?\d+\.\d{3} -?\d+\.\d{3} 0 -?\d+)");
  for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, format)) << line;
  const std::vector<SwcRow> rows = read_swc(path);
  // ASSERT_EQ returns from this function on a mismatch, so one dropped line does not also fail
  // every later id.
  ASSERT_EQ(rows.size(), lines.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, static_cast<int>(i) + 1);
    // A parent below its own id rules out cycles; 0 fails too.
    EXPECT_TRUE(rows[i].parent == -1 || (rows[i].parent >= 1 && rows[i].parent < rows[i].id))
        << "row " << rows[i].id << " parent " << rows[i].parent;
  }
}

void expect_valid_swc(const std::filesystem::path& path) {
  const std::vector<std::string> lines = read_lines(path);
  const std::vector<SwcRow> rows = read_swc(path);
  ASSERT_EQ(rows.size(), lines.size()) << path;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, static_cast<int>(i) + 1) << path;
    EXPECT_TRUE(rows[i].parent == -1 || (rows[i].parent >= 1 && rows[i].parent < rows[i].id))
        << path << " row " << rows[i].id << " parent " << rows[i].parent;
  }
}

int root_count(const std::vector<SwcRow>& rows) {
  int n = 0;
  for (const SwcRow& r : rows) n += r.parent == -1 ? 1 : 0;
  return n;
}

}  // namespace skeleton_check
