// Descent on the joint moments over the design modes: the gradient against re-solved equilibria,
// and what one step does to the design and its state.
#include "guidance/optimize_furniture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures/equilibrium_rates.h"
#include "fixtures/furniture_fixtures.h"
#include "fixtures/guidance_fixtures.h"
#include "furniture/furniture.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {


// ½·Σ|M_j|² of the model's multipliers, N²·m².
double MomentEnergy(const CJointedRigidBody& jrb) {
  double e = 0;
  // Only entries 3 to 5 of lambda enter, the moment components; the forces in 0 to 2 are left out.
  // A single joint with moment (3, 4, 0) gives 0.5·(9 + 16) = 12.5.
  for (const CJoint_Fix_Force& f : jrb.aJFixForce) {
    for (int k = 3; k < 6; ++k) e += 0.5 * f.lambda[k] * f.lambda[k];
  }
  return e;
}


// Linearises about the state held in jrb, so jrb must already be solved. On success aGrad[m] is
// the slope of MomentEnergy along mode m and aSimSens[m] holds the rates of planks and joints for
// the same m.
bool Gradient(std::vector<double>& aGrad, std::vector<CSimulationSensitivity>& aSimSens, const fixtures::CAliveModes& modes,
              const CJointedRigidBody& jrb) {
  return GetJointMomentGradient(aGrad, aSimSens, modes.aModeSens, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
}

// One descent step; why it was not taken into why.
bool Step(CJointedRigidBody& jrb, double step, std::string& why) {
  // Works on jrb in place: a step that is taken changes both design and state, and leaves why
  // empty.
  return Optimize_GradModes(step, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aExtForce, jrb.gravity,
                            jrb.contact_prop, jrb.aFP, why);
}
bool Step(CJointedRigidBody& jrb, double step) {
  std::string why;
  return Step(jrb, step, why);
}

// Solved designs whose joints carry moments.
struct CDesignCase {
  const char* name;
  // A plain function pointer. The table's lambda converts to it because it captures nothing; a
  // capturing one would not compile here.
  CJointedRigidBody (*make)();
};
const CDesignCase kDesigns[] = {
    {"shelf", fixtures::MakeSmallShelf},
    {"table", [] { return fixtures::MakeSmallTable(); }},
    {"bench", fixtures::MakeSmallBench},
};

CJointedRigidBody Solved(const CDesignCase& d) {
  CJointedRigidBody jrb = d.make();
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions returning void. An
  // unconverged design is therefore reported but still returned to the caller.
  EXPECT_TRUE(fixtures::SolveDesign(jrb).is_converged) << d.name;
  return jrb;
}

TEST(GetModeSensitivities, EveryRateSolvesItsSystemAndMatchesTheReSolvedEquilibrium) {
  // Boards hang only on their joints; toppling units load them with moments. Every mode's
  // rates solve the static Jacobian to 1e-12 and agree with central differences of the
  // re-solved equilibrium up to the second derivatives the matrix leaves out, which grow with
  // the joint moments.
  struct Case {
    const char* name;
    CJointedRigidBody design;
    // Planks and joints have separate tolerances because their errors grow differently: the
    // overloaded shelf keeps 5e-5 on its planks but needs 1e-3 on its joints.
    double rtol_plank, rtol_joint;
  } cases[] = {
      {"shelf", fixtures::MakeSmallShelf(), 5e-6, 5e-6},
      {"table", fixtures::MakeSmallTable(), 5e-6, 5e-6},
      {"bench", fixtures::MakeSmallBench(), 5e-6, 5e-6},
      {"toppling table", fixtures::MakeTopplingTable(), 5e-6, 5e-6},
      {"overloaded shelf", fixtures::MakeOverloadedShelf(), 5e-5, 1e-3},
      {"overloaded shelf unit", fixtures::MakeOverloadedShelfUnit(), 5e-5, 5e-4},
      {"toppling unit of 10 planks", fixtures::MakeTopplingShelfUnit(10, 6, 600), 1e-3, 1e-3},
      {"toppling unit of 30 planks", fixtures::MakeTopplingShelfUnit(30, 16, 1000), 2e-3, 2e-3},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    CJointedRigidBody& jrb = c.design;
    // The solve has to come first: the rates are derivatives at an equilibrium, and the scene
    // built below is compared against the same solved state.
    ASSERT_TRUE(fixtures::SolveDesign(jrb).is_converged);
    const fixtures::CAliveModes modes = fixtures::AliveModes(jrb);
    std::vector<CSimulationSensitivity> aSimSens;
    std::vector<bool> aIsRate;
    ASSERT_TRUE(GetModeSensitivities(aSimSens, aIsRate, modes.aModeSens, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                     jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP));
    const fixture::CScene scene = fixtures::SceneOf(jrb);
    for (unsigned m = 0; m < modes.aModeSens.size(); ++m) {
      SCOPED_TRACE(::testing::Message() << "plank " << modes.aPlankMode[m].first << " mode "
                                        << modes.aPlankMode[m].second);
      ASSERT_TRUE(aIsRate[m]);
      const CSimulationSensitivity b = fixture::ResidualRate(scene, modes.aModeSens[m]);
      // A mode that leaves the equilibrium equations undisturbed has a zero right-hand side, so a
      // relative residual has nothing to be measured against. Such a mode also skips the
      // comparison with the re-solved rate.
      if (fixture::MaxPlank(b) == 0 && fixture::MaxJoint(b) == 0) continue;
      // This checks that the linear system was solved accurately; the next check tests whether
      // that system describes how the equilibrium really moves, hence its much looser tolerances.
      EXPECT_LE(fixture::RelativeResidual(scene, b, aSimSens[m]), 1e-12);
      EXPECT_TRUE(fixture::RatesNear(aSimSens[m], fixture::ReSolvedRate(scene, modes.aModeSens[m]), c.rtol_plank,
                                     c.rtol_joint));
    }
  }
}

TEST(JointMomentGradient, RatesEqualTheOneModeSensitivitySolve) {
  for (const CDesignCase& d : kDesigns) {
    const CJointedRigidBody jrb = Solved(d);
    const fixtures::CAliveModes modes = fixtures::AliveModes(jrb);
    std::vector<double> aGrad;
    std::vector<CSimulationSensitivity> aSimSens;
    ASSERT_TRUE(Gradient(aGrad, aSimSens, modes, jrb));
    ASSERT_EQ(aSimSens.size(), modes.aModeSens.size());
    for (unsigned m = 0; m < aSimSens.size(); ++m) {
      CSimulationSensitivity one;
      ASSERT_TRUE(jrb.GetSensitivityMove(one, modes.aModeSens[m]));
      for (unsigned j = 0; j < jrb.aFix.size(); ++j) {
        // A length of exactly 0 asks for identical numbers, not close ones: solving all modes
        // together must give what solving one alone gives. A NaN in either result fails too, since
        // it equals nothing.
        EXPECT_EQ((one.aJointLM[j].second - aSimSens[m].aJointLM[j].second).Length(), 0) << d.name << " " << m;
      }
      for (unsigned i = 0; i < jrb.aRI.size(); ++i) {
        EXPECT_EQ((one.aPlankPR[i].first - aSimSens[m].aPlankPR[i].first).Length(), 0) << d.name << " " << m;
      }
    }
  }
}

TEST(JointMomentGradient, MatchesCentralDifferencesOfReSolvedEquilibria) {
  const double delta = 1e-4;
  for (const CDesignCase& d : kDesigns) {
    const CJointedRigidBody jrb = Solved(d);
    // Without noticeable moments the gradients would all be near zero and the comparison below
    // would pass whatever the code computed.
    ASSERT_GT(MomentEnergy(jrb), 1e-5) << d.name;
    const fixtures::CAliveModes modes = fixtures::AliveModes(jrb);
    std::vector<double> aGrad;
    std::vector<CSimulationSensitivity> aSimSens;
    ASSERT_TRUE(Gradient(aGrad, aSimSens, modes, jrb));
    double gmax = 0;
    // The largest slope sets the tolerance for every mode. A mode with a slope near zero would
    // otherwise be judged against its own rounding and solver noise.
    for (double g : aGrad) gmax = std::max(gmax, std::fabs(g));
    ASSERT_GT(gmax, 1e-3) << d.name;
    for (unsigned m = 0; m < aGrad.size(); ++m) {
      double e[2];
      for (int side = 0; side < 2; ++side) {
        // Each side starts from a fresh copy, so the second move is −delta from the base design
        // and not from the one already moved.
        CJointedRigidBody moved = jrb;
        MoveInitialDesignAnchor(modes.aModeSens[m], side == 0 ? delta : -delta, moved.aRI, moved.aFix, moved.aFP);
        ASSERT_TRUE(fixtures::SolveDesign(moved).is_converged);
        e[side] = MomentEnergy(moved);
      }
      // Central difference, whose error shrinks with delta². Energies 2.0002 and 1.9998 give
      // 0.0004 / 0.0002 = 2.
      const double fd = (e[0] - e[1]) / (2 * delta);
      EXPECT_NEAR(aGrad[m], fd, 2e-3 * gmax) << d.name << " plank " << modes.aPlankMode[m].first << " mode "
                                              << modes.aPlankMode[m].second;
    }
  }
}

TEST(Optimize_GradModes, OneStepLowersTheSquaredJointMomentsAsPredicted) {
  for (const CDesignCase& d : kDesigns) {
    CJointedRigidBody jrb = Solved(d);
    const double e0 = MomentEnergy(jrb);
    const fixtures::CAliveModes modes = fixtures::AliveModes(jrb);
    std::vector<double> aGrad;
    std::vector<CSimulationSensitivity> aSimSens;
    ASSERT_TRUE(Gradient(aGrad, aSimSens, modes, jrb));
    // Moving each mode by −step times its slope lowers the energy by step·gg to first order.
    // Slopes 3 and 4 give gg = 25 and, at step 3e-4, a drop of 0.0075. The slopes must be taken
    // before the step changes the design.
    double gg = 0;
    for (double g : aGrad) gg += g * g;
    const double step = 3e-4;
    ASSERT_TRUE(Step(jrb, step)) << d.name;
    // The state left is the first-order prediction; re-solving it moves the multipliers little.
    const CJointedRigidBody predicted = jrb;
    ASSERT_TRUE(fixtures::SolveDesign(jrb).is_converged);
    const double e1 = MomentEnergy(jrb);
    EXPECT_LT(e1, e0) << d.name;
    EXPECT_NEAR((e0 - e1) / (step * gg), 1, 0.05) << d.name;
    // Measured against the drop, not the energy itself: multipliers left at their old values would
    // miss by the whole drop, twenty times what is allowed.
    EXPECT_LT(std::fabs(MomentEnergy(predicted) - e1), 0.05 * (e0 - e1)) << d.name;
  }
}

TEST(Optimize_GradModes, DesignWithoutJointsOnlyGetsItsAnchorsReset) {
  CJointedRigidBody jrb = fixtures::MakeBoardOnEdge(0.3);
  // A position far from the corners, so an anchor that was reset can be told from one left alone.
  for (CFrictionPoint& cp : jrb.aFP[0].aCP) cp.anchor = CVector3D(9, 9, 9);
  const CJointedRigidBody before = jrb;
  ASSERT_TRUE(Step(jrb, 1e-5));
  CJointedRigidBody solved = before;
  ASSERT_TRUE(fixtures::SolveDesign(solved).is_converged);
  const CCorpel_Ini& ini = jrb.aRI[0];
  for (unsigned ic = 0; ic < 4; ++ic) {
    const CFrictionPoint& cp = jrb.aFP[0].aCP[ic];
    const CVector3D corner = ini.GetInitialPosition(jrb.aFP[0].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]));
    EXPECT_EQ(cp.anchor, cp.contact ? corner : CVector3D(9, 9, 9)) << ic;
    // Anchors were checked just above, so they are copied across to keep them out of the model
    // comparison.
    solved.aFP[0].aCP[ic].anchor = cp.anchor;
  }
  // The state is the equilibrium the step solved (its anchors were the old ones).
  // Turning by a zero rotation rounds the stored rotation vector in its last bit.
  EXPECT_EQ(fixtures::DiffModels(jrb, solved, 1e-15), "");
  // Shows that the match above is not merely between two boards that never moved.
  EXPECT_GT(jrb.aRD[0].disp.Length(), 1e-6);
}

