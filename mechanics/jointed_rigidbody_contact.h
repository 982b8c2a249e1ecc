// The block system of planks and joints, and its solvers.
#ifndef MECHANICS_JOINTED_RIGIDBODY_CONTACT_H
#define MECHANICS_JOINTED_RIGIDBODY_CONTACT_H

#include <cassert>
#include <utility>
#include <vector>

#include "mechanics/rigidbody.h"
#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/matdiafrac_blkcrs.h"
#include "ostrel/matvec/ordering_blk.h"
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

// The static block system of one design, made once for any number of factorisations and solves:
// the layout and pattern of SetPatternDynamicSystem, an elimination order and the complete block
// LU fill in that order. The factor does not pivot, so the order decides its accuracy. Joints
// with positive compliances go first: their pivots are −c·I, and eliminating them hands their
// planks the joints' stiffness 1/c. A plank held only by joints is thus never a pivot on its own
// regularisation, whose inverse (1e8 in the sensitivities) would swamp the joints' compliances,
// and with the moment terms of loaded joints leave no digit. The planks, and any joint without
// compliance, follow in minimum-degree order, so that a plank joined to many others (a table
// top) goes last.
class CStaticSystem {
public:
  // The system of nRB planks and the joints aFix, matrix and vector zero.
  CStaticSystem(unsigned int nRB, const std::vector<CJoint_Fix>& aFix);
  CStaticSystem(const CStaticSystem&) = delete;
  CStaticSystem& operator=(const CStaticSystem&) = delete;

  // Whether this system is the one CStaticSystem(nRB, aFix) makes: nRB planks, and joints of the
  // same planks, in the same order, whose compliances are positive where theirs are.
  bool IsFor(unsigned int nRB, const std::vector<CJoint_Fix>& aFix) const;

  // Factorises mat in the elimination order; false at a failing pivot block.
  bool Factorize();
  // Overwrites v (natural order) with the solution for the last factorisation; false without a
  // sound factorisation or when the solution is not finite.
  bool Solve(MatVec::CVector_Blk& v);
  // Solve, then steps of iterative refinement against mat (r = b − mat·x, solve, add) while the
  // relative residual |r|/|b| is above 1e-12 and falling, at most four. False unless the solution
  // is finite and the relative residual at most 1e-10, or the backward error
  // ‖r‖∞/(‖mat‖∞·‖x‖∞ + ‖b‖∞) at most 1e-12 (a large solution of a design held only by the
  // regularisation). rel_res, when given, receives the last relative residual.
  bool SolveRefined(MatVec::CVector_Blk& v, double* rel_res = nullptr);

  MatVec::CMatDia_BlkCrs mat;  // natural order: planks, then joints, blocks of 6
  MatVec::CVector_Blk vec;     // a right-hand side or solution, natural order

private:
  unsigned int nRB_;                                                // planks
  std::vector<std::pair<unsigned int, unsigned int>> aJointPlank_;  // irb0, irb1 of each joint
  std::vector<unsigned int> aGroup_;                                // elimination group of every block
  MatVec::COrdering_Blk order_;      // elimination order
  MatVec::CMatDiaFrac_BlkCrs frac_;  // complete block LU in the elimination order
  MatVec::CVector_Blk vec_ord_;      // a vector in the elimination order
  MatVec::CVector_Blk rhs_;          // right-hand side of a refined solve
  MatVec::CVector_Blk res_;          // its residual, then the correction
  MatVec::CVector_Blk trial_;        // a corrected solution
};

// Outcome of a static solve.
struct CStaticSolveResult {
  bool is_converged;   // the last update norm fell below 1e-10
  unsigned int nitr;   // Newton steps taken, a failed one included
  double norm_update;  // update norm of the last step; not finite when that step failed
};

// Static equilibrium by Newton steps until the update norm is below 1e-10, at most 1000 steps;
// stops early, keeping the last finite state, when a step fails. The steps share one
// CStaticSystem and factorise in its order, not in plank-then-joint order.
CStaticSolveResult SolveStaticEquilibrium(const std::vector<CCorpel_Ini>& aRI,
                                          std::vector<CCorpel_Def>& aRD,
                                          const std::vector<CJoint_Fix>& aFix,
                                          std::vector<CJoint_Fix_Force>& aJFixForce,
                                          const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                          const Com::CVector3D& gravity,
                                          const CContactProp& contact_prop,
                                          const std::vector<CContactPoints_RigidBody3D>& aFP);

