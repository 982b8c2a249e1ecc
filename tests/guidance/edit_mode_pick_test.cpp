// Picking a plank and its handles with a pick line: which plank or handle a line finds, the
// tolerances around each handle and the handle sets a plank's held sides allow.
#include "guidance/edit_mode.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/cout_format.h"
#include "fixtures/geometry.h"
#include "fixtures/handle_fixtures.h"
#include "fixtures/mechanics_fixtures.h"

using Com::CVector3D;

namespace {

const std::vector<CJoint_Fix> kNoJoints;
const std::vector<std::pair<unsigned, unsigned>> kNoFaces;

// A plank 0.6 × 0.4 × 0.02 centred at pos with its local axes along the world axes; the sum of its
// lengths is 1.02, so its move tips lie 0.102 from the centre.
CCorpel_Ini FlatPlank(const CVector3D& pos = CVector3D()) {
  return fixture::Plank(pos, Com::CMatrix3::Identity(), 0.6, 0.4, 0.02);
}

// Corners with the given contact flags (order (−,−), (+,−), (+,+), (−,+)).
CContactPoints_RigidBody3D Corners(bool c0, bool c1, bool c2, bool c3) {
  CContactPoints_RigidBody3D fp;
  const bool flags[4] = {c0, c1, c2, c3};
  for (int k = 0; k < 4; ++k) fp.aCP[k].contact = flags[k];
  return fp;
}

// Captures what PickRing prints, with the stream's default number format.
class CaptureCout {
public:
  CaptureCout() : old_(std::cout.rdbuf(out_.rdbuf())) {}
  ~CaptureCout() { std::cout.rdbuf(old_); }
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(out_.str());
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }

private:
  std::ostringstream out_;
  std::streambuf* old_;
  fixtures::CoutFormat format_;
};

TEST(DesignModeOfHandle, ResizeArrowsInPairsPerLength) {
  const int modes[] = {-1, 0, 1, 2, 3, 4, 5, 6, 6, 7, 7, 8, 8, -1};
  for (int h = -1; h <= 12; ++h) EXPECT_EQ(DesignModeOfHandle(h), modes[h + 1]) << h;
  EXPECT_EQ(DesignModeOfHandle(HANDLE_SET_LEN), -1);
}

// The handles a plank offers by how it is held, and the handle every slot mode is driven by: one
// the plank offers, of that very mode (a width change is not the +x length handle 7), or none.
TEST(GetPlankHandles, OfferedByTheHeldSidesAndDrivingTheSlotModes) {
  for (const fixtures::CHeldPlank& c : fixtures::HeldPlanks()) {
    SCOPED_TRACE(c.what);
    const CPlankHandles handles = GetPlankHandles(0, c.Corners(), c.Joints(), c.JointFaces());
    std::vector<int> offered;
    for (int h = -5; h <= 12; ++h) {
      if (IsHandleOffered(handles, h)) offered.push_back(h);
    }
    EXPECT_EQ(offered, c.handles);
    EXPECT_EQ(handles.pivot, c.pivot);
    const unsigned contact = GetContactSideMask(c.Corners());
    const unsigned joint = GetJointSideMask(0, c.Joints(), c.JointFaces());
    EXPECT_EQ(handles.held, contact | joint);
    for (int m = -1; m <= 9; ++m) {
      const int h = EditHandleOfMode(handles, m);
      const bool is_alive =
          m >= 0 && IsAliveMode({c.Plank()}, c.Joints(), c.JointFaces(), 0, static_cast<unsigned>(m), contact, joint);
      bool is_any_offered = false;
      for (int k = 0; k <= 9; ++k) is_any_offered |= DesignModeOfHandle(k) == m && IsHandleOffered(handles, k);
      // A plank on one y edge turns about x without a ring to pick that turn by.
      const bool is_one_y_edge = c.what == "on its -y edge" || c.what == "on its +y edge";
      EXPECT_EQ(is_any_offered, is_alive && !(m == MODE_ROT_X && is_one_y_edge)) << m;
      if (is_alive) {
        EXPECT_EQ(DesignModeOfHandle(h), m);
      }
      if (is_any_offered) {
        EXPECT_TRUE(IsHandleOffered(handles, h)) << m << " " << h;
      }
      if (m < 0 || m >= MODE_LEN_Z) {
        EXPECT_EQ(h, HANDLE_NONE) << m;
      }
    }
  }
  // The other end or edge where the first one is held.
  const std::vector<fixtures::CHeldPlank> held = fixtures::HeldPlanks();
  const auto handle_of = [&held](unsigned i, int m) {
    return EditHandleOfMode(GetPlankHandles(0, held[i].Corners(), held[i].Joints(), held[i].JointFaces()), m);
  };
  EXPECT_EQ(handle_of(0, MODE_LEN_X), 6);
  EXPECT_EQ(handle_of(2, MODE_LEN_X), 7);
  EXPECT_EQ(handle_of(0, MODE_LEN_Y), 8);
  EXPECT_EQ(handle_of(4, MODE_LEN_Y), 9);
  EXPECT_EQ(handle_of(5, MODE_LEN_Y), 8);
}

