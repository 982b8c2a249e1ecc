// The joint-connectivity projection of a design step and its companions: the assembled kernels
// against finite differences of the quantities they linearise, the projected step keeping joints
// on their faces, and the joints following their planks as slaves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/geometry.h"
#include "fixtures/guidance_fixtures.h"
#include "fixtures/mechanics_fixtures.h"
#include "furniture/furniture.h"
#include "guidance/furniture_optimizer.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/vector_blk.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

// ---------------------------------------------------------------------------------------------
// The design quantities the projection linearises, computed from the plank faces.

bool IsBig(unsigned f) { return f >= 4; }

// g = ½·N·(fc0 − fc1), N the world normal of the joint's big face.
double ConnectivityValue(const std::vector<CCorpel_Ini>& aRI, const CJoint_Fix& jf, unsigned f0, unsigned f1) {
  const CPlankFace face0 = GetPlankFace(aRI[jf.irb0], f0);
  const CPlankFace face1 = GetPlankFace(aRI[jf.irb1], f1);
  const CVector3D N = IsBig(f0) ? face0.N : face1.N;
  return 0.5 * Com::Dot(N, face0.Fc - face1.Fc);
}

// Signed distance of a joint's edge-face centre from its big face's plane (0 when on it).
double JointGap(const std::vector<CCorpel_Ini>& aRI, const CJoint_Fix& jf, unsigned f0, unsigned f1) {
  const CPlankFace face0 = GetPlankFace(aRI[jf.irb0], f0);
  const CPlankFace face1 = GetPlankFace(aRI[jf.irb1], f1);
  return IsBig(f0) ? Com::Dot(face0.N, face1.Fc - face0.Fc) : Com::Dot(face1.N, face0.Fc - face1.Fc);
}

// Plank variable v (0-2 centre, 3-5 left rotation, 6-8 lengths) changed by h.
void PerturbPlank(CCorpel_Ini& ini, unsigned v, double h) {
  if (v < 3) {
    ini.pos[static_cast<int>(v)] += h;
  } else if (v < 6) {
    CVector3D w;
    w[static_cast<int>(v - 3)] = h;
    ini.AddRotation_IniLeft(RotCartesian(w));
  } else {
    ini.len[v - 6] += h;
  }
}

// Central difference of f(aRI) by variable v of plank irb.
template <class F>
double PlankDerivative(std::vector<CCorpel_Ini> aRI, unsigned irb, unsigned v, F f) {
  const double h = 1.0e-6;
  std::vector<CCorpel_Ini> p = aRI, m = aRI;
  PerturbPlank(p[irb], v, h);
  PerturbPlank(m[irb], v, -h);
  return (f(p) - f(m)) / (2 * h);
}

// A box plank of density 300.
CCorpel_Ini Box(const CVector3D& pos, const CMatrix3& R, double lx, double ly, double lz) {
  return fixture::Plank(pos, R, lx, ly, lz);
}

// ---------------------------------------------------------------------------------------------
// A two-plank, one-joint block system assembled by one kernel, read back dense.

struct CTwoPlankSystem {
  std::vector<CCorpel_Ini> aRI;
  CJoint_Fix joint;
  std::vector<double> dense;  // 19 × 19, row-major: plank 0 (9), plank 1 (9), joint (1)
  std::vector<double> rhs;
};

std::vector<unsigned> TwoPlankLens() { return {9, 9, 1}; }

template <class Assemble>
CTwoPlankSystem AssembleTwoPlanks(const std::vector<CCorpel_Ini>& aRI, Assemble assemble) {
  CTwoPlankSystem s;
  s.aRI = aRI;
  s.joint.irb0 = 0;
  s.joint.irb1 = 1;
  const std::vector<unsigned> lens = TwoPlankLens();
  MatVec::CMatDia_BlkCrs mat(3, lens);
  MatVec::CVector_Blk vec(3, lens);
  SetPattern_JointConnectivity(mat, vec, 2, std::vector<CJoint_Fix>(1, s.joint));
  mat.SetZero();
  vec.SetVectorZero();
  assemble(mat, vec, s.joint, s.aRI);
  s.dense = fixture::Dense(mat);
  s.rhs = fixture::Values(vec);
  return s;
}

// Random pose of two planks for a kernel check.
std::vector<CCorpel_Ini> RandomPlanks(unsigned seed) {
  RandomGeometry rnd(seed);
  std::vector<CCorpel_Ini> aRI;
  for (int i = 0; i < 2; ++i) {
    aRI.push_back(Box(rnd.Point(0.5), RotCartesian(rnd.Rotation()), rnd.Uniform(0.2, 0.6), rnd.Uniform(0.1, 0.4),
                      rnd.Uniform(0.01, 0.03)));
  }
  return aRI;
}

struct CFacePair {
  unsigned f0, f1;
};
const CFacePair kEdgeOnFacePairs[] = {{4, 0}, {4, 1}, {5, 2}, {5, 3}, {0, 4}, {3, 5}};

