/*
 * Evaluates closed-form energies, forces and derivatives for one plank point that presses on a
 * floor plane and rubs along it. Every public function turns p by Rini into the arm q; the
 * current-pose ones then turn q by Rdef. GetPenetrationDepth supplies d to the current contact
 * terms and to sliding friction, so a change of its sign has to be carried through their
 * derivatives. Nothing is stored between calls, and no function tests whether the point touches
 * the floor: a negative depth runs through the same formulas, so the caller decides which terms
 * apply.
 */
#include "mechanics/rigid_contact.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

CMatrix3 Spin(const CVector3D& v) { return CMatrix3::Spin(v); }
CMatrix3 Outer(const CVector3D& a, const CVector3D& b) { return CMatrix3::OuterProduct(a, b); }

// I − n·nᵀ: drops the normal part (a projector only for a unit n).
CMatrix3 TangentProjector(const CVector3D& n) { return CMatrix3::Identity() - Outer(n, n); }

// Expects q with Rini already applied; passing the plank-local p would skip the design rotation.
CVector3D CurrentPosition(const CVector3D& pos, const CVector3D& disp, const CMatrix3& Rdef,
                          const CVector3D& q) {
  return Rdef * q + pos + disp;
}

// Moment of the world force F at the offset q, increment frame.
CVector3D MomentOf(const CVector3D& q, const CMatrix3& Rdef, const CVector3D& F) {
  // The transpose brings F into the frame of q before the cross product. With identity Rdef, q =
  // (1,0,0) and F = (0,0,5) give (0,−5,0).
  return Cross(q, Rdef.MatVecTrans(F));
}

// Mθ = [q]×·([Rdefᵀ·F]× + Rdefᵀ·Fθ): the moment turns with the increment and with the force.
CMatrix3 MomentRotJacobian(const CVector3D& q, const CMatrix3& Rdef, const CVector3D& F,
                           const CMatrix3& Fr) {
  // The increment changes f' = Rdefᵀ·F by f'×θ, which is the first term. The arm q does not depend
  // on θ, so it adds none.
  return Spin(q) * (Spin(Rdef.MatVecTrans(F)) + Rdef.Trans() * Fr);
}

}  // namespace

double GetPenetrationDepth(const CVector3D& pos, const CMatrix3& Rini, const CVector3D& disp,
                           const CMatrix3& Rdef, const CVector3D& p, const CVector3D& f,
                           const CVector3D& n) {
  const CVector3D P = CurrentPosition(pos, disp, Rdef, Rini * p);
  // f may be any point of the floor plane, since only its component along n counts. With n =
  // (0,0,1), f at height 0 and P at −0.002, d is +0.002.
  return Dot(f - P, n);
}

double GetCurContactEnergy(const CVector3D& pos, const CMatrix3& Rini, const CVector3D& disp,
                           const CMatrix3& Rdef, const CVector3D& p, const CVector3D& f,
                           const CVector3D& n, double kc) {
  const double d = GetPenetrationDepth(pos, Rini, disp, Rdef, p, f, n);
  return 0.5 * kc * d * d;
}

void GetDerCur_CurContactEnergy(CVector3D& gu, CVector3D& gr, const CVector3D& pos,
                                const CMatrix3& Rini, const CVector3D& disp, const CMatrix3& Rdef,
                                const CVector3D& p, const CVector3D& f, const CVector3D& n,
                                double kc) {
  const CVector3D q = Rini * p;
  // An increment θ moves P by Rdef·(θ×q), so d falls by θ·(q×Rdefᵀ·n). That makes w the rotational
  // counterpart of n, and gr has the form of gu.
  const CVector3D w = Cross(q, Rdef.MatVecTrans(n));
  const double d = GetPenetrationDepth(pos, Rini, disp, Rdef, p, f, n);
  // kc = 1000 and d = 0.002 give −2·n; the force is minus this and so pushes the point out along
  // +n.
  gu = (-kc * d) * n;
  gr = (-kc * d) * w;
}

