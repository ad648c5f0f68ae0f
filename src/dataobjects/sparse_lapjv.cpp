#include "dataobjects/sparse_lapjv.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>
#include <utility>
#include <vector>

// The same five phases as lapjv.cpp, with the same variable names, reading
// costs from the sparse rows. Two kinds of work are cut down, each only where
// it provably gives what the dense loops give.
//
// Row minima. The scans of the reduction phases keep the first column (in
// column order) of the smallest reduced cost and the first of the second
// smallest; while the cost at column 0 is below BIG the dense rules come to
// exactly that. Off a row's entries each cell is background - v[j], so with
// the columns kept sorted by that value (background_order) a row's two
// smallest come from its entries and the first few unlisted columns there.
// A free row's first path search ends at once when a free column has the
// smallest distance (the column list then starts with the columns of that
// distance in column order), which the same order finds; it is kept only
// until a search changes prices, since re-sorting the columns each search
// moves would cost more than the searches it saves.
//
// Relaxations. Let g[j] = background - v[j]. Every distance d[j] starts at
// cost(freerow, j) - v[j], which is g[j] unless the free row lists j, and
// only ever falls. A scanned row i relaxes column j to
// cost(i, j) - v[j] - h; for a column that row i does not list this is
// g[j] - h, which is at least g[j] when h <= 0 (rounding is monotone). So
// with h <= 0 a relaxation can only succeed at the columns row i lists and
// at the columns the free row lists above the background; those are visited
// in column-list order, exactly as the dense loop meets them.
namespace {

// Row i's costs column by column, ascending.
class row_walk {
public:
  row_walk(const sparse_cost_matrix& m, int i)
      : m_col(m.row_cols_begin(i)), m_end(m.row_cols_end(i)), m_cost(m.row_costs_begin(i)),
        m_background(m.background()) {}
  double at(int j) {
    if (m_col != m_end && *m_col == j) {
      ++m_col;
      return *m_cost++;
    }
    return m_background;
  }

private:
  const int* m_col;
  const int* m_end;
  const double* m_cost;
  double m_background;
};

// Column j's minimum and the first row that reaches it.
void column_minimum(const sparse_cost_matrix& m, int j, double& min, int& imin) {
  const int n = m.size();
  const int* rows = m.col_rows_begin(j);
  const int* end = m.col_rows_end(j);
  const double* costs = m.col_costs_begin(j);
  // The first row that the column does not list holds the background.
  int first_plain = 0;
  for (const int* r = rows; r != end && *r == first_plain; ++r) ++first_plain;
  bool have = false;
  if (first_plain < n) {
    min = m.background();
    imin = first_plain;
    have = true;
  }
  for (const int* r = rows; r != end; ++r) {
    const double c = costs[r - rows];
    if (!have || c < min || (!(min < c) && *r < imin)) {
      min = c;
      imin = *r;
      have = true;
    }
  }
}

// A column with the value a row scan compares.
struct ranked {
  double value;
  int col;
};

// The order of a row scan: smaller value first, then lower column (equal
// values are those neither below the other, as the dense comparisons see it).
bool before(const ranked& a, const ranked& b) {
  return a.value < b.value || (!(b.value < a.value) && a.col < b.col);
}

struct ranked_less {
  bool operator()(const std::pair<double, int>& a, const std::pair<double, int>& b) const {
    return before({a.first, a.second}, {b.first, b.second});
  }
};

// Columns by their background cell's reduced cost, background - v[j], then
// by column; all of them, and those still free.
class background_order {
public:
  background_order(int n, double background, const double* v)
      : m_background(background), m_key(static_cast<std::size_t>(n)) {
    for (int j = 0; j < n; ++j) {
      m_key[static_cast<std::size_t>(j)] = background - v[j];
      m_all.insert({m_key[static_cast<std::size_t>(j)], j});
    }
  }
  void reprice(int j, double vj) {
    const double key = m_background - vj;
    double& old = m_key[static_cast<std::size_t>(j)];
    if (key == old && std::signbit(key) == std::signbit(old)) return;
    m_all.erase({old, j});
    const bool is_free = m_free.erase({old, j}) > 0;
    old = key;
    m_all.insert({key, j});
    if (is_free) m_free.insert({key, j});
  }
  void mark_free(int j) { m_free.insert({m_key[static_cast<std::size_t>(j)], j}); }
  void mark_taken(int j) { m_free.erase({m_key[static_cast<std::size_t>(j)], j}); }
  const std::set<std::pair<double, int>, ranked_less>& all() const { return m_all; }
  const std::set<std::pair<double, int>, ranked_less>& free() const { return m_free; }

private:
  double m_background;
  std::vector<double> m_key;
  std::set<std::pair<double, int>, ranked_less> m_all;
  std::set<std::pair<double, int>, ranked_less> m_free;
};

bool lists(const sparse_cost_matrix& m, int i, int j) {
  return std::binary_search(m.row_cols_begin(i), m.row_cols_end(i), j);
}

// The first two columns of row i in scan order of cost(i, j) - v[j]; `count`
// says how many there are (fewer than two only when n is 1).
void row_first_two(const sparse_cost_matrix& m, int i, const double* v, const background_order& order, ranked out[2],
                   int& count) {
  count = 0;
  const auto take = [&](const ranked& r) {
    if (count < 2) {
      out[count++] = r;
      if (count == 2 && before(out[1], out[0])) std::swap(out[0], out[1]);
    } else if (before(r, out[1])) {
      out[1] = r;
      if (before(out[1], out[0])) std::swap(out[0], out[1]);
    }
  };
  int unlisted = 0;
  for (auto it = order.all().begin(); it != order.all().end() && unlisted < 2; ++it) {
    if (lists(m, i, it->second)) continue;
    take({it->first, it->second});
    ++unlisted;
  }
  const int* cols = m.row_cols_begin(i);
  const double* costs = m.row_costs_begin(i);
  for (int e = 0; e < m.row_length(i); ++e) take({costs[e] - v[cols[e]], cols[e]});
}

}  // namespace

