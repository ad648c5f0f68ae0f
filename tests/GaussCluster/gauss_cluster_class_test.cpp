/*
 * Checks the batch driver from image path to point file: how names are split, where an output
 * goes, what is written and how one bad image is kept apart from the rest. Most driver tests write
 * small TIFF stacks into a scratch folder, run the driver with stdout captured, then compare the
 * console text, the failure records and the files on disk. A subclass overrides the CPU mixture
 * step to force outcomes that an image cannot easily provoke. Stdout can have one capture open at
 * a time, so a capture has to be closed before the next one starts.
 */
#include "GaussCluster/gauss_cluster_class.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <tiffio.h>
#include <unistd.h>

#include "GaussCluster/cluster_point_file.h"
#include "GaussCluster/synthetic_stack.h"

namespace fs = std::filesystem;
using V = Eigen::Vector3i;
using synthetic::ScratchDir;

namespace {

// A file that cannot be opened gives an empty string, just as an empty file does, so callers check
// separately that the write succeeded.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A quiet driver: the constructor's "gpu.txt" line is not the point here.
std::unique_ptr<GaussClusterClass> make_driver(const std::vector<std::string>& images,
                                               const std::string& saveDir) {
  // The capture is closed again before returning, because the callers open their own and
  // googletest aborts on a second one.
  testing::internal::CaptureStdout();
  auto driver = std::make_unique<GaussClusterClass>();
  driver->set_image_paths(images);
  driver->set_save_dir(saveDir);
  testing::internal::GetCapturedStdout();
  return driver;
}

// Returns void because ASSERT_TRUE expands to a plain return. A failure leaves only this helper:
// the calling test is marked failed but keeps running.
void write_tube_stack(const std::string& path) {
  ASSERT_TRUE(synthetic::write_stack(path, *synthetic::single_tube_stack()));
}

}  // namespace

