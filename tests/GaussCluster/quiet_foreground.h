#pragma once
// extract_foreground for tests that only want its results: the console count
// line is swallowed.

#include <memory>

#include <gtest/gtest.h>

#include "GaussCluster/foreground_points.h"

struct ForegroundResult {
  VoxelList points, seeds;
  NeighbourLists lists;
  std::shared_ptr<LabelVolume> labels;
};

inline ForegroundResult quiet_foreground(const Volume<unsigned short>& image, int threshold = 75) {
  ForegroundResult r;
  testing::internal::CaptureStdout();
  extract_foreground(image, threshold, r.points, r.seeds, r.lists, r.labels);
  testing::internal::GetCapturedStdout();
  return r;
}
