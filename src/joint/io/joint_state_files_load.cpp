// Reading joining-state files back into a set. The files come from disk, so
// every count, index and serial is checked before use; a failure names the
// file and the item and leaves the caller's set as it was, because the load
// fills a fresh set and hands it over only when everything was read.

#include <charconv>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "joint/joint.h"
#include "joint/model/joint_param.h"
#include "joint/model/node_arena.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

namespace fs = std::filesystem;

namespace {

const char* const kLoadWhere = "Joint::load_res_from_file";

// Control does not come back from here, so callers use the parsed values right after a check
// without an else branch.
[[noreturn]] void fail_load(int line, const std::string& file, const std::string& item) {
  fail_stage(error_in_line(line, kLoadWhere) + file + ": " + item + "\n");
}

// The whole token must be used up: "12x", "3.0" and "+5" are refused, as is a number too large for
// an int.
bool parse_int(const std::string& token, int& value) {
  const char* end = token.data() + token.size();
  const auto result = std::from_chars(token.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

// Accepts "nan" and "inf" as well as ordinary numbers, so a coordinate that parses need not be
// finite. The decimal point does not depend on the locale.
bool parse_double(const std::string& token, double& value) {
  const char* end = token.data() + token.size();
  const auto result = std::from_chars(token.data(), end, value);
  return result.ec == std::errc() && result.ptr == end;
}

// Tokens are split at any whitespace, line ends included, so a value missing from one line is
// taken from the next. Where line ends matter, read_keyword_line is used instead.
bool next_int(std::istream& in, int& value) {
  std::string token;
  return static_cast<bool>(in >> token) && parse_int(token, value);
}

bool next_double(std::istream& in, double& value) {
  std::string token;
  return static_cast<bool>(in >> token) && parse_double(token, value);
}

// Stops at the first bad coordinate, so on false `p` may be only partly filled.
bool next_point(std::istream& in, Eigen::Vector3d& p) {
  return next_double(in, p.x()) && next_double(in, p.y()) && next_double(in, p.z());
}

void skip_line(std::istream& in) { in.ignore(std::numeric_limits<std::streamsize>::max(), '\n'); }

// The next line must start with exactly `keyword`; the integers after it go to
// `values`. False for another first word or a word that is not an integer.
bool read_keyword_line(std::istream& in, const char* keyword, std::vector<int>& values) {
  std::string line;
  if (!std::getline(in, line)) return false;
  std::istringstream words(line);
  std::string word;
  // An empty line has no first word and fails, while a keyword with nothing after it succeeds with
  // empty `values`, which is how an empty list is stored.
  if (!(words >> word) || word != keyword) return false;
  values.clear();
  while (words >> word) {
    int v = 0;
    if (!parse_int(word, v)) return false;
    values.push_back(v);
  }
  return true;
}

bool is_point_of(int index, const branch& br) { return index >= 0 && index < br.pts.cols(); }

// Containers grow as entries arrive, so a count far beyond the file fails at
// its first missing entry instead of reserving memory for it.
phy_tree read_branch_file(const fs::path& path) {
  const std::string file = path.string();
  std::ifstream in(path);
  if (!in) fail_load(8738, file, "cannot be opened");
  int count = 0;
  if (!next_int(in, count) || count < 0) fail_load(8744, file, "branch count");

  phy_tree tree;
  for (int b = 0; b < count; ++b) {
    const std::string item = "branch " + std::to_string(b);
    int index = -1, n = -1;
    // The stored index must match the position in the file, so a missing or repeated branch is
    // noticed at its header.
    if (!next_int(in, index) || !next_int(in, n) || index != b || n < 0)
      fail_load(8754, file, item + " header");
    std::vector<Eigen::Vector3d> points;
    for (long long k = 0; k < n; ++k) {
      Eigen::Vector3d p;
      if (!next_point(in, p)) fail_load(8763, file, item + " point " + std::to_string(k));
      points.push_back(p);
    }
    // The token reads stop before the line end of the last point, or of the header when n is 0.
    // Without this skip the next getline would return that remainder and the keyword check would
    // fail.
    skip_line(in);
    branch br;
    br.pts.resize(3, static_cast<Eigen::Index>(points.size()));
    for (std::size_t k = 0; k < points.size(); ++k) br.pts.col(static_cast<Eigen::Index>(k)) = points[k];

    std::vector<int> values;
    // The list holds pairs of node serial and point index: "4 0 9 12" puts node 4 at point 0 and
    // node 9 at point 12, which needs at least 13 points. Only the point index can be checked
    // here, because the nodes are not read yet.
    bool ok = read_keyword_line(in, "branch_nodes", values) && values.size() % 2 == 0;
    for (std::size_t k = 1; ok && k < values.size(); k += 2) ok = is_point_of(values[k], br);
    if (!ok) fail_load(8777, file, item + " branch_nodes");
    // Kept as numbers until build_node_relationship can turn them into pointers.
    br.branch_nodes_serial = values;

    ok = read_keyword_line(in, "cross_pos", values) && values.size() % 2 == 0;
    // Here the point index comes first in each pair, the reverse of branch_nodes, so the check
    // starts at 0. The second number is taken as it is.
    for (std::size_t k = 0; ok && k < values.size(); k += 2) ok = is_point_of(values[k], br);
    if (!ok) fail_load(8791, file, item + " cross_pos");
    for (std::size_t k = 0; k < values.size(); k += 2) br.cross_pos.emplace(values[k], values[k + 1]);

    ok = read_keyword_line(in, "cross_pos_v", values);
    for (std::size_t k = 0; ok && k < values.size(); ++k) ok = is_point_of(values[k], br);
    if (!ok) fail_load(8803, file, item + " cross_pos_v");
    br.cross_pos_v = values;

    tree.branches.push_back(std::move(br));
  }
  return tree;
}

// An attachment index of -1 is unset; a set one must name what was loaded.
bool attachment_ok(const std::vector<phy_tree>& trees, int tree, int br, int pos, int pt) {
  if (tree < -1 || br < -1 || pos < -1 || pt < -1) return false;
  // Without a tree, the remaining indexes are held only to the lower bound of -1.
  if (tree == -1) return true;
  if (tree >= static_cast<int>(trees.size())) return false;
  if (br == -1) return pos == -1 && pt == -1;
  if (br >= static_cast<int>(trees[tree].branches.size())) return false;
  const branch& b = trees[tree].branches[br];
  // `pt` counts points and `pos` counts entries of cross_pos_v: a branch with 50 points and 3 such
  // entries allows `pt` up to 49 and `pos` up to 2.
  return (pt == -1 || is_point_of(pt, b)) &&
         (pos == -1 || pos < static_cast<int>(b.cross_pos_v.size()));
}

// In the order of link_serials, which write_node_record and build_node_relationship share; used
// for messages only.
const char* const kLinkNames[5] = {"parent", "left", "right", "partner", "parent2"};

// Returns the nodes so that a node's index equals its serial, which lets later steps look up a
// link by indexing. Links are still serials on return, and each tree is known only by its root.
std::vector<virtual_node*> read_node_file(const std::string& file, const std::vector<phy_tree>& phy_trees,
                                          std::vector<virtual_tree>& trees) {
  std::ifstream in(file);
  if (!in) fail_load(8817, file, "cannot be opened");
  std::vector<virtual_node*> nodes;
  for (;;) {
    in >> std::ws;
    // Whitespace is dropped before the peek, so blank space at the end of the file does not start
    // a record that would then be reported as cut short.
    if (in.peek() == std::char_traits<char>::eof()) break;
    const std::string item = "node record " + std::to_string(nodes.size());
    virtual_node* node = node_arena().make();
    if (!Joint::read_node(node, in)) fail_load(8817, file, item + " cut short");
    if (node->serial != static_cast<int>(nodes.size()))
      fail_load(8817, file, item + " has serial " + std::to_string(node->serial));
    if (!attachment_ok(phy_trees, node->tree_idx, node->branch_idx, node->pos_idx, node->pt_idx) ||
        !attachment_ok(phy_trees, node->tree_idx2, node->branch_idx2, node->pos_idx2, node->pt_idx2))
      fail_load(8817, file, item + " attachment outside the loaded branches");
    nodes.push_back(node);
  }
  // Links are checked in a second pass because a record may name one that comes later. With 10
  // records, the accepted range is -1 to 9.
  const int count = static_cast<int>(nodes.size());
  for (std::size_t k = 0; k < nodes.size(); ++k)
    for (int l = 0; l < 5; ++l) {
      const int s = nodes[k]->link_serials[l];
      if (s < -1 || s >= count)
        fail_load(8817, file, "node record " + std::to_string(k) + " " + kLinkNames[l] + " serial " +
                                  std::to_string(s));
    }
  // Every root starts the next tree: a root naming another tree would be
  // neither its own tree nor in one, and its nodes would vanish unseen.
  for (std::size_t k = 0; k < nodes.size(); ++k) {
    virtual_node* node = nodes[k];
    if (node->link_serials[0] != -1) continue;
    // Roots must appear in tree order: the first carries tree_id 0, the next 1, so tree_id is also
    // the tree's index in `trees`.
    if (node->tree_id != static_cast<int>(trees.size()))
      fail_load(8817, file, "node record " + std::to_string(k) + " is a root of tree " +
                                std::to_string(node->tree_id) + " where tree " + std::to_string(trees.size()) +
                                " comes next");
    trees.emplace_back(node);
  }
  return nodes;
}

// Every record must hang in a tree: reached from a tree's root through
// children that name their parent, as the node lists are rebuilt later. A
// record outside (a parent that does not list it, a ring of parents) would
// be loaded and then lost without a word.
void expect_every_record_in_a_tree(const std::string& file, const std::vector<virtual_node*>& nodes,
                                   const std::vector<virtual_tree>& trees) {
  // Follows node pointers, so build_node_relationship must have run first. An explicit stack keeps
  // deep trees from using up the call stack.
  std::unordered_set<const virtual_node*> reached;
  std::vector<virtual_node*> stack;
  for (const virtual_tree& tree : trees) stack.push_back(tree.heads[0]);
  while (!stack.empty()) {
    virtual_node* n = stack.back();
    stack.pop_back();
    // A node met a second time is not expanded again, so the walk ends even if children form a
    // ring.
    if (!reached.insert(n).second) continue;
    if (virtual_node* c = counted_left(n)) stack.push_back(c);
    if (virtual_node* c = counted_right(n)) stack.push_back(c);
  }
  for (std::size_t k = 0; k < nodes.size(); ++k)
    if (reached.count(nodes[k]) == 0) fail_load(8817, file, "node record " + std::to_string(k) + " is in no tree");
}

void read_region_file(const std::string& file, Joint& joint) {
  std::ifstream in(file);
  if (!in) fail_load(8846, file, "cannot be opened");
  std::string word;
  // Sections may come in any order and unknown words are skipped. A section that is absent leaves
  // that field of the fresh set at its initial value.
  while (in >> word) {
    if (word == "ranges") {
      Eigen::Vector3d lo, hi;
      if (!next_point(in, lo) || !next_point(in, hi)) fail_load(8858, file, "ranges");
      joint.ranges = {lo, hi};
    } else if (word == "range&&intensity") {
      int m = -1;
      if (!next_int(in, m) || m < 0) fail_load(8875, file, "range&&intensity count");
      // A repeated section replaces the earlier one. Both lists are filled together, so box k and
      // intensity k belong to each other.
      joint.range_boxes.clear();
      joint.intensities.clear();
      for (int k = 0; k < m; ++k) {
        Eigen::Vector3d lo, hi;
        int label = 0;
        if (!next_point(in, lo) || !next_point(in, hi) || !next_int(in, label))
          fail_load(8875, file, "range&&intensity box " + std::to_string(k));
        joint.range_boxes.push_back({lo, hi});
        joint.intensities.push_back(label);
      }
    } else if (word == "signalnum") {
      if (!next_int(in, joint.signalnum)) fail_load(8884, file, "signalnum");
    }
  }
}

}  // namespace

// Reads the fields in the order write_node_record writes them, so the two must change together. On
// false the node is left partly filled, and read_node_file then fails the load.
bool Joint::read_node(virtual_node* node, std::istream& in) {
  int* const head_ints[7] = {&node->serial,  &node->branch_idx, &node->branch_idx2, &node->pos_idx,
                             &node->pos_idx2, &node->tree_idx,   &node->tree_idx2};
  for (int* v : head_ints)
    if (!next_int(in, *v)) return false;
  if (!next_point(in, node->pos) || !next_point(in, node->pos2)) return false;
  if (!next_int(in, node->pt_idx) || !next_int(in, node->pt_idx2) || !next_int(in, node->tree_id))
    return false;
  Eigen::Vector3d lo, hi;
  if (!next_point(in, lo) || !next_point(in, hi)) return false;
  // A node saved without a two-corner box was written as six -1 values and comes back with both
  // corners at -1, not with an empty list.
  node->ranges = {lo, hi};
  for (int& s : node->link_serials)
    if (!next_int(in, s)) return false;
  int cross = 0, copy = 0;
  if (!next_int(in, cross) || !next_int(in, copy)) return false;
  node->cross_twin = cross == 1;
  node->copy_twin = copy == 1;
  // The flags end the record's first line; the history has its own line and is read with getline.
  skip_line(in);

  std::string line;
  if (!std::getline(in, line)) return false;
  std::istringstream words(line);
  std::string word;
  if (!(words >> word) || word != "history:") return false;
  // Entries are pairs of a word and an integer, so a history word can't contain whitespace, and a
  // word without its number fails the record.
  while (words >> word) {
    int number = 0;
    if (!next_int(words, number)) return false;
    node->history.emplace_back(word, number);
  }
  return true;
}

// Turns serials into pointers once all nodes exist. The branch lists are appended to, so a second
// call on the same set would enter each node twice.
void Joint::build_node_relationship(const std::vector<virtual_node*>& nodes, std::vector<phy_tree>& phy_trees,
                                    const std::string& branch_dir) {
  const int count = static_cast<int>(nodes.size());
  // A serial of -1 means no link and becomes null, as does one outside the node list.
  auto node_at = [&](int s) { return s >= 0 && s < count ? nodes[s] : nullptr; };
  for (virtual_node* n : nodes) {
    n->parent = node_at(n->link_serials[0]);
    n->left = node_at(n->link_serials[1]);
    n->right = node_at(n->link_serials[2]);
    n->partner = node_at(n->link_serials[3]);
    n->parent2 = node_at(n->link_serials[4]);
  }
  for (std::size_t t = 0; t < phy_trees.size(); ++t)
    for (std::size_t b = 0; b < phy_trees[t].branches.size(); ++b) {
      branch& br = phy_trees[t].branches[b];
      for (std::size_t k = 0; k + 1 < br.branch_nodes_serial.size(); k += 2) {
        const int s = br.branch_nodes_serial[k];
        // First point where branch serials can be compared with the node file. The message gives
        // the highest valid serial, then the one found.
        if (!node_at(s)) {
          std::ostringstream text;
          text << error_in_line(908, "Joint::build_node_relationship") << count - 1 << " " << s << "\n"
               << (fs::path(branch_dir) / ("phy_tree" + std::to_string(t) + ".txt")).string()
               << ": branch " << b << " branch_nodes serial " << s << "\n";
          fail_stage(text.str());
        }
        br.branch_nodes.emplace_back(nodes[s], br.branch_nodes_serial[k + 1]);
      }
    }
}

void Joint::load_res_from_file(std::string branch_dir, int& tree_count, std::string node_file,
                               std::string region_file, Joint& joint) {
  // The count is looked up in JointParam::resume_dir, unlike the other paths, which are arguments.
  // save_res_to_file does not write this file, so it must already be there.
  const std::string count_file = (fs::path(joint_param().resume_dir) / "tree_num.txt").string();
  std::ifstream count_in(count_file);
  if (!count_in) fail_load(8722, count_file, "cannot be opened");
  int n = -1;
  if (!next_int(count_in, n) || n < 0) fail_load(8722, count_file, "tree count");
  std::cout << "LOAD TREE " << std::endl;

  // The order of the steps matters: node attachments are checked against the branches, links need
  // all the nodes, and the tree check needs the links.
  Joint loaded;
  for (int i = 0; i < n; ++i)
    loaded.skel.phy_trees.push_back(
        read_branch_file(fs::path(branch_dir) / ("phy_tree" + std::to_string(i) + ".txt")));

  const std::vector<virtual_node*> nodes = read_node_file(node_file, loaded.skel.phy_trees, loaded.trees);
  build_node_relationship(nodes, loaded.skel.phy_trees, branch_dir);
  expect_every_record_in_a_tree(node_file, nodes, loaded.trees);
  read_region_file(region_file, loaded);

  // Set only after the last read has succeeded, so a failed load leaves the caller's count
  // unchanged too.
  tree_count = n;
  // Moving the set does not move the nodes, which were made through node_arena() and are held by
  // pointer, so links and branch entries still point to them.
  joint = std::move(loaded);
}
