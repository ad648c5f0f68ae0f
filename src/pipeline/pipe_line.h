#pragma once
// PipeLine: the long-range tracing run over a grid of patches, from a list of
// x_y_z.swc patch files to the joined trees under "Global_res/".
//
// The object holds no data: every setting and folder of a run lives in
// joint_param(), and the patch records live inside run() for its length. All
// members are static and grouped by concern; each group names the folder its
// code is in.
//
// Folders of src/pipeline (checked against the tree when CMake configures):
//   run/        the run driver, patch grid, loading, combining, run guards,
//               stage result files and step snapshots
//   patch/      per-patch preparation, tree loading and head checks
//   chain/      the full step chain and its structural steps: main trees from
//               start points, V structures, attaching to main trees,
//               connection through target points, arm exchanges, fork lists,
//               tree heads and the main-tree index
//   operators/  the extend and insert operators, junction corrections, the
//               refine loop, fork re-pairing
//   routes/     the all-close and free-head routes, resumable runs, the final
//               step and main-branch report, the cell-body step
// Fatal conditions print their console line and throw StageError.

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "joint/joint.h"
#include "joint/model/joint_param.h"

// What happened to one patch file of a run.
struct PatchOutcome {
  std::string name;    // x_y_z of the cell
  bool read = false;   // trees were read and prepared
  bool empty = false;  // read whole, but 9 points or fewer lie inside its region
  std::string reason;  // why nothing was read ("no file", "swc load error", "empty: ...")
};

// What a run did; filled as far as the run got.
struct RunReport {
  std::size_t cells = 0;
  std::size_t nodes = 0;                      // nodes of the prepared patches
  std::vector<PatchOutcome> patches;          // one per cell, in grid order
  std::vector<std::string> files_written;     // result files, as paths
  std::vector<std::string> files_failed;      // result files that could not be written
  bool resumed = false;                       // a saved state was run on, not patch files
  std::vector<std::string> steps_run;         // names of the edit steps, as each started
  // Trees the full chain wrote into Global_res/res.swc and main-tree files
  // into Global_res/res/, as the writers counted them; -1 when not written.
  int result_trees = -1;
  int main_tree_files = -1;
  // Called with the joined set after each edit step (checking tools; kept
  // by run_long_range when it clears the report).
  std::function<void(const Joint&, const std::string&)> after_step;
  std::size_t patches_read() const;
  // Lists the result file under files_written or files_failed.
  void note_file(const std::string& path, bool written);
};

class PipeLine {
public:
  // ---- run driver and run parameters (run/) ----
  static void set_run_parameters(std::string input_folder, std::string output_folder, int grid_index_mode,
                                 std::vector<std::string> file_list, int cell_body, std::string seed_file);
  // The whole run with the settings in joint_param(). The output folder must
  // have an existing parent; a folder that cannot be made, a grid without
  // cells or one whose patches hold no tree throws before any result file is
  // written. Nodes made by the run are freed before it returns.
  static void run(RunReport* report = nullptr);

  // ---- patch grid from file names (run/) ----
  // Bare names of the readable files of the folder matching the glob pattern
  // ("*.swc"; empty: every file), sorted; true when any was found.
  static bool list_patch_files(std::string folder, std::vector<std::string>& out, std::string pattern);
  // Cell names and origins of the grid spanned by the names' numbers, in the
  // order the combining expects. A name that cannot give three numbers is
  // reported and counts for nothing; a grid over 1,000,000 cells is refused
  // (StageError) before any cell is listed.
  static void list2para(std::vector<std::string>& cell_names, std::vector<std::array<int, 3>>& origins,
                        std::vector<std::string> file_names);

  // ---- patch loading (run/) ----
  static void load_patches(std::vector<std::string> cell_names, std::vector<std::array<int, 3>> origins,
                           std::string patch_dir, std::string patch_res_dir, Eigen::Vector3d scale,
                           std::vector<Eigen::Vector3d> region, std::vector<Joint>& records,
                           std::vector<PatchOutcome>* outcomes = nullptr);
  static PatchOutcome load_patch(const std::array<int, 3>& origin, const Eigen::Vector3d& scale,
                                 std::vector<Eigen::Vector3d> region, std::string patch_dir,
                                 std::string patch_res_dir, Joint& record, int& node_counter);

