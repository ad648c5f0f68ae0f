// The 0-1 assignment step: every free chain end is joined to at most one other
// free end, by solving the cheaply joinable components as linear assignment
// problems with dummy rows and columns.

#include "localtrace/connect.h"
#include "localtrace/link_costs.h"
#include "localtrace/local_tracing_params.h"
#include "dataobjects/lapjv.h"
#include "utility/stage_error.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

} // namespace

bool Connect::match_0_1() {
  collect_group_ends();
  const int n = static_cast<int>(free_ends.size());
  row_match.assign(at(2 * n), n);
  col_match.assign(at(2 * n), n);

  if (!solve_group(costs, local_tracing_params().cost_threshold, row_match, col_match, free_ends))
    return false;
  check_paths();
  relabel_groups();

  // Record the joins both ways. Unlike the first pass this refuses no end: a
  // later join overwrites partner, linked_ends keeps every join.
  auto join = [this](const ClusterEnd& a, const ClusterEnd& b) {
    ClusterRecord& ra = clusters[at(a.first)];
    ClusterRecord& rb = clusters[at(b.first)];
    ra.partner[at(a.second)] = b;
    ra.linked_ends[at(a.second)].insert(b);
    rb.partner[at(b.second)] = a;
    rb.linked_ends[at(b.second)].insert(a);
  };
  for (int d = 0; d < n; ++d) {
    if (row_match[at(d)] < n) join(free_ends[at(d)], free_ends[at(row_match[at(d)])]);
    if (col_match[at(d)] < n) join(free_ends[at(d)], free_ends[at(col_match[at(d)])]);
  }
  return true;
}

bool Connect::solve_group(Eigen::MatrixXd& cost, double threshold, std::vector<int>& rows,
                          std::vector<int>& cols, const std::vector<ClusterEnd>& ends) {
  const int n = static_cast<int>(cost.rows()) / 2;
  rows.assign(at(2 * n), n);
  cols.assign(at(2 * n), n);

  // Components of free ends connected by costs below the threshold, each in
  // breadth-first order from its smallest member.
  std::vector<int> remaining(at(n));
  for (int i = 0; i < n; ++i) remaining[at(i)] = i;
  std::vector<char> visited(at(n), 0);
  std::vector<std::vector<int>> components;
  for (int j = 0; j < n; ++j) {
    if (remaining.empty()) break;
    if (visited[at(j)]) continue;
    std::vector<int> comp;
    grow_component(cost, threshold, remaining, comp, j);
    for (int v : comp) visited[at(v)] = 1;
    components.push_back(std::move(comp));
  }

  for (const std::vector<int>& comp : components) {
    const int m = static_cast<int>(comp.size());
    if (m == 1) continue;
    if (m == 2) {
      rows[at(comp[0])] = comp[1];
      rows[at(comp[1])] = comp[0];
      cols[at(comp[0])] = comp[1];
      cols[at(comp[1])] = comp[0];
      continue;
    }
    if (m > link_math::kMaxComponent) return false;

    // Local problem: real rows and columns of the component, and a dummy row
    // and column per end at the threshold. Entries are re-priced in place, so
    // the final pass sees the new values.
    Eigen::MatrixXd local = Eigen::MatrixXd::Constant(2 * m, 2 * m, threshold);
    for (int j = 0; j < m; ++j) {
      for (int k = 0; k < m; ++k) {
        const int rj = comp[at(j)];
        const int rk = comp[at(k)];
        const ClusterEnd& a = ends[at(rj)];
        const ClusterEnd& b = ends[at(rk)];
        if (m == 3) {
          if (a.first != b.first) cost(rj, rk) = match_cost(a, b);
        } else if (cost(rj, rk) >= threshold && j != k && a.first != b.first) {
          cost(rj, rk) = match_angle_cost(a, b);
        }
        local(j, k) = cost(rj, rk);
      }
    }
    std::vector<int> rowsol(at(2 * m));
    std::vector<int> colsol(at(2 * m));
    std::vector<double> u(at(2 * m));
    std::vector<double> v(at(2 * m));
    lapjv(2 * m, local, rowsol.data(), colsol.data(), u.data(), v.data());
    for (int j = 0; j < m; ++j)
      if (rowsol[at(j)] < m) rows[at(comp[at(j)])] = comp[at(rowsol[at(j)])];
    for (int j = 0; j < m; ++j)
      if (colsol[at(j)] < m) cols[at(comp[at(j)])] = comp[at(colsol[at(j)])];
  }
  return true;
}

