#include "ostrel/vector3d.h"

#include <gtest/gtest.h>

#include <sstream>

using Com::CVector3D;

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
}

TEST(Vector3D, EqualityTolerance) {
  EXPECT_TRUE(CVector3D(1, 2, 3) == CVector3D(1, 2, 3 + 1e-17));
  EXPECT_FALSE(CVector3D(0, 0, 0) == CVector3D(0, 0, 2e-16));
  EXPECT_TRUE(CVector3D(0, 0, 0) != CVector3D(0, 0, 2e-16));
}

TEST(Vector3D, StreamStaysDecimalAfterFixed) {
  std::ostringstream os;
  os << std::fixed << 1.5 << " ";
  os << CVector3D(1, 2, 3) << " " << 0.25;
  EXPECT_EQ(os.str(), "1.500000 1.000000e+00 2.000000e+00 3.000000e+00 2.500000e-01");
}

TEST(Vector3DDeathTest, IndexOutOfRange) {
  CVector3D v;
  EXPECT_DEATH(v[3] = 1.0, "0");
}
