/*
 * Checks how edits to a CJointedRigidBody keep its parallel lists in step: the entries of aRI, aRD
 * and aFP at one index belong to one plank, and those of aFix, aFixDir, aNailJoint and aJFixForce
 * to one joint. A test starts from an empty model or the small shelf, makes its edit and reads the
 * lists back. Where an edit must leave the model or parts of it alone, a copy taken earlier
 * becomes the expected model, compared at tolerance 0.
 */
#include "furniture/furniture.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/furniture_fixtures.h"

namespace {

using Com::CVector3D;

CJointedRigidBody MakeEmptyModel() {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  return jrb;
}

TEST(JointedRigidBody, DefaultModelParametersKeepTheLists) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  const size_t nplank = jrb.aRI.size();
  jrb.gravity = CVector3D(1, 2, 3);
  jrb.SetDefaultModelParameters();
  EXPECT_EQ(jrb.aRI.size(), nplank);
  const double values[] = {jrb.gravity.x, jrb.gravity.y, jrb.gravity.z,
                           jrb.contact_prop.floor_pos.y, jrb.contact_prop.floor_normal.y,
                           jrb.contact_prop.stiff_contact, jrb.contact_prop.stiff_friction,
                           jrb.mu_s, jrb.mu_k, jrb.thickness, jrb.rho, jrb.joint_ct, jrb.joint_cr};
  const double expected[] = {0, -10, 0, 0, 1, 10000, 10000, 0.5, 0.4, 0.012, 300, 1.0e-5, 1.0e-5};
  for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i) EXPECT_EQ(values[i], expected[i]) << i;
}

// Both lx and ly must reach 0.9·lz: for lz = 0.012 the limit is 0.0108, so 0.0107 is refused on
// either side. That rule alone would let through the all-zero box (0 is not below 0) and the one
// with lz = -0.01, so these two cases need the sizes to be positive as well.
TEST(JointedRigidBody, BoxRefusedWhenTooThickOrEmpty) {
  struct Case { double lx, ly, lz; bool accepted; };
  const Case cases[] = {
      {0.0133, 0.2, 0.012, true},
      {0.0107, 0.2, 0.012, false},
      {0.2, 0.0107, 0.012, false},
      {0.0108, 0.0108, 0.012, true},  // 0.9·lz = lx is accepted
      {0.0, 0.0, 0.0, false},
      {0.2, 0.2, -0.01, false},
  };
  for (const Case& c : cases) {
    CJointedRigidBody jrb = fixtures::MakeSmallShelf();
    const CJointedRigidBody before = jrb;
    const unsigned irb = jrb.AddRigidBody_Box(c.lx, c.ly, c.lz, 300, CVector3D(0, 1, 0), Com::CMatrix3::Identity());
    if (c.accepted) {
      EXPECT_EQ(irb, 3u) << c.lx << " " << c.ly;
      EXPECT_EQ(jrb.aRI.size(), 4u);
    } else {
      // This is the largest 32-bit unsigned value, returned in place of an index, so a caller has
      // to test for it before indexing.
      EXPECT_EQ(irb, 4294967295u) << c.lx << " " << c.ly;
      EXPECT_EQ(fixtures::DiffModels(jrb, before, 0), "");
    }
  }
}

TEST(JointedRigidBody, BoxMassAndInertia) {
  CJointedRigidBody jrb = MakeEmptyModel();
  jrb.AddRigidBody_Box(0.4, 0.4, 0.012, 300, CVector3D(0, 1, 0), Com::CMatrix3::Identity());
  const CCorpel_Ini& ri = jrb.aRI[0];
  // 0.4 · 0.4 · 0.012 · 300 = 0.576. A moment about a centre axis is mass/12 times the sum of the
  // squares of the other two lengths, so the thickness enters the first two but not the third,
  // where 0.16 + 0.16 = 0.32.
  EXPECT_DOUBLE_EQ(ri.mass, 0.576);
  EXPECT_NEAR(ri.inertia[0], 0.576 * (0.16 + 0.000144) / 12, 1e-17);
  EXPECT_NEAR(ri.inertia[1], 0.576 * (0.16 + 0.000144) / 12, 1e-17);
  EXPECT_NEAR(ri.inertia[2], 0.576 * 0.32 / 12, 1e-17);
  EXPECT_EQ(jrb.aRD.size(), 1u);
  EXPECT_EQ(jrb.aFP[0].aCP.size(), 4u);
}

