// Sensitivity records and the moves of a design and its state along them.
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/geometry.h"
#include "fixtures/mechanics_fixtures.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigid_contact_ls.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

// Rotations are compared as matrices, so the checks concern the turn itself and not the three
// numbers that store it.
CMatrix3 RotMat(const double crv[3]) { return RotCRV(crv); }

// Each principal moment uses the two lengths across its axis. For a mass of 0.6 and lengths 0.5,
// 0.2 and 0.02 the first is 0.6 * (0.04 + 0.0004) / 12 = 0.00202. Mass is read from the plank, so
// a wrong mass has to be caught separately.
void ExpectBoxInertia(const CCorpel_Ini& ini) {
  const double m = ini.mass, lx = ini.len[0], ly = ini.len[1], lz = ini.len[2];
  EXPECT_NEAR(ini.inertia[0], m * (ly * ly + lz * lz) / 12, 1e-15);
  EXPECT_NEAR(ini.inertia[1], m * (lz * lz + lx * lx) / 12, 1e-15);
  EXPECT_NEAR(ini.inertia[2], m * (lx * lx + ly * ly) / 12, 1e-15);
}

// Two planks (the second one turned) and one joint between them.
struct CDesign {
  // The plank and contact vectors run in parallel: entry i of each belongs to plank i, and their
  // sizes must stay equal. Plank 1 is turned because on an unrotated plank a left and a right turn
  // could not be told apart.
  std::vector<CCorpel_Ini> aRI;
  std::vector<CJoint_Fix> aFix;
  std::vector<CContactPoints_RigidBody3D> aFP;
  CDesign() {
    aRI.push_back(fixture::Plank(CVector3D(0, 0.1, 0), CMatrix3::Identity(), 0.4, 0.3, 0.012));
    aRI.push_back(fixture::Plank(CVector3D(0.3, 0.2, -0.1), RotCartesian(CVector3D(0.3, -0.4, 0.5)), 0.5, 0.2, 0.02));
    aFix.resize(1);
    aFix[0].irb1 = 1;
    aFix[0].pos_joint = CVector3D(0.1, 0.2, 0.3);
    aFP.resize(2);
    aFP[1].aCP[0].contact = true;
    aFP[1].aCP[2].contact = true;
  }
};

}  // namespace

TEST(SimulationSensitivity, InitializeAndAddScaled) {
  CSimulationSensitivity a, b;
  // Zero planks and zero joints are a valid size and leave both lists empty.
  a.Initialize(0, 0);
  EXPECT_TRUE(a.aPlankPR.empty());
  EXPECT_TRUE(a.aJointLM.empty());
  a.Initialize(2, 1);
  b.Initialize(2, 1);
  a.aPlankPR[1].second = CVector3D(1, 2, 3);
  b.aPlankPR[1].second = CVector3D(1, 1, 1);
  b.aJointLM[0].first = CVector3D(0, 0, 4);
  // A factor of zero must leave the target as it was, although the other record holds nonzero
  // values.
  a.AddScaled(b, 0.0);
  EXPECT_EQ(a.aPlankPR[1].second, CVector3D(1, 2, 3));
  a.AddScaled(b, -2.0);
  // Each component is the old value minus twice the other record's: 1 - 2 = -1, 2 - 2 = 0, 3 - 2 =
  // 1. The joint entry started at zero and becomes -2 * 4 = -8.
  EXPECT_EQ(a.aPlankPR[1].second, CVector3D(-1, 0, 1));
  EXPECT_EQ(a.aJointLM[0].first, CVector3D(0, 0, -8));
  EXPECT_EQ(a.aPlankPR[0].first, CVector3D());
  // Re-initialising keeps none of the old values.
  a.Initialize(2, 1);
  EXPECT_EQ(a.aPlankPR[1].second, CVector3D());
}

