// Refit of a settled design onto the friction anchors of its sticking corners.
#include "furniture/refit.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/geometry.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

CVector3D DesignCorner(const CJointedRigidBody& jrb, unsigned int irb, unsigned int ic) {
  const CCorpel_Ini& ini = jrb.aRI[irb];
  return ini.GetInitialPosition(jrb.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]));
}

CVector3D CurrentCorner(const CJointedRigidBody& jrb, unsigned int irb, unsigned int ic) {
  const CCorpel_Ini& ini = jrb.aRI[irb];
  return GetCurrentPosition(jrb.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]), ini, jrb.aRD[irb]);
}

// Every corner that the model put on the floor sticks, its anchor under its current position.
void StickFloorCorners(CJointedRigidBody& jrb) {
  for (unsigned int irb = 0; irb < jrb.aRI.size(); ++irb) {
    for (unsigned int ic = 0; ic < 4; ++ic) {
      CFrictionPoint& cp = jrb.aFP[irb].aCP[ic];
      cp.state = cp.contact ? 1 : 0;
      if (cp.contact) cp.anchor = CurrentCorner(jrb, irb, ic);
    }
  }
}

std::string Refitted(CJointedRigidBody& jrb) {
  testing::internal::CaptureStdout();
  FindInitialConfiguration_SameFrictionAnchor(jrb);
  return testing::internal::GetCapturedStdout();
}

// Three boards lying flat in a row along x.
CJointedRigidBody BoardsInARow() {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  for (int i = 0; i < 3; ++i) {
    jrb.AddRigidBody_Box(0.4, 0.3, jrb.thickness, jrb.rho, CVector3D(0.5 * i, 0, 0), fixture::LyingFlat());
  }
  return jrb;
}

}  // namespace

TEST(Refit, StateEqualToDesignMovesNothing) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  StickFloorCorners(jrb);
  const CJointedRigidBody before = jrb;
  const std::string out = Refitted(jrb);
  EXPECT_EQ(out.find("refit:"), std::string::npos) << out;
  for (unsigned int irb = 0; irb < jrb.aRI.size(); ++irb) {
    ExpectVecNear(jrb.aRI[irb].pos, before.aRI[irb].pos, 1e-12);
    ExpectMatNear(RotCRV(jrb.aRI[irb].crv), RotCRV(before.aRI[irb].crv), 1e-12);
    for (unsigned int ic = 0; ic < 4; ++ic) {
      const CFrictionPoint& cp = jrb.aFP[irb].aCP[ic];
      EXPECT_EQ(cp.contact, before.aFP[irb].aCP[ic].state == 1);
      if (cp.contact) ExpectVecNear(cp.anchor, before.aFP[irb].aCP[ic].anchor, 1e-12);
    }
  }
  for (unsigned int j = 0; j < jrb.aFix.size(); ++j) ExpectVecNear(jrb.aFix[j].pos_joint, before.aFix[j].pos_joint, 1e-12);
  // The relaxation lets the shelf settle onto its held anchors: its weight rests on the floor.
  EXPECT_LT(jrb.aRD[2].disp.y, 0);
}

TEST(Refit, CommonRotationIsFoldedIntoTheDesign) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  const CJointedRigidBody design = jrb;
  const CVector3D c = Refit::GetGravityCenter(false, jrb.aRI, jrb.aRD);
  const CMatrix3 Q = RotCartesian(CVector3D(0, 0.3, 0));
  // Every plank turned by Q about the mass centre, the design left behind.
  for (unsigned int irb = 0; irb < jrb.aRI.size(); ++irb) {
    Q.GetCRV_RotMatrix(jrb.aRD[irb].crv);
    jrb.aRD[irb].disp = Q * (jrb.aRI[irb].pos - c) + c - jrb.aRI[irb].pos;
  }
  StickFloorCorners(jrb);
  Refitted(jrb);
  for (unsigned int irb = 0; irb < jrb.aRI.size(); ++irb) {
    ExpectMatNear(RotCRV(jrb.aRI[irb].crv), Q * RotCRV(design.aRI[irb].crv), 1e-12);
    ExpectVecNear(jrb.aRI[irb].pos, Q * (design.aRI[irb].pos - c) + c, 1e-12);
    // What is left of the increment is the settling under the held anchors, not the turn.
    ExpectMatNear(RotCRV(jrb.aRD[irb].crv), CMatrix3::Identity(), 1e-3);
  }
  for (unsigned int j = 0; j < jrb.aFix.size(); ++j) {
    ExpectVecNear(jrb.aFix[j].pos_joint, Q * (design.aFix[j].pos_joint - c) + c, 1e-12);
  }
}

TEST(Refit, FitPullsTheDesignOntoShiftedAnchors) {
  CJointedRigidBody jrb = BoardsInARow();
  StickFloorCorners(jrb);
  const CVector3D shift(0.01, 0, -0.005);
  for (CContactPoints_RigidBody3D& fp : jrb.aFP) {
    for (CFrictionPoint& cp : fp.aCP) cp.anchor += shift;
  }
  const CJointedRigidBody before = jrb;
  Refitted(jrb);
  for (unsigned int irb = 0; irb < 3; ++irb) {
    ExpectVecNear(jrb.aRI[irb].pos, before.aRI[irb].pos + shift, 1e-9);
    for (unsigned int ic = 0; ic < 4; ++ic) ExpectVecNear(jrb.aFP[irb].aCP[ic].anchor, DesignCorner(jrb, irb, ic), 1e-15);
  }
}

