/*
 * Builds joint sets ready for searching. Node lists are entered for each tree first, and the
 * skeleton is indexed last, so that the index covers the final branch points.
 */
#include "connection_fixtures.h"

#include "joint/walk/series_turn_check.h"

Joint searchable_set(const std::vector<Eigen::MatrixXd>& tables, const std::vector<Eigen::Vector3d>& region) {
  Joint set = build_joint(tables, region);
  for (const virtual_tree& t : set.trees) Merge_Tree::insert_tree_nodes(set.skel, t);
  captured_output([&] { Joint::combine_data_new(set); });
  return set;
}

Joint head_flag_target_set(const Eigen::Vector3d& source_start, const Eigen::Vector3d& source_step) {
  Joint set = build_joint({rod_table({0, 0, 0}, {1, 0, 0}, 30), rod_table(source_start, source_step, 20)},
                          wide_region());
  branch& a = set.skel.phy_trees[0].branches[0];
  Eigen::Matrix3Xd longer(3, 45);
  for (int i = 0; i < 45; ++i) longer.col(i) = Eigen::Vector3d(i, 0, 0);
  a.pts = longer;
  for (const virtual_tree& t : set.trees) Merge_Tree::insert_tree_nodes(set.skel, t);
  // Turned while the nodes still end at point 29, so that end becomes the head; the renumbering
  // after it brings ids and lists into line.
  set.trees[0].heads[0] = turn_series_to_end(set.trees[0].heads[0]);
  Joint::Update_all_nodes(set.trees, "");
  captured_output([&] { Joint::combine_data_new(set); });
  return set;
}
