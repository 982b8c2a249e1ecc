// Design modes of a plank: which modes a plank offers and their rates, checked against the
// geometry they must keep (joints on their faces, a standing edge on the floor).
#include "guidance/edit_mode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/geometry.h"
#include "furniture/furniture.h"
#include "furniture/joint_connectivity.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

std::vector<CCorpel_Ini> kNoPlanks;
std::vector<CJoint_Fix> kNoJoints;
std::vector<std::pair<unsigned, unsigned>> kNoFaces;

// The offered modes of a plank with the given side masks, as a string of mode digits.
std::string Offered(unsigned contactMask, unsigned jointMask) {
  std::string modes;
  for (unsigned k = 0; k < 12; ++k) {
    if (IsAliveMode(kNoPlanks, kNoJoints, kNoFaces, 0, k, contactMask, jointMask)) modes += std::to_string(k);
  }
  return modes;
}

TEST(IsAliveMode, TableOfHeldSides) {
  struct Case { unsigned contact, joint; const char* modes; };
  const Case cases[] = {
      {0, 0, "01267"},
      {SIDE_POS_X, 0, "12467"},
      {0, SIDE_POS_X, "12467"},
      {SIDE_NEG_X, 0, "12467"},
      {SIDE_POS_X, SIDE_NEG_X, "1247"},
      {SIDE_POS_Y, 0, "02367"},
      {SIDE_NEG_Y, SIDE_POS_Y, "0236"},
      {SIDE_POS_X | SIDE_NEG_Y, 0, "23467"},
      {15, 0, "234"},
      {0, 15, "234"},
  };
  for (const Case& c : cases) EXPECT_EQ(Offered(c.contact, c.joint), c.modes) << c.contact << " " << c.joint;
}

TEST(SideMasks, ContactFromCornerFlagsAndJointFromEdgeFaces) {
  struct Case { bool flags[4]; unsigned mask; };
  const Case cases[] = {
      {{false, false, false, false}, 0},
      {{false, true, true, false}, SIDE_POS_X},
      {{true, false, false, true}, SIDE_NEG_X},
      {{false, false, true, true}, SIDE_POS_Y},
      {{true, true, false, false}, SIDE_NEG_Y},
      {{true, true, true, false}, SIDE_POS_X | SIDE_NEG_Y},
      {{true, false, true, false}, 0},
      {{true, true, true, true}, 15},
  };
  for (const Case& c : cases) {
    CContactPoints_RigidBody3D fp;
    for (int k = 0; k < 4; ++k) fp.aCP[k].contact = c.flags[k];
    EXPECT_EQ(GetContactSideMask(fp), c.mask);
  }
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  EXPECT_EQ(GetJointSideMask(0, shelf.aFix, shelf.aFixDir), 0u);  // the sides meet it with big faces
  EXPECT_EQ(GetJointSideMask(1, shelf.aFix, shelf.aFixDir), 0u);
  EXPECT_EQ(GetJointSideMask(2, shelf.aFix, shelf.aFixDir), unsigned(SIDE_POS_X | SIDE_NEG_X));
  EXPECT_EQ(GetContactSideMask(shelf.aFP[0]), unsigned(SIDE_NEG_X));
}

CDesignSensitivity ModeOf(const CJointedRigidBody& jrb, unsigned irb, unsigned imode) {
  CDesignSensitivity ds;
  GetDesignSensitivity(ds, jrb.aRI, jrb.aFix, jrb.aFixDir, irb, imode, GetContactSideMask(jrb.aFP[irb]),
                       jrb.contact_prop);
  return ds;
}

Com::CMatrix3 Rot(const CCorpel_Ini& ini) {
  Com::CMatrix3 R;
  R.SetRotMatrix_CRV(ini.crv);
  return R;
}

bool IsZero(const CDesignSensitivity& ds) {
  for (const CDesignSensPlank& p : ds.aPlank) {
    if (p.dpos.Length() != 0 || p.drot.Length() != 0 || p.dlen.Length() != 0) return false;
  }
  for (const CVector3D& j : ds.aJoint) {
    if (j.Length() != 0) return false;
  }
  return true;
}

TEST(GetDesignSensitivity, ModesNotOfferedGiveZeroRatesOfTheModelsSizes) {
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  // Board 2 is held at both x ends: no move along x, no length change; 5 and 8 never.
  for (unsigned k : {0u, 5u, 6u, 8u, 9u, 100u}) {
    const CDesignSensitivity ds = ModeOf(shelf, 2, k);
    EXPECT_EQ(ds.aPlank.size(), 3u);
    EXPECT_EQ(ds.aJoint.size(), 2u);
    EXPECT_TRUE(IsZero(ds)) << k;
  }
}

