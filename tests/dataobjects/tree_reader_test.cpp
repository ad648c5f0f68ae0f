/*
 * Feeds SWC texts, label files and random lines to the tree reader and checks the curves,
 * topology, type codes, status and console text that come out. The usual path is that L builds the
 * lines, a ScratchFolder writes them to disk, ReadTrees runs the reader and the test inspects the
 * population after the reader is gone. Malformed, random and very long files also go through
 * ShapesReader. Console text is captured around a read, and gtest allows one stdout capture at a
 * time, so a read helper must not be called while a capture is open.
 */
#include "dataobjects/tree_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dataobjects/shapes_reader.h"
#include "dataobjects/tree_test_curves.h"
#include "dataobjects/tree_test_files.h"

namespace {

// Builds one SWC line: id, type, x, y, z, a radius fixed at 1, then the parent id, where -1 marks
// a root. L(4, 2, 1, 1, 0, 2) gives "4 2 1 1 0 1 2" and a newline.
std::string L(int id, int type, double x, double y, double z, int parent) {
  std::ostringstream os;
  os << id << ' ' << type << ' ' << x << ' ' << y << ' ' << z << " 1 " << parent << '\n';
  return os.str();
}

// What one read leaves behind. The console text is kept so that a test can demand silence as well
// as an exact message.
struct Read {
  std::shared_ptr<ProcessStatus> status;
  std::shared_ptr<NeuronPopulation> population;
  std::string console;
};

// The capture ends right after Update, before the caller checks anything, so gtest's own failure
// text is not swallowed.
Read ReadTrees(const std::vector<std::string>& files, const std::vector<std::string>& labels = {}) {
  TreeReader reader;
  reader.SetFileList(files);
  reader.m_labelFileList = labels;
  testing::internal::CaptureStdout();
  Read read;
  read.status = reader.Update();
  read.console = testing::internal::GetCapturedStdout();
  // The reader is destroyed when this function returns, so the population is released from it
  // rather than just looked at.
  read.population = std::dynamic_pointer_cast<NeuronPopulation>(reader.ReleaseOutput());
  return read;
}

// Reads one file as shapes with the console swallowed.
std::shared_ptr<ProcessStatus> ReadShapesQuietly(const std::string& path, ShapesReader& shapes) {
  // The caller owns the reader, so its output can still be examined after this returns with only
  // the status.
  shapes.SetFileList({path});
  testing::internal::CaptureStdout();
  auto status = shapes.Update();
  testing::internal::GetCapturedStdout();
  return status;
}

// One input text with the tree expected from it. In the topology string R is the root and a node's
// children stand in parentheses after it. The type codes list the root's first, so there is one
// more code than there are curves.
struct TreeCase {
  const char* name;
  std::string text;
  std::string topology;
  std::vector<int> types;
  std::vector<Xyz> curves;
};

TEST(TreeReader, RebuildsTheTopologyOfReadFiles) {
  const std::vector<TreeCase> cases = {
      {"one chain: the doubled root goes",
       L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 2) + L(4, 1, 3, 0, 0, 3),
       "R(0)", {3, 3}, {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}}},
      {"a branch of three points at the end is dropped",
       L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 2) + L(4, 2, 1, 1, 0, 2) +
           L(5, 1, 1, 2, 0, 4),
       "R(0)", {3, 2}, {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}}},
      {"Y: the second branch leaves the junction inside curve 0",
       L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 2) + L(4, 1, 3, 0, 0, 3) +
           L(5, 1, 4, 1, 0, 4) + L(6, 1, 5, 2, 0, 5) + L(7, 3, 4, -1, 0, 4) + L(8, 3, 5, -2, 0, 7) +
           L(9, 3, 6, -3, 0, 8),
       "R(0(1))", {3, 3, 3},
       {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 1, 0}, {5, 2, 0}},
        {{3, 0, 0}, {4, -1, 0}, {5, -2, 0}, {6, -3, 0}}}},
      {"a curve through the trunk's end is split and its lower half merged into the trunk",
       L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 2) + L(4, 1, 3, 0, 0, 3) +
           L(5, 2, 3, -3, 0, -1) + L(6, 2, 3, -2, 0, 5) + L(7, 2, 3, -1, 0, 6) + L(8, 2, 3, 0, 0, 7) +
           L(9, 2, 3, 1, 0, 8) + L(10, 2, 3, 2, 0, 9),
       // the trunk's node has the type of line 5; the final segment has no node
       "R(0(1))", {3, 2, 3},
       {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, -1, 0}, {3, -2, 0}, {3, -3, 0}},
        {{3, 0, 0}, {3, 1, 0}, {3, 2, 0}}}},
      // Curve 1 (a lone root line) is removed when cleaned; the nodes are
      // renumbered, so the branches keep their own type codes (2, 1, 1).
      {"branches from the middle of the trunk after a removed curve",
       L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 2) + L(4, 1, 3, 0, 0, 3) +
           L(5, 1, 4, 0, 0, 4) + L(6, 2, 9, 9, 9, -1) + L(7, 4, 2, 1, 0, 3) + L(8, 4, 2, 2, 0, 7) +
           L(9, 4, 2, 3, 0, 8) + L(10, 1, 2, -1, 0, 3) + L(11, 7, 2, -2, 0, 10) + L(12, 7, 2, -3, 0, 11),
       "R(0(1, 2))", {3, 2, 1, 1},
       {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}},
        {{2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {2, 3, 0}},
        {{2, 0, 0}, {2, -1, 0}, {2, -2, 0}, {2, -3, 0}}}},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const Read read = ReadTrees({folder.Write("tree.swc", c.text)});
    ASSERT_TRUE(read.status->m_success) << read.console;
    // A rebuild that succeeds is silent, so a stray diagnostic fails the case even when the tree
    // is right.
    EXPECT_EQ(read.console, "");
    ASSERT_EQ(read.population->m_trees.size(), 1u);
    const NeuronTree& tree = *read.population->m_trees[0];
    EXPECT_EQ(Topology(tree), c.topology);
    EXPECT_EQ(TypeCodes(tree), c.types);
    // Must be fatal: the loop below indexes the tree's curves by the expected count.
    ASSERT_EQ(tree.m_curves.size(), c.curves.size());
    for (std::size_t i = 0; i < c.curves.size(); ++i) EXPECT_EQ(PointsOf(tree.m_curves[i]), c.curves[i]) << i;
    EXPECT_EQ(tree.m_objectName, "NeuronTree");
    EXPECT_EQ(tree.m_kind, 2);
    // The population was released from its reader, so its trees must not point back to a reader
    // that no longer exists.
    EXPECT_EQ(tree.GetProcessObject(), nullptr);
  }
}

