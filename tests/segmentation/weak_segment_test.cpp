/*
 * Tests patch extraction and the whole segmentation run using tiny TorchScript networks whose
 * output can be computed by hand. Helpers write a model and a synthetic stack into a temporary
 * folder; the run then loads the model, cuts the stack into patches, pastes the foreground channel
 * back together and writes a result file. Expected bytes come from repeating the softmax and byte
 * conversion on single voxels. Failure tests check the return value together with the output list,
 * the files on disk or the console text, since one bad image must not stop the others. The last
 * test skips the files and segments a volume in memory to see which patch owns an overlap.
 */
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>
#include <torch/script.h>
#include <torch/torch.h>
#include <tiffio.h>

#include "dataobjects/image_reader.h"
#include "dataobjects/image_writer.h"
#include "segmentation/weak_data_set.h"
#include "segmentation/weak_segment.h"

namespace fs = std::filesystem;

namespace {

// Each caller needs its own name, because the folder is wiped on entry. Wiping also stops results
// left by an earlier run from satisfying a file-exists check.
fs::path fresh_folder(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("quillmoss_seg_" + name);
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// A network whose foreground channel is its input and background its negation,
// so the softmax foreground is a known increasing function of the brightness.
void save_tiny_model(const fs::path& path) {
  // Concatenating on dimension 1 makes two channels, background at 0 and foreground at 1. The
  // softmax foreground is then 1 / (1 + exp(-2x)), which is one half at x = 0.
  torch::jit::Module module("TinySegmenter");
  module.define(R"(
def forward(self, x):
    return torch.cat([-x, x], 1)
)");
  module.save(path.string());
}

// Repeats the conversion for one voxel, dropping the fraction at the byte cast. A value of 250
// normalises to 0.163 and gives 148; a value of 0 is clamped to 50, normalises to -0.237 and gives
// 97.
unsigned char expected_foreground(unsigned short value) {
  const float x = normalise_voxel(value);
  torch::Tensor logits = torch::tensor({-x, x});
  return (torch::softmax(logits, 0)[1] * 255).clamp(0, 255).to(torch::kUInt8).item<unsigned char>();
}

std::shared_ptr<Volume<unsigned char>> tube_stack(int x, int y, int z) {
  auto volume = std::make_shared<Volume<unsigned char>>();
  volume->SetSize(x, y, z);
  for (int k = 0; k < z; ++k)
    for (int j = 0; j < y; ++j)
      for (int i = 0; i < x; ++i) {
        // A bar of radius 2 voxels around the y and z centre, running the full length of x so that
        // it crosses the seam between patches.
        const bool tube = (j - y / 2) * (j - y / 2) + (k - z / 2) * (k - z / 2) <= 4;
        // The background pattern stays within 0..59, well below the 168.5 at which the normalised
        // value changes sign, while the tube's 250 lies above it.
        volume->m_data[k * volume->m_sliceSize + j * x + i] =
            static_cast<unsigned char>(tube ? 250 : (i * 7 + j) % 60);
      }
  return volume;
}

}  // namespace

TEST(WeakDataSet, PatchesRepeatTheImageBorderAndNormalise) {
  auto source = std::make_shared<Volume<unsigned short>>();
  source->SetSize(5, 3, 2);
  // Values run from 100 to 390, inside the range that normalising leaves unclamped, so all 30
  // voxels stay distinct and a wrong index shows up.
  for (std::int64_t i = 0; i < 30; ++i) source->m_data[i] = static_cast<unsigned short>(100 + 10 * i);
  WeakDataSet dataset(source, {4, 4, 4}, {1, 1, 1});
  // Blocks of 4 overlapping by 1 advance by 3, so the sizes 5, 3, 2 need 2, 1 and 1 patches.
  ASSERT_EQ(*dataset.size(), 2u);  // 2 x 1 x 1
  EXPECT_EQ(dataset.GetPatchOrigins()[1], (PatchOrigin{3, 0, 0}));
  EXPECT_EQ(dataset.GetImageSize(0), 5);
  EXPECT_EQ(dataset.GetImageSize(2), 2);
  // Axis 3 does not exist and is answered with -1, as is any axis asked of the empty volume below.
  EXPECT_EQ(dataset.GetImageSize(3), -1);

  const torch::data::Example<> example = dataset.get(1);
  // One channel, then z, y, x.
  ASSERT_EQ(example.data.sizes(), (std::vector<int64_t>{1, 4, 4, 4}));
  auto voxel = [&](int x, int y, int z) {  // memory order: x fastest
    return example.data.contiguous().data_ptr<float>()[(z * 4 + y) * 4 + x];
  };
  // A row has 5 voxels and a slice 15.
  auto source_at = [&](int x, int y, int z) { return normalise_voxel(source->m_data[z * 15 + y * 5 + x]); };
  EXPECT_FLOAT_EQ(voxel(0, 0, 0), source_at(3, 0, 0));
  // Patch 1 starts at x = 3, so local x = 1 is source x = 4. Local (3, 3, 3) would be source (6,
  // 3, 3), which is held at the last voxel (4, 2, 1).
  EXPECT_FLOAT_EQ(voxel(1, 2, 1), source_at(4, 2, 1));
  EXPECT_FLOAT_EQ(voxel(3, 3, 3), source_at(4, 2, 1));  // beyond the image: last voxel repeated
  EXPECT_EQ(example.target.item<int16_t>(), 1);

  WeakDataSet empty(std::make_shared<Volume<unsigned short>>(), {120, 120, 120}, {10, 10, 10});
  EXPECT_EQ(*empty.size(), 0u);
  EXPECT_EQ(empty.GetImageSize(0), -1);
}

TEST(WeakSegment, SegmentsAStackWithTheTinyModel) {
  const fs::path dir = fresh_folder("run");
  save_tiny_model(dir / "tiny.pt");
  const fs::path input = dir / "stack01.tif";
  // At 130 voxels, x needs two patches with a step of 110, so the run also has to join them.
  ASSERT_TRUE(ImageWriter().WriteTiff(input.string(), tube_stack(130, 24, 16)));

  WeakSegment segment;
  segment.SetModelPath((dir / "tiny.pt").string());
  segment.SetImagePathList({input.string()});
  segment.SetSavePath(true, (dir / "out").string());
  ASSERT_TRUE(segment.Run());
  const std::vector<std::string> outputs = segment.GetOutputPathList();
  ASSERT_EQ(outputs.size(), 1u);
  // The folder and file name are joined by a double slash, and callers comparing paths as text
  // must expect it.
  EXPECT_EQ(outputs[0], (dir / "out").string() + "//stack01_seg.tif");

  ImageReader reader;
  ASSERT_TRUE(reader.SetFileName(outputs[0]));
  ASSERT_TRUE(reader.Update());
  auto result = reader.GetOutput();
  ASSERT_EQ(result->m_xSize, 130);
  ASSERT_EQ(result->m_ySize, 24);
  ASSERT_EQ(result->m_zSize, 16);
  auto raw = tube_stack(130, 24, 16);
  int mismatches = 0;
  for (std::int64_t i = 0; i < 130 * 24 * 16; ++i) {
    const int expected = expected_foreground(raw->m_data[i]);
    // A difference of one is allowed because dropping the fraction can turn a tiny floating-point
    // difference into a whole grey level.
    if (std::abs(static_cast<int>(result->m_data[i]) - expected) > 1) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0);
  // The tube is foreground, the dark background is not.
  EXPECT_GT(result->m_data[8 * result->m_sliceSize + 12 * 130 + 125], 128);
  EXPECT_LT(result->m_data[0], 128);
}

TEST(WeakSegment, FailuresWriteNothingAndReturnFalse) {
  const fs::path dir = fresh_folder("fail");
  save_tiny_model(dir / "tiny.pt");
  const fs::path input = dir / "stack.tif";
  ASSERT_TRUE(ImageWriter().WriteTiff(input.string(), tube_stack(20, 20, 4)));

  {  // empty list
    WeakSegment segment;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(segment.Run());
    // The whole captured text is compared, so an empty list must print this line and nothing else.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "image path is empty\n");
  }
  {  // missing model
    WeakSegment segment;
    segment.SetModelPath((dir / "absent.pt").string());
    segment.SetImagePathList({input.string()});
    segment.SetSavePath(true, (dir / "out1").string());
    EXPECT_FALSE(segment.Run());
    EXPECT_TRUE(segment.GetOutputPathList().empty());
    EXPECT_FALSE(fs::exists(dir / "out1" / "stack_seg.tif"));
  }
  {  // an unreadable stack among good ones: the good one is still written
    const fs::path junk = dir / "junk.tif";
    { std::ofstream(junk) << "not a tiff"; }
    // The bad file comes first in the list, so the run has to carry on past a failure to reach the
    // good one. The result is still false, and the output list names just the file that was
    // written.
    WeakSegment segment;
    segment.SetModelPath((dir / "tiny.pt").string());
    segment.SetImagePathList({junk.string(), input.string()});
    segment.SetSavePath(true, (dir / "out2").string());
    testing::internal::CaptureStdout();
    EXPECT_FALSE(segment.Run());
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_NE(console.find("image path: " + junk.string() + "\npatch is empty!\n"), std::string::npos)
        << console;
    EXPECT_EQ(segment.GetOutputPathList(),
              std::vector<std::string>{(dir / "out2").string() + "//stack_seg.tif"});
    EXPECT_FALSE(fs::exists(dir / "out2" / "junk_seg.tif"));
  }
  {  // a save folder that cannot be created
    WeakSegment segment;
    segment.SetModelPath((dir / "tiny.pt").string());
    segment.SetImagePathList({input.string()});
    // The parent folder is absent as well. The other runs name an output folder whose parent
    // exists, and there the run can create it.
    segment.SetSavePath(true, (dir / "missing" / "out").string());
    EXPECT_FALSE(segment.Run());
    EXPECT_TRUE(segment.GetOutputPathList().empty());
  }
  {  // two stacks of one name never write one result
    fs::create_directories(dir / "other");
    // Both inputs map to stack_seg.tif in the same folder. The run reports failure and lists that
    // path once, so the second stack cannot silently replace the first.
    const fs::path twin = dir / "other" / "stack.tif";
    fs::copy_file(input, twin);
    WeakSegment segment;
    segment.SetModelPath((dir / "tiny.pt").string());
    segment.SetImagePathList({input.string(), twin.string()});
    segment.SetSavePath(true, (dir / "out3").string());
    EXPECT_FALSE(segment.Run());
    EXPECT_EQ(segment.GetOutputPathList(),
              std::vector<std::string>{(dir / "out3").string() + "//stack_seg.tif"});
  }
}

TEST(WeakSegment, UnsupportedBitDepthFailsOnlyThatImage) {
  // A 12-bit stack makes the reader throw after its "WRONG BITSAMPLE" line; the
  // run records that image as failed and still segments the next one.
  const fs::path dir = fresh_folder("bits12");
  save_tiny_model(dir / "tiny.pt");
  const fs::path odd = dir / "odd.tif";
  {
    TIFF* tif = TIFFOpen(odd.string().c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(4));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(2));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(12));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(2));
    // Four pixels of 12 bits take 6 bytes a row, so two rows fill exactly 12 bytes.
    std::vector<unsigned char> bytes(12, 0x55);
    ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, bytes.data(), tmsize_t(bytes.size())), 0);
    TIFFClose(tif);
  }
  const fs::path good = dir / "good.tif";
  ASSERT_TRUE(ImageWriter().WriteTiff(good.string(), tube_stack(20, 20, 4)));

  WeakSegment segment;
  segment.SetModelPath((dir / "tiny.pt").string());
  segment.SetImagePathList({odd.string(), good.string()});
  segment.SetSavePath(true, (dir / "out").string());
  testing::internal::CaptureStdout();
  // Starting from true means that the false checked below must have come from Run itself.
  bool ok = true;
  EXPECT_NO_THROW(ok = segment.Run());
  const std::string console = testing::internal::GetCapturedStdout();
  EXPECT_FALSE(ok);
  EXPECT_NE(console.find("WRONG BITSAMPLE 12\n"), std::string::npos) << console;
  EXPECT_EQ(segment.GetOutputPathList(), std::vector<std::string>{(dir / "out").string() + "//good_seg.tif"});
  EXPECT_FALSE(fs::exists(dir / "out" / "odd_seg.tif"));
  EXPECT_TRUE(fs::exists(dir / "out" / "good_seg.tif"));
}

