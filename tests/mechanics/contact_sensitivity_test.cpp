// Design sensitivity of plank points and of the floor-contact residual, against finite
// differences of positions and residuals re-evaluated on the changed design.
#include <gtest/gtest.h>

#include "fixtures/finite_difference.h"
#include "fixtures/geometry.h"
#include "fixtures/mechanics_fixtures.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigid_contact.h"
#include "mechanics/rigid_contact_ls.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

// The two stiffnesses differ on purpose of comparison: if a call mixed up its contact and friction
// arguments, the compared values would no longer agree.
const double kc = 10000, kf = 7000;

// A random plank pose with two flagged corners whose anchors lie off the corners.
struct CPlank {
  CCorpel_Ini ini;
  CCorpel_Def def;
  CContactPoints_RigidBody3D cp;
  CVector3D f, n;
};

// One seed gives one plank, because every value comes from a single random stream in a fixed
// order. Adding or moving a draw changes all values drawn after it, and so the numbers in each
// test that uses this helper.
CPlank RandomPlank(unsigned seed) {
  fd::CRandom rnd(seed);
  CPlank s;
  s.ini.pos = rnd.Vector();
  rnd.Rotation().GetCRV_RotMatrix(s.ini.crv);
  s.ini.len[0] = rnd.Uniform(0.2, 0.8);
  s.ini.len[1] = rnd.Uniform(0.2, 0.8);
  s.ini.len[2] = rnd.Uniform(0.01, 0.03);
  s.def.disp = rnd.Vector(-0.1, 0.1);
  fd::Rot(rnd.Vector(-0.3, 0.3)).GetCRV_RotMatrix(s.def.crv);
  s.cp.aCP[1].contact = true;
  s.cp.aCP[3].contact = true;
  // All four corners get an anchor, also the unflagged corners 0 and 2. A spring wrongly taken
  // from one of those would then show up in the rows.
  for (CFrictionPoint& c : s.cp.aCP) c.anchor = rnd.Vector();
  s.f = rnd.Vector(-0.2, 0.2);
  s.n = rnd.UnitVector();
  return s;
}

// The design moved by h along parameter k of a plank kind.
CCorpel_Ini MoveDesign(CCorpel_Ini ini, PARAM_TYPE type, int k, double h) {
  // The vector starts at zero, so just component k carries the step; k must be 0, 1 or 2. The
  // design comes in by value, which leaves the caller's copy unmoved for the opposite step. A kind
  // other than the three below returns the design unchanged.
  CVector3D e;
  e[k] = h;
  if (type == PARAM_PLANK_POS) ini.pos += e;
  // The step is a rotation vector applied on the left of the stored rotation, so its axes are the
  // global ones and not those of the plank. The analytic rotation columns use the same convention;
  // a right-hand turn would give other derivatives.
  if (type == PARAM_PLANK_ROT) ini.AddRotation_IniLeft(fd::Rot(e));
  if (type == PARAM_PLANK_LEN) ini.len[k] += h;
  return ini;
}

// Contact and friction-spring rows (force, moment) of the flagged corners; anchors as reloc.
std::pair<CVector3D, CVector3D> ContactRows(const CPlank& s, const CCorpel_Ini& ini, ANCHOR_RELOCATION_TYPE reloc) {
  CMatrix3 Rini, Rdef;
  Rini.SetRotMatrix_CRV(ini.crv);
  Rdef.SetRotMatrix_CRV(s.def.crv);
  std::pair<CVector3D, CVector3D> r;
  for (unsigned int ic = 0; ic < 4; ++ic) {
    if (!s.cp.aCP[ic].contact) continue;
    // The corner is computed from the lengths of the design passed in, not from those stored in
    // the plank. This is how a length step reaches the residual.
    const CVector3D p = s.cp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]);
    CVector3D gu, gr, F, M;
    GetDerCur_CurContactEnergy(gu, gr, ini.pos, Rini, s.def.disp, Rdef, p, s.f, s.n, kc);
    // The residual is minus the derivative of the contact energy, so both gradients are
    // subtracted, whereas the friction force and moment below are added as they are returned.
    r.first -= gu;
    r.second -= gr;
    // With following anchors the friction springs are left out of the rows entirely, so their
    // design derivative is zero.
    if (reloc == ANCHOR_FOLLOW) continue;
    // A fixed anchor keeps its stored place while the design moves. Otherwise the anchor is the
    // corner's place on the moved design, so the difference quotient sees corner and anchor move
    // together.
    const CVector3D a = reloc == ANCHOR_FIX ? s.cp.aCP[ic].anchor : ini.GetInitialPosition(p);
    GetStaticFrictionForce(F, M, ini.pos, Rini, s.def.disp, Rdef, p, a, s.n, kf);
    r.first += F;
    r.second += M;
  }
  return r;
}

}  // namespace

