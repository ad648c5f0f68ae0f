#pragma once
// Reads a multi-page TIFF stack (one page per z slice) into a Volume of
// unsigned short. Values never exceed 255: 8-bit samples are kept, 16-bit
// uncompressed samples keep their high byte.

#include <memory>
#include <string>

#include "dataobjects/param_pack.h"
#include "dataobjects/volume.h"

class ImageReader {
public:
  ImageReader();
  ~ImageReader();
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  // Accepts the path when libtiff can open it; otherwise false and nothing changes.
  bool SetFileName(const std::string& path);
  // Reads the accepted file; false when no file was accepted or the read failed.
  bool Update();
  // Reads the stack at path into m_output. Returns false for an unreadable or
  // malformed file (with a message naming it, unless it cannot be opened at all).
  // Throws StageError after "WRONG BITSAMPLE ..." for an unsupported bit depth.
  bool ReadTiff(const std::string& path);
  // Hands the volume to the caller; a second call returns an empty pointer.
  std::shared_ptr<Volume<unsigned short>> GetOutput();
  void SetParamPack(std::shared_ptr<ParamPack> pack) { m_paramPack = std::move(pack); }

  bool m_hasFile = false;
  std::string m_fileName;
  std::shared_ptr<Volume<unsigned short>> m_output;
  std::shared_ptr<ParamPack> m_paramPack; // replaced by the main window; unused here
};
