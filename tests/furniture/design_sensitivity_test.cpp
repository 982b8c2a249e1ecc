// The model's own equilibrium sensitivity along a design mode.
#include <gtest/gtest.h>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/geometry.h"
#include "furniture/furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

// Lifting every plank and joint by t leaves the loads and the floor alone, so the design comes to
// rest in the same place. Displacement is measured from the design pose and so changes by −t, a
// rate of (0, −1, 0) without rotation.
TEST(GetSensitivityMove, RaisingTheWholeDesignLowersItsDisplacements) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  CDesignSensitivity none;
  none.Initialize(static_cast<unsigned int>(jrb.aRI.size()), static_cast<unsigned int>(jrb.aFix.size()));
  // Anchors on the design corners, then the equilibrium.
  MoveInitialDesignAnchor(none, 0.0, jrb.aRI, jrb.aFix, jrb.aFP);
  // The sensitivity is a derivative about an equilibrium, so the state must have converged before
  // GetSensitivityMove uses it.
  ASSERT_TRUE(SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                                     jrb.contact_prop, jrb.aFP)
                  .is_converged);
  CDesignSensitivity up = none;
  for (CDesignSensPlank& p : up.aPlank) p.dpos = CVector3D(0, 1, 0);
  for (CVector3D& j : up.aJoint) j = CVector3D(0, 1, 0);
  CSimulationSensitivity ss;
  ASSERT_TRUE(jrb.GetSensitivityMove(ss, up));
  ASSERT_EQ(ss.aPlankPR.size(), jrb.aRI.size());
  ASSERT_EQ(ss.aJointLM.size(), jrb.aFix.size());
  for (const auto& pr : ss.aPlankPR) {
    ExpectVecNear(pr.first, CVector3D(0, -1, 0), 1e-6);
    ExpectVecNear(pr.second, CVector3D(), 1e-6);
  }
  // The same resting place under the same loads needs the same joint forces and moments, hence
  // zero rates.
  for (const auto& lm : ss.aJointLM) {
    ExpectVecNear(lm.first, CVector3D(), 1e-3);
    ExpectVecNear(lm.second, CVector3D(), 1e-3);
  }
}
