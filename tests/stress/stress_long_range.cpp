// Stress driver of the long-range run: many random patch grids run through
// run_long_range, each in a child process of its own with a time limit, and
// the result checked afterwards (see stress_checks.h). Not a test case: run
// it by hand, best from the sanitizer build.
//
//   stress_long_range [--seeds A:B | --seed N] [--jobs J] [--timeout S]
//                     [--routes] [--cell-body] [--dense] [--faulty] [--fibres i,j,..] [--keep]
//                     [--no-step-checks] [--trace] [--twice] [--resume] [--root FOLDER]
//                     [--grid NXxNYxNZ --polyline "x,y,z;x,y,z;.." ... [--start "x,y,z;.."]]
//
// A seed names its case fully: `--seed N --keep` runs it again and leaves
// its folder (patch files "in/", start points "seeds.txt", the run's
// "out/", the console "console.txt", the case "case.txt" and the faults
// "faults.txt", with --trace the trees after each step "trace.txt");
// `--fibres` narrows the case to some of its fibres; `--polyline` (repeated)
// replaces its fibres by the ones given, on the grid given; `--twice` runs
// each case a second time in the same process and compares the result files.
// `--resume` joins the patches as the full route does, saves the set as the
// checkpoint "Global_res/temp_res/first/" of the run's folder and runs the
// resumable stages on it from stage 1 (the matching passes and the final
// step with its main-branch cascade, which the full chain does not reach).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "joint/model/joint_param.h"
#include "joint/merge_tree.h"
#include "joint/model/node_arena.h"
#include "pipeline/pipe_line.h"
#include "stress_cases.h"
#include "stress_checks.h"
#include "utility/stage_error.h"

