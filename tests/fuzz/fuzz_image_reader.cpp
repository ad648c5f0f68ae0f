// TIFF stacks through ImageReader, the way patch generation reads them.

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include <tiffio.h>

#include "dataobjects/image_reader.h"
#include "fuzz/fuzz_support.h"
#include "utility/stage_error.h"

namespace {

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The reader accepts stacks of up to 2^34 voxels and pages of up to 2^31
// pixels; a compressed page of a few bytes may claim that much. The fuzzer's
// memory limit is far smaller, so inputs whose headers claim more than a small
// stack (the volume, or the pages' decoded samples together) are left out here.
bool small_enough(const char* path) {
  constexpr uint64_t kLimit = uint64_t(1) << 22;
  TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(options, quiet, nullptr);
  TIFF* tif = TIFFOpenExt(path, "r", options);
  TIFFOpenOptionsFree(options);
  if (!tif) return true;
  uint32_t width = 0, length = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  bool ok = uint64_t(width) * length * TIFFNumberOfDirectories(tif) <= kLimit;
  // A page is decoded whole, every sample of it, before its first samples
  // are kept.
  const auto page_bytes = [tif] {
    uint32_t w = 0, l = 0;
    uint16_t bits = 8, samples = 1;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l);
    TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    return uint64_t(w) * l * std::max<uint16_t>(samples, 1) * std::max(1, (bits + 7) / 8) * 4;
  };
  uint64_t pages = page_bytes();
  ok = ok && pages <= kLimit * 4;
  while (ok && TIFFReadDirectory(tif)) {
    pages += page_bytes();
    ok = pages <= kLimit * 4;
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz_scratch().write("stack.tif", data, size);
  if (!small_enough(path.c_str())) return -1;
  ImageReader reader;
  reader.SetFileName(path);
  try {
    if (reader.Update()) {
      auto volume = reader.GetOutput();
      // Touch every voxel, so a short slice shows up as a read out of range.
      unsigned sum = 0;
      for (int64_t i = 0; i < volume->VoxelCount(); ++i) sum += volume->m_data[i];
      if (sum == 0xdeadbeef) return 0;
    }
  } catch (const StageError&) {
    // An unsupported bit depth: refused with its message.
  }
  return 0;
}
