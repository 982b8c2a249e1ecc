#include "mechanics/joint_fix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fixtures/finite_difference.h"
#include "fixtures/geometry.h"
#include "fixtures/mechanics_fixtures.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/vector_blk.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

typedef std::vector<std::pair<CVector3D, CVector3D> > CResList;

// Three planks and one joint from plank 2 (irb0) to plank 0 (irb1), so that a mix-up of plank
// and block indices shows.
constexpr unsigned int kRB = 3;
struct CJointCase {
  CCorpel_Ini ini[kRB];
  CCorpel_Def def[kRB];
  CJoint_Fix joint;
  CJoint_Fix_Force force;
};

void SetCrv(double crv[3], const CMatrix3& R) { R.GetCRV_RotMatrix(crv); }

// Both planks at their design state, λ = 0, unit axes: every joint row vanishes.
CJointCase DesignCase() {
  CJointCase c;
  for (unsigned int i = 0; i < kRB; ++i) c.ini[i].pos = CVector3D(0.3 * i, 0.1, -0.2 * i);
  c.joint.irb0 = 2;
  c.joint.irb1 = 0;
  c.joint.ct = 1.0e-3;
  c.joint.cr = 2.0e-3;
  c.joint.pos_joint = CVector3D(0.2, 0.3, -0.1);
  c.joint.axis[0] = CVector3D(1, 0, 0);
  c.joint.axis[1] = CVector3D(0, 1, 0);
  c.joint.axis[2] = CVector3D(0, 0, 1);
  return c;
}

// General state: rotated planks, skewed axes, multipliers and rates all nonzero.
CJointCase RandomCase(unsigned seed, bool with_moment) {
  fd::CRandom rnd(seed);
  CJointCase c = DesignCase();
  for (unsigned int i = 0; i < kRB; ++i) {
    SetCrv(c.ini[i].crv, rnd.Rotation());
    c.ini[i].pos = rnd.Vector();
    c.def[i].disp = rnd.Vector(-0.3, 0.3);
    SetCrv(c.def[i].crv, rnd.Rotation());
    c.def[i].velo = rnd.Vector();
    c.def[i].omega = rnd.Vector();
  }
  c.joint.pos_joint = rnd.Vector();
  for (int j = 0; j < 3; ++j) c.joint.axis[j] = rnd.Vector();
  for (int k = 0; k < 6; ++k) {
    c.force.lambda[k] = (k < 3 || with_moment) ? rnd.Uniform(-2, 2) : 0.0;
    c.force.lambda_rate[k] = rnd.Uniform(-2, 2);
  }
  return c;
}

// Unknowns of the joint's terms: translation and right rotation of each plank, then λt, λr.
enum JointVar { kTrans0, kRot0, kTrans1, kRot1, kForce, kMoment };

CJointCase Perturb(CJointCase c, JointVar var, const CVector3D& d) {
  CCorpel_Def& def0 = c.def[c.joint.irb0];
  CCorpel_Def& def1 = c.def[c.joint.irb1];
  double* lambda = c.force.lambda + (var == kMoment ? 3 : 0);
  switch (var) {
    case kTrans0: def0.disp += d; break;
    case kRot0: SetCrv(def0.crv, RotCRV(def0.crv) * fd::Rot(d)); break;
    case kTrans1: def1.disp += d; break;
    case kRot1: SetCrv(def1.crv, RotCRV(def1.crv) * fd::Rot(d)); break;
    case kForce:
    case kMoment:
      for (int k = 0; k < 3; ++k) lambda[k] += d[k];
      break;
  }
  return c;
}

// Residual rows of the joint's terms, as six groups of three: plank irb0 force and moment,
// plank irb1 force and moment, the joint's translational and rotational rows.
std::vector<CVector3D> Residual(const CJointCase& c) {
  CResList plank(kRB), joint(1);
  const CJoint_Fix& J = c.joint;
  AddResidual_JointFix(plank, joint, kRB, 0, J, c.force, c.ini[J.irb0], c.def[J.irb0], c.ini[J.irb1],
                       c.def[J.irb1]);
  return {plank[J.irb0].first, plank[J.irb0].second, plank[J.irb1].first,
          plank[J.irb1].second, joint[0].first, joint[0].second};
}

