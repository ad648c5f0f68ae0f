// The part view: cutting parts out of images and shapes, and the roads from
// the part buttons through the window to the view.
#include "app/morvane.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidgetItem>

#include <vtkVolume.h>

#include "app/neuro_gl_widget.h"
#include "app/part_cutting.h"
#include "app_test_support.h"
#include "dialogs/btnstate_widget.h"
#include "dialogs/data_tree_widget.h"
#include "dialogs/main_dock_widget.h"
#include "render/view_colors.h"

namespace {

// The tests compare these with styleSheet() as whole strings, so the spacing counts, and it
// differs between the two.
const QString kGreen = "background-color: rgb(0, 255, 0);";
const QString kRed = "background-color:rgb(255,0,0);";

// Every voxel holds x + 100 y + 6000 z.
std::shared_ptr<Volume<unsigned short>> encoded_volume() {
  auto v = std::make_shared<Volume<unsigned short>>();
  v->SetSize(100, 60, 10);
  // The digits of the code do not overlap: x stays below 100 and 100 y below 6000, so each value
  // names one voxel. The largest is 99 + 5900 + 54000 = 59999, which still fits an unsigned short;
  // a larger volume could wrap around and make the checks ambiguous.
  for (int z = 0; z < 10; ++z)
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 100; ++x) v->m_data[z * v->m_sliceSize + y * 100 + x] = x + 100 * y + 6000 * z;
  return v;
}

// Uses the volume's own row and slice sizes, so it reads the whole image and a cut part alike. It
// does not check the range; callers assert the sizes first.
unsigned short voxel(const Volume<unsigned short>& v, int x, int y, int z) {
  return v.m_data[z * v.m_sliceSize + y * v.m_xSize + x];
}

// Turns bare coordinates into points whose last two fields are the fixed values 1.0 and 0.0.
std::vector<Point5D> points(const std::vector<std::array<double, 3>>& xyz) {
  std::vector<Point5D> out;
  for (const auto& p : xyz) out.push_back({p[0], p[1], p[2], 1.0, 0.0});
  return out;
}