TEST(SimulationSensitivityDeathTest, AddScaledStopsOnSizeMismatch) {
  CSimulationSensitivity a, b;
  a.Initialize(2, 1);
  b.Initialize(3, 1);
  // The sizes are checked even for a factor of zero. The pattern is a regular expression, so the
  // parentheses of the asserted condition are escaped.
  EXPECT_DEATH(a.AddScaled(b, 0.0), "aPlankPR.size\\(\\) == simSens.aPlankPR.size\\(\\)");
  // The plank counts now agree, so the call gets past the first check and stops at the one for the
  // joints.
  b.Initialize(2, 0);
  EXPECT_DEATH(a.AddScaled(b, 0.0), "aJointLM.size\\(\\) == simSens.aJointLM.size\\(\\)");
}

TEST(DesignSensitivity, InitializeZeroesAndAddScaledUsesOwnSizes) {
  CDesignSensitivity a, longer;
  a.Initialize(0, 0);
  EXPECT_TRUE(a.aPlank.empty());
  EXPECT_TRUE(a.aJoint.empty());
  a.Initialize(1, 1);
  a.aPlank[0].dlen = CVector3D(1, 1, 1);
  // The size stays the same here, which shows that clearing does not depend on a change of size.
  a.Initialize(1, 1);
  EXPECT_EQ(a.aPlank[0].dlen, CVector3D());
  longer.Initialize(2, 3);
  longer.aPlank[0].drot = CVector3D(0, 1, 0);
  longer.aPlank[1].dpos = CVector3D(5, 5, 5);
  longer.aJoint[0] = CVector3D(1, 0, 0);
  // The other record may be longer. The loops run over the target's own sizes, so the second plank
  // and the extra joints are ignored and the target does not grow.
  a.AddScaled(longer, 3.0);
  ASSERT_EQ(a.aPlank.size(), 1u);
  ASSERT_EQ(a.aJoint.size(), 1u);
  EXPECT_EQ(a.aPlank[0].drot, CVector3D(0, 3, 0));
  EXPECT_EQ(a.aJoint[0], CVector3D(3, 0, 0));
  // SetZero clears the values but keeps the sizes, unlike a fresh Initialize, which sets both.
  a.SetZero();
  EXPECT_EQ(a.aPlank[0].drot, CVector3D());
  EXPECT_EQ(a.aPlank.size(), 1u);
}

TEST(DesignSensitivityDeathTest, AddScaledStopsOnShorterRecord) {
  CDesignSensitivity a, shorter;
  a.Initialize(2, 1);
  shorter.Initialize(1, 1);
  // In this direction the target has more entries than the source, so there would be nothing to
  // read for plank 1 and the call must stop.
  EXPECT_DEATH(a.AddScaled(shorter, 1.0), "desSens.aPlank.size\\(\\) >= aPlank.size\\(\\)");
  shorter.Initialize(2, 0);
  EXPECT_DEATH(a.AddScaled(shorter, 1.0), "desSens.aJoint.size\\(\\) >= aJoint.size\\(\\)");
}

TEST(MoveInitialConfig, EachKindChangesItsParameterOnly) {
  const CDesign d0;
  struct Case {
    // The object index counts planks or joints depending on the kind, which is why the joint case
    // uses 0, the one joint of the design.
    PARAM_TYPE type;
    unsigned int iobj, idim;
  } cases[] = {{PARAM_PLANK_POS, 1, 2}, {PARAM_PLANK_ROT, 1, 0}, {PARAM_PLANK_LEN, 1, 1}, {PARAM_JOINT_POS, 0, 1}};
  const double t = 0.05;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // Each case starts from a fresh copy, so moves do not add up and every unchanged field can be
    // compared with the start.
    CDesign d = d0;
    MoveInitialConfig_JointedRigidBodyContactSystem(c.type, c.iobj, c.idim, t, d.aRI, d.aFix);
    const CCorpel_Ini& a = d0.aRI[1];
    const CCorpel_Ini& b = d.aRI[1];
    CVector3D e;
    e[c.idim] = 1;
    EXPECT_EQ(b.pos, c.type == PARAM_PLANK_POS ? a.pos + t * e : a.pos);
    // The expected turn stands on the left of the old rotation, about a global axis. Plank 1 is
    // already turned, so the other order would give a different matrix.
    ExpectMatNear(RotMat(b.crv), c.type == PARAM_PLANK_ROT ? RotCartesian(t * e) * RotMat(a.crv) : RotMat(a.crv),
                  1e-14);
    EXPECT_EQ(d.aFix[0].pos_joint, c.type == PARAM_JOINT_POS ? d0.aFix[0].pos_joint + t * e : d0.aFix[0].pos_joint);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b.len[k], a.len[k] + (c.type == PARAM_PLANK_LEN && k == 1 ? t : 0));
    if (c.type == PARAM_PLANK_LEN) {
      // The width goes from 0.2 to 0.25 and the mass follows the volume at 300 per unit: 300 * 0.5
      // * 0.25 * 0.02 = 0.75. A length move that left mass or inertia behind would make the plank
      // inconsistent.
      EXPECT_NEAR(b.mass, 300 * 0.5 * 0.25 * 0.02, 1e-15);
      ExpectBoxInertia(b);
    } else {
      EXPECT_EQ(b.mass, a.mass);
    }
  }
}

