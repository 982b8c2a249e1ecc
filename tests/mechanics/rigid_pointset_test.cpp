/*
 * Checks the energies of a point held by an arm r from a reference point c: floor contact,
 * friction spring and plain spring. A table gives the three one call shape, so a single
 * parameterised test compares their gradients and second-derivative blocks with finite differences
 * over random poses. The cases after it fix poses where terms must vanish or have a simple closed
 * form. Rotation here turns the arm about c, so rotational terms come from cross products with r.
 */
#include "mechanics/rigid_pointset.h"

#include <gtest/gtest.h>

#include "fixtures/finite_difference.h"

using Com::CMatrix3;
using Com::CVector3D;
using fd::CPointSetPose;

namespace {

// The three energies through one interface, so one table of checks serves them all.
struct CEnergy {
  // The name is printed with a failed check, since the test parameter shows only an index. The
  // other fields are plain function pointers, so the table's lambdas may not capture anything;
  // whatever they need must arrive as an argument.
  const char* name;
  double (*value)(const CPointSetPose&, const CVector3D&, const CVector3D&, double);
  void (*grad)(CVector3D&, CVector3D&, const CPointSetPose&, const CVector3D&, const CVector3D&, double);
  void (*blocks)(CMatrix3&, CMatrix3&, CMatrix3&, CMatrix3&, const CPointSetPose&, const CVector3D&, const CVector3D&,
                 double);
};

// Spring: the arm is r, the other end w − c (relative to the reference point), w a world point.
const CEnergy kEnergies[] = {
    {"contact",
     [](const CPointSetPose& s, const CVector3D& f, const CVector3D& n, double k) { return GetContactEnergy(s.c, s.r, f, n, k); },
     [](CVector3D& gc, CVector3D& gr, const CPointSetPose& s, const CVector3D& f, const CVector3D& n, double k) {
       Get1stDer_ContactEnergy(gc, gr, s.c, s.r, f, n, k);
     },
     [](CMatrix3& cc, CMatrix3& cr, CMatrix3& rc, CMatrix3& rr, const CPointSetPose& s, const CVector3D& f,
        const CVector3D& n, double k) {
       // The contact kernel delivers three blocks, so the fourth is filled in as the transpose of
       // cr. The numeric check of rc then tests whether that substitution is valid.
       Get2ndDer_ContactEnergy(cc, cr, rr, s.c, s.r, f, n, k);
       rc = cr.Trans();
     }},
    {"friction",
     [](const CPointSetPose& s, const CVector3D& a, const CVector3D& n, double k) {
       return GetStaticFrictionEnergy(s.c, s.r, a, n, k);
     },
     [](CVector3D& gc, CVector3D& gr, const CPointSetPose& s, const CVector3D& a, const CVector3D& n, double k) {
       Get1stDer_StaticFrictionEnergy(gc, gr, s.c, s.r, a, n, k);
     },
     [](CMatrix3& cc, CMatrix3& cr, CMatrix3& rc, CMatrix3& rr, const CPointSetPose& s, const CVector3D& a,
        const CVector3D& n, double k) { Get2ndDer_StaticFrictionEnergy(cc, cr, rc, rr, s.c, s.r, a, n, k); }},
    {"spring",
     [](const CPointSetPose& s, const CVector3D& w, const CVector3D&, double) { return GetSpringEnergy(s.r, w - s.c); },
     [](CVector3D& gc, CVector3D& gr, const CPointSetPose& s, const CVector3D& w, const CVector3D&, double) {
       Get1stDer_SpringEnergy(gc, gr, s.r, w - s.c);
     },
     [](CMatrix3& cc, CMatrix3& cr, CMatrix3& rc, CMatrix3& rr, const CPointSetPose& s, const CVector3D& w,
        const CVector3D&, double) { Get2ndDer_SpringEnergy(cc, cr, rc, rr, s.r, w - s.c); }},
};

class PointSetEnergies : public ::testing::TestWithParam<std::tuple<int, unsigned>> {};

TEST_P(PointSetEnergies, GradientAndBlocksMatchFiniteDifferences) {
  const CEnergy& e = kEnergies[std::get<0>(GetParam())];
  fd::CRandom rnd(std::get<1>(GetParam()));
  const CPointSetPose s = fd::RandomPointSetPose(rnd);
  // The same point serves as floor point, friction anchor or spring end, depending on the table
  // entry.
  const CVector3D point = rnd.Vector(), n = rnd.UnitVector();
  const double k = rnd.Uniform(1, 100);
  auto E = [&](const CPointSetPose& x) { return e.value(x, point, n, k); };
  auto g = [&](const CPointSetPose& x, bool rot) {
    CVector3D gc, gr;
    e.grad(gc, gr, x, point, n, k);
    return rot ? gr : gc;
  };
  auto gc = [&](const CPointSetPose& x) { return g(x, false); };
  auto gr = [&](const CPointSetPose& x) { return g(x, true); };
  CMatrix3 cc, cr, rc, rr;
  e.blocks(cc, cr, rc, rr, s, point, n, k);
  EXPECT_TRUE(fd::VectorNear(gc(s), fd::NumericGradient(s, fd::kSetTrans, E))) << e.name;
  EXPECT_TRUE(fd::VectorNear(gr(s), fd::NumericGradient(s, fd::kSetRot, E))) << e.name;
  EXPECT_TRUE(fd::BlockNear(cc, fd::NumericJacobian(s, fd::kSetTrans, gc))) << e.name;
  EXPECT_TRUE(fd::BlockNear(cr, fd::NumericJacobian(s, fd::kSetRot, gc))) << e.name;
  EXPECT_TRUE(fd::BlockNear(rc, fd::NumericJacobian(s, fd::kSetTrans, gr))) << e.name;
  EXPECT_TRUE(fd::BlockNear(rr, fd::NumericJacobian(s, fd::kSetRot, gr))) << e.name;
  // Friction and spring deliver rc and cr as separate outputs, and this ties them together far
  // more tightly than finite differences can. For contact the equality holds by construction.
  EXPECT_TRUE(fd::BlockNear(rc, cr.Trans(), 1e-12)) << e.name;
}

// Range(0, 3) yields the indices 0, 1 and 2, one per table entry. A new energy is tested only once
// the upper bound is raised with it.
INSTANTIATE_TEST_SUITE_P(Seeds, PointSetEnergies,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::ValuesIn(fd::kSeeds)));

