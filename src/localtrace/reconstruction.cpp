/*
 * Runs one cluster file through the tracing chain and reports whether its skeleton was written.
 * trace_file() fills the shared parameter block, from which the later steps take their paths, and
 * process() turns a StageError into a line of error.txt so that the caller can go on with the next
 * file. generate_skeleton() reads the clusters into cluster_list, flattens them into joined_points
 * and point_labels, and hands all three to a new Connect engine made for that file alone.
 */
#include "localtrace/reconstruction.h"

#include "localtrace/cluster_point_reader.h"
#include "localtrace/connect.h"
#include "localtrace/local_tracing_params.h"
#include "localtrace/skeleton_join.h"
#include "utility/stage_error.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <system_error>

namespace {

const std::string kSuffix = "_GMMResult.swc";

bool ends_with(const std::string& s, const std::string& tail) {
  // The size test comes first because the unsigned subtraction would wrap for a shorter s, and
  // compare() would then throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

bool folder_exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(path), ec);
}

// A StageError's text without its trailing line ends.
std::string one_line(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

} // namespace

std::string cluster_file_stem(const std::string& file_name) {
  // "a_GMMResult.swc" gives "a", while "a.swc" lacks the suffix and stays whole.
  return ends_with(file_name, kSuffix) ? file_name.substr(0, file_name.size() - kSuffix.size()) : file_name;
}

Reconstruction::Reconstruction(const std::filesystem::path& working_folder) {
  error_log.open(working_folder / "error.txt", std::ios::out | std::ios::trunc);
  if (!error_log.is_open()) std::cout << "can't write error infomation into error.txt" << std::endl;
}

Reconstruction::~Reconstruction() { error_log.close(); }

void Reconstruction::record(const std::string& line) {
  if (error_log.is_open()) error_log << line << std::endl;
}

std::string Reconstruction::input_path() const {
  // The given path wins because rebuilding it from the stem would turn "a.swc" into
  // "a.swc_GMMResult.swc".
  if (!named_input.empty()) return named_input;
  const LocalTracingParams& p = local_tracing_params();
  return p.input_dir + p.file_stem + kSuffix;
}

bool Reconstruction::trace_file(const std::string& cluster_file, const std::string& save_folder, int x, int y,
                                int z) {
  LocalTracingParams& p = local_tracing_params();
  p.output_root = save_folder + "/";
  p.image_size = Eigen::Vector3d(x, y, z);
  const std::filesystem::path file(cluster_file);
  p.file_stem = cluster_file_stem(file.filename().string());
  std::error_code ec;
  // Made absolute first, so that a bare file name still yields a folder.
  std::filesystem::path folder = std::filesystem::absolute(file, ec).parent_path();
  p.input_dir = folder.string() + "/";
  // Must follow the assignment of output_root, from which the folders are derived.
  p.set_output_dirs();
  named_input = cluster_file;
  last_result = false;
  process(0);
  named_input.clear();
  return last_result;
}

void Reconstruction::process(int mode) {
  // Stays false when a StageError cuts the run short or when mode is not 0.
  last_result = false;
  try {
    if (mode == 0) {
      std::cout << "generate skeleton. " << std::endl;
      last_result = generate_skeleton();
    } else {
      std::cout << "detect cross-overs. " << std::endl;
      detect_cross_overs();
    }
  } catch (const StageError& e) {
    // The engine met a broken invariant: this file fails, the batch goes on.
    record(input_path() + " " + one_line(e.what()));
  }
}

void Reconstruction::make_dir(const std::string& path) {
  // Creates one level only, so the parent must exist; an existing folder is no error, and a
  // failure is ignored.
  std::error_code ec;
  std::filesystem::create_directory(std::filesystem::path(path), ec);
}

void Reconstruction::read_gmm_result(const std::string& path) {
  cluster_list = read_cluster_point_file(path, error_log);
}

void Reconstruction::concat_clusters() { concat_cluster_points(cluster_list, joined_points, point_labels); }

bool Reconstruction::generate_skeleton() {
  const LocalTracingParams& p = local_tracing_params();
  std::cout << "working on " << p.file_stem << std::endl;
  const std::string input = input_path();
  const std::string prefix = p.skeleton_dir + p.file_stem;
  make_dir(p.skeleton_dir);
  std::cout << input << std::endl;
  {
    std::ifstream probe(input);
    if (!probe.is_open()) {
      std::cout << "no input" << std::endl;
      return false;
    }
  }
  read_gmm_result(input);
  concat_clusters();

  Eigen::MatrixXd bounds(2, 3);
  // Only x decides. A 512 x 512 x 300 image gives the corners (0, 0, 0) and (512, 512, 300), near
  // which check_paths() releases matched ends; the default size of 100000 gives the box from
  // -10000 to 10000 instead.
  if (p.image_size.x() < 10000) {
    bounds.row(0).setZero();
    bounds.row(1) = p.image_size.transpose();
  } else {
    bounds.row(0).setConstant(-10000);
    bounds.row(1).setConstant(10000);
  }
  // Points are columns: 30 or fewer end the run without a log line, 31 go on.
  if (joined_points.cols() <= 30) return false;

  auto engine = std::make_unique<Connect>(engine_name, p.file_stem, bounds);
  engine->load_data(cluster_list, joined_points.cast<double>(), point_labels);
  engine->init_clusters();
  engine->connect();
  // The stage files are opt-in: written only into an existing "Connect/".
  const std::string connect_folder = p.output_dir + "Connect/";
  const bool stage_files = p.write_stage_swc && folder_exists(connect_folder);
  if (stage_files) engine->write_groups(connect_folder + p.file_stem + "_near.swc");
  engine->build_end_tree();
  make_dir(p.output_dir + "Skeleton/ellipsoids/" + p.file_stem + "/");
  std::cout << "compute Done. " << std::endl;
  // False means that more than 2000 free ends hang together in one component.
  if (!engine->match_0_1()) {
    record(p.file_stem + " distribution problem failed.");
    return false;
  }
  std::cout << "0-1 Done. " << std::endl;
  if (stage_files) engine->write_groups(connect_folder + p.file_stem + "_mid.swc");
  engine->final_connect();
  if (stage_files) engine->write_groups(connect_folder + p.file_stem + "_shape.swc");
  std::cout << "connect Done. " << std::endl;

  const bool written = engine->build_skeletons(prefix);
  // Failed clusters are logged but do not change the result, which depends on `written` alone.
  for (int c : engine->skel_failed) {
    const bool unmasked = std::find(engine->skel_unmasked.begin(), engine->skel_unmasked.end(), c) !=
                          engine->skel_unmasked.end();
    record(input + " cluster " + std::to_string(c) +
           (unmasked ? " spans too large a box" : " exceed max iter.") + ", its group is not written.");
  }
  if (!written) {
    record(input + " can't write " + summary_skeleton_path() + ".");
    return false;
  }
  std::cout << "skeleton Done. " << std::endl;
  std::cout << "DONE." << std::endl;
  return true;
}
