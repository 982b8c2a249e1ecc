// The older range finders along a design direction: the joint and toppling scans, the first-order
// joint-inside, pull-out and toppling estimates, checked against the moved and re-solved designs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "furniture/furniture.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Standard output's number format as a fresh process has it.
void DefaultNumberFormat() {
  std::cout.unsetf(std::ios::floatfield);
  std::cout.precision(6);
}

void AnchorsOnCorners(CJointedRigidBody& jrb) {
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    const CCorpel_Ini& ini = jrb.aRI[irb];
    for (unsigned ic = 0; ic < 4; ++ic) {
      CFrictionPoint& cp = jrb.aFP[irb].aCP[ic];
      if (cp.contact)
        cp.anchor = ini.GetInitialPosition(jrb.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]));
    }
  }
}

CDesignSensitivity Still(const CJointedRigidBody& jrb) {
  CDesignSensitivity ds;
  ds.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
  return ds;
}

// ---------------------------------------------------------------------------------------------
// Joints on their planks: the scan and the first-order estimate on the small shelf (sides 0 and
// 1 0.3 deep along z, board 2 between them, 0.3 deep).

struct CJointScanCase {
  const char* name;
  unsigned irb;
  CVector3D dpos, dlen;
  double board_shift;  // of the board's design along z before the scan
  bool ok;
  double min, max;
};
const CJointScanCase kJointScans[] = {
    {"still", 2, CVector3D(), CVector3D(), 0, true, 30 * (-1.0 / 30), 30 * (1.0 / 30)},
    // The board's end faces leave the sides' faces once shifted 0.3 along z: 1.1·8/30 < 0.3 < 1.1·9/30.
    {"board along its depth", 2, CVector3D(0, 0, 1.1), CVector3D(), 0, true, 8 * (-1.0 / 30), 8 * (1.0 / 30)},
    // Side 0's thickness 0.012 + 0.3·t: thicker than wide past 29/30, gone before −2/30.
    {"side 0 thickening", 0, CVector3D(), CVector3D(0, 0, 0.3), 0, true, 1 * (-1.0 / 30), 28 * (1.0 / 30)},
    {"fails at the first sample on both sides", 2, CVector3D(0, 0, 10), CVector3D(), 0, true, 0, 0},
    {"off its faces already", 2, CVector3D(0, 0, 0.1), CVector3D(), 0.35, false, 0, 0},
};

TEST(FindJointInsidePlankRange_Bisec, LastPassingSamplesOfEachSide) {
  for (const CJointScanCase& c : kJointScans) {
    CJointedRigidBody jrb = fixtures::MakeSmallShelf();
    jrb.aRI[2].pos.z += c.board_shift;
    CDesignSensitivity ds = Still(jrb);
    ds.aPlank[c.irb].dpos = c.dpos;
    ds.aPlank[c.irb].dlen = c.dlen;
    double min = -1, max = 1;
    EXPECT_EQ(FindJointInsidePlankRange_Bisec(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir), c.ok) << c.name;
    EXPECT_EQ(min, c.min) << c.name;
    EXPECT_EQ(max, c.max) << c.name;
  }
}

std::string JointRange(double& min, double& max, const CDesignSensitivity& ds, const CJointedRigidBody& jrb) {
  DefaultNumberFormat();
  testing::internal::CaptureStdout();
  FindJointInsidePlankRange(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir);
  return testing::internal::GetCapturedStdout();
}

TEST(FindJointInsidePlankRange, StillDesignKeepsTheIntervalAndPrintsEveryJointOnItsFace) {
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  double min = -10, max = 10;
  EXPECT_EQ(JointRange(min, max, Still(jrb), jrb), "0 -10 10\n1 -10 10\nmin max joint  -10 10\nmin max final -10 10\n");
  EXPECT_EQ(min, -10);
  EXPECT_EQ(max, 10);
}