TEST(JointConnectivityKernel, RowAndColumnAreTheGradientOfTheConstraint) {
  for (unsigned seed : {1u, 2u, 3u}) {
    const std::vector<CCorpel_Ini> aRI = RandomPlanks(seed);
    for (const CFacePair& fp : kEdgeOnFacePairs) {
      const CTwoPlankSystem s = AssembleTwoPlanks(aRI, [&](MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec,
                                                           const CJoint_Fix& jf, const std::vector<CCorpel_Ini>& ri) {
        AddLinSys_JointConnectivity(mat, vec, 0, jf, ri, fp.f0, fp.f1);
      });
      const auto g = [&](const std::vector<CCorpel_Ini>& ri) { return ConnectivityValue(ri, s.joint, fp.f0, fp.f1); };
      const std::string what = "seed " + std::to_string(seed) + " faces " + std::to_string(fp.f0) + "," +
                               std::to_string(fp.f1);
      for (unsigned irb = 0; irb < 2; ++irb) {
        for (unsigned v = 0; v < 9; ++v) {
          const double dg = PlankDerivative(aRI, irb, v, g);
          const unsigned col = 9 * irb + v;
          EXPECT_NEAR(s.dense[18 * 19 + col], dg, 1e-8) << what << " row, plank " << irb << " var " << v;
          EXPECT_NEAR(s.dense[col * 19 + 18], dg, 1e-8) << what << " column, plank " << irb << " var " << v;
        }
      }
      EXPECT_NEAR(s.rhs[18], -g(aRI), 1e-15) << what;
      EXPECT_EQ(s.dense[18 * 19 + 18], 0) << what;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The joint-inside penalty: plank B lies with its big face 4 up along world x, 0.5 long; plank A
// stands on it with its edge face 3 down, 0.125 thick, its centre at x = xA. The limit is
// D = ½·0.5 − 0.125 = 0.125.

std::vector<CCorpel_Ini> FinOnBoard(double xA) {
  const CMatrix3 RB = RotCartesian(CVector3D(0, 0, 0.3));  // turned, so that every rotation term shows
  CCorpel_Ini B = Box(CVector3D(0.05, -0.02, 0.01), RB, 0.5, 0.3, 0.02);
  const CVector3D up = RB * CVector3D(0, 0, 1);
  const CVector3D along = RB * CVector3D(1, 0, 0);
  // A's local −y points down onto B (along −up), its x along B's y, its z along B's x.
  const CMatrix3 RA = CMatrix3::FromColumns(RB * CVector3D(0, 1, 0), up, along);
  CCorpel_Ini A = Box(B.pos + 0.01 * up + 0.1 * up + xA * along, RA, 0.2, 0.2, 0.125);
  return {A, B};
}

// e = |U| − D with U = (R_B·x)·(fc_A − fc_B).
double InsideExcess(const std::vector<CCorpel_Ini>& aRI) {
  const CCorpel_Ini& A = aRI[0];
  const CCorpel_Ini& B = aRI[1];
  const double U = Com::Dot(GetPlankFace(B, 4).U, GetPlankFace(A, 3).Fc - GetPlankFace(B, 4).Fc) / (0.5 * B.len[0]);
  return std::fabs(U) - (0.5 * B.len[0] - A.len[2]);
}

// The joint (A, B) passed with B as irb1 (faces 3, 4) or, as designs store it, B as irb0.
struct CInsideCase {
  const char* name;
  double xA;
  bool b_first;
};
const CInsideCase kInsideCases[] = {
    {"beyond the +x end, B first", 0.17, true},
    {"beyond the −x end, B first", -0.16, true},
    {"beyond the +x end, A first", 0.2, false},
};

CTwoPlankSystem AssembleInside(const std::vector<CCorpel_Ini>& aRI, bool b_first, double weight) {
  // Blocks 0 and 1 hold the planks in the order of the joint.
  const std::vector<CCorpel_Ini> ordered = b_first ? std::vector<CCorpel_Ini>{aRI[1], aRI[0]} : aRI;
  return AssembleTwoPlanks(ordered, [&](MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, const CJoint_Fix& jf,
                                        const std::vector<CCorpel_Ini>& ri) {
    if (b_first) AddLinSys_JointInside(mat, vec, 0, jf, ri, 4, 3, weight);
    else AddLinSys_JointInside(mat, vec, 0, jf, ri, 3, 4, weight);
  });
}

TEST(JointInsideKernel, PenaltyIsTheGaussNewtonFormOfItsEnergy) {
  const double w = 2.5;
  for (const CInsideCase& c : kInsideCases) {
    const std::vector<CCorpel_Ini> aRI = FinOnBoard(c.xA);
    ASSERT_GT(InsideExcess(aRI), 0.01) << c.name;
    const CTwoPlankSystem s = AssembleInside(aRI, c.b_first, w);
    // Block of A and of B in the assembled system.
    const unsigned blkA = c.b_first ? 1 : 0;
    std::vector<double> de(18);
    for (unsigned irb = 0; irb < 2; ++irb) {
      for (unsigned v = 0; v < 9; ++v) {
        const unsigned blk = irb == 0 ? blkA : 1 - blkA;
        de[9 * blk + v] = PlankDerivative(aRI, irb, v, InsideExcess);
      }
    }
    const double e = InsideExcess(aRI);
    for (unsigned i = 0; i < 18; ++i) {
      EXPECT_NEAR(s.rhs[i], -w * e * de[i], 1e-8) << c.name << " rhs " << i;
      for (unsigned j = 0; j < 18; ++j) {
        EXPECT_NEAR(s.dense[i * 19 + j], w * de[i] * de[j], 1e-7) << c.name << " entry " << i << "," << j;
      }
    }
  }
}

TEST(JointInsideKernel, NothingInsideTheLimitAndNoPushExactlyAtIt) {
  // Untilted planks, so that U and D are exact: D = 0.25 − 0.125.
  // A's edge face 3 faces B's face 4: A's −y along world −z.
  std::vector<CCorpel_Ini> aRI = {
      Box(CVector3D(0.125, 0, 0.11), CMatrix3::FromColumns(CVector3D(1, 0, 0), CVector3D(0, 0, 1), CVector3D(0, -1, 0)),
          0.2, 0.2, 0.125),
      Box(CVector3D(0, 0, 0), CMatrix3::Identity(), 0.5, 0.3, 0.02)};
  ASSERT_EQ(InsideExcess(aRI), 0);
  const CTwoPlankSystem s = AssembleInside(aRI, true, 1.0);
  double sum_rhs = 0, sum_mat = 0;
  for (unsigned i = 0; i < 18; ++i) {
    sum_rhs += std::fabs(s.rhs[i]);
    for (unsigned j = 0; j < 18; ++j) sum_mat += std::fabs(s.dense[i * 19 + j]);
  }
  EXPECT_EQ(sum_rhs, 0);
  EXPECT_GT(sum_mat, 0.5);
  aRI[0].pos.x = 0.1;
  const CTwoPlankSystem inside = AssembleInside(aRI, true, 1.0);
  for (double v : inside.dense) EXPECT_EQ(v, 0);
  for (double v : inside.rhs) EXPECT_EQ(v, 0);
}

TEST(JointInsideKernel, JointsWithoutExactlyOneBigFaceAddNothing) {
  const std::vector<CCorpel_Ini> aRI = FinOnBoard(0.3);
  for (const CFacePair& fp : {CFacePair{4, 5}, CFacePair{5, 4}, CFacePair{0, 3}}) {
    const CTwoPlankSystem s = AssembleTwoPlanks(aRI, [&](MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec,
                                                         const CJoint_Fix& jf, const std::vector<CCorpel_Ini>& ri) {
      AddLinSys_JointInside(mat, vec, 0, jf, ri, fp.f0, fp.f1, 1.0);
    });
    for (double v : s.dense) EXPECT_EQ(v, 0);
    for (double v : s.rhs) EXPECT_EQ(v, 0);
  }
}

TEST(JointConnectivityKernelDeathTest, NeedsExactlyOneBigFace) {
  const std::vector<CCorpel_Ini> aRI = RandomPlanks(1);
  for (const CFacePair& fp : {CFacePair{4, 5}, CFacePair{1, 2}}) {
    EXPECT_DEATH(AssembleTwoPlanks(aRI,
                                   [&](MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, const CJoint_Fix& jf,
                                       const std::vector<CCorpel_Ini>& ri) {
                                     AddLinSys_JointConnectivity(mat, vec, 0, jf, ri, fp.f0, fp.f1);
                                   }),
                 "0");
  }
}

TEST(JointConnectivityPattern, TwoJointsOfOnePairAddUpInTheirSharedBlock) {
  // Two joints of the same pair, each pushed out of its limit: the pair's block holds both terms.
  std::vector<CCorpel_Ini> aRI = FinOnBoard(0.3);
  const std::vector<unsigned> lens = {9, 9, 1, 1};
  std::vector<CJoint_Fix> aFix(2);
  for (CJoint_Fix& jf : aFix) {
    jf.irb0 = 1;
    jf.irb1 = 0;
  }
  const auto assemble = [&](bool first, bool second) {
    MatVec::CMatDia_BlkCrs mat(4, lens);
    MatVec::CVector_Blk vec(4, lens);
    SetPattern_JointConnectivity(mat, vec, 2, aFix);
    mat.SetZero();
    vec.SetVectorZero();
    if (first) AddLinSys_JointInside(mat, vec, 0, aFix[0], aRI, 4, 3, 1.0);
    if (second) AddLinSys_JointInside(mat, vec, 1, aFix[1], aRI, 4, 3, 3.0);
    return fixture::Dense(mat);
  };
  const std::vector<double> both = assemble(true, true), one = assemble(true, false), two = assemble(false, true);
  double coupling = 0;
  for (unsigned i = 0; i < both.size(); ++i) {
    EXPECT_NEAR(both[i], one[i] + two[i], 1e-12) << "entry " << i;
    const unsigned r = i / 20, c = i % 20;
    if (r < 9 && c >= 9 && c < 18) coupling += std::fabs(both[i]);
  }
  EXPECT_GT(coupling, 0.1);
}

// ---------------------------------------------------------------------------------------------
// The projection on the small shelf: sides 0 and 1 stand on their edges, board 2 is joined
// between them with its ends (joints (0, 2, 4, 1) and (1, 2, 5, 0)).

struct CProjected {
  bool ok;
  std::vector<double> result;
};

CProjected Project(const CJointedRigidBody& jrb, const std::vector<COptimizationDof>& aDof,
                   const std::vector<double>& step) {
  CProjected p;
  p.result.assign(aDof.size(), 12345.0);  // the projection overwrites every entry
  p.ok = Projection_JointConnectivity(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aFP, jrb.aFixDir, aDof, step, p.result,
                                      jrb.contact_prop.floor_pos, jrb.contact_prop.floor_normal, 1000);
  return p;
}

// The design mode whose rates are the values of the plank entries (joints do not move).
CDesignSensitivity ModeOf(const CJointedRigidBody& jrb, const std::vector<COptimizationDof>& aDof,
                          const std::vector<double>& val) {
  CDesignSensitivity mode;
  mode.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
  for (unsigned i = 0; i < aDof.size(); ++i) {
    CDesignSensPlank& ds = mode.aPlank[aDof[i].iobj];
    const int k = static_cast<int>(aDof[i].idim);
    if (aDof[i].type == PARAM_PLANK_POS) ds.dpos[k] += val[i];
    if (aDof[i].type == PARAM_PLANK_ROT) ds.drot[k] += val[i];
    if (aDof[i].type == PARAM_PLANK_LEN) ds.dlen[k] += val[i];
  }
  return mode;
}

// d/dt of a joint's gap as the design moves by t along the mode, at t = 0.
double GapRate(const CJointedRigidBody& jrb, const CDesignSensitivity& mode, unsigned j) {
  const double h = 1.0e-6;
  const auto gap = [&](double t) {
    std::vector<CCorpel_Ini> aRI = jrb.aRI;
    std::vector<CJoint_Fix> aFix = jrb.aFix;
    EXPECT_TRUE(MoveInitialDesign(mode, t, aRI, aFix));
    return JointGap(aRI, aFix[j], jrb.aFixDir[j].first, jrb.aFixDir[j].second);
  };
  return (gap(h) - gap(-h)) / (2 * h);
}

// Steps on the shelf that would tear its joints apart or push a side into the floor.
struct CStepCase {
  const char* name;
  COptimizationDof dof;
  double step;
};
const CStepCase kShelfSteps[] = {
    {"side 0 outwards", {PARAM_PLANK_POS, 0, 0}, -0.02},
    {"side 1 thickened", {PARAM_PLANK_LEN, 1, 2}, 0.01},
    {"board shortened", {PARAM_PLANK_LEN, 2, 0}, -0.03},
    {"board moved sideways", {PARAM_PLANK_POS, 2, 0}, 0.02},
};

std::vector<double> StepOn(const std::vector<COptimizationDof>& aDof, const COptimizationDof& dof, double step) {
  std::vector<double> s(aDof.size(), 0.0);
  for (unsigned i = 0; i < aDof.size(); ++i) {
    if (aDof[i].type == dof.type && aDof[i].iobj == dof.iobj && aDof[i].idim == dof.idim) s[i] = step;
  }
  return s;
}

TEST(Projection_JointConnectivity, ProjectedStepKeepsEveryJointOnItsFaceToFirstOrder) {
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  const std::vector<COptimizationDof> aDof = fixtures::WithJointDofs(fixtures::PlankDofs(0, 3), 2);
  for (const CStepCase& c : kShelfSteps) {
    const std::vector<double> step = StepOn(aDof, c.dof, c.step);
    double torn = 0;
    for (unsigned j = 0; j < 2; ++j) torn += std::fabs(GapRate(jrb, ModeOf(jrb, aDof, step), j));
    ASSERT_GT(torn, 1e-3) << c.name << ": the raw step must break a joint";
    const CProjected p = Project(jrb, aDof, step);
    ASSERT_TRUE(p.ok) << c.name;
    const CDesignSensitivity mode = ModeOf(jrb, aDof, p.result);
    for (unsigned j = 0; j < 2; ++j) EXPECT_NEAR(GapRate(jrb, mode, j), 0, 1e-8) << c.name << " joint " << j;
    // The projection keeps part of the step and adds nothing along it.
    double along = 0, raw = 0;
    for (unsigned i = 0; i < aDof.size(); ++i) {
      along += p.result[i] * step[i];
      raw += step[i] * step[i];
      if (aDof[i].type == PARAM_JOINT_POS) {
        EXPECT_EQ(p.result[i], 0) << c.name;
      }
    }
    EXPECT_GT(along, 0.05 * raw) << c.name;
    EXPECT_LT(along, raw) << c.name;
  }
}

TEST(Projection_JointConnectivity, StandingSidesKeepTheirEdgeOnTheFloor) {
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  const std::vector<COptimizationDof> aDof = fixtures::PlankDofs(0, 3);
  // Side 0 pushed 1 cm down: two flagged corners of stiffness 1000 against a closeness of 1.
  const CProjected p = Project(jrb, aDof, StepOn(aDof, COptimizationDof{PARAM_PLANK_POS, 0, 1}, -0.01));
  ASSERT_TRUE(p.ok);
  const CDesignSensitivity mode = ModeOf(jrb, aDof, p.result);
  for (unsigned ic = 0; ic < 4; ++ic) {
    if (!jrb.aFP[0].aCP[ic].contact) continue;
    std::vector<CCorpel_Ini> aRI = jrb.aRI;
    std::vector<CJoint_Fix> aFix = jrb.aFix;
    ASSERT_TRUE(MoveInitialDesign(mode, 1.0, aRI, aFix));
    const CVector3D X = aRI[0].GetInitialPosition(jrb.aFP[0].GetPosContactPoint(ic, aRI[0].len[0], aRI[0].len[1], 0));
    EXPECT_LT(std::fabs(X.y), 1e-5) << "corner " << ic;
  }
}

TEST(Projection_JointConnectivity, UnlistedVariablesStayAndRepeatedEntriesShareTheLaterStep) {
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  // Only the board's centre along x (twice) and side 1's centre along x are listed.
  const std::vector<COptimizationDof> aDof = {
      {PARAM_PLANK_POS, 2, 0}, {PARAM_PLANK_POS, 1, 0}, {PARAM_PLANK_POS, 2, 0}};
  const CProjected p = Project(jrb, aDof, {0.5, 0.0, 0.02});
  ASSERT_TRUE(p.ok);
  EXPECT_EQ(p.result[0], p.result[2]);
  // The board cannot move along x without leaving side 0's face, which is not listed: the
  // projection keeps it there, and side 1 follows nothing.
  EXPECT_NEAR(p.result[0], 0, 1e-12);
  EXPECT_NEAR(p.result[1], 0, 1e-12);
  // With side 0 listed too, the later step 0.02 carries all three along together.
  std::vector<COptimizationDof> aDof3 = aDof;
  aDof3.push_back(COptimizationDof{PARAM_PLANK_POS, 0, 0});
  const CProjected q = Project(jrb, aDof3, {0.5, 0.0, 0.02, 0.0});
  ASSERT_TRUE(q.ok);
  EXPECT_EQ(q.result[0], q.result[2]);
  EXPECT_NEAR(q.result[0], 0.02 / 3, 1e-9);
  EXPECT_NEAR(q.result[1], 0.02 / 3, 1e-9);
  EXPECT_NEAR(q.result[3], 0.02 / 3, 1e-9);
}

TEST(Projection_JointConnectivity, CornersWithoutContactFlagAddNothing) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  const std::vector<COptimizationDof> aDof = {
      {PARAM_PLANK_POS, 0, 1}, {PARAM_PLANK_POS, 1, 1}, {PARAM_PLANK_POS, 2, 1}};
  // The whole shelf lifted: no joint resists, only the flagged corners do.
  const std::vector<double> lift = {0.01, 0.01, 0.01};
  const CProjected held = Project(jrb, aDof, lift);
  ASSERT_TRUE(held.ok);
  EXPECT_LT(held.result[0], 1e-4);
  for (CContactPoints_RigidBody3D& fp : jrb.aFP) {
    for (CFrictionPoint& cp : fp.aCP) cp.contact = false;
  }
  const CProjected free = Project(jrb, aDof, lift);
  ASSERT_TRUE(free.ok);
  for (unsigned i = 0; i < 3; ++i) EXPECT_NEAR(free.result[i], 0.01, 1e-15) << i;
}

TEST(Projection_JointConnectivity, TwoPlanksWithOneJointFillTheWholePattern) {
  const CJointedRigidBody jrb = fixtures::MakeNailedFin();
  const std::vector<COptimizationDof> aDof = fixtures::PlankDofs(0, 2);
  testing::internal::CaptureStdout();
  const CProjected p = Project(jrb, aDof, StepOn(aDof, COptimizationDof{PARAM_PLANK_POS, 1, 1}, 0.01));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Full Matrix"), std::string::npos) << out;
  ASSERT_TRUE(p.ok);
  // The fin lifted off the board: the projection pulls it back to the face.
  EXPECT_NEAR(GapRate(jrb, ModeOf(jrb, aDof, p.result), 0), 0, 1e-9);
}

TEST(Projection_JointConnectivity, JointThatNoListedParameterMovesIsLeftAsItIs) {
  // Only side 0 is listed: joint 1, between two unlisted planks, has no free variable and stays
  // as it is; joint 0 holds side 0 at the board's end.
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  const std::vector<COptimizationDof> aDof = fixtures::PlankDofs(0, 1);
  const CProjected p = Project(jrb, aDof, StepOn(aDof, COptimizationDof{PARAM_PLANK_POS, 0, 0}, -0.02));
  ASSERT_TRUE(p.ok);
  // Side 0 cannot leave the board's end: the closest change keeps its face 4 where it is, moving
  // out by a and thickening by b with a + b/2 = 0: a = −0.004, b = 0.008.
  EXPECT_NEAR(GapRate(jrb, ModeOf(jrb, aDof, p.result), 0), 0, 1e-9);
  for (unsigned i = 0; i < aDof.size(); ++i) {
    const double expect = i == 0 ? -0.004 : (i == 8 ? 0.008 : 0.0);
    EXPECT_NEAR(p.result[i], expect, 1e-9) << i;
  }
}

// Only the centres of the model's planks, axes 0-2.
std::vector<COptimizationDof> CentreDofs(unsigned nRB) {
  std::vector<COptimizationDof> aDof;
  for (uint32_t irb = 0; irb < nRB; ++irb) {
    for (uint32_t k = 0; k < 3; ++k) aDof.push_back(COptimizationDof{PARAM_PLANK_POS, irb, k});
  }
  return aDof;
}

TEST(Projection_JointConnectivity, ContradictoryConstraintsAreReportedNotSolved) {
  // The fin joined to the board twice, through its underside (on the face) and through its top
  // edge (0.2 above it): with only the centres listed both joints have the same gradient but
  // different values. The factorisation meets an exactly singular pivot.
  CJointedRigidBody fin = fixtures::MakeNailedFin();
  fin.AddFixJoint(0, 1, 4, 2, CVector3D(0, 0.206, 0), CVector3D(1, 0, 0), CVector3D(0, 1, 0), CVector3D(0, 0, 1),
                  fin.joint_ct, fin.joint_cr);
  // Two boards lying flat and a fin, joined pairwise, all constraints along the vertical: the
  // third constraint's gradient is the sum of the other two but its value is not. Rounding leaves
  // its pivot slightly off zero, so the factorisation goes through with a solution that solves
  // nothing.
  CJointedRigidBody stack;
  stack.SetDefaultModelParameters();
  stack.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(0, 0, 0), fixture::LyingFlat());
  stack.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(0.05, 0.1, 0.01), fixture::LyingFlat());
  stack.AddRigidBody_Box(0.4, 0.2, 0.012, 300, CVector3D(-0.03, 0.2, 0.02), CMatrix3::Identity());
  const CVector3D ex(1, 0, 0), ey(0, 1, 0), ez(0, 0, 1);
  stack.AddFixJoint(0, 1, 4, 0, CVector3D(), ex, ey, ez, 1e-5, 1e-5);
  stack.AddFixJoint(1, 2, 4, 3, CVector3D(), ex, ey, ez, 1e-5, 1e-5);
  stack.AddFixJoint(0, 2, 4, 3, CVector3D(), ex, ey, ez, 1e-5, 1e-5);
  for (const CJointedRigidBody* jrb : {&fin, &stack}) {
    const std::vector<COptimizationDof> aDof = CentreDofs(static_cast<unsigned>(jrb->aRI.size()));
    const CProjected p = Project(*jrb, aDof, std::vector<double>(aDof.size(), 0.01));
    EXPECT_FALSE(p.ok) << jrb->aRI.size() << " planks";
    for (double v : p.result) EXPECT_EQ(v, 0);
  }
}