namespace {

// A network whose foreground depends only on the voxel's position inside its
// patch, so every output voxel tells which patch it came from.
void save_position_model(const fs::path& path) {
  // Adding x * 0.0 spreads the position pattern to the input's full shape while cancelling its
  // brightness. The background logit is zero, so the foreground is the sigmoid of fg.
  torch::jit::Module module("PositionSegmenter");
  module.define(R"(
def forward(self, x):
    lx = torch.arange(x.size(4)).float().view([1, 1, 1, 1, -1])
    ly = torch.arange(x.size(3)).float().view([1, 1, 1, -1, 1])
    fg = (lx - 60.0) * 0.05 + (ly - 60.0) * 0.03 + x * 0.0
    return torch.cat([torch.zeros_like(fg), fg], 1)
)");
  module.save(path.string());
}

// At local (60, 60) the logit is 0 and the byte is 127. Larger local coordinates give larger
// bytes.
int position_foreground(int lx, int ly) {
  const float logit = (lx - 60.0f) * 0.05f + (ly - 60.0f) * 0.03f;
  torch::Tensor logits = torch::tensor({0.0f, logit});
  return (torch::softmax(logits, 0)[1] * 255).clamp(0, 255).to(torch::kUInt8).item<unsigned char>();
}

}  // namespace

