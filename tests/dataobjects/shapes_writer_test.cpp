/*
 * Writes clusters of point chains as SWC text and reads the result back with ShapesReader. The
 * writer takes the cluster from m_paramPack and the path from SetOutputFileName, so both must be
 * set before Update. A refused or failed write shows in the returned status, and a refusal also
 * prints its message to the console. The old file survives a refusal, so the cluster has to be
 * checked before the file is opened for writing.
 */
#include "dataobjects/shapes_writer.h"

#include <gtest/gtest.h>

#include "dataobjects/shapes_reader.h"
#include "dataobjects/tree_test_files.h"

namespace {

// The last two fields are non-zero, so the 0 in the radius column of the output cannot have come
// from them.
Point5D P(double x, double y, double z) { return Point5D{x, y, z, 7.0, 3.0}; }

std::shared_ptr<ParamPack> PackWith(std::shared_ptr<INeuronDataObject> object) {
  auto pack = std::make_shared<ParamPack>();
  pack->m_fiberShapeCluster = std::move(object);
  return pack;
}

TEST(ShapesWriter, WritesChainsAndReadsBack) {
  ScratchFolder folder;
  auto cluster = std::make_shared<FiberShapeCluster>();
  cluster->AddShape({P(12.5, 1, 2), P(3, 4, 5), P(12.5, 1, 2)});
  // An empty chain writes no line and uses no id: the ids run on from 3 to 4 in the output.
  cluster->AddShape({});
  cluster->AddShape({P(-1, 0.25, 1e-7), P(2, 2, 2)});

  ShapesWriter writer;
  writer.SetInput(cluster);
  writer.m_paramPack = PackWith(cluster);
  const std::string path = folder.Path("out.swc");
  ASSERT_TRUE(writer.SetOutputFileName(path));
  const auto status = writer.Update();
  EXPECT_TRUE(status->m_success);
  EXPECT_EQ(status->m_processName, "ShapesWriter");
  // Ids count through the whole file, while the parent is the previous id, or -1 at the start of a
  // chain. Six decimals turn 1e-7 into 0.000000.
  EXPECT_EQ(ReadText(path),
            "1 1 12.500000 1.000000 2.000000 0 -1\n"
            "2 1 3.000000 4.000000 5.000000 0 1\n"
            "3 1 12.500000 1.000000 2.000000 0 2\n"
            "4 1 -1.000000 0.250000 0.000000 0 -1\n"
            "5 1 2.000000 2.000000 2.000000 0 4\n");

  // Read back: the first chain is cut by line 4, so its points come sorted and
  // unique; the last chain has only three points with its doubled root and goes.
  ShapesReader reader;
  reader.SetFileList({path});
  ASSERT_TRUE(reader.Update()->m_success);
  const auto population = std::dynamic_pointer_cast<NeuronShapePopulation>(reader.ReleaseOutput());
  ASSERT_EQ(population->m_clusters.size(), 1u);
  const auto& shapes = population->m_clusters[0]->m_shapes;
  ASSERT_EQ(shapes.size(), 1u);
  // Four points arrive for the first chain, x = 12.5, 12.5, 3, 12.5; without repeated positions
  // two remain.
  ASSERT_EQ(shapes[0]->m_points.size(), 2u);
  EXPECT_EQ(shapes[0]->m_points[0].x, 12.5);
  EXPECT_EQ(shapes[0]->m_points[1].x, 3.0);
  EXPECT_EQ(shapes[0]->m_points[1].radius, 0.0);
}

TEST(ShapesWriter, RefusalsLeaveTheFileAlone) {
  ScratchFolder folder;
  const std::string path = folder.Write("kept.swc", "old\n");
  struct Case {
    const char* name;
    std::shared_ptr<ParamPack> pack;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"no shapes", PackWith(std::make_shared<FiberShapeCluster>()),
       "the save name list cannot correspond to the trees."},
      {"no cluster", PackWith(nullptr), "there is no shape cluster to save."},
      {"another kind of object", PackWith(std::make_shared<Shape5D>()), "there is no shape cluster to save."},
      {"no pack", nullptr, "there is no shape cluster to save."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShapesWriter writer;
    writer.m_paramPack = c.pack;
    writer.SetOutputFileName(path);
    testing::internal::CaptureStdout();
    const auto status = writer.Update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "error in treewriter: " + c.message + "\n");
    EXPECT_FALSE(status->m_success);
    EXPECT_EQ(status->m_message, c.message);
    EXPECT_EQ(ReadText(path), "old\n");
  }

  // An uncreatable file is a failure, not a success.
  auto cluster = std::make_shared<FiberShapeCluster>();
  cluster->AddShape({P(1, 1, 1)});
  ShapesWriter writer;
  writer.m_paramPack = PackWith(cluster);
  // The parent folders do not exist, and Update has to fail rather than create them.
  writer.SetOutputFileName(folder.Path("no/such/folder.swc"));
  testing::internal::CaptureStdout();
  EXPECT_FALSE(writer.Update()->m_success);
  testing::internal::GetCapturedStdout();

  // An empty name is refused and the stored one used.
  EXPECT_TRUE(writer.SetOutputFileName(path));
  EXPECT_FALSE(writer.SetOutputFileName(""));
  EXPECT_EQ(writer.m_outputFileName, path);
  EXPECT_TRUE(writer.Update()->m_success);
  EXPECT_EQ(ReadText(path), "1 1 1.000000 1.000000 1.000000 0 -1\n");

  EXPECT_FALSE(writer.SetInputFileName(path));
  // GetOutput gives nothing even after a successful write, whereas ReleaseOutput hands over an
  // empty TreeCurve with no link to the writer.
  EXPECT_FALSE(writer.GetOutput());
  const auto curve = std::dynamic_pointer_cast<TreeCurve>(writer.ReleaseOutput());
  ASSERT_TRUE(curve);
  EXPECT_TRUE(curve->IsEmpty());
  EXPECT_EQ(curve->GetProcessObject(), nullptr);
  EXPECT_EQ(curve->m_objectName, "TreeCurve");
}

}  // namespace