TEST(MoveInitialConfig, LengthMoveOutsideTheBoxChangesNothing) {
  const CDesign d0;
  struct Case {
    // Indices 3 and 7 name no length. A step of -0.5 brings the first length to exactly zero, and
    // -0.03 would take the thickness from 0.02 to -0.01. A refused move must leave the mass alone
    // too.
    unsigned int idim;
    double t;
  } cases[] = {{3, 0.1}, {7, 0.1}, {0, -0.5}, {2, -0.03}};
  for (const Case& c : cases) {
    CDesign d = d0;
    MoveInitialConfig_JointedRigidBodyContactSystem(PARAM_PLANK_LEN, 1, c.idim, c.t, d.aRI, d.aFix);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d.aRI[1].len[k], d0.aRI[1].len[k]) << c.idim << " " << c.t;
    EXPECT_EQ(d.aRI[1].mass, d0.aRI[1].mass);
  }
}

TEST(MoveInitialConfig, LengthParameterKeepsNoThicknessGuard) {
  // lx 0.5 → 0.015, below the thickness 0.02: the parameter move takes it, the mode move does not.
  const CDesign d0;
  CDesign byParam = d0, byMode = d0;
  // The new length is positive, and that is enough for this move. Mass and inertia are then those
  // of the shortened box, with a mass of 300 * 0.015 * 0.2 * 0.02 = 0.018.
  MoveInitialConfig_JointedRigidBodyContactSystem(PARAM_PLANK_LEN, 1, 0, -0.485, byParam.aRI, byParam.aFix);
  EXPECT_NEAR(byParam.aRI[1].len[0], 0.015, 1e-15);
  EXPECT_NEAR(byParam.aRI[1].mass, 300 * 0.015 * 0.2 * 0.02, 1e-15);
  ExpectBoxInertia(byParam.aRI[1]);
  CDesignSensitivity mode;
  mode.Initialize(2, 1);
  mode.aPlank[1].dlen = CVector3D(-0.485, 0, 0);
  // The same change of -0.485, given as a rate with step 1, is refused because 0.015 lies below
  // the thickness of 0.02. Callers can't swap the two moves for small lengths.
  MoveInitialDesignAnchor(mode, 1.0, byMode.aRI, byMode.aFix, byMode.aFP);
  EXPECT_EQ(byMode.aRI[1].len[0], 0.5);
  EXPECT_NEAR(byMode.aRI[1].mass, d0.aRI[1].mass, 1e-15);
}

TEST(MoveInitialConfigDeathTest, JointIndexIsChecked) {
  CDesign d;
  // The design has a single joint, so index 1 is the first one past the end.
  EXPECT_DEATH(MoveInitialConfig_JointedRigidBodyContactSystem(PARAM_JOINT_POS, 1, 0, 0.1, d.aRI, d.aFix),
               "iobj_s < aFix.size\\(\\)");
}

