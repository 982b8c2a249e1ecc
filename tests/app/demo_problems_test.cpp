// The built-in problems: what each builds, and that each settles into a design standing on the floor.
#include "app/demo_problems.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "fixtures/furniture_fixtures.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

struct CProblemCase {
  unsigned iprob;
  unsigned nplank, njoint;
  unsigned load_plank;
  double load;         // downward force of the one weight, N
  double density;      // of every plank, kg/m³
  double lx0, ly0;     // size of plank 0
};

const CProblemCase kProblems[] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {1, 3, 2, 0, 100, 300, 0.2, 0.1},
    {2, 3, 2, 0, 300, 1, 0.5, 0.5},
    {3, 4, 3, 0, 300, 300, 0.4, 0.4},
    {4, 4, 4, 3, 300, 300, 0.4, 0.4},
};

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
// held before (here a shelf with changed friction, density and gravity).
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
    EXPECT_EQ(jrb.aRI.size(), c.nplank);
    EXPECT_EQ(jrb.aRD.size(), c.nplank);
    EXPECT_EQ(jrb.aFP.size(), c.nplank);
    EXPECT_EQ(jrb.aFix.size(), c.njoint);
    EXPECT_EQ(jrb.aNailJoint.size(), c.njoint);
    ASSERT_EQ(jrb.aExtForce.size(), c.nplank == 0 ? 0u : 1u);
    if (c.nplank > 0) {
      const CExternalForceOnRigidBody& ef = jrb.aExtForce[0];
      EXPECT_EQ(ef.irb, c.load_plank);
      EXPECT_EQ(ef.pos_local.Length(), 0);
      EXPECT_EQ(ef.force.x, 0);
      EXPECT_EQ(ef.force.y, -c.load);
      EXPECT_EQ(ef.force.z, 0);
      EXPECT_EQ(jrb.aRI[0].len[0], c.lx0);
      EXPECT_EQ(jrb.aRI[0].len[1], c.ly0);
      EXPECT_EQ(jrb.aRI[0].len[2], 0.012);
      EXPECT_DOUBLE_EQ(jrb.aRI[0].mass, c.lx0 * c.ly0 * 0.012 * c.density);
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

// Problem 2's planks: centres and turns of the table, checked through the plank frames.
TEST(DemoProblems, PlanksStandWhereTheTableSays) {
  CJointedRigidBody jrb;
  BuildDemoProblem(2, jrb);
  ASSERT_EQ(jrb.aRI.size(), 3u);
  const CVector3D centres[3] = {CVector3D(1, 0.75, 0), CVector3D(1.3, 0.4, 0), CVector3D(0.7, 0.4, 0)};
  const double turn_z[3] = {0, 1.3962222222222223, 1.745277777777778};
  for (unsigned i = 0; i < 3; ++i) {
    SCOPED_TRACE("plank " + std::to_string(i));
    EXPECT_EQ(jrb.aRI[i].pos.x, centres[i].x);
    EXPECT_EQ(jrb.aRI[i].pos.y, centres[i].y);
    Com::CMatrix3 R;
    R.SetRotMatrix_CRV(jrb.aRI[i].crv);
    // Rz(c)·Rx(π/2): local x turned by c in the xy plane, local y along z, local z along −y.
    const CVector3D ex = R * CVector3D(1, 0, 0), ez = R * CVector3D(0, 0, 1);
    EXPECT_NEAR(ex.x, std::cos(turn_z[i]), 1e-12);
    EXPECT_NEAR(ex.y, std::sin(turn_z[i]), 1e-12);
    EXPECT_NEAR(ez.z, std::cos(1.57075), 1e-12);
  }
  EXPECT_EQ(jrb.aFix[1].irb0, 0u);
  EXPECT_EQ(jrb.aFix[1].irb1, 2u);
  EXPECT_EQ(jrb.aFixDir[1].first, 4u);
  EXPECT_EQ(jrb.aFixDir[1].second, 0u);
  EXPECT_EQ(jrb.aFix[1].pos_joint.x, 0.7);
  EXPECT_EQ(jrb.aFix[1].pos_joint.y, 0.8);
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
