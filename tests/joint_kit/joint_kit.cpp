/*
 * Builds SWC point tables, turns them into Joint sets through the Merge_Tree builders, and dumps
 * or checks the links that result. A table becomes branches, then phy_trees, then one virtual_tree
 * of nodes per phy_tree; index_joint is a separate step for tests that need the skeleton index.
 * The nodes live in the process-wide arena, so dumps and checks must run before an ArenaReset
 * clears it. The dumps give nodes numbers instead of addresses, which lets a test compare the text
 * before and after an edit.
 */
#include "joint_kit/joint_kit.h"

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "joint/walk/tree_series_walk.h"
#include "test_support/temp_test_folder.h"
#include "utility/stage_error.h"

ArenaReset::ArenaReset() {
  node_arena().clear();
  joint_param().restore_defaults();
}

ArenaReset::~ArenaReset() {
  node_arena().clear();
  joint_param().restore_defaults();
}

void expect_stage_error(const std::function<void()>& call, const std::string& printed) {
  testing::internal::CaptureStdout();
  bool thrown = false;
  std::string message;
  try {
    call();
  } catch (const StageError& e) {
    thrown = true;
    message = e.what();
  }
  // The capture ends before the two checks, so their own failure messages go to the real console
  // and not into the compared text.
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(thrown) << "no StageError; printed:\n" << out;
  EXPECT_EQ(out, printed);
}

std::string captured_output(const std::function<void()>& call) {
  testing::internal::CaptureStdout();
  try {
    call();
  } catch (...) {
    // Ends the capture on the way out of a throw too: gtest allows one stdout capture at a time,
    // so an open one would break the next test that captures.
    testing::internal::GetCapturedStdout();
    throw;
  }
  return testing::internal::GetCapturedStdout();
}

namespace {

// Nodes reached from `start` through every link, numbered in discovery order.
struct NodeNumbering {
  std::unordered_map<const virtual_node*, int> number;
  // Mirror of `number`: order[i] is the node numbered i. Output is written from this vector, never
  // by iterating the hash map, so it does not depend on node addresses.
  std::vector<const virtual_node*> order;

  // Breadth-first search over the links. Start nodes take the first numbers in the order given,
  // skipping nulls and repeats.
  explicit NodeNumbering(const std::vector<virtual_node*>& start) {
    std::deque<const virtual_node*> queue;
    auto visit = [&](const virtual_node* n) {
      // A node is numbered when it is queued, not when it is taken out, so a node reached by
      // several links enters the queue once and link cycles end.
      if (n == nullptr || number.count(n)) return;
      number[n] = static_cast<int>(order.size());
      order.push_back(n);
      queue.push_back(n);
    };
    for (const virtual_node* n : start) visit(n);
    while (!queue.empty()) {
      const virtual_node* n = queue.front();
      queue.pop_front();
      // The order of this list fixes the numbering. A node reached only through parent2 still gets
      // its own line, although dump does not print that link.
      for (const virtual_node* m : {n->parent.get(), n->left.get(), n->right.get(), n->partner, n->parent2}) visit(m);
    }
  }

  // at() throws for a node that was never numbered. Within dump this cannot happen, since the
  // search has visited every link it prints.
  std::string name(const virtual_node* n) const {
    return n == nullptr ? std::string("-") : "n" + std::to_string(number.at(n));
  }

  std::string dump() const {
    std::ostringstream out;
    for (const virtual_node* n : order) {
      out << name(n) << " (b" << n->branch_idx << " p" << n->pt_idx << "): parent "
          << name(n->parent) << " left " << name(n->left) << " right " << name(n->right)
          << " partner " << name(n->partner) << "\n";
    }
    return out.str();
  }
};

}  // namespace

std::string link_dump(const std::vector<virtual_node*>& start_nodes) {
  return NodeNumbering(start_nodes).dump();
}

std::string link_dump(const std::vector<virtual_tree>& trees) {
  std::vector<virtual_node*> start;
  for (const virtual_tree& t : trees) {
    // Heads go in before nodes, so numbering begins at the first head of tree 0. Nodes that no
    // link reaches still get a line because the node lists are start points as well.
    start.insert(start.end(), t.heads.begin(), t.heads.end());
    start.insert(start.end(), t.nodes.begin(), t.nodes.end());
  }
  const NodeNumbering numbering(start);
  std::ostringstream out;
  out << numbering.dump();
  for (std::size_t t = 0; t < trees.size(); ++t) {
    out << "tree " << t << " heads";
    for (const virtual_node* h : trees[t].heads) out << " " << numbering.name(h);
    out << "\n";
  }
  return out.str();
}