  // ---- head checks on a patch record (patch/) ----
  // True when every tree has exactly one head (a head with a parent: 134).
  static bool check_header_num(const Joint& record);
  // Later parentless heads become trees of their own; later heads with a
  // parent leave the head list.
  static void split_orphan_nodes(Joint& record);
  // Check, repair, check again (245 when still wrong).
  static void CHECK_HEAD(Joint& record);

  // ---- SWC tables of the cell-body step (routes/) ----
  // Lines of seven numbers ("#" lines and shorter lines dropped); false after
  // "<path>open failed." when the file cannot be opened.
  static bool read_swc_table(std::string path, Eigen::MatrixXd& table);
  // Row 0 the minima, row 1 the maxima of x, y, z (1e8 / -1e8 when empty).
  static void swc_bounding_box(const Eigen::MatrixXd& table, Eigen::Matrix<double, 2, 3>& box);

  // ---- patch combining (run/) ----
  static void prepare_patches(std::vector<Joint>& records, std::vector<std::vector<Eigen::Vector3d>>& range_list,
                              std::vector<int>& labels);
  // The head of the routes that combine: the record count, the range list and
  // one label per record (-1 unless placed), prepare_patches, "REMOVE DONE. ".
  static void prepare_patches_for_combining(std::vector<Joint>& records,
                                            std::vector<std::vector<Eigen::Vector3d>>& range_list,
                                            std::vector<int>& labels);
  static void cluster_three_levels(std::map<int, int> key_map, std::vector<int> signal_keys, std::vector<int>& low,
                                   std::vector<int>& middle, std::vector<int>& high);
  static void assign_three_levels(const std::vector<int>& signal_keys, std::vector<int>& low,
                                  std::vector<int>& middle, std::vector<int>& high);
  // Mean of values[i] over the indices; an empty list prints 219 and gives
  // 0, an index outside the values prints 224 and adds nothing.
  static double compute_mean(std::vector<int> values, std::vector<int> indices);
  static void set_intensity_labels(std::vector<int>& labels, const std::vector<int>& low,
                                   const std::vector<int>& middle, const std::vector<int>& high);
  // Joins the records pass after pass until one is left; a pass without a
  // join prints 379 and throws.
  static void combine_patches_iter(std::vector<Joint>& records);
  // The same fold for the all-close route; a pass without a join prints 418.
  static void combine_patches_iter_T(std::vector<Joint>& records);

  // ---- all-close route (routes/) ----
  // Prepares and combines the records, then joins tree ends to close branch
  // points of other trees. The two strings are not used. A result file that
  // cannot be written is listed in the report and throws after the others.
  static void run_all_close_chain(std::vector<Joint>& records, std::string global_res_dir, std::string prefix,
                                  RunReport* report = nullptr);
  // As many passes as the set has trees, each linking at most one leaf end
  // (never a head) at a branch point of another tree closer than 50; writes
  // prefix + "ini_3.5_", "res_3.5_" and "full_res3.5" under global_res_dir.
  // False when a file could not be written (listed in the report).
  static bool step_connect_all_close(Joint& joint, std::string prefix, RunReport* report = nullptr);

  // ---- free-head route (routes/) ----
  // Combines the records, joins free heads and ends in up to 10 sweeps and
  // writes "_5" under global_res_dir; the strings are not used. A file that
  // cannot be written is listed in the report and throws.
  static void run_free_head_chain(std::vector<Joint>& records, std::string global_res_dir, std::string prefix,
                                  RunReport* report = nullptr);
  // One sweep: each tree's first head or end that finds a target in another
  // tree joins it. True when a tree was joined (joined trees are erased).
  static bool step_connect_free_heads(Joint& joint, std::string prefix);

  // ---- main trees from start points (chain/) ----
  // Clean-up passes, big-tree marks, then the main trees: from the start
  // points of joint_param().seed_file when it opens and marks a tree, else
  // from the region border. Main heads are appended to joint.main_heads.
  static void step_initial_process(Joint& joint, std::string step_name);
  // The start points of a seed file: numbers taken three at a time until a
  // read fails. False when the file cannot be opened.
  static bool read_start_points(const std::string& path, std::vector<Eigen::Vector3d>& points);
  // Makes `node` the parentless first head of its tree. A fork's first arm
  // goes under a partner copy of the fork that becomes a tree of its own;
  // the arm left at the node and the turned upper part hang under a copy of
  // the node, the head's only child (writers skip a head's second child).
  static void reroot_at_node(Joint& joint, virtual_node* node);

  // ---- v-structure step (chain/) ----
  static void step_modify_v_structure(Joint& joint, std::string step_name);