TEST(FindJointInsidePlankRange, BoardCentreLeavesTheSideFacesAtHalfTheirDepth) {
  // The board's end-face centres cross the sides' faces at z = ±0.15; the motion is a translation,
  // so the first-order range is exact.
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  CDesignSensitivity ds = Still(jrb);
  ds.aPlank[2].dpos = CVector3D(0, 0, 1);
  double min = -10, max = 10;
  JointRange(min, max, ds, jrb);
  EXPECT_NEAR(min, -0.15, 1e-12);
  EXPECT_NEAR(max, 0.15, 1e-12);
  // Lifting the board towards the sides' top ends (0.2 above it).
  ds = Still(jrb);
  ds.aPlank[2].dpos = CVector3D(0, 2, 0);
  min = -10, max = 10;
  JointRange(min, max, ds, jrb);
  EXPECT_NEAR(min, -0.1, 1e-12);
  EXPECT_NEAR(max, 0.1, 1e-12);
}

TEST(FindJointInsidePlankRange, ShrinkingLengthBoundsTheRangeWhereItReachesZero) {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  jrb.AddRigidBody_Box(0.8, 0.3, jrb.thickness, jrb.rho, CVector3D(0, 0.15, 0), Com::CMatrix3::Identity());
  CDesignSensitivity ds = Still(jrb);
  ds.aPlank[0].dlen = CVector3D(-0.5, 0, 0);
  double min = -10, max = 10;
  EXPECT_EQ(JointRange(min, max, ds, jrb), "min max joint  -10 10\nmin max final -10 1.6\n");
  EXPECT_EQ(min, -10);
  EXPECT_EQ(max, 1.6);
}

TEST(FindJointInsidePlankRange, PerpendicularFacesAndJointsOffTheirFaceImposeNothing) {
  CJointedRigidBody perpendicular = fixtures::MakeNailedFin();
  perpendicular.aFixDir[0].second = 0;  // the fin's +x end, perpendicular to the board's top face
  CJointedRigidBody off = fixtures::MakeNailedFin();
  off.aRI[1].pos.x += 1.0;  // the fin stands beyond the board's end
  for (const CJointedRigidBody* jrb : {&perpendicular, &off}) {
    CDesignSensitivity ds = Still(*jrb);
    ds.aPlank[1].dpos = CVector3D(1, 0, 1);
    double min = -10, max = 10;
    EXPECT_EQ(JointRange(min, max, ds, *jrb), "min max joint  -10 10\nmin max final -10 10\n");
  }
}

// ---------------------------------------------------------------------------------------------
// Nail pull-out to first order, on the fin's joint: the fin (entered through its underside, face
// 3) is unturned, so the hinge axis is x and the face normal −y; two nails of 0.032 through the
// 0.012 board hold K = 2·3500·0.02 = 140 N, h = 0.006. Q = λ3, Fn = −λ1.

struct CPullCase {
  const char* name;
  double Q, Fn;  // hinge moment (N·m) and normal force (N) of the joint
  double a, b;   // rates of Q and of h·Fn per unit t
  double min, max;
};
// P = h·(K + Fn) = 0.78: the set is P − Q + (b − a)·t ≥ 0 and P + Q + (b + a)·t ≥ 0.
const CPullCase kPullCases[] = {
    {"moment growing", 0.3, -10, 1, 0, -1.08, 0.48},
    {"both bounds on one side", 0.3, -10, 1, 2, -0.36, kInf},
    {"still within capacity", 0.3, -10, 0, 0, -kInf, kInf},
    {"still and overloaded", 1.0, -10, 0, 0, kInf, -kInf},
    {"overloaded, recovering", 1.0, -10, -1, 0, 0.22, 1.78},
    {"moment of the other sign", -0.3, -10, 1, 0, -0.48, 1.08},
};

TEST(CheckNailJointTolerance, ValidSetOfTheLinearisedPullCondition) {
  const CJointedRigidBody jrb = fixtures::MakeNailedFin();
  CNailJoint nail;
  nail.aPosHead.resize(2);
  for (const CPullCase& c : kPullCases) {
    CJoint_Fix_Force force;
    force.lambda[1] = -c.Fn;
    force.lambda[3] = c.Q;
    const CVector3D dF(0, -c.b / 0.006, 0), dM(c.a, 0, 0);
    double min = 5, max = 7;
    testing::internal::CaptureStdout();
    CheckNailJointTolerance(min, max, dF, dM, jrb.aFix[0], force, 3, 4, jrb.aRI[1], jrb.aRI[0], nail);
    const std::string out = testing::internal::GetCapturedStdout();
    if (std::isinf(c.min)) EXPECT_EQ(min, c.min) << c.name;
    else EXPECT_NEAR(min, c.min, 1e-12) << c.name;
    if (std::isinf(c.max)) EXPECT_EQ(max, c.max) << c.name;
    else EXPECT_NEAR(max, c.max, 1e-12) << c.name;
    std::ostringstream demand;
    demand.setf(std::ios::fixed, std::ios::floatfield);
    demand << std::fabs(c.Q) / 0.006 - c.Fn << " 140.000000\n";
    EXPECT_EQ(out, demand.str()) << c.name;
  }
}