TEST(PointSensitivity, DesignPositionDerivatives) {
  for (unsigned seed : fd::kSeeds) {
    fd::CRandom rnd(seed);
    fd::CPlankPose s = fd::RandomPlankPose(rnd);
    CCorpel_Ini ini;
    ini.pos = s.pos;
    s.Rini.GetCRV_RotMatrix(ini.crv);
    // The matrix is rebuilt from the stored rotation vector, so that the tested function, which
    // reads the design, and the lambda, which reads the pose, start from the same rotation up to
    // the last digit.
    s.Rini.SetRotMatrix_CRV(ini.crv);
    // An outer product of two random vectors is in general not symmetric, so a transposed matrix
    // would be noticed. It stands for the derivative of the local point by the parameters.
    const CMatrix3 M = CMatrix3::OuterProduct(rnd.Vector(), rnd.Vector());
    CMatrix3 dPos, dRot, dPar;
    GetSensitivityInitialPointOnRigidBody(dPos, dRot, dPar, ini, s.p, M);
    auto X = [](const fd::CPlankPose& x) { return x.Rini * x.p + x.pos; };
    EXPECT_TRUE(fd::BlockNear(dPos, fd::NumericJacobian(s, fd::kIniTrans, X)));
    EXPECT_TRUE(fd::BlockNear(dRot, fd::NumericJacobian(s, fd::kIniRot, X)));
    // Chain rule: the numeric derivative by the local point, times the derivative of that point by
    // the parameters, must give the parameter block.
    EXPECT_TRUE(fd::BlockNear(dPar, fd::NumericJacobian(s, fd::kLocalPoint, X) * M));
  }
  // A turn about z moves the point (1, 0, 0) of an unrotated plank along y.
  CMatrix3 dPos, dRot, dPar;
  // The default design has no rotation, so the expected column is the cross product (0, 0, 1) x
  // (1, 0, 0) = (0, 1, 0). These numbers are exact, hence the zero tolerance. A reversed sign
  // convention would give -1 along y.
  GetSensitivityInitialPointOnRigidBody(dPos, dRot, dPar, CCorpel_Ini(), CVector3D(1, 0, 0), CMatrix3::Identity());
  ExpectVecNear(dRot * CVector3D(0, 0, 1), CVector3D(0, 1, 0), 0);
}

TEST(PointSensitivity, CornerMatrixIsDerivativeOfCornerByLengths) {
  const CContactPoints_RigidBody3D cp;
  for (unsigned int ic = 0; ic < 4; ++ic) {
    CMatrix3 J;
    for (int k = 0; k < 3; ++k) {
      double l[3] = {0.4, 0.3, 0.012};
      // A step of 1 makes the plain difference equal to the derivative without a division. That
      // works for a corner that is linear in the lengths. For k = 0 the corner at (1.4, 0.3,
      // 0.012) is compared with the one at (0.4, 0.3, 0.012).
      l[k] += 1;
      const CVector3D col = cp.GetPosContactPoint(ic, l[0], l[1], l[2]) - cp.GetPosContactPoint(ic, 0.4, 0.3, 0.012);
      // Matrices are stored row by row, so entry 3 * i + k is component i of the derivative by
      // length k.
      for (int i = 0; i < 3; ++i) J.mat[3 * i + k] = col[i];
    }
    ExpectMatNear(cp.GetSensMat_ContPointParam(ic), J, 1e-15);
    CMatrix3 dPos, dRot, dPar;
    CCorpel_Ini ini;
    // This overload takes the corner index and supplies the corner matrix itself. As the default
    // design is unrotated, the parameter block must be that matrix unchanged.
    GetSensitivityInitialPointOnRigidBody(ini, ic, cp, dPos, dRot, dPar);
    ExpectMatNear(dPar, J, 1e-15);
  }
}

