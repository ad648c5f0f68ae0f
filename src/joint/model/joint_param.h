#pragma once
// The one settings block of long-range tracing: run folders and file list,
// route switches, the per-patch log and six distance-threshold pairs. Every
// user reaches the single instance through joint_param(); each Tracing run
// overwrites the run fields and the pairs before it starts.

#include <fstream>
#include <string>
#include <utility>
#include <vector>

// (outer, inner) radius of a search: points within outer are candidates, those
// within inner are close enough without the direction test.
using DistancePair = std::pair<double, double>;

struct JointParam {
  bool write_info = false;
  bool skip_full_res = true;
  std::string run_name;
  std::vector<std::string> file_list;
  std::string out_prefix;
  bool large_voxel = true;
  std::string patch_dir;
  std::string patch_res_dir;
  std::string global_res_dir;
  std::string bbox_tag;
  std::string save_prefix;
  std::string output_dir;
  std::string input_dir;
  std::string seed_file;
  int resume_mode = 0;
  int grid_index_mode = 0;
  int connect_all_close = 0;
  std::ofstream info_log;
  int patch_num = 0;
  bool connect_cell_body = false;
  bool full_route = true;
  int resume_stage = 1;
  std::string resume_dir;
  int resume_iter = -1;
  int main_index = 0;
  DistancePair x_cross_dist{40.0, 20.0};
  DistancePair insert_dist{10.0, 5.0};
  DistancePair connect_dist{8.0, 4.0};
  DistancePair forward_dist{8.0, 4.0};
  DistancePair final_dist{8.0, 4.0};
  DistancePair head_dist{8.0, 4.0};
  // Folder of the joining stage's debug files ("1.dot", ...). They are written
  // only when this folder already exists: a user makes it to get them. Empty:
  // no debug files at all.
  std::string debug_dir;

  // Back to the built-in defaults (closes info_log); tests call it after
  // changing settings.
  void restore_defaults();
};

// The process-wide instance, built with its defaults on first use.
JointParam& joint_param();
