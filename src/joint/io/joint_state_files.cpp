// Writing a joined set as joining-state files, so that a long run can resume
// from a checkpoint. Node links are saved as serial numbers: a node's serial is
// its record number in the node file.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "joint/joint.h"
#include "joint/io/swc_result_file.h"
#include "utility/console_colors.h"

namespace fs = std::filesystem;

namespace {

const char* const kSaveWhere = "Joint::save_res_to_file";

// Every node listed in the set gets the serial of its record, a node listed
// twice only at its first listing (two serials would misdirect the links to
// it). Nodes reached only through links or branch lists keep -1, so a stale
// serial from an earlier save can never name a wrong record.
void number_nodes(const Joint& joint) {
  auto clear = [](virtual_node* n) {
    if (n) n->serial = -1;
  };
  for (const virtual_tree& tree : joint.trees)
    for (virtual_node* n : tree.nodes) {
      if (!n) continue;
      clear(n);
      clear(n->parent);
      clear(n->left);
      clear(n->right);
      clear(n->partner);
      clear(n->parent2);
    }
  for (const phy_tree& pt : joint.skel.phy_trees)
    for (const branch& b : pt.branches)
      for (const auto& entry : b.branch_nodes) clear(entry.first);

  int next = 0;
  for (const virtual_tree& tree : joint.trees)
    for (virtual_node* n : tree.nodes)
      if (n && n->serial == -1) n->serial = next++;
}

// The loader starts a tree at every root record, so each tree must be led by
// exactly one head. Checked before anything changes.
bool heads_loadable(const Joint& joint, const std::string& node_file) {
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    const std::vector<virtual_node*>& heads = joint.trees[i].heads;
    std::string fault;
    if (heads.empty() || heads[0] == nullptr)
      fault = "has no head";
    else if (heads.size() > 1)
      fault = "has " + std::to_string(heads.size()) + " heads";
    if (fault.empty()) continue;
    std::cout << error_in_line(9300, kSaveWhere) << node_file << ": tree " << i << " " << fault << "\n";
    return false;
  }
  return true;
}

// After numbering: a head written with a parent would start no tree, and a
// branch entry without a record would be refused by the loader.
bool records_loadable(const Joint& joint, const std::string& node_file, const fs::path& branch_dir) {
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    const virtual_node* head = joint.trees[i].heads[0];
    if (head->parent == nullptr || head->parent->serial == -1) continue;
    std::cout << error_in_line(9300, kSaveWhere) << node_file << ": the head of tree " << i
              << " hangs from node record " << head->parent->serial << "\n";
    return false;
  }
  for (std::size_t j = 0; j < joint.skel.phy_trees.size(); ++j) {
    const std::vector<branch>& branches = joint.skel.phy_trees[j].branches;
    for (std::size_t b = 0; b < branches.size(); ++b)
      for (const auto& entry : branches[b].branch_nodes) {
        if (entry.first != nullptr && entry.first->serial != -1) continue;
        std::cout << error_in_line(9258, kSaveWhere)
                  << (branch_dir / ("phy_tree" + std::to_string(j) + ".txt")).string() << ": branch " << b
                  << " lists a node in no tree\n";
        return false;
      }
  }
  return true;
}

int link_serial(const virtual_node* link, int error_line) {
  if (!link) return -1;
  if (link->serial == -1) std::cout << error_in_line(error_line, kSaveWhere);
  return link->serial;
}

bool write_branch_file(const phy_tree& tree, const fs::path& path) {
  std::ofstream out;
  if (!open_swc_file(path.string(), out)) return false;
  out << std::fixed << std::setprecision(4);
  out << tree.branches.size() << "\n";
  for (std::size_t b = 0; b < tree.branches.size(); ++b) {
    const branch& br = tree.branches[b];
    out << b << " " << br.pts.cols() << "\n";
    for (Eigen::Index k = 0; k < br.pts.cols(); ++k)
      out << br.pts(0, k) << " " << br.pts(1, k) << " " << br.pts(2, k) << "\n";
    out << "branch_nodes ";
    for (const auto& entry : br.branch_nodes) out << entry.first->serial << " " << entry.second << " ";
    out << "\ncross_pos ";
    for (const auto& kv : br.cross_pos) out << kv.first << " " << kv.second << " ";
    out << "\ncross_pos_v ";
    for (int v : br.cross_pos_v) out << v << " ";
    out << "\n";
  }
  return close_swc_file(out, path.string());
}

