/*
 * Checks how SWC text becomes neuron shapes, first in ParseSwcText and then through ShapesReader.
 * In the parser, a line whose parent is its id minus 1 continues the current segment, and a later
 * line with another parent cuts it and starts the next. ShapesReader puts the segments of a file
 * into one cluster of a population, sorts those finished by a cut, and reports through the status
 * and the console. Callers set the file list, call Update, and take the population with GetOutput
 * or ReleaseOutput.
 */
#include "dataobjects/shapes_reader.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dataobjects/swc_segment_reader.h"
#include "dataobjects/tree_test_files.h"

namespace {

// One SWC line whose point sits at x = id (y, z, radius fixed) unless given.
std::string Line(int id, int parent, double x, int type = 1) {
  return std::to_string(id) + " " + std::to_string(type) + " " + std::to_string(x) + " 0 0 1 " +
         std::to_string(parent) + "\n";
}
std::string Line(int id, int parent) { return Line(id, parent, id); }

struct ExpectedSegment {
  // True when a following line ended the segment, false when the end of the text did.
  bool atCut;
  // The x values in order; as x is normally the id, they name the points, and a doubled root shows
  // as 1, 1.
  std::vector<double> xs;
};

struct GrammarCase {
  const char* name;
  std::string text;
  std::vector<ExpectedSegment> segments;
};

std::vector<double> Xs(const std::vector<Point5D>& points) {
  std::vector<double> xs;
  for (const Point5D& p : points) xs.push_back(p.x);
  return xs;
}

TEST(SwcGrammar, SegmentsOfShortLineSequences) {
  // The text is 14 + 300 = 314 characters, so a piece of 255 leaves 59 blanks, which are then read
  // as a line of their own.
  const std::string longLine = "1 1 1 0 0 1 -1" + std::string(300, ' ') + "\n";
  // A root opens its segment twice, a branch opens with a copy of its parent. A segment finished
  // by a cut is kept even with two points, as in the last case, while the one at the end of the
  // text needs four: {1, 1, 2, 3} stays, but the {1, 1} of a single root is dropped.
  const std::vector<GrammarCase> cases = {
      {"single root line", Line(1, -1), {}},
      {"root doubled at the end of the file", Line(1, -1) + Line(2, 1) + Line(3, 2), {{false, {1, 1, 2, 3}}}},
      {"two roots",
       Line(1, -1) + Line(2, 1) + Line(3, 2) + Line(4, -1) + Line(5, 4) + Line(6, 5) + Line(7, 6),
       {{true, {1, 1, 2, 3}}, {false, {4, 4, 5, 6, 7}}}},
      {"branch cut starts at a copy of the parent",
       Line(1, -1) + Line(2, 1) + Line(3, 2) + Line(4, 3) + Line(5, 2) + Line(6, 5) + Line(7, 6),
       {{true, {1, 1, 2, 3, 4}}, {false, {2, 5, 6, 7}}}},
      {"three points at the end are dropped",
       Line(1, -1) + Line(2, 1) + Line(3, 2) + Line(4, 3) + Line(5, 2), {{true, {1, 1, 2, 3, 4}}}},
      {"comments and empty lines take no position",
       "# header\n" + Line(1, -1) + "/ note\n\n\\ note\n" + Line(2, 1) + Line(3, 2) + "#\n" + Line(4, 2) +
           Line(5, 4) + Line(6, 5),
       {{true, {1, 1, 2, 3}}, {false, {2, 4, 5, 6}}}},
      {"a line of blanks or text repeats the previous values and takes a position",
       Line(1, -1) + Line(2, 1) + "   \n" + "text\n" + Line(5, 2) + Line(6, 5) + Line(7, 6),
       // the repeats of line 2 (id 2, parent 1) continue the chain; line 5
       // (parent 2) cuts and copies point 2.
       {{true, {1, 1, 2, 2, 2}}, {false, {2, 5, 6, 7}}}},
      {"CRLF reads like LF",
       "1 1 1 0 0 1 -1\r\n2 1 2 0 0 1 1\r\n3 1 3 0 0 1 2\r\n", {{false, {1, 1, 2, 3}}}},
      {"leading blank or tab is scanned",
       " " + Line(1, -1) + "\t" + Line(2, 1) + Line(3, 2), {{false, {1, 1, 2, 3}}}},
      {"a long line is taken in pieces of 255 characters",
       longLine + Line(2, -1, 2),
       // piece 2 (blanks) repeats line 1 (a root) and cuts; line 2 cuts again.
       {{true, {1, 1}}, {true, {1, 1}}}},
  };
  for (const GrammarCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SwcReadResult read = ParseSwcText(c.text);
    ASSERT_TRUE(read.valid) << read.problem;
    ASSERT_EQ(read.segments.size(), c.segments.size());
    for (std::size_t i = 0; i < c.segments.size(); ++i) {
      EXPECT_EQ(read.segments[i].finishedAtCut, c.segments[i].atCut) << "segment " << i;
      EXPECT_EQ(Xs(read.segments[i].points), c.segments[i].xs) << "segment " << i;
    }
  }
}

TEST(SwcGrammar, CutTypeAndPointFields) {
  const SwcReadResult read = ParseSwcText("1 2 1.5 2.5 3.5 4.5 -1\n2 2 2 0 0 1 1\n3 7 9 9 9 1 -1\n");
  ASSERT_EQ(read.segments.size(), 1u);
  EXPECT_EQ(read.segments[0].cutType, 7);  // the type of the line that made the cut
  const Point5D& p = read.segments[0].points[0];
  EXPECT_EQ(p.x, 1.5);
  EXPECT_EQ(p.y, 2.5);
  EXPECT_EQ(p.z, 3.5);
  EXPECT_EQ(p.radius, 4.5);
  EXPECT_EQ(p.label, 0.0);
  // Dropping the last segment does not undo its line: it is still the last one and counts among
  // the 3 points. The doubled root is not counted.
  EXPECT_EQ(read.lastLine.id, 3);
  EXPECT_EQ(read.pointCount, 3u);
}

TEST(SwcGrammar, ParentsNamingNoReadPointMakeTheFileInvalid) {
  // Only a cut looks its parent up: id 3 with parent 0 is a cut because 3 is not 0 + 1. The junk
  // string is built with its length of 10, as its zero byte would otherwise end it after three
  // characters. The huge parent exceeds the 64-bit range.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"parent 0 at a cut", Line(1, -1) + Line(3, 0)},
      {"negative parent other than -1", Line(1, -1) + Line(3, -2)},
      {"forward reference", Line(1, -1) + Line(2, 1) + Line(4, 9)},
      {"header line without #", "id type x y z radius parent\n" + Line(1, -1)},
      {"binary junk", std::string("\x01\x02\xff\x00zz\x7f\n\x03\x04", 10)},
      {"huge parent", Line(1, -1) + "5 1 0 0 0 1 99999999999999999999\n"},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const SwcReadResult read = ParseSwcText(text);
    EXPECT_FALSE(read.valid);
    EXPECT_TRUE(read.segments.empty());
    EXPECT_NE(read.problem.find("parent"), std::string::npos);
  }
  // Parent 0 without a cut (id 1 = 0 + 1) looks nothing up and is read.
  EXPECT_TRUE(ParseSwcText(Line(1, 0) + Line(2, 1) + Line(3, 2) + Line(4, 3)).valid);
}

