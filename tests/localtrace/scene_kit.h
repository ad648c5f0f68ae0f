#pragma once
// Small synthetic scenes for the local-tracing tests: voxel clusters shaped as
// rods, plates, a Y and a winding path, a writer of cluster-point files and a
// loader that hands clusters to an engine the way the driver does.

#include "localtrace/connect.h"

#include <Eigen/Core>

#include <filesystem>
#include <string>
#include <vector>

namespace scene_kit {

using Cluster = Eigen::MatrixXi;  // 3 x n voxel coordinates, one column per voxel

// Integer voxels within `radius` of the segment a-b, in z, y, x scan order.
Cluster rod(const Eigen::Vector3d& a, const Eigen::Vector3d& b, double radius);

// Voxels of a flat rectangle: the coordinate on `normal_axis` (0, 1, 2) is
// `level`, the other two run over [lo0, hi0] x [lo1, hi1] (in axis order).
Cluster plate(int normal_axis, int level, int lo0, int hi0, int lo1, int hi1);

// Columns of all parts, in order; a voxel already present is not repeated.
Cluster merge(const std::vector<Cluster>& parts);

// Three rods of `arm` length leaving `centre` at 120 degrees in the z-plane of
// the centre, one cluster each; the arms start `gap` away from the centre.
std::vector<Cluster> y_shape(const Eigen::Vector3d& centre, double arm, double radius,
                             double gap = 1.0);

// `pieces` rods laid end to end along a sine curve in x (amplitude in y),
// each piece `length` long in x; consecutive pieces share their end point.
std::vector<Cluster> winding_path(const Eigen::Vector3d& start, int pieces, double length,
                                  double amplitude, double radius);

// Writes the clusters as a cluster-point file: "id 1 x y z shape parent",
// coordinates with six decimals, parent -1 on the first voxel of a cluster.
void write_cluster_point_file(const std::filesystem::path& path,
                              const std::vector<Cluster>& clusters);

// Loads clusters into an engine as the driver does (joined points, labels).
void load_engine(Connect& engine, const std::vector<Cluster>& clusters);

// A 2 x 3 bounds box [lo, hi] on every axis.
Eigen::MatrixXd box(double lo, double hi);

// A fresh, empty folder under the system temporary folder, unique per call.
std::filesystem::path fresh_temp_dir(const std::string& tag);

}  // namespace scene_kit
