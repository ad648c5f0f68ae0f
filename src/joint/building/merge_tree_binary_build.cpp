// Branch list to binary node tree: every branch hangs at a node position of
// its parent branch; nodes sit at those positions and at branch ends.

#include <deque>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "joint/building/branch_attachment.h"
#include "joint/io/debug_folder.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace {

constexpr const char* kWhere = "Merge_Tree::build_binary_tree_structure";

// Holds references to the branch list and region, so it must not outlive them. Nodes are placed by
// ordinal in cross_pos_v, which therefore has to be rebuilt before the first node is made.
struct NodeMaker {
  std::vector<branch>& branches;
  const std::vector<Eigen::Vector3d>& region;
  int tree;

  // A node at ordinal `ordinal` of branch `b` under `parent`.
  virtual_node* make(int b, int ordinal, virtual_node* parent) const {
    const branch& on = branches[static_cast<std::size_t>(b)];
    const Eigen::Vector3d position = on.node_pos(ordinal);  // checks the ordinal
    virtual_node* n = node_arena().make(b, ordinal, on.cross_pos_v[static_cast<std::size_t>(ordinal)],
                                        parent, position);
    n->ranges = region;
    n->pt_ptr = on.node_pos_pointer(ordinal);
    n->tree_idx = tree;
    return n;
  }

  // The node's second attachment: point 0 (ordinal 0) of branch g.
  void attach_second(virtual_node* n, int g) const {
    const branch& on = branches[static_cast<std::size_t>(g)];
    n->branch_idx2 = g;
    n->pos_idx2 = 0;
    n->pt_idx2 = 0;
    n->pos2 = on.node_pos(0);
    n->pt_ptr2 = on.node_pos_pointer(0);
    n->tree_idx2 = tree;
  }
};

// Root and left child on branch 0.
virtual_node* make_root_pair(const NodeMaker& maker, virtual_node*& left) {
  virtual_node* root = maker.make(0, 0, nullptr);
  left = maker.make(0, 1, root);
  root->left = left;
  return root;
}

[[noreturn]] void fail_broken_maps(const branch& b, const virtual_node* node) {
  std::ostringstream text;
  std::size_t place = 0;
  for (const auto& entry : b.cross_pos) {
    text << "CHECK " << entry.first << " ";
    text << (place < b.cross_pos_v.size() ? b.cross_pos_v[place] : -1) << " ";
    ++place;
  }
  text << "\n" << static_cast<const void*>(node) << "\n";
  print_branch(text, b) << "\n";
  text << error_in_line(209, kWhere);
  fail_stage(text.str());
}

}  // namespace

// Works in two phases: first each child branch is entered in its parent's cross_pos, which maps a
// point index to the branch hanging there or to -1, then a queue turns these maps into linked
// nodes. If branch 1 hangs at point 4 of a 10-point branch 0, that map becomes {0: -1, 4: 1, 9:
// -1}. The caller's branches keep the filled maps.
virtual_node* Merge_Tree::build_binary_tree_structure(std::vector<branch>& branches, bool multi_branch,
                                                      std::vector<Eigen::Vector3d> region) {
  const int J = static_cast<int>(branches.size());
  if (J == 0) fail_stage(error_in_line(54, kWhere));
  const int T = branches[0].tree_id;
  const NodeMaker maker{branches, region, T};

  if (!multi_branch) {
    branch& b = branches[0];
    // Assignment overwrites whatever was stored at the two ends, so neither end node leads on to
    // another branch.
    b.cross_pos[0] = -1;
    b.cross_pos[static_cast<int>(b.pts.cols()) - 1] = -1;
    b.rebuild_cross_pos_v();
    virtual_node* left = nullptr;
    return make_root_pair(maker, left);
  }

  int continuations = 0;
  for (int d = 1; d < J; ++d) {
    const BranchAttachment at = resolve_attachment(branches, d);
    if (at.error_line != 0) fail_stage(error_in_line(at.error_line, kWhere));
    branch& parent = branches[static_cast<std::size_t>(at.parent)];
    const int point_count = static_cast<int>(parent.pts.cols());
    // The probe sees the keys taken by earlier branches, so list order decides which of two
    // branches meeting at one point gets it and which is shifted.
    const int key = probe_free_key(parent.cross_pos, at.point, point_count);
    // A key past the parent's end would put a node beyond the branch.
    if (key < 0) fail_stage(error_in_line(93, kWhere));
    parent.cross_pos[key] = d;
    if (key == point_count - 1) ++continuations;
  }
  for (branch& b : branches) {
    // Unlike an assignment, emplace leaves an existing entry alone, so a branch already attached
    // at an end point is kept. The ordinals are rebuilt only afterwards, once all keys are
    // present.
    b.cross_pos.emplace(0, -1);
    b.cross_pos.emplace(static_cast<int>(b.pts.cols()) - 1, -1);
    b.rebuild_cross_pos_v();
  }

  virtual_node* left = nullptr;
  virtual_node* root = make_root_pair(maker, left);
  std::deque<virtual_node*> queue{left};
  // The root itself is never queued, so a branch attached at point 0 of branch 0 has to be linked
  // here as its right child.
  const auto root_side = branches[0].cross_pos.find(0);
  if (root_side != branches[0].cross_pos.end() && root_side->second != -1) {
    const int g = root_side->second;
    virtual_node* right = maker.make(g, 1, root);
    root->right = right;
    maker.attach_second(root, g);
    queue.push_back(right);
    std::cout << error_in_line(158, kWhere);
  }

  long taken = 0;
  while (!queue.empty()) {
    virtual_node* front = queue.front();
    ++taken;
    const branch& b = branches[static_cast<std::size_t>(front->branch_idx)];
    const int o = front->pos_idx;
    // Goes from the node's ordinal to its point index and from there to the branch hanging at that
    // point.
    const int value = b.cross_pos.at(b.cross_pos_v[static_cast<std::size_t>(o)]);
    if (o == static_cast<int>(b.cross_pos_v.size()) - 1) {
      queue.pop_front();
      if (value != -1) {  // a branch continues this one
        virtual_node* next = maker.make(value, 1, front);
        front->left = next;
        maker.attach_second(front, value);
        queue.push_back(next);
      }
      continue;
    }
    // A position between the two ends exists only because a branch hangs there, so -1 means the
    // maps are inconsistent and building stops.
    if (value == -1) fail_broken_maps(b, front);
    virtual_node* next = maker.make(front->branch_idx, o + 1, front);
    front->left = next;
    maker.attach_second(front, value);
    // The side branch starts at ordinal 1 because its ordinal 0 is the front node itself, recorded
    // just above as the second attachment.
    virtual_node* side = maker.make(value, 1, front);
    front->right = side;
    queue.front() = next;  // follow the series on at once
    queue.push_back(side);
  }

  // Each branch beyond the first adds two queued nodes, or one if it continues its parent's end,
  // which continuations makes up for. With two branches, a side attachment queues 3 nodes, and an
  // end attachment queues 2 plus 1 continuation; both match 2 * 2 - 1. A mismatch is only
  // reported, and the root is still returned.
  const long expected = 2L * J - 1;
  if (taken + continuations != expected) {
    std::cout << "{" << blue << "tree id " << T << reset << std::endl;
    std::cout << taken + continuations << " " << expected << "}" << std::endl;
    const std::filesystem::path folder = existing_debug_folder();
    if (!folder.empty()) save_dot(root, (folder / "1.dot").string());
    std::cout << error_in_line(241, kWhere);
  }
  return root;
}