TEST(ImageNames, FileParentAndBase) {
  struct Case {
    std::string path, file, parent, base;
  };
  // The parent is the name of the last folder alone, so "/data/stacks/n1.tiff" gives "stacks", and
  // a file directly under the root gives an empty one. A leading dot does not start an extension,
  // so ".hidden" stays whole. ".." comes back unchanged as a parent, which is why the output
  // location has to deal with it.
  const Case cases[] = {
      {"a.b.tif", "a.b.tif", "", "a.b"},  // everything up to the last "."
      {"a.c.tif", "a.c.tif", "", "a.c"},
      {"dir/x.tif", "x.tif", "dir", "x"},
      {"/data/stacks/n1.tiff", "n1.tiff", "stacks", "n1"},
      {"/top.tif", "top.tif", "", "top"},
      {"x/noext", "noext", "x", "noext"},
      {"x/.hidden", ".hidden", "x", ".hidden"},
      {"x/../a.tif", "a.tif", "..", "a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(image_file_name(c.path), c.file) << c.path;
    EXPECT_EQ(image_parent_name(c.path), c.parent) << c.path;
    EXPECT_EQ(image_base_name(c.path), c.base) << c.path;
  }
}

TEST(ClusterPointFile, LocationFollowsTheParentFolderOnlyWhenItIsARealFolder) {
  ScratchDir dir("gc_location");
  const fs::path save = dir.path() / "save";
  // Only "sub" exists below the save folder, so "/in/sub/a.tif" goes there while "/in/other/a.tif"
  // falls back to the save folder itself. Checking existence alone would not do for "..": that
  // folder exists too, and the file would land one level above the save folder.
  fs::create_directories(save / "sub");
  const struct {
    std::string image;
    fs::path expected;
  } cases[] = {
      {"/in/sub/a.tif", save / "sub" / "a_GMMResult.swc"},
      {"/in/other/a.tif", save / "a_GMMResult.swc"},
      {"a.tif", save / "a_GMMResult.swc"},
      {"/in/../a.tif", save / "a_GMMResult.swc"},  // never the save folder's parent
      {"/in/./a.tif", save / "a_GMMResult.swc"},
  };
  // Both sides are normalised so that the comparison is about the place and not the spelling:
  // "save/./a" and "save/a" count as equal.
  for (const auto& c : cases)
    EXPECT_EQ(fs::path(cluster_point_file_path(save.string(), c.image)).lexically_normal(),
              c.expected.lexically_normal())
        << c.image;
}

TEST(ClusterPointFile, ChainsPerShapeWithIndexGaps) {
  ScratchDir dir("gc_writer");
  const std::string path = dir.str("out.swc");
  { std::ofstream(path) << "old content that must go\n"; }
  // The empty middle shape writes no line but still uses up index 1, so the third shape is written
  // with index 2. Ids run on across shapes while the parent chain restarts: id 3 opens shape 2
  // with parent -1, then id 4 points to 3 and id 5 to 4.
  const ShapeList shapes = {{V(1, 2, 3), V(4, 5, 6)}, {}, {V(7, 8, 9), V(10, 11, 12), V(13, 14, 15)}};
  ASSERT_TRUE(write_cluster_point_file(path, shapes));
  EXPECT_EQ(read_file(path),
            "1 1 1.000000 2.000000 3.000000 0 -1\n"
            "2 1 4.000000 5.000000 6.000000 0 1\n"
            "3 1 7.000000 8.000000 9.000000 2 -1\n"
            "4 1 10.000000 11.000000 12.000000 2 3\n"
            "5 1 13.000000 14.000000 15.000000 2 4\n");
  // The writer does not create folders; a missing one makes it return false.
  EXPECT_FALSE(write_cluster_point_file(dir.str("missing/out.swc"), shapes));
}

TEST(GaussClusterClass, SettersAndEmptyList) {
  testing::internal::CaptureStdout();
  GaussClusterClass driver;
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(driver.m_mode, 1);
  EXPECT_EQ(driver.m_threshold, 75);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(driver.run());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "image path is invalid.\n");

  EXPECT_TRUE(driver.set_image_paths({"a.tif"}));
  testing::internal::CaptureStdout();
  // An empty list is refused and the earlier list is kept, as the check on m_imagePaths below
  // shows.
  EXPECT_FALSE(driver.set_image_paths({}));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "image path is empty!\n");
  EXPECT_EQ(driver.m_imagePaths, std::vector<std::string>({"a.tif"}));
  EXPECT_TRUE(driver.set_save_dir("out"));
  EXPECT_EQ(driver.m_saveDir, "out");
  driver.set_mode(0);
  EXPECT_EQ(driver.m_mode, 0);
}

TEST(GaussClusterClass, ReadsGpuMemoryFromTheWorkingFolder) {
  ScratchDir dir("gc_gputxt");
  const fs::path before = fs::current_path();
  // The constructor looks for "gpu.txt" in the working folder, so the test moves into an empty
  // one. The file is read at construction, hence a fresh driver for each half: without the file
  // the limit stays at 100, with it the limit becomes 7.5.
  fs::current_path(dir.path());
  {
    testing::internal::CaptureStdout();
    GaussClusterClass driver;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "no gpu.txt\n");
    EXPECT_EQ(driver.m_maxGpuMemoryGB, 100.0);
  }
  { std::ofstream("gpu.txt") << "7.5\n"; }
  {
    testing::internal::CaptureStdout();
    GaussClusterClass driver;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "SET MAX MEM 7.5GB.\n");
    EXPECT_EQ(driver.m_maxGpuMemoryGB, 7.5);
  }
  // The working folder belongs to the whole process, so it must be put back for later tests. The
  // checks above are all EXPECT, so a failed one still reaches this line.
  fs::current_path(before);
}

