#pragma once
// Random long-range cases for the stress driver: a grid of 1 x 1 x 1 up to
// 3 x 3 x 2 cells, a mix of fibres (straight crossings, bent fibres, forks,
// short stubs, near-parallel pairs, fibres along the cell faces where two
// blocks overlap), an optional seed file of start points and the route
// settings. The same seed always gives the same case, so a failing seed is
// its own reproducer; `keep` narrows the fibres to a subset (with the
// fibres they hang from) to reduce one by hand.

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Dense>

#include "pipeline/patch_grid_generator.h"

namespace stress {

struct Case {
  unsigned seed = 0;
  int nx = 1, ny = 1, nz = 1;
  std::vector<patch_gen::Fibre> fibres;
  std::vector<std::string> kinds;  // one word per fibre, for the case line
  bool seed_file = false;
  std::vector<Eigen::Vector3d> start_points;
  bool all_close = false;
  bool full_route = true;
  int cell_body = 0;
  // A patch file written in a faulty form: its cell index among the files
  // written (-1 none) and the form (0 truncated, 1 bad parent, 2 header
  // line, 3 shuffled lines, 4 empty, 5 words).
  int faulty_file = -1, faulty_form = 0;
  // Cell-body inputs the step reads from the result folder: positions
  // ("head.txt"), a ball of points per body ("soma_res/<i>.swc") and a
  // projection polyline per body ("projection_res/<i>.swc").
  std::vector<Eigen::Vector3d> body_positions;
  std::vector<std::vector<Eigen::Vector3d>> bodies, projections;

  std::string describe() const {
    std::ostringstream s;
    s << "seed " << seed << " grid " << nx << "x" << ny << "x" << nz << " fibres " << fibres.size() << " seed_file "
      << (seed_file ? "yes" : "no") << " route " << (all_close ? "all_close" : full_route ? "full" : "free_head")
      << " cell_body " << cell_body;
    if (faulty_file >= 0) s << " faulty_file " << faulty_file << " form " << faulty_form;
    return s.str();
  }
  std::string fibre_list() const {
    std::ostringstream s;
    for (std::size_t i = 0; i < fibres.size(); ++i) {
      s << "  fibre " << i << " " << kinds[i] << " points " << fibres[i].points.size();
      if (fibres[i].parent_fibre >= 0) s << " from " << fibres[i].parent_fibre << ":" << fibres[i].parent_point;
      s << " start (" << fibres[i].points.front().transpose() << ") end (" << fibres[i].points.back().transpose()
        << ")\n";
    }
    return s.str();
  }
};

struct RouteChoice {
  bool vary_routes = false;  // all-close and free-head routes as well as the full one
  bool vary_cell_body = false;
  bool dense = false;        // more fibres, with overlapping copies, loops and tight bundles
  bool faulty = false;       // one patch file in a faulty form
};

inline Case make_case(unsigned seed, const RouteChoice& routes) {
  Case c;
  c.seed = seed;
  std::mt19937 gen(seed);
  auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(gen); };
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  c.nx = pick(1, 3);
  c.ny = pick(1, 3);
  c.nz = pick(1, 2);
  const Eigen::Vector3d lo = Eigen::Vector3d::Constant(2.0);
  const Eigen::Vector3d hi(c.nx * patch_gen::kStep + 22.0, c.ny * patch_gen::kStep + 22.0,
                           c.nz * patch_gen::kStep + 22.0);
  auto clamp = [&](const Eigen::Vector3d& p) -> Eigen::Vector3d { return p.cwiseMax(lo).cwiseMin(hi); };
  // Whole-voxel corners keep the sampled points on voxel centres as the
  // tracer's are.
  auto voxel = [&](const Eigen::Vector3d& p) -> Eigen::Vector3d { return clamp(p.array().round().matrix()); };
  auto random_point = [&]() -> Eigen::Vector3d { return voxel({uniform(lo.x(), hi.x()), uniform(lo.y(), hi.y()), uniform(lo.z(), hi.z())}); };
  auto random_dir = [&]() -> Eigen::Vector3d {
    Eigen::Vector3d d(uniform(-1, 1), uniform(-1, 1), uniform(-0.5, 0.5));
    return d.norm() < 1e-3 ? Eigen::Vector3d(1, 0, 0) : Eigen::Vector3d(d.normalized());
  };
  auto add = [&](patch_gen::Fibre f, const std::string& kind) {
    if (f.points.size() < 2) return;
    c.fibres.push_back(std::move(f));
    c.kinds.push_back(kind);
  };
  auto straight = [&](Eigen::Vector3d a, Eigen::Vector3d b) { return patch_gen::polyline({voxel(a), voxel(b)}); };

