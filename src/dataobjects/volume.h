#pragma once
// Three-dimensional images held in memory: x fastest, then y, then z.
// The voxel at (x, y, z) is m_data[z * m_sliceSize + y * m_xSize + x].

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "dataobjects/data_object.h"

namespace volume_detail {

// Frees the voxels, but only while the recorded sizes are positive.
template <typename T>
void release_data(T*& data, int zSize, int64_t sliceSize) {
  if (zSize > 0 && sliceSize > 0) {
    delete[] data;
    data = nullptr;
  }
}

// The re-dimensioning rule shared by Volume and Volume2. Products of sizes are
// 64-bit so that stacks such as 2048 x 2048 x 512 work.
template <typename T>
void set_size(T*& data, int& xSize, int& ySize, int& zSize, int64_t& sliceSize, int x, int y, int z) {
  if (x < 0 || y < 0 || z < 0) return;
  const int64_t slice = static_cast<int64_t>(x) * y;
  const int64_t count = slice * z;
  if (x == xSize && y == ySize && z == zSize && (data != nullptr || count == 0)) {
    if (data != nullptr) std::memset(data, 0, static_cast<size_t>(count) * sizeof(T));
    return;
  }
  release_data(data, zSize, sliceSize);
  xSize = x;
  ySize = y;
  zSize = z;
  sliceSize = slice;
  if (count == 0) return;
  if (data != nullptr) {
    // An array attached while the recorded sizes were not both positive.
    std::cout << "error!!\n";
    return;
  }
  data = new T[static_cast<size_t>(count)]();
}

template <typename T> constexpr int data_type_tag() { return 0; }
template <> constexpr int data_type_tag<unsigned short>() { return 2; }
template <> constexpr int data_type_tag<int>() { return 3; }
template <> constexpr int data_type_tag<float>() { return 4; }

} // namespace volume_detail

// Data object of images; instantiated for unsigned char, unsigned short, int and float.
template <typename T>
class Volume : public INeuronDataObject {
public:
  Volume() : INeuronDataObject("Volume") { m_dataType = volume_detail::data_type_tag<T>(); }
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;
  ~Volume() override { ReleaseData(); }

  // Re-dimensions the volume and clears every voxel to 0; negative sizes are ignored.
  void SetSize(int x, int y, int z) {
    volume_detail::set_size(m_data, m_xSize, m_ySize, m_zSize, m_sliceSize, x, y, z);
  }

  // Frees the voxels, but only while the recorded sizes are positive.
  void ReleaseData() { volume_detail::release_data(m_data, m_zSize, m_sliceSize); }

  bool IsEmpty() const override { return m_data == nullptr; }

  // Number of voxels the recorded sizes describe.
  int64_t VoxelCount() const { return static_cast<int64_t>(m_zSize) * m_sliceSize; }

  int m_xSize = 0;
  int m_ySize = 0;
  int m_zSize = 0;
  int64_t m_sliceSize = 0;
  double m_xRes = 1.0;
  double m_yRes = 1.0;
  double m_zRes = 1.0;
  T* m_data = nullptr;
  std::string m_fileName; // the TIFF file the voxels came from, if any
};

extern template class Volume<unsigned char>;
extern template class Volume<unsigned short>;
extern template class Volume<int>;
extern template class Volume<float>;

// The same storage without the data-object base (the skeletoniser's 8-bit mask).
template <typename T>
class Volume2 {
public:
  Volume2() = default;
  Volume2(const Volume2&) = delete;
  Volume2& operator=(const Volume2&) = delete;
  ~Volume2() { ReleaseData(); }

  void SetSize(int x, int y, int z) {
    volume_detail::set_size(m_data, m_xSize, m_ySize, m_zSize, m_sliceSize, x, y, z);
  }

  void ReleaseData() { volume_detail::release_data(m_data, m_zSize, m_sliceSize); }

  bool IsEmpty() const { return m_data == nullptr; }
  int64_t VoxelCount() const { return static_cast<int64_t>(m_zSize) * m_sliceSize; }

  int m_xSize = 0;
  int m_ySize = 0;
  int m_zSize = 0;
  int64_t m_sliceSize = 0;
  double m_xRes = 1.0;
  double m_yRes = 1.0;
  double m_zRes = 1.0;
  T* m_data = nullptr;
  std::string m_fileName;
};

extern template class Volume2<unsigned char>;

// A new int volume in one allocation with its counter; used for label volumes.
std::shared_ptr<Volume<int>> make_int_volume();
