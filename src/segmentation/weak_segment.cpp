/*
 * Runs a TorchScript network over a list of image files and can save the results as TIFF stacks.
 * Run plans the output names, loads the model once, then reads, segments and writes the images one
 * after another. SegmentVolume cuts an image into patches through WeakDataSet, passes them through
 * the network and pastes the answers into a byte volume of the image's size. LoadModel must have
 * succeeded before SegmentVolume can work. A failing image is reported and skipped, while a
 * failing model ends the run.
 */
#include "segmentation/weak_segment.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <system_error>

#include <torch/script.h>
#include <torch/torch.h>

#include "dataobjects/image_reader.h"
#include "dataobjects/image_writer.h"
#include "segmentation/patch_grid.h"
#include "segmentation/weak_data_set.h"
#include "utility/file_system_utils.h"
#include "utility/stage_error.h"

namespace fs = std::filesystem;

namespace {

// The folder of the running executable; the model ships beside it.
fs::path application_folder() {
  const fs::path folder = executable_folder();
  if (!folder.empty()) return folder;
  std::error_code ec;
  // The error_code form returns an empty path on failure instead of throwing.
  return fs::current_path(ec);
}

// Debian's libtorch is CPU-only; a CUDA build runs on the current CUDA device.
torch::Device network_device() {
  return torch::cuda::is_available() ? torch::Device(torch::kCUDA) : torch::Device(torch::kCPU);
}

}  // namespace

// The loaded network and the device it runs on. The flag is true just when loading, moving to the
// device and switching to evaluation have all succeeded.
struct WeakSegment::Network {
  torch::jit::script::Module module;
  torch::Device device{torch::kCPU};
  bool loaded = false;
};

WeakSegment::WeakSegment() : m_network(std::make_unique<Network>()) {
  InitDefaults();
  m_save = false;
}

// Defined here because destroying the unique_ptr needs the complete Network type.
WeakSegment::~WeakSegment() = default;

// Restores the model path, batch size and patch layout and clears the result list. The image list
// and the save settings stay as they are. Neighbouring patches start 120 - 10 = 110 voxels apart.
void WeakSegment::InitDefaults() {
  m_modelPath = (application_folder() / "weak_segment_0111.pt").string();
  m_batchSize = 1;
  m_patchSize = {120, 120, 120};
  m_overlap = {10, 10, 10};
  m_outputPathList.clear();
}

void WeakSegment::SetImagePathList(const std::vector<std::string>& paths) { m_imagePathList = paths; }

void WeakSegment::SetSavePath(bool save, const std::string& folder) {
  m_save = save;
  m_saveFolder = folder;
}

void WeakSegment::SetModelPath(const std::string& path) { m_modelPath = path; }

bool WeakSegment::CreateFolder(const std::string& folder) {
  std::error_code ec;
  if (fs::is_directory(folder, ec)) {
    std::cout << "folder path exist!" << std::endl;
    return true;
  }
  // create_directory makes just the last level of the path, so the parent folder must already
  // exist.
  if (!fs::create_directory(folder, ec) || ec) {
    std::cout << "path: (" << folder << " ) create fail!" << std::endl;
    return false;
  }
  return true;
}

bool WeakSegment::LoadModel() {
  if (m_modelPath.empty()) {
    std::cout << "segment module path is empty" << std::endl;
    return false;
  }
  // Cleared first, so that a failed reload cannot leave SegmentVolume running on a half-replaced
  // network.
  m_network->loaded = false;
  try {
    m_network->device = network_device();
    m_network->module = torch::jit::load(m_modelPath);
    m_network->module.to(m_network->device);
    // Evaluation mode stops layers such as dropout and batch normalisation from behaving as they
    // do in training.
    m_network->module.train(false);
    m_network->loaded = true;
    return true;
  } catch (const c10::Error& e) {
    // c10::Error derives from std::exception, so its handler has to come first to be reached.
    std::cout << e.what_without_backtrace() << std::flush;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
  }
  return false;
}

