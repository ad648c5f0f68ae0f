#pragma once
// The CPU mixture's hot loops on four points side by side (see lanes.h): the
// neighbour sums of the smoothing, the densities of the E-step and the
// per-component sums of the M-step. Each loop does per point and entry the
// operations of the one-point formulas, in their order, so the results keep
// their bits; only the number of passes over memory and instructions shrink.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "GaussCluster/dense_order_sum.h"
#include "GaussCluster/lanes.h"
#include "GaussCluster/neighbour_groups.h"
#include "GaussCluster/sparse_responsibilities.h"

namespace mixture_lanes {

using lanes::Bits;
using lanes::Doubles;
using lanes::kLanes;
typedef double Pair __attribute__((vector_size(16)));

// exp of anything below this is +0 in double; skipping libm's slow underflow
// path changes no value.
constexpr double kExpUnderflow = -746.0;

// Per-thread room for the columns of one group of points: the lane sums, the
// points' own values (both all +0 between groups) and the columns made.
template <typename Row>
struct LaneScratch {
  double* acc = nullptr;  // row r, point p at [r * 4 + p]
  double* own = nullptr;
  Row* rows[kLanes] = {};
  double* values[kLanes] = {};
  int64_t count[kLanes] = {};
  LaneOrderSums sums;  // the columns' sums, begun by the caller
  MergedNeighbours merged;
  // A superset of the rows the group's sums can hold, one bit per row, for
  // the cells `cells` (all words outside [bitsLo, bitsHi) are 0).
  std::vector<uint64_t> rowBits;
  int64_t bitsLo = 0, bitsHi = 0;
  std::vector<int32_t> cells;
  int64_t cellsGrid = -1;  // the grid build they were marked from
  // The E-step's candidates of one group: the exponents (then their exps) of
  // the kept ones, four lanes each, where they stand and which lanes keep them.
  double* args = nullptr;
  double* flat = nullptr;   // the kept lanes' exponents in a row
  int32_t* from = nullptr;  // where in args each came from
  int32_t* keptAt = nullptr;
  uint8_t* keptLanes = nullptr;

  void fit_candidates(int64_t count) {
    if (count <= m_candidates) return;
    m_args.resize(static_cast<size_t>(count * kLanes + kLanes));
    double* base = m_args.data();
    while (reinterpret_cast<uintptr_t>(base) % 32 != 0) ++base;
    args = base;
    m_flat.resize(static_cast<size_t>(count * kLanes + kLanes));
    flat = m_flat.data();
    m_from.resize(static_cast<size_t>(count * kLanes + kLanes));
    from = m_from.data();
    m_keptAt.resize(static_cast<size_t>(count));
    m_keptLanes.resize(static_cast<size_t>(count));
    keptAt = m_keptAt.data();
    keptLanes = m_keptLanes.data();
    m_candidates = count;
  }

