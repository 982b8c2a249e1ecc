// The built-in problems: what each builds, and that each settles into a design standing on the floor.
#include "app/demo_problems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

// One plank of a problem: box lx × ly (thickness 0.012), centre, Bryant angles Rz(c)·Ry(b)·Rx(a).
struct CPlankRow {
  double lx, ly;
  CVector3D centre;
  double a, b, c;
};

// One joint of a problem: planks, faces and joint point.
struct CJointRow {
  unsigned irb0, irb1, idir0, idir1;
  CVector3D point;
};

// A built-in problem as its tables state it: planks and joints in order, one weight at the centre
// of a plank.
struct CProblemCase {
  unsigned iprob;
  double density;  // of every plank, kg/m³
  std::vector<CPlankRow> planks;
  std::vector<CJointRow> joints;
  unsigned load_plank;
  double load;  // downward force of the weight, N
};

const CProblemCase kProblems[] = {
    {0, 300, {}, {}, 0, 0},
    {1,
     300,
     {{0.2, 0.1, {0, 0.4, 0}, 1.57075, 0, 0},
      {0.2, 0.1, {0.1, 0.3, 0}, 1.57075, 0, 1.8849},
      {0.2, 0.1, {-0.1, 0.3, 0}, 1.57075, 0, 1.2566000000000002}},
     {{1, 0, 5, 0, {0.2, 0.4, 0}}, {2, 0, 4, 1, {-0.2, 0.4, 0}}},
     0,
     100},
    {2,
     1,
     {{0.5, 0.5, {1, 0.75, 0}, 1.57075, 0, 0},
      {0.5, 0.5, {1.3, 0.4, 0}, 1.57075, 0, 1.3962222222222223},
      {0.5, 0.5, {0.7, 0.4, 0}, 1.57075, 0, 1.745277777777778}},
     {{0, 1, 4, 0, {1.3, 0.8, 0}}, {0, 2, 4, 0, {0.7, 0.8, 0}}},
     0,
     300},
    {3,
     300,
     {{0.4, 0.4, {0, 0.5, 0}, 1.57075, 0, 0},
      {0.4, 0.4, {0.3, 0.3, 0}, 1.57075, 0, 2},
      {0.4, 0.4, {-0.3, 0.3, 0}, 1.57075, 0, -2},
      {0.4, 0.4, {-0.3, 0.8, 0}, 1.57075, 0, 2}},
     {{0, 1, 4, 0, {0.2, 0.5, 0}}, {0, 2, 4, 1, {-0.2, 0.5, 0}}, {0, 3, 5, 1, {-0.1, 0.5, 0}}},
     0,
     300},
    {4,
     300,
     {{0.4, 0.4, {0, 0.6, 0}, 1.57075, 0, 0},
      {0.8, 0.4, {0.2, 0.4, 0}, 1.57075, 0, 1.47075},
      {0.8, 0.4, {-0.2, 0.4, 0}, 1.57075, 0, 1.4207500000000002},
      {0.4, 0.4, {0, 0.3, 0}, 1.57075, 0, 0}},
     {{1, 0, 5, 0, {0.2, 0.6, 0}},
      {2, 0, 4, 1, {-0.2, 0.6, 0}},
      {1, 3, 5, 0, {0.2, 0.3, 0}},
      {2, 3, 4, 1, {-0.2, 0.3, 0}}},
     3,
     300},
};

// The problem built from its table with the furniture model's own operations, as the tool would
// build it: the reference every field of the built problem is compared with.
CJointedRigidBody BuildFromTable(const CProblemCase& c) {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  for (const CPlankRow& p : c.planks) {
    Com::CMatrix3 R;
    R.SetRotMatrix_BryantAngle(p.a, p.b, p.c);
    jrb.AddRigidBody_Box(p.lx, p.ly, 0.012, c.density, p.centre, R);
  }
  const CVector3D ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  for (const CJointRow& j : c.joints) jrb.AddFixJoint(j.irb0, j.irb1, j.idir0, j.idir1, j.point, ex, ey, ez, 1e-5, 1e-5);
  if (!c.planks.empty()) jrb.AddExternalForce(c.load_plank, CVector3D(0, 0, 0), CVector3D(0, -c.load, 0));
  return jrb;
}

