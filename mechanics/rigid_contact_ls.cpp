/*
 * Assembles the inertia, floor-contact, friction and point-load equations of planks into a block
 * matrix and a residual, and differentiates contact by the design. The corner kernels give a force
 * with its pose derivatives; static assembly adds these unscaled, backward Euler weights them with
 * powers of dt, and in both the matrix receives minus the derivative of what the residual
 * receives. Friction keeps its memory in CFrictionPoint: the dynamic assembly writes depth and
 * state, and Update_FrictionalContact later reads them to place or drag the anchor, so it has to
 * run after the assembly. The normal n is taken to have unit length.
 */
#include "mechanics/rigid_contact_ls.h"

#include <cassert>
#include <cmath>

#include "mechanics/furniture_utility.h"
#include "mechanics/rigid_contact.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

// Sliding friction needs a direction; below this tangential speed a corner gets none.
const double kMinSlidingSpeed = 1.0e-10;
// A corner faster than this (m/s) slides whatever the spring demands.
const double kMaxStickingSpeed = 1.0;

// The pose of one plank as the corner kernels take it.
struct CPose {
  // Both rotation vectors are turned into matrices once here, so the kernels called for one plank
  // share the same pose. The members are copies and do not follow later changes of ini or def.
  CPose(const CCorpel_Ini& ini, const CCorpel_Def& def) : pos(ini.pos), disp(def.disp) {
    Rini.SetRotMatrix_CRV(ini.crv);
    Rdef.SetRotMatrix_CRV(def.crv);
  }
  CVector3D pos;
  CMatrix3 Rini;
  CVector3D disp;
  CMatrix3 Rdef;
};

// A generalised force (F rows 0–2, M rows 3–5) and its derivatives by the pose (u, θ).
struct CForceTerm {
  CVector3D F, M;
  CMatrix3 Fu, Fr, Mu, Mr;
};

// The contact energy as a force: minus its gradient and minus its blocks.
CForceTerm ContactTerm(const CPose& s, const CVector3D& p, const CVector3D& f, const CVector3D& n, double kc) {
  CForceTerm t;
  CVector3D gu, gr;
  CMatrix3 uu, ur, rr;
  GetDerCur_CurContactEnergy(gu, gr, s.pos, s.Rini, s.disp, s.Rdef, p, f, n, kc);
  GetDerCurCur_CurContactEnergy(uu, ur, rr, s.pos, s.Rini, s.disp, s.Rdef, p, f, n, kc);
  t.F = -1.0 * gu;
  t.M = -1.0 * gr;
  t.Fu = -1.0 * uu;
  t.Fr = -1.0 * ur;
  // The force comes from an energy, so the mixed block ∂M/∂u is the transpose of ∂F/∂θ and needs
  // no kernel of its own.
  t.Mu = -1.0 * ur.Trans();
  t.Mr = -1.0 * rr;
  return t;
}

// The friction spring from the corner to its anchor.
CForceTerm SpringTerm(const CPose& s, const CVector3D& p, const CVector3D& anchor, const CVector3D& n, double kf) {
  CForceTerm t;
  GetStaticFrictionForce(t.F, t.M, s.pos, s.Rini, s.disp, s.Rdef, p, anchor, n, kf);
  GetJacobian_StaticFrictionForce(t.Fu, t.Fr, t.Mu, t.Mr, s.pos, s.Rini, s.disp, s.Rdef, p, anchor, n, kf);
  return t;
}