TEST(GetDesignSensitivity, TurnOfAPlankHeldAtOneEndPivotsAboutThatEnd) {
  // The shelf's side stands on its −x end: mode 4 keeps the centre of that end face still.
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  const CDesignSensitivity ds = ModeOf(shelf, 0, MODE_ROT_Y);
  const Com::CMatrix3 R = Rot(shelf.aRI[0]);
  const double lx = shelf.aRI[0].len[0];
  ExpectVecNear(ds.aPlank[0].drot, R * CVector3D(0, 1, 0), 1e-15);
  ExpectVecNear(ds.aPlank[0].dpos, (-0.5 * lx) * (R * CVector3D(0, 0, 1)), 1e-15);
  const CVector3D end = R * CVector3D(-0.5 * lx, 0, 0);
  ExpectVecNear(ds.aPlank[0].dpos + Com::Cross(ds.aPlank[0].drot, end), CVector3D(), 1e-15);
  // A table leg is held at both ends, its foot by the floor and its top by the joint: no pivot.
  const CJointedRigidBody table = fixtures::MakeSmallTable();
  EXPECT_EQ(ModeOf(table, 1, MODE_ROT_Y).aPlank[1].dpos, CVector3D());
}

TEST(GetDesignSensitivity, PlankStandingOnOneEndGrowsFromThatEnd) {
  // A loose board standing on its +x end, and the shelf's side standing on its −x end: mode 6
  // grows them at half rate, the centre moving a quarter away from the floor end.
  CJointedRigidBody board;
  board.SetDefaultModelParameters();
  board.AddRigidBody_Box(0.4, 0.3, board.thickness, board.rho, CVector3D(0, 0.2, 0), fixtures::HangingAlongY());
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  struct Case { const CJointedRigidBody* jrb; unsigned mask; double sign; };
  for (const Case& c : {Case{&board, SIDE_POS_X, -1}, Case{&shelf, SIDE_NEG_X, 1}}) {
    ASSERT_EQ(GetContactSideMask(c.jrb->aFP[0]), c.mask);
    const CDesignSensitivity ds = ModeOf(*c.jrb, 0, MODE_LEN_X);
    const Com::CMatrix3 R = Rot(c.jrb->aRI[0]);
    EXPECT_NEAR(ds.aPlank[0].dlen.x, 0.5, 1e-15);
    EXPECT_EQ(ds.aPlank[0].dlen.y, 0);
    ExpectVecNear(ds.aPlank[0].dpos, (0.25 * c.sign) * (R * CVector3D(1, 0, 0)), 1e-15);
    ExpectVecNear(ds.aPlank[0].dpos, CVector3D(0, 0.25, 0), 1e-15);
  }
}

TEST(GetDesignSensitivity, FloorEdgeCorrectionOfAWidthChange) {
  // A board upright on its +y edge (R·e_y straight down): the width grows at half rate upwards.
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  const Com::CMatrix3 R = RotCartesian(CVector3D(M_PI, 0, 0));
  jrb.AddRigidBody_Box(0.4, 0.3, jrb.thickness, jrb.rho, CVector3D(0, 0.15, 0), R);
  ASSERT_EQ(GetContactSideMask(jrb.aFP[0]), unsigned(SIDE_POS_Y));
  const CDesignSensitivity ds = ModeOf(jrb, 0, MODE_LEN_Y);
  EXPECT_NEAR(ds.aPlank[0].dlen.y, 0.5, 1e-12);
  ExpectVecNear(ds.aPlank[0].dpos, -0.25 * (Rot(jrb.aRI[0]) * CVector3D(0, 1, 0)), 1e-12);
  ExpectVecNear(ds.aPlank[0].dpos, CVector3D(0, 0.25, 0), 1e-12);
  // Lying flat on all four corners: no floor-edge correction.
  CJointedRigidBody flat;
  flat.SetDefaultModelParameters();
  flat.AddRigidBody_Box(0.4, 0.3, flat.thickness, flat.rho, CVector3D(0, 0, 0), fixture::LyingFlat());
  ASSERT_EQ(GetContactSideMask(flat.aFP[0]), 15u);
  const CDesignSensitivity dz = ModeOf(flat, 0, MODE_MOVE_Z);
  ExpectVecNear(dz.aPlank[0].dpos, CVector3D(0, 1, 0), 1e-12);
  EXPECT_EQ(dz.aPlank[0].dlen, CVector3D());
}

