#pragma once
// The local-tracing engine of one cluster-point file and its per-cluster
// record. One engine is built per file, loaded once, taken through its stages
// once each (init_clusters, connect, build_end_tree, match_0_1, final_connect,
// build_skeletons) and destroyed.
//
// End ids: cluster index * 3 + e, with e = 0 / 1 the two tips and e = 2 the
// body. A group is a list of cluster indices traced as one piece; the groups
// partition the clusters.
//
// Fatal broken invariants print their "Connect line ..." text and throw
// StageError (fail_stage); nothing here ends the process.

#include "dataobjects/cl_kdtree.h"

#include <Eigen/Core>

#include <array>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

// (cluster, end) pair; end 0 / 1 a tip, 2 the body where a body is meant.
using ClusterEnd = std::pair<int, int>;

inline int end_id(int cluster, int end) { return cluster * 3 + end; }
inline int end_id_cluster(int id) { return id / 3; }
inline int end_id_end(int id) { return id % 3; }

struct SkeletonWork;  // per-group work record of the skeleton stage

struct ClusterRecord {
  Eigen::MatrixXd points;          // 3 x n, one column per point
  Eigen::Matrix3d shape = Eigen::Matrix3d::Zero();  // ellipsoid shape matrix
  Eigen::Vector3d centre = Eigen::Vector3d::Zero();
  Eigen::Matrix3d axes = Eigen::Matrix3d::Zero();   // column k: axis k * radius k
  Eigen::Vector3d radii = Eigen::Vector3d::Zero();  // column order of axes
  Eigen::Vector3d main_axis = Eigen::Vector3d::Zero();
  int main_index = -1;
  double main_radius = 0.0;
  // end 0 = main_axis, end 1 = -main_axis, pointing out of the cluster
  std::array<Eigen::Vector3d, 2> end_dirs{{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()}};
  std::array<Eigen::Vector3d, 2> end_points{{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()}};
  std::array<ClusterEnd, 2> partner{{ClusterEnd(-1, -1), ClusterEnd(-1, -1)}};
  std::array<std::set<ClusterEnd>, 2> linked_ends;
  std::array<int, 2> border{{-1, -1}};   // 1: end near a face of the bounds box
  std::array<bool, 2> used_ends{{false, false}};
  std::vector<Eigen::Vector3d> skeleton_points;
  Eigen::MatrixXi skeleton_neighbours;   // one row per skeleton point, -1 empty
  int group_index = -1;
  int link_group = -1;
  int link_cluster = -1;
  int link_end = -1;
  double middle_radius = 0.0;
};

// ---- Records of the 0-1 assignment step and the final pass ----------------

// One per group, collected by the assignment step.
struct GroupRecord {
  std::vector<int> members;
  std::vector<ClusterEnd> ends;              // free ends, in order found
  std::vector<Eigen::Vector3d> directions;   // end_dirs of each entry of ends
  double end_gap = 0.0;
};

// One per group, state of the final pass.
struct LinkRecord {
  std::vector<int> members;
  std::set<ClusterEnd> border_free;
  std::set<ClusterEnd> double_linked;
  std::set<ClusterEnd> inner_free;
  std::vector<int> incoming_clusters;
  std::vector<int> incoming_ends;
  int border_free_count = 0;
  int junction_count = 0;
  bool ends_balanced = false;
};

class Connect {
public:
  Connect(std::string name, std::string stem, Eigen::MatrixXd bounds);
  explicit Connect(Eigen::MatrixXd bounds);
  ~Connect();
  Connect(const Connect&) = delete;
  Connect& operator=(const Connect&) = delete;

  // ---- Construction, loading, groups (connect.cpp) ------------------------
  // clusters: per cluster a 3 x n integer matrix (file order); points: all
  // points as doubles, clusters one after another; labels: cluster of each
  // column of points.
  void load_data(const std::vector<Eigen::MatrixXi>& cluster_list, Eigen::MatrixXd points,
                 const std::vector<int>& labels);
  void relabel_points();
  bool check_label_num() const;
  // Per-axis min / max of the record's points, truncated toward zero.
  void cluster_box(const ClusterRecord& record, Eigen::Vector3i& min_corner,
                   Eigen::Vector3i& max_corner) const;
  void resize_results();

  // ---- Cluster initialisation and splitting (cluster_init.cpp) ------------
  // threads: OpenMP worker count of the fitting loop (16 in a run).
  void init_clusters(int threads = 16);
  // 0: spans 3-D; 1 / 2 / 3: flat with normal x / y / z; 4: degenerate.
  static int plane_type(const Eigen::MatrixXd& points);
  // Sum of the radii that are neither the largest nor the smallest (lowest
  // index on ties).
  static double middle_radius_of(const Eigen::Vector3d& radii);
  static void fill_cluster(std::vector<ClusterRecord>& records, int i, const Eigen::MatrixXd& points,
                           const Eigen::Vector3d& centre, const Eigen::Matrix3d& axes,
                           const Eigen::Vector3d& radii, const Eigen::Matrix3d& shape);
  static void add_cluster(std::vector<ClusterRecord>& target, const Eigen::MatrixXd& points,
                          const Eigen::Vector3d& centre, const Eigen::Matrix3d& axes,
                          const Eigen::Vector3d& radii, const Eigen::Matrix3d& shape);
  // Two-component Gaussian split seeded at s0 and s1; halves keep input order.
  // False, halves untouched, when a component has no weight or a (nearly)
  // singular covariance: such a cluster is kept whole.
  static bool split_two_gauss(const Eigen::MatrixXd& points, const Eigen::Vector3d& s0,
                              const Eigen::Vector3d& s1, Eigen::MatrixXd& half0,
                              Eigen::MatrixXd& half1);