// The system of the case, laid out as the solvers lay it out.
struct CSystem {
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
  explicit CSystem(const CJointCase& c) {
    SetPatternDynamicSystem(mat, vec, kRB, std::vector<CJoint_Fix>(1, c.joint));
    mat.SetZero();
    vec.SetVectorZero();
  }
  // 3×3 piece of the assembled matrix: rows off_row.. of block iblk_row, columns off_col.. of
  // block iblk_col.
  CMatrix3 Block(unsigned int iblk_row, unsigned int off_row, unsigned int iblk_col, unsigned int off_col) const {
    const std::vector<double> a = fixture::Dense(mat);
    const unsigned int n = 6 * vec.NBlk();
    CMatrix3 b;
    for (unsigned int i = 0; i < 3; ++i) {
      for (unsigned int j = 0; j < 3; ++j) b.mat[3 * i + j] = a[(6 * iblk_row + off_row + i) * n + 6 * iblk_col + off_col + j];
    }
    return b;
  }
  CVector3D Entries(unsigned int iblk, unsigned int off) const {
    return CVector3D(vec.GetValue(iblk, off), vec.GetValue(iblk, off + 1), vec.GetValue(iblk, off + 2));
  }
};

// Block and offset of residual group g (as in Residual) and of variable v.
void GroupPlace(const CJointCase& c, unsigned int g, unsigned int& iblk, unsigned int& off) {
  const unsigned int blk[3] = {c.joint.irb0, c.joint.irb1, kRB};
  iblk = blk[g / 2];
  off = 3 * (g % 2);
}

bool IsPlankRotation(unsigned int g) { return g == 1 || g == 3; }

class JointBlocks : public ::testing::TestWithParam<unsigned> {};

// The matrix is minus the derivative of the residual. With moment multipliers the second
// derivatives of λr·g are left out of the two plank rotation blocks (and of the coupling of the
// two planks); without them every block is exact.
TEST_P(JointBlocks, MatrixIsMinusDerivativeOfResidual) {
  for (bool with_moment : {false, true}) {
    const CJointCase c = RandomCase(GetParam(), with_moment);
    CSystem sys(c);
    const CJoint_Fix& J = c.joint;
    AddMatrix_StaticJoint(sys.mat, kRB, 0, J, c.force, c.ini[J.irb0], c.def[J.irb0], c.ini[J.irb1],
                          c.def[J.irb1]);
    for (unsigned int row = 0; row < 6; ++row) {
      for (unsigned int var = 0; var < 6; ++var) {
        if (with_moment && IsPlankRotation(row) && IsPlankRotation(var)) continue;
        const CMatrix3 numeric = fd::NumericJacobian(
            c, [var](const CJointCase& s, const CVector3D& d) { return Perturb(s, JointVar(var), d); },
            [row](const CJointCase& s) { return Residual(s)[row]; });
        unsigned int ib_r, off_r, ib_c, off_c;
        GroupPlace(c, row, ib_r, off_r);
        GroupPlace(c, var, ib_c, off_c);
        EXPECT_TRUE(fd::BlockNear(sys.Block(ib_r, off_r, ib_c, off_c), -1.0 * numeric, 1.0e-5))
            << "rows " << row << " variable " << var << " moment " << with_moment;
      }
    }
  }
}