TEST(Projection_JointConnectivity, FaceToFaceJointTakesNoPart) {
  // A second plank lying on the board's top face, joined face to face: the projection of a step
  // of the fin is the same with and without that joint.
  CJointedRigidBody jrb = fixtures::MakeNailedFin();
  const std::vector<COptimizationDof> aDof = fixtures::PlankDofs(0, 2);
  const std::vector<double> step = StepOn(aDof, COptimizationDof{PARAM_PLANK_ROT, 1, 0}, 0.05);
  const CProjected plain = Project(jrb, aDof, step);
  jrb.AddFixJoint(0, 1, 4, 5, CVector3D(0, 0.006, 0), CVector3D(1, 0, 0), CVector3D(0, 1, 0), CVector3D(0, 0, 1),
                  jrb.joint_ct, jrb.joint_cr);
  const CProjected with = Project(jrb, aDof, step);
  ASSERT_TRUE(plain.ok);
  ASSERT_TRUE(with.ok);
  for (unsigned i = 0; i < aDof.size(); ++i) EXPECT_NEAR(with.result[i], plain.result[i], 1e-14) << i;
}

// ---------------------------------------------------------------------------------------------
// Slave joints: joint rates from plank-parameter values and back.

// Rate of joint j's edge-face centre when the design moves along the mode, by central differences.
CVector3D EdgeCentreRate(const CJointedRigidBody& jrb, const CDesignSensitivity& mode, unsigned j) {
  const unsigned f0 = jrb.aFixDir[j].first, f1 = jrb.aFixDir[j].second;
  const unsigned irb = IsBig(f0) ? jrb.aFix[j].irb1 : jrb.aFix[j].irb0;
  const unsigned f = IsBig(f0) ? f1 : f0;
  const double h = 1.0e-6;
  const auto centre = [&](double t) {
    std::vector<CCorpel_Ini> aRI = jrb.aRI;
    std::vector<CJoint_Fix> aFix = jrb.aFix;
    EXPECT_TRUE(MoveInitialDesign(mode, t, aRI, aFix));
    return GetPlankFace(aRI[irb], f).Fc;
  };
  return (1 / (2 * h)) * (centre(h) - centre(-h));
}

