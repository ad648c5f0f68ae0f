/*
 * Pins the values a ParamPack and an ImageRecord hold right after construction, together with the
 * integers behind the colour names. Nothing is set first except the record's volume, so a changed
 * default shows up directly.
 */
#include <gtest/gtest.h>

#include "dataobjects/param_pack.h"

TEST(ParamPack, NewPackDefaults) {
  auto pack = std::make_shared<ParamPack>();
  EXPECT_EQ(pack->m_displayLow, 0);
  EXPECT_EQ(pack->m_displayHigh, 1000);
  EXPECT_EQ(pack->m_reconMode, 1);
  EXPECT_EQ(pack->m_gpuIndex, 0);
  EXPECT_EQ(pack->m_gpuMemoryMB, 0);
  EXPECT_TRUE(pack->m_images.empty());
  EXPECT_TRUE(pack->m_reconImageList.empty());
  EXPECT_TRUE(pack->m_reconSaveFolder.empty());
  for (const auto& list : pack->m_stringLists) EXPECT_TRUE(list.empty());
  EXPECT_FALSE(pack->m_reservedObject);
  EXPECT_EQ(pack->m_reservedCount, 20);
  EXPECT_EQ(pack->m_reservedFlagA, 2);
  EXPECT_EQ(pack->m_reservedFlagB, 1);
  EXPECT_FALSE(pack->m_fiberShapeCluster);
  EXPECT_FALSE(pack->m_shapePopulation);
  EXPECT_FALSE(pack->m_neuronPopulation);
  EXPECT_FALSE(pack->m_selectedObject);
}

TEST(ParamPack, ImageRecordDefaultsAndColours) {
  ImageRecord record;
  record.m_volume = std::make_shared<Volume<unsigned short>>();
  EXPECT_EQ(record.m_color, White);
  for (int r : record.m_region) EXPECT_EQ(r, 0);
  for (double s : record.m_scale) EXPECT_EQ(s, 1.0);
  // The colours are compared as integers, so renumbering them fails here even where code that uses
  // the names still compiles.
  EXPECT_EQ(int(White), 0);
  EXPECT_EQ(int(Blue), 1);
  EXPECT_EQ(int(Green), 2);
  EXPECT_EQ(int(Brown), 3);
  EXPECT_EQ(int(Red), 4);
}
