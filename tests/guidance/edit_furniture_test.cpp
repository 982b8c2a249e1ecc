// Plank editing: the click sequence of the handle state machine, the drag step of each kind of
// handle and the faces a joint flip chooses.
#include "guidance/edit_furniture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <vector>

#include "fixtures/geometry.h"
#include "fixtures/mechanics_fixtures.h"

using Com::CVector3D;

namespace {

const std::vector<std::pair<unsigned, unsigned>> kNoFaces;

// Two planks 0.6 × 0.4 × 0.02 with their axes along the world axes, centred at the origin and at
// (1, 0, 0); their sum of lengths 1.02 puts the move tips 0.102 from the centre, the resize tips
// 0.27 along x and 0.18 along y. on_floor flags all four corners of plank 0 (held on every side).
fixture::CScene TwoPlanks(bool on_floor) {
  fixture::CScene s;
  fixture::AddPlank(s, fixture::Plank(CVector3D(0, 0, 0), Com::CMatrix3::Identity(), 0.6, 0.4, 0.02), on_floor);
  fixture::AddPlank(s, fixture::Plank(CVector3D(1, 0, 0), Com::CMatrix3::Identity(), 0.6, 0.4, 0.02), false);
  return s;
}

bool IsZero(const CDesignSensitivity& ds) {
  for (const CDesignSensPlank& p : ds.aPlank) {
    if (p.dpos.Length() != 0 || p.drot.Length() != 0 || p.dlen.Length() != 0) return false;
  }
  return true;
}

// One click seen from +z (the line along z through (x, y, 0), towards the viewer) and the edit
// state after it, with the design mode it fills (−1: none, the rates stay zero).
struct Click {
  double x, y;
  int imode, iplank;
  int mode;
};

void RunClicks(const fixture::CScene& s, int imode, int iplank, const std::vector<Click>& clicks) {
  std::ostringstream quiet;
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  for (unsigned i = 0; i < clicks.size(); ++i) {
    const Click& c = clicks[i];
    const int iplank_before = iplank;
    unsigned face = 0;
    CVector3D hit;
    CDesignSensitivity ds;
    ds.Initialize(7, 7);
    ds.aPlank[0].dpos = CVector3D(1, 1, 1);
    PickAPlank_Ini(imode, iplank, face, hit, ds, CVector3D(c.x, c.y, 0), CVector3D(0, 0, 1), s.aRI, s.aFix, kNoFaces,
                   s.aFP, 1.0, s.floor);
    EXPECT_EQ(imode, c.imode) << "click " << i;
    EXPECT_EQ(iplank, c.iplank) << "click " << i;
    ASSERT_EQ(ds.aPlank.size(), s.aRI.size());
    ASSERT_EQ(ds.aJoint.size(), s.aFix.size());
    if (c.mode < 0) {
      EXPECT_TRUE(IsZero(ds)) << "click " << i;
      continue;
    }
    CDesignSensitivity expected;
    const unsigned irb = static_cast<unsigned>(iplank_before);
    GetDesignSensitivity(expected, s.aRI, s.aFix, kNoFaces, irb, static_cast<unsigned>(c.mode),
                         GetContactSideMask(s.aFP[irb]), s.floor);
    ASSERT_FALSE(IsZero(expected));
    for (unsigned k = 0; k < s.aRI.size(); ++k) {
      EXPECT_EQ(ds.aPlank[k].dpos, expected.aPlank[k].dpos) << "click " << i;
      EXPECT_EQ(ds.aPlank[k].drot, expected.aPlank[k].drot) << "click " << i;
      EXPECT_EQ(ds.aPlank[k].dlen, expected.aPlank[k].dlen) << "click " << i;
    }
  }
  std::cout.rdbuf(old);
}

TEST(PickAPlank_Ini, ClicksSelectCycleTheHandleSetsAndActivateHandles) {
  RunClicks(TwoPlanks(false), HANDLE_NONE, -1,
            {{3, 3, HANDLE_SET_MOVE, -1, -1},      // nothing under the cursor
             {0.2, 0.1, HANDLE_SET_MOVE, 0, -1},   // select plank 0 (the line starts inside it)
             {0.2, 0.1, HANDLE_SET_ROT, 0, -1},    // on its body, away from the handles
             {0.2, 0.1, HANDLE_SET_LEN, 0, -1},    // a free plank offers no ring
             {0.2, 0.1, HANDLE_SET_MOVE, 0, -1},
             {0.102, 0, 0, 0, MODE_MOVE_X},        // the +x tip
             {0.25, 0.02, 0, 0, MODE_MOVE_X},      // near the x axis line, far from the tip
             {0.25, 0, HANDLE_SET_ROT, 0, -1},     // exactly on the axis line: dropped
             {1.2, 0.1, HANDLE_SET_MOVE, 1, -1},   // another plank
             {1.0, 0.18, HANDLE_SET_ROT, 1, -1},   // its +y resize tip while the move arrows are offered
             {1.0, 0.18, HANDLE_SET_LEN, 1, -1},
             {1.0, 0.18, 9, 1, MODE_LEN_Y},        // now it is a handle
             {1.0, 0.18, 9, 1, MODE_LEN_Y},
             {0.2, 0.1, HANDLE_SET_MOVE, 0, -1},   // a resize handle active, a click on plank 0
             {0.6, 0.3, HANDLE_SET_MOVE, -1, -1},  // empty space drops the selection
             {0.6, 0.3, HANDLE_SET_MOVE, -1, -1},
             {0.9, 0, HANDLE_SET_MOVE, 1, -1},
             {1.0, 0.102, 1, 1, MODE_MOVE_Y},      // its +y tip
             {0.73, 0.0, HANDLE_SET_ROT, 1, -1}});
}

TEST(PickAPlank_Ini, RingsOfAPlankHeldOnEverySide) {
  // Plank 0 offers only the z arrows (both seen at its centre) and the rings about x and y.
  RunClicks(TwoPlanks(true), HANDLE_NONE, -1,
            {{0.2, 0.1, HANDLE_SET_MOVE, 0, -1},
             {0.2, 0.1, HANDLE_SET_ROT, 0, -1},
             {0, 0.1275, 3, 0, MODE_ROT_X},
             {0, 0.1275, 3, 0, MODE_ROT_X},
             {0.133875, 0, 4, 0, MODE_ROT_Y},
             {0.2, 0.15, HANDLE_SET_LEN, 0, -1},
             {0.2, 0.15, HANDLE_SET_MOVE, 0, -1},  // no length change allowed
             {0, 0, 2, 0, MODE_MOVE_Z},
             {0, 0.01, 2, 0, MODE_MOVE_Z},         // parallel to the z axis: picked again as a tip
             {1.0, 0.1, HANDLE_SET_MOVE, 1, -1}});
}

TEST(PickAPlank_Ini, StoredStatesOutsideTheirRanges) {
  const fixture::CScene s = TwoPlanks(false);
  // A selection beyond the planks is no selection; a state below the handle sets changes nothing.
  RunClicks(s, HANDLE_SET_ROT, 7, {{0.2, 0.1, HANDLE_SET_MOVE, 0, -1}});
  RunClicks(s, HANDLE_SET_LEN, -3, {{1.2, 0.1, HANDLE_SET_MOVE, 1, -1}});
  RunClicks(s, -5, 0, {{0.2, 0.1, -5, 0, -1}, {0.102, 0, -5, 0, -1}});
  RunClicks(s, 11, 0, {{-0.27, 0, 6, 0, MODE_LEN_X}});
}

// ---------------------------------------------------------------------------------------------

double Drag(const fixture::CScene& s, unsigned irb, int h, double x0, double y0, double x1, double y1,
            const Com::CMatrix3& M = Com::CMatrix3::Identity(), const CVector3D& pan = CVector3D(),
            const CVector3D& centre = CVector3D()) {
  return DragAPlank(irb, h, s.aRI, s.aRD, s.aFix, kNoFaces, s.aJFixForce, s.aFP, x0, y0, x1, y1, M, pan, centre);
}

TEST(DragAPlank, MoveAndResizeStepsAlongTheHandlesScreenDirection) {
  const fixture::CScene s = TwoPlanks(false);
  struct Case { int h; double dx, dy, step; };
  const Case cases[] = {
      {0, 0, 0, 0},       {0, 0.1, 0, 0.1},   {0, 0, 0.1, 0},    {1, 0.05, -0.2, -0.2},
      {6, -0.1, 0, 0.2},  {6, 0.1, 0, -0.2},  {7, 0.1, 0, 0.2},  {8, 0, -0.05, 0.1},
      {9, 0, 0.05, 0.1},  {9, 0, 0, 0},
      // Seen end-on, never picked, or no handle: no step.
      {2, 0.1, 0.1, 0},   {10, 0.1, 0, 0},    {11, 0.1, 0, 0},   {HANDLE_SET_MOVE, 0.1, 0, 0},
      {HANDLE_NONE, 0.1, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(Drag(s, 0, c.h, 0.3, 0.2, 0.3 + c.dx, 0.2 + c.dy), c.step, 1e-12) << c.h << " " << c.dx << " " << c.dy;
  }
}

TEST(DragAPlank, ACursorMoveAlongTheHandlesImageIsOneUnitForAnyView) {
  RandomGeometry rng(7);
  fixture::CScene s;
  fixture::AddPlank(s, fixture::Plank(rng.Point(), RotCartesian(rng.Rotation()), 0.6, 0.4, 0.02), false);
  const Com::CMatrix3 R = RotCRV(s.aRI[0].crv);
  const Com::CMatrix3 M = RotCartesian(rng.Rotation());
  const CVector3D half[4] = {CVector3D(-0.5, 0, 0), CVector3D(0.5, 0, 0), CVector3D(0, -0.5, 0), CVector3D(0, 0.5, 0)};
  for (int h : {0, 1, 2, 6, 7, 8, 9}) {
    const CVector3D w = h <= 2 ? R * CVector3D(h == 0, h == 1, h == 2) : R * half[h - 6];
    const CVector3D img = M * w;
    for (const double lambda : {1.0, -2.5}) {
      EXPECT_NEAR(Drag(s, 0, h, 0.1, -0.2, 0.1 + lambda * img.x, -0.2 + lambda * img.y, M, rng.Point(), rng.Point()),
                  lambda, 1e-9) << h;
    }
  }
}

TEST(DragAPlank, RingStepIsTheSineOfTheTurnAboutItsPivot) {
  // Plank 1 is turned a quarter about x: its local y axis, the axis of ring 4, points along the view.
  fixture::CScene s = TwoPlanks(false);
  s.aRI[1] = fixture::Plank(CVector3D(0, 0, 0), RotCartesian(CVector3D(1.5707963267948966, 0, 0)), 0.6, 0.4, 0.02);
  struct Case { bool flags[4]; double px; };
  const Case pivots[] = {
      {{false, false, false, false}, 0}, {{true, true, true, true}, 0},
      {{true, false, false, true}, -0.3}, {{false, true, true, false}, 0.3},
      {{true, false, true, true}, 0},  // not exactly one x end
  };
  for (const Case& c : pivots) {
    for (int k = 0; k < 4; ++k) s.aFP[1].aCP[k].contact = c.flags[k];
    EXPECT_NEAR(Drag(s, 1, 4, c.px + 0.5, 0, c.px, 0.5), 1, 1e-12) << c.px;
    EXPECT_NEAR(Drag(s, 1, 4, c.px, 0.5, c.px + 0.5, 0), -1, 1e-12) << c.px;
    EXPECT_NEAR(Drag(s, 1, 4, c.px + 0.5, 0, c.px + 0.25, 0.25 * std::sqrt(3.0)), std::sin(M_PI / 3), 1e-12);
    EXPECT_EQ(Drag(s, 1, 4, c.px + 0.5, 0, c.px + 0.5, 0), 0);
  }
  // Held at its −x end by a joint alone: it turns about that end as when standing on it, where
  // its ring is drawn and picked.
  for (CFrictionPoint& cp : s.aFP[1].aCP) cp.contact = false;
  std::vector<CJoint_Fix> joint(1);
  joint[0].irb0 = 0;
  joint[0].irb1 = 1;
  const std::vector<std::pair<unsigned, unsigned>> faces = {{4, 1}};
  const Com::CMatrix3 view = Com::CMatrix3::Identity();
  EXPECT_NEAR(DragAPlank(1, 4, s.aRI, s.aRD, joint, faces, s.aJFixForce, s.aFP, 0.2, 0, -0.3, 0.5, view, CVector3D(),
                         CVector3D()),
              1, 1e-12);
  // The turn about z of plank 0 seen along z, with a pan and a view centre: the screen point
  // (x, y) lies over the world point (x − 0.1 + 1, y − 0.2 + 2).
  s.aRI[0].pos = CVector3D(0.9, 1.8, 0);
  const CVector3D pan(0.1, 0.2, 0), centre(1, 2, 3);
  const Com::CMatrix3 I = Com::CMatrix3::Identity();
  EXPECT_NEAR(Drag(s, 0, 5, 0.5, 0, 0, 0.5, I, pan, centre), 1, 1e-12);
  EXPECT_EQ(Drag(s, 0, 5, 0, 0, 0, 0.5, I, pan, centre), 0);  // from the pivot itself
  // The turn about x seen side on: the axis lies in the screen plane.
  EXPECT_EQ(Drag(s, 0, 3, 0.5, 0, 0, 0.5), 0);
}

// ---------------------------------------------------------------------------------------------

// A board 1 × 0.5 lying flat at the origin (big face 4 facing +z) and a plank 0.25 long on it whose
// −x end face is centred over the board's face point (ox, oy), turned by R1; joint 0 joins them,
// board first.
fixture::CScene OnBoard(double ox, double oy, const Com::CMatrix3& R1) {
  fixture::CScene s;
  fixture::AddPlank(s, fixture::Plank(CVector3D(), Com::CMatrix3::Identity(), 1, 0.5, 0.02), false);
  const CVector3D pos1 = CVector3D(ox, oy, 0.01) + R1 * CVector3D(0.125, 0, 0);
  fixture::AddPlank(s, fixture::Plank(pos1, R1, 0.25, 0.2, 0.02), false);
  CJoint_Fix j;
  j.ct = 1e-5;
  j.cr = 2e-5;
  j.pos_joint = CVector3D(ox, oy, 0.01);
  j.axis[0] = CVector3D(1, 0, 0);
  j.axis[1] = CVector3D(0, 1, 0);
  j.axis[2] = CVector3D(0, 0, 1);
  j.irb0 = 0;
  j.irb1 = 1;
  s.aFix.push_back(j);
  s.aJFixForce.push_back(CJoint_Fix_Force());
  return s;
}

// Standing upright on the board (its x axis up), its z axis along z1.
Com::CMatrix3 Upright(const CVector3D& z1) {
  const CVector3D x1(0, 0, 1);
  return Com::CMatrix3::FromColumns(x1, Com::Cross(z1, x1), z1);
}

TEST(FlipJoint, TheEdgeTowardsTheOtherPlankAndTheBigFaceTurnedToIt) {
  const CVector3D X(1, 0, 0), Y(0, 1, 0);
  const Com::CMatrix3 I = Com::CMatrix3::Identity();
  struct Case { double ox, oy; Com::CMatrix3 R1; bool flips; unsigned idir0, idir1; };
  const Case cases[] = {
      {0, 0.15, Upright(Y), true, 5, 2},      {0, 0.15, Upright(-Y), true, 4, 2},
      {0.1, -0.15, Upright(Y), true, 4, 3},   {0.4, 0, Upright(X), true, 5, 0},
      {0.4, 0.1, Upright(-X), true, 4, 0},    {-0.4, 0.05, Upright(X), true, 4, 1},
      {-0.4, 0.05, Upright(-X), true, 5, 1},  {0.3, 0.01, I, true, 4, 0},
      // On a diagonal of the board's face (|u1| = |u2| = 0.5) or at its centre: no edge is nearer.
      {0.25, 0.125, I, false, 4, 1},          {-0.25, 0.125, I, false, 4, 1},
      {0.25, -0.125, I, false, 4, 1},         {0, 0, I, false, 4, 1},
  };
  for (const Case& c : cases) {
    fixture::CScene s = OnBoard(c.ox, c.oy, c.R1);
    std::vector<std::pair<unsigned, unsigned>> aFixDir = {std::make_pair(4u, 1u)};
    const CJoint_Fix before = s.aFix[0];
    FlipJoint(0, s.aRI, s.aFix, aFixDir);
    EXPECT_EQ(s.aFix[0].irb0, c.flips ? 1u : 0u) << c.ox << " " << c.oy;
    EXPECT_EQ(s.aFix[0].irb1, c.flips ? 0u : 1u);
    EXPECT_EQ(aFixDir[0], std::make_pair(c.idir0, c.idir1)) << c.ox << " " << c.oy;
    // Only the topology changes.
    EXPECT_EQ(s.aFix[0].pos_joint, before.pos_joint);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(s.aFix[0].axis[k], before.axis[k]);
    EXPECT_EQ(s.aFix[0].ct, before.ct);
    EXPECT_EQ(s.aFix[0].cr, before.cr);
  }
}

TEST(FlipJoint, AShelfEndOnASideWallNearItsEdge) {
  // Side wall upright (length along world y, width along z, thickness along x), a shelf's −x end
  // on its +z face (facing +x), 0.1 off the wall's centre along the wall's width (+y local).
  const Com::CMatrix3 wall = Com::CMatrix3::FromColumns(CVector3D(0, 1, 0), CVector3D(0, 0, 1), CVector3D(1, 0, 0));
  for (const double zz : {1.0, -1.0}) {
    fixture::CScene s;
    fixture::AddPlank(s, fixture::Plank(CVector3D(0, 0.2, 0), wall, 0.4, 0.3, 0.02), true);
    const CVector3D x(1, 0, 0), z(0, 0, zz);
    const Com::CMatrix3 shelf = Com::CMatrix3::FromColumns(x, Com::Cross(z, x), z);
    fixture::AddPlank(s, fixture::Plank(CVector3D(0.01 + 0.2, 0.2, 0.1), shelf, 0.4, 0.3, 0.02), false);
    std::vector<CJoint_Fix> aFix(1);
    aFix[0].irb0 = 0;
    aFix[0].irb1 = 1;
    std::vector<std::pair<unsigned, unsigned>> aFixDir = {std::make_pair(4u, 1u)};
    FlipJoint(0, s.aRI, aFix, aFixDir);
    EXPECT_EQ(aFix[0].irb0, 1u);
    EXPECT_EQ(aFix[0].irb1, 0u);
    // The wall meets the shelf with its +y edge; the shelf with face 5 when its z axis points the
    // way of the wall's y axis (world +z), else 4.
    EXPECT_EQ(aFixDir[0], std::make_pair(zz > 0 ? 5u : 4u, 2u)) << zz;
  }
}

TEST(FlipJoint, AJointIndexBeyondTheJointsChangesNothing) {
  fixture::CScene s = OnBoard(0, 0.15, Upright(CVector3D(0, 1, 0)));
  std::vector<std::pair<unsigned, unsigned>> aFixDir = {std::make_pair(4u, 1u)};
  FlipJoint(1, s.aRI, s.aFix, aFixDir);
  EXPECT_EQ(s.aFix[0].irb0, 0u);
  EXPECT_EQ(aFixDir[0], std::make_pair(4u, 1u));
}

}  // namespace