std::string list_dump(const std::vector<virtual_tree>& trees) {
  std::ostringstream out;
  // The link dump alone would miss a change that only reorders a list or rewrites tree_id or
  // head_index; the lines added below show it.
  out << link_dump(trees);
  for (std::size_t t = 0; t < trees.size(); ++t) {
    out << "list " << t << ":";
    for (const virtual_node* n : trees[t].nodes)
      out << " b" << n->branch_idx << "p" << n->pt_idx << "/" << n->tree_id << "/" << n->head_index;
    out << "\n";
  }
  return out.str();
}

virtual_node* make_node(int branch_index, int point_index, int tree_index) {
  virtual_node* n = node_arena().make();
  n->tree_idx = tree_index;
  n->branch_idx = branch_index;
  n->pt_idx = point_index;
  return n;
}

void link_left(virtual_node* parent, virtual_node* child) {
  parent->left = child;
  child->parent = parent;
}

void link_right(virtual_node* parent, virtual_node* child) {
  parent->right = child;
  child->parent = parent;
}

virtual_node* link_series(const std::vector<virtual_node*>& nodes) {
  // Starts at 1 because each step links a node to the one before it. A single node comes back
  // without a new link, and an empty list gives null.
  for (std::size_t i = 1; i < nodes.size(); ++i) link_left(nodes[i - 1], nodes[i]);
  return nodes.empty() ? nullptr : nodes.front();
}

Eigen::MatrixXd swc_table(const std::vector<Eigen::Vector3d>& points, const std::vector<int>& parents) {
  std::vector<int> ids(points.size());
  for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<int>(i) + 1;
  return swc_table(points, parents, ids);
}

Eigen::MatrixXd swc_table(const std::vector<Eigen::Vector3d>& points, const std::vector<int>& parents,
                          const std::vector<int>& ids) {
  const Eigen::Index n = static_cast<Eigen::Index>(points.size());
  Eigen::MatrixXd table(7, n);
  for (Eigen::Index c = 0; c < n; ++c) {
    const std::size_t i = static_cast<std::size_t>(c);
    // Fills one column from top to bottom in SWC row order. The at() calls throw when ids or
    // parents is shorter than points.
    table.col(c) << ids.at(i), 0, points[i].x(), points[i].y(), points[i].z(), 1, parents.at(i);
  }
  return table;
}

namespace {

// A trunk of `trunk` points at (i, 0, 0) and one side of `side` points at
// (at, k, 0) whose first point hangs on trunk point `at`.
Eigen::MatrixXd trunk_with_side(int trunk, int side, int at) {
  std::vector<Eigen::Vector3d> points;
  std::vector<int> parents;
  for (int i = 0; i < trunk; ++i) {
    points.emplace_back(i, 0, 0);
    // Ids are one-based, so the number i is the id of point i - 1, the predecessor on the trunk.
    parents.push_back(i == 0 ? -1 : i);
  }
  for (int k = 1; k <= side; ++k) {
    points.emplace_back(at, k, 0);
    // Side point k has id trunk + k. With trunk 30 and at 14, the first side point (id 31) gets
    // parent 15, the id of trunk point 14, and the second (id 32) gets parent 31.
    parents.push_back(k == 1 ? at + 1 : trunk + k - 1);
  }
  return swc_table(points, parents);
}

}  // namespace

// With a side of 0 points the second loop never runs, so the last argument has no effect.
Eigen::MatrixXd line_table() { return trunk_with_side(30, 0, 0); }

Eigen::MatrixXd y_table() { return trunk_with_side(30, 15, 14); }

Eigen::MatrixXd out_of_preorder_table() {
  return swc_table({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 2, 0}, {3, 0, 0}, {4, 0, 0}},
                   {-1, 1, 2, 2, 4, 3, 6});
}

Eigen::MatrixXd hfl_table() { return trunk_with_side(21, 9, 10); }