// One run over a good stack, an unreadable file, a dark stack and a stack whose
// thin line gives points but no seed: the failure table, the summary and the
// file in the parent-named subfolder.
TEST(GaussClusterClass, RunRecordsEachFailingImageAndGoesOn) {
  ScratchDir dir("gc_run");
  fs::create_directories(dir.path() / "stacks");
  // The output goes into a subfolder only if it already exists under the save folder, so "stacks"
  // is made here to match the images' parent name.
  fs::create_directories(dir.path() / "save" / "stacks");
  const std::string good = dir.str("stacks/tube.tif");
  const std::string missing = dir.str("stacks/missing.tif");
  const std::string dark = dir.str("stacks/dark.tif");
  const std::string thin = dir.str("stacks/thin.tif");
  write_tube_stack(good);
  // Brightness 40 is below the default threshold of 75, so this stack gives no foreground point at
  // all.
  ASSERT_TRUE(synthetic::write_stack(dark, *synthetic::make_stack(32, 32, 16, 40)));
  auto line = synthetic::make_stack(32, 32, 16);
  // Each voxel of a line one voxel thick has at most 3 bright voxels in its 3 x 3 x 3 box, itself
  // included, which is too few to make a seed candidate.
  for (int x = 3; x < 29; ++x) synthetic::voxel(*line, x, 16, 8) = 200;
  ASSERT_TRUE(synthetic::write_stack(thin, *line));

  // The good image stands between failing ones, so the run has to continue both after a failure
  // and after a success.
  auto driver = make_driver({missing, dark, good, thin}, dir.str("save"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(driver->run());
  const std::string out = testing::internal::GetCapturedStdout();

  EXPECT_NE(out.find("0 " + missing + "\n"), std::string::npos);
  EXPECT_NE(out.find("image: " + missing + " is invalid. It is ignored.\n"), std::string::npos);
  EXPECT_NE(out.find("image: " + dark + "there is no seeds or foreground points.\n"), std::string::npos);
  EXPECT_NE(out.find("read image on cpu: "), std::string::npos);
  // Searched for as one piece, so the reasons must come in input order, with nothing between them
  // and the summary; the good image has no entry.
  const std::string table = missing + ">>>>>  Image is invalid.\n" + dark +
                            ">>>>>  there is no seeds or foreground points.\n" + thin +
                            ">>>>>  there is no seeds or foreground points.\n" +
                            "reconstruction success: 1 ;   reconstruction failed: 3!\n" +
                            "reconstruction time:";
  EXPECT_NE(out.find(table), std::string::npos) << out;
  EXPECT_EQ(driver->m_failureCount, 3);
  ASSERT_EQ(driver->m_failures.size(), 3u);

  const fs::path file = dir.path() / "save" / "stacks" / "tube_GMMResult.swc";
  ASSERT_TRUE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir.path() / "save" / "tube_GMMResult.swc"));  // no empty twin
  EXPECT_FALSE(fs::exists(dir.path() / "save" / "stacks" / "dark_GMMResult.swc"));

  // Every line: id, type 1, integer coordinates with six decimals, shape index,
  // parent -1 at a shape's start, else the previous id.
  std::ifstream in(file);
  std::string text;
  int expectedId = 1, lastShape = -1, lines = 0;
  while (std::getline(in, text)) {
    int id, type, shape, parent;
    double x, y, z;
    // ASSERT, because with fewer than 7 fields read the variables checked below would be
    // uninitialised.
    ASSERT_EQ(std::sscanf(text.c_str(), "%d %d %lf %lf %lf %d %d", &id, &type, &x, &y, &z, &shape, &parent), 7);
    EXPECT_EQ(id, expectedId++);
    EXPECT_EQ(type, 1);
    EXPECT_EQ(x, std::floor(x));
    EXPECT_NE(text.find(".000000 "), std::string::npos);
    // Not a check for steps of one: an empty shape leaves a gap in the indices, so they may jump
    // but never go back.
    EXPECT_GE(shape, lastShape);
    EXPECT_EQ(parent, shape != lastShape ? -1 : id - 1);
    lastShape = shape;
    ++lines;
  }
  // Without this an empty file would pass, since the loop would check nothing.
  EXPECT_GT(lines, 10);
}

