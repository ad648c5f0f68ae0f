#pragma once
// Segmentation of raw TIFF stacks into 8-bit foreground images with a
// TorchScript network. This header is included by the GUI: it must not pull in
// libtorch (its headers clash with Qt's keywords).

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "dataobjects/volume.h"

class WeakSegment {
public:
  WeakSegment();
  ~WeakSegment();
  WeakSegment(const WeakSegment&) = delete;
  WeakSegment& operator=(const WeakSegment&) = delete;

  void SetImagePathList(const std::vector<std::string>& paths);
  void SetSavePath(bool save, const std::string& folder);
  // The TorchScript file; by default "weak_segment_0111.pt" beside the executable.
  void SetModelPath(const std::string& path);
  const std::string& GetModelPath() const { return m_modelPath; }

  // Segments every listed image. False when a precondition fails, the model
  // cannot be loaded, or any image failed; a failed image writes nothing.
  bool Run();
  // The written result of each image that succeeded, in input order.
  std::vector<std::string> GetOutputPathList() const { return m_outputPathList; }

  bool LoadModel();
  // Segments one image into `output` (created when empty). False, with a
  // console line, when anything in the network library fails.
  bool SegmentVolume(const std::shared_ptr<Volume<unsigned short>>& input,
                     std::shared_ptr<Volume<unsigned char>>& output);
  bool CreateFolder(const std::string& folder);

private:
  void InitDefaults();

  struct Network;  // the loaded module and its device

  std::string m_modelPath;
  std::vector<std::string> m_imagePathList;
  bool m_save = false;
  std::string m_saveFolder;
  std::vector<std::string> m_outputPathList;
  std::unique_ptr<Network> m_network;
  int m_batchSize = 1;
  std::array<int, 3> m_patchSize{120, 120, 120};
  std::array<int, 3> m_overlap{10, 10, 10};
};
