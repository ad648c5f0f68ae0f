#include "dataobjects/sparse_lapjv.h"

#include <algorithm>
#include <vector>

// The same five phases as lapjv.cpp, with the same variable names, reading
// costs from the sparse rows. Whole-row scans stay whole (their order decides
// ties); only the relaxation step of the path search is cut down, where it
// can be shown to do nothing:
//
// Let g[j] = background - v[j]. Every distance d[j] starts at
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

  // Reduction transfer.
  for (int i = 0; i < n; ++i) {
    if (at(matches, i) == 0) {
      at(freeRows, numfree++) = i;
    } else if (at(matches, i) == 1) {
      const int j1 = rowsol[i];
      double min = BIG;
      row_walk row(cost, i);
      for (int j = 0; j < n; ++j) {
        const double c = row.at(j);
        if (j != j1 && c - v[j] < min) min = c - v[j];
      }
      v[j1] = v[j1] - min;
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
      row_walk row(cost, i);
      double umin = row.at(0) - v[0];
      int j1 = 0;
      int j2 = 0;
      double usubmin = BIG;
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
      int i0 = colsol[j1];
      if (umin < usubmin) {
        v[j1] = v[j1] - (usubmin - umin);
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
  for (int f = 0; f < numfree; ++f) {
    const int freerow = at(freeRows, f);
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
