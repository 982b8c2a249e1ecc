// What one plank adds to the block system apart from its joints: inertia and weight, floor
// contact and friction at its corners, point loads; and the friction-state machine of a corner.
//
// Block irb of the system: rows 0–2 translation, rows 3–5 the right rotation increment of the
// plank (moments about the current centre, increment frame). The residual collects forces
// (minus energy gradients), the matrix their negative derivatives; static steps solve for pose
// increments, backward-Euler steps of length dt for velocity increments.
#ifndef MECHANICS_RIGID_CONTACT_LS_H
#define MECHANICS_RIGID_CONTACT_LS_H

#include <utility>
#include <vector>

#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigidbody.h"
#include "ostrel/matrix3d.h"
#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/vector_blk.h"
#include "ostrel/vector3d.h"

// Backward-Euler inertia and weight: rows dt·m·g and −dt·ω × (I·ω); matrix m·I₃ and diag(inertia).
void AddLinearSystem_RigidBody_BackwardEular(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res, unsigned int irb,
                                             const CCorpel_Ini& ini, const CCorpel_Def& def, double dt,
                                             const Com::CVector3D& gravity, bool is_first_iter);

// UpdateSolution_BackwardEular on the current part of a body; is_first_iter must be true.
void UpdateSolution_RigidBody_BackwardEular(CRigidBody3D& rb, const double* x, double dt, bool is_first_iter);

// Static Newton step at one flagged corner p (plank coordinates): two-sided penalty contact
// against the floor (f, n, kc) and the friction spring (kf) to the corner's anchor.
void AddLinSys_FrictionalContact_Penalty_Static_Contact(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res,
                                                        unsigned int irb, const CCorpel_Ini& ini,
                                                        const CCorpel_Def& def, const Com::CVector3D& p,
                                                        const Com::CVector3D& f, const Com::CVector3D& n, double kc,
                                                        double kf, const CFrictionPoint& cp);

// Switching backward-Euler step at one corner: stores the start depth, decides free (0),
// sticking (1) or sliding (2), and adds contact and the friction of that state.
void AddLinSys_FrictionalContact_Penalty_NonStatic_BackwardEular(MatVec::CMatDia_BlkCrs& mat,
                                                                 MatVec::CVector_Blk& res, unsigned int irb,
                                                                 const CCorpel_Ini& ini, const CCorpel_Def& def,
                                                                 const Com::CVector3D& p, double dt,
                                                                 const Com::CVector3D& f, const Com::CVector3D& n,
                                                                 double kc, double kf, double mu_s, double mu_k,
                                                                 CFrictionPoint& cp);

// Backward-Euler step at one flagged corner with the anchor fixed: contact and friction spring, no tests.
void AddLinSys_FrictionalContact_Penalty_NonStatic_BackwardEular_Contact(
    MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res, unsigned int irb, const CCorpel_Ini& ini,
    const CCorpel_Def& def, const Com::CVector3D& p, double dt, const Com::CVector3D& f, const Com::CVector3D& n,
    double kc, double kf, const CFrictionPoint& cp);

// Matrix part of the static corner terms of every flagged corner of one plank.
void AddMatrix_StaticContact(MatVec::CMatDia_BlkCrs& mat, unsigned int irb, const CCorpel_Ini& ini,
                             const CCorpel_Def& def, const Com::CVector3D& f, const Com::CVector3D& n, double kc,
                             double kf, const CContactPoints_RigidBody3D& fp);

// Static residual of one corner into aPlank[irb] (first: force, second: moment): contact
// when the depth is not negative, the spring to the anchor only for a sticking corner.
void AddResidual_StaticContact(const Com::CVector3D& pos, const Com::CMatrix3& Rini, const Com::CVector3D& disp,
                               const Com::CMatrix3& Rdef, const Com::CVector3D& p, unsigned int irb,
                               std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aPlank,
                               const Com::CVector3D& f, const Com::CVector3D& n, double kc, double kf,
                               const CFrictionPoint& cp);

// Anchor update of the four corners of one plank after a switching step (updated state).
void UpdateContact_RigidBody(const CCorpel_Ini& ini, const CCorpel_Def& def, const Com::CVector3D& f,
                             const Com::CVector3D& n, double kc, double kf, double mu_s, double mu_k,
                             CContactPoints_RigidBody3D& fp);

// Anchor update of one corner: put on the floor under a corner that just touched it, dragged
// behind a sliding corner at the distance where the spring equals sliding friction.
void Update_FrictionalContact(const Com::CVector3D& pos, const Com::CMatrix3& Rini, const Com::CVector3D& disp,
                              const Com::CMatrix3& Rdef, const Com::CVector3D& velo, const Com::CVector3D& omega,
                              const Com::CVector3D& p, const Com::CVector3D& f, const Com::CVector3D& n, double kc,
                              double kf, double mu_s, double mu_k, CFrictionPoint& cp);

// Static point load: force (world) at pos_local (plank coordinates), its moment and the
// rotational stiffness of that moment.
void AddLinearSystem_ExternalForce_Static(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res, unsigned int irb,
                                          const CCorpel_Ini& ini, const CCorpel_Def& def,
                                          const Com::CVector3D& pos_local, const Com::CVector3D& force);

