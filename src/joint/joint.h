#pragma once
// Joint: the joining stage's tree set of one patch or of the joined result,
// with the operations that check and edit such sets.
//
// Rule for members: every Joint operation is a static member. It works on the
// records handed to it (a Joint, its trees, its skeleton data, single nodes)
// and keeps no state between calls; the fields below are the set's only data.
// Members are grouped by concern, as the folders below are.
//
// Folders of src/joint (checked against the tree when CMake configures):
//   model/      node and tree records with their link journal, the node
//               arena, run parameters, walk guards, erase lists, link snapshots
//   building/   node trees from SWC tables and their checks, binary build,
//               crowded branches, node updates, skeleton index, branch node
//               lists, tree checks and renumbering, graph dumps
//   walk/       series walks, segments, re-orientation, lengths, climb and
//               turn checks, fork segments
//   geometry/   directions and distances, direction and fork scores, arm angles
//   io/         SWC writers and result-file lines, debug dumps, joining-state
//               files, main-branch files
//   join/       joining the trees of two neighbouring patches
//   edit/       cutting, insertion, middle nodes, root repairs, fork
//               modification and resolution, pruning, side and bound ends
//   search/     target searches, their scans and the choice among candidates
//   crossings/  crossing twins and kinds, junction classification, tip and V
//               crossings
//   passes/     structure passes, isolated branches, the main-branch cascade,
//               assignment, forward and head connection, wrong trees

#include <array>
#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "joint/model/joint_records.h"

class assignment_cost_view;

