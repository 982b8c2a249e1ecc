// Joint capacity ratios of nailed joints and the structural status of a solved design.
#include "guidance/nail_bound_furniture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/geometry.h"
#include "fixtures/scratch_folder.h"
#include "furniture/furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A plank 0.4 × 0.3 × 0.012 in a general pose, so that a frame error shows in the ratios.
CCorpel_Ini TurnedPlank(const Com::CMatrix3& R) { return fixture::Plank(CVector3D(0.1, 0.2, 0.3), R, 0.4, 0.3, 0.012); }

CNailJoint Nails(unsigned nhead) {
  CNailJoint nail;
  nail.aPosHead.resize(nhead);
  return nail;
}

struct CCapacityCase {
  const char* name;
  unsigned face;       // edge face of the entered plank
  CVector3D F_local;   // force on the entered plank in the face frame (see FaceFrameVector)
  CVector3D M_local;   // moment on the entered plank in the face frame
  unsigned nhead;
  double shear;
  double pull;
};

// Forces and moments are given in the entered plank's frame with n the face normal, so the same
// numbers hold for every face: (t, s, q) means t·u + s·e_z + q·n with u = e_z × n, the hinge axis.
const CCapacityCase kCapacityCases[] = {
    {"tangential 285 N along the hinge, three nails", 0, {285, 0, 0}, {0, 0, 0}, 3, 0.5, 0},
    {"tangential 285 N across the thickness", 2, {0, 285, 0}, {0, 0, 0}, 3, 0.5, 0},
    {"hinge moment 0.6 with tension 40", 1, {0, 0, 40}, {0.6, 0, 0}, 3, 0, 2.0 / 3.0},
    {"negative hinge moment 0.6 with tension 40", 3, {0, 0, 40}, {-0.6, 0, 0}, 3, 0, 2.0 / 3.0},
    {"hinge moment 0.6 with compression 40", 0, {0, 0, -40}, {0.6, 0, 0}, 3, 0, 2.0 / 7.0},
    {"one nail carries three times the ratios", 2, {285, 0, 40}, {0.6, 0, 0}, 1, 1.5, 2.0},
    {"twist and moment across the thickness do not pull", 1, {0, 0, 0}, {0, 7, 9}, 3, 0, 0},
    {"exactly at the shear capacity", 3, {570, 0, 0}, {0, 0, 0}, 3, 1, 0},
    {"no nails: overloaded even without load", 0, {0, 0, 0}, {0, 0, 0}, 0, kInf, kInf},
    {"no nails under load", 2, {285, 0, 40}, {0.6, 0, 0}, 0, kInf, kInf},
};

// World vector of (t, s, q) in the frame (u, e_z, n) of face f of a plank turned by R.
CVector3D FaceFrameVector(const Com::CMatrix3& R, unsigned f, const CVector3D& tsq) {
  const CVector3D n = aFaceNormal[f];
  const CVector3D ez(0, 0, 1);
  return R * (tsq.x * Com::Cross(ez, n) + tsq.y * ez + tsq.z * n);
}

void ExpectRatio(double expected, double actual, const std::string& what) {
  if (std::isinf(expected)) EXPECT_EQ(actual, expected) << what;
  else EXPECT_NEAR(actual, expected, 1e-12) << what;
}

TEST(CheckCapacity, TableOfLoadsFacesAndNailCounts) {
  RandomGeometry rnd(7);
  for (const CCapacityCase& c : kCapacityCases) {
    for (int pose = 0; pose < 3; ++pose) {
      const Com::CMatrix3 R = pose == 0 ? Com::CMatrix3::Identity() : RotCartesian(rnd.Rotation());
      const CCorpel_Ini enter = TurnedPlank(R);
      const CCorpel_Ini through = TurnedPlank(RotCartesian(rnd.Rotation()));
      const CVector3D F = FaceFrameVector(R, c.face, c.F_local);
      const CVector3D M = FaceFrameVector(R, c.face, c.M_local);
      double shear = -1, pull = -1;
      CheckCapacity(shear, pull, CJoint_Fix(), F, M, c.face, 4 + pose % 2, enter, CCorpel_Def(), through,
                    CCorpel_Def(), Nails(c.nhead));
      ExpectRatio(c.shear, shear, std::string(c.name) + " shear");
      ExpectRatio(c.pull, pull, std::string(c.name) + " pull");
    }
  }
}