TEST(TreeReader, TwoDisjointTreesAreReportedWithoutWaiting) {
  ScratchFolder folder;
  // Tree one: x = 0..9, 9 again, 10 (points 11 and 12 are never de-duplicated);
  // tree two far away.
  std::string text;
  // Ids start at 1 and x at 0, so point i lies at x = i - 1 and names the point before it as
  // parent.
  for (int i = 1; i <= 10; ++i) text += L(i, 1, i - 1, 0, 0, i == 1 ? -1 : i - 1);
  text += L(11, 1, 9, 0, 0, 10) + L(12, 1, 10, 0, 0, 11);
  text += L(13, 3, 100, 0, 0, -1) + L(14, 3, 101, 0, 0, 13) + L(15, 3, 102, 0, 0, 14);
  const Read read = ReadTrees({folder.Write("two.swc", text)});
  EXPECT_TRUE(read.status->m_success);
  EXPECT_NE(read.console.find(":error occurred in sorting dendrites: cannot iterative rebuild tree.\n"),
            std::string::npos)
      << read.console;
  // The partial topology is printed on failure. The root's index shows as an unsigned 64-bit value
  // with all bits set, and its only child is curve 0, because curve 1 at x = 100 touches nothing.
  EXPECT_NE(read.console.find("18446744073709551615(0)"), std::string::npos) << read.console;

  // The failed rebuild leaves the tree as the reader made it.
  ASSERT_EQ(read.population->m_trees.size(), 1u);
  const NeuronTree& tree = *read.population->m_trees[0];
  // Curve 1 is kept in the curve list below but has no node, so two curves go with a topology that
  // names one.
  EXPECT_EQ(Topology(tree), "R(0)");
  EXPECT_EQ(TypeCodes(tree), (std::vector<int>{3, 3}));
  ASSERT_EQ(tree.m_curves.size(), 2u);
  Xyz first;
  for (int x : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 10}) first.push_back({double(x), 0, 0});
  EXPECT_EQ(PointsOf(tree.m_curves[0]), first);
  EXPECT_EQ(PointsOf(tree.m_curves[1]), (Xyz{{100, 0, 0}, {101, 0, 0}, {102, 0, 0}}));
}

