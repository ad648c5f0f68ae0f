#pragma once
// The local-tracing driver: traces cluster-point files one after another
// with a Connect engine per file and keeps the batch's "error.txt".
//
// The GUI creates one Reconstruction per batch and calls trace_file for every
// file of the batch:
//
//   Reconstruction run;                       // empties "error.txt" in the working folder
//   for (const std::string& f : files) run.trace_file(f, save_folder, x, y, z);
//
// Outputs go under save_folder: "Skeleton/" + stem + ".swc" (the summary
// tree), "Skeleton/" + stem + "/" (one-point groups) and, only when
// "Connect/" exists already, the stage files of "Connect/".

#include <Eigen/Core>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class Reconstruction {
public:
  // Opens working_folder / "error.txt" for writing, emptying it.
  explicit Reconstruction(const std::filesystem::path& working_folder = std::filesystem::current_path());
  ~Reconstruction();
  Reconstruction(const Reconstruction&) = delete;
  Reconstruction& operator=(const Reconstruction&) = delete;

  // Traces the cluster-point file `cluster_file` into `save_folder` for an
  // image of x * y * z voxels: fills the folders, stem and image size of
  // local_tracing_params() and runs process(0) on that very file. True when
  // the file's summary skeleton file was written.
  bool trace_file(const std::string& cluster_file, const std::string& save_folder, int x, int y, int z);

  // Mode 0 traces the current file of local_tracing_params() into skeletons,
  // any other mode runs the cross-over route. A StageError of the file is
  // recorded in "error.txt" and the call returns.
  void process(int mode);

  // Traces the current file; true when its summary skeleton file was written.
  bool generate_skeleton();
  void read_gmm_result(const std::string& path);
  void concat_clusters();
  // Makes one folder level when it does not exist; the result is ignored.
  static void make_dir(const std::string& path);

  // Cross-over route (cross_over.cpp).
  void detect_cross_overs();
  void convert_crossover_marker();

  // The file being traced: input_dir + file_stem + "_GMMResult.swc" of the
  // parameter block unless a caller named the file (trace_file).
  std::string input_path() const;

  std::ofstream error_log;
  std::string engine_name;                  // always empty
  std::vector<Eigen::MatrixXi> cluster_list;  // kept clusters, 3 x n each
  Eigen::MatrixXi joined_points;            // 3 x N
  std::vector<int> point_labels;            // cluster of every column of joined_points
  std::string named_input;                  // set by trace_file

  // Appends a failure line to "error.txt" (nothing when it is not open).
  void record(const std::string& line);

private:
  bool last_result = false;
};

// The stem of a named cluster-point file: the name without "_GMMResult.swc"
// when it ends so, else the whole name (so two files never share a stem).
std::string cluster_file_stem(const std::string& file_name);
