/*
 * Splits a point cloud at one or two marks. Points near the marks are copied unchanged into the
 * first piece, while the others are truncated to voxels and entered in a byte grid sized to their
 * bounds. A flood fill over that grid then turns each connected group of voxels into a further
 * piece. The steps depend on their order: the bounds must be complete before the grid is sized,
 * and the size is checked before memory is taken.
 */
#include "render/shape_cut.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "render/segment_prism.h"

namespace {

bool same_position(const Point5D& a, const Point5D& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

// A coordinate truncated toward zero, when it fits a 32-bit index.
bool voxel_coordinate(double value, std::int64_t& out) {
  // NaN and infinity are refused first, since the range comparisons below would let NaN through to
  // the integer conversion.
  if (!std::isfinite(value)) return false;
  const double t = std::trunc(value);
  if (t < static_cast<double>(std::numeric_limits<std::int32_t>::min()) ||
      t > static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return false;
  out = static_cast<std::int64_t>(t);
  return true;
}

// Decides whether a point is near the marks. One mark gives a sphere, more give a box, and marks
// after the second are not read. The constructor reads marks[0], so the list must not be empty.
struct NearTest {
  explicit NearTest(const std::vector<std::array<double, 3>>& marks) : single(marks.size() == 1) {
    if (single) {
      centre = marks[0];
      return;
    }
    const SegmentPrism prism = segment_prism(marks[0], marks[1]);
    lo = hi = prism.corners[0];
    for (const Vec3& c : prism.corners) {
      for (std::size_t k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
      }
    }
  }

  bool operator()(const Point5D& p) const {
    if (single) {
      const double dx = p.x - centre[0], dy = p.y - centre[1], dz = p.z - centre[2];
      return std::sqrt(dx * dx + dy * dy + dz * dz) <= 3.0;
    }
    return p.x >= lo[0] && p.x <= hi[0] && p.y >= lo[1] && p.y <= hi[1] && p.z >= lo[2] && p.z <= hi[2];
  }

  bool single;
  Vec3 centre{}, lo{}, hi{};
};

} // namespace

ShapeCutResult cut_shape(const std::vector<Point5D>& points, const std::vector<std::array<double, 3>>& marks) {
  ShapeCutResult result;
  if (points.empty() || marks.empty()) return result;
  const NearTest isNear(marks);

  std::size_t first = 0;
  // Starting at index 1 drops a single leading repeat; later duplicates stay.
  if (points.size() > 1 && same_position(points[0], points[1])) first = 1;

  std::vector<Point5D> nearSet;
  std::vector<const Point5D*> rest;
  // These starting values take part in the result: x values of -20 to -10 leave hi at 0, so the
  // grid spans 21 voxels instead of 11. The extra voxels stay empty and form no piece.
  std::int64_t lo[3] = {99999, 99999, 99999};
  std::int64_t hi[3] = {0, 0, 0};
  for (std::size_t i = first; i < points.size(); ++i) {
    const Point5D& p = points[i];
    if (isNear(p)) {
      nearSet.push_back(p);
      continue;
    }
    std::array<std::int64_t, 3> v{};
    if (!voxel_coordinate(p.x, v[0]) || !voxel_coordinate(p.y, v[1]) || !voxel_coordinate(p.z, v[2])) {
      ++result.unusablePoints;
      continue;
    }
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], v[static_cast<std::size_t>(k)]);
      hi[k] = std::max(hi[k], v[static_cast<std::size_t>(k)]);
    }
    rest.push_back(&p);
  }
  // An empty rest still has lo 99999 above hi 0 and ends here as Unchanged, as does a rest lying
  // wholly in one voxel such as (5, 5, 5).
  if (nearSet.empty() || (lo[0] >= hi[0] && lo[1] >= hi[1] && lo[2] >= hi[2])) return result;

  const std::int64_t nx = hi[0] - lo[0] + 1, ny = hi[1] - lo[1] + 1, nz = hi[2] - lo[2] + 1;
  // Each extent is below 2^33, so the product is tested without overflow.
  if (nx > kMaxCutGridVoxels || ny > kMaxCutGridVoxels || nz > kMaxCutGridVoxels ||
      nx * ny > kMaxCutGridVoxels || nx * ny * nz > kMaxCutGridVoxels) {
    result.outcome = ShapeCutResult::Outcome::TooLarge;
    // Once nx * ny is known to be at most 2^30, multiplying by an nz below 2^33 still fits 63
    // bits, so the true count can be reported; otherwise the maximum stands in for it.
    result.gridVoxels = (nx > kMaxCutGridVoxels || ny > kMaxCutGridVoxels || nx * ny > kMaxCutGridVoxels)
                            ? std::numeric_limits<std::int64_t>::max()
                            : nx * ny * nz;
    return result;
  }
  result.gridVoxels = nx * ny * nz;
  std::vector<unsigned char> grid;
  try {
    grid.assign(static_cast<std::size_t>(result.gridVoxels), 0);
  } catch (const std::bad_alloc&) {
    result.outcome = ShapeCutResult::Outcome::TooLarge;
    return result;
  }
  const auto index = [&](std::int64_t x, std::int64_t y, std::int64_t z) {
    return static_cast<std::size_t>((z * ny + y) * nx + x);
  };
  // The voxel of a point is its offset from the bounds, truncated; the clamp
  // only guards the edge of the grid against rounding.
  const auto cell = [](double value, std::int64_t low, std::int64_t n) {
    const auto c = static_cast<std::int64_t>(std::trunc(value - static_cast<double>(low)));
    return std::clamp<std::int64_t>(c, 0, n - 1);
  };
  // Points that share a voxel merge here into one mark.
  for (const Point5D* p : rest) grid[index(cell(p->x, lo[0], nx), cell(p->y, lo[1], ny), cell(p->z, lo[2], nz))] = 1;

  result.outcome = ShapeCutResult::Outcome::Cut;
  result.pieces.push_back(std::move(nearSet));
  std::vector<std::array<std::int64_t, 3>> queue;
  for (std::int64_t z = 0; z < nz; ++z) {
    for (std::int64_t y = 0; y < ny; ++y) {
      for (std::int64_t x = 0; x < nx; ++x) {
        if (!grid[index(x, y, z)]) continue;
        grid[index(x, y, z)] = 0;
        // The queue doubles as the member list of the piece. A voxel is cleared when it is queued,
        // so it cannot enter twice, and all 26 neighbours count as connected, diagonals included.
        queue.assign(1, {x, y, z});
        for (std::size_t head = 0; head < queue.size(); ++head) {
          const auto c = queue[head];
          for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
              for (int dz = -1; dz <= 1; ++dz) {
                const std::int64_t qx = c[0] + dx, qy = c[1] + dy, qz = c[2] + dz;
                if (qx < 0 || qy < 0 || qz < 0 || qx >= nx || qy >= ny || qz >= nz) continue;
                if (!grid[index(qx, qy, qz)]) continue;
                grid[index(qx, qy, qz)] = 0;
                queue.push_back({qx, qy, qz});
              }
            }
          }
        }
        std::vector<Point5D> piece;
        piece.reserve(queue.size());
        for (const auto& q : queue) {
          // Adding the bounds back gives whole voxel coordinates, not the source points: 7.9 with
          // a lower bound of 5 falls in cell 2 and comes out as 7.0.
          piece.push_back({static_cast<double>(q[0] + lo[0]), static_cast<double>(q[1] + lo[1]),
                           static_cast<double>(q[2] + lo[2]), 0.0, 0.0});
        }
        result.pieces.push_back(std::move(piece));
      }
    }
  }
  return result;
}