TEST(TreeReader, FilesWithoutATree) {
  ScratchFolder folder;
  const std::string chain = folder.Write("chain.swc", L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 2));
  const std::string single = folder.Write("single.swc", L(1, 1, 0, 0, 0, -1));
  const std::string two = folder.Write("two.swc", L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1));
  const std::string empty = folder.Write("empty.swc", "# nothing\n");
  // Last id 2 or less: no tree, and no failure.
  Read read = ReadTrees({single, two, empty, chain});
  EXPECT_TRUE(read.status->m_success);
  ASSERT_EQ(read.population->m_trees.size(), 1u);
  EXPECT_EQ(read.population->m_trees[0]->m_fileName, chain);

  // Three root lines: both stored curves shrink to one point and go.
  const std::string roots =
      folder.Write("roots.swc", L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, -1) + L(3, 1, 2, 0, 0, -1));
  read = ReadTrees({roots});
  EXPECT_FALSE(read.status->m_success);
  EXPECT_EQ(read.status->m_message, "File is invalid.");
  EXPECT_EQ(read.console, "tree 0 is only one point,please check");
  // The read reports failure, yet the tree stays in the population. A caller has to check the
  // status and cannot take a filled population as success.
  EXPECT_EQ(read.population->m_trees.size(), 1u);
}

TEST(SwcReaders, MalformedFilesFailCleanly) {
  ScratchFolder folder;
  // The cases are a heading without a comment sign, a parent id of 0, a parent that appears
  // nowhere, and binary bytes. The binary text passes its length because it contains NUL bytes, at
  // which a plain C string would end. Its literal is split after the first escape, since E is a
  // hex digit and would be read as part of it.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"header.swc", "n T x y z R P\n" + L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 2)},
      {"parent0.swc", L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(5, 1, 2, 0, 0, 0) + L(6, 1, 3, 0, 0, 3)},
      {"forward.swc", L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 7) + L(4, 1, 3, 0, 0, 3)},
      {"junk.swc", std::string("\x7f" "ELF\x02\x01\x01\x00\x00\x00\n\xff\xfe\x00\x01\x02\n", 18)},
  };
  for (const auto& [name, text] : files) {
    SCOPED_TRACE(name);
    const std::string path = folder.Write(name, text);
    const Read trees = ReadTrees({path});
    EXPECT_FALSE(trees.status->m_success);
    EXPECT_EQ(trees.status->m_message, "File is invalid.");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the line number and the rest of the message are left open.
    EXPECT_EQ(trees.console.rfind("File is invalid: " + path + ": line ", 0), 0u) << trees.console;
    EXPECT_TRUE(trees.population->m_trees.empty());

    ShapesReader shapes;
    const auto status = ReadShapesQuietly(path, shapes);
    EXPECT_FALSE(status->m_success);
    EXPECT_EQ(status->m_message, "File is invalid.");
    // The output object still exists after a failed read; it just holds no clusters.
    EXPECT_TRUE(std::dynamic_pointer_cast<NeuronShapePopulation>(shapes.GetOutput())->m_clusters.empty());
  }
}