// Minus the pose derivatives of a term, scaled, into the plank's diagonal block: its four
// quadrants in one merge. Each entry takes the value AddMatrix would give it; the zeros of the
// other quadrants that four merges would add change no entry of a matrix that was zeroed and only
// summed into, since such an entry never holds −0 (the only value that adding +0 changes).
void AddTermMatrix(MatVec::CMatDia_BlkCrs& mat, unsigned int irb, const CForceTerm& t, double scale) {
  // Three translations and three rotations per plank; the 36 values below fit no other block size.
  assert(mat.LenBlkCol(irb) == 6 && mat.LenBlkRow(irb) == 6);
  const CMatrix3* const quadrant[2][2] = {{&t.Fu, &t.Fr}, {&t.Mu, &t.Mr}};
  double blk[36];
  for (unsigned int qr = 0; qr < 2; ++qr) {
    for (unsigned int qc = 0; qc < 2; ++qc) {
      const CMatrix3& m = *quadrant[qr][qc];
      for (unsigned int i = 0; i < 3; ++i) {
        // Rows 0–2 are force and 3–5 moment, columns 0–2 translation and 3–5 rotation. For qr = 1,
        // qc = 0, i = 2, k = 1 the index is 5·6 + 1 = 31, an entry of Mu. Adding 0.0 turns a −0
        // product into +0.
        for (unsigned int k = 0; k < 3; ++k) blk[(3 * qr + i) * 6 + 3 * qc + k] = 0.0 + -scale * m.mat[i * 3 + k];
      }
    }
  }
  mat.Mearge(1, &irb, 1, &irb, 36, blk);
}

// Residual and matrix are filled from the same term with opposite signs, so solving mat·x = res is
// one Newton step towards zero total force.
void AddStaticTerm(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res, unsigned int irb, const CForceTerm& t) {
  AddVector(res, irb, 0, t.F, 1.0);
  AddVector(res, irb, 3, t.M, 1.0);
  AddTermMatrix(mat, irb, t, 1.0);
}

// A pose-dependent force taken at the end of the step: dt·(F + dt·(dF/dpose · velocities)).
void AddBackwardEulerTerm(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res, unsigned int irb, double dt,
                          const CCorpel_Def& def, const CForceTerm& t) {
  // The product with the velocities predicts the force after the body has moved on for dt. For a
  // scalar force 10 with derivative −100, velocity 1 and dt 0.1 it is 10 − 10 = 0, so the residual
  // receives nothing.
  AddVector(res, irb, 0, t.F + dt * (t.Fu * def.velo + t.Fr * def.omega), dt);
  AddVector(res, irb, 3, t.M + dt * (t.Mu * def.velo + t.Mr * def.omega), dt);
  // A velocity change x moves the pose by dt·x, and the force acts for dt, hence the square. The
  // same scalar example puts +1 on the diagonal, since AddTermMatrix flips the sign.
  AddTermMatrix(mat, irb, t, dt * dt);
}

// Tangential velocity of the plank point q = Rini·p, world.
CVector3D TangentialVelocity(const CMatrix3& Rdef, const CVector3D& velo, const CVector3D& omega,
                             const CVector3D& q, const CVector3D& n) {
  const CVector3D vP = velo + Rdef * Cross(omega, q);
  // Removes the normal part exactly as the tangent projector of the kernels does, so the speed
  // tested here is the one they divide by.
  return vP - Dot(vP, n) * n;
}

// a = Rini·p and f' = Rdefᵀ·force of a point load.
struct CLoadArm {
  // The force stays fixed in the world while the plank turns under it. Its moment in the increment
  // frame therefore varies with θ, and Stiffness supplies minus that derivative.
  CLoadArm(const CCorpel_Ini& ini, const CCorpel_Def& def, const CVector3D& pos_local, const CVector3D& force) {
    const CPose s(ini, def);
    a = s.Rini * pos_local;
    f_inc = s.Rdef.MatVecTrans(force);
  }
  // −d(a × Rot(θ)ᵀ·f')/dθ at θ = 0.
  CMatrix3 Stiffness() const { return -1.0 * (CMatrix3::Spin(a) * CMatrix3::Spin(f_inc)); }
  CVector3D a, f_inc;
};

}  // namespace

