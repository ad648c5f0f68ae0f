/*
 * Turns the clusters and their groups into one summary SWC file of skeleton trees.
 * Connect::build_skeletons skeletonises the clusters first, then handles the groups one by one:
 * join_group merges the cluster skeletons of a group into a single node graph, and trace_branches
 * cuts that graph into branches between ends and junctions. build_key_tree and build_paths order
 * the branches outward from a root end. set_trees, smooth_branches, build_node_matrix and
 * write_swc must then run in this order, as each uses what the one before left in the
 * GaussSkeleton. A running row offset keeps the ids of different groups apart in the file.
 */
#include "localtrace/connect.h"
#include "localtrace/gauss_skeleton.h"
#include "localtrace/local_tracing_params.h"

#include <Eigen/Dense>
#include <omp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// Negative like the -1 of a removed link, so first_neighbour in trace_branches skips both kinds
// with a single e >= 0 test.
constexpr int kEmptySlot = -100000;

// Writes `value` at `column` of `row`, widening the row with empty slots.
void put(std::vector<int>& row, int column, int value) {
  if (column < 0) return;
  if (static_cast<int>(row.size()) <= column) row.resize(static_cast<std::size_t>(column) + 1, kEmptySlot);
  row[static_cast<std::size_t>(column)] = value;
}

} // namespace

// The parts are joined as plain text, so output_root has to end with its own separator: "out/" and
// stem "a" give "out/Skeleton/a.swc", or "out/Skeleton/a_new_cost.swc" when use_angle_cost is off.
std::string summary_skeleton_path() {
  const LocalTracingParams& p = local_tracing_params();
  return p.output_root + "Skeleton/" + p.file_stem + (p.use_angle_cost ? ".swc" : "_new_cost.swc");
}

// Renumbers the nodes of the group's clusters into one range, in the order of work.clusters, then
// adds the links between clusters and traces the result. A table row lists the neighbours of a
// node and degrees counts them, so a change to one needs the same change to the other. One tree is
// appended to trees on every call, even when no cluster of the group is valid.
void GaussSkeleton::join_group(std::vector<Tree_skeleton>& trees, const SkeletonWork& work,
                               const std::vector<std::vector<Eigen::Vector3d>>& skel_points,
                               const std::vector<Eigen::MatrixXi>& skel_neighbours,
                               const std::vector<std::vector<int>>& skel_degrees,
                               const std::vector<int>& skel_sizes) {
  const int count = static_cast<int>(skel_sizes.size());
  const auto valid = [&](int c) {
    return c >= 0 && c < count && c < static_cast<int>(skel_points.size()) &&
           c < static_cast<int>(skel_neighbours.size()) && c < static_cast<int>(skel_degrees.size());
  };
  // Running sums of the cluster sizes: sizes 3 and 5 give {0, 3, 8}, so node 2 of the second
  // cluster becomes node 5. An invalid cluster counts as 0 nodes but keeps its entry, which leaves
  // offset[q] lined up with work.clusters[q].
  std::vector<int> offset(1, 0);
  for (int c : work.clusters) offset.push_back(offset.back() + (valid(c) ? skel_sizes[static_cast<std::size_t>(c)] : 0));
  const int d = offset.back();

  std::vector<Eigen::Vector3d> positions;
  std::vector<int> degrees;
  std::vector<std::vector<int>> table(static_cast<std::size_t>(d));
  positions.reserve(static_cast<std::size_t>(d));
  degrees.reserve(static_cast<std::size_t>(d));
  for (std::size_t q = 0; q < work.clusters.size(); ++q) {
    const int c = work.clusters[q];
    if (!valid(c)) continue;
    const auto& pts = skel_points[static_cast<std::size_t>(c)];
    const auto& nb = skel_neighbours[static_cast<std::size_t>(c)];
    const auto& deg = skel_degrees[static_cast<std::size_t>(c)];
    const int size = skel_sizes[static_cast<std::size_t>(c)];
    for (int i = 0; i < size; ++i) {
      // A missing position or degree is filled with zero rather than skipped, because a skipped
      // node would shift the numbers of all nodes after it away from the offsets.
      positions.push_back(i < static_cast<int>(pts.size()) ? pts[static_cast<std::size_t>(i)] : Eigen::Vector3d::Zero());
      degrees.push_back(i < static_cast<int>(deg.size()) ? deg[static_cast<std::size_t>(i)] : 0);
      if (i >= nb.rows()) continue;
      for (int j = 0; j < nb.cols(); ++j) {
        const int e = nb(i, j);
        if (e >= 0 && e < size) put(table[static_cast<std::size_t>(offset[q] + i)], j, e + offset[q]);
      }
    }
  }

  const auto position_of = [&](int c) -> int {
    const auto it = std::find(work.clusters.begin(), work.clusters.end(), c);
    return it == work.clusters.end() ? -1 : static_cast<int>(it - work.clusters.begin());
  };
  // A link holds cluster, node, cluster, node, with node numbers local to their cluster. With
  // offsets {0, 3, 8}, a link from node 2 of the first cluster to node 4 of the second joins nodes
  // 2 and 7.
  for (const auto& link : work.links) {
    const int qa = position_of(link[0]);
    const int qb = position_of(link[2]);
    if (qa < 0 || qb < 0) continue;
    const int size_a = offset[static_cast<std::size_t>(qa) + 1] - offset[static_cast<std::size_t>(qa)];
    const int size_b = offset[static_cast<std::size_t>(qb) + 1] - offset[static_cast<std::size_t>(qb)];
    // An invalid cluster has size 0, so this range test also rejects its links.
    if (link[1] < 0 || link[1] >= size_a || link[3] < 0 || link[3] >= size_b) continue;
    const int a = offset[static_cast<std::size_t>(qa)] + link[1];
    const int b = offset[static_cast<std::size_t>(qb)] + link[3];
    // The neighbours that grow() stores fill columns 0 to degree - 1, so the degree is the next
    // free column: a node with two neighbours takes the new one in column 2. Without the
    // increments below, a second link at the same node would overwrite this one and classify_nodes
    // would miss junctions made by links.
    put(table[static_cast<std::size_t>(b)], degrees[static_cast<std::size_t>(b)], a);
    put(table[static_cast<std::size_t>(a)], degrees[static_cast<std::size_t>(a)], b);
    ++degrees[static_cast<std::size_t>(b)];
    ++degrees[static_cast<std::size_t>(a)];
  }

  Tree_skeleton tree;
  trace_branches(positions, table, degrees, tree);
  trees.push_back(std::move(tree));
}