TEST(GetDesignSensitivity, WallMovingAwayStretchesTheShelfBetweenTheWalls) {
  // Side 1's local z points away from the board (its joint face is 5): mode 2 moves the wall away.
  // Side 0's joint face is 4 and faces the board: mode 2 moves it towards the board.
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  struct Case { unsigned wall; unsigned ifix; double rate; };
  for (const Case& c : {Case{1, 1, 1.0}, Case{0, 0, -1.0}}) {
    const CDesignSensitivity ds = ModeOf(shelf, c.wall, MODE_MOVE_Z);
    const CVector3D b = GetPlankFace(shelf.aRI[2], shelf.aFixDir[c.ifix].second).N;
    ASSERT_NEAR(Com::Dot(b, GetPlankFace(shelf.aRI[c.wall], shelf.aFixDir[c.ifix].first).N), -1, 1e-12);
    EXPECT_NEAR(ds.aPlank[2].dlen.x, c.rate, 1e-12) << c.wall;
    ExpectVecNear(ds.aPlank[2].dpos, (0.5 * c.rate) * b, 1e-12);
    ExpectVecNear(ds.aJoint[c.ifix], c.rate * b, 1e-12);
    ExpectVecNear(ds.aJoint[1 - c.ifix], CVector3D(), 0);
  }
}

TEST(GetDesignSensitivity, ShelfHeldAtOneEndGrowsFromThatEnd) {
  // The shelf without its second joint: held at its −x end by side 0 only, no floor contact.
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  shelf.aFix.pop_back();
  shelf.aFixDir.pop_back();
  shelf.aNailJoint.pop_back();
  shelf.aJFixForce.pop_back();
  const CDesignSensitivity ds = ModeOf(shelf, 2, MODE_LEN_X);
  const Com::CMatrix3 R = Rot(shelf.aRI[2]);
  EXPECT_NEAR(ds.aPlank[2].dlen.x, 0.5, 1e-12);
  ExpectVecNear(ds.aPlank[2].dpos, 0.25 * (R * CVector3D(1, 0, 0)), 1e-12);
  ExpectVecNear(ds.aJoint[0], CVector3D(), 1e-12);
}

TEST(NeighboringPlankSensitivity, PerpendicularAndFaceToFaceJointsGetNoRate) {
  // A joint between two big faces, as a design file may hold it, and one whose edge face has been
  // turned perpendicular to the wall: moving the wall gives the shelf no rate, finite or not.
  for (const char* which : {"face to face", "perpendicular"}) {
    CJointedRigidBody shelf = fixtures::MakeSmallShelf();
    if (std::string(which) == "face to face") shelf.aFixDir[1].second = 5;
    else shelf.aFixDir[1].second = 2;  // the board's +y edge: normal along the wall's face
    const CDesignSensitivity ds = ModeOf(shelf, 1, MODE_MOVE_Z);
    EXPECT_EQ(ds.aPlank[2].dlen, CVector3D()) << which;
    EXPECT_EQ(ds.aPlank[2].dpos, CVector3D()) << which;
    EXPECT_EQ(ds.aJoint[1], CVector3D()) << which;
  }
}

TEST(NeighboringPlankSensitivity, PlankOutsideTheRecordStopsTheProgram) {
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  CDesignSensitivity ds;
  ds.Initialize(2, 2);
  EXPECT_DEATH(NeighboringPlankSensitivity(2, ds, shelf.aRI, shelf.aFix, shelf.aFixDir),
               "irb < desSens.aPlank.size\\(\\)");
}

TEST(NeighboringPlankSensitivity, JointWhoseFirstFaceIsAnEdgeStopsTheProgramWhateverPlankIsEdited) {
  // Joint 1 joins planks 1 and 2; editing plank 0 must still find its broken first face.
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  ASSERT_NE(shelf.aFix[1].irb0, 0u);
  ASSERT_NE(shelf.aFix[1].irb1, 0u);
  shelf.aFixDir[1].first = 0;
  CDesignSensitivity ds;
  ds.Initialize(static_cast<unsigned>(shelf.aRI.size()), static_cast<unsigned>(shelf.aFix.size()));
  EXPECT_DEATH(NeighboringPlankSensitivity(0, ds, shelf.aRI, shelf.aFix, shelf.aFixDir),
               "idir0 == 4 \\|\\| idir0 == 5");
}

// ---------------------------------------------------------------------------------------------
// Every offered mode of a design, moved by ±h, keeps the joints on their faces and the standing
// edges on the floor to second order.

