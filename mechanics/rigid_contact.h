// Floor contact and friction at one point of a plank.
//
// Pose: q = Rini·p, P = Rdef·q + pos + disp (world), m = Rdefᵀ·n, depth d = (f − P)·n,
// Pn = I − n·nᵀ. Current-state variables: translation u (disp += δu) and the right
// increment θ (Rdef ← Rdef·Rot(θ)); design variables: centre x (pos += δx), the left
// increment φ (Rini ← Rot(φ)·Rini) and the plank-local point p. A block J holds
// J[i][j] = ∂aᵢ/∂bⱼ; rotational blocks are the change of the quantity re-evaluated at the
// incremented pose and are not symmetrised. Moments are about the plank's current centre,
// increment frame: M = q × (Rdefᵀ·F). Outputs come first and are overwritten completely.
#ifndef MECHANICS_RIGID_CONTACT_H
#define MECHANICS_RIGID_CONTACT_H

#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

// Penetration depth d = (f − P)·n of the point, positive below the floor (m).
double GetPenetrationDepth(const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                           const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                           const Com::CVector3D& p, const Com::CVector3D& f, const Com::CVector3D& n);

// Penalty contact energy ½·kc·d², on both sides of the floor (J).
double GetCurContactEnergy(const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                           const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                           const Com::CVector3D& p, const Com::CVector3D& f, const Com::CVector3D& n,
                           double kc);

// Gradient of the contact energy: gu by translation (world), gθ by the right increment.
void GetDerCur_CurContactEnergy(Com::CVector3D& gu, Com::CVector3D& gr,
                                const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                                const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                                const Com::CVector3D& p, const Com::CVector3D& f,
                                const Com::CVector3D& n, double kc);

// Derivatives of (gu, gθ) by (u, θ): Huu, Huθ = ∂gu/∂θ, Hθθ = ∂gθ/∂θ (∂gθ/∂u is Huθᵀ).
void GetDerCurCur_CurContactEnergy(Com::CMatrix3& uu, Com::CMatrix3& ur, Com::CMatrix3& rr,
                                   const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                                   const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                                   const Com::CVector3D& p, const Com::CVector3D& f,
                                   const Com::CVector3D& n, double kc);

// Derivatives of (gu, gθ) by the design: ∂gu/∂x, ∂gθ/∂x, ∂gu/∂φ, ∂gθ/∂φ, ∂gu/∂p, ∂gθ/∂p.
void GetDerCurIni_CurContactEnergy(Com::CMatrix3& dgu_dx, Com::CMatrix3& dgr_dx,
                                   Com::CMatrix3& dgu_dphi, Com::CMatrix3& dgr_dphi,
                                   Com::CMatrix3& dgu_dp, Com::CMatrix3& dgr_dp,
                                   const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                                   const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                                   const Com::CVector3D& p, const Com::CVector3D& f,
                                   const Com::CVector3D& n, double kc);

// Gradient of the design-pose energy ½·k·s², s = (Rini·p + pos − f)·n: by x, φ and p.
void GetDerIni_IniContactEnergy(Com::CVector3D& gx, Com::CVector3D& gphi, Com::CVector3D& gp,
                                const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                                const Com::CVector3D& p, const Com::CVector3D& f,
                                const Com::CVector3D& n, double k);

// Derivatives of (gx, gφ, gp) by (x, φ, p), row by row: xx, xφ, xp, φx, φφ, φp, px, pφ, pp.
void GetDerIniIni_IniContactEnergy(Com::CMatrix3& xx, Com::CMatrix3& xr, Com::CMatrix3& xp,
                                   Com::CMatrix3& rx, Com::CMatrix3& rr, Com::CMatrix3& rp,
                                   Com::CMatrix3& px, Com::CMatrix3& pr, Com::CMatrix3& pp,
                                   const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                                   const Com::CVector3D& p, const Com::CVector3D& f,
                                   const Com::CVector3D& n, double k);

// Friction-spring energy ½·kf·|Pn·(P − a)|² towards the anchor a (J).
double GetStaticFrictionEnergy(const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                               const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                               const Com::CVector3D& p, const Com::CVector3D& a,
                               const Com::CVector3D& n, double kf);

// Friction-spring force F (world, N) and its moment M (increment frame, N·m).
void GetStaticFrictionForce(Com::CVector3D& F, Com::CVector3D& M,
                            const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                            const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                            const Com::CVector3D& p, const Com::CVector3D& a,
                            const Com::CVector3D& n, double kf);

// Derivatives of the friction-spring (F, M) by (u, θ): Fu, Fθ, Mu, Mθ.
void GetJacobian_StaticFrictionForce(Com::CMatrix3& Fu, Com::CMatrix3& Fr,
                                     Com::CMatrix3& Mu, Com::CMatrix3& Mr,
                                     const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                                     const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                                     const Com::CVector3D& p, const Com::CVector3D& a,
                                     const Com::CVector3D& n, double kf);

// Derivatives of the friction-spring (F, M) by the design (x, φ, p), anchor fixed in the world.
void GetSensitivity_StaticFrictionForce_FixAnchor(Com::CMatrix3& Fx, Com::CMatrix3& Mx,
                                                  Com::CMatrix3& Fphi, Com::CMatrix3& Mphi,
                                                  Com::CMatrix3& Fp, Com::CMatrix3& Mp,
                                                  const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                                                  const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                                                  const Com::CVector3D& p, const Com::CVector3D& a,
                                                  const Com::CVector3D& n, double kf);

// The same with the anchor at the point's design position Rini·p + pos, moving with the design.
void GetSensitivity_StaticFrictionForce_InitialAnchor(Com::CMatrix3& Fx, Com::CMatrix3& Mx,
                                                      Com::CMatrix3& Fphi, Com::CMatrix3& Mphi,
                                                      Com::CMatrix3& Fp, Com::CMatrix3& Mp,
                                                      const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                                                      const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                                                      const Com::CVector3D& p, const Com::CVector3D& n,
                                                      double kf);

// Sliding friction F = −μk·kc·d·t against the tangential velocity t (world, N) and its moment;
// kf does not enter. Needs a nonzero tangential speed.
void GetKineticFrictionForce(Com::CVector3D& F, Com::CVector3D& M,
                             const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                             const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                             const Com::CVector3D& velo, const Com::CVector3D& omega,
                             const Com::CVector3D& p, const Com::CVector3D& f, const Com::CVector3D& n,
                             double kc, double kf, double mu_k);

// Derivatives of the sliding (F, M) by the velocities (v, ω) and the pose (u, θ):
// Fv, Fω, Mv, Mω, Fu, Fθ, Mu, Mθ.
void GetJacobian_KineticFrictionForce(Com::CMatrix3& Fv, Com::CMatrix3& Fw,
                                      Com::CMatrix3& Mv, Com::CMatrix3& Mw,
                                      Com::CMatrix3& Fu, Com::CMatrix3& Fr,
                                      Com::CMatrix3& Mu, Com::CMatrix3& Mr,
                                      const Com::CVector3D& pos, const Com::CMatrix3& Rini,
                                      const Com::CVector3D& disp, const Com::CMatrix3& Rdef,
                                      const Com::CVector3D& velo, const Com::CVector3D& omega,
                                      const Com::CVector3D& p, const Com::CVector3D& f,
                                      const Com::CVector3D& n, double kc, double kf, double mu_k);

#endif