void GetDerCurCur_CurContactEnergy(CMatrix3& uu, CMatrix3& ur, CMatrix3& rr, const CVector3D& pos,
                                   const CMatrix3& Rini, const CVector3D& disp,
                                   const CMatrix3& Rdef, const CVector3D& p, const CVector3D& f,
                                   const CVector3D& n, double kc) {
  const CVector3D q = Rini * p;
  const CVector3D m = Rdef.MatVecTrans(n);
  const CVector3D w = Cross(q, m);
  const double d = GetPenetrationDepth(pos, Rini, disp, Rdef, p, f, n);
  // n is constant, so gu varies through d alone and neither uu nor ur has a depth term.
  uu = kc * Outer(n, n);
  ur = kc * Outer(n, w);
  // The second term comes from w itself turning: m changes by m×θ, hence w by q×(m×θ). It vanishes
  // at d = 0.
  rr = kc * Outer(w, w) - (kc * d) * (Spin(q) * Spin(m));
}

void GetDerCurIni_CurContactEnergy(CMatrix3& dgu_dx, CMatrix3& dgr_dx, CMatrix3& dgu_dphi,
                                   CMatrix3& dgr_dphi, CMatrix3& dgu_dp, CMatrix3& dgr_dp,
                                   const CVector3D& pos, const CMatrix3& Rini,
                                   const CVector3D& disp, const CMatrix3& Rdef,
                                   const CVector3D& p, const CVector3D& f, const CVector3D& n,
                                   double kc) {
  const CVector3D q = Rini * p;
  const CVector3D m = Rdef.MatVecTrans(n);
  const CVector3D w = Cross(q, m);
  const CVector3D mp = Rini.MatVecTrans(m);  // the normal in plank coordinates
  const double d = GetPenetrationDepth(pos, Rini, disp, Rdef, p, f, n);
  // A shift of pos enters P exactly as a shift of disp does, so this equals uu of
  // GetDerCurCur_CurContactEnergy, and dgr_dx is the transpose of its ur.
  dgu_dx = kc * Outer(n, n);
  dgr_dx = kc * Outer(w, n);
  dgu_dphi = kc * Outer(n, w);
  // φ turns q and leaves m alone, so w changes by (φ×q)×m = Spin(m)·Spin(q)·φ. The factors
  // therefore stand in the reverse order of those in the θ block.
  dgr_dphi = kc * Outer(w, w) - (kc * d) * (Spin(m) * Spin(q));
  dgu_dp = kc * Outer(n, mp);
  // δp moves q by Rini·δp and w by −m×(Rini·δp); with the minus sign of gr the depth term becomes
  // positive.
  dgr_dp = kc * Outer(w, mp) + (kc * d) * (Spin(m) * Rini);
}

void GetDerIni_IniContactEnergy(CVector3D& gx, CVector3D& gphi, CVector3D& gp,
                                const CVector3D& pos, const CMatrix3& Rini, const CVector3D& p,
                                const CVector3D& f, const CVector3D& n, double k) {
  const CVector3D q = Rini * p;
  // s runs along +n and is positive above the floor, opposite to d, so the gradients below carry
  // no leading minus.
  const double s = Dot(q + pos - f, n);
  gx = (k * s) * n;
  gphi = (k * s) * Cross(q, n);
  gp = (k * s) * Rini.MatVecTrans(n);
}

void GetDerIniIni_IniContactEnergy(CMatrix3& xx, CMatrix3& xr, CMatrix3& xp, CMatrix3& rx,
                                   CMatrix3& rr, CMatrix3& rp, CMatrix3& px, CMatrix3& pr,
                                   CMatrix3& pp, const CVector3D& pos, const CMatrix3& Rini,
                                   const CVector3D& p, const CVector3D& f, const CVector3D& n,
                                   double k) {
  const CVector3D q = Rini * p;
  const double s = Dot(q + pos - f, n);
  const CVector3D w0 = Cross(q, n);
  const CVector3D r0 = Rini.MatVecTrans(n);
  xx = k * Outer(n, n);
  xr = k * Outer(n, w0);
  xp = k * Outer(n, r0);
  rx = k * Outer(w0, n);
  // Only q turns with φ while n stays fixed in the world; the second term is that change of q×n.
  rr = k * Outer(w0, w0) + (k * s) * (Spin(n) * Spin(q));
  rp = k * Outer(w0, r0) - (k * s) * (Spin(n) * Rini);
  px = k * Outer(r0, n);
  // The transpose of rp, worked out separately from the turning of Riniᵀ·n, so both blocks must be
  // changed together.
  pr = k * Outer(r0, w0) + (k * s) * (Rini.Trans() * Spin(n));
  // s is linear in p, which leaves no term in k·s here.
  pp = k * Outer(r0, r0);
}

