/*
 * Pins down where the vector, line and bounding-box code changes behaviour: the tolerances, the
 * results for zero, NaN and parallel input, and the misuse that stops the program. The tests build
 * their values in place and keep no state between them. Expected numbers are small enough to
 * recompute by hand; the vertical-frame test also checks properties on generated axes. The death
 * tests match the text of failed assertions, so they need a build with assertions enabled and
 * notice a reworded condition.
 */
#include "ostrel/vector3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "fixtures/geometry.h"

using Com::CBoundingBox3D;
using Com::CVector3D;

// The limit lies above 9.0e-17 and not above 1.0e-16: dividing by 1.0e-16 still turns 1 into
// 1.0e16, while 9.0e-17 of either sign leaves (1, 2, 3).
TEST(Vector3D, DivisionBelowThresholdLeavesVectorUnchanged) {
  struct Case { double s; CVector3D expected; };
  const Case cases[] = {
      {2.0, CVector3D(0.5, 1.0, 1.5)},
      {1.0e-16, CVector3D(1.0e16, 2.0e16, 3.0e16)},
      {9.0e-17, CVector3D(1, 2, 3)},
      {-9.0e-17, CVector3D(1, 2, 3)},
  };
  for (const Case& c : cases) {
    CVector3D v(1, 2, 3);
    v /= c.s;
    EXPECT_DOUBLE_EQ(v.x, c.expected.x) << c.s;
    EXPECT_DOUBLE_EQ(v.y, c.expected.y) << c.s;
    EXPECT_DOUBLE_EQ(v.z, c.expected.z) << c.s;
  }
  CVector3D v(1, 2, 3);
  // NaN must not count as a small divisor: the division goes ahead and NaN shows in the result.
  v /= std::numeric_limits<double>::quiet_NaN();
  EXPECT_TRUE(std::isnan(v.x));
}

TEST(Vector3D, EqualityTolerance) {
  // 3 + 1e-17 rounds to 3 in double precision, so these two are identical; the tolerance itself is
  // probed from zero, where 0.99e-16 passes and 1e-16 already differs.
  EXPECT_TRUE(CVector3D(1, 2, 3) == CVector3D(1, 2, 3 + 1e-17));
  EXPECT_FALSE(CVector3D(0, 0, 0) == CVector3D(0, 0, 2e-16));
  EXPECT_TRUE(CVector3D(0, 0, 0) != CVector3D(0, 0, 2e-16));
  EXPECT_FALSE(CVector3D(0, 0, 0) == CVector3D(1e-16, 0, 0));
  EXPECT_TRUE(CVector3D(0, 0, 0) == CVector3D(0, 0.99e-16, 0));
}

TEST(Vector3D, ProductsAndNormalising) {
  const CVector3D a(1, 2, 3), b(-2, 0.5, 4);
  EXPECT_EQ(Dot(a, b), 11);
  EXPECT_EQ(Cross(a, b), CVector3D(6.5, -10, 4.5));
  CVector3D n(3, 0, 4);
  n.SetNormalizedVector();
  EXPECT_EQ(n, CVector3D(0.6, 0, 0.8));
  CVector3D z;
  z.SetNormalizedVector();
  // Unlike operator/= with a tiny divisor, normalising does not leave a zero vector as it was: x
  // becomes NaN, so a caller has to rule out zero length first.
  EXPECT_TRUE(std::isnan(z.x));
  CVector3D v(1, 2, 3);
  v[0] = 5;
  v[2] = 6;
  EXPECT_EQ(v, CVector3D(5, 2, 6));
  v.SetZero();
  EXPECT_EQ(v, CVector3D());
}

TEST(Vector3D, StreamIsScientificOnAFreshStream) {
  std::ostringstream os;
  os << CVector3D(1, 2, 3);
  os << " " << 0.25;
  EXPECT_EQ(os.str(), "1.000000e+00 2.000000e+00 3.000000e+00 2.500000e-01");
}

// Fixed and scientific set together print hexadecimal floats; the vector replaces the float field.
TEST(Vector3D, StreamStaysDecimalAfterFixed) {
  std::ostringstream os;
  os << std::fixed << 1.5 << " ";
  os << CVector3D(1, 2, 3) << " " << 0.25;
  EXPECT_EQ(os.str(), "1.500000 1.000000e+00 2.000000e+00 3.000000e+00 2.500000e-01");
  std::ostringstream later;
  later << CVector3D(1, 2, 3);
  // setf without a mask adds fixed beside the scientific flag left by the vector, and str("")
  // empties the text but keeps the flags, so the next vector starts with both set.
  later.setf(std::ios::fixed);  // a caller OR-ing in fixed after the vector
  later.str("");
  later << CVector3D(0.5, 0, 0) << " ";
  later << std::fixed << 0.5;
  EXPECT_EQ(later.str(), "5.000000e-01 0.000000e+00 0.000000e+00 0.500000");
}

