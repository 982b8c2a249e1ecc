// The sound-structure test of a design moved along a mode, the valid-range scan over it, and the
// depths and hinge moments of a moved design.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/geometry.h"
#include "furniture/furniture.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

// ---------------------------------------------------------------------------------------------
// The scan's decisions on a table of sound and unsound samples.

struct CScanCase {
  const char* name;
  bool zero_sound;
  std::set<int> upper, lower;  // sound samples k (t = k/30 resp. −k/30), k = 1..30
  double min, max;
  int ntest;  // samples tested: each side stops at its first unsound sample
};

std::set<int> Range(int a, int b) {
  std::set<int> s;
  for (int k = a; k <= b; ++k) s.insert(k);
  return s;
}

const double kEps = 2e-5;  // 1e-5 of the bracket [−1, 1]

const CScanCase kScanCases[] = {
    {"sound only at 0", true, {}, {}, -kEps, kEps, 3},
    {"sound everywhere", true, Range(1, 30), Range(1, 30), -1, 1, 61},
    {"runs stop at the first unsound sample", true, {1, 2, 3, 5, 6}, {1, 7}, -1.0 / 30, 0.1, 7},
    {"upper side only", true, Range(1, 4), {}, -kEps, 4.0 / 30, 7},
    {"unsound at 0, first sound u3 and l3: the tie goes up", false, {3, 5}, {3, 4}, 0.1 - kEps, 0.1, 7},
    {"unsound at 0, lower side first", false, {5, 6}, {2, 3, 4, 9}, -4.0 / 30, -2.0 / 30 + kEps, 11},
    {"unsound at 0, lower side only", false, {}, Range(28, 30), -1, -28.0 / 30 + kEps, 61},
    {"unsound at 0, upper side only", false, {30}, {}, 1 - kEps, 1, 60},
    {"unsound everywhere", false, {}, {}, 0, 0, 61},
};

TEST(FindRangeSoundStructure_Scan, TableOfSampleSoundness) {
  for (const CScanCase& c : kScanCases) {
    int ntest = 0;
    std::vector<double> asked;
    const auto is_sound = [&](double t) {
      ++ntest;
      asked.push_back(t);
      const int k = static_cast<int>(std::lround(t * 30));
      EXPECT_NEAR(t, k / 30.0, 1e-15) << c.name;
      if (k == 0) return c.zero_sound;
      return k > 0 ? c.upper.count(k) > 0 : c.lower.count(-k) > 0;
    };
    double min = -1, max = 1;
    FindRangeSoundStructure_Scan(min, max, is_sound);
    EXPECT_NEAR(min, c.min, 1e-15) << c.name;
    EXPECT_NEAR(max, c.max, 1e-15) << c.name;
    EXPECT_EQ(ntest, c.ntest) << c.name;
    EXPECT_EQ(asked.front(), 0) << c.name;
  }
}

