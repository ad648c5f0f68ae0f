/*
 * Serves patches of a volume by index. The constructor lays out the patch origins once, and get
 * cuts and normalises the patch on request. The source is shared, not copied, so its voxels must
 * stay unchanged while patches are being read.
 */
#include "segmentation/weak_data_set.h"

#include <algorithm>

WeakDataSet::WeakDataSet(std::shared_ptr<Volume<unsigned short>> source,
                         std::array<int, 3> patchSize, std::array<int, 3> overlap)
    : m_patchSize(patchSize), m_overlap(overlap), m_source(std::move(source)) {
  std::array<int, 3> sizes{0, 0, 0};
  // A null or empty source leaves the sizes at zero and so yields no patches; get then throws at
  // its index check before it touches the source.
  if (m_source && !m_source->IsEmpty())
    sizes = {m_source->m_xSize, m_source->m_ySize, m_source->m_zSize};
  PatchGrid grid = make_patch_grid(sizes, m_patchSize, m_overlap);
  m_patchCounts = grid.counts;
  m_patchOrigins = std::move(grid.origins);
  m_patchCount = m_patchOrigins.size();
}

torch::optional<size_t> WeakDataSet::size() const { return static_cast<size_t>(m_patchCount); }

torch::data::Example<> WeakDataSet::get(size_t index) {
  const PatchOrigin& origin = m_patchOrigins.at(index);
  const int px = m_patchSize[0], py = m_patchSize[1], pz = m_patchSize[2];
  const int X = m_source->m_xSize, Y = m_source->m_ySize, Z = m_source->m_zSize;
  const std::int64_t sliceSize = m_source->m_sliceSize;
  const unsigned short* voxels = m_source->m_data;

  torch::Tensor data = torch::empty({px, py, pz}, torch::kFloat32);
  float* out = data.data_ptr<float>();
  // Beyond the image the last row, column or slice is repeated.
  for (int z = 0; z < pz; ++z) {
    const std::int64_t sz = std::min(origin[2] + z, Z - 1);
    for (int y = 0; y < py; ++y) {
      const std::int64_t sy = std::min(origin[1] + y, Y - 1);
      const unsigned short* row = voxels + sz * sliceSize + sy * X;
      // Values are stored with x running fastest. SegmentVolume reads the network's result by the
      // same formula, so the two must change together.
      float* dst = out + (static_cast<std::int64_t>(z) * py + y) * px;
      // With X = 300 and an origin of 220, x = 100 would be column 320 and reads column 299.
      for (int x = 0; x < px; ++x) dst[x] = normalise_voxel(row[std::min(origin[0] + x, X - 1)]);
    }
  }
  torch::Tensor target = torch::ones({1, 1}, torch::kInt16);
  // The added leading dimension is the channel; stacking patches later puts the batch dimension
  // before it.
  return {data.unsqueeze(0), target};
}

int WeakDataSet::GetImageSize(int axis) const {
  if (!m_source || m_source->IsEmpty()) return -1;
  switch (axis) {
    case 0: return m_source->m_xSize;
    case 1: return m_source->m_ySize;
    case 2: return m_source->m_zSize;
    default: return -1;
  }
}

std::vector<PatchOrigin> WeakDataSet::GetPatchOrigins() const { return m_patchOrigins; }