// The flags are set while the box is added, from the height of its corners over the default floor
// y = 0. The limit 0.1 · 0.012 = 0.0012 is strict: 0.0011 touches, exactly 0.1·lz does not. A
// corner below the floor, here at -0.05, counts as touching.
TEST(JointedRigidBody, BoxCornersInContactWithinATenthOfTheThickness) {
  struct Case { double height; bool contact; };
  const double lz = 0.012;
  const Case cases[] = {{0.0011, true}, {0.0013, false}, {0.1 * lz, false}, {-0.05, true}};
  for (const Case& c : cases) {
    CJointedRigidBody jrb = MakeEmptyModel();
    jrb.AddRigidBody_Box(0.4, 0.3, lz, 300, CVector3D(0, c.height, 0), fixture::LyingFlat());
    for (const CFrictionPoint& cp : jrb.aFP[0].aCP) EXPECT_EQ(cp.contact, c.contact) << c.height;
  }
}

TEST(JointedRigidBody, AddFixJointReplacesNailsOfEveryJoint) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  ASSERT_EQ(jrb.aFix.size(), 2u);
  const std::size_t nhead = jrb.aNailJoint[0].aPosHead.size();
  ASSERT_GT(nhead, 2u);
  // Joint 0 gets its own pitch and loses its heads, so heads found there later can only come from
  // AddFixJoint laying out the nails of the older joints too.
  jrb.aNailJoint[0].pitch = 0.07;
  jrb.aNailJoint[0].aPosHead.clear();
  const unsigned ifix = jrb.AddFixJoint(0, 2, 4, 1, jrb.aFix[0].pos_joint, CVector3D(1, 0, 0), CVector3D(0, 1, 0),
                                        CVector3D(0, 0, 1), 1e-5, 1e-5);
  EXPECT_EQ(ifix, 2u);
  EXPECT_EQ(jrb.aNailJoint[0].aPosHead.size(), 3u);  // 0.3 m at pitch 0.07
  EXPECT_EQ(jrb.aNailJoint[2].aPosHead.size(), nhead);
  EXPECT_EQ(jrb.aNailJoint[2].rad_head, 0.0045);
  EXPECT_EQ(jrb.aJFixForce.size(), 3u);
  EXPECT_EQ(jrb.aFixDir[2], std::make_pair(4u, 1u));
}

// EXPECT_DEATH runs its statement in a child process, so the shelf stays unchanged from case to
// case. The pattern must match what the child writes to stderr, including the spacing of the
// failed condition. With planks 0 to 2 present, 3 is the first index out of range.
TEST(JointedRigidBodyDeathTest, JointAndLoadArgumentsAreChecked) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  const CVector3D p(0, 0.2, 0), ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  EXPECT_DEATH(jrb.AddFixJoint(0, 2, 3, 1, p, ex, ey, ez, 1e-5, 1e-5), "idir0 == 4 \\|\\| idir0 == 5");
  EXPECT_DEATH(jrb.AddFixJoint(3, 2, 4, 1, p, ex, ey, ez, 1e-5, 1e-5), "irb0 < aRI.size\\(\\)");
  EXPECT_DEATH(jrb.AddFixJoint(0, 7, 4, 1, p, ex, ey, ez, 1e-5, 1e-5), "irb1 < aRI.size\\(\\)");
  EXPECT_DEATH(jrb.AddFixJoint(0, 2, 4, 6, p, ex, ey, ez, 1e-5, 1e-5), "idir1 < 6");
  EXPECT_DEATH(jrb.AddExternalForce(3, p, ey), "irb < aRI.size\\(\\)");
}

