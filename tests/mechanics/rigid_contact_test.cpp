/*
 * Checks the contact, anchor spring and sliding friction kernels of one plank corner, first
 * against finite differences and then against values worked out by hand. A seed fixes a pose, a
 * floor and a material, and the fixture wraps the kernels as functions of the pose alone. The
 * numeric derivative of an energy then tests its gradient, and the numeric derivative of that
 * gradient tests the second-derivative blocks, so when both tests fail the gradient is the first
 * suspect. The fixed cases cover states that random poses hardly reach: zero depth, zero
 * tangential offset and an undeformed plank.
 */
#include "mechanics/rigid_contact.h"

#include <gtest/gtest.h>

#include "fixtures/finite_difference.h"

using Com::CMatrix3;
using Com::CVector3D;
using fd::CPlankPose;

namespace {

// One random corner: pose, floor, anchor and material.
struct CCorner {
  CPlankPose s;
  CVector3D f, n, a;
  double kc, kf, mu_k;
};

CCorner RandomCorner(unsigned seed) {
  // The draws share one generator, so their order is part of what a seed means: adding or moving a
  // draw changes the values after it and so the corner that a failing seed reproduces. Nothing
  // here keeps the corner below the floor, so negative depths can occur too.
  fd::CRandom rnd(seed);
  CCorner c;
  c.s = fd::RandomPlankPose(rnd);
  c.f = rnd.Vector();
  c.n = rnd.UnitVector();
  c.a = rnd.Vector();
  c.kc = rnd.Uniform(1, 100);
  c.kf = rnd.Uniform(1, 100);
  c.mu_k = rnd.Uniform(0.1, 1);
  return c;
}

class CornerKernels : public ::testing::TestWithParam<unsigned> {
 protected:
  // GetParam() is already valid while the fixture is constructed, so the corner is ready before
  // the test body runs. googletest builds a new fixture for each test and seed, so tests share no
  // state through c.
  CCorner c = RandomCorner(GetParam());

