/*
 * Tests quaternions as rotations, made from a rotation vector or from two vectors to be turned
 * onto each other. Known values fix the conventions; random rotations then compare rotating,
 * composing and matrix conversion with the rotation matrices of the same vectors. Results that
 * pass through rounding are compared within a tolerance, while those that must agree to the last
 * bit use EXPECT_EQ. Degenerate input has its own cases: tiny, zero and opposite vectors, and
 * interpolation between equal or negated quaternions.
 */
#include "ostrel/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/geometry.h"
#include "ostrel/matrix3d.h"

using Com::CMatrix3;
using Com::CQuaternion;
using Com::CVector3D;

namespace {

// Compares the components, not the rotations: q and -q turn vectors alike but fail here, so the
// sign is checked too.
void ExpectQuatNear(const CQuaternion& a, const CQuaternion& b, double tol) {
  EXPECT_NEAR(a.real, b.real, tol);
  ExpectVecNear(a.vector, b.vector, tol);
}

CMatrix3 Mat33(const CQuaternion& q) {
  CMatrix3 m;
  q.RotMatrix33(m.mat);
  return m;
}

}  // namespace

TEST(Quaternion, AxisToQuatKnownValues) {
  // The vector's direction is the axis and its length the angle. Half of the angle pi enters the
  // quaternion: real part cos(pi/2), vector part sin(pi/2) = 1 along z.
  const CQuaternion half_z(CVector3D(0, 0, M_PI));
  ExpectQuatNear(half_z, CQuaternion(std::cos(M_PI / 2), CVector3D(0, 0, 1)), 1e-16);
  ExpectVecNear(Rotate(half_z, CVector3D(1, 0, 0)), CVector3D(-1, 0, 0), 1e-15);
  // A vector this short must give exactly the identity; dividing by its length is where such input
  // could go wrong.
  EXPECT_EQ(CQuaternion(CVector3D(1e-31, 0, 0)), CQuaternion(1, CVector3D()));
}

// The quaternion and the rotation matrix of one rotation vector agree, and products compose.
TEST(Quaternion, AgreesWithRotationMatrices) {
  RandomGeometry rnd;
  for (int trial = 0; trial < 100; ++trial) {
    const CVector3D w1 = rnd.Rotation(), w2 = rnd.Rotation(), v = rnd.Point();
    const CQuaternion q1(w1), q2(w2);
    EXPECT_NEAR(q1.Length(), 1, 1e-15);
    ExpectMatNear(Mat33(q1), RotCartesian(w1), 1e-14);
    ExpectVecNear(Rotate(q1, v), RotCartesian(w1) * v, 1e-14);
    ExpectVecNear(UnRotate(q1, Rotate(q1, v)), v, 1e-14);
    ExpectVecNear(UnRotate(q1, v), RotCartesian(w1).Trans() * v, 1e-14);
    // The product matches the matrix product in the same order, so q1 * q2 applies q2 first and
    // then q1.
    ExpectMatNear(Mat33(q1 * q2), RotCartesian(w1) * RotCartesian(w2), 1e-14);
    CQuaternion p = q1;
    p *= q2;
    EXPECT_EQ(p, q1 * q2);
    double m16[16], a16[16];
    q1.RotMatrix44(m16);
    Mat33(q1).GetAffineTransMatElements(a16);
    // Exact equality also fixes the element order: both functions must lay out the 16 elements
    // alike.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m16[i], a16[i]) << i;
  }
}

TEST(Quaternion, ArithmeticAndComparison) {
  const CQuaternion p(1, CVector3D(2, 3, 4)), q(-0.5, CVector3D(1, 0, 2));
  EXPECT_EQ(p + q, CQuaternion(0.5, CVector3D(3, 3, 6)));
  EXPECT_EQ(p - q, CQuaternion(1.5, CVector3D(1, 3, 2)));
  EXPECT_EQ(2.0 * p, CQuaternion(2, CVector3D(4, 6, 8)));
  EXPECT_EQ(p * 2.0, 2.0 * p);
  EXPECT_EQ(p.GetConjugate(), CQuaternion(1, CVector3D(-2, -3, -4)));
  // (1; 2, 3, 4) ⊗ (−0.5; 1, 0, 2): real −0.5 − 10, vector (1, 0, 2) − 0.5·(2, 3, 4) + (6, 0, −3).
  EXPECT_EQ(p * q, CQuaternion(-10.5, CVector3D(6, -1.5, -3)));
  EXPECT_NEAR(p.Length(), std::sqrt(30.0), 1e-15);
  // 1 + 1e-17 rounds to 1 in double, so both sides hold the same numbers. Near 4 the spacing is
  // about 9e-16, so the 1e-15 on the next line does survive and must count as a difference.
  EXPECT_TRUE(p == CQuaternion(1 + 1e-17, CVector3D(2, 3, 4)));
  EXPECT_TRUE(p != CQuaternion(1, CVector3D(2, 3, 4 + 1e-15)));
  // A NaN equals nothing, so a quaternion holding one must compare as different.
  EXPECT_TRUE(p != CQuaternion(std::nan(""), CVector3D(2, 3, 4)));
}

