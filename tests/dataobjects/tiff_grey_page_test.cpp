// The fast read of plain grey pages: every sample (8 bits) or its high byte
// (16 bits), the values libtiff's RGBA rendering, which the reader used for
// every page before, gives as well, except in the cut-off tile column of
// 16-bit tiled pages, where the rendering shifts rows. Every other page is
// left to the rendering.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <tiffio.h>

#include "dataobjects/image_reader.h"
#include "dataobjects/tiff_grey_page.h"
#include "test_support/temp_test_folder.h"

namespace {

struct Kind {
  const char* name;
  uint16_t bits;
  uint16_t compression;
  uint32_t rowsPerStrip;  // 0: one strip
  uint32_t tile;          // 0: strips; else square tiles of this size
  uint16_t photometric;
  bool plain;             // the fast read applies
  uint32_t width = 37;    // not a multiple of the tiles
  bool rendersRight = true;  // libtiff's RGBA rendering keeps the pattern
};

const Kind kKinds[] = {
    {"8-bit", 8, COMPRESSION_NONE, 0, 0, PHOTOMETRIC_MINISBLACK, true},
    {"8-bit LZW", 8, COMPRESSION_LZW, 0, 0, PHOTOMETRIC_MINISBLACK, true},
    {"8-bit strips", 8, COMPRESSION_NONE, 7, 0, PHOTOMETRIC_MINISBLACK, true},
    {"8-bit LZW strips", 8, COMPRESSION_LZW, 5, 0, PHOTOMETRIC_MINISBLACK, true},
    {"8-bit tiled", 8, COMPRESSION_NONE, 0, 16, PHOTOMETRIC_MINISBLACK, true},
    {"8-bit min-is-white", 8, COMPRESSION_NONE, 0, 0, PHOTOMETRIC_MINISWHITE, false},
    {"8-bit palette", 8, COMPRESSION_NONE, 0, 0, PHOTOMETRIC_PALETTE, false},
    {"16-bit", 16, COMPRESSION_NONE, 0, 0, PHOTOMETRIC_MINISBLACK, true},
    {"16-bit LZW", 16, COMPRESSION_LZW, 0, 0, PHOTOMETRIC_MINISBLACK, true},
    {"16-bit strips", 16, COMPRESSION_NONE, 6, 0, PHOTOMETRIC_MINISBLACK, true},
    // 16-bit tiles render shifted in a cut-off tile column; the fast read keeps them.
    {"16-bit tiled", 16, COMPRESSION_NONE, 0, 16, PHOTOMETRIC_MINISBLACK, true, 37, false},
    {"16-bit tiled whole tiles", 16, COMPRESSION_NONE, 0, 16, PHOTOMETRIC_MINISBLACK, true, 32},
    {"16-bit LZW tiled", 16, COMPRESSION_LZW, 0, 16, PHOTOMETRIC_MINISBLACK, true, 48},
    {"16-bit LZW tiled cut-off", 16, COMPRESSION_LZW, 0, 16, PHOTOMETRIC_MINISBLACK, true, 37, false},
    {"16-bit min-is-white", 16, COMPRESSION_NONE, 0, 0, PHOTOMETRIC_MINISWHITE, false},
};

constexpr uint32_t kLength = 29;  // not a multiple of the tiles
constexpr int kPages = 3;

// The samples of one page, row by row.
using Samples = std::vector<uint16_t>;

// Writes kPages random pages of the kind; returns their samples.
std::vector<Samples> write_stack(const std::string& path, const Kind& kind, std::mt19937& gen) {
  const uint32_t kWidth = kind.width;
  std::vector<Samples> written;
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  EXPECT_NE(tif, nullptr);
  if (!tif) return written;
  std::uniform_int_distribution<int> sample(0, kind.bits == 8 ? 255 : 65535);
  std::vector<uint16_t> red(256), green(256), blue(256);
  for (int i = 0; i < 256; ++i) {
    red[i] = uint16_t((255 - i) * 257);
    green[i] = uint16_t(i * 3 % 256 * 257);
    blue[i] = uint16_t(i * 257);
  }
  const int bytes = kind.bits / 8;
  const auto put = [bytes](std::vector<unsigned char>& buffer, size_t i, uint16_t v) {
    if (bytes == 1) {
      buffer[i] = static_cast<unsigned char>(v);
    } else {
      reinterpret_cast<uint16_t*>(buffer.data())[i] = v;
    }
  };
  for (int p = 0; p < kPages; ++p) {
    Samples page(size_t(kWidth) * kLength);
    for (auto& v : page) v = static_cast<uint16_t>(sample(gen));
    written.push_back(page);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kWidth);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kLength);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, kind.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, kind.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, kind.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    if (kind.photometric == PHOTOMETRIC_PALETTE)
      TIFFSetField(tif, TIFFTAG_COLORMAP, red.data(), green.data(), blue.data());
    if (kind.tile == 0) {
      const uint32_t rps = kind.rowsPerStrip ? kind.rowsPerStrip : kLength;
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
      std::vector<unsigned char> rows(size_t(rps) * kWidth * bytes);
      for (uint32_t row = 0, strip = 0; row < kLength; row += rps, ++strip) {
        const uint32_t count = std::min(rps, kLength - row);
        for (size_t i = 0; i < size_t(count) * kWidth; ++i) put(rows, i, page[size_t(row) * kWidth + i]);
        EXPECT_GE(TIFFWriteEncodedStrip(tif, strip, rows.data(), tmsize_t(size_t(count) * kWidth * bytes)), 0);
      }
    } else {
      TIFFSetField(tif, TIFFTAG_TILEWIDTH, kind.tile);
      TIFFSetField(tif, TIFFTAG_TILELENGTH, kind.tile);
      std::vector<unsigned char> tile(size_t(kind.tile) * kind.tile * bytes);
      for (uint32_t y = 0; y < kLength; y += kind.tile)
        for (uint32_t x = 0; x < kWidth; x += kind.tile) {
          // Padding outside the page gets values of its own, which must not show.
          for (uint32_t ty = 0; ty < kind.tile; ++ty)
            for (uint32_t tx = 0; tx < kind.tile; ++tx) {
              const bool inside = x + tx < kWidth && y + ty < kLength;
              put(tile, size_t(ty) * kind.tile + tx,
                  inside ? page[size_t(y + ty) * kWidth + x + tx] : static_cast<uint16_t>(sample(gen)));
            }
          EXPECT_GE(TIFFWriteTile(tif, tile.data(), x, y, 0, 0), 0);
        }
    }
    EXPECT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
  return written;
}