TEST(JointSensitivity, JointsFollowTheCentresOfTheirEdgeFaces) {
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  const std::vector<COptimizationDof> aDof = fixtures::WithJointDofs(fixtures::PlankDofs(0, 3), 2);
  RandomGeometry rnd(3);
  std::vector<double> val(aDof.size());
  for (double& v : val) v = rnd.Uniform(-1, 1);
  std::vector<CVector3D> aRate;
  JointSensitivity(jrb.aRI, jrb.aFix, jrb.aFixDir, aDof, val, aRate);
  ASSERT_EQ(aRate.size(), 2u);
  const CDesignSensitivity mode = ModeOf(jrb, aDof, val);
  for (unsigned j = 0; j < 2; ++j) ExpectVecNear(aRate[j], EdgeCentreRate(jrb, mode, j), 1e-8);
}

TEST(JointSensitivity, BigFaceAttachmentsMoveNoJoint) {
  // Values only on the sides, which carry both joints on their big faces.
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  const std::vector<COptimizationDof> aDof = fixtures::PlankDofs(0, 2);
  std::vector<CVector3D> aRate;
  JointSensitivity(jrb.aRI, jrb.aFix, jrb.aFixDir, aDof, std::vector<double>(aDof.size(), 1.0), aRate);
  for (const CVector3D& r : aRate) ExpectVecNear(r, CVector3D(), 0);
}