// One step of free motion with the velocity change as unknown: mass times change equals dt times
// force. With dt = 0.01 and gravity −9.8 along an axis, that component changes by −0.098 whatever
// the mass.
void AddLinearSystem_RigidBody_BackwardEular(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res, unsigned int irb,
                                             const CCorpel_Ini& ini, const CCorpel_Def& def, double dt,
                                             const CVector3D& gravity, bool /*is_first_iter*/) {
  const CVector3D& w = def.omega;
  // The inertia is treated as diagonal along the axes in which omega is given, so no rotation
  // matrix is needed.
  const CVector3D Iw(ini.inertia[0] * w.x, ini.inertia[1] * w.y, ini.inertia[2] * w.z);
  // Taken at the present omega and not differentiated in the matrix. It vanishes for spin about a
  // single axis; inertia (1,2,3) with omega (1,1,0) gives Iw = (1,2,0) and gyro = (0,0,1).
  const CVector3D gyro = Cross(w, Iw);
  const double val[6] = {dt * ini.mass * gravity.x, dt * ini.mass * gravity.y, dt * ini.mass * gravity.z,
                         -dt * gyro.x, -dt * gyro.y, -dt * gyro.z};
  AddVector(res, irb, 0, 6, val, 1.0);
  CMatrix3 I;
  // Only the diagonal is written, so this relies on a default-constructed CMatrix3 being zero.
  I.mat[0] = ini.inertia[0];
  I.mat[4] = ini.inertia[1];
  I.mat[8] = ini.inertia[2];
  AddMatrix(mat, irb, 0, irb, 0, CMatrix3::Identity(), ini.mass, true);
  AddMatrix(mat, irb, 3, irb, 3, I, 1.0, true);
}

// The step is solved with one linear solve, so a second iteration is a caller error. The cast
// picks the overload that works on the deformation part of the body.
void UpdateSolution_RigidBody_BackwardEular(CRigidBody3D& rb, const double* x, double dt, bool is_first_iter) {
  assert(is_first_iter);
  UpdateSolution_BackwardEular(static_cast<CCorpel_Def&>(rb), x, dt, is_first_iter);
}

// Adds contact and spring without looking at depth, state or a friction limit. A point above the
// floor would be pulled down to it and the spring may exceed what friction could hold, so the
// caller has to choose the points.
void AddLinSys_FrictionalContact_Penalty_Static_Contact(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res,
                                                        unsigned int irb, const CCorpel_Ini& ini,
                                                        const CCorpel_Def& def, const CVector3D& p,
                                                        const CVector3D& f, const CVector3D& n, double kc,
                                                        double kf, const CFrictionPoint& cp) {
  const CPose s(ini, def);
  AddStaticTerm(mat, res, irb, ContactTerm(s, p, f, n, kc));
  AddStaticTerm(mat, res, irb, SpringTerm(s, p, cp.anchor, n, kf));
}