TEST(MoveInitialDesignAnchor, ZeroStepSetsBoxInertiaAndAnchorsOnDesignCorners) {
  CDesign d;
  CDesignSensitivity mode;
  mode.Initialize(2, 1);
  mode.aPlank[1].dpos = CVector3D(1, 2, 3);
  mode.aPlank[1].drot = CVector3D(0.3, 0, -1);
  mode.aPlank[1].dlen = CVector3D(1, -1, 0.5);
  // The copy is taken before the inertia is overwritten below; it serves to compare position,
  // rotation, lengths and mass.
  const CCorpel_Ini before = d.aRI[1];
  d.aRI[1].inertia[0] = 7;  // not the box formula
  // The rates are nonzero but the step is zero, so nothing may move. Inertia and anchors are still
  // set anew, which shows that this work does not hang on an actual change of the design.
  MoveInitialDesignAnchor(mode, 0.0, d.aRI, d.aFix, d.aFP);
  const CCorpel_Ini& ini = d.aRI[1];
  ExpectBoxInertia(ini);
  EXPECT_EQ(ini.pos, before.pos);
  ExpectMatNear(RotMat(ini.crv), RotMat(before.crv), 1e-15);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ini.len[k], before.len[k]);
  EXPECT_EQ(ini.mass, before.mass);
  for (unsigned int ic = 0; ic < 4; ++ic) {
    const CFrictionPoint& cp = d.aFP[1].aCP[ic];
    const CVector3D X = ini.GetInitialPosition(d.aFP[1].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]));
    // Flagged corners get their anchor at the corner's place on the design, while unflagged ones
    // keep the zero they started with.
    if (cp.contact) ExpectVecNear(cp.anchor, X, 1e-15);
    else EXPECT_EQ(cp.anchor, CVector3D());
  }
}

TEST(MoveInitialDesignAnchor, MovesAlongTheModeAndGuardsLengths) {
  const CDesign d0;
  CDesign d = d0;
  CDesignSensitivity mode;
  mode.Initialize(2, 1);
  mode.aPlank[0].dpos = CVector3D(1, 0, 0);
  mode.aPlank[1].drot = CVector3D(0, 0, 2);
  // lx would fall below the old thickness (0.5 − 0.485 < 0.02): kept; ly and lz still change.
  mode.aPlank[1].dlen = CVector3D(-4.85, 1, -0.1);
  mode.aJoint[0] = CVector3D(0, -1, 0);
  const double t = 0.1;
  MoveInitialDesignAnchor(mode, t, d.aRI, d.aFix, d.aFP);
  ExpectVecNear(d.aRI[0].pos, d0.aRI[0].pos + CVector3D(0.1, 0, 0), 1e-15);
  ExpectMatNear(RotMat(d.aRI[1].crv), RotCartesian(CVector3D(0, 0, 0.2)) * RotMat(d0.aRI[1].crv), 1e-14);
  // The length would become 0.5 - 0.1 * 4.85 = 0.015. That is below the old thickness of 0.02 but
  // above the new one of 0.01, so this check also fixes which of the two the guard uses.
  EXPECT_EQ(d.aRI[1].len[0], 0.5);
  EXPECT_NEAR(d.aRI[1].len[1], 0.3, 1e-15);
  EXPECT_NEAR(d.aRI[1].len[2], 0.01, 1e-15);
  // Mass comes from the lengths actually kept: 300 * 0.5 * 0.3 * 0.01 = 0.45. The refused first
  // length enters with its old value.
  EXPECT_NEAR(d.aRI[1].mass, 300 * 0.5 * 0.3 * 0.01, 1e-14);
  ExpectBoxInertia(d.aRI[1]);
  ExpectVecNear(d.aFix[0].pos_joint, d0.aFix[0].pos_joint - CVector3D(0, 0.1, 0), 1e-15);

  // A thickness rate that would take lz to zero or below is refused.
  CDesign e = d0;
  // The earlier rates are cleared so that the thickness rate acts alone; the sizes stay and still
  // match the design.
  mode.SetZero();
  mode.aPlank[1].dlen = CVector3D(0, 0, -1);
  // The step gives 0.02 - 0.02 * 1 = 0, the border case: a thickness of exactly zero is refused
  // just like a negative one.
  MoveInitialDesignAnchor(mode, 0.02, e.aRI, e.aFix, e.aFP);
  EXPECT_EQ(e.aRI[1].len[2], 0.02);
  EXPECT_NEAR(e.aRI[1].mass, d0.aRI[1].mass, 1e-15);
}