// Sorts nodes by degree: 1 is an end, 3 or more a junction. Nodes of degree 2 are inner points of
// branches, and those of degree 0 get no key either. The ends take the first key numbers, and
// key_of in trace_branches, the root choice in build_key_tree and the loop over ends in
// build_paths all depend on that order.
void GaussSkeleton::classify_nodes(const std::vector<Eigen::Vector3d>& positions, const std::vector<int>& degrees,
                                   Tree_skeleton& tree, std::vector<int>& ends, std::vector<int>& junctions) {
  ends.clear();
  junctions.clear();
  for (std::size_t i = 0; i < degrees.size(); ++i) {
    if (degrees[i] == 1) ends.push_back(static_cast<int>(i));
    else if (degrees[i] > 2) junctions.push_back(static_cast<int>(i));
  }
  tree.key_nodes.clear();
  int index = 0;
  for (const std::vector<int>* list : {&ends, &junctions})
    for (int node : *list) {
      SkeletonKeyNode key;
      key.index = index++;
      key.kind = list == &ends ? 1 : 0;
      key.position = positions[static_cast<std::size_t>(node)];
      tree.key_nodes.push_back(std::move(key));
    }
}

// Walks from key node to key node and removes each link as it is used, so that a link belongs to
// one branch at most. The links are removed from a copy of the table, while degrees keeps the
// original counts that the visit tests compare against.
void GaussSkeleton::trace_branches(const std::vector<Eigen::Vector3d>& positions,
                                   const std::vector<std::vector<int>>& table, const std::vector<int>& degrees,
                                   Tree_skeleton& tree) {
  std::vector<int> ends, junctions;
  classify_nodes(positions, degrees, tree, ends, junctions);
  const int nodes = static_cast<int>(degrees.size());
  std::vector<int> key_of(static_cast<std::size_t>(nodes), -1);
  for (std::size_t k = 0; k < ends.size(); ++k) key_of[static_cast<std::size_t>(ends[k])] = static_cast<int>(k);
  for (std::size_t k = 0; k < junctions.size(); ++k)
    key_of[static_cast<std::size_t>(junctions[k])] = static_cast<int>(ends.size() + k);

  std::vector<std::vector<int>> work = table;
  std::vector<int> visits(static_cast<std::size_t>(nodes), 0);
  std::vector<int> starts = ends;
  starts.insert(starts.end(), junctions.begin(), junctions.end());
  const auto is_end = [&](int n) { return degrees[static_cast<std::size_t>(n)] == 1; };
  const auto is_key = [&](int n) { return key_of[static_cast<std::size_t>(n)] >= 0; };
  const auto unlink = [&](int a, int b) {
    for (int& e : work[static_cast<std::size_t>(a)])
      if (e == b) e = -1;
    for (int& e : work[static_cast<std::size_t>(b)])
      if (e == a) e = -1;
  };
  const auto first_neighbour = [&](int n) {
    for (int e : work[static_cast<std::size_t>(n)])
      if (e >= 0) return e;
    return -1;
  };
  const auto drop_start = [&](int n) {
    const auto it = std::find(starts.begin(), starts.end(), n);
    if (it != starts.end()) starts.erase(it);
  };

  tree.branches.clear();
  // Ends come before junctions in starts, so branches that touch an end are traced first and those
  // between junctions are left for later. Key 0 is therefore the start of the first walk whenever
  // there is an end.
  while (!starts.empty()) {
    int cur = starts.front();
    ++visits[static_cast<std::size_t>(cur)];
    // An end is finished after one start. A junction gets one visit for each walk that leaves or
    // reaches it, so it is used up when the count equals its degree: one of degree 3 goes after
    // the third visit.
    if (is_end(cur) || visits[static_cast<std::size_t>(cur)] == degrees[static_cast<std::size_t>(cur)])
      drop_start(cur);
    int next = first_neighbour(cur);
    // In a path with just two ends, the second end is still in starts after the first walk but has
    // lost its only link, and the tracing stops here.
    if (next < 0) break;
    std::vector<int> path{cur};
    for (int steps = 0;;) {
      path.push_back(next);
      ++visits[static_cast<std::size_t>(next)];
      // Both directions are cleared before the next neighbour is looked up, otherwise the walk
      // would turn straight back to the node it came from.
      unlink(cur, next);
      if (is_key(next)) {
        SkeletonBranch branch;
        branch.start_key = key_of[static_cast<std::size_t>(path.front())];
        branch.end_key = key_of[static_cast<std::size_t>(next)];
        for (int n : path) branch.points.push_back(positions[static_cast<std::size_t>(n)]);
        branch.point_count = static_cast<int>(path.size());
        const int id = static_cast<int>(tree.branches.size());
        // The branch is entered at both of its keys. branch_ids and neighbour_keys are filled in
        // pairs, since build_key_tree finds the branch to a parent by the position of that parent
        // in neighbour_keys.
        SkeletonKeyNode& s = tree.key_nodes[static_cast<std::size_t>(branch.start_key)];
        s.branch_ids.push_back(id);
        s.neighbour_keys.push_back(branch.end_key);
        SkeletonKeyNode& t = tree.key_nodes[static_cast<std::size_t>(branch.end_key)];
        t.branch_ids.push_back(id);
        t.neighbour_keys.push_back(branch.start_key);
        tree.branches.push_back(std::move(branch));
        if (!is_end(next) && visits[static_cast<std::size_t>(next)] == degrees[static_cast<std::size_t>(next)])
          drop_start(next);
        break;
      }
      const int following = first_neighbour(next);
      cur = next;
      next = following;
      ++steps;
      // Graphs that are not trees: a walk that cannot go on or runs too long is given up.
      if (next < 0 || steps >= nodes) break;
    }
  }
  tree.junction_count = static_cast<int>(junctions.size());
  tree.end_count = static_cast<int>(ends.size());
  build_key_tree(tree);
  build_paths(tree);
}

