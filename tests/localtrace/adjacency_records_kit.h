#pragma once
// Hand-made cluster records for the linking tests: the engine is filled as
// cluster initialisation leaves it, so end points, directions and points are
// exactly what a test sets.

#include "localtrace/connect.h"

#include <Eigen/Core>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace records_kit {

inline Eigen::Vector3d unit(const Eigen::Vector3d& v) { return v / v.norm(); }

// A record with the given ends (points and outward directions) and points.
inline ClusterRecord record(const Eigen::Vector3d& p0, const Eigen::Vector3d& d0,
                            const Eigen::Vector3d& p1, const Eigen::Vector3d& d1,
                            const Eigen::MatrixXd& points) {
  ClusterRecord r;
  r.points = points;
  r.centre = (p0 + p1) / 2.0;
  r.end_points = {{p0, p1}};
  r.end_dirs = {{d0, d1}};
  return r;
}

// Points from a to b, one about every `step`, both ends included.
inline Eigen::MatrixXd line_points(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double step = 1.0) {
  const int count = std::max(1, static_cast<int>(std::round((b - a).norm() / step))) + 1;
  Eigen::MatrixXd m(3, count);
  for (int i = 0; i < count; ++i) m.col(i) = a + (b - a) * (static_cast<double>(i) / (count - 1));
  return m;
}

// A straight rod from a (end 0) to b (end 1), ends pointing out of it.
inline ClusterRecord rod(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double step = 1.0) {
  return record(a, unit(a - b), b, unit(b - a), line_points(a, b, step));
}

// Installs the records as the engine's clusters: points, labels, one group per
// cluster and the point tree.
inline void install(Connect& engine, const std::vector<ClusterRecord>& records) {
  engine.clusters = records;
  engine.cluster_count = static_cast<int>(records.size());
  engine.cluster_points.clear();
  engine.groups.clear();
  engine.point_cluster.clear();
  Eigen::Index total = 0;
  for (const ClusterRecord& r : records) total += r.points.cols();
  engine.all_points.resize(3, total);
  Eigen::Index at = 0;
  for (std::size_t i = 0; i < records.size(); ++i) {
    engine.cluster_points.push_back(records[i].points);
    engine.groups.push_back({static_cast<int>(i)});
    if (records[i].points.cols() > 0) engine.all_points.middleCols(at, records[i].points.cols()) = records[i].points;
    at += records[i].points.cols();
    engine.point_cluster.insert(engine.point_cluster.end(), static_cast<std::size_t>(records[i].points.cols()),
                                static_cast<int>(i));
  }
  engine.point_group.assign(engine.point_cluster.size(), -1);
  engine.point_tree.build(engine.all_points, 3);
}

// Swallows console output while it lives, also when a stage throws.
struct QuietConsole {
  QuietConsole() { testing::internal::CaptureStdout(); }
  ~QuietConsole() { testing::internal::GetCapturedStdout(); }
  QuietConsole(const QuietConsole&) = delete;
  QuietConsole& operator=(const QuietConsole&) = delete;
};

// The console output of f(); capture ends also when f throws.
template <class F>
std::string console_of(F&& f) {
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (...) {
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

// A bounds box [lo, hi] on every axis.
inline Eigen::MatrixXd box(double lo, double hi) {
  Eigen::MatrixXd b(2, 3);
  b.row(0).setConstant(lo);
  b.row(1).setConstant(hi);
  return b;
}

}  // namespace records_kit
