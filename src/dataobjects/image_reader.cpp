#include "dataobjects/image_reader.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <tiffio.h>

#include "dataobjects/tiff_grey_page.h"
#include "dataobjects/tiff_messages.h"
#include "dataobjects/tiff_page_bytes.h"
#include "utility/stage_error.h"

namespace {

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// Header sizes beyond these are taken for a damaged or hostile file rather
// than an image: refusing them keeps a bad header from exhausting memory.
constexpr uint64_t kMaxPagePixels = uint64_t(1) << 31;
constexpr uint64_t kMaxVoxels = uint64_t(1) << 34;

struct PageSize {
  uint32_t width = 0;
  uint32_t length = 0;
};

PageSize page_size(TIFF* tif) {
  PageSize size;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &size.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &size.length);
  return size;
}

bool page_size_ok(const PageSize& size) {
  return size.width > 0 && size.length > 0 && size.width <= INT32_MAX && size.length <= INT32_MAX &&
         uint64_t(size.width) * size.length <= kMaxPagePixels;
}

void report(const std::string& text, const std::string& path) {
  std::cout << text << " in " << path << "\n";
}

void report_page(const std::string& text, uint64_t page, const std::string& path) {
  std::cout << text << " in page " << page << " of " << path << "\n";
}

// Copies the overlap of a decoded page into slice z; parts of the slice the
// page does not cover stay 0.
template <typename Pixel, typename Value>
void copy_page(Volume<unsigned short>& volume, int z, const Pixel* page, uint64_t rowStride,
               uint64_t pixelStride, const PageSize& size, Value value) {
  const uint64_t rows = std::min<uint64_t>(size.length, volume.m_ySize);
  const uint64_t cols = std::min<uint64_t>(size.width, volume.m_xSize);
  unsigned short* slice = volume.m_data + int64_t(z) * volume.m_sliceSize;
  for (uint64_t r = 0; r < rows; ++r) {
    const Pixel* src = page + r * rowStride;
    unsigned short* dst = slice + r * uint64_t(volume.m_xSize);
    for (uint64_t c = 0; c < cols; ++c) dst[c] = value(src[c * pixelStride]);
  }
}

// Copies the voxels of slice z whose bytes lie in [begin, begin + count) of
// the decoded page (rows of rowBytes bytes) from `part`, which holds exactly
// those bytes.
void copy_page_part(Volume<unsigned short>& volume, int z, const unsigned char* part, uint64_t begin,
                    uint64_t count, uint64_t rowBytes, uint64_t pixelStride, const PageSize& size) {
  const uint64_t rows = std::min<uint64_t>(size.length, volume.m_ySize);
  const uint64_t cols = std::min<uint64_t>(size.width, volume.m_xSize);
  const uint64_t end = begin + count;
  unsigned short* slice = volume.m_data + int64_t(z) * volume.m_sliceSize;
  // A strip need not end on a row boundary: the rows it touches are copied
  // as far as they lie in it.
  for (uint64_t r = begin / rowBytes; r < rows && r * rowBytes < end; ++r) {
    unsigned short* dst = slice + r * uint64_t(volume.m_xSize);
    for (uint64_t c = 0; c < cols; ++c) {
      const uint64_t at = r * rowBytes + c * pixelStride;
      if (at >= begin && at < end) dst[c] = part[at - begin];
    }
  }
}

} // namespace

ImageReader::ImageReader()
    : m_output(std::make_shared<Volume<unsigned short>>()), m_paramPack(std::make_shared<ParamPack>()) {}

ImageReader::~ImageReader() = default;

bool ImageReader::SetFileName(const std::string& path) {
  TiffMessages quiet(path, true);
  TiffHandle tif(quiet.open("r"));
  if (!tif) return false;
  m_fileName = path;
  m_hasFile = true;
  return true;
}

bool ImageReader::Update() {
  // No accepted file means nothing was read: that is not a success.
  if (!m_hasFile) return false;
  return ReadTiff(m_fileName);
}

std::shared_ptr<Volume<unsigned short>> ImageReader::GetOutput() { return std::move(m_output); }