  if (pick(0, 5) == 0) {
    for (patch_gen::Fibre& f : patch_gen::crossing_fibres(c.nx, c.ny, c.nz)) add(std::move(f), "grid_crossing");
  }
  const int count = routes.dense ? pick(8, 24) : pick(1, 9);
  for (int i = 0; i < count; ++i) {
    const int kind = pick(0, routes.dense ? 12 : 6);
    if (kind == 10) {  // a fibre of two to four points
      const Eigen::Vector3d a = random_point();
      add(straight(a, a + random_dir() * pick(1, 3)), "tiny");
      continue;
    }
    if (kind == 11) {  // along the band where a block's traced region ends
      const int axis = pick(0, 2);
      const int cells = axis == 0 ? c.nx : axis == 1 ? c.ny : c.nz;
      Eigen::Vector3d a = random_point(), b = random_point();
      const double band = pick(0, cells - 1) * patch_gen::kStep + (pick(0, 1) == 0 ? pick(10, 15) : pick(497, 502));
      a[axis] = b[axis] = band;
      add(straight(a, b), "border_band");
      continue;
    }
    if (kind == 12) {  // a fibre that stops and goes on: a point given twice
      patch_gen::Fibre f = straight(random_point(), random_point());
      if (f.points.size() > 4) f.points.insert(f.points.begin() + static_cast<long>(f.points.size() / 2), f.points[f.points.size() / 2]);
      add(f, "stutter");
      continue;
    }
    if (kind == 7 && !c.fibres.empty()) {  // a piece of an earlier fibre traced twice
      const auto& pts = c.fibres[static_cast<std::size_t>(pick(0, static_cast<int>(c.fibres.size()) - 1))].points;
      const int a = pick(0, static_cast<int>(pts.size()) - 1), b = pick(0, static_cast<int>(pts.size()) - 1);
      if (a == b) continue;
      add(straight(pts[static_cast<std::size_t>(a)], pts[static_cast<std::size_t>(b)]), "retraced");
      continue;
    }
    if (kind == 8) {  // a closed loop
      const Eigen::Vector3d m = random_point();
      const double r = uniform(8, 120);
      std::vector<Eigen::Vector3d> corners;
      const int sides = pick(3, 8);
      for (int k = 0; k <= sides; ++k) {
        const double t = 2 * M_PI * (k % sides) / sides;
        corners.push_back(voxel(m + r * Eigen::Vector3d(std::cos(t), std::sin(t), 0.2 * std::sin(2 * t))));
      }
      add(patch_gen::polyline(corners), "loop");
      continue;
    }
    if (kind == 9) {  // a tight bundle of fibres one or two voxels apart
      const Eigen::Vector3d m = random_point(), d = random_dir();
      const double len = uniform(60, 600);
      Eigen::Vector3d side = d.cross(Eigen::Vector3d(0, 0, 1));
      if (side.norm() < 1e-3) side = Eigen::Vector3d(1, 0, 0);
      side.normalize();
      const int n = pick(2, 4);
      for (int k = 0; k < n; ++k)
        add(straight(m + side * (k * uniform(1, 2.5)) - d * len / 2, m + side * (k * uniform(1, 2.5)) + d * len / 2),
            "bundle");
      continue;
    }
    if (kind == 0) {  // a long straight fibre through the grid
      const Eigen::Vector3d m = random_point(), d = random_dir();
      const double len = uniform(100, 1200);
      add(straight(m - d * len / 2, m + d * len / 2), "straight");
    } else if (kind == 1) {  // a bent fibre
      std::vector<Eigen::Vector3d> corners{random_point()};
      const int bends = pick(1, 4);
      for (int b = 0; b < bends; ++b) corners.push_back(voxel(corners.back() + random_dir() * uniform(30, 400)));
      patch_gen::Fibre f = patch_gen::polyline(corners);
      add(f, "bent");
    } else if ((kind == 2 || kind == 3) && !c.fibres.empty()) {  // a fork or a short stub
      const int parent = pick(0, static_cast<int>(c.fibres.size()) - 1);
      const auto& pts = c.fibres[static_cast<std::size_t>(parent)].points;
      const int at = pick(0, static_cast<int>(pts.size()) - 1);
      const Eigen::Vector3d d = random_dir();
      const double len = kind == 2 ? uniform(40, 500) : uniform(2, 25);
      const Eigen::Vector3d first = voxel(pts[static_cast<std::size_t>(at)] + d);
      if ((first - pts[static_cast<std::size_t>(at)]).norm() < 0.5) continue;
      add(patch_gen::fork(parent, at, {first, voxel(first + d * len)}), kind == 2 ? "fork" : "stub");
    } else if (kind == 4 && !c.fibres.empty()) {  // near-parallel to an earlier fibre
      const int other = pick(0, static_cast<int>(c.fibres.size()) - 1);
      const auto& pts = c.fibres[static_cast<std::size_t>(other)].points;
      Eigen::Vector3d off = random_dir().cross(pts.back() - pts.front());
      if (off.norm() < 1e-6) off = Eigen::Vector3d(0, 0, 1);
      off = off.normalized() * uniform(1.5, 7);
      add(straight(pts.front() + off, pts.back() + off), "parallel");
    } else if (kind == 5) {  // along a face, inside the overlap of two blocks
      const int axis = pick(0, 2);
      const int cells = axis == 0 ? c.nx : axis == 1 ? c.ny : c.nz;
      Eigen::Vector3d a = random_point(), b = random_point();
      const double face = pick(0, cells) * patch_gen::kStep + uniform(-3, patch_gen::kBlock - patch_gen::kStep + 3);
      a[axis] = b[axis] = face;
      add(straight(a, b), "face");
    } else {  // a crossing pair at one point
      const Eigen::Vector3d m = random_point();
      const Eigen::Vector3d d1 = random_dir(), d2 = random_dir();
      const double l1 = uniform(40, 300), l2 = uniform(40, 300);
      add(straight(m - d1 * l1, m + d1 * l1), "cross");
      add(straight(m - d2 * l2, m + d2 * l2), "cross");
    }
  }
  if (c.fibres.empty()) add(straight(random_point(), random_point()), "straight");