// A bit depth the reader refuses stops only that image.
TEST(GaussClusterClass, RefusedBitDepthFailsOnlyItsImage) {
  ScratchDir dir("gc_bits");
  const std::string wide = dir.str("wide.tif"), good = dir.str("good.tif");
  {
    TIFF* tif = TIFFOpen(wide.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 4);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
    // Both rows go into one strip, so the single write of 4 x 2 x 4 = 32 bytes below holds the
    // whole image.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    uint32_t pixels[8] = {};
    TIFFWriteEncodedStrip(tif, 0, pixels, sizeof(pixels));
    TIFFClose(tif);
  }
  write_tube_stack(good);
  auto driver = make_driver({wide, good}, dir.str());
  testing::internal::CaptureStdout();
  EXPECT_TRUE(driver->run());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("WRONG BITSAMPLE 32\n"), std::string::npos);
  EXPECT_NE(out.find(wide + ">>>>>  Image is invalid.\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir.path() / "good_GMMResult.swc"));
}

// A driver whose mixture gives way to `first_image` on the first image only.
class FirstImageDiffers : public GaussClusterClass {
public:
  explicit FirstImageDiffers(std::function<std::shared_ptr<ShapeList>()> first_image)
      : m_firstImage(std::move(first_image)) {}

protected:
  std::shared_ptr<ShapeList> cluster_on_cpu(const std::shared_ptr<VoxelList>& points,
                                            const std::shared_ptr<VoxelList>& seeds,
                                            const std::shared_ptr<NeighbourLists>& lists) override {
    // The counter goes up before the replacement runs, so a replacement that throws still uses up
    // the first call and the second image gets the real mixture. Only images that reach the
    // mixture are counted, which is why both stacks must have points and seeds.
    if (m_calls++ == 0) return m_firstImage();
    return GaussClusterClass::cluster_on_cpu(points, seeds, lists);
  }

private:
  std::function<std::shared_ptr<ShapeList>()> m_firstImage;
  int m_calls = 0;
};

// Two tube stacks "first.tif" and "second.tif" run by a FirstImageDiffers
// driver; the console output from its construction on.
struct TwoImageRun {
  std::string first, second, out;
  std::unique_ptr<FirstImageDiffers> driver;
};

TwoImageRun run_two_images(const ScratchDir& dir, std::function<std::shared_ptr<ShapeList>()> first_image) {
  TwoImageRun run;
  run.first = dir.str("first.tif");
  run.second = dir.str("second.tif");
  write_tube_stack(run.first);
  write_tube_stack(run.second);
  testing::internal::CaptureStdout();
  run.driver = std::make_unique<FirstImageDiffers>(std::move(first_image));
  run.driver->set_image_paths({run.first, run.second});
  run.driver->set_save_dir(dir.str());
  // True although the first image is made to fail: one success is enough.
  EXPECT_TRUE(run.driver->run());
  run.out = testing::internal::GetCapturedStdout();
  return run;
}

TEST(GaussClusterClass, AllocationFailureFailsOnlyItsImage) {
  ScratchDir dir("gc_alloc");
  // The exception leaves the overridden step in the middle of the run, so the driver must catch it
  // per image, record it and go on to the second stack.
  const TwoImageRun run =
      run_two_images(dir, []() -> std::shared_ptr<ShapeList> { throw std::bad_alloc(); });
  EXPECT_NE(run.out.find(run.first + ">>>>>  out of memory.\n"), std::string::npos);
  EXPECT_NE(run.out.find("reconstruction success: 1 ;   reconstruction failed: 1!\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "first_GMMResult.swc"));
  EXPECT_TRUE(fs::exists(dir.path() / "second_GMMResult.swc"));
}

// No shape at all, and slots only of pieces too small to keep, are the same:
// no file, and the image counts as failed.
TEST(GaussClusterClass, NoShapeWritesNoFileAndCountsTheImageAsFailed) {
  // ShapeList(3) holds three empty shapes, so a test of the list's size alone would take it for a
  // result.
  for (const ShapeList& shapes : {ShapeList{}, ShapeList(3)}) {
    // A new folder for each round, so that files of the first round cannot satisfy or break the
    // checks of the second.
    ScratchDir dir("gc_noshape");
    const TwoImageRun run = run_two_images(dir, [&] { return std::make_shared<ShapeList>(shapes); });
    const std::string& out = run.out;
    EXPECT_NE(out.find("image: " + run.first + "there is no shape after reconstruction.\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("reconstruction success: 1 ;   reconstruction failed: 1!\n"), std::string::npos) << out;
    ASSERT_EQ(run.driver->m_failures.size(), 1u);
    EXPECT_EQ(run.driver->m_failures[0].message, "there is no shape after reconstruction.");
    EXPECT_EQ(run.driver->m_failedImageCount, 1);
    EXPECT_FALSE(fs::exists(dir.path() / "first_GMMResult.swc")) << shapes.size() << " slots";
    EXPECT_TRUE(fs::exists(dir.path() / "second_GMMResult.swc"));
  }
}

// When every image fails the reasons are still listed, then the summary line.
TEST(GaussClusterClass, AllFailedListsEveryReason) {
  ScratchDir dir("gc_allfail");
  // "nothing.tif" is never written, so it fails on reading, while the dark stack is read and fails
  // later for want of foreground.
  const std::string dark = dir.str("dark.tif"), nothing = dir.str("nothing.tif");
  ASSERT_TRUE(synthetic::write_stack(dark, *synthetic::make_stack(16, 16, 8)));
  auto driver = make_driver({dark, nothing}, dir.str());
  testing::internal::CaptureStdout();
  EXPECT_FALSE(driver->run());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find(dark + ">>>>>  there is no seeds or foreground points.\n" + nothing +
                     ">>>>>  Image is invalid.\nall of images reconstruction failed.\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("reconstruction success"), std::string::npos);
}

// Two stacks that differ only after the first "." get two files; a file that
// cannot be created fails its image and the run goes on.
TEST(GaussClusterClass, DistinctOutputNamesAndUnwritableFile) {
  ScratchDir dir("gc_names");
  const std::string first = dir.str("a.b.tif"), second = dir.str("a.c.tif"), third = dir.str("t.tif");
  write_tube_stack(first);
  write_tube_stack(second);
  write_tube_stack(third);
  // Opening a folder for writing fails for any user, root included, which removing write
  // permission would not ensure. The call also creates "save" itself, which the other two outputs
  // need.
  fs::create_directories(dir.path() / "save" / "t_GMMResult.swc");  // a folder in the file's place
  auto driver = make_driver({third, first, second}, dir.str("save"));
  testing::internal::CaptureStdout();
  EXPECT_TRUE(driver->run());
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "save" / "a.b_GMMResult.swc"));
  EXPECT_TRUE(fs::is_regular_file(dir.path() / "save" / "a.c_GMMResult.swc"));
  EXPECT_EQ(driver->m_failureCount, 1);
  ASSERT_EQ(driver->m_failures.size(), 1u);
  EXPECT_EQ(driver->m_failures[0].path, third);
  EXPECT_NE(out.find("reconstruction success: 2 ;   reconstruction failed: 1!\n"), std::string::npos);
}

TEST(GaussClusterClass, GpuModeNeverReportsUndoneWork) {
  ScratchDir dir("gc_gpu");
  const std::string image = dir.str("tube.tif");
  write_tube_stack(image);
  auto driver = make_driver({image}, dir.str());
  driver->set_mode(0);
  testing::internal::CaptureStdout();
  // The result depends on the machine, so the test does not expect either one; it checks that the
  // return value, the failure records and the file agree. With a single image, false means that
  // this image failed.
  const bool ok = driver->run();
  testing::internal::GetCapturedStdout();
  // The GPU route either delivers shapes or records the image as failed
  // (without a device, for example), never reporting it as done.
  if (!ok) {
    EXPECT_EQ(driver->m_failureCount, 1);
    EXPECT_EQ(driver->m_failures.size(), 1u);
    EXPECT_FALSE(fs::exists(dir.path() / "tube_GMMResult.swc"));
  } else {
    EXPECT_TRUE(fs::exists(dir.path() / "tube_GMMResult.swc"));
  }
}
