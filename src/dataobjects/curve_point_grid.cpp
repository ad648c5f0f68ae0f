/*
 * Builds a hash table of curve points in one go: points are keyed by cell, sorted by bucket and
 * laid out in one array that the buckets index. CellOf places the stored points and CellsOnAxis
 * lists the cells a query has to look in, so the two must round alike or near points would be
 * missed. The grid keeps a reference to the caller's marks, which must outlive it. Lookups may
 * shrink buckets, but points are never added after construction.
 */
#include "dataobjects/curve_point_grid.h"

#include <algorithm>
#include <cmath>

namespace {

// Beyond this, neighbouring doubles lie far more than a tolerance apart.
constexpr double kFar = 1.0e12;
// Larger than any cell number below kFar, so it cannot be mistaken for an ordinary cell.
constexpr std::int64_t kFarCell = std::int64_t(1) << 62;

}  // namespace

std::int64_t CurvePointGrid::CellOf(double v) {
  // Written as a negated test so that NaN also lands here, before a cast that would be undefined
  // for it.
  if (!(std::fabs(v) < kFar)) return kFarCell;
  return static_cast<std::int64_t>(std::floor(v + 0.5));
}

// With v = 2.4 and tolerance 0.3 the shifted range is 2.6 to 3.2, giving cells 2 and 3. A
// tolerance below 0.45 keeps the range under one unit wide, so at most two ordinary cells plus the
// far one fit the array.
int CurvePointGrid::CellsOnAxis(double v, double tolerance, std::int64_t cells[3]) {
  int n = 0;
  // Within 1 of kFar both tests hold, since a neighbour may lie on either side of the limit.
  if (!(std::fabs(v) < kFar - 1)) cells[n++] = kFarCell;
  if (std::fabs(v) <= kFar + 1) {
    // The margin covers the rounding of v + 0.5 here and in CellOf, a few
    // units in the last place of v.
    const double shifted = v + 0.5;
    const double margin = 1e-14 * (std::fabs(v) + 1);
    const std::int64_t lo = static_cast<std::int64_t>(std::floor(shifted - tolerance - margin));
    const std::int64_t hi = static_cast<std::int64_t>(std::floor(shifted + tolerance + margin));
    for (std::int64_t c = lo; c <= hi; ++c) cells[n++] = c;
  }
  return n;
}

CurvePointGrid::CurvePointGrid(const std::vector<TreeCurvePoints>& curves, const std::vector<bool>& in) : m_in(in) {
  // Curves without a mark are left out, and marks without a curve are ignored.
  const std::size_t listed = std::min(curves.size(), in.size());
  std::size_t count = 0;
  for (std::size_t c = 0; c < listed; ++c)
    if (in[c]) count += curves[c].size();
  // A power of two, so that m_mask can stand in for a modulo. 100 points give 32 buckets.
  std::uint64_t buckets = 16;
  while (buckets < count / 4) buckets *= 2;
  m_mask = buckets - 1;

  std::vector<Entry> entries;
  std::vector<std::uint32_t> keys;
  entries.reserve(count);
  keys.reserve(count);
  for (std::size_t c = 0; c < listed; ++c) {
    if (!in[c]) continue;
    const std::size_t n = curves[c].size();
    for (std::size_t i = 0; i < n; ++i) {
      const Point5D& p = curves[c][i];
      if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
      const std::uint32_t last = i + 1 == n ? kLastBit : 0;
      entries.push_back({p.x, p.y, p.z, static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(i) | last});
      keys.push_back(BucketOf(CellOf(p.x), CellOf(p.y), CellOf(p.z)));
    }
  }

  // Grouped by bucket with a radix sort: every pass reads and writes in
  // order, where placing each point into its bucket directly would touch
  // memory at random.
  std::vector<Entry> sortedEntries(entries.size());
  std::vector<std::uint32_t> sortedKeys(keys.size());
  constexpr int kDigitBits = 11;
  // Goes from the low digit up; each pass keeps the order of equal digits, which preserves the
  // work of earlier passes. 2048 buckets need one pass, 4096 need two.
  for (std::uint64_t shift = 0; (std::uint64_t{1} << shift) < buckets; shift += kDigitBits) {
    std::vector<std::size_t> offsets((1u << kDigitBits) + 1, 0);
    // Counts go one place up, so the running sum leaves each digit's first position at its own
    // index.
    for (std::uint32_t key : keys) ++offsets[((key >> shift) & ((1u << kDigitBits) - 1)) + 1];
    for (std::size_t d = 1; d < offsets.size(); ++d) offsets[d] += offsets[d - 1];
    for (std::size_t e = 0; e < keys.size(); ++e) {
      const std::size_t to = offsets[(keys[e] >> shift) & ((1u << kDigitBits) - 1)]++;
      sortedEntries[to] = entries[e];
      sortedKeys[to] = keys[e];
    }
    entries.swap(sortedEntries);
    keys.swap(sortedKeys);
  }
  m_slots = std::move(entries);
  m_buckets.assign(buckets, Bucket{0, 0});
  for (std::size_t e = 0; e < keys.size();) {
    std::size_t end = e;
    while (end < keys.size() && keys[end] == keys[e]) ++end;
    // Buckets that no key names keep a live count of 0.
    m_buckets[keys[e]] = Bucket{static_cast<std::uint32_t>(e), static_cast<std::uint32_t>(end - e)};
    e = end;
  }
}

// Different cells may share a bucket; that only adds visits, which the caller's exact test
// rejects.
std::uint32_t CurvePointGrid::BucketOf(std::int64_t cx, std::int64_t cy, std::int64_t cz) const {
  std::uint64_t h = static_cast<std::uint64_t>(cx) * 0x9E3779B97F4A7C15ull;
  h ^= static_cast<std::uint64_t>(cy) * 0xC2B2AE3D27D4EB4Full;
  h ^= static_cast<std::uint64_t>(cz) * 0x165667B19E3779F9ull;
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  h ^= h >> 32;
  return static_cast<std::uint32_t>(h & m_mask);
}

void CurvePointGrid::Prefetch(const Point5D& q) const {
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return;
  __builtin_prefetch(&m_buckets[BucketOf(CellOf(q.x), CellOf(q.y), CellOf(q.z))]);
}

void CurvePointGrid::PrefetchPoints(const Point5D& q) const {
  if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) return;
  const Bucket& b = m_buckets[BucketOf(CellOf(q.x), CellOf(q.y), CellOf(q.z))];
  // An empty bucket's start need not name a slot, as when the grid holds no points.
  if (b.live > 0) __builtin_prefetch(&m_slots[b.start]);
}
