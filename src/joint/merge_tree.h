#pragma once
// Merge_Tree: stateless operations on node trees and branch lists: series
// walks and re-orientation, node-tree building from SWC tables, tree measures,
// and the later tree operations grouped by concern below.
//
// Rule for members: every member is static and works on the records handed to
// it. A walk follows counted children only unless its comment says it takes a
// pointer as stored. Fatal conditions print their line and throw StageError.

#include <fstream>
#include <ostream>
#include <string>
#include <unordered_map>
#include <vector>

#include <Eigen/Dense>

#include "joint/model/joint_records.h"

class Joint;

class Merge_Tree {
public:
  // ---- series walks (walk/) ----
  // First node of the series holding n: the fork its side series hangs on, or
  // the tree's head; none for a parentless node.
  static virtual_node* series_head(virtual_node* n);
  // Last node of n's series below n; none when n has no counted left child.
  static virtual_node* series_tail(virtual_node* n);
  // Last node of the side series starting at the fork's counted right child;
  // none when f has no counted right child.
  static virtual_node* side_series_tail(virtual_node* f);
  // Appends the chain below n on `side` (1: from left, else from right) to
  // `chain` and its forks to `forks`; n itself to neither. Strict form: counted
  // nodes only.
  static void collect_chain(virtual_node* n, std::vector<virtual_node*>& forks,
                            std::vector<virtual_node*>& chain, int side);
  // Inclusive form: also appends, as the last entry, a pointer as stored that
  // does not count, and stops there.
  static void collect_chain_inclusive(virtual_node* n, std::vector<virtual_node*>& forks,
                                      std::vector<virtual_node*>& chain, int side);
  // Every node of the head's tree: the head, its series, then the side series
  // in the order their forks were met. A head without a counted left child or
  // with a counted right child prints "error head in 4105" and throws.
  static std::vector<virtual_node*> obtain_nodes(virtual_node* head);

  // ---- re-orientation (walk/) ----
  // These rewrite parent/left/right only; the caller re-links the start node,
  // sets the new head and renumbers.
  static bool swap_children(virtual_node* n);
  static bool rotate_up(virtual_node* n);
  // Reverses the side series at f's right pointer; returns its old far end
  // (now parentless) or none. The walk is checked first: when it meets a
  // foreign node whose two child slots are taken, the 3966 line is printed,
  // nothing changes, none is returned and *refused (when given) is set true.
  static virtual_node* reverse_down(virtual_node* f, bool* refused = nullptr);
  // The same for the series at n's left pointer (no refusal).
  static virtual_node* reverse_series(virtual_node* n);
  // Reverses n's parent's continuation and hangs n there; throws (4073) when n
  // has no parent.
  static virtual_node* reverse_up(virtual_node* n);
  // Reverses the path above n up to the head or to a fork entered from its
  // right side, and returns where it stopped; none without a parent.
  static virtual_node* climb_to_head(virtual_node* n);

  // ---- segments and point runs (walk/) ----
  // The branch stretch between a and b (all -1 when they share none). With
  // `fatal` an unrelated pair throws (4350 / 4403); a matched branch with a
  // point index -1 throws whatever the flag (4360 .. 4390).
  static seg_id obtain_seg_id_in_trees2(const virtual_node* a, const virtual_node* b, bool fatal);
  // The stretch from n toward its parent (0), left child (1) or right child
  // (2), skipping a zero-length first stretch; another side throws (4442).
  static seg_id obtain_seg_id_in_trees2(const virtual_node* n, int side);
  // The points of the stretch from `from` to `to`, both included. A branch,
  // from or to outside the list prints the 4174 line and gives a 3 x 0 run.
  static Eigen::Matrix3Xd obtain_pts2(const std::vector<branch>& branches, const seg_id& s);
  // obtain_pts2 on phy_tree s.tree (outside the list: the 4174 line, 3 x 0).
  static Eigen::Matrix3Xd obtain_pts_by_branch(const skeleton_data& skel, const seg_id& s);
  static Eigen::Matrix3Xd obtain_pts_by_branch(const Joint& joint, const seg_id& s);
  // Appends the points from `start` along series[0], series[1], ... (the last
  // node's point excluded) to `points` and their index range to `ranges`.
  static void obtain_pts_from_node_serieas(std::vector<Eigen::Vector3d>& points,
                                           std::vector<virtual_node*> series,
                                           const skeleton_data& skel, virtual_node* start,
                                           std::vector<int>& ranges);