TEST(ShapesReader, SortsCutSegmentsAndKeepsTheLastAsRead) {
  ScratchFolder folder;
  // Mid-file segment: points 1..3 in mixed order with a repeated position of
  // another radius; end segment: 4..7.
  const std::string text = "1 1 1 5 0 1 -1\n"
                           "2 1 3 0 0 2 1\n"
                           "3 1 1 5 0 9 2\n"
                           "4 1 1 7 0 1 3\n"
                           "5 1 10 0 0 1 -1\n"
                           "6 1 11 0 0 1 5\n"
                           "7 1 12 0 0 1 6\n"
                           "8 1 11 0 0 1 7\n";
  const std::string path = folder.Write("shapes.swc", text);
  auto reader = std::make_shared<ShapesReader>();
  reader->SetFileList({path});
  const auto status = reader->Update();
  EXPECT_TRUE(status->m_success);
  EXPECT_EQ(status->m_processName, "ShapesReader");
  EXPECT_EQ(status->m_message, "");

  auto population = std::dynamic_pointer_cast<NeuronShapePopulation>(reader->ReleaseOutput());
  ASSERT_TRUE(population);
  ASSERT_EQ(population->m_clusters.size(), 1u);
  const auto& cluster = population->m_clusters[0];
  EXPECT_EQ(cluster->m_objectName, "FiberShapeCluster");
  ASSERT_EQ(cluster->m_shapes.size(), 2u);

  const auto& first = cluster->m_shapes[0]->m_points;  // descending x, then y, then z; unique positions
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(Xs(first), (std::vector<double>{3, 1, 1}));
  EXPECT_EQ(first[1].y, 7);
  EXPECT_EQ(first[2].y, 5);
  EXPECT_EQ(first[2].radius, 1);  // the first read of a repeated position stays

  // No cut follows these lines, so their order and the doubled root stay.
  EXPECT_EQ(Xs(cluster->m_shapes[1]->m_points), (std::vector<double>{10, 10, 11, 12, 11}));

  std::set<std::int64_t> groups;
  for (const auto& shape : cluster->m_shapes) {
    EXPECT_EQ(shape->m_objectName, "NeuronShape");
    EXPECT_TRUE(shape->m_tag.empty());
    EXPECT_LT(shape->m_groupId, 0);
    groups.insert(shape->m_groupId);
    for (const Point5D& p : shape->m_points) EXPECT_EQ(p.label, 0.0);
  }
  EXPECT_EQ(groups.size(), 2u);  // no two read shapes share a group
}