TEST(CheckNailJointTolerance, NailsThatCannotHoldHoldAtNoStep) {
  // Pressed together and without moment the joint would pass on its compression alone; the
  // capacity check rates such nails as failing, and so must the range.
  const CJointedRigidBody jrb = fixtures::MakeNailedFin();
  struct CNailCase {
    const char* name;
    unsigned nhead;
    double len_nail, cap_pull;
  };
  const CNailCase kNails[] = {
      {"no nail heads", 0, 0.032, 3500},
      {"nail ending inside the board", 2, 0.012, 3500},
      {"no pull capacity", 2, 0.032, 0},
  };
  for (const CNailCase& c : kNails) {
    CNailJoint nail;
    nail.aPosHead.resize(c.nhead);
    nail.len_nail = c.len_nail;
    nail.cap_pull = c.cap_pull;
    CJoint_Fix_Force force;
    force.lambda[1] = -10;  // Fn = −λ1 = 10: the fin pressed onto the board
    double min = 0, max = 0;
    testing::internal::CaptureStdout();
    CheckNailJointTolerance(min, max, CVector3D(), CVector3D(), jrb.aFix[0], force, 3, 4, jrb.aRI[1], jrb.aRI[0],
                            nail);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(min, kInf) << c.name;
    EXPECT_EQ(max, -kInf) << c.name;
  }
}

TEST(CheckNailJointToleranceDeathTest, FacesInTheirOrder) {
  const CJointedRigidBody jrb = fixtures::MakeNailedFin();
  double min = 0, max = 0;
  const CVector3D zero;
  EXPECT_DEATH(CheckNailJointTolerance(min, max, zero, zero, jrb.aFix[0], jrb.aJFixForce[0], 4, 4, jrb.aRI[1],
                                       jrb.aRI[0], jrb.aNailJoint[0]),
               "idir0!=4 && idir0!=5");
  EXPECT_DEATH(CheckNailJointTolerance(min, max, zero, zero, jrb.aFix[0], jrb.aJFixForce[0], 3, 2, jrb.aRI[1],
                                       jrb.aRI[0], jrb.aNailJoint[0]),
               "idir1==4 \\|\\| idir1==5");
}

// The shelf widened: the sides move apart and the board grows with them.
CDesignSensitivity Widening(const CJointedRigidBody& jrb) {
  CDesignSensitivity ds = Still(jrb);
  ds.aPlank[0].dpos = CVector3D(-0.5, 0, 0);
  ds.aPlank[1].dpos = CVector3D(0.5, 0, 0);
  ds.aPlank[2].dlen = CVector3D(1, 0, 0);
  ds.aJoint[0] = CVector3D(-0.5, 0, 0);
  ds.aJoint[1] = CVector3D(0.5, 0, 0);
  return ds;
}

// The design moved by t along ds, its flagged anchors on the moved corners, and re-solved.
CJointedRigidBody MovedAndSolved(const CJointedRigidBody& base, const CDesignSensitivity& ds, double t) {
  CJointedRigidBody jrb = base;
  MoveInitialDesignAnchor(ds, t, jrb.aRI, jrb.aFix, jrb.aFP);
  EXPECT_TRUE(fixtures::SolveDesign(jrb).is_converged);
  return jrb;
}

// Pull ratio of joint j after the design moved by t along ds and was re-solved.
double PullRatioMoved(const CJointedRigidBody& base, const CDesignSensitivity& ds, double t, unsigned j) {
  const CJointedRigidBody jrb = MovedAndSolved(base, ds, t);
  double shear = 0, pull = 0;
  EXPECT_TRUE(DisplayJointCapacity(j, shear, pull, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                                   jrb.aNailJoint));
  return pull;
}