TEST(JointDegeneration, IsTheTransposeOfJointSensitivityAndAdds) {
  const CJointedRigidBody jrb = fixtures::MakeSmallTable();
  const std::vector<COptimizationDof> aDof = fixtures::WithJointDofs(fixtures::PlankDofs(0, 5), 4);
  RandomGeometry rnd(5);
  std::vector<double> val(aDof.size());
  for (double& v : val) v = rnd.Uniform(-1, 1);
  std::vector<CVector3D> vec(4);
  for (CVector3D& v : vec) v = rnd.Point();
  std::vector<CVector3D> aRate;
  JointSensitivity(jrb.aRI, jrb.aFix, jrb.aFixDir, aDof, val, aRate);
  std::vector<double> back(aDof.size(), 0.0);
  JointDegeneration(jrb.aRI, jrb.aFix, jrb.aFixDir, aDof, vec, back);
  double lhs = 0, rhs = 0;
  for (unsigned j = 0; j < 4; ++j) lhs += Com::Dot(aRate[j], vec[j]);
  for (unsigned i = 0; i < aDof.size(); ++i) {
    rhs += val[i] * back[i];
    if (aDof[i].type == PARAM_JOINT_POS) {
      EXPECT_EQ(back[i], 0) << i;
    }
  }
  EXPECT_NEAR(lhs, rhs, 1e-12);
  EXPECT_GT(std::fabs(lhs), 1e-3);
  std::vector<double> twice = back;
  JointDegeneration(jrb.aRI, jrb.aFix, jrb.aFixDir, aDof, vec, twice);
  for (unsigned i = 0; i < aDof.size(); ++i) EXPECT_NEAR(twice[i], 2 * back[i], 1e-15) << i;
}