// Classifies the point from the pose and velocity passed in and adds the forces of that class:
// state 0 is off the floor, 1 sticking on the spring, 2 sliding. It leaves the anchor alone;
// moving it is left to Update_FrictionalContact.
void AddLinSys_FrictionalContact_Penalty_NonStatic_BackwardEular(MatVec::CMatDia_BlkCrs& mat,
                                                                 MatVec::CVector_Blk& res, unsigned int irb,
                                                                 const CCorpel_Ini& ini, const CCorpel_Def& def,
                                                                 const CVector3D& p, double dt, const CVector3D& f,
                                                                 const CVector3D& n, double kc, double kf,
                                                                 double mu_s, double mu_k, CFrictionPoint& cp) {
  const CPose s(ini, def);
  const double d = GetPenetrationDepth(s.pos, s.Rini, s.disp, s.Rdef, p, f, n);
  // Stored before the early return, because the later update recognises a first touch by a
  // negative depth left here.
  cp.depth = d;
  // A depth of exactly zero counts as contact. It cannot stick, as the friction limit is then zero
  // and the comparison below is strict.
  if (d < 0) {
    cp.state = 0;
    return;
  }
  AddBackwardEulerTerm(mat, res, irb, dt, def, ContactTerm(s, p, f, n, kc));

  const CVector3D q = s.Rini * p;
  const CVector3D P = s.Rdef * q + s.pos + s.disp;
  // Stretch of the spring along the floor only; the anchor's height above or below the point must
  // not count as friction.
  const CVector3D ta = (P - cp.anchor) - Dot(P - cp.anchor, n) * n;
  const double speed = TangentialVelocity(s.Rdef, def.velo, def.omega, q, n).Length();
  // Sticking needs the spring force to stay under mu_s times the normal force. With kc = 1e5, d =
  // 0.001 and mu_s = 0.5 the limit is 50; at kf = 1e4 a stretch of 0.004 asks for 40 and sticks,
  // while 0.006 asks for 60 and slides.
  if (kc * d * mu_s > kf * ta.Length() && speed < kMaxStickingSpeed) {
    cp.state = 1;
    AddBackwardEulerTerm(mat, res, irb, dt, def, SpringTerm(s, p, cp.anchor, n, kf));
    return;
  }
  cp.state = 2;
  // The kernels below divide by the speed. The point keeps state 2 and its contact force but gets
  // no friction; written as a negation, the test also stops a NaN speed.
  if (!(speed > kMinSlidingSpeed)) return;
  CForceTerm t;
  CMatrix3 Fv, Fw, Mv, Mw;
  GetKineticFrictionForce(t.F, t.M, s.pos, s.Rini, s.disp, s.Rdef, def.velo, def.omega, p, f, n, kc, kf, mu_k);
  GetJacobian_KineticFrictionForce(Fv, Fw, Mv, Mw, t.Fu, t.Fr, t.Mu, t.Mr, s.pos, s.Rini, s.disp, s.Rdef, def.velo,
                                   def.omega, p, f, n, kc, kf, mu_k);
  AddBackwardEulerTerm(mat, res, irb, dt, def, t);
  // Sliding friction also depends on the velocity directly. A velocity change acts on it without
  // first passing through the pose, so these blocks take one factor dt where the pose blocks take
  // two. The residual needs no extra part, as the force was evaluated at the present velocity.
  AddMatrix(mat, irb, 0, irb, 0, Fv, -dt, true);
  AddMatrix(mat, irb, 0, irb, 3, Fw, -dt, true);
  AddMatrix(mat, irb, 3, irb, 0, Mv, -dt, true);
  AddMatrix(mat, irb, 3, irb, 3, Mw, -dt, true);
}

// Uses the same terms as the sticking branch above, but with no test and no change to cp, so
// contact with a holding spring is assumed from the start.
void AddLinSys_FrictionalContact_Penalty_NonStatic_BackwardEular_Contact(
    MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res, unsigned int irb, const CCorpel_Ini& ini,
    const CCorpel_Def& def, const CVector3D& p, double dt, const CVector3D& f, const CVector3D& n, double kc,
    double kf, const CFrictionPoint& cp) {
  const CPose s(ini, def);
  AddBackwardEulerTerm(mat, res, irb, dt, def, ContactTerm(s, p, f, n, kc));
  AddBackwardEulerTerm(mat, res, irb, dt, def, SpringTerm(s, p, cp.anchor, n, kf));
}

// Adds the matrix part of the static contact for all corners at once, without a residual. The
// contact flag alone picks the corners; depth and state are not consulted.
void AddMatrix_StaticContact(MatVec::CMatDia_BlkCrs& mat, unsigned int irb, const CCorpel_Ini& ini,
                             const CCorpel_Def& def, const CVector3D& f, const CVector3D& n, double kc, double kf,
                             const CContactPoints_RigidBody3D& fp) {
  const CPose s(ini, def);
  for (unsigned int icp = 0; icp < 4; ++icp) {
    const CFrictionPoint& cp = fp.aCP[icp];
    if (!cp.contact) continue;
    const CVector3D p = fp.GetPosContactPoint(icp, ini.len[0], ini.len[1], ini.len[2]);
    AddTermMatrix(mat, irb, ContactTerm(s, p, f, n, kc), 1.0);
    AddTermMatrix(mat, irb, SpringTerm(s, p, cp.anchor, n, kf), 1.0);
  }
}

