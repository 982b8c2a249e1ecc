/*
 * Builds small designs from box planks and checks the joints, lengths, floor contacts and nails
 * that result. A successful build returns the new plank's index and adds its joints to aFix and
 * aFixDir, which run in step. In aFix, irb0 is the plank whose big face takes the joint and irb1
 * the one whose end meets it. The aFixDir pair names that face (4 for +z, 5 for −z) and that end
 * (0 for +x, 1 for −x). A refused build returns 4294967295 and must leave the model as it was.
 */
#include "furniture/furniture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/cout_format.h"
#include "fixtures/furniture_fixtures.h"
#include "furniture/joint_connectivity.h"

namespace {

using Com::CVector3D;

// A 0.4 × 0.3 board, thickness along z, floor far below so that nothing stands on it.
CJointedRigidBody MakeBoardModel() {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  jrb.contact_prop.floor_pos = CVector3D(0, -10, 0);
  // Centred on the origin, so the big faces lie at z = ±0.01 and the ends at x = ±0.2; the
  // expected numbers below count from these planes.
  jrb.AddRigidBody_Box(0.4, 0.3, 0.02, 300, CVector3D(0, 0, 0), Com::CMatrix3::Identity());
  return jrb;
}

// Plank axes x → world ±z, y → world y, z → world ∓x.
Com::CMatrix3 AlongZ(double sign) {
  // The third column changes sign with the first, which keeps the axes right-handed for both
  // signs.
  return Com::CMatrix3::FromColumns(CVector3D(0, 0, sign), CVector3D(0, 1, 0), CVector3D(-sign, 0, 0));
}

TEST(Builders, LegOnABigFacePicksTheFaceItExtendsFrom) {
  // face_given is the face passed to the builder, idir0 the face the joint must end up on; they
  // differ in the last case, where the leg's position overrules the argument.
  struct Case { const char* name; double sign; unsigned face_given; unsigned idir0; };
  const Case cases[] = {
      {"standing on +z", 1, 4, 4},
      {"hanging below -z", -1, 5, 5},
      {"standing on +z, face 5 given", 1, 5, 4},
  };
  for (const Case& c : cases) {
    CJointedRigidBody jrb = MakeBoardModel();
    // Leg 0.2 long whose −x end starts 0.03 off the board's face.
    const CVector3D centre(0.05, 0, c.sign * (0.01 + 0.03 + 0.1));
    // With sign 1 the leg spans z = 0.04 to 0.24. Closing the 0.03 gap moves only the near end, to
    // 0.01, giving length 0.23 and centre 0.125.
    const unsigned inew = jrb.AddRigidBody_BoxLeg(0.2, 0.11, 0.02, 300, centre, AlongZ(c.sign), 0, c.face_given);
    ASSERT_EQ(inew, 1u) << c.name;
    ASSERT_EQ(jrb.aFix.size(), 1u);
    EXPECT_EQ(jrb.aFix[0].irb0, 0u);
    EXPECT_EQ(jrb.aFix[0].irb1, 1u);
    EXPECT_EQ(jrb.aFixDir[0], std::make_pair(c.idir0, 1u)) << c.name;
    EXPECT_EQ(jrb.aFix[0].ct, 1e-5);
    const CCorpel_Ini& leg = jrb.aRI[1];
    EXPECT_NEAR(leg.len[0], 0.23, 1e-12) << c.name;
    EXPECT_NEAR(c.sign * leg.pos.z - 0.5 * leg.len[0], 0.01, 1e-12) << c.name;  // −x end in the face plane
    EXPECT_NEAR((jrb.aFix[0].pos_joint - CVector3D(0.05, 0, c.sign * 0.01)).Length(), 0, 1e-12) << c.name;
    EXPECT_EQ(jrb.aNailJoint[0].aPosHead.size(), 4u) << c.name;  // 0.11 m at pitch 0.02
  }
}

TEST(Builders, PlankAgainstAnEdgeFaceResizesThatPlank) {
  CJointedRigidBody jrb = MakeBoardModel();
  // Upright plank whose big face (normal −x, looking at the board) stands 0.05 beyond the board's +x end.
  const unsigned inew =
      jrb.AddRigidBody_BoxLeg(0.5, 0.3, 0.02, 300, CVector3D(0.2 + 0.05 + 0.01, 0, 0), AlongZ(1), 0, 0);
  ASSERT_EQ(inew, 1u);
  // The roles swap here: the new plank offers its big face, so it becomes irb0, and the existing
  // board meets it with its +x end.
  EXPECT_EQ(jrb.aFix[0].irb0, 1u);
  EXPECT_EQ(jrb.aFix[0].irb1, 0u);
  EXPECT_EQ(jrb.aFixDir[0], std::make_pair(4u, 0u));
  const CCorpel_Ini& board = jrb.aRI[0];
  // The board's +x end moves from 0.2 to the face at 0.26 − 0.01 = 0.25, so its centre shifts to
  // 0.025.
  EXPECT_NEAR(board.len[0], 0.45, 1e-12);
  EXPECT_NEAR(board.pos.x - 0.5 * board.len[0], -0.2, 1e-12);  // its −x end stays
  // Mass must follow the new length at unchanged density: 0.72 before, 0.81 after.
  EXPECT_NEAR(board.mass, 300 * 0.45 * 0.3 * 0.02, 1e-12);
  EXPECT_NEAR(jrb.aRI[1].len[0], 0.5, 1e-12);  // the joint sits mid-length: no extension
  EXPECT_NEAR((jrb.aFix[0].pos_joint - CVector3D(0.25, 0, 0)).Length(), 0, 1e-12);
}

TEST(Builders, ConnectedPlankBetweenTwoSides) {
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  ASSERT_EQ(shelf.aRI.size(), 3u);
  ASSERT_EQ(shelf.aFix.size(), 2u);
  EXPECT_EQ(shelf.aFix[0].irb0, 0u);
  EXPECT_EQ(shelf.aFix[0].irb1, 2u);
  EXPECT_EQ(shelf.aFixDir[0], std::make_pair(4u, 1u));
  EXPECT_EQ(shelf.aFix[1].irb0, 1u);
  EXPECT_EQ(shelf.aFix[1].irb1, 2u);
  EXPECT_EQ(shelf.aFixDir[1], std::make_pair(5u, 0u));
  const CCorpel_Ini& board = shelf.aRI[2];
  // The board spans the gap between the sides' inner faces, from −0.194 to 0.194.
  EXPECT_NEAR(board.len[0], 0.388, 1e-12);
  EXPECT_NEAR(board.pos.x, 0, 1e-12);
  EXPECT_NEAR((shelf.aFix[0].pos_joint - CVector3D(-0.194, 0.2, 0)).Length(), 0, 1e-12);
  EXPECT_NEAR((shelf.aFix[1].pos_joint - CVector3D(0.194, 0.2, 0)).Length(), 0, 1e-12);
  for (const CNailJoint& nail : shelf.aNailJoint) EXPECT_GE(nail.aPosHead.size(), 13u);
  // The sides stand on their bottom edges.
  for (unsigned irb = 0; irb < 2; ++irb) {
    EXPECT_TRUE(shelf.aFP[irb].aCP[0].contact);
    EXPECT_FALSE(shelf.aFP[irb].aCP[1].contact);
    EXPECT_FALSE(shelf.aFP[irb].aCP[2].contact);
    EXPECT_TRUE(shelf.aFP[irb].aCP[3].contact);
  }
  EXPECT_FALSE(shelf.aFP[2].aCP[0].contact);
}

TEST(Builders, ConnectPlanksBetweenParallelSidesUsesTheFallbackWidthAxis) {
  const fixtures::CoutFormat fresh_format;  // the lengths printed are read below
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  testing::internal::CaptureStdout();
  // Both sides have normals along x, so their cross product vanishes and cannot give a width
  // direction. The first point belongs to plank 1 and becomes the +x end of the new plank.
  const unsigned inew = jrb.ConnectPlanks(1, 0, CVector3D(0.194, 0.3, 0.1), CVector3D(-0.194, 0.3, 0.1));
  // The text match depends on the stream's notation: in scientific notation 0.388 would print as
  // 3.880000e-01.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "0.388 0.012 0.012\n");
  ASSERT_EQ(inew, 3u);
  Com::CMatrix3 R;
  R.SetRotMatrix_CRV(jrb.aRI[3].crv);
  // Width axis ẑ1 × (0, 0, 1) = (0, −1, 0).
  EXPECT_NEAR((R * CVector3D(0, 1, 0) - CVector3D(0, -1, 0)).Length(), 0, 1e-12);
  EXPECT_NEAR((R * CVector3D(1, 0, 0) - CVector3D(1, 0, 0)).Length(), 0, 1e-12);
  ASSERT_EQ(jrb.aFix.size(), 4u);
  EXPECT_EQ(jrb.aFix[2].irb0, 1u);
  EXPECT_EQ(jrb.aFixDir[2], std::make_pair(5u, 0u));
  EXPECT_EQ(jrb.aFix[3].irb0, 0u);
  EXPECT_EQ(jrb.aFixDir[3], std::make_pair(4u, 1u));
}

TEST(Builders, RefusalsLeaveTheModelUnchanged) {
  const fixtures::CoutFormat fresh_format;  // the lengths printed are read below
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  CJointedRigidBody flat;
  flat.SetDefaultModelParameters();
  flat.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(0, 1, 0), Com::CMatrix3::Identity());
  flat.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(0, 1, 0.5), Com::CMatrix3::Identity());
  // This joint keeps the flat pair from being refused merely for having no joint, as the single
  // board below is. Their normals lie along z, so the fallback product with (0, 0, 1) vanishes
  // too.
  flat.AddFixJoint(0, 1, 4, 5, CVector3D(0, 1, 0.25), CVector3D(1, 0, 0), CVector3D(0, 1, 0), CVector3D(0, 0, 1),
                   1e-5, 1e-5);
  // The lengths are printed whenever they are computed, also for a box that is then refused.
  struct Case { const char* name; CJointedRigidBody model; unsigned irb0, irb1; CVector3D p0, p1; const char* printed; };
  const Case cases[] = {
      {"too short across the width axis", shelf, 1, 0, {0.005, 0.3, 0}, {-0.005, 0.3, 0}, "0.01 0.012 0.012\n"},
      {"same point", shelf, 1, 0, {0.1, 0.3, 0}, {0.1, 0.3, 0}, "0 0.012 0.012\n"},
      {"no plank", CJointedRigidBody(), 0, 0, {1, 0, 0}, {0, 0, 0}, ""},
      {"no joint yet", MakeBoardModel(), 0, 0, {1, 0, 0}, {0, 0, 0}, ""},
      {"plank index out of range", shelf, 1, 3, {0.194, 0.3, 0}, {-0.194, 0.3, 0}, ""},
      {"both planks flat in the xy plane", flat, 0, 1, {0, 1, 0.5}, {0, 1, 0}, ""},
  };
  for (const Case& c : cases) {
    CJointedRigidBody jrb = c.model;
    testing::internal::CaptureStdout();
    // 4294967295 is −1 converted to a 32-bit unsigned, so callers must compare with it before
    // using the result as an index.
    EXPECT_EQ(jrb.ConnectPlanks(c.irb0, c.irb1, c.p0, c.p1), 4294967295u) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << c.name;
    EXPECT_EQ(fixtures::DiffModels(jrb, c.model, 0), "") << c.name;
  }
  CJointedRigidBody jrb = shelf;
  EXPECT_EQ(jrb.AddLeg(2, CVector3D(0, 0.2, 0), CVector3D(0, 0.2, 0)), 4294967295u);
  EXPECT_EQ(jrb.AddLeg(2, CVector3D(0, 0.2, 0), CVector3D(0, 0.5, 0)), 4294967295u);  // along the board's normal
  // The length 0.005 is less than the thickness 0.012. All three refusals act on the same model,
  // so one comparison at the end covers them.
  EXPECT_EQ(jrb.AddRigidBody_BoxLeg(0.005, 0.1, 0.012, 300, CVector3D(0, 0.5, 0), Com::CMatrix3::Identity(), 2, 4),
            4294967295u);
  EXPECT_EQ(fixtures::DiffModels(jrb, shelf, 0), "");
}

TEST(Builders, LegFromABoard) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  // A bar from the board's underside down to the floor, slanted in x.
  const unsigned inew = jrb.AddLeg(2, CVector3D(0.1, 0.194, 0), CVector3D(0.15, 0, 0));
  ASSERT_EQ(inew, 3u);
  EXPECT_NEAR(jrb.aRI[3].len[0], std::sqrt(0.05 * 0.05 + 0.194 * 0.194), 1e-12);
  EXPECT_EQ(jrb.aRI[3].len[1], 0.012);
  EXPECT_EQ(jrb.aFix.back().irb0, 2u);
  EXPECT_EQ(jrb.aFix.back().irb1, 3u);
  // The leg's +x end is at the first point, on the board, so its x axis runs from the floor up to
  // the joint.
  EXPECT_EQ(jrb.aFixDir.back().second, 0u);
}

}  // namespace