  c.seed_file = pick(0, 1) == 1;
  if (c.seed_file) {
    const int n = pick(0, 3);
    for (int i = 0; i < n; ++i) {
      const auto& f = c.fibres[static_cast<std::size_t>(pick(0, static_cast<int>(c.fibres.size()) - 1))];
      c.start_points.push_back(pick(0, 3) == 0 ? random_point() : f.points[static_cast<std::size_t>(pick(0, static_cast<int>(f.points.size()) - 1))]);
    }
  }
  if (routes.vary_routes) {
    const int r = pick(0, 3);
    c.all_close = r == 0;
    c.full_route = r != 1;
  }
  if (routes.faulty && pick(0, 1) == 1) {
    c.faulty_file = pick(0, c.nx * c.ny * c.nz - 1);
    c.faulty_form = pick(0, 5);
  }
  if (routes.vary_cell_body) c.cell_body = pick(0, 1);
  if (c.cell_body != 0) {
    const int n = pick(0, 3);
    for (int i = 0; i < n; ++i) {
      const auto& f = c.fibres[static_cast<std::size_t>(pick(0, static_cast<int>(c.fibres.size()) - 1))];
      const Eigen::Vector3d at = pick(0, 1) == 0 ? f.points.front() : f.points[f.points.size() / 2];
      c.body_positions.push_back(at);
      std::vector<Eigen::Vector3d> ball;
      const int r = pick(0, 6);
      for (int x = -r; x <= r; ++x)
        for (int y = -r; y <= r; ++y)
          for (int z = -r; z <= r; ++z)
            if (x * x + y * y + z * z <= r * r) ball.push_back(clamp(at + Eigen::Vector3d(x, y, z)));
      if (pick(0, 4) == 0) ball.clear();  // a body file without points
      c.bodies.push_back(ball);
      std::vector<Eigen::Vector3d> projection{voxel(at + random_dir() * uniform(0, 8))};
      for (int k = pick(0, 3); k > 0; --k) projection.push_back(voxel(projection.back() + random_dir() * uniform(5, 80)));
      c.projections.push_back(projection.size() > 1 ? patch_gen::polyline(projection).points : projection);
    }
  }
  return c;
}

// The fibres listed (and those they hang from), parents renumbered.
inline void keep_fibres(Case& c, const std::set<int>& keep) {
  std::set<int> all;
  for (int f : keep) {
    for (int g = f; g >= 0 && g < static_cast<int>(c.fibres.size()); g = c.fibres[static_cast<std::size_t>(g)].parent_fibre)
      all.insert(g);
  }
  std::vector<int> index(c.fibres.size(), -1);
  std::vector<patch_gen::Fibre> fibres;
  std::vector<std::string> kinds;
  for (int f : all) {
    index[static_cast<std::size_t>(f)] = static_cast<int>(fibres.size());
    patch_gen::Fibre fibre = c.fibres[static_cast<std::size_t>(f)];
    if (fibre.parent_fibre >= 0) fibre.parent_fibre = index[static_cast<std::size_t>(fibre.parent_fibre)];
    fibres.push_back(std::move(fibre));
    kinds.push_back(c.kinds[static_cast<std::size_t>(f)]);
  }
  c.fibres = std::move(fibres);
  c.kinds = std::move(kinds);
}

}  // namespace stress