TEST(PartCutting, ImagePartsAreQuartersAndVoxelsBeyondBelongToNone) {
  const auto image = encoded_volume();
  // Each axis is divided by 4 and truncated: 100, 60 and 10 give 25, 15 and 2. Four parts of 2
  // slices cover z 0 to 7, so slices 8 and 9 fall in no part.
  EXPECT_EQ(part_size(*image), (std::array<int, 3>{25, 15, 2}));
  // A part number counts blocks with x fastest: n = bx + 4 by + 16 bz. So 5 is block (1, 1, 0),
  // starting at voxel (25, 15, 0), and 63 is block (3, 3, 3), starting at (75, 45, 6).
  const struct {
    int n;
    int x0, y0, z0;
  } cases[] = {{0, 0, 0, 0}, {5, 25, 15, 0}, {63, 75, 45, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const auto part = cut_part_volume(*image, c.n);
    EXPECT_EQ(part->m_fileName, std::to_string(c.n));
    // The sizes are asserted, not just expected, because the voxel reads below use fixed indices
    // up to (24, 14, 1).
    ASSERT_EQ(part->m_xSize, 25);
    ASSERT_EQ(part->m_ySize, 15);
    ASSERT_EQ(part->m_zSize, 2);
    EXPECT_EQ(voxel(*part, 0, 0, 0), c.x0 + 100 * c.y0 + 6000 * c.z0);
    // The last voxel shows that the part has the right extent and strides. For part 63 it is (99,
    // 59, 7) of the image, so 99 + 5900 + 42000 = 47999.
    EXPECT_EQ(voxel(*part, 24, 14, 1), c.x0 + 24 + 100 * (c.y0 + 14) + 6000 * (c.z0 + 1));
    EXPECT_EQ(voxel(*part, 3, 7, 1), c.x0 + 3 + 100 * (c.y0 + 7) + 6000 * (c.z0 + 1));
  }
  auto small = std::make_shared<Volume<unsigned short>>();
  // An x size of 3 gives parts of 3 / 4 = 0 voxels, and the cut is then an empty volume rather
  // than an error.
  small->SetSize(3, 8, 8);
  EXPECT_TRUE(cut_part_volume(*small, 0)->IsEmpty());
}

// The arguments 25, 15, 2 are the part size in image voxels, while shape coordinates are finer:
// the box is 2 times that size in x and y and 4 times in z, hence 50 x 30 x 8.
TEST(PartCutting, ShapePointsInTheBoxBoundsIncludedKeepTheirShapeAndOrder) {
  FiberShapeCluster shapes;
  shapes.AddShape(points({{50, 10, 1}, {60, 10, 1}}));             // 50 is the face between parts 0 and 1
  shapes.AddShape(points({{200, 200, 200}}));                       // in no part of this image
  shapes.AddShape(points({{10, 5, 2}, {80, 5, 2}, {20, 5, 8}}));    // leaves part 0 and comes back
  // Part 0's shape box is x 0..50, y 0..30, z 0..8; part 1's x 50..100.
  const auto part0 = cut_part_shapes(shapes, 0, 25, 15, 2);
  // The second shape has no point in the box and is dropped, not kept as an empty shape.
  ASSERT_EQ(part0->m_shapes.size(), 2u);
  EXPECT_EQ(part0->m_objectName, "FiberShapeCluster");
  EXPECT_EQ(part0->m_shapes[0]->m_objectName, "NeuronShape");
  EXPECT_EQ(part0->m_shapes[0]->m_groupId, 0);
  ASSERT_EQ(part0->m_shapes[0]->m_points.size(), 1u);
  EXPECT_EQ(part0->m_shapes[0]->m_points[0].x, 50);
  // m_groupId is the shape's index in the source cluster, not in the cut: the last shape is second
  // here but keeps 2. This is what links a cut piece back to its whole shape.
  EXPECT_EQ(part0->m_shapes[1]->m_groupId, 2);
  // The point at x 80 is left out and its neighbours stay in one shape; leaving the box does not
  // split it. The point at x 20 has z 8, exactly on the upper face, and still counts.
  ASSERT_EQ(part0->m_shapes[1]->m_points.size(), 2u);
  EXPECT_EQ(part0->m_shapes[1]->m_points[0].x, 10);
  EXPECT_EQ(part0->m_shapes[1]->m_points[1].x, 20);

  // The same face point at x 50 also belongs to part 1, so neighbouring parts share the points on
  // their common face.
  const auto part1 = cut_part_shapes(shapes, 1, 25, 15, 2);
  ASSERT_EQ(part1->m_shapes.size(), 2u);
  EXPECT_EQ(part1->m_shapes[0]->m_points.size(), 2u);  // both 50 and 60
  EXPECT_EQ(part1->m_shapes[1]->m_points.size(), 1u);  // 80
}

// Gives each test a window with one 16 x 16 x 8 image loaded and its row selected. The members are
// built in the order declared, so the folder and the warning capture exist before the window and
// outlive it.
class PartViewTest : public ::testing::Test {
protected:
  PartViewTest() {
    write_tube_tiff(folder.file("a.tif"), 16, 16, 8);  // parts of 4 x 4 x 2 voxels
    // 3 slices divided by 4 give parts without any depth, the case of an image too small to cut.
    write_tube_tiff(folder.file("tiny.tif"), 16, 16, 3);
    // Shapes in part 12 (block 0, 3, 0; shape box x 0..8, y 24..32, z 0..8).
    write_text(folder.file("s.swc"), "1 1 2 26 2 1 -1\n2 1 4 26 2 1 1\n3 1 6 28 2 1 2\n");
    // Same part as the first file, but y reaches 30 where that one stops at 28, so a test can tell
    // whose shapes are loaded.
    write_text(folder.file("t.swc"), "1 1 2 30 2 1 -1\n2 1 3 30 2 1 1\n3 1 4 30 2 1 2\n");
    window.LoadFiles({path("a.tif")});
    // The part buttons send the path of the current row, so a top-level row has to be selected
    // before they are used.
    list()->setCurrentItem(list()->topLevelItem(0));
  }
  QString path(const std::string& name) const { return QString::fromStdString(folder.file(name)); }
  DataTreeWidget* list() const { return window.Dock()->DataList(); }
  BtnstateWidget* buttons() const { return window.Dock()->PartButtons(); }
  QPushButton* button(int n) const { return buttons()->Buttons().at(n); }
  // Looks for a cut by its file name, which is the part number as text. Entries without a volume
  // are skipped.
  int volumes_named(const std::string& name) const {
    int count = 0;
    for (const auto& entry : window.View()->Volumes()) count += entry.volume && entry.volume->m_fileName == name;
    return count;
  }
  // Calls the slot directly, without the buttons, and returns what it printed. GoogleTest allows
  // one stdout capture at a time, so do not call this inside another one.
  std::string display(const QString& file, int n) {
    testing::internal::CaptureStdout();
    window.Displaypart_slot(file, n);
    return testing::internal::GetCapturedStdout();
  }

  TempFolder folder;
  CapturedWarnings warnings;
  Morvane window;
};

TEST_F(PartViewTest, ImagePartIsPlacedAtItsBlockOfTheWholeImage) {
  QSignalSpy shown(&window, &Morvane::buttonchecked_signal);
  display(path("a.tif"), 5);
  ASSERT_EQ(shown.count(), 1);
  EXPECT_EQ(shown[0][0].toInt(), 5);
  ASSERT_EQ(volumes_named("5"), 1);
  // Block (1, 1, 0) of 4 x 4 x 2 voxels: origin (8, 8, 0), spacing (2, 2, 4).
  double bounds[6];
  // The last entry is the part just added. Its bounds run from the first to the last voxel centre:
  // 3 steps of 2 from 8 give 14 in x and y, and 1 step of 4 gives 4 in z.
  window.View()->Volumes().back().prop->GetBounds(bounds);
  EXPECT_DOUBLE_EQ(bounds[0], 8);
  EXPECT_DOUBLE_EQ(bounds[1], 14);
  EXPECT_DOUBLE_EQ(bounds[2], 8);
  EXPECT_DOUBLE_EQ(bounds[3], 14);
  EXPECT_DOUBLE_EQ(bounds[4], 0);
  EXPECT_DOUBLE_EQ(bounds[5], 4);
  ASSERT_TRUE(window.PartImage());
  // The window keeps the whole image, 16 wide, not the 4 wide part, so that later parts can be cut
  // from it.
  EXPECT_EQ(window.PartImage()->m_xSize, 16);
}

TEST_F(PartViewTest, RequestsThatShowNothingGiveNoAnswerAndNoBox) {
  write_text(folder.file("notes.txt"), "x");
  write_text(folder.file("broken.tif"), "not a tiff");
  QSignalSpy shown(&window, &Morvane::buttonchecked_signal);
  const struct {
    const char* name;
    QString file;
  } cases[] = {{"shapes before any image part", path("s.swc")},
               {"another extension", path("notes.txt")},
               {"unreadable image", path("broken.tif")},
               {"axis under 4 voxels", path("tiny.tif")}};
  // All cases use one window, so the shape file must come first, while no image part has been
  // shown.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string console = display(c.file, 3);
    EXPECT_EQ(std::count(console.begin(), console.end(), '\n') >= 1, true) << console;
    EXPECT_NE(console.find("Cannot show part 3 of"), std::string::npos) << console;
  }
  // An empty path is kept out of the table because no console message is expected of it, only that
  // nothing is shown.
  display("", 3);
  EXPECT_EQ(shown.count(), 0);
  EXPECT_TRUE(warnings.texts.isEmpty()) << warnings.texts.join("\n").toStdString();
  EXPECT_TRUE(window.View()->Volumes().empty());
}

