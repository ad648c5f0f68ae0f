// SWC files read as neuron trees by TreeReader, with a label file. The input
// is the SWC text, then optionally a NUL byte and the label file's text.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "dataobjects/tree_reader.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silence_console();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const uint8_t* split = std::find(data, data + size, uint8_t(0));
  const std::string swc = fuzz_scratch().write("tree.swc", data, size_t(split - data));
  TreeReader reader;
  reader.SetFileList({swc});
  if (split != data + size) {
    const size_t skip = size_t(split - data) + 1;
    reader.m_labelFileList = {fuzz_scratch().write("tree.label", data + skip, size - skip)};
  }
  reader.Update();
  reader.ReleaseOutput();
  return 0;
}