struct CDesignCase {
  const char* name;
  CJointedRigidBody (*make)();
};
const CDesignCase kDesigns[] = {
    {"shelf", fixtures::MakeSmallShelf},
    {"table", [] { return fixtures::MakeSmallTable(); }},
    {"bench", fixtures::MakeSmallBench},
    {"turned table", [] { return fixtures::MakeSmallTable(RotCartesian(CVector3D(0, 0.4, 0))); }},
    {"board on its edge", [] { return fixtures::MakeBoardOnEdge(0.3); }},
};

// Largest floor depth, design configuration, of a corner of an edge that a plank stands on alone.
double StandingEdgeDepth(const CJointedRigidBody& jrb) {
  double depth = 0;
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    const unsigned mask = GetContactSideMask(jrb.aFP[irb]);
    for (unsigned f = 0; f < 4; ++f) {
      if (mask != (1u << f)) continue;
      const CCorpel_Ini& ini = jrb.aRI[irb];
      for (unsigned ic : CContactPoints_RigidBody3D::edge_corner[f]) {
        const CVector3D P = ini.GetInitialPosition(jrb.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]));
        depth = std::max(depth, std::fabs(Com::Dot(jrb.contact_prop.floor_pos - P, jrb.contact_prop.floor_normal)));
      }
    }
  }
  return depth;
}

TEST(AliveModes, EveryModeKeepsJointsAndStandingEdgesToSecondOrder) {
  const double h = 1e-3;
  unsigned nmode_total = 0;
  for (const CDesignCase& d : kDesigns) {
    const CJointedRigidBody jrb = d.make();
    const double e0 = JointConnectivityEnergy(jrb.aRI, jrb.aFix, jrb.aFixDir);
    const double depth0 = StandingEdgeDepth(jrb);
    ASSERT_LT(e0, 1e-24) << d.name;
    ASSERT_LT(depth0, 1e-12) << d.name;
    std::vector<std::pair<unsigned, unsigned>> aPlankMode;
    std::vector<CDesignSensitivity> aModeSens;
    GetAliveModes(aPlankMode, aModeSens, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP, jrb.contact_prop);
    ASSERT_EQ(aPlankMode.size(), aModeSens.size());
    nmode_total += static_cast<unsigned>(aPlankMode.size());
    for (unsigned m = 0; m < aPlankMode.size(); ++m) {
      EXPECT_FALSE(IsZero(aModeSens[m])) << d.name << " mode list entry " << m;
      for (double t : {h, -h}) {
        CJointedRigidBody moved = jrb;
        MoveInitialDesignAnchor(aModeSens[m], t, moved.aRI, moved.aFix, moved.aFP);
        // The offsets from the faces (square root of twice the energy) and the edge depths.
        const double offset = std::sqrt(2 * JointConnectivityEnergy(moved.aRI, moved.aFix, moved.aFixDir));
        const double depth = StandingEdgeDepth(moved);
        const std::string what = std::string(d.name) + " plank " + std::to_string(aPlankMode[m].first) + " mode " +
                                 std::to_string(aPlankMode[m].second) + " t " + std::to_string(t);
        EXPECT_LT(offset, 2 * h * h) << what;
        EXPECT_LT(depth, 2 * h * h) << what;
      }
    }
  }
  EXPECT_GT(nmode_total, 40u);
}

TEST(AliveModes, ListOrderAndTheMoveYSkip) {
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, shelf.aRI, shelf.aFix, shelf.aFixDir, shelf.aFP, shelf.contact_prop);
  // Sides stand on their −x end (modes 1 2 4 6 7); the board is held at both x ends (1 2 4 7).
  const std::vector<std::pair<unsigned, unsigned>> expected = {
      {0, 1}, {0, 2}, {0, 4}, {0, 6}, {0, 7}, {1, 1}, {1, 2}, {1, 4}, {1, 6}, {1, 7}, {2, 1}, {2, 2}, {2, 4}, {2, 7}};
  EXPECT_EQ(aPlankMode, expected);
  for (unsigned m = 0; m < aPlankMode.size(); ++m) {
    const CDesignSensitivity ds = ModeOf(shelf, aPlankMode[m].first, aPlankMode[m].second);
    for (unsigned i = 0; i < ds.aPlank.size(); ++i) EXPECT_EQ(ds.aPlank[i].dpos, aModeSens[m].aPlank[i].dpos);
  }
  GetAliveModes(aPlankMode, aModeSens, shelf.aRI, shelf.aFix, shelf.aFixDir, shelf.aFP, shelf.contact_prop, false);
  EXPECT_EQ(aPlankMode.size(), expected.size() - 3);
  for (const auto& pm : aPlankMode) EXPECT_NE(pm.second, unsigned(MODE_MOVE_Y));
}

}  // namespace