// Breadth-first search from key 0 that fills parent, depth and parent branch. With ends 0, 1, 2
// around junction 3, key 3 gets parent 0 and depth 1, then keys 1 and 2 get parent 3 and depth 2.
void GaussSkeleton::build_key_tree(Tree_skeleton& tree) {
  const int K = static_cast<int>(tree.key_nodes.size());
  tree.key_tree = Eigen::MatrixXi::Constant(4, K, -1);
  if (K == 0) return;
  for (int i = 0; i < K; ++i) {
    tree.key_tree(0, i) = i;
    // A tree of K keys is at most K - 1 deep, so this value cannot be taken for the depth of a
    // possible parent.
    tree.key_tree(2, i) = K + 1;
  }
  tree.key_tree(1, 0) = -1;
  tree.key_tree(2, 0) = 0;
  std::vector<bool> reached(static_cast<std::size_t>(K), false);
  reached[0] = true;
  std::vector<int> frontier = tree.key_nodes[0].neighbour_keys;
  for (int h = 0; !frontier.empty(); ++h) {
    std::vector<int> next;
    for (int t : frontier) {
      const SkeletonKeyNode& key = tree.key_nodes[static_cast<std::size_t>(t)];
      int parent = -1;
      // Among several neighbours at depth h the lowest key number wins, so the result does not
      // depend on the order in which the branches were traced.
      for (int nk : key.neighbour_keys)
        if (tree.key_tree(2, nk) == h && (parent < 0 || nk < parent)) parent = nk;
      if (parent < 0) continue;  // not a tree: no neighbour one level up
      tree.key_tree(1, t) = parent;
      tree.key_tree(2, t) = h + 1;
      for (std::size_t p = 0; p < key.neighbour_keys.size(); ++p)
        if (key.neighbour_keys[p] == parent) {
          tree.key_tree(3, t) = key.branch_ids[p];
          break;
        }
      reached[static_cast<std::size_t>(t)] = true;
      for (int nk : key.neighbour_keys)
        if (!reached[static_cast<std::size_t>(nk)]) next.push_back(nk);
    }
    frontier = std::move(next);
  }
}