TEST_F(PartViewTest, ShapePartsKeepOnlyTheLatestCutAndAnotherFileIsReadAgain) {
  // Shapes need an image part first, as it supplies the part size. The spy is made afterwards so
  // that it counts the shape requests alone.
  display(path("a.tif"), 0);
  QSignalSpy shown(&window, &Morvane::buttonchecked_signal);
  display(path("s.swc"), 12);
  display(path("s.swc"), 12);
  ASSERT_EQ(shown.count(), 2);
  auto population = window.PartShapes();
  ASSERT_TRUE(population);
  // Cluster 0 holds the shapes of the whole file and cluster 1 the latest cut. The repeated
  // request replaces the cut, so the size stays 2 instead of growing to 3.
  ASSERT_EQ(population->m_clusters.size(), 2u);
  const auto first_cut = population->m_clusters[1];
  ASSERT_FALSE(first_cut->m_shapes.empty());
  EXPECT_EQ(first_cut->m_shapes[0]->m_tag, "12shape");
  EXPECT_EQ(window.Pack()->m_fiberShapeCluster, first_cut);
  EXPECT_EQ(window.Pack()->m_shapePopulation, population);
  ASSERT_TRUE(window.PartColourTable());
  EXPECT_EQ(window.PartColourTable()->size(), population->m_clusters[0]->m_shapes.size());
  // The colour depends only on the number of points, so the test can compute the same one. The
  // table has one entry for each shape of the whole file, not of the cut.
  EXPECT_EQ(window.PartColourTable()->front(), random_shape_color(population->m_clusters[0]->m_shapes[0]->m_points.size()));

  display(path("t.swc"), 12);
  population = window.PartShapes();
  ASSERT_EQ(population->m_clusters.size(), 2u);
  double max_y = 0;
  for (const auto& shape : population->m_clusters[0]->m_shapes)
    for (const Point5D& p : shape->m_points) max_y = std::max(max_y, p.y);
  EXPECT_EQ(max_y, 30);  // the second file's shapes
}

