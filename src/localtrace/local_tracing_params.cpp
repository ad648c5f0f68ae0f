/*
 * Builds the folder paths by plain concatenation, so output_root must already end with "/", and
 * creates the shared block on first use.
 */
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