// Climbs from each end toward the root until it meets a branch that an earlier chain has used, so
// no branch is laid out twice. With branches 0, 1, 2 running from ends 0, 1, 2 to junction 3, end
// 2 yields the chain {0, 2} and end 1 the chain {1}.
void GaussSkeleton::build_paths(Tree_skeleton& tree) {
  tree.paths.clear();
  const int E = tree.end_count;
  if (E == 0 || tree.key_tree.cols() == 0) return;
  std::vector<int> todo;
  for (int i = 0; i < E; ++i) todo.push_back(i);
  std::vector<bool> used(tree.branches.size(), false);
  const auto branch_up = [&](int key) { return tree.key_tree(3, key); };
  while (!todo.empty()) {
    // Taken from the back, so the highest end comes first. Its chain finds no used branch and runs
    // up to the root, which is what build_node_matrix expects of the first chain.
    const int a = todo.back();
    todo.pop_back();
    const int first = branch_up(a);
    if (first < 0) continue;  // the root, or a key not reached from it
    std::vector<int> chain{first};
    used[static_cast<std::size_t>(first)] = true;
    int c = tree.key_tree(1, a);
    while (c > 0) {
      const int b = branch_up(c);
      if (b < 0 || used[static_cast<std::size_t>(b)]) break;
      chain.push_back(b);
      used[static_cast<std::size_t>(b)] = true;
      c = tree.key_tree(1, c);
    }
    if (c == 0) {
      const auto it = std::find(todo.begin(), todo.end(), 0);
      if (it != todo.end()) todo.erase(it);
    }
    // Collected from the end upward, but rows need a parent before its children, so the chain is
    // turned to run away from the root.
    std::reverse(chain.begin(), chain.end());
    tree.paths.push_back(std::move(chain));
  }
}

// The list is copied, so smoothing changes the joiner's own trees and not the caller's.
void GaussSkeleton::set_trees(const std::vector<Tree_skeleton>& list) {
  trees = std::make_shared<std::vector<Tree_skeleton>>(list);
}