  // The wrappers take the pose as argument and read floor, anchor, stiffness and friction
  // coefficient from c. A finite difference therefore moves the pose and holds the rest fixed,
  // which makes the anchor a constant in Ef, Fs and Ms. The derivative and force kernels fill two
  // vectors at once, so a wrapper computes both and returns the one under test.
  double Ec(const CPlankPose& s) const { return GetCurContactEnergy(s.pos, s.Rini, s.disp, s.Rdef, s.p, c.f, c.n, c.kc); }
  CVector3D Gu(const CPlankPose& s) const { CVector3D gu, gr; GetDerCur_CurContactEnergy(gu, gr, s.pos, s.Rini, s.disp, s.Rdef, s.p, c.f, c.n, c.kc); return gu; }
  CVector3D Gr(const CPlankPose& s) const { CVector3D gu, gr; GetDerCur_CurContactEnergy(gu, gr, s.pos, s.Rini, s.disp, s.Rdef, s.p, c.f, c.n, c.kc); return gr; }
  double Ef(const CPlankPose& s) const { return GetStaticFrictionEnergy(s.pos, s.Rini, s.disp, s.Rdef, s.p, c.a, c.n, c.kf); }
  CVector3D Fs(const CPlankPose& s) const { CVector3D F, M; GetStaticFrictionForce(F, M, s.pos, s.Rini, s.disp, s.Rdef, s.p, c.a, c.n, c.kf); return F; }
  CVector3D Ms(const CPlankPose& s) const { CVector3D F, M; GetStaticFrictionForce(F, M, s.pos, s.Rini, s.disp, s.Rdef, s.p, c.a, c.n, c.kf); return M; }
  CVector3D Fk(const CPlankPose& s) const { CVector3D F, M; GetKineticFrictionForce(F, M, s.pos, s.Rini, s.disp, s.Rdef, s.velo, s.omega, s.p, c.f, c.n, c.kc, c.kf, c.mu_k); return F; }
  CVector3D Mk(const CPlankPose& s) const { CVector3D F, M; GetKineticFrictionForce(F, M, s.pos, s.Rini, s.disp, s.Rdef, s.velo, s.omega, s.p, c.f, c.n, c.kc, c.kf, c.mu_k); return M; }
};

// Turns a fixture method into a callable that the finite-difference helpers can evaluate at
// perturbed poses. It captures this, so it works only inside a member function such as a TEST_P
// body.
#define FN(member) [this](const CPlankPose& x) { return member(x); }

TEST_P(CornerKernels, ContactGradientIsDerivativeOfEnergy) {
  EXPECT_TRUE(fd::VectorNear(Gu(c.s), fd::NumericGradient(c.s, fd::kCurTrans, FN(Ec))));
  EXPECT_TRUE(fd::VectorNear(Gr(c.s), fd::NumericGradient(c.s, fd::kCurRot, FN(Ec))));
}

TEST_P(CornerKernels, ContactCurrentBlocksAreDerivativesOfGradient) {
  const CPlankPose& s = c.s;
  CMatrix3 uu, ur, rr;
  GetDerCurCur_CurContactEnergy(uu, ur, rr, s.pos, s.Rini, s.disp, s.Rdef, s.p, c.f, c.n, c.kc);
  EXPECT_TRUE(fd::BlockNear(uu, fd::NumericJacobian(s, fd::kCurTrans, FN(Gu))));
  EXPECT_TRUE(fd::BlockNear(ur, fd::NumericJacobian(s, fd::kCurRot, FN(Gu))));
  // The kernel returns no separate block for the rotation gradient by translation. Comparing
  // ur.Trans() with that derivative confirms that callers may use the transpose. The same shortcut
  // does not hold inside rr, which is not symmetric in general.
  EXPECT_TRUE(fd::BlockNear(ur.Trans(), fd::NumericJacobian(s, fd::kCurTrans, FN(Gr))));
  EXPECT_TRUE(fd::BlockNear(rr, fd::NumericJacobian(s, fd::kCurRot, FN(Gr))));
}

TEST_P(CornerKernels, ContactRotationBlockKeepsItsAntisymmetricPart) {
  const CPlankPose& s = c.s;
  CMatrix3 uu, ur, rr;
  GetDerCurCur_CurContactEnergy(uu, ur, rr, s.pos, s.Rini, s.disp, s.Rdef, s.p, c.f, c.n, c.kc);
  const double d = GetPenetrationDepth(s.pos, s.Rini, s.disp, s.Rdef, s.p, c.f, c.n);
  // w is the derivative of the corner's height over the floor for a small rotation multiplied onto
  // Rdef from the right, hence Rdefᵀ·n and the arm Rini·p. Differentiating w once more gives a
  // non-symmetric matrix scaled by −kc·d, and its antisymmetric part is Spin(w). Symmetrising rr
  // would lose this term and fail here.
  const CVector3D w = Cross(s.Rini * s.p, s.Rdef.MatVecTrans(c.n));
  const CMatrix3 expected = (-c.kc * d) * CMatrix3::Spin(w);
  EXPECT_TRUE(fd::BlockNear(expected, rr - rr.Trans(), 1e-12));
  // Guards against an empty comparison: if the depth or w were almost zero, a symmetric rr would
  // pass the check above as well.
  EXPECT_GT(fd::MaxAbs(expected), 1e-6);
}

TEST_P(CornerKernels, ContactDesignBlocksAreDerivativesOfGradient) {
  const CPlankPose& s = c.s;
  CMatrix3 ux, rx, uphi, rphi, up, rp;
  // The blocks come in pairs, one pair per design variable (translation, rotation, local point),
  // with the position gradient first and the rotation gradient second.
  GetDerCurIni_CurContactEnergy(ux, rx, uphi, rphi, up, rp, s.pos, s.Rini, s.disp, s.Rdef, s.p, c.f, c.n, c.kc);
  EXPECT_TRUE(fd::BlockNear(ux, fd::NumericJacobian(s, fd::kIniTrans, FN(Gu))));
  EXPECT_TRUE(fd::BlockNear(rx, fd::NumericJacobian(s, fd::kIniTrans, FN(Gr))));
  EXPECT_TRUE(fd::BlockNear(uphi, fd::NumericJacobian(s, fd::kIniRot, FN(Gu))));
  EXPECT_TRUE(fd::BlockNear(rphi, fd::NumericJacobian(s, fd::kIniRot, FN(Gr))));
  EXPECT_TRUE(fd::BlockNear(up, fd::NumericJacobian(s, fd::kLocalPoint, FN(Gu))));
  EXPECT_TRUE(fd::BlockNear(rp, fd::NumericJacobian(s, fd::kLocalPoint, FN(Gr))));
}

TEST_P(CornerKernels, DesignPoseContactDerivatives) {
  // The design-pose energy is the current-pose energy at the design state (disp 0, Rdef I).
  CPlankPose s = c.s;
  // Both resets must come before the differences are taken. The design kernels take no disp or
  // Rdef, so they can match E0 only where these are zero and identity; the perturbations below
  // touch only design variables and keep them so.
  s.disp.SetZero();
  s.Rdef = CMatrix3::Identity();
  const double k = c.kc;
  auto E0 = [&](const CPlankPose& x) { return GetCurContactEnergy(x.pos, x.Rini, x.disp, x.Rdef, x.p, c.f, c.n, k); };
  auto grad = [&](const CPlankPose& x, int which) {
    CVector3D g[3];
    GetDerIni_IniContactEnergy(g[0], g[1], g[2], x.pos, x.Rini, x.p, c.f, c.n, k);
    return g[which];
  };
  const fd::PlankVar vars[3] = {fd::kIniTrans, fd::kIniRot, fd::kLocalPoint};
  // Row i is the gradient component and column j the variable it is differentiated by, both in the
  // order of vars. For i = 1 and j = 2, H[5] is the rotation gradient differentiated by the local
  // point.
  CMatrix3 H[9];
  GetDerIniIni_IniContactEnergy(H[0], H[1], H[2], H[3], H[4], H[5], H[6], H[7], H[8], s.pos, s.Rini, s.p, c.f, c.n, k);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(fd::VectorNear(grad(s, i), fd::NumericGradient(s, vars[i], E0))) << "gradient " << i;
    for (int j = 0; j < 3; ++j) {
      auto gi = [&](const CPlankPose& x) { return grad(x, i); };
      EXPECT_TRUE(fd::BlockNear(H[3 * i + j], fd::NumericJacobian(s, vars[j], gi))) << "block " << i << j;
    }
  }
}

