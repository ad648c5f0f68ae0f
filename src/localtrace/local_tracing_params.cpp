#include "localtrace/local_tracing_params.h"

void LocalTracingParams::set_output_dirs() {
  output_dir = output_root;
  cross_dir = output_root + "cross/";
  cross_points_dir = output_root + "CrossPoints/";
  cross_center_dir = output_root + "CrossCenter/";
  skeleton_dir = output_root + "Skeleton/";
  connect_dir = output_root + "Connect/";
}

LocalTracingParams& local_tracing_params() {
  static LocalTracingParams params;
  return params;
}

std::string stem_from_file_name(const std::string& file_name) {
  const std::size_t suffix = 14;  // "_GMMResult.swc"
  if (file_name.size() < suffix) return file_name;
  return file_name.substr(0, file_name.size() - suffix);
}
