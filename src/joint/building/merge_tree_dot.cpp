/*
 * Writes a node tree as a Graphviz digraph by splitting each series from the tree walk into
 * consecutive parent-child pairs, with blue edges for left children and red ones for right
 * children.
 */
#include <fstream>
#include <iostream>

#include "joint/merge_tree.h"
#include "joint/walk/tree_series_walk.h"
#include "utility/console_colors.h"

namespace {

void write_name(std::ostream& out, const virtual_node* n) { out << "i" << n->branch_idx << "_p" << n->pt_idx; }

}  // namespace

void Merge_Tree::save_dot(virtual_node* head, std::string path) {
  std::ofstream out(path);
  out << "digraph {" << std::endl;
  for_each_tree_series(
      head, 1,
      [&](virtual_node* start, const std::vector<virtual_node*>& chain, bool) {
        // The start node goes in front so that its link to the first chain node is drawn too.
        std::vector<virtual_node*> nodes{start};
        nodes.insert(nodes.end(), chain.begin(), chain.end());
        write2dot(out, nodes);
      });
  out << "}" << std::endl;
}

void Merge_Tree::write2dot(std::ostream& out, std::vector<virtual_node*> path) {
  for (std::size_t i = 1; i < path.size(); ++i) {
    const virtual_node* a = path[i - 1];
    const virtual_node* b = path[i];
    const char* colour = nullptr;
    if (b->parent == a && a->left == b)
      colour = "blue";
    else if (b->parent == a && a->right == b)
      colour = "red";
    // Parent and child must point at each other; otherwise the pair is reported and its edge left
    // out.
    if (colour == nullptr) {
      std::cout << error_in_line(6384, "Merge_Tree::write2dot");
      continue;
    }
    write_name(out, a);
    out << "->";
    write_name(out, b);
    out << " [color=" << colour << "]" << std::endl;
  }
}