TEST(JointSensitivityDeathTest, PlankAxisBeyondTwo) {
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  const std::vector<COptimizationDof> aDof = {{PARAM_PLANK_POS, 2, 3}};
  std::vector<CVector3D> aRate;
  EXPECT_DEATH(JointSensitivity(jrb.aRI, jrb.aFix, jrb.aFixDir, aDof, {1.0}, aRate), "0");
}

TEST(GetDesignSensitivity, ProjectedCentreMotionKeepsJointsAndNamesOnlyListedQuantities) {
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  // The board raised, with only the centres and lengths listed.
  std::vector<COptimizationDof> aDof;
  for (uint32_t irb = 0; irb < 3; ++irb) {
    for (uint32_t k = 0; k < 3; ++k) {
      aDof.push_back(COptimizationDof{PARAM_PLANK_POS, irb, k});
      aDof.push_back(COptimizationDof{PARAM_PLANK_LEN, irb, k});
    }
  }
  CDesignSensitivity mode;
  ASSERT_TRUE(GetDesignSensitivity(mode, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aFixDir, aDof, jrb.contact_prop.floor_pos,
                                   jrb.contact_prop.floor_normal, jrb.aFP, 0, CVector3D(-1, 0, 0)));
  ASSERT_EQ(mode.aPlank.size(), 3u);
  ASSERT_EQ(mode.aJoint.size(), 2u);
  for (const CDesignSensPlank& ds : mode.aPlank) ExpectVecNear(ds.drot, CVector3D(), 0);
  // Side 0 moves out and the board stretches to follow it.
  EXPECT_LT(mode.aPlank[0].dpos.x, -0.1);
  EXPECT_GT(mode.aPlank[2].dlen.x, 0.1);
  for (unsigned j = 0; j < 2; ++j) {
    EXPECT_NEAR(GapRate(jrb, mode, j), 0, 1e-8) << j;
    ExpectVecNear(mode.aJoint[j], EdgeCentreRate(jrb, mode, j), 1e-8);
  }
}

