// TIFF stacks through ImageReader, the way patch generation reads them.

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include <tiffio.h>

#include "dataobjects/image_reader.h"
#include "fuzz/fuzz_support.h"
#include "utility/stage_error.h"

namespace {

int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// The reader checks every page against the bytes it holds, but the volume is
// the first page's size times the page count, as the header says: a few
// hundred bytes of small pages may still describe a volume beyond the
// fuzzer's memory. Inputs whose volume exceeds a small stack are left out.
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
  const bool ok = uint64_t(width) * length * TIFFNumberOfDirectories(tif) <= kLimit;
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