TEST_P(CornerKernels, FrictionSpringForceIsMinusGradientOfEnergy) {
  // The kernels return force and moment, not gradients, so the sign is turned before comparing.
  // The contact kernels above return gradients and need no such change.
  EXPECT_TRUE(fd::VectorNear(-1.0 * Fs(c.s), fd::NumericGradient(c.s, fd::kCurTrans, FN(Ef))));
  EXPECT_TRUE(fd::VectorNear(-1.0 * Ms(c.s), fd::NumericGradient(c.s, fd::kCurRot, FN(Ef))));
}

TEST_P(CornerKernels, FrictionSpringJacobian) {
  const CPlankPose& s = c.s;
  CMatrix3 Fu, Fr, Mu, Mr;
  GetJacobian_StaticFrictionForce(Fu, Fr, Mu, Mr, s.pos, s.Rini, s.disp, s.Rdef, s.p, c.a, c.n, c.kf);
  EXPECT_TRUE(fd::BlockNear(Fu, fd::NumericJacobian(s, fd::kCurTrans, FN(Fs))));
  EXPECT_TRUE(fd::BlockNear(Fr, fd::NumericJacobian(s, fd::kCurRot, FN(Fs))));
  EXPECT_TRUE(fd::BlockNear(Mu, fd::NumericJacobian(s, fd::kCurTrans, FN(Ms))));
  EXPECT_TRUE(fd::BlockNear(Mr, fd::NumericJacobian(s, fd::kCurRot, FN(Ms))));
}

TEST_P(CornerKernels, FrictionSpringSensitivityWithFixedAnchor) {
  const CPlankPose& s = c.s;
  CMatrix3 B[6];
  // Even entries belong to the force and odd ones to the moment, so design variable i owns B[2i]
  // and B[2i + 1]. The anchor stays at c.a while the design moves.
  GetSensitivity_StaticFrictionForce_FixAnchor(B[0], B[1], B[2], B[3], B[4], B[5], s.pos, s.Rini, s.disp, s.Rdef, s.p, c.a, c.n, c.kf);
  const fd::PlankVar vars[3] = {fd::kIniTrans, fd::kIniRot, fd::kLocalPoint};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(fd::BlockNear(B[2 * i], fd::NumericJacobian(s, vars[i], FN(Fs)))) << "force " << i;
    EXPECT_TRUE(fd::BlockNear(B[2 * i + 1], fd::NumericJacobian(s, vars[i], FN(Ms)))) << "moment " << i;
  }
}

