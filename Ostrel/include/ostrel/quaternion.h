// Quaternions q = (w; x, y, z) for rotations; the mechanics stores rotations as rotation vectors instead.
#ifndef OSTREL_QUATERNION_H
#define OSTREL_QUATERNION_H

#include "ostrel/vector3d.h"

namespace Com {

class CQuaternion {
public:
  // (w; v).
  CQuaternion(double w, const CVector3D& v) : vector(v), real(w) {}
  // Unit quaternion of the Cartesian rotation vector rot.
  explicit CQuaternion(const CVector3D& rot) : real(1) { AxisToQuat(rot); }
  // Rotation turning the direction of from into that of to.
  CQuaternion(const CVector3D& from, const CVector3D& to) : real(1) { VectorTrans(from, to); }

  // this ← this ⊗ q.
  CQuaternion& operator*=(const CQuaternion& q);
  CQuaternion& operator*=(double s) { vector *= s; real *= s; return *this; }
  CQuaternion& operator+=(const CQuaternion& q) { vector += q.vector; real += q.real; return *this; }
  CQuaternion& operator-=(const CQuaternion& q) { vector -= q.vector; real -= q.real; return *this; }

  // q* = (w; −v).
  CQuaternion GetConjugate() const { return CQuaternion(real, -vector); }
  // √(w² + x² + y² + z²).
  double Length() const;
  // Scales to unit length; a quaternion shorter than 1e-16 (zero) stays unchanged.
  void Normalize();
  // Becomes the unit quaternion of the Cartesian rotation vector w (identity below |w| = 1e-30).
  void AxisToQuat(const CVector3D& w);
  // Becomes the rotation turning the direction of a into that of b; opposite directions give a
  // half turn about an axis perpendicular to a.
  void VectorTrans(const CVector3D& a, const CVector3D& b);
  // Row-major 3×3 rotation matrix of this unit quaternion (R·v = Rotate(q, v)).
  void RotMatrix33(double m[9]) const;
  // Column-major 4×4 homogeneous matrix of this unit quaternion, no translation.
  void RotMatrix44(double m[16]) const;

  CVector3D vector;  // vector part (x, y, z)
  double real;       // real part w
};

// Hamilton product p ⊗ q.
CQuaternion operator*(const CQuaternion& p, const CQuaternion& q);
inline CQuaternion operator*(double s, const CQuaternion& q) { CQuaternion r = q; r *= s; return r; }
inline CQuaternion operator*(const CQuaternion& q, double s) { CQuaternion r = q; r *= s; return r; }
inline CQuaternion operator+(const CQuaternion& p, const CQuaternion& q) { CQuaternion r = p; r += q; return r; }
inline CQuaternion operator-(const CQuaternion& p, const CQuaternion& q) { CQuaternion r = p; r -= q; return r; }
// Vector part of q ⊗ (0; v) ⊗ q*.
CVector3D Rotate(const CQuaternion& q, const CVector3D& v);
// Vector part of q* ⊗ (0; v) ⊗ q.
CVector3D UnRotate(const CQuaternion& q, const CVector3D& v);
// Spherical interpolation from q1 (t = 0) to q2 (t = 1), without sign flip; q1 when q1·q2 reaches ±1.
CQuaternion SphericalLinearInterp(const CQuaternion& q1, const CQuaternion& q2, double t);
// True when all four components differ by less than 1e-16.
bool operator==(const CQuaternion& p, const CQuaternion& q);
bool operator!=(const CQuaternion& p, const CQuaternion& q);

}  // namespace Com

#endif