TEST(JointedRigidBody, DeletePlankRenumbersJointsAndLoads) {
  CJointedRigidBody jrb = MakeEmptyModel();
  for (int i = 0; i < 3; ++i) {
    jrb.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(i, 1, 0), Com::CMatrix3::Identity());
  }
  const CVector3D ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  jrb.AddFixJoint(0, 1, 4, 1, CVector3D(0, 1, 0), ex, ey, ez, 1e-5, 1e-5);
  jrb.AddFixJoint(0, 2, 5, 0, CVector3D(1, 1, 0), ex, ey, ez, 2e-5, 1e-5);
  jrb.AddExternalForce(1, CVector3D(0, 0, 0), CVector3D(0, -1, 0));
  jrb.AddExternalForce(2, CVector3D(0, 0, 0), CVector3D(0, -2, 0));
  testing::internal::CaptureStdout();
  // Plank 1 takes the joint 0-1 and its own load with it. Plank 2 moves down to index 1, so the
  // joint 0-2 must become 0-1 and the load on 2 must point to 1. The survivors are recognised by x
  // = 2, ct = 2e-5 and the force -2.
  jrb.DeleteRigidBody(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Delete 1\n");
  ASSERT_EQ(jrb.aRI.size(), 2u);
  EXPECT_EQ(jrb.aRI[1].pos.x, 2);
  ASSERT_EQ(jrb.aFix.size(), 1u);
  EXPECT_EQ(jrb.aFix[0].irb0, 0u);
  EXPECT_EQ(jrb.aFix[0].irb1, 1u);
  EXPECT_EQ(jrb.aFix[0].ct, 2e-5);
  EXPECT_EQ(jrb.aFixDir[0], std::make_pair(5u, 0u));
  EXPECT_EQ(jrb.aNailJoint.size(), 1u);
  EXPECT_EQ(jrb.aJFixForce.size(), 1u);
  ASSERT_EQ(jrb.aExtForce.size(), 1u);
  EXPECT_EQ(jrb.aExtForce[0].irb, 1u);
  EXPECT_EQ(jrb.aExtForce[0].force.y, -2);
  EXPECT_EQ(jrb.rho, 300);

  const CJointedRigidBody before = jrb;
  testing::internal::CaptureStdout();
  jrb.DeleteRigidBody(7);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Delete 7\n");
  EXPECT_EQ(fixtures::DiffModels(jrb, before, 0), "");
}

TEST(JointedRigidBody, BoundingBoxOfMidPlaneCorners) {
  CJointedRigidBody jrb = MakeEmptyModel();
  Com::CBoundingBox3D bb = jrb.GetBoundingBox(false);
  EXPECT_TRUE(bb.is_active);
  EXPECT_EQ(bb.x_min, -2);
  EXPECT_EQ(bb.z_max, 2);
  jrb.AddRigidBody_Box(2, 1, 0.5, 300, CVector3D(0, 0, 0), Com::CMatrix3::Identity());
  // The displacement tells the two modes apart: false measures the initial pose, y from -0.5 to
  // 0.5, and true the current one, 3 higher.
  jrb.aRD[0].disp = CVector3D(0, 3, 0);
  bb = jrb.GetBoundingBox(false);
  EXPECT_EQ(bb.x_min, -1);
  EXPECT_EQ(bb.x_max, 1);
  EXPECT_EQ(bb.y_min, -0.5);
  EXPECT_EQ(bb.y_max, 0.5);
  EXPECT_EQ(bb.z_min, 0);
  EXPECT_EQ(bb.z_max, 0);
  bb = jrb.GetBoundingBox(true);
  EXPECT_EQ(bb.y_min, 2.5);
  EXPECT_EQ(bb.y_max, 3.5);
}

