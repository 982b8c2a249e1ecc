/*
 * Checks contact energy and friction force formulas at one point of a body against one-sided
 * differences. Each check draws a random case, evaluates the analytic blocks there, then applies
 * one small step δ in turn to copies of the body or to the point, and reports the change beside
 * block times δ. Random numbers are consumed in statement order with δ drawn last, so reordering
 * the draws changes the case that a given source produces.
 */
#include "derivative_checks/rigid_contact_test.h"

#include <iostream>

#include "mechanics/rigid_contact.h"
#include "mechanics/rigidbody.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

CMatrix3 RotCartesian(const CVector3D& w) {
  CMatrix3 R;
  R.SetRotMatrix_Cartesian(w);
  return R;
}

// The body's two rotations as matrices, rebuilt from its stored rotation vectors.
struct CBodyPose {
  // crv exists in both bases of the body, and the cast picks the initial or the deformed one. The
  // matrices are a snapshot: a moved body needs a new CBodyPose, which is why the lambdas below
  // build one on each call.
  explicit CBodyPose(const CRigidBody3D& b) {
    Rini.SetRotMatrix_CRV(static_cast<const CCorpel_Ini&>(b).crv);
    Rdef.SetRotMatrix_CRV(static_cast<const CCorpel_Def&>(b).crv);
  }
  CMatrix3 Rini, Rdef;
};

// Drawn matrices are stored as rotation vectors and turned back by CBodyPose, so the base and the
// moved evaluations go through the same conversion.
void SetDesignRotation(CRigidBody3D& b, const CMatrix3& R) { R.GetCRV_RotMatrix(static_cast<CCorpel_Ini&>(b).crv); }
void SetCurrentRotation(CRigidBody3D& b, const CMatrix3& R) { R.GetCRV_RotMatrix(static_cast<CCorpel_Def&>(b).crv); }

// Fresh copies of the body with one input moved by δ.
CRigidBody3D MovedDisp(CRigidBody3D b, const CVector3D& d) { b.disp += d; return b; }
// b is taken by value, as in its neighbours, so each step starts from the unmoved body and steps
// do not add up.
CRigidBody3D TurnedRight(CRigidBody3D b, const CVector3D& d) { b.AddRotation_IncRight(RotCartesian(d)); return b; }
CRigidBody3D MovedCentre(CRigidBody3D b, const CVector3D& d) { b.pos += d; return b; }
CRigidBody3D TurnedLeft(CRigidBody3D b, const CVector3D& d) { b.AddRotation_IniLeft(RotCartesian(d)); return b; }
CRigidBody3D MovedVelo(CRigidBody3D b, const CVector3D& d) { b.velo += d; return b; }
CRigidBody3D MovedOmega(CRigidBody3D b, const CVector3D& d) { b.omega += d; return b; }

// A force and its moment at one point of a body.
struct CForceMoment {
  // In CheckContact the same pair holds an energy gradient: F by displacement, M by rotation.
  CVector3D F, M;
};

}  // namespace

