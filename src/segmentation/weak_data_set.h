#pragma once
// Map-style libtorch dataset that cuts one raw volume into overlapping cubic
// patches of normalised floats. Includes libtorch: keep it out of headers that
// the GUI includes.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <torch/torch.h>

#include "dataobjects/volume.h"
#include "segmentation/patch_grid.h"

class WeakDataSet : public torch::data::datasets::Dataset<WeakDataSet> {
public:
  WeakDataSet(std::shared_ptr<Volume<unsigned short>> source, std::array<int, 3> patchSize,
              std::array<int, 3> overlap);

  torch::optional<size_t> size() const override;
  // The patch at `index` (below size()) as data (1, Px, Py, Pz) and a dummy target.
  torch::data::Example<> get(size_t index) override;

  // Size of the source along axis 0..2; -1 for other axes or an empty source.
  int GetImageSize(int axis) const;
  std::vector<PatchOrigin> GetPatchOrigins() const;

private:
  std::array<int, 3> m_patchCounts{0, 0, 0};
  std::uint64_t m_patchCount = 0;
  std::array<int, 3> m_patchSize;
  std::array<int, 3> m_overlap;
  std::vector<PatchOrigin> m_patchOrigins;
  std::shared_ptr<Volume<unsigned short>> m_source;
};