  void fit(int64_t k) {
    if (k <= m_k) return;
    rowBits.assign(static_cast<size_t>(k / 64 + 1), 0);
    bitsLo = bitsHi = 0;
    cells.clear();
    cellsGrid = -1;
    m_sums.assign(static_cast<size_t>(2 * k * kLanes + kLanes), 0.0);
    // 32-byte rows, so that no lane vector straddles a cache line.
    double* base = m_sums.data();
    while (reinterpret_cast<uintptr_t>(base) % 32 != 0) ++base;
    acc = base;
    own = base + k * kLanes;
    m_rows.resize(static_cast<size_t>(k * kLanes));
    m_values.resize(static_cast<size_t>(k * kLanes));
    for (int p = 0; p < kLanes; ++p) {
      rows[p] = m_rows.data() + p * k;
      values[p] = m_values.data() + p * k;
    }
    m_k = k;
  }

private:
  int64_t m_k = 0;
  int64_t m_candidates = 0;
  std::vector<double> m_args;
  std::vector<double> m_flat;
  std::vector<int32_t> m_from;
  std::vector<int32_t> m_keptAt;
  std::vector<uint8_t> m_keptLanes;
  std::vector<double> m_sums;
  std::vector<Row> m_rows;
  std::vector<double> m_values;
};

// out[q] = values[q] / divisor for every q (each an IEEE division, as one at
// a time; out may be values). True when some quotient is exactly 0. With
// kBest, also `best`: the first q of the largest quotient when it is above 0
// (else left as it is), found per lane (the first of its largest), then as
// the first of the lanes that hold the largest.
template <bool kBest>
QM_LANES_INLINE bool divide_body(const double* values, double* out, int64_t count, double divisor, int64_t* best) {
  const Doubles d = {divisor, divisor, divisor, divisor};
  const Doubles zero = {0.0, 0.0, 0.0, 0.0};
  Bits zeros = {0, 0, 0, 0};
  Doubles top = zero;
  Bits at = {-1, -1, -1, -1};
  Bits index = {0, 1, 2, 3};
  const Bits step = {kLanes, kLanes, kLanes, kLanes};
  int64_t q = 0;
  for (; q + kLanes <= count; q += kLanes) {
    Doubles v;
    lanes::load(v, values + q);
    v /= d;
    zeros |= v == zero;
    lanes::store(out + q, v);
    if (kBest) {
      const Bits greater = v > top;
      top = (Doubles)(((Bits)v & greater) | ((Bits)top & ~greater));
      at = (index & greater) | (at & ~greater);
      index += step;
    }
  }
  bool any = (zeros[0] | zeros[1] | zeros[2] | zeros[3]) != 0;
  double bestValue = 0.0;
  int64_t bestAt = -1;
  if (kBest)
    for (int l = 0; l < kLanes; ++l)
      if (at[l] >= 0 && (top[l] > bestValue || (top[l] == bestValue && at[l] < bestAt))) {
        bestValue = top[l];
        bestAt = at[l];
      }
  for (; q < count; ++q) {
    out[q] = values[q] / divisor;
    any |= out[q] == 0.0;
    if (kBest && out[q] > bestValue) {
      bestValue = out[q];
      bestAt = q;
    }
  }
  if (kBest && bestAt >= 0) *best = bestAt;
  return any;
}
template <bool kBest>
QM_LANES_AVX2_TARGET bool divide_avx2(const double* values, double* out, int64_t count, double divisor,
                                      int64_t* best) {
  return divide_body<kBest>(values, out, count, divisor, best);
}
template <bool kBest>
bool divide_base(const double* values, double* out, int64_t count, double divisor, int64_t* best) {
  return divide_body<kBest>(values, out, count, divisor, best);
}
inline bool divide(const double* values, double* out, int64_t count, double divisor) {
  return lanes::avx2() ? divide_avx2<false>(values, out, count, divisor, nullptr)
                       : divide_base<false>(values, out, count, divisor, nullptr);
}
// divide, and the first q of the largest quotient into `best` (see divide_body).
inline bool divide_with_best(const double* values, double* out, int64_t count, double divisor, int64_t& best) {
  return lanes::avx2() ? divide_avx2<true>(values, out, count, divisor, &best)
                       : divide_base<true>(values, out, count, divisor, &best);
}

// ---- smoothing ------------------------------------------------------------

// Adds one column's entries into the lane sums, each value masked to the
// lanes that take it (kMasked) or added to all four.
template <bool kMasked, typename Row>
QM_LANES_INLINE void add_column(const Row* rows, const double* values, int64_t size, const Bits& mask, double* acc) {
  int64_t q = 0;
  // Rows of a column are distinct, so four entries may load before they store.
  for (; q + 4 <= size; q += 4) {
    double* a0 = acc + int64_t(rows[q]) * kLanes;
    double* a1 = acc + int64_t(rows[q + 1]) * kLanes;
    double* a2 = acc + int64_t(rows[q + 2]) * kLanes;
    double* a3 = acc + int64_t(rows[q + 3]) * kLanes;
    Doubles s0, s1, s2, s3;
    lanes::load(s0, a0);
    lanes::load(s1, a1);
    lanes::load(s2, a2);
    lanes::load(s3, a3);
    Doubles v0 = {values[q], values[q], values[q], values[q]};
    Doubles v1 = {values[q + 1], values[q + 1], values[q + 1], values[q + 1]};
    Doubles v2 = {values[q + 2], values[q + 2], values[q + 2], values[q + 2]};
    Doubles v3 = {values[q + 3], values[q + 3], values[q + 3], values[q + 3]};
    if (kMasked) {
      v0 = (Doubles)((Bits)v0 & mask);
      v1 = (Doubles)((Bits)v1 & mask);
      v2 = (Doubles)((Bits)v2 & mask);
      v3 = (Doubles)((Bits)v3 & mask);
    }
    s0 += v0;
    s1 += v1;
    s2 += v2;
    s3 += v3;
    lanes::store(a0, s0);
    lanes::store(a1, s1);
    lanes::store(a2, s2);
    lanes::store(a3, s3);
  }
  for (; q < size; ++q) {
    double* a = acc + int64_t(rows[q]) * kLanes;
    Doubles sum;
    lanes::load(sum, a);
    Doubles v = {values[q], values[q], values[q], values[q]};
    if (kMasked) v = (Doubles)((Bits)v & mask);
    sum += v;
    lanes::store(a, sum);
  }
}

// Adds every column of the merged list into the lane sums of the points that
// take it; [lo, hi) grows to cover the rows added. Returns the entries added,
// counted per point. Lanes past the group's points are never read (the
// combine gives them factors of 0 and clears them with the rest), so a
// column that every point of the group takes is added to all four unmasked.
template <typename Row>
QM_LANES_INLINE int64_t add_neighbours_body(const SparseResponsibilities<Row>& r, const MergedNeighbours& merged,
                                            double* acc, int64_t& lo, int64_t& hi) {
  const lanes::MaskTable& table = lanes::masks();
  const unsigned spare = 0xFu & ~((1u << merged.count) - 1u);
  int64_t reads = 0;
  const size_t columns = merged.columns.size();
  for (size_t u = 0; u < columns; ++u) {
    const typename SparseResponsibilities<Row>::Column col = r.column(merged.columns[u]);
    if (col.size == 0) continue;
    lo = std::min<int64_t>(lo, col.rows[0]);
    hi = std::max<int64_t>(hi, int64_t(col.rows[col.size - 1]) + 1);
    const uint8_t takers = merged.takers[u];
    reads += col.size * __builtin_popcount(takers);
    if ((takers | spare) == 0xFu)
      add_column<false>(col.rows, col.values, col.size, table.mask[15], acc);
    else
      add_column<true>(col.rows, col.values, col.size, table.mask[takers], acc);
  }
  return reads;
}

// Per row of s.rowBits in [lo, hi) and point p: ownFactor[p] * own +
// eachFactor[p] * sum, appended to point p's column (and its sum) when it is
// not 0; the lane sums and own values are left +0 (rows without a bit hold +0).
template <typename Row>
QM_LANES_INLINE void combine_body(LaneScratch<Row>& s, int64_t lo, int64_t hi, const double* ownFactor,
                                  const double* eachFactor) {
  Doubles f, e;
  lanes::load(f, ownFactor);
  lanes::load(e, eachFactor);
  const Doubles zero = {0.0, 0.0, 0.0, 0.0};
  int64_t c0 = s.count[0], c1 = s.count[1], c2 = s.count[2], c3 = s.count[3];
  const int64_t wordEnd = std::min(s.bitsHi, (hi + 63) / 64);
  for (int64_t w = std::max(s.bitsLo, lo / 64); w < wordEnd; ++w)
  for (uint64_t bits = s.rowBits[w]; bits != 0; bits &= bits - 1) {
    const int64_t r = w * 64 + __builtin_ctzll(bits);
    if (r < lo || r >= hi) continue;
    double* a = s.acc + r * kLanes;
    double* o = s.own + r * kLanes;
    Doubles sum, own;
    lanes::load(sum, a);
    lanes::load(own, o);
    const Doubles out = f * own + e * sum;
    lanes::store(a, zero);
    lanes::store(o, zero);
    // No branch on the lanes that are 0 (the candidate rows mix both
    // unpredictably): a 0 adds +0 to its sum and is written past the
    // column's end, to be overwritten.
    const Bits nonzero = out != zero;
    s.sums.add(r, out);
    s.rows[0][c0] = static_cast<Row>(r);
    s.values[0][c0] = out[0];
    c0 -= nonzero[0];
    s.rows[1][c1] = static_cast<Row>(r);
    s.values[1][c1] = out[1];
    c1 -= nonzero[1];
    s.rows[2][c2] = static_cast<Row>(r);
    s.values[2][c2] = out[2];
    c2 -= nonzero[2];
    s.rows[3][c3] = static_cast<Row>(r);
    s.values[3][c3] = out[3];
    c3 -= nonzero[3];
  }
  s.count[0] = c0;
  s.count[1] = c1;
  s.count[2] = c2;
  s.count[3] = c3;
}

template <typename Row>
QM_LANES_AVX2_TARGET int64_t add_neighbours_avx2(const SparseResponsibilities<Row>& r, const MergedNeighbours& m,
                                                 double* acc, int64_t& lo, int64_t& hi) {
  return add_neighbours_body(r, m, acc, lo, hi);
}
template <typename Row>
int64_t add_neighbours_base(const SparseResponsibilities<Row>& r, const MergedNeighbours& m, double* acc,
                            int64_t& lo, int64_t& hi) {
  return add_neighbours_body(r, m, acc, lo, hi);
}
template <typename Row>
int64_t add_neighbours(const SparseResponsibilities<Row>& r, const MergedNeighbours& m, double* acc, int64_t& lo,
                       int64_t& hi) {
  return lanes::avx2() ? add_neighbours_avx2(r, m, acc, lo, hi) : add_neighbours_base(r, m, acc, lo, hi);
}

template <typename Row>
QM_LANES_AVX2_TARGET void combine_avx2(LaneScratch<Row>& s, int64_t lo, int64_t hi, const double* f,
                                       const double* e) {
  combine_body(s, lo, hi, f, e);
}
template <typename Row>
void combine_base(LaneScratch<Row>& s, int64_t lo, int64_t hi, const double* f, const double* e) {
  combine_body(s, lo, hi, f, e);
}
template <typename Row>
void combine(LaneScratch<Row>& s, int64_t lo, int64_t hi, const double* f, const double* e) {
  lanes::avx2() ? combine_avx2(s, lo, hi, f, e) : combine_base(s, lo, hi, f, e);
}

// ---- E-step ---------------------------------------------------------------

// Per component, 12 doubles: the quadratic form's six factors, the mean, the
// density factor and two unused.
constexpr int kFormStride = 12;

// The densities of the `count` candidate components at up to four points
// (coordinates xs, ys, zs; lanes from `points` on are ignored):
// factor * exp(-0.5 q) where the exponent is not below the underflow cut,
// appended per point to its column and its sum. Three passes, so that the
// exp calls, which no lane vector survives, sit in a loop of their own: the
// exponents of every candidate; the exps of the kept lanes, packed; then the
// densities, columns and sums in candidate order.
template <typename Row>
QM_LANES_INLINE void densities_body(LaneScratch<Row>& s, const int32_t* candidates, int64_t count,
                                    const double* forms, const double* xs, const double* ys, const double* zs,
                                    int points) {
  s.fit_candidates(count);
  double* args = s.args;
  int32_t* keptAt = s.keptAt;
  uint8_t* keptLanes = s.keptLanes;
  int64_t kept = 0;
  {
    Doubles x, y, z;
    lanes::load(x, xs);
    lanes::load(y, ys);
    lanes::load(z, zs);
    const Doubles half = {-0.5, -0.5, -0.5, -0.5};
    const Doubles cut = {kExpUnderflow, kExpUnderflow, kExpUnderflow, kExpUnderflow};
    const Bits active = lanes::masks().mask[(1 << points) - 1];
    for (int64_t q = 0; q < count; ++q) {
      const double* t = forms + int64_t(candidates[q]) * kFormStride;
      const Doubles dx = x - t[6], dy = y - t[7], dz = z - t[8];
      const Doubles form = t[0] * dx * dx + t[1] * dx * dy + t[2] * dx * dz + t[3] * dy * dy + t[4] * dy * dz +
                           t[5] * dz * dz;
      const Doubles arg = half * form;
      const Bits keep = ~(arg < cut) & active;
      const unsigned bits = lanes::lane_bits(keep);
      lanes::store(args + kept * kLanes, arg);
      keptAt[kept] = int32_t(q);
      keptLanes[kept] = uint8_t(bits);
      kept += bits != 0;
    }
  }
  // The kept exponents side by side, with where each came from; their exps
  // in one tight loop, each put back in its place.
  double* flat = s.flat;
  int32_t* from = s.from;
  int64_t n = 0;
  for (int64_t u = 0; u < kept; ++u) {
    const double* a = args + u * kLanes;
    const unsigned bits = keptLanes[u];
    for (int p = 0; p < kLanes; ++p) {
      flat[n] = a[p];
      from[n] = int32_t(u * kLanes + p);
      n += (bits >> p) & 1;
    }
  }
  for (int64_t j = 0; j < n; ++j) args[from[j]] = std::exp(flat[j]);
  const lanes::MaskTable& table = lanes::masks();
  int64_t c0 = s.count[0], c1 = s.count[1], c2 = s.count[2], c3 = s.count[3];
  for (int64_t u = 0; u < kept; ++u) {
    const int32_t c = candidates[keptAt[u]];
    const double factor = forms[int64_t(c) * kFormStride + 9];
    const unsigned bits = keptLanes[u];
    Doubles e;
    lanes::load(e, args + u * kLanes);
    // Lanes not kept hold their exponent: masked to +0.
    const Doubles v = (Doubles)((Bits)(factor * e) & table.mask[bits]);
    s.sums.add(c, v);
    s.rows[0][c0] = static_cast<Row>(c);
    s.values[0][c0] = v[0];
    c0 += bits & 1;
    s.rows[1][c1] = static_cast<Row>(c);
    s.values[1][c1] = v[1];
    c1 += (bits >> 1) & 1;
    s.rows[2][c2] = static_cast<Row>(c);
    s.values[2][c2] = v[2];
    c2 += (bits >> 2) & 1;
    s.rows[3][c3] = static_cast<Row>(c);
    s.values[3][c3] = v[3];
    c3 += (bits >> 3) & 1;
  }
  s.count[0] = c0;
  s.count[1] = c1;
  s.count[2] = c2;
  s.count[3] = c3;
}

template <typename Row>
QM_LANES_AVX2_TARGET void densities_avx2(LaneScratch<Row>& s, const int32_t* c, int64_t n, const double* f,
                                         const double* x, const double* y, const double* z, int points) {
  densities_body(s, c, n, f, x, y, z, points);
}
template <typename Row>
void densities_base(LaneScratch<Row>& s, const int32_t* c, int64_t n, const double* f, const double* x,
                    const double* y, const double* z, int points) {
  densities_body(s, c, n, f, x, y, z, points);
}
template <typename Row>
void densities(LaneScratch<Row>& s, const int32_t* c, int64_t n, const double* f, const double* x,
               const double* y, const double* z, int points) {
  lanes::avx2() ? densities_avx2(s, c, n, f, x, y, z, points) : densities_base(s, c, n, f, x, y, z, points);
}

// ---- M-step ---------------------------------------------------------------

// One column's entries (rows, values) at point p (x, y, z): per component
// j, into sums[j * 4 ...]: the weight v, then v x, v y, v z.
template <typename Row>
QM_LANES_INLINE void weighted_sums_body(const Row* rows, const double* values, int64_t count, const double* p,
                                        double* sums) {
  const Doubles point = {1.0, p[0], p[1], p[2]};
  for (int64_t q = 0; q < count; ++q) {
    double* w = sums + int64_t(rows[q]) * 4;
    Doubles sum;
    lanes::load(sum, w);
    const Doubles v = {values[q], values[q], values[q], values[q]};
    sum += v * point;
    lanes::store(w, sum);
  }
}

// One column's entries at point p, for components with the mean terms
// means[j * 12 ...] (see scatter_means): into sums[j * 6 ...] v dx dx,
// v dx dy, v dx dz, v dy dy, v dy dz, v dz dz.
template <typename Row>
QM_LANES_INLINE void scatter_sums_body(const Row* rows, const double* values, int64_t count, const double* p,
                                       const double* means, double* sums) {
  const Doubles left = {p[0], p[0], p[0], p[1]}, right = {p[0], p[1], p[2], p[1]};
  const Pair left2 = {p[1], p[2]}, right2 = {p[2], p[2]};
  for (int64_t q = 0; q < count; ++q) {
    const int64_t j = rows[q];
    const double* m = means + j * 12;
    Doubles ml, mr;
    lanes::load(ml, m);
    lanes::load(mr, m + 4);
    Pair ml2, mr2;
    std::memcpy(&ml2, m + 8, sizeof ml2);
    std::memcpy(&mr2, m + 10, sizeof mr2);
    const double value = values[q];
    const Doubles v = {value, value, value, value};
    const Pair v2 = {value, value};
    double* out = sums + j * 6;
    Doubles sum;
    Pair sum2;
    lanes::load(sum, out);
    std::memcpy(&sum2, out + 4, sizeof sum2);
    sum += v * (left - ml) * (right - mr);
    sum2 += v2 * (left2 - ml2) * (right2 - mr2);
    lanes::store(out, sum);
    std::memcpy(out + 4, &sum2, sizeof sum2);
  }
}

// The mean terms of scatter_sums for a component of mean (x, y, z).
inline void scatter_means(double x, double y, double z, double* m) {
  const double terms[12] = {x, x, x, y, x, y, z, y, y, z, z, z};
  std::copy(terms, terms + 12, m);
}

template <typename Row>
QM_LANES_AVX2_TARGET void weighted_sums_avx2(const Row* r, const double* v, int64_t n, const double* p, double* s) {
  weighted_sums_body(r, v, n, p, s);
}
template <typename Row>
void weighted_sums_base(const Row* r, const double* v, int64_t n, const double* p, double* s) {
  weighted_sums_body(r, v, n, p, s);
}
template <typename Row>
void weighted_sums(const Row* r, const double* v, int64_t n, const double* p, double* s) {
  lanes::avx2() ? weighted_sums_avx2(r, v, n, p, s) : weighted_sums_base(r, v, n, p, s);
}

template <typename Row>
QM_LANES_AVX2_TARGET void scatter_sums_avx2(const Row* r, const double* v, int64_t n, const double* p,
                                            const double* m, double* s) {
  scatter_sums_body(r, v, n, p, m, s);
}
template <typename Row>
void scatter_sums_base(const Row* r, const double* v, int64_t n, const double* p, const double* m, double* s) {
  scatter_sums_body(r, v, n, p, m, s);
}
template <typename Row>
void scatter_sums(const Row* r, const double* v, int64_t n, const double* p, const double* m, double* s) {
  lanes::avx2() ? scatter_sums_avx2(r, v, n, p, m, s) : scatter_sums_base(r, v, n, p, m, s);
}

}  // namespace mixture_lanes
