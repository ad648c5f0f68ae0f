#pragma once
// Patch files for the long-range run, made from global fibres: each fibre is
// a polyline sampled every voxel (a fork fibre starts beside a point of an
// earlier fibre and hangs from it); every grid cell (block 512, step 487) gets
// the file x_y_z.swc with the pieces inside its block, in local coordinates,
// one depth-first tree per piece, ids 1..n over the file. Shared by the
// pipeline tests and the long-range benchmark.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <Eigen/Core>

namespace patch_gen {

constexpr int kBlock = 512;
constexpr int kStep = 487;

struct Fibre {
  std::vector<Eigen::Vector3d> points;
  int parent_fibre = -1;  // a fork: the first point hangs from this fibre's point
  int parent_point = -1;
};

// Points every voxel along the straight pieces through the corners, ends included.
inline Fibre polyline(const std::vector<Eigen::Vector3d>& corners) {
  Fibre f;
  for (std::size_t i = 0; i + 1 < corners.size(); ++i) {
    const Eigen::Vector3d d = corners[i + 1] - corners[i];
    const int steps = static_cast<int>(std::lround(d.cwiseAbs().maxCoeff()));
    for (int s = 0; s < steps; ++s) f.points.push_back(corners[i] + d * (static_cast<double>(s) / steps));
  }
  f.points.push_back(corners.back());
  return f;
}

// A side fibre from point `at` of fibre `parent`, along the corners given
// (the first corner should lie one voxel from that point).
inline Fibre fork(int parent, int at, const std::vector<Eigen::Vector3d>& corners) {
  Fibre f = polyline(corners);
  f.parent_fibre = parent;
  f.parent_point = at;
  return f;
}

// One SWC line per point (id, type, x, y, z, radius, parent) of the block at
// `origin`, as text.
struct PatchText {
  std::vector<std::vector<std::string>> trees;  // lines per tree, root first
  std::string text() const {
    std::string all;
    for (const auto& t : trees)
      for (const std::string& l : t) all += l + "\n";
    return all;
  }
};

inline PatchText cut_patch(const std::vector<Fibre>& fibres, const std::array<int, 3>& origin) {
  // Global nodes with parent and children.
  struct Node {
    Eigen::Vector3d p;
    int parent;
  };
  std::vector<Node> nodes;
  std::vector<int> first(fibres.size(), 0);
  for (std::size_t f = 0; f < fibres.size(); ++f) {
    first[f] = static_cast<int>(nodes.size());
    for (std::size_t i = 0; i < fibres[f].points.size(); ++i) {
      int parent = i == 0 ? -1 : static_cast<int>(nodes.size()) - 1;
      if (i == 0 && fibres[f].parent_fibre >= 0)
        parent = first[static_cast<std::size_t>(fibres[f].parent_fibre)] + fibres[f].parent_point;
      nodes.push_back({fibres[f].points[i], parent});
    }
  }
  const Eigen::Vector3d o(origin[0], origin[1], origin[2]);
  std::vector<char> inside(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const Eigen::Vector3d l = nodes[i].p - o;
    inside[i] = (l.array() >= 0).all() && (l.array() <= kBlock - 1).all();
  }
  std::vector<std::vector<int>> children(nodes.size());
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (nodes[i].parent >= 0) children[static_cast<std::size_t>(nodes[i].parent)].push_back(static_cast<int>(i));
  PatchText out;
  int next_id = 1;
  for (std::size_t r = 0; r < nodes.size(); ++r) {
    if (!inside[r] || (nodes[r].parent >= 0 && inside[static_cast<std::size_t>(nodes[r].parent)])) continue;
    std::vector<std::string> lines;
    std::vector<std::pair<int, int>> stack{{static_cast<int>(r), -1}};  // (node, parent id)
    while (!stack.empty()) {
      const auto [n, parent_id] = stack.back();
      stack.pop_back();
      const int id = next_id++;
      const Eigen::Vector3d l = nodes[static_cast<std::size_t>(n)].p - o;
      std::ostringstream line;
      line << id << " 0 " << l.x() << " " << l.y() << " " << l.z() << " 1 " << parent_id;
      lines.push_back(line.str());
      const auto& ch = children[static_cast<std::size_t>(n)];
      for (auto it = ch.rbegin(); it != ch.rend(); ++it)
        if (inside[static_cast<std::size_t>(*it)]) stack.push_back({*it, id});
    }
    out.trees.push_back(std::move(lines));
  }
  return out;
}

// Every cell origin of an nx x ny x nz grid from (0, 0, 0).
inline std::vector<std::array<int, 3>> grid_cells(int nx, int ny, int nz) {
  std::vector<std::array<int, 3>> cells;
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      for (int z = 0; z < nz; ++z) cells.push_back({x * kStep, y * kStep, z * kStep});
  return cells;
}

inline std::string cell_file(const std::array<int, 3>& c) {
  return std::to_string(c[0]) + "_" + std::to_string(c[1]) + "_" + std::to_string(c[2]) + ".swc";
}

// Writes the cells' files into `folder` (cells whose block holds no point
// get no file) and returns the names written.
inline std::vector<std::string> write_patches(const std::filesystem::path& folder, const std::vector<Fibre>& fibres,
                                              const std::vector<std::array<int, 3>>& cells) {
  std::vector<std::string> names;
  for (const auto& c : cells) {
    const PatchText t = cut_patch(fibres, c);
    if (t.trees.empty()) continue;
    std::ofstream(folder / cell_file(c)) << t.text();
    names.push_back(cell_file(c));
  }
  return names;
}

// Faulty forms of a patch text.
inline std::string truncated(const PatchText& t) {
  std::string s = t.text();
  s.erase(s.find_last_of(' '));  // the last number goes
  return s + "\n";
}
inline std::string bad_parent(PatchText t) {
  std::string& l = t.trees[0].back();
  l = l.substr(0, l.find_last_of(' ')) + " 999999";
  return t.text();
}
inline std::string with_header(const PatchText& t) { return "# id type x y z r parent\n" + t.text(); }
// Each tree's lines after its root in a random order (children may come
// before their parents).
inline std::string shuffled(PatchText t, unsigned seed) {
  std::mt19937 gen(seed);
  for (auto& lines : t.trees)
    if (lines.size() > 2) std::shuffle(lines.begin() + 1, lines.end(), gen);
  return t.text();
}

// Crossing fibres for an nx x ny x nz grid: straight fibres along x and
// along y through the whole grid at several heights, each y fibre with a
// short fork stub, so patches hold crossings, forks and stubs.
inline std::vector<Fibre> crossing_fibres(int nx, int ny, int nz) {
  std::vector<Fibre> fibres;
  const double ex = nx * kStep + 12.0, ey = ny * kStep + 12.0;
  for (int k = 0; k < nz; ++k) {
    const double z = k * kStep + 120.0;
    for (int j = 0; j < ny; ++j)
      fibres.push_back(polyline({{14.0, j * kStep + 150.0, z}, {ex, j * kStep + 150.0, z + 40}}));
    for (int i = 0; i < nx; ++i) {
      const double x = i * kStep + 300.0;
      fibres.push_back(polyline({{x, 14.0, z + 20}, {x, ey, z + 20}}));
      const int parent = static_cast<int>(fibres.size()) - 1;
      fibres.push_back(fork(parent, 60, {{x + 1, 14.0 + 60, z + 20}, {x + 40, 14.0 + 60, z + 60}}));
    }
  }
  return fibres;
}

// Fibres at the density of traced data, about 3,000 points and 80 pieces per
// cell: in each cell three long bent fibres that leave it through its faces,
// traced in pieces of 40 to 120 points with gaps of 2 to 6, a few forks off
// them and many short fragments beside them, within 3 to 12 voxels.
// Corners are whole voxels; the same seed gives the same fibres.
inline std::vector<Fibre> dense_fibres(int nx, int ny, int nz, unsigned seed) {
  std::vector<Fibre> fibres;
  const Eigen::Vector3d lo = Eigen::Vector3d::Constant(2.0);
  const Eigen::Vector3d hi(nx * kStep + 22.0, ny * kStep + 22.0, nz * kStep + 22.0);
  int cell = 0;
  for (int x = 0; x < nx; ++x)
    for (int y = 0; y < ny; ++y)
      for (int z = 0; z < nz; ++z, ++cell) {
        std::mt19937 gen(seed * 1000003u + static_cast<unsigned>(cell));
        auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(gen); };
        auto voxel = [&](const Eigen::Vector3d& p) -> Eigen::Vector3d {
          return p.array().round().matrix().cwiseMax(lo).cwiseMin(hi);
        };
        auto direction = [&]() -> Eigen::Vector3d {
          const Eigen::Vector3d d(uniform(-1, 1), uniform(-1, 1), uniform(-0.6, 0.6));
          return d.norm() < 1e-3 ? Eigen::Vector3d(1, 0, 0) : Eigen::Vector3d(d.normalized());
        };
        const Eigen::Vector3d origin(x * kStep, y * kStep, z * kStep);
        auto in_cell = [&]() -> Eigen::Vector3d {
          return voxel(origin + Eigen::Vector3d(uniform(0, kStep), uniform(0, kStep), uniform(0, kStep)));
        };
        std::vector<Eigen::Vector3d> along;  // points of this cell's long fibres
        for (int f = 0; f < 3; ++f) {
          const Eigen::Vector3d a = in_cell();
          const Eigen::Vector3d b = voxel(a + direction() * uniform(190, 360));
          const Eigen::Vector3d c = voxel(b + direction() * uniform(190, 360));
          const Fibre whole = polyline({a, b, c});
          std::size_t start = 0;
          while (start < whole.points.size()) {
            const auto length = static_cast<std::size_t>(uniform(40, 120));
            const std::size_t end = std::min(whole.points.size(), start + length);
            Fibre piece;
            piece.points.assign(whole.points.begin() + static_cast<std::ptrdiff_t>(start),
                                whole.points.begin() + static_cast<std::ptrdiff_t>(end));
            if (piece.points.size() >= 2) {
              along.insert(along.end(), piece.points.begin(), piece.points.end());
              fibres.push_back(std::move(piece));
              const int parent = static_cast<int>(fibres.size()) - 1;
              if (uniform(0, 1) < 0.3) {  // a fork off this piece
                const int at = static_cast<int>(uniform(0, static_cast<double>(fibres.back().points.size() - 1)));
                const Eigen::Vector3d from = fibres.back().points[static_cast<std::size_t>(at)];
                const Eigen::Vector3d d = direction();
                const Eigen::Vector3d first = voxel(from + d);
                if ((first - from).norm() > 0.5)
                  fibres.push_back(fork(parent, at, {first, voxel(first + d * uniform(10, 50))}));
              }
            }
            start = end + static_cast<std::size_t>(uniform(2, 7));
          }
        }
        for (int f = 0; f < 52 && !along.empty(); ++f) {
          const Eigen::Vector3d near = along[static_cast<std::size_t>(uniform(0, static_cast<double>(along.size())))
                                             % along.size()];
          const Eigen::Vector3d a = voxel(near + direction() * uniform(3, 12));
          Fibre fragment = polyline({a, voxel(a + direction() * uniform(10, 50))});
          if (fragment.points.size() >= 2) fibres.push_back(std::move(fragment));
        }
      }
  return fibres;
}

}  // namespace patch_gen
