/*
 * Checks point-set contact and static friction energies, given as functions of c and r, against
 * one-sided differences. Each public check draws its data, wraps the energy and its gradient in
 * closures, fills the second-derivative blocks at the drawn point and hands them to one shared
 * routine. That routine shifts c and turns r by the same δ and reports six rows.
 */
#include "derivative_checks/rigid_pointset_test.h"

#include <iostream>
#include <string>

#include "mechanics/rigid_pointset.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

// Gradient pair of one point-set energy: by translation (u) and by rotation (r).
struct CGradient {
  CVector3D gu, gr;
};

// One energy at (c, r) and its derivatives, as the check needs them.
struct CPointSetEnergy {
  // The closures capture locals of the calling check by reference, so this struct must not outlive
  // that call.
  std::function<double(const CVector3D&, const CVector3D&)> value;
  std::function<CGradient(const CVector3D&, const CVector3D&)> gradient;
  CMatrix3 uu, ur, rr;  // at the drawn data
};

// The six blocks of a point-set check; the step is drawn last.
CCheckReport CheckPointSetEnergy(const std::string& prefix, const CPointSetEnergy& e, const CVector3D& c,
                                 const CVector3D& r, double eps, double inv_eps, const CheckDraw& draw) {
  const double E0 = e.value(c, r);
  const CGradient g0 = e.gradient(c, r);
  const CVector3D delta = eps * DrawVector(draw);
  CMatrix3 rot;
  rot.SetRotMatrix_Cartesian(delta);
  // A rotation step turns r and leaves c alone. To first order r1 = r + δ × r, so δ = (0, 0, 1e-4)
  // takes (1, 0, 0) to about (1, 1e-4, 0).
  const CVector3D r1 = rot * r;

  CCheckReport rep;
  rep.AddEnergy(prefix + "_du", e.value(c + delta, r) - E0, Dot(g0.gu, delta), eps);
  const CGradient gu = e.gradient(c + delta, r);
  rep.AddVector(prefix + "_dudu", gu.gu - g0.gu, e.uu * delta, inv_eps, 0, false);
  // ur is the derivative of gu by rotation; its transpose predicts the change of gr by
  // translation.
  rep.AddVector(prefix + "_drdu", gu.gr - g0.gr, e.ur.MatVecTrans(delta), inv_eps, 0, false);
  rep.AddEnergy(prefix + "_dr", e.value(c, r1) - E0, Dot(g0.gr, delta), eps);
  const CGradient gr = e.gradient(c, r1);
  rep.AddVector(prefix + "_dudr", gr.gu - g0.gu, e.ur * delta, inv_eps, 0, false);
  rep.AddVector(prefix + "_drdr", gr.gr - g0.gr, e.rr * delta, inv_eps, 0, false);
  return rep;
}

}  // namespace

CCheckReport CheckContact_RigidPointSet(const CheckDraw& draw) {
  const CVector3D c = DrawVector(draw);
  const CVector3D r = DrawVector(draw);
  const CVector3D q = DrawVector(draw);
  const CVector3D n = DrawVector(draw);
  const double k = DrawStiffness(draw);
  CPointSetEnergy e;
  e.value = [&](const CVector3D& cc, const CVector3D& rr) { return GetContactEnergy(cc, rr, q, n, k); };
  e.gradient = [&](const CVector3D& cc, const CVector3D& rr) {
    CGradient g;
    Get1stDer_ContactEnergy(g.gu, g.gr, cc, rr, q, n, k);
    return g;
  };
  // Uses the same c and r that the shared routine steps from; blocks taken at another point would
  // not match its rows.
  Get2ndDer_ContactEnergy(e.uu, e.ur, e.rr, c, r, q, n, k);
  return CheckPointSetEnergy("dce", e, c, r, 1.0e-4, 1.0e4, draw);
}

CCheckReport CheckStaticFriction_RigidPointSet(const CheckDraw& draw) {
  const CVector3D c = DrawVector(draw);
  const CVector3D r = DrawVector(draw);
  const CVector3D anchor = DrawVector(draw);
  CVector3D n = DrawVector(draw);
  n.SetNormalizedVector();
  const double k = DrawStiffness(draw);
  CPointSetEnergy e;
  e.value = [&](const CVector3D& cc, const CVector3D& rr) { return GetStaticFrictionEnergy(cc, rr, anchor, n, k); };
  e.gradient = [&](const CVector3D& cc, const CVector3D& rr) {
    CGradient g;
    Get1stDer_StaticFrictionEnergy(g.gu, g.gr, cc, rr, anchor, n, k);
    return g;
  };
  CMatrix3 ru;  // the transpose of ur; the check predicts ∂gr/∂u from ur
  Get2ndDer_StaticFrictionEnergy(e.uu, e.ur, ru, e.rr, c, r, anchor, n, k);
  // Step and inverse are separate arguments and must be changed together.
  return CheckPointSetEnergy("dfe", e, c, r, 1.0e-5, 99999.99999999999, draw);
}

void TestContact_RigidPointSet() { PrintCheckReport(std::cout, CheckContact_RigidPointSet(DrawRand)); }
void TestStaticFriction_RigidPointSet() { PrintCheckReport(std::cout, CheckStaticFriction_RigidPointSet(DrawRand)); }