const CVector3D kUp(0, 1, 0);

TEST(PointSetEnergyCases, ContactRotationBlockKeepsItsAntisymmetricPart) {
  const CVector3D c(0, 0.3, 0), r(0.2, 0.1, -0.4), f;
  // s is the height of c + r over the floor: 0.3 + 0.1 = 0.4. It must be kept in step with c and
  // r, because the expected block is scaled by it.
  const double kc = 10, s = 0.4;
  CMatrix3 cc, cr, rr;
  Get2ndDer_ContactEnergy(cc, cr, rr, c, r, f, kUp, kc);
  // kUp × r = (−0.4, 0, −0.2), scaled by kc · s = 4. The order of the cross product sets the sign,
  // and it belongs to rotations that turn r from the left.
  EXPECT_TRUE(fd::BlockNear(kc * s * CMatrix3::Spin(Cross(kUp, r)), rr - rr.Trans(), 1e-12));
}

TEST(PointSetEnergyCases, PointOnTheFloorHasStiffnessOnly) {
  // The y parts −0.2 and 0.2 cancel exactly, which allows the comparisons with zero to have no
  // tolerance.
  const CVector3D c(0.1, -0.2, 0), r(0.3, 0.2, 0.1), f;
  const double kc = 10;
  EXPECT_EQ(0.0, GetContactEnergy(c, r, f, kUp, kc));
  CVector3D gc(1, 1, 1), gr(1, 1, 1);
  Get1stDer_ContactEnergy(gc, gr, c, r, f, kUp, kc);
  EXPECT_EQ(0.0, gc.Length());
  EXPECT_EQ(0.0, gr.Length());
  CMatrix3 cc, cr, rr;
  Get2ndDer_ContactEnergy(cc, cr, rr, c, r, f, kUp, kc);
  // rn = (−0.1, 0, 0.3) is how the height changes as the arm turns. With no height left, rr is
  // just kc · rn · rnᵀ, so its zz entry is 10 · 0.09 = 0.9.
  const CVector3D rn = Cross(r, kUp);
  EXPECT_TRUE(fd::BlockNear(kc * CMatrix3::OuterProduct(kUp, kUp), cc, 1e-15));
  EXPECT_TRUE(fd::BlockNear(kc * CMatrix3::OuterProduct(kUp, rn), cr, 1e-15));
  EXPECT_TRUE(fd::BlockNear(kc * CMatrix3::OuterProduct(rn, rn), rr, 1e-15));
}

