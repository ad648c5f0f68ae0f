// Headers that claim more than their file holds are refused before anything
// is sized from them; real pages at the limit of their compression still read.

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tiffio.h>

#include "dataobjects/image_reader.h"
#include "dataobjects/tiff_page_bytes.h"
#include "test_support/raw_tiff_writer.h"
#include "test_support/temp_test_folder.h"

namespace {

struct Read {
  bool ok = false;
  std::string console;
  std::shared_ptr<Volume<unsigned short>> volume;
};

Read read_stack(const std::string& path) {
  ImageReader reader;
  testing::internal::CaptureStdout();
  Read r;
  r.ok = reader.SetFileName(path) && reader.Update();
  r.console = testing::internal::GetCapturedStdout();
  r.volume = reader.GetOutput();
  return r;
}

std::string fixture(const std::string& name) {
  return std::string(QUILLMOSS_FIXTURES_DIR) + "/fuzz/image_reader/" + name;
}

std::string refusal(int page, const std::string& path) {
  return "page claims more than its bytes can hold in page " + std::to_string(page) + " of " + path + "\n";
}

// Files found by fuzzing: a tile of 6 x 469762056 bytes in a 447-byte file
// (2.8 GB), and an LZW page of 256 x 256 pixels of 65535 samples in 364
// bytes (4 GB).
struct Finding {
  const char* file;
  int page;
};
const Finding kFindings[] = {{"tile_beyond_its_bytes.tif", 1}, {"samples_beyond_their_bytes.tif", 0}};

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

void write_blank_page(const std::string& path, uint16_t compression, uint32_t side) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, side);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, side);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
  if (compression == COMPRESSION_ADOBE_DEFLATE) TIFFSetField(tif, TIFFTAG_ZIPQUALITY, 9);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, side);
  const std::vector<unsigned char> page(size_t(side) * side, 0);
  ASSERT_GE(TIFFWriteEncodedStrip(tif, 0, const_cast<unsigned char*>(page.data()), tmsize_t(page.size())), 0);
  ASSERT_TRUE(TIFFWriteDirectory(tif));
  TIFFClose(tif);
}

}  // namespace

TEST(TiffClaims, FuzzFindingsAreRefusedNamingThePage) {
  for (const Finding& f : kFindings) {
    const std::string path = fixture(f.file);
    const Read r = read_stack(path);
    EXPECT_FALSE(r.ok) << f.file;
    EXPECT_NE(r.console.find(refusal(f.page, path)), std::string::npos) << r.console;
    ASSERT_TRUE(r.volume);
    EXPECT_TRUE(r.volume->IsEmpty()) << f.file;
  }
}

// The same files in a child process whose address space is 1 GB: the refusal
// must come from the check, not from an allocation that failed.
TEST(TiffClaims, FuzzFindingsAreRefusedWithinOneGigabyte) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory does not fit under the limit";
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    const rlimit limit{rlim_t(1) << 30, rlim_t(1) << 30};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(2);
    for (const Finding& f : kFindings) {
      const std::string path = fixture(f.file);
      const Read r = read_stack(path);
      if (r.ok || r.console.find(refusal(f.page, path)) == std::string::npos) _exit(1);
    }
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(TiffClaims, PagesClaimingMoreThanTheirBytesAreRefused) {
  TempTestFolder dir(CurrentTestFolderPrefix("quillmoss_tiff_claims_"));
  struct Case {
    const char* name;
    RawPage page;
  };
  // PackBits: a run of 128 bytes in two.
  const std::vector<unsigned char> run = {0x81, 0};
  const std::vector<Case> cases = {
      {"uncompressed strip short of its rows", {64, 64, std::vector<unsigned char>(64 * 64 - 1, 7)}},
      {"packbits beyond 64 to 1", {1024, 1024, run, COMPRESSION_PACKBITS}},
      {"lzw of 16 bytes claiming 10^9 pixels", {40000, 25000, std::vector<unsigned char>(16, 0x80), COMPRESSION_LZW}},
  };
  for (const Case& c : cases) {
    const std::string path = (dir.path() / "claim.tif").string();
    // A first page that reads, so the refusal names the second.
    write_raw_tiff(path, {{2, 2, {1, 2, 3, 4}}, c.page});
    const Read r = read_stack(path);
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_NE(r.console.find(refusal(1, path)), std::string::npos) << c.name << ": " << r.console;
    EXPECT_TRUE(r.volume->IsEmpty()) << c.name;
  }
}

// Blank pages compress best: a 16 MB LZW page takes about 13 KB (1240:1),
// beyond a plain 1024:1 bound; PackBits reaches its 64:1 exactly.
TEST(TiffClaims, BlankPagesAtTheirSchemesLimitRead) {
  TempTestFolder dir(CurrentTestFolderPrefix("quillmoss_tiff_blank_"));
  for (uint16_t compression : {uint16_t(COMPRESSION_LZW), uint16_t(COMPRESSION_ADOBE_DEFLATE),
                               uint16_t(COMPRESSION_PACKBITS)}) {
    SCOPED_TRACE(compression);
    const std::string path = (dir.path() / "blank.tif").string();
    write_blank_page(path, compression, 4096);
    const Read r = read_stack(path);
    ASSERT_TRUE(r.ok) << r.console;
    ASSERT_EQ(r.volume->VoxelCount(), int64_t(4096) * 4096);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    const PageBytes page = page_bytes(tif, tiff_file_bytes(tif));
    TIFFClose(tif);
    EXPECT_EQ(page.decoded, uint64_t(4096) * 4096);
    if (compression == COMPRESSION_LZW) {
      EXPECT_GT(page.decoded, page.stored * 1024 + 64 * 1024);
    }
  }
}