// A pick line through a handle's place finds it exactly when the plank offers it.
TEST(PickRigidBodyEditMode, FindsExactlyTheOfferedHandles) {
  CaptureCout quiet;
  const PARAM_TYPE kinds[3] = {PARAM_PLANK_POS, PARAM_PLANK_ROT, PARAM_PLANK_LEN};
  for (const fixtures::CHeldPlank& c : fixtures::HeldPlanks()) {
    const std::vector<CCorpel_Ini> aRI = {c.Plank()};
    const CPlankHandles handles = GetPlankHandles(0, c.Corners(), c.Joints(), c.JointFaces());
    for (int h = 0; h <= 9; ++h) {
      const PARAM_TYPE kind = kinds[h <= 2 ? 0 : h <= 5 ? 1 : 2];
      const int picked = PickRigidBodyEditMode(fixtures::HandleSpot(aRI[0], handles, h), CVector3D(0, 0, 1), aRI,
                                               c.Corners(), 0, c.Joints(), c.JointFaces(), kind, 1.0);
      EXPECT_EQ(picked == h, IsHandleOffered(handles, h)) << c.what << " handle " << h << " picked " << picked;
    }
  }
}

TEST(HandleGeometry, TipsAndRingRadiiOfATurnedPlank) {
  Com::CMatrix3 R = RotCartesian(CVector3D(0.3, -0.5, 0.8));
  const CCorpel_Ini ini = fixture::Plank(CVector3D(1, 2, 3), R, 0.6, 0.4, 0.02);
  ExpectVecNear(GetMoveHandleTip(ini, 0), ini.pos - 0.102 * (R * CVector3D(1, 0, 0)), 1e-15);
  ExpectVecNear(GetMoveHandleTip(ini, 3), ini.pos + 0.102 * (R * CVector3D(0, 1, 0)), 1e-15);
  ExpectVecNear(GetMoveHandleTip(ini, 5), ini.pos + 0.102 * (R * CVector3D(0, 0, 1)), 1e-15);
  ExpectVecNear(GetResizeHandleTip(ini, 0), ini.pos + R * CVector3D(-0.27, 0, 0), 1e-15);
  ExpectVecNear(GetResizeHandleTip(ini, 1), ini.pos + R * CVector3D(0.27, 0, 0), 1e-15);
  ExpectVecNear(GetResizeHandleTip(ini, 2), ini.pos + R * CVector3D(0, -0.18, 0), 1e-15);
  ExpectVecNear(GetResizeHandleTip(ini, 3), ini.pos + R * CVector3D(0, 0.18, 0), 1e-15);
  EXPECT_DOUBLE_EQ(GetRingRadius(ini, 0), 0.1275);
  EXPECT_DOUBLE_EQ(GetRingRadius(ini, 1), 1.05 * 0.1275);
  EXPECT_DOUBLE_EQ(GetRingRadius(ini, 2), 1.1 * 0.1275);
}

TEST(PickBox_Ini, NearestAlongTheLineWinsBehindTheOriginIncluded) {
  // Plank 0 holds the line's origin; plank 1 lies 0.3 further along +z, plank 2 on a parallel line.
  const std::vector<CCorpel_Ini> aRI = {FlatPlank(), FlatPlank(CVector3D(0, 0, 0.3)), FlatPlank(CVector3D(2, 0, 0))};
  struct Case { CVector3D o, d; int irb; double z_hit; unsigned face; };
  const Case cases[] = {
      // Towards −z: plank 1's top face is behind the origin, the farthest back of all crossings.
      {CVector3D(0.1, 0.1, 0), CVector3D(0, 0, -1), 1, 0.31, 4},
      // Towards +z: plank 0's underside, also behind the origin.
      {CVector3D(0.1, 0.1, 0), CVector3D(0, 0, 1), 0, -0.01, 5},
      // From far above, both planks ahead: the first crossing along d.
      {CVector3D(0.1, 0.1, 5), CVector3D(0, 0, -1), 1, 0.31, 4},
      {CVector3D(2.1, 0.1, 0), CVector3D(0, 0, -1), 2, 0.01, 4},
  };
  for (const Case& c : cases) {
    CVector3D hit;
    unsigned face = 99;
    EXPECT_EQ(PickBox_Ini(c.o, c.d, hit, face, aRI), c.irb) << c.o << " " << c.d;
    EXPECT_NEAR(hit.z, c.z_hit, 1e-12);
    EXPECT_EQ(face, c.face);
  }
  // Only the plank around the origin: it is picked whichever way the line points.
  const std::vector<CCorpel_Ini> one = {FlatPlank()};
  for (const double dz : {-1.0, 1.0}) {
    CVector3D hit;
    unsigned face = 99;
    EXPECT_EQ(PickBox_Ini(CVector3D(0.1, 0.1, 0), CVector3D(0, 0, dz), hit, face, one), 0);
    EXPECT_NEAR(hit.z, -0.01 * dz, 1e-12);
  }
}