TEST(MoveInitialDesignAnchorDeathTest, ModeMustMatchTheDesign) {
  CDesign d;
  CDesignSensitivity mode;
  // One plank entry faces two planks. The sizes must be equal here, whereas AddScaled accepts a
  // longer record.
  mode.Initialize(1, 1);
  EXPECT_DEATH(MoveInitialDesignAnchor(mode, 0.1, d.aRI, d.aFix, d.aFP), "desSens.aPlank.size\\(\\) == aRI.size\\(\\)");
  mode.Initialize(2, 0);
  EXPECT_DEATH(MoveInitialDesignAnchor(mode, 0.1, d.aRI, d.aFix, d.aFP), "desSens.aJoint.size\\(\\) == aFix.size\\(\\)");
}

TEST(RelocateAnchors, EachKindOfRelocation) {
  CDesign d;
  std::vector<CCorpel_Def> aRD(2);
  const double crv[3] = {0.1, 0.2, -0.1};
  for (int k = 0; k < 3; ++k) aRD[1].crv[k] = crv[k];
  aRD[1].disp = CVector3D(0.01, -0.02, 0.03);
  // Every anchor gets its own place, for example (2, 0.5, -2) for corner 2. The nonzero height
  // lets the later check tell a kept height from one reset to zero.
  for (unsigned int ic = 0; ic < 4; ++ic) d.aFP[1].aCP[ic].anchor = CVector3D(ic, 0.5, -1.0 * ic);
  const std::vector<CContactPoints_RigidBody3D> fp0 = d.aFP;
  const std::pair<CVector3D, CVector3D> pr(CVector3D(0.3, -0.2, 0.1), CVector3D(0.5, 0.4, -0.3));
  const CVector3D n(0, 1, 0);
  const double t = 0.2;

  // Nothing for fixed anchors, for an unknown kind and for a joint parameter.
  RelocateAnchors_JointedRigidBodyContactSystem(d.aFP, PARAM_PLANK_POS, 1, 0, ANCHOR_FIX, pr, t, d.aRI, aRD, n);
  RelocateAnchors_JointedRigidBodyContactSystem(d.aFP, PARAM_PLANK_POS, 1, 0, ANCHOR_RELOCATION_TYPE(3), pr, t, d.aRI,
                                                aRD, n);
  // The index 1 is a valid plank, but with a joint parameter no anchor kind may move that plank's
  // anchors.
  for (ANCHOR_RELOCATION_TYPE reloc : {ANCHOR_FIX, ANCHOR_FOLLOW, ANCHOR_INITIAL}) {
    RelocateAnchors_JointedRigidBodyContactSystem(d.aFP, PARAM_JOINT_POS, 1, 0, reloc, pr, t, d.aRI, aRD, n);
  }
  for (unsigned int ic = 0; ic < 4; ++ic) EXPECT_EQ(d.aFP[1].aCP[ic].anchor, fp0[1].aCP[ic].anchor);

  // Following: tangential part of the corner's first-order motion; height kept.
  RelocateAnchors_JointedRigidBodyContactSystem(d.aFP, PARAM_PLANK_ROT, 1, 2, ANCHOR_FOLLOW, pr, t, d.aRI, aRD, n);
  for (unsigned int ic = 0; ic < 4; ++ic) {
    const CVector3D& a0 = fp0[1].aCP[ic].anchor;
    const CVector3D& a1 = d.aFP[1].aCP[ic].anchor;
    if (!d.aFP[1].aCP[ic].contact) {
      EXPECT_EQ(a1, a0);
      continue;
    }
    // The expected shift is the step times the corner's rate, which joins the design part of the
    // rotation parameter and the response pair. It is evaluated on the design and state as passed
    // in, which this call leaves unmoved.
    CVector3D s = t * GetSensitivityCurrentPointOnRigidBody(PARAM_PLANK_ROT, 1, 2, 1, d.aRI[1], aRD[1], ic, d.aFP[1], pr);
    // The normal is the y axis, so dropping the normal part of the shift means setting y to zero.
    s.y = 0;
    ExpectVecNear(a1, a0 + s, 1e-15);
    EXPECT_EQ(a1.y, a0.y);
    // The shift must be clearly nonzero; otherwise the comparisons above would also pass for
    // anchors that never moved.
    EXPECT_GT((a1 - a0).Length(), 1e-3);
  }

  // Reset onto the design corners.
  RelocateAnchors_JointedRigidBodyContactSystem(d.aFP, PARAM_PLANK_LEN, 1, 0, ANCHOR_INITIAL, pr, t, d.aRI, aRD, n);
  // The corners are taken from the design as it stands. The parameter, the step and the response
  // pair do not enter the expected anchors, so a caller must move the design before resetting
  // anchors onto it.
  const CCorpel_Ini& ini = d.aRI[1];
  for (unsigned int ic = 0; ic < 4; ++ic) {
    if (!d.aFP[1].aCP[ic].contact) continue;
    ExpectVecNear(d.aFP[1].aCP[ic].anchor,
                  ini.GetInitialPosition(d.aFP[1].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2])), 1e-15);
  }
  EXPECT_EQ(d.aFP[0].aCP[0].anchor, fp0[0].aCP[0].anchor);
}