namespace {

namespace fs = std::filesystem;

struct Options {
  unsigned first = 1, last = 40;
  int jobs = 4;
  int timeout = 300;
  bool keep = false;
  bool step_checks = true;
  bool trace = false;
  bool twice = false;
  bool resume = false;
  stress::RouteChoice routes;
  std::set<int> fibres;
  // A hand-made case instead of the seed's: grid and polylines.
  std::array<int, 3> grid{{0, 0, 0}};
  std::vector<std::vector<Eigen::Vector3d>> polylines;
  std::vector<Eigen::Vector3d> start_points;
  fs::path root = fs::temp_directory_path() / "qm_stress";
};

enum Outcome { kClean = 0, kFault = 1, kRefused = 2 };

// Writes the case, runs it and checks the result; the child's exit code.
// The patches joined into one set as the full route does, saved as the
// checkpoint "Global_res/temp_res/first/" under `out`; the checkpoint's folder.
fs::path save_joined_set(const fs::path& in, const fs::path& out, const std::vector<std::string>& names, int cell_body) {
  // The settings of a run before must not change the join.
  joint_param().restore_defaults();
  PipeLine::set_run_parameters(in.string(), out.string(), 0, names, cell_body, "");
  JointParam& param = joint_param();
  param.global_res_dir = (out / "Global_res").string() + "/";
  {
    std::vector<std::string> cells;
    std::vector<std::array<int, 3>> origins;
    PipeLine::list2para(cells, origins, names);
    std::vector<Joint> records(cells.size());
    PipeLine::load_patches(cells, origins, param.input_dir, param.output_dir + "Patch_res/", Eigen::Vector3d::Ones(),
                           {Eigen::Vector3d::Constant(12.5), Eigen::Vector3d::Constant(499.5)}, records);
    std::vector<std::vector<Eigen::Vector3d>> ranges;
    std::vector<int> labels(records.size(), -1);
    PipeLine::prepare_patches(records, ranges, labels);
    PipeLine::combine_patches_iter(records);
    if (records.empty()) throw StageError("nothing to trace: no patch was loaded");
    Joint& joined = records.front();
    if (!Joint::combine_data_new(joined)) throw StageError("nothing to trace: the joined set holds no point");
    joined.range_boxes = ranges;
    joined.intensities = labels;
    Joint::Update_Right_nodes(joined);
    if (!PipeLine::save_temp_result(joined, "first/", 1, 0)) throw StageError("the checkpoint could not be saved");
  }
  node_arena().clear();
  return out / "Global_res" / "temp_res" / "first";
}

int run_case(const stress::Case& c, const fs::path& folder, bool step_checks, bool trace, bool twice, bool resume) {
  fs::remove_all(folder);
  fs::create_directories(folder / "in");
  std::ofstream(folder / "case.txt") << c.describe() << "\n" << c.fibre_list();
  // The console of the run (and a sanitizer's report) goes to the folder.
  std::fflush(stdout);
  const int log = ::open((folder / "console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ::dup2(log, 1);
  ::dup2(log, 2);
  ::close(log);

  const auto names = patch_gen::write_patches(folder / "in", c.fibres, patch_gen::grid_cells(c.nx, c.ny, c.nz));
  if (c.faulty_file >= 0 && static_cast<std::size_t>(c.faulty_file) < names.size()) {
    // The cell of the chosen file, cut again to give its faulty form.
    const std::string& name = names[static_cast<std::size_t>(c.faulty_file)];
    std::array<int, 3> cell{};
    std::sscanf(name.c_str(), "%d_%d_%d", &cell[0], &cell[1], &cell[2]);
    const patch_gen::PatchText t = patch_gen::cut_patch(c.fibres, cell);
    const std::string forms[] = {patch_gen::truncated(t), patch_gen::bad_parent(t), patch_gen::with_header(t),
                                 patch_gen::shuffled(t, c.seed), "", "not a patch\n"};
    std::ofstream(folder / "in" / name) << forms[c.faulty_form];
  }
  std::string seed_path;
  if (c.seed_file) {
    seed_path = (folder / "seeds.txt").string();
    std::ofstream seeds(seed_path);
    for (const Eigen::Vector3d& p : c.start_points) seeds << p.x() << " " << p.y() << " " << p.z() << "\n";
  }
  auto write_cell_body_inputs = [&c](const fs::path& out) {
    if (c.cell_body == 0) return;
    const fs::path global = out / "Global_res";
    fs::create_directories(global / "soma_res");
    fs::create_directories(global / "projection_res");
    std::ofstream heads(global / "head.txt");
    for (const Eigen::Vector3d& p : c.body_positions) heads << p.x() << " " << p.y() << " " << p.z() << "\n";
    auto write_chain = [](const fs::path& path, const std::vector<Eigen::Vector3d>& points) {
      std::ofstream file(path);
      for (std::size_t i = 0; i < points.size(); ++i)
        file << i + 1 << " 1 " << points[i].x() << " " << points[i].y() << " " << points[i].z() << " 1 "
             << (i == 0 ? -1 : static_cast<long>(i)) << "\n";
    };
    for (std::size_t i = 0; i < c.bodies.size(); ++i) {
      write_chain(global / "soma_res" / (std::to_string(i) + ".swc"), c.bodies[i]);
      write_chain(global / "projection_res" / (std::to_string(i) + ".swc"), c.projections[i]);
    }
  };
  write_cell_body_inputs(folder / "out");
  const Eigen::Vector3d box(c.nx * patch_gen::kStep + 25.0, c.ny * patch_gen::kStep + 25.0,
                            c.nz * patch_gen::kStep + 25.0);

  std::vector<std::string> faults;
  RunReport report;
  std::ofstream trace_file;
  if (trace) trace_file.open(folder / "trace.txt");
  if (step_checks || trace) {
    report.after_step = [&](const Joint& joint, const std::string& step) {
      if (trace) {
        trace_file << step << ": " << joint.trees.size() << " trees\n";
        for (std::size_t t = 0; t < joint.trees.size(); ++t)
          trace_file << "  tree " << t << " nodes " << joint.trees[t].nodes.size() << " heads "
                     << joint.trees[t].heads.size() << " length " << Merge_Tree::compute_tree_length(joint.trees[t])
                     << (joint.trees[t].heads.empty() || !joint.trees[t].heads[0]->is_main ? "" : " main") << "\n";
        trace_file.flush();
      }
      if (!step_checks || faults.size() > 40) return;
      for (std::string& f : stress::check_set(joint, step)) faults.push_back(std::move(f));
    };
  }
  const fs::path out = folder / "out";
  auto run = [&](RunReport& r) {
    fs::path state;
    if (resume) state = save_joined_set(folder / "in", out, names, c.cell_body);
    run_long_range((folder / "in").string(), out.string(), names, seed_path, r,
                   [&](JointParam& p) {
                     p.connect_all_close = c.all_close ? 1 : 0;
                     p.full_route = c.full_route;
                     if (resume) {
                       p.resume_mode = 1;
                       p.resume_dir = state.string();
                       p.resume_stage = 1;
                     }
                   },
                   c.cell_body);
  };
  Outcome outcome = kClean;
  try {
    run(report);
  } catch (const StageError& e) {
    // The documented refusal of input: no patch holds a tree.
    if (std::string(e.what()).find("nothing to trace") != std::string::npos)
      outcome = kRefused;
    else
      faults.push_back(std::string("StageError: ") + e.what());
  } catch (const std::exception& e) {
    faults.push_back(std::string("exception: ") + e.what());
  }
  std::cout.flush();
  if (node_arena().size() != 0)
    faults.push_back("the run left " + std::to_string(node_arena().size()) + " nodes in the arena");

  if (outcome != kRefused && faults.empty()) {
    for (const std::string& f : report.files_failed) faults.push_back("result file not written: " + f);
    const fs::path global = out / "Global_res";
    std::set<std::string> written(report.files_written.begin(), report.files_written.end());
    // Files, and folders of files (listed with their "/").
    std::vector<std::string> swc_files;
    for (const std::string& f : report.files_written) {
      const bool folder_entry = !f.empty() && f.back() == '/';
      if (folder_entry ? !fs::is_directory(f) : !fs::is_regular_file(f)) {
        faults.push_back("listed as written but missing: " + f);
      } else if (folder_entry) {
        for (const auto& entry : fs::directory_iterator(f))
          if (entry.path().extension() == ".swc") swc_files.push_back(entry.path().string());
      } else if (fs::path(f).extension() == ".swc") {
        swc_files.push_back(f);
      }
    }
    for (const std::string& f : swc_files) {
      int roots = 0;
      for (std::string& fault : stress::check_swc_file(f, box, &roots)) faults.push_back(std::move(fault));
      if (fs::path(f).parent_path() == global / "res" && roots != 1)
        faults.push_back(f + ": a main tree's file holds " + std::to_string(roots) + " roots");
    }
    if (!resume && !c.all_close && c.full_route) {
      if (!fs::is_regular_file(global / "res.swc")) faults.push_back("no res.swc");
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(global / "res", ec))
        if (entry.path().extension() == ".swc" && written.count(entry.path().string()) == 0)
          faults.push_back("res/ holds a file the report does not list: " + entry.path().string());
      if (ec) faults.push_back("no res/ folder");
    }
    // The whole-set file of the route: res.swc, the all-close route's last
    // file of trees, the free-head route's "_5". A skipped patch takes its
    // pieces of the fibres with it.
    const std::string whole = c.all_close ? "res_3.5_.swc" : c.full_route ? "res.swc" : "_5.swc";
    fs::path whole_file;
    for (const std::string& f : report.files_written) {
      const std::string name = fs::path(f).filename().string();
      if (name.size() >= whole.size() && name.compare(name.size() - whole.size(), whole.size(), whole) == 0)
        whole_file = f;
    }
    if (resume) {
      // The resumed stages write their own files, checked above.
    } else if (whole_file.empty()) {
      faults.push_back("the report lists no file ending in " + whole);
    } else if (faults.empty() && c.faulty_file < 0) {
      for (std::string& f : stress::check_coverage(c.fibres, stress::swc_points(whole_file), box))
        faults.push_back(whole_file.filename().string() + ": " + f);
    }
  }
  if (twice && outcome == kClean && faults.empty()) {
    // The same case again in the same process, as a window runs one run
    // after another: settings or caches left by the first run must not
    // change the result files.
    fs::rename(out, folder / "out_first");
    write_cell_body_inputs(out);
    RunReport again;
    try {
      run(again);
    } catch (const std::exception& e) {
      faults.push_back(std::string("second run: ") + e.what());
    }
    auto text = [](const fs::path& path) {
      std::ifstream in(path);
      return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    for (const std::string& f : report.files_written) {
      const fs::path first = f;
      if (first.extension() != ".swc") continue;
      const fs::path second = out / fs::relative(first, folder / "out");
      const fs::path moved = folder / "out_first" / fs::relative(first, folder / "out");
      if (text(moved) != text(second)) faults.push_back("second run in the process writes another " + second.string());
    }
    if (again.files_written.size() != report.files_written.size())
      faults.push_back("second run in the process writes " + std::to_string(again.files_written.size()) +
                       " result files, the first " + std::to_string(report.files_written.size()));
  }
  {
    std::ofstream f(folder / "faults.txt");
    for (const std::string& fault : faults) f << fault << "\n";
  }
  if (!faults.empty()) return kFault;
  return outcome;
}

std::string tail(const fs::path& path, std::size_t lines) {
  std::ifstream in(path);
  std::vector<std::string> all;
  for (std::string l; std::getline(in, l);) all.push_back(l);
  std::string text;
  for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) text += "    " + all[i] + "\n";
  return text;
}

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--seeds") {
      const std::string v = value();
      const auto colon = v.find(':');
      if (colon == std::string::npos) return false;
      o.first = static_cast<unsigned>(std::stoul(v.substr(0, colon)));
      o.last = static_cast<unsigned>(std::stoul(v.substr(colon + 1)));
    } else if (a == "--seed") {
      o.first = o.last = static_cast<unsigned>(std::stoul(value()));
    } else if (a == "--jobs") {
      o.jobs = std::max(1, std::stoi(value()));
    } else if (a == "--timeout") {
      o.timeout = std::stoi(value());
    } else if (a == "--keep") {
      o.keep = true;
    } else if (a == "--twice") {
      o.twice = true;
    } else if (a == "--resume") {
      o.resume = true;
    } else if (a == "--trace") {
      o.trace = true;
    } else if (a == "--no-step-checks") {
      o.step_checks = false;
    } else if (a == "--routes") {
      o.routes.vary_routes = true;
    } else if (a == "--faulty") {
      o.routes.faulty = true;
    } else if (a == "--dense") {
      o.routes.dense = true;
    } else if (a == "--cell-body") {
      o.routes.vary_cell_body = true;
    } else if (a == "--root") {
      o.root = value();
    } else if (a == "--grid") {
      if (std::sscanf(value().c_str(), "%dx%dx%d", &o.grid[0], &o.grid[1], &o.grid[2]) != 3) return false;
    } else if (a == "--polyline" || a == "--start") {
      // "x,y,z;x,y,z;..."
      std::vector<Eigen::Vector3d> corners;
      std::istringstream list(value());
      for (std::string corner; std::getline(list, corner, ';');) {
        Eigen::Vector3d p;
        if (std::sscanf(corner.c_str(), "%lf,%lf,%lf", &p.x(), &p.y(), &p.z()) != 3) return false;
        corners.push_back(p);
      }
      if (a == "--start")
        o.start_points.insert(o.start_points.end(), corners.begin(), corners.end());
      else if (corners.size() >= 2)
        o.polylines.push_back(corners);
      else
        return false;
    } else if (a == "--fibres") {
      std::istringstream list(value());
      for (std::string n; std::getline(list, n, ',');) o.fibres.insert(std::stoi(n));
    } else {
      return false;
    }
  }
  return o.first <= o.last;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::cerr << "usage: stress_long_range [--seeds A:B | --seed N] [--jobs J] [--timeout S] [--routes] [--dense] [--faulty]\n"
                 "                         [--cell-body] [--fibres i,j,..] [--keep] [--no-step-checks] [--trace] [--twice] [--resume]\n"
                 "                         [--root DIR] [--grid NXxNYxNZ --polyline \"x,y,z;..\" [--start \"x,y,z;..\"]]\n";
    return 2;
  }
  fs::create_directories(o.root);
  struct Running {
    unsigned seed;
    std::chrono::steady_clock::time_point start;
    std::string line;
  };
  std::map<pid_t, Running> running;
  std::map<std::string, std::vector<unsigned>> failed;
  int clean = 0, refused = 0;
  unsigned next = o.first;
  bool more = true;
  while (more || !running.empty()) {
    while (more && static_cast<int>(running.size()) < o.jobs) {
      stress::Case c = stress::make_case(next, o.routes);
      if (!o.fibres.empty()) stress::keep_fibres(c, o.fibres);
      if (!o.polylines.empty()) {
        if (o.grid[0] > 0) std::tie(c.nx, c.ny, c.nz) = std::tie(o.grid[0], o.grid[1], o.grid[2]);
        c.fibres.clear();
        c.kinds.clear();
        for (const auto& corners : o.polylines) {
          c.fibres.push_back(patch_gen::polyline(corners));
          c.kinds.push_back("given");
        }
        c.seed_file = !o.start_points.empty();
        c.start_points = o.start_points;
      }
      const fs::path folder = o.root / ("seed_" + std::to_string(next));
      std::cout.flush();
      const pid_t pid = fork();
      // Each case runs in a child of its own, whose exit status is its verdict,
      // so that a crash or a hang ends that case alone.
      if (pid == 0) std::exit(run_case(c, folder, o.step_checks, o.trace, o.twice, o.resume));
      if (pid < 0) {
        std::cerr << "cannot start a process for seed " << next << "\n";
        return 1;
      }
      running[pid] = {next, std::chrono::steady_clock::now(), c.describe()};
      more = next++ < o.last;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (auto it = running.begin(); it != running.end();) {
      const pid_t pid = it->first;
      const Running& r = it->second;
      const fs::path folder = o.root / ("seed_" + std::to_string(r.seed));
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - r.start).count();
      int status = 0;
      const pid_t done = waitpid(pid, &status, WNOHANG);
      std::string verdict;
      if (done == 0) {
        if (seconds < o.timeout) {
          ++it;
          continue;
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        verdict = "hang";
      } else if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        verdict = "clean";
      } else if (WIFEXITED(status) && WEXITSTATUS(status) == 2) {
        verdict = "refused";
      } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && fs::exists(folder / "faults.txt") &&
                 fs::file_size(folder / "faults.txt") > 0) {
        verdict = "fault";
      } else {
        verdict = "crash";
      }
      char time_text[32];
      std::snprintf(time_text, sizeof time_text, "%.1f s", seconds);
      std::cout << r.line << ": " << verdict << " (" << time_text << ")\n";
      if (verdict == "clean") {
        ++clean;
      } else if (verdict == "refused") {
        ++refused;
      } else {
        failed[verdict].push_back(r.seed);
        std::cout << "  folder " << folder.string() << "\n";
        if (verdict == "fault") std::cout << tail(folder / "faults.txt", 12);
        if (verdict == "crash") std::cout << tail(folder / "console.txt", 25);
      }
      std::cout.flush();
      if ((verdict == "clean" || verdict == "refused") && !o.keep) fs::remove_all(folder);
      it = running.erase(it);
    }
  }
  std::cout << "clean " << clean << ", refused input " << refused;
  for (const auto& [verdict, seeds] : failed) {
    std::cout << ", " << verdict << " " << seeds.size() << " (seeds";
    for (unsigned s : seeds) std::cout << " " << s;
    std::cout << ")";
  }
  std::cout << "\n";
  return failed.empty() ? 0 : 1;
}