bool ImageReader::ReadTiff(const std::string& path) {
  TIFFSetWarningHandler(nullptr);
  // Opening prints nothing; from the first page on, libtiff's messages are
  // printed with the file's name.
  TiffMessages messages(path, true);
  TiffHandle tif(messages.open("r"));
  if (!tif) return false;
  messages.set_quiet(false);
  messages.take_errors();
  if (!m_output) m_output = std::make_shared<Volume<unsigned short>>();
  Volume<unsigned short>& volume = *m_output;

  uint16_t bits = 8;
  TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  const PageSize first = page_size(tif.get());
  const uint64_t pages = TIFFNumberOfDirectories(tif.get());
  // libtiff stops counting at a directory it cannot fetch and returns the
  // count so far: that is a cut or damaged file, not a shorter stack.
  if (messages.take_errors() > 0) {
    report_page("cannot read the directory", pages, path);
    return false;
  }

  if (!page_size_ok(first) || pages == 0 || pages > INT32_MAX ||
      uint64_t(first.width) * first.length * pages > kMaxVoxels) {
    std::cout << "TIFF header sizes out of range (" << first.width << " x " << first.length << " x "
              << pages << ") in " << path << "\n";
    return false;
  }
  // Every page is checked before the volume or any buffer is sized from a
  // header: what a page claims must fit what its bytes in the file can hold.
  const uint64_t fileBytes = tiff_file_bytes(tif.get());
  for (uint64_t p = 0; p < pages; ++p) {
    if (p > 0 && !TIFFReadDirectory(tif.get())) {
      report_page("cannot read the directory", p, path);
      return false;
    }
    if (!page_size_ok(page_size(tif.get()))) {
      report_page("page size out of range", p, path);
      return false;
    }
    if (!page_fits_its_bytes(tif.get(), fileBytes)) {
      report_page("page claims more than its bytes can hold", p, path);
      return false;
    }
  }
  TIFFSetDirectory(tif.get(), 0);
  uint16_t compression = 0;
  TIFFGetField(tif.get(), TIFFTAG_COMPRESSION, &compression);

  const auto fail = [&volume] {
    // Leave no half-read voxels behind.
    volume.SetSize(0, 0, 0);
    volume.m_fileName.clear();
    return false;
  };

  try {
    volume.SetSize(int(first.width), int(first.length), int(pages));
  } catch (const std::bad_alloc&) {
    report("not enough memory for the stack", path);
    return false;
  }
  volume.m_fileName = path;

  std::cout << compression << " " << bits << "\n";
  TIFFSetDirectory(tif.get(), 0);

  try {
    if (compression == COMPRESSION_NONE) {
      if (bits == 8) {
        volume.m_dataType = 1;
      } else if (bits == 16) {
        volume.m_dataType = 2;
      } else {
        fail();
        fail_stage("WRONG BITSAMPLE " + std::to_string(bits) + "\n");
      }
      std::vector<uint32_t> raster;
      for (uint64_t p = 0; p < pages; ++p) {
        if (p > 0 && !TIFFReadDirectory(tif.get())) {
          report_page("cannot read the directory", p, path);
          return fail();
        }
        // Each page is rendered into a raster of its own size: libtiff places
        // a page taller than the raster outside it.
        const PageSize size = page_size(tif.get());
        if (!page_size_ok(size)) {
          report_page("page size out of range", p, path);
          return fail();
        }
        // Plain grey pages decode straight into the slice, with the values
        // the RGBA rendering below would give; anything unusual renders.
        if (is_plain_grey_page(tif.get()) &&
            read_plain_grey_page(tif.get(), size.width, size.length, volume.m_data + int64_t(p) * volume.m_sliceSize,
                                 uint64_t(volume.m_xSize), uint64_t(volume.m_ySize), uint64_t(volume.m_xSize)))
          continue;
        // No clearing: a page that is not rendered completely fails the read.
        raster.resize(uint64_t(size.width) * size.length);
        if (!TIFFReadRGBAImageOriented(tif.get(), size.width, size.length, raster.data(),
                                       ORIENTATION_TOPLEFT, 1)) {
          report_page("read error", p, path);
          return fail();
        }
        copy_page(volume, int(p), raster.data(), size.width, 1, size,
                  [](uint32_t rgba) { return static_cast<unsigned short>(TIFFGetR(rgba)); });
      }
    } else {
      std::cout << "LOAD " << "\n";
      if (bits != 8) {
        fail();
        fail_stage("WRONG BITSAMPLE with compress. " + std::to_string(bits) + "\n");
      }
      volume.m_dataType = 1;
      std::vector<unsigned char> buffer;
      for (uint64_t d = 0; d < pages; ++d) {
        if (!TIFFSetDirectory(tif.get(), tdir_t(d))) {
          report_page("cannot read the directory", d, path);
          return fail();
        }
        const PageSize size = page_size(tif.get());
        uint16_t pageBits = 8;
        uint16_t samples = 1;
        uint16_t planar = PLANARCONFIG_CONTIG;
        TIFFGetField(tif.get(), TIFFTAG_BITSPERSAMPLE, &pageBits);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
        if (!page_size_ok(size) || pageBits != 8 || samples == 0) {
          report_page("page size or bit depth out of range", d, path);
          return fail();
        }
        // The page is decoded at its own size, one strip at a time, each into
        // the part of the page it covers. With several samples per pixel the
        // first one is kept.
        const uint64_t rowBytes = TIFFScanlineSize64(tif.get());
        const uint64_t pixelStride = planar == PLANARCONFIG_CONTIG ? samples : 1;
        const uint64_t pageBytes = rowBytes * size.length;
        if (rowBytes < uint64_t(size.width) * pixelStride || pageBytes > kMaxPagePixels * 4) {
          report_page("page size out of range", d, path);
          return fail();
        }
        const uint64_t stripBytes = TIFFStripSize64(tif.get());
        const uint32_t strips = TIFFNumberOfStrips(tif.get());
        if (stripBytes == 0) {
          report_page("read error", d, path);
          return fail();
        }
        buffer.resize(std::min(stripBytes, pageBytes));
        uint64_t offset = 0;
        for (uint32_t s = 0; s < strips && offset < pageBytes; ++s) {
          const uint64_t room = std::min(stripBytes, pageBytes - offset);
          std::fill(buffer.begin(), buffer.begin() + int64_t(room), 0);
          if (TIFFReadEncodedStrip(tif.get(), s, buffer.data(), tmsize_t(room)) < 0) {
            report_page("read error", d, path);
            return fail();
          }
          copy_page_part(volume, int(d), buffer.data(), offset, room, rowBytes, pixelStride, size);
          offset += stripBytes;
        }
      }
      std::cout << "load done " << "\n";
    }
  } catch (const std::bad_alloc&) {
    report("not enough memory for a page", path);
    return fail();
  }
  return true;
}
