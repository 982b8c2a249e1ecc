/*
 * Checks 3×3 rotation matrices built from three kinds of parameters: a conformal vector (CRV), a
 * Cartesian rotation vector and three Bryant angles. Fixed cases with known matrices come first;
 * random axes and angles then compare the constructions with one another and with Rodrigues'
 * formula. The conversion from matrix back to CRV is judged mainly by rebuilding the matrix, since
 * two different vectors can stand for one rotation.
 */
#include "ostrel/matrix3d.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/geometry.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

// Takes the elements in reading order, so expected matrices in the tables look as they do on
// paper.
CMatrix3 Rows(double r00, double r01, double r02, double r10, double r11, double r12, double r20, double r21,
              double r22) {
  const double m[9] = {r00, r01, r02, r10, r11, r12, r20, r21, r22};
  return CMatrix3(m);
}

// The leading :: is needed: inside this function the plain name finds this overload first and
// hides the global one that takes an array.
CMatrix3 RotCRV(const CVector3D& c) {
  const double v[3] = {c.x, c.y, c.z};
  return ::RotCRV(v);
}

CMatrix3 Bryant(double a, double b, double c) {
  CMatrix3 m;
  m.SetRotMatrix_BryantAngle(a, b, c);
  return m;
}

CVector3D CRVOf(const CMatrix3& R) {
  double c[3];
  R.GetCRV_RotMatrix(c);
  return CVector3D(c[0], c[1], c[2]);
}

}  // namespace

