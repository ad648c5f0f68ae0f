#pragma once
// A hand-made little-endian TIFF of one-sample pages, one strip each, with
// all directories before the pixel data, so that cutting the file's tail
// damages pixels only. Its header fields are written as given, so tests can
// make pages that libtiff itself would refuse to write.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

struct RawPage {
  uint32_t width;
  uint32_t length;
  std::vector<unsigned char> strip;  // encoded bytes
  uint16_t compression = 1;
  uint16_t bits = 8;
  uint16_t sampleFormat = 0;         // 0: no SampleFormat tag
};

inline void write_raw_tiff(const std::string& path, const std::vector<RawPage>& pages, size_t cutBytes = 0) {
  std::vector<unsigned char> out;
  auto put16 = [&](uint16_t v) { out.push_back(v & 0xff); out.push_back(v >> 8); };
  auto put32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back((v >> (8 * i)) & 0xff); };
  auto entries = [](const RawPage& page) { return uint32_t(page.sampleFormat ? 10 : 9); };
  auto ifd_bytes = [&](const RawPage& page) { return 2 + entries(page) * 12 + 4; };
  out = {'I', 'I', 42, 0};
  put32(8);
  uint32_t dataOffset = 8;
  for (const RawPage& page : pages) dataOffset += ifd_bytes(page);
  for (size_t p = 0; p < pages.size(); ++p) {
    const RawPage& page = pages[p];
    auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
      put16(tag);
      put16(type);
      put32(1);
      if (type == 3) { put16(uint16_t(value)); put16(0); } else { put32(value); }
    };
    put16(uint16_t(entries(page)));
    entry(256, 4, page.width);
    entry(257, 4, page.length);
    entry(258, 3, page.bits);
    entry(259, 3, page.compression);
    entry(262, 3, 1);
    entry(273, 4, dataOffset);
    entry(277, 3, 1);
    entry(278, 4, page.length);
    entry(279, 4, uint32_t(page.strip.size()));
    if (page.sampleFormat) entry(339, 3, page.sampleFormat);
    put32(p + 1 < pages.size() ? uint32_t(out.size() + 4) : 0);
    dataOffset += uint32_t(page.strip.size());
  }
  for (const RawPage& page : pages) out.insert(out.end(), page.strip.begin(), page.strip.end());
  out.resize(out.size() - cutBytes);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), std::streamsize(out.size()));
}
