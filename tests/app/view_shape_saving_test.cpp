/*
 * Checks the file written for the shapes on display, byte for byte against text built by
 * shape_lines, and the cases where no file may appear. The tests preset the file dialog's answer
 * in saveName and the reply to the replace question in answerYes, then read back captions,
 * questions and warnings. Listing the folder afterwards shows that a save leaves no extra files
 * behind. Shape mode is entered before saving, since the shortcut does nothing outside it.
 */
#include "view_editing_support.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "dataobjects/shapes_reader.h"

namespace {

// Shape SWC lines of the given shapes, ids counted over the whole file.
std::string shape_lines(const std::vector<std::vector<Point5D>>& shapes) {
  // Each shape starts a new segment with parent -1, and later points name the id before them. Two
  // shapes of 2 points give ids 1 to 4 with parents -1, 1, -1, 3.
  std::string text;
  int id = 0;
  char line[160];
  for (const auto& shape : shapes) {
    for (std::size_t i = 0; i < shape.size(); ++i) {
      ++id;
      std::snprintf(line, sizeof line, "%d 1 %f %f %f 0 %d\n", id, shape[i].x, shape[i].y, shape[i].z,
                    i == 0 ? -1 : id - 1);
      text += line;
    }
  }
  return text;
}

std::string read_file(const std::string& path) {
  // Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
  // string, so a comparison with expected text fails.
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  return names;
}

// Takes a by value, so the caller's first list is left as it was.
std::vector<Point5D> concat(std::vector<Point5D> a, const std::vector<Point5D>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class ViewShapeSavingTest : public ViewEditingTest {
protected:
  TempFolder folder;
};

TEST_F(ViewShapeSavingTest, WritesTheShapesOnDisplayAfterACutAndAMerge) {
  show_scene();
  zoom_on(20, 50, 10);
  key(Qt::Key_P);
  click(20, 50);  // marks x 19 of A: near piece x 16..22, ends 10..15 and 23..30
  ASSERT_EQ(view.PickedPoints().size(), 1u);
  ASSERT_EQ(view.PickedPoints()[0][0], 19.0);
  key(Qt::Key_Y);
  // P leaves Point mode and the view is reset from its close-up, so that C and B can be clicked in
  // Shape mode.
  key(Qt::Key_P);
  view.ResetView(false);
  key(Qt::Key_H);
  click(15, 80);  // C, then B
  click(48, 50);
  ASSERT_EQ(view.PickedShapes().size(), 2u);
  key(Qt::Key_M);

  saveName = QString::fromStdString(folder.file("edited.swc"));
  key(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(chooserCaptions, QStringList{"save Tree"});
  EXPECT_EQ(read_file(folder.file("edited.swc")),
            shape_lines({concat(x_line(10, 11, 80), x_line(42, 13, 50)), x_line(16, 7, 50), x_line(10, 6, 50),
                         x_line(23, 8, 50)}));
  EXPECT_TRUE(warnings.titles.isEmpty());
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"edited.swc"});

  // Read back: every saved point comes back in its shape.
  ShapesReader reader;
  reader.SetFileList({folder.file("edited.swc")});
  ASSERT_TRUE(reader.Update()->m_success);
  auto population = std::dynamic_pointer_cast<NeuronShapePopulation>(reader.GetOutput());
  ASSERT_EQ(population->m_clusters.size(), 1u);
  std::size_t points = 0;
  for (const auto& shape : population->m_clusters[0]->m_shapes) points += shape->m_points.size();
  // All 45 points may come back, and 44 are enough.
  EXPECT_GE(points, 11u + 13u + 7u + 6u + 7u);  // the last segment may lose its doubled first point
  EXPECT_EQ(population->m_clusters[0]->m_shapes.size(), 4u);
}

TEST_F(ViewShapeSavingTest, AFileShownTwiceSavesEachShapeOnce) {
  show_scene(false);
  // Showing the cluster again adds three more actors for the same shape objects. Saving goes by
  // shape, so six entries still give three segments.
  view.ShowShapes(cluster);
  ASSERT_EQ(view.ShapeActors().size(), 6u);
  key(Qt::Key_H);
  saveName = QString::fromStdString(folder.file("twice.swc"));
  context_menu("Save Shapes");
  // A and B share a group yet stay separate segments here, unlike shapes shown through
  // ShowPartShapes.
  EXPECT_EQ(read_file(folder.file("twice.swc")),
            shape_lines({x_line(10, 21, 50), x_line(42, 13, 50), x_line(10, 11, 80)}));
}

TEST_F(ViewShapeSavingTest, PartShapesAreSavedOneSegmentPerGroupAndTheSameTwice) {
  cluster = std::make_shared<FiberShapeCluster>();
  cluster->AddShape(x_line(10, 3, 50));
  cluster->AddShape(x_line(10, 2, 80));
  cluster->AddShape(x_line(42, 2, 50));
  cluster->m_shapes[0]->m_groupId = 4;
  cluster->m_shapes[1]->m_groupId = -1;
  cluster->m_shapes[2]->m_groupId = 4;
  view.ShowPartShapes(cluster, nullptr);
  key(Qt::Key_H);
  saveName = QString::fromStdString(folder.file("one.swc"));
  view.SaveShapes();
  saveName = QString::fromStdString(folder.file("two.swc"));
  view.SaveShapes();
  // The two shapes of group 4 become one segment at the place of the first of them, although the
  // shape of group -1 lies between them in the cluster.
  const std::string expected = shape_lines({concat(x_line(10, 3, 50), x_line(42, 2, 50)), x_line(10, 2, 80)});
  EXPECT_EQ(read_file(folder.file("one.swc")), expected);
  // An equal second file shows that joining a group for the first save did not alter the shapes.
  EXPECT_EQ(read_file(folder.file("two.swc")), expected);
  EXPECT_EQ(cluster->m_shapes[0]->m_points.size(), 3u);  // the shapes on display keep their points
}

TEST_F(ViewShapeSavingTest, AppendedSuffixNeverReplacesAFileUnasked) {
  show_scene(false);
  key(Qt::Key_H);
  saveName = QString::fromStdString(folder.file("a.SWC"));
  view.SaveShapes();
  // The suffix test is case sensitive: ".SWC" does not count, so ".swc" is added and the file
  // written is not the one named in the dialog.
  ASSERT_TRUE(fs::exists(folder.file("a.SWC.swc")));
  EXPECT_TRUE(questions.isEmpty());

  write_text(folder.file("a.SWC.swc"), "mine\n");
  answerYes = false;
  view.SaveShapes();
  // The chosen name a.SWC does not exist, but the name with the suffix does. The view therefore
  // has to ask for itself, and a no leaves the old content in place.
  ASSERT_EQ(questions.size(), 1);
  EXPECT_EQ(questions[0], QString::fromStdString(folder.file("a.SWC.swc")) + " already exists. Replace it?");
  EXPECT_EQ(read_file(folder.file("a.SWC.swc")), "mine\n");

  answerYes = true;
  view.SaveShapes();
  EXPECT_EQ(read_file(folder.file("a.SWC.swc")),
            shape_lines({x_line(10, 21, 50), x_line(42, 13, 50), x_line(10, 11, 80)}));
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"a.SWC.swc"});
}