void Connect::check_paths() {
  const int big_n = 2 * static_cast<int>(groups.size());
  const double t = local_tracing_params().cost_threshold;
  if (big_n <= 0 || row_match.size() < at(2 * big_n) || col_match.size() < at(2 * big_n) ||
      free_ends.size() < at(big_n) || group_records.size() < groups.size() || costs.rows() < big_n ||
      costs.cols() < big_n)
    return;

  // Ends at the image border are not joined: release them and their partners.
  // z is allowed twice the distance of x and y.
  auto near_border = [this](const Eigen::Vector3d& p) {
    const double limits[3] = {4.0, 4.0, 8.0};
    for (int a = 0; a < 3; ++a)
      if (std::abs(p[a] - bounds(0, a)) <= limits[a] || std::abs(p[a] - bounds(1, a)) <= limits[a])
        return true;
    return false;
  };
  for (int i = 0; i < big_n; ++i) {
    const int r = row_match[at(i)];
    const ClusterEnd& fe = free_ends[at(i)];
    if (r <= big_n && near_border(clusters[at(fe.first)].end_points[at(fe.second)])) {
      row_match[at(i)] = big_n + 1;
      row_match[at(r)] = big_n + 1;
      col_match[at(i)] = big_n + 1;
      col_match[at(r)] = big_n + 1;
    }
  }

  // A short group with two cheap candidates at each end is put between them.
  auto direction = [this](int i) {
    return link_math::normalised(group_records[at(i / 2)].directions[at(i % 2)]);
  };
  auto pair_up = [this](int a, int b) {
    row_match[at(a)] = b;
    row_match[at(b)] = a;
    col_match[at(a)] = b;
    col_match[at(b)] = a;
  };
  for (int g = 0; g < big_n / 2; ++g) {
    const int e = 2 * g;
    std::vector<int> v_ends;
    std::vector<int> w_ends;
    for (int o = 0; o < big_n; ++o) {
      if (costs(e, o) < t) v_ends.push_back(o);
      if (costs(e + 1, o) < t) w_ends.push_back(o);
    }
    if (v_ends.size() != 2 || w_ends.size() != 2) continue;
    const double gap = group_records[at(g)].end_gap;
    if (!(gap > 10.0 && gap < 40.0)) continue;
    const int p1 = v_ends[0], p2 = v_ends[1], q1 = w_ends[0], q2 = w_ends[1];
    auto among = [big_n](int value, int x, int y, int z) {
      return value == x || value == y || value == z || value >= big_n;
    };
    bool closed = true;
    for (int p : {p1, p2})
      closed = closed && among(row_match[at(p)], e, q1, q2) && among(col_match[at(p)], e, q1, q2);
    for (int q : {q1, q2})
      closed = closed && among(row_match[at(q)], e + 1, p1, p2) && among(col_match[at(q)], e + 1, p1, p2);
    if (!closed) continue;
    const double x1 = -direction(p1).dot(direction(q1));
    const double x2 = -direction(p2).dot(direction(q2));
    const double x3 = -direction(p1).dot(direction(q2));
    const double x4 = -direction(p2).dot(direction(q1));
    if (x1 + x2 > x3 + x4 && std::min(x1, x2) > 0.86) {
      pair_up(p1, e);
      pair_up(e + 1, q1);
      pair_up(p2, q2);
    } else if (std::min(x3, x4) > 0.86) {
      pair_up(p1, e);
      pair_up(e + 1, q2);
      pair_up(p2, q1);
    }
  }
}