TEST(GetJointStabilityRange, BoundIsWhereTheReSolvedPullRatioReachesOne) {
  // Joint 0's nails weakened to a pull ratio of 0.98, joint 1's made strong: widening the shelf
  // bends the board more, and the range ends where joint 0 gives.
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  AnchorsOnCorners(jrb);
  const CDesignSensitivity ds = Widening(jrb);
  const double pull0 = PullRatioMoved(jrb, ds, 0, 0);
  jrb.aNailJoint[0].cap_pull *= pull0 / 0.98;
  jrb.aNailJoint[1].cap_pull *= 100;
  ASSERT_NEAR(PullRatioMoved(jrb, ds, 0, 0), 0.98, 1e-12);
  double min = -1, max = 1;
  CSimulationSensitivity simSens;
  std::vector<CCorpel_Def> aRD = jrb.aRD;
  std::vector<CJoint_Fix_Force> aJFixForce = jrb.aJFixForce;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(GetJointStabilityRange(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop,
                                     simSens, aRD, aJFixForce, jrb.aFP, jrb.aExtForce, jrb.aNailJoint));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(min, -1);
  ASSERT_GT(max, 0);
  ASSERT_LT(max, 0.1);
  EXPECT_NEAR(PullRatioMoved(jrb, ds, max, 0), 1, 2e-3);
  EXPECT_LT(PullRatioMoved(jrb, ds, 0.5 * max, 0), 1);
  EXPECT_GT(PullRatioMoved(jrb, ds, 1.5 * max, 0), 1);
  // The state was solved in place and the rates are those of the direction.
  EXPECT_EQ(simSens.aJointLM.size(), 2u);
  EXPECT_NE(aJFixForce[0].lambda[3], 0);
}

TEST(GetJointStabilityRange, FaceToFaceJointHasNoRatedNailsAndBoundsNothing) {
  CJointedRigidBody jrb = fixtures::MakeNailedFin();
  AnchorsOnCorners(jrb);
  jrb.AddExternalForce(1, CVector3D(0.1, 0.1, 0), CVector3D(-5, -5, 0));
  jrb.AddFixJoint(0, 1, 4, 5, CVector3D(0, 0.006, 0), CVector3D(1, 0, 0), CVector3D(0, 1, 0), CVector3D(0, 0, 1),
                  jrb.joint_ct, jrb.joint_cr);
  CDesignSensitivity ds = Still(jrb);
  ds.aPlank[1].dlen = CVector3D(0, 1, 0);
  double min = -1, max = 1;
  CSimulationSensitivity simSens;
  std::vector<CCorpel_Def> aRD = jrb.aRD;
  std::vector<CJoint_Fix_Force> aJFixForce = jrb.aJFixForce;
  DefaultNumberFormat();
  testing::internal::CaptureStdout();
  ASSERT_TRUE(GetJointStabilityRange(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop,
                                     simSens, aRD, aJFixForce, jrb.aFP, jrb.aExtForce, jrb.aNailJoint));
  const std::string out = testing::internal::GetCapturedStdout();
  // Joint 0's demand line and range, then joint 1's unchanged range.
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
}

// A board standing free of the floor: no static equilibrium under gravity.
CJointedRigidBody FloatingBoard() {
  CJointedRigidBody jrb = fixtures::MakeBoardOnEdge(0);
  for (CFrictionPoint& cp : jrb.aFP[0].aCP) cp.contact = false;
  return jrb;
}

TEST(GetJointStabilityRange, DesignWithoutEquilibriumHasNoRange) {
  const CJointedRigidBody jrb = FloatingBoard();
  double min = -1, max = 1;
  CSimulationSensitivity simSens;
  std::vector<CCorpel_Def> aRD = jrb.aRD;
  std::vector<CJoint_Fix_Force> aJFixForce = jrb.aJFixForce;
  EXPECT_FALSE(GetJointStabilityRange(min, max, Still(jrb), jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity,
                                      jrb.contact_prop, simSens, aRD, aJFixForce, jrb.aFP, jrb.aExtForce,
                                      jrb.aNailJoint));
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 0);
}

