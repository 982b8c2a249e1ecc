// Whole design workflows: build, keep consistent, save and load, solve, take a design step, settle
// and refit, checked against the physics of the result rather than the code's own steps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/mechanics_fixtures.h"
#include "furniture/furniture.h"
#include "furniture/joint_connectivity.h"
#include "furniture/nail.h"
#include "furniture/refit.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

struct CDesignCase {
  const char* name;
  CJointedRigidBody (*make)();
};

const CDesignCase kDesigns[] = {
    {"shelf", fixtures::MakeSmallShelf},
    {"table", fixtures::MakeSmallTable},
};

CStaticSolveResult Solve(CJointedRigidBody& jrb) {
  return SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                                jrb.contact_prop, jrb.aFP);
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream os;
  os << in.rdbuf();
  return os.str();
}

// Writes jrb and loads it into a fresh model, then repeats once from the loaded model: the file
// rounds reals to six decimals, so the second generation must reproduce the first exactly.
CJointedRigidBody RoundTrip(const CJointedRigidBody& jrb, const std::string& name) {
  const std::string path1 = testing::TempDir() + "workflow_" + name + "_1.dat";
  const std::string path2 = testing::TempDir() + "workflow_" + name + "_2.dat";
  CJointedRigidBody loaded, again;
  testing::internal::CaptureStdout();
  const bool ok = jrb.writeFile(path1) && loaded.loadFile(path1) && loaded.writeFile(path2) && again.loadFile(path2);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(ok);
  EXPECT_EQ(fixtures::DiffModels(loaded, jrb, 5e-7), "");
  EXPECT_EQ(fixtures::DiffModels(again, loaded, 0), "");
  EXPECT_EQ(ReadText(path1), ReadText(path2));
  return loaded;
}

CVector3D FloorForce(const CJointedRigidBody& jrb, unsigned irb, unsigned ic) {
  return fixture::NormalForce(jrb.aRI, jrb.aRD, jrb.aFP, jrb.contact_prop, irb, ic) +
         fixture::FrictionForce(jrb.aRI, jrb.aRD, jrb.aFP, jrb.contact_prop, irb, ic);
}

// Every force on plank irb except the joints': weight, point loads, floor at its flagged corners.
CVector3D ExternalForceOnPlank(const CJointedRigidBody& jrb, unsigned irb) {
  CVector3D f = jrb.aRI[irb].mass * jrb.gravity;
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) {
    if (ef.irb == irb) f += ef.force;
  }
  for (unsigned ic = 0; ic < 4; ++ic) {
    if (jrb.aFP[irb].aCP[ic].contact) f += FloorForce(jrb, irb, ic);
  }
  return f;
}

// What the joints hold plank irb with: +force on their first plank, −force on their second.
CVector3D JointForceOnPlank(const CJointedRigidBody& jrb, unsigned irb) {
  CVector3D f;
  for (unsigned j = 0; j < jrb.aFix.size(); ++j) {
    const CVector3D lambda(jrb.aJFixForce[j].lambda[0], jrb.aJFixForce[j].lambda[1], jrb.aJFixForce[j].lambda[2]);
    if (jrb.aFix[j].irb0 == irb) f += lambda;
    if (jrb.aFix[j].irb1 == irb) f -= lambda;
  }
  return f;
}

double TotalWeightAndLoads(const CJointedRigidBody& jrb) {
  double w = 0;
  for (const CCorpel_Ini& ri : jrb.aRI) w += ri.mass * jrb.gravity.Length();
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) w += ef.force.Length();
  return w;
}

// Force and moment balance of the whole design and the force balance of each plank.
void ExpectInEquilibrium(const CJointedRigidBody& jrb) {
  const double W = TotalWeightAndLoads(jrb);
  const CVector3D O(0.3, 0.1, -0.2);  // any point will do
  CVector3D total, moment;
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    SCOPED_TRACE("plank " + std::to_string(irb));
    const CVector3D fext = ExternalForceOnPlank(jrb, irb);
    total += fext;
    const CVector3D unbalanced = fext + JointForceOnPlank(jrb, irb);
    EXPECT_LT(unbalanced.Length(), 1e-8 * W) << unbalanced;
    // Moments of the external forces about O, at their current points of action.
    const CVector3D centre = jrb.aRI[irb].pos + jrb.aRD[irb].disp;
    moment += Com::Cross(centre - O, jrb.aRI[irb].mass * jrb.gravity);
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!jrb.aFP[irb].aCP[ic].contact) continue;
      const CVector3D P = fixture::CornerPosition(jrb.aRI, jrb.aRD, jrb.aFP, irb, ic);
      moment += Com::Cross(P - O, FloorForce(jrb, irb, ic));
    }
  }
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) {
    const CVector3D P = GetCurrentPosition(ef.pos_local, jrb.aRI[ef.irb], jrb.aRD[ef.irb]);
    moment += Com::Cross(P - O, ef.force);
  }
  const double L = jrb.GetBoundingBox(true).x_max - jrb.GetBoundingBox(true).x_min;
  EXPECT_LT(total.Length(), 1e-8 * W) << total;
  EXPECT_LT(moment.Length(), 1e-8 * W * L) << moment;
}