// Residual part alone, accumulated per plank as a pair of world force and increment-frame moment.
// Pose matrices are passed in ready-made, so a caller looping over corners converts the rotation
// vectors once.
void AddResidual_StaticContact(const CVector3D& pos, const CMatrix3& Rini, const CVector3D& disp,
                               const CMatrix3& Rdef, const CVector3D& p, unsigned int irb,
                               std::vector<std::pair<CVector3D, CVector3D> >& aPlank, const CVector3D& f,
                               const CVector3D& n, double kc, double kf, const CFrictionPoint& cp) {
  assert(irb < aPlank.size());
  // Off the floor neither contact nor friction acts; a depth of zero passes but adds no contact
  // force.
  if (GetPenetrationDepth(pos, Rini, disp, Rdef, p, f, n) < 0) return;
  CVector3D gu, gr;
  GetDerCur_CurContactEnergy(gu, gr, pos, Rini, disp, Rdef, p, f, n, kc);
  // The force is minus the energy gradient, whereas the spring kernel below returns a force
  // already, hence the two signs.
  aPlank[irb].first -= gu;
  aPlank[irb].second -= gr;
  // Only a sticking corner is held by its spring; in any other state the anchor pulls on nothing.
  if (cp.state != 1) return;
  CVector3D F, M;
  GetStaticFrictionForce(F, M, pos, Rini, disp, Rdef, p, cp.anchor, n, kf);
  aPlank[irb].first += F;
  aPlank[irb].second += M;
}

// Moves the anchors of the four corners to match the pose and velocities in def. Call it after the
// pose has been updated, while depth and state still hold what the assembly found before the step.
void UpdateContact_RigidBody(const CCorpel_Ini& ini, const CCorpel_Def& def, const CVector3D& f, const CVector3D& n,
                             double kc, double kf, double mu_s, double mu_k, CContactPoints_RigidBody3D& fp) {
  const CPose s(ini, def);
  for (unsigned int icp = 0; icp < 4; ++icp) {
    const CVector3D p = fp.GetPosContactPoint(icp, ini.len[0], ini.len[1], ini.len[2]);
    Update_FrictionalContact(s.pos, s.Rini, s.disp, s.Rdef, def.velo, def.omega, p, f, n, kc, kf, mu_s, mu_k,
                             fp.aCP[icp]);
  }
}

void Update_FrictionalContact(const CVector3D& pos, const CMatrix3& Rini, const CVector3D& disp,
                              const CMatrix3& Rdef, const CVector3D& velo, const CVector3D& omega,
                              const CVector3D& p, const CVector3D& f, const CVector3D& n, double kc, double kf,
                              double /*mu_s*/, double mu_k, CFrictionPoint& cp) {
  // The trailing distance divides by the spring stiffness.
  assert(kf > 0);
  const CVector3D q = Rini * p;
  const CVector3D P = Rdef * q + pos + disp;
  const double d = Dot(f - P, n);
  // A point that has left the floor keeps its old anchor; the next touch replaces it through the
  // branch below.
  if (d < 0) return;
  // The stored depth was negative and the present one is not, so the point has just landed. P +
  // d·n is its projection onto the floor: at height −0.002 with n = (0,0,1) the anchor gets height
  // 0, and the spring starts unstretched.
  if (cp.depth < 0) {
    cp.anchor = P + d * n;
    return;
  }
  // A sticking anchor must stay put, or the spring would lose the stretch that holds the plank.
  if (cp.state != 2) return;
  const CVector3D vt = TangentialVelocity(Rdef, velo, omega, q, n);
  const double speed = vt.Length();
  // Without a sliding direction there is nowhere to drag the anchor: it stays.
  if (!(speed >= kMinSlidingSpeed)) return;
  // Drags the anchor behind the motion by the stretch at which the spring equals the sliding
  // friction. With kc = 1e5, d = 0.001, mu_k = 0.4 and kf = 1e4 it trails by 0.004, a spring force
  // of 40. If mu_s is larger than mu_k, this lies under the sticking limit at the same depth, so a
  // slowed point can stick again.
  const CVector3D anchor = P - (kc * d * mu_k / kf / speed) * vt;
  // Coefficients so large that the trailing distance overflows leave the anchor where it was.
  if (std::isfinite(anchor.x) && std::isfinite(anchor.y) && std::isfinite(anchor.z)) cp.anchor = anchor;
}