  // ---- arm exchanges between two forks (chain/) ----
  // Each cuts one arm off each fork and joins the two through partner copies
  // of the forks. A fork without the arm taken, or c not below a's taken arm
  // (or c with a first child), throws StageError before any link changes.
  // a's second arm reversed from c, then a', b', b's second arm; entered in no tree.
  static void rejoin_arms_second_second(Joint& joint, virtual_node* a, virtual_node* b, virtual_node* c);
  // The same with a's first arm (a keeps its second child); a may be b.
  static void rejoin_arms_first_second(Joint& joint, virtual_node* a, virtual_node* b, virtual_node* c);
  // b's side series reversed from its tail, then b', a', a's second arm: a new tree.
  static void rejoin_arms_new_tree(Joint& joint, virtual_node* a, virtual_node* b);

  // ---- fork-list step of the correction passes (chain/) ----
  // Drops fork 0 and its mark, moves on to the next fork of tree `tree_index`,
  // collects its side series into `chain` (its forks onto the list) and marks
  // the new forks: false when the series left F at an acute angle.
  static void check_branch_path(Joint& joint, std::vector<virtual_node*>& forks, int& steps,
                                std::vector<virtual_node*>& chain, std::vector<bool>& marks, int tree_index);

  // ---- fork re-pairing along a path (operators/) ----
  // Walks from T up to S (T's series head), re-pairing the arms of close
  // forks whose directions show a crossing paired wrongly; otherwise detaches
  // T's series.
  static void fix_forks_on_path(Joint& joint, virtual_node* S, virtual_node* T);
  // The same with the tail at S's parent and the final stage on S; true when
  // T's whole tree was re-rooted at T.
  static bool fix_forks_on_path2(Joint& joint, virtual_node* S, virtual_node* T);

  // ---- junction corrections (operators/) ----
  // One pass over the tips of every main tree: where a tip meets another
  // main tree, an arm of that tree is handed over to it, a fibre moves
  // between the two, or the tip is inserted into the other tree; each change
  // prints its case line. Then trees holding exactly one attach request are
  // hung under the tip that made it. Renumbers; always true.
  static bool modify(Joint& joint);
  // The same walk as chain step 2, with its own rules at forks and sharp
  // junctions; with main_only false a tip's target in a tree that is not
  // main is recorded as an attach request on that tree's head.
  static void step_correct_between_main(Joint& joint, std::string step_name, bool main_only);

  // ---- connection through target points (chain/) ----
  // Joins each non-main tree whose first series, before its first fork, runs
  // within 3 of a main tree into that tree at the closest point.
  static void step_connect_by_pt(Joint& joint, std::string step_name);
  // The target of the end of the node's side series (all -1 without one).
  static void search_connect_target(Joint& joint, virtual_node* node, std::vector<double>& row);

  // ---- resumable run and checkpoints (routes/) ----
  // The stages from joint_param().resume_stage on, over the state saved in
  // joint_param().resume_dir, with the prefix "resume_". A resume folder that
  // is not a folder, or a state the loader refuses, throws before any stage;
  // result files that could not be written throw once every stage has run.
  // Nodes made by the run are freed before it returns.
  static void resume_run(RunReport* report = nullptr);
  // Node lists, skeleton index, branch counts and big-tree marks of a loaded
  // state, and joint_param().bbox_tag from its region. A state without a
  // skeleton point throws.
  static void prepare_resume(Joint& joint);
  // Checkpoint "temp_res/" + name in the result folder (the state files and
  // "tree_num.txt"), then "temp_res/iter_info.txt" := iteration. False after
  // the line naming what could not be written.
  static bool save_temp_result(Joint& joint, std::string name, int flag, int iteration);
  // The staged connection passes of the resumable run; files go to the
  // result folder under the prefix and are listed in `report`.
  static void step_first_connect(Joint& joint, std::string prefix, int dump, RunReport* report = nullptr);
  static void step_second_connect(Joint& joint, std::string prefix, RunReport* report = nullptr);
  static void step_mid_process(Joint& joint, std::string prefix, RunReport* report = nullptr);
  static void step_third_connect(Joint& joint, std::string prefix, RunReport* report = nullptr);
  static void step_forth_connect(Joint& joint, std::string prefix, RunReport* report = nullptr);

  // ---- extend operator (operators/) ----
  // Grows every main tree at its series ends by hanging pieces or whole
  // trees found just ahead onto them; the trees hung are erased at the end of
  // the pass and every tree is renumbered.
  static void extend(Joint& joint);