// The floor carries the design: every flagged corner pushes up, and the floor takes the weight.
void ExpectFloorCarries(const CJointedRigidBody& jrb) {
  double up = 0;
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (jrb.aFP[irb].aCP[ic].contact) up += FloorForce(jrb, irb, ic).y;
    }
  }
  EXPECT_NEAR(up, TotalWeightAndLoads(jrb), 1e-8 * TotalWeightAndLoads(jrb));
}

}  // namespace

TEST(DesignWorkflow, BuiltDesignsAreConsistentAndSaveLoadAndSolveAlike) {
  for (const CDesignCase& c : kDesigns) {
    SCOPED_TRACE(c.name);
    CJointedRigidBody built = c.make();
    for (unsigned irb = 0; irb < built.aRI.size(); ++irb) ASSERT_NE(irb, kRefusedPlank);
    // The builders leave the design consistent: the editor's enforcement pass changes nothing.
    CJointedRigidBody enforced = built;
    EnforceContact_ChangeBoxLen(enforced.aRI, enforced.aFP, enforced.contact_prop.floor_normal,
                                enforced.contact_prop.floor_pos);
    EnforceJointConnectivity_ChangeBoxLen(enforced.aRI, enforced.aFix, enforced.aFixDir, true);
    PlaceNailsToJoint(enforced.aNailJoint, enforced.aRI, enforced.aFix, enforced.aFixDir);
    EXPECT_EQ(fixtures::DiffModels(enforced, built, 1e-12), "");

    // A solved design in the file: its state and multipliers travel with it.
    ASSERT_TRUE(Solve(built).is_converged);
    CJointedRigidBody loaded = RoundTrip(built, c.name);
    CJointedRigidBody again = RoundTrip(loaded, std::string(c.name) + "_again");
    ASSERT_EQ(fixtures::DiffModels(again, loaded, 0), "");
    // Equal models solve alike, to the last bit, from their stored state and from rest.
    const CStaticSolveResult r1 = Solve(loaded), r2 = Solve(again);
    EXPECT_TRUE(r1.is_converged);
    EXPECT_EQ(r1.nitr, r2.nitr);
    EXPECT_EQ(fixtures::DiffModels(again, loaded, 0), "");
    loaded.ClearValue();
    again.ClearValue();
    ASSERT_TRUE(Solve(loaded).is_converged);
    ASSERT_TRUE(Solve(again).is_converged);
    EXPECT_EQ(fixtures::DiffModels(again, loaded, 0), "");
    // The rounded design stands too; its multipliers may differ from the built design's by what
    // half a micrometre of joint misfit costs the stiff joints.
    ExpectInEquilibrium(loaded);
  }
}

TEST(DesignWorkflow, StaticEquilibriumBalancesWeightLoadsFloorAndJoints) {
  for (const CDesignCase& c : kDesigns) {
    SCOPED_TRACE(c.name);
    CJointedRigidBody jrb = c.make();
    const CStaticSolveResult r = Solve(jrb);
    ASSERT_TRUE(r.is_converged);
    EXPECT_LT(r.nitr, 50u);
    ExpectInEquilibrium(jrb);
    ExpectFloorCarries(jrb);
  }
  // The shelf board hangs on its two joints alone: they carry its weight and its load.
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  ASSERT_TRUE(Solve(shelf).is_converged);
  const double board = shelf.aRI[2].mass * 10 + 10;
  EXPECT_NEAR(JointForceOnPlank(shelf, 2).y, board, 1e-8 * board);
  // By symmetry each side takes half of it.
  EXPECT_NEAR(shelf.aJFixForce[0].lambda[1], -0.5 * board, 1e-6 * board);
  EXPECT_NEAR(shelf.aJFixForce[1].lambda[1], -0.5 * board, 1e-6 * board);
}