// A load fixed in the world, applied at a plank-local point. It moves with the plank, so the
// moment and its rotation stiffness depend on the pose, while the force row is the same in every
// pose.
void AddLinearSystem_ExternalForce_Static(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res, unsigned int irb,
                                          const CCorpel_Ini& ini, const CCorpel_Def& def,
                                          const CVector3D& pos_local, const CVector3D& force) {
  const CLoadArm arm(ini, def, pos_local, force);
  AddVector(res, irb, 0, force, 1.0);
  AddVector(res, irb, 3, Cross(arm.a, arm.f_inc), 1.0);
  AddMatrix(mat, irb, 3, irb, 3, arm.Stiffness(), 1.0, true);
}

// As the static version, with the load turned into an impulse by dt and the stiffness weighted by
// dt², the same weights as the contact terms.
void AddLinearSystem_ExternalForce_BackwardEular(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res,
                                                 unsigned int irb, const CCorpel_Ini& ini, const CCorpel_Def& def,
                                                 double dt, bool /*is_first_iter*/, const CVector3D& pos_local,
                                                 const CVector3D& force) {
  const CLoadArm arm(ini, def, pos_local, force);
  AddVector(res, irb, 0, force, dt);
  AddVector(res, irb, 3, Cross(arm.a, arm.f_inc), dt);
  AddMatrix(mat, irb, 3, irb, 3, arm.Stiffness(), dt * dt, true);
}

// Matrix half of AddLinearSystem_ExternalForce_Static. AddResidual_ExternalForce_Static is the
// other half, and the two must stay consistent with it.
void AddMatrix_ExternalForce_Static(MatVec::CMatDia_BlkCrs& mat, unsigned int irb, const CCorpel_Ini& ini,
                                    const CCorpel_Def& def, const CVector3D& pos_local, const CVector3D& force) {
  AddMatrix(mat, irb, 3, irb, 3, CLoadArm(ini, def, pos_local, force).Stiffness(), 1.0, true);
}

void AddResidual_ExternalForce_Static(CVector3D& res_force, CVector3D& res_moment, const CCorpel_Ini& ini,
                                      const CCorpel_Def& def, const CVector3D& pos_local, const CVector3D& force) {
  const CLoadArm arm(ini, def, pos_local, force);
  res_force += force;
  res_moment += Cross(arm.a, arm.f_inc);
}

// ---------------------------------------------------------------------------------------------
// Design sensitivity of plank points and of the floor-contact terms.

namespace {

CMatrix3 RotCRV(const double crv[3]) {
  CMatrix3 m;
  m.SetRotMatrix_CRV(crv);
  return m;
}

// Equals CornerParamMatrix times the lengths: an entry −1 with length 0.8 gives −0.4. If one
// formula changes the other must follow, or length sensitivities no longer match the corner.
CVector3D CornerPoint(const CCorpel_Ini& ini, unsigned int icorner) {
  assert(icorner < 4);
  const double(&c)[3] = CContactPoints_RigidBody3D::corner[icorner];
  return CVector3D(0.5 * ini.len[0] * c[0], 0.5 * ini.len[1] * c[1], 0.5 * ini.len[2] * c[2]);
}

// Derivative of the corner position by the three plank lengths. Each length moves only its own
// axis, so the matrix is diagonal, and the remaining entries rely on a default-constructed
// CMatrix3 being zero.
CMatrix3 CornerParamMatrix(unsigned int icorner) {
  assert(icorner < 4);
  const double(&c)[3] = CContactPoints_RigidBody3D::corner[icorner];
  CMatrix3 M;
  M.mat[0] = 0.5 * c[0];
  M.mat[4] = 0.5 * c[1];
  M.mat[8] = 0.5 * c[2];
  return M;
}

bool IsPlankParam(PARAM_TYPE type) {
  return type == PARAM_PLANK_POS || type == PARAM_PLANK_ROT || type == PARAM_PLANK_LEN;
}

}  // namespace

CMatrix3 CContactPoints_RigidBody3D::GetSensMat_ContPointParam(unsigned int icorner) const {
  return CornerParamMatrix(icorner);
}

