// The two small SWC table readers of the cell-body step.

#include "pipeline/pipe_line.h"

#include <fstream>
#include <iostream>
#include <sstream>

// Turns SWC text into a table of seven rows with one column per line, then takes the box around
// its points from rows 2 to 4. An unopened file answers false and leaves the table untouched, so
// step_connect_cell_body puts an empty one there.
bool PipeLine::read_swc_table(std::string path, Eigen::MatrixXd& table) {
  std::ifstream in(path);
  if (!in) {
    std::cout << path << "open failed." << std::endl;
    return false;
  }
  std::vector<std::array<double, 7>> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '#') continue;
    std::istringstream fields(line);
    std::array<double, 7> row{};
    bool whole = true;
    for (double& v : row)
      if (!(fields >> v)) {
        whole = false;
        break;
      }
    // A line with fewer than seven numbers is dropped whole; extra fields are ignored.
    if (whole) rows.push_back(row);
  }
  table.resize(7, static_cast<Eigen::Index>(rows.size()));
  for (std::size_t c = 0; c < rows.size(); ++c)
    for (std::size_t r = 0; r < 7; ++r)
      table(static_cast<Eigen::Index>(r), static_cast<Eigen::Index>(c)) = rows[c][r];
  return true;
}

void PipeLine::swc_bounding_box(const Eigen::MatrixXd& table, Eigen::Matrix<double, 2, 3>& box) {
  // Starts inverted so that the first point sets both rows; an empty table keeps it so.
  box.row(0).setConstant(1e8);
  box.row(1).setConstant(-1e8);
  for (Eigen::Index c = 0; c < table.cols(); ++c)
    for (Eigen::Index a = 0; a < 3; ++a) {
      box(0, a) = std::min(box(0, a), table(2 + a, c));
      box(1, a) = std::max(box(1, a), table(2 + a, c));
    }
}