TEST(GetDesignSensitivity, ParameterListedTwiceCarriesTheJointsOnce) {
  const CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  std::vector<COptimizationDof> aDof = fixtures::PlankDofs(0, 3);
  aDof.push_back(COptimizationDof{PARAM_PLANK_LEN, 2, 0});  // the board's length again
  CDesignSensitivity mode;
  ASSERT_TRUE(GetDesignSensitivity(mode, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aFixDir, aDof, jrb.contact_prop.floor_pos,
                                   jrb.contact_prop.floor_normal, jrb.aFP, 1, CVector3D(1, 0, 0)));
  ASSERT_GT(std::fabs(mode.aPlank[2].dlen.x), 0.1);
  for (unsigned j = 0; j < 2; ++j) ExpectVecNear(mode.aJoint[j], EdgeCentreRate(jrb, mode, j), 1e-8);
}

TEST(GetDesignSensitivity, ProjectionWithoutSolutionGivesNoMode) {
  // The fin joined to the board twice, on its underside and at its top edge: with the centres
  // listed the two constraints contradict each other.
  CJointedRigidBody fin = fixtures::MakeNailedFin();
  fin.AddFixJoint(0, 1, 4, 2, CVector3D(0, 0.206, 0), CVector3D(1, 0, 0), CVector3D(0, 1, 0), CVector3D(0, 0, 1),
                  fin.joint_ct, fin.joint_cr);
  CDesignSensitivity mode;
  mode.Initialize(1, 1);
  mode.aPlank[0].dpos = CVector3D(1, 2, 3);
  EXPECT_FALSE(GetDesignSensitivity(mode, fin.aRI, fin.aRD, fin.aFix, fin.aFixDir, CentreDofs(2),
                                    fin.contact_prop.floor_pos, fin.contact_prop.floor_normal, fin.aFP, 1,
                                    CVector3D(0, 1, 0)));
  ASSERT_EQ(mode.aPlank.size(), 2u);
  ASSERT_EQ(mode.aJoint.size(), 2u);
  for (const CDesignSensPlank& ds : mode.aPlank) {
    EXPECT_EQ(ds.dpos, CVector3D());
    EXPECT_EQ(ds.drot, CVector3D());
    EXPECT_EQ(ds.dlen, CVector3D());
  }
  for (const CVector3D& r : mode.aJoint) EXPECT_EQ(r, CVector3D());
}

// ---------------------------------------------------------------------------------------------
// The slave-joint edit.

std::vector<CEvalGradSensPRLM> RecordsOf(const CJointedRigidBody& jrb, const std::vector<COptimizationDof>& aDof) {
  std::vector<CEvalGradSensPRLM> aRec(aDof.size());
  for (unsigned i = 0; i < aDof.size(); ++i) {
    EXPECT_TRUE(GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
        aRec[i].sens, aDof[i].type, aDof[i].iobj, aDof[i].idim, ANCHOR_INITIAL, jrb.aRI, jrb.aRD, jrb.aFix,
        jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP));
  }
  return aRec;
}