Eigen::MatrixXd crossing_fork_table() {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int k = -15; k <= 15; ++k) {
    pts.push_back({32, double(k), 0});
    // After the push, pts.size() is the id of the point just added, so one less is its
    // predecessor: at k = -14 the size is 2 and the parent 1.
    parents.push_back(k == -15 ? -1 : static_cast<int>(pts.size()) - 1);
  }
  for (int k = 33; k <= 45; ++k) {
    pts.push_back({double(k), 0, 0});
    // The trunk starts at k = -15, so its point at k = 0 is the sixteenth and has id 16. The next
    // side point, k = 34, has id 33 and parent 32.
    parents.push_back(k == 33 ? 16 : static_cast<int>(pts.size()) - 1);
  }
  return swc_table(pts, parents);
}

namespace {

// Works through `lists` as a queue that grows at its end. Ids count only the trees made: lists A,
// empty, B with first_id 3 give A id 3 and B id 4, and a piece split from A comes after B with id
// 5.
std::vector<phy_tree> as_phy_trees(std::vector<std::vector<branch>> lists, int first_id) {
  std::vector<phy_tree> trees;
  // Uses an index because the push_back below can reallocate `lists`, which would invalidate an
  // iterator or reference.
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (lists[i].empty()) continue;
    // Must come before the next line, which moves the branches out of lists[i].
    std::vector<std::vector<branch>> split = Merge_Tree::split_crowded_branches(lists[i]);
    trees.emplace_back(std::move(lists[i]), first_id + static_cast<int>(trees.size()));
    // A split-off piece may be crowded itself: it goes through the same check.
    for (std::vector<branch>& piece : split) lists.push_back(std::move(piece));
  }
  return trees;
}

}  // namespace

// The table is taken by value, so the builder works on a copy and the caller's matrix stays as it
// was. When no branches come out, the result is an empty vector.
std::vector<phy_tree> build_phy_trees(Eigen::MatrixXd table, int first_id) {
  std::vector<branch> branches;
  Merge_Tree::build_tree_structure(table, branches);
  std::vector<std::vector<branch>> lists;
  lists.push_back(std::move(branches));
  return as_phy_trees(std::move(lists), first_id);
}

std::vector<phy_tree> build_phy_trees_clipped(Eigen::MatrixXd table, const std::vector<Eigen::Vector3d>& box,
                                              int first_id) {
  std::vector<std::vector<branch>> lists;
  Merge_Tree::build_tree_structure2(table, lists, box);
  return as_phy_trees(std::move(lists), first_id);
}

Joint build_joint(const std::vector<Eigen::MatrixXd>& tables) {
  Eigen::Vector3d lo = Eigen::Vector3d::Zero();
  Eigen::Vector3d hi = Eigen::Vector3d::Zero();
  // Marks that lo and hi are still placeholders. Without it the origin would be drawn into every
  // box: a rod from x = 5 to 9 would get a lower x of 0. If all tables are empty, the box stays a
  // point at the origin.
  bool first = true;
  for (const Eigen::MatrixXd& t : tables) {
    // A table without points has no minimum or maximum to take.
    if (t.cols() == 0) continue;
    // Rows 2 to 4 hold x, y and z. For crossing_fork_table the box becomes (32, -15, 0) to (45,
    // 15, 0).
    const Eigen::Matrix3Xd pts = t.middleRows(2, 3);
    lo = first ? Eigen::Vector3d(pts.rowwise().minCoeff()) : Eigen::Vector3d(lo.cwiseMin(pts.rowwise().minCoeff()));
    hi = first ? Eigen::Vector3d(pts.rowwise().maxCoeff()) : Eigen::Vector3d(hi.cwiseMax(pts.rowwise().maxCoeff()));
    first = false;
  }
  return build_joint(tables, {lo, hi});
}

namespace {

// Node trees over the set's phy_trees, built in place so that node point
// pointers refer to the branches held by the set.
void build_node_trees(Joint& set, const std::vector<Eigen::Vector3d>& region) {
  for (phy_tree& tree : set.skel.phy_trees) {
    virtual_node* root =
        Merge_Tree::build_binary_tree_structure(tree.branches, tree.branches.size() > 1, region);
    set.trees.emplace_back(root);
    // Renumbers the tree with its own position in set.trees, which is why it follows the emplace.
    Merge_Tree::Update_nodes(set.trees.back(), static_cast<int>(set.trees.size()) - 1, "");
  }
}

}  // namespace

