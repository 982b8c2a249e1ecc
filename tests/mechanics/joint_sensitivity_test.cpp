// Design sensitivity of the joint residual.
#include <gtest/gtest.h>

#include "fixtures/finite_difference.h"
#include "fixtures/geometry.h"
#include "mechanics/joint_fix.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

// One pair per plank or joint, first and second each holding three of its six residual rows: force
// then moment for a plank.
typedef std::vector<std::pair<CVector3D, CVector3D> > PairList;

// Three planks, joint 0 between planks 2 (irb0) and 0 (irb1); random multipliers.
struct CJointCase {
  std::vector<CCorpel_Ini> aRI;
  std::vector<CCorpel_Def> aRD;
  CJoint_Fix joint;
  CJoint_Fix_Force force;
  // The draws come in a fixed order, so a seed repeats its case. Turned planks take extra draws,
  // so the same seed gives other values after plank 0's disp when turned differs.
  explicit CJointCase(unsigned seed, bool turned) : aRI(3), aRD(3) {
    fd::CRandom rnd(seed);
    for (unsigned int i = 0; i < 3; ++i) {
      aRI[i].pos = rnd.Vector();
      rnd.Rotation().GetCRV_RotMatrix(aRI[i].crv);
      aRD[i].disp = rnd.Vector(-0.1, 0.1);
      if (turned) fd::Rot(rnd.Vector(-0.5, 0.5)).GetCRV_RotMatrix(aRD[i].crv);
    }
    // The first end has the higher index, so code that took the ends in plank order would fail the
    // checks below.
    joint.irb0 = 2;
    joint.irb1 = 0;
    joint.pos_joint = rnd.Vector();
    for (double& l : force.lambda) l = rnd.Uniform(-5, 5);
  }
  // Adds the direction form for the given object into fresh lists.
  void Add(PairList& plank, PairList& jnt, bool is_plank, int iobj, const CVector3D& v) const {
    // The call below adds to what it finds, so the lists have to be zeroed first.
    plank.assign(3, std::make_pair(CVector3D(), CVector3D()));
    jnt.assign(2, std::make_pair(CVector3D(), CVector3D()));
    // The joint goes in as number 1: its rows are jnt[1], and iobj 1 with is_plank false means its
    // point. The plank arguments must follow irb0 and irb1.
    AddSensitivityResidual_StaticJoint(plank, jnt, 3, 1, joint, force, aRI[2], aRD[2], aRI[0], aRD[0], is_plank, iobj, v);
  }
};

void ExpectAllZero(const PairList& l) {
  for (const auto& p : l) {
    EXPECT_EQ(p.first, CVector3D());
    EXPECT_EQ(p.second, CVector3D());
  }
}

}  // namespace

TEST(JointResidualSensitivity, UnrelatedObjectsAddNothing) {
  const CJointCase c(5, true);
  PairList plank, jnt;
  c.Add(plank, jnt, true, 1, CVector3D(1, 2, 3));  // plank 1 is on neither end
  ExpectAllZero(plank);
  ExpectAllZero(jnt);
  c.Add(plank, jnt, false, 0, CVector3D(1, 2, 3));  // the model's joint 0, not joint 1
  ExpectAllZero(plank);
  ExpectAllZero(jnt);
}

TEST(JointResidualSensitivity, UnturnedPlanksInClosedForm) {
  const CJointCase c(2, false);
  const CVector3D lt(c.force.lambda[0], c.force.lambda[1], c.force.lambda[2]);
  const CVector3D v(0.3, -0.7, 0.2);
  PairList plank, jnt;
  // Centre of irb0: joint rows unchanged, λt × v on its own moment rows.
  c.Add(plank, jnt, true, 2, v);
  // The lever arm p − c loses v when the centre c moves by v, so (p − c) × λt changes by −v × λt =
  // λt × v. For λt = (1, 0, 0) and v = (0, 1, 0) that is (0, 0, 1).
  ExpectVecNear(plank[2].second, Cross(lt, v), 1e-15);
  // Without a turn the joint point sits at c + disp + (p − c), where c cancels.
  ExpectVecNear(jnt[1].first, CVector3D(), 1e-15);
  // Joint point: −λt × v on irb0, +λt × v on irb1, joint rows unchanged.
  c.Add(plank, jnt, false, 1, v);
  ExpectVecNear(plank[2].second, -1.0 * Cross(lt, v), 1e-15);
  ExpectVecNear(plank[0].second, Cross(lt, v), 1e-15);
  ExpectVecNear(jnt[1].first, CVector3D(), 1e-15);
  // Positions enter the moments only through lever arms, so the force rows stay exactly zero.
  for (const auto& p : plank) EXPECT_EQ(p.first, CVector3D());
  EXPECT_EQ(jnt[1].second, CVector3D());
}