bool Edit(CJointedRigidBody& jrb, const std::vector<COptimizationDof>& aDof, const std::vector<CEvalGradSensPRLM>& aRec,
          const std::vector<double>& step) {
  return EditInitialConfig_JointedRigidBodyContactSystem_SlaveJoint(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                                                    jrb.aFP, jrb.aFixDir, aDof, aRec, step,
                                                                    jrb.contact_prop.floor_normal);
}

TEST(EditInitialConfig_SlaveJoint, MovesPlanksStateAnchorsAndPutsJointsOnTheirEdgeFaces) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  ASSERT_TRUE(SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                                     jrb.contact_prop, jrb.aFP)
                  .is_converged);
  const std::vector<COptimizationDof> aDof = fixtures::WithJointDofs(fixtures::PlankDofs(0, 3), 2);
  const std::vector<CEvalGradSensPRLM> aRec = RecordsOf(jrb, aDof);
  // Side 0 moved along z, the board widened, side 1 turned; joint-point entries are skipped.
  std::vector<double> step(aDof.size(), 0.0);
  for (unsigned i = 0; i < aDof.size(); ++i) {
    const COptimizationDof& d = aDof[i];
    if (d.type == PARAM_PLANK_POS && d.iobj == 0 && d.idim == 2) step[i] = 0.01;
    if (d.type == PARAM_PLANK_LEN && d.iobj == 2 && d.idim == 1) step[i] = 0.02;
    if (d.type == PARAM_PLANK_ROT && d.iobj == 1 && d.idim == 1) step[i] = 0.03;
    if (d.type == PARAM_JOINT_POS) step[i] = 0.5;
  }
  CJointedRigidBody expect = jrb;
  for (unsigned i = 0; i < aDof.size(); ++i) {
    if (aDof[i].type == PARAM_JOINT_POS) continue;
    MoveInitialConfig_JointedRigidBodyContactSystem(aDof[i].type, aDof[i].iobj, aDof[i].idim, step[i], expect.aRI,
                                                    expect.aFix);
    MoveCurrentDeform(aRec[i].sens, step[i], expect.aRD, expect.aJFixForce);
  }
  ASSERT_TRUE(Edit(jrb, aDof, aRec, step));
  for (unsigned irb = 0; irb < 3; ++irb) {
    ExpectVecNear(jrb.aRI[irb].pos, expect.aRI[irb].pos, 1e-15);
    ExpectVecNear(jrb.aRD[irb].disp, expect.aRD[irb].disp, 1e-15);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(jrb.aRI[irb].len[k], expect.aRI[irb].len[k], 1e-15);
    const CCorpel_Ini& ini = jrb.aRI[irb];
    for (unsigned ic = 0; ic < 4; ++ic) {
      if (!jrb.aFP[irb].aCP[ic].contact) continue;
      ExpectVecNear(jrb.aFP[irb].aCP[ic].anchor,
                    ini.GetInitialPosition(jrb.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2])),
                    1e-15);
    }
  }
  // Both joints sit on the board's moved end faces (1 and 0).
  ExpectVecNear(jrb.aFix[0].pos_joint, GetPlankFace(jrb.aRI[2], 1).Fc, 1e-15);
  ExpectVecNear(jrb.aFix[1].pos_joint, GetPlankFace(jrb.aRI[2], 0).Fc, 1e-15);
}

TEST(EditInitialConfig_SlaveJoint, JointNotFreeIsRefusedBeforeAnythingMoves) {
  CJointedRigidBody jrb = fixtures::MakeSmallShelf();
  std::vector<COptimizationDof> aDof = fixtures::WithJointDofs(fixtures::PlankDofs(0, 3), 2);
  aDof.pop_back();  // joint 1 loses its axis 2
  const std::vector<CEvalGradSensPRLM> aRec = RecordsOf(jrb, aDof);
  const CJointedRigidBody before = jrb;
  testing::internal::CaptureStdout();
  EXPECT_FALSE(Edit(jrb, aDof, aRec, std::vector<double>(aDof.size(), 0.01)));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "joint should be free\n");
  EXPECT_EQ(fixtures::DiffModels(jrb, before, 0), "");
}

TEST(EditInitialConfig_SlaveJoint, FaceToFaceJointKeepsItsPoint) {
  CJointedRigidBody jrb = fixtures::MakeNailedFin();
  const CVector3D p(0.05, 0.006, 0.02);
  jrb.AddFixJoint(0, 1, 4, 5, p, CVector3D(1, 0, 0), CVector3D(0, 1, 0), CVector3D(0, 0, 1), jrb.joint_ct,
                  jrb.joint_cr);
  const std::vector<COptimizationDof> aDof = fixtures::WithJointDofs(fixtures::PlankDofs(0, 2), 2);
  const std::vector<CEvalGradSensPRLM> aRec = RecordsOf(jrb, aDof);
  ASSERT_TRUE(Edit(jrb, aDof, aRec, StepOn(aDof, COptimizationDof{PARAM_PLANK_POS, 1, 0}, 0.03)));
  ExpectVecNear(jrb.aFix[1].pos_joint, p, 0);
  ExpectVecNear(jrb.aFix[0].pos_joint, GetPlankFace(jrb.aRI[1], 3).Fc, 1e-15);
  EXPECT_NEAR(jrb.aFix[0].pos_joint.x, 0.03, 1e-15);
}

}  // namespace