TEST_P(CornerKernels, FrictionSpringSensitivityWithAnchorAtDesignCorner) {
  const CPlankPose& s = c.s;
  auto force = [&](const CPlankPose& x, bool moment) {
    CVector3D F, M;
    // The anchor is rebuilt from the perturbed pose, so it follows the design corner and its
    // movement enters the derivative. Shifting pos moves corner and anchor together and leaves the
    // force unchanged; holding the anchor at its starting value would give the fixed-anchor
    // sensitivity instead.
    GetStaticFrictionForce(F, M, x.pos, x.Rini, x.disp, x.Rdef, x.p, x.Rini * x.p + x.pos, c.n, c.kf);
    return moment ? M : F;
  };
  auto F = [&](const CPlankPose& x) { return force(x, false); };
  auto M = [&](const CPlankPose& x) { return force(x, true); };
  CMatrix3 B[6];
  GetSensitivity_StaticFrictionForce_InitialAnchor(B[0], B[1], B[2], B[3], B[4], B[5], s.pos, s.Rini, s.disp, s.Rdef, s.p, c.n, c.kf);
  const fd::PlankVar vars[3] = {fd::kIniTrans, fd::kIniRot, fd::kLocalPoint};
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(fd::BlockNear(B[2 * i], fd::NumericJacobian(s, vars[i], F))) << "force " << i;
    EXPECT_TRUE(fd::BlockNear(B[2 * i + 1], fd::NumericJacobian(s, vars[i], M))) << "moment " << i;
  }
}

TEST_P(CornerKernels, SlidingFrictionJacobian) {
  const CPlankPose& s = c.s;
  CMatrix3 Fv, Fw, Mv, Mw, Fu, Fr, Mu, Mr;
  // The four velocity blocks come before the four pose blocks, and inside each group force
  // precedes moment. The pose blocks also carry the change of the normal load with depth.
  GetJacobian_KineticFrictionForce(Fv, Fw, Mv, Mw, Fu, Fr, Mu, Mr, s.pos, s.Rini, s.disp, s.Rdef, s.velo, s.omega, s.p,
                                   c.f, c.n, c.kc, c.kf, c.mu_k);
  EXPECT_TRUE(fd::BlockNear(Fv, fd::NumericJacobian(s, fd::kVelo, FN(Fk))));
  EXPECT_TRUE(fd::BlockNear(Fw, fd::NumericJacobian(s, fd::kOmega, FN(Fk))));
  EXPECT_TRUE(fd::BlockNear(Mv, fd::NumericJacobian(s, fd::kVelo, FN(Mk))));
  EXPECT_TRUE(fd::BlockNear(Mw, fd::NumericJacobian(s, fd::kOmega, FN(Mk))));
  EXPECT_TRUE(fd::BlockNear(Fu, fd::NumericJacobian(s, fd::kCurTrans, FN(Fk))));
  EXPECT_TRUE(fd::BlockNear(Fr, fd::NumericJacobian(s, fd::kCurRot, FN(Fk))));
  EXPECT_TRUE(fd::BlockNear(Mu, fd::NumericJacobian(s, fd::kCurTrans, FN(Mk))));
  EXPECT_TRUE(fd::BlockNear(Mr, fd::NumericJacobian(s, fd::kCurRot, FN(Mk))));
}