TEST(JointResidualSensitivity, AxisFormEqualsDirectionForm) {
  const CJointCase c(13, true);
  struct Case {
    bool is_plank;
    int iobj;
  } cases[] = {{true, 2}, {true, 0}, {false, 1}};
  for (const Case& k : cases) {
    for (unsigned int idim = 0; idim < 3; ++idim) {
      // Zero must add nothing, and −2.5 shows that sign and size both scale the result.
      for (double s : {0.0, 1.0, -2.5}) {
        CVector3D v;
        v[idim] = s;
        PairList p0, j0, p1, j1;
        c.Add(p0, j0, k.is_plank, k.iobj, v);
        p1.assign(3, std::make_pair(CVector3D(), CVector3D()));
        j1.assign(2, std::make_pair(CVector3D(), CVector3D()));
        AddSensitivityResidual_StaticJoint(p1, j1, 3, 1, c.joint, c.force, c.aRI[2], c.aRD[2], c.aRI[0], c.aRD[0],
                                           k.is_plank, k.iobj, idim, s);
        for (unsigned int i = 0; i < 3; ++i) {
          // Compared exactly, without a tolerance: both forms have to agree to the last digit.
          EXPECT_EQ(p0[i].first, p1[i].first);
          EXPECT_EQ(p0[i].second, p1[i].second);
        }
        EXPECT_EQ(j0[1].first, j1[1].first);
        if (s == 0) ExpectAllZero(p1);
      }
    }
  }
}

TEST(JointResidualSensitivityDeathTest, AxisBeyondTwoStops) {
  const CJointCase c(1, true);
  PairList p(3), j(2);
  // Axis 3 is the first invalid index. The test needs a build with assertions enabled, as the call
  // would otherwise return.
  EXPECT_DEATH(AddSensitivityResidual_StaticJoint(p, j, 3, 1, c.joint, c.force, c.aRI[2], c.aRD[2], c.aRI[0], c.aRD[0],
                                                  true, 2, 3, 1.0),
               "Assertion `0' failed");
}

class JointResidualDifference : public ::testing::TestWithParam<unsigned> {};

TEST_P(JointResidualDifference, MatchesResidualOnMovedDesign) {
  const CJointCase c(GetParam(), true);
  // Residual of the case's joint with planks 2 and 0 moved as given.
  auto residual = [&c](const CJointCase& m) {
    PairList plank(3), jnt(2);
    AddResidual_JointFix(plank, jnt, 3, 1, m.joint, m.force, m.aRI[2], m.aRD[2], m.aRI[0], m.aRD[0]);
    return std::make_pair(plank, jnt);
  };
  struct Case {
    bool is_plank;
    int iobj;
  } cases[] = {{true, 2}, {true, 0}, {false, 1}};
  // The offset keeps the directions from repeating the numbers the case itself was drawn from.
  fd::CRandom rnd(GetParam() + 100);
  for (const Case& k : cases) {
    const CVector3D v = rnd.Vector();
    PairList plank, jnt;
    c.Add(plank, jnt, k.is_plank, k.iobj, v);
    CJointCase m[2] = {c, c};
    const double h = fd::kStep;
    for (int s = 0; s < 2; ++s) {
      // Only the design position moves; displacements, turns and multipliers stay as in c, so the
      // difference is the partial derivative at a fixed state.
      const CVector3D d = (s == 0 ? -h : h) * v;
      if (!k.is_plank) m[s].joint.pos_joint += d;
      else m[s].aRI[k.iobj].pos += d;
    }
    const auto r0 = residual(m[0]), r1 = residual(m[1]);
    for (unsigned int i = 0; i < 3; ++i) {
      // Central difference: m[0] sits at −h and m[1] at +h, so the span is 2h and the factor 0.5 /
      // h.
      EXPECT_TRUE(fd::VectorNear(plank[i].first, (0.5 / h) * (r1.first[i].first - r0.first[i].first)));
      EXPECT_TRUE(fd::VectorNear(plank[i].second, (0.5 / h) * (r1.first[i].second - r0.first[i].second)));
    }
    EXPECT_TRUE(fd::VectorNear(jnt[1].first, (0.5 / h) * (r1.second[1].first - r0.second[1].first)));
    EXPECT_TRUE(fd::VectorNear(jnt[1].second, (0.5 / h) * (r1.second[1].second - r0.second[1].second)));
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, JointResidualDifference, ::testing::ValuesIn(fd::kSeeds));