// Differentiates the design position Rini·p + pos by pos, by a left rotation increment and by
// parameters that move p through M.
void GetSensitivityInitialPointOnRigidBody(CMatrix3& dPos, CMatrix3& dRot, CMatrix3& dPar, const CCorpel_Ini& ini,
                                           const CVector3D& p, const CMatrix3& M) {
  const CMatrix3 Rini = RotCRV(ini.crv);
  dPos = CMatrix3::Identity();
  // The point moves by φ×q = −q×φ, hence the minus in front of the spin matrix.
  dRot = -1.0 * CMatrix3::Spin(Rini * p);
  dPar = Rini * M;
}

void GetSensitivityInitialPointOnRigidBody(const CCorpel_Ini& ini, unsigned int icorner,
                                           const CContactPoints_RigidBody3D& /*cp*/, CMatrix3& dPos,
                                           CMatrix3& dRot, CMatrix3& dPar) {
  GetSensitivityInitialPointOnRigidBody(dPos, dRot, dPar, ini, CornerPoint(ini, icorner),
                                        CornerParamMatrix(icorner));
}

CVector3D GetSensitivityCurrentPointOnRigidBody(const CVector3D& dpos, const CVector3D& drot, const CVector3D& dpar,
                                                const CVector3D& ddisp, const CVector3D& ddrot,
                                                const CCorpel_Ini& ini, const CCorpel_Def& def, const CVector3D& p,
                                                const CMatrix3& M) {
  const CMatrix3 Rini = RotCRV(ini.crv);
  const CMatrix3 Rdef = RotCRV(def.crv);
  const CVector3D q = Rini * p;
  // Design rotation and response rotation may be added because both increments sit between the
  // same two matrices, Rdef·Rot(ddrot)·Rot(drot)·Rini, and to first order their order does not
  // matter. The change of p passes through both rotations.
  return dpos + ddisp + Rdef * Cross(drot + ddrot, q) + Rdef * (Rini * (M * dpar));
}

CVector3D GetSensitivityCurrentPointOnRigidBody(PARAM_TYPE type, unsigned int iobj_s, unsigned int idim_s,
                                                unsigned int irb, const CCorpel_Ini& ini, const CCorpel_Def& def,
                                                unsigned int icorner, const CContactPoints_RigidBody3D& /*cp*/,
                                                const std::pair<CVector3D, CVector3D>& prSens) {
  CVector3D dpos, drot, dlen;
  // Only the plank that owns the parameter gets a direct unit change. Any other plank moves
  // through its response prSens alone, whose pair holds translation and rotation increment. The
  // three vectors rely on starting at zero.
  if (irb == iobj_s) {
    if (type == PARAM_PLANK_POS) dpos[idim_s] = 1;
    if (type == PARAM_PLANK_ROT) drot[idim_s] = 1;
    if (type == PARAM_PLANK_LEN) dlen[idim_s] = 1;
  }
  return GetSensitivityCurrentPointOnRigidBody(dpos, drot, dlen, prSens.first, prSens.second, ini, def,
                                               CornerPoint(ini, icorner), CornerParamMatrix(icorner));
}

