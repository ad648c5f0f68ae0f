#include "dataobjects/tiff_page_bytes.h"

#include <algorithm>
#include <limits>

namespace {

constexpr uint64_t kUnbounded = std::numeric_limits<uint64_t>::max();
// Headers, JPEG tables and the like come on top of what a scheme expands.
constexpr uint64_t kSchemeSlack = 64 * 1024;

uint64_t saturating_add(uint64_t a, uint64_t b) { return a > kUnbounded - b ? kUnbounded : a + b; }

uint64_t saturating_mul(uint64_t a, uint64_t b) { return b != 0 && a > kUnbounded / b ? kUnbounded : a * b; }

// libtiff returns 0 for a size it cannot represent.
uint64_t claimed(uint64_t size, bool nonEmpty) { return size == 0 && nonEmpty ? kUnbounded : size; }

uint64_t expansion_limit(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_PACKBITS: return 64;  // two bytes repeat one up to 128 times
    case COMPRESSION_LZW: return 4096;     // a 12-bit code stands for at most 4096 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE: return 1032;  // a 258-byte match in two bits
    default: return 1024;
  }
}

}  // namespace

uint64_t decodable_bytes(uint16_t compression, uint64_t stored) {
  if (compression == COMPRESSION_NONE) return stored;
  return saturating_add(saturating_mul(stored, expansion_limit(compression)), kSchemeSlack);
}

uint64_t tiff_file_bytes(TIFF* tif) { return TIFFGetSizeProc(tif)(TIFFClientdata(tif)); }

PageBytes page_bytes(TIFF* tif, uint64_t fileBytes) {
  PageBytes page;
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const bool tiled = TIFFIsTiled(tif);
  const uint32_t striles = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);

  uint32_t length = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  uint32_t rowsPerStrip = length;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::max<uint32_t>(1, std::min(rowsPerStrip, length));
  const uint32_t stripsPerPlane = std::max<uint32_t>(1, length / rowsPerStrip + (length % rowsPerStrip != 0));
  const uint32_t lastRows = length == 0 ? 0 : length - (stripsPerPlane - 1) * rowsPerStrip;
  // Every tile decodes to the same size; of the strips of a plane, the last
  // may be shorter.
  const uint64_t full = tiled ? claimed(TIFFTileSize64(tif), true) : claimed(TIFFVStripSize64(tif, rowsPerStrip), length > 0);
  const uint64_t last = tiled ? full : claimed(TIFFVStripSize64(tif, lastRows), length > 0);
  const uint64_t limit = decodable_bytes(compression, fileBytes);

  uint64_t stored = 0;
  for (uint32_t s = 0; s < striles; ++s) {
    const uint64_t decoded = tiled || (s + 1) % stripsPerPlane != 0 ? full : last;
    const uint64_t offset = TIFFGetStrileOffset(tif, s);
    const uint64_t count = TIFFGetStrileByteCount(tif, s);
    const uint64_t inFile = offset >= fileBytes ? 0 : std::min(count, fileBytes - offset);
    page.decoded = saturating_add(page.decoded, decoded);
    stored = saturating_add(stored, inFile);
    if (compression == COMPRESSION_NONE && inFile < decoded) page.covered = false;
    // No file of this size can hold more; the rest need not be counted.
    if (page.decoded > limit) break;
  }
  // Strips that share bytes hold them once.
  page.stored = std::min(stored, fileBytes);
  return page;
}

bool page_fits_its_bytes(TIFF* tif, uint64_t fileBytes) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  const PageBytes page = page_bytes(tif, fileBytes);
  if (compression == COMPRESSION_NONE) return page.covered && page.decoded <= page.stored;
  return page.decoded <= decodable_bytes(compression, page.stored);
}
