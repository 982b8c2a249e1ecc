/*
 * Tests the sensitivity checks, which move one parameter or design mode by a small step and set
 * the numeric change beside the analytic prediction. Small designs are settled by a static solve
 * first, then handed to a check, which alters the arrays it is given, so each check needs a fresh
 * design or its own copy. Results come back as rows pairing numeric with analytic vectors.
 * Mismatch turns such rows into one relative error, LargestRow shows that the rows are not all
 * nearly zero, and the layout tests compare the printed text line by line.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "derivative_checks/joint_connectivity_test.h"
#include "derivative_checks/jointed_rigidbody_contact_test.h"
#include "fixtures/furniture_fixtures.h"
#include "fixtures/check_draw.h"
#include "fixtures/text_lines.h"
#include "guidance/edit_mode.h"

using Com::CVector3D;

namespace {

using fixtures::Lines;
using fixtures::SeededDraw;

// Largest |numeric − analytic| over the rows, relative to the largest row or to floor, whichever
// is larger (the floor keeps rounding in nearly zero rows from counting).
double Mismatch(const std::vector<CCompareRow>& rows, double floor) {
  // With a floor of 1e-3, a difference of 2e-5 among rows no longer than 1e-4 gives 0.02, not 0.2.
  // The scale is shared by the whole set, so an error in a small row is weighed against the
  // largest one. Empty rows give 0, which would pass any upper bound; callers therefore need to
  // know that rows are there.
  double diff = 0, scale = floor;
  for (const CCompareRow& r : rows) {
    diff = std::max(diff, (r.numeric - r.analytic).Length());
    scale = std::max(scale, std::max(r.numeric.Length(), r.analytic.Length()));
  }
  return diff / scale;
}

// Only the analytic side is measured. The tests ask for a lower bound on it because rows that are
// nearly zero on both sides would agree without proving anything. Empty rows give 0 and so fail
// such a bound.
double LargestRow(const std::vector<CCompareRow>& rows) {
  double m = 0;
  for (const CCompareRow& r : rows) m = std::max(m, r.analytic.Length());
  return m;
}

// ---------------------------------------------------------------------------------------------
// Joint-connectivity gradient on a random chain.

TEST(JointConnectivityCheck, GradientPredictsTheEnergyChange) {
  for (unsigned seed = 0; seed < 10; ++seed) {
    const CJointConnectivityCheck c = CheckSensitive_JointConnectivityEnergy(SeededDraw(seed));
    // The next bound is relative to the analytic value, so that value must be well away from zero.
    // At 0.1 the allowed difference is 2e-6.
    EXPECT_GT(std::fabs(c.analytic), 0.1) << seed;
    EXPECT_LE(std::fabs(c.numeric - c.analytic), 2e-5 * std::fabs(c.analytic)) << seed;
  }
}

TEST(JointConnectivityCheck, DrawsAndPrintedLines) {
  unsigned draws = 0;
  const CheckDraw base = SeededDraw(3);
  // The wrapper counts the calls and passes on the numbers of seed 3 unchanged. The count pins how
  // many numbers the check takes: 90 + 27 + 117 = 234. Drawing one more or one fewer would shift
  // every later value for a given seed.
  const CJointConnectivityCheck c = CheckSensitive_JointConnectivityEnergy([&]() { ++draws; return base(); });
  // Ten planks of nine draws, nine joint points, then a step for each of 10 + 10 + 10 + 9 vectors.
  EXPECT_EQ(90u + 27u + 3u * 39u, draws);
  // The expected text is built on a second stream with default settings, so the two strings agree
  // only if the printer keeps the default notation and precision.
  std::ostringstream os;
  PrintJointConnectivityCheck(os, c);
  std::ostringstream expected;
  expected << "TestSensitivity_JointConnectivityEnergy\n" << c.numeric << " " << c.analytic << "\n";
  EXPECT_EQ(expected.str(), os.str());
  EXPECT_FALSE(os.flags() & std::ios::scientific);
}

// ---------------------------------------------------------------------------------------------
// Equilibrium and residual sensitivities on small designs.

// The design as the editor holds it: solved, with its floor corners sticking as a refit leaves them.
CJointedRigidBody Settled(CJointedRigidBody jrb) {
  // The corner states are set before the solve because the solver receives aFP along with the
  // rest. Corners without contact keep the state they had. The design is taken by value, so the
  // caller's copy is not touched.
  for (CContactPoints_RigidBody3D& fp : jrb.aFP) {
    for (CFrictionPoint& cp : fp.aCP) {
      if (cp.contact) cp.state = 1;
    }
  }
  SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop,
                         jrb.aFP);
  return jrb;
}

// One parameter to move: iobj is a joint index for PARAM_JOINT_POS and a plank index for the plank
// types, and idim picks the coordinate. make is a function rather than a stored design because a
// check leaves its design moved, and every test must start from an unmoved one.
struct CParamCase {
  const char* design;
  std::function<CJointedRigidBody()> make;
  PARAM_TYPE type;
  unsigned iobj, idim;
  ANCHOR_RELOCATION_TYPE reloc;
};

// The layout tests rely on this design having three planks and two joints; their line counts and
// fixed indices change with it.
CJointedRigidBody Shelf() { return Settled(fixtures::MakeSmallShelf()); }
CJointedRigidBody Table() { return Settled(fixtures::MakeSmallTable()); }
// Two sides and three boards: six joints, so joint 5 has no plank of its number.
CJointedRigidBody ShelfUnit() { return Settled(fixtures::MakeShelfUnit(5)); }

const CParamCase kParamCases[] = {
    // The four checks of key t, on object 1.
    {"shelf", Shelf, PARAM_PLANK_POS, 1, 1, ANCHOR_INITIAL},
    {"shelf", Shelf, PARAM_PLANK_ROT, 1, 2, ANCHOR_INITIAL},
    {"shelf", Shelf, PARAM_PLANK_LEN, 1, 0, ANCHOR_INITIAL},
    {"shelf", Shelf, PARAM_JOINT_POS, 1, 0, ANCHOR_INITIAL},
    {"table", Table, PARAM_PLANK_POS, 1, 1, ANCHOR_INITIAL},
    {"table", Table, PARAM_PLANK_ROT, 1, 2, ANCHOR_INITIAL},
    {"table", Table, PARAM_PLANK_LEN, 1, 0, ANCHOR_INITIAL},
    {"table", Table, PARAM_JOINT_POS, 1, 0, ANCHOR_INITIAL},
    // The other anchor treatments, and a joint beyond the plank count.
    {"shelf", Shelf, PARAM_PLANK_POS, 2, 0, ANCHOR_FIX},
    {"shelf", Shelf, PARAM_PLANK_POS, 1, 0, ANCHOR_FOLLOW},
    {"table", Table, PARAM_PLANK_ROT, 3, 0, ANCHOR_FIX},
    {"shelf unit", ShelfUnit, PARAM_JOINT_POS, 5, 1, ANCHOR_FIX},
};

// The enumerators appear as numbers, as they do in the printed checks, where PARAM_PLANK_LEN is 2
// and PARAM_JOINT_POS is 3.
std::string Name(const CParamCase& c) {
  return std::string(c.design) + " " + std::to_string(c.type) + " " + std::to_string(c.iobj) + " " +
         std::to_string(c.idim) + " " + std::to_string(c.reloc);
}

// A one-parameter step leaves out the second derivatives of the joints' moment conditions, so the
// re-solved change is first order only to a few parts in a thousand on these designs.
TEST(EquilibriumCheck, ReSolvedChangeMatchesTheSensitivityForEveryParameter) {
  for (const CParamCase& c : kParamCases) {
    SCOPED_TRACE(Name(c));
    CJointedRigidBody j = c.make();
    const CEquilibriumCheck r = CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
        c.type, c.iobj, c.idim, c.reloc, j.aRI, j.aRD, j.aFix, j.aJFixForce, j.aExtForce, j.gravity, j.contact_prop,
        j.aFP);
    // A failed solve returns no rows, so this comes before the size checks and shows the reason
    // for the failure. An ASSERT leaves the whole test, so the cases after a failing one are not
    // run.
    ASSERT_EQ("", r.failure);
    ASSERT_EQ(j.aRI.size(), r.aPlankDisp.size());
    ASSERT_EQ(j.aFix.size(), r.aJointForce.size());
    ASSERT_EQ(j.aFix.size(), r.aJointMoment.size());
    // Displacement and force are added because a parameter may act mainly on one of them; it is
    // enough that either shows a real change.
    EXPECT_GT(LargestRow(r.aPlankDisp) + LargestRow(r.aJointForce), 1e-3);
    EXPECT_LT(Mismatch(r.aPlankDisp, 1e-3), 1e-2);
    // Each quantity has a floor for its own magnitude. For joint forces below 0.1, a difference of
    // 5e-4 counts as 5e-3 and passes, while 2e-3 counts as 0.02 and fails.
    EXPECT_LT(Mismatch(r.aJointForce, 1e-1), 1e-2);
    EXPECT_LT(Mismatch(r.aJointMoment, 1e-2), 1e-2);
  }
}

TEST(ResidualCheck, CentralDifferenceMatchesTheResidualSensitivityForEveryParameter) {
  for (const CParamCase& c : kParamCases) {
    SCOPED_TRACE(Name(c));
    CJointedRigidBody j = c.make();
    const CResidualCheck r = CheckSensitiveResidual_JointedRigidBodyContactSystem(
        c.type, c.iobj, c.idim, c.reloc, j.aRI, j.aRD, j.aFix, j.aJFixForce, j.aExtForce, j.gravity, j.contact_prop,
        j.aFP);
    ASSERT_EQ(j.aRI.size(), r.aPlankForce.size());
    ASSERT_EQ(j.aFix.size(), r.aJointRot.size());
    // Forces, moments and joint residuals are pooled so that they share one scale. With the floor
    // of 1.0 used below, the bound is an absolute 1e-5 until some row grows longer than 1.
    std::vector<CCompareRow> all;
    for (const auto* rows : {&r.aPlankForce, &r.aPlankMoment, &r.aJointTrans, &r.aJointRot}) {
      all.insert(all.end(), rows->begin(), rows->end());
    }
    EXPECT_GT(LargestRow(all), 1e-3);
    // This bound is a thousand times tighter than the one for the re-solved equilibrium, since the
    // residual is evaluated without a solve in between.
    EXPECT_LT(Mismatch(all, 1.0), 1e-5);
  }
}

// Each check leaves the design moved: the equilibrium check by +1e-5 and re-solved, the residual
// check by a net +1e-5 and not solved.
TEST(DesignChecks, TheDesignKeepsTheStep) {
  struct Case {
    PARAM_TYPE type;
    unsigned iobj, idim;
  } cases[] = {{PARAM_PLANK_POS, 1, 1}, {PARAM_PLANK_LEN, 1, 0}, {PARAM_JOINT_POS, 1, 0}};
  // Reads the one coordinate that the check moves. Any type other than the two tested for is read
  // as a joint position, so a rotation case would need a branch of its own.
  auto value = [](const CJointedRigidBody& j, const Case& c) {
    if (c.type == PARAM_PLANK_POS) return j.aRI[c.iobj].pos[c.idim];
    if (c.type == PARAM_PLANK_LEN) return j.aRI[c.iobj].len[c.idim];
    return j.aFix[c.iobj].pos_joint[c.idim];
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    const CJointedRigidBody start = Shelf();
    // Both checks start from the same solved state, so the differences from start that are tested
    // below come from the check alone.
    CJointedRigidBody eq = start, res = start;
    CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(c.type, c.iobj, c.idim, ANCHOR_INITIAL, eq.aRI,
                                                                      eq.aRD, eq.aFix, eq.aJFixForce, eq.aExtForce,
                                                                      eq.gravity, eq.contact_prop, eq.aFP);
    CheckSensitiveResidual_JointedRigidBodyContactSystem(c.type, c.iobj, c.idim, ANCHOR_INITIAL, res.aRI, res.aRD,
                                                         res.aFix, res.aJFixForce, res.aExtForce, res.gravity,
                                                         res.contact_prop, res.aFP);
    // The step itself is tested, hence a tolerance at rounding level: a coordinate of 0.4 must end
    // at 0.40001, and a check that put the parameter back would fail.
    EXPECT_NEAR(value(start, c) + 1e-5, value(eq, c), 1e-15);
    EXPECT_NEAR(value(start, c) + 1e-5, value(res, c), 1e-15);
    // The equilibrium check re-solves; the residual check leaves the state as it was.
    EXPECT_NE(start.aRD[2].disp.y, eq.aRD[2].disp.y);
    // Exact equality is meant here: without a solve nothing may write to the displacements.
    EXPECT_EQ(start.aRD[2].disp.y, res.aRD[2].disp.y);
    // Moving a joint point involves no plank, so the rest of the model can be compared too. The
    // model tolerance equals the step, which lets the moved coordinate through, while the anchor
    // is compared exactly on the next line but one.
    if (c.type == PARAM_JOINT_POS) {
      EXPECT_EQ("", fixtures::DiffModels(start, res, 1e-5));  // anchors and planks untouched
      EXPECT_EQ(start.aFP[1].aCP[0].anchor, res.aFP[1].aCP[0].anchor);
    }
  }
}

// The design modes of the shelf: the check of key u (the side's turn about its local y) and every
// other mode of the design.
TEST(DesignChecks, DesignModesMatchTheirSensitivities) {
  const CJointedRigidBody shelf = Shelf();
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, shelf.aRI, shelf.aFix, shelf.aFixDir, shelf.aFP, shelf.contact_prop);
  CDesignSensitivity keyU;
  GetDesignSensitivity(keyU, shelf.aRI, shelf.aFix, shelf.aFixDir, 1, MODE_ROT_Y, GetContactSideMask(shelf.aFP[1]),
                       shelf.contact_prop);
  // The turn of plank 1 is appended so that it goes through the same loop as the modes found by
  // GetAliveModes. More than five entries in total therefore means at least five found modes,
  // which keeps the loop from passing on an almost empty list.
  aModeSens.push_back(keyU);
  ASSERT_GT(aModeSens.size(), 5u);
  for (unsigned m = 0; m < aModeSens.size(); ++m) {
    SCOPED_TRACE(m);
    // Fresh copies for every mode; otherwise the steps of earlier modes would add up, and the
    // sensitivities, computed once for the unmoved shelf, would no longer belong to the design.
    CJointedRigidBody eq = shelf, res = shelf;
    const CEquilibriumCheck e = CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
        aModeSens[m], eq.aRI, eq.aRD, eq.aFix, eq.aFixDir, eq.aJFixForce, eq.aExtForce, eq.gravity, eq.contact_prop,
        eq.aFP);
    ASSERT_EQ("", e.failure);
    // The modes are held to a bound ten times tighter than the single parameters, 1e-3 instead of
    // 1e-2.
    EXPECT_LT(Mismatch(e.aPlankDisp, 1e-3), 1e-3);
    EXPECT_LT(Mismatch(e.aJointForce, 1e-1), 1e-3);
    EXPECT_LT(Mismatch(e.aJointMoment, 1e-2), 1e-3);
    const CResidualCheck r = CheckSensitiveResidual_JointedRigidBodyContactSystem(
        aModeSens[m], res.aRI, res.aRD, res.aFix, res.aJFixForce, res.aExtForce, res.gravity, res.contact_prop,
        res.aFP);
    std::vector<CCompareRow> all;
    for (const auto* rows : {&r.aPlankForce, &r.aPlankMoment, &r.aJointTrans, &r.aJointRot}) {
      all.insert(all.end(), rows->begin(), rows->end());
    }
    EXPECT_LT(Mismatch(all, 1.0), 1e-5);
  }
}

// A solve that fails is said so and compared with nothing; the design is not moved.
TEST(EquilibriumCheck, FailedSolveComparesNothing) {
  // The shelf is used unsolved, because the NaN in its load is there to make the check's own solve
  // fail. The copy is taken after the load is added, so it differs from j only by what the check
  // does.
  CJointedRigidBody j = fixtures::MakeSmallShelf();
  j.AddExternalForce(2, CVector3D(), CVector3D(std::numeric_limits<double>::quiet_NaN(), 0, 0));
  const CJointedRigidBody start = j;
  const CEquilibriumCheck r = CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
      PARAM_PLANK_POS, 1, 1, ANCHOR_INITIAL, j.aRI, j.aRD, j.aFix, j.aJFixForce, j.aExtForce, j.gravity,
      j.contact_prop, j.aFP);
  EXPECT_TRUE(r.aPlankDisp.empty());
  EXPECT_EQ(start.aRI[1].pos, j.aRI[1].pos);
  std::ostringstream os;
  // The printer must give the heading and the reason alone, with no plank or joint blocks after
  // them.
  PrintEquilibriumCheck(os, r);
  EXPECT_EQ("##################\nTest Sensitive PRLJ\nthe static solve did not converge: nothing compared\n",
            os.str());
}

// ---------------------------------------------------------------------------------------------
// Printed layout.

TEST(DesignCheckLayout, EquilibriumBlock) {
  CJointedRigidBody j = Shelf();
  const CEquilibriumCheck r = CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
      PARAM_JOINT_POS, 1, 0, ANCHOR_INITIAL, j.aRI, j.aRD, j.aFix, j.aJFixForce, j.aExtForce, j.gravity,
      j.contact_prop, j.aFP);
  std::ostringstream os;
  PrintEquilibriumCheck(os, r);
  const std::vector<std::string> l = Lines(os.str());
  // Five heading lines, four lines for each of three planks and seven for each of two joints make
  // 31. Plank 2 thus starts at 5 + 2 * 4 = 13, and joint 1 at 5 + 12 + 7 = 24.
  ASSERT_EQ(5u + 4u * 3u + 7u * 2u, l.size());
  const std::vector<std::string> head = {"##################", "Test Sensitive PRLJ", "#################",
                                         "Test Sensitive PRLJ", "moving 3 1 0", "rb 0", "cmp disp cg"};
  EXPECT_EQ(head, std::vector<std::string>(l.begin(), l.begin() + 7));
  std::ostringstream n0, s0;
  n0 << "n  " << r.aPlankDisp[0].numeric.x << " " << r.aPlankDisp[0].numeric.y << " " << r.aPlankDisp[0].numeric.z;
  s0 << "s  " << r.aPlankDisp[0].analytic.x << " " << r.aPlankDisp[0].analytic.y << " "
     << r.aPlankDisp[0].analytic.z;
  EXPECT_EQ(n0.str(), l[7]);
  EXPECT_EQ(s0.str(), l[8]);
  EXPECT_EQ("rb 2", l[13]);
  const std::vector<std::string> joint = {"fix 1", "cmp joint push/pull force change", "n  ", "s  ",
                                          "cmp joint bend force change", "n  ", "s  "};
  // Only the beginning of each line is compared, since the numbers after "n  " and "s  " depend on
  // the solve.
  for (unsigned k = 0; k < joint.size(); ++k) EXPECT_EQ(joint[k], l[24 + k].substr(0, joint[k].size())) << k;
  // No vector operator: the stream keeps its notation.
  EXPECT_FALSE(os.flags() & std::ios::scientific);
}

TEST(DesignCheckLayout, ModeBlockHasNoMovingLine) {
  CJointedRigidBody j = Shelf();
  CDesignSensitivity mode;
  GetDesignSensitivity(mode, j.aRI, j.aFix, j.aFixDir, 1, MODE_ROT_Y, GetContactSideMask(j.aFP[1]), j.contact_prop);
  const CEquilibriumCheck r = CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
      mode, j.aRI, j.aRD, j.aFix, j.aFixDir, j.aJFixForce, j.aExtForce, j.gravity, j.contact_prop, j.aFP);
  std::ostringstream os;
  PrintEquilibriumCheck(os, r);
  const std::vector<std::string> l = Lines(os.str());
  // A mode has no single type, object and coordinate to name, so the heading is one line shorter
  // and the first plank starts at index 4 instead of 5.
  ASSERT_EQ(4u + 4u * 3u + 7u * 2u, l.size());
  EXPECT_EQ("rb 0", l[4]);
}

TEST(DesignCheckLayout, ResidualBlock) {
  CJointedRigidBody j = Shelf();
  const CResidualCheck r = CheckSensitiveResidual_JointedRigidBodyContactSystem(
      PARAM_PLANK_LEN, 1, 0, ANCHOR_FOLLOW, j.aRI, j.aRD, j.aFix, j.aJFixForce, j.aExtForce, j.gravity,
      j.contact_prop, j.aFP);
  std::ostringstream os;
  PrintResidualCheck(os, r);
  const std::vector<std::string> l = Lines(os.str());
  // Three heading lines and seven lines for each plank and joint make 38. Plank 1 starts at 3 + 7
  // = 10, so its " rv" is at 11, and joint 1 starts at 3 + 21 + 7 = 31. The analytic row comes
  // before the numeric one here, the reverse of the equilibrium block.
  ASSERT_EQ(3u + 7u * 3u + 7u * 2u, l.size());
  const std::vector<std::string> head = {"##########################", "Test Sensitivity Residual", "moving 2 1 0  1",
                                         "0", " rv"};
  EXPECT_EQ(head, std::vector<std::string>(l.begin(), l.begin() + 5));
  std::ostringstream s1, n1;
  s1.precision(6);
  s1 << "  s " << r.aPlankForce[1].analytic;
  n1 << "  n " << r.aPlankForce[1].numeric;
  EXPECT_EQ(" rv", l[11]);
  EXPECT_EQ(s1.str(), l[12]);
  EXPECT_EQ(n1.str(), l[13]);
  EXPECT_EQ(" rr", l[14]);
  const std::vector<std::string> joint = {"1", " lv", "  s ", "  n ", " lr", "  s ", "  n "};
  for (unsigned k = 0; k < joint.size(); ++k) EXPECT_EQ(joint[k], l[31 + k].substr(0, joint[k].size())) << k;
  // The vectors are printed through their stream operator, which leaves scientific notation set on
  // the caller's stream.
  EXPECT_TRUE(os.flags() & std::ios::scientific);
}

// Keys g, i and j differ only in the anchor treatment, which a joint parameter does not use.
TEST(DesignCheckLayout, JointPointResidualIgnoresTheAnchorTreatment) {
  std::vector<std::string> printed;
  for (ANCHOR_RELOCATION_TYPE reloc : {ANCHOR_INITIAL, ANCHOR_FIX, ANCHOR_FOLLOW}) {
    // The shelf is built anew for each treatment because the previous check has left its joint
    // moved.
    CJointedRigidBody j = Shelf();
    std::ostringstream os;
    PrintResidualCheck(os, CheckSensitiveResidual_JointedRigidBodyContactSystem(
                               PARAM_JOINT_POS, 1, 0, reloc, j.aRI, j.aRD, j.aFix, j.aJFixForce, j.aExtForce,
                               j.gravity, j.contact_prop, j.aFP));
    std::vector<std::string> l = Lines(os.str());
    // The heading repeats the treatment, for example "moving 3 1 0  1" for ANCHOR_FOLLOW. It is
    // the one line allowed to differ, so it is tested by itself and then removed before the
    // remaining text is compared.
    EXPECT_EQ("moving 3 1 0  " + std::to_string(reloc), l[2]);
    l.erase(l.begin() + 2);
    std::string rest;
    for (const std::string& s : l) rest += s + "\n";
    printed.push_back(rest);
  }
  EXPECT_EQ(printed[0], printed[1]);
  EXPECT_EQ(printed[0], printed[2]);
}

}  // namespace