TEST(ShapesReader, FailuresAndOutputLifecycle) {
  ScratchFolder folder;
  {
    ShapesReader reader;
    testing::internal::CaptureStdout();
    const auto status = reader.Update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no input tree files.\n");
    EXPECT_FALSE(status->m_success);
    EXPECT_EQ(status->m_message, "no input file.");
    reader.SetFileList({});
    EXPECT_FALSE(reader.m_hasInput);
  }
  const std::string good = folder.Write("good.swc", Line(1, -1) + Line(2, 1) + Line(3, 2));
  const std::string bad = folder.Write("bad.swc", Line(1, -1) + Line(2, 5));
  const std::string missing = folder.Path("missing.swc");
  struct Case {
    std::vector<std::string> files;
    std::string console;
    std::size_t clusters;
  };
  // The run stops at the first file that fails: the third entry would add a second cluster if
  // reading went on. What was read before stays in the output, so the first two cases keep one
  // cluster.
  const std::vector<Case> cases = {
      {{good, missing, good}, "error write tree!\n", 1},
      {{good, bad, good}, "File is invalid: " + bad + ": line 2: parent 5 names no point read before it.\n", 1},
      {{folder.Path("")}, "File is invalid: " + folder.Path("") + ": read error.\n", 0},  // a folder
  };
  for (const Case& c : cases) {
    ShapesReader reader;
    reader.SetFileList(c.files);
    testing::internal::CaptureStdout();
    const auto status = reader.Update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
    EXPECT_FALSE(status->m_success);
    EXPECT_EQ(status->m_message, "File is invalid.");
    const auto population = std::dynamic_pointer_cast<NeuronShapePopulation>(reader.GetOutput());
    EXPECT_EQ(population->m_clusters.size(), c.clusters);
  }

  ShapesReader reader;
  // The reader takes its input only as a file list: both name setters return false and SetInput
  // leaves m_input null.
  EXPECT_FALSE(reader.SetInputFileName(good));
  EXPECT_FALSE(reader.SetOutputFileName(good));
  reader.SetInput(std::make_shared<Shape5D>());
  EXPECT_FALSE(reader.m_input);
  // The output points back to its reader while the reader holds it; releasing it clears that link
  // and m_output, so neither refers to the other.
  EXPECT_EQ(reader.GetOutput()->GetProcessObject(), &reader);
  const auto released = reader.ReleaseOutput();
  EXPECT_EQ(released->GetProcessObject(), nullptr);
  EXPECT_FALSE(reader.m_output);
  // Reading after a release fills a new population, not the released one.
  reader.SetFileList({good});
  EXPECT_TRUE(reader.Update()->m_success);
  const auto fresh = std::dynamic_pointer_cast<NeuronShapePopulation>(reader.GetOutput());
  EXPECT_NE(fresh, released);
  EXPECT_EQ(fresh->GetProcessObject(), &reader);
  EXPECT_EQ(fresh->m_clusters.size(), 1u);
  EXPECT_TRUE(std::dynamic_pointer_cast<NeuronShapePopulation>(released)->IsEmpty());
}

}  // namespace
