// The evaluation function of a solved design, its derivative by one design parameter against
// re-solved finite differences, the optimisers lowering it, and the hinge-moment rates file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/geometry.h"
#include "fixtures/guidance_fixtures.h"
#include "fixtures/scratch_folder.h"
#include "furniture/furniture.h"
#include "furniture/joint_connectivity.h"
#include "guidance/furniture_optimizer.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

// Builds the body list that GetEvaluationFunction takes by slicing: the design half comes from
// aRI, the current state from aRD, index by index. The list gets its length from aRI, so aRD must
// hold at least as many entries.
std::vector<CRigidBody3D> Bodies(const CJointedRigidBody& jrb) {
  std::vector<CRigidBody3D> aRB(jrb.aRI.size());
  for (unsigned i = 0; i < aRB.size(); ++i) {
    // The casts pick one base class of CRigidBody3D at a time, so each assignment fills its own
    // half and leaves the other alone.
    static_cast<CCorpel_Ini&>(aRB[i]) = jrb.aRI[i];
    static_cast<CCorpel_Def&>(aRB[i]) = jrb.aRD[i];
  }
  return aRB;
}

// Reads E from the model exactly as it stands and solves nothing. Callers that want E at
// equilibrium have to solve first; callers that set multipliers by hand rely on them being used
// untouched.
double Evaluation(const CJointedRigidBody& jrb, double w_c, double w_f) {
  return GetEvaluationFunction(w_c, w_f, Bodies(jrb), jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                               jrb.contact_prop.floor_pos, jrb.contact_prop.floor_normal, jrb.aFP);
}

bool Solve(CJointedRigidBody& jrb) {
  // Works on the model's own members, so state and joint multipliers found by the solver stay in
  // jrb for the next call. A solve that does not converge is reported through the result alone,
  // and the caller has to check it.
  return SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                                jrb.contact_prop, jrb.aFP)
      .is_converged;
}

// E at the equilibrium of the design as it stands, solved from its current state.
double SolvedEvaluation(CJointedRigidBody jrb, double w_c, double w_f) {
  // The model comes in by value, so the solve changes a copy and the caller's state survives.
  // EXPECT rather than ASSERT, because this function returns a value; after a failed solve E is
  // still computed, but the test is already marked as failed.
  EXPECT_TRUE(Solve(jrb));
  return Evaluation(jrb, w_c, w_f);
}

// The anchors of every flagged corner on its design position, as the optimisers leave them.
void AnchorsOnCorners(CJointedRigidBody& jrb) {
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    // A plank-position parameter with step 0 and zero vectors makes this a pure re-placement: no
    // plank moves, the anchors are just put back for the design in aRI. The loop is needed because
    // one call handles the single plank irb.
    RelocateAnchors_JointedRigidBodyContactSystem(jrb.aFP, PARAM_PLANK_POS, irb, 0, ANCHOR_INITIAL,
                                                  std::make_pair(CVector3D(), CVector3D()), 0, jrb.aRI, jrb.aRD,
                                                  jrb.contact_prop.floor_normal);
  }
}

// A design solved with its anchors on its corners.
CJointedRigidBody Settled(CJointedRigidBody jrb) {
  // The anchors go first, since the equilibrium depends on where they are. Solving before moving
  // them would leave a state that does not belong to the anchors the test then works with.
  AnchorsOnCorners(jrb);
  EXPECT_TRUE(Solve(jrb));
  return jrb;
}

// E averaged over the two test load cases (loads on plank 0's centre), each solved alone.
double CaseEvaluation(const CJointedRigidBody& jrb, const CVector3D cases[2], double w_c, double w_f) {
  // Mean of the two cases, each weighted by ½: case values of 4 and 6 give 0.5·4 + 0.5·6 = 5.
  double e = 0;
  for (int c = 0; c < 2; ++c) {
    // A fresh copy per case, so the second solve starts from the caller's state and not from the
    // deformation of the first. assign then drops the loads the model came with, leaving one
    // force.
    CJointedRigidBody one = jrb;
    one.aExtForce.assign(1, CExternalForceOnRigidBody());
    one.aExtForce[0].force = cases[c];
    e += 0.5 * SolvedEvaluation(one, w_c, w_f);
  }
  return e;
}

// ---------------------------------------------------------------------------------------------
// The evaluation function.

// The nailed fin with moment multipliers (0.01, 0.02, 0.03) N·m, cr 1e-5: E_M = 70.
CJointedRigidBody FinWithMoment() {
  // Entries 3 to 5 of lambda are the moment part. E_M is ½·|m|²/cr, here ½·(0.0001 + 0.0004 +
  // 0.0009)/1e-5 = 70. The values are set by hand, so a solve after this call would replace them.
  CJointedRigidBody jrb = fixtures::MakeNailedFin();
  jrb.aJFixForce[0].lambda[3] = 0.01;
  jrb.aJFixForce[0].lambda[4] = 0.02;
  jrb.aJFixForce[0].lambda[5] = 0.03;
  return jrb;
}