  // ---- node-tree building (building/) ----
  // The 7 x N SWC table (rows id, type, x, y, z, radius, parent) is checked
  // (finite, unique positive integer ids, column 0 the only root, parents
  // existing, all reachable; else StageError naming the column and id) and put
  // into depth-first preorder renumbered 1..N when it is not. The builders
  // label rows of the table in place.
  static void check_swc_table(Eigen::MatrixXd& table);
  // Whole tree: one branch per run of two or more columns; `out` is cleared.
  static void build_tree_structure(Eigen::MatrixXd& table, std::vector<branch>& out);
  // Clipped to the patch box (two corners): one branch list per resulting tree
  // (as many lists as needed); empty lists are skipped by the caller.
  static void build_tree_structure2(Eigen::MatrixXd& table, std::vector<std::vector<branch>>& out,
                                    std::vector<Eigen::Vector3d> box);
  // Splits off, as trees of their own, the branches that would find no free
  // attachment point on a crowded short parent (with everything hanging on
  // them), so that build_binary_tree_structure never has to refuse a valid
  // tree. Each split prints a yellow line naming the branch. Returns the new
  // branch lists; `branches` keeps the rest, renumbered.
  static std::vector<std::vector<branch>> split_crowded_branches(std::vector<branch>& branches);
  // The binary node tree of one phy_tree's branches (cross_pos and cross_pos_v
  // are filled); returns the root. Nodes come from node_arena().
  static virtual_node* build_binary_tree_structure(std::vector<branch>& branches, bool multi_branch,
                                                   std::vector<Eigen::Vector3d> region);
  // Rebuilds virtual_tree::nodes from the single head, sets tree_id, moves a
  // lone right child to the left and, with a non-empty tag, adds (tag, index)
  // to every node's history. A node met twice prints "there is loop." and
  // throws; more than one head throws (6127).
  static void Update_nodes(virtual_tree& tree, int tree_index, std::string tag);
  // Graphviz file of the head's tree.
  static void save_dot(virtual_node* head, std::string path);
  static void write2dot(std::ostream& out, std::vector<virtual_node*> path);

  // ---- tree lengths (walk/) ----
  // Size in point steps: a link on no shared branch or of zero length counts 1.
  static int count_serias(virtual_node* head, const skeleton_data& skel);
  static void count_serias_num(virtual_node* start, std::vector<virtual_node*> series,
                               const skeleton_data& skel, int& counter);
  // Length in point steps from the first head (0 without one): links on no
  // shared branch add 0.
  static int compute_tree_length(const virtual_tree& tree);

  // ---- geometry (directions, distances, boxes) ----

  // ---- branch node lists and consistency ----
  // Enters (node, point) into the branch's node list at its sorted place; a
  // point already taken prints 2009 and throws.
  static void insert_node(phy_tree& tree, virtual_node* node, int branch_index, int point);
  // Enters every node of the tree on each branch it is attached to.
  static void insert_tree_nodes(skeleton_data& skel, const virtual_tree& tree);
  // Takes the node off the branch of its attachment (0 first, 1 second),
  // with its position, and lowers the later nodes' ordinals there; a missing
  // branch or entry is reported (4770 / 4788) and changes nothing.
  static void remove_node_from_branch(virtual_node* node, phy_tree& tree, int attachment);
  static void detach_node(virtual_node* node, skeleton_data& skel);
  // Renumbers every tree, detaches and erases the one-node trees and adds
  // their number to `counter`.
  static void remove_single_node_trees(std::vector<virtual_tree>& trees, skeleton_data& skel,
                                       int& counter);
  // Erases records whose head is missing or absorbed; two heads (6261) or a
  // head its parent does not list (6279) throw.
  static void update_tree_headers(std::vector<virtual_tree>& trees);
  // parent2 := the node listing it as a child while its parent is another.
  static void set_parent2(virtual_tree& tree);
  // Throws (639) when a partner link is not mutual; otherwise true.
  static bool check_pair_node(const std::vector<virtual_tree>& trees);
  // Reports (614) every node listed more than once.
  static void check_structures(const std::vector<virtual_tree>& trees);
  // Re-pairs the arms of an x crossing at fork a and node b through two new
  // cross twins (mode 1: a's side series continues into b's second arm,
  // mode 0: into b's first). The detached part becomes a new tree of the
  // Joint (process_x_cross_nodes2) or a further head of `tree`
  // (process_x_cross_nodes). False, with nothing changed, when a has no side
  // series or its reversal is refused.
  static bool process_x_cross_nodes2(virtual_node* a, virtual_node* b, Joint& joint, int mode);
  static bool process_x_cross_nodes(virtual_node* a, virtual_node* b, virtual_tree& tree, int mode);

