#include "ostrel/matrix3d.h"

#include <gtest/gtest.h>

#include <cmath>

using Com::CMatrix3;

namespace {

void ExpectMatNear(const CMatrix3& a, const CMatrix3& b, double tol) {
  for (int i = 0; i < 9; ++i) EXPECT_NEAR(a.mat[i], b.mat[i], tol) << "entry " << i;
}

}  // namespace

TEST(Matrix3, CRVQuarterTurnAboutZ) {
  const double c[3] = {0, 0, 4 * std::tan(M_PI / 8)};
  CMatrix3 m;
  m.SetRotMatrix_CRV(c);
  const double expected[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
  ExpectMatNear(m, CMatrix3(expected), 1e-15);
}

TEST(Matrix3, CRVRoundTripsNearHalfTurn) {
  const double w[3] = {-170.0 * M_PI / 180.0, 0, 0};
  CMatrix3 r;
  r.SetRotMatrix_Cartesian(w);
  double c[3];
  r.GetCRV_RotMatrix(c);
  EXPECT_NEAR(c[0], 4.365, 1e-3);
  CMatrix3 back;
  back.SetRotMatrix_CRV(c);
  ExpectMatNear(back, r, 1e-14);
}