TEST(CheckCapacity, ReversedLoadKeepsShearAndMomentButTurnsTensionIntoCompression) {
  const Com::CMatrix3 R = RotCartesian(CVector3D(0.3, -0.8, 0.5));
  const CCorpel_Ini enter = TurnedPlank(R), through = TurnedPlank(Com::CMatrix3::Identity());
  const CVector3D F = FaceFrameVector(R, 2, CVector3D(100, -50, 40));
  const CVector3D M = FaceFrameVector(R, 2, CVector3D(0.6, 0.2, -0.1));
  double s1, p1, s2, p2;
  CheckCapacity(s1, p1, CJoint_Fix(), F, M, 2, 5, enter, CCorpel_Def(), through, CCorpel_Def(), Nails(3));
  CheckCapacity(s2, p2, CJoint_Fix(), -1.0 * F, -1.0 * M, 2, 5, enter, CCorpel_Def(), through, CCorpel_Def(),
                Nails(3));
  EXPECT_NEAR(s1, s2, 1e-15);
  EXPECT_NEAR(p1, 140.0 / 210.0, 1e-12);
  EXPECT_NEAR(p2, 60.0 / 210.0, 1e-12);
}

TEST(CheckCapacity, NailThatDoesNotReachPastThePlankHoldsNoPull) {
  CNailJoint nail = Nails(3);
  nail.len_nail = 0.012;  // exactly the thickness of the plank it passes through
  const CCorpel_Ini plank = TurnedPlank(Com::CMatrix3::Identity());
  double shear, pull;
  CheckCapacity(shear, pull, CJoint_Fix(), CVector3D(0, 285, 0), CVector3D(), 0, 4, plank, CCorpel_Def(), plank,
                CCorpel_Def(), nail);
  EXPECT_NEAR(shear, 0.5, 1e-12);
  EXPECT_EQ(pull, kInf);
  EXPECT_FALSE(IsWithinCapacity(shear, pull));
}

TEST(CheckCapacity, SetsFixedPointOutput) {
  std::cout.setf(std::ios::scientific, std::ios::floatfield);
  double shear, pull;
  const CCorpel_Ini plank = TurnedPlank(Com::CMatrix3::Identity());
  CheckCapacity(shear, pull, CJoint_Fix(), CVector3D(), CVector3D(), 0, 4, plank, CCorpel_Def(), plank,
                CCorpel_Def(), Nails(3));
  EXPECT_EQ(std::cout.flags() & std::ios::floatfield, std::ios::fixed);
  std::cout.unsetf(std::ios::floatfield);
}

TEST(CheckCapacity, FaceArgumentsOutOfOrderStopTheProgram) {
  const CCorpel_Ini plank = TurnedPlank(Com::CMatrix3::Identity());
  double shear, pull;
  EXPECT_DEATH(CheckCapacity(shear, pull, CJoint_Fix(), CVector3D(), CVector3D(), 4, 1, plank, CCorpel_Def(), plank,
                             CCorpel_Def(), Nails(3)),
               "idir0!=4 && idir0!=5");
  EXPECT_DEATH(CheckCapacity(shear, pull, CJoint_Fix(), CVector3D(), CVector3D(), 1, 2, plank, CCorpel_Def(), plank,
                             CCorpel_Def(), Nails(3)),
               "idir1==4 \\|\\| idir1==5");
}

TEST(IsWithinCapacity, BoundaryAndNonNumbers) {
  EXPECT_TRUE(IsWithinCapacity(1, 1));
  EXPECT_FALSE(IsWithinCapacity(1 + 1e-12, 0));
  EXPECT_FALSE(IsWithinCapacity(0, 1 + 1e-12));
  EXPECT_FALSE(IsWithinCapacity(std::nan(""), 0));
  EXPECT_FALSE(IsWithinCapacity(0, std::nan("")));
  EXPECT_TRUE(IsWithinCapacity(-3, -3));
}

// ---------------------------------------------------------------------------------------------
// A joint of the model: the multipliers are the force on the big-face plank, the ratios those of
// the edge-face plank.

TEST(DisplayJointCapacity, RatesTheEdgePlankUnderTheNegatedMultipliers) {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  const unsigned ifix = 1;  // side 1 (big face 5) holds the board's +x end (face 0)
  const CJoint_Fix& jf = shelf.aFix[ifix];
  ASSERT_EQ(shelf.aFixDir[ifix].second, 0u);
  Com::CMatrix3 R1;
  R1.SetRotMatrix_CRV(shelf.aRI[jf.irb1].crv);
  // Force on the board: 40 N of tension out of its end and 285·√2 N along its end face.
  const CVector3D F = FaceFrameVector(R1, 0, CVector3D(285, 285, 40));
  const CVector3D M = FaceFrameVector(R1, 0, CVector3D(0.6, 0, 0));
  double* lambda = shelf.aJFixForce[ifix].lambda;
  for (int k = 0; k < 3; ++k) {
    lambda[k] = -F[k];
    lambda[3 + k] = -M[k];
  }
  double shear = -1, pull = -1;
  EXPECT_TRUE(DisplayJointCapacity(ifix, shear, pull, shelf.aRI, shelf.aRD, shelf.aFix, shelf.aJFixForce,
                                   shelf.aFixDir, shelf.aNailJoint));
  const double c = static_cast<double>(shelf.aNailJoint[ifix].aPosHead.size());
  ASSERT_GT(c, 1);
  EXPECT_NEAR(shear, 285 * std::sqrt(2.0) / c / 190, 1e-12);
  EXPECT_NEAR(pull, 140 / c / 70, 1e-12);
}

