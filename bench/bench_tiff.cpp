// TIFF stack reading and writing against the raw libtiff strip read of the
// same files, so the cost of the reader's conversion is visible as a ratio:
// into one buffer reused by every read, and into a fresh buffer per read.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <tiffio.h>
#include <unistd.h>

#include "bench_support.h"
#include "dataobjects/image_reader.h"
#include "dataobjects/image_writer.h"

namespace fs = std::filesystem;

namespace {

// One stack is 512 * 512 * 256 = 67,108,864 voxels: 64 MiB as 8-bit samples, 128 MiB as 16-bit
// ones. Both stacks must keep this shape, since the raw reads size their buffers from it.
constexpr int kX = 512, kY = 512, kZ = 256;

// The process id in the folder name keeps two runs at the same time apart. dir must stay declared
// before stack8 and stack16, because members are initialised in declaration order and both paths
// are built from it.
struct Fixtures {
  fs::path dir = fs::temp_directory_path() / ("quillmoss_bench_tiff_" + std::to_string(::getpid()));
  std::string stack8 = (dir / "stack8.tif").string();
  std::string stack16 = (dir / "stack16.tif").string();
  std::shared_ptr<Volume<unsigned char>> volume8 = std::make_shared<Volume<unsigned char>>();

  Fixtures() {
    fs::create_directories(dir);
    volume8->SetSize(kX, kY, kZ);
    // The values cycle through 0 to 250 with period 251, e.g. voxel 9 gets 279 % 251 = 28, so
    // neighbouring voxels differ.
    for (int64_t i = 0; i < volume8->VoxelCount(); ++i) volume8->m_data[i] = static_cast<unsigned char>(i * 31 % 251);
    ImageWriter().WriteTiff(stack8, volume8);
    write16();
  }
  ~Fixtures() { fs::remove_all(dir); }

  void write16() const {
    TIFF* tif = TIFFOpen(stack16.c_str(), "w");
    std::vector<uint16_t> page(size_t(kX) * kY);
    // The cast keeps the low 16 bits: sample 255 is 65535, and sample 256 (65792) wraps to 256.
    for (size_t i = 0; i < page.size(); ++i) page[i] = uint16_t(i * 257);
    for (int z = 0; z < kZ; ++z) {
      // The tags are set again for every page, because each TIFF directory carries its own and
      // TIFFWriteDirectory starts the next one afresh.
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(kX));
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(kY));
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(16));
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
      // With all rows in one strip, strip 0 is the whole page and the single write below covers
      // its 524,288 bytes.
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(kY));
      TIFFWriteEncodedStrip(tif, 0, page.data(), tmsize_t(page.size() * 2));
      TIFFWriteDirectory(tif);
    }
    TIFFClose(tif);
  }
};

// Built on first use. The benchmarks call this before their timed loops, so writing the stacks is
// not measured; the static's destructor removes the folder at normal exit.
Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

void read_with_reader(benchmark::State& state, const std::string& path, int bytesPerSample) {
  bench::Quiet quiet;  // the reader's progress lines stay out of the report
  for (auto _ : state) {
    // A new reader per iteration, so its construction and destruction are part of the measured
    // time.
    ImageReader reader;
    reader.SetFileName(path);
    if (!reader.Update()) state.SkipWithError("read failed");
    auto volume = reader.GetOutput();
    benchmark::DoNotOptimize(volume->m_data);
  }
  // The rate counts decoded sample bytes, not file size, so it compares directly with the raw
  // strip reads.
  state.SetBytesProcessed(state.iterations() * int64_t(kX) * kY * kZ * bytesPerSample);
}

// Baseline: every strip of every page decoded by libtiff into one buffer.
void read_raw_strips(benchmark::State& state, const std::string& path, int bytesPerSample) {
  // The handler is global to libtiff, so warnings stay off for the benchmarks that run afterwards
  // too.
  TIFFSetWarningHandler(nullptr);
  std::vector<unsigned char> buffer(size_t(kX) * kY * kZ * bytesPerSample);
  for (auto _ : state) {
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    size_t offset = 0;
    // TIFFOpen has already loaded the first page, so the loop reads before it advances.
    do {
      const tmsize_t stripSize = TIFFStripSize(tif);
      // The offset grows by the bytes each call reports as decoded, which packs strips and pages
      // end to end even where a last strip is shorter than stripSize.
      for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
        offset += size_t(TIFFReadEncodedStrip(tif, s, buffer.data() + offset, stripSize));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(buffer.size()));
}

// The same strip read into a fresh buffer of the volume's size each time, as
// the reader must fill a fresh volume: the page faults of a new allocation
// count in both.
void read_raw_strips_fresh(benchmark::State& state, const std::string& path, int bytesPerSample) {
  TIFFSetWarningHandler(nullptr);
  const size_t bytes = size_t(kX) * kY * kZ * bytesPerSample;
  for (auto _ : state) {
    // new[] without an initialiser leaves the bytes untouched, so the page faults fall inside the
    // decoding. A vector would zero the memory first and add a second pass over it.
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[bytes]);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    size_t offset = 0;
    do {
      const tmsize_t stripSize = TIFFStripSize(tif);
      for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s)
        offset += size_t(TIFFReadEncodedStrip(tif, s, buffer.get() + offset, stripSize));
    } while (TIFFReadDirectory(tif));
    TIFFClose(tif);
    benchmark::DoNotOptimize(buffer.get());
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}

// The last argument is the bytes per sample and must match the stack, as it sizes the raw buffers
// as well as the reported rate.
void BM_ImageReader_8bit(benchmark::State& state) { read_with_reader(state, fixtures().stack8, 1); }
void BM_RawStripRead_8bit(benchmark::State& state) { read_raw_strips(state, fixtures().stack8, 1); }
void BM_ImageReader_16bit(benchmark::State& state) { read_with_reader(state, fixtures().stack16, 2); }
void BM_RawStripRead_16bit(benchmark::State& state) { read_raw_strips(state, fixtures().stack16, 2); }
void BM_RawStripReadFresh_8bit(benchmark::State& state) { read_raw_strips_fresh(state, fixtures().stack8, 1); }
void BM_RawStripReadFresh_16bit(benchmark::State& state) { read_raw_strips_fresh(state, fixtures().stack16, 2); }

void BM_ImageWriter_8bit(benchmark::State& state) {
  // The output goes into the fixture folder, so it is removed along with the stacks.
  const std::string path = (fixtures().dir / "written8.tif").string();
  ImageWriter writer;
  for (auto _ : state) {
    if (!writer.WriteTiff(path, fixtures().volume8)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t(kX) * kY * kZ);
}

} // namespace

BENCHMARK(BM_ImageReader_8bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStripRead_8bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStripReadFresh_8bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageReader_16bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStripRead_16bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawStripReadFresh_16bit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImageWriter_8bit)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