// The voxel a plain grey sample becomes: itself, or the high byte of 16 bits.
unsigned short voxel_of(const Kind& kind, uint16_t sample) {
  return static_cast<unsigned short>(kind.bits == 16 ? sample >> 8 : sample);
}

}  // namespace

TEST(TiffGreyPage, FastReadKeepsEverySampleOfPlainPagesOnly) {
  TempTestFolder dir(CurrentTestFolderPrefix("quillmoss_grey_page_"));
  std::mt19937 gen(11);
  TIFFSetWarningHandler(nullptr);
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    const uint32_t kWidth = kind.width;
    const std::string path = (dir.path() / "stack.tif").string();
    const std::vector<Samples> written = write_stack(path, kind, gen);
    ASSERT_EQ(written.size(), size_t(kPages));
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    int pages = 0;
    do {
      const Samples& page = written[size_t(pages++)];
      ASSERT_EQ(is_plain_grey_page(tif), kind.plain);
      if (!kind.plain) continue;
      std::vector<uint32_t> raster(size_t(kWidth) * kLength);
      ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, kWidth, kLength, raster.data(), ORIENTATION_TOPLEFT, 1));
      // A slice wider and taller than the page: the rest stays untouched.
      const uint64_t stride = kWidth + 3;
      std::vector<unsigned short> slice(stride * (kLength + 2), 999);
      ASSERT_TRUE(read_plain_grey_page(tif, kWidth, kLength, slice.data(), stride, kLength + 2, stride));
      for (uint32_t y = 0; y < kLength + 2; ++y)
        for (uint64_t x = 0; x < stride; ++x) {
          const bool inside = y < kLength && x < kWidth;
          const unsigned short expected = inside ? voxel_of(kind, page[y * kWidth + x]) : 999;
          ASSERT_EQ(slice[y * stride + x], expected) << x << "," << y;
          // Where libtiff's rendering is right, the fast read gives what it gave.
          if (inside && kind.rendersRight) {
            ASSERT_EQ(TIFFGetR(raster[y * kWidth + x]), expected) << x << "," << y;
          }
        }
      // A smaller slice takes the overlap.
      std::vector<unsigned short> part(10 * 4, 0);
      ASSERT_TRUE(read_plain_grey_page(tif, kWidth, kLength, part.data(), 10, 4, 10));
      for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 10; ++x) ASSERT_EQ(part[y * 10 + x], voxel_of(kind, page[y * kWidth + x]));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    EXPECT_EQ(pages, kPages);
  }
}

// Through the reader: plain pages (a 16-bit tiled stack with a cut-off tile
// column among them) keep every sample's high byte; a min-is-white or palette
// stack renders as before.
TEST(TiffGreyPage, ReaderKeepsThePatternOfPlainPagesAndRendersTheRest) {
  TempTestFolder dir(CurrentTestFolderPrefix("quillmoss_grey_reader_"));
  for (const Kind& kind : kKinds) {
    if (kind.compression != COMPRESSION_NONE) continue;  // the reader's other route
    SCOPED_TRACE(kind.name);
    const uint32_t kWidth = kind.width;
    std::mt19937 gen(5);
    const std::string path = (dir.path() / "stack.tif").string();
    const std::vector<Samples> written = write_stack(path, kind, gen);
    ImageReader reader;
    ASSERT_TRUE(reader.SetFileName(path));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(reader.Update());
    testing::internal::GetCapturedStdout();
    const auto volume = reader.GetOutput();
    ASSERT_EQ(volume->m_zSize, kPages);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    std::vector<uint32_t> raster(size_t(kWidth) * kLength);
    for (int z = 0; z < kPages; ++z) {
      ASSERT_TRUE(TIFFSetDirectory(tif, tdir_t(z)));
      ASSERT_TRUE(TIFFReadRGBAImageOriented(tif, kWidth, kLength, raster.data(), ORIENTATION_TOPLEFT, 1));
      for (size_t i = 0; i < raster.size(); ++i) {
        const unsigned short expected = kind.plain ? voxel_of(kind, written[size_t(z)][i])
                                                   : static_cast<unsigned short>(TIFFGetR(raster[i]));
        ASSERT_EQ(volume->m_data[z * volume->m_sliceSize + int64_t(i)], expected) << z << " " << i;
      }
    }
    TIFFClose(tif);
  }
}
