#pragma once
// Points of a tree's curves hashed by the unit cell they lie in, so that the
// points within a small per-axis tolerance of a query are found without a
// scan of every curve. A cell keeps its points' coordinates, so a lookup
// reads one run of memory per cell. Curves leave by the caller's mark; a cell
// drops the points of curves that left when it is next looked at.

#include <cmath>
#include <cstdint>
#include <vector>

#include "dataobjects/neuron_tree.h"

class CurvePointGrid {
public:
  static constexpr std::uint32_t kLastBit = std::uint32_t{1} << 31;
  struct Entry {
    double x, y, z;
    std::uint32_t curve;
    std::uint32_t pointAndLast;  // the point's index; the top bit set for a curve's last point

    std::size_t point() const { return pointAndLast & ~kLastBit; }
    bool last() const { return (pointAndLast & kLastBit) != 0; }
  };

  // Every point of the curves marked in `in` (curve c by in[c]), which stays
  // the caller's: a curve whose mark is cleared has left. Points that are not finite are
  // left out: no test of closeness can hold for them.
  CurvePointGrid(const std::vector<TreeCurvePoints>& curves, const std::vector<bool>& in);

  // Calls visit(entry) for the points of curves still in whose cell may hold
  // a point strictly within `tolerance` (below 0.45) of q on every axis; the
  // caller makes the exact test. A point may be visited twice.
  template <class Visit>
  void ForEachNear(const Point5D& q, double tolerance, Visit&& visit);

  // Asks the memory for what a lookup at q will read first: its cell's bucket
  // (Prefetch), then, once that is in, the bucket's points (PrefetchPoints).
  // Lookups in a row are bound by memory latency; asking ahead overlaps them.
  void Prefetch(const Point5D& q) const;
  void PrefetchPoints(const Point5D& q) const;

  // The cell of a finite coordinate: unit cells centred on whole numbers;
  // beyond 10^12, where coordinates lie whole numbers apart, one shared cell.
  static std::int64_t CellOf(double v);
  // The cells of one axis a coordinate strictly within `tolerance` (below
  // 0.45) of v may lie in, with a margin for rounding; returns their count.
  static int CellsOnAxis(double v, double tolerance, std::int64_t cells[3]);

private:
  struct Bucket {
    std::uint32_t start;
    std::uint32_t live;  // slots [start, start + live) may be in
  };

  std::uint32_t BucketOf(std::int64_t cx, std::int64_t cy, std::int64_t cz) const;

  const std::vector<bool>& m_in;
  std::vector<Entry> m_slots;  // grouped by bucket
  std::vector<Bucket> m_buckets;
  std::uint64_t m_mask = 0;
};

template <class Visit>
void CurvePointGrid::ForEachNear(const Point5D& q, double tolerance, Visit&& visit) {
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return;
  std::int64_t xs[3], ys[3], zs[3];
  const int nx = CellsOnAxis(q.x, tolerance, xs);
  const int ny = CellsOnAxis(q.y, tolerance, ys);
  const int nz = CellsOnAxis(q.z, tolerance, zs);
  for (int i = 0; i < nx; ++i)
    for (int j = 0; j < ny; ++j)
      for (int k = 0; k < nz; ++k) {
        Bucket& b = m_buckets[BucketOf(xs[i], ys[j], zs[k])];
        for (std::uint32_t s = b.start; s < b.start + b.live;) {
          if (!m_in[m_slots[s].curve]) {
            m_slots[s] = m_slots[b.start + --b.live];  // the bucket's last point takes the slot
            continue;
          }
          visit(m_slots[s]);
          ++s;
        }
      }
}
