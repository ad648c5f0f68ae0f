#pragma once
// What the stored bytes of a TIFF page can decode to. A header may claim any
// size; the bytes its strips or tiles hold in the file are what bounds the
// real image. The reader checks every page against them before it sizes a
// buffer from the header, so a damaged or hostile file of a few hundred bytes
// cannot claim gigabytes.

#include <cstdint>

#include <tiffio.h>

struct PageBytes {
  uint64_t decoded = 0;  // the page's strips or tiles decoded whole, every plane
  uint64_t stored = 0;   // the bytes they hold inside the file
  bool covered = true;   // uncompressed: every strip or tile holds its bytes in full
};

// The current page of `tif`, counted against a file of `fileBytes` bytes.
PageBytes page_bytes(TIFF* tif, uint64_t fileBytes);

// The most the stored bytes of a page compressed with `compression` can decode
// to: the scheme's own limit where it has one (PackBits 64:1, Deflate 1032:1,
// 12-bit LZW below 4096:1), 1024:1 otherwise, plus room for headers and
// tables; uncompressed pages decode to their stored bytes.
uint64_t decodable_bytes(uint16_t compression, uint64_t stored);

// Whether the current page's header claims no more than its bytes can hold.
bool page_fits_its_bytes(TIFF* tif, uint64_t fileBytes);

// The size of the open file, as libtiff sees it.
uint64_t tiff_file_bytes(TIFF* tif);