double sparse_lapjv(const sparse_cost_matrix& cost, int* rowsol, int* colsol, double* u, double* v) {
  const int n = cost.size();
  if (n <= 0) return 0.0;
  const double BIG = 100000;
  const double background = cost.background();
  const auto at = [](std::vector<int>& a, int i) -> int& { return a[static_cast<std::size_t>(i)]; };

  std::vector<int> freeRows(static_cast<std::size_t>(n));
  std::vector<int> collist(static_cast<std::size_t>(n));
  std::vector<int> place(static_cast<std::size_t>(n));  // place[collist[k]] == k
  std::vector<int> matches(static_cast<std::size_t>(n), 0);
  std::vector<double> d(static_cast<std::size_t>(n));
  std::vector<int> pred(static_cast<std::size_t>(n));
  std::vector<double> scattered(static_cast<std::size_t>(n), background);  // one row's costs, when needed whole
  std::vector<int> touched;     // columns a cut-down relaxation visits
  std::vector<int> free_above;  // columns the free row lists above the background
  int numfree = 0;

  // Column reduction, last column first.
  for (int j = n - 1; j >= 0; --j) {
    double min = 0.0;
    int imin = 0;
    column_minimum(cost, j, min, imin);
    v[j] = min;
    if (++at(matches, imin) == 1) {
      rowsol[imin] = j;
      colsol[j] = imin;
    } else {
      colsol[j] = -1;
    }
  }

  background_order order(n, background, v);
  ranked first[2];
  int firsts = 0;

  // Reduction transfer.
  for (int i = 0; i < n; ++i) {
    if (at(matches, i) == 0) {
      at(freeRows, numfree++) = i;
    } else if (at(matches, i) == 1) {
      const int j1 = rowsol[i];
      // The first reduced cost below all before it, j1 left out: the first in
      // scan order of the others.
      double min = BIG;
      row_first_two(cost, i, v, order, first, firsts);
      for (int r = 0; r < firsts; ++r) {
        if (first[r].col == j1) continue;
        if (first[r].value < min) min = first[r].value;
        break;
      }
      v[j1] = v[j1] - min;
      order.reprice(j1, v[j1]);
    }
  }

  // Augmenting row reduction, two passes.
  for (int loop = 0; loop < 2; ++loop) {
    int k = 0;
    const int prvnumfree = numfree;
    numfree = 0;
    while (k < prvnumfree) {
      const int i = at(freeRows, k);
      ++k;
      double umin = cost.at(i, 0) - v[0];
      int j1 = 0;
      int j2 = 0;
      double usubmin = BIG;
      if (umin < BIG) {
        // Then the scan keeps the first two in scan order, the second only
        // below BIG.
        row_first_two(cost, i, v, order, first, firsts);
        umin = first[0].value;
        j1 = first[0].col;
        if (firsts == 2 && first[1].value < BIG) {
          usubmin = first[1].value;
          j2 = first[1].col;
        }
      } else {
        row_walk row(cost, i);
        row.at(0);
        for (int j = 1; j < n; ++j) {
          const double h = row.at(j) - v[j];
          if (h < usubmin) {
            if (h >= umin) {
              usubmin = h;
              j2 = j;
            } else {
              usubmin = umin;
              umin = h;
              j2 = j1;
              j1 = j;
            }
          }
        }
      }
      int i0 = colsol[j1];
      if (umin < usubmin) {
        v[j1] = v[j1] - (usubmin - umin);
        order.reprice(j1, v[j1]);
      } else if (i0 >= 0) {
        j1 = j2;
        i0 = colsol[j2];
      }
      rowsol[i] = j1;
      colsol[j1] = i;
      if (i0 >= 0) {
        if (umin < usubmin)
          at(freeRows, --k) = i0;
        else
          at(freeRows, numfree++) = i0;
      }
    }
  }

  // Augmentation.
  for (int j = 0; j < n; ++j)
    if (colsol[j] < 0) order.mark_free(j);
  bool ordered = true;
  for (int f = 0; f < numfree; ++f) {
    const int freerow = at(freeRows, f);
    // The first search's minimum, and the first free column at it: the end
    // of a path of one step, with no price to change. Once a search has
    // changed prices the orders are given up: keeping them would cost more
    // than the whole searches they save.
    if (ordered) {
      row_first_two(cost, freerow, v, order, first, firsts);
      const double least = first[0].value;
      int end = INT_MAX;
      const int* cols = cost.row_cols_begin(freerow);
      const double* costs = cost.row_costs_begin(freerow);
      for (int e = 0; e < cost.row_length(freerow); ++e) {
        const double dj = costs[e] - v[cols[e]];
        if (!(dj < least) && !(least < dj) && colsol[cols[e]] < 0) {
          end = cols[e];
          break;
        }
      }
      for (auto it = order.free().lower_bound({least, INT_MIN});
           it != order.free().end() && !(least < it->first) && it->second < end; ++it) {
        if (lists(cost, freerow, it->second)) continue;
        end = it->second;
        break;
      }
      if (end != INT_MAX) {
        colsol[end] = freerow;
        rowsol[freerow] = end;
        order.mark_taken(end);
        continue;
      }
    }
    {
      const int* cols = cost.row_cols_begin(freerow);
      const double* costs = cost.row_costs_begin(freerow);
      int p = cost.row_length(freerow) - 1;
      free_above.clear();
      for (int j = n - 1; j >= 0; --j) {
        double c = background;
        if (p >= 0 && cols[p] == j) {
          c = costs[p--];
          if (c > background) free_above.push_back(j);
        }
        d[static_cast<std::size_t>(j)] = c - v[j];
        at(pred, j) = freerow;
        at(collist, j) = j;
        at(place, j) = j;
      }
    }
    int low = 0;
    int up = 0;
    int last = 0;
    int endofpath = 0;
    double min = 0.0;
    bool unassignedfound = false;
    // Moves the column at list position k into the current-minimum block.
    const auto to_front = [&](int k, int j) {
      const int other = at(collist, up);
      at(collist, k) = other;
      at(place, other) = k;
      at(collist, up) = j;
      at(place, j) = up;
      ++up;
    };
    do {
      if (up == low) {
        last = low - 1;
        min = d[static_cast<std::size_t>(at(collist, up++))];
        for (int k = up; k < n; ++k) {
          const int j = at(collist, k);
          const double h = d[static_cast<std::size_t>(j)];
          if (h <= min) {
            if (h < min) {
              up = low;
              min = h;
            }
            to_front(k, j);
          }
        }
        for (int k = low; k < up; ++k) {
          if (colsol[at(collist, k)] < 0) {
            endofpath = at(collist, k);
            unassignedfound = true;
            break;
          }
        }
      }
      if (!unassignedfound) {
        const int j1 = at(collist, low);
        ++low;
        const int i = colsol[j1];
        const double h = cost.at(i, j1) - v[j1] - min;
        // The relaxation at list position k, as the dense loop does it; false
        // ends the scan (a free column at the minimum).
        const auto relax = [&](int k, int j, double cij) {
          const double v2 = cij - v[j] - h;
          double& dj = d[static_cast<std::size_t>(j)];
          if (v2 < dj) {
            at(pred, j) = i;
            if (v2 == min) {
              if (colsol[j] < 0) {
                endofpath = j;
                unassignedfound = true;
                return false;
              }
              to_front(k, j);
            }
            dj = v2;
          }
          return true;
        };
        const int listed = cost.row_length(i) + static_cast<int>(free_above.size());
        if (h > 0 || listed > n / 8) {
          // Every column may change: the whole scan.
          const int* cols = cost.row_cols_begin(i);
          const double* costs = cost.row_costs_begin(i);
          const int length = cost.row_length(i);
          for (int e = 0; e < length; ++e) scattered[static_cast<std::size_t>(cols[e])] = costs[e];
          for (int k = up; k < n; ++k) {
            const int j = at(collist, k);
            if (!relax(k, j, scattered[static_cast<std::size_t>(j)])) break;
          }
          for (int e = 0; e < length; ++e) scattered[static_cast<std::size_t>(cols[e])] = background;
        } else {
          touched.clear();
          for (const int* c = cost.row_cols_begin(i); c != cost.row_cols_end(i); ++c)
            if (at(place, *c) >= up) touched.push_back(at(place, *c));
          for (int j : free_above)
            if (at(place, j) >= up) touched.push_back(at(place, j));
          std::sort(touched.begin(), touched.end());
          touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
          // Positions not yet visited keep their columns while earlier ones
          // move to the front, so the positions taken here stay valid.
          for (int k : touched) {
            const int j = at(collist, k);
            if (!relax(k, j, cost.at(i, j))) break;
          }
        }
      }
    } while (!unassignedfound);

    for (int k = last; k >= 0; --k) {
      const int j1 = at(collist, k);
      v[j1] = v[j1] + d[static_cast<std::size_t>(j1)] - min;
    }
    if (last >= 0) ordered = false;
    if (ordered) order.mark_taken(endofpath);

    int i;
    do {
      i = at(pred, endofpath);
      colsol[endofpath] = i;
      const int j1 = endofpath;
      endofpath = rowsol[i];
      rowsol[i] = j1;
    } while (i != freerow);
  }

  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    const int j = rowsol[i];
    const double c = cost.at(i, j);
    u[i] = c - v[j];
    total = total + c;
  }
  return total;
}