// Adds to dForce and dMoment the design derivative of the static contact residual at a fixed
// deformation; column j belongs to component j of the parameter. The caller must clear both
// matrices, since contributions of the touching corners are summed.
void AddSensitivityResidual_StaticContact(unsigned int irb, const CCorpel_Ini& ini, const CCorpel_Def& def,
                                          CMatrix3& dForce, CMatrix3& dMoment, PARAM_TYPE type, int iobj_s,
                                          const CVector3D& floor_pos, const CVector3D& normal, double kc, double kf,
                                          const CContactPoints_RigidBody3D& cp, ANCHOR_RELOCATION_TYPE reloc) {
  // With asserts off, a foreign plank or parameter leaves the outputs untouched instead of adding
  // blocks that do not apply.
  if (static_cast<int>(irb) != iobj_s || !IsPlankParam(type)) {
    assert(0);
    return;
  }
  const CMatrix3 Rini = RotCRV(ini.crv);
  const CMatrix3 Rdef = RotCRV(def.crv);
  for (unsigned int ic = 0; ic < 4; ++ic) {
    if (!cp.aCP[ic].contact) continue;
    const CVector3D p = CornerPoint(ini, ic);
    const CMatrix3 Mc = CornerParamMatrix(ic);
    // The residual carries minus the contact gradient.
    CMatrix3 gu_x, gr_x, gu_phi, gr_phi, gu_p, gr_p;
    GetDerCurIni_CurContactEnergy(gu_x, gr_x, gu_phi, gr_phi, gu_p, gr_p, ini.pos, Rini, def.disp, Rdef, p,
                                  floor_pos, normal, kc);
    if (type == PARAM_PLANK_POS) {
      dForce -= gu_x;
      dMoment -= gr_x;
    } else if (type == PARAM_PLANK_ROT) {
      dForce -= gu_phi;
      dMoment -= gr_phi;
    } else {
      // The kernel differentiates by the corner point; Mc carries this on to the lengths by the
      // chain rule.
      dForce -= gu_p * Mc;
      dMoment -= gr_p * Mc;
    }
    // The residual carries the spring force itself.
    if (reloc != ANCHOR_FIX && reloc != ANCHOR_INITIAL) continue;
    CMatrix3 Fx, Mx, Fphi, Mphi, Fp, Mp;
    // The two rules differ in whether the anchor moves with the design. For PARAM_PLANK_POS a
    // fixed anchor gives −kf times the tangent projector, while an anchor at the design position
    // gives zero.
    if (reloc == ANCHOR_FIX) {
      GetSensitivity_StaticFrictionForce_FixAnchor(Fx, Mx, Fphi, Mphi, Fp, Mp, ini.pos, Rini, def.disp, Rdef, p,
                                                   cp.aCP[ic].anchor, normal, kf);
    } else {
      GetSensitivity_StaticFrictionForce_InitialAnchor(Fx, Mx, Fphi, Mphi, Fp, Mp, ini.pos, Rini, def.disp, Rdef,
                                                       p, normal, kf);
    }
    if (type == PARAM_PLANK_POS) {
      dForce += Fx;
      dMoment += Mx;
    } else if (type == PARAM_PLANK_ROT) {
      dForce += Fphi;
      dMoment += Mphi;
    } else {
      dForce += Fp * Mc;
      dMoment += Mp * Mc;
    }
  }
}

// Tangent matrix for the sensitivity solve, built like AddMatrix_StaticContact except that springs
// may be left out according to how anchors respond to the design change.
void AddMatrix_StaticContact_Sensitivity(MatVec::CMatDia_BlkCrs& mat, unsigned int irb, const CCorpel_Ini& ini,
                                         const CCorpel_Def& def, PARAM_TYPE type, int iobj_s,
                                         unsigned int /*idim_s*/, const CVector3D& floor_pos,
                                         const CVector3D& normal, double kc, double kf,
                                         const CContactPoints_RigidBody3D& cp, ANCHOR_RELOCATION_TYPE reloc) {
  // A joint parameter's object index names a joint, not this plank: every spring then stays.
  const bool is_following = reloc == ANCHOR_FOLLOW && IsPlankParam(type) && static_cast<int>(irb) == iobj_s;
  // Following anchors release only the plank whose own parameter varies; the springs of other
  // planks still hold it back. An unlisted relocation value drops the spring for every plank,
  // leaving contact alone.
  const bool has_spring = (reloc == ANCHOR_FIX || reloc == ANCHOR_INITIAL || reloc == ANCHOR_FOLLOW) && !is_following;
  const CPose s(ini, def);
  for (unsigned int ic = 0; ic < 4; ++ic) {
    const CFrictionPoint& fp = cp.aCP[ic];
    if (!fp.contact) continue;
    const CVector3D p = cp.GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]);
    AddTermMatrix(mat, irb, ContactTerm(s, p, floor_pos, normal, kc), 1.0);
    if (has_spring) AddTermMatrix(mat, irb, SpringTerm(s, p, fp.anchor, normal, kf), 1.0);
  }
}