TEST(PointSensitivity, CurrentPositionAlongDesignAndResponseRates) {
  for (unsigned seed : fd::kSeeds) {
    fd::CRandom rnd(seed);
    const CPlank s = RandomPlank(seed);
    const CVector3D dpos = rnd.Vector(), drot = rnd.Vector(), dpar = rnd.Vector(), ddisp = rnd.Vector(),
                    ddrot = rnd.Vector(), p = rnd.Vector();
    const CMatrix3 M = CMatrix3::OuterProduct(rnd.Vector(), rnd.Vector());
    // All five rates act at once along one line in h, so a single central difference checks their
    // sum. The parameter rate enters through the local point, moved by h times the matrix applied
    // to the rate.
    auto P = [&](double h) {
      CCorpel_Ini ini = s.ini;
      CCorpel_Def def = s.def;
      ini.pos += h * dpos;
      ini.AddRotation_IniLeft(fd::Rot(h * drot));
      def.disp += h * ddisp;
      // The response turn is applied on the right of its rotation, the design turn above on the
      // left of its own. Both therefore land between the two rotation matrices, which is why the
      // next test can expect equal turns to move the point alike.
      def.AddRotation_IncRight(fd::Rot(h * ddrot));
      return GetCurrentPosition(p + h * (M * dpar), ini, def);
    };
    const double h = fd::kStep;
    const CVector3D numeric = (1 / (2 * h)) * (P(h) - P(-h));
    EXPECT_TRUE(fd::VectorNear(
        GetSensitivityCurrentPointOnRigidBody(dpos, drot, dpar, ddisp, ddrot, s.ini, s.def, p, M), numeric));
  }
}

TEST(PointSensitivity, FiveVectorFormIsLinearAndTurnsAlike) {
  const CPlank s = RandomPlank(11);
  fd::CRandom rnd(12);
  // The last vector is left at its default, zero, and stands for a rate that is switched off.
  const CVector3D p = rnd.Vector(), w = rnd.Vector(), z;
  const CMatrix3 M = CMatrix3::OuterProduct(rnd.Vector(), rnd.Vector());
  CVector3D r[5];
  for (CVector3D& v : r) v = rnd.Vector();
  auto dP = [&](const CVector3D* v) {
    return GetSensitivityCurrentPointOnRigidBody(v[0], v[1], v[2], v[3], v[4], s.ini, s.def, p, M);
  };
  // A design turn and a response turn of the same value move the point alike.
  const CVector3D design_turn[5] = {z, w, z, z, z}, response_turn[5] = {z, z, z, z, w};
  ExpectVecNear(dP(design_turn), dP(response_turn), 0);
  // Linear in each rate: scaling one rate scales its share, the others stay.
  for (int k = 0; k < 5; ++k) {
    CVector3D scaled[5], without[5];
    for (int i = 0; i < 5; ++i) scaled[i] = without[i] = r[i];
    scaled[k] = -2.5 * r[k];
    without[k] = z;
    // The difference on the left isolates the share of rate k after scaling, the one on the right
    // its share before. For k = 0 the scaled set is (-2.5 r0, r1, r2, r3, r4) and the other set
    // (0, r1, r2, r3, r4), so the four common shares cancel.
    ExpectVecNear(dP(scaled) - dP(without), -2.5 * (dP(r) - dP(without)), 1e-14);
  }
}