// The Newton step assembles the same matrix as the Jacobian and the same residual as the list form.
TEST_P(JointBlocks, StaticStepAgreesWithMatrixAndResidualForms) {
  const CJointCase c = RandomCase(GetParam(), true);
  const CJoint_Fix& J = c.joint;
  CSystem a(c), b(c);
  AddLinearSystem_JointFix_Static(a.mat, a.vec, kRB, 0, J, c.force, c.ini[J.irb0], c.def[J.irb0],
                                  c.ini[J.irb1], c.def[J.irb1]);
  AddMatrix_StaticJoint(b.mat, kRB, 0, J, c.force, c.ini[J.irb0], c.def[J.irb0], c.ini[J.irb1],
                        c.def[J.irb1]);
  const std::vector<CVector3D> res = Residual(c);
  for (unsigned int g = 0; g < 6; ++g) {
    unsigned int ib, off;
    GroupPlace(c, g, ib, off);
    EXPECT_TRUE(fd::VectorNear(a.Entries(ib, off), res[g], 1.0e-14));
    for (unsigned int h = 0; h < 6; ++h) {
      unsigned int jb, joff;
      GroupPlace(c, h, jb, joff);
      EXPECT_TRUE(fd::BlockNear(a.Block(ib, off, jb, joff), b.Block(ib, off, jb, joff), 1.0e-14));
    }
  }
}

// The backward-Euler right-hand side is dt times the static residual at the state moved one step
// along the rates (to first order), its matrix dt² times the static matrix. At rest (every
// velocity and rate zero) the right-hand side is dt times the static residual itself.
TEST_P(JointBlocks, BackwardEulerExtrapolatesAlongRates) {
  const double dt = 1.0e-4;
  for (bool at_rest : {false, true}) {
    CJointCase c = RandomCase(GetParam(), at_rest);
    if (at_rest) {
      for (unsigned int k = 0; k < kRB; ++k) c.def[k].velo = c.def[k].omega = CVector3D();
      for (double& r : c.force.lambda_rate) r = 0;
    }
    const CJoint_Fix& J = c.joint;
    CSystem st(c), be(c);
    AddLinearSystem_JointFix_Static(st.mat, st.vec, kRB, 0, J, c.force, c.ini[J.irb0], c.def[J.irb0],
                                    c.ini[J.irb1], c.def[J.irb1]);
    AddLinearSystem_JointFix_BackwardEular(be.mat, be.vec, kRB, 0, J, c.force, c.ini[J.irb0],
                                           c.def[J.irb0], c.ini[J.irb1], c.def[J.irb1], dt);
    CJointCase moved = c;
    for (unsigned int k : {J.irb0, J.irb1}) {
      moved.def[k].disp += dt * c.def[k].velo;
      SetCrv(moved.def[k].crv, RotCRV(c.def[k].crv) * fd::Rot(dt * c.def[k].omega));
    }
    for (int k = 0; k < 6; ++k) moved.force.lambda[k] += dt * c.force.lambda_rate[k];
    const std::vector<CVector3D> res = Residual(moved);
    for (unsigned int g = 0; g < 6; ++g) {
      unsigned int ib, off;
      GroupPlace(c, g, ib, off);
      EXPECT_TRUE(fd::VectorNear((1.0 / dt) * be.Entries(ib, off), res[g], at_rest ? 1.0e-12 : 1.0e-6))
          << "rows " << g << " at rest " << at_rest;
      for (unsigned int h = 0; h < 6; ++h) {
        unsigned int jb, joff;
        GroupPlace(c, h, jb, joff);
        EXPECT_TRUE(fd::BlockNear(be.Block(ib, off, jb, joff), dt * dt * st.Block(ib, off, jb, joff), 1.0e-12));
      }
    }
  }
}