class Joint {
public:
  // ---- records: the tree set's fields ----
  std::vector<virtual_tree> trees;  // index = virtual_node::tree_id
  skeleton_data skel;
  std::vector<Eigen::Vector3d> ranges{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
  int signalnum = 0;
  std::vector<std::vector<Eigen::Vector3d>> range_boxes;
  std::vector<int> intensities;  // one label per range_boxes entry
  std::vector<virtual_node*> main_heads;

  // Copies share nodes and the kd-tree; a move moves the containers and both
  // then hold the kd-tree. Nothing here frees a node.
  Joint() = default;
  Joint(const Joint&) = default;
  Joint(Joint&&) = default;
  Joint& operator=(const Joint&) = default;
  Joint& operator=(Joint&&) = default;
  ~Joint() = default;

  // ---- records: small operations (model/) ----
  static unsigned tree_count(const Joint& joint);
  // Removes the trees at the indices (any order, repeats once; an index outside
  // the list throws StageError). Nodes of erased trees stay valid.
  static void erase_trees(std::vector<virtual_tree>& trees, std::vector<int> indices);
  // tree_id := tree_index for every node below `node` reached by counted
  // children; `node` itself keeps its id.
  static void set_subtree_tree_id(virtual_node* node, int tree_index);

  // ---- series walks (walk/) ----
  // Clears `out`, then appends every tree's virtual_tree::nodes in tree order.
  static void collect_all_nodes(std::vector<virtual_node*>& out, const std::vector<virtual_tree>& trees);

  // ---- geometry (directions, distances, boxes) ----
  // Directions are unit vectors or exactly (0, 0, 0) (none measurable); a
  // point run has one point per column, column 0 its start.
  // End direction of the run's first (up to) eight points, pointing toward
  // the start.
  static Eigen::Vector3d run_direction(Eigen::Matrix3Xd run);
  // Weighted end direction skipping the first `start` points; runs shorter
  // than start + 7 use their second and last points (fewer than 4: zero).
  static Eigen::Vector3d fitted_direction(Eigen::Matrix3Xd run, int start);
  // Dot products of the two runs' run_direction (or fitted_direction).
  static double direction_cosine(const Eigen::Matrix3Xd& a, const Eigen::Matrix3Xd& b);
  static double direction_cosine(const Eigen::Matrix3Xd& a, const Eigen::Matrix3Xd& b, int start);
  // Direction in which the fibre arrives at the node from side 0 (parent),
  // 1 (first child) or 2 (second child); missing or too short stretches fall
  // back along the series. Another side gives zero.
  static Eigen::Vector3d node_direction(const Joint& joint, virtual_node* node, int side);
  // The same measured further out along the arm (start 8); fallbacks use
  // node_direction.
  static Eigen::Vector3d node_arm_direction(const Joint& joint, virtual_node* node, int side);
  // At the first fork along the node's first-child chain: cosine(first arm,
  // second arm) - cosine(second arm, parent arm); 0 without such a fork.
  static double fork_arm_directions(virtual_node* node, const skeleton_data& skel);
  // Smallest distance between set positions of a and b, at most 1000.
  static double node_distance(const virtual_node* a, const virtual_node* b);
  // Distance between position which_a of a and which_b of b (0 pos, 1 pos2);
  // -1000 when either is unset; another selector prints 3905 and throws.
  static double compute_node_distances(const virtual_node* a, const virtual_node* b, int which_a,
                                       int which_b);
  // Smallest per-axis distance from the point to the box's six planes (at
  // most 100000).
  static double box_gap(const Eigen::Vector3d& point, const std::vector<Eigen::Vector3d>& box);
  // Whether a set position lies closer than margin[i] to either corner on
  // some axis i.
  static bool check_node_near_bound(const virtual_node* node, const std::vector<Eigen::Vector3d>& box,
                                    const Eigen::Vector3d& margin);
  // The first box (in list order) holding the node's pos decides: its label
  // is 2. False without such a box or node.
  static bool check_node_in_boxes(const std::vector<std::vector<Eigen::Vector3d>>& boxes,
                                  const std::vector<int>& labels, const virtual_node* node);
  static bool contains_id(int value, const std::vector<int>& list);
  // Mean of the picked values; an empty pick prints 3863 (result 0), an index
  // outside the values prints 3868 and adds nothing.
  static double compute_mean(const std::vector<double>& values, const std::vector<int>& indices);

  // ---- branch node lists and consistency ----
  static void push_tree(std::vector<virtual_tree>& trees, virtual_tree&& tree);
  // The node on, or within 4 points of, the branch point; the last node for a
  // point up to 19 past it; none otherwise (20 or more past: the 7342 line).
  static virtual_node* check_if_node(const phy_tree& tree, int branch_index, int point);

  // ---- tree checks and renumbering ----
  // The counted children: the pointer only when the child's parent is the node.
  static virtual_node* node_left_child(const virtual_node* node);
  static virtual_node* node_right_child(const virtual_node* node);
  // True when every record holds exactly one head (a head with a parent is
  // reported with 1996 but passes).
  static bool check_header_num(const std::vector<virtual_tree>& trees);
  // Later parentless heads become records of their own; later heads leave.
  static void split_orphan_nodes(std::vector<virtual_tree>& trees);
  // Check, repair once, check again (1979 when still wrong); always true.
  static bool CHECK_HEAD(std::vector<virtual_tree>& trees);
  // Erases the records with no head or whose one head hangs as its parent's
  // child.
  static void remove_merged_trees(std::vector<virtual_tree>& trees);
  // One-sided child links become copy twins, then every tree is renumbered.
  static void Update_Right_nodes(Joint& joint);
  // The patch join's form on a bare list: a one-sided child that already has
  // a twin is not copied again.
  static void Update_Right_nodes(std::vector<virtual_tree>& trees);
  static void Update_all_nodes(std::vector<virtual_tree>& trees, const std::string& tag);
  static void Update_tree_nodes(std::vector<virtual_tree>& trees, std::string tag);
  // Reports (1362) every listed node whose partner link is not mutual.
  static bool check_branch_nodes(const Joint& joint);
  // Counts the nodes of tree `tree_index` that have a partner.
  static bool check_has_partner(const std::vector<virtual_tree>& trees, int tree_index, int& count);
  // The tree of the node stretch covering the point of the branch, or -1.
  static int find_tree_idx(const phy_tree& tree, int tree_index, int branch_index, int point);

  // ---- skeleton index and extents ----
  // Gathers every branch point into skel.pts / skel.ids and gives the data a
  // new kd-tree over them; false (7212) when there is no point.
  static bool combine_data_new(Joint& joint);
  static int total_node_count(const std::vector<virtual_tree>& trees);
  // Bounding box and largest side of the tree's node positions.
  static void compute_volume(virtual_tree& tree);
  // Sets is_big for the trees of the larger-extent group.
  static void mark_big_trees(std::vector<virtual_tree>& trees);
  static void split_two_groups(std::map<double, int> by_extent, std::vector<double> extents,
                               std::vector<int>& group_a, std::vector<int>& group_b);
  // With either group empty every tree of positive extent goes to group B.
  static void refine_two_groups(const std::vector<double>& extents, std::vector<int>& group_a,
                                std::vector<int>& group_b);
  static void big_tree_indices(const std::vector<virtual_tree>& trees, std::vector<int>& out);

  // ---- SWC writers ----
  // Lower corner <= point <= upper corner (box rows: lower, upper).
  static bool point_in_box(const Eigen::Vector3d& point, Eigen::Matrix<double, 2, 3> box);

  // ---- debug dumps ----
  // Every tree and head with each side series hanging from its fork's line;
  // false after the report when the file cannot be written.
  static bool save_whole_patch_data_with_structure0(const skeleton_data& skel,
                                                    const std::vector<virtual_tree>& trees,
                                                    std::string path);

  // ---- side ends, bound ends and tree-id checks ----
  // Re-roots tree `tree_index` at an end within 10 of a face of joint.ranges:
  // its main end, else the one qualifying side end. True when re-rooted.
  static bool check_bound_ends(Joint& joint, int tree_index);
  // The tree id the point of branch `branch_index` belongs to, judged from the
  // nodes on the branch; false when it cannot tell (3011 for a point 20 or
  // more past the last node).
  static bool check_real_tree_id(int& tree_id, int branch_index, int point,
                                 const std::vector<branch>& branches);
  // Drops from every branch the node entries of nodes in no tree.
  static void remove_stale_branch_nodes(Joint& joint);
  static int count_all_nodes(const Joint& joint);
  // (edit/) Re-roots every non-main tree at the one side end
  // with a clear target in another tree (strict search, then the two branch
  // directions) and marks that head fixed_root; links nothing. Renumbers all.
  static void connect_side_ends(Joint& joint);

  // ---- patch combination ----
  // The join of two neighbouring sets (join/). Filled
  // with both sets (copies share nodes and kd-trees with their sources, or the
  // sets moved in), combine() finds the shared face, pairs the tree ends near
  // it by assignment and links them; take_result() gives the joined set.
  struct connect_patches {
    std::vector<virtual_tree> trees_a;
    std::vector<virtual_tree> trees_b;
    std::vector<virtual_tree> trees_out;
    skeleton_data skel_a;  // receives B's phy_trees
    skeleton_data skel_b;
    std::vector<Eigen::Vector3d> ranges_a;
    std::vector<Eigen::Vector3d> ranges_b;
    std::vector<Eigen::Vector3d> ranges_out{Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};

    // Copies of both sets' trees, skeleton data and region.
    void fill(const Joint& a, const Joint& b);
    // The same moved in, for a fold that does not keep its inputs.
    void fill(Joint&& a, Joint&& b);
    // After a false combine (which changes nothing), moves the sets back into
    // the Joints they were moved from.
    void hand_back(Joint& a, Joint& b);
    // True when the two regions share a face and the sets were joined. Boxes
    // that agree on two axes but do not touch on the third print both regions
    // and throw StageError (37, 74, 114).
    bool combine();
    // `out` := a new set of trees_out, skel_a and ranges_out (signal count 0,
    // no boxes, labels or main heads), copied or, from an rvalue, moved.
    Joint& take_result(Joint& out) const&;
    Joint& take_result(Joint& out) &&;

    // face := the face axis (0 x, 1 y, 2 z) or stays -1; out := the joined
    // region; face_ranges := the joined extent along the face (pairs per axis)
    // with the face coordinate as the face axis' low entry.
    static bool compute_ranges(const std::vector<Eigen::Vector3d>& ranges_a,
                               const std::vector<Eigen::Vector3d>& ranges_b,
                               std::vector<Eigen::Vector3d>& out, std::array<double, 6>& face_ranges,
                               int& face);
    // Appends the heads and series ends of `trees` that lie near the face.
    static bool collect_boundary_nodes(const std::vector<virtual_tree>& trees,
                                       std::vector<virtual_node*>& list, int face,
                                       std::array<double, 6> face_ranges);
    // Appends skel_b's phy_trees to skel_a's and shifts B's nodes onto them.
    void append_phy_trees();
    // (m + k) square, 40 everywhere but the block of compute_distance2 costs.
    void cost_matrix(std::vector<virtual_node*> list_a, std::vector<virtual_node*> list_b,
                     Eigen::MatrixXd& cost) const;
    // trees_out := one tree per head of both sets, then assignment passes link
    // the pairs that cost less than leaving both ends alone.
    void connect_boundary_nodes(const std::vector<virtual_node*>& list_a,
                                const std::vector<virtual_node*>& list_b, const Eigen::MatrixXd& cost);
  };
  // Code -1 (refused, nothing changed), 0 (p under q), 1 (q under p), 2 (one
  // tree re-rooted and hung under the other), 3 (two heads; head: the new head
  // of the joined tree, or none).
  struct link_result {
    int code = -1;
    virtual_node* head = nullptr;
  };
  static link_result connect_nodes(virtual_node* p, virtual_node* q);
  // Joining cost of two boundary nodes: 0 closer than 2, 1000 for no link,
  // an angle cost up to 30 between. Unset positions throw (3727, 3732).
  static double compute_distance2(const connect_patches& record, virtual_node* a, virtual_node* b,
                                  bool debug);
  // True when the node lies closer to the face than to the side faces and 20.
  static bool check_node_near_face(const virtual_node* node, int face,
                                   const std::array<double, 6>& face_ranges);

  // ---- joining-state files ----
  // Checkpoint files of a set (io/): "phy_tree<j>.txt" per
  // phy_tree in branch_dir, "virtual_nodes.txt" in node_dir, "other_infos.txt"
  // in other_dir, each written when its flag is set, its folder made with its
  // parents. Links are saved as serials (a node's record number; a node listed
  // twice is saved once). The node lists are rebuilt from the heads and branch
  // entries of nodes in no tree dropped first (remove_stale_branch_nodes). A
  // set the loader could not rebuild (a tree without exactly one head, a head
  // hanging from a saved node) gives false after its 9300 line, before any
  // file is written; so does a file that cannot be written, after the red
  // "<path> cannot be written." line.
  static bool save_res_to_file(std::string branch_dir, std::string node_dir, std::string other_dir,
                               bool write_branches, bool write_nodes, bool write_regions, Joint& joint);
  // Reads a saved set (io/): the tree count from
  // joint_param().resume_dir + "tree_num.txt" (into tree_count), the branch
  // files from branch_dir, the node and region files from the paths given.
  // Everything is checked; a failure prints its line with the file and item
  // and throws StageError, leaving `joint` unchanged. Node lists stay empty.
  static void load_res_from_file(std::string branch_dir, int& tree_count, std::string node_file,
                                 std::string region_file, Joint& joint);
  // One node record (two lines); false when it is not whole.
  static bool read_node(virtual_node* node, std::istream& in);
  // Links the nodes by their read serials and fills the branches' node lists;
  // a branch-node serial that names no node prints 908 and throws.
  static void build_node_relationship(const std::vector<virtual_node*>& nodes,
                                      std::vector<phy_tree>& phy_trees,
                                      const std::string& branch_dir = std::string());

  // ---- direction scores and flat structures ----
  // (geometry/)
  // Signed, weighted score of the forks on one side of n (0 parent, 1 first
  // child, 2 second child): positive when the series runs away from its root
  // there. No forks give 0, an empty child link 1.0; a null n throws (1623).
  static double check_direction_with_score(const skeleton_data& skel, virtual_node* n, int side);
  // Re-roots the tree at the side end of its best-scoring fork when that side
  // scores 0 or less; true when it re-rooted. A side series that cannot be
  // turned leaves the tree unchanged (false).
  static bool check_flat_structure(Joint& joint, int tree_index);
  // Re-roots the tree at a fork's side end chosen by score order and by the
  // end's nearness to the region faces (with two or three members: the first fork).
  static void check_flat_structure_test(Joint& joint, int tree_index);
  // True when the run toward `side` folds onto the run toward the parent.
  static bool check_collinear_segments(virtual_node* n, const skeleton_data& skel, int side, double threshold);
  // True unless a set position lies within 20, 20, 40 of a face plane of the box.
  static bool check_head_away_from_bound(const virtual_node* node, const std::vector<Eigen::Vector3d>& box);

  // ---- cutting, lengths and series order ----
  // (edit/, walk/)
  // Turns the path from `node` (a series end) up to just below `cut` (none:
  // the root) so that `node` leads. Head lists are the caller's. A node with a
  // counted first child, or a cut node off its parent chain, throws before
  // any link changes. `mode` is -1 at every call.
  static void break_at_node(Joint& joint, virtual_node* node, virtual_node* cut, int& mode);
  // Detaches the side series holding x from its fork, leaving a partner copy
  // of the fork at its end, and turns it so that x leads. x in the root's own
  // series of a root with a second child throws before any link changes.
  static void break_side_series(Joint& joint, virtual_node* x);
  // Turns every link from x (a series end) up to its root so that x is the head.
  static void reverse_to_head(virtual_node* x);
  // Point steps from n along its first (flag 0) or second child and then
  // first children to the series end; 0 when that child does not count.
  static int calc_branch_length(const virtual_node* n, int flag);
  static int calc_series_length(const virtual_node* n);
  // Number of series of the tree; a record without exactly one head prints
  // "wrong with header. " and the 1209 line and counts from the first head.
  static int calc_branch_num(const virtual_tree& tree);
  static void update_branch_num(std::vector<virtual_tree>& trees, bool print);
  // Side branches along the series from n's first (flag 0) or second child;
  // single-link side branches shorter than 10 points are not counted.
  static int calc_side_branch_num(const virtual_node* n, int flag);
  // Distance between pos and pos2 when both are set.
  static bool link_length(const virtual_node* node, double& length);
  // The point where n's segment toward `side` starts; (-1, -1, -1) for none.
  static Eigen::Vector3d obtain_side_pts(const Joint& joint, virtual_node* n, int side);
  // True when n's series runs backward.
  static bool back_check_branch(const Joint& joint, virtual_node* n);

  // ---- fork direction scores ----
  // (geometry/)
  // Pairing scores of two incoming arms (a, b) with two outgoing (c, d): e for
  // (a, c), f (a, d), g (b, c), h (b, d); p0 .. p3 are the arms' first points.
  static void arm_direction_scores(const Eigen::Matrix3Xd& a, const Eigen::Matrix3Xd& b, const Eigen::Matrix3Xd& c,
                                   const Eigen::Matrix3Xd& d, double& e, double& f, double& g, double& h,
                                   const Eigen::Vector3d& p0, const Eigen::Vector3d& p1, const Eigen::Vector3d& p2,
                                   const Eigen::Vector3d& p3);
  // Score of one fork from its parent, first-child and second-child segments;
  // 0 when the fork does not qualify.
  static double segment_pair_score(const Joint& joint, const virtual_node* start, const seg_id& to_parent,
                                   const seg_id& to_first, const seg_id& to_second);
  // Sum of segment_pair_score over the full forks of `nodes` whose side
  // segment spans more than min_span points.
  static double sum_fork_scores(const Joint& joint, const virtual_node* start, const std::vector<virtual_node*>& nodes,
                                int min_span);
  // Place of a candidate row's point on a segment: 0 at from, 1 at to, 2 / 3
  // strictly between (from < to / from > to), 4 otherwise.
  static int fork_relation(const std::vector<double>& row, const seg_id& s);
  // Point steps along the node's first-child chain, up to the first gap or
  // past 15; 0 when the node and its first child share no branch.
  static int count_straight_run(virtual_node* node, const skeleton_data& skel);
  // Appends the points where the tree's series turn sharply, grouped by proximity.
  static void collect_v_candidates(const virtual_tree& tree, const Joint& joint, std::vector<Eigen::Vector3d>& out);

  // ---- fork resolution ----

  // ---- fork structure modification ----
  // (edit/)
  // Child order by straightness at every fork of every big tree / of one tree.
  static void modify_series_order(Joint& joint);
  static void modify_structure_order(Joint& joint, int tree_index);
  // Fork decisions with the first structure form, series re-orientation and
  // stub re-rooting; heads and node lists are the caller's to renumber.
  static void modify_structure(Joint& joint, virtual_tree& tree, const skeleton_data& skel,
                               std::vector<Eigen::Vector3d> box);
  // Fork decisions with the second structure form, without re-orientation.
  static void modify_structure_test(virtual_tree& tree, const skeleton_data& skel, std::vector<Eigen::Vector3d> box);

  // ---- insertion ----
  // (edit/)
  // Hanging a head into another tree's branch at a point. Every form places
  // the point among the branch's nodes with the one shared rule (a point on a
  // node moves one on; 20 or more past the last node prints the form's line);
  // a branch or point outside the list is a refusal without output. Target
  // code: the receiving node's tree id, -2 (before a head or full first
  // node), -6 (the head's own tree), -9 (crossing twins). The head flag is 1
  // when the receiving node is a tree's head, else -1 (written on success).
  // Check form: could `head` be hung at the point? Nothing changes.
  static bool insert_new_node_0(const std::vector<branch>& branches, virtual_node* head, int tree_index,
                                int branch_index, int point, virtual_node* extra, int mode, int& target_code,
                                int& head_flag);
  // Node form: the same, and `node` := the bounding node nearer to the point.
  static bool insert_new_node_0(const std::vector<branch>& branches, virtual_node* head, int tree_index,
                                int branch_index, int point, virtual_node* extra, int mode, int& target_code,
                                int& head_flag, virtual_node*& node);
  // As the check form, and succeeds only with a unit direction of the target
  // branch at the point.
  static bool insert_new_node_0_strict(const Joint& joint, const std::vector<branch>& branches, virtual_node* head,
                                       int ignored, int branch_index, int point, int& target_code,
                                       Eigen::Vector3d& direction);
  // Links `head` (mode 1) or, turned to lead its series, a tail (mode 0) into
  // the branch: as a middle node of the segment, or through a new middle node
  // when it already has a second child. Every refusal test runs before any
  // link changes; no node is made before all of them passed.
  static bool insert_new_node_1(std::vector<branch>& branches, virtual_node* head, int tree_index,
                                int branch_index, int point, virtual_node* extra, int mode, int& tree_id);
  // insert_new_node_1 at a candidate row's (tree, branch, point). A row with
  // [0] = -1 is no target (false); another index outside the set throws.
  static bool insert_new_node_1_by_row(Joint& joint, virtual_node* head, const std::vector<double>& row, int mode);
  // A new node between the two directly linked nodes bounding the point;
  // none at either end or when they are not linked within one tree.
  static virtual_node* create_middle_node2(Joint& joint, int branch_index, int point, std::vector<branch>& branches,
                                           const Eigen::Vector3d& position);
  // A node at the point made the head of its tree (at an end: the end node or
  // its partner copy). The tree's head list names the new head.
  static virtual_node* create_middle_node(Joint& joint, int branch_index, int point, std::vector<branch>& branches,
                                          const Eigen::Vector3d& position);
  // As the check form, with the two directions from the point along the
  // branch (1 toward the child side, 2 toward the parent side) and the two
  // nodes of the place appended to `nodes`; snaps to nodes within 5 points.
  static bool insert_for_two_direction(const Joint& joint, const std::vector<branch>& branches, virtual_node* head,
                                       int ignored, int branch_index, int point, int& target_code,
                                       Eigen::Vector3d& direction1, Eigen::Vector3d& direction2,
                                       std::vector<virtual_node*>& nodes);

  // ---- junction classification ----
  // (crossings/) Read only.
  // True when n and its parent fork (code 1) or its first child's fork
  // (codes 2, 3: the two arm pairings) form one split crossing.
  static bool check_if_junction_node(const Joint& joint, virtual_node* n, Eigen::Matrix3Xd unused, int& code);
  // The fork near the row's point that forms such a crossing with head h, and
  // code 0, 1, 2 or 4; none (code not written) when h cannot be hung there.
  static virtual_node* check_if_insert_target(const Joint& joint, virtual_node* h, std::vector<double> row,
                                              int& code);

  // ---- target searches ----
  // (search/: the searches, their scans
  // and the choice rule)
  // Read only: a found place goes into the 7-double candidate row {phy_tree,
  // branch, point, score, head flag, target tree, direct hit}; a miss leaves
  // the row alone. Radii are (outer R, inner r), compared squared and strictly;
  // k is capped at the indexed points. Two or more target trees without a best
  // and a second (scores of 1000 or more) print the search's line and choose
  // as for one target tree; nothing here ends the run.
  // Hangs end n (side 0 a tail, 1 a head) among the nearest points of other
  // trees: immediate hits inside r ahead, else the best lateral score ahead
  // within R or along the end's line closer than 12. x: the excluded tree of
  // an immediate hit.
  static bool search_for_node_target(Joint& joint, virtual_node* n, int x, int k, double R, double r,
                                     std::vector<double>& row, int side);
  // Distance only: no direction test, score d², the best always.
  static bool search_for_node_target2(Joint& joint, virtual_node* n, int x, int k, double R, double r,
                                      std::vector<double>& row);
  // search_for_node_target2 (n's own tree, k 50, (30, 10)) into a scratch row.
  static bool search_for_possible_target(virtual_node* n, Joint& joint);
  // Without the near band; a run of fewer than 10 steps is refused unless n is
  // a tail hanging from a plain series node.
  static bool search_for_node_target_connect4(Joint& joint, virtual_node* n, int x, int k, double R, double r,
                                              std::vector<double>& row, int side);
  // Measured from n's position; appends to `potentials` the target codes of
  // immediate points behind and farther than 3, and of every outer acceptance.
  static bool search_for_node_target_with_potentials(Joint& joint, virtual_node* n, int x, int k, double R,
                                                     double r, std::vector<double>& row, int side,
                                                     std::vector<int>& potentials);
  // From n's stretch to its parent (or the parent's to its own), queried at the
  // stretch's first point; the direction test can be switched off.
  static bool search_for_node_target1(Joint& joint, virtual_node* n, int x, int k, double R, double r,
                                      std::vector<double>& row, bool direction_test);
  // The first acceptable point within A of the end's point and, with B > 0, of
  // the points B and 2B ahead: row {t, b, p, -(N.T), -1, target, distance}.
  static bool search_for_node_target_strict(Joint& joint, virtual_node* n, int x, int k, double A,
                                            std::vector<double>& row, bool strong, double B, int side,
                                            bool direction_test);
  // Links n at once at the first point of another tree within connect_dist
  // (main only: that tree's first head must be a main head).
  static bool search_for_node_target_to_connect(Joint& joint, virtual_node* n, bool main_only);
  // The node of another tree to join the tip to (inner hits at once, else the
  // smallest distance off the tip's line inside a 60-degree cone), or none; the
  // row form also fills the row. Nothing is linked.
  static virtual_node* search_for_neareast_node(Joint& joint, virtual_node* tip, int own_tree, int k,
                                                double outer, double inner);
  static virtual_node* search_for_neareast_node(Joint& joint, virtual_node* tip, int own_tree, int k,
                                                double outer, double inner, std::vector<double>& row);
  // Hangs the head's series into another tree by whichever end has a target
  // (head_dist), turning the series when only its far end has one. False, with
  // the links as they were, when nothing was linked.
  static bool search_for_head_node(Joint& joint, virtual_node* head);

  // ---- root repairs ----
  // (edit/) Each form first checks that a turn or re-hang
  // climb would end at the head (else its line and StageError, links as they
  // were). An empty head list: true and nothing changes.
  // One head, forks weighted by their side length; false when the series was
  // hung under another tree (9027). Two or more heads throw (8944).
  static bool modify_potential_roots_in_trees(const skeleton_data& skel, virtual_tree& tree, bool bound_flag,
                                              std::vector<Eigen::Vector3d> region, int unused);
  // With the flag: the region-boundary rule first, then as the weighted form.
  static bool modify_potential_roots_in_trees_test(const skeleton_data& skel, virtual_tree& tree, bool bound_flag,
                                                   std::vector<Eigen::Vector3d> region);
  // The weighted form on every tree (with `skip`, trees whose head is a main
  // or fixed root are left alone); erases the re-hung trees and renumbers.
  static void MODIFY_POTENTIAL_ROOTS(Joint& joint, bool skip);

  // ---- isolated branches and V crossings ----
  // (passes/, crossings/) None renumbers.
  // Splits tree i's main series where it runs close beside a big tree (5
  // toward the head, 3 toward the end of its worst fork) with a new node and
  // links that node into the big tree. A failed link keeps the split with the
  // new node as the tree's head; a split whose turn would not end at the head
  // is not made.
  static void process_isolate_branches(Joint& joint, int tree_index);
  // The V scan looks at the point's nearest skeleton points within the
  // radius for a point of another tree whose first head is a main head.
  // Squared distance of that point, or -1.
  static double process_v_candidate(Joint& joint, const Eigen::Vector3d& point, double radius);
  // Cuts the point's own tree there (the new node heads it) and links the
  // cut into the main tree; true when linked.
  static bool process_v_cross(Joint& joint, const Eigen::Vector3d& point, double radius);
  // The nearest point of another tree decides: 2 and one entry appended to
  // each list when its tree is main, else -1. Rows: {d², home phy_tree,
  // branch, point, found phy_tree, branch, point}.
  static int process_v_cross_tree(Joint& joint, const Eigen::Vector3d& point, std::vector<int>& trees_found,
                                  std::vector<std::vector<double>>& rows, double radius);

  // ---- crossing twins ----
  // (crossings/) Two forks close together on one series where
  // two fibres cross are split into cross twins, one series per fibre.
  // Pairs of the list closer than 10 (patch form, splits into further heads
  // of `tree`) / of tree t's nodes closer than 30 (set form, splits into new
  // trees), all collected before any change.
  static void modify_x_cross_nodes(virtual_tree& tree, std::vector<virtual_node*> nodes, skeleton_data& skel);
  static void modify_x_cross_in_tree(Joint& joint, int tree_index);
  // Fork p over its first child c: scored and, when both arm pairs continue
  // each other, split. False when refused or when the split refused.
  static bool connect_cross_nodes(skeleton_data& skel, virtual_tree& tree, virtual_node* p, virtual_node* c,
                                  bool short_link);
  static bool connect_cross_nodes2(Joint& joint, virtual_node* p, virtual_node* c, bool short_link);
  // The four pair scores (parent-first, parent-side, side-first, side-side);
  // false when an arm is missing or, on a long link, the side arms do not
  // point back and on along it.
  static bool check_cross_pair(virtual_node* p, virtual_node* c, const std::vector<phy_tree>& trees, double& s1,
                               double& s2, double& s3, double& s4, bool short_link);
  // The set form over every tree (also those its splits append), with root
  // repairs, head check, renumbering and clean-up; always true.
  static bool process_x_cross(Joint& joint);

  // ---- structure passes ----
  // (passes/, crossings/)
  // Fork resolution on every tree whose head is not fixed, then one record
  // per root the edits leave (in the order the nodes were listed), trees of
  // fewer than two nodes dropped; prints the count.
  static void modify_all_structures(Joint& joint);
  // Cuts crossing fibres wrongly joined into trees that are not main out into
  // new trees appended to the list; does not renumber.
  static void modify_crossing_junctions(Joint& joint);
  // Joins trees that are not main to main trees where they touch them at an
  // acute angle; erases the trees joined through their turn points, renumbers.
  static void modify_v_structure(Joint& joint);

  // ---- pruning ----
  // (edit/, passes/, io/)
  // Short end links (under 15 points) of every tree that is neither main nor
  // fixed are pruned where they fold onto a neighbouring arm, roots are
  // repaired, re-hung trees erased; prints the count of nodes taken out.
  static void REMOVE_SHORT_BRANCHES(Joint& joint);
  static void remove_short_branches(virtual_tree& tree, skeleton_data& skel, std::vector<Eigen::Vector3d> region,
                                    int& counter);
  // Head-only trees are dropped (and counted), stub heads on a straight fibre
  // re-rooted; renumbers.
  static void REMOVE_SHORT_HEADS(Joint& joint);
  // False when the caller is to erase the tree. A re-root whose reversal
  // would be refused leaves the tree as it is (true).
  static bool remove_short_head(Joint& joint, virtual_tree& tree, skeleton_data& skel,
                                std::vector<Eigen::Vector3d> region, int& counter);
  // The fork with the lowest direction key along the series from the node's
  // first (side 1) or second child; none without a fork.
  static virtual_node* detect_worst_fork(const Joint& joint, virtual_node* node, int side);
  // Side series whose forks score below 0 are cut off into trees of their
  // own and written under JointParam::global_res_dir + "detect_wrong/".
  static void detect_wrong_trees(Joint& joint);
  // Every big tree into one file / each big tree i into folder + i +
  // "_main.swc"; false after the report when a file cannot be written.
  static bool save_main_branch(std::string path, const Joint& joint);
  static bool save_main_branches(std::string folder, const Joint& joint);

  // ---- assignment connection ----
  // (passes/)
  // Appliers of one candidate row {phy_tree, branch, point, cost, head flag,
  // target tree, direct hit}. Each runs every check before its first re-root,
  // so a refusal leaves the links as they were; a link refused after the
  // checks prints its line and counts as skipped (re-roots made by then stay,
  // the head lists naming the new roots). `out` tells why a pass form
  // returned false: 0 a done mark refused the pair, -1 the link does not
  // apply. A row naming no place of the set (or, where it is read, no tree)
  // throws StageError.
  // Links the source tree's head at the row's point.
  static bool connect_final_isolate_process(std::vector<int>& done, const std::vector<double>& row, Joint& joint,
                                            virtual_node* head, int source, int& skipped, int& linked,
                                            std::vector<int>& erase_list, int& out);
  // Re-roots the source tree at its tail, then links the tail there.
  static bool connect_final_isolate_process1(std::vector<int>& done, const std::vector<double>& row, Joint& joint,
                                             virtual_node* head, virtual_node* tail, int source, int& skipped,
                                             int& linked, std::vector<int>& erase_list, int& out);
  // Links the node (the head of tree `source`) without done marks; the first
  // argument is not read. The caller erases the listed trees.
  static bool connect_final_isolate_process2(const std::vector<int>& unused, const std::vector<double>& row,
                                             Joint& joint, virtual_node* node, int source, int& skipped, int& linked,
                                             std::vector<int>& erase_list);
  // The assignment over the trees' candidate pairs. Costs come through a view
  // (assignment_costs.h) of 2n x 2n entries, 1000 meaning no edge, so a dense
  // matrix and the sparse pair map give the same answers.
  // assignment := 2n entries: the partner of tree i, or n or more for none.
  static void solve_assignment(const assignment_cost_view& costs, std::vector<int>& assignment,
                               std::vector<int>& unused);
  static void solve_assignment(const Eigen::MatrixXd& costs, std::vector<int>& assignment, std::vector<int>& unused);
  // The seed and every index below n reachable from it through edges.
  static std::set<int> grow_component(const assignment_cost_view& costs, int seed);
  static std::set<int> grow_component(const Eigen::MatrixXd& costs, int seed);
  // Writes the component's pairs from the solver's row solution (2m entries,
  // columns m and above are dummies) into the assignment.
  static void store_assignment(const std::vector<int>& row_solution, std::vector<int>& assignment,
                               const std::set<int>& component);
  // Matching passes: every eligible tree's best end candidate per tree pair,
  // one assignment, the pairs applied in tree order, linked trees erased and
  // every tree renumbered. True when something was linked.
  static bool connect_final_matching(Joint& joint);
  static bool connect_first_matching(Joint& joint);

  // ---- forward and head connection ----
  // (search/, passes/)
  // Straight-continuation target of a tree end: among the nearest skeleton
  // points a free direct hit inside the inner radius, else the target tree
  // lying closest to the end's line ahead within the outer one (one rule with
  // the other scored searches, target_selection.h). Form 0 starts at a head,
  // form 1 at a tail. Writes the row {phy_tree, branch, point, cost, head
  // flag, target tree, 1 for a direct hit (else left)}; false when nothing
  // qualifies (also, after its line, when two target trees lack a best and a
  // second). Radii are (outer, inner).
  static bool search_for_straight_branch0(Joint& joint, virtual_node* e, int x, const std::vector<int>& done, int k,
                                          const std::pair<double, double>& radii, std::vector<double>& row);
  static bool search_for_straight_branch1(Joint& joint, virtual_node* e, int x, const std::vector<int>& done, int k,
                                          const std::pair<double, double>& radii, std::vector<double>& row);
  // Links each tree of fewer than three series by a straight continuation of
  // its free end or ends; linked trees are erased and the rest renumbered.
  // True when the call linked nothing (callers repeat it until then).
  static bool connect_forward_structure(Joint& joint);
  // Offers every head that is not large to search_for_head_node, then erases
  // the trees that became part of others. Always true.
  static bool connect_heads(Joint& joint);

  // ---- tip crossings ----
  // (crossings/) A tip meets a fork of another tree (x) or of
  // its own tree (self); the four arms are scored (crossing_pairing.h) and
  // re-paired through cross twins. Every refusal is decided before a link
  // changes; a piece cut loose by a refused later link becomes a tree of its own.
  // Crossing search along the partner's series, down and then up.
  static bool search_x_structure_with_partner(virtual_node* t, virtual_node* p, Joint& joint,
                                              const std::vector<int>& allowed);
  // Crossing search around the nearest node of another tree (k 50, (30, 10)).
  static bool search_x_structure_nearest(virtual_node* t, Joint& joint, const std::vector<int>& allowed);
  // Where the row's point lies around q: code 0 at q, 1 on the parent
  // segment, 2 on the first-child, 3 on the second-child segment; y := the
  // run from the point (side flag 0: away from q, 1: toward q).
  static bool obtain_relative_info(const Joint& joint, const std::vector<double>& row, virtual_node* q, int k,
                                   Eigen::Matrix3Xd& y, int& code);
  static bool obtain_relative_pts(const Joint& joint, int code, const seg_id& a, const seg_id& b,
                                  const std::vector<double>& row, int k, Eigen::Matrix3Xd& out);
  static bool process_x_with_fork_node(Joint& joint, virtual_node* t, virtual_node* h, const Eigen::Matrix3Xd& x,
                                       const Eigen::Matrix3Xd& y);
  // w: the child of d on the met path; another node is a refusal (8690).
  static bool process_x_with_cross_node(Joint& joint, virtual_node* t, virtual_node* d, virtual_node* w,
                                        const Eigen::Matrix3Xd& x, const Eigen::Matrix3Xd& y,
                                        const std::vector<int>& allowed);
  // Fork form: a cross twin of h below t takes h's first (choice 0) or second
  // (1) arm. Another choice throws (11465).
  static void update_x_cross(virtual_node* t, virtual_node* h, int choice);
  // Crossing form: true when it re-linked. Another choice throws (11632).
  static bool update_x_cross(virtual_node* t, virtual_node* d, virtual_node* w, int choice, Joint& joint,
                             const std::vector<int>& allowed);
  // Typed form: 1 done, -1 nothing done, 0 not implemented (type 2, first
  // pairing). Another type throws (10946).
  static int search_x_structure(virtual_node* t, virtual_node* a, virtual_node* b, Joint& joint, int type);
  // Mode form (0: a and its parent, 1: a and its first child); links only
  // into allowed trees. Another mode throws (10755).
  static bool search_x_structure(virtual_node* t, virtual_node* a, Joint& joint, int mode,
                                 const std::vector<int>& allowed);
  static bool obtain_x_cross_info(virtual_node* p, virtual_node* q, int kind, seg_id& first, seg_id& second);
  // Types 0..3 (another type changes nothing). Links not as the callers
  // guarantee throw before any copy (11655, 11681, 11699, 11725, 11743).
  static void update_x_cross_self(virtual_node* t, virtual_node* a, virtual_node* b, int type);

  // ---- crossing kinds at tree tips ----
  // (crossings/) Each kind either
  // re-links and answers true (1) or changes nothing. L: the big trees.
  static int check_insert_directly(virtual_node* t, Joint& joint, const std::vector<int>& big);
  static bool check_insert_distance(virtual_node* t, Joint& joint, const std::vector<int>& big);
  static bool check_insert_reorder(virtual_node* t, Joint& joint);
  static bool check_insert_reorder_self(virtual_node* t, Joint& joint, const std::vector<int>& big);
  static bool check_insert_t_cross(virtual_node* t, Joint& joint);
  static bool check_insert_x_cross(virtual_node* t, Joint& joint, int line, int tree_index, int step,
                                   const std::vector<int>& big);
  static bool check_insert_v_cross(virtual_node* t, Joint& joint);
  static bool search_v_structure(virtual_node* t, virtual_node* s, Joint& joint);
  static bool check_insert_x_cross_self(virtual_node* t, virtual_node* p, Joint& joint, const std::vector<int>& big);

  // ---- main-branch cascade ----
  // (passes/) One pass over the tips of the big trees;
  // writes "final_res/iter_<r>/<i>_0.swc" and "_1.swc" under global_res_dir
  // and increments r.
  static void modify_main_branches(Joint& joint, int& pass);
  static void modify_main_branches_step0(Joint& joint, virtual_node* t, int& line, std::ostream& file, int tree_index,
                                         int pass, int node_index, const std::vector<int>& big, int& successes);
  static void modify_main_branches_step1(Joint& joint, virtual_node* t, int& line, std::ostream& file, int tree_index,
                                         int pass, std::vector<int> big, int& successes);

};
