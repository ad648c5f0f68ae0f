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