Joint build_joint(const std::vector<Eigen::MatrixXd>& tables, const std::vector<Eigen::Vector3d>& region) {
  Joint set;
  set.ranges = region;
  for (const Eigen::MatrixXd& t : tables) {
    set.signalnum += static_cast<int>(t.cols());
    // The size is read once per table, before its trees are added, so ids run on across tables and
    // match each tree's index in skel.phy_trees.
    for (phy_tree& tree : build_phy_trees(t, static_cast<int>(set.skel.phy_trees.size())))
      set.skel.phy_trees.push_back(std::move(tree));
  }
  // Runs after the last table, so phy_trees no longer grows once nodes point into its branches.
  build_node_trees(set, region);
  return set;
}

Joint build_joint_clipped(const std::vector<Eigen::MatrixXd>& tables, const std::vector<Eigen::Vector3d>& box) {
  Joint set;
  set.ranges = box;
  for (const Eigen::MatrixXd& t : tables) {
    // Counts every point of the table, including those outside the box.
    set.signalnum += static_cast<int>(t.cols());
    for (phy_tree& tree : build_phy_trees_clipped(t, box, static_cast<int>(set.skel.phy_trees.size())))
      set.skel.phy_trees.push_back(std::move(tree));
  }
  build_node_trees(set, box);
  return set;
}

Eigen::MatrixXd rod_table(const Eigen::Vector3d& start, const Eigen::Vector3d& step, int points) {
  std::vector<Eigen::Vector3d> pts;
  std::vector<int> parents;
  for (int i = 0; i < points; ++i) {
    // Computed from the start each time, so rounding does not build up along the rod. Step (2, 0,
    // 0) from the origin with 3 points gives x = 0, 2, 4 and parents -1, 1, 2.
    pts.push_back(start + i * step);
    parents.push_back(i == 0 ? -1 : i);
  }
  return swc_table(pts, parents);
}

void index_joint(Joint& joint) {
  for (const virtual_tree& tree : joint.trees) Merge_Tree::insert_tree_nodes(joint.skel, tree);
  Joint::combine_data_new(joint);
}

std::vector<virtual_node*> all_tree_nodes(const Joint& joint) {
  std::vector<virtual_node*> nodes;
  for (const virtual_tree& tree : joint.trees) nodes.insert(nodes.end(), tree.nodes.begin(), tree.nodes.end());
  return nodes;
}

// The ASSERT lines leave only this function; the calling test goes on. Nodes in `before` must
// still be alive, since a failure message reads their indexes.
void expect_set_invariants(const Joint& joint, const std::vector<virtual_node*>& before) {
  std::map<const virtual_node*, int> seen;
  for (std::size_t t = 0; t < joint.trees.size(); ++t) {
    const virtual_tree& tree = joint.trees[t];
    ASSERT_FALSE(tree.heads.empty()) << "tree " << t << " has no head";
    ASSERT_NE(tree.heads[0], nullptr) << "tree " << t;
    EXPECT_EQ(tree.heads[0]->parent, nullptr) << "first head of tree " << t << " has a parent";
    for (const virtual_node* n : tree.nodes) {
      // Counts listings over all trees, so a node listed twice in one tree fails below just like
      // one shared by two trees.
      ++seen[n];
      if (n->partner != nullptr) {
        EXPECT_EQ(n->partner->partner, n) << "partner not mutual in tree " << t;
      }
    }
  }
  for (const virtual_node* n : before) {
    const auto it = seen.find(n);
    EXPECT_TRUE(it != seen.end() && it->second == 1)
        << "node (" << n->tree_idx << ", " << n->branch_idx << ", " << n->pt_idx << ") lies in "
        << (it == seen.end() ? 0 : it->second) << " trees";
  }
}

