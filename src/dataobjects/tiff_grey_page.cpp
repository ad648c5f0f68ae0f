/*
 * Copies a grey page into the caller's slice strip by strip or tile by tile, narrowing samples to
 * 0 to 255. The tag test has to accept the page first, because the read rechecks neither sample
 * count nor sample format. The read clips the wanted area to the page and picks the strip or tile
 * route; both hand decoded rows to one copy routine that does the narrowing. Test and read work on
 * the handle's current directory, so it must not change between them.
 */
#include "dataobjects/tiff_grey_page.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Copies `count` samples of one decoded row into the slice.
void put_row(const unsigned char* src, uint16_t bits, unsigned short* dst, uint64_t count) {
  if (bits == 8) {
    for (uint64_t c = 0; c < count; ++c) dst[c] = src[c];
  } else {
    // Decoded 16-bit samples are in the machine's byte order.
    const uint16_t* samples = reinterpret_cast<const uint16_t*>(src);
    // The shift keeps the high byte: 0x12FF becomes 0x12 (18), so both depths fill the slice with
    // the same range.
    for (uint64_t c = 0; c < count; ++c) dst[c] = static_cast<unsigned short>(samples[c] >> 8);
  }
}

bool read_strips(TIFF* tif, uint32_t length, uint16_t bits, unsigned short* slice, uint64_t stride,
                 uint64_t rows, uint64_t cols) {
  uint32_t rowsPerStrip = length;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  // The tag may exceed the page, and its default is the largest 32-bit value; capping it at the
  // page length keeps the buffer to one page. The lower bound of 1 keeps the division into strips
  // moving forward.
  rowsPerStrip = std::max<uint32_t>(1, std::min(rowsPerStrip, length));
  const uint64_t rowBytes = static_cast<uint64_t>(TIFFScanlineSize64(tif));
  // put_row reads cols samples from each row, so a shorter decoded row would be read past its end.
  if (rowBytes < cols * (bits / 8)) return false;
  std::vector<unsigned char> buffer(rowBytes * rowsPerStrip);
  // Every strip is decoded, also beyond the slice: a damaged one must send the
  // page to the slow route, whose reading decides what that means.
  for (uint64_t first = 0; first < length; first += rowsPerStrip) {
    // The last strip may be short: 100 rows in strips of 32 give 32, 32, 32 and 4.
    const uint64_t count = std::min<uint64_t>(rowsPerStrip, length - first);
    const tmsize_t want = static_cast<tmsize_t>(count * rowBytes);
    const uint32_t strip = TIFFComputeStrip(tif, static_cast<uint32_t>(first), 0);
    // A short decode fails just like an error return, so stale bytes from the previous strip never
    // reach the slice.
    if (TIFFReadEncodedStrip(tif, strip, buffer.data(), want) != want) return false;
    for (uint64_t r = 0; r < count && first + r < rows; ++r)
      put_row(buffer.data() + r * rowBytes, bits, slice + (first + r) * stride, cols);
  }
  return true;
}

bool read_tiles(TIFF* tif, uint32_t width, uint32_t length, uint16_t bits, unsigned short* slice,
                uint64_t stride, uint64_t rows, uint64_t cols) {
  uint32_t tileWidth = 0, tileLength = 0;
  TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
  TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength);
  const uint64_t rowBytes = static_cast<uint64_t>(TIFFTileRowSize64(tif));
  const uint64_t tileBytes = TIFFTileSize64(tif);
  // A zero tile side would keep the loops below from advancing. The size equation confirms that a
  // tile is tileLength rows of rowBytes each, which the row offsets into the buffer rely on.
  if (tileWidth == 0 || tileLength == 0 || rowBytes < uint64_t(tileWidth) * (bits / 8) ||
      tileBytes != rowBytes * tileLength)
    return false;
  // Only the rows of a tile that lie in the page are decoded: a tile may be
  // far taller than the page, and its padding needs no buffer.
  std::vector<unsigned char> buffer(rowBytes * std::min(tileLength, length));
  for (uint64_t y = 0; y < length; y += tileLength)
    for (uint64_t x = 0; x < width; x += tileWidth) {
      const uint32_t tile = TIFFComputeTile(tif, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0);
      // For a 100-row page with 64-row tiles, the second row of tiles asks for 36 rows only.
      const tmsize_t want = static_cast<tmsize_t>(rowBytes * std::min<uint64_t>(tileLength, length - y));
      if (TIFFReadEncodedTile(tif, tile, buffer.data(), want) != want) return false;
      // The test comes after the decode, so a damaged tile outside the wanted area still fails the
      // page.
      if (y >= rows || x >= cols) continue;
      const uint64_t height = std::min<uint64_t>(tileLength, rows - y);
      // With cols 100 and tiles 64 wide, the tile at x = 64 copies 36 samples; the rest would
      // spill past the wanted columns.
      const uint64_t across = std::min<uint64_t>(tileWidth, cols - x);
      for (uint64_t r = 0; r < height; ++r)
        put_row(buffer.data() + r * rowBytes, bits, slice + (y + r) * stride + x, across);
    }
  return true;
}

}  // namespace

bool is_plain_grey_page(TIFF* tif) {
  uint16_t bits = 0, samples = 1, photometric = 0, format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT;
  uint16_t* red = nullptr;
  uint16_t* green = nullptr;
  uint16_t* blue = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits) || (bits != 8 && bits != 16)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  if (samples != 1) return false;
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || photometric != PHOTOMETRIC_MINISBLACK) return false;
  // A colour map rules the page out even when it is tagged min-is-black. The pointers refer to
  // arrays libtiff owns, so they are not freed here.
  if (TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  if (format != SAMPLEFORMAT_UINT) return false;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (orientation != ORIENTATION_TOPLEFT) return false;
  return true;
}

bool read_plain_grey_page(TIFF* tif, uint32_t width, uint32_t length, unsigned short* slice, uint64_t stride,
                          uint64_t rows, uint64_t cols) {
  uint16_t bits = 8;
  TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  // Slice cells beyond the page are left untouched: a 100-row request on an 80-row page writes
  // rows 0 to 79.
  rows = std::min<uint64_t>(rows, length);
  cols = std::min<uint64_t>(cols, width);
  try {
    return TIFFIsTiled(tif) ? read_tiles(tif, width, length, bits, slice, stride, rows, cols)
                            : read_strips(tif, length, bits, slice, stride, rows, cols);
  } catch (const std::bad_alloc&) {
    return false;  // the caller's route reports what it cannot do
  }
}