  // ---- tree checks and renumbering ----

  // ---- skeleton index and extents ----

  // ---- SWC writers ----
  // Line of each node's own point per head, filled by the series writers (a
  // node whose point is not written maps to the last line before it in its
  // series; before the series' first line, to the line the series hangs
  // from, or in a root series to its first line; -1 when nothing is written).
  using node_line_table = std::unordered_map<const virtual_node*, int>;
  // Plain form: the first written line is a root (continue flag clear) or
  // hangs from the line of the start node in `table`; links on no shared
  // branch or of zero length write nothing; a link past its branch is
  // reported (5232) and skipped.
  static void save_serias_nodes(virtual_node* start, std::vector<virtual_node*> series,
                                const skeleton_data& skel, std::ostream& out, int& counter,
                                bool continue_flag, node_line_table& table);
  // Offset form: coordinates shifted by a * b per axis; a link past its
  // branch prints 5751 and throws.
  static void save_serias_nodes(virtual_node* start, std::vector<virtual_node*> series,
                                const skeleton_data& skel, std::ostream& out, int& counter,
                                bool continue_flag, node_line_table& table, const Eigen::Vector3d& a,
                                const Eigen::Vector3d& b);
  // Table form: every link writes at least one line; a link past its branch
  // is reported (5612) and ends the series.
  static void save_serias_nodes_new(virtual_node* start, node_line_table& table,
                                    std::vector<virtual_node*> series, const skeleton_data& skel,
                                    std::ostream& out, int& counter);
  // Fork-list form: appends the next line id to `fork_ids` at each link that
  // starts at a listed fork; a link past its branch prints 5391 and throws.
  static void save_serias_nodes_new(virtual_node* start, std::vector<virtual_node*> series,
                                    const std::vector<virtual_node*>& forks, const skeleton_data& skel,
                                    std::ostream& out, int& counter, std::vector<int>& fork_ids,
                                    int first_parent);
  // Writes until the series enters the box near an indexed point (closer
  // than 4): then sets `stop`, `stop_index` (the link's place in `series`)
  // and returns true; once `stop` is set, ends at the first point in the box.
  // Each line hangs from the one before and the first line of a file is a
  // root; with a table, the series' first line hangs from its start node's
  // line (as the plain form) and the table gets the lines of its nodes.
  static bool save_serias_nodes_with_bound(virtual_node* start, std::vector<virtual_node*> series,
                                           const std::vector<phy_tree>& trees, std::ostream& out,
                                           int& counter, bool continue_flag,
                                           Eigen::Matrix<double, 2, 3> box, const cl_kdtree& kd_tree,
                                           bool& stop, int& stop_index, node_line_table* table = nullptr);
  // File writers return false after the red "<path> cannot be written." line
  // when a folder or file cannot be made or fully written.
  // Every head of the tree, table form.
  static bool save_tree_new(virtual_tree tree, const skeleton_data& skel, std::string path);
  // folder/<i>.swc for each tree i whose first head is a main head;
  // `files` (when given) receives the number of files written whole.
  static bool save_trees_to_folder(std::string folder, const Joint& joint, int* files = nullptr);
  // Every tree of length >= min_length (all when 0), plain form; `trees`
  // (when given) receives the number of trees that got lines in the file.
  static bool save_all_series(const skeleton_data& skel, const Joint& joint, std::string path,
                              int min_length, int* trees = nullptr);
  // save_all_series into name + ".swc" and the seconds taken.
  static bool save_timed(std::string name, const Joint& joint, int min_length, int* trees = nullptr);
  // Every tree by its first head, table form, into name + save_prefix + ".swc".
  static bool save_whole(std::string name, const Joint& joint);
  static bool save_patch_trees(std::string path, const skeleton_data& skel,
                               const std::vector<virtual_tree>& trees);
  // The tree below the node on `side` (1 left, else right), plain form, each
  // series a root segment; closes the file.
  static bool save_series_list(virtual_node* node, const skeleton_data& skel, std::ofstream& file,
                               int side);