CCheckReport CheckContact(const CheckDraw& draw) {
  // The two must stay reciprocal. Differences and predictions are handed over unscaled together
  // with inv_eps; a gradient change of 2e-4 stands for 2 per unit of step.
  const double eps = 1.0e-4, inv_eps = 1.0e4;
  CRigidBody3D body;
  const CVector3D p = DrawVector(draw);
  SetDesignRotation(body, DrawRotation(draw));
  SetCurrentRotation(body, DrawRotation(draw));
  const CVector3D q = DrawVector(draw);
  const CVector3D n = DrawVector(draw);
  const double kc = DrawStiffness(draw);

  auto energy = [&](const CRigidBody3D& b, const CVector3D& pl) {
    const CBodyPose R(b);
    return GetCurContactEnergy(b.pos, R.Rini, b.disp, R.Rdef, pl, q, n, kc);
  };
  auto gradient = [&](const CRigidBody3D& b, const CVector3D& pl) {
    const CBodyPose R(b);
    CForceMoment g;
    GetDerCur_CurContactEnergy(g.F, g.M, b.pos, R.Rini, b.disp, R.Rdef, pl, q, n, kc);
    return g;
  };
  const CBodyPose R(body);
  const double E0 = energy(body, p);
  const CForceMoment g0 = gradient(body, p);
  CMatrix3 uu, ur, rr;
  GetDerCurCur_CurContactEnergy(uu, ur, rr, body.pos, R.Rini, body.disp, R.Rdef, p, q, n, kc);
  CMatrix3 ud, rd, us, rs, ul, rl;
  // In these names the first letter is the gradient part and the second is what moves: d the
  // centre, s the design rotation, l the point p. Both gradient parts are needed for each input,
  // as neither follows from the other by transposing.
  GetDerCurIni_CurContactEnergy(ud, rd, us, rs, ul, rl, body.pos, R.Rini, body.disp, R.Rdef, p, q, n, kc);
  const CVector3D delta = eps * DrawVector(draw);

  CCheckReport rep;
  // For data of size near 1 the linear term is of order 1e-4 and the neglected quadratic term of
  // order 1e-8, so about four digits of agreement are to be expected.
  rep.AddEnergy("dce_du", energy(MovedDisp(body, delta), p) - E0, Dot(g0.F, delta), eps);
  rep.AddEnergy("dce_dr", energy(TurnedRight(body, delta), p) - E0, Dot(g0.M, delta), eps);
  const CForceMoment gu = gradient(MovedDisp(body, delta), p);
  rep.AddVector("dce_dudu", gu.F - g0.F, uu * delta, inv_eps, 0, false);
  // Mixed second derivatives of one energy are transposes of each other, so the
  // rotation-by-displacement block is taken from ur.
  rep.AddVector("dce_drdu", gu.M - g0.M, ur.MatVecTrans(delta), inv_eps, 0, false);
  const CForceMoment gr = gradient(TurnedRight(body, delta), p);
  rep.AddVector("dce_dudr", gr.F - g0.F, ur * delta, inv_eps, 0, false);
  rep.AddVector("dce_drdr", gr.M - g0.M, rr * delta, inv_eps, 0, false);
  rep.AddText("sensitive");
  const CForceMoment gd = gradient(MovedCentre(body, delta), p);
  rep.AddVector("dce_dudd", gd.F - g0.F, ud * delta, inv_eps, 3, true);
  rep.AddVector("dce_drdd", gd.M - g0.M, rd * delta, inv_eps, 4, true);
  const CForceMoment gs = gradient(TurnedLeft(body, delta), p);
  rep.AddVector("dce_duds", gs.F - g0.F, us * delta, inv_eps, 4, true);
  rep.AddVector("dce_drds", gs.M - g0.M, rs * delta, inv_eps, 4, true);
  const CForceMoment gl = gradient(body, p + delta);
  rep.AddVector("dce_dudl", gl.F - g0.F, ul * delta, inv_eps, 4, true);
  rep.AddVector("dce_drdl", gl.M - g0.M, rl * delta, inv_eps, 4, true);
  return rep;
}

CCheckReport CheckStaticFriction(const CheckDraw& draw) {
  // Inverse of the 1e-8 step below. For forces near 1, rounding adds about 2e-16 · 1e8 = 2e-8 to
  // the quotient, much the same size as the neglected higher terms.
  const double inv_eps = 1.0e8;
  CRigidBody3D body;
  const CVector3D p = DrawVector(draw);
  const CVector3D anchor = DrawVector(draw);
  body.pos = DrawVector(draw);
  SetDesignRotation(body, DrawRotation(draw));
  SetCurrentRotation(body, DrawRotation(draw));
  CVector3D n = DrawVector(draw);
  // Normalised before any evaluation, so the force and its derivatives all see the same unit
  // normal.
  n.SetNormalizedVector();
  const double kf = DrawStiffness(draw);

  // anchor is captured and stays put while the body or point moves, which matches the fixed-anchor
  // sensitivities taken below.
  auto force = [&](const CRigidBody3D& b, const CVector3D& pl) {
    const CBodyPose R(b);
    CForceMoment fm;
    GetStaticFrictionForce(fm.F, fm.M, b.pos, R.Rini, b.disp, R.Rdef, pl, anchor, n, kf);
    return fm;
  };
  const CBodyPose R(body);
  const CForceMoment f0 = force(body, p);
  CMatrix3 Fu, Fr, Mu, Mr;
  GetJacobian_StaticFrictionForce(Fu, Fr, Mu, Mr, body.pos, R.Rini, body.disp, R.Rdef, p, anchor, n, kf);
  CMatrix3 Fd, Md, Fs, Ms, Fl, Ml;
  GetSensitivity_StaticFrictionForce_FixAnchor(Fd, Md, Fs, Ms, Fl, Ml, body.pos, R.Rini, body.disp, R.Rdef, p,
                                               anchor, n, kf);
  const CVector3D delta = 1.0e-8 * DrawVector(draw);

  CCheckReport rep;
  rep.AddText("Test Static Friction");
  rep.AddForceMoment(f0.F, f0.M);
  // One moved evaluation yields both rows, force and moment, against the two blocks of the same
  // input.
  auto block = [&](const char* lf, const char* lm, const CForceMoment& f1, const CMatrix3& JF,
                   const CMatrix3& JM, bool rel) {
    rep.AddVector(lf, f1.F - f0.F, JF * delta, inv_eps, 4, rel);
    rep.AddVector(lm, f1.M - f0.M, JM * delta, inv_eps, 4, rel);
  };
  block("dfv_du", "dfr_du", force(MovedDisp(body, delta), p), Fu, Mu, false);
  block("dfv_dr", "dfr_dr", force(TurnedRight(body, delta), p), Fr, Mr, false);
  rep.AddText("sensitive");
  block("dfv_dd", "dfr_dd", force(MovedCentre(body, delta), p), Fd, Md, false);
  block("dfv_ds", "dfr_ds", force(TurnedLeft(body, delta), p), Fs, Ms, false);
  block("dfv_dl", "dfr_dl", force(body, p + delta), Fl, Ml, true);
  return rep;
}