unsigned CountFlaggedCorners(const CJointedRigidBody& jrb) {
  unsigned n = 0;
  for (const CContactPoints_RigidBody3D& fp : jrb.aFP) {
    for (const CFrictionPoint& cp : fp.aCP) n += cp.contact ? 1 : 0;
  }
  return n;
}

CStaticSolveResult Solve(CJointedRigidBody& jrb) {
  return SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                                jrb.contact_prop, jrb.aFP);
}

}  // namespace

// Every problem replaces the whole design and restores the tool's parameters, whatever the design
// held before (here a shelf with changed friction, density and gravity); field by field it is the
// design its tables describe.
TEST(DemoProblems, BuildEachProblemsPlanksJointsAndWeightWithTheToolsParameters) {
  CJointedRigidBody defaults;
  defaults.SetDefaultModelParameters();
  for (const CProblemCase& c : kProblems) {
    SCOPED_TRACE("problem " + std::to_string(c.iprob));
    CJointedRigidBody jrb = fixtures::MakeSmallShelf();
    jrb.mu_s = 0.9;
    jrb.rho = 50;
    jrb.gravity = CVector3D(0, -9.81, 0);
    BuildDemoProblem(c.iprob, jrb);
    EXPECT_EQ(fixtures::DiffModels(jrb, BuildFromTable(c), 0), "");
    const std::size_t nplank = c.planks.size();
    EXPECT_EQ(jrb.aRI.size(), nplank);
    EXPECT_EQ(jrb.aFix.size(), c.joints.size());
    ASSERT_EQ(jrb.aExtForce.size(), nplank == 0 ? 0u : 1u);
    for (unsigned i = 0; i < nplank; ++i) {
      const CPlankRow& p = c.planks[i];
      EXPECT_EQ(jrb.aRI[i].len[2], 0.012);
      EXPECT_DOUBLE_EQ(jrb.aRI[i].mass, p.lx * p.ly * 0.012 * c.density) << "plank " << i;
    }
    for (const CJoint_Fix& jf : jrb.aFix) {
      EXPECT_EQ(jf.ct, 1.0e-5);
      EXPECT_EQ(jf.cr, 1.0e-5);
    }
    // Parameters as a fresh design gets them; the lists compared are both empty.
    CJointedRigidBody params = jrb;
    params.Clear();
    EXPECT_EQ(fixtures::DiffModels(params, defaults, 0), "");
  }
}

// Each plank stands where its table says, checked through its frame: with b = 0, Rz(c)·Rx(a) turns
// local x by c in the xy plane and local y and z by a about it. Each joint joins the faces and
// lies at the point of its table; the weight pulls at the centre of its plank.
TEST(DemoProblems, PlanksAndJointsStandWhereTheTablesSay) {
  for (const CProblemCase& c : kProblems) {
    SCOPED_TRACE("problem " + std::to_string(c.iprob));
    CJointedRigidBody jrb;
    BuildDemoProblem(c.iprob, jrb);
    ASSERT_EQ(jrb.aRI.size(), c.planks.size());
    for (unsigned i = 0; i < c.planks.size(); ++i) {
      SCOPED_TRACE("plank " + std::to_string(i));
      const CPlankRow& p = c.planks[i];
      EXPECT_EQ(jrb.aRI[i].len[0], p.lx);
      EXPECT_EQ(jrb.aRI[i].len[1], p.ly);
      EXPECT_EQ(jrb.aRI[i].pos.x, p.centre.x);
      EXPECT_EQ(jrb.aRI[i].pos.y, p.centre.y);
      EXPECT_EQ(jrb.aRI[i].pos.z, p.centre.z);
      ASSERT_EQ(p.b, 0);
      const double ca = std::cos(p.a), sa = std::sin(p.a), cc = std::cos(p.c), sc = std::sin(p.c);
      const CVector3D axes[3] = {CVector3D(cc, sc, 0), CVector3D(-sc * ca, cc * ca, sa), CVector3D(sc * sa, -cc * sa, ca)};
      const Com::CMatrix3 R = jrb.aRI[i].GetInitialRotMatrix();
      const CVector3D local[3] = {CVector3D(1, 0, 0), CVector3D(0, 1, 0), CVector3D(0, 0, 1)};
      for (unsigned k = 0; k < 3; ++k) EXPECT_NEAR((R * local[k] - axes[k]).Length(), 0, 1e-12) << "axis " << k;
    }
    ASSERT_EQ(jrb.aFix.size(), c.joints.size());
    for (unsigned j = 0; j < c.joints.size(); ++j) {
      SCOPED_TRACE("joint " + std::to_string(j));
      const CJointRow& row = c.joints[j];
      EXPECT_EQ(jrb.aFix[j].irb0, row.irb0);
      EXPECT_EQ(jrb.aFix[j].irb1, row.irb1);
      EXPECT_EQ(jrb.aFixDir[j].first, row.idir0);
      EXPECT_EQ(jrb.aFixDir[j].second, row.idir1);
      EXPECT_EQ(jrb.aFix[j].pos_joint.x, row.point.x);
      EXPECT_EQ(jrb.aFix[j].pos_joint.y, row.point.y);
      EXPECT_EQ(jrb.aFix[j].pos_joint.z, row.point.z);
    }
    if (c.planks.empty()) continue;
    ASSERT_EQ(jrb.aExtForce.size(), 1u);
    const CExternalForceOnRigidBody& ef = jrb.aExtForce[0];
    EXPECT_EQ(ef.irb, c.load_plank);
    EXPECT_EQ(ef.pos_local.Length(), 0);
    EXPECT_EQ(ef.force.x, 0);
    EXPECT_EQ(ef.force.y, -c.load);
    EXPECT_EQ(ef.force.z, 0);
  }
}