TEST(MoveCurrentDeform, MovesStateAlongTheRates) {
  std::vector<CCorpel_Def> aRD(2);
  // Plank 0 starts turned but gets a translation rate alone, so its rotation has to come through
  // the move unchanged. Plank 1 is the opposite case, with a turn rate alone.
  aRD[0].crv[1] = 0.3;
  aRD[1].velo = CVector3D(1, 1, 1);
  std::vector<CJoint_Fix_Force> aJ(1);
  CSimulationSensitivity s;
  s.Initialize(2, 1);
  s.aPlankPR[0].first = CVector3D(1, 2, 3);
  s.aPlankPR[1].second = CVector3D(0.5, 0, -0.5);
  s.aJointLM[0].second = CVector3D(1, -1, 2);
  const std::vector<CCorpel_Def> aRD0 = aRD;
  MoveCurrentDeform(s, 0.1, aRD, aJ);
  ExpectVecNear(aRD[0].disp, CVector3D(0.1, 0.2, 0.3), 1e-15);
  ExpectMatNear(RotMat(aRD[0].crv), RotMat(aRD0[0].crv), 1e-15);
  // Plank 1 starts without rotation, so the result is the step's own turn, 0.1 * (0.5, 0, -0.5) =
  // (0.05, 0, -0.05).
  ExpectMatNear(RotMat(aRD[1].crv), RotCartesian(CVector3D(0.05, 0, -0.05)), 1e-15);
  EXPECT_EQ(aRD[1].velo, CVector3D(1, 1, 1));
  // The six multipliers take the first vector of the pair in entries 0 to 2 and the second in 3 to
  // 5, so 0.1 * (1, -1, 2) lands in the last three. Their rates, like the velocity above, are not
  // moved.
  const double expected[6] = {0, 0, 0, 0.1, -0.1, 0.2};
  for (int k = 0; k < 6; ++k) {
    EXPECT_NEAR(aJ[0].lambda[k], expected[k], 1e-15);
    EXPECT_EQ(aJ[0].lambda_rate[k], 0);
  }
}

TEST(MoveCurrentDeformDeathTest, SizesMustMatch) {
  std::vector<CCorpel_Def> aRD(2);
  std::vector<CJoint_Fix_Force> aJ(1);
  CSimulationSensitivity s;
  s.Initialize(1, 1);
  EXPECT_DEATH(MoveCurrentDeform(s, 1, aRD, aJ), "simSens.aPlankPR.size\\(\\) == aRD .size\\(\\)");
  // The plank count is now right, so the two joint entries against one joint force are what stops
  // the call.
  s.Initialize(2, 2);
  EXPECT_DEATH(MoveCurrentDeform(s, 1, aRD, aJ), "simSens.aJointLM.size\\(\\) == aJFixForce.size\\(\\)");
}
