#pragma once
// The result files of the edit stages, each written with its writer and
// listed in the run's report, so a file that could not be written is known
// when the run ends. Names are whole paths without ".swc" (the writers add it).

#include <string>

#include "joint/joint.h"
#include "pipeline/pipe_line.h"

// All trees of length 20 or more (Merge_Tree::save_timed).
void write_stage_trees(const Joint& joint, const std::string& name, RunReport* report);
// The per-tree dump in the folder name + region tag (Merge_Tree::save_debug_dump, 20).
void write_stage_dump(const Joint& joint, const std::string& name, bool big_only, RunReport* report);
// Every tree by its first head (Merge_Tree::save_whole), skipped while
// joint_param().skip_full_res is set.
void write_stage_whole(const Joint& joint, const std::string& name, RunReport* report);
// The same whatever skip_full_res says: for snapshots that are not "full_res" files.
void write_whole_set(const Joint& joint, const std::string& name, RunReport* report);
// The main trees, one file each, in the folder (Merge_Tree::save_trees_to_folder).
void write_stage_main_trees(const Joint& joint, const std::string& folder, RunReport* report);
// Throws, naming them, when the report lists files that could not be written.
void fail_on_unwritten_files(const RunReport& report);
