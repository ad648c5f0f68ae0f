/*
 * Checks reading and writing of TIFF stacks by making small files in a per-test folder and
 * comparing what comes back. Fixtures go out through libtiff or, for damaged files, through a raw
 * writer; read_stack then runs the reader and keeps its verdict, console text and volume together,
 * and expect_slice compares one slice with the page it came from. Console text is compared because
 * it tells which read route ran and why a read failed. Each fixture must be written and closed
 * before it is read. The write tests check tags through libtiff, then pixels through the reader.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <tiffio.h>

#include "dataobjects/image_reader.h"
#include "dataobjects/image_writer.h"
#include "utility/stage_error.h"
#include "test_support/raw_tiff_writer.h"
#include "test_support/temp_test_folder.h"

namespace fs = std::filesystem;

namespace {

class TempDir : public TempTestFolder {
public:
  TempDir() : TempTestFolder(CurrentTestFolderPrefix("quillmoss_tiff_")) {}
  // Builds a path inside the folder and creates nothing, so it also serves for files that must be
  // missing.
  std::string file(const std::string& name) const { return (path() / name).string(); }
};

// One page of a fixture written through libtiff; samples row by row.
struct Page {
  uint32_t width;
  uint32_t length;
  // Holds width * length values. Eight-bit pages store the low byte of each, 16-bit pages the
  // whole value.
  std::vector<uint16_t> samples;
  uint16_t bits = 8;
  uint16_t compression = COMPRESSION_NONE;
  uint32_t rowsPerStrip = 0; // 0: one strip per page
};

// An ASSERT in this helper ends the helper, not the calling test, which then goes on to read
// whatever was written.
void write_with_libtiff(const std::string& path, const std::vector<Page>& pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  for (const Page& page : pages) {
    const uint32_t rps = page.rowsPerStrip ? page.rowsPerStrip : page.length;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, page.width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, page.length);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, page.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, page.compression);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rps);
    // Rows are padded to whole bytes: 4 samples of 12 bits are 48 bits, (48 + 7) / 8 = 6 bytes; 37
    // samples of 8 bits stay 37 bytes.
    const uint32_t rowBytes = uint32_t((uint64_t(page.width) * page.bits + 7) / 8);
    std::vector<unsigned char> bytes(uint64_t(rowBytes) * page.length, 0);
    // Depths other than 8 and 16 keep the zeros set above; the 12-bit fixture needs its header,
    // not its pixels.
    if (page.bits == 8) {
      for (size_t i = 0; i < page.samples.size(); ++i) bytes[i] = static_cast<unsigned char>(page.samples[i]);
    } else if (page.bits == 16) {
      // Copies as many bytes as the page takes, so samples must be full-length: a 2 x 1 page
      // copies 4 bytes from two values.
      std::memcpy(bytes.data(), page.samples.data(), bytes.size());
    }
    // The last strip may be short: 23 rows at 5 per strip start at rows 0, 5, 10, 15 and 20, and
    // the fifth strip holds 3.
    for (uint32_t row = 0, strip = 0; row < page.length; row += rps, ++strip) {
      const uint32_t rows = std::min(rps, page.length - row);
      ASSERT_GE(TIFFWriteEncodedStrip(tif, strip, bytes.data() + uint64_t(row) * rowBytes,
                                      tmsize_t(uint64_t(rows) * rowBytes)), 0);
    }
    // Ends the current page and begins a fresh one, which is why the tags are set again for every
    // page.
    ASSERT_TRUE(TIFFWriteDirectory(tif));
  }
  TIFFClose(tif);
}

// Values climb by 7 and wrap to stay within a byte: from start 3, index 36 gives 255 and index 37
// gives 262 % 256 = 6. Neighbours differ, so a shifted read shows.
std::vector<uint16_t> ramp(size_t count, int start) {
  std::vector<uint16_t> v(count);
  for (size_t i = 0; i < count; ++i) v[i] = uint16_t((start + 7 * i) % 256);
  return v;
}

struct ReadResult {
  bool ok;
  std::string console;
  std::shared_ptr<Volume<unsigned short>> volume;
};

// Captures from before SetFileName, so the messages of a refused file are kept too. A StageError
// from Update passes straight through, so the test of unsupported depths drives the reader itself.
ReadResult read_stack(const std::string& path) {
  ImageReader reader;
  testing::internal::CaptureStdout();
  const bool accepted = reader.SetFileName(path);
  // Update is skipped when the file was not accepted.
  const bool ok = accepted && reader.Update();
  ReadResult r{ok, testing::internal::GetCapturedStdout(), reader.GetOutput()};
  return r;
}

// Walks the volume's size, not the page's: samples beyond the volume are ignored and voxels beyond
// the page must be 0. Samples are compared unscaled, which suits 8-bit pages but not 16-bit ones,
// whose voxels hold the high byte.
void expect_slice(const Volume<unsigned short>& v, int z, const Page& page) {
  for (int y = 0; y < v.m_ySize; ++y)
    for (int x = 0; x < v.m_xSize; ++x) {
      const bool inside = uint32_t(x) < page.width && uint32_t(y) < page.length;
      // Page and volume have separate row lengths, so a 6-wide page in a 4-wide volume takes row 1
      // from sample 6 but compares it at voxel 4.
      const int expected = inside ? page.samples[y * page.width + x] : 0;
      ASSERT_EQ(v.m_data[z * v.m_sliceSize + y * v.m_xSize + x], expected)
          << "voxel " << x << "," << y << "," << z;
    }
}

} // namespace

TEST(TiffRead, UncompressedEightBitStack) {
  TempDir dir;
  const std::string path = dir.file("stack.tif");
  std::vector<Page> pages;
  // The starts 0, 40 and 80 make the pages differ, so swapped or repeated slices fail.
  for (int p = 0; p < 3; ++p) pages.push_back({4, 2, ramp(8, 40 * p)});
  write_with_libtiff(path, pages);

  ImageReader reader;
  ASSERT_TRUE(reader.SetFileName(path));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(reader.Update());
  // The line gives the compression tag, 1 for none, then the bits per sample.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1 8\n");
  auto v = reader.GetOutput();
  ASSERT_TRUE(v);
  // The first GetOutput hands the volume over; asking again yields null.
  EXPECT_FALSE(reader.GetOutput());
  EXPECT_EQ(v->m_xSize, 4);
  EXPECT_EQ(v->m_ySize, 2);
  EXPECT_EQ(v->m_zSize, 3);
  EXPECT_EQ(v->m_dataType, 1);
  EXPECT_EQ(v->m_fileName, path);
  for (int p = 0; p < 3; ++p) expect_slice(*v, p, pages[p]);
}

TEST(TiffRead, LzwStackEqualsItsUncompressedTwin) {
  TempDir dir;
  // A fixed seed repeats the same noise on every run.
  std::mt19937 rng(5);
  std::vector<Page> plain, lzw;
  for (int p = 0; p < 4; ++p) {
    std::vector<uint16_t> s(37 * 23);
    for (auto& x : s) x = uint16_t(rng() % 256);
    plain.push_back({37, 23, s});
    // Several strips per page, the last one short.
    lzw.push_back({37, 23, s, 8, COMPRESSION_LZW, 5});
  }
  write_with_libtiff(dir.file("plain.tif"), plain);
  write_with_libtiff(dir.file("lzw.tif"), lzw);

  const ReadResult a = read_stack(dir.file("plain.tif"));
  const ReadResult b = read_stack(dir.file("lzw.tif"));
  ASSERT_TRUE(a.ok);
  ASSERT_TRUE(b.ok);
  // Tag 5 is LZW, and the two LOAD lines are printed on the compressed route, which proves that
  // this file took it.
  EXPECT_EQ(b.console, "5 8\nLOAD \nload done \n");
  EXPECT_EQ(b.volume->m_dataType, 1);
  ASSERT_EQ(b.volume->VoxelCount(), a.volume->VoxelCount());
  EXPECT_TRUE(std::equal(a.volume->m_data, a.volume->m_data + a.volume->VoxelCount(), b.volume->m_data));
  // Compared with the source as well, since two equally wrong reads would still match each other.
  for (int p = 0; p < 4; ++p) expect_slice(*b.volume, p, lzw[p]);
}

// The compressed route decodes one strip at a time and keeps the first
// sample of each pixel: the red one of an RGB page, stored interleaved or as
// separate planes.
TEST(TiffRead, CompressedPagesKeepTheFirstSampleOfEachPixel) {
  TempDir dir;
  constexpr uint32_t kW = 7, kH = 5, kRows = 2;
  // Samples of one pixel lie 40 apart, so taking green for red shows at once. The largest value,
  // 80 + 36 + 6 = 122, fits a byte.
  const auto sample = [](uint32_t x, uint32_t y, uint32_t s) { return uint8_t(40 * s + 9 * y + x); };
  for (uint16_t planar : {uint16_t(PLANARCONFIG_CONTIG), uint16_t(PLANARCONFIG_SEPARATE)}) {
    const std::string path = dir.file("rgb" + std::to_string(planar) + ".tif");
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(3));
    TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_LZW));
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_RGB));
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, planar);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kRows);
    // Rounds up: (5 + 2 - 1) / 2 = 3 strips, of 2, 2 and 1 rows.
    const uint32_t perPlane = (kH + kRows - 1) / kRows;
    const bool contig = planar == PLANARCONFIG_CONTIG;
    // Interleaved pages have one run of strips holding whole pixels; separate planes have three
    // runs, one per colour.
    for (uint32_t plane = 0; plane < (contig ? 1u : 3u); ++plane)
      for (uint32_t strip = 0; strip < perPlane; ++strip) {
        std::vector<unsigned char> bytes;
        for (uint32_t y = strip * kRows; y < std::min(kH, (strip + 1) * kRows); ++y)
          for (uint32_t x = 0; x < kW; ++x)
            for (uint32_t s = 0; s < 3; ++s)
              if (contig || s == plane) bytes.push_back(sample(x, y, s));
        // Strips are numbered plane after plane, so the last strip of the third plane is 2 * 3 + 2
        // = 8.
        ASSERT_GE(TIFFWriteEncodedStrip(tif, plane * perPlane + strip, bytes.data(), tmsize_t(bytes.size())), 0);
      }
    ASSERT_TRUE(TIFFWriteDirectory(tif));
    TIFFClose(tif);

    const ReadResult r = read_stack(path);
    ASSERT_TRUE(r.ok) << r.console;
    for (uint32_t y = 0; y < kH; ++y)
      for (uint32_t x = 0; x < kW; ++x) ASSERT_EQ(r.volume->m_data[y * kW + x], sample(x, y, 0)) << x << "," << y;
  }
}

TEST(TiffRead, SixteenBitPageKeepsTheHighByte) {
  TempDir dir;
  write_with_libtiff(dir.file("s16.tif"), {{2, 1, {0x1234, 0xABCD}, 16}});
  const ReadResult r = read_stack(dir.file("s16.tif"));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.console, "1 16\n");
  // The type records the file's 16 bits, although the voxels keep just the upper 8.
  EXPECT_EQ(r.volume->m_dataType, 2);
  EXPECT_EQ(r.volume->m_zSize, 1);
  EXPECT_EQ(r.volume->m_data[0], 0x12);
  EXPECT_EQ(r.volume->m_data[1], 0xAB);
}

TEST(TiffRead, UnsupportedBitDepthsFailTheStage) {
  struct Case {
    uint16_t bits;
    uint16_t compression;
    std::string console;
    std::string error;
  };
  // Sixteen bits fail here because of the LZW compression; the same depth uncompressed is read.
  const std::vector<Case> cases = {
      {12, COMPRESSION_NONE, "1 12\nWRONG BITSAMPLE 12\n", "WRONG BITSAMPLE 12\n"},
      {16, COMPRESSION_LZW, "5 16\nLOAD \nWRONG BITSAMPLE with compress. 16\n",
       "WRONG BITSAMPLE with compress. 16\n"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file("bits" + std::to_string(c.bits) + ".tif");
    write_with_libtiff(path, {{4, 2, std::vector<uint16_t>(8, 300), c.bits, c.compression}});
    ImageReader reader;
    ASSERT_TRUE(reader.SetFileName(path));
    testing::internal::CaptureStdout();
    std::string error;
    // Update has to throw: without an exception the error stays empty and the comparison below
    // fails. The same text is expected on the console and in the exception.
    try {
      reader.Update();
    } catch (const StageError& e) {
      error = e.what();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
    EXPECT_EQ(error, c.error);
    // Even after the exception the reader returns a volume, an empty one, rather than null.
    EXPECT_TRUE(reader.GetOutput()->IsEmpty());
  }
}

TEST(TiffRead, PagesOfOtherSizesAreClippedOrPadded) {
  // The volume takes the first page's size; a larger later page is clipped to
  // it and a smaller one leaves zeros, on both read routes.
  TempDir dir;
  for (uint16_t compression : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_LZW)}) {
    for (bool secondLarger : {true, false}) {
      Page small{4, 2, ramp(8, 1), 8, compression};
      Page large{6, 3, ramp(18, 100), 8, compression};
      // With the small page first, slice 1 holds the large page's top-left 4 x 2 samples; with the
      // large one first, columns 4 and 5 and row 2 of slice 1 must be zero.
      const std::vector<Page> pages = secondLarger ? std::vector<Page>{small, large} : std::vector<Page>{large, small};
      const std::string path = dir.file("mixed" + std::to_string(compression) + (secondLarger ? "L" : "S") + ".tif");
      write_with_libtiff(path, pages);
      const ReadResult r = read_stack(path);
      ASSERT_TRUE(r.ok) << path;
      EXPECT_EQ(r.volume->m_xSize, int(pages[0].width));
      EXPECT_EQ(r.volume->m_zSize, 2);
      expect_slice(*r.volume, 0, pages[0]);
      expect_slice(*r.volume, 1, pages[1]);
    }
  }
}

TEST(TiffRead, StackWithMuchSmallerLaterPagesReads) {
  // The file holds far fewer bytes than pages-times-first-page; the size check
  // before allocation must count each page at its own size.
  TempDir dir;
  const std::string path = dir.file("shrinking.tif");
  // The pages hold 4096 + 64 + 64 = 4224 samples, while three pages of the first size would need
  // 12288.
  const std::vector<Page> pages = {{64, 64, ramp(64 * 64, 3)}, {8, 8, ramp(64, 50)}, {8, 8, ramp(64, 90)}};
  write_with_libtiff(path, pages);
  const ReadResult r = read_stack(path);
  ASSERT_TRUE(r.ok) << r.console;
  EXPECT_EQ(r.console, "1 8\n");
  ASSERT_EQ(r.volume->m_zSize, 3);
  for (int p = 0; p < 3; ++p) expect_slice(*r.volume, p, pages[p]);
}

TEST(TiffRead, UnreadableInputs) {
  TempDir dir;
  ImageReader reader;
  EXPECT_FALSE(reader.Update()); // no file accepted: nothing was read
  EXPECT_FALSE(reader.SetFileName(dir.file("missing.tif")));
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // reader opens it.
  std::ofstream(dir.file("text.tif")) << "not a tiff at all";
  EXPECT_FALSE(reader.SetFileName(dir.file("text.tif")));
  // The refused file leaves no accepted one behind, so the Update below has nothing to read.
  EXPECT_FALSE(reader.m_hasFile);
  EXPECT_FALSE(reader.Update());
  EXPECT_TRUE(reader.GetOutput()->IsEmpty());
}

TEST(TiffRead, DamagedFilesFailCleanlyNamingTheFile) {
  // PackBits literal run: a header byte n - 1, then n bytes.
  std::vector<unsigned char> packed = {7, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<unsigned char> raw = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    std::string name;
    std::vector<RawPage> pages;
    size_t cut;
  };
  // The last two cases damage the header's claim instead of the data: 100000 x 100000 is 10^10
  // pixels, more than 32 bits can count, and 40000 x 40000 is 1.6 * 10^9, both over eight bytes of
  // pixels.
  const std::vector<Case> cases = {
      {"truncated_plain", {{4, 2, raw}}, 3},
      {"second_page_cut", {{4, 2, raw}, {4, 2, raw}}, 3},
      {"truncated_packbits", {{4, 2, packed, COMPRESSION_PACKBITS}}, 3},
      {"absurd_header", {{100000, 100000, raw}}, 0},
      {"claims_more_than_file", {{40000, 40000, raw}}, 0},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name + ".tif");
    write_raw_tiff(path, c.pages, c.cut);
    const ReadResult r = read_stack(path);
    EXPECT_FALSE(r.ok) << c.name;
    // Just the path is required, because the cases fail for different reasons.
    EXPECT_NE(r.console.find(path), std::string::npos) << c.name << ": " << r.console;
    ASSERT_TRUE(r.volume);
    EXPECT_TRUE(r.volume->IsEmpty()) << c.name;
  }
  // The same hand-made layout, undamaged, reads back.
  write_raw_tiff(dir.file("intact.tif"), {{4, 2, raw}, {4, 2, packed, COMPRESSION_PACKBITS}});
  const ReadResult intact = read_stack(dir.file("intact.tif"));
  ASSERT_TRUE(intact.ok) << intact.console;
  // Index 15 is the last sample of the second slice, 8 + 7, so the PackBits page was unpacked to
  // its end.
  EXPECT_EQ(intact.volume->m_data[15], 8);
}

// A directory chain that breaks part-way is a damaged file, not a shorter
// stack: libtiff stops counting there, and the read must fail naming the page.
TEST(TiffRead, BrokenDirectoryChainFailsTheRead) {
  TempDir dir;
  const std::vector<unsigned char> raw = {1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<RawPage> four(4, RawPage{4, 2, raw});
  const auto bytes_of = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The empty braces stand for the end-of-stream iterator, so the whole file is read.
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  const auto put = [](const std::string& path, const std::vector<char>& bytes) {
    // Opening for output empties the file first, so a shorter buffer really shortens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
  };

  // The link after page 1 points past the end of the file.
  const std::string link = dir.file("link_past_end.tif");
  write_raw_tiff(link, four);
  std::vector<char> bytes = bytes_of(link);
  // Pages count from 0. A directory is a 2-byte count, nine 12-byte entries and a 4-byte link, 114
  // bytes, with the link at 2 + 108 = 110; page 1's link is therefore at 8 + 114 + 110 = 232.
  const size_t nextOfPage1 = 8 + 114 * 1 + 110;  // header, one directory, then page 1's entries
  // Changing the link's third byte lifts the offset to at least 0x7f00 = 32512 in either byte
  // order, far beyond this small file.
  bytes[nextOfPage1 + 2] = char(0x7f);
  put(link, bytes);

  // A libtiff-written stack (pixels, then the page's directory) cut inside the
  // directory of its fourth page, as a copy that stopped part-way.
  const std::string cut = dir.file("cut_in_directory.tif");
  // Six pages, so the cut also loses two pages after the damaged one.
  write_with_libtiff(cut, std::vector<Page>(6, Page{4, 2, ramp(8, 3)}));
  bytes = bytes_of(cut);
  TIFF* tif = TIFFOpen(cut.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  ASSERT_TRUE(TIFFSetDirectory(tif, 3));
  // Directory index 3 is the fourth page; libtiff supplies the offset, since its layout is not
  // fixed by hand here.
  const uint64_t fourth = TIFFCurrentDirOffset(tif);
  TIFFClose(tif);
  // Twenty bytes keep the entry count, one whole entry and part of the second, so the directory
  // starts but cannot be read in full.
  bytes.resize(fourth + 20);
  put(cut, bytes);

  // The page named is the one whose directory cannot be read: the bad link sits in page 1, so page
  // 2 is reported.
  const struct {
    std::string path;
    int page;
  } cases[] = {{link, 2}, {cut, 3}};
  for (const auto& c : cases) {
    const ReadResult r = read_stack(c.path);
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_NE(r.console.find("cannot read the directory in page " + std::to_string(c.page) + " of " + c.path),
              std::string::npos)
        << r.console;
    // libtiff's own reason comes through our handler, once, with the file.
    const size_t reason = r.console.find("libtiff error: ");
    ASSERT_NE(reason, std::string::npos) << r.console;
    // Searching from the libtiff message onwards keeps the path in the reader's own message before
    // it from satisfying this check.
    EXPECT_NE(r.console.find(" in " + c.path + "\n", reason), std::string::npos) << r.console;
    ASSERT_TRUE(r.volume);
    EXPECT_TRUE(r.volume->IsEmpty());
  }
}

TEST(TiffWrite, RoundTripWithPageTags) {
  TempDir dir;
  const std::string path = dir.file("out.tif");
  auto v = std::make_shared<Volume<unsigned char>>();
  v->SetSize(5, 3, 2);
  // Runs from 1 to 29 * 8 + 1 = 233: within a byte and never 0, so a voxel left unwritten shows.
  for (int i = 0; i < 30; ++i) v->m_data[i] = static_cast<unsigned char>(i * 8 + 1);
  ImageWriter writer;
  ASSERT_TRUE(writer.WriteTiff(path, v));

  TIFF* tif = TIFFOpen(path.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  EXPECT_EQ(TIFFNumberOfDirectories(tif), 2u);
  for (uint16_t p = 0; p < 2; ++p) {
    ASSERT_TRUE(TIFFSetDirectory(tif, p));
    uint32_t w = 0, h = 0, rps = 0, subfile = 0;
    // Page and count start at 9, a value neither should have, because TIFFGetField leaves them
    // untouched when the tag is absent.
    uint16_t page = 9, count = 9, bits = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetField(tif, TIFFTAG_ROWSPERSTRIP, &rps);
    TIFFGetField(tif, TIFFTAG_SUBFILETYPE, &subfile);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &count);
    EXPECT_EQ(w, 5u);
    EXPECT_EQ(h, 3u);
    EXPECT_EQ(rps, 3u);
    EXPECT_EQ(subfile, uint32_t(FILETYPE_PAGE));
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(page, p);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(TIFFNumberOfStrips(tif), 1u);
    // One strip holds the whole page: 5 x 3 samples of one byte.
    EXPECT_EQ(TIFFStripSize(tif), 15);
  }
  TIFFClose(tif);

  const ReadResult r = read_stack(path);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.volume->m_dataType, 1);
  ASSERT_EQ(r.volume->VoxelCount(), 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(r.volume->m_data[i], v->m_data[i]);
}

TEST(TiffWrite, FailuresAreReported) {
  TempDir dir;
  auto v = std::make_shared<Volume<unsigned char>>();
  ImageWriter writer;
  // Nothing to write: no file appears.
  EXPECT_FALSE(writer.WriteTiff(dir.file("empty.tif"), v));
  EXPECT_FALSE(writer.WriteTiff(dir.file("null.tif"), nullptr));
  EXPECT_FALSE(fs::exists(dir.file("empty.tif")));

  // Four pages of 65536 bytes, 262144 in all: the first would fit under the limit set below, the
  // second would cross it.
  v->SetSize(256, 256, 4);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(writer.WriteTiff(dir.file("no/such/folder/out.tif"), v));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "cant create tiff!\n");

  // Pages that do not fit under a file-size limit cannot be written.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default this signal ends the process when a write passes the limit; ignored, it lets the
  // write fail with an error the writer can report.
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Lowering just the soft limit lets an ordinary process raise it again afterwards.
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is kept and checked after the restore, because limit and signal handling belong to
  // the whole process and would otherwise affect later tests.
  const bool written = writer.WriteTiff(dir.file("limited.tif"), v);
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(written);
}