// Least-squares smoothing of the inner points with both end points fixed, so branches still meet
// at their key nodes. It weighs small second differences against staying near the old positions.
// Evenly spaced points on a straight line come out unchanged, apart from rounding.
void GaussSkeleton::smooth_branch(std::vector<Eigen::Vector3d>& points) {
  const int n = static_cast<int>(points.size());
  if (n < 6) return;
  const int m = n - 2;
  // The upper m rows ask for u(i-1) - 2u(i) + u(i+1) = 0, the lower m rows for u(i) to equal the
  // old coordinate. Six points give m = 4 and an 8 x 4 matrix. The lower identity block also keeps
  // the normal matrix positive definite, so the solve has one solution.
  Eigen::MatrixXd A = Eigen::MatrixXd::Zero(2 * m, m);
  for (int i = 0; i < m; ++i) {
    if (i > 0) A(i, i - 1) = 1.0;
    A(i, i) = -2.0;
    if (i + 1 < m) A(i, i + 1) = 1.0;
    A(m + i, i) = 1.0;
  }
  const Eigen::MatrixXd normal = A.transpose() * A;
  const Eigen::LDLT<Eigen::MatrixXd> solver(normal);
  for (int axis = 0; axis < 3; ++axis) {
    Eigen::VectorXd b = Eigen::VectorXd::Zero(2 * m);
    // The fixed end points are known values, so their terms of the first and last difference rows
    // move to the right-hand side with a minus sign.
    b(0) = -points[0](axis);
    b(m - 1) = -points[static_cast<std::size_t>(n - 1)](axis);
    for (int i = 0; i < m; ++i) b(m + i) = points[static_cast<std::size_t>(i + 1)](axis);
    const Eigen::VectorXd u = solver.solve(A.transpose() * b);
    for (int i = 0; i < m; ++i) points[static_cast<std::size_t>(i + 1)](axis) = u(i);
  }
}

void GaussSkeleton::smooth_branches() {
  if (!trees) return;
  for (Tree_skeleton& tree : *trees)
    for (SkeletonBranch& branch : tree.branches)
      if (branch.point_count > 5) smooth_branch(branch.points);
}

// Lays the branches out as SWC rows along the paths of build_paths. key_id holds the row id of a
// key node already laid out; ids start at 1, so 0 means not yet. flipped records whether a branch
// was laid out against its stored direction.
void GaussSkeleton::build_node_matrix() {
  if (!trees) return;
  for (const Tree_skeleton& tree : *trees) {
    // Rows are appended; a row's default parent is the row before it. For a
    // tree the count is the sum of (points - 2) over the branches plus the key nodes.
    std::vector<Eigen::Matrix<double, 1, 7>> rows;
    const auto add_row = [&](const Eigen::Vector3d& p) {
      const double i = static_cast<double>(rows.size());
      Eigen::Matrix<double, 1, 7> row;
      row << i + 1, 0, p.x(), p.y(), p.z(), 0, i;
      rows.push_back(row);
    };
    std::vector<bool> flipped(tree.branches.size(), false);
    std::vector<int> key_id(tree.key_nodes.size(), 0);
    const auto branch_at = [&](int t) -> const SkeletonBranch& { return tree.branches[static_cast<std::size_t>(t)]; };
    // Appends the branch's points from the second on (reversed when flipped).
    const auto add_tail = [&](const SkeletonBranch& b, bool flip) {
      // The first point is the key node that the previous branch or an earlier chain has already
      // written, so adding it again would duplicate the node.
      const int n = static_cast<int>(b.points.size());
      for (int k = 1; k < n; ++k) add_row(b.points[static_cast<std::size_t>(flip ? n - 1 - k : k)]);
    };
    for (std::size_t c = 0; c < tree.paths.size(); ++c) {
      const std::vector<int>& chain = tree.paths[c];
      for (std::size_t k = 0; k < chain.size(); ++k) {
        const int t = chain[k];
        const SkeletonBranch& b = branch_at(t);
        if (b.points.empty()) continue;
        if (c == 0 && k == 0) {
          for (const Eigen::Vector3d& p : b.points) add_row(p);
          // The first walk of trace_branches started at key 0, so this branch already runs away
          // from the root and needs no flip. Its first row has no parent.
          rows[0](6) = -1;
          key_id[static_cast<std::size_t>(b.start_key)] = 1;
          key_id[static_cast<std::size_t>(b.end_key)] = static_cast<int>(rows.size());
          continue;
        }
        bool flip;
        const std::size_t first_row = rows.size();
        if (k > 0) {
          const int u = chain[k - 1];
          const SkeletonBranch& ub = branch_at(u);
          // The branch must begin at the key where the previous one stopped, which is the previous
          // end_key, or its start_key if that one was flipped. A branch stored from end 2 to
          // junction 3 that follows one ending at 3 is therefore reversed.
          flip = (!flipped[static_cast<std::size_t>(u)] && b.start_key != ub.end_key) ||
                 (flipped[static_cast<std::size_t>(u)] && b.start_key != ub.start_key);
          add_tail(b, flip);
        } else {
          // A later chain starts at a key that is already laid out. If that is not start_key it
          // must be end_key, and the branch is reversed.
          flip = key_id[static_cast<std::size_t>(b.start_key)] == 0;
          add_tail(b, flip);
          // The default parent would be the tip of the previous chain, so the first new row is
          // tied to the row of the shared key instead: if junction 3 is row 4, its parent is 4. A
          // branch of one point adds no row to correct.
          if (rows.size() > first_row)
            rows[first_row](6) = key_id[static_cast<std::size_t>(flip ? b.end_key : b.start_key)];
        }
        flipped[static_cast<std::size_t>(t)] = flip;
        key_id[static_cast<std::size_t>(flip ? b.start_key : b.end_key)] = static_cast<int>(rows.size());
      }
    }
    node_matrix.resize(static_cast<Eigen::Index>(rows.size()), 7);
    for (std::size_t i = 0; i < rows.size(); ++i) node_matrix.row(static_cast<Eigen::Index>(i)) = rows[i];
  }
}