CCheckReport CheckKineticFriction(const CheckDraw& draw) {
  const double inv_eps = 1.0e8;
  CRigidBody3D body;
  const CVector3D p = DrawVector(draw);
  body.pos = DrawVector(draw);
  body.omega = DrawVector(draw);
  body.velo = DrawVector(draw);
  SetDesignRotation(body, DrawRotation(draw));
  SetCurrentRotation(body, DrawRotation(draw));
  const CVector3D q = DrawVector(draw);
  const CVector3D n = DrawVector(draw);
  const double kc = DrawStiffness(draw);
  const double kf = DrawStiffness(draw);
  // For a draw between 0 and 1 this gives 0.001 to 1, for example 0.5005 for 0.5. The coefficient
  // does not reach zero, where the sliding force would vanish and the check would show nothing.
  const double mu_k = 0.001 + 0.999 * draw();

  auto force = [&](const CRigidBody3D& b) {
    const CBodyPose R(b);
    CForceMoment fm;
    GetKineticFrictionForce(fm.F, fm.M, b.pos, R.Rini, b.disp, R.Rdef, b.velo, b.omega, p, q, n, kc, kf, mu_k);
    return fm;
  };
  const CBodyPose R(body);
  const CForceMoment f0 = force(body);
  CMatrix3 Fv, Fw, Mv, Mw, Fu, Fr, Mu, Mr;
  GetJacobian_KineticFrictionForce(Fv, Fw, Mv, Mw, Fu, Fr, Mu, Mr, body.pos, R.Rini, body.disp, R.Rdef, body.velo,
                                   body.omega, p, q, n, kc, kf, mu_k);
  const CVector3D delta = 1.0e-8 * DrawVector(draw);

  CCheckReport rep;
  rep.AddText("Test Kinetic Friction");
  rep.AddForceMoment(f0.F, f0.M);
  auto rows = [&](const char* lf, const char* lm, const CForceMoment& f1, const CMatrix3& JF, const CMatrix3& JM) {
    rep.AddVector(lf, f1.F - f0.F, JF * delta, inv_eps, 0, false);
    rep.AddVector(lm, f1.M - f0.M, JM * delta, inv_eps, 0, false);
  };
  // Rows appear in the order velocity, angular velocity, displacement, rotation.
  rows("", "", force(MovedVelo(body, delta)), Fv, Mv);
  rows("", "", force(MovedOmega(body, delta)), Fw, Mw);
  rows("", "", force(MovedDisp(body, delta)), Fu, Mu);
  rows("dfv_dr", "dfr_dr", force(TurnedRight(body, delta)), Fr, Mr);
  return rep;
}

// The checks take their random source as an argument; these wrappers pass DrawRand.
void TestContact() { PrintCheckReport(std::cout, CheckContact(DrawRand)); }
void TestStaticFriction() { PrintCheckReport(std::cout, CheckStaticFriction(DrawRand)); }
void TestKineticFriction() { PrintCheckReport(std::cout, CheckKineticFriction(DrawRand)); }