TEST_F(PartViewTest, ButtonRoadsShowRemoveAndShowAllParts) {
  window.on_actionSeperate_triggered();
  ASSERT_EQ(buttons()->Buttons().size(), 64);
  // setChecked runs the whole road synchronously: button, dock, window, view and the answer that
  // colours the button. The checks can follow at once, without an event loop.
  button(5)->setChecked(true);
  EXPECT_EQ(button(5)->styleSheet(), kGreen);
  EXPECT_TRUE(buttons()->ShownParts()[5]);
  EXPECT_EQ(volumes_named("5"), 1);

  button(5)->setChecked(false);
  EXPECT_EQ(button(5)->styleSheet(), kRed);
  EXPECT_EQ(volumes_named("5"), 0);
  EXPECT_TRUE(window.PreservedParts()[5]);
  button(5)->setChecked(true);
  EXPECT_EQ(button(5)->styleSheet(), kGreen);
  // Left unchecked and preserved on purpose: showing all parts below must bring it back once, not
  // add a second copy.
  button(5)->setChecked(false);

  // A child row sends an empty path: nothing shown; unchecking asks again.
  auto* child = new QTreeWidgetItem(list()->topLevelItem(0), QStringList{"volume"});
  list()->setCurrentItem(child);
  QSignalSpy asked(window.Dock(), &MainDockWidget::displaypart_signal);
  button(9)->setChecked(true);
  EXPECT_EQ(button(9)->styleSheet(), kRed);
  button(9)->setChecked(false);
  // Both toggles ask, because part 9 was not shown and so unchecking has nothing to remove.
  EXPECT_EQ(asked.count(), 2);
  EXPECT_EQ(asked[1][0].toString(), "");

  // Back to the image's own row, or the 64 requests that follow would carry an empty path too.
  list()->setCurrentItem(list()->topLevelItem(0));
  testing::internal::CaptureStdout();
  window.View()->Shapeallshow();
  testing::internal::GetCapturedStdout();
  for (int n = 0; n < 64; ++n) {
    EXPECT_TRUE(button(n)->isChecked()) << n;
    EXPECT_EQ(button(n)->styleSheet(), kGreen) << n;
  }
  EXPECT_EQ(volumes_named("5"), 1);  // removed once more, then shown again
  EXPECT_TRUE(warnings.texts.isEmpty());

  window.ClearAll();
  EXPECT_TRUE(buttons()->Buttons().isEmpty());
  // The flags are reset but the vector keeps its 64 entries, so indexing by part number stays
  // valid.
  EXPECT_EQ(window.PreservedParts(), std::vector<bool>(64, false));
  window.View()->Shapeallshow();  // no column: nothing
  EXPECT_TRUE(window.View()->Volumes().empty());
}