namespace {

std::string node_name(const virtual_node* n) {
  std::ostringstream s;
  s << "node (" << n->tree_idx << ", " << n->branch_idx << ", " << n->pt_idx << ")";
  return s.str();
}

// The nodes the writers' walk from `head` writes: the head, then every
// series entry its predecessor counts as a child (an entry that does not
// count ends the writers' series there).
std::set<const virtual_node*> written_from(virtual_node* head) {
  std::set<const virtual_node*> written{head};
  // The series passed in leaves out its start node, which is why the head is put into the set
  // beforehand. The walk throws StageError on an endless cycle, and expect_every_node_written
  // turns that into a test failure.
  for_each_tree_series(head, 1, [&](virtual_node* start, const std::vector<virtual_node*>& series, bool) {
    const virtual_node* prev = start;
    for (const virtual_node* n : series) {
      // For a series a, b, c where b's parent is not a, only a is added: c is left out even if its
      // parent is b.
      if (n->parent != prev) break;
      written.insert(n);
      prev = n;
    }
  });
  return written;
}

}  // namespace

void expect_every_node_written(const Joint& joint) {
  std::map<const virtual_node*, std::size_t> writer_tree;
  for (std::size_t t = 0; t < joint.trees.size(); ++t) {
    const virtual_tree& tree = joint.trees[t];
    if (tree.heads.empty() || tree.heads[0] == nullptr) {
      if (!tree.nodes.empty()) ADD_FAILURE() << "tree " << t << " lists nodes but has no head to write them from";
      continue;
    }
    virtual_node* head = tree.heads[0];
    if (counted_right(head) != nullptr)
      ADD_FAILURE() << "first head of tree " << t << " has a second child, which no writer visits";
    std::set<const virtual_node*> written;
    try {
      written = written_from(head);
    } catch (const StageError& e) {
      ADD_FAILURE() << "the writers' walk of tree " << t << " does not end: " << e.what();
      // Only this tree is given up; the remaining trees are still checked.
      continue;
    }
    for (const virtual_node* n : written) {
      // emplace keeps the first tree that wrote the node. `written` is a set, so a clash here is
      // always between two different trees.
      const auto [it, first] = writer_tree.emplace(n, t);
      if (!first) ADD_FAILURE() << node_name(n) << " is written with tree " << it->second << " and with tree " << t;
    }
    std::size_t unwritten = 0;
    const virtual_node* example = nullptr;
    for (const virtual_node* n : tree.nodes) {
      if (written.count(n) != 0) continue;
      if (++unwritten == 1) example = n;
    }
    if (unwritten > 0)
      ADD_FAILURE() << "tree " << t << " lists " << unwritten << " nodes the writers never reach, "
                    << node_name(example) << " among them";
  }
}

std::size_t written_line_count(const Joint& joint) {
  // Declared before the stream, so it is destroyed after the file has been closed.
  const TempTestFolder folder("qm_written_lines_");
  const std::filesystem::path file = folder.path() / "all.swc";
  captured_output([&] { Merge_Tree::save_all_series(joint.skel, joint, file.string(), 0); });
  std::ifstream in(file);
  std::size_t lines = 0;
  // Blank lines are not counted. A file that cannot be opened gives 0, because the first getline
  // fails.
  for (std::string line; std::getline(in, line);) lines += line.empty() ? 0 : 1;
  return lines;
}

void root_inside_branch(Joint& joint, int t, int point) {
  virtual_tree& tree = joint.trees[static_cast<std::size_t>(t)];
  virtual_node* end = Merge_Tree::series_tail(tree.heads[0]);
  ASSERT_NE(end, nullptr);
  branch& br = joint.skel.phy_trees[static_cast<std::size_t>(end->tree_idx)].branches[static_cast<std::size_t>(end->branch_idx)];
  // Has to use the old pt_idx, so it comes before the end node is moved. The entry for the old end
  // is dropped and one for `point` is entered in its place.
  br.cross_pos.erase(end->pt_idx);
  br.cross_pos[point] = -1;
  br.rebuild_cross_pos_v();
  end->pt_idx = point;
  end->pos = br.pts.col(point);
  // Points are stored column by column with three doubles each, so point 4 starts at offset 12.
  // Index, position and pointer must all name the same point.
  end->pt_ptr = br.pts.data() + 3 * point;
  Joint::reverse_to_head(end);
  // The mark is passed on before heads[0] is overwritten, while the old head can still be reached
  // through it.
  end->is_main = tree.heads[0]->is_main;
  tree.heads[0]->is_main = false;
  tree.heads[0] = end;
  Joint::Update_all_nodes(joint.trees, "");
}