double GetStaticFrictionEnergy(const CVector3D& pos, const CMatrix3& Rini, const CVector3D& disp,
                               const CMatrix3& Rdef, const CVector3D& p, const CVector3D& a,
                               const CVector3D& n, double kf) {
  const CVector3D P = CurrentPosition(pos, disp, Rdef, Rini * p);
  const CVector3D t = TangentProjector(n) * (P - a);
  return 0.5 * kf * t.DLength();
}

void GetStaticFrictionForce(CVector3D& F, CVector3D& M, const CVector3D& pos, const CMatrix3& Rini,
                            const CVector3D& disp, const CMatrix3& Rdef, const CVector3D& p,
                            const CVector3D& a, const CVector3D& n, double kf) {
  const CVector3D q = Rini * p;
  const CVector3D P = CurrentPosition(pos, disp, Rdef, q);
  // The part of P − a along n is dropped, so the height of the anchor has no effect. With kf =
  // 100, n = (0,0,1) and P − a = (0.01,0,0.5), F is (−1,0,0).
  F = -kf * (TangentProjector(n) * (P - a));
  M = MomentOf(q, Rdef, F);
}

void GetJacobian_StaticFrictionForce(CMatrix3& Fu, CMatrix3& Fr, CMatrix3& Mu, CMatrix3& Mr,
                                     const CVector3D& pos, const CMatrix3& Rini,
                                     const CVector3D& disp, const CMatrix3& Rdef,
                                     const CVector3D& p, const CVector3D& a, const CVector3D& n,
                                     double kf) {
  const CVector3D q = Rini * p;
  const CMatrix3 Pn = TangentProjector(n);
  CVector3D F, M;
  // F is needed at the end for the part of Mr that turns an existing force; M is just a required
  // output.
  GetStaticFrictionForce(F, M, pos, Rini, disp, Rdef, p, a, n, kf);
  Fu = -kf * Pn;
  // P changes by −Rdef·Spin(q)·θ, which cancels the minus of the spring.
  Fr = kf * (Pn * Rdef * Spin(q));
  Mu = Spin(q) * Rdef.Trans() * Fu;
  Mr = MomentRotJacobian(q, Rdef, F, Fr);
}

void GetSensitivity_StaticFrictionForce_FixAnchor(CMatrix3& Fx, CMatrix3& Mx, CMatrix3& Fphi,
                                                  CMatrix3& Mphi, CMatrix3& Fp, CMatrix3& Mp,
                                                  const CVector3D& pos, const CMatrix3& Rini,
                                                  const CVector3D& disp, const CMatrix3& Rdef,
                                                  const CVector3D& p, const CVector3D& a,
                                                  const CVector3D& n, double kf) {
  const CVector3D q = Rini * p;
  const CMatrix3 Pn = TangentProjector(n);
  const CMatrix3 RdefT = Rdef.Trans();
  CVector3D F, M;
  GetStaticFrictionForce(F, M, pos, Rini, disp, Rdef, p, a, n, kf);
  const CMatrix3 SF = Spin(RdefT * F);
  Fx = -kf * Pn;
  Mx = Spin(q) * RdefT * Fx;
  Fphi = kf * (Pn * Rdef * Spin(q));
  // The first term is the moved arm, (φ×q)×f' = Spin(f')·Spin(q)·φ, and the second the changed
  // force. Mr of the pose Jacobian differs because there Rdef turns and q stays.
  Mphi = SF * Spin(q) + Spin(q) * RdefT * Fphi;
  Fp = -kf * (Pn * Rdef * Rini);
  // δp moves the arm by Rini·δp, and (Rini·δp)×f' = −Spin(f')·Rini·δp gives the minus.
  Mp = Spin(q) * RdefT * Fp - SF * Rini;
}

