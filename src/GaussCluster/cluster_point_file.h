#pragma once
// The cluster-point file: one line per voxel of every shape, read by local
// tracing. Each shape is one chain: "%d 1 %lf %lf %lf %d %d" with the running
// id from 1, the voxel's x, y, z, the shape's 0-based position in the list and
// the parent (-1 on a shape's first voxel, else the previous id). An empty
// shape writes nothing but uses up its index.

#include <string>

#include "GaussCluster/cluster_types.h"

// Suffix of every cluster-point file.
constexpr const char* kClusterPointSuffix = "_GMMResult.swc";

// The part of `path` after its last "/".
std::string image_file_name(const std::string& path);
// The part of `path` between its last two "/"; empty without a "/".
std::string image_parent_name(const std::string& path);
// The file name up to its last "." (all of it without a "."), so that
// "a.b.tif" and "a.c.tif" stay apart. A name whose only "." leads keeps it.
std::string image_base_name(const std::string& path);

// Where the cluster-point file of `imagePath` goes: into saveDir/<parent name>
// when that folder exists and the parent name is a real folder name (not empty,
// "." or ".."), otherwise into saveDir itself; the name is base + suffix.
std::string cluster_point_file_path(const std::string& saveDir, const std::string& imagePath);

// Writes the file, replacing an existing one. False when it cannot be created
// or fully written; a partly written file is removed.
bool write_cluster_point_file(const std::string& path, const ShapeList& shapes);