TEST_F(PartViewTest, ShowWithListsPutsKeptShapesBackElseTagsAndColoursTheCut) {
  display(path("a.tif"), 0);
  // Loads the file's shapes through part 0, where none of their points lie, so that the actors
  // checked below come from Synshow_slot alone.
  display(path("s.swc"), 0);
  QSignalSpy shown(&window, &Morvane::buttonchecked_signal);
  // With either list empty the slot returns without showing anything or answering.
  window.Synshow_slot(12, {}, {"b"});  // the lists the window sends are empty
  window.Synshow_slot(12, {"a"}, {});
  EXPECT_EQ(shown.count(), 0);

  testing::internal::CaptureStdout();
  window.Synshow_slot(12, {"a"}, {"b"});
  const auto& actors = window.View()->ShapeActors();
  ASSERT_FALSE(actors.empty());
  for (const auto& entry : actors) {
    EXPECT_EQ(entry.shape->m_tag, "12shape");
    EXPECT_EQ(entry.shape->m_groupId >= 0, true);
  }
  EXPECT_EQ(shown.count(), 1);
  // Noted before the removal, as the same number must turn up among the preserved shapes and later
  // among the actors again.
  const std::size_t cut = actors.size();

  window.View()->Removepart_slot(12);
  EXPECT_TRUE(window.PreservedParts()[12]);
  EXPECT_EQ(window.View()->PreservedShapes().size(), cut);
  // The second call takes the removed shapes out of the preserved list instead of cutting anew, so
  // that list ends empty and nothing is doubled.
  window.Synshow_slot(12, {"a"}, {"b"});
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(window.View()->ShapeActors().size(), cut);
  EXPECT_TRUE(window.View()->PreservedShapes().empty());
  EXPECT_EQ(shown.count(), 2);
}

TEST_F(PartViewTest, SourceMergeChecksItsIndices) {
  display(path("a.tif"), 0);
  display(path("s.swc"), 12);
  auto shapes = window.PartShapes()->m_clusters[0]->m_shapes;
  const std::size_t count = shapes.size();
  // An empty list and one that starts with a negative index are refused as a whole, leaving the
  // shapes as they were.
  for (const std::vector<int>& bad : {std::vector<int>{}, std::vector<int>{-1, 0}}) window.synsource_update_slot(bad);
  EXPECT_EQ(window.PartShapes()->m_clusters[0]->m_shapes.size(), count);
  if (count >= 2) {
    // Summed before the merge, since the merge may add points to shapes[0] itself.
    const std::size_t points = shapes[0]->m_points.size() + shapes[count - 1]->m_points.size();
    // For 2 shapes the list is {0, 7, 2}: the 7 is out of range and skipped, while the 2 stands
    // for shapes[1]. Entries after the first thus count from 1. The merged shape stays at index 0
    // and one shape disappears.
    window.synsource_update_slot({0, static_cast<int>(count) + 5, static_cast<int>(count)});
    EXPECT_EQ(window.PartShapes()->m_clusters[0]->m_shapes.size(), count - 1);
    EXPECT_EQ(window.PartShapes()->m_clusters[0]->m_shapes[0]->m_points.size(), points);
  }
}

}  // namespace