// Adds offset to ids and parents, then moves it past the rows written: after a group of 8 rows,
// row 1 of the next group becomes 9. The root's -1 is a marker and not an id, so it stays as it
// is.
void GaussSkeleton::write_swc(std::ostream& out, int& offset) const {
  out.setf(std::ios::fixed, std::ios::floatfield);
  out.precision(3);
  for (Eigen::Index i = 0; i < node_matrix.rows(); ++i) {
    const int id = static_cast<int>(node_matrix(i, 0));
    const int parent = static_cast<int>(node_matrix(i, 6));
    out << id + offset << ' ' << static_cast<int>(node_matrix(i, 1)) << ' ' << node_matrix(i, 2) << ' '
        << node_matrix(i, 3) << ' ' << node_matrix(i, 4) << ' ' << static_cast<int>(node_matrix(i, 5)) << ' '
        << (parent == -1 ? -1 : parent + offset) << '\n';
  }
  offset += static_cast<int>(node_matrix.rows());
}

// A cluster that fails is noted in skel_failed and does not stop the others. Returns false only
// when the summary file cannot be opened or written, so an image without a usable group still
// succeeds with an empty file.
bool Connect::build_skeletons(const std::string& prefix) {
  resize_results();
  omp_set_num_threads(16);
  skel_failed.clear();
  skel_unmasked.clear();
  std::vector<bool> failed(clusters.size(), false);
  for (std::size_t i = 0; i < clusters.size(); ++i)
    if (!skeletonize_cluster(clusters[i], static_cast<int>(i))) {
      failed[i] = true;
      skel_failed.push_back(static_cast<int>(i));
    }

  std::ofstream summary(summary_skeleton_path(), std::ios::out | std::ios::trunc);
  if (!summary) return false;
  int offset = 0;
  bool single_folder_made = false;
  for (std::size_t j = 0; j < groups.size(); ++j) {
    const std::vector<int>& group = groups[j];
    // A group holding a cluster that could not be skeletonised is skipped whole.
    if (std::any_of(group.begin(), group.end(), [&](int c) {
          // The range test comes first, so that failed is not read with an index outside it.
          return c < 0 || c >= static_cast<int>(failed.size()) || failed[static_cast<std::size_t>(c)];
        }))
      continue;
    if (group.empty()) continue;
    SkeletonWork work;
    group_paths(work, group);
    // A single node has no ends and so no branches or rows, and would vanish from the summary. It
    // goes to a file of its own, named after the group index j, in a folder made when the first
    // such group turns up.
    if (work.clusters.size() == 1 && skel_sizes[static_cast<std::size_t>(work.clusters[0])] == 1) {
      if (!single_folder_made) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(prefix), ec);
        single_folder_made = true;
      }
      write_single(work.clusters[0], prefix + "/" + std::to_string(j) + ".swc");
      continue;
    }
    GaussSkeleton joiner;
    std::vector<Tree_skeleton> trees;
    joiner.join_group(trees, work, skel_points, skel_neighbours, skel_degrees, skel_sizes);
    joiner.set_trees(trees);
    joiner.smooth_branches();
    joiner.build_node_matrix();
    joiner.write_swc(summary, offset);
  }
  summary.close();
  // Checked after close, because buffered rows may fail to reach the disk only at that point.
  return !summary.fail();
}