TEST_F(ViewShapeSavingTest, NothingIsWrittenWhenTheSaveCannotOrNeedNotHappen) {
  saveName = QString::fromStdString(folder.file("s.swc"));
  key(Qt::Key_H);
  view.SaveShapes();  // nothing shown
  EXPECT_EQ(warnings.texts, QStringList{"No shapes are on display: nothing was saved."});
  EXPECT_TRUE(chooserCaptions.isEmpty());

  show_scene(false);
  // Shape mode was entered at the start of the test, so this H leaves it.
  key(Qt::Key_H);
  ASSERT_EQ(view.m_interactMode, 1);
  key(Qt::Key_S, Qt::ControlModifier);  // outside Shape mode
  EXPECT_TRUE(chooserCaptions.isEmpty());

  key(Qt::Key_H);
  saveName.clear();  // cancelled
  view.SaveShapes();
  // The dialog opened once for the cancelled save. Cancelling adds no warning, which is why the
  // next one is expected at index 1.
  EXPECT_EQ(chooserCaptions.size(), 1);

  saveName = QString::fromStdString(folder.file("missing/s.swc"));
  view.SaveShapes();
  EXPECT_EQ(warnings.texts.value(1),
            "Cannot write " + saveName + ": cannot create the output file.");

  fs::create_directory(folder.file("taken.swc"));  // the target cannot be replaced
  saveName = QString::fromStdString(folder.file("taken.swc"));
  view.SaveShapes();
  // Only the start is compared, because the reason after it depends on how the failure is
  // reported.
  EXPECT_TRUE(warnings.texts.value(2).startsWith("Cannot write " + saveName + ": "));

  view.RemoveAll();
  saveName = QString::fromStdString(folder.file("s.swc"));
  view.SaveShapes();
  EXPECT_EQ(warnings.texts.value(3), "No shapes are on display: nothing was saved.");
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"taken.swc"});
  // The directory standing in the way is neither replaced nor written into.
  EXPECT_TRUE(fs::is_empty(folder.file("taken.swc")));
}

} // namespace