// ---------------------------------------------------------------------------------------------
// Toppling: a board 0.4 long standing on its −y edge with a 5 N weight hanging 0.1 beyond its +x
// end; shortening it brings the far corner off the floor at t* ≈ 0.0553.

CJointedRigidBody LoadedBoard(double weight = 5) {
  CJointedRigidBody jrb = fixtures::MakeBoardOnEdge(0);
  AnchorsOnCorners(jrb);
  jrb.AddExternalForce(0, CVector3D(0.3, 0, 0), CVector3D(0, -weight, 0));
  return jrb;
}

CDesignSensitivity Shortening(const CJointedRigidBody& jrb) {
  CDesignSensitivity ds = Still(jrb);
  ds.aPlank[0].dlen = CVector3D(-1, 0, 0);
  return ds;
}

bool Stands(const CJointedRigidBody& jrb, const CDesignSensitivity& ds, double t) {
  return IsntToppling(t, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop, jrb.aFP, jrb.aExtForce);
}

// The t in [0, 0.2] at which the shortened board starts to topple, by bisection of the test.
double TippingPoint(const CJointedRigidBody& jrb, const CDesignSensitivity& ds) {
  double a = 0, b = 0.2;
  EXPECT_TRUE(Stands(jrb, ds, a));
  EXPECT_FALSE(Stands(jrb, ds, b));
  for (int i = 0; i < 30; ++i) {
    const double m = 0.5 * (a + b);
    (Stands(jrb, ds, m) ? a : b) = m;
  }
  return a;
}

TEST(IsntToppling, LiftedCornerUnsolvableAndMovedDesigns) {
  const CJointedRigidBody jrb = LoadedBoard();
  const CDesignSensitivity ds = Shortening(jrb);
  EXPECT_TRUE(Stands(jrb, ds, 0));
  EXPECT_TRUE(Stands(jrb, ds, -0.5));  // longer: the weight is nearer the edge
  EXPECT_FALSE(Stands(jrb, ds, 0.1));
  EXPECT_FALSE(Stands(LoadedBoard(20), ds, 0));
  EXPECT_FALSE(Stands(FloatingBoard(), Still(FloatingBoard()), 0));
  EXPECT_FALSE(Stands(jrb, ds, 0.5));  // the length would not stay positive
}

TEST(FindTopplingRange_Bisec, SamplesOfATenthOfTheBracket) {
  const CJointedRigidBody jrb = LoadedBoard();
  const CDesignSensitivity ds = Shortening(jrb);
  DefaultNumberFormat();
  double min = -0.1, max = 0.1;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(FindTopplingRange_Bisec(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop,
                                      jrb.aFP, jrb.aExtForce));
  const std::string out = testing::internal::GetCapturedStdout();
  // 0.05 < t* < 0.06: the upper side passes five samples, the lower side all ten.
  EXPECT_EQ(max, 5 * (0.1 / 10));
  EXPECT_EQ(min, 10 * (-0.1 / 10));
  std::istringstream lines(out);
  std::string line;
  std::vector<std::string> all;
  while (std::getline(lines, line)) all.push_back(line);
  ASSERT_EQ(all.size(), 6u + 11u);
  EXPECT_EQ(all[0], "max0 0");
  EXPECT_EQ(all[3], "max3 0.03");
  EXPECT_EQ(all[5], "max5 0.05");
  EXPECT_EQ(all[6].substr(0, 4), "min0");
  EXPECT_EQ(all[16], "min10 -0.1");
}

TEST(FindTopplingRange_Bisec, TopplingAlreadyAtZeroHasNoRange) {
  const CJointedRigidBody jrb = LoadedBoard(20);
  double min = -1, max = 1;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(FindTopplingRange_Bisec(min, max, Shortening(jrb), jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity,
                                       jrb.contact_prop, jrb.aFP, jrb.aExtForce));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 0);
}

// Floor depth of the board's corner ic after the design moved by t and was re-solved.
double CornerDepthMoved(const CJointedRigidBody& base, const CDesignSensitivity& ds, double t, unsigned ic) {
  const CJointedRigidBody jrb = MovedAndSolved(base, ds, t);
  const CCorpel_Ini& ini = jrb.aRI[0];
  const CVector3D P = GetCurrentPosition(jrb.aFP[0].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]), ini,
                                         jrb.aRD[0]);
  return Com::Dot(jrb.contact_prop.floor_pos - P, jrb.contact_prop.floor_normal);
}

