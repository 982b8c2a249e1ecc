/*
 * Rotations as quaternions, with real the cosine of half the angle and vector the axis times its
 * sine. They are built from a rotation vector or from a pair of directions, combined by the
 * product, and applied through Rotate or as a matrix. Rotating, converting and interpolating all
 * expect unit length, which Normalize restores.
 */
#include "ostrel/quaternion.h"

#include <algorithm>
#include <cmath>

#include "ostrel/matrix3d.h"

namespace Com {

// In p * q the rotation q acts first, then p.
CQuaternion operator*(const CQuaternion& p, const CQuaternion& q) {
  return CQuaternion(p.real * q.real - Dot(p.vector, q.vector),
                     p.real * q.vector + q.real * p.vector + Cross(p.vector, q.vector));
}

CQuaternion& CQuaternion::operator*=(const CQuaternion& q) {
  *this = *this * q;
  return *this;
}

double CQuaternion::Length() const { return std::sqrt(real * real + vector.DLength()); }

void CQuaternion::Normalize() {
  const double len = Length();
  // A near-zero quaternion stays as it is. Past this test, len is also large enough for the
  // vector's own operator/=, which ignores divisors below the same limit.
  if (len < 1.0e-16) return;
  real /= len;
  vector /= len;
}

void CQuaternion::AxisToQuat(const CVector3D& w) {
  const double a = w.Length();
  // Without a length there is no axis to normalize, so the identity is set.
  if (a < 1.0e-30) {
    real = 1;
    vector.SetZero();
    return;
  }
  vector = w;
  vector.SetNormalizedVector();
  vector *= std::sin(a * 0.5);
  real = std::cos(a * 0.5);
}

// Neither vector needs unit length. If one of them is zero, the result is the identity.
void CQuaternion::VectorTrans(const CVector3D& a, const CVector3D& b) {
  CVector3D v = Cross(a, b);
  if (v.DLength() < 1.0e-16) {
    if (Dot(a, b) < 0) {
      // Opposite directions: any axis perpendicular to a carries a onto b by a half turn.
      CVector3D n = a, u, unused;
      n.SetNormalizedVector();
      GetVertical2Vector(n, u, unused);
      real = 0;
      vector = u;
    } else {
      real = 1;
      vector.SetZero();
    }
    return;
  }
  v.SetNormalizedVector();
  // Rounding can put the cosine just outside [−1, 1].
  const double c = std::clamp(Dot(a, b) / (a.Length() * b.Length()), -1.0, 1.0);
  // Half-angle formulas give cosine and sine without computing the angle: perpendicular vectors
  // have c = 0, and both roots are 0.7071.
  real = std::sqrt((1 + c) * 0.5);
  vector = v * std::sqrt((1 - c) * 0.5);
}

// Fills m row by row, whereas RotMatrix44 delivers columns.
void CQuaternion::RotMatrix33(double m[9]) const {
  const double x = vector.x, y = vector.y, z = vector.z, w = real;
  m[0] = 1 - 2 * (y * y + z * z); m[1] = 2 * (x * y - z * w);     m[2] = 2 * (z * x + y * w);
  m[3] = 2 * (x * y + z * w);     m[4] = 1 - 2 * (z * z + x * x); m[5] = 2 * (y * z - x * w);
  m[6] = 2 * (z * x - y * w);     m[7] = 2 * (y * z + x * w);     m[8] = 1 - 2 * (y * y + x * x);
}

void CQuaternion::RotMatrix44(double m[16]) const {
  CMatrix3 r;
  RotMatrix33(r.mat);
  r.GetAffineTransMatElements(m);
}

CVector3D Rotate(const CQuaternion& q, const CVector3D& v) {
  return (q * CQuaternion(0, v) * q.GetConjugate()).vector;
}

CVector3D UnRotate(const CQuaternion& q, const CVector3D& v) {
  return (q.GetConjugate() * CQuaternion(0, v) * q).vector;
}

CQuaternion SphericalLinearInterp(const CQuaternion& q1, const CQuaternion& q2, double t) {
  const double d = q1.real * q2.real + Dot(q1.vector, q2.vector);
  const double s2 = 1 - d * d;
  // Rounding can put |d| at or just above 1, where acos and the square root give no number.
  if (s2 <= 0) return q1;
  // theta is the angle between the two as 4-vectors. At 90 degrees and t = 0.5 both weights are
  // 0.7071, which keeps unit length.
  const double theta = std::acos(d);
  const double s = std::sqrt(s2);
  return q1 * (std::sin(theta - theta * t) / s) + q2 * (std::sin(theta * t) / s);
}

bool operator==(const CQuaternion& p, const CQuaternion& q) {
  // The negated comparison makes NaN unequal. q and -q also compare unequal, though they turn
  // vectors alike.
  if (!(std::fabs(p.real - q.real) < 1.0e-16)) return false;
  return p.vector == q.vector;
}

bool operator!=(const CQuaternion& p, const CQuaternion& q) { return !(p == q); }

}  // namespace Com
