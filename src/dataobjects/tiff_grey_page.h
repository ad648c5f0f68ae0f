#pragma once
// The fast read of a plain grey TIFF page: 8 or 16 bits, one sample per pixel,
// min-is-black, no colour map, unsigned samples, top-left orientation. For
// such a page libtiff's RGBA conversion makes the red component the sample
// itself (8 bits) or the sample's high byte (16 bits); decoding the strips or
// tiles straight into the slice gives the same values without rendering a
// 32-bit raster first. (On 16-bit tiled pages whose width is not a whole
// number of tiles, libtiff's rendering shifts the later rows of the cut-off
// tile column; the decoding here keeps every sample's high byte.)

#include <cstdint>

#include <tiffio.h>

// Whether the current page of `tif` is such a page.
bool is_plain_grey_page(TIFF* tif);

// Decodes the current page (a plain grey page of width x length pixels) into
// `slice`: row r, column c of the page goes to slice[r * stride + c] for
// r < rows and c < cols. False when a strip or tile does not decode whole; the
// slice may then hold part of the page, and the caller renders it the slow way.
bool read_plain_grey_page(TIFF* tif, uint32_t width, uint32_t length, unsigned short* slice, uint64_t stride,
                          uint64_t rows, uint64_t cols);
