#pragma once
// Reading a cluster-point file into clusters for local tracing, and joining
// the clusters into one point set.

#include <Eigen/Core>

#include <ostream>
#include <string>
#include <vector>

// Reads "id type x y z shape parent" records until an id cannot be read (or a
// record is cut short). Clusters are delimited by parent -1 alone; each
// coordinate is truncated toward zero. A cluster of 20 to 999 points is kept
// (3 x n, file order); one of 1000 or more is dropped with the line
// path + " have cluster pointnum > 1000." on error_log; smaller ones are
// dropped silently. A coordinate that is not finite or beyond the 32-bit range
// ends the reading like unreadable text. An unreadable file gives no cluster.
std::vector<Eigen::MatrixXi> read_cluster_point_file(const std::string& path,
                                                     std::ostream& error_log);

// joined: 3 x N, the columns of every cluster one after another; labels: the
// cluster index of every column.
void concat_cluster_points(const std::vector<Eigen::MatrixXi>& clusters, Eigen::MatrixXi& joined,
                           std::vector<int>& labels);
