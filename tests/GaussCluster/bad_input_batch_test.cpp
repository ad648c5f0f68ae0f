// Damaged and unsupported stacks in one patch-generation batch: each fails
// with its message, and the good stacks around them are still written.

#include "GaussCluster/gauss_cluster_class.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <tiffio.h>

#include "GaussCluster/synthetic_stack.h"
#include "test_support/raw_tiff_writer.h"

namespace fs = std::filesystem;

namespace {

// The temporary stream closes at the end of the statement, so the file is complete on return. An
// empty vector leaves an empty file.
void write_bytes(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::vector<char> read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), {});
}

// Writes two 16 x 16 pages with three 8-bit samples per pixel, all of value 10. A failed ASSERT_NE
// leaves just this helper, not the test that called it.
void write_dark_rgb(const std::string& path) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  std::vector<unsigned char> pixels(16 * 16 * 3, 10);
  for (int page = 0; page < 2; ++page) {
    // The fields are set again for each page because TIFFWriteDirectory starts a fresh directory.
    // With 16 rows per strip, strip 0 holds the whole page of 16 * 16 * 3 = 768 bytes.
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 16u);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 16u);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 16u);
    TIFFWriteEncodedStrip(tif, 0, pixels.data(), tmsize_t(pixels.size()));
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

}  // namespace

// Builds ten problem files, runs them through one driver between two good stacks, and then checks
// the captured console text, the failure list and the result files.
TEST(PatchGenerationBadInput, EachBadStackFailsWithItsMessageAndTheBatchGoesOn) {
  synthetic::ScratchDir dir("gc_bad_input");
  const std::string before = dir.str("good_before.tif"), after = dir.str("good_after.tif");
  ASSERT_TRUE(synthetic::write_stack(before, *synthetic::single_tube_stack()));
  ASSERT_TRUE(synthetic::write_stack(after, *synthetic::single_tube_stack()));

  // 256 bytes, exactly one 8-bit page of 16 x 16. The rows with false dimensions reuse it, so
  // their headers disagree with the data.
  const std::vector<unsigned char> page(16 * 16, 9);
  struct Row {
    std::string name;
    std::string message;  // the reader's line; empty when only the driver's line is printed
    // True when the stack can be read but yields nothing to reconstruct, which makes the driver
    // print a different line.
    bool readable = false;
  };
  // The order matters: the code below fills the files by index, rows[0] to rows[9], so a row
  // inserted in the middle would get another row's content.
  std::vector<Row> rows = {
      {"cut_mid_page.tif", "page claims more than its bytes can hold in page 1 of "},
      {"cut_mid_chain.tif", "cannot read the directory in page 5 of "},
      {"empty.tif", ""},
      {"random.tif", ""},
      {"one_bit.tif", "WRONG BITSAMPLE 1\n"},
      {"twelve_bit.tif", "WRONG BITSAMPLE 12\n"},
      {"float32.tif", "WRONG BITSAMPLE 32\n"},
      {"zero_sized.tif", ""},  // libtiff refuses to open it
      {"claims_2_31_pixels.tif", "page claims more than its bytes can hold in page 0 of "},
      // Read through its red samples: a dark image, not a read failure.
      {"rgb.tif", "", true},
  };
  const auto path = [&](const Row& row) { return dir.str(row.name); };
  write_raw_tiff(path(rows[0]), {{16, 16, page}, {16, 16, page}}, 100);
  {
    // Eight pages written as the writer does (pixels, then the page's
    // directory), cut inside the sixth page's directory.
    auto stack = synthetic::make_stack(16, 16, 8, 9);
    ASSERT_TRUE(synthetic::write_stack(path(rows[1]), *stack));
    TIFF* tif = TIFFOpen(path(rows[1]).c_str(), "r");
    ASSERT_NE(tif, nullptr);
    // TIFFSetDirectory counts from 0, so 5 is the sixth page, the same number as "page 5" in the
    // expected message.
    ASSERT_TRUE(TIFFSetDirectory(tif, 5));
    const uint64_t sixth = TIFFCurrentDirOffset(tif);
    TIFFClose(tif);
    std::vector<char> bytes = read_bytes(path(rows[1]));
    // A classic TIFF directory has a 2-byte count and 12 bytes per entry, so 30 bytes end inside
    // the third entry.
    bytes.resize(sixth + 30);
    write_bytes(path(rows[1]), bytes);
  }
  write_bytes(path(rows[2]), {});
  {
    // The fixed seed gives the same junk in each run.
    std::mt19937 random(29);
    std::vector<char> junk(4096);
    for (char& c : junk) c = char(random());
    junk[0] = 'x';  // neither byte order mark
    write_bytes(path(rows[3]), junk);
  }
  // The data sizes of these three files fit their bit depths (2048 / 8 = 256, 256 * 12 / 8 = 384,
  // 256 * 4 = 1024), so the depth is the reason for refusal and not missing bytes.
  write_raw_tiff(path(rows[4]), {{128, 16, std::vector<unsigned char>(256, 0xff), 1, 1}});
  write_raw_tiff(path(rows[5]), {{16, 16, std::vector<unsigned char>(384, 0x7f), 1, 12}});
  write_raw_tiff(path(rows[6]), {{16, 16, std::vector<unsigned char>(1024, 0), 1, 32, SAMPLEFORMAT_IEEEFP}});
  write_raw_tiff(path(rows[7]), {{0, 16, page}});
  // 65536 * 32768 is 2^31 pixels, one more than a signed 32-bit int can hold, with 256 bytes
  // behind them.
  write_raw_tiff(path(rows[8]), {{65536, 32768, page}});
  write_dark_rgb(path(rows[9]));

  std::vector<std::string> images = {before};
  for (const Row& row : rows) images.push_back(path(row));
  images.push_back(after);

  // Capture has to start before the run and end before the checks, or their own output would be
  // captured too.
  testing::internal::CaptureStdout();
  GaussClusterClass driver;
  driver.set_image_paths(images);
  driver.set_save_dir(dir.str());
  // The run reports true although ten of the twelve images fail.
  EXPECT_TRUE(driver.run());
  const std::string out = testing::internal::GetCapturedStdout();

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string p = path(row);
    if (!row.message.empty()) {
      // A message ending in a newline is a complete line. Otherwise the reader appends the path,
      // so the path is added before searching.
      const std::string expected = row.message.back() == '\n' ? row.message : row.message + p;
      EXPECT_NE(out.find(expected), std::string::npos) << out;
    }
    if (row.readable) {
      EXPECT_NE(out.find("image: " + p + "there is no seeds or foreground points.\n"), std::string::npos) << out;
    } else {
      EXPECT_NE(out.find("image: " + p + " is invalid. It is ignored.\n"), std::string::npos) << out;
      EXPECT_NE(out.find(p + ">>>>>  Image is invalid.\n"), std::string::npos) << out;
    }
    EXPECT_FALSE(fs::exists(dir.path() / (fs::path(row.name).stem().string() + "_GMMResult.swc")));
  }
  // The readable RGB stack counts as a failure too, giving ten entries and leaving two successes.
  EXPECT_EQ(driver.m_failures.size(), rows.size());
  EXPECT_NE(out.find("reconstruction success: 2 ;"), std::string::npos) << out;
  EXPECT_TRUE(fs::exists(dir.path() / "good_before_GMMResult.swc"));
  EXPECT_TRUE(fs::exists(dir.path() / "good_after_GMMResult.swc"));
}