// Random SWC lines on a small grid, so contacts, splits and merges happen,
// with the odd parent that names no point. Run under the sanitizers, any read
// or write out of range fails the build; here both readers only ever succeed
// or report "File is invalid.".
TEST(SwcReaders, RandomFilesStayInRange) {
  ScratchFolder folder;
  // The fixed seed repeats the same files from run to run. The distribution's mapping is left to
  // the standard library, so another library may produce other files from this seed.
  std::mt19937 random(20261219);
  int succeeded = 0, branched = 0;
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
  for (int file = 0; file < 150; ++file) {
    std::string text, labels;
    const int lines = pick(1, 40);
    for (int k = 1; k <= lines; ++k) {
      const int roll = pick(0, 99);
      // Of 100 rolls, 10 start a new root, 60 continue from the previous line, 27 pick a parent
      // from 1 to k, which may be the line itself, and 3 pick from a range reaching past both
      // ends. The first line is a root whatever the roll.
      const int parent = k == 1 || roll < 10 ? -1 : roll < 70 ? k - 1 : roll < 97 ? pick(1, k) : pick(-3, k + 3);
      // For k = 5, a roll of 40 gives parent 4 and id 5, while a roll of 5 gives parent -1 and id
      // 0. From 70 up the id is the line number.
      const int id = roll < 70 ? parent + 1 : k;
      // The grid has only 4 x 4 x 2 = 32 positions, so points of different curves often coincide.
      // The types run past both ends of the range 0 to 4.
      text += L(id, pick(-1, 6), pick(0, 3), pick(0, 3), pick(0, 1), parent);
      labels += std::to_string(k) + " " + std::to_string(pick(0, 9)) + " " + std::to_string(parent) + "\n";
      if (pick(0, 30) == 0) text += "\n";
    }
    // Surplus label lines make the label file longer than the tree, so the skipping of labels that
    // name no point is exercised too.
    for (int extra = pick(0, 3); extra > 0; --extra) labels += "99 1 -1\n";
    const std::string path = folder.Write("random.swc", text);
    const std::string labelPath = folder.Write("random.txt", labels);

    const Read trees = ReadTrees({path}, {labelPath});
    if (trees.status->m_success) {
      ++succeeded;
    } else {
      EXPECT_EQ(trees.status->m_message, "File is invalid.") << text;
    }
    // The trees are checked after a failed read as well, since a failure can leave some in the
    // population.
    for (const auto& tree : trees.population->m_trees) {
      // The root and a single curve make two nodes, so a third means that at least one more curve
      // was attached.
      if (tree->m_topology.Size() > 2) ++branched;
      for (auto it = tree->m_topology.Begin(); it != tree->m_topology.End(); ++it) {
        // The root's index is a marker and not a position in the curve list, so the range check
        // leaves it out.
        if (it->m_curveIndex != CurveNode::kRootIndex) {
          EXPECT_LT(it->m_curveIndex, tree->m_curves.size()) << text;
        }
      }
    }
    ShapesReader shapes;
    const auto status = ReadShapesQuietly(path, shapes);
    if (!status->m_success) {
      EXPECT_EQ(status->m_message, "File is invalid.");
    }
  }
  // The cases are not vacuous: most files read, many trees branch.
  EXPECT_GT(succeeded, 75);
  EXPECT_GT(branched, 20);
}