  // ---- Stage SWC files (stage_files.cpp) ----------------------------------
  void write_groups(const std::filesystem::path& path) const;
  void write_single(int cluster, const std::filesystem::path& path) const;

  // ---- End adjacency and unique links (lt2) -------------------------------
  void connect();
  void find_adjacent_ends();
  void link_unique_ends();
  // Opens every closed ring of linked clusters at its weakest link.
  void break_rings();
  bool direction_ok(int a, int b) const;
  void link_ends(int a, int b);
  void relabel_groups();
  void merge_paired_groups(const std::vector<int>& pairs, std::vector<std::vector<int>>& lists);
  // The clusters of each list of groups, the groups' members in list order.
  std::vector<std::vector<int>> group_members(const std::vector<std::vector<int>>& lists) const;
  void grow_component(const Eigen::MatrixXd& cost, double threshold, std::vector<int>& remaining,
                      std::vector<int>& component, int seed);
  void build_end_tree();

  // ---- Final connection pass (lt2) ----------------------------------------
  void final_connect();
  void mark_border_ends();
  int find_link_candidate(const Eigen::Vector3d& p, const Eigen::Vector3d& d, int cluster);

  // ---- Link costs (lt2) ---------------------------------------------------
  double angle_cost(const ClusterEnd& a, const ClusterEnd& b);
  double end_cost(const ClusterEnd& a, const ClusterEnd& b);
  double match_cost(const ClusterEnd& a, const ClusterEnd& b);
  double match_angle_cost(const ClusterEnd& a, const ClusterEnd& b);
  double cluster_gap(int a, int b);
  // The cluster gap where the end distance lies in (near_low, 5) or (10, 12),
  // otherwise the end distance itself.
  double touching_distance(const ClusterEnd& a, const ClusterEnd& b, double end_distance, double near_low);
  void fill_costs(const std::vector<ClusterEnd>& ends, Eigen::MatrixXd& cost);
  void closest_skeleton_points(int a, int b, int& i, int& j) const;

  // ---- 0-1 assignment step (lt2) ------------------------------------------
  bool match_0_1();
  // free_ends and group_records of the current groups (each must have
  // exactly two free ends) and the cost matrix over those ends.
  void collect_group_ends();
  bool solve_group(Eigen::MatrixXd& cost, double threshold, std::vector<int>& rows,
                   std::vector<int>& cols, const std::vector<ClusterEnd>& ends);
  void check_paths();
  void group_paths(SkeletonWork& work, const std::vector<int>& group);

  // ---- Skeletons and SWC output (lt3) -------------------------------------
  bool skeletonize_cluster(ClusterRecord& record, int index);
  // Skeletonises every cluster and writes the summary file; false when the
  // summary file could not be written. A cluster whose growth fails is listed
  // in skel_failed and its group is left out; the other groups are written.
  bool build_skeletons(const std::string& prefix);
  std::vector<int> skel_failed;  // clusters whose skeleton growth failed
  // Clusters (also in skel_failed) whose box was too large for a voxel mask.
  std::vector<int> skel_unmasked;

  // ---- Cross-over route (lt3) ---------------------------------------------
  void write_ellipsoids(const std::string& folder);
  void detect_crossovers();
  void group_crossovers(int i, int e, const Eigen::Vector3d& point);
  void group_crossovers_by_cost();
  void candidate_pairs(const Eigen::MatrixXd& cost, double threshold, std::vector<int>& rows,
                       std::vector<int>& cols, const std::vector<ClusterEnd>& ends);
  void write_crossovers(const std::string& cross_folder, const std::string& points_folder,
                        const std::string& centre_folder);

  // ---- State ---------------------------------------------------------------
  std::string name;
  std::string stem;
  int cluster_count = 0;
  std::vector<Eigen::MatrixXd> cluster_points;   // per cluster 3 x n
  std::vector<int> link_pairs;                   // flat, two per join
  std::vector<ClusterRecord> clusters;
  std::vector<std::vector<int>> groups;
  std::vector<std::vector<int>> group_copy;
  std::vector<std::vector<int>> crossover_groups;
  Eigen::MatrixXd all_points;                    // 3 x N
  Eigen::MatrixXd costs;
  std::vector<int> row_match;
  std::vector<int> col_match;
  std::vector<int> point_cluster;                // N
  std::vector<int> point_group;                  // N
  std::vector<int> end_tree_cluster;             // 3C
  Eigen::MatrixXd end_tree_points;               // 3 x 3C: centre, end 0, end 1
  cl_kdtree point_tree;
  cl_kdtree end_tree;
  std::vector<std::set<int>> end_adjacency;      // 3C, by end id
  std::vector<ClusterEnd> free_ends;
  std::vector<GroupRecord> group_records;
  std::vector<LinkRecord> link_records;
  Eigen::MatrixXd bounds;                        // 2 x 3: row 0 minima, row 1 maxima
  std::vector<std::vector<Eigen::Vector3d>> skel_points;
  std::vector<Eigen::MatrixXi> skel_neighbours;
  std::vector<std::vector<int>> skel_degrees;
  std::vector<int> skel_sizes;
};
