#pragma once
// Reading back the SWC files that local tracing writes, and the checks the
// skeleton, driver and end-to-end tests share.

#include "localtrace/local_tracing_params.h"

#include <Eigen/Core>

#include <filesystem>
#include <string>
#include <vector>

namespace skeleton_check {

struct SwcRow {
  int id = 0;
  int type = 0;
  Eigen::Vector3d p = Eigen::Vector3d::Zero();
  int radius = 0;
  int parent = 0;
};

// Lines of the file (empty when it cannot be opened).
std::vector<std::string> read_lines(const std::filesystem::path& path);
std::vector<SwcRow> read_swc(const std::filesystem::path& path);

// Ids run 1, 2, 3, ... and every parent is -1 or an earlier id; type and
// radius are 0 and the coordinates carry exactly three decimals.
void expect_valid_summary(const std::filesystem::path& path);

// Any SWC file of local tracing: every line has seven fields, ids run 1, 2,
// 3, ... and every parent is -1 or an earlier id.
void expect_valid_swc(const std::filesystem::path& path);

// Number of rows with parent -1 (trees in the file).
int root_count(const std::vector<SwcRow>& rows);

// Saves the parameter block and puts it back when the test ends.
class ParamsGuard {
public:
  ParamsGuard() : saved_(local_tracing_params()) {}
  ~ParamsGuard() { local_tracing_params() = saved_; }

private:
  LocalTracingParams saved_;
};

}  // namespace skeleton_check