TEST(TreeReader, StatusAndOutputLifecycle) {
  ScratchFolder folder;
  const std::string chain = folder.Write(
      "chain.swc", L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 2) + L(4, 1, 3, 0, 0, 3));
  {
    TreeReader reader;
    testing::internal::CaptureStdout();
    const auto status = reader.Update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no input tree files.\n");
    EXPECT_FALSE(status->m_success);
    EXPECT_EQ(status->m_processName, "TreeReader");
    EXPECT_EQ(status->m_message, "no input file.");
  }
  {
    // A missing file stops the read; the trees read before it stay.
    const Read read = ReadTrees({chain, folder.Path("missing.swc"), chain});
    EXPECT_EQ(read.console, "error write tree!\n");
    EXPECT_FALSE(read.status->m_success);
    EXPECT_EQ(read.status->m_message, "File is invalid.");
    // The chain is listed again after the missing file, so a count of 1 shows that the reading
    // stopped there.
    EXPECT_EQ(read.population->m_trees.size(), 1u);
  }
  TreeReader reader;
  // This reader takes its input through the file list; the single-name setters are expected to
  // refuse.
  EXPECT_FALSE(reader.SetInputFileName(chain));
  EXPECT_FALSE(reader.SetOutputFileName(chain));
  reader.SetFileList({chain});
  ASSERT_TRUE(reader.Update()->m_success);
  const auto released = reader.ReleaseOutput();
  EXPECT_EQ(released->m_objectName, "NeuronPopulation");
  EXPECT_EQ(released->GetProcessObject(), nullptr);
  // Checked before GetOutput is called, because after a release GetOutput hands out a new, empty
  // population tied to the reader instead of null.
  EXPECT_FALSE(reader.m_output);
  const auto fresh = reader.GetOutput();
  EXPECT_TRUE(fresh->IsEmpty());
  EXPECT_EQ(fresh->GetProcessObject(), &reader);
}

TEST(TreeReader, LabelFiles) {
  ScratchFolder folder;
  // Curves as the reader holds them before cleaning: the doubled roots included.
  std::vector<TreeCurvePoints> curves(2);
  // Sized for the seven label lines below: the root of each chain occupies two points, so four
  // lines need five points and three lines need four.
  curves[0].resize(5);
  curves[1].resize(4);
  const std::string mirror = folder.Write("labels.txt", "# id label parent\n1 7 -1\n2 8 1\n3 9 2\n4 10 3\n"
                                                        "5 11 -1\n6 12 5\n7 13 6\n");
  testing::internal::CaptureStdout();
  EXPECT_TRUE(TreeReader::ReadLabelFile(mirror, curves));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  auto labels = [](const TreeCurvePoints& c) {
    std::vector<double> l;
    for (const Point5D& p : c) l.push_back(p.label);
    return l;
  };
  // The root's label is written to both copies of the root point, so whichever copy cleaning
  // removes, the label survives.
  EXPECT_EQ(labels(curves[0]), (std::vector<double>{7, 7, 8, 9, 10}));
  EXPECT_EQ(labels(curves[1]), (std::vector<double>{11, 11, 12, 13}));

  // Labels that name no point are skipped and counted, never written.
  const struct {
    const char* name;
    std::string text;
    int skipped;
  } bad[] = {
      {"more lines than points", "1 1 -1\n2 1 1\n3 1 2\n4 1 3\n5 1 -1\n6 1 5\n7 1 6\n8 1 7\n9 1 -1\n", 3},
      {"first line not a root", "1 1 0\n2 1 1\n", 2},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.Write("bad.txt", c.text);
    testing::internal::CaptureStdout();
    // Skipped labels do not make the call fail; the message is the only sign of them.
    EXPECT_TRUE(TreeReader::ReadLabelFile(path, curves));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "label file " + path + ": " + std::to_string(c.skipped) + " labels name no point of the tree; skipped.\n");
  }
  EXPECT_FALSE(TreeReader::ReadLabelFile("", curves));
  // False is the answer for a file that cannot be opened, in contrast to the skipped labels above.
  EXPECT_FALSE(TreeReader::ReadLabelFile(folder.Path("none.txt"), curves));

  // Through the reader: one label file per SWC file, else none at all.
  const std::string swc = folder.Write(
      "chain.swc", L(1, 1, 0, 0, 0, -1) + L(2, 1, 1, 0, 0, 1) + L(3, 1, 2, 0, 0, 2) + L(4, 1, 3, 0, 0, 3));
  const std::string chainLabels = folder.Write("chain.txt", "1 7 -1\n2 8 1\n3 9 2\n4 10 3\n");
  Read read = ReadTrees({swc}, {chainLabels});
  ASSERT_TRUE(read.status->m_success);
  // Four labels remain, not five: the doubled root went with its label when the curve was cleaned.
  EXPECT_EQ(labels(read.population->m_trees[0]->m_curves[0]), (std::vector<double>{7, 8, 9, 10}));
  // With two SWC files and one label file the counts differ, so the labels keep their value of 0.
  read = ReadTrees({swc, swc}, {chainLabels});
  ASSERT_TRUE(read.status->m_success);
  EXPECT_EQ(labels(read.population->m_trees[1]->m_curves[0]), (std::vector<double>{0, 0, 0, 0}));
}