// 130 x 130 voxels take patches at 0 and 110 on x and y: in the overlap the
// patch with the larger origin wins, on each axis, and nothing beyond the
// image is pasted.
TEST(WeakSegment, OverlapBelongsToThePatchWithTheLargerOrigin) {
  const fs::path dir = fresh_folder("overlap");
  save_position_model(dir / "position.pt");
  // The voxel values are irrelevant because the network ignores brightness, so the volume is just
  // given a size.
  auto input = std::make_shared<Volume<unsigned short>>();
  input->SetSize(130, 130, 3);
  WeakSegment segment;
  segment.SetModelPath((dir / "position.pt").string());
  // SegmentVolume is called directly here, without Run, so the model is loaded explicitly first.
  ASSERT_TRUE(segment.LoadModel());
  std::shared_ptr<Volume<unsigned char>> output;
  ASSERT_TRUE(segment.SegmentVolume(input, output));
  ASSERT_EQ(output->m_xSize, 130);
  ASSERT_EQ(output->m_ySize, 130);
  ASSERT_EQ(output->m_zSize, 3);

  // Gives the start of the patch expected to own a coordinate: 109 belongs to the patch at 0, and
  // 110 onwards to the one at 110.
  const auto origin = [](int v) { return v >= 110 ? 110 : 0; };
  int mismatches = 0, overlapVoxels = 0;
  for (int z = 0; z < 3; ++z)
    for (int y = 0; y < 130; ++y)
      for (int x = 0; x < 130; ++x) {
        const int got = output->m_data[z * output->m_sliceSize + y * 130 + x];
        const int expected = position_foreground(x - origin(x), y - origin(y));
        if (std::abs(got - expected) > 1) ++mismatches;
        // Exactly one axis may lie in the overlap 110..119, which leaves two candidate patches.
        // One slice is enough because the pattern does not depend on z.
        if (z == 0 && (x >= 110 && x < 120) != (y >= 110 && y < 120)) {
          // The other covering patch would have given a clearly different value.
          const int other = x >= 110 && x < 120 ? position_foreground(x, y - origin(y))
                                                : position_foreground(x - origin(x), y);
          // Proves that the comparison can tell the patches apart. At x = 115, y = 50 the owner
          // gives 11 and the other patch 234.
          EXPECT_GT(std::abs(other - expected), 1) << x << " " << y;
          ++overlapVoxels;
        }
      }
  EXPECT_EQ(mismatches, 0);
  // Each axis contributes a strip 10 wide and 130 - 10 = 120 long, since the corner where both
  // overlap is left out. The count shows that the check above really ran.
  EXPECT_EQ(overlapVoxels, 2 * 10 * 120);
}