// ---------------------------------------------------------------------------------------------
// Joint placement.

TEST(CheckJointInside, JointLeavesWhenItsPlankMovesAway) {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  EXPECT_TRUE(CheckJointInside(0, shelf.aRI, shelf.aFix, shelf.aFixDir));
  EXPECT_TRUE(CheckJointInside(1, shelf.aRI, shelf.aFix, shelf.aFixDir));
  shelf.aRI[2].pos += CVector3D(0, 0, 0.35);  // the board slides off the sides' depth
  EXPECT_FALSE(CheckJointInside(0, shelf.aRI, shelf.aFix, shelf.aFixDir));
  EXPECT_FALSE(CheckJointInside(1, shelf.aRI, shelf.aFix, shelf.aFixDir));
}

// ---------------------------------------------------------------------------------------------
// Structural status.

// The small shelf settled 0.1 mm into the floor (as a solve leaves it, up to the tilt), no joint load.
CJointedRigidBody ShelfAtRest() {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  shelf.ClearValue();
  for (CCorpel_Def& rd : shelf.aRD) rd.disp = CVector3D(0, -1e-4, 0);
  return shelf;
}

void MoveBoardOff(CJointedRigidBody& jrb) { jrb.aRI[2].pos += CVector3D(0, 0, 0.35); }
void LiftSide(CJointedRigidBody& jrb) { jrb.aRD[0].disp = CVector3D(0, 1e-6, 0); }
void Overload(CJointedRigidBody& jrb) { jrb.aJFixForce[0].lambda[1] = 1e4; }  // 10 kN of shear

struct CStatusCase {
  const char* name;
  int picked;
  bool off, lifted, overloaded;
  int status;
};

const CStatusCase kStatusCases[] = {
    {"sound at rest", -1, false, false, false, STATUS_SOUND},
    {"joint of the picked board off its planks", 2, true, false, false, STATUS_JOINT_OUTSIDE},
    {"joint of the picked side off, beats toppling and overload", 0, true, true, true, STATUS_JOINT_OUTSIDE},
    {"no pick: a joint off its planks is not tested", -1, true, false, false, STATUS_SOUND},
    {"adding a plank (−2): nothing picked", -2, true, false, false, STATUS_SOUND},
    {"no pick: toppling beats overload", -1, true, true, true, STATUS_TOPPLING},
    {"lifted corner", 1, false, true, false, STATUS_TOPPLING},
    {"overload", -1, false, false, true, STATUS_JOINT_OVERLOAD},
    {"picked plank's joints in place, overload", 2, false, false, true, STATUS_JOINT_OVERLOAD},
};

TEST(GetStatus, PrecedenceTable) {
  for (const CStatusCase& c : kStatusCases) {
    CJointedRigidBody jrb = ShelfAtRest();
    if (c.off) MoveBoardOff(jrb);
    if (c.lifted) LiftSide(jrb);
    if (c.overloaded) Overload(jrb);
    EXPECT_EQ(GetStatus(jrb, c.picked), c.status) << c.name;
  }
}

TEST(GetStatus, ReadsTheEditorsPickedPlank) {
  EXPECT_EQ(ind_picked_obj, 0);  // plank 0 is shown picked at start
  CJointedRigidBody jrb = ShelfAtRest();
  MoveBoardOff(jrb);
  ind_picked_obj = -1;
  EXPECT_EQ(GetStatus(jrb), STATUS_SOUND);
  ind_picked_obj = 2;
  EXPECT_EQ(GetStatus(jrb), STATUS_JOINT_OUTSIDE);
  ind_picked_obj = 0;
}

