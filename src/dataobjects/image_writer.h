#pragma once
// Writes a Volume of unsigned char as an uncompressed 8-bit TIFF stack: one
// strip per page, pages tagged with PageNumber (page, count).

#include <memory>
#include <string>

#include "dataobjects/volume.h"

class ImageWriter {
public:
  ImageWriter();
  ~ImageWriter();
  ImageWriter(const ImageWriter&) = delete;
  ImageWriter& operator=(const ImageWriter&) = delete;

  // True only when every page was written. Prints "cant create tiff!" when the
  // file cannot be created; a missing or voxel-less volume writes nothing.
  bool WriteTiff(const std::string& path, const std::shared_ptr<Volume<unsigned char>>& volume);

  // Kept for the callers' layout; WriteTiff uses none of them.
  std::string m_fileName;
  bool m_hasFile = false;
  std::shared_ptr<Volume<unsigned char>> m_input;
  std::shared_ptr<Volume<unsigned char>> m_output;
};