TEST(Vector3DDeathTest, IndexOutOfRange) {
  CVector3D v;
  EXPECT_DEATH(v[3] = 1.0, "Assertion `0' failed");
}

TEST(LineGeometry, NearestPointAndLineDistance) {
  EXPECT_EQ(Com::GetMinDist_LinePoint(CVector3D(1, 1, 0), CVector3D(0, 0, 0), CVector3D(2, 0, 0)), CVector3D(1, 0, 0));
  // The offset (2, 3, 4) along (0, -3, 0) gives -9 / 9 = -1, one step backwards from (1, 1, 1):
  // the line extends both ways and its direction need not have unit length.
  ExpectVecNear(Com::GetMinDist_LinePoint(CVector3D(3, 4, 5), CVector3D(1, 1, 1), CVector3D(0, -3, 0)),
                CVector3D(1, 4, 1), 1e-15);
  struct Case {
    const char* name;
    CVector3D p0, d0, p1, d1;
    double dist;
  };
  // -1 stands for no result: parallel lines, or a direction too short to use. The scaled case
  // shows that the lengths of the directions do not enter the distance.
  const Case cases[] = {
      {"skew x axis and y line at z=2", {0, 0, 0}, {1, 0, 0}, {0, 0, 2}, {0, 1, 0}, 2},
      {"skew, scaled directions", {5, 0, 0}, {3, 0, 0}, {0, 7, -1.5}, {0, 0.5, 0}, 1.5},
      {"intersecting", {0, 0, 0}, {1, 1, 0}, {1, 1, 0}, {0, 0, 1}, 0},
      {"parallel", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {2, 0, 0}, -1},
      {"degenerate first", {0, 0, 0}, {1e-11, 0, 0}, {0, 1, 0}, {0, 0, 1}, -1},
      {"degenerate second", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, -1},
  };
  for (const Case& k : cases) {
    EXPECT_NEAR(Com::GetMinDist_LineLine(k.p0, k.d0, k.p1, k.d1), k.dist, 1e-15) << k.name;
  }
}

// A direction of length 1e-11 squares to 1e-22, below the 1.0e-20 that the assertion demands.
TEST(LineGeometryDeathTest, NearestPointNeedsADirection) {
  EXPECT_DEATH(Com::GetMinDist_LinePoint(CVector3D(1, 1, 0), CVector3D(), CVector3D(1e-11, 0, 0)),
               "Dot\\(d,d\\) > 1.0e-20");
}

TEST(LineGeometry, VerticalFrames) {
  CVector3D u, v;
  Com::GetVertical2Vector(CVector3D(0, 1, 0), u, v);
  EXPECT_EQ(u, CVector3D(0, 0, 1));
  EXPECT_EQ(v, CVector3D(1, 0, 0));
  RandomGeometry rnd;
  for (int trial = 0; trial < 50; ++trial) {
    const CVector3D n = rnd.Axis();
    Com::GetVertical2Vector(n, u, v);
    EXPECT_NEAR(u.Length(), 1, 1e-15);
    EXPECT_NEAR(Dot(u, n), 0, 1e-15);
    ExpectVecNear(v, Cross(n, u), 0);
  }
}

TEST(BoundingBox, GrowsFromTheFirstPoint) {
  CBoundingBox3D bb;
  EXPECT_FALSE(bb.is_active);
  bb.AddPoint(CVector3D(1, 2, 3));  // the first point replaces the zero extents
  EXPECT_TRUE(bb.is_active);
  EXPECT_EQ(bb.x_min, 1);
  EXPECT_EQ(bb.x_max, 1);
  bb.AddPoint(CVector3D(-1, 5, 3.5));
  bb.AddPoint(CVector3D(0, 4, -2));
  const double expected[6] = {-1, 1, 2, 5, -2, 3.5};
  const double got[6] = {bb.x_min, bb.x_max, bb.y_min, bb.y_max, bb.z_min, bb.z_max};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(got[i], expected[i]) << i;
  const CBoundingBox3D given(-1, 1, 0, 0, 2, 3);
  EXPECT_TRUE(given.is_active);
  EXPECT_EQ(given.z_max, 3);
}

TEST(BoundingBoxDeathTest, InvertedExtentsStop) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_DEATH(CBoundingBox3D(1, 0, 0, 1, 0, 1), "x_min <= x_max");
  EXPECT_DEATH(CBoundingBox3D(0, 1, 1, 0, 0, 1), "y_min <= y_max");
  // A comparison with NaN is false, so a NaN limit fails the same check as an inverted pair.
  EXPECT_DEATH(CBoundingBox3D(0, 1, 0, 1, nan, 1), "z_min <= z_max");
}