TEST(FindTopplingRangeSensitivity, FirstOrderDepthOfTheCornerThatLifts) {
  const CJointedRigidBody jrb = LoadedBoard();
  const CDesignSensitivity ds = Shortening(jrb);
  double min = 3, max = 3;
  CSimulationSensitivity simSens;
  std::vector<CCorpel_Def> aRD = jrb.aRD;
  std::vector<CJoint_Fix_Force> aJFixForce = jrb.aJFixForce;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(FindTopplingRangeSensitivity(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity,
                                           jrb.contact_prop, simSens, aRD, aJFixForce, jrb.aFP, jrb.aExtForce));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2);
  // Corner 0 (the −x end) carries least and lifts as the board shortens; corner 1 would lift as
  // it lengthens. Each bound is the corner's depth over its rate.
  const double h = 1.0e-4;
  double bound[2];
  for (unsigned ic = 0; ic < 2; ++ic) {
    const double d = CornerDepthMoved(jrb, ds, 0, ic);
    const double rate = (CornerDepthMoved(jrb, ds, h, ic) - CornerDepthMoved(jrb, ds, -h, ic)) / (2 * h);
    ASSERT_GT(d, 0) << ic;
    bound[ic] = -d / rate;
  }
  ASSERT_GT(bound[0], 0);
  ASSERT_LT(bound[1], 0);
  EXPECT_NEAR(max, bound[0], 1e-3 * bound[0]);
  EXPECT_NEAR(min, std::max(bound[1], -10.0), 1e-3 * std::fabs(min));
}

TEST(FindTopplingRangeSensitivity, NoFlaggedCornerNoBound) {
  CJointedRigidBody jrb = FloatingBoard();
  jrb.gravity = CVector3D();  // at rest without support
  double min = 3, max = 3;
  CSimulationSensitivity simSens;
  std::vector<CCorpel_Def> aRD = jrb.aRD;
  std::vector<CJoint_Fix_Force> aJFixForce = jrb.aJFixForce;
  CDesignSensitivity ds = Still(jrb);
  ds.aPlank[0].drot = CVector3D(0, 0, 1);
  testing::internal::CaptureStdout();
  ASSERT_TRUE(FindTopplingRangeSensitivity(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity,
                                           jrb.contact_prop, simSens, aRD, aJFixForce, jrb.aFP, jrb.aExtForce));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(min, -10);
  EXPECT_EQ(max, 10);
}

TEST(FindTopplingRange, RefinedEndMeetsTheTippingPointWithinTheBracket) {
  const CJointedRigidBody jrb = LoadedBoard();
  const CDesignSensitivity ds = Shortening(jrb);
  const double tip = TippingPoint(jrb, ds);
  const CJointedRigidBody before = jrb;
  for (const auto& bracket : {std::make_pair(-1.0, 1.0), std::make_pair(-0.3, 0.08), std::make_pair(-0.01, 0.01)}) {
    double min = bracket.first, max = bracket.second;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(FindTopplingRange(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop, jrb.aRD,
                                  jrb.aJFixForce, jrb.aFP, jrb.aExtForce));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_GE(min, bracket.first);
    EXPECT_LE(max, bracket.second);
    if (bracket.second > tip) EXPECT_NEAR(max, tip, 0.01 * tip) << out;
    else EXPECT_EQ(max, bracket.second);
    EXPECT_EQ(out.compare(0, 6, "input "), 0) << out;
    EXPECT_NE(out.find("initial guess  "), std::string::npos);
    EXPECT_NE(out.find("minimum determined "), std::string::npos);
    EXPECT_NE(out.find("maximum determined "), std::string::npos);
  }
  EXPECT_EQ(fixtures::DiffModels(jrb, before, 0), "");
}

TEST(FindTopplingRange, DesignWithoutEquilibriumHasNoRange) {
  const CJointedRigidBody jrb = FloatingBoard();
  double min = -1, max = 1;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(FindTopplingRange(min, max, Still(jrb), jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop,
                                 jrb.aRD, jrb.aJFixForce, jrb.aFP, jrb.aExtForce));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 0);
}

}  // namespace