TEST(Matrix3, KnownRotations) {
  // A turn by φ about a unit axis n has the CRV 4·tan(φ / 4)·n. A quarter turn gives 4·tan(π / 8),
  // about 1.657, and a half turn 4·tan(π / 4) = 4.
  const double qz = 4 * std::tan(M_PI / 8);
  struct Case {
    const char* name;
    CMatrix3 got, expected;
    double tol;
  };
  // The linear-form cases demand I + [w]× with zero tolerance. Second-order terms, about 1e-22
  // here, would already show in entries of size 1e-11, so the full formula would not pass the case
  // with three axes.
  const Case cases[] = {
      {"CRV zero is identity", RotCRV(CVector3D()), CMatrix3::Identity(), 0},
      {"CRV quarter turn about z", RotCRV(CVector3D(0, 0, qz)), Rows(0, -1, 0, 1, 0, 0, 0, 0, 1), 1e-15},
      {"CRV |c| = 4 is a half turn", RotCRV(CVector3D(4, 0, 0)), Rows(1, 0, 0, 0, -1, 0, 0, 0, -1), 1e-15},
      {"Cartesian linear form", RotCartesian(CVector3D(1e-11, 0, 0)), Rows(1, 0, 0, 0, 1, -1e-11, 0, 1e-11, 1), 0},
      {"Cartesian linear form, all axes", RotCartesian(CVector3D(1e-11, -2e-11, 3e-11)),
       CMatrix3::Identity() + CMatrix3::Spin(CVector3D(1e-11, -2e-11, 3e-11)), 0},
      {"Cartesian quarter turn about y", RotCartesian(CVector3D(0, M_PI / 2, 0)), Rows(0, 0, 1, 0, 1, 0, -1, 0, 0),
       1e-15},
      {"Bryant single angle is Cartesian", Bryant(M_PI / 2, 0, 0), RotCartesian(CVector3D(M_PI / 2, 0, 0)), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ExpectMatNear(k.got, k.expected, k.tol);
  }
  ExpectVecNear(RotCartesian(CVector3D(M_PI / 2, 0, 0)) * CVector3D(0, 1, 0), CVector3D(0, 0, 1), 1e-15);
}

TEST(Matrix3, ConformalAndCartesianAgree) {
  RandomGeometry rnd;
  for (int trial = 0; trial < 200; ++trial) {
    const CVector3D n = rnd.Axis();
    // Angles beyond a half turn too: |c| > 4 is still a rotation.
    const double phi = rnd.Uniform(0, 2 * M_PI - 0.1);
    // The vector's length grows without bound as φ nears a full turn; stopping 0.1 short keeps it
    // below about 160.
    const CMatrix3 Rc = RotCRV(4 * std::tan(phi / 4) * n);
    const CMatrix3 Rw = RotCartesian(phi * n);
    ExpectMatNear(Rc, Rw, 1e-13);
    ExpectMatNear(Rc * Rc.Trans(), CMatrix3::Identity(), 1e-14);
    // Rodrigues' formula: R = cos φ·I + sin φ·[n]× + (1 − cos φ)·n·nᵀ.
    CMatrix3 rod = std::cos(phi) * CMatrix3::Identity();
    rod += std::sin(phi) * CMatrix3::Spin(n);
    rod += (1 - std::cos(phi)) * CMatrix3::OuterProduct(n, n);
    ExpectMatNear(Rw, rod, 1e-14);
  }
}

TEST(Matrix3, BryantAnglesApplyXThenYThenZ) {
  // x first sends y to z, then y sends z to x; y first would leave y alone and give z.
  ExpectVecNear(Bryant(M_PI / 2, M_PI / 2, 0) * CVector3D(0, 1, 0), CVector3D(1, 0, 0), 1e-15);
  RandomGeometry rnd;
  for (int trial = 0; trial < 50; ++trial) {
    const double a = rnd.Uniform(-M_PI, M_PI), b = rnd.Uniform(-M_PI, M_PI), c = rnd.Uniform(-M_PI, M_PI);
    const CVector3D v = rnd.Point();
    // The innermost bracket acts first, so this applies x, y and z one step at a time, without the
    // combined matrix.
    const CVector3D expected =
        RotCartesian(CVector3D(0, 0, c)) * (RotCartesian(CVector3D(0, b, 0)) * (RotCartesian(CVector3D(a, 0, 0)) * v));
    ExpectVecNear(Bryant(a, b, c) * v, expected, 1e-14);
  }
}

TEST(Matrix3, CRVOfRotationRoundTrips) {
  EXPECT_EQ(CRVOf(CMatrix3::Identity()), CVector3D(0, 0, 0));

  // 170° about −x: the largest diagonal is T11 and the vector of the 190° turn about +x comes back.
  const CMatrix3 r170 = RotCartesian(CVector3D(-170.0 * M_PI / 180.0, 0, 0));
  const CVector3D c170 = CRVOf(r170);
  // The 190° turn has length 4·tan(47.5°) = 4.365, against 4·tan(42.5°) = 3.665 for the equal turn
  // of 170° about -x.
  EXPECT_NEAR(c170.x, 4.365, 1e-3);
  EXPECT_NEAR(c170.y, 0, 1e-15);
  EXPECT_NEAR(c170.z, 0, 1e-15);
  ExpectMatNear(RotCRV(c170), r170, 1e-14);

  RandomGeometry rnd;
  // The first 100 trials cycle through these angles. At a half turn the antisymmetric part of R
  // vanishes, so the axis has to come from the symmetric part. The other 200 trials draw from the
  // full circle.
  const double near_half[] = {M_PI - 1e-9, M_PI, M_PI + 1e-9, M_PI - 1e-4, 0.5 * M_PI};
  for (int trial = 0; trial < 300; ++trial) {
    const CVector3D n = rnd.Axis();
    const double phi = trial < 100 ? near_half[trial % 5] : rnd.Uniform(0, 2 * M_PI);
    const CMatrix3 R = RotCartesian(phi * n);
    ExpectMatNear(RotCRV(CRVOf(R)), R, 1e-13);
  }
  // Quarter turn about x: T00 and T11 tie.
  const CMatrix3 rx = RotCartesian(CVector3D(M_PI / 2, 0, 0));
  // The diagonal is (1, 0, 0), so the trace and the largest diagonal element are both 1; whichever
  // the conversion picks, the matrix must come back.
  ExpectMatNear(RotCRV(CRVOf(rx)), rx, 1e-15);
}

TEST(Matrix3, AffineElementsAreColumnMajor) {
  const CMatrix3 R = RotCartesian(CVector3D(0.3, -0.4, 0.5));
  double m[16];
  R.GetAffineTransMatElements(m);
  for (int i = 0; i < 3; ++i) {
    // Element (i, j) moves from index 3·i + j to 4·j + i: (0, 1) goes from 1 to 4.
    for (int j = 0; j < 3; ++j) EXPECT_EQ(m[4 * j + i], R.mat[3 * i + j]);
    EXPECT_EQ(m[12 + i], 0);
    EXPECT_EQ(m[4 * i + 3], 0);
  }
  EXPECT_EQ(m[15], 1);
}
