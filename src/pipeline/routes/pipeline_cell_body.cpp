// The cell-body step: every main tree is written once more, joined with the
// separately traced cell body nearest its head and with the projection tree
// that starts at its head. The cell bodies and projections are files placed
// in the result folder before the run; the step only reads them.

#include "pipeline/pipe_line.h"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <limits>

#include "dataobjects/cl_kdtree.h"
#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/io/swc_result_file.h"
#include "joint/model/walk_guard.h"
#include "utility/console_colors.h"

namespace {

// A projection belongs to the main tree whose head lies this close to its
// first point.
constexpr double kProjectionReach = 5.0;

// The table's points (x, y, z of each line, in line order) as a chain, each
// hanging from the line written before it; the first line of a file is a root.
void append_chain(std::ostream& out, const Eigen::MatrixXd& table, int& counter) {
  for (Eigen::Index c = 0; c < table.cols(); ++c) {
    write_swc_line(out, counter, table(2, c), table(3, c), table(4, c), counter > 1 ? counter - 1 : -1);
    ++counter;
  }
}

// The first projection, in index order, whose first point lies within reach
// of the head; -1 when none does (an empty table never matches).
int projection_of(const std::vector<Eigen::MatrixXd>& projections, const Eigen::Vector3d& head) {
  for (std::size_t k = 0; k < projections.size(); ++k) {
    const Eigen::MatrixXd& table = projections[k];
    if (table.cols() == 0) continue;
    const Eigen::Vector3d first(table(2, 0), table(3, 0), table(4, 0));
    if ((first - head).norm() < kProjectionReach) return static_cast<int>(k);
  }
  return -1;
}

// The position nearest the head, the first among equal distances; -1 when
// there is none.
int nearest_position(const std::vector<Eigen::Vector3d>& positions, const Eigen::Vector3d& head) {
  int best = -1;
  double best_distance = std::numeric_limits<double>::infinity();
  for (std::size_t u = 0; u < positions.size(); ++u) {
    const double d = (positions[u] - head).norm();
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<int>(u);
    }
  }
  return best;
}

}  // namespace

void PipeLine::step_connect_cell_body(const Joint& joint, std::string /*step_name*/, RunReport* report) {
  const std::string folder = joint_param().global_res_dir;
  const std::string head_file = folder + "head.txt";
  std::vector<Eigen::Vector3d> positions;
  if (!read_start_points(head_file, positions)) {
    std::cout << error_in_line(2107, "PipeLine::step_connect_cell_body");
  } else if (positions.empty()) {
    std::cout << yellow << head_file << " holds no cell-body position; trees are merged without a cell body"
              << reset << std::endl;
  }

  const std::size_t count = positions.size();
  std::vector<Eigen::MatrixXd> cell_bodies(count);
  std::vector<Eigen::MatrixXd> projections(count);
  std::vector<Eigen::Matrix<double, 2, 3>> boxes(count);
  for (std::size_t i = 0; i < count; ++i)
    if (!read_swc_table(folder + "soma_res/" + std::to_string(i) + ".swc", cell_bodies[i])) cell_bodies[i].resize(7, 0);
  for (std::size_t i = 0; i < count; ++i)
    if (!read_swc_table(folder + "projection_res/" + std::to_string(i) + ".swc", projections[i]))
      projections[i].resize(7, 0);
  for (std::size_t i = 0; i < count; ++i) swc_bounding_box(cell_bodies[i], boxes[i]);

  const std::string merged = folder + "merged";
  if (!make_result_folder(merged)) {
    if (report != nullptr) report->note_file(merged + "/", false);
    return;
  }

  const Eigen::MatrixXd none(7, 0);
  Eigen::Matrix<double, 2, 3> no_box;
  swc_bounding_box(none, no_box);
  for (std::size_t j = 0; j < joint.trees.size(); ++j) {
    const virtual_tree& tree = joint.trees[j];
    if (tree.heads.empty() || tree.heads[0] == nullptr || !tree.heads[0]->is_main) continue;
    virtual_node* head = tree.heads[0];
    const int k = projection_of(projections, head->pos);
    // Without positions no projection was read either; the one line above
    // says so for every tree.
    if (k < 0 && count > 0)
      std::cout << yellow << "main tree " << j << ": no projection starts within " << kProjectionReach
                << " of its head" << reset << std::endl;
    const int u = nearest_position(positions, head->pos);
    const std::string path = merged + "/" + std::to_string(j) + ".swc";
    const bool ok = save_cell_body_result(joint, static_cast<int>(j), head,
                                          u < 0 ? none : cell_bodies[static_cast<std::size_t>(u)],
                                          u < 0 ? no_box : boxes[static_cast<std::size_t>(u)], path,
                                          k < 0 ? none : projections[static_cast<std::size_t>(k)]);
    if (report != nullptr) report->note_file(path, ok);
  }
}

bool PipeLine::save_cell_body_result(const Joint& joint, int /*tree_index*/, virtual_node* head,
                                     const Eigen::MatrixXd& cell_body, const Eigen::Matrix<double, 2, 3>& box,
                                     std::string path, const Eigen::MatrixXd& projection) {
  std::ofstream out;
  if (!open_swc_file(path, out)) return false;
  int counter = 1;

  const bool with_body = cell_body.cols() > 0;
  cl_kdtree body_index;
  if (with_body) body_index.build(cell_body.block(2, 0, 3, cell_body.cols()), 3);
  bool reached = false;
  Merge_Tree::node_line_table lines;

  // Series by series from the head, breadth first over the forks met.
  std::vector<virtual_node*> queue{head};
  WalkGuard guard("PipeLine::save_cell_body_result");
  for (std::size_t front = 0; front < queue.size(); ++front) {
    guard.step();
    virtual_node* start = queue[front];
    std::vector<virtual_node*> series;
    std::vector<virtual_node*> forks;
    Merge_Tree::collect_chain(start, forks, series, front == 0 ? 1 : 2);
    if (!with_body) {
      Merge_Tree::save_serias_nodes(start, series, joint.skel, out, counter, front != 0, lines);
    } else {
      int stop_index = -1;
      if (Merge_Tree::save_serias_nodes_with_bound(start, series, joint.skel.phy_trees, out, counter, true, box,
                                                   body_index, reached, stop_index, &lines)) {
        append_chain(out, cell_body, counter);
        // The series ends at the cell body: forks from the stop on are not
        // reached. Forks are listed in series order, so they form the tail.
        const auto past = std::find_if(forks.begin(), forks.end(), [&](const virtual_node* f) {
          const auto at = std::find(series.begin(), series.end(), f);
          return at - series.begin() >= stop_index;
        });
        forks.erase(past, forks.end());
      }
    }
    queue.insert(queue.end(), forks.begin(), forks.end());
  }

  append_chain(out, projection, counter);
  return close_swc_file(out, path);
}