TEST_P(CornerKernels, SlidingForceIgnoresSpeedAndFrictionStiffness) {
  const CPlankPose& s = c.s;
  // Friction depends on the direction of sliding and not on its speed. Both velo and omega must be
  // scaled by the same factor, or the direction at the corner would change as well.
  const double scale = 3.0;
  CVector3D F0, M0, F1, M1, F2, M2;
  GetKineticFrictionForce(F0, M0, s.pos, s.Rini, s.disp, s.Rdef, s.velo, s.omega, s.p, c.f, c.n, c.kc, c.kf, c.mu_k);
  GetKineticFrictionForce(F1, M1, s.pos, s.Rini, s.disp, s.Rdef, scale * s.velo, scale * s.omega, s.p, c.f, c.n, c.kc,
                          c.kf, c.mu_k);
  GetKineticFrictionForce(F2, M2, s.pos, s.Rini, s.disp, s.Rdef, s.velo, s.omega, s.p, c.f, c.n, c.kc, 7 * c.kf, c.mu_k);
  EXPECT_TRUE(fd::VectorNear(F0, F1, 1e-12));
  EXPECT_TRUE(fd::VectorNear(M0, M1, 1e-12));
  // Tolerance 0 demands identical results, so kf may not enter the arithmetic at all. The speed
  // comparison above allows for rounding, because scaled velocities round differently.
  EXPECT_TRUE(fd::VectorNear(F0, F2, 0));
  EXPECT_TRUE(fd::VectorNear(M0, M2, 0));
  CMatrix3 J0[8], J1[8];
  GetJacobian_KineticFrictionForce(J0[0], J0[1], J0[2], J0[3], J0[4], J0[5], J0[6], J0[7], s.pos, s.Rini, s.disp, s.Rdef,
                                   s.velo, s.omega, s.p, c.f, c.n, c.kc, c.kf, c.mu_k);
  GetJacobian_KineticFrictionForce(J1[0], J1[1], J1[2], J1[3], J1[4], J1[5], J1[6], J1[7], s.pos, s.Rini, s.disp, s.Rdef,
                                   scale * s.velo, scale * s.omega, s.p, c.f, c.n, c.kc, c.kf, c.mu_k);
  // The derivative of a unit direction falls off as one over the speed, so at three times the
  // speed these force blocks shrink to a third.
  EXPECT_TRUE(fd::BlockNear((1 / scale) * J0[0], J1[0], 1e-12));
  EXPECT_TRUE(fd::BlockNear((1 / scale) * J0[1], J1[1], 1e-12));
  CMatrix3 J2[8];
  GetJacobian_KineticFrictionForce(J2[0], J2[1], J2[2], J2[3], J2[4], J2[5], J2[6], J2[7], s.pos, s.Rini, s.disp, s.Rdef,
                                   s.velo, s.omega, s.p, c.f, c.n, c.kc, 7 * c.kf, c.mu_k);
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(fd::BlockNear(J0[i], J2[i], 0)) << "block " << i;
}

INSTANTIATE_TEST_SUITE_P(Seeds, CornerKernels, ::testing::ValuesIn(fd::kSeeds));

// A point 0.2 along x and 0.1 along z from an unrotated plank centre at a chosen height above
// the floor y = 0.
struct CFlatCorner {
  // disp and f are left to their default constructor, and the expected depths below count on both
  // being zero.
  CVector3D pos, disp, p, f, n;
  CMatrix3 Rini = CMatrix3::Identity(), Rdef = CMatrix3::Identity();
};

CFlatCorner CornerAtHeight(double height) {
  CFlatCorner k;
  k.p = CVector3D(0.2, 0.0, 0.1);
  // With no rotation and p.y = 0, the corner's height equals pos.y, so its depth is −height. A
  // height of 0.3 puts the corner at (0.2, 0.3, 0.1).
  k.pos = CVector3D(0.0, height, 0.0);
  k.n = CVector3D(0, 1, 0);
  return k;
}

TEST(CornerKernelCases, PointOnTheFloorHasStiffnessButNoForce) {
  const CFlatCorner k = CornerAtHeight(0.0);
  const double kc = 50;
  EXPECT_EQ(0.0, GetPenetrationDepth(k.pos, k.Rini, k.disp, k.Rdef, k.p, k.f, k.n));
  EXPECT_EQ(0.0, GetCurContactEnergy(k.pos, k.Rini, k.disp, k.Rdef, k.p, k.f, k.n, kc));
  // Starting from 9 shows that the kernel assigns its outputs even when the result is zero,
  // instead of leaving or adding to them.
  CVector3D gu(9, 9, 9), gr(9, 9, 9);
  GetDerCur_CurContactEnergy(gu, gr, k.pos, k.Rini, k.disp, k.Rdef, k.p, k.f, k.n, kc);
  EXPECT_EQ(0.0, gu.Length());
  EXPECT_EQ(0.0, gr.Length());
  CMatrix3 uu, ur, rr;
  GetDerCurCur_CurContactEnergy(uu, ur, rr, k.pos, k.Rini, k.disp, k.Rdef, k.p, k.f, k.n, kc);
  // w = (0.2, 0, 0.1) × (0, 1, 0) = (−0.1, 0, 0.2). At zero depth the terms scaled by depth drop
  // out and only the outer products remain, so the zz entry of rr is 50 · 0.04 = 2.
  const CVector3D w = Cross(k.p, k.n);
  EXPECT_TRUE(fd::BlockNear(kc * CMatrix3::OuterProduct(k.n, k.n), uu, 1e-15));
  EXPECT_TRUE(fd::BlockNear(kc * CMatrix3::OuterProduct(k.n, w), ur, 1e-15));
  EXPECT_TRUE(fd::BlockNear(kc * CMatrix3::OuterProduct(w, w), rr, 1e-15));
}