// One change to the fin's design together with the unweighted terms it should produce. The test
// multiplies e_c by w_c and e_f by w_f, so one row serves several pairs of weights.
struct CEvalCase {
  const char* name;
  CVector3D joint_shift;  // of the joint point
  double lift;            // of the board's design, m
  double e_c, e_f;        // expected connectivity and floor terms
};
// In the last row the connectivity term is ½·0.002² = 2e-6, and the four corners together give
// 4·½·0.002² = 8e-6.
const CEvalCase kEvalCases[] = {
    {"design as built", CVector3D(), 0, 0, 0},
    // Edge term ½·(0.01² + 0.02²), big-face term ½·0.02².
    {"joint point off both faces", CVector3D(0.01, 0.02, 0), 0, 0.00045, 0},
    // Four flagged corners 0.002 high; the board's face moves 0.002 off the joint.
    {"board lifted", CVector3D(), 0.002, 2e-6, 8e-6},
};

TEST(GetEvaluationFunction, MomentEnergyPlusWeightedConnectivityAndFloorTerms) {
  for (const CEvalCase& c : kEvalCases) {
    // Evaluated without a solve, so the moment energy stays at 70 while the design is shifted.
    // Whatever E gains beyond 70 must come from the two geometric terms.
    CJointedRigidBody jrb = FinWithMoment();
    jrb.aFix[0].pos_joint += c.joint_shift;
    jrb.aRI[0].pos.y += c.lift;
    // The fin's corners are off the floor but not flagged: they never count.
    for (const auto& w : {std::make_pair(0.0, 0.0), std::make_pair(1000.0, 0.0), std::make_pair(1000.0, 10000.0)}) {
      // For the lifted board with weights 1000 and 10000 this expects 70 + 1000·2e-6 + 10000·8e-6
      // = 70.082. The pair (0, 0) shows that the geometric terms vanish without weights.
      EXPECT_NEAR(Evaluation(jrb, w.first, w.second), 70 + w.first * c.e_c + w.second * c.e_f, 1e-10)
          << c.name << " w_c " << w.first << " w_f " << w.second;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The derivative by one parameter against the re-solved evaluation function.

// The shelf made inconsistent, so that every term has a slope: side 0 stands 3 mm too high on its
// flagged corners and joint 0's point lies off its faces.
CJointedRigidBody UnevenShelf() {
  // The design is changed before Settled runs, so the anchors follow the raised corners and the
  // solved state belongs to the uneven design, not to the shelf as built.
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  jrb.aRI[0].pos.y += 0.003;
  jrb.aFix[0].pos_joint += CVector3D(0.004, -0.01, 0.02);
  return Settled(jrb);
}

// Each entry is parameter type, object index and axis. For PARAM_JOINT_POS the index counts
// joints, for the other types planks, so the same number can mean different things in two rows.
const COptimizationDof kDerivativeDofs[] = {
    {PARAM_PLANK_POS, 0, 0}, {PARAM_PLANK_POS, 0, 1}, {PARAM_PLANK_POS, 2, 1}, {PARAM_PLANK_ROT, 0, 2},
    {PARAM_PLANK_ROT, 2, 0}, {PARAM_PLANK_LEN, 0, 0}, {PARAM_PLANK_LEN, 2, 0}, {PARAM_PLANK_LEN, 1, 2},
    {PARAM_JOINT_POS, 0, 1}, {PARAM_JOINT_POS, 1, 0},
};

// E re-solved after the parameter moved by t, anchors put on the moved plank's corners.
double EvaluationMoved(const CJointedRigidBody& base, const COptimizationDof& dof, double t, double w_c, double w_f) {
  CJointedRigidBody jrb = base;
  // The design has to move before the anchors are placed, because the relocation reads the moved
  // planks from aRI as well as the step t.
  MoveInitialConfig_JointedRigidBodyContactSystem(dof.type, dof.iobj, dof.idim, t, jrb.aRI, jrb.aFix);
  // A joint parameter leaves the planks and their corners where they are. Its iobj is a joint
  // index too, which the relocation would take for a plank.
  if (dof.type != PARAM_JOINT_POS) {
    RelocateAnchors_JointedRigidBodyContactSystem(jrb.aFP, dof.type, dof.iobj, dof.idim, ANCHOR_INITIAL,
                                                  std::make_pair(CVector3D(), CVector3D()), t, jrb.aRI, jrb.aRD,
                                                  jrb.contact_prop.floor_normal);
  }
  return SolvedEvaluation(jrb, w_c, w_f);
}

TEST(GetDerivativeEvaluationFunction, MatchesTheReSolvedEvaluationFunction) {
  // Const, so every parameter starts from the same settled state and no iteration can influence
  // the next.
  const CJointedRigidBody jrb = UnevenShelf();
  // With these weights the geometric terms are large enough to matter: one flagged corner 3 mm too
  // high adds ½·0.003²·3e6 = 13.5 to E.
  const double w_c = 2.0e5, w_f = 3.0e6;
  for (const COptimizationDof& dof : kDerivativeDofs) {
    double value = 0, grad = 0;
    CSimulationSensitivity sens;
    ASSERT_TRUE(GetGradEvaluationFunctionAndSens(value, grad, sens, w_c, w_f, dof.type, dof.iobj, dof.idim,
                                                 ANCHOR_INITIAL, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                                 jrb.aFixDir, jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP));
    // Central difference with a full re-solve on each side. The division by 2e-5 magnifies solver
    // error: 1e-7 in each of the two energies can already shift the slope by 0.01, which is the
    // absolute part of the tolerance below.
    const double h = 1.0e-5;
    const double fd = (EvaluationMoved(jrb, dof, h, w_c, w_f) - EvaluationMoved(jrb, dof, -h, w_c, w_f)) / (2 * h);
    EXPECT_NEAR(grad, fd, 1e-3 * std::fabs(fd) + 1e-2)
        << "type " << dof.type << " object " << dof.iobj << " axis " << dof.idim;
  }
}

TEST(GetDerivativeEvaluationFunction, GeometricTermsAreTheDesignGradients) {
  // Without joint moments and with zero equilibrium rates only the connectivity and floor terms
  // remain: the gradients of the joint-connectivity energy and of the corners' floor energy.
  CJointedRigidBody jrb = UnevenShelf();
  // Zero multipliers remove the moment energy from both the derivative and the differenced E, so
  // the comparison concerns geometry alone.
  for (CJoint_Fix_Force& f : jrb.aJFixForce) f.Clear();
  CSimulationSensitivity zero;
  // Sized for three planks and two joints as the shelf has; the function checks both counts
  // against the model.
  zero.Initialize(3, 2);
  // Weights 1 and 2 differ, so swapping the connectivity and floor weights would show up as a
  // wrong slope.
  const auto geometric = [&](const CJointedRigidBody& m) { return Evaluation(m, 1.0, 2.0); };
  for (const COptimizationDof& dof : kDerivativeDofs) {
    const double g = GetDerivativeEvaluationFunction(dof.type, dof.iobj, dof.idim, zero, 1.0, 2.0, jrb.aRI, jrb.aRD,
                                                     jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.contact_prop.floor_pos,
                                                     jrb.contact_prop.floor_normal, jrb.aFP);
    // A smaller step than in the re-solved test is possible here, since no solver error enters the
    // difference. The anchors are not relocated either: the floor term is taken from the design
    // corners, as the lifted-board case above shows.
    const double h = 1.0e-6;
    CJointedRigidBody p = jrb, m = jrb;
    MoveInitialConfig_JointedRigidBodyContactSystem(dof.type, dof.iobj, dof.idim, h, p.aRI, p.aFix);
    MoveInitialConfig_JointedRigidBodyContactSystem(dof.type, dof.iobj, dof.idim, -h, m.aRI, m.aFix);
    EXPECT_NEAR(g, (geometric(p) - geometric(m)) / (2 * h), 1e-8)
        << "type " << dof.type << " object " << dof.iobj << " axis " << dof.idim;
  }
}

TEST(GetDerivativeEvaluationFunction, NoMomentNoSlopeWithoutWeights) {
  // The fin stands centred on its board: the solved joint carries no moment.
  CJointedRigidBody jrb = Settled(fixtures::MakeNailedFin());
  // The moment energy's slope is m·dm/cr, so with m at zero it vanishes whatever the rates dm are.
  // This check confirms that premise before the gradients are looked at.
  for (int k = 3; k < 6; ++k) EXPECT_NEAR(jrb.aJFixForce[0].lambda[k], 0, 1e-9);
  for (const COptimizationDof& dof : fixtures::WithJointDofs(fixtures::PlankDofs(0, 2), 1)) {
    // grad starts at 1 so that a call which never writes it cannot pass as a zero slope.
    double value = 0, grad = 1;
    CSimulationSensitivity sens;
    ASSERT_TRUE(GetGradEvaluationFunctionAndSens(value, grad, sens, 0, 0, dof.type, dof.iobj, dof.idim,
                                                 ANCHOR_INITIAL, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                                 jrb.aFixDir, jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP));
    EXPECT_NEAR(grad, 0, 1e-6) << "type " << dof.type << " object " << dof.iobj << " axis " << dof.idim;
  }
}

TEST(GetDerivativeEvaluationFunctionDeathTest, PreconditionsInOrder) {
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  CSimulationSensitivity sens;
  sens.Initialize(3, 2);
  // Takes just the axis and the rates, the two inputs the checks below spoil. Every other argument
  // stays valid, so a death can be traced to the one that was changed.
  const auto call = [&](unsigned idim, const CSimulationSensitivity& s) {
    GetDerivativeEvaluationFunction(PARAM_PLANK_POS, 0, idim, s, 0, 0, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                    jrb.aFixDir, jrb.contact_prop.floor_pos, jrb.contact_prop.floor_normal, jrb.aFP);
  };
  // Each call breaks a single precondition, and the pattern names the checked expression.
  // EXPECT_DEATH reads the pattern as a regular expression, hence the escaped brackets further
  // down; renaming a variable in the checked expression breaks the match.
  EXPECT_DEATH(call(3, sens), "idim_s < 3");
  CSimulationSensitivity short_planks;
  short_planks.Initialize(2, 2);
  EXPECT_DEATH(call(0, short_planks), "aSensPR.size\\(\\) == aRI.size\\(\\)");
  CSimulationSensitivity short_joints;
  // Three planks are correct here, so the plank check passes and the joint check is the one that
  // is reached.
  short_joints.Initialize(3, 1);
  EXPECT_DEATH(call(0, short_joints), "aSensLM.size\\(\\) == aFix.size\\(\\)");
}

// ---------------------------------------------------------------------------------------------
// The optimisers.

// Planks' centres along x, the board's length and thickness, and both sides' thicknesses.
const std::vector<COptimizationDof> kShelfDofs = {{PARAM_PLANK_POS, 0, 0}, {PARAM_PLANK_POS, 1, 0},
                                                  {PARAM_PLANK_LEN, 2, 0}, {PARAM_PLANK_LEN, 2, 2},
                                                  {PARAM_PLANK_LEN, 0, 2}, {PARAM_PLANK_LEN, 1, 2}};

TEST(OptimizeEvalFunc_Grad, OneStepDownTheSlopeOfOneParameter) {
  const struct {
    const char* name;
    COptimizationDof dof;
  } cases[] = {{"board thickness", {PARAM_PLANK_LEN, 2, 2}}, {"side 0 along x", {PARAM_PLANK_POS, 0, 0}},
               {"side 0 turned", {PARAM_PLANK_ROT, 0, 2}}};
  // Solved once and shared by the cases, so that all of them are measured against the same e0.
  // Each case then works on its own copy.
  const CJointedRigidBody base = Settled(fixtures::MakeSmallShelf());
  const double e0 = SolvedEvaluation(base, 0, 0);
  for (const auto& c : cases) {
    CJointedRigidBody jrb = base;
    double value = 0, grad = 0;
    CSimulationSensitivity sens;
    ASSERT_TRUE(GetGradEvaluationFunctionAndSens(value, grad, sens, 0, 0, c.dof.type, c.dof.iobj, c.dof.idim,
                                                 ANCHOR_INITIAL, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                                 jrb.aFixDir, jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP));
    // A slope near zero would make alpha blow up in the next division, and the final comparison
    // with e0 would then say nothing.
    ASSERT_GT(std::fabs(grad), 1.0) << c.name;
    // The move is alpha·|grad|, so the size of the slope cancels: with grad = -50, alpha is 2e-5
    // and the parameter moves by +0.001, against the slope.
    const double alpha = 1.0e-3 / std::fabs(grad);  // a 1 mm (or 1 mrad) step
    ASSERT_TRUE(OptimizeEvalFunc_Grad(jrb, c.dof.type, c.dof.iobj, c.dof.idim, 0, 0, alpha, ANCHOR_INITIAL)) << c.name;
    CJointedRigidBody expect = base;
    // Rebuilds the expected design independently: the base moved by -alpha·grad along the same
    // parameter, to be compared with what the optimiser left behind.
    MoveInitialConfig_JointedRigidBodyContactSystem(c.dof.type, c.dof.iobj, c.dof.idim, -alpha * grad, expect.aRI,
                                                    expect.aFix);
    for (unsigned irb = 0; irb < 3; ++irb) {
      ExpectVecNear(jrb.aRI[irb].pos, expect.aRI[irb].pos, 1e-15);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(jrb.aRI[irb].len[k], expect.aRI[irb].len[k], 1e-15) << c.name;
    }
    // The state moved to first order along the parameter's rates, and the re-solved E went down.
    MoveCurrentDeform(sens, -alpha * grad, expect.aRD, expect.aJFixForce);
    for (unsigned j = 0; j < 2; ++j) {
      // Compared exactly, not within a tolerance: the optimiser must have applied the same rates
      // with the same step, in the same arithmetic, to the same multipliers.
      for (int k = 0; k < 6; ++k) EXPECT_EQ(jrb.aJFixForce[j].lambda[k], expect.aJFixForce[j].lambda[k]) << c.name;
    }
    // The first-order state after a step is not itself an equilibrium, so E is compared with e0
    // only after a new solve, done on a copy.
    CJointedRigidBody solved = jrb;
    ASSERT_TRUE(Solve(solved));
    EXPECT_LT(Evaluation(solved, 0, 0), e0) << c.name;
  }
}

TEST(OptimizeEvalFunc_Grad, JointParameterMovesOnlyItsJoint) {
  // Three nail groups under the fin, one plank fewer than joints: joint 2 has no plank of its index.
  CJointedRigidBody jrb = fixtures::MakeNailedFin();
  // Joint 0 comes with the fixture, so these two become joints 1 and 2. With two planks, index 2
  // is valid for joints but lies past the end of the plank list.
  for (double x : {-0.15, 0.15}) {
    jrb.AddFixJoint(0, 1, 4, 3, CVector3D(x, 0.006, 0), CVector3D(1, 0, 0), CVector3D(0, 1, 0), CVector3D(0, 0, 1),
                    jrb.joint_ct, jrb.joint_cr);
  }
  // The off-centre load puts moments into the joints. Without moments and with zero weights the
  // slope would be zero, and the joint would not move.
  jrb.AddExternalForce(1, CVector3D(0.1, 0.1, 0), CVector3D(-5, -5, 0));
  jrb = Settled(jrb);
  const CJointedRigidBody before = jrb;
  ASSERT_TRUE(OptimizeEvalFunc_Grad(jrb, PARAM_JOINT_POS, 2, 0, 0, 0, 1.0e-6, ANCHOR_INITIAL));
  EXPECT_NE(jrb.aFix[2].pos_joint.x, before.aFix[2].pos_joint.x);
  for (unsigned irb = 0; irb < 2; ++irb) {
    // Tolerance 0: planks and anchors may not change by even a rounding error, which would betray
    // a joint step that also touched plank data.
    ExpectVecNear(jrb.aRI[irb].pos, before.aRI[irb].pos, 0);
    for (unsigned ic = 0; ic < 4; ++ic) ExpectVecNear(jrb.aFP[irb].aCP[ic].anchor, before.aFP[irb].aCP[ic].anchor, 0);
  }
  ExpectVecNear(jrb.aFix[0].pos_joint, before.aFix[0].pos_joint, 0);
}

TEST(ItrOptimizeEvalFunc_Grad, TenStepsLowerTheEvaluationFunction) {
  CJointedRigidBody jrb = Settled(fixtures::MakeSmallShelf());
  const double w_c = 1.0e4, w_f = 1.0e4;
  const double e0 = SolvedEvaluation(jrb, w_c, w_f);
  testing::internal::CaptureStdout();
  const bool ok = ItrOptimizeEvalFunc_Grad(jrb, 1.0e-8, kShelfDofs, w_c, w_f);
  // The captured text is fetched before any ASSERT can leave the test, because GoogleTest allows
  // one stdout capture at a time and a capture left open would disturb later tests.
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << out;
  // 48 characters cover exactly the header: 22 signs and a line break make 23, the name and its
  // line break 25.
  EXPECT_EQ(out.substr(0, 48), "######################\nItrOptimizeEvalFunc_Grad\n");
  const double e1 = SolvedEvaluation(jrb, w_c, w_f);
  // Asks for a drop of more than 10 %, so a decrease within solver accuracy does not count. E is
  // re-solved on a copy, as it was for e0.
  EXPECT_LT(e1, 0.9 * e0);
}

TEST(ItrOptimizeEvalFunc_GradMultDir, TenStepsLowerTheMeanOfTheTwoLoadCases) {
  // The optimiser takes no loads as arguments; this pair serves to rate the design before and
  // after. The two forces mirror each other in x, so a gain in one direction cannot hide a larger
  // loss in the other.
  const CVector3D cases[2] = {CVector3D(-3, -6, 0), CVector3D(3, -6, 0)};
  CJointedRigidBody jrb = Settled(fixtures::MakeSmallShelf());
  const double e0 = CaseEvaluation(jrb, cases, 0, 0);
  testing::internal::CaptureStdout();
  const bool ok = ItrOptimizeEvalFunc_GradMultDir(jrb, 1.0e-8, kShelfDofs, 0, 0);
  const std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(ok) << out;
  EXPECT_EQ(out.substr(0, 48), "######################\nItrOptimizeEvalFunc_Grad\n");  // the single-case header
  EXPECT_LT(CaseEvaluation(jrb, cases, 0, 0), 0.98 * e0);
}

// d of a joint's edge-face centre from its big face's plane.
double JointGap(const CJointedRigidBody& jrb, unsigned j) {
  const CPlankFace big = GetPlankFace(jrb.aRI[jrb.aFix[j].irb0], jrb.aFixDir[j].first);
  const CPlankFace edge = GetPlankFace(jrb.aRI[jrb.aFix[j].irb1], jrb.aFixDir[j].second);
  // Signed distance along the big face's normal, positive on the side the normal points to.
  // Sliding the edge face within the plane leaves it unchanged, so zero means contact with the
  // plane, not a particular place on it.
  return Com::Dot(big.N, edge.Fc - big.Fc);
}

TEST(OptimizeEvalFunc_GradPrj, ProjectedStepLowersTheMomentsAndKeepsTheJoints) {
  CJointedRigidBody jrb = Settled(fixtures::MakeSmallShelf());
  // Nine parameters for each of the three planks and three for each of the two joints, 33 in all.
  // The joints' axes must all be there, or the projected optimisers refuse to run.
  const std::vector<COptimizationDof> aDof = fixtures::WithJointDofs(fixtures::PlankDofs(0, 3), 2);
  const double e0 = SolvedEvaluation(jrb, 0, 0);
  ASSERT_TRUE(OptimizeEvalFunc_GradPrj(jrb, 1.0e-7, aDof));
  const double e1 = SolvedEvaluation(jrb, 0, 0);
  EXPECT_LT(e1, e0);
  // A decrease of more than 1 % is required, which rounding or solver error could not fake.
  EXPECT_GT(e0 - e1, 0.01 * e0);
  for (unsigned j = 0; j < 2; ++j) {
    EXPECT_LT(std::fabs(JointGap(jrb, j)), 1e-5) << j;
    // The joint point has to sit on the centre of the edge face it nails. Plank 2 is the board,
    // the edge-side plank of both joints, which is why its index is fixed here.
    ExpectVecNear(jrb.aFix[j].pos_joint, GetPlankFace(jrb.aRI[2], jrb.aFixDir[j].second).Fc, 1e-15);
  }
}

TEST(OptimizeEvalFunc_GradMultDirPrj, ProjectedStepLowersTheMeanOfTheTwoLoadCases) {
  // Far larger loads than in the unprojected two-case test. The rating of this optimiser's result
  // depends on them, so the two pairs are not interchangeable.
  const CVector3D cases[2] = {CVector3D(-100, -300, 0), CVector3D(100, -300, 0)};
  CJointedRigidBody jrb = Settled(fixtures::MakeSmallTable());
  const std::vector<COptimizationDof> aDof = fixtures::WithJointDofs(fixtures::PlankDofs(0, 5), 4);
  const double w_c = 1.0e3, w_f = 1.0e3;
  const double e0 = CaseEvaluation(jrb, cases, w_c, w_f);
  ASSERT_TRUE(OptimizeEvalFunc_GradMultDirPrj(jrb, 1.0e-10, aDof, w_c, w_f));
  const double e1 = CaseEvaluation(jrb, cases, w_c, w_f);
  EXPECT_LT(e1, e0);
  // The step may change every plank, yet each edge face must stay within 0.01 mm of the plane it
  // is nailed to.
  for (unsigned j = 0; j < 4; ++j) EXPECT_LT(std::fabs(JointGap(jrb, j)), 1e-5) << j;
}

TEST(OptimizeEvalFunc_GradPrj, DesignWithoutMomentsStaysWhereItIs) {
  CJointedRigidBody jrb = Settled(fixtures::MakeNailedFin());
  const CJointedRigidBody before = jrb;
  // A step length of 1.0, against 1e-7 in the shelf test, makes the check strict: a slope left
  // over by mistake would move the design well beyond the 1e-9 allowed below.
  ASSERT_TRUE(OptimizeEvalFunc_GradPrj(jrb, 1.0, fixtures::WithJointDofs(fixtures::PlankDofs(0, 2), 1)));
  for (unsigned irb = 0; irb < 2; ++irb) {
    ExpectVecNear(jrb.aRI[irb].pos, before.aRI[irb].pos, 1e-9);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(jrb.aRI[irb].len[k], before.aRI[irb].len[k], 1e-9);
  }
}

TEST(ProjectedOptimizers, JointsNotFreeAreRefusedWithTheModelUnchanged) {
  const CJointedRigidBody base = Settled(fixtures::MakeSmallShelf());
  // Joint 0 is free, joint 1 lacks its axis 1.
  std::vector<COptimizationDof> aDof = fixtures::WithJointDofs(fixtures::PlankDofs(0, 3), 1);
  // Axes 0 and 2 of joint 1 are listed and axis 1 is left out, so a check that merely looks for
  // some entry of each joint would not notice the gap.
  aDof.push_back(COptimizationDof{PARAM_JOINT_POS, 1, 0});
  aDof.push_back(COptimizationDof{PARAM_JOINT_POS, 1, 2});
  for (int which = 0; which < 2; ++which) {
    CJointedRigidBody jrb = base;
    testing::internal::CaptureStdout();
    const bool ok = which == 0 ? OptimizeEvalFunc_GradPrj(jrb, 1e-7, aDof)
                               : OptimizeEvalFunc_GradMultDirPrj(jrb, 1e-7, aDof, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "joint should be free\n");
    EXPECT_FALSE(ok);
    // Compares the whole model with tolerance 0, state included: the refusal has to come before
    // anything is solved or moved.
    EXPECT_EQ(fixtures::DiffModels(jrb, base, 0), "");
  }
}

// The design part of a model: what no refused optimiser step may change.
std::string DesignDiff(const CJointedRigidBody& a, const CJointedRigidBody& b) {
  // Sizes are compared first because the loops below index both models by the length of a.
  if (a.aRI.size() != b.aRI.size() || a.aFix.size() != b.aFix.size()) return "sizes";
  for (unsigned i = 0; i < a.aRI.size(); ++i) {
    const CCorpel_Ini &p = a.aRI[i], &q = b.aRI[i];
    for (int k = 0; k < 3; ++k) {
      // Exact comparison, and the text returned names the first plank or joint that differs, so a
      // failing test shows where. An empty string means equal designs. State and multipliers are
      // left out, since a solve that fails may have altered them.
      if (p.len[k] != q.len[k] || p.crv[k] != q.crv[k]) return "plank " + std::to_string(i);
    }
    if (!(p.pos == q.pos) || p.mass != q.mass) return "plank " + std::to_string(i);
  }
  for (unsigned j = 0; j < a.aFix.size(); ++j) {
    if (!(a.aFix[j].pos_joint == b.aFix[j].pos_joint)) return "joint " + std::to_string(j);
  }
  return "";
}

TEST(Optimizers, FailedSolvesAndMissingPlanksStopWithALineAndTakeNoStep) {
  // A board held by nothing above the shelf: no equilibrium.
  CJointedRigidBody floating = fixtures::MakeSmallShelf();
  // This becomes plank 3, two metres up and without a joint. Gravity acts on it with nothing to
  // balance it, so the solver cannot converge.
  floating.AddRigidBody_Box(0.4, 0.3, floating.thickness, floating.rho, CVector3D(0, 2, 0), fixture::LyingFlat());
  const std::vector<COptimizationDof> aDof = fixtures::WithJointDofs(fixtures::PlankDofs(0, 4), 2);
  // run gets the model by reference and changes it in place, so the loop can inspect afterwards
  // what a refused call left behind.
  struct CStopCase {
    const char* name;
    CJointedRigidBody jrb;
    std::function<bool(CJointedRigidBody&)> run;
    const char* last_line;
  };
  // The step lengths of 1.0 make a step taken by mistake large enough to be seen in DesignDiff.
  // The last two cases use an empty model, with no plank 0 that could carry the test loads.
  CStopCase cases[] = {
      {"projected", floating, [&](CJointedRigidBody& m) { return OptimizeEvalFunc_GradPrj(m, 1.0, aDof); },
       "OptimizeEvalFunc_GradPrj: the equilibrium does not converge"},
      {"projected, two cases", floating,
       [&](CJointedRigidBody& m) { return OptimizeEvalFunc_GradMultDirPrj(m, 1.0, aDof, 0, 0); },
       "OptimizeEvalFunc_GradMultDirPrj: a test load case has no equilibrium or no rates"},
      {"two cases without a plank", CJointedRigidBody(),
       [](CJointedRigidBody& m) { return ItrOptimizeEvalFunc_GradMultDir(m, 1.0, {}, 0, 0); },
       "ItrOptimizeEvalFunc_GradMultDir: no plank to put the test loads on"},
      {"projected, two cases, without a plank", CJointedRigidBody(),
       [](CJointedRigidBody& m) { return OptimizeEvalFunc_GradMultDirPrj(m, 1.0, {}, 0, 0); },
       "OptimizeEvalFunc_GradMultDirPrj: no plank to put the test loads on"},
  };
  for (CStopCase& c : cases) {
    const CJointedRigidBody before = c.jrb;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.run(c.jrb)) << c.name;
    const std::string out = testing::internal::GetCapturedStdout();
    // Cuts out the last line. The search starts before the final line break: for "a\nbc\n" it
    // finds position 1 and yields "bc\n". With a single line rfind gives npos, and npos + 1 wraps
    // to 0, so the whole text is compared.
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1), std::string(c.last_line) + "\n") << c.name;
    EXPECT_EQ(DesignDiff(c.jrb, before), "") << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// The hinge-moment rates and "sens_bend.m".

class PrintJointBendForceSensitivtyTest : public fixtures::ScratchFolder {};

// Numbers of a file written as "A=[ v v ; v v ; ];".
std::vector<double> MatrixValues(const std::string& text) {
  // Blanks out the punctuation and reads what remains: "A=[ 1 2 ; 3 4 ; ];" gives 1, 2, 3, 4, row
  // after row. The row length is lost, and reading stops at the first token that is no number, so
  // callers check the count before they index.
  std::vector<double> v;
  std::string body = text;
  for (char& ch : body) {
    if (ch == '[' || ch == ']' || ch == ';' || ch == '=' || ch == 'A') ch = ' ';
  }
  std::istringstream in(body);
  double x;
  while (in >> x) v.push_back(x);
  return v;
}

TEST_F(PrintJointBendForceSensitivtyTest, ModelWithoutJointsWritesAnEmptyMatrix) {
  CJointedRigidBody jrb = fixtures::MakeBoardOnEdge(0.3);
  const std::string path = ScratchPath("sens_bend.m");
  testing::internal::CaptureStdout();
  // One plank offers nine parameters, but rows belong to joints: with no joint the matrix has no
  // rows, and this still counts as success.
  EXPECT_TRUE(PrintJointBendForceSensitivty(jrb, fixtures::PlankDofs(0, 1), path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "%%%%%%%%%%%%%%%%%%%%%%%\nJointBendingForceSensitivity\n");
  EXPECT_EQ(fixtures::ReadText(path), "A=[ ];");
}

TEST_F(PrintJointBendForceSensitivtyTest, RowsAreTheHingeMomentRatesOfTheJoints) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  // The anchors are placed but nothing is solved: the function under test finds the equilibrium
  // itself.
  AnchorsOnCorners(jrb);
  const std::vector<COptimizationDof> aDof = {
      {PARAM_PLANK_LEN, 2, 2}, {PARAM_PLANK_POS, 0, 0}, {PARAM_JOINT_POS, 1, 1}};
  const std::string path = ScratchPath("sens_bend.m");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(PrintJointBendForceSensitivty(jrb, aDof, path));
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string text = fixtures::ReadText(path);
  ASSERT_EQ(text.substr(0, 4), "A=[ ");
  ASSERT_EQ(text.substr(text.size() - 2), "];");
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const std::vector<double> S = MatrixValues(text);
  // Two joints by three parameters, stored row by row: the rate of joint k by parameter j is S[k *
  // 3 + j], so joint 1 and parameter 2 is S[5].
  ASSERT_EQ(S.size(), 6u);
  // Each rate against the re-solved hinge moment Q = m·H of the moved design, H held fixed.
  for (unsigned k = 0; k < 2; ++k) {
    // Taken from the unmoved design and from the edge-side plank irb1. Q below uses the same H for
    // both steps, so the difference measures the change of the moment and not a turn of the axis.
    const CVector3D H = GetJointHingeAxis(jrb.aRI[jrb.aFix[k].irb1], jrb.aFixDir[k].second);
    for (unsigned j = 0; j < 3; ++j) {
      const auto Q = [&](double t) {
        // Each evaluation starts from a fresh copy, so the forward and the backward step do not
        // build on each other.
        CJointedRigidBody m = jrb;
        MoveInitialConfig_JointedRigidBodyContactSystem(aDof[j].type, aDof[j].iobj, aDof[j].idim, t, m.aRI, m.aFix);
        if (aDof[j].type != PARAM_JOINT_POS) {
          RelocateAnchors_JointedRigidBodyContactSystem(m.aFP, aDof[j].type, aDof[j].iobj, aDof[j].idim,
                                                        ANCHOR_INITIAL, std::make_pair(CVector3D(), CVector3D()), t,
                                                        m.aRI, m.aRD, m.contact_prop.floor_normal);
        }
        EXPECT_TRUE(Solve(m));
        const double* l = m.aJFixForce[k].lambda;
        return Com::Dot(CVector3D(l[3], l[4], l[5]), H);
      };
      const double h = 1.0e-5;
      // The plank step relocates the anchors as well, so the rates are compared with a design
      // whose corners still sit on their anchors.
      const double fd = (Q(h) - Q(-h)) / (2 * h);
      EXPECT_NEAR(S[k * 3 + j], fd, 2e-3 * std::fabs(fd) + 2e-6) << "joint " << k << " parameter " << j;
    }
  }
  // One printed line per entry: joint, parameter, rate.
  std::istringstream lines(out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "%%%%%%%%%%%%%%%%%%%%%%%");
  std::getline(lines, line);
  EXPECT_EQ(line, "JointBendingForceSensitivity");
  for (unsigned k = 0; k < 2; ++k) {
    for (unsigned j = 0; j < 3; ++j) {
      ASSERT_TRUE(std::getline(lines, line));
      // 9 is neither a joint nor a parameter index here, so an index left unread does not match by
      // accident.
      unsigned kk = 9, jj = 9;
      double v = 0;
      std::istringstream in(line);
      in >> kk >> jj >> v;
      EXPECT_EQ(kk, k);
      EXPECT_EQ(jj, j);
      EXPECT_NEAR(v, S[k * 3 + j], 1e-5 * std::fabs(v) + 1e-6);  // six digits printed
    }
  }
}

TEST_F(PrintJointBendForceSensitivtyTest, FaceToFaceJointHasNoHingeAndZeroRates) {
  CJointedRigidBody jrb = fixtures::MakeNailedFin();
  jrb.AddExternalForce(1, CVector3D(0.1, 0.05, 0), CVector3D(-5, -5, 0));
  // Becomes joint 1, nailed to face 5 of the fin where the nail groups above use face 3. Having no
  // hinge axis, it has nothing to project its moment on.
  jrb.AddFixJoint(0, 1, 4, 5, CVector3D(0, 0.006, 0), CVector3D(1, 0, 0), CVector3D(0, 1, 0), CVector3D(0, 0, 1),
                  jrb.joint_ct, jrb.joint_cr);
  AnchorsOnCorners(jrb);
  const std::string path = ScratchPath("sens_bend.m");
  testing::internal::CaptureStdout();
  ASSERT_TRUE(PrintJointBendForceSensitivty(jrb, fixtures::PlankDofs(1, 1), path));
  testing::internal::GetCapturedStdout();
  const std::vector<double> S = MatrixValues(fixtures::ReadText(path));
  ASSERT_EQ(S.size(), 18u);
  double first = 0;
  for (unsigned j = 0; j < 9; ++j) {
    first += std::fabs(S[j]);
    // The second row starts at entry 9, after the nine parameters of plank 1 for joint 0. The
    // zeros are exact, not merely small.
    EXPECT_EQ(S[9 + j], 0) << j;
  }
  // Guards the test against passing emptily: if all rates were zero the loop above would be
  // satisfied too. The off-centre load gives joint 0 moments that do change.
  EXPECT_GT(first, 1e-3);
}

TEST_F(PrintJointBendForceSensitivtyTest, UnwritableFileIsReportedAndNothingIsWritten) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  // Opening a file for writing does not create the folders on its path, so the open fails without
  // relying on access rights.
  const std::string path = ScratchPath("no_such_folder/sens_bend.m");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PrintJointBendForceSensitivty(jrb, {{PARAM_PLANK_POS, 0, 0}}, path));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("cannot open file " + path + "\n"), std::string::npos) << out;
  EXPECT_EQ(fixtures::ReadText(path), "");
}

TEST_F(PrintJointBendForceSensitivtyTest, DesignWithoutEquilibriumWritesNothing) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  jrb.AddRigidBody_Box(0.4, 0.3, jrb.thickness, jrb.rho, CVector3D(0, 2, 0), fixture::LyingFlat());
  const std::string path = ScratchPath("sens_bend.m");
  testing::internal::CaptureStdout();
  EXPECT_FALSE(PrintJointBendForceSensitivty(jrb, fixtures::PlankDofs(0, 1), path));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "%%%%%%%%%%%%%%%%%%%%%%%\nJointBendingForceSensitivity\n"
            "JointBendingForceSensitivity: the equilibrium does not converge\n");
  // The file must not even exist. An empty one would mean it was opened before the equilibrium was
  // known to fail.
  EXPECT_FALSE(std::ifstream(path).good());
}

}  // namespace
