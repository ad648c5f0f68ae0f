#pragma once
// The one parameter block of local tracing. The GUI thread writes the folders
// and the file stem before each traced file; the thresholds and switches keep
// their defaults for the life of the process. Every stage reads the block
// through local_tracing_params(), so all of them see the same values.

#include <Eigen/Core>

#include <array>
#include <string>

struct LocalTracingParams {
  std::string input_dir;         // folder of the traced file, with "/"
  std::string output_root;       // save folder of the batch, with "/"
  std::string file_stem;         // file name without "_GMMResult.swc"
  std::string output_dir;        // = output_root
  std::string cross_dir;         // output_root + "cross/"
  std::string cross_points_dir;  // output_root + "CrossPoints/"
  std::string cross_center_dir;  // output_root + "CrossCenter/"
  std::string spare_dir;         // never set
  std::string connect_dir;       // output_root + "Connect/"
  std::string skeleton_dir;      // output_root + "Skeleton/"
  std::array<bool, 4> spare_flags{{true, true, true, true}};
  int spare_int = 0;
  Eigen::Vector3d image_size{100000.0, 100000.0, 100000.0};  // voxels per axis
  double cross_dist_sq = 100.0;   // squared search limit of cross-over grouping
  double link_cos_min = 0.7;      // ends link only when -dot(dirs) exceeds this
  bool use_angle_cost = true;     // angle-based link cost (else distance-based)
  bool crossover_by_cost = false;
  double cost_threshold = 20.0;   // largest joining cost; unmatched-end cost
  double cost_power = 4.0;
  bool write_stage_swc = true;    // write "_near.swc", "_mid.swc", "_shape.swc"

  // Derives fields 4 to 10 from output_root; creates no folder.
  void set_output_dirs();
};

// The process-wide instance.
LocalTracingParams& local_tracing_params();