void write_node_record(std::ostream& out, const virtual_node* n) {
  out << n->serial << " " << n->branch_idx << " " << n->branch_idx2 << " " << n->pos_idx << " "
      << n->pos_idx2 << " " << n->tree_idx << " " << n->tree_idx2 << " ";
  for (int i = 0; i < 3; ++i) out << n->pos[i] << " ";
  for (int i = 0; i < 3; ++i) out << n->pos2[i] << " ";
  out << n->pt_idx << " " << n->pt_idx2 << " " << n->tree_id << " ";
  if (n->ranges.size() == 2) {
    out << " ";
    for (const Eigen::Vector3d& corner : n->ranges)
      for (int i = 0; i < 3; ++i) out << corner[i] << " ";
  } else {
    out << " -1 -1 -1 -1 -1 -1 ";
  }
  out << link_serial(n->parent, 9314) << " " << link_serial(n->left, 9325) << " "
      << link_serial(n->right, 9336) << " " << link_serial(n->partner, 9346) << " "
      << link_serial(n->parent2, 9358) << " ";
  out << (n->cross_twin ? "1 " : "0 ") << (n->copy_twin ? "1 " : "0 ") << "\n";
  out << "history: ";
  for (const auto& entry : n->history) out << entry.first << " " << entry.second << " ";
  out << "\n";
}

bool write_node_file(const Joint& joint, const fs::path& path) {
  std::ofstream out;
  if (!open_swc_file(path.string(), out)) return false;
  out << std::fixed << std::setprecision(4);
  std::unordered_set<const virtual_node*> written;
  for (std::size_t i = 0; i < joint.trees.size(); ++i) {
    if (i % 300 == 0) std::cout << "Save " << i << std::endl;
    for (const virtual_node* n : joint.trees[i].nodes)
      if (n && written.insert(n).second) write_node_record(out, n);
  }
  return close_swc_file(out, path.string());
}

Eigen::Vector3d corner_of(const std::vector<Eigen::Vector3d>& box, std::size_t c) {
  return c < box.size() ? box[c] : Eigen::Vector3d::Zero();
}

bool write_region_file(const Joint& joint, const fs::path& path) {
  std::ofstream out;
  if (!open_swc_file(path.string(), out)) return false;
  const Eigen::Vector3d lo = corner_of(joint.ranges, 0), hi = corner_of(joint.ranges, 1);
  out << "ranges " << lo.x() << " " << lo.y() << " " << lo.z() << " " << hi.x() << " " << hi.y()
      << " " << hi.z() << "\n";
  out << "range&&intensity " << joint.range_boxes.size() << "\n";
  for (std::size_t k = 0; k < joint.range_boxes.size(); ++k) {
    for (std::size_t c = 0; c < 2; ++c) {
      const Eigen::Vector3d p = corner_of(joint.range_boxes[k], c);
      out << p.x() << " " << p.y() << " " << p.z() << " ";
    }
    out << (k < joint.intensities.size() ? joint.intensities[k] : 0) << "\n";
  }
  out << "signalnum " << joint.signalnum;
  return close_swc_file(out, path.string());
}

}  // namespace

bool Joint::save_res_to_file(std::string branch_dir, std::string node_dir, std::string other_dir,
                             bool write_branches, bool write_nodes, bool write_regions,
                             Joint& joint) {
  const auto start = std::chrono::steady_clock::now();
  const std::string node_file = (fs::path(node_dir) / "virtual_nodes.txt").string();
  if (!heads_loadable(joint, node_file)) return false;
  // Node lists rebuilt from the heads and entries of nodes in no tree dropped,
  // so every saved serial names a saved record.
  remove_stale_branch_nodes(joint);
  number_nodes(joint);
  if (!records_loadable(joint, node_file, branch_dir)) return false;

  if (write_branches) {
    if (!make_result_folder(branch_dir)) return false;
    for (std::size_t j = 0; j < joint.skel.phy_trees.size(); ++j) {
      if (j % 300 == 0) std::cout << "Save " << j << std::endl;
      const fs::path path = fs::path(branch_dir) / ("phy_tree" + std::to_string(j) + ".txt");
      if (!write_branch_file(joint.skel.phy_trees[j], path)) return false;
    }
  }
  if (write_nodes) {
    if (!make_result_folder(node_dir)) return false;
    if (!write_node_file(joint, node_file)) return false;
  }
  if (write_regions) {
    if (!make_result_folder(other_dir)) return false;
    if (!write_region_file(joint, fs::path(other_dir) / "other_infos.txt")) return false;
  }

  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  std::cout << "SAVE temp res in " << ms / 1000 << " s." << std::endl;
  return true;
}