// The same solve on sys, a system for this model's planks and joints (IsFor) that the caller keeps
// for any number of solves: every step zeroes and refills it, so the steps and the result are
// those of a system made for the solve, without its memory being allocated anew.
CStaticSolveResult SolveStaticEquilibrium(CStaticSystem& sys, const std::vector<CCorpel_Ini>& aRI,
                                          std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                                          std::vector<CJoint_Fix_Force>& aJFixForce,
                                          const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                          const Com::CVector3D& gravity, const CContactProp& contact_prop,
                                          const std::vector<CContactPoints_RigidBody3D>& aFP);

// The design put at rest: the anchors of the flagged corners on the corners' design positions, one
// zero state per plank in aRD and one zero multiplier record per joint in aJFixForce.
void PutAtRest(const std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
               std::vector<CJoint_Fix_Force>& aJFixForce, std::vector<CContactPoints_RigidBody3D>& aFP);

// The static equilibrium of the design solved from rest: PutAtRest, then SolveStaticEquilibrium. The state reached depends on the design alone,
// not on any earlier state: a state solved for another design can lead the Newton steps to another
// equilibrium (with the two-sided floor springs even one hanging upside down below the floor).
CStaticSolveResult SolveStaticEquilibrium_FromRest(const std::vector<CCorpel_Ini>& aRI,
                                                   std::vector<CCorpel_Def>& aRD,
                                                   const std::vector<CJoint_Fix>& aFix,
                                                   std::vector<CJoint_Fix_Force>& aJFixForce,
                                                   const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                                   const Com::CVector3D& gravity,
                                                   const CContactProp& contact_prop,
                                                   std::vector<CContactPoints_RigidBody3D>& aFP);

// One static Newton step with the flagged corners held to their anchors (regularisation 1e-5),
// factorised as the solve does; norm_res is the residual norm before the solve, norm_upd the norm
// of the applied update.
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
// failed. gravity is not read. The factor eliminates in plank order without pivoting, as a
// caller solving with frac.Solve needs: a plank held only by joints is then a pivot on its 1e-8
// and the solves lose digits; the CStaticSystem form below does not.
bool MakeLinearSystemFrac_JointedRigidBodyContactSystem(
    MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, MatVec::CMatDiaFrac_BlkCrs& frac,
    const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP);