TEST(GetStatus, FloorTestCases) {
  {
    // An unflagged corner is never tested, however high it is.
    CJointedRigidBody jrb = ShelfAtRest();
    jrb.aFP[0].aCP[0].contact = false;
    jrb.aFP[0].aCP[3].contact = false;
    jrb.aRD[0].disp = CVector3D(0, 0.5, 0);
    EXPECT_EQ(GetStatus(jrb, -1), STATUS_SOUND);
    // Flag one of its top corners instead: it is lifted.
    jrb.aRD[0].disp = CVector3D(0, -1e-4, 0);
    jrb.aFP[0].aCP[1].contact = true;
    EXPECT_EQ(GetStatus(jrb, -1), STATUS_TOPPLING);
  }
  {
    // A board standing unturned on its −y edge, whose corners lie exactly on the floor plane:
    // depth 0 has not lifted; a nanometre up has.
    CJointedRigidBody jrb;
    jrb.SetDefaultModelParameters();
    jrb.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(0, 0.15, 0), Com::CMatrix3::Identity());
    ASSERT_TRUE(jrb.aFP[0].aCP[0].contact && jrb.aFP[0].aCP[1].contact);
    ASSERT_EQ(fixture::CornerPosition(jrb.aRI, jrb.aRD, jrb.aFP, 0, 0).y, 0.0);
    EXPECT_EQ(GetStatus(jrb, -1), STATUS_SOUND);
    jrb.aRD[0].disp = CVector3D(0, 1e-9, 0);
    EXPECT_EQ(GetStatus(jrb, -1), STATUS_TOPPLING);
  }
  {
    // A plank lying flat on the floor, sunk by 1 mm: its corners are below the floor, its centre
    // too, which reads as fallen over. Without active corners its centre is not tested.
    CJointedRigidBody jrb;
    jrb.SetDefaultModelParameters();
    jrb.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(0, 0, 0), fixture::LyingFlat());
    jrb.aRD[0].disp = CVector3D(0, -1e-3, 0);
    EXPECT_EQ(GetStatus(jrb, -1), STATUS_TOPPLING);
    for (CFrictionPoint& cp : jrb.aFP[0].aCP) cp.contact = false;
    EXPECT_EQ(GetStatus(jrb, -1), STATUS_SOUND);
  }
}


TEST(GetStatus, SolvedDesigns) {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  ASSERT_TRUE(fixtures::SolveDesign(shelf).is_converged);
  EXPECT_EQ(GetStatus(shelf, -1), STATUS_SOUND);
  // A heavy weight on the board overloads its joints; standing on the floor it does not topple.
  shelf.aExtForce[0].force = CVector3D(0, -3000, 0);
  ASSERT_TRUE(fixtures::SolveDesign(shelf).is_converged);
  EXPECT_EQ(GetStatus(shelf, -1), STATUS_JOINT_OVERLOAD);
  // Pushed sideways near the top, the table tips over: its far feet lift.
  CJointedRigidBody table = fixtures::MakeSmallTable();
  ASSERT_TRUE(fixtures::SolveDesign(table).is_converged);
  EXPECT_EQ(GetStatus(table, -1), STATUS_SOUND);
  table.AddExternalForce(0, CVector3D(0.3, 0, 0), CVector3D(40, 0, 0));
  fixtures::SolveDesign(table);
  EXPECT_EQ(GetStatus(table, -1), STATUS_TOPPLING);
}

TEST(GetStatus, JointWithoutNailsIsOverloaded) {
  CJointedRigidBody jrb = ShelfAtRest();
  jrb.aNailJoint[1].aPosHead.clear();
  EXPECT_EQ(GetStatus(jrb, -1), STATUS_JOINT_OVERLOAD);
}

// The shelf at rest with joint 1 between two big faces, as a design file may hold it, and a
// multiplier that would overload the joint if it were rated.
CJointedRigidBody ShelfWithFaceToFaceJoint() {
  CJointedRigidBody jrb = ShelfAtRest();
  jrb.aFixDir[1].second = 4;
  jrb.aJFixForce[1].lambda[1] = 1e4;
  return jrb;
}

// What the status of the design says on standard output.
std::string StatusSays(const CJointedRigidBody& jrb) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(GetStatus(jrb, -1), STATUS_SOUND);
  return testing::internal::GetCapturedStdout();
}

class UnratedJointNoticeTest : public fixtures::ScratchFolder {};

TEST_F(UnratedJointNoticeTest, SaidOncePerDesign) {
  const std::string notice = "joint 1 joins two big faces: its nails are not rated\n";
  CJointedRigidBody jrb = ShelfWithFaceToFaceJoint();
  double shear = -1, pull = -1;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(DisplayJointCapacity(1, shear, pull, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                                    jrb.aNailJoint));
  jrb.writeFile(ScratchPath("face.dat"));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "CJointedRigidBody::writeFile" + ScratchPath("face.dat") + "\n");
  EXPECT_EQ(shear, 0);
  EXPECT_EQ(pull, 0);
  EXPECT_EQ(StatusSays(jrb), notice);
  EXPECT_EQ(StatusSays(jrb), "");
  // A copy (undo, a suggestion) is the design already told; another design is told too, also
  // one loaded in place of a told one.
  const CJointedRigidBody copy = jrb;
  EXPECT_EQ(StatusSays(copy), "");
  EXPECT_EQ(StatusSays(ShelfWithFaceToFaceJoint()), notice);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(jrb.loadFile(ScratchPath("face.dat")));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(StatusSays(jrb), notice);
}

}  // namespace
