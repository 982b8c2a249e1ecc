#include "mechanics/jointed_rigidbody_contact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fixtures/geometry.h"
#include "fixtures/mechanics_fixtures.h"
#include "mechanics/furniture_utility.h"
#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/matdiafrac_blkcrs.h"
#include "ostrel/matvec/vector_blk.h"

using Row = std::vector<unsigned int>;

namespace {

CJoint_Fix Joint(unsigned int irb0, unsigned int irb1) {
  CJoint_Fix j;
  j.irb0 = irb0;
  j.irb1 = irb1;
  return j;
}

// Off-diagonal blocks of every block row, as the matrix stores them.
std::vector<Row> Pattern(const MatVec::CMatDia_BlkCrs& mat) {
  std::vector<Row> rows(mat.NBlkMatCol());
  for (unsigned int i = 0; i < mat.NBlkMatCol(); ++i) {
    for (unsigned int k = mat.RowPtrBlk()[i]; k < mat.RowPtrBlk()[i + 1]; ++k) rows[i].push_back(mat.ColIndBlk()[k]);
  }
  return rows;
}

struct CPatternCase {
  const char* name;
  unsigned int nRB;
  std::vector<CJoint_Fix> aFix;
  std::vector<Row> expected;
};

TEST(SetPatternDynamicSystem, PlankAndJointBlocks) {
  const std::vector<CPatternCase> cases = {
      {"no joints", 3, {}, {{}, {}, {}}},
      {"one joint", 2, {Joint(0, 1)}, {{2}, {2}, {0, 1}}},
      {"two joints on one pair", 2, {Joint(1, 0), Joint(0, 1)}, {{2, 3}, {2, 3}, {0, 1}, {0, 1}}},
      {"plank without joint", 3, {Joint(2, 0)}, {{3}, {}, {3}, {0, 2}}},
      {"chain", 3, {Joint(1, 2), Joint(0, 1)}, {{4}, {3, 4}, {3}, {1, 2}, {0, 1}}},
  };
  for (const CPatternCase& c : cases) {
    MatVec::CMatDia_BlkCrs mat;
    MatVec::CVector_Blk vec;
    SetPatternDynamicSystem(mat, vec, c.nRB, c.aFix);
    const unsigned int n = c.nRB + static_cast<unsigned int>(c.aFix.size());
    ASSERT_EQ(n, mat.NBlkMatCol()) << c.name;
    ASSERT_EQ(n, mat.NBlkMatRow()) << c.name;
    ASSERT_EQ(n, vec.NBlk()) << c.name;
    for (unsigned int i = 0; i < n; ++i) {
      EXPECT_EQ(6u, mat.LenBlkCol(i)) << c.name;
      EXPECT_EQ(6u, mat.LenBlkRow(i)) << c.name;
      EXPECT_EQ(6u, vec.Len(i)) << c.name;
    }
    EXPECT_EQ(c.expected, Pattern(mat)) << c.name;
  }
}

TEST(SetPatternDynamicSystem, NewLayoutReplacesTheOldOne) {
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
  SetPatternDynamicSystem(mat, vec, 3, {Joint(0, 1), Joint(1, 2)});
  SetPatternDynamicSystem(mat, vec, 2, {Joint(0, 1)});
  EXPECT_EQ((std::vector<Row>{{2}, {2}, {0, 1}}), Pattern(mat));
  EXPECT_EQ(3u, vec.NBlk());
}

TEST(SetPatternDynamicSystemDeathTest, JointPlanksMustExistAndDiffer) {
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
  EXPECT_DEATH(SetPatternDynamicSystem(mat, vec, 2, {Joint(2, 0)}), "aFix\\[ifix\\]\\.irb0 < nRB");
  EXPECT_DEATH(SetPatternDynamicSystem(mat, vec, 2, {Joint(0, 1), Joint(1, 5)}), "aFix\\[ifix\\]\\.irb1 < nRB");
  EXPECT_DEATH(SetPatternDynamicSystem(mat, vec, 2, {Joint(1, 1)}), "aFix\\[ifix\\]\\.irb0 != aFix\\[ifix\\]\\.irb1");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Static equilibrium and time steps: physical invariants computed from the solved state.

namespace {

using fixture::CScene;

constexpr double kG = 10.0;  // |gravity| of the scenes

double MaxAbsDiff(const Com::CMatrix3& a, const Com::CMatrix3& b) {
  double d = 0;
  for (int k = 0; k < 9; ++k) d = std::fmax(d, std::fabs(a.mat[k] - b.mat[k]));
  return d;
}

bool IsFinite(const Com::CVector3D& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Every stored plank and multiplier value is a number.
bool IsStateFinite(const CScene& s) {
  for (const CCorpel_Def& d : s.aRD) {
    if (!IsFinite(d.disp) || !IsFinite(d.velo) || !IsFinite(d.omega)) return false;
    for (double c : d.crv) if (!std::isfinite(c)) return false;
  }
  for (const CJoint_Fix_Force& f : s.aJFixForce) {
    for (int k = 0; k < 6; ++k) if (!std::isfinite(f.lambda[k]) || !std::isfinite(f.lambda_rate[k])) return false;
  }
  return true;
}

// The solvers' outputs of two scenes are equal to the bit.
bool SameState(const CScene& a, const CScene& b) {
  for (size_t i = 0; i < a.aRD.size(); ++i) {
    const CCorpel_Def &x = a.aRD[i], &y = b.aRD[i];
    for (int k = 0; k < 3; ++k) {
      if (x.disp[k] != y.disp[k] || x.velo[k] != y.velo[k] || x.omega[k] != y.omega[k] || x.crv[k] != y.crv[k]) {
        return false;
      }
    }
  }
  for (size_t j = 0; j < a.aJFixForce.size(); ++j) {
    for (int k = 0; k < 6; ++k) {
      if (a.aJFixForce[j].lambda[k] != b.aJFixForce[j].lambda[k]) return false;
      if (a.aJFixForce[j].lambda_rate[k] != b.aJFixForce[j].lambda_rate[k]) return false;
    }
  }
  return true;
}

Com::CVector3D Lambda(const CJoint_Fix_Force& f, int first) {
  return Com::CVector3D(f.lambda[first], f.lambda[first + 1], f.lambda[first + 2]);
}

bool StepSwitching(CScene& s, double dt, double& norm_res, double& norm_upd) {
  return StepTime_BackwardEular_JointedRigidBodyContactSystem(dt, s.aRI, s.aRD, s.aFix, s.aJFixForce, s.aExtForce,
                                                              s.gravity, s.floor, s.mu_s, s.mu_k, s.aFP, norm_res,
                                                              norm_upd);
}

bool StepFixedAnchors(CScene& s, double dt, double& norm_res, double& norm_upd) {
  return StepTime_BackwardEular_UntactAnchor_JointedRigidBodyContactSystem(
      dt, s.aRI, s.aRD, s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP, norm_res, norm_upd);
}

// The plank of PlankOnFloor: corners at plank x = ±lx/2.
constexpr double kLx = 0.4;

// A flat plank on its flagged corners carries its weight by lever statics: four corners a
// quarter each; with corner 3 unflagged the two diagonal corners half each and corner 1 none.
// Three corners tilt the plank, which drags the corners sideways to second order against their
// springs, hence the looser tolerances there.
TEST(StaticSolve, FlatPlankOnItsCorners) {
  struct Case {
    const char* name;
    bool flag3;
    double share[4];
    double tol_normal, tol_friction;  // relative to the weight
  } cases[] = {{"four corners", true, {0.25, 0.25, 0.25, 0.25}, 1.0e-9, 1.0e-9},
               {"three corners", false, {0.5, 0.0, 0.5, 0.0}, 1.0e-6, 1.0e-3}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CScene s = fixture::PlankOnFloor();
    s.aFP[0].aCP[3].contact = k.flag3;
    const double W = s.aRI[0].mass * kG;
    const CStaticSolveResult r = fixture::Solve(s);
    EXPECT_TRUE(r.is_converged);
    EXPECT_LT(r.norm_update, 1.0e-10);
    for (unsigned int ic = 0; ic < 4; ++ic) {
      if (!s.aFP[0].aCP[ic].contact) continue;
      EXPECT_NEAR(fixture::NormalForce(s, 0, ic).y, k.share[ic] * W, k.tol_normal * W) << "corner " << ic;
      EXPECT_LT(fixture::FrictionForce(s, 0, ic).Length(), k.tol_friction * W) << "corner " << ic;
    }
    if (k.flag3) {
      ExpectVecNear(s.aRD[0].disp, Com::CVector3D(0, -W / (4 * s.floor.stiff_contact), 0), 1.0e-12);
      EXPECT_LT(MaxAbsDiff(RotCRV(s.aRD[0].crv), Com::CMatrix3::Identity()), 1.0e-9);
    }
    const CStaticSolveResult again = fixture::Solve(s);
    EXPECT_TRUE(again.is_converged);
    EXPECT_EQ(again.nitr, 1u);
  }
}

// A design without planks is in equilibrium at once.
TEST(StaticSolve, EmptyDesignConvergesAtOnce) {
  CScene s;
  const CStaticSolveResult r = fixture::Solve(s);
  EXPECT_TRUE(r.is_converged);
  EXPECT_EQ(r.nitr, 1u);
}

// A point load L at plank x = a: the corner pairs at x = ±lx/2 carry (W + L)/2 ± L·a/lx, split
// evenly; forces and moments about the centre balance exactly.
TEST(StaticSolve, OffCentreLoadFollowsLeverArms) {
  const double L = 5.0;
  for (double a : {0.0, 0.08, -0.15}) {
    SCOPED_TRACE(a);
    CScene s = fixture::PlankOnFloor();
    CExternalForceOnRigidBody load;
    load.irb = 0;
    load.pos_local = Com::CVector3D(a, 0, 0);
    load.force = Com::CVector3D(0, -L, 0);
    s.aExtForce.push_back(load);
    const double W = s.aRI[0].mass * kG;
    ASSERT_TRUE(fixture::Solve(s).is_converged);
    const double pair_pos = (W + L) / 2 + L * a / kLx;
    const double pair_neg = (W + L) / 2 - L * a / kLx;
    const double expected[4] = {pair_neg / 2, pair_pos / 2, pair_pos / 2, pair_neg / 2};
    const Com::CVector3D centre = s.aRI[0].pos + s.aRD[0].disp;
    Com::CVector3D sum = s.aRI[0].mass * s.gravity + load.force;
    Com::CVector3D moment = Cross(GetCurrentPosition(load.pos_local, s.aRI[0], s.aRD[0]) - centre, load.force);
    for (unsigned int ic = 0; ic < 4; ++ic) {
      const Com::CVector3D F = fixture::NormalForce(s, 0, ic) + fixture::FrictionForce(s, 0, ic);
      EXPECT_NEAR(fixture::NormalForce(s, 0, ic).y, expected[ic], 1.0e-3 * W) << "corner " << ic;
      sum += F;
      moment += Cross(fixture::CornerPosition(s, 0, ic) - centre, F);
    }
    EXPECT_LT(sum.Length(), 1.0e-9 * W);
    EXPECT_LT(moment.Length(), 1.0e-9 * W);
  }
}

// On a floor tilted by α the friction springs hold m·g·sin α and the penalty m·g·cos α.
TEST(StaticSolve, TiltedFloor) {
  for (double alpha : {0.1, 0.3}) {
    SCOPED_TRACE(alpha);
    CScene s;
    s.floor.floor_normal = Com::CVector3D(-std::sin(alpha), std::cos(alpha), 0);
    const Com::CMatrix3 tilt = RotCartesian(Com::CVector3D(0, 0, alpha));
    fixture::AddPlank(s, fixture::Plank(Com::CVector3D(), tilt * fixture::LyingFlat(), 0.4, 0.3, 0.012), true);
    const double W = s.aRI[0].mass * kG;
    ASSERT_TRUE(fixture::Solve(s).is_converged);
    Com::CVector3D normal, friction;
    for (unsigned int ic = 0; ic < 4; ++ic) {
      normal += fixture::NormalForce(s, 0, ic);
      friction += fixture::FrictionForce(s, 0, ic);
    }
    EXPECT_NEAR(normal.Length(), W * std::cos(alpha), 1.0e-9 * W);
    EXPECT_NEAR(friction.Length(), W * std::sin(alpha), 1.0e-9 * W);
    EXPECT_LT((normal + friction + s.aRI[0].mass * s.gravity).Length(), 1.0e-9 * W);
  }
}

// A fin nailed upright onto a flat plank: the joint carries the fin's weight and the moment of
// that weight about the joint point; the floor carries both weights.
TEST(StaticSolve, UprightPlankNailedOntoBase) {
  for (double offset : {0.0, 0.1}) {
    SCOPED_TRACE(offset);
    CScene s = fixture::NailedFin();
    s.aFix[0].pos_joint.x -= offset;
    const Com::CVector3D p = s.aFix[0].pos_joint;
    ASSERT_TRUE(fixture::Solve(s).is_converged);
    const Com::CVector3D W1 = s.aRI[1].mass * s.gravity;
    const double Wtot = (s.aRI[0].mass + s.aRI[1].mass) * kG;
    const CJoint_Fix_Force& f = s.aJFixForce[0];
    EXPECT_LT((Lambda(f, 0) - W1).Length(), 1.0e-9 * Wtot);
    // The moment multipliers are the world joint moment up to the tiny turn of the planks.
    const Com::CVector3D lever = s.aRI[1].pos - p;
    EXPECT_LT((Lambda(f, 3) + Cross(lever, W1)).Length(), 1.0e-4 * W1.Length());
    Com::CVector3D floor;
    for (unsigned int ic = 0; ic < 4; ++ic) floor += fixture::NormalForce(s, 0, ic) + fixture::FrictionForce(s, 0, ic);
    EXPECT_LT((floor - Com::CVector3D(0, Wtot, 0)).Length(), 1.0e-9 * Wtot);
  }
}

// A shelf unit: two side panels on their bottom edges, two shelves nailed between them. By
// symmetry each side carries half of everything and each shelf hangs half on each joint; the
// feet's friction forces cancel.
TEST(StaticSolve, ShelfUnitOnTwoSides) {
  CScene s = fixture::ShelfOnTwoSides();
  const unsigned int side[2] = {0, 1};
  const CStaticSolveResult r = fixture::Solve(s);
  ASSERT_TRUE(r.is_converged);
  double Wtot = 0;
  for (const CCorpel_Ini& ini : s.aRI) Wtot += ini.mass * kG;
  Com::CVector3D friction;
  for (unsigned int k = 0; k < 2; ++k) {
    Com::CVector3D normal;
    for (unsigned int ic = 0; ic < 2; ++ic) {
      normal += fixture::NormalForce(s, side[k], ic);
      friction += fixture::FrictionForce(s, side[k], ic);
    }
    EXPECT_NEAR(normal.y, Wtot / 2, 1.0e-6 * Wtot) << "side " << k;
  }
  EXPECT_LT(friction.Length(), 1.0e-9 * Wtot);
  for (unsigned int ij = 0; ij < s.aFix.size(); ++ij) {
    const double Wshelf = s.aRI[s.aFix[ij].irb1].mass * kG;
    EXPECT_NEAR(s.aJFixForce[ij].lambda[1], -Wshelf / 2, 1.0e-6 * Wshelf) << "joint " << ij;
  }
  EXPECT_EQ(fixture::Solve(s).nitr, 1u);
}

// A system kept from solve to solve gives every solve the bits a system made for it gives: the
// shelf unit solved from rest, then loaded and solved again, then solved from rest once more.
TEST(StaticSolve, KeptSystemGivesTheBitsOfAFreshOne) {
  const CScene start = fixture::ShelfOnTwoSides();
  CStaticSystem kept(start.NRB(), start.aFix);
  CScene fresh = start, reused = start;
  const auto expect_same = [&](const char* what) {
    for (unsigned int irb = 0; irb < fresh.NRB(); ++irb) {
      for (unsigned int k = 0; k < 3; ++k) {
        EXPECT_EQ(fixture::Bits(fresh.aRD[irb].disp[k]), fixture::Bits(reused.aRD[irb].disp[k])) << what;
        EXPECT_EQ(fixture::Bits(fresh.aRD[irb].crv[k]), fixture::Bits(reused.aRD[irb].crv[k])) << what;
      }
    }
    for (unsigned int ij = 0; ij < fresh.aFix.size(); ++ij) {
      for (unsigned int k = 0; k < 6; ++k) {
        EXPECT_EQ(fixture::Bits(fresh.aJFixForce[ij].lambda[k]), fixture::Bits(reused.aJFixForce[ij].lambda[k]))
            << what;
      }
    }
  };
  const auto solve_both = [&](const char* what) {
    const CStaticSolveResult a = fixture::Solve(fresh);
    const CStaticSolveResult b = SolveStaticEquilibrium(kept, reused.aRI, reused.aRD, reused.aFix, reused.aJFixForce,
                                                        reused.aExtForce, reused.gravity, reused.floor, reused.aFP);
    ASSERT_TRUE(a.is_converged) << what;
    EXPECT_EQ(a.nitr, b.nitr) << what;
    EXPECT_EQ(fixture::Bits(a.norm_update), fixture::Bits(b.norm_update)) << what;
    expect_same(what);
  };
  solve_both("from rest");
  for (CScene* sc : {&fresh, &reused}) {
    CExternalForceOnRigidBody ef;
    ef.irb = 3;
    ef.pos_local = Com::CVector3D(0.2, 0.1, 0);
    ef.force = Com::CVector3D(0, -300, 0);
    sc->aExtForce.push_back(ef);
  }
  solve_both("loaded, from the unloaded equilibrium");
  fresh.aRD = start.aRD;
  fresh.aJFixForce = start.aJFixForce;
  reused.aRD = start.aRD;
  reused.aJFixForce = start.aJFixForce;
  solve_both("loaded, from rest");
}

TEST(StaticSystem, IsForItsPlanksAndJoints) {
  const CScene s = fixture::ShelfOnTwoSides();
  const CStaticSystem sys(s.NRB(), s.aFix);
  EXPECT_TRUE(sys.IsFor(s.NRB(), s.aFix));
  std::vector<CJoint_Fix> moved = s.aFix;
  moved[0].pos_joint += Com::CVector3D(0, 0.01, 0);  // a joint point does not enter the system
  EXPECT_TRUE(sys.IsFor(s.NRB(), moved));
  EXPECT_FALSE(sys.IsFor(s.NRB() + 1, s.aFix));
  std::vector<CJoint_Fix> fewer(s.aFix.begin(), s.aFix.end() - 1);
  EXPECT_FALSE(sys.IsFor(s.NRB(), fewer));
  std::vector<CJoint_Fix> other = s.aFix;
  other[1].irb1 = 3;  // joins the other shelf
  EXPECT_FALSE(sys.IsFor(s.NRB(), other));
  std::vector<CJoint_Fix> rigid = s.aFix;
  rigid[2].cr = 0;  // no longer eliminated first
  EXPECT_FALSE(sys.IsFor(s.NRB(), rigid));
}

TEST(StaticSolve, LongTableOnManyLegs) {
  // A top joined to 30 legs couples all their joints through one plank, which an elimination in
  // plank order fills completely. The floor carries the whole weight and the off-centre load with
  // its moment, and the state reached is a fixed point of the Newton step.
  CScene s;
  const double leg = 0.7, depth = 0.6, spacing = 0.1, t = 0.012;
  const unsigned int nleg = 30;
  const double length = spacing * (nleg - 1) + t;
  const unsigned int top =
      fixture::AddPlank(s, fixture::Plank(Com::CVector3D(0, leg + t / 2, 0), fixture::LyingFlat(), length, depth, t), false);
  std::vector<unsigned int> legs;
  for (unsigned int i = 0; i < nleg; ++i) {
    const double x = -length / 2 + t / 2 + spacing * i;
    legs.push_back(fixture::AddPanel(s, x, leg, depth));
    fixture::AddJoint(s, top, legs.back(), Com::CVector3D(x, leg, 0));
  }
  CExternalForceOnRigidBody load;
  load.irb = top;
  load.pos_local = Com::CVector3D(0.5, 0, 0);
  load.force = Com::CVector3D(0, -200, 0);
  s.aExtForce.push_back(load);
  const CStaticSolveResult r = fixture::Solve(s);
  ASSERT_TRUE(r.is_converged);
  EXPECT_LE(r.nitr, 10u);
  double Wtot = 200;
  for (const CCorpel_Ini& ini : s.aRI) Wtot += ini.mass * kG;
  // Forces and their moments about the world z axis: the floor's against the weights and the load.
  double normal = 0, moment = 0;
  for (unsigned int l : legs) {
    for (unsigned int ic = 0; ic < 2; ++ic) {
      const Com::CVector3D f = fixture::NormalForce(s, l, ic) + fixture::FrictionForce(s, l, ic);
      const Com::CVector3D p = fixture::CornerPosition(s, l, ic);
      normal += f.y;
      moment += p.x * f.y - p.y * f.x;
    }
  }
  double Mtot = -200 * GetCurrentPosition(load.pos_local, s.aRI[top], s.aRD[top]).x;
  for (unsigned int i = 0; i < s.aRI.size(); ++i) Mtot -= (s.aRI[i].pos.x + s.aRD[i].disp.x) * s.aRI[i].mass * kG;
  EXPECT_NEAR(normal, Wtot, 1.0e-6 * Wtot);
  EXPECT_NEAR(moment, -Mtot, 1.0e-6 * Wtot);
  EXPECT_EQ(fixture::Solve(s).nitr, 1u);
}

// One step of length dt from rest above the floor: velo = dt·g, disp = dt²·g, no turn; the
// switching step marks every corner free with its (negative) depth.
TEST(TimeStep, FreeFallFromRest) {
  const double dt = 0.01, height = 0.5;
  for (bool switching : {true, false}) {
    SCOPED_TRACE(switching ? "switching" : "fixed anchors");
    CScene s;
    fixture::AddPlank(s, fixture::Plank(Com::CVector3D(0, height, 0), fixture::LyingFlat(), 0.4, 0.3, 0.012), false);
    double norm_res = 0, norm_upd = 0;
    ASSERT_TRUE(switching ? StepSwitching(s, dt, norm_res, norm_upd) : StepFixedAnchors(s, dt, norm_res, norm_upd));
    ExpectVecNear(s.aRD[0].velo, dt * s.gravity, 1.0e-14);
    ExpectVecNear(s.aRD[0].disp, dt * dt * s.gravity, 1.0e-14);
    EXPECT_LT(MaxAbsDiff(RotCRV(s.aRD[0].crv), Com::CMatrix3::Identity()), 1.0e-14);
    EXPECT_NEAR(norm_upd, dt * kG, 1.0e-12);
    EXPECT_NEAR(norm_res, dt * s.aRI[0].mass * kG, 1.0e-12);
    if (switching) {
      for (const CFrictionPoint& cp : s.aFP[0].aCP) {
        EXPECT_EQ(cp.state, 0);
        EXPECT_NEAR(cp.depth, -height, 1.0e-12);
      }
    }
  }
}

// A plank sliding at 2 m/s on the floor loses about μk·|g|·dt of speed per step.
TEST(TimeStep, SlidingPlankLosesKineticFriction) {
  const double dt = 0.01;
  CScene s = fixture::PlankOnFloor();
  const double depth = s.aRI[0].mass * kG / (4 * s.floor.stiff_contact);
  s.aRD[0].disp = Com::CVector3D(0, -depth, 0);
  s.aRD[0].velo = Com::CVector3D(2.0, 0, 0);
  for (CFrictionPoint& cp : s.aFP[0].aCP) cp.depth = depth;
  for (int step = 0; step < 5; ++step) {
    SCOPED_TRACE(step);
    const double v0 = s.aRD[0].velo.x;
    double norm_res = 0, norm_upd = 0;
    ASSERT_TRUE(StepSwitching(s, dt, norm_res, norm_upd));
    EXPECT_NEAR(v0 - s.aRD[0].velo.x, s.mu_k * kG * dt, 0.02 * s.mu_k * kG * dt);
    for (const CFrictionPoint& cp : s.aFP[0].aCP) EXPECT_EQ(cp.state, 2);
  }
}

// The factor of the static Jacobian maps a small extra force on the fin to the change of the
// equilibrium that a full solve finds.
TEST(StaticJacobian, FactorGivesLinearResponse) {
  CScene s = fixture::NailedFin();
  ASSERT_TRUE(fixture::Solve(s).is_converged);
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
  MatVec::CMatDiaFrac_BlkCrs frac;
  ASSERT_TRUE(MakeLinearSystemFrac_JointedRigidBodyContactSystem(mat, vec, frac, s.aRI, s.aRD, s.aFix, s.aJFixForce,
                                                                 s.aExtForce, s.gravity, s.floor, s.aFP));
  ASSERT_EQ(vec.NBlk(), 3u);
  for (unsigned int ib = 0; ib < 3; ++ib) {
    ASSERT_EQ(vec.Len(ib), 6u);
    for (unsigned int k = 0; k < 6; ++k) EXPECT_EQ(vec.GetValue(ib, k), 0.0);
  }
  const Com::CVector3D dF(1.0e-3, -2.0e-3, 0.5e-3);  // at the fin's centre: no moment
  for (unsigned int k = 0; k < 3; ++k) vec.SetValue(1, k, dF[k]);
  ASSERT_TRUE(frac.Solve(vec));

  CScene loaded = s;
  CExternalForceOnRigidBody load;
  load.irb = 1;
  load.force = dF;
  loaded.aExtForce.push_back(load);
  ASSERT_TRUE(fixture::Solve(loaded).is_converged);
  for (unsigned int irb = 0; irb < 2; ++irb) {
    const Com::CVector3D change = loaded.aRD[irb].disp - s.aRD[irb].disp;
    const Com::CVector3D predicted(vec.GetValue(irb, 0), vec.GetValue(irb, 1), vec.GetValue(irb, 2));
    EXPECT_LT((predicted - change).Length(), 1.0e-3 * change.Length()) << "plank " << irb;
  }
  const Com::CVector3D dlambda = Lambda(loaded.aJFixForce[0], 0) - Lambda(s.aJFixForce[0], 0);
  const Com::CVector3D predicted(vec.GetValue(2, 0), vec.GetValue(2, 1), vec.GetValue(2, 2));
  EXPECT_LT((predicted - dlambda).Length(), 1.0e-3 * dF.Length());
}

// The refined solve of the static system: exact for its own factor, repairing a factor that
// no longer quite fits the matrix, reporting one that is far off, and sound for a design held
// only by the regularisation, whose large solution leaves a residual at the rounding of it.
TEST(StaticSystem, RefinedSolveRepairsOrReports) {
  enum Change { kNone, kSmall, kLarge };
  struct Case {
    const char* name;
    bool is_floating;  // the nailed fin with no corner on the floor, else the solved shelf unit
    Change change;     // added to the matrix after its factorisation
    bool is_zero_rhs;
    bool is_sound;
    double max_rel_res;
  } cases[] = {
      {"own factor", false, kNone, false, true, 1e-14},
      {"1e-2 added to a contact block", false, kSmall, false, true, 1e-12},
      {"1e6 added to every plank block", false, kLarge, false, false, std::numeric_limits<double>::infinity()},
      {"zero right-hand side", false, kNone, true, true, 0},
      {"held by the regularisation only", true, kNone, false, true, 1e-7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScene s = c.is_floating ? fixture::NailedFin() : fixture::ShelfOnTwoSides();
    if (c.is_floating) {
      for (CContactPoints_RigidBody3D& fp : s.aFP) {
        for (CFrictionPoint& cp : fp.aCP) cp.contact = false;
      }
    } else {
      ASSERT_TRUE(fixture::Solve(s).is_converged);
    }
    CStaticSystem sys(s.NRB(), s.aFix);
    ASSERT_TRUE(MakeLinearSystemFrac_JointedRigidBodyContactSystem(sys, s.aRI, s.aRD, s.aFix, s.aJFixForce,
                                                                   s.aExtForce, s.gravity, s.floor, s.aFP));
    const Com::CMatrix3 I = Com::CMatrix3::Identity();
    for (unsigned int irb = 0; irb < s.NRB(); ++irb) {
      if (c.change == kSmall && irb == 0) AddMatrix(sys.mat, irb, 0, irb, 0, I, 1e-2, true);
      if (c.change == kLarge) AddMatrix(sys.mat, irb, 0, irb, 0, I, 1e6, true);
      if (!c.is_zero_rhs) AddVector(sys.vec, irb, 0, s.gravity, s.aRI[irb].mass);
    }
    const unsigned int n = sys.vec.NBlk();
    MatVec::CVector_Blk b(n, 6), r(n, 6);
    b = sys.vec;
    double rel_res = -1;
    EXPECT_EQ(sys.SolveRefined(sys.vec, &rel_res), c.is_sound);
    if (!c.is_sound) continue;
    EXPECT_LE(rel_res, c.max_rel_res);
    // The reported residual is that of the returned solution in the changed matrix.
    r = b;
    sys.mat.MatVec(-1.0, sys.vec, 1.0, r);
    const double norm_b = std::sqrt(b.GetSquaredVectorNorm());
    EXPECT_NEAR(std::sqrt(r.GetSquaredVectorNorm()), rel_res * norm_b, 1e-3 * rel_res * norm_b);
    if (c.is_zero_rhs) {
      EXPECT_EQ(sys.vec.GetSquaredVectorNorm(), 0);
    }
    if (c.is_floating) {
      // Only the regularisation holds the fin: its weight moves it by about m·g/1e-8.
      EXPECT_GT(std::sqrt(sys.vec.GetSquaredVectorNorm()), 1e7);
    }
  }
}

// Without a factorisation, or after one that failed, the static system solves nothing.
TEST(StaticSystem, SolveNeedsASoundFactorisation) {
  CScene s = fixture::NailedFin();
  s.aFix[0].ct = s.aFix[0].cr = 0;
  for (Com::CVector3D& d : s.aFix[0].axis) d = Com::CVector3D();
  CStaticSystem sys(s.NRB(), s.aFix);
  for (unsigned int k = 0; k < 6; ++k) sys.vec.SetValue(0, k, 1.0);
  EXPECT_FALSE(sys.Solve(sys.vec));
  EXPECT_FALSE(MakeLinearSystemFrac_JointedRigidBodyContactSystem(sys, s.aRI, s.aRD, s.aFix, s.aJFixForce, s.aExtForce,
                                                                  s.gravity, s.floor, s.aFP));
  for (unsigned int k = 0; k < 6; ++k) sys.vec.SetValue(0, k, 1.0);
  double rel_res = 0;
  EXPECT_FALSE(sys.SolveRefined(sys.vec, &rel_res));
  EXPECT_FALSE(std::isfinite(rel_res));
}

// A solve that cannot succeed says so and leaves a finite state: an unsupported plank runs out
// of iterations; a singular system or a non-numeric load stops at once and writes nothing, and
// so do both time steps.
TEST(StaticSolve, FailureIsReportedAndStateStaysFinite) {
  enum Kind { kUnsupported, kSingularJoint, kNaNLoad };
  struct Case {
    const char* name;
    Kind kind;
    unsigned int nitr;
  } cases[] = {{"unsupported plank", kUnsupported, 1000u},
               {"joint without rotational conditions", kSingularJoint, 1u},
               {"NaN load", kNaNLoad, 1u}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CScene s;
    if (k.kind == kUnsupported) {
      fixture::AddPlank(s, fixture::Plank(Com::CVector3D(0, 0.3, 0), fixture::LyingFlat(), 0.4, 0.3, 0.012), false);
    } else {
      s = fixture::NailedFin();
      if (k.kind == kSingularJoint) {
        s.aFix[0].ct = s.aFix[0].cr = 0;
        for (Com::CVector3D& d : s.aFix[0].axis) d = Com::CVector3D();
      } else {
        CExternalForceOnRigidBody load;
        load.irb = 1;
        load.pos_local = Com::CVector3D(0.1, 0, 0);
        load.force = Com::CVector3D(std::numeric_limits<double>::quiet_NaN(), 0, 0);
        s.aExtForce.push_back(load);
      }
    }
    const CScene before = s;
    const CStaticSolveResult r = fixture::Solve(s);
    EXPECT_FALSE(r.is_converged);
    EXPECT_EQ(r.nitr, k.nitr);
    EXPECT_TRUE(IsStateFinite(s));
    if (k.kind == kUnsupported) {
      // Only the regularisation 1e-5 holds it: every step moves it by m·g/1e-5.
      ExpectVecNear(s.aRD[0].disp, (1000 * s.aRI[0].mass / 1.0e-5) * s.gravity, 1.0e-9 * s.aRD[0].disp.Length());
      continue;
    }
    EXPECT_FALSE(std::isfinite(r.norm_update));
    EXPECT_TRUE(SameState(s, before));
    double norm_res = 0, norm_upd = 0;
    EXPECT_FALSE(StepSwitching(s, 0.01, norm_res, norm_upd));
    EXPECT_FALSE(StepFixedAnchors(s, 0.01, norm_res, norm_upd));
    EXPECT_TRUE(SameState(s, before));
  }
}

// A solve from rest forgets whatever the scene held: a state and multipliers of another design
// (lists of other lengths among them), anchors dragged away. The flagged corners' anchors go onto
// their design positions and the unflagged ones stay; the equilibrium reached is the one of the
// scene as built, to the bit whatever the earlier state, and a fixed point of the plain solve.
TEST(StaticSolve, FromRestForgetsTheEarlierState) {
  CScene built = fixture::NailedFin();
  CExternalForceOnRigidBody load;
  load.irb = 1;
  load.pos_local = Com::CVector3D(0.15, 0.1, 0);
  load.force = Com::CVector3D(0, -20, 0);
  built.aExtForce.push_back(load);
  CScene junk[2] = {built, built};
  junk[0].aRD[1].disp = Com::CVector3D(0.05, -0.3, 0.02);
  junk[0].aRD[1].crv[0] = 0.8;
  junk[0].aRD[0].velo = Com::CVector3D(1, 2, 3);
  junk[0].aJFixForce[0].lambda[4] = 50;
  junk[0].aJFixForce[0].lambda_rate[1] = -7;
  junk[0].aFP[0].aCP[2].anchor += Com::CVector3D(0.05, 0.02, -0.04);
  junk[1].aRD.push_back(junk[0].aRD[1]);
  junk[1].aJFixForce.clear();
  junk[1].aFP[0].aCP[0].anchor = Com::CVector3D(-3, 1, 2);
  for (CScene& s : junk) s.aFP[1].aCP[3].anchor = Com::CVector3D(7, 8, 9);
  CStaticSolveResult r[2];
  for (unsigned int k = 0; k < 2; ++k) {
    CScene& s = junk[k];
    r[k] = SolveStaticEquilibrium_FromRest(s.aRI, s.aRD, s.aFix, s.aJFixForce, s.aExtForce, s.gravity, s.floor, s.aFP);
    EXPECT_TRUE(r[k].is_converged) << k;
    ASSERT_EQ(s.aRD.size(), 2u);
    ASSERT_EQ(s.aJFixForce.size(), 1u);
    for (unsigned int ic = 0; ic < 4; ++ic) {
      const CCorpel_Ini& ini = s.aRI[0];
      const Com::CVector3D corner =
          ini.GetInitialPosition(s.aFP[0].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]));
      EXPECT_LT((s.aFP[0].aCP[ic].anchor - corner).Length(), 1.0e-15) << k << " corner " << ic;
    }
    ExpectVecNear(s.aFP[1].aCP[3].anchor, Com::CVector3D(7, 8, 9), 0);
  }
  EXPECT_TRUE(SameState(junk[0], junk[1]));
  EXPECT_EQ(r[0].nitr, r[1].nitr);
  ASSERT_TRUE(fixture::Solve(built).is_converged);
  for (unsigned int i = 0; i < 2; ++i) {
    ExpectVecNear(junk[0].aRD[i].disp, built.aRD[i].disp, 1.0e-12);
    EXPECT_LT(MaxAbsDiff(RotCRV(junk[0].aRD[i].crv), RotCRV(built.aRD[i].crv)), 1.0e-10);
  }
  EXPECT_EQ(fixture::Solve(junk[0]).nitr, 1u);
}

// Two planks on the floor without joints solve as if each were alone.
TEST(StaticSolve, WithoutJointsPlanksAreIndependent) {
  CScene both = fixture::PlankOnFloor();
  fixture::AddPlank(both, fixture::Plank(Com::CVector3D(1, 0, 0), fixture::LyingFlat(), 0.3, 0.3, 0.012), true);
  CExternalForceOnRigidBody load;
  load.irb = 1;
  load.pos_local = Com::CVector3D(0.1, -0.05, 0);
  load.force = Com::CVector3D(0.5, -3, 0);
  both.aExtForce.push_back(load);
  CScene alone[2];
  for (unsigned int k = 0; k < 2; ++k) {
    CScene& a = alone[k];
    a.aRI = {both.aRI[k]};
    a.aRD = {both.aRD[k]};
    a.aFP = {both.aFP[k]};
    if (k == 1) {
      a.aExtForce.push_back(load);
      a.aExtForce[0].irb = 0;
    }
    ASSERT_TRUE(fixture::Solve(a).is_converged);
  }
  ASSERT_TRUE(fixture::Solve(both).is_converged);
  for (unsigned int k = 0; k < 2; ++k) {
    ExpectVecNear(both.aRD[k].disp, alone[k].aRD[0].disp, 1.0e-12);
    EXPECT_LT(MaxAbsDiff(RotCRV(both.aRD[k].crv), RotCRV(alone[k].aRD[0].crv)), 1.0e-10);
  }
}

// Corners lifting off in one step: the switching step records every corner free at its depth at
// the start of the step; the fixed-anchor step writes no corner record at all.
TEST(TimeStep, CornerRecordsOfALiftingPlank) {
  const double lift = 1.0e-3;
  for (bool switching : {true, false}) {
    SCOPED_TRACE(switching ? "switching" : "fixed anchors");
    CScene s = fixture::PlankOnFloor();
    s.aRD[0].disp = Com::CVector3D(0, lift, 0);
    s.aRD[0].velo = Com::CVector3D(0.1, 1.0, 0);
    for (CFrictionPoint& cp : s.aFP[0].aCP) {
      cp.depth = 0.5;
      cp.state = 1;
    }
    const std::vector<CContactPoints_RigidBody3D> before = s.aFP;
    double norm_res = 0, norm_upd = 0;
    ASSERT_TRUE(switching ? StepSwitching(s, 0.01, norm_res, norm_upd) : StepFixedAnchors(s, 0.01, norm_res, norm_upd));
    for (unsigned int ic = 0; ic < 4; ++ic) {
      const CFrictionPoint &cp = s.aFP[0].aCP[ic], &cp0 = before[0].aCP[ic];
      EXPECT_EQ(cp.contact, cp0.contact) << "corner " << ic;
      EXPECT_EQ(cp.state, switching ? 0 : 1) << "corner " << ic;
      EXPECT_NEAR(cp.depth, switching ? -lift : 0.5, 1.0e-15) << "corner " << ic;
      if (!switching) {
        for (int k = 0; k < 3; ++k) EXPECT_EQ(cp.anchor[k], cp0.anchor[k]) << "corner " << ic;
      }
    }
  }
}

// A plank without flagged corners has only the regularisation 1e-8 in the static Jacobian, and
// its weight stays out of the vector.
TEST(StaticJacobian, FreePlankHasOnlyTheRegularisation) {
  CScene s;
  fixture::AddPlank(s, fixture::Plank(Com::CVector3D(0, 0.3, 0), fixture::LyingFlat(), 0.4, 0.3, 0.012), false);
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
  MatVec::CMatDiaFrac_BlkCrs frac;
  ASSERT_TRUE(MakeLinearSystemFrac_JointedRigidBodyContactSystem(mat, vec, frac, s.aRI, s.aRD, s.aFix, s.aJFixForce,
                                                                 s.aExtForce, s.gravity, s.floor, s.aFP));
  for (unsigned int k = 0; k < 6; ++k) EXPECT_EQ(vec.GetValue(0, k), 0.0);
  for (unsigned int k = 0; k < 6; ++k) vec.SetValue(0, k, 1.0);
  ASSERT_TRUE(frac.Solve(vec));
  for (unsigned int k = 0; k < 6; ++k) EXPECT_NEAR(vec.GetValue(0, k), 1.0e8, 1.0e-4) << "entry " << k;
}

// Adding a solved vector: plank blocks first (static: disp += x, Rdef ← Rdef·Rot(θ) on the right;
// backward Euler: the plank update with the new velocities), then the joint blocks after all
// planks (static: λ += x; backward Euler: rates, then multipliers).
TEST(SystemUpdate, PlankAndJointBlocks) {
  const double dt = 0.05;
  for (bool backward_euler : {false, true}) {
    SCOPED_TRACE(backward_euler ? "backward Euler" : "static");
    CScene s = fixture::NailedFin();
    fixture::AddJoint(s, 0, 1, Com::CVector3D(0.1, 0.006, 0));
    for (unsigned int irb = 0; irb < 2; ++irb) {
      s.aRD[irb].disp = Com::CVector3D(0.1 * irb, -0.2, 0.3);
      s.aRD[irb].velo = Com::CVector3D(0.5, 0.1 * irb, -0.3);
      s.aRD[irb].omega = Com::CVector3D(-0.2, 0.4, 0.1 * irb);
      RotCartesian(Com::CVector3D(0.3, -0.5 * irb, 0.7)).GetCRV_RotMatrix(s.aRD[irb].crv);
    }
    for (unsigned int ij = 0; ij < 2; ++ij) {
      for (int k = 0; k < 6; ++k) {
        s.aJFixForce[ij].lambda[k] = k - 2.0 * ij;
        s.aJFixForce[ij].lambda_rate[k] = 0.5 * k + ij;
      }
    }
    MatVec::CVector_Blk upd(4, std::vector<unsigned int>(4, 6));
    for (unsigned int ib = 0; ib < 4; ++ib) {
      for (unsigned int k = 0; k < 6; ++k) upd.SetValue(ib, k, 0.01 * (ib + 1) * (k % 2 ? -1.0 : 1.0) * (k + 1));
    }
    const CScene before = s;
    if (backward_euler) {
      UpdateValueOfRigidSystem_BackwardEular_JointedRigidBodySystem(s.aRI, s.aRD, s.aFix, s.aJFixForce, upd, dt, true);
    } else {
      UpdateValueOfRigidSystem_JointedRigidBodySystem_Static(s.aRI, s.aRD, s.aFix, s.aJFixForce, upd);
    }
    for (unsigned int irb = 0; irb < 2; ++irb) {
      const Com::CVector3D x(upd.GetValue(irb, 0), upd.GetValue(irb, 1), upd.GetValue(irb, 2));
      const Com::CVector3D th(upd.GetValue(irb, 3), upd.GetValue(irb, 4), upd.GetValue(irb, 5));
      const CCorpel_Def& d0 = before.aRD[irb];
      const CCorpel_Def& d = s.aRD[irb];
      if (backward_euler) {
        ExpectVecNear(d.velo, d0.velo + x, 1.0e-15);
        ExpectVecNear(d.omega, d0.omega + th, 1.0e-15);
        ExpectVecNear(d.disp, d0.disp + dt * (d0.velo + x), 1.0e-15);
        ExpectMatNear(RotCRV(d.crv), RotCRV(d0.crv) * RotCartesian(dt * (d0.omega + th)), 1.0e-14);
      } else {
        ExpectVecNear(d.disp, d0.disp + x, 1.0e-15);
        ExpectMatNear(RotCRV(d.crv), RotCRV(d0.crv) * RotCartesian(th), 1.0e-14);
        ExpectVecNear(d.velo, d0.velo, 0.0);
        ExpectVecNear(d.omega, d0.omega, 0.0);
      }
    }
    for (unsigned int ij = 0; ij < 2; ++ij) {
      for (unsigned int k = 0; k < 6; ++k) {
        const double x = upd.GetValue(2 + ij, k);
        const CJoint_Fix_Force &f = s.aJFixForce[ij], &f0 = before.aJFixForce[ij];
        const double rate = backward_euler ? f0.lambda_rate[k] + x : f0.lambda_rate[k];
        EXPECT_NEAR(f.lambda_rate[k], rate, 1.0e-15);
        EXPECT_NEAR(f.lambda[k], f0.lambda[k] + (backward_euler ? dt * rate : x), 1.0e-15);
      }
    }
  }
}

// A solved vector whose block is longer than six entries does not fit the update.
TEST(SystemUpdateDeathTest, BlocksHoldAtMostSixEntries) {
  CScene s = fixture::PlankOnFloor();
  MatVec::CVector_Blk upd(1, std::vector<unsigned int>(1, 7));
  EXPECT_DEATH(UpdateValueOfRigidSystem_JointedRigidBodySystem_Static(s.aRI, s.aRD, s.aFix, s.aJFixForce, upd),
               "nlen <= 6");
  EXPECT_DEATH(UpdateValueOfRigidSystem_BackwardEular_JointedRigidBodySystem(s.aRI, s.aRD, s.aFix, s.aJFixForce, upd,
                                                                             0.01, true),
               "nlen <= 6");
}

}  // namespace

namespace {

// Time steps of a fin nailed off its centre, pushed at the start, settle where the static solve
// puts it: with fixed anchors onto the same state; with switching corners the joint carries the
// fin's weight and the moment of it about the joint point.
TEST(TimeStep, NailedFinSettlesToStaticEquilibrium) {
  for (bool switching : {true, false}) {
    SCOPED_TRACE(switching ? "switching" : "fixed anchors");
    CScene s = fixture::NailedFin();
    s.aFix[0].pos_joint.x -= 0.1;
    CScene st = s;
    ASSERT_TRUE(fixture::Solve(st).is_converged);
    s.aRD[1].velo = Com::CVector3D(0.05, 0, 0.02);
    s.aRD[1].omega = Com::CVector3D(0, 0.3, -0.1);
    for (int step = 0; step < 400; ++step) {
      double norm_res = 0, norm_upd = 0;
      ASSERT_TRUE(switching ? StepSwitching(s, 0.01, norm_res, norm_upd) : StepFixedAnchors(s, 0.01, norm_res, norm_upd));
    }
    const Com::CVector3D W1 = s.aRI[1].mass * s.gravity;
    const Com::CVector3D lever = s.aRI[1].pos - s.aFix[0].pos_joint;
    EXPECT_LT((Lambda(s.aJFixForce[0], 0) - W1).Length(), 1.0e-6 * W1.Length());
    EXPECT_LT((Lambda(s.aJFixForce[0], 3) + Cross(lever, W1)).Length(), 1.0e-3 * W1.Length());
    for (unsigned int irb = 0; irb < 2; ++irb) {
      EXPECT_LT(s.aRD[irb].velo.Length() + s.aRD[irb].omega.Length(), 1.0e-6) << "plank " << irb;
      if (switching) continue;
      ExpectVecNear(s.aRD[irb].disp, st.aRD[irb].disp, 1.0e-9);
      EXPECT_LT(MaxAbsDiff(RotCRV(s.aRD[irb].crv), RotCRV(st.aRD[irb].crv)), 1.0e-8) << "plank " << irb;
    }
  }
}

}  // namespace
