/*
 * Checks the contact, inertia and point-load terms of a plank on a penalty floor against numerical
 * derivatives, against each other and against hand-worked numbers. StaticSystem and
 * FixedAnchorSystem assemble a zeroed CSystem for a given state, MinusJacobian reruns such a
 * function at shifted states, and DenseNear compares the two matrices. The table-driven tests
 * cover the choice of friction state and the anchor update, and the state tests reuse the same
 * assemblers as oracles, so the derivative tests underpin them. Throughout, the six unknowns are
 * three translations followed by three rotations, and dense matrices are row-major 6 × 6.
 */
#include "mechanics/rigid_contact_ls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "fixtures/finite_difference.h"
#include "fixtures/mechanics_fixtures.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigid_contact.h"

using Com::CMatrix3;
using Com::CVector3D;
using fixture::CScene;

namespace {

// Time step of the backward-Euler terms. Expected values scale with it: right-hand sides by dt =
// 0.02, stiffness by dt² = 0.0004.
const double kDt = 0.02;

// The block system of one plank, zeroed; Dense() and Rhs() read it back.
struct CSystem {
  // The pattern has to be set before the values are zeroed. The Add functions accumulate, so each
  // assembly starts from a new CSystem. One body and no body pairs leave a single 6 × 6 diagonal
  // block.
  CSystem() {
    SetPatternDynamicSystem(mat, res, 1, {});
    mat.SetZero();
    res.SetVectorZero();
  }
  std::vector<double> Dense() const { return fixture::Dense(mat); }
  std::vector<double> Rhs() const { return fixture::Values(res); }
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk res;
};

// Built from the initial data alone, so the same point can be combined with any displaced state;
// GetCurrentPosition turns it into the current position.
CVector3D Corner(const CScene& s, unsigned int i) {
  const CCorpel_Ini& ini = s.aRI[0];
  return s.aFP[0].GetPosContactPoint(i, ini.len[0], ini.len[1], ini.len[2]);
}

// The plank of PlankOnFloor moved, turned and loaded at random; anchors off their corners. One
// corner is left out: four symmetric corners would cancel the translation-rotation couplings.
CScene RandomPlankOnFloor(unsigned int seed) {
  // The seed fixes every draw, so a failing parameter can be replayed. Adding or reordering draws
  // changes the scenes that follow from a seed.
  fd::CRandom rnd(seed);
  CScene s = fixture::PlankOnFloor();
  CCorpel_Def& def = s.aRD[0];
  def.disp = rnd.Vector(-0.002, 0.002);
  // The drawn vector is a rotation vector; it goes through a matrix because the state stores its
  // rotation in crv form.
  fd::Rot(rnd.Vector(-0.02, 0.02)).GetCRV_RotMatrix(def.crv);
  def.velo = rnd.Vector(-0.3, 0.3);
  def.omega = rnd.Vector(-0.3, 0.3);
  // The offset has no y part, so the anchors stay at their height and move along the floor only.
  for (CFrictionPoint& cp : s.aFP[0].aCP) cp.anchor += CVector3D(rnd.Uniform(-0.01, 0.01), 0, rnd.Uniform(-0.01, 0.01));
  s.aFP[0].aCP[seed % 4].contact = false;
  // irb keeps its default, and StaticSystem passes it on as the body index, so it has to name the
  // one plank of the scene.
  CExternalForceOnRigidBody load;
  load.pos_local = rnd.Vector(-0.2, 0.2);
  load.force = rnd.Vector(-30, 30);
  s.aExtForce.push_back(load);
  return s;
}

// A state moved by one of the six variables of a static step: j < 3 the displacement,
// j ≥ 3 the right rotation increment.
CCorpel_Def MovedPose(CCorpel_Def def, unsigned int j, double h) {
  CVector3D d;
  // j % 3 picks the axis within either half: j = 4 gives a rotation increment about y.
  d[static_cast<int>(j % 3)] = h;
  if (j < 3) def.disp += d;
  else def.AddRotation_IncRight(fd::Rot(d));
  return def;
}

// Velocity counterpart of MovedPose with the same signature, so MinusJacobian can take either.
// Angular velocity is a plain vector and is simply added to, whereas a rotation has to be
// composed.
CCorpel_Def MovedVelocity(CCorpel_Def def, unsigned int j, double h) {
  CVector3D d;
  d[static_cast<int>(j % 3)] = h;
  if (j < 3) def.velo += d;
  else def.omega += d;
  return def;
}

// −∂rhs/∂(six variables) by central differences, dense 6 × 6.
std::vector<double> MinusJacobian(const std::function<std::vector<double>(const CCorpel_Def&)>& rhs,
                                  const CCorpel_Def& def,
                                  CCorpel_Def (*move)(CCorpel_Def, unsigned int, double)) {
  // The truncation error of a central difference falls with h², while rounding error grows as 1/h.
  // This step leaves both small enough for the relative tolerance of 1e-6 used by the callers.
  const double h = 1.0e-6;
  std::vector<double> J(36);
  for (unsigned int j = 0; j < 6; ++j) {
    const std::vector<double> rp = rhs(move(def, j, h)), rm = rhs(move(def, j, -h));
    // Each pass fills one column: variable j = 4 and row i = 1 land in J[10]. The minus sign
    // matches a Newton step, where matrix times increment equals the residual.
    for (unsigned int i = 0; i < 6; ++i) J[i * 6 + j] = -(rp[i] - rm[i]) / (2 * h);
  }
  return J;
}

::testing::AssertionResult DenseNear(const std::vector<double>& a, const std::vector<double>& b, double rtol) {
  // Starting at 1 makes the tolerance absolute for small entries. Above that the largest entry of
  // a sets it: with 10000 in a and rtol 1e-6, entries may differ by 0.01. Only a is scanned, so
  // the order of the arguments matters slightly.
  double scale = 1;
  for (double v : a) scale = std::fmax(scale, std::fabs(v));
  for (std::size_t k = 0; k < a.size(); ++k) {
    // The negated comparison makes a NaN fail, since any comparison with NaN is false; written as
    // a plain greater-than, it would pass. b must be at least as long as a.
    if (!(std::fabs(a[k] - b[k]) <= rtol * scale)) {
      return ::testing::AssertionFailure() << "entry (" << k / 6 << "," << k % 6 << "): " << a[k] << " vs " << b[k];
    }
  }
  return ::testing::AssertionSuccess();
}

// Static terms of the flagged corners and the loads; the matrix into *K when given.
std::vector<double> StaticSystem(const CScene& s, const CCorpel_Def& def, std::vector<double>* K = nullptr) {
  CSystem sys;
  for (unsigned int i = 0; i < 4; ++i) {
    const CFrictionPoint& cp = s.aFP[0].aCP[i];
    // The flag decides here, not the current depth, so a corner does not drop in or out while the
    // pose is shifted for the differences.
    if (!cp.contact) continue;
    AddLinSys_FrictionalContact_Penalty_Static_Contact(sys.mat, sys.res, 0, s.aRI[0], def, Corner(s, i),
                                                       s.floor.floor_pos, s.floor.floor_normal,
                                                       s.floor.stiff_contact, s.floor.stiff_friction, cp);
  }
  for (const CExternalForceOnRigidBody& f : s.aExtForce) {
    AddLinearSystem_ExternalForce_Static(sys.mat, sys.res, f.irb, s.aRI[0], def, f.pos_local, f.force);
  }
  if (K != nullptr) *K = sys.Dense();
  return sys.Rhs();
}

// Backward-Euler terms of the flagged corners with their anchors kept.
std::vector<double> FixedAnchorSystem(const CScene& s, const CCorpel_Def& def, std::vector<double>* K = nullptr) {
  // No friction coefficient enters, so nothing can switch to sliding: a flagged corner always has
  // its spring. Loads are left out too, which callers comparing with StaticSystem must allow for.
  CSystem sys;
  for (unsigned int i = 0; i < 4; ++i) {
    if (!s.aFP[0].aCP[i].contact) continue;
    AddLinSys_FrictionalContact_Penalty_NonStatic_BackwardEular_Contact(
        sys.mat, sys.res, 0, s.aRI[0], def, Corner(s, i), kDt, s.floor.floor_pos, s.floor.floor_normal,
        s.floor.stiff_contact, s.floor.stiff_friction, s.aFP[0].aCP[i]);
  }
  if (K != nullptr) *K = sys.Dense();
  return sys.Rhs();
}

class PlankTerms : public ::testing::TestWithParam<unsigned int> {
 protected:
  // The framework builds a new fixture object for each test and seed, so a test may alter the
  // scene without affecting others.
  CScene s = RandomPlankOnFloor(GetParam());
};

TEST_P(PlankTerms, StaticMatrixIsMinusDerivativeOfStaticResidual) {
  std::vector<double> K;
  StaticSystem(s, s.aRD[0], &K);
  // The lambda leaves K null, so the reruns return the residual without reading the matrix back.
  auto rhs = [&](const CCorpel_Def& d) { return StaticSystem(s, d); };
  EXPECT_TRUE(DenseNear(K, MinusJacobian(rhs, s.aRD[0], MovedPose), 1e-6));
}

TEST_P(PlankTerms, BackwardEulerMatrixIsMinusVelocityDerivativeOfResidual) {
  std::vector<double> K;
  // The unknown of this step is the velocity, so the pose stays put and MovedVelocity shifts the
  // state.
  FixedAnchorSystem(s, s.aRD[0], &K);
  auto rhs = [&](const CCorpel_Def& d) { return FixedAnchorSystem(s, d); };
  EXPECT_TRUE(DenseNear(K, MinusJacobian(rhs, s.aRD[0], MovedVelocity), 1e-6));
}

TEST_P(PlankTerms, BackwardEulerAtRestIsTheScaledStaticStep) {
  // FixedAnchorSystem adds no loads, so they have to leave the static side as well.
  s.aExtForce.clear();
  CCorpel_Def rest = s.aRD[0];
  rest.velo.SetZero();
  rest.omega.SetZero();
  std::vector<double> Ks, Kb;
  const std::vector<double> rs = StaticSystem(s, rest, &Ks), rb = FixedAnchorSystem(s, rest, &Kb);
  // At rest no velocity terms remain: stiffness enters with dt² because a velocity change moves
  // the pose by dt times itself, and the equation is multiplied by dt once more.
  for (unsigned int k = 0; k < 36; ++k) EXPECT_NEAR(kDt * kDt * Ks[k], Kb[k], 1e-9 * (1 + std::fabs(Kb[k])));
  for (unsigned int k = 0; k < 6; ++k) EXPECT_NEAR(kDt * rs[k], rb[k], 1e-12 * (1 + std::fabs(rb[k])));
}

TEST_P(PlankTerms, SlidingCornerAddsDampingAndPoseStiffness) {
  // Corner 0 pressed in with its anchor far away: it slides at the drawn velocity.
  CCorpel_Def def = s.aRD[0];
  // Ten millimetres of depth allow a spring stretch of about 5 mm at a static coefficient of 0.5.
  // The 0.1 anchor shift below is far beyond that, whatever offset of at most 0.01 was drawn.
  def.disp.y = -0.01;
  CFrictionPoint cp = s.aFP[0].aCP[0];
  cp.anchor += CVector3D(0.1, 0, 0);
  const CVector3D p = Corner(s, 0), f = s.floor.floor_pos, n = s.floor.floor_normal;
  const double kc = s.floor.stiff_contact, kf = s.floor.stiff_friction;
  auto system = [&](const CCorpel_Def& d, std::vector<double>* K) {
    CSystem sys;
    // The call takes the contact point by reference and sets its state, so each evaluation works
    // on a new copy and starts from the same input.
    CFrictionPoint c = cp;
    AddLinSys_FrictionalContact_Penalty_NonStatic_BackwardEular(sys.mat, sys.res, 0, s.aRI[0], d, p, kDt, f, n, kc, kf,
                                                                s.mu_s, s.mu_k, c);
    EXPECT_EQ(2, c.state);
    if (K != nullptr) *K = sys.Dense();
    return sys.Rhs();
  };
  // The same corner creeping below 1e-10 gets contact only.
  CCorpel_Def still = def;
  // The pose stays that of def, so Kc is the contact stiffness at the very state being tested.
  // Using it for the moving corner relies on that stiffness not depending on velocity.
  still.velo.SetZero();
  still.omega.SetZero();
  std::vector<double> K, Kc;
  const std::vector<double> r = system(def, &K);
  system(still, &Kc);
  // The friction force and moment on their own, in the row order of the system, so they can be
  // differentiated without the contact part.
  auto force = [&](const CCorpel_Def& d) {
    CVector3D F, M;
    CMatrix3 Rini, Rdef;
    Rini.SetRotMatrix_CRV(s.aRI[0].crv);
    Rdef.SetRotMatrix_CRV(d.crv);
    GetKineticFrictionForce(F, M, s.aRI[0].pos, Rini, d.disp, Rdef, d.velo, d.omega, p, f, n, kc, kf, s.mu_k);
    return std::vector<double>{F.x, F.y, F.z, M.x, M.y, M.z};
  };
  const std::vector<double> Jv = MinusJacobian(force, def, MovedVelocity), Jp = MinusJacobian(force, def, MovedPose);
  std::vector<double> expected(36);
  // The friction force depends on velocity directly, which gives damping with one dt, and through
  // the pose reached after the step, which gives stiffness with dt².
  for (unsigned int k = 0; k < 36; ++k) expected[k] = Kc[k] + kDt * Jv[k] + kDt * kDt * Jp[k];
  EXPECT_TRUE(DenseNear(K, expected, 1e-6));
  // Friction rows: dt·(F + dt·(pose Jacobian · velocities)) on top of the contact rows.
  const std::vector<double> F0 = force(def);
  const double v[6] = {def.velo.x, def.velo.y, def.velo.z, def.omega.x, def.omega.y, def.omega.z};
  // Contact rows at the same velocities: the fixed-anchor term with a slack spring.
  CScene sc = s;
  sc.floor.stiff_friction = 0;
  // Corner 0 has to be flagged explicitly: for seeds divisible by 4 the random scene has left it
  // out. The other copies are unflagged so that they add nothing.
  sc.aFP[0].aCP = {cp, cp, cp, cp};
  sc.aFP[0].aCP[1].contact = sc.aFP[0].aCP[2].contact = sc.aFP[0].aCP[3].contact = false;
  sc.aFP[0].aCP[0].contact = true;
  const std::vector<double> rc = FixedAnchorSystem(sc, def);
  for (unsigned int i = 0; i < 6; ++i) {
    double pred = 0;
    // Jp already holds the minus derivative, so subtracting gives the change of force per unit
    // time caused by the motion.
    for (unsigned int j = 0; j < 6; ++j) pred -= Jp[i * 6 + j] * v[j];
    EXPECT_NEAR(rc[i] + kDt * (F0[i] + kDt * pred), r[i], 1e-6 * (1 + std::fabs(r[i])));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, PlankTerms, ::testing::ValuesIn(fd::kSeeds));

// PlankOnFloor moved down so that corner 0 lies exactly at the given depth.
CCorpel_Def SunkBy(const CScene& s, double depth) {
  CCorpel_Def def;
  // Measures the corner in the default pose and shifts the plank by the difference. The floor is
  // taken at height 0, so a depth of 0.001 puts the corner at y = -0.001 and a negative depth
  // lifts it.
  def.disp.y = -depth - GetCurrentPosition(Corner(s, 0), s.aRI[0], def).y;
  return def;
}

// PlankOnFloor pushed down by depth, corner 0 moving along +x at speed, its anchor offset along +x.
struct CCornerCase {
  const char* name;
  double depth, offset, speed;
  int state;
  // What the step is expected to add as friction. NONE still has the contact terms; NOTHING_AT_ALL
  // means an untouched system.
  enum Friction { NONE, SPRING, KINETIC, NOTHING_AT_ALL } friction;
};

struct CSwitchResult {
  CFrictionPoint cp;
  std::vector<double> K, r;
};

// Runs the switching step once on corner 0. mu_k is a parameter so that two runs can show whether
// kinetic friction took part; the static coefficient stays that of the scene.
CSwitchResult Switch(const CCornerCase& c, double mu_k) {
  CScene s = fixture::PlankOnFloor();
  CCorpel_Def def = SunkBy(s, c.depth);
  def.velo.x = c.speed;
  CSwitchResult out;
  // Passed by reference below, so it returns with the state and depth the step has written.
  out.cp = s.aFP[0].aCP[0];
  out.cp.anchor.x += c.offset;
  CSystem sys;
  AddLinSys_FrictionalContact_Penalty_NonStatic_BackwardEular(sys.mat, sys.res, 0, s.aRI[0], def, Corner(s, 0), kDt,
                                                              s.floor.floor_pos, s.floor.floor_normal,
                                                              s.floor.stiff_contact, s.floor.stiff_friction, s.mu_s,
                                                              mu_k, out.cp);
  out.K = sys.Dense();
  out.r = sys.Rhs();
  return out;
}

TEST(CornerStateMachine, SwitchingStepDecidesTheFrictionState) {
  // kc = kf = 10000, μs = 0.5: at depth 0.001 the spring may pull kc·d·μs = 5 N, reached at 0.5 mm.
  const std::vector<CCornerCase> cases = {
      {"lifted", -0.001, 0, 0, 0, CCornerCase::NOTHING_AT_ALL},
      {"just touching", 0, 0, 0, 2, CCornerCase::NONE},
      {"sticking, anchor under the corner", 0.001, 0, 0, 1, CCornerCase::SPRING},
      {"sticking, spring below the limit", 0.001, 0.0004, 0, 1, CCornerCase::SPRING},
      {"spring beyond the static limit, at rest", 0.001, 0.0006, 0, 2, CCornerCase::NONE},
      {"sliding", 0.001, 0.0006, 0.5, 2, CCornerCase::KINETIC},
      {"just below the speed limit", 0.001, 0, 0.999, 1, CCornerCase::SPRING},
      {"at the speed limit", 0.001, 0, 1.0, 2, CCornerCase::KINETIC},
      {"creeping below 1e-10", 0.001, 0.0006, 1e-11, 2, CCornerCase::NONE},
      {"creeping at exactly 1e-10", 0.001, 0.0006, 1e-10, 2, CCornerCase::NONE},
      {"creeping at 2e-10", 0.001, 0.0006, 2e-10, 2, CCornerCase::KINETIC},
  };
  for (const CCornerCase& c : cases) {
    // The runs differ in the kinetic coefficient alone, so any difference in their systems comes
    // from kinetic friction.
    const CSwitchResult a = Switch(c, 0.4), b = Switch(c, 0.2);
    EXPECT_EQ(c.state, a.cp.state) << c.name;
    EXPECT_NEAR(c.depth, a.cp.depth, 1e-18) << c.name;
    // The switching step never moves the anchor.
    EXPECT_EQ(fixture::PlankOnFloor().aFP[0].aCP[0].anchor + CVector3D(c.offset, 0, 0), a.cp.anchor) << c.name;
    // The same corner with its anchor kept, for comparison.
    CScene s = fixture::PlankOnFloor();
    s.aFP[0].aCP = {a.cp, a.cp, a.cp, a.cp};
    for (unsigned int i = 1; i < 4; ++i) s.aFP[0].aCP[i].contact = false;
    s.aFP[0].aCP[0].contact = true;
    // Set from the untouched scene rather than from the result, so the oracle does not depend on
    // what the step did to the anchor.
    s.aFP[0].aCP[0].anchor = fixture::PlankOnFloor().aFP[0].aCP[0].anchor + CVector3D(c.offset, 0, 0);
    CCorpel_Def def = SunkBy(s, c.depth);
    def.velo.x = c.speed;
    std::vector<double> Kf;
    const std::vector<double> rf = FixedAnchorSystem(s, def, &Kf);
    // Contact alone: the same with a slack spring.
    CScene sc = s;
    sc.floor.stiff_friction = 0;
    std::vector<double> Kc;
    const std::vector<double> rc = FixedAnchorSystem(sc, def, &Kc);
    switch (c.friction) {
      case CCornerCase::NOTHING_AT_ALL:
        // Compared exactly: a lifted corner must not write into the system, not even a rounding
        // error.
        EXPECT_EQ(std::vector<double>(36, 0.0), a.K) << c.name;
        EXPECT_EQ(std::vector<double>(6, 0.0), a.r) << c.name;
        break;
      case CCornerCase::SPRING:
        EXPECT_TRUE(DenseNear(Kf, a.K, 1e-14)) << c.name;
        EXPECT_TRUE(DenseNear(rf, a.r, 1e-14)) << c.name;
        break;
      case CCornerCase::NONE:
        // Equal systems for both coefficients show that no kinetic friction was added. The check
        // against Kf then makes sure the spring is missing, and the last two that contact is all
        // that remains.
        EXPECT_EQ(a.K, b.K) << c.name;
        EXPECT_EQ(a.r, b.r) << c.name;
        EXPECT_FALSE(DenseNear(Kf, a.K, 1e-6)) << c.name;
        EXPECT_TRUE(DenseNear(Kc, a.K, 1e-14)) << c.name;
        EXPECT_TRUE(DenseNear(rc, a.r, 1e-14)) << c.name;
        break;
      case CCornerCase::KINETIC:
        // Shows only that the coefficient has an effect; SlidingCornerAddsDampingAndPoseStiffness
        // checks the values.
        EXPECT_NE(a.r, b.r) << c.name;
        break;
    }
  }
}

// The stored depth is that of the last switching step and depth_now that of the pose being
// updated. The last two members have defaults, which the rows with a stiffer spring or a huge
// coefficient override.
struct CAnchorCase {
  const char* name;
  double depth_now, depth_stored;
  int state;
  CVector3D velo;
  bool moves;
  CVector3D anchor;  // expected when it moves
  double kf = 10000;
  double mu_k = 0.4;
};

TEST(CornerAnchorUpdate, AnchorsFollowTheFrictionState) {
  // Corner at (0.2, −depth, 0.1); kc = kf, μk = 0.4: a sliding anchor trails by 0.4·depth.
  const double kc = 10000;
  // Far from any position the cases can produce, so an anchor that was moved by mistake cannot
  // pass as unmoved.
  const CVector3D sentinel(9, 9, 9);
  // A negative stored depth means first touch, which puts the anchor on the floor at y = 0; a
  // sliding anchor keeps the corner's height of -0.002. The trail is μk·kc·depth/kf, so doubling
  // kf halves 0.0008 to 0.0004. In the last row 4e307·10000·0.002 = 8e308 is above the largest
  // double, about 1.8e308, and the anchor has to stay.
  const std::vector<CAnchorCase> cases = {
      {"above the floor", -0.001, 0.001, 2, CVector3D(0.5, 0, 0), false, {}},
      {"just touched", 0.002, -1, 0, CVector3D(0.5, 0, 0), true, CVector3D(0.2, 0, 0.1)},
      {"touched exactly", 0, -1, 0, CVector3D(), true, CVector3D(0.2, 0, 0.1)},
      {"sliding", 0.002, 0.001, 2, CVector3D(0.5, 0, 0), true, CVector3D(0.2 - 0.0008, -0.002, 0.1)},
      {"sliding against -z", 0.002, 0.001, 2, CVector3D(0, 0, -3), true, CVector3D(0.2, -0.002, 0.1 + 0.0008)},
      {"sliding, only falling", 0.002, 0.001, 2, CVector3D(0, -0.3, 0), false, {}},
      {"sliding, at rest", 0.002, 0.001, 2, CVector3D(), false, {}},
      {"sliding below 1e-10", 0.002, 0.001, 2, CVector3D(5e-11, 0, 0), false, {}},
      {"sliding at 1e-10", 0.002, 0.001, 2, CVector3D(1e-10, 0, 0), true, CVector3D(0.2 - 0.0008, -0.002, 0.1)},
      {"sticking", 0.002, 0.001, 1, CVector3D(0.5, 0, 0), false, {}},
      {"sliding, stiffer spring trails closer", 0.002, 0.001, 2, CVector3D(0.5, 0, 0), true,
       CVector3D(0.2 - 0.0004, -0.002, 0.1), 20000},
      {"sliding, trailing distance overflows", 0.002, 0.001, 2, CVector3D(1e-10, 0, 0), false, {}, 10000, 4e307},
  };
  const CMatrix3 I = CMatrix3::Identity();
  for (const CAnchorCase& c : cases) {
    CFrictionPoint cp;
    cp.depth = c.depth_stored;
    cp.state = c.state;
    cp.anchor = sentinel;
    // With identity rotations and no initial offset, the displacement alone sets the height. Zero
    // angular velocity makes the corner move exactly at c.velo.
    Update_FrictionalContact(CVector3D(0, -c.depth_now, 0), I, CVector3D(), I, c.velo, CVector3D(),
                             CVector3D(0.2, 0, 0.1), CVector3D(), CVector3D(0, 1, 0), kc, c.kf, 0.5, c.mu_k, cp);
    const CVector3D expected = c.moves ? c.anchor : sentinel;
    EXPECT_TRUE(fd::VectorNear(expected, cp.anchor, 1e-14)) << c.name;
    // Depth and state belong to the switching step; the update reads them and must leave them
    // alone.
    EXPECT_EQ(c.depth_stored, cp.depth) << c.name;
    EXPECT_EQ(c.state, cp.state) << c.name;
  }
}

TEST(CornerAnchorUpdate, TouchingPlankGetsAnchorsUnderItsCornersInOrder) {
  CScene s = fixture::PlankOnFloor();
  for (CFrictionPoint& cp : s.aFP[0].aCP) cp.anchor = CVector3D(9, 9, 9);  // depth −1: not in contact before
  CCorpel_Def def;
  // The sideways shift separates the moved corners from their initial places, so anchors taken
  // from the undisplaced plank would fail.
  def.disp = CVector3D(0.01, -0.001, 0.02);
  UpdateContact_RigidBody(s.aRI[0], def, s.floor.floor_pos, s.floor.floor_normal, s.floor.stiff_contact,
                          s.floor.stiff_friction, s.mu_s, s.mu_k, s.aFP[0]);
  for (unsigned int i = 0; i < 4; ++i) {
    const CVector3D P = GetCurrentPosition(Corner(s, i), s.aRI[0], def);
    EXPECT_TRUE(fd::VectorNear(CVector3D(P.x, 0, P.z), s.aFP[0].aCP[i].anchor, 1e-14)) << i;
  }
}

// The last argument is matched against the text of the failed assertion, so the test needs
// assertions enabled and breaks if the condition is reworded. The zero after 10000 is the friction
// stiffness.
TEST(CornerAnchorUpdateDeathTest, FrictionStiffnessMustBePositive) {
  CFrictionPoint cp;
  const CMatrix3 I = CMatrix3::Identity();
  EXPECT_DEATH(Update_FrictionalContact(CVector3D(), I, CVector3D(), I, CVector3D(), CVector3D(), CVector3D(),
                                        CVector3D(), CVector3D(0, 1, 0), 10000, 0, 0.5, 0.4, cp),
               "kf > 0");
}

TEST(StaticContactParts, MatrixTakesFlaggedCornersOnly) {
  // Seed 3 leaves out corner 3, so a matrix that ignored the flags would differ.
  CScene s = RandomPlankOnFloor(3);
  // The matrix function under test covers contact only, while StaticSystem would add the load's
  // stiffness.
  s.aExtForce.clear();
  // The spring counts whatever the friction state.
  for (unsigned int i = 0; i < 4; ++i) s.aFP[0].aCP[i].state = static_cast<int>(i % 3);
  std::vector<double> K;
  StaticSystem(s, s.aRD[0], &K);
  CSystem sys;
  AddMatrix_StaticContact(sys.mat, 0, s.aRI[0], s.aRD[0], s.floor.floor_pos, s.floor.floor_normal,
                          s.floor.stiff_contact, s.floor.stiff_friction, s.aFP[0]);
  EXPECT_TRUE(DenseNear(K, sys.Dense(), 1e-15));
}

TEST(StaticContactParts, LiftedFlaggedCornerIsPulledDownInTheStaticStep) {
  // Corner 0 one millimetre above the floor, its anchor straight under it: no spring force.
  CScene s = fixture::PlankOnFloor();
  // A negative depth lifts the corner. The static term itself does not test for this, so the
  // penalty acts in both directions.
  const CCorpel_Def def = SunkBy(s, -0.001);
  CSystem sys;
  AddLinSys_FrictionalContact_Penalty_Static_Contact(sys.mat, sys.res, 0, s.aRI[0], def, Corner(s, 0),
                                                     s.floor.floor_pos, s.floor.floor_normal, s.floor.stiff_contact,
                                                     s.floor.stiff_friction, s.aFP[0].aCP[0]);
  const std::vector<double> r = sys.Rhs();
  EXPECT_NEAR(0.0, r[0], 1e-12);
  EXPECT_NEAR(-s.floor.stiff_contact * 0.001, r[1], 1e-9);  // kc·|d| towards the plane
  EXPECT_NEAR(0.0, r[2], 1e-12);
}

TEST(StaticContactParts, ResidualNeedsDepthAndAddsTheSpringWhenSticking) {
  struct CCase {
    const char* name;
    double depth;
    int state;
    bool contact;  // ignored by the residual
    enum { ZERO, CONTACT, CONTACT_AND_SPRING } expected;
  };
  // Depth decides first and zero still counts as touching, which leaves the spring without a
  // contact force. State 1 then adds the spring. The sticking row has its flag off to show that
  // the residual does not read it.
  const std::vector<CCase> cases = {
      {"lifted", -0.001, 1, true, CCase::ZERO},
      {"pressed, free", 0.001, 0, true, CCase::CONTACT},
      {"pressed, sliding", 0.001, 2, true, CCase::CONTACT},
      {"pressed, sticking", 0.001, 1, false, CCase::CONTACT_AND_SPRING},
      {"touching, sticking", 0.0, 1, true, CCase::CONTACT_AND_SPRING},
  };
  for (const CCase& c : cases) {
    CScene s = fixture::PlankOnFloor();
    const CCorpel_Def def = SunkBy(s, c.depth);
    const CVector3D under = s.aFP[0].aCP[0].anchor;
    CFrictionPoint cp = s.aFP[0].aCP[0];
    cp.state = c.state;
    cp.contact = c.contact;
    // Off in both floor directions by different amounts, so swapped axes or signs show up: at a
    // stiffness of 10000 the spring components are 30 N and 10 N.
    cp.anchor = under + CVector3D(0.003, 0, -0.001);
    CMatrix3 Rini, Rdef;
    Rini.SetRotMatrix_CRV(s.aRI[0].crv);
    Rdef.SetRotMatrix_CRV(def.crv);
    // The plank is given index 1 of two, so a result written to the wrong slot is noticed.
    std::vector<std::pair<CVector3D, CVector3D> > aPlank(2);
    AddResidual_StaticContact(s.aRI[0].pos, Rini, def.disp, Rdef, Corner(s, 0), 1, aPlank, s.floor.floor_pos,
                              s.floor.floor_normal, s.floor.stiff_contact, s.floor.stiff_friction, cp);
    EXPECT_EQ(0.0, aPlank[0].first.Length() + aPlank[0].second.Length()) << c.name;
    // Oracle: the static corner term, with the spring slack when it should not count.
    CScene one = s;
    one.aFP[0].aCP[0] = cp;
    // With the anchor straight under the corner the spring has no stretch, which leaves the
    // contact part.
    if (c.expected == CCase::CONTACT) one.aFP[0].aCP[0].anchor = under;
    for (unsigned int i = 1; i < 4; ++i) one.aFP[0].aCP[i].contact = false;
    // StaticSystem skips unflagged corners, and one case arrives with its flag off.
    one.aFP[0].aCP[0].contact = true;
    std::vector<double> r = StaticSystem(one, def);
    // The static term would pull a lifted corner down, so it cannot serve as the oracle there.
    if (c.expected == CCase::ZERO) r.assign(6, 0.0);
    const CVector3D& F = aPlank[1].first;
    const CVector3D& M = aPlank[1].second;
    const std::vector<double> got = {F.x, F.y, F.z, M.x, M.y, M.z};
    for (unsigned int i = 0; i < 6; ++i) EXPECT_NEAR(r[i], got[i], 1e-12) << c.name << " row " << i;
  }
}

TEST(PlankInertia, BackwardEulerMassAndGyroscopicRows) {
  CCorpel_Ini ini;
  ini.mass = 2;
  ini.inertia[0] = 1;
  ini.inertia[1] = 2;
  ini.inertia[2] = 3;
  CCorpel_Def def;
  def.omega = CVector3D(1, 1, 0);  // ω × (I·ω) = (1, 1, 0) × (1, 2, 0) = (0, 0, 1)
  CSystem sys;
  AddLinearSystem_RigidBody_BackwardEular(sys.mat, sys.res, 0, ini, def, kDt, CVector3D(0, -10, 0), true);
  const std::vector<double> r = sys.Rhs();
  // Gravity gives dt·m·g = 0.02·2·(-10) = -0.4, and the gyroscopic moment enters with a minus sign
  // as -0.02 about z.
  const std::vector<double> expected_r = {0, kDt * 2 * -10, 0, 0, 0, -kDt};
  for (unsigned int i = 0; i < 6; ++i) EXPECT_NEAR(expected_r[i], r[i], 1e-15) << i;
  const std::vector<double> K = sys.Dense();
  const double diag[6] = {2, 2, 2, 1, 2, 3};
  for (unsigned int i = 0; i < 6; ++i) {
    // The matrix is the plain mass and inertia, with no dt and no derivative of the gyroscopic
    // term: the off-diagonals are zero although the plank spins.
    for (unsigned int j = 0; j < 6; ++j) EXPECT_EQ(i == j ? diag[i] : 0.0, K[i * 6 + j]) << i << "," << j;
  }
}

TEST(PointLoads, LoadAboveTheCentreSoftensTheHorizontalTilts) {
  CScene s = fixture::PlankOnFloor();
  const CVector3D above(0, 0, 0.006), weight(0, -10, 0);  // plank z is world up
  CSystem sys;
  AddLinearSystem_ExternalForce_Static(sys.mat, sys.res, 0, s.aRI[0], s.aRD[0], above, weight);
  const std::vector<double> r = sys.Rhs(), K = sys.Dense();
  // The force points along its own arm, so it has no moment; the load shows up in the stiffness
  // instead.
  EXPECT_TRUE(DenseNear({0, -10, 0, 0, 0, 0}, r, 1e-15));
  // −(f'·aᵀ − (a·f')·I) with a = (0, 0.006, 0), f' = (0, −10, 0): tilts about x and z lose 0.06.
  EXPECT_NEAR(-0.06, K[3 * 6 + 3], 1e-15);
  // Turning about the vertical leaves both arm and force unchanged, so this entry stays zero.
  EXPECT_NEAR(0.0, K[4 * 6 + 4], 1e-15);
  EXPECT_NEAR(-0.06, K[5 * 6 + 5], 1e-15);
}

TEST(PointLoads, OtherFormsScaleOrSplitTheStaticLoad) {
  CScene s = RandomPlankOnFloor(5);
  const CExternalForceOnRigidBody& f = s.aExtForce[0];
  const CCorpel_Ini& ini = s.aRI[0];
  const CCorpel_Def& def = s.aRD[0];
  CSystem st, be, mo;
  AddLinearSystem_ExternalForce_Static(st.mat, st.res, 0, ini, def, f.pos_local, f.force);
  AddLinearSystem_ExternalForce_BackwardEular(be.mat, be.res, 0, ini, def, kDt, true, f.pos_local, f.force);
  AddMatrix_ExternalForce_Static(mo.mat, 0, ini, def, f.pos_local, f.force);
  CVector3D rf, rm;
  AddResidual_ExternalForce_Static(rf, rm, ini, def, f.pos_local, f.force);
  const std::vector<double> Ks = st.Dense(), Kb = be.Dense(), Km = mo.Dense(), rs = st.Rhs(), rb = be.Rhs();
  for (unsigned int k = 0; k < 36; ++k) {
    EXPECT_NEAR(kDt * kDt * Ks[k], Kb[k], 1e-14);
    // The matrix-only form has to match to the last bit, while the scaled form may differ by
    // rounding.
    EXPECT_EQ(Ks[k], Km[k]);
  }
  const std::vector<double> only = {rf.x, rf.y, rf.z, rm.x, rm.y, rm.z};
  for (unsigned int i = 0; i < 6; ++i) {
    EXPECT_NEAR(kDt * rs[i], rb[i], 1e-14);
    EXPECT_NEAR(rs[i], only[i], 1e-14);
  }
}

}  // namespace
