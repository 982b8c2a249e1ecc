// Adding, deleting and weighting planks with the mouse, without a window: the three-click state
// machine with its corners and refusals, the new plank's frame, where a new joint can go, deleting,
// and selecting, adding, resizing and removing weights.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "app/mouse.h"
#include "app/plank_adding.h"
#include "fixtures/app_fixtures.h"
#include "fixtures/app_state_test.h"
#include "fixtures/furniture_fixtures.h"
#include "guidance/edit_mode.h"
#include "mechanics/jointed_rigidbody_contact.h"

namespace {

using Com::CMatrix3;
using Com::CVector3D;

CJointedRigidBody SolvedShelf() {
  CJointedRigidBody design = fixtures::MakeSmallShelf();
  SolveStaticEquilibrium(design.aRI, design.aRD, design.aFix, design.aJFixForce, design.aExtForce, design.gravity,
                         design.contact_prop, design.aFP);
  return design;
}

constexpr unsigned kBoard = 2;

// The Design camera turned by theta and tilted by phi, fitted to the box of half size h about c.
void Aim(double theta, double phi, const CVector3D& c = CVector3D(0, 0.2, 0), double h = 0.3) {
  fixtures::AimCamera(camera_des, theta, phi,
                      Com::CBoundingBox3D(c.x - h, c.x + h, c.y - h, c.y + h, c.z - h, c.z + h));
}

struct CXY {
  double x, y;
};

// Normalised cursor over the world point p.
CXY At(const CVector3D& p) {
  CXY c{};
  fixtures::ScreenOf(camera_des, p, c.x, c.y);
  return c;
}

void Press(const CXY& c) { AddModePress(c.x, c.y); }
void Release(const CXY& c) { AddModeRelease(c.x, c.y); }

std::string Captured(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

CMatrix3 RotMatrix(const CCorpel_Ini& ini) {
  CMatrix3 R;
  R.SetRotMatrix_CRV(ini.crv);
  return R;
}

void ExpectNear(const CVector3D& a, const CVector3D& b, double tol, const std::string& what) {
  EXPECT_LT((a - b).Length(), tol) << what << ": (" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                   << b.y << ", " << b.z << ")";
}

using PlankAddingTest = fixtures::AppStateTest;

// ---------------------------------------------------------------------------------------------
// The frame of a new plank and where a joint can go.

TEST(GetAddedPlankFrame, LengthAlongTheSecondEdgeWidthMadePerpendicular) {
  const CVector3D p0(0, 0, 0), p1(0, 0, 0.2);
  struct CCase {
    const char* what;
    CVector3D p2;
    bool has_frame;
  };
  const CCase cases[] = {
      {"perpendicular edges", CVector3D(0, 0.3, 0.2), true},
      {"a skewed second edge", CVector3D(0.1, 0.3, 0.3), true},
      {"no second edge", p1, false},
      {"parallel edges", CVector3D(0, 0, 0.5), false},
  };
  for (const CCase& c : cases) {
    CMatrix3 R = CMatrix3::Identity();
    ASSERT_EQ(GetAddedPlankFrame(p0, p1, c.p2, R), c.has_frame) << c.what;
    if (!c.has_frame) continue;
    CVector3D ex = c.p2 - p1;
    ex.SetNormalizedVector();
    const CVector3D cx = R * CVector3D(1, 0, 0), cy = R * CVector3D(0, 1, 0), cz = R * CVector3D(0, 0, 1);
    ExpectNear(cx, ex, 1e-15, c.what);
    EXPECT_NEAR(Com::Dot(cx, cy), 0, 1e-15) << c.what;
    EXPECT_NEAR(cy.Length(), 1, 1e-15) << c.what;
    ExpectNear(Com::Cross(cx, cy), cz, 1e-15, c.what);
    EXPECT_GT(Com::Dot(cy, p1 - p0), 0) << c.what << ": the width keeps the first edge's sense";
    // The stored rotation is the frame itself.
    double crv[3];
    R.GetCRV_RotMatrix(crv);
    CMatrix3 back;
    back.SetRotMatrix_CRV(crv);
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(back.mat[i], R.mat[i], 1e-12) << c.what;
  }
}

// Board a: lying flat in the x-y plane at the origin (normal +z), 0.5 × 0.25 × 0.015625.
// Board b: standing on a, length along world z, its −x end face (face 1) h above a's mid-plane.
CCorpel_Ini FlatBoard() {
  CCorpel_Ini a;
  a.len[0] = 0.5;
  a.len[1] = 0.25;
  a.len[2] = 0.015625;
  return a;
}

CCorpel_Ini StandingBoard(double h, const CVector3D& at = CVector3D()) {
  CCorpel_Ini b;
  b.len[0] = 0.3;
  b.len[1] = 0.2;
  b.len[2] = 0.015625;
  CMatrix3::FromColumns(CVector3D(0, 0, 1), CVector3D(0, 1, 0), CVector3D(-1, 0, 0)).GetCRV_RotMatrix(b.crv);
  b.pos = at + CVector3D(0, 0, 0.15 + h);
  return b;
}

TEST(CanConnectPlank, AnEdgeFaceWithinTheThicknessOfABigFace) {
  const CCorpel_Ini a = FlatBoard();
  struct CCase {
    const char* what;
    double h;
    CVector3D at;
    bool result;
  };
  const CCase cases[] = {
      {"end face on a's top", 0.0078125, CVector3D(), true},
      {"just within a's thickness", 0.015625 - 1e-9, CVector3D(0.1, 0, 0), true},
      {"just beyond a's thickness", 0.015625 + 1e-9, CVector3D(), false},
      {"beside a: the faces do not meet", 0.0078125, CVector3D(0.6, 0, 0), false},
  };
  for (const CCase& c : cases) {
    unsigned fa = 9, fb = 9;
    const CVector3D unset(7, 7, 7);
    CVector3D q = unset;
    EXPECT_EQ(CanConnectPlank(a, StandingBoard(c.h, c.at), fa, fb, q), c.result) << c.what;
    EXPECT_EQ(fa, 4u) << c.what << ": b lies above a";
    EXPECT_EQ(fb, 1u) << c.what << ": b's lower end";
    if (c.result) {
      ExpectNear(q, c.at + CVector3D(0, 0, 0.0078125), 1e-9, c.what);
    } else {
      EXPECT_EQ(q, unset) << c.what << ": q is written only when the test passes";
    }
  }
}

TEST(CanConnectPlank, TiesTakeTheLowerFaceAndTheBottomFace) {
  // Two boards lying flat side by side at the same height: every edge face of b is in a's
  // mid-plane, so the lowest (0) is taken, and b's centre on that plane gives a's face 5.
  const CCorpel_Ini a = FlatBoard();
  CCorpel_Ini b = FlatBoard();
  b.pos = CVector3D(0.5, 0, 0);
  unsigned fa = 9, fb = 9;
  CVector3D q;
  CanConnectPlank(a, b, fa, fb, q);
  EXPECT_EQ(fa, 5u);
  EXPECT_EQ(fb, 0u);
  b.pos.z = -0.01;
  CanConnectPlank(a, b, fa, fb, q);
  EXPECT_EQ(fa, 5u);
  b.pos.z = 0.01;
  CanConnectPlank(a, b, fa, fb, q);
  EXPECT_EQ(fa, 4u);
}

// ---------------------------------------------------------------------------------------------
// The third corner.

// A plank being added from the floor at pos0 with its first edge to pos1, its start normal n0.
void StartedOnFloor(const CVector3D& n0, const CVector3D& pos0, const CVector3D& pos1) {
  nPosAddPlank = 2;
  irb0_addplank = -2;
  iface0_addplank = -1;
  n0_addplank = n0;
  x0_addplank = CVector3D(1, 0, 0);
  pos0_addplank = pos0;
  pos1_addplank = pos1;
  pos2_addplank = pos1;
}

TEST_F(PlankAddingTest, ThirdCornerAlongTheStartNormalOrItsStrongestAxis) {
  Aim(0, 0, CVector3D(), 1);  // looking along −z: the cursor lies on the plane z = const it is asked on
  struct CCase {
    const char* what;
    CVector3D d;
    CVector3D expected;
  };
  const double r = 0.70710678;
  const CCase cases[] = {
      {"the axis e_y is nearer than the normal", CVector3D(0.6, 0.8, 0), CVector3D(0, 0.5, 0)},
      {"no strongest axis: the second corner, farther than the normal", CVector3D(r, r, 0),
       CVector3D(0.5 * r * r, 0.5 * r * r, 0)},
  };
  for (const CCase& c : cases) {
    StartedOnFloor(c.d, CVector3D(0, 0, -0.1), CVector3D(0, 0, 0));
    CVector3D p;
    const CXY cursor = At(CVector3D(0, 0.5, 0));
    ASSERT_TRUE(GetPos2AddPlank(p, cursor.x, cursor.y)) << c.what;
    ExpectNear(p, c.expected, 1e-7, c.what);
    EXPECT_EQ(ind_picked_obj, -1);
  }
}

TEST_F(PlankAddingTest, ThirdCornerWithoutAFirstEdgeEndsTheAdding) {
  Aim(0.3, 0.4);
  jrb.SetDefaultModelParameters();
  StartedOnFloor(CVector3D(0, 1, 0), CVector3D(0.1, 0, 0), CVector3D(0.1, 0, 0));
  CVector3D p;
  EXPECT_FALSE(GetPos2AddPlank(p, 0.2, 0.2));
  AddModePassiveMotion(0.2, 0.2);
  EXPECT_EQ(nPosAddPlank, 0);
}

TEST_F(PlankAddingTest, ACursorWithNoCornerKeepsTheThirdCorner) {
  // The first edge along x lies in the screen plane of a camera looking along −z: no point of the
  // line of sight is across it.
  Aim(0, 0, CVector3D(), 1);
  StartedOnFloor(CVector3D(0, 1, 0), CVector3D(0, 0, 0), CVector3D(0.2, 0, 0));
  pos2_addplank = CVector3D(0.2, 0.3, 0);
  CVector3D p;
  ASSERT_TRUE(GetPos2AddPlank(p, 0.5, 0.5));
  EXPECT_EQ(p, CVector3D(0.2, 0.3, 0));
}

TEST_F(PlankAddingTest, ThirdCornerOverAnotherPlankEndsInItsMidPlane) {
  jrb.SetDefaultModelParameters();
  const CVector3D cw(0, 0.3, 0.2);
  jrb.AddRigidBody_Box(0.4, 0.3, jrb.thickness, jrb.rho, cw, fixture::LyingFlat());
  Aim(0, 0.6, cw, 0.5);
  StartedOnFloor(CVector3D(0, 1, 0), CVector3D(0, 0, 0), CVector3D(0, 0, 0.2));
  pos2_addplank = CVector3D(9, 9, 9);
  // Beside the board's centre: the cursor on its mid-plane, moved across to the second corner.
  CVector3D p;
  CXY c = At(cw + CVector3D(0.1, 0, 0));
  ASSERT_TRUE(GetPos2AddPlank(p, c.x, c.y));
  EXPECT_EQ(ind_picked_obj, 0);
  ExpectNear(p, cw + CVector3D(0.1, 0, 0), 1e-9, "the corner under the cursor");
  // Over the board's centre the three candidates coincide: no candidate is nearer, the corner stays.
  c = At(cw);
  ASSERT_TRUE(GetPos2AddPlank(p, c.x, c.y));
  EXPECT_EQ(p, CVector3D(9, 9, 9));
}

// ---------------------------------------------------------------------------------------------
// The three clicks.

TEST_F(PlankAddingTest, AFreePlankFromTheFloor) {
  jrb = SolvedShelf();
  Aim(0.3, 0.5, CVector3D(0.3, 0.2, 0.3), 0.6);
  const CJointedRigidBody before = jrb;
  const CVector3D start(0.5, 0, 0.3);
  Press(At(start));
  EXPECT_EQ(nPosAddPlank, 1);
  EXPECT_EQ(ind_picked_obj, -2);
  EXPECT_EQ(irb0_addplank, -2);
  ExpectNear(pos0_addplank, start, 1e-9, "first corner");
  EXPECT_EQ(pos1_addplank, pos0_addplank);
  EXPECT_EQ(n0_addplank, CVector3D(0, 1, 0));
  EXPECT_EQ(x0_addplank, CVector3D(1, 0, 0));
  // The second corner snaps to the line along x or along z through the first.
  AddModeDrag(At(CVector3D(0.53, 0, 0.5)).x, At(CVector3D(0.53, 0, 0.5)).y);
  ExpectNear(pos1_addplank, CVector3D(0.5, 0, 0.5), 1e-9, "second corner along z");
  AddModeDrag(At(CVector3D(0.7, 0, 0.32)).x, At(CVector3D(0.7, 0, 0.32)).y);
  ExpectNear(pos1_addplank, CVector3D(0.7, 0, 0.3), 1e-9, "second corner along x");
  Press(At(CVector3D(0.5, 0, 0.5)));
  EXPECT_EQ(nPosAddPlank, 1) << "a press while the first edge is dragged does nothing";
  Release(At(CVector3D(0.5, 0, 0.5)));
  EXPECT_EQ(nPosAddPlank, 2);
  ExpectNear(pos1_addplank, CVector3D(0.5, 0, 0.5), 1e-9, "second corner");
  EXPECT_EQ(pos2_addplank, pos1_addplank);
  // The third corner follows the cursor upwards along the floor normal.
  const CXY up = At(CVector3D(0.5, 0.3, 0.5));
  imode_system = SYSTEM_ADD;
  CMouseCursor cursor;
  cursor.x = up.x;
  cursor.y = up.y;
  MousePassiveMotion(MOUSE_WINDOW_DESIGN, cursor, 600, 600);
  ExpectNear(pos2_addplank, CVector3D(0.5, 0.3, 0.5), 1e-9, "third corner");
  const std::string out = Captured([&] { MouseButton(MOUSE_WINDOW_DESIGN, 0, cursor, 0, 600, 600); });
  EXPECT_EQ(out, "add plank -2 -1    -1 -1\n");
  ASSERT_EQ(jrb.aRI.size(), 4u);
  EXPECT_EQ(jrb.aFix.size(), 2u) << "a plank from the floor is free";
  const CCorpel_Ini& added = jrb.aRI[3];
  EXPECT_NEAR(added.len[0], 0.3, 1e-9);
  EXPECT_NEAR(added.len[1], 0.2, 1e-9);
  EXPECT_EQ(added.len[2], jrb.thickness);
  ExpectNear(added.pos, CVector3D(0.5, 0.15, 0.4), 1e-9, "centre");
  ExpectNear(RotMatrix(added) * CVector3D(1, 0, 0), CVector3D(0, 1, 0), 1e-9, "length up");
  ExpectNear(RotMatrix(added) * CVector3D(0, 1, 0), CVector3D(0, 0, 1), 1e-9, "width from the first corner");
  EXPECT_EQ(nPosAddPlank, 0);
  EXPECT_EQ(desModeBound.iplank0, -1);
  EXPECT_EQ(fixtures::DiffModels(jrb_pre, before, 0), "");
  // At rest in the design configuration, the flagged corners anchored where they stand.
  for (unsigned i = 0; i < jrb.aRI.size(); ++i) {
    EXPECT_EQ(jrb.aRD[i].disp, CVector3D()) << "plank " << i;
    for (unsigned k = 0; k < 4; ++k) {
      if (!jrb.aFP[i].aCP[k].contact) continue;
      const CCorpel_Ini& ini = jrb.aRI[i];
      ExpectNear(jrb.aFP[i].aCP[k].anchor, ini.GetInitialPosition(jrb.aFP[i].GetPosContactPoint(k, ini.len[0], ini.len[1], 0)),
                 1e-15, "anchor");
    }
  }
  EXPECT_TRUE(jrb.aFP[3].aCP[0].contact && jrb.aFP[3].aCP[3].contact) << "the new plank stands on its −x edge";
}

TEST_F(PlankAddingTest, APlankNailedAtOneEndOrAtBoth) {
  for (bool is_to_other : {false, true}) {
    SCOPED_TRACE(is_to_other ? "ending over the other side" : "ending over nothing");
    fixtures::ResetAppState();
    jrb = SolvedShelf();
    Aim(0.3, 0.4);
    // From the right side's inner face (face 5, facing −x) across to the left side, or up into the air.
    const CVector3D start(0.194, 0.3, 0);
    Press(At(start));
    ASSERT_EQ(irb0_addplank, 1);
    ASSERT_EQ(iface0_addplank, 5);
    ExpectNear(n0_addplank, CVector3D(-1, 0, 0), 1e-12, "start normal");
    Release(At(start + CVector3D(0, 0, 0.1)));
    ExpectNear(pos1_addplank, start + CVector3D(0, 0, 0.1), 1e-9, "second corner");
    const CVector3D end = is_to_other ? CVector3D(-0.2, 0.35, 0.1) : CVector3D(0.05, 0.38, 0.1);
    const std::string out = Captured([&] { Press(At(end)); });
    EXPECT_EQ(out.find("add plank 1 5    "), 0u) << out;
    ASSERT_EQ(jrb.aRI.size(), 4u);
    ASSERT_EQ(jrb.aFix.size(), is_to_other ? 4u : 3u);
    const CJoint_Fix& j0 = jrb.aFix[2];
    EXPECT_TRUE((j0.irb0 == 1 && j0.irb1 == 3) || (j0.irb0 == 3 && j0.irb1 == 1));
    if (is_to_other) {
      EXPECT_EQ(irb2_addplank, 0);
      const CJoint_Fix& j1 = jrb.aFix[3];
      EXPECT_TRUE((j1.irb0 == 0 && j1.irb1 == 3) || (j1.irb0 == 3 && j1.irb1 == 0));
    } else {
      EXPECT_EQ(irb2_addplank, -1);
    }
  }
}

TEST_F(PlankAddingTest, PressesOnNothingDoNothing) {
  jrb = SolvedShelf();
  // A camera of 10 m high: at the top of the window the floor lies more than a metre behind the
  // view plane.
  Aim(0, 0.5, CVector3D(0, 0, 0), 5);
  CVector3D o, r;
  camera_des.GetRayVerticalScreen(0, 0.95, o, r);
  ASSERT_LE(-o.y / r.y, -1);
  Press(CXY{0, 0.95});
  EXPECT_EQ(nPosAddPlank, 0);
  EXPECT_EQ(ind_picked_obj, -1);
  // Looking along the floor, the line of sight never meets it.
  Aim(0, 0);
  Press(At(CVector3D(0.5, 0, 0.3)));
  EXPECT_EQ(nPosAddPlank, 0);
  EXPECT_EQ(ind_picked_obj, -1);
}

TEST_F(PlankAddingTest, AThirdCornerBelowTheFloorIsCarriedOntoIt) {
  jrb.SetDefaultModelParameters();
  Aim(0.3, 0.4, CVector3D(0, 0, 0), 0.5);
  const double r = 0.70710678118654752;
  StartedOnFloor(CVector3D(-r, r, 0), CVector3D(0, 0.1, -0.1), CVector3D(0, 0.1, 0.1));
  Press(At(CVector3D(0.3, -0.2, 0.1)));
  ExpectNear(pos2_addplank, CVector3D(0.1, 0, 0.1), 1e-9, "third corner, along the start normal onto the floor");
  ASSERT_EQ(jrb.aRI.size(), 1u);
  EXPECT_NEAR(jrb.aRI[0].len[0], 0.1 * std::sqrt(2.0), 1e-9);
}

TEST_F(PlankAddingTest, AStartNormalAlongTheFloorNeverReachesIt) {
  jrb = SolvedShelf();
  Aim(0.3, 0.4);
  // From the left side's outer face, the first edge dragged below the floor.
  nPosAddPlank = 2;
  irb0_addplank = 0;
  iface0_addplank = 5;
  n0_addplank = CVector3D(-1, 0, 0);
  x0_addplank = CVector3D(0, 0, 1);
  pos0_addplank = CVector3D(-0.206, 0.05, 0);
  pos1_addplank = CVector3D(-0.206, -0.05, 0);
  pos2_addplank = pos1_addplank;
  const CJointedRigidBody before = jrb;
  jrb_pre = CJointedRigidBody();
  const std::string out = Captured([] { Press(At(CVector3D(-0.4, -0.05, 0))); });
  EXPECT_EQ(out, "") << "the press is ignored";
  EXPECT_EQ(nPosAddPlank, 2);
  EXPECT_EQ(fixtures::DiffModels(jrb, before, 0), "");
  EXPECT_TRUE(jrb_pre.aRI.empty());
}

TEST_F(PlankAddingTest, ARefusedPlankStillTakesTheSnapshotAndResetsTheState) {
  jrb = SolvedShelf();
  Aim(0, 0, CVector3D(), 1);
  // The third corner stays on the second (the first edge lies in the screen plane): no length.
  StartedOnFloor(CVector3D(0, 1, 0), CVector3D(0.3, 0, 0), CVector3D(0.5, 0, 0));
  desModeBound.iplank0 = 1;
  desModeBound.iplank1 = 2;
  simSens.Initialize(3, 2);
  isgg_hover = 0;
  const CJointedRigidBody before = jrb;
  const std::string out = Captured([] { Press(CXY{0.2, 0.2}); });
  EXPECT_EQ(out, "add plank -2 -1    -1 -1\n");
  EXPECT_EQ(jrb.aRI.size(), 3u);
  EXPECT_EQ(fixtures::DiffModels(jrb_pre, before, 0), "");
  for (const CCorpel_Def& def : jrb.aRD) EXPECT_EQ(def.disp, CVector3D());
  EXPECT_EQ(desModeBound.iplank0, -1);
  EXPECT_EQ(desModeBound.iplank1, -1);
  EXPECT_TRUE(simSens.aPlankPR.empty());
  EXPECT_EQ(isgg_hover, -1);
  EXPECT_EQ(nPosAddPlank, 0);
}

TEST_F(PlankAddingTest, APlankStartedOnAPlankThatIsGoneIsAbandoned) {
  jrb = SolvedShelf();
  Aim(0.3, 0.4);
  Press(At(CVector3D(0.194, 0.3, 0)));
  Release(At(CVector3D(0.194, 0.3, 0.1)));
  ASSERT_EQ(irb0_addplank, 1);
  jrb.Clear();  // "initial" in between
  const std::string out = Captured([] { Press(At(CVector3D(0.05, 0.3, 0.1))); });
  EXPECT_NE(out.find("no longer exists"), std::string::npos) << out;
  EXPECT_TRUE(jrb.aRI.empty());
  EXPECT_EQ(nPosAddPlank, 0);
}

// ---------------------------------------------------------------------------------------------
// Deleting.

TEST_F(PlankAddingTest, APressDeletesThePlankUnderTheCursor) {
  jrb = SolvedShelf();
  Aim(0.3, 0.4);
  const CJointedRigidBody before = jrb;
  jrb_pre = CJointedRigidBody();
  DeleteModePress(At(CVector3D(0.5, 0.3, 0.4)).x, At(CVector3D(0.5, 0.3, 0.4)).y);
  EXPECT_EQ(jrb.aRI.size(), 3u);
  EXPECT_TRUE(jrb_pre.aRI.empty()) << "nothing deleted, no snapshot";
  const CXY side = At(jrb.aRI[1].pos);
  Captured([&] { DeleteModePress(side.x, side.y); });
  EXPECT_EQ(jrb.aRI.size(), 2u);
  EXPECT_EQ(jrb.aFix.size(), 1u);
  EXPECT_EQ(fixtures::DiffModels(jrb_pre, before, 0), "");
  EXPECT_EQ(ind_picked_obj, 1) << "the deleted index stays picked until the cursor moves";
  rigid_edit_mode = 2;
  DeleteModePassiveMotion(At(jrb.aRI[0].pos).x, At(jrb.aRI[0].pos).y);
  EXPECT_EQ(ind_picked_obj, 0);
  EXPECT_EQ(rigid_edit_mode, HANDLE_NONE);
  DeleteModePassiveMotion(0.9, 0.9);
  EXPECT_EQ(ind_picked_obj, -1);
}

// ---------------------------------------------------------------------------------------------
// Weights.

void WeightPress(const CVector3D& p) { WeightModePress(At(p).x, At(p).y); }

TEST_F(PlankAddingTest, ASecondPressAddsAWeightAndTwoOnItRemoveIt) {
  jrb = SolvedShelf();
  Aim(0.3, 0.4);
  rigid_edit_mode = HANDLE_NONE;
  const CVector3D side = jrb.aRI[1].pos;
  WeightPress(side);
  EXPECT_EQ(ind_picked_obj, 1);
  EXPECT_EQ(jrb.aExtForce.size(), 1u) << "the first press only picks";
  const CJointedRigidBody before = jrb;
  WeightPress(side);
  ASSERT_EQ(jrb.aExtForce.size(), 2u);
  EXPECT_EQ(jrb.aExtForce[1].irb, 1u);
  EXPECT_EQ(jrb.aExtForce[1].pos_local, CVector3D());
  EXPECT_EQ(jrb.aExtForce[1].force, CVector3D(0, -100, 0));
  EXPECT_EQ(rigid_edit_mode, -2);
  EXPECT_EQ(fixtures::DiffModels(jrb_pre, before, 0), "");
  const CJointedRigidBody with = jrb;
  WeightPress(side);
  EXPECT_EQ(jrb.aExtForce.size(), 1u);
  EXPECT_EQ(fixtures::DiffModels(jrb_pre, with, 0), "");
}

TEST_F(PlankAddingTest, APressOnAWeightSelectsItInsideItsRingGrabsIt) {
  jrb = SolvedShelf();  // 10 N on the board: a ring of 1 cm
  jrb.aExtForce[0].force = CVector3D(0, -100, 0);  // 10 cm
  Aim(0.3, 0.4);
  const CVector3D w = jrb.aRI[kBoard].pos;
  struct CCase {
    CVector3D at;
    int state;
  };
  const CCase cases[] = {{w + CVector3D(0.02, 0, 0), -2},
                         {w + CVector3D(0.1, 0, 0), -3},
                         {w + CVector3D(0, 0, 0.115), -3},
                         {w + CVector3D(0.13, 0, 0), -1},
                         {CVector3D(0.9, 0.9, 0.9), -1}};
  for (const CCase& c : cases) {
    rigid_edit_mode = 0;
    ind_picked_obj = -1;
    WeightPress(c.at);
    EXPECT_EQ(rigid_edit_mode, c.state) << c.at.x << " " << c.at.z;
    EXPECT_EQ(jrb.aExtForce.size(), 1u);
  }
}

TEST_F(PlankAddingTest, OnlyTheFirstWeightOfAPlankIsReached) {
  jrb = SolvedShelf();
  jrb.AddExternalForce(kBoard, CVector3D(0.15, 0, 0), CVector3D(0, -10, 0));
  Aim(0.3, 0.4);
  const CVector3D second = jrb.aRI[kBoard].GetInitialPosition(CVector3D(0.15, 0, 0));
  for (int i = 0; i < 3; ++i) {
    WeightPress(second);
    EXPECT_EQ(rigid_edit_mode, -1);
  }
  EXPECT_EQ(jrb.aExtForce.size(), 2u);
}

TEST_F(PlankAddingTest, AHandleOfTheEditModeKeepsASecondPressFromAdding) {
  jrb = SolvedShelf();
  Aim(0.3, 0.4);
  const CVector3D side = jrb.aRI[1].pos;
  for (int held : {2, -3, -4}) {
    rigid_edit_mode = held;
    ind_picked_obj = 1;
    WeightPress(side);
    EXPECT_EQ(jrb.aExtForce.size(), 1u) << held;
    EXPECT_EQ(rigid_edit_mode, held);
  }
  WeightPress(CVector3D(0.9, 0.9, 0.9));  // empty space resets the state
  EXPECT_EQ(rigid_edit_mode, -1);
  WeightPress(side);
  WeightPress(side);
  EXPECT_EQ(jrb.aExtForce.size(), 2u);
}

// A drag in the weight mode from the point `from` to the point `to` (world, in the cursor's plane).
void WeightDrag(const CVector3D& from, const CVector3D& to) {
  mov_begin_x = At(from).x;
  mov_begin_y = At(from).y;
  WeightModeDrag(At(to).x, At(to).y);
}

TEST_F(PlankAddingTest, DraggingARingScalesItsWeightByTheCursorsDistances) {
  jrb = SolvedShelf();
  jrb.aExtForce[0].force = CVector3D(0, -100, 0);  // a ring of 10 cm
  const unsigned iside = jrb.AddExternalForce(1, CVector3D(), CVector3D(-50, 0, 0));
  Aim(0.3, 0.4);
  const CVector3D w = jrb.aRI[kBoard].pos;
  const CJointedRigidBody before = jrb;
  rigid_edit_mode = -1;  // not selected: every weight is tested
  WeightDrag(w + CVector3D(0.08, 0, 0), w + CVector3D(0.12, 0, 0));
  ExpectNear(jrb.aExtForce[0].force, CVector3D(0, -150, 0), 1e-9, "enlarged by 12 / 8");
  EXPECT_EQ(jrb.aExtForce[iside].force, before.aExtForce[iside].force) << "far from the side's weight";
  EXPECT_EQ(fixtures::DiffModels(jrb_pre, CJointedRigidBody(), 0), "") << "resizing takes no snapshot";
  // Beyond 1.5 ring radii, or within 3 cm of the centre, nothing changes.
  for (const auto& to : {w + CVector3D(0.23, 0, 0), w + CVector3D(0.02, 0, 0)}) {
    const CVector3D force = jrb.aExtForce[0].force;
    WeightDrag(w + CVector3D(0.1, 0, 0), to);
    EXPECT_EQ(jrb.aExtForce[0].force, force);
  }
  // From the centre itself there is no ratio to take.
  WeightDrag(w, w + CVector3D(0.1, 0, 0));
  ExpectNear(jrb.aExtForce[0].force, CVector3D(0, -150, 0), 1e-9, "from the centre");
}

TEST_F(PlankAddingTest, ARingSeenEdgeOnIsNotResized) {
  jrb = SolvedShelf();
  jrb.aExtForce[0].force = CVector3D(0, -100, 0);
  Aim(0, 0);  // looking along the board
  const CVector3D w = jrb.aRI[kBoard].pos;
  WeightDrag(w + CVector3D(0.08, 0, 0), w + CVector3D(0.12, 0, 0));
  EXPECT_EQ(jrb.aExtForce[0].force, CVector3D(0, -100, 0));
  rigid_edit_mode = 0;
  ind_picked_obj = -1;
  WeightPress(w + CVector3D(0.1, 0, 0));
  EXPECT_EQ(rigid_edit_mode, -1) << "no ring to grab";
}

}  // namespace
