#pragma once
// Regularisation of one 3 x 3 mixture covariance, shared by the CPU mixture
// (double) and the GPU kernels (float) so that both routes apply one rule.
//
// The matrices are the symmetric positive semi-definite scatter matrices of the
// mixture (plus the identity), so their singular value decomposition is their
// eigen-decomposition with the eigenvalues taken by magnitude: a small cyclic
// Jacobi solver gives it without any library. Matrices are row-major arrays of
// 9 entries; only the symmetric part is read.

#include "GaussCluster/host_device.h"

#include <cfloat>
#include <cmath>

namespace covariance_detail {

QM_HOST_DEVICE inline float qm_sqrt(float v) { return sqrtf(v); }
QM_HOST_DEVICE inline double qm_sqrt(double v) { return sqrt(v); }
QM_HOST_DEVICE inline float qm_abs(float v) { return fabsf(v); }
QM_HOST_DEVICE inline double qm_abs(double v) { return fabs(v); }
QM_HOST_DEVICE inline float qm_epsilon(float) { return FLT_EPSILON; }
QM_HOST_DEVICE inline double qm_epsilon(double) { return DBL_EPSILON; }

}  // namespace covariance_detail

// Determinant by cofactor expansion along the first column, in T.
template <typename T>
QM_HOST_DEVICE inline T determinant_3x3(const T m[9]) {
  return m[0] * (m[4] * m[8] - m[5] * m[7]) - m[3] * (m[1] * m[8] - m[2] * m[7]) +
         m[6] * (m[1] * m[5] - m[2] * m[4]);
}

// Singular values of a symmetric 3 x 3 matrix in decreasing order (stable among
// equal values) with their left singular vectors as the columns of `u`
// (row-major: u[r * 3 + c] is row r of vector c).
template <typename T>
QM_HOST_DEVICE inline void symmetric_svd_3x3(const T m[9], T s[3], T u[9]) {
  using namespace covariance_detail;
  T a[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) a[r][c] = (r <= c) ? m[r * 3 + c] : m[c * 3 + r];
  T v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  const T eps = qm_epsilon(T(0));

  // Cyclic Jacobi: converges quadratically; 3 x 3 needs a handful of sweeps.
  for (int sweep = 0; sweep < 32; ++sweep) {
    bool rotated = false;
    for (int pair = 0; pair < 3; ++pair) {
      const int p = pair == 2 ? 1 : 0;
      const int q = pair == 0 ? 1 : 2;
      const T apq = a[p][q];
      if (apq == T(0)) continue;
      if (qm_abs(apq) <= eps * T(0.5) * (qm_abs(a[p][p]) + qm_abs(a[q][q]))) {
        a[p][q] = a[q][p] = T(0);
        continue;
      }
      rotated = true;
      const T theta = (a[q][q] - a[p][p]) / (T(2) * apq);
      T t;
      if (qm_abs(theta) > T(1) / eps)
        t = T(1) / (T(2) * theta);
      else
        t = (theta >= T(0) ? T(1) : T(-1)) / (qm_abs(theta) + qm_sqrt(theta * theta + T(1)));
      const T c = T(1) / qm_sqrt(t * t + T(1));
      const T sn = t * c;
      for (int k = 0; k < 3; ++k) {  // A := A J
        const T akp = a[k][p], akq = a[k][q];
        a[k][p] = c * akp - sn * akq;
        a[k][q] = sn * akp + c * akq;
      }
      for (int k = 0; k < 3; ++k) {  // A := J^T A
        const T apk = a[p][k], aqk = a[q][k];
        a[p][k] = c * apk - sn * aqk;
        a[q][k] = sn * apk + c * aqk;
      }
      a[p][q] = a[q][p] = T(0);
      for (int k = 0; k < 3; ++k) {  // V := V J
        const T vkp = v[k][p], vkq = v[k][q];
        v[k][p] = c * vkp - sn * vkq;
        v[k][q] = sn * vkp + c * vkq;
      }
    }
    if (!rotated) break;
  }

  // A negative eigenvalue is the singular value |l| with left vector -v; the
  // callers only use u diag(s) u^T, so the sign of the vector does not matter.
  int order[3] = {0, 1, 2};
  T mag[3] = {qm_abs(a[0][0]), qm_abs(a[1][1]), qm_abs(a[2][2])};
  for (int i = 1; i < 3; ++i)  // insertion sort, stable: the first of equals stays first
    for (int j = i; j > 0 && mag[order[j - 1]] < mag[order[j]]; --j) {
      const int tmp = order[j];
      order[j] = order[j - 1];
      order[j - 1] = tmp;
    }
  for (int c = 0; c < 3; ++c) {
    s[c] = mag[order[c]];
    for (int r = 0; r < 3; ++r) u[r * 3 + c] = v[r][order[c]];
  }
}

// The rule on the singular values: the largest (the first of equals) becomes
// max(25, s + max(2, 100 / s)); every other one is capped at 2.5.
template <typename T>
QM_HOST_DEVICE inline void regularise_singular_values(T s[3]) {
  int m = (s[0] < s[1]) ? 1 : 0;
  if (s[m] < s[2]) m = 2;
  for (int j = 0; j < 3; ++j) {
    if (j == m) {
      const T grow = T(100) / s[j] > T(2) ? T(100) / s[j] : T(2);
      const T raised = s[j] + grow;
      s[j] = raised < T(25) ? T(25) : raised;
    } else if (s[j] > T(2.5)) {
      s[j] = T(2.5);
    }
  }
}

// Regularises the covariance in place: SVD, the singular-value rule above,
// M = U diag(s') U^T, then when det M > 100 the matrix is scaled by 100 / det
// once. The result stays symmetric positive definite when the input is.
template <typename T>
QM_HOST_DEVICE inline void regularise_covariance(T m[9]) {
  T s[3];
  T u[9];
  symmetric_svd_3x3(m, s, u);
  regularise_singular_values(s);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      T sum = T(0);
      for (int k = 0; k < 3; ++k) sum += u[r * 3 + k] * s[k] * u[c * 3 + k];
      m[r * 3 + c] = sum;
    }
  const T det = determinant_3x3(m);
  if (det > T(100)) {
    const T scale = T(100) / det;
    for (int i = 0; i < 9; ++i) m[i] *= scale;
  }
}
