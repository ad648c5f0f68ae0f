#include "dataobjects/lapjv.h"

#include <vector>

// Jonker & Volgenant (1987), shortest augmenting paths, in the phase order and
// tie rules of the authors' reference code: callers depend on which of several
// optimal assignments comes out.
double lapjv(int n, const Eigen::MatrixXd& cost, int* rowsol, int* colsol, double* u, double* v) {
  if (n <= 0) return 0.0;
  const double BIG = 100000;

  std::vector<int> freeRows(n);  // rows not yet assigned
  std::vector<int> collist(n);   // columns to scan in the path search
  std::vector<int> matches(n, 0);
  std::vector<double> d(n);      // path distances
  std::vector<int> pred(n);      // row predecessors along the path
  int numfree = 0;

  // Column reduction, last column first.
  for (int j = n - 1; j >= 0; --j) {
    double min = cost(0, j);
    int imin = 0;
    for (int i = 1; i < n; ++i) {
      if (cost(i, j) < min) {
        min = cost(i, j);
        imin = i;
      }
    }
    v[j] = min;
    if (++matches[imin] == 1) {
      rowsol[imin] = j;
      colsol[j] = imin;
    } else {
      colsol[j] = -1;
    }
  }

  // Reduction transfer.
  for (int i = 0; i < n; ++i) {
    if (matches[i] == 0) {
      freeRows[numfree++] = i;
    } else if (matches[i] == 1) {
      const int j1 = rowsol[i];
      double min = BIG;
      for (int j = 0; j < n; ++j)
        if (j != j1 && cost(i, j) - v[j] < min) min = cost(i, j) - v[j];
      v[j1] = v[j1] - min;
    }
  }

  // Augmenting row reduction, two passes.
  for (int loop = 0; loop < 2; ++loop) {
    int k = 0;
    const int prvnumfree = numfree;
    numfree = 0;
    while (k < prvnumfree) {
      const int i = freeRows[k];
      ++k;
      double umin = cost(i, 0) - v[0];
      int j1 = 0;
      int j2 = 0; // stays 0 only when every reduced cost reaches BIG
      double usubmin = BIG;
      for (int j = 1; j < n; ++j) {
        const double h = cost(i, j) - v[j];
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
        // Equal minima: take the second column, which may be free.
        j1 = j2;
        i0 = colsol[j2];
      }
      rowsol[i] = j1;
      colsol[j1] = i;
      if (i0 >= 0) {
        if (umin < usubmin)
          freeRows[--k] = i0; // continue with the displaced row right away
        else
          freeRows[numfree++] = i0;
      }
    }
  }

  // Augmentation: one shortest alternating path per remaining free row.
  for (int f = 0; f < numfree; ++f) {
    const int freerow = freeRows[f];
    for (int j = n - 1; j >= 0; --j) {
      d[j] = cost(freerow, j) - v[j];
      pred[j] = freerow;
      collist[j] = j;
    }
    int low = 0; // collist[0, low): columns done
    int up = 0;  // collist[low, up): columns at the current minimum
    int last = 0;
    int endofpath = 0;
    double min = 0.0;
    bool unassignedfound = false;
    do {
      if (up == low) {
        last = low - 1;
        min = d[collist[up++]];
        for (int k = up; k < n; ++k) {
          const int j = collist[k];
          const double h = d[j];
          if (h <= min) {
            if (h < min) {
              up = low;
              min = h;
            }
            collist[k] = collist[up];
            collist[up++] = j;
          }
        }
        for (int k = low; k < up; ++k) {
          if (colsol[collist[k]] < 0) {
            endofpath = collist[k];
            unassignedfound = true;
            break;
          }
        }
      }
      if (!unassignedfound) {
        const int j1 = collist[low];
        ++low;
        const int i = colsol[j1];
        const double h = cost(i, j1) - v[j1] - min;
        for (int k = up; k < n; ++k) {
          const int j = collist[k];
          const double v2 = cost(i, j) - v[j] - h;
          if (v2 < d[j]) {
            pred[j] = i;
            if (v2 == min) {
              if (colsol[j] < 0) {
                endofpath = j;
                unassignedfound = true;
                break;
              }
              collist[k] = collist[up];
              collist[up++] = j;
            }
            d[j] = v2;
          }
        }
      }
    } while (!unassignedfound);

    for (int k = last; k >= 0; --k) {
      const int j1 = collist[k];
      v[j1] = v[j1] + d[j1] - min;
    }

    int i;
    do {
      i = pred[endofpath];
      colsol[endofpath] = i;
      const int j1 = endofpath;
      endofpath = rowsol[i];
      rowsol[i] = j1;
    } while (i != freerow);
  }

  double total = 0.0;
  for (int i = 0; i < n; ++i) {
    const int j = rowsol[i];
    u[i] = cost(i, j) - v[j];
    total = total + cost(i, j);
  }
  return total;
}
