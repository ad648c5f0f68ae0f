#pragma once
// The sum of a responsibility column from its nonzero entries alone, with the
// bits of the sum over the whole dense column.
//
// Every column of responsibilities is normalised by its sum, and the bits of a
// floating-point sum depend on the order of its terms. The mixture's columns
// were first summed densely by Eigen's vectorised reduction (two packets of two
// doubles, starting at the column's first 16-byte boundary, the leading element
// and the tail added one by one), so that is the order results are fixed to.
// The zeros left out add nothing: every responsibility is >= +0, and x + (+0)
// is x for every x that such a sum can hold.

#include <algorithm>
#include <cstdint>

#include "GaussCluster/lanes.h"

// `rows` ascending, `count` entries, of a column of `k` rows; `parity` is 1
// when the dense column would start 8 bytes past a 16-byte boundary (column i
// of a 16-byte aligned k x N buffer: (i * k) & 1).
template <typename Row>
double dense_order_sum(const Row* rows, const double* values, int64_t count, int64_t k, int parity) {
  const int64_t start = std::min<int64_t>(parity, k);
  const int64_t alignedSize = ((k - start) / 2) * 2;
  double res = 0.0;
  if (alignedSize == 0) {  // too short for a packet: plain order
    for (int64_t q = 0; q < count; ++q) res += values[q];
    return res;
  }
  const int64_t end2 = start + ((k - start) / 4) * 4;  // two-packet loop
  const int64_t end = start + alignedSize;             // one more packet
  double lane[4] = {0.0, 0.0, 0.0, 0.0};
  double extra[2] = {0.0, 0.0};
  double head = 0.0;
  int64_t q = 0;
  if (start == 1 && count > 0 && rows[0] == 0) head = values[q++];
  for (; q < count && int64_t(rows[q]) < end2; ++q) lane[(int64_t(rows[q]) - start) & 3] += values[q];
  for (; q < count && int64_t(rows[q]) < end; ++q) extra[int64_t(rows[q]) - end2] += values[q];
  double l0 = lane[0] + lane[2];
  double l1 = lane[1] + lane[3];
  l0 += extra[0];
  l1 += extra[1];
  res = l0 + l1;
  res += head;
  for (; q < count; ++q) res += values[q];
  return res;
}

// The same sums for four columns of k rows side by side (lane p: the column
// whose dense copy starts at parity parity[p]), fed row by row in ascending
// row order, each row once; rows never fed hold +0. Feeding costs one vector
// add per row, where dense_order_sum walks each column's entries again.
struct LaneOrderSums {
  // Rows 1 <= r < m_middleEnd by r & 3 (a lane row for every parity);
  // class 0 starts with row 0 for the lanes that start at 0.
  lanes::Doubles byClass[4];
  lanes::Doubles head;     // row 0 of the lanes that start at 1
  lanes::Doubles high[4];  // rows m_middleEnd .. k - 1, at most three
  lanes::Bits startsAtOne;
  int64_t k = 0;
  int64_t middleEnd = 1;

  QM_LANES_INLINE void begin(int64_t rows, const int parity[lanes::kLanes]) {
    k = rows;
    const auto end2 = [rows](int64_t par) {
      const int64_t start = std::min<int64_t>(par, rows);
      return start + ((rows - start) / 4) * 4;
    };
    middleEnd = std::max<int64_t>(1, std::min(end2(0), end2(1)));
    const lanes::Doubles zero = {0.0, 0.0, 0.0, 0.0};
    for (int c = 0; c < 4; ++c) byClass[c] = high[c] = zero;
    head = zero;
    for (int p = 0; p < lanes::kLanes; ++p) startsAtOne[p] = parity[p] != 0 ? -1 : 0;
  }

  QM_LANES_INLINE void add(int64_t r, const lanes::Doubles& v) {
    if (r >= middleEnd) {
      high[r - middleEnd] = v;
    } else if (r > 0) {
      byClass[r & 3] += v;
    } else {
      byClass[0] += (lanes::Doubles)((lanes::Bits)v & ~startsAtOne);
      head += (lanes::Doubles)((lanes::Bits)v & startsAtOne);
    }
  }

  // Lane p's sum, as dense_order_sum(rows, values, count, k, parity) gives it.
  double sum(int p) const {
    const int64_t start = std::min<int64_t>(startsAtOne[p] != 0 ? 1 : 0, k);
    const int64_t alignedSize = ((k - start) / 2) * 2;
    const double row0 = byClass[0][p] + head[p];  // one of them is +0
    double res = 0.0;
    if (alignedSize == 0) {  // too short for a packet: plain order
      if (k > 0) res += row0;
      for (int64_t r = middleEnd; r < k; ++r) res += high[r - middleEnd][p];
      return res;
    }
    const int64_t end2 = start + ((k - start) / 4) * 4;
    const int64_t end = start + alignedSize;
    double lane[4];
    for (int l = 0; l < 4; ++l) lane[l] = byClass[(l + start) & 3][p];
    double extra[2] = {0.0, 0.0};
    double tail = 0.0;
    bool hasTail = false;
    for (int64_t r = middleEnd; r < k; ++r) {
      const double v = high[r - middleEnd][p];
      if (r < end2) {
        lane[(r - start) & 3] += v;
      } else if (r < end) {
        extra[r - end2] += v;
      } else {
        tail = v;  // the one row past the packets
        hasTail = true;
      }
    }
    double l0 = lane[0] + lane[2];
    double l1 = lane[1] + lane[3];
    l0 += extra[0];
    l1 += extra[1];
    res = l0 + l1;
    res += start == 1 ? head[p] : 0.0;
    if (hasTail) res += tail;
    return res;
  }
};