// Fills output with the network's class 1 probability, scaled to 0..255. An existing output volume
// is reused and resized; a null one is created. A false return after that point can leave it
// partly filled.
bool WeakSegment::SegmentVolume(const std::shared_ptr<Volume<unsigned short>>& input,
                                std::shared_ptr<Volume<unsigned char>>& output) {
  if (!m_network->loaded) return false;
  auto dataset = std::make_shared<WeakDataSet>(input, m_patchSize, m_overlap);
  const std::vector<PatchOrigin> origins = dataset->GetPatchOrigins();
  if (origins.empty()) {
    std::cout << "patch is empty!" << std::endl;
    return false;
  }
  if (!output) output = std::make_shared<Volume<unsigned char>>();
  const int X = dataset->GetImageSize(0), Y = dataset->GetImageSize(1), Z = dataset->GetImageSize(2);
  output->SetSize(X, Y, Z);

  const int px = m_patchSize[0], py = m_patchSize[1], pz = m_patchSize[2];
  try {
    // The sequential sampler delivers patches in the order of origins, which the counter below
    // relies on. With zero workers the patches are cut in the calling thread.
    auto loader = torch::data::make_data_loader<torch::data::samplers::SequentialSampler>(
        dataset->map(torch::data::transforms::Stack<>()),
        torch::data::DataLoaderOptions().batch_size(m_batchSize).workers(0));
    std::size_t counter = 0;
    for (auto& batch : *loader) {
      // Without gradient tracking the network keeps no intermediate results for a backward pass,
      // which saves much memory on large patches.
      at::NoGradGuard noGrad;
      torch::Tensor data = batch.data.to(m_network->device).clone();
      torch::Tensor result = m_network->module.forward({data}).toTensor().to(torch::kCPU);
      // The expected layout is batch, class, then the three patch edges. The checks protect the
      // raw pointer copy below, which trusts these sizes.
      if (result.dim() != 5 || result.size(1) < 2 || result.size(2) != px || result.size(3) != py ||
          result.size(4) != pz) {
        std::cout << "network output has the wrong shape" << std::endl;
        return false;
      }
      torch::Tensor probability = torch::softmax(result, 1);
      const std::int64_t inBatch = probability.size(0);
      for (std::int64_t i = 0; i < inBatch; ++i) {
        // Conversion to bytes truncates, so a probability of 0.5 gives 127.5 and is stored as 127.
        // The tensor must be contiguous because its memory is walked by pointer, and it must
        // outlive that pointer.
        torch::Tensor bytes =
            (probability[i][1] * 255).clamp(0, 255).to(torch::kUInt8).contiguous();
        const unsigned char* patch = bytes.data_ptr<unsigned char>();
        const PatchOrigin& o = origins.at(counter + static_cast<std::size_t>(i));
        // Later patches overwrite the overlap of earlier ones.
        for (int z = o[2]; z < std::min(Z, o[2] + pz); ++z)
          for (int y = o[1]; y < std::min(Y, o[1] + py); ++y) {
            const unsigned char* src =
                patch + ((static_cast<std::int64_t>(z - o[2]) * py + (y - o[1])) * px);
            unsigned char* dst = output->m_data + z * output->m_sliceSize +
                                 static_cast<std::int64_t>(y) * X + o[0];
            // The part of the patch beyond the image is dropped: X = 300 and an origin of 220 copy
            // 80 of 120 values. Origins lie inside the image, so the length stays positive.
            std::copy(src, src + (std::min(X, o[0] + px) - o[0]), dst);
          }
      }
      // Advancing by the real batch length handles a short last batch: 27 patches in batches of 4
      // end with one of 3.
      counter += static_cast<std::size_t>(inBatch);
    }
  } catch (const c10::Error& e) {
    std::cout << e.what_without_backtrace() << std::endl;
    return false;
  } catch (const std::exception& e) {
    std::cout << e.what() << std::endl;
    return false;
  }
  return true;
}

// Returns true when every image was processed, and written if saving is on. An empty image list,
// an empty save folder or a failed model load returns false before any image is read.
bool WeakSegment::Run() {
  if (m_imagePathList.empty()) {
    std::cout << "image path is empty" << std::endl;
    return false;
  }
  if (m_save) {
    if (m_saveFolder.empty()) {
      std::cout << "save path is empty" << std::endl;
      return false;
    }
    CreateFolder(m_saveFolder);
  }

  std::vector<std::string> plannedOutputs(m_imagePathList.size());
  for (std::size_t i = 0; i < m_imagePathList.size(); ++i) {
    bool hasSeparator = true;
    const std::string name = segmentation_name(m_imagePathList[i], &hasSeparator);
    if (!hasSeparator) std::cout << "m_imagePathList is error. There is no '/' or '\\'" << std::endl;
    // With the folder "/out", the image "/a/x.tif" is planned as "/out//x_seg.tif".
    plannedOutputs[i] = m_saveFolder + "//" + name + "_seg.tif";
  }
  m_outputPathList.clear();

  if (!LoadModel()) {
    std::cout << "segmentation stopped: the model " << m_modelPath << " could not be loaded"
              << std::endl;
    return false;
  }

  bool allDone = true;
  // A name stays claimed even if the image that took it fails later, so a second image of that
  // name is still refused.
  std::set<std::string> claimedOutputs;
  for (std::size_t i = 0; i < m_imagePathList.size(); ++i) {
    const std::string& path = m_imagePathList[i];
    // Two stacks of one name in different folders would write one result.
    if (m_save && !claimedOutputs.insert(plannedOutputs[i]).second) {
      std::cout << "segmentation failed: " << path << " would overwrite " << plannedOutputs[i]
                << " of an earlier image" << std::endl;
      allDone = false;
      continue;
    }
    auto reader = std::make_shared<ImageReader>();
    const bool opened = reader->SetFileName(path);
    bool read = false;
    try {
      read = opened && reader->Update();
    } catch (const StageError&) {
      // An unsupported bit depth (its line is printed) fails this image only.
    }
    std::shared_ptr<Volume<unsigned short>> input = reader->GetOutput();
    std::cout << "image path: " << path << std::endl;
    if (!read || !input || input->IsEmpty()) {
      // An image that gives no voxels gives no patch either.
      std::cout << "patch is empty!" << std::endl;
      std::cout << "segmentation failed: cannot read " << path << std::endl;
      allDone = false;
      continue;
    }
    // Starting from null gives each image its own result volume.
    std::shared_ptr<Volume<unsigned char>> output;
    bool segmented = false;
    try {
      segmented = SegmentVolume(input, output);
    } catch (const std::exception& e) {  // anything the network library lets through
      std::cout << e.what() << std::endl;
    }
    if (!segmented) {
      std::cout << "segmentation failed: " << path << std::endl;
      allDone = false;
      continue;
    }
    // Without saving, the result is released at the end of this pass and m_outputPathList stays
    // empty.
    if (!m_save) continue;
    ImageWriter writer;
    if (!writer.WriteTiff(plannedOutputs[i], output)) {
      std::cout << "segmentation failed: cannot write " << plannedOutputs[i] << std::endl;
      allDone = false;
      continue;
    }
    // Skipped images leave no entry, so positions in this list need not match those in the image
    // list.
    m_outputPathList.push_back(plannedOutputs[i]);
  }
  return allDone;
}