TEST(PickBox_Ini, EqualPlanksGiveTheLowerIndexAndAMissChangesNothing) {
  const std::vector<CCorpel_Ini> aRI = {FlatPlank(CVector3D(5, 0, 0)), FlatPlank(), FlatPlank()};
  CVector3D hit;
  unsigned face = 99;
  EXPECT_EQ(PickBox_Ini(CVector3D(0, 0, 1), CVector3D(0, 0, -1), hit, face, aRI), 1);
  hit = CVector3D(7, 7, 7);
  face = 9;
  EXPECT_EQ(PickBox_Ini(CVector3D(3, 3, 1), CVector3D(0, 0, -1), hit, face, aRI), -1);
  EXPECT_EQ(hit, CVector3D(7, 7, 7));
  EXPECT_EQ(face, 9u);
  EXPECT_EQ(PickBox_Ini(CVector3D(0, 0, 1), CVector3D(0, 0, -1), hit, face, std::vector<CCorpel_Ini>()), -1);
}

TEST(PickRing, SmallestParameterOfTheSamplesWithinTheThreshold) {
  // Four samples (1, 0, 0), (0, 1, 0), (−1, 0, 0), (0, −1, 0) up to the 6.283 turn.
  const Com::CMatrix3 I = Com::CMatrix3::Identity();
  const CVector3D a(0, 1, 0), b(1, 0, 0);
  {
    CaptureCout out;
    double depth = 7;
    EXPECT_TRUE(PickRing(depth, 4, 1, 0.1, CVector3D(), I, a, b, CVector3D(1, 0, 5), CVector3D(0, 0, 1)));
    EXPECT_EQ(depth, -5);
    const std::vector<std::string> lines = out.Lines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "dist threth depth0 0.1 7");
    EXPECT_EQ(lines[2], "dist threth depth2 0.1 -5");
  }
  {
    // Two samples on the line: the smaller parameter wins, whichever way the line points.
    CaptureCout out;
    for (const double dx : {1.0, -1.0}) {
      double depth = 7;
      EXPECT_TRUE(PickRing(depth, 4, 1, 0.1, CVector3D(), I, a, b, CVector3D(), CVector3D(dx, 0, 0)));
      EXPECT_NEAR(depth, -1, 1e-8);  // the sample at 3.1415 rad lies 4e-9 short of x = −1
    }
    // Nothing within the threshold, or no samples: depth stays.
    double depth = 7;
    EXPECT_FALSE(PickRing(depth, 4, 1, 0.1, CVector3D(), I, a, b, CVector3D(0.5, 0.5, 0), CVector3D(0, 0, 1)));
    EXPECT_FALSE(PickRing(depth, 0, 1, 0.1, CVector3D(), I, a, b, CVector3D(1, 0, 0), CVector3D(0, 0, 1)));
    EXPECT_EQ(depth, 7);
    EXPECT_EQ(out.Lines().size(), 12u);
  }
}

struct PickCase {
  CVector3D o, d;
  int handle;
};

void ExpectPicks(const CCorpel_Ini& ini, const CContactPoints_RigidBody3D& fp, PARAM_TYPE kind,
                 const std::vector<PickCase>& cases) {
  CaptureCout quiet;
  const std::vector<CCorpel_Ini> aRI = {ini};
  for (const PickCase& c : cases) {
    EXPECT_EQ(PickRigidBodyEditMode(c.o, c.d, aRI, fp, 0, kNoJoints, kNoFaces, kind, 1.0), c.handle)
        << "kind " << kind << " line " << c.o << " " << c.d;
  }
}

const CVector3D kUp(0, 0, 1);