TEST(CornerKernelCases, PointAboveTheFloorIsPulledBack) {
  const CFlatCorner k = CornerAtHeight(0.01);
  const double kc = 100;
  EXPECT_NEAR(-0.01, GetPenetrationDepth(k.pos, k.Rini, k.disp, k.Rdef, k.p, k.f, k.n), 1e-15);
  // The energy has no cut-off above the floor: 0.5 · 100 · 0.01² = 0.005. Deciding whether a
  // corner is in contact is therefore left to the caller.
  EXPECT_NEAR(0.5 * kc * 1e-4, GetCurContactEnergy(k.pos, k.Rini, k.disp, k.Rdef, k.p, k.f, k.n, kc), 1e-15);
  CVector3D gu, gr;
  GetDerCur_CurContactEnergy(gu, gr, k.pos, k.Rini, k.disp, k.Rdef, k.p, k.f, k.n, kc);
  // gu along +n: the force −gu points down, towards the floor.
  EXPECT_NEAR(1.0, gu.y, 1e-12);
}

TEST(CornerKernelCases, PointAboveItsAnchorFeelsNoSpringButStiffness) {
  const CFlatCorner k = CornerAtHeight(0.3);
  const CVector3D anchor = k.p;  // straight below the corner, on the floor
  const double kf = 20;
  CVector3D F(9, 9, 9), M(9, 9, 9);
  GetStaticFrictionForce(F, M, k.pos, k.Rini, k.disp, k.Rdef, k.p, anchor, k.n, kf);
  EXPECT_EQ(0.0, F.Length());
  EXPECT_EQ(0.0, M.Length());
  CMatrix3 Fu, Fr, Mu, Mr;
  GetJacobian_StaticFrictionForce(Fu, Fr, Mu, Mr, k.pos, k.Rini, k.disp, k.Rdef, k.p, anchor, k.n, kf);
  // The spring acts only in the floor plane. The offset (0, 0.3, 0) is purely normal and gives no
  // force, yet the stiffness stays: Fu is diag(−20, 0, −20).
  EXPECT_TRUE(fd::BlockNear(-kf * (CMatrix3::Identity() - CMatrix3::OuterProduct(k.n, k.n)), Fu, 1e-15));
}

TEST(CornerKernelCases, InitialAnchorSensitivityVanishesAtDesignState) {
  fd::CRandom rnd(7);
  const CMatrix3 Rini = rnd.Rotation(), I = CMatrix3::Identity();
  CMatrix3 B[6];
  for (CMatrix3& b : B) b.SetIdentity();
  // With zero displacement and an identity increment, the corner sits on its anchor for any
  // design, so the six blocks must vanish exactly. C++ leaves the order of the random calls among
  // these arguments open, so the test relies on no particular values.
  GetSensitivity_StaticFrictionForce_InitialAnchor(B[0], B[1], B[2], B[3], B[4], B[5], rnd.Vector(), Rini, CVector3D(), I,
                                                   rnd.Vector(), rnd.UnitVector(), 30);
  for (const CMatrix3& b : B) EXPECT_EQ(0.0, fd::MaxAbs(b));
}

TEST(CornerKernelCases, SlidingAtZeroDepthHasNoForceButDepthStiffness) {
  const CFlatCorner k = CornerAtHeight(0.0);
  // The speed must not be zero, because the friction direction comes from it; here it is +x.
  const CVector3D velo(0.5, 0, 0), omega;
  const double kc = 40, mu_k = 0.4;
  CVector3D F(9, 9, 9), M(9, 9, 9);
  GetKineticFrictionForce(F, M, k.pos, k.Rini, k.disp, k.Rdef, velo, omega, k.p, k.f, k.n, kc, 1, mu_k);
  EXPECT_EQ(0.0, F.Length());
  EXPECT_EQ(0.0, M.Length());
  CMatrix3 J[8];
  GetJacobian_KineticFrictionForce(J[0], J[1], J[2], J[3], J[4], J[5], J[6], J[7], k.pos, k.Rini, k.disp, k.Rdef, velo,
                                   omega, k.p, k.f, k.n, kc, 1, mu_k);
  // The force is −mu_k · kc · depth along the sliding direction, and depth falls as the corner
  // rises. Its derivative by position is thus +0.4 · 40 = 16 in row x, column y, even though the
  // force itself is zero.
  EXPECT_TRUE(fd::BlockNear(mu_k * kc * CMatrix3::OuterProduct(CVector3D(1, 0, 0), k.n), J[4], 1e-15));
}

}  // namespace
