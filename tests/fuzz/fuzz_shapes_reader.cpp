// SWC files read as fibre shapes by ShapesReader.

#include <cstddef>
#include <cstdint>

#include "dataobjects/shapes_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ShapesReader reader;
  // The scratch file keeps one name, so each input replaces the last.
  reader.SetFileList({fuzz_scratch().write("shapes.swc", data, size)});
  // No try block here: an exception leaving the reader ends the run.
  reader.Update();
  reader.ReleaseOutput();
  return 0;
}
