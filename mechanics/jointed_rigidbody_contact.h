// The block system of planks and joints, and its solvers.
#ifndef MECHANICS_JOINTED_RIGIDBODY_CONTACT_H
#define MECHANICS_JOINTED_RIGIDBODY_CONTACT_H

#include <vector>

#include "mechanics/rigidbody.h"
#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/vector_blk.h"

// Lays out mat and vec as nRB plank blocks then one block per joint, all of 6 entries, and
// installs the pattern: every diagonal block, and each joint coupled with its two planks.
// Values are left for the caller to zero.
void SetPatternDynamicSystem(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned int nRB,
                             const std::vector<CJoint_Fix>& aFix);

// ---------------------------------------------------------------------------------------------
// Static equilibrium and backward-Euler time steps.
//
// The lists are the furniture model's parallel vectors: aRI, aRD and aFP one entry per plank,
// aJFixForce at least one entry per joint of aFix. A step whose factorisation or solve fails, or
// whose update is not finite, changes no plank, multiplier or anchor and returns false.

namespace MatVec {
class CMatDiaFrac_BlkCrs;
}  // namespace MatVec

// Outcome of a static solve.
struct CStaticSolveResult {
  bool is_converged;   // the last update norm fell below 1e-10
  unsigned int nitr;   // Newton steps taken, a failed one included
  double norm_update;  // update norm of the last step; not finite when that step failed
};

// Static equilibrium by Newton steps until the update norm is below 1e-10, at most 1000 steps;
// stops early, keeping the last finite state, when a step fails.
CStaticSolveResult SolveStaticEquilibrium(const std::vector<CCorpel_Ini>& aRI,
                                          std::vector<CCorpel_Def>& aRD,
                                          const std::vector<CJoint_Fix>& aFix,
                                          std::vector<CJoint_Fix_Force>& aJFixForce,
                                          const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                          const Com::CVector3D& gravity,
                                          const CContactProp& contact_prop,
                                          const std::vector<CContactPoints_RigidBody3D>& aFP);

// One static Newton step with the flagged corners held to their anchors (regularisation 1e-5);
// norm_res is the residual norm before the solve, norm_upd the norm of the applied update.
bool Static_UntactAnchor_JointedRigidBodyContactSystem(
    const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP,
    double& norm_res, double& norm_upd);

// One backward-Euler step of length dt in which every corner switches between free, sticking and
// sliding (depth and state written before the solve, anchors moved after it); norms as above,
// the update being the velocity and multiplier-rate increments.
bool StepTime_BackwardEular_JointedRigidBodyContactSystem(
    double dt, const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& contact_prop, double mu_s, double mu_k,
    std::vector<CContactPoints_RigidBody3D>& aFP, double& norm_res, double& norm_upd);

// One backward-Euler step of length dt with the flagged corners held to their anchors; writes
// no corner record.
bool StepTime_BackwardEular_UntactAnchor_JointedRigidBodyContactSystem(
    double dt, const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP,
    double& norm_res, double& norm_upd);

// Static Jacobian (regularisation 1e-8, no weight) in mat, factorised in frac; vec is left zero
// with the system's layout for the caller's right-hand sides. False when the factorisation
// failed. gravity is not read.
bool MakeLinearSystemFrac_JointedRigidBodyContactSystem(
    MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, MatVec::CMatDiaFrac_BlkCrs& frac,
    const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP);

// Adds a solved static update: disp += x0..2, Rdef ← Rdef·Rot(x3..5), lambda += joint entries.
void UpdateValueOfRigidSystem_JointedRigidBodySystem_Static(const std::vector<CCorpel_Ini>& aRI,
                                                            std::vector<CCorpel_Def>& aRD,
                                                            const std::vector<CJoint_Fix>& aFix,
                                                            std::vector<CJoint_Fix_Force>& aJFixForce,
                                                            const MatVec::CVector_Blk& upd);

// Adds a solved backward-Euler update of length dt to the planks, then to the joint multipliers.
void UpdateValueOfRigidSystem_BackwardEular_JointedRigidBodySystem(
    const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const MatVec::CVector_Blk& upd, double dt, bool is_first_iter);

#endif