TEST(PointSensitivity, CornerFormTakesTheDesignPartOnlyOnItsPlank) {
  const CPlank s = RandomPlank(3);
  const std::pair<CVector3D, CVector3D> pr(CVector3D(0.1, 0.2, 0.3), CVector3D(-0.2, 0.1, 0.4));
  const std::pair<CVector3D, CVector3D> zero;
  for (unsigned int ic = 0; ic < 4; ++ic) {
    const CVector3D p = s.cp.GetPosContactPoint(ic, s.ini.len[0], s.ini.len[1], s.ini.len[2]);
    const CMatrix3 Mc = s.cp.GetSensMat_ContPointParam(ic);
    // The response part is taken from the five-vector form with all design rates zero, and serves
    // below as the expected value wherever the parameter does not belong to the plank.
    const CVector3D response =
        GetSensitivityCurrentPointOnRigidBody(CVector3D(), CVector3D(), CVector3D(), pr.first, pr.second, s.ini, s.def, p, Mc);
    for (int k = 0; k < 3; ++k) {
      CVector3D e;
      e[k] = 1;
      // One unit design rate per entry: position, rotation, lengths. The order must match the list
      // of kinds that follows, since both are read with the same index.
      const CVector3D design[3] = {
          GetSensitivityCurrentPointOnRigidBody(e, CVector3D(), CVector3D(), CVector3D(), CVector3D(), s.ini, s.def, p, Mc),
          GetSensitivityCurrentPointOnRigidBody(CVector3D(), e, CVector3D(), CVector3D(), CVector3D(), s.ini, s.def, p, Mc),
          GetSensitivityCurrentPointOnRigidBody(CVector3D(), CVector3D(), e, CVector3D(), CVector3D(), s.ini, s.def, p, Mc)};
      const PARAM_TYPE kinds[3] = {PARAM_PLANK_POS, PARAM_PLANK_ROT, PARAM_PLANK_LEN};
      for (int t = 0; t < 3; ++t) {
        // The first 4 is the object the parameter belongs to, the second 4 the plank whose corner
        // is asked for. They agree here, so the design part is added to the response part.
        ExpectVecNear(GetSensitivityCurrentPointOnRigidBody(kinds[t], 4, k, 4, s.ini, s.def, ic, s.cp, pr),
                      design[t] + response, 1e-14);
        ExpectVecNear(GetSensitivityCurrentPointOnRigidBody(kinds[t], 4, k, 4, s.ini, s.def, ic, s.cp, zero), design[t],
                      1e-14);
        // The parameter belongs to object 5 and the corner to plank 4, so the design part drops
        // out and the response alone must come back exactly.
        ExpectVecNear(GetSensitivityCurrentPointOnRigidBody(kinds[t], 5, k, 4, s.ini, s.def, ic, s.cp, pr), response, 0);
      }
      // A joint parameter with the same number 4 is not a match: the kind decides as well as the
      // index.
      ExpectVecNear(GetSensitivityCurrentPointOnRigidBody(PARAM_JOINT_POS, 4, k, 4, s.ini, s.def, ic, s.cp, pr), response,
                    0);
    }
    // The thickness does not move a corner.
    ExpectVecNear(GetSensitivityCurrentPointOnRigidBody(PARAM_PLANK_LEN, 0, 2, 0, s.ini, s.def, ic, s.cp, zero),
                  CVector3D(), 0);
  }
}

class ContactResidualSensitivity : public ::testing::TestWithParam<unsigned> {};

