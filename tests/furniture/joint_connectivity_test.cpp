/*
 * Checks the geometry that fits planks together. One route resizes a plank until its end meets the
 * face it is joined to and puts the joint on the contact segment; another takes a descent step on
 * an energy that depends on poses, lengths and joint points; a third resizes a plank to reach the
 * floor. These functions edit the plank and joint lists in place, so tests compare with a copy or
 * with numbers worked out from the simple shapes built by the helpers.
 */
#include "furniture/joint_connectivity.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/finite_difference.h"
#include "fixtures/furniture_fixtures.h"
#include "fixtures/mechanics_fixtures.h"

namespace {

using Com::CVector3D;

// Plank standing on the +z face of a 1 × 1 board, its −x end (face 1) at height gap above the face.
Com::CMatrix3 StandingOnZ() {
  // Local x points up and local z along -x, which keeps the frame right-handed. Face 1 thus looks
  // down, against the +z normal of the board's face 4.
  return Com::CMatrix3::FromColumns(CVector3D(0, 0, 1), CVector3D(0, 1, 0), CVector3D(-1, 0, 0));
}
const CCorpel_Ini kBoard = fixture::Plank(CVector3D(0, 0, 0), Com::CMatrix3::Identity(), 1, 1, 0.02);
CCorpel_Ini Standing(double cx, double cy, double width, double gap) {
  // The centre lies half the board's thickness, the gap and half the plank's length above the
  // origin: a gap of 0.03 gives 0.19 and puts the lower end at 0.04. A negative gap sinks the end
  // into the board.
  return fixture::Plank(CVector3D(cx, cy, 0.01 + gap + 0.15), StandingOnZ(), 0.3, width, 0.02);
}

void ExpectNear(const CVector3D& a, const CVector3D& b, double tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

TEST(ContactSegment, EndFaceOnBigFace) {
  // The segment is the plank's width line, cut at the board's border of ±0.5. With cy = 0.45 and
  // width 0.2 it runs from y = 0.55 to 0.35, so its first end is cut to 0.5; at cx = 0.7 the whole
  // line misses the board.
  struct Case { const char* name; double cx, cy, width; bool meets; CVector3D p0, p1; };
  const Case cases[] = {
      {"inside", 0.2, 0, 0.2, true, {0.2, 0.1, 0.01}, {0.2, -0.1, 0.01}},
      {"half overhanging", 0.2, 0.45, 0.2, true, {0.2, 0.5, 0.01}, {0.2, 0.35, 0.01}},
      {"both ends clipped", 0.2, 0, 1.4, true, {0.2, 0.5, 0.01}, {0.2, -0.5, 0.01}},
      {"missing the face", 0.7, 0, 0.2, false, {}, {}},
  };
  for (const Case& c : cases) {
    // The gap must not alter the result, as the segment is taken in the plane of the board's face.
    for (double gap : {0.0, 0.03, -0.01}) {
      CVector3D p0(7, 7, 7), p1(8, 8, 8);
      const bool meets = GetIntersectionOfTwoPlanks(p0, p1, kBoard, Standing(c.cx, c.cy, c.width, gap), 4, 1);
      EXPECT_EQ(meets, c.meets) << c.name;
      if (c.meets) {
        ExpectNear(p0, c.p0, 1e-12, c.name);
        ExpectNear(p1, c.p1, 1e-12, c.name);
      } else {
        EXPECT_EQ(p0, CVector3D(7, 7, 7)) << c.name;
        EXPECT_EQ(p1, CVector3D(8, 8, 8)) << c.name;
      }
    }
  }
}

TEST(ContactSegment, EndOnTheBorderIsInsideAndNotMoved) {
  // A plank lying flat on the board, its mid-line ending exactly on the border line s = 1.
  const CCorpel_Ini flat = fixture::Plank(CVector3D(0.25, 0, 0.02), Com::CMatrix3::Identity(), 0.5, 0.2, 0.02);
  CVector3D p0, p1;
  ASSERT_TRUE(GetIntersectionOfTwoPlanks(p0, p1, kBoard, flat, 4, 5));
  // Exact equality is meant: the mid-line runs from x = 0 to 0.5, and cutting it at the border
  // would recompute the end and could change its last digits.
  EXPECT_EQ(p0, CVector3D(0.5, 0, 0.01));
  EXPECT_EQ(p1, CVector3D(0, 0, 0.01));
}

TEST(ContactSegment, PerpendicularFacesDoNotMeet) {
  CVector3D p0(7, 7, 7), p1;
  // Face 2 of the standing plank has normal +y, perpendicular to the board's +z face.
  EXPECT_FALSE(GetIntersectionOfTwoPlanks(p0, p1, kBoard, Standing(0, 0, 0.2, 0), 4, 2));
  EXPECT_EQ(p0, CVector3D(7, 7, 7));
}

// The lists that the connectivity functions take, for two planks and one joint. aFixDir runs
// parallel to aFix and holds the joint's face numbers, first the one on plank irb0, then the one
// on irb1.
struct JointPair {
  std::vector<CCorpel_Ini> aRI;
  std::vector<CJoint_Fix> aFix;
  std::vector<std::pair<unsigned, unsigned>> aFixDir;
};

JointPair MakeJointPair(const CCorpel_Ini& ri0, const CCorpel_Ini& ri1, unsigned f0, unsigned f1) {
  JointPair jp;
  jp.aRI = {ri0, ri1};
  CJoint_Fix jf;
  jf.irb0 = 0;
  jf.irb1 = 1;
  jp.aFix = {jf};
  jp.aFixDir = {{f0, f1}};
  return jp;
}

// The end at z = 0.04 is drawn down to 0.01 while the top at 0.34 stays, so the length becomes
// 0.33 and the centre moves from 0.19 to 0.175. The mass grows with the length, and the moments
// follow from the new mass and lengths.
TEST(JointConnectivity, SecondPlankGrowsToTouchAtConstantDensity) {
  JointPair jp = MakeJointPair(kBoard, Standing(0.2, 0, 0.2, 0.03), 4, 1);
  const CCorpel_Ini before = jp.aRI[1];
  EnforceJointConnectivity_ChangeBoxLen(jp.aRI, jp.aFix, jp.aFixDir, false);
  const CCorpel_Ini& ri1 = jp.aRI[1];
  EXPECT_NEAR(ri1.len[0], 0.33, 1e-12);
  EXPECT_NEAR(ri1.pos.z - 0.5 * ri1.len[0], 0.01, 1e-12);  // the −x end in the board's face plane
  EXPECT_NEAR(ri1.pos.z + 0.5 * ri1.len[0], before.pos.z + 0.15, 1e-12);  // the other end stays
  EXPECT_NEAR(ri1.mass, before.mass * 0.33 / 0.3, 1e-12);
  EXPECT_NEAR(ri1.inertia[1], ri1.mass * (0.02 * 0.02 + 0.33 * 0.33) / 12, 1e-15);
  ExpectNear(jp.aFix[0].pos_joint, CVector3D(0.2, 0, 0.01), 1e-12, "joint");
  EXPECT_EQ(jp.aRI[0].len[0], 1);
}

TEST(JointConnectivity, AlreadyTouchingOnlyMovesTheJoint) {
  JointPair jp = MakeJointPair(kBoard, Standing(0.2, 0, 0.2, 0), 4, 1);
  jp.aFix[0].pos_joint = CVector3D(0, 0, 0);
  EnforceJointConnectivity_ChangeBoxLen(jp.aRI, jp.aFix, jp.aFixDir, true);
  EXPECT_NEAR(jp.aRI[1].len[0], 0.3, 1e-12);
  ExpectNear(jp.aFix[0].pos_joint, CVector3D(0.2, 0, 0.01), 1e-12, "joint");
}

// In the first case the upper plank's underside is at 0.05 - 0.01 = 0.04, yet the 0.03 between it
// and the board is not closed, since two big faces meet in an area and not along an end. The joint
// is set to an arbitrary point to show that it is not moved either.
TEST(JointConnectivity, FaceToFaceAndPerpendicularJointsAreLeftAlone) {
  struct Case { const char* name; CCorpel_Ini ri1; unsigned f1; };
  const Case cases[] = {
      {"face to face", fixture::Plank(CVector3D(0.1, 0, 0.05), Com::CMatrix3::Identity(), 0.5, 0.2, 0.02), 5},
      {"perpendicular", Standing(0, 0, 0.2, 0.02), 2},
  };
  for (const Case& c : cases) {
    JointPair jp = MakeJointPair(kBoard, c.ri1, 4, c.f1);
    jp.aFix[0].pos_joint = CVector3D(0.3, 0.2, 0.1);
    const JointPair before = jp;
    EnforceJointConnectivity_ChangeBoxLen(jp.aRI, jp.aFix, jp.aFixDir, true);
    EXPECT_EQ(jp.aFix[0].pos_joint, before.aFix[0].pos_joint) << c.name;
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(jp.aRI[k].pos, before.aRI[k].pos) << c.name;
      EXPECT_EQ(jp.aRI[k].len[0], before.aRI[k].len[0]) << c.name;
      EXPECT_EQ(jp.aRI[k].len[1], before.aRI[k].len[1]) << c.name;
    }
  }
}

TEST(JointConnectivity, ResizeThatWouldMakeALengthNonPositiveIsSkipped) {
  // The standing plank's end lies 0.35 below the face: growing by −0.35 would leave −0.05.
  JointPair jp = MakeJointPair(kBoard, Standing(0.2, 0, 0.2, -0.35), 4, 1);
  const CCorpel_Ini before = jp.aRI[1];
  EnforceJointConnectivity_ChangeBoxLen(jp.aRI, jp.aFix, jp.aFixDir, true);
  EXPECT_EQ(jp.aRI[1].len[0], 0.3);
  EXPECT_EQ(jp.aRI[1].mass, before.mass);
  EXPECT_EQ(jp.aRI[1].pos, before.pos);
  EXPECT_TRUE(std::isfinite(jp.aFix[0].pos_joint.Length()));
}

// With the flag set, the board grows only when the joint reaches past its end. At cx = 0.49 the
// reach is 0.49 + 0.02 = 0.51, which is 0.01 beyond; at 0.45 it is 0.47 and nothing changes.
TEST(JointConnectivity, FirstPlankExtendsOnlyTowardsAJointNearItsEnd) {
  struct Case { const char* name; double cx, cy; bool is_extend; double lx0, x_min0; };
  const Case cases[] = {
      {"flag clear", 0.49, 0, false, 1, -0.5},
      {"near +x end", 0.49, 0, true, 1.01, -0.5},       // ext = 0.49 + 0.02 − 0.5
      {"near −x end", -0.49, 0, true, 1.01, -0.51},
      {"not beyond the end", 0.45, 0, true, 1, -0.5},   // 0.45 + 0.02 ≤ 0.5
      {"towards the side", 0, 0.3, true, 1, -0.5},      // |t| ≥ |s|
  };
  for (const Case& c : cases) {
    JointPair jp = MakeJointPair(kBoard, Standing(c.cx, c.cy, 0.2, 0), 4, 1);
    EnforceJointConnectivity_ChangeBoxLen(jp.aRI, jp.aFix, jp.aFixDir, c.is_extend);
    const CCorpel_Ini& ri0 = jp.aRI[0];
    EXPECT_NEAR(ri0.len[0], c.lx0, 1e-12) << c.name;
    // This tells which end moved: growing by 0.01 towards +x shifts the centre by 0.005 and leaves
    // the minimum at -0.5, while growing towards -x takes it to -0.51.
    EXPECT_NEAR(ri0.pos.x - 0.5 * ri0.len[0], c.x_min0, 1e-12) << c.name;
    EXPECT_NEAR(ri0.mass, 300 * ri0.len[0] * 1 * 0.02, 1e-12) << c.name;
  }
}

TEST(FloorContact, PlankOnOneEdgeKeepsThatEdgeOnTheFloor) {
  const CVector3D n(0, 1, 0), P(0, 0, 0);
  // Upright side 0.05 above the floor; its −x edge is the one at the bottom (corners 0 and 3).
  struct Case { const char* name; bool flags[4]; bool changes; };
  const Case cases[] = {
      {"bottom edge", {true, false, false, true}, true},
      {"no corner", {false, false, false, false}, false},
      {"all four", {true, true, true, true}, false},
      {"three", {true, true, false, true}, false},
      {"diagonal", {true, false, true, false}, false},
  };
  for (const Case& c : cases) {
    std::vector<CCorpel_Ini> aRI = {fixture::Plank(CVector3D(0, 0.25, 0), fixtures::UprightAlongY(), 0.4, 0.3, 0.012)};
    std::vector<CContactPoints_RigidBody3D> aFP(1);
    for (int k = 0; k < 4; ++k) aFP[0].aCP[k].contact = c.flags[k];
    const CCorpel_Ini before = aRI[0];
    EnforceContact_ChangeBoxLen(aRI, aFP, n, P);
    const CCorpel_Ini& ri = aRI[0];
    // Mass and inertia keep their values even when the length grows, unlike in
    // EnforceJointConnectivity_ChangeBoxLen, which updates them.
    EXPECT_EQ(ri.mass, before.mass) << c.name;
    EXPECT_EQ(ri.inertia[2], before.inertia[2]) << c.name;
    if (!c.changes) {
      EXPECT_EQ(ri.len[0], before.len[0]) << c.name;
      EXPECT_EQ(ri.pos, before.pos) << c.name;
      for (const CFrictionPoint& cp : aFP[0].aCP) EXPECT_EQ(cp.anchor, CVector3D(0, 0, 0)) << c.name;
      continue;
    }
    EXPECT_NEAR(ri.len[0], 0.45, 1e-12);
    EXPECT_NEAR(ri.pos.y - 0.5 * ri.len[0], 0, 1e-12);
    EXPECT_NEAR(ri.pos.y + 0.5 * ri.len[0], 0.45, 1e-12);  // the top edge stays
    for (int k : {0, 3}) {
      // The anchor has to come from the new centre and length; taken before the resize it would
      // lie on the old edge, 0.05 above the floor.
      const CVector3D corner = ri.GetInitialPosition(aFP[0].GetPosContactPoint(k, ri.len[0], ri.len[1], ri.len[2]));
      EXPECT_EQ(aFP[0].aCP[k].anchor, corner);
      EXPECT_NEAR(corner.y, 0, 1e-12);
    }
  }
}

TEST(FloorContact, EdgeFaceAlongTheFloorIsLeftAlone) {
  // A board lying flat with the corners of its +x edge flagged: that edge face's normal is
  // horizontal, so no distance to the floor along it exists.
  std::vector<CCorpel_Ini> aRI = {fixture::Plank(CVector3D(0, 0.3, 0), fixture::LyingFlat(), 0.4, 0.3, 0.012)};
  std::vector<CContactPoints_RigidBody3D> aFP(1);
  aFP[0].aCP[1].contact = aFP[0].aCP[2].contact = true;
  const CCorpel_Ini before = aRI[0];
  // The flagged corners are neighbours, so only the direction rules the resize out: moving a face
  // along its horizontal normal leaves its height at 0.3, and solving for the distance would
  // divide by zero.
  EnforceContact_ChangeBoxLen(aRI, aFP, CVector3D(0, 1, 0), CVector3D(0, 0, 0));
  EXPECT_EQ(aRI[0].len[0], before.len[0]);
  EXPECT_EQ(aRI[0].pos, before.pos);
  EXPECT_EQ(aFP[0].aCP[1].anchor, CVector3D(0, 0, 0));
}

TEST(JointConnectivityDeathTest, FirstFaceMustBeABigFace) {
  JointPair jp = MakeJointPair(kBoard, Standing(0.2, 0, 0.2, 0), 2, 1);
  EXPECT_DEATH(EnforceJointConnectivity_ChangeBoxLen(jp.aRI, jp.aFix, jp.aFixDir, true), "idir0==4 \\|\\| idir0==5");
}

// Perturbed shelf: joints off their faces, planks turned, so that every term has a gradient.
CJointedRigidBody MakeDisturbedShelf() {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  Com::CMatrix3 R;
  R.SetRotMatrix_BryantAngle(0.05, -0.03, 0.08);
  jrb.aRI[2].AddRotation_IniLeft(R);
  jrb.aRI[0].pos += CVector3D(0.01, -0.02, 0.005);
  jrb.aRI[1].len[1] += 0.02;
  jrb.aFix[0].pos_joint += CVector3D(0.004, 0.03, -0.02);
  jrb.aFix[1].pos_joint += CVector3D(-0.01, 0.002, 0.05);
  return jrb;
}

TEST(ConnectivityEnergy, ZeroWhenJointsSitOnTheirFaces) {
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  EXPECT_NEAR(JointConnectivityEnergy(jrb.aRI, jrb.aFix, jrb.aFixDir), 0, 1e-28);
  // The disturbed shelf guards against an energy that is zero for whatever model it gets.
  const CJointedRigidBody disturbed = MakeDisturbedShelf();
  EXPECT_GT(JointConnectivityEnergy(disturbed.aRI, disturbed.aFix, disturbed.aFixDir), 1e-5);
}

TEST(ConnectivityEnergy, GradientMatchesCentralDifferences) {
  const CJointedRigidBody jrb = MakeDisturbedShelf();
  std::vector<std::pair<CVector3D, CVector3D>> aDiffPosRot;
  std::vector<CVector3D> aDiffLen, aDiffJoint;
  GetSensitivityJCE_InitialConfigBox(aDiffPosRot, aDiffLen, aDiffJoint, jrb.aRI, jrb.aFix, jrb.aFixDir);
  ASSERT_EQ(aDiffPosRot.size(), 3u);
  ASSERT_EQ(aDiffLen.size(), 3u);
  ASSERT_EQ(aDiffJoint.size(), 2u);
  // The model moved by d in one parameter kind (0 centre, 1 left rotation, 2 lengths, 3 joint point).
  auto moved = [](int kind, unsigned iobj) {
    // The outer lambda fixes the parameter kind and the object; the inner one takes the model by
    // value, so a perturbation starts from the same shelf and does not leak into the next.
    return [kind, iobj](CJointedRigidBody m, const CVector3D& d) {
      if (kind == 0) m.aRI[iobj].pos += d;
      // The turn is applied from the left because the rotation gradient is taken that way; a turn
      // from the right would give other components.
      if (kind == 1) m.aRI[iobj].AddRotation_IniLeft(fd::Rot(d));
      if (kind == 2) for (int k = 0; k < 3; ++k) m.aRI[iobj].len[k] += d[k];
      if (kind == 3) m.aFix[iobj].pos_joint += d;
      return m;
    };
  };
  auto energy = [](const CJointedRigidBody& m) { return JointConnectivityEnergy(m.aRI, m.aFix, m.aFixDir); };
  const char* kKind[] = {"plank centre", "plank rotation", "plank length", "joint point"};
  for (int kind = 0; kind < 4; ++kind) {
    const unsigned nobj = (kind == 3) ? jrb.aFix.size() : jrb.aRI.size();
    for (unsigned iobj = 0; iobj < nobj; ++iobj) {
      const CVector3D numeric = fd::NumericGradient(jrb, moved(kind, iobj), energy);
      const CVector3D analytic = (kind == 0)   ? aDiffPosRot[iobj].first
                                 : (kind == 1) ? aDiffPosRot[iobj].second
                                 : (kind == 2) ? aDiffLen[iobj]
                                               : aDiffJoint[iobj];
      for (int idim = 0; idim < 3; ++idim) {
        // The absolute part covers components near zero, where a relative bound would be too
        // tight; for a gradient of 0.1 the sum is 1e-7 + 1e-6 = 1.1e-6.
        EXPECT_NEAR(numeric[idim], analytic[idim], 1e-7 + 1e-5 * std::fabs(analytic[idim]))
            << kKind[kind] << " " << iobj << " axis " << idim;
      }
    }
  }
}

TEST(ConnectivityEnergy, DescentStepLowersTheEnergyAndKeepsLengthsPositive) {
  CJointedRigidBody jrb = MakeDisturbedShelf();
  const double e0 = JointConnectivityEnergy(jrb.aRI, jrb.aFix, jrb.aFixDir);
  EnforceJointConnectivity_ChangeBoxPosRotLen(jrb.aRI, jrb.aFix, jrb.aFixDir);
  EXPECT_LT(JointConnectivityEnergy(jrb.aRI, jrb.aFix, jrb.aFixDir), e0);

  // A joint far beyond the board's +x end, on its −x end face, asks for a length change larger than the board.
  CJointedRigidBody far = fixtures::MakeSmallShelf();
  far.aFix[0].pos_joint = CVector3D(100, 0.2, 0);
  const CCorpel_Ini board = far.aRI[2];
  EnforceJointConnectivity_ChangeBoxPosRotLen(far.aRI, far.aFix, far.aFixDir);
  // The change to this length is dropped as a whole, not cut down to a small positive value, so
  // the length and the mass that depends on it must equal the old ones exactly.
  EXPECT_EQ(far.aRI[2].len[0], board.len[0]);
  EXPECT_EQ(far.aRI[2].mass, board.mass);
  for (const CCorpel_Ini& ri : far.aRI) {
    for (double len : ri.len) EXPECT_GT(len, 0);
    EXPECT_TRUE(std::isfinite(ri.mass));
  }
}

}  // namespace