TEST(PointSetEnergyCases, PointAboveTheFloorIsPulledDown) {
  const CVector3D c(0.1, 0.3, 0), r(0.3, -0.1, 0.1), f;  // s = 0.2
  const double kc = 10;
  EXPECT_NEAR(0.5 * kc * 0.04, GetContactEnergy(c, r, f, kUp, kc), 1e-15);
  CVector3D gc, gr;
  Get1stDer_ContactEnergy(gc, gr, c, r, f, kUp, kc);
  // gc along +n: a descent step −gc moves the point down to the plane.
  EXPECT_TRUE(fd::VectorNear(CVector3D(0, kc * 0.2, 0), gc, 1e-14));
}

TEST(PointSetEnergyCases, PointAtReferenceHasNoRotationalTerms) {
  // A point without an arm does not move when the set turns. Height 0.5 and the tangential offset
  // (−0.6, 0, −0.1) are nonzero on purpose, so the zeros below come from r and not from an
  // unloaded point.
  const CVector3D c(0.1, 0.5, 0.2), r, f, anchor(0.7, 0, 0.3);
  CVector3D gc, gr(1, 1, 1);
  CMatrix3 cc, cr, rc, rr;
  Get1stDer_ContactEnergy(gc, gr, c, r, f, kUp, 10);
  EXPECT_EQ(0.0, gr.Length());
  Get2ndDer_ContactEnergy(cc, cr, rr, c, r, f, kUp, 10);
  EXPECT_EQ(0.0, fd::MaxAbs(cr) + fd::MaxAbs(rr));
  Get1stDer_StaticFrictionEnergy(gc, gr, c, r, anchor, kUp, 10);
  EXPECT_EQ(0.0, gr.Length());
  Get2ndDer_StaticFrictionEnergy(cc, cr, rc, rr, c, r, anchor, kUp, 10);
  EXPECT_EQ(0.0, fd::MaxAbs(cr) + fd::MaxAbs(rc) + fd::MaxAbs(rr));
}

TEST(PointSetEnergyCases, PointAboveAnchorFeelsNoSpring) {
  // c + r = (0.3, 0.6, 0.2) lies 1.6 straight above the anchor. In doubles 0.1 + 0.2 is not
  // exactly 0.3, so the energy and gradient checks need a tiny tolerance.
  const CVector3D c(0.1, 0.5, 0.2), r(0.2, 0.1, 0), anchor(0.3, -1, 0.2);
  const double kf = 8;
  EXPECT_NEAR(0.0, GetStaticFrictionEnergy(c, r, anchor, kUp, kf), 1e-30);
  CVector3D gc(1, 1, 1), gr(1, 1, 1);
  Get1stDer_StaticFrictionEnergy(gc, gr, c, r, anchor, kUp, kf);
  EXPECT_NEAR(0.0, gc.Length() + gr.Length(), 1e-14);
  CMatrix3 cc, cr, rc, rr;
  Get2ndDer_StaticFrictionEnergy(cc, cr, rc, rr, c, r, anchor, kUp, kf);
  EXPECT_TRUE(fd::BlockNear(kf * (CMatrix3::Identity() - CMatrix3::OuterProduct(kUp, kUp)), cc, 1e-15));
}

TEST(PointSetEnergyCases, RelaxedSpring) {
  const CVector3D b(0.3, -0.2, 0.5);
  EXPECT_EQ(0.0, GetSpringEnergy(b, b));
  CVector3D gc(1, 1, 1), gr(1, 1, 1);
  Get1stDer_SpringEnergy(gc, gr, b, b);
  EXPECT_EQ(0.0, gc.Length() + gr.Length());
  CMatrix3 cc, cr, rc, rr;
  Get2ndDer_SpringEnergy(cc, cr, rc, rr, b, b);
  EXPECT_TRUE(fd::BlockNear(CMatrix3::Identity(), cc, 0));
  // Without stretch only the arm's own term remains: −Spin(b)² = |b|²·I − b·bᵀ. With |b|² = 0.38
  // its xx entry is 0.38 − 0.09 = 0.29. The identity in cc shows that the spring has unit
  // stiffness.
  EXPECT_TRUE(fd::BlockNear(-1.0 * (CMatrix3::Spin(b) * CMatrix3::Spin(b)), rr, 1e-15));
}

}  // namespace