// The design is mapped by x → R(x - c) + c + t, and the planks' displacements and rotations are
// changed to cancel that. Plank 1 starts displaced and turned, because a move from rest would not
// show whether an existing state is carried over correctly.
TEST(JointedRigidBody, RigidDesignMoveKeepsCurrentPose) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  jrb.aRD[1].disp = CVector3D(0.01, -0.002, 0.003);
  jrb.aRD[1].crv[2] = 0.05;
  Com::CMatrix3 R;
  R.SetRotMatrix_BryantAngle(0.1, -0.3, 0.7);
  const CVector3D c(0.1, 0.2, -0.3), t(1, -2, 0.5);
  const CJointedRigidBody before = jrb;
  jrb.MoveInitialConfig_UnchangeCurrent(c, t, R);
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    for (const CVector3D& p : {CVector3D(0.1, 0.05, 0.006), CVector3D(-0.2, 0.1, 0)}) {
      const CVector3D cur0 = GetCurrentPosition(p, before.aRI[irb], before.aRD[irb]);
      const CVector3D cur1 = GetCurrentPosition(p, jrb.aRI[irb], jrb.aRD[irb]);
      EXPECT_NEAR((cur1 - cur0).Length(), 0, 1e-12) << irb;
      const CVector3D ini_expected = R * (before.aRI[irb].GetInitialPosition(p) - c) + c + t;
      EXPECT_NEAR((jrb.aRI[irb].GetInitialPosition(p) - ini_expected).Length(), 0, 1e-12) << irb;
    }
  }
  for (unsigned j = 0; j < jrb.aFix.size(); ++j) {
    const CVector3D expected = R * (before.aFix[j].pos_joint - c) + c + t;
    EXPECT_NEAR((jrb.aFix[j].pos_joint - expected).Length(), 0, 1e-12);
  }
}

TEST(JointedRigidBody, ClearValueResetsStateOnly) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  jrb.aRD[0].disp = CVector3D(1, 2, 3);
  jrb.aRD[0].crv[1] = 0.2;
  jrb.aRD[0].velo = CVector3D(1, 0, 0);
  jrb.aRD[0].omega = CVector3D(0, 1, 0);
  jrb.aJFixForce[1].lambda[4] = 5;
  jrb.aJFixForce[1].lambda_rate[0] = 6;
  jrb.aFP[0].aCP[2].anchor = CVector3D(1, 0, 1);
  jrb.aFP[0].aCP[2].state = 2;
  jrb.aFP[0].aCP[2].depth = 0.01;
  // Copied after the corner record was altered: its anchor, state and depth must survive
  // ClearValue, while plank states and joint multipliers return to their initial values.
  CJointedRigidBody expected = jrb;
  expected.aRD.assign(jrb.aRD.size(), CCorpel_Def());
  expected.aJFixForce.assign(jrb.aJFixForce.size(), CJoint_Fix_Force());
  jrb.ClearValue();
  EXPECT_EQ(fixtures::DiffModels(jrb, expected, 0), "");
}

TEST(JointedRigidBody, ClearKeepsParameters) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  CJointedRigidBody copy(jrb);
  copy.Clear();
  CJointedRigidBody expected = MakeEmptyModel();
  EXPECT_EQ(fixtures::DiffModels(copy, expected, 0), "");
  EXPECT_EQ(jrb.aRI.size(), 3u);  // the copy was independent
  const unsigned irb = copy.AddRigidBody();
  EXPECT_EQ(irb, 0u);
  EXPECT_EQ(copy.aRI[0].mass, 1);
  EXPECT_EQ(copy.aFP[0].aCP.size(), 4u);
  EXPECT_FALSE(copy.aFP[0].aCP[0].contact);
  EXPECT_EQ(copy.aFP[0].aCP[0].depth, -1);
}

}  // namespace