// Settled and refitted, each problem stands on the floor: it rests on at least three sticking
// corners, no flagged corner lifts and no plank sinks in the static equilibrium, and the solve
// starts from an equilibrium already.
TEST(DemoProblems, SettledProblemStandsOnTheFloor) {
  for (unsigned iprob = 1; iprob < kNumDemoProblems; ++iprob) {
    SCOPED_TRACE("problem " + std::to_string(iprob));
    CJointedRigidBody jrb;
    BuildDemoProblem(iprob, jrb);
    testing::internal::CaptureStdout();
    EXPECT_TRUE(SettleDesign(jrb));
    testing::internal::GetCapturedStdout();
    EXPECT_GE(CountFlaggedCorners(jrb), 3u);
    const CStaticSolveResult res = Solve(jrb);
    EXPECT_TRUE(res.is_converged);
    EXPECT_LE(res.nitr, 3u);
    EXPECT_NE(GetStatus(jrb, -1), STATUS_TOPPLING);
    // The refit design itself rests on the floor.
    EXPECT_NEAR(jrb.GetBoundingBox(false).y_min, 0, 1e-3);
  }
}

TEST(DemoProblems, EmptyProblemSettlesSilently) {
  CJointedRigidBody jrb;
  BuildDemoProblem(0, jrb);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(SettleDesign(jrb));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_TRUE(jrb.aRI.empty());
}

// A time step that cannot be taken ends the settling: the design is not refitted onto a state
// that never settled.
TEST(DemoProblems, FailedTimeStepLeavesTheDesignUnrefitted) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  jrb.aExtForce[0].force.y = std::numeric_limits<double>::quiet_NaN();
  const CJointedRigidBody before = jrb;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(SettleDesign(jrb));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "settle: time step 0 failed; the design is not refitted\n");
  for (unsigned i = 0; i < jrb.aRI.size(); ++i) {
    SCOPED_TRACE("plank " + std::to_string(i));
    EXPECT_EQ(jrb.aRI[i].pos.x, before.aRI[i].pos.x);
    EXPECT_EQ(jrb.aRI[i].pos.y, before.aRI[i].pos.y);
    EXPECT_EQ(jrb.aRI[i].pos.z, before.aRI[i].pos.z);
    for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(jrb.aRI[i].crv[k], before.aRI[i].crv[k]);
    for (unsigned ic = 0; ic < 4; ++ic) EXPECT_EQ(jrb.aFP[i].aCP[ic].contact, before.aFP[i].aCP[ic].contact);
    EXPECT_TRUE(std::isfinite(jrb.aRD[i].disp.y));
  }
}