TEST(FindRangeSoundStructure_Scan, EveryAnswerIsARunOfSoundSamples) {
  // Over random soundness patterns of the samples k = −30..30 (t = k/30): the range covers a run
  // of sound samples that cannot be extended outwards; with 0 unsound it starts at the first sound
  // sample of its side, and that side's first sound sample comes no later than the other side's.
  RandomGeometry rnd(3);
  for (int trial = 0; trial < 500; ++trial) {
    std::vector<bool> sound(61);
    const double p = rnd.Uniform(0.3, 1.0);
    for (int k = 0; k < 61; ++k) sound[k] = rnd.Uniform(0, 1) < p;
    const auto at = [&](int k) { return k >= -30 && k <= 30 && sound[k + 30]; };
    const auto first = [&](int sign) {
      for (int k = 1; k <= 30; ++k) {
        if (at(sign * k)) return k;
      }
      return 31;
    };
    double min = -1, max = 1;
    FindRangeSoundStructure_Scan(min, max, [&](double t) { return at(static_cast<int>(std::lround(t * 30))); });
    const std::string what = "trial " + std::to_string(trial);
    if (min == 0 && max == 0) {
      EXPECT_FALSE(at(0)) << what;
      EXPECT_EQ(first(1), 31) << what;
      EXPECT_EQ(first(-1), 31) << what;
      continue;
    }
    ASSERT_LT(min, max) << what;
    const int kmin = static_cast<int>(std::lround(min * 30)), kmax = static_cast<int>(std::lround(max * 30));
    for (int k = kmin; k <= kmax; ++k) EXPECT_TRUE(at(k)) << what << " sample " << k;
    EXPECT_FALSE(at(kmax + 1)) << what;
    EXPECT_FALSE(at(kmin - 1)) << what;
    if (!at(0)) {
      const bool is_upper = kmin > 0;
      EXPECT_EQ(is_upper ? kmin : -kmax, first(is_upper ? 1 : -1)) << what;
      if (is_upper) {
        EXPECT_LE(first(1), first(-1)) << what;
      } else {
        EXPECT_LT(first(-1), first(1)) << what;
      }
      EXPECT_NEAR(max - min, (kmax - kmin) / 30.0 + kEps, 1e-12) << what;  // ε towards 0
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Moving a design.

CDesignSensitivity Zero(const CJointedRigidBody& jrb) {
  CDesignSensitivity ds;
  ds.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
  return ds;
}

TEST(MoveInitialDesign, MovesCentresRotationsLengthsAndJointPoints) {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  CDesignSensitivity ds = Zero(shelf);
  ds.aPlank[2].dpos = CVector3D(0.1, 0.2, -0.3);
  ds.aPlank[2].drot = CVector3D(0, 0.5, 0);
  ds.aPlank[2].dlen = CVector3D(0.1, -0.1, 0.01);
  ds.aJoint[1] = CVector3D(0, 1, 0);
  const CCorpel_Ini b = shelf.aRI[2];
  const double t = 0.2;
  ASSERT_TRUE(MoveInitialDesign(ds, t, shelf.aRI, shelf.aFix));
  const CCorpel_Ini& a = shelf.aRI[2];
  ExpectVecNear(a.pos, b.pos + t * ds.aPlank[2].dpos, 1e-15);
  ExpectMatNear(RotCRV(a.crv), RotCartesian(t * ds.aPlank[2].drot) * RotCRV(b.crv), 1e-14);
  const double lx = b.len[0] + 0.02, ly = b.len[1] - 0.02, lz = b.len[2] + 0.002;
  EXPECT_NEAR(a.len[0], lx, 1e-15);
  EXPECT_NEAR(a.len[1], ly, 1e-15);
  EXPECT_NEAR(a.len[2], lz, 1e-15);
  EXPECT_NEAR(a.mass, b.mass / (b.len[0] * b.len[1] * b.len[2]) * lx * ly * lz, 1e-14);
  EXPECT_NEAR(a.inertia[0], a.mass * (ly * ly + lz * lz) / 12, 1e-15);
  EXPECT_NEAR(a.inertia[1], a.mass * (lz * lz + lx * lx) / 12, 1e-15);
  EXPECT_NEAR(a.inertia[2], a.mass * (lx * lx + ly * ly) / 12, 1e-15);
  ExpectVecNear(shelf.aFix[1].pos_joint, fixtures::MakeSmallShelf().aFix[1].pos_joint + CVector3D(0, t, 0), 1e-15);
}

TEST(MoveInitialDesign, ZeroStepRecomputesTheBoxInertia) {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  shelf.aRI[0].inertia[1] = 123;
  const CJointedRigidBody before = shelf;
  ASSERT_TRUE(MoveInitialDesign(Zero(shelf), 0, shelf.aRI, shelf.aFix));
  const CCorpel_Ini& ini = shelf.aRI[0];
  EXPECT_NEAR(ini.inertia[1], ini.mass * (ini.len[2] * ini.len[2] + ini.len[0] * ini.len[0]) / 12, 1e-15);
  EXPECT_EQ(ini.pos, before.aRI[0].pos);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ini.len[k], before.aRI[0].len[k]);
  ExpectMatNear(RotCRV(ini.crv), RotCRV(before.aRI[0].crv), 1e-14);
}

TEST(MoveInitialDesign, RefusesAMoveThatLeavesNoLength) {
  for (unsigned axis = 0; axis < 3; ++axis) {
    CJointedRigidBody shelf = fixtures::MakeSmallShelf();
    CDesignSensitivity ds = Zero(shelf);
    ds.aPlank[0].dpos = CVector3D(1, 0, 0);
    ds.aPlank[2].dlen[axis] = -1;
    const CJointedRigidBody before = shelf;
    EXPECT_FALSE(MoveInitialDesign(ds, shelf.aRI[2].len[axis], shelf.aRI, shelf.aFix)) << axis;
    EXPECT_EQ(fixtures::DiffModels(shelf, before, 0), "") << axis;
  }
}

// ---------------------------------------------------------------------------------------------
// The sound-structure test.

bool IsSound(const CJointedRigidBody& jrb, const CDesignSensitivity& ds, double t, bool is_capacity = true) {
  return IsSoundStructure(t, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop, jrb.aFP,
                          jrb.aExtForce, jrb.aNailJoint, is_capacity);
}

void Range(double& min, double& max, const CJointedRigidBody& jrb, const CDesignSensitivity& ds) {
  min = -1;
  max = 1;
  FindRangeSoundStructure_Bisec(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop, jrb.aFP,
                                jrb.aExtForce, jrb.aNailJoint);
}

TEST(IsSoundStructure, ZeroModeJudgesTheDesignResolvedFromRest) {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  // A current state that would read as toppling is not what is judged.
  shelf.aRD[0].disp = CVector3D(0, 0.1, 0);
  const CJointedRigidBody before = shelf;
  for (double t : {-1.0, 0.0, 0.5}) EXPECT_TRUE(IsSound(shelf, Zero(shelf), t)) << t;
  EXPECT_EQ(fixtures::DiffModels(shelf, before, 0), "");
  // 3 kN on the board overloads its joints, at every t; without the capacity stage it stands.
  shelf.aExtForce[0].force = CVector3D(0, -3000, 0);
  for (double t : {-1.0, 0.0, 0.5}) {
    EXPECT_FALSE(IsSound(shelf, Zero(shelf), t)) << t;
    EXPECT_TRUE(IsSound(shelf, Zero(shelf), t, false)) << t;
  }
  double min, max;
  Range(min, max, shelf, Zero(shelf));
  EXPECT_EQ(min, 0);
  EXPECT_EQ(max, 0);
}

TEST(IsSoundStructure, ThicknessMayReachButNotPassTheWidth) {
  // The board made 0.25 m wide and 0.0625 m thick, then narrowed at 0.1875 m per unit t.
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  shelf.aRI[2].len[1] = 0.25;
  shelf.aRI[2].len[2] = 0.0625;
  CDesignSensitivity ds = Zero(shelf);
  ds.aPlank[2].dlen.y = -0.1875;
  EXPECT_TRUE(IsSound(shelf, ds, 1.0));
  EXPECT_FALSE(IsSound(shelf, ds, 1.0 + 1e-9));
}

TEST(IsSoundStructure, ShapeJointAndFloorFailures) {
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  {
    // The board shrunk to nothing: refused, not divided by a zero volume.
    CDesignSensitivity ds = Zero(shelf);
    ds.aPlank[2].dlen.x = -1;
    EXPECT_FALSE(IsSound(shelf, ds, 0.5));
    EXPECT_FALSE(IsSound(shelf, ds, shelf.aRI[2].len[0]));
  }
  {
    // The board slid out of the sides along its width.
    CDesignSensitivity ds = Zero(shelf);
    ds.aPlank[2].dpos = CVector3D(0, 0, 1);
    EXPECT_TRUE(IsSound(shelf, ds, 0.1));
    EXPECT_FALSE(IsSound(shelf, ds, 0.35));
    std::vector<double> aQ = {7}, aDepth = {8};
    EXPECT_FALSE(GetJointForceDepth(aQ, aDepth, 0.35, ds, shelf.aRI, shelf.aFix, shelf.aFixDir, shelf.gravity,
                                    shelf.contact_prop, shelf.aFP, shelf.aExtForce, shelf.aNailJoint));
    EXPECT_EQ(aQ, std::vector<double>{7});
    EXPECT_EQ(aDepth, std::vector<double>{8});
  }
  {
    // Raising the whole shelf by 1 cm: the repair stretches the standing sides back down to the
    // floor, so it still stands; lowering it shortens them.
    CDesignSensitivity ds = Zero(shelf);
    for (CDesignSensPlank& p : ds.aPlank) p.dpos = CVector3D(0, 1, 0);
    for (CVector3D& j : ds.aJoint) j = CVector3D(0, 1, 0);
    EXPECT_TRUE(IsSound(shelf, ds, 0.01));
    EXPECT_TRUE(IsSound(shelf, ds, -0.01));
  }
}

TEST(IsSoundStructure, DesignWithoutEquilibriumIsNotSound) {
  // A board held by nothing above the shelf: the solve cannot converge, and whatever state it
  // stops in is no verdict. Its corners are far from the floor, so no floor test would catch it.
  CJointedRigidBody floating = fixtures::MakeSmallShelf();
  floating.AddRigidBody_Box(0.4, 0.3, floating.thickness, floating.rho, CVector3D(0, 2, 0), fixture::LyingFlat());
  const CDesignSensitivity ds = Zero(floating);
  EXPECT_FALSE(IsSound(floating, ds, 0));
  EXPECT_FALSE(IsSound(floating, ds, 0, false));
  std::vector<double> aQ = {7}, aDepth = {8};
  EXPECT_FALSE(GetJointForceDepth(aQ, aDepth, 0, ds, floating.aRI, floating.aFix, floating.aFixDir, floating.gravity,
                                  floating.contact_prop, floating.aFP, floating.aExtForce, floating.aNailJoint));
  EXPECT_EQ(aQ, std::vector<double>{7});
  EXPECT_EQ(aDepth, std::vector<double>{8});
}

// Shelf with a sideways push of force fx at the top of side 1.
CJointedRigidBody PushedShelf(double fx) {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  shelf.AddExternalForce(1, CVector3D(0.2, 0, 0), CVector3D(fx, 0, 0));
  return shelf;
}

TEST(GetJointForceDepth, DepthsAndHingeMomentsOfASoundDesign) {
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  std::vector<double> aQ, aDepth;
  ASSERT_TRUE(GetJointForceDepth(aQ, aDepth, 0, Zero(shelf), shelf.aRI, shelf.aFix, shelf.aFixDir, shelf.gravity,
                                 shelf.contact_prop, shelf.aFP, shelf.aExtForce, shelf.aNailJoint));
  ASSERT_EQ(aDepth.size(), 4u);  // two standing corners per side
  // The floor carries the weight: Σ kc·d = total weight.
  double load = 0, weight = 10;
  for (double d : aDepth) load += shelf.contact_prop.stiff_contact * d;
  for (const CCorpel_Ini& ini : shelf.aRI) weight += 10 * ini.mass;
  EXPECT_NEAR(load, weight, 1e-6 * weight);
  // The symmetric shelf bends its board equally at both ends; the hinge axes of the two ends
  // are opposite, and so are the moments the joints apply, so the two hinge moments are equal.
  ASSERT_EQ(aQ.size(), 2u);
  EXPECT_GT(std::fabs(aQ[0]), 0.01);
  EXPECT_NEAR(aQ[0], aQ[1], 1e-6 * std::fabs(aQ[0]));
  // They are the moments of a solve from rest, read about the board's hinge axes.
  CJointedRigidBody solved = shelf;
  ASSERT_TRUE(SolveStaticEquilibrium(solved.aRI, solved.aRD, solved.aFix, solved.aJFixForce, solved.aExtForce,
                                     solved.gravity, solved.contact_prop, solved.aFP)
                  .is_converged);
  for (unsigned j = 0; j < 2; ++j) {
    const double* l = solved.aJFixForce[j].lambda;
    const CVector3D H = GetJointHingeAxis(solved.aRI[2], solved.aFixDir[j].second);
    EXPECT_NEAR(aQ[j], Com::Dot(CVector3D(l[3], l[4], l[5]), H), 1e-9);
  }
}

TEST(GetJointForceDepth, LiftedCornerEndsTheDepthList) {
  // Pushed towards −x at the top, the shelf tips onto side 0: side 1's first active corner lifts.
  const CJointedRigidBody shelf = PushedShelf(-30);
  std::vector<double> aQ = {7}, aDepth;
  EXPECT_FALSE(GetJointForceDepth(aQ, aDepth, 0, Zero(shelf), shelf.aRI, shelf.aFix, shelf.aFixDir, shelf.gravity,
                                  shelf.contact_prop, shelf.aFP, shelf.aExtForce, shelf.aNailJoint));
  ASSERT_EQ(aDepth.size(), 3u);
  EXPECT_GT(aDepth[0], 0);
  EXPECT_GT(aDepth[1], 0);
  EXPECT_LT(aDepth[2], 0);
  EXPECT_EQ(aQ, std::vector<double>{7});
  EXPECT_FALSE(IsSound(shelf, Zero(shelf), 0, false));
  EXPECT_TRUE(IsSound(PushedShelf(-5), Zero(shelf), 0));
}

// ---------------------------------------------------------------------------------------------
// Valid ranges of the alive modes of real designs: the ends are sound and the next samples out
// are not, and the design itself is sound, so the range holds 0.

TEST(FindRangeSoundStructure_Bisec, RangesOfTheShelfsModesEndAtTheirLastSoundSample) {
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, shelf.aRI, shelf.aFix, shelf.aFixDir, shelf.aFP, shelf.contact_prop);
  unsigned nbounded = 0;
  for (unsigned m = 0; m < aModeSens.size(); ++m) {
    const std::string what = "plank " + std::to_string(aPlankMode[m].first) + " mode " +
                             std::to_string(aPlankMode[m].second);
    double min, max;
    Range(min, max, shelf, aModeSens[m]);
    EXPECT_LT(min, 0) << what;
    EXPECT_GT(max, 0) << what;
    for (double t : {min, max}) {
      if (std::fabs(t) > 1e-4) {
        EXPECT_TRUE(IsSound(shelf, aModeSens[m], t)) << what << " " << t;
      }
    }
    // The next samples out, as the scan places them (k·1/30).
    const long kmax = std::lround(max * 30), kmin = std::lround(min * 30);
    if (kmax < 30) {
      EXPECT_FALSE(IsSound(shelf, aModeSens[m], (kmax + 1) * 1.0 / 30)) << what;
    }
    if (kmin > -30) {
      EXPECT_FALSE(IsSound(shelf, aModeSens[m], (-kmin + 1) * -1.0 / 30)) << what;
    }
    if (kmax < 30 || kmin > -30) ++nbounded;
  }
  EXPECT_GT(nbounded, 3u);
}

}  // namespace