TEST(Refit, FitTurnsTheDesignOntoTurnedAnchors) {
  // Anchors turned by 0.05 rad about the vertical through the mass centre: the three Newton
  // steps of the fit turn the design after them (one step leaves 2e-5 m, two 1e-14 m).
  CJointedRigidBody jrb = BoardsInARow();
  StickFloorCorners(jrb);
  const CVector3D c = Refit::GetGravityCenter(false, jrb.aRI, jrb.aRD);
  const CMatrix3 Q = RotCartesian(CVector3D(0, 0.05, 0));
  for (CContactPoints_RigidBody3D& fp : jrb.aFP) {
    for (CFrictionPoint& cp : fp.aCP) cp.anchor = Q * (cp.anchor - c) + c;
  }
  const CJointedRigidBody before = jrb;
  Refitted(jrb);
  for (unsigned int irb = 0; irb < 3; ++irb) {
    ExpectVecNear(jrb.aRI[irb].pos, Q * (before.aRI[irb].pos - c) + c, 1e-15);
    ExpectMatNear(RotCRV(jrb.aRI[irb].crv), Q * RotCRV(before.aRI[irb].crv), 1e-12);
  }
}

TEST(Refit, SlidingAndFreeCornersLeaveTheFit) {
  CJointedRigidBody jrb = BoardsInARow();
  StickFloorCorners(jrb);
  jrb.aFP[0].aCP[0].state = 2;
  jrb.aFP[1].aCP[3].state = 0;
  jrb.aFP[1].aCP[3].anchor = CVector3D(7, 7, 7);
  Refitted(jrb);
  EXPECT_FALSE(jrb.aFP[0].aCP[0].contact);
  EXPECT_FALSE(jrb.aFP[1].aCP[3].contact);
  EXPECT_EQ(jrb.aFP[1].aCP[3].anchor, CVector3D(7, 7, 7));
  EXPECT_TRUE(jrb.aFP[2].aCP[1].contact);
}

TEST(Refit, DegenerateDesignsStayAsTheyAre) {
  struct Case {
    const char* name;
    CJointedRigidBody jrb;
    const char* message;
  };
  CJointedRigidBody empty;
  empty.SetDefaultModelParameters();
  CJointedRigidBody two = BoardsInARow();
  StickFloorCorners(two);
  for (unsigned int irb = 0; irb < 3; ++irb) {
    for (unsigned int ic = 0; ic < 4; ++ic) two.aFP[irb].aCP[ic].state = (irb == 1 && ic < 2) ? 1 : 0;
  }
  // Corners 2 and 3 of every board lie on the line z = −0.15.
  CJointedRigidBody line = BoardsInARow();
  StickFloorCorners(line);
  for (unsigned int irb = 0; irb < 3; ++irb) {
    for (unsigned int ic = 0; ic < 2; ++ic) line.aFP[irb].aCP[ic].state = 2;
  }
  line.aRD[1].disp = CVector3D(0.001, -0.002, 0);
  Case cases[] = {
      {"empty, silently", empty, ""},
      {"two sticking corners", two, "refit: fewer than three sticking corners off one line; the design stays as it is\n"},
      {"sticking corners on a line", line,
       "refit: fewer than three sticking corners off one line; the design stays as it is\n"},
  };
  for (Case& c : cases) {
    const CJointedRigidBody before = c.jrb;
    EXPECT_EQ(Refitted(c.jrb), c.message) << c.name;
    EXPECT_EQ(fixtures::DiffModels(c.jrb, before, 0), "") << c.name;
  }
  EXPECT_EQ(Refit::GetGravityCenter(false, empty.aRI, empty.aRD), CVector3D());
  EXPECT_EQ(Refit::GetGravityCenter(true, empty.aRI, empty.aRD), CVector3D());
}

TEST(Refit, ReportsCornersThatWouldSlip) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  StickFloorCorners(jrb);
  // A push along x that static friction cannot hold: 20 N against 0.5·(weight + 10 N load).
  jrb.AddExternalForce(2, CVector3D(0, 0, 0), CVector3D(20, 0, 0));
  const std::string out = Refitted(jrb);
  unsigned int n = 0;
  for (std::size_t at = out.find("detect slippery : "); at != std::string::npos;
       at = out.find("detect slippery : ", at + 1)) {
    ++n;
  }
  // The push tips the weight onto plank 1, so the two floor corners of plank 0 give way.
  EXPECT_EQ(n, 2u) << out;
  EXPECT_EQ(out.find("detect slippery : 0 0 -"), 0u) << out;
  EXPECT_NE(out.find("\ndetect slippery : 0 3 -"), std::string::npos) << out;
  // Without the push every corner holds.
  CJointedRigidBody calm = fixtures::MakeSmallShelf();
  StickFloorCorners(calm);
  EXPECT_EQ(Refitted(calm), "");
}

TEST(RefitDeathTest, StateMustHaveOneEntryPerPlank) {
  CJointedRigidBody jrb = BoardsInARow();
  jrb.aRD.pop_back();
  EXPECT_DEATH(FindInitialConfiguration_SameFrictionAnchor(jrb), "`aRD.size\\(\\) == nRB' failed");
}