TEST(TreeReader, TypeMappingAndNearDuplicates) {
  // Types 1 to 4 map to themselves and the others tried here map to 0.
  for (const auto& [swc, code] : std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}, {4, 4}, {0, 0}, {5, 0}, {-1, 0}})
    EXPECT_EQ(CurveTypeFromSwcType(swc), code) << swc;

  struct Case {
    // Input positions along x, followed by those that should remain. For 0, 0.06, 0.12, 0.13 the
    // second is too close to 0 and goes, 0.12 is measured against 0 and stays, and 0.13 is too
    // close to 0.12. Comparing neighbours would leave only 0.
    std::vector<double> xs;
    std::vector<double> kept;
  };
  // Each point is compared with the last one kept, not with its neighbour.
  for (const Case& c : std::vector<Case>{{{0, 1, 2}, {0, 1, 2}},
                                         {{0, 0.05, 0.09, 1}, {0, 1}},
                                         {{0, 0.06, 0.12, 0.13}, {0, 0.12}},
                                         {{5, 5, 5}, {5}},
                                         {{}, {}}}) {
    std::vector<Point5D> points;
    for (double x : c.xs) points.push_back(Point5D{x, 0, 0, 0, 0});
    // Like std::remove, the function returns the new end and leaves the vector's size alone, so
    // the erase is needed to drop the tail.
    points.erase(RemoveNearDuplicatePoints(points.begin(), points.end()), points.end());
    std::vector<double> kept;
    for (const Point5D& p : points) kept.push_back(p.x);
    EXPECT_EQ(kept, c.kept);
  }
}

}  // namespace

// A chain a million points deep: both readers get through it (one curve,
// nothing done once per point that could exhaust the stack).
TEST(SwcReaders, MillionPointChainReads) {
  ScratchFolder folder;
  constexpr int kLines = 1000000;
  std::string chain;
  chain.reserve(std::size_t(kLines) * 24);
  // The longest line, for id 1000000, has 31 characters. Nothing is truncated, so the length
  // snprintf returns is what the buffer really holds; a truncated line would make append read past
  // it.
  char line[64];
  for (int id = 1; id <= kLines; ++id)
    chain.append(line, std::size_t(std::snprintf(line, sizeof line, "%d 3 %d 0 0 1 %d\n", id, id, id == 1 ? -1 : id - 1)));
  const std::string path = folder.Write("chain.swc", chain);
  const Read trees = ReadTrees({path});
  ASSERT_TRUE(trees.status->m_success) << trees.console.substr(0, 500);
  ASSERT_EQ(trees.population->m_trees.size(), 1u);
  const auto& curves = trees.population->m_trees[0]->m_curves;
  ASSERT_EQ(curves.size(), 1u);
  // The exact count shows that the doubled root was removed and that no other point was lost;
  // neighbours lie 1 apart, far from being duplicates.
  EXPECT_EQ(curves[0].size(), std::size_t(kLines));

  ShapesReader shapes;
  const auto status = ReadShapesQuietly(path, shapes);
  EXPECT_TRUE(status->m_success);
}