TEST_P(ContactResidualSensitivity, MatchesDifferenceOfResidualOnChangedDesign) {
  const CPlank s = RandomPlank(GetParam());
  const PARAM_TYPE kinds[3] = {PARAM_PLANK_POS, PARAM_PLANK_ROT, PARAM_PLANK_LEN};
  const ANCHOR_RELOCATION_TYPE relocs[3] = {ANCHOR_FIX, ANCHOR_FOLLOW, ANCHOR_INITIAL};
  for (PARAM_TYPE type : kinds) {
    for (ANCHOR_RELOCATION_TYPE reloc : relocs) {
      SCOPED_TRACE(::testing::Message() << "kind " << type << " anchors " << reloc);
      CMatrix3 dF, dM;
      // The call adds to its matrices, so they start at zero. Both object indices are 2, because
      // the parameter has to belong to this very plank.
      AddSensitivityResidual_StaticContact(2, s.ini, s.def, dF, dM, type, 2, s.f, s.n, kc, kf, s.cp, reloc);
      CMatrix3 nF, nM;
      const double h = fd::kStep;
      for (int k = 0; k < 3; ++k) {
        const auto rp = ContactRows(s, MoveDesign(s.ini, type, k, h), reloc);
        const auto rm = ContactRows(s, MoveDesign(s.ini, type, k, -h), reloc);
        for (int i = 0; i < 3; ++i) {
          // Column k holds the derivative by parameter k, matching the layout of the analytic
          // blocks, and the central difference divides by the full distance 2 * h.
          nF.mat[3 * i + k] = (rp.first[i] - rm.first[i]) / (2 * h);
          nM.mat[3 * i + k] = (rp.second[i] - rm.second[i]) / (2 * h);
        }
      }
      EXPECT_TRUE(fd::BlockNear(dF, nF, 1e-5));
      EXPECT_TRUE(fd::BlockNear(dM, nM, 1e-5));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, ContactResidualSensitivity, ::testing::ValuesIn(fd::kSeeds));

TEST(ContactResidualSensitivityCases, WhichTermsEnter) {
  CPlank s = RandomPlank(8);
  // Anchors reset on the design: moving the centre moves corner and anchor alike, so only the
  // contact term is left, the same as with following anchors.
  CMatrix3 a, b, c, d;
  AddSensitivityResidual_StaticContact(0, s.ini, s.def, a, b, PARAM_PLANK_POS, 0, s.f, s.n, kc, kf, s.cp, ANCHOR_INITIAL);
  AddSensitivityResidual_StaticContact(0, s.ini, s.def, c, d, PARAM_PLANK_POS, 0, s.f, s.n, kc, kf, s.cp, ANCHOR_FOLLOW);
  ExpectMatNear(a, c, 1e-9);
  ExpectMatNear(b, d, 1e-9);
  // Thickness: no corner moves, no term.
  CMatrix3 e, g;
  AddSensitivityResidual_StaticContact(0, s.ini, s.def, e, g, PARAM_PLANK_LEN, 0, s.f, s.n, kc, kf, s.cp, ANCHOR_FIX);
  for (int i = 0; i < 3; ++i) {
    // Entry 3 * i + 2 is the third column, the derivative by thickness. It must be exactly zero
    // and not merely small.
    EXPECT_EQ(e.mat[3 * i + 2], 0);
    EXPECT_EQ(g.mat[3 * i + 2], 0);
  }
  // No flagged corner: nothing added.
  for (CFrictionPoint& cp : s.cp.aCP) cp.contact = false;
  // One matrix starts as the identity and the other as zero, so the checks catch both an added
  // term and a reset of what was already there.
  CMatrix3 x = CMatrix3::Identity(), y;
  AddSensitivityResidual_StaticContact(0, s.ini, s.def, x, y, PARAM_PLANK_ROT, 0, s.f, s.n, kc, kf, s.cp, ANCHOR_FIX);
  ExpectMatNear(x, CMatrix3::Identity(), 0);
  ExpectMatNear(y, CMatrix3(), 0);
}

TEST(ContactResidualSensitivityDeathTest, OnlyForAPlankParameterOfThisPlank) {
  const CPlank s = RandomPlank(1);
  CMatrix3 a, b;
  // Plank index 0 is paired with a parameter of object 1, which must stop on an assertion. The
  // death tests therefore need a build with assertions on, without NDEBUG.
  EXPECT_DEATH(AddSensitivityResidual_StaticContact(0, s.ini, s.def, a, b, PARAM_PLANK_POS, 1, s.f, s.n, kc, kf, s.cp,
                                                    ANCHOR_FIX),
               "Assertion `0' failed");
  EXPECT_DEATH(AddSensitivityResidual_StaticContact(0, s.ini, s.def, a, b, PARAM_JOINT_POS, 0, s.f, s.n, kc, kf, s.cp,
                                                    ANCHOR_FIX),
               "Assertion `0' failed");
}

namespace {

// Dense diagonal block of plank 0 after one sensitivity-matrix call (or the static one).
std::vector<double> ContactMatrix(const CPlank& s, bool is_static, PARAM_TYPE type, int iobj,
                                  ANCHOR_RELOCATION_TYPE reloc) {
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
  // The pattern has to be set before the matrix is zeroed and filled. It is built for one plank
  // and no joints, so the dense result is that plank's block.
  SetPatternDynamicSystem(mat, vec, 1, std::vector<CJoint_Fix>());
  mat.SetZero();
  if (is_static) AddMatrix_StaticContact(mat, 0, s.ini, s.def, s.f, s.n, kc, kf, s.cp);
  else AddMatrix_StaticContact_Sensitivity(mat, 0, s.ini, s.def, type, iobj, 0, s.f, s.n, kc, kf, s.cp, reloc);
  return fixture::Dense(mat);
}

}  // namespace

TEST(ContactSensitivityMatrix, SpringsByAnchorKind) {
  const CPlank s = RandomPlank(21);
  // With the static flag set, the kind, object and anchor arguments are ignored. This matrix, with
  // contact and springs, is the reference for cases that keep the springs.
  const std::vector<double> full = ContactMatrix(s, true, PARAM_PLANK_POS, 0, ANCHOR_FIX);
  CPlank contact_only = s;
  contact_only.cp = CContactPoints_RigidBody3D();
  // With kf = 0 the springs vanish: the contact terms alone.
  const std::vector<double> contact = [&] {
    MatVec::CMatDia_BlkCrs mat;
    MatVec::CVector_Blk vec;
    SetPatternDynamicSystem(mat, vec, 1, std::vector<CJoint_Fix>());
    mat.SetZero();
    AddMatrix_StaticContact(mat, 0, s.ini, s.def, s.f, s.n, kc, 0.0, s.cp);
    return fixture::Dense(mat);
  }();
  // The springs drop out for following anchors when the parameter is a plank parameter of this
  // plank. With object 1 or a joint parameter the same anchor kind keeps them. The value 3, which
  // is none of the three anchor kinds used here, gives the contact terms alone.
  struct Case {
    PARAM_TYPE type;
    int iobj;
    ANCHOR_RELOCATION_TYPE reloc;
    bool has_spring;
  } cases[] = {
      {PARAM_PLANK_ROT, 0, ANCHOR_FIX, true},       {PARAM_PLANK_LEN, 0, ANCHOR_INITIAL, true},
      {PARAM_PLANK_POS, 0, ANCHOR_FOLLOW, false},   {PARAM_PLANK_POS, 1, ANCHOR_FOLLOW, true},
      {PARAM_JOINT_POS, 0, ANCHOR_FOLLOW, true},    {PARAM_PLANK_POS, 0, ANCHOR_RELOCATION_TYPE(3), false},
  };
  for (const Case& c : cases) {
    const std::vector<double> m = ContactMatrix(s, false, c.type, c.iobj, c.reloc);
    const std::vector<double>& expected = c.has_spring ? full : contact;
    ASSERT_EQ(m.size(), expected.size());
    for (std::size_t k = 0; k < m.size(); ++k) {
      // The tolerance scales with the contact stiffness: 1e-9 * 10000 = 1e-5 in absolute terms.
      EXPECT_NEAR(m[k], expected[k], 1e-9 * kc) << "kind " << c.type << " object " << c.iobj << " anchors " << c.reloc;
    }
  }
  // A plank without flagged corners adds nothing.
  for (double v : ContactMatrix(contact_only, false, PARAM_PLANK_POS, 0, ANCHOR_FIX)) EXPECT_EQ(v, 0);
}
