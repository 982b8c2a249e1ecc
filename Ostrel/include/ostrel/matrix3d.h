// 3×3 matrices and the rotation parametrisations of the system.
#ifndef OSTREL_MATRIX3D_H
#define OSTREL_MATRIX3D_H

#include "ostrel/vector3d.h"

namespace Com {

// 3×3 matrix, row-major (entry (i, j) at 3·i + j), acting on column vectors.
class CMatrix3 {
public:
  CMatrix3() { for (double& m : mat) m = 0; }
  explicit CMatrix3(const double m[9]) { for (int i = 0; i < 9; ++i) mat[i] = m[i]; }

  // The identity matrix.
  static CMatrix3 Identity() { CMatrix3 m; m.mat[0] = m.mat[4] = m.mat[8] = 1; return m; }
  // Cross-product matrix [v]×, so that [v]×·u = v × u.
  static CMatrix3 Spin(const CVector3D& v);
  // Outer product a·bᵀ.
  static CMatrix3 OuterProduct(const CVector3D& a, const CVector3D& b);
  // Matrix whose columns are c0, c1, c2 (a rotation when they are an orthonormal right-handed frame).
  static CMatrix3 FromColumns(const CVector3D& c0, const CVector3D& c1, const CVector3D& c2);

  // M·v.
  CVector3D MatVec(const CVector3D& v) const {
    return CVector3D(mat[0] * v.x + mat[1] * v.y + mat[2] * v.z,
                     mat[3] * v.x + mat[4] * v.y + mat[5] * v.z,
                     mat[6] * v.x + mat[7] * v.y + mat[8] * v.z);
  }
  // Mᵀ·v.
  CVector3D MatVecTrans(const CVector3D& v) const {
    return CVector3D(mat[0] * v.x + mat[3] * v.y + mat[6] * v.z,
                     mat[1] * v.x + mat[4] * v.y + mat[7] * v.z,
                     mat[2] * v.x + mat[5] * v.y + mat[8] * v.z);
  }
  // M·B.
  CMatrix3 MatMat(const CMatrix3& b) const;
  // Mᵀ.
  CMatrix3 Trans() const;

  CMatrix3& operator+=(const CMatrix3& b) { for (int i = 0; i < 9; ++i) mat[i] += b.mat[i]; return *this; }
  CMatrix3& operator-=(const CMatrix3& b) { for (int i = 0; i < 9; ++i) mat[i] -= b.mat[i]; return *this; }
  CMatrix3& operator*=(double s) { for (double& m : mat) m *= s; return *this; }
  void SetZero() { for (double& m : mat) m = 0; }
  void SetIdentity(double s = 1) { SetZero(); mat[0] = mat[4] = mat[8] = s; }

  // Rotation of the conformal rotation vector c = 4·tan(φ/4)·n.
  void SetRotMatrix_CRV(const double c[3]);
  // Rotation of the Cartesian rotation vector w = φ·n (linear form I + [w]× below |w|² = 1e-20).
  void SetRotMatrix_Cartesian(const double w[3]);
  void SetRotMatrix_Cartesian(const CVector3D& w) { const double v[3] = {w.x, w.y, w.z}; SetRotMatrix_Cartesian(v); }
  // Bryant angles: Rz(c)·Ry(b)·Rx(a).
  void SetRotMatrix_BryantAngle(double a, double b, double c);
  // Conformal rotation vector of this rotation matrix (either of the two may come back).
  void GetCRV_RotMatrix(double c[3]) const;
  // Column-major 4×4 homogeneous matrix of this rotation, no translation.
  void GetAffineTransMatElements(double m[16]) const;

  double mat[9];
};

inline CVector3D operator*(const CMatrix3& m, const CVector3D& v) { return m.MatVec(v); }
inline CMatrix3 operator*(const CMatrix3& a, const CMatrix3& b) { return a.MatMat(b); }
inline CMatrix3 operator+(const CMatrix3& a, const CMatrix3& b) { CMatrix3 r = a; r += b; return r; }
inline CMatrix3 operator-(const CMatrix3& a, const CMatrix3& b) { CMatrix3 r = a; r -= b; return r; }
inline CMatrix3 operator*(double s, const CMatrix3& a) { CMatrix3 r = a; r *= s; return r; }

}  // namespace Com

#endif
