/*
 * Checks how Volume and Volume2 allocate, keep, clear and free their voxel array as SetSize is
 * called, and how a box around a centre is clipped to bounds. The typed tests repeat one body for
 * four element types, the plain ones take edge cases on a single type. Every test builds its own
 * objects, but inside a test the order of SetSize calls matters, because the outcome depends on
 * the sizes and array the previous call left.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "dataobjects/clamp_box.h"
#include "dataobjects/volume.h"

namespace {

template <typename T>
class VolumeTypes : public ::testing::Test {};
using ElementTypes = ::testing::Types<unsigned char, unsigned short, int, float>;
TYPED_TEST_SUITE(VolumeTypes, ElementTypes);

TYPED_TEST(VolumeTypes, FreshVolumeIsEmptyWithUnitSpacing) {
  Volume<TypeParam> v;
  EXPECT_EQ(v.m_objectName, "Volume");
  EXPECT_EQ(v.m_processObject, nullptr);
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(v.m_xSize, 0);
  EXPECT_EQ(v.m_sliceSize, 0);
  EXPECT_EQ(v.m_xRes, 1.0);
  EXPECT_EQ(v.m_yRes, 1.0);
  EXPECT_EQ(v.m_zRes, 1.0);
  EXPECT_TRUE(v.m_fileName.empty());
}

TYPED_TEST(VolumeTypes, SetSizeAllocatesZeroedVoxelsInXYZOrder) {
  Volume<TypeParam> v;
  v.SetSize(4, 3, 2);
  ASSERT_FALSE(v.IsEmpty());
  EXPECT_EQ(v.m_sliceSize, 12);
  EXPECT_EQ(v.VoxelCount(), 24);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(v.m_data[i], TypeParam(0));
  // Voxel (1, 2, 1).
  EXPECT_EQ(1 * v.m_sliceSize + 2 * v.m_xSize + 1, 21);
}

TYPED_TEST(VolumeTypes, SameSizeKeepsTheArrayAndClearsIt) {
  Volume<TypeParam> v;
  v.SetSize(4, 3, 2);
  TypeParam* array = v.m_data;
  // Values 1 to 24 fit every element type and none is zero, so a voxel that was not cleared would
  // show.
  for (int i = 0; i < 24; ++i) v.m_data[i] = TypeParam(i + 1);
  v.SetSize(4, 3, 2);
  EXPECT_EQ(v.m_data, array);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(v.m_data[i], TypeParam(0));
}

} // namespace

TEST(Volume, DataTypeTags) {
  EXPECT_EQ(Volume<unsigned char>().m_dataType, 0);
  EXPECT_EQ(Volume<unsigned short>().m_dataType, 2);
}

TEST(Volume, ZeroOrNegativeSizes) {
  Volume<unsigned short> v;
  v.SetSize(4, 3, 2);
  // A negative size leaves even the recorded sizes alone, unlike the zero size below, which is
  // recorded while the array goes.
  v.SetSize(-1, 5, 5); // ignored
  EXPECT_EQ(v.m_xSize, 4);
  EXPECT_FALSE(v.IsEmpty());

  v.SetSize(0, 5, 5); // frees the data
  EXPECT_TRUE(v.IsEmpty());
  EXPECT_EQ(v.m_xSize, 0);
  EXPECT_EQ(v.m_ySize, 5);
  EXPECT_EQ(v.m_sliceSize, 0);

  v.SetSize(2, 2, 2);
  EXPECT_FALSE(v.IsEmpty());
  EXPECT_EQ(v.VoxelCount(), 8);
}

TEST(Volume, ResizeToNewSizesReplacesTheArray) {
  Volume<float> v;
  v.SetSize(2, 2, 2);
  // Index 7 also exists in the 3 x 1 x 5 = 15 voxels that follow, so a stale value would be seen
  // there.
  v.m_data[7] = 3.0f;
  v.SetSize(3, 1, 5);
  EXPECT_EQ(v.m_sliceSize, 3);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(v.m_data[i], 0.0f);
}

TEST(Volume, SameSizesAfterReleaseDataAllocateAgain) {
  Volume<unsigned char> v;
  v.SetSize(4, 3, 2);
  v.ReleaseData();
  EXPECT_TRUE(v.IsEmpty());
  // Equal sizes alone must not count as reuse: after the release there is no array to keep.
  v.SetSize(4, 3, 2);
  ASSERT_FALSE(v.IsEmpty());
  v.m_data[23] = 1; // the whole array exists
}

TEST(Volume, SliceSizeIsA64BitProduct) {
  // 65536 x 65536 overflows 32 bits; with no slices nothing is allocated.
  Volume<unsigned char> v;
  v.SetSize(65536, 65536, 0);
  EXPECT_EQ(v.m_sliceSize, int64_t(1) << 32);
  EXPECT_TRUE(v.IsEmpty());

  Volume2<unsigned char> mask;
  // 65536 x 32768 is 2^31, one more than a signed 32-bit int holds.
  mask.SetSize(65536, 32768, 0);
  EXPECT_EQ(mask.m_sliceSize, int64_t(1) << 31);
}

TEST(Volume, ArrayAttachedWithoutSizesIsReportedNotLeakedOver) {
  Volume<unsigned char> v;
  // Four elements match the 2 x 2 x 1 passed below, so the sizes recorded describe this array
  // truly.
  unsigned char* attached = new unsigned char[4];
  v.m_data = attached;
  testing::internal::CaptureStdout();
  v.SetSize(2, 2, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "error!!\n");
  EXPECT_EQ(v.m_data, attached);
  EXPECT_EQ(v.m_sliceSize, 4);
  // The recorded sizes are positive now, so the destructor frees the array.
}

TEST(Volume2, SetSizeFollowsTheVolumeRules) {
  Volume2<unsigned char> m;
  EXPECT_TRUE(m.IsEmpty());
  EXPECT_EQ(m.m_xRes, 1.0);
  m.SetSize(5, 4, 3);
  ASSERT_FALSE(m.IsEmpty());
  EXPECT_EQ(m.m_sliceSize, 20);
  // Index 59 is the last of 5 x 4 x 3 = 60 voxels.
  m.m_data[59] = 1;
  m.SetSize(5, 4, 3);
  EXPECT_EQ(m.m_data[59], 0);
  m.SetSize(5, 0, 3);
  EXPECT_TRUE(m.IsEmpty());
}

TEST(Volume, MakeIntVolume) {
  auto v = make_int_volume();
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->IsEmpty());
  EXPECT_EQ(v->m_objectName, "Volume");
}

TEST(ClampBox, ClipsEachAxisIndependently) {
  int x0, x1, y0, y1, z0, z1;
  // Centres 0, 5, 9 with half-widths 2, 2, 1 give -2..2, 3..7 and 8..10 before clipping to 0..9.
  clamp_box_to_bounds(x0, x1, y0, y1, z0, z1, 0, 5, 9, 2, 2, 1, 0, 9, 0, 9, 0, 9);
  EXPECT_EQ(x0, 0);
  EXPECT_EQ(x1, 2);
  EXPECT_EQ(y0, 3);
  EXPECT_EQ(y1, 7);
  EXPECT_EQ(z0, 8);
  EXPECT_EQ(z1, 9);
  // A centre outside the bounds gives an empty range (low above high).
  clamp_box_to_bounds(x0, x1, y0, y1, z0, z1, 20, -5, 4, 1, 1, 1, 0, 9, 0, 9, 0, 9);
  // The x range 19..21 lies above 9 and the y range -6..-4 below 0, so each comes out crossed.
  EXPECT_GT(x0, x1);
  EXPECT_GT(y0, y1);
  EXPECT_EQ(z0, 3);
  EXPECT_EQ(z1, 5);
}
