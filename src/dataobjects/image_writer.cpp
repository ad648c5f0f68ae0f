/*
 * Writes an 8-bit volume as a TIFF stack, one z slice per page. The volume is checked before the
 * file is opened, so rejected input leaves an existing file untouched. Pages then pass one by one
 * through a shared buffer, and the first failure ends the run.
 */
#include "dataobjects/image_writer.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <vector>

#include <tiffio.h>

namespace {

// Lets every return path close the file, including a failure midway through the pages.
struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

} // namespace

ImageWriter::ImageWriter() : m_input(std::make_shared<Volume<unsigned char>>()) {}

ImageWriter::~ImageWriter() = default;

bool ImageWriter::WriteTiff(const std::string& path, const std::shared_ptr<Volume<unsigned char>>& volume) {
  TIFFSetWarningHandler(nullptr);
  // A stack needs at least one page of pixels; writing nothing is not a success.
  if (!volume || volume->IsEmpty() || volume->m_xSize <= 0 || volume->m_ySize <= 0 || volume->m_zSize <= 0)
    return false;

  TiffHandle tif(TIFFOpen(path.c_str(), "w"));
  if (!tif) {
    std::cout << "cant create tiff!\n";
    return false;
  }
  const uint32_t x = uint32_t(volume->m_xSize);
  const uint32_t y = uint32_t(volume->m_ySize);
  const int z = volume->m_zSize;
  const uint64_t pageBytes = uint64_t(x) * y;
  std::vector<unsigned char> buffer(pageBytes);

  for (int p = 0; p < z; ++p) {
    TIFF* t = tif.get();
    // TIFFWriteDirectory starts a fresh directory, so all tags are set again for each page.
    TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(p), uint16_t(z));
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, x);
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, y);
    TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(ORIENTATION_TOPLEFT));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, uint16_t(1));
    TIFFSetField(t, TIFFTAG_COMPRESSION, uint16_t(COMPRESSION_NONE));
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, uint16_t(PHOTOMETRIC_MINISBLACK));
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, uint16_t(PLANARCONFIG_CONTIG));
    // One strip spans the whole page, so strip 0 below holds all its pixels.
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, y);
    // The offset needs 64 bits: with 4194304 voxels per slice, page 600 starts at 2516582400.
    std::memcpy(buffer.data(), volume->m_data + int64_t(p) * volume->m_sliceSize, pageBytes);
    // A page that cannot be written (full disk, classic TIFF's 4 GB limit)
    // makes the whole stack a failure.
    if (TIFFWriteEncodedStrip(t, 0, buffer.data(), tmsize_t(pageBytes)) < 0) return false;
    if (!TIFFWriteDirectory(t)) return false;
  }
  return true;
}