// The same Jacobian in sys.mat, factorised in sys's elimination order; sys must be made for this
// design's planks and joints. sys.vec is left zero. False when the factorisation failed.
bool MakeLinearSystemFrac_JointedRigidBodyContactSystem(
    CStaticSystem& sys, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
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

// ---------------------------------------------------------------------------------------------
// First-order design changes and the equilibrium's response to them.
//
// A design change turns a design rotation on the left, Rini ← Rot(φ)·Rini (φ about the world
// axes); a change of the current state turns the increment on the right, Rdef ← Rdef·Rot(θ).

// Kind of one scalar design parameter; with an object index and a world or box axis 0-2.
enum PARAM_TYPE {
  PARAM_PLANK_POS = 0,  // component of a plank's design centre
  PARAM_PLANK_ROT = 1,  // angle of a left turn of a plank's design rotation about a world axis
  PARAM_PLANK_LEN = 2,  // box length lx, ly or lz of a plank, mass following the volume
  PARAM_JOINT_POS = 3,  // component of a joint point
};

// How the friction anchors follow a design change.
enum ANCHOR_RELOCATION_TYPE {
  ANCHOR_FIX = 0,      // stay in the world; the changed plank's springs resist the change
  ANCHOR_FOLLOW = 1,   // the changed plank's anchors move tangentially with its corners
  ANCHOR_INITIAL = 2,  // put on the corners of the changed design
};

// Rates of the equilibrium per unit of a design parameter (also used as a residual container).
class CSimulationSensitivity {
public:
  // Zero pairs: nPlank in aPlankPR, nJoint in aJointLM.
  void Initialize(unsigned int nPlank, unsigned int nJoint) {
    aPlankPR.assign(nPlank, std::make_pair(Com::CVector3D(), Com::CVector3D()));
    aJointLM.assign(nJoint, std::make_pair(Com::CVector3D(), Com::CVector3D()));
  }
  // Adds s·simSens entry by entry; both records must have the same sizes.
  void AddScaled(const CSimulationSensitivity& simSens, double s) {
    assert(aPlankPR.size() == simSens.aPlankPR.size());
    assert(aJointLM.size() == simSens.aJointLM.size());
    for (unsigned int i = 0; i < aPlankPR.size(); ++i) {
      aPlankPR[i].first += s * simSens.aPlankPR[i].first;
      aPlankPR[i].second += s * simSens.aPlankPR[i].second;
    }
    for (unsigned int j = 0; j < aJointLM.size(); ++j) {
      aJointLM[j].first += s * simSens.aJointLM[j].first;
      aJointLM[j].second += s * simSens.aJointLM[j].second;
    }
  }

  // Per plank: rate of disp (world), rate of the right rotation of Rdef (Cartesian vector).
  std::vector<std::pair<Com::CVector3D, Com::CVector3D> > aPlankPR;
  // Per joint: rates of the force multipliers 0-2, of the moment multipliers 3-5.
  std::vector<std::pair<Com::CVector3D, Com::CVector3D> > aJointLM;
};

// Design rates of one plank per unit of a mode parameter.
class CDesignSensPlank {
public:
  Com::CVector3D dpos;  // rate of the design centre, world
  Com::CVector3D drot;  // rate of the left design rotation, Cartesian vector about world axes
  Com::CVector3D dlen;  // rates of lx, ly, lz
};

// A design mode: the rates of every plank and every joint point.
class CDesignSensitivity {
public:
  // nPlank plank entries and nJoint joint entries, all zero.
  void Initialize(unsigned int nPlank, unsigned int nJoint) {
    aPlank.resize(nPlank);
    aJoint.resize(nJoint);
    SetZero();
  }
  // Every rate zero; the sizes stay.
  void SetZero();
  // Adds s·desSens over this record's sizes; desSens must have at least as many entries.
  void AddScaled(const CDesignSensitivity& desSens, double s);

  std::vector<CDesignSensPlank> aPlank;  // per plank
  std::vector<Com::CVector3D> aJoint;    // per joint: rate of the joint point, world
};

// Changes one design parameter by t: a centre or joint-point component (m), a left turn
// about world axis idim_s (rad), or a box length (m; mass and inertia follow, a length that
// would not stay positive or an axis beyond 2 changes nothing). Anchors and state untouched.
void MoveInitialConfig_JointedRigidBodyContactSystem(PARAM_TYPE type, unsigned int iobj_s, unsigned int idim_s,
                                                     double t, std::vector<CCorpel_Ini>& aRI,
                                                     std::vector<CJoint_Fix>& aFix);

// Moves the whole design by t along a mode and puts the anchors of all flagged corners on their
// new design positions. Length and width stay above the old thickness, the thickness positive.
void MoveInitialDesignAnchor(const CDesignSensitivity& desSens, double t, std::vector<CCorpel_Ini>& aRI,
                             std::vector<CJoint_Fix>& aFix, std::vector<CContactPoints_RigidBody3D>& aFP);

// Relocates the anchors of plank iobj_s's flagged corners after the parameter changed by t:
// along the tangential part of the corners' first-order motion (ANCHOR_FOLLOW, prSens the
// plank's response per unit parameter, normal the unit floor normal) or onto the corners of
// the design as it stands (ANCHOR_INITIAL). Nothing for ANCHOR_FIX or a joint parameter.
void RelocateAnchors_JointedRigidBodyContactSystem(std::vector<CContactPoints_RigidBody3D>& aFP, PARAM_TYPE type,
                                                   unsigned int iobj_s, unsigned int idim_s,
                                                   ANCHOR_RELOCATION_TYPE reloc,
                                                   const std::pair<Com::CVector3D, Com::CVector3D>& prSens,
                                                   double t, const std::vector<CCorpel_Ini>& aRI,
                                                   const std::vector<CCorpel_Def>& aRD,
                                                   const Com::CVector3D& normal);

// Moves the current state by t along an equilibrium sensitivity: disp, Rdef (on the right)
// and the six multipliers of every joint; velocities and rates untouched.
void MoveCurrentDeform(const CSimulationSensitivity& simSens, double t, std::vector<CCorpel_Def>& aRD,
                       std::vector<CJoint_Fix_Force>& aJFixForce);

// ---------------------------------------------------------------------------------------------
// Equilibrium sensitivity: K·Δ = ∂R/∂(design) with K = −∂R/∂(state) at the current equilibrium
// (plus 1e-8 on the plank diagonals), Δ the rates of disp, of the right rotation of Rdef and of
// the multipliers. The model lists are only read; the residual lists hold one pair per plank
// (force rows, moment rows) and per joint (rows 0-2, rows 3-5). K is factorised in the
// elimination order of CStaticSystem and every solve is refined against it. A solve that fails,
// gives no finite rates or cannot bring its relative residual to 1e-10 returns false and leaves
// zero rates sized to the model.

// Rates per unit of one parameter (m, or rad for a rotation) with the anchors as reloc says.
bool GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    CSimulationSensitivity& simSens, PARAM_TYPE type, unsigned int iobj_s, unsigned int idim_s,
    ANCHOR_RELOCATION_TYPE reloc, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP);