  // ---- debug dumps ----
  // Two-point marker at the node's position.
  static bool save_marker(const virtual_node* node, std::string path);
  // Every series of the tree as a root segment of its own.
  static bool save_branch_lines(virtual_tree tree, const skeleton_data& skel, std::string path);
  // "lx_ly_lzTux_uy_uz" of the region's corners, truncated to integers.
  static std::string region_tag(const std::vector<Eigen::Vector3d>& ranges);
  // Per tree (long enough, big when big_only): "<j>_head.swc", "<j>_op_head.swc"
  // (with a counted left child), "<j>_<w>.swc" and "<j>_line.swc", in the
  // folder base + region tag (made with its parents).
  static bool save_debug_dump(std::string base, const Joint& joint, int min_length, bool big_only);
  // The same without "_line.swc" in the given folder.
  static bool save_debug_dump(std::string folder, const std::vector<virtual_tree>& trees,
                              const skeleton_data& skel, int min_length, bool big_only);

  // ---- side ends, bound ends and tree-id checks ----

  // ---- patch combination ----

  // ---- joining-state files ----

  // ---- direction scores and flat structures ----

  // ---- cutting, lengths and series order ----

  // ---- fork direction scores ----

  // ---- fork resolution ----
  // (edit/)
  // Result codes: 0 arms 0 and 1 continue each other (no change), 1 arms 0
  // and 2, 2 arms 1 and 2 (arm 0 is the side branch).
  // Decision at one fork: arm 0 from x to its parent, arm 1 from y to its
  // first child, arm 2 from z to its second (kind 0) or first (kind 1) child.
  // Another kind throws (3409); a short arm is measured one node further on.
  static int modify_y_cross(const skeleton_data& skel, virtual_node* x, virtual_node* y, virtual_node* z, int kind);
  // The decision proper on three given segments, all read from `tree`.
  static int modify_y_cross(const skeleton_data& skel, const phy_tree& tree, const seg_id& s0, const seg_id& s1,
                            const seg_id& s2, virtual_node* x, virtual_node* y, virtual_node* z, bool kind);
  // The structure passes' decision: each arm from its own phy_tree; x, y, z
  // are the far-end nodes, `box` the patch region.
  static int modify_y_cross_struct(const std::vector<phy_tree>& trees, const seg_id& s0, const seg_id& s1,
                                   const seg_id& s2, virtual_node* x, virtual_node* y, virtual_node* z,
                                   const std::vector<Eigen::Vector3d>& box);
  // Selects the second structure form (end rule below 15 points, size rule).
  struct size_rule_form {};
  static int modify_y_cross_struct(const std::vector<phy_tree>& trees, const seg_id& s0, const seg_id& s1,
                                   const seg_id& s2, virtual_node* x, virtual_node* y, virtual_node* z,
                                   const std::vector<Eigen::Vector3d>& box, size_rule_form);
  // A tree of the nodes reachable from the head; mode 1 first resolves every
  // fork. Its heads are the parentless nodes of the head's node list.
  static virtual_tree modify_skeletons(const skeleton_data& skel, virtual_node* head, int mode);

  // ---- fork structure modification ----

  // ---- insertion ----

  // ---- junction classification ----

  // ---- target searches ----
  // (join/) Patch connection inside one patch.
  // Hangs tree a's first head into another tree: at once for an accepted
  // point closer than r of an untouched tree, else the chosen candidate ahead
  // (cosine above 0.86) within R. A target point past a tree head turns that
  // tree first. Flags (-1 untouched, 1 joined) of both trees become 1. False
  // leaves links, heads and flags as they were.
  static bool search_for_connect_target(std::vector<virtual_tree>& trees, skeleton_data& skel, int a,
                                        std::vector<int>& flags, int k, double R, double r);
  // One pass of connection tries over every tree head away from the region
  // faces; erases the trees that were hung. True when nothing was tried to
  // success or every try succeeded.
  static bool connect_loop(std::vector<virtual_tree>& trees, skeleton_data& skel);

  // ---- root repairs ----
  // (edit/) Every head's main series is turned toward
  // its better root or re-hung under the node its first link names; tails is
  // rebuilt (one per head) and re-hung heads leave the head list. A turn whose
  // climb would not end at the head prints 2385 and leaves that series as it
  // is (its tails entry empty).
  static void modify_potential_roots_in_trees(const skeleton_data& skel, virtual_tree& tree);

  // ---- crossing twins ----

  // ---- structure passes ----

  // ---- pruning ----

  // ---- assignment connection ----

  // ---- forward and head connection ----

  // ---- tip crossings ----

  // ---- main-branch cascade ----

};