  // ---- refine loop and single extension step (operators/) ----
  // One extend pass; the name and the int are not used.
  static void step_extend_once(Joint& joint, std::string step_name, int unused);
  // Ten rounds of insert, extend and modify, each on the result of the one
  // before; the name, the int and the count are not used.
  static void refine_loop(Joint& joint, std::string step_name, int unused, int count);

  // ---- final step and main-branch report (routes/) ----
  // A main branch here is a big tree (virtual_tree::is_big), whatever its
  // head's main mark. Files go under joint_param().global_res_dir; every
  // writer's outcome is noted in `report` (a failed one is also printed).
  // Structure checks of the big trees, isolated branches attached, the
  // correction passes from joint_param().main_index up to 2, the head search
  // ("final_res/" is made with its parents first). With large_voxel the
  // head_dist pair is tripled and stays so.
  static void step_final(Joint& joint, std::string step_name, RunReport* report = nullptr);
  // One correction pass over the big trees, then "final_res/main<pass>_<bbox
  // tag>.swc" with the raised pass number.
  static void write_final_results(Joint& joint, int& pass, RunReport* report = nullptr);
  // One line per tree on how it relates to the main branches; a tree related
  // to exactly one is hung under it through a twin whose partner has a free
  // child slot (never over an existing subtree), else left as it is.
  static void report_main_branch_relations(Joint& joint, std::string step_name, RunReport* report = nullptr);
  // Number of distinct trees of `big` that the tree's twins' partners lie in.
  static int count_related_main_trees(const Joint& joint, int tree_index, const std::vector<int>& big);

  // ---- insert operator (operators/) ----
  // Hangs each tree that is not main into a main tree: by its head, by the
  // far end of its head's series, or where a series' first points cross a
  // main tree. Prints one report line per main tree, erases the joined trees
  // and renumbers; a tree whose attempts fail is left rooted at its head.
  static void insert(Joint& joint);

  // ---- attaching branches to main trees (chain/) ----
  // Re-roots tree t at the tip of the one side branch that ends on a main
  // tree and links the tip there; true when linked (the record is the
  // caller's to erase). A failed attempt leaves the tree exactly as it was.
  static bool attach_branches_to_main(Joint& joint, int t);
  // The same for every tree that is not main (with the step's own choice
  // limits); erases the attached trees and renumbers.
  static void step_attach_to_main(Joint& joint, std::string step_name);

  // ---- cell-body step (routes/) ----
  // Each main tree with the cell body of "head.txt" nearest its head and the
  // projection starting within 5 of its head, as "merged/<i>.swc" in the
  // result folder; the trees are not changed. Each file (or the folder
  // that cannot be made) is noted in `report`.
  static void step_connect_cell_body(const Joint& joint, std::string step_name, RunReport* report = nullptr);
  // One merged file: the tree series by series from its first head (cut
  // within 4 of the cell body when the body has points), the cell-body
  // points, then the projection points, each a chain from the line before.
  // False after the line naming the file when it cannot be written.
  static bool save_cell_body_result(const Joint& joint, int tree_index, virtual_node* head,
                                    const Eigen::MatrixXd& cell_body, const Eigen::Matrix<double, 2, 3>& box,
                                    std::string path, const Eigen::MatrixXd& projection);

  // ---- full step chain and result files (chain/) ----
  // The two strings are not used: results go under joint_param().global_res_dir.
  static void run_full_chain(std::vector<Joint>& records, std::string global_res_dir, std::string prefix,
                             RunReport* report = nullptr);
  // "Global_res/res/" without its "*.swc" files (other files stay).
  static void clear_result_folder(const std::string& folder);
};

// The window's Tracing action without the window: run parameters (with the
// cell-body flag), the six distance pairs for joint_param().large_voxel, then
// `settings` (when set) to change any setting the window never writes, then
// the run (the resumable run when joint_param().resume_mode is set). `report`
// is filled as far as the run got; a fatal condition throws
// StageError. A function object, so that the window's five-argument seam
// still takes it as it stands.
struct LongRangeDriver {
  void operator()(const std::string& input_folder, const std::string& output_folder,
                  const std::vector<std::string>& names, const std::string& seed_file, RunReport& report,
                  const std::function<void(JointParam&)>& settings = {}, int cell_body = 0) const;
};
inline constexpr LongRangeDriver run_long_range{};