void GetSensitivity_StaticFrictionForce_InitialAnchor(CMatrix3& Fx, CMatrix3& Mx, CMatrix3& Fphi,
                                                      CMatrix3& Mphi, CMatrix3& Fp, CMatrix3& Mp,
                                                      const CVector3D& /*pos*/,
                                                      const CMatrix3& Rini, const CVector3D& disp,
                                                      const CMatrix3& Rdef, const CVector3D& p,
                                                      const CVector3D& n, double kf) {
  const CVector3D q = Rini * p;
  const CMatrix3 Pn = TangentProjector(n);
  const CMatrix3 RdefT = Rdef.Trans();
  // Subtracting the identity removes the anchor's own motion with q. At Rdef = I, Rrel is zero,
  // and turning or resizing the design leaves the force unchanged.
  const CMatrix3 Rrel = Rdef - CMatrix3::Identity();
  // The spring reaches from the design position q + pos to the current one.
  const CVector3D F0 = -kf * (Pn * (Rrel * q + disp));
  const CMatrix3 SF = Spin(RdefT * F0);
  // pos cancels between the point and its anchor, so a shift of the design changes nothing.
  Fx.SetZero();
  Mx.SetZero();
  Fphi = kf * (Pn * Rrel * Spin(q));
  Mphi = SF * Spin(q) + Spin(q) * RdefT * Fphi;
  Fp = -kf * (Pn * Rrel * Rini);
  Mp = Spin(q) * RdefT * Fp - SF * Rini;
}

void GetKineticFrictionForce(CVector3D& F, CVector3D& M, const CVector3D& pos,
                             const CMatrix3& Rini, const CVector3D& disp, const CMatrix3& Rdef,
                             const CVector3D& velo, const CVector3D& omega, const CVector3D& p,
                             const CVector3D& f, const CVector3D& n, double kc, double /*kf*/,
                             double mu_k) {
  const CVector3D q = Rini * p;
  // omega is crossed with q in the increment frame, and Rdef then takes the result to the world.
  const CVector3D vP = velo + Rdef * Cross(omega, q);
  CVector3D t = TangentProjector(n) * vP;
  // Normalising makes the friction independent of the speed: mu_k = 0.5, kc = 1000 and d = 0.002
  // give 1 N however fast the point slides.
  t.SetNormalizedVector();
  const double d = GetPenetrationDepth(pos, Rini, disp, Rdef, p, f, n);
  F = (-mu_k * kc * d) * t;
  M = MomentOf(q, Rdef, F);
}

void GetJacobian_KineticFrictionForce(CMatrix3& Fv, CMatrix3& Fw, CMatrix3& Mv, CMatrix3& Mw,
                                      CMatrix3& Fu, CMatrix3& Fr, CMatrix3& Mu, CMatrix3& Mr,
                                      const CVector3D& pos, const CMatrix3& Rini,
                                      const CVector3D& disp, const CMatrix3& Rdef,
                                      const CVector3D& velo, const CVector3D& omega,
                                      const CVector3D& p, const CVector3D& f, const CVector3D& n,
                                      double kc, double kf, double mu_k) {
  const CVector3D q = Rini * p;
  const CMatrix3 Pn = TangentProjector(n);
  const CMatrix3 RdefT = Rdef.Trans();
  const CVector3D oq = Cross(omega, q);
  const CVector3D vt = Pn * (velo + Rdef * oq);
  const double speed = vt.Length();
  const CVector3D t = (1.0 / speed) * vt;
  const double d = GetPenetrationDepth(pos, Rini, disp, Rdef, p, f, n);
  const double beta = mu_k * kc * d / speed;
  CVector3D F, M;
  GetKineticFrictionForce(F, M, pos, Rini, disp, Rdef, velo, omega, p, f, n, kc, kf, mu_k);
  // A velocity change along t alters only the speed, so I − t·tᵀ removes it; a change across t
  // turns the force. The division by speed in beta makes this block grow without bound as sliding
  // stops.
  Fv = -beta * ((CMatrix3::Identity() - Outer(t, t)) * Pn);
  Fw = -1.0 * (Fv * Rdef * Spin(q));
  Mv = Spin(q) * RdefT * Fv;
  Mw = Spin(q) * RdefT * Fw;
  // Moving along +n lowers d and so weakens a force that points along −t, hence the plus sign.
  Fu = (mu_k * kc) * Outer(t, n);
  // The first part is the change of depth with the rotation, the second the change of sliding
  // direction as Rdef turns omega×q.
  Fr = (mu_k * kc) * Outer(t, Cross(q, RdefT * n)) - Fv * Rdef * Spin(oq);
  Mu = Spin(q) * RdefT * Fu;
  Mr = MomentRotJacobian(q, Rdef, F, Fr);
}
