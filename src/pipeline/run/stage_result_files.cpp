/*
 * Pairs each save with an entry in the run's report, so a failed write is remembered and the run
 * goes on. The writers pass the path and the save's result to `note`; fail_on_unwritten_files
 * later turns the collected failures into one stage failure. With a null report the result of a
 * save is dropped.
 */
#include "pipeline/run/stage_result_files.h"

#include <sstream>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "utility/console_colors.h"
#include "utility/stage_error.h"

void RunReport::note_file(const std::string& path, bool written) {
  (written ? files_written : files_failed).push_back(path);
}

namespace {

void note(RunReport* report, const std::string& path, bool written) {
  if (report != nullptr) report->note_file(path, written);
}

}  // namespace

void write_stage_trees(const Joint& joint, const std::string& name, RunReport* report) {
  note(report, name + ".swc", Merge_Tree::save_timed(name, joint, 20));
}

void write_stage_dump(const Joint& joint, const std::string& name, bool big_only, RunReport* report) {
  // The path in the report is put together here, apart from the writer's own naming, so the two
  // must be changed together.
  note(report, name + Merge_Tree::region_tag(joint.ranges) + "/",
       Merge_Tree::save_debug_dump(name, joint, 20, big_only));
}

void write_stage_whole(const Joint& joint, const std::string& name, RunReport* report) {
  // A skipped file enters neither list of the report, so it does not count as failed.
  if (joint_param().skip_full_res) return;
  write_whole_set(joint, name, report);
}

void write_whole_set(const Joint& joint, const std::string& name, RunReport* report) {
  note(report, name + joint_param().save_prefix + ".swc", Merge_Tree::save_whole(name, joint));
}

void write_stage_main_trees(const Joint& joint, const std::string& folder, RunReport* report) {
  note(report, folder + "/", Merge_Tree::save_trees_to_folder(folder, joint));
}

void fail_on_unwritten_files(const RunReport& report) {
  if (report.files_failed.empty()) return;
  std::ostringstream line;
  line << red << "result files not written:";
  for (const std::string& f : report.files_failed) line << " " << f;
  line << reset << "\n";
  fail_stage(line.str());
}