// Backward-Euler point load: dt times the static residual, dt² times its stiffness.
void AddLinearSystem_ExternalForce_BackwardEular(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& res,
                                                 unsigned int irb, const CCorpel_Ini& ini, const CCorpel_Def& def,
                                                 double dt, bool is_first_iter, const Com::CVector3D& pos_local,
                                                 const Com::CVector3D& force);

// Stiffness of a static point load only.
void AddMatrix_ExternalForce_Static(MatVec::CMatDia_BlkCrs& mat, unsigned int irb, const CCorpel_Ini& ini,
                                    const CCorpel_Def& def, const Com::CVector3D& pos_local,
                                    const Com::CVector3D& force);

// Residual of a static point load only: force into res_force, moment into res_moment.
void AddResidual_ExternalForce_Static(Com::CVector3D& res_force, Com::CVector3D& res_moment, const CCorpel_Ini& ini,
                                      const CCorpel_Def& def, const Com::CVector3D& pos_local,
                                      const Com::CVector3D& force);

// ---------------------------------------------------------------------------------------------
// Design sensitivity of plank points and of the floor-contact terms.
//
// For a plank-local point p: q = Rini·p, design position X = q + pos, current position
// P = Rdef·q + pos + disp. Design increments: δpos, φ (left of Rini, world axes) and the point
// parameters through M = ∂p/∂parameters (for a corner M_c = ∂p_c/∂(lx, ly, lz)). A 3×3
// sensitivity holds in column k the derivative by parameter k of its kind.

// Derivatives of the design position X of p: dPos = I (by pos), dRot = −[q]× (by φ),
// dPar = Rini·M (by the point parameters).
void GetSensitivityInitialPointOnRigidBody(Com::CMatrix3& dPos, Com::CMatrix3& dRot, Com::CMatrix3& dPar,
                                           const CCorpel_Ini& ini, const Com::CVector3D& p,
                                           const Com::CMatrix3& M);
// The same for corner icorner (p_c, M_c); cp is not read.
void GetSensitivityInitialPointOnRigidBody(const CCorpel_Ini& ini, unsigned int icorner,
                                           const CContactPoints_RigidBody3D& cp, Com::CMatrix3& dPos,
                                           Com::CMatrix3& dRot, Com::CMatrix3& dPar);

// First-order change of the current position of p (world) for the design rates (dpos, drot,
// dpar) and the plank's response rates (ddisp, ddrot on the right of Rdef).
Com::CVector3D GetSensitivityCurrentPointOnRigidBody(const Com::CVector3D& dpos, const Com::CVector3D& drot,
                                                     const Com::CVector3D& dpar, const Com::CVector3D& ddisp,
                                                     const Com::CVector3D& ddrot, const CCorpel_Ini& ini,
                                                     const CCorpel_Def& def, const Com::CVector3D& p,
                                                     const Com::CMatrix3& M);
// Change of the current position of corner icorner of plank irb (world, per unit of the
// parameter): the response prSens = (δdisp, θ) always, the design part when the parameter
// belongs to plank irb.
Com::CVector3D GetSensitivityCurrentPointOnRigidBody(PARAM_TYPE type, unsigned int iobj_s, unsigned int idim_s,
                                                     unsigned int irb, const CCorpel_Ini& ini,
                                                     const CCorpel_Def& def, unsigned int icorner,
                                                     const CContactPoints_RigidBody3D& cp,
                                                     const std::pair<Com::CVector3D, Com::CVector3D>& prSens);

// Adds to dForce (rows 0-2) and dMoment (rows 3-5, increment frame) the derivatives of plank
// irb's contact and friction-spring residual by the three parameters of kind type of that plank,
// over its flagged corners; the spring's anchor as reloc says. irb must equal iobj_s.
void AddSensitivityResidual_StaticContact(unsigned int irb, const CCorpel_Ini& ini, const CCorpel_Def& def,
                                          Com::CMatrix3& dForce, Com::CMatrix3& dMoment, PARAM_TYPE type,
                                          int iobj_s, const Com::CVector3D& floor_pos,
                                          const Com::CVector3D& normal, double kc, double kf,
                                          const CContactPoints_RigidBody3D& cp, ANCHOR_RELOCATION_TYPE reloc);

// Adds plank irb's contact and friction-spring terms of the sensitivity matrix (−∂residual/∂
// state) into its diagonal block: the contact Hessian of every flagged corner, and the spring
// Jacobian except, with ANCHOR_FOLLOW, on the varied plank of a plank parameter, whose springs
// follow its corners. idim_s is not read.
void AddMatrix_StaticContact_Sensitivity(MatVec::CMatDia_BlkCrs& mat, unsigned int irb, const CCorpel_Ini& ini,
                                         const CCorpel_Def& def, PARAM_TYPE type, int iobj_s, unsigned int idim_s,
                                         const Com::CVector3D& floor_pos, const Com::CVector3D& normal, double kc,
                                         double kf, const CContactPoints_RigidBody3D& cp,
                                         ANCHOR_RELOCATION_TYPE reloc);

#endif
