/*
 * Builds, multiplies and converts 3×3 matrices stored row by row in mat, entry (i, j) being mat[i
 * * 3 + j]. A rotation can be set from a rotation vector, from three axis angles or from a CRV
 * triple, which GetCRV_RotMatrix recovers. Results act on column vectors from the left.
 */
#include "ostrel/matrix3d.h"

#include <cmath>

namespace Com {

// The entries are placed so that Spin(v) times x gives v × x; the diagonal is left as the default
// constructor sets it.
CMatrix3 CMatrix3::Spin(const CVector3D& v) {
  CMatrix3 m;
  m.mat[1] = -v.z; m.mat[2] = v.y;
  m.mat[3] = v.z;  m.mat[5] = -v.x;
  m.mat[6] = -v.y; m.mat[7] = v.x;
  return m;
}

CMatrix3 CMatrix3::OuterProduct(const CVector3D& a, const CVector3D& b) {
  CMatrix3 m;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m.mat[i * 3 + j] = a[i] * b[j];
  }
  return m;
}

CMatrix3 CMatrix3::FromColumns(const CVector3D& c0, const CVector3D& c1, const CVector3D& c2) {
  CMatrix3 m;
  for (int i = 0; i < 3; ++i) {
    m.mat[i * 3 + 0] = c0[i];
    m.mat[i * 3 + 1] = c1[i];
    m.mat[i * 3 + 2] = c2[i];
  }
  return m;
}

// Gives this · b, so b acts first on a column vector.
CMatrix3 CMatrix3::MatMat(const CMatrix3& b) const {
  CMatrix3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      r.mat[i * 3 + j] = mat[i * 3 + 0] * b.mat[0 * 3 + j] + mat[i * 3 + 1] * b.mat[1 * 3 + j] + mat[i * 3 + 2] * b.mat[2 * 3 + j];
    }
  }
  return r;
}

CMatrix3 CMatrix3::Trans() const {
  CMatrix3 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r.mat[i * 3 + j] = mat[j * 3 + i];
  }
  return r;
}

void CMatrix3::SetRotMatrix_CRV(const double c[3]) {
  const double c1 = c[0], c2 = c[1], c3 = c[2];
  // c is the unit axis times 4·tan(angle/4). The divisor 4 - c0 equals 2 + |c|²/8, so it is at
  // least 2. For c = (4, 0, 0), c0 is 0, d is -16 and e is 1/16, giving the diagonal 1, -1, -1: a
  // half turn about x.
  const double c0 = (16.0 - c1 * c1 - c2 * c2 - c3 * c3) * 0.125;
  const double d = c0 * c0 + 8.0 * c0 - 16.0;
  const double e = 1.0 / ((4.0 - c0) * (4.0 - c0));
  mat[0] = (2 * c1 * c1 + d) * e;
  mat[1] = (2 * c1 * c2 - 2 * c0 * c3) * e;
  mat[2] = (2 * c1 * c3 + 2 * c0 * c2) * e;
  mat[3] = (2 * c2 * c1 + 2 * c0 * c3) * e;
  mat[4] = (2 * c2 * c2 + d) * e;
  mat[5] = (2 * c2 * c3 - 2 * c0 * c1) * e;
  mat[6] = (2 * c3 * c1 - 2 * c0 * c2) * e;
  mat[7] = (2 * c3 * c2 + 2 * c0 * c1) * e;
  mat[8] = (2 * c3 * c3 + d) * e;
}

void CMatrix3::SetRotMatrix_Cartesian(const double w[3]) {
  const double s = w[0] * w[0] + w[1] * w[1] + w[2] * w[2];
  // w is the axis times the angle in radians. For angles below 1e-10 the first-order form,
  // identity plus Spin(w), avoids dividing by a zero length.
  if (s < 1.0e-20) {
    mat[0] = 1;     mat[1] = -w[2]; mat[2] = w[1];
    mat[3] = w[2];  mat[4] = 1;     mat[5] = -w[0];
    mat[6] = -w[1]; mat[7] = w[0];  mat[8] = 1;
    return;
  }
  const double a = std::sqrt(s);
  const double inva = 1.0 / a;
  const double n0 = w[0] * inva, n1 = w[1] * inva, n2 = w[2] * inva;
  const double ca = std::cos(a), sa = std::sin(a), oc = 1.0 - ca;
  mat[0] = n0 * n0 * oc + ca;
  mat[1] = n0 * n1 * oc - n2 * sa;
  mat[2] = n0 * n2 * oc + n1 * sa;
  mat[3] = n1 * n0 * oc + n2 * sa;
  mat[4] = n1 * n1 * oc + ca;
  mat[5] = n1 * n2 * oc - n0 * sa;
  mat[6] = n2 * n0 * oc - n1 * sa;
  mat[7] = n2 * n1 * oc + n0 * sa;
  mat[8] = n2 * n2 * oc + ca;
}

// The turn about x acts first, then y, then z.
void CMatrix3::SetRotMatrix_BryantAngle(double a, double b, double c) {
  const double wx[3] = {a, 0, 0}, wy[3] = {0, b, 0}, wz[3] = {0, 0, c};
  CMatrix3 rx, ry, rz;
  rx.SetRotMatrix_Cartesian(wx);
  ry.SetRotMatrix_Cartesian(wy);
  rz.SetRotMatrix_Cartesian(wz);
  *this = rz.MatMat(ry).MatMat(rx);
}

void CMatrix3::GetCRV_RotMatrix(double c[3]) const {
  const double* R = mat;
  // T = 4·q·qᵀ of the rotation's unit quaternion, q0 the real part.
  double T[4][4];
  T[0][0] = 1 + R[0] + R[4] + R[8];
  T[1][1] = 1 + R[0] - R[4] - R[8];
  T[2][2] = 1 - R[0] + R[4] - R[8];
  T[3][3] = 1 - R[0] - R[4] + R[8];
  T[0][1] = T[1][0] = R[7] - R[5];
  T[0][2] = T[2][0] = R[2] - R[6];
  T[0][3] = T[3][0] = R[3] - R[1];
  T[1][2] = T[2][1] = R[3] + R[1];
  T[1][3] = T[3][1] = R[2] + R[6];
  T[2][3] = T[3][2] = R[7] + R[5];
  // The largest diagonal entry keeps the division well conditioned.
  int k = 0;
  if (T[0][0] <= T[1][1]) k = 1;
  if (T[k][k] <= T[2][2]) k = 2;
  if (T[k][k] <= T[3][3]) k = 3;
  double q[4];
  // The four diagonal entries of T sum to 4, so the largest is at least 1 and q[k] is not zero.
  q[k] = std::sqrt(T[k][k]) * 0.5;
  for (int j = 0; j < 4; ++j) {
    if (j != k) q[j] = T[k][j] * 0.25 / q[k];
  }
  // q[0] is negative only when another component is at least as large, so for a rotation 1 + q[0]
  // stays above 0.29.
  const double f = 4.0 / (1.0 + q[0]);
  c[0] = q[1] * f;
  c[1] = q[2] * f;
  c[2] = q[3] * f;
}

void CMatrix3::GetAffineTransMatElements(double m[16]) const {
  // Row order becomes column order: mat[1], row 0 and column 1, lands in m[4].
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) m[4 * j + i] = mat[3 * i + j];
  }
  m[12] = m[13] = m[14] = 0;
  m[3] = m[7] = m[11] = 0;
  m[15] = 1;
}

}  // namespace Com