TEST(PickRigidBodyEditMode, MoveArrowsWithinAVigesimalOfTheViewSize) {
  const CContactPoints_RigidBody3D free_corners;
  ExpectPicks(FlatPlank(), free_corners, PARAM_PLANK_POS,
              {{CVector3D(0.102, 0, 0), kUp, 0},
               {CVector3D(-0.1, 0.01, 0), kUp, 0},
               {CVector3D(0.151, 0, 0), kUp, 0},
               {CVector3D(0.153, 0, 0), kUp, HANDLE_SET_MOVE},
               {CVector3D(0, -0.102, 0), kUp, 1},
               {CVector3D(0, 0, 0), kUp, 2},
               {CVector3D(0.2, 0.2, 0), kUp, HANDLE_SET_MOVE},
               // A line through the +x and +z tips: the tip farthest back along d wins.
               {CVector3D(0.102, 0, 0), CVector3D(-1, 0, 1), 0},
               {CVector3D(0.102, 0, 0), CVector3D(1, 0, -1), 2}});
  // Standing on its +x end: no arrows along x.
  ExpectPicks(FlatPlank(), Corners(false, true, true, false), PARAM_PLANK_POS,
              {{CVector3D(0.102, 0, 0), kUp, HANDLE_SET_MOVE}, {CVector3D(0, 0.102, 0), kUp, 1}});
  // Lying on all four corners: only the z arrows.
  ExpectPicks(FlatPlank(), Corners(true, true, true, true), PARAM_PLANK_POS,
              {{CVector3D(0, 0.102, 0), kUp, HANDLE_SET_MOVE}, {CVector3D(0.01, 0, 0), kUp, 2}});
}

TEST(PickRigidBodyEditMode, ResizeArrowsOfTheAllowedLengthChanges) {
  const CContactPoints_RigidBody3D free_corners;
  ExpectPicks(FlatPlank(), free_corners, PARAM_PLANK_LEN,
              {{CVector3D(-0.27, 0, 0), kUp, 6},
               {CVector3D(0.27, 0.04, 0), kUp, 7},
               {CVector3D(0, -0.18, 0), kUp, 8},
               {CVector3D(0, 0.18, 0), kUp, 9},
               {CVector3D(0, 0.24, 0), kUp, HANDLE_SET_LEN},
               {CVector3D(0, 0, 0), kUp, HANDLE_SET_LEN}});
  // Held at both x ends and both y edges: no length change is allowed.
  ExpectPicks(FlatPlank(), Corners(true, true, true, true), PARAM_PLANK_LEN,
              {{CVector3D(-0.27, 0, 0), kUp, HANDLE_SET_LEN}, {CVector3D(0, 0.18, 0), kUp, HANDLE_SET_LEN}});
  // Any other kind is no handle set.
  ExpectPicks(FlatPlank(), free_corners, PARAM_JOINT_POS, {{CVector3D(-0.27, 0, 0), kUp, HANDLE_NONE}});
}

TEST(PickRigidBodyEditMode, RingsByTheHeldSides) {
  // Ring radii 0.1275 (about x) and 0.133875 (about y), 40 samples, within lz = 0.02.
  const CVector3D side(0, 1, 0);
  const CContactPoints_RigidBody3D flat = Corners(true, true, true, true);
  ExpectPicks(FlatPlank(), flat, PARAM_PLANK_ROT,
              {{CVector3D(0, 0.1275, 0), kUp, 3},
               {CVector3D(0, -0.12, 0), kUp, 3},
               {CVector3D(0.133875, 0, 0), kUp, 4},
               {CVector3D(0.134, 0, 0), side, 4},
               {CVector3D(0.05, 0.05, 0), kUp, HANDLE_SET_ROT},
               // Both rings under the line: the larger of their smallest line parameters wins.
               {CVector3D(0, 0, 0), kUp, 3}});
  // No held side: no turn is offered.
  ExpectPicks(FlatPlank(), CContactPoints_RigidBody3D(), PARAM_PLANK_ROT,
              {{CVector3D(0, 0.1275, 0), kUp, HANDLE_SET_ROT}, {CVector3D(0.133875, 0, 0), kUp, HANDLE_SET_ROT}});
  // Standing on one y edge: the turn about x is allowed, but its ring is not offered.
  ExpectPicks(FlatPlank(), Corners(false, false, true, true), PARAM_PLANK_ROT,
              {{CVector3D(0, 0.1275, 0), kUp, HANDLE_SET_ROT}});
  // Standing on its −x end: the ring about y pivots about that end, radius lx, within 0.15·ly;
  // seen along y it is a circle about (−0.3, 0) of radius 0.6.
  ExpectPicks(FlatPlank(), Corners(true, false, false, true), PARAM_PLANK_ROT,
              {{CVector3D(0.3, 0, 0), side, 4},
               {CVector3D(-0.3, 0, 0.65), side, 4},
               {CVector3D(0.134, 0, 0), side, HANDLE_SET_ROT},
               {CVector3D(0.38, 0, 0), side, HANDLE_SET_ROT}});
  // And on its +x end about (0.3, 0).
  ExpectPicks(FlatPlank(), Corners(false, true, true, false), PARAM_PLANK_ROT,
              {{CVector3D(-0.3, 0, 0), side, 4}, {CVector3D(0.3, 0, -0.6), side, 4}, {CVector3D(0.3, 0, 0), side, HANDLE_SET_ROT}});
}

}  // namespace