// Rates per unit of a design-mode parameter, anchors reset on the changed design.
bool GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    CSimulationSensitivity& simSens, const CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
    const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
    const std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CExternalForceOnRigidBody>& aExtForce,
    const Com::CVector3D& gravity, const CContactProp& contact_prop,
    const std::vector<CContactPoints_RigidBody3D>& aFP);

// Rates for the residual rate (aPlankRes, aJointRes) from a factorised static Jacobian
// (MakeLinearSystemFrac_… in sys), refined against it: every sensitivity solve goes through it.
// False, with zero rates sized to the lists, when the solve fails or its relative residual stays
// above 1e-10; sys.vec is overwritten.
bool SolveSensitivity_JointedRigidBodyContactSystem(
    CSimulationSensitivity& simSens, CStaticSystem& sys,
    const std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aPlankRes,
    const std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aJointRes);

// Adds ∂R/∂ξ·(scale·e_idim) for the parameter 3-vector ξ of kind type of object iobj_s.
void AddSensitivityResidual_JointedRigidBodyContactSystem(
    std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aPlankRes,
    std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aJointRes, PARAM_TYPE type, int iobj_s,
    unsigned int idim_s, double scale, ANCHOR_RELOCATION_TYPE reloc, const std::vector<CCorpel_Ini>& aRI,
    const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
    const std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CExternalForceOnRigidBody>& aExtForce,
    const Com::CVector3D& gravity, const CContactProp& contact_prop,
    const std::vector<CContactPoints_RigidBody3D>& aFP);

// Adds ∂R/∂ξ·dir for the parameter 3-vector ξ of kind type of object iobj_s.
void AddSensitivityResidual_JointedRigidBodyContactSystem(
    std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aPlankRes,
    std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aJointRes, PARAM_TYPE type, int iobj_s,
    const Com::CVector3D& dir, ANCHOR_RELOCATION_TYPE reloc, const std::vector<CCorpel_Ini>& aRI,
    const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
    const std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CExternalForceOnRigidBody>& aExtForce,
    const Com::CVector3D& gravity, const CContactProp& contact_prop,
    const std::vector<CContactPoints_RigidBody3D>& aFP);

// Adds the residual rate along a design mode (every plank's centre, rotation and length rates,
// every joint point's rate).
void AddSensitivityResidual_JointedRigidBodyContactSystem(
    std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aPlankRes,
    std::vector<std::pair<Com::CVector3D, Com::CVector3D> >& aJointRes, const CDesignSensitivity& desSens,
    ANCHOR_RELOCATION_TYPE reloc, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
    const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& contact_prop, const std::vector<CContactPoints_RigidBody3D>& aFP);

// Static residual of the current state into res: weights, the corners that touch the floor
// (springs of sticking corners only), joints and loads; no regularisation.
void GetResidual_JointedRigidBodyContactSystem(CSimulationSensitivity& res, const std::vector<CCorpel_Ini>& aRI,
                                               const std::vector<CCorpel_Def>& aRD,
                                               const std::vector<CJoint_Fix>& aFix,
                                               const std::vector<CJoint_Fix_Force>& aJFixForce,
                                               const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                               const Com::CVector3D& gravity, const CContactProp& contact_prop,
                                               const std::vector<CContactPoints_RigidBody3D>& aFP);

// Sets the joint-point rates of desSens from its plank rates: a joint on an edge face follows
// the face centre; on a big face it slides with the plank along the face when the other plank's
// face mid-line leaves the face.
void SetJointSensitivity(CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                         const std::vector<CJoint_Fix>& aFix,
                         const std::vector<std::pair<unsigned int, unsigned int> >& aFixDir);

#endif