TEST(Optimize_GradModes, SolveThatFailsLeavesTheDesign) {
  // A board floating above the floor with nothing to hold it has no equilibrium.
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  jrb.AddRigidBody_Box(0.4, 0.3, jrb.thickness, jrb.rho, CVector3D(0, 2, 0), fixture::LyingFlat());
  const CJointedRigidBody before = jrb;
  std::string why;
  EXPECT_FALSE(Step(jrb, 1e-5, why));
  EXPECT_EQ(why, "the design's equilibrium cannot be solved");
  // A failed solve may leave its last iterate in the state, so the state is put back first and the
  // comparison covers the rest of the model. A refused step, tested next, must preserve the state
  // as well.
  jrb.aRD = before.aRD;
  jrb.aJFixForce = before.aJFixForce;
  EXPECT_EQ(fixtures::DiffModels(jrb, before, 0), "");
}

TEST(Optimize_GradModes, StepThatWouldTakeTheDesignApartIsNotTaken) {
  // Heavy loads give joint moments whose gradient throws the design far: the step is refused and
  // design and state stay bit for bit; a short enough step on the same design is taken.
  const struct {
    const char* name;
    CJointedRigidBody design;
    double step;
    const char* why;  // empty: taken
  } cases[] = {
      {"bench", fixtures::MakeHeavyBench(), 1e-5, "joint 1 would leave its planks"},
      {"bench, short step", fixtures::MakeHeavyBench(), 1e-6, ""},
      {"table", fixtures::MakeHeavyTable(), 1e-5, "plank 1 would get a length at or below zero"},
      {"table, short step", fixtures::MakeHeavyTable(), 1e-9, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CJointedRigidBody jrb = c.design;
    // The filler text proves that why is written in every case, including being emptied when the
    // step is taken.
    std::string why = "not said";
    EXPECT_EQ(Step(jrb, c.step, why), *c.why == '\0');
    EXPECT_EQ(why, c.why);
    if (*c.why != '\0') {
      EXPECT_EQ(fixtures::DiffModels(jrb, c.design, 0), "");
      continue;
    }
    // Even the 1e-9 step must change something; otherwise a step that did nothing would count as
    // taken.
    EXPECT_NE(fixtures::DiffModels(jrb, c.design, 0), "");
    for (unsigned ifix = 0; ifix < jrb.aFix.size(); ++ifix) {
      EXPECT_TRUE(CheckJointInside(ifix, jrb.aRI, jrb.aFix, jrb.aFixDir)) << ifix;
    }
  }
}

TEST(GetBendingInvariantModes, SolvesAndReturnsNoMode) {
  for (bool face_to_face : {false, true}) {
    CJointedRigidBody jrb = fixtures::MakeSmallShelf();
    if (face_to_face) jrb.aFixDir[1].second = 5;
    // Three entries go in so that an empty result shows the list was cleared, not just left
    // untouched.
    std::vector<CDesignSensitivity> modes(3);
    GetBendingInvariantModes(modes, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aExtForce,
                             jrb.gravity, jrb.contact_prop, jrb.aFP);
    EXPECT_TRUE(modes.empty());
    CJointedRigidBody again = jrb;
    // One iteration is enough only when starting from an equilibrium, so this shows that the call
    // left the solved state in jrb.
    EXPECT_EQ(fixtures::SolveDesign(again).nitr, 1u);
  }
}

}  // namespace