// The same rigid motion of both planks turns the joint's gap with the motion and leaves its
// rotational conditions alone; a closed joint stays closed.
TEST_P(JointBlocks, RigidMotionOfBothPlanks) {
  fd::CRandom rnd(GetParam() + 100);
  const CMatrix3 Q = rnd.Rotation();
  const CVector3D o = rnd.Vector(), t = rnd.Vector();
  for (bool is_design : {false, true}) {
    CJointCase c = is_design ? DesignCase() : RandomCase(GetParam(), false);
    for (double& l : c.force.lambda) l = 0;
    CJointCase moved = c;
    for (unsigned int k : {c.joint.irb0, c.joint.irb1}) {
      const CVector3D centre = c.ini[k].pos + c.def[k].disp;
      moved.def[k].disp = Q * (centre - o) + o + t - c.ini[k].pos;
      SetCrv(moved.def[k].crv, Q * RotCRV(c.def[k].crv));
    }
    const std::vector<CVector3D> r0 = Residual(c), r1 = Residual(moved);
    EXPECT_TRUE(fd::VectorNear(r1[4], Q * r0[4], 1.0e-12));
    EXPECT_TRUE(fd::VectorNear(r1[5], r0[5], 1.0e-12));
    if (is_design) {
      EXPECT_LT(r1[4].Length(), 1.0e-12);
      EXPECT_LT(r1[5].Length(), 1.0e-12);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, JointBlocks, ::testing::ValuesIn(fd::kSeeds));

// Residual rows of hand-made states: design state, a translated second plank, parallel axes.
TEST(JointResidual, HandMadeStates) {
  struct Case {
    const char* name;
    CVector3D shift;  // translation of plank irb1
    bool parallel_axes;
    double lr2_cr;    // moment multiplier λr[2] times cr
    CVector3D gap;    // expected joint rows 0-2
    CVector3D cond;   // expected joint rows 3-5
  } cases[] = {
      {"design state", CVector3D(), false, 0, CVector3D(), CVector3D()},
      {"irb1 translated", CVector3D(0.1, -0.2, 0.3), false, 0, CVector3D(-0.1, 0.2, -0.3), CVector3D()},
      {"axis 1 = axis 0", CVector3D(), true, 0, CVector3D(), CVector3D(0, 0, -1)},
      // g_2 = |d0|² = 1 is met by λr = g/cr; G λr = 0 leaves the planks' rows alone.
      {"axis 1 = axis 0, λr = g/cr", CVector3D(), true, 1, CVector3D(), CVector3D()},
  };
  for (const Case& k : cases) {
    CJointCase c = DesignCase();
    c.def[c.joint.irb1].disp = k.shift;
    if (k.parallel_axes) c.joint.axis[1] = c.joint.axis[0];
    c.force.lambda[5] = k.lr2_cr / c.joint.cr;
    const std::vector<CVector3D> r = Residual(c);
    for (int g = 0; g < 4; ++g) EXPECT_LT(r[g].Length(), 1.0e-15) << k.name;
    EXPECT_TRUE(fd::VectorNear(r[4], k.gap, 1.0e-14)) << k.name;
    EXPECT_TRUE(fd::VectorNear(r[5], k.cond, 1.0e-14)) << k.name;
  }
}

// Blocks of hand-made states: at the design state with unit axes the moment blocks are ±I; a
// force multiplier off the arm q_0 makes the rotation block of plank irb0, (q_0·w_0)I − w_0 q_0ᵀ,
// unsymmetric.
TEST(JointMatrix, HandMadeBlocks) {
  const CMatrix3 I = CMatrix3::Identity();
  {
    const CJointCase c = DesignCase();
    const CJoint_Fix& J = c.joint;
    CSystem sys(c);
    AddMatrix_StaticJoint(sys.mat, kRB, 0, J, c.force, c.ini[J.irb0], c.def[J.irb0], c.ini[J.irb1],
                          c.def[J.irb1]);
    EXPECT_TRUE(fd::BlockNear(sys.Block(J.irb0, 3, kRB, 3), I, 1.0e-15));
    EXPECT_TRUE(fd::BlockNear(sys.Block(J.irb1, 3, kRB, 3), -1.0 * I, 1.0e-15));
    EXPECT_TRUE(fd::BlockNear(sys.Block(kRB, 3, J.irb0, 3), I, 1.0e-15));
    EXPECT_TRUE(fd::BlockNear(sys.Block(kRB, 3, J.irb1, 3), -1.0 * I, 1.0e-15));
  }
  {
    CJointCase c = DesignCase();
    const CJoint_Fix& J = c.joint;
    c.force.lambda[2] = 1;  // along z; q_0 = (−0.4, 0.2, 0.3)
    CSystem sys(c);
    AddMatrix_StaticJoint(sys.mat, kRB, 0, J, c.force, c.ini[J.irb0], c.def[J.irb0], c.ini[J.irb1],
                          c.def[J.irb1]);
    const CVector3D q0 = J.pos_joint - c.ini[J.irb0].pos, w0(0, 0, 1);
    const CMatrix3 expected = Dot(q0, w0) * I - CMatrix3::OuterProduct(w0, q0);
    const CMatrix3 blk = sys.Block(J.irb0, 3, J.irb0, 3);
    EXPECT_TRUE(fd::BlockNear(blk, expected, 1.0e-15));
    EXPECT_GT(std::fabs(blk.mat[2] - blk.mat[6]), 0.1);
  }
}

TEST(JointUpdate, RatesThenMultipliers) {
  CJoint_Fix_Force f;
  const double rate[6] = {1, -2, 3, -4, 5, -6};
  const double val[6] = {0.5, 0.5, -1, 2, 0, 1};
  for (int i = 0; i < 6; ++i) {
    f.lambda[i] = 10.0 * i;
    f.lambda_rate[i] = rate[i];
  }
  UpdateLambda_BackwardEular(f, val, 0.1);
  for (int i = 0; i < 6; ++i) {
    EXPECT_DOUBLE_EQ(f.lambda_rate[i], rate[i] + val[i]);
    EXPECT_DOUBLE_EQ(f.lambda[i], 10.0 * i + 0.1 * (rate[i] + val[i]));
  }
}

// A plank index equal to the number of planks names the joint's own block; it must be refused.
TEST(JointAssemblyDeathTest, PlankIndexBeyondPlanks) {
  const CJointCase c = DesignCase();
  CJoint_Fix bad = c.joint;
  bad.irb1 = kRB;
  CSystem sys(c);
  const CCorpel_Ini& ini = c.ini[0];
  const CCorpel_Def& def = c.def[0];
  EXPECT_DEATH(AddLinearSystem_JointFix_Static(sys.mat, sys.vec, kRB, 0, bad, c.force, ini, def, ini, def),
               "irb1 < nRB");
  EXPECT_DEATH(AddMatrix_StaticJoint(sys.mat, kRB, 0, bad, c.force, ini, def, ini, def), "irb1 < nRB");
  EXPECT_DEATH(AddLinearSystem_JointFix_BackwardEular(sys.mat, sys.vec, kRB, 0, bad, c.force, ini, def,
                                                      ini, def, 0.01),
               "irb1 < nRB");
  CResList plank(kRB), joint(1);
  EXPECT_DEATH(AddResidual_JointFix(plank, joint, kRB, 0, bad, c.force, ini, def, ini, def),
               "irb1 < aResPlank.size\\(\\)");
}

// Plank irb0 is tested before irb1, and a joint index without a block of its own is refused.
TEST(JointAssemblyDeathTest, IndicesAreTestedInOrder) {
  const CJointCase c = DesignCase();
  struct Case {
    const char* name;
    unsigned int irb0, irb1, ijoint;
    const char* message;
  } cases[] = {{"irb0 names the joint block", kRB, kRB, 0, "irb0 < nRB"},
               {"joint beyond the layout", c.joint.irb0, c.joint.irb1, 1, "nRB \\+ ijoint < mat.NBlkMatCol\\(\\)"}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CJoint_Fix bad = c.joint;
    bad.irb0 = k.irb0;
    bad.irb1 = k.irb1;
    CSystem sys(c);
    const CCorpel_Ini& ini = c.ini[0];
    const CCorpel_Def& def = c.def[0];
    EXPECT_DEATH(AddLinearSystem_JointFix_Static(sys.mat, sys.vec, kRB, k.ijoint, bad, c.force, ini, def, ini, def),
                 k.message);
    EXPECT_DEATH(AddMatrix_StaticJoint(sys.mat, kRB, k.ijoint, bad, c.force, ini, def, ini, def), k.message);
  }
}

}  // namespace