TEST(Quaternion, NormalizeGivesUnitLength) {
  struct Case {
    CQuaternion q, expected;
  };
  const Case cases[] = {
      {CQuaternion(2, CVector3D()), CQuaternion(1, CVector3D())},
      {CQuaternion(0, CVector3D(0, 3, -4)), CQuaternion(0, CVector3D(0, 0.6, -0.8))},
      {CQuaternion(1, CVector3D(1, 1, 1)), CQuaternion(0.5, CVector3D(0.5, 0.5, 0.5))},
      {CQuaternion(0, CVector3D()), CQuaternion(0, CVector3D())},  // zero stays zero, no NaN
      {CQuaternion(std::sqrt(0.5), CVector3D(0, 0, std::sqrt(0.5))),
       CQuaternion(std::sqrt(0.5), CVector3D(0, 0, std::sqrt(0.5)))},
  };
  for (const Case& k : cases) {
    CQuaternion q = k.q;
    q.Normalize();
    ExpectQuatNear(q, k.expected, 1e-16);
  }
}

TEST(Quaternion, VectorTransTurnsAOntoB) {
  // A quarter turn about z has the half angle 45 degrees, whose cosine and sine are both
  // sqrt(0.5).
  ExpectQuatNear(CQuaternion(CVector3D(1, 0, 0), CVector3D(0, 1, 0)),
                 CQuaternion(std::sqrt(0.5), CVector3D(0, 0, std::sqrt(0.5))), 1e-16);
  EXPECT_EQ(CQuaternion(CVector3D(2, 0, 0), CVector3D(1, 0, 0)), CQuaternion(1, CVector3D()));

  RandomGeometry rnd;
  struct Pair {
    CVector3D a, b;
  };
  std::vector<Pair> pairs = {
      {{1, 0, 0}, {-1, 0, 0}},  // opposite: a half turn, not the identity
      {{0, 1, 0}, {0, -3, 0}},
      {{0, 0, 2}, {0, 0, -1}},
      {{1, 0, 0}, {-1, 1e-9, 0}},  // nearly opposite, below the cross-product threshold
  };
  for (int trial = 0; trial < 30; ++trial) {
    const CVector3D a = rnd.Uniform(0.5, 2) * rnd.Axis();
    // A negative multiple of a gives an opposite pair along a random axis, not just along the
    // coordinate axes; the next line adds pairs in general position.
    pairs.push_back({a, -rnd.Uniform(0.5, 2) * a});
    pairs.push_back({a, rnd.Uniform(0.5, 2) * rnd.Axis()});
  }
  for (const Pair& p : pairs) {
    const CQuaternion q(p.a, p.b);
    EXPECT_NEAR(q.Length(), 1, 1e-15);
    CVector3D bhat = p.b;
    bhat.SetNormalizedVector();
    // Rotation keeps the length, so a must land on b's direction with its own length. The
    // tolerance leaves room for the pair that is 1e-9 away from opposite.
    ExpectVecNear(Rotate(q, p.a), p.a.Length() * bhat, 1e-8);
  }
}

TEST(Quaternion, SphericalInterpolation) {
  const CQuaternion q1(CVector3D(0, 0, 0.2)), q2(CVector3D(0, 0, 1.0));
  ExpectQuatNear(SphericalLinearInterp(q1, q2, 0), q1, 1e-15);
  ExpectQuatNear(SphericalLinearInterp(q1, q2, 1), q2, 1e-15);
  // A quarter of the way from angle 0.2 to 1.0 is 0.2 + 0.25*0.8 = 0.4.
  ExpectQuatNear(SphericalLinearInterp(q1, q2, 0.25), CQuaternion(CVector3D(0, 0, 0.4)), 1e-15);

  RandomGeometry rnd;
  for (int trial = 0; trial < 50; ++trial) {
    const CQuaternion q(rnd.Rotation());
    // The range goes beyond 0 to 1, so extrapolation is covered as well.
    const double t = rnd.Uniform(-1, 2);
    ExpectQuatNear(SphericalLinearInterp(q, q, t), q, 1e-15);
    // |q1·q2| rounds to or just above 1: never a non-number.
    const CQuaternion cases[] = {q * (1 + 4e-16), q * (1 - 2e-16), q * -1.0, q * (-1 - 4e-16)};
    for (const CQuaternion& other : cases) {
      const CQuaternion r = SphericalLinearInterp(q, other, t);
      // Only finite components are asked for, not a particular result; an arc cosine of a value
      // just above 1 would give NaN.
      EXPECT_TRUE(std::isfinite(r.real) && std::isfinite(r.vector.x) && std::isfinite(r.vector.y) &&
                  std::isfinite(r.vector.z));
    }
  }
  const CQuaternion unit(1, CVector3D());
  EXPECT_EQ(SphericalLinearInterp(unit, unit, 0.3), unit);
}
