// Design changes over single design parameters: the joint-connectivity projection of a proposed
// step, projected steps with joints as slaves of their planks, the evaluation-function optimisers,
// the first support-material search, and the support-plank suggestions.
#ifndef GUIDANCE_FURNITURE_OPTIMIZER_H
#define GUIDANCE_FURNITURE_OPTIMIZER_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "furniture/furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigidbody.h"
#include "ostrel/matrix3d.h"
#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/vector_blk.h"
#include "ostrel/vector3d.h"

// One design parameter: a plank's centre, rotation or length, or a joint point, along one axis.
class COptimizationDof {
public:
  PARAM_TYPE type;  // kind of parameter
  uint32_t iobj;    // plank index (centre, rotation, length) or joint index (joint point)
  uint32_t idim;    // world axis 0-2 (centre, rotation, joint point) or box length lx, ly, lz
};

// Per-parameter record of the optimisers.
class CEvalGradSensPRLM {
public:
  double eval;                  // not used by any operation
  double grad;                  // derivative of the evaluation function by the parameter
  CSimulationSensitivity sens;  // rates of the static equilibrium per unit parameter
};

// ---------------------------------------------------------------------------------------------
// Joint-connectivity projection.
//
// One block system over the design: block i < nRB holds the 9 changes of plank i (design centre
// 0-2, world; left rotation 3-5, Cartesian vector about the world axes; box lengths 6-8), block
// nRB + j the multiplier of joint j's connectivity constraint. The constraint keeps the centre of
// the joint's edge face in the plane of its big face: g = n·(fc0 − fc1), n half the big face's
// unit normal, fc the two face centres. All quantities are in the design configuration.

// Gives mat the block pattern of the projection: each joint's block coupled with its two planks
// and the two planks with each other (once per joint). vec is not used.
void SetPattern_JointConnectivity(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned nRB,
                                  const std::vector<CJoint_Fix>& aFix);

// Adds the linearised connectivity constraint of joint ifix (faces idir0 of irb0, idir1 of irb1):
// its gradient as the joint's column and row, −g to the joint's right-hand side. Exactly one of
// the two faces must be a big face.
void AddLinSys_JointConnectivity(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned ifix,
                                 const CJoint_Fix& joint, const std::vector<CCorpel_Ini>& aRI, unsigned idir0,
                                 unsigned idir1);

// Adds the one-sided penalty ½·weight·(|U| − D)² that keeps the joint's edge-face centre within
// half the length of the plank carrying it on its big face (Gauss–Newton matrix); nothing for a
// joint without exactly one big face. The joint index is not read.
void AddLinSys_JointInside(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned ifix,
                           const CJoint_Fix& joint, const std::vector<CCorpel_Ini>& aRI, unsigned idir0,
                           unsigned idir1, double weight);

// Penalty kernel: plank A (block irbA) meets the joint with an edge face, plank B (block irbB)
// with a big face; hnA, hnB are those faces' half normals (½·n, plank frame), dirB a direction in
// B's frame, U = (R_B·dirB)·(fc_A − fc_B) and D the limit with its derivatives by A's and B's box
// lengths. Adds −weight·V·e·G to the right-hand side and weight·G·Gᵀ to the matrix when
// e = |U| − D is not negative (V the sign of U, G the gradient of V·(|U| − D)).
void AddLynSysJointInsideForce(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned irbA, unsigned irbB,
                               const Com::CVector3D& posA, const Com::CVector3D& posB, const Com::CMatrix3& RA,
                               const Com::CMatrix3& RB, const Com::CVector3D& hnA, const Com::CVector3D& hnB,
                               const Com::CVector3D& lenA, const Com::CVector3D& lenB, const Com::CVector3D& dirB,
                               double limit, const Com::CVector3D& dlimit_dlenA, const Com::CVector3D& dlimit_dlenB,
                               double weight);

// Projects the step (one value per entry of aDof: m, rad) of the listed plank parameters onto a
// change that stays closest to it while the floor-contact corners stay on the floor (penalty of
// stiffness k), joints stay within their big-face planks (penalty) and every joint's edge-face
// centre stays in its big face's plane (linearised constraint). result gets one value per entry:
// the projected plank parameters, 0 for joint-point entries. Variables that no entry names stay
// fixed; the later of two entries for one variable sets its step. A joint without exactly one
// big face takes no part, and a joint constraint that no listed parameter changes is left as it
// is. False, with every result 0, when the system has no solution (constraints that contradict
// each other). aRD is not read.
bool Projection_JointConnectivity(const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
                                  const std::vector<CJoint_Fix>& aFix,
                                  const std::vector<CContactPoints_RigidBody3D>& aFP,
                                  const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                  const std::vector<COptimizationDof>& aDof, const std::vector<double>& step,
                                  std::vector<double>& result, const Com::CVector3D& floor_pos,
                                  const Com::CVector3D& floor_normal, double k);

// ---------------------------------------------------------------------------------------------
// Projected design steps with the joints as slaves of their planks: a joint follows the centre of
// the edge face through which one of its planks meets it. Joint-point entries of a parameter list
// are skipped here, and a plank's big-face attachments move no joint.

// Rates of the joint points (world, one per joint) for the plank-parameter values aVal (one per
// entry of aDof): Σ value · rate of the edge-face centre of the entry's plank per unit parameter.
void JointSensitivity(const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                      const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                      const std::vector<COptimizationDof>& aDof, const std::vector<double>& aVal,
                      std::vector<Com::CVector3D>& aJointRate);

// The transpose of JointSensitivity: adds to every plank entry of aVal the rate of its edge-face
// centres dotted with the vector of the joint attached there (aJointVec, one per joint).
void JointDegeneration(const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                       const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                       const std::vector<COptimizationDof>& aDof, const std::vector<Com::CVector3D>& aJointVec,
                       std::vector<double>& aVal);

// Design mode that moves plank irb's centre along dir as far as the projection (floor stiffness
// 1000) lets it: rates of the listed plank parameters, zero for every other plank quantity, joint
// rates following their edge-face planks. False, with zero rates, when the projection fails.
bool GetDesignSensitivity(CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                          const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                          const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                          const std::vector<COptimizationDof>& aDof, const Com::CVector3D& floor_pos,
                          const Com::CVector3D& floor_normal, const std::vector<CContactPoints_RigidBody3D>& aFP,
                          unsigned irb, const Com::CVector3D& dir);

// Whether aDof holds joint-point entries for axes 0, 1 and 2 of each of the nFix joints.
bool IsEveryJointFree(const std::vector<COptimizationDof>& aDof, unsigned nFix);

// Applies the step (one value per entry) to the design: every plank entry moves its parameter,
// the current state to first order along the entry's record rates and the plank's anchors onto
// its moved corners; then every joint with one big face moves to the centre of its edge face.
// Unless every joint is free in aDof, prints "joint should be free", changes nothing and returns
// false.
bool EditInitialConfig_JointedRigidBodyContactSystem_SlaveJoint(
    std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix,
    std::vector<CJoint_Fix_Force>& aJFixForce, std::vector<CContactPoints_RigidBody3D>& aFP,
    const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const std::vector<COptimizationDof>& aDof,
    const std::vector<CEvalGradSensPRLM>& aRec, const std::vector<double>& step, const Com::CVector3D& floor_normal);

// ---------------------------------------------------------------------------------------------
// Evaluation function and design-parameter optimisers.
//
// E = E_M + w_c·E_C + w_f·E_F: E_M = Σ_j ½·|m_j|²/cr_j over the joints' moment multipliers m_j;
// E_C the joint-connectivity energy of the design (m²); E_F = Σ ½·h² over the flagged corners, h
// the height of the corner's design position above the floor (m). The optimisers move each listed
// parameter by −α times its derivative and change the model they are given. They return false,
// with a line on standard output, when a solve does not converge, rates cannot be computed or a
// relaxation step fails; the design keeps the steps taken before, and no step is taken on rates
// that failed.

// E of the design (the design part of aRB) with its multipliers and flagged corners.
double GetEvaluationFunction(double w_c, double w_f, const std::vector<CRigidBody3D>& aRB,
                             const std::vector<CJoint_Fix>& aFix, const std::vector<CJoint_Fix_Force>& aJFixForce,
                             const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                             const Com::CVector3D& floor_pos, const Com::CVector3D& floor_normal,
                             const std::vector<CContactPoints_RigidBody3D>& aFP);

// dE/dp for the parameter (type, iobj, idim), simSens its equilibrium rates: the moment term
// through the rates, the connectivity and floor terms at the design's fixed geometry. aRD is not
// read.
double GetDerivativeEvaluationFunction(PARAM_TYPE type, unsigned iobj, unsigned idim,
                                       const CSimulationSensitivity& simSens, double w_c, double w_f,
                                       const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
                                       const std::vector<CJoint_Fix>& aFix,
                                       const std::vector<CJoint_Fix_Force>& aJFixForce,
                                       const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                       const Com::CVector3D& floor_pos, const Com::CVector3D& floor_normal,
                                       const std::vector<CContactPoints_RigidBody3D>& aFP);

// Equilibrium rates of the parameter at the given state (anchors as anchor says) into simSens and
// dE/dp into grad; value is not written. False, grad 0 and zero rates, when the rates cannot be
// computed.
bool GetGradEvaluationFunctionAndSens(double& value, double& grad, CSimulationSensitivity& simSens, double w_c,
                                      double w_f, PARAM_TYPE type, unsigned iobj, unsigned idim,
                                      ANCHOR_RELOCATION_TYPE anchor, const std::vector<CCorpel_Ini>& aRI,
                                      const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                                      const std::vector<CJoint_Fix_Force>& aJFixForce,
                                      const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                      const std::vector<CExternalForceOnRigidBody>& aExtForce,
                                      const Com::CVector3D& gravity, const CContactProp& floor,
                                      const std::vector<CContactPoints_RigidBody3D>& aFP);

// One descent step on one parameter at the model's current state, no new solve: the design, the
// anchors (as anchor says) and the state to first order.
bool OptimizeEvalFunc_Grad(CJointedRigidBody& jrb, PARAM_TYPE type, unsigned iobj, unsigned idim, double w_c,
                           double w_f, double alpha, ANCHOR_RELOCATION_TYPE anchor);

// Refits the design, then ten times: every parameter's derivative at the current state, every
// parameter moved, the state relaxed and the design refitted.
bool ItrOptimizeEvalFunc_Grad(CJointedRigidBody& jrb, double alpha, const std::vector<COptimizationDof>& aDof,
                              double w_c, double w_f);

// As ItrOptimizeEvalFunc_Grad, under the same two header lines, with the mean derivative of two
// test load cases on plank 0's centre, (∓3, −6, 0) N, each case solved and differentiated under
// its test load alone.
bool ItrOptimizeEvalFunc_GradMultDir(CJointedRigidBody& jrb, double alpha, const std::vector<COptimizationDof>& aDof,
                                     double w_c, double w_f);

// One projected step on the joint moments alone (w_c = w_f = 0) under the model's own loads.
// aDof must hold every joint's three joint-point entries.
bool OptimizeEvalFunc_GradPrj(CJointedRigidBody& jrb, double alpha, const std::vector<COptimizationDof>& aDof);

// One projected step on the mean derivative of two test load cases (∓100, −300, 0) N on plank
// 0's centre; the state follows with the rates of the model's own loads. aDof must hold every
// joint's three joint-point entries.
bool OptimizeEvalFunc_GradMultDirPrj(CJointedRigidBody& jrb, double alpha, const std::vector<COptimizationDof>& aDof,
                                     double w_c, double w_f);

// Solves the model, prints the rate of every joint's hinge moment (N·m per unit parameter, the
// hinge axis held fixed) by every listed parameter, and writes them as the matrix "A=[ … ];" of
// joints by parameters to the file fname. A joint without exactly one big face has no hinge and
// gets zero rates. False, file untouched, when the solve or a rate fails or the file cannot be
// written.
bool PrintJointBendForceSensitivty(CJointedRigidBody& jrb, const std::vector<COptimizationDof>& aDof,
                                   const std::string& fname = "sens_bend.m");

// ---------------------------------------------------------------------------------------------
// Points of a plank's mid-plane, shared by the support-material searches.

// Plank-local point (½·a·lx, ½·b·ly, 0) of the mid-plane, a and b in half lengths and half widths.
Com::CVector3D GetMidPlanePoint(const CCorpel_Ini& ini, double a, double b);

// ---------------------------------------------------------------------------------------------
// First support-material search.

// Rigid motion X ↦ R·X + t of the whole design (world frame, rotation about the origin) that best
// maps the design positions of every plank's four mid-plane corners onto their current positions:
// five Newton steps from the mean rotation increment and the shift of the mass centre, printing
// "energy " and √(2E) before each (E = ½·Σ|R·X + t − P|², m²). Needs at least one plank.
void FitRigidMotionToCurrent(Com::CMatrix3& R, Com::CVector3D& t, const std::vector<CCorpel_Ini>& aRI,
                             const std::vector<CCorpel_Def>& aRD);

// Fits one rigid motion of the whole design to its current state, finds the sample point of the
// mid-planes that deviates most from it, and appends one free bracing plank (no joints, 0.1 m
// wide) from that point to the most opposed sample point of every other plank; a brace too short
// for its thickness is left out. Prints its progress; a model without planks is left unchanged
// with a message.
void MakeSuggestionSupportMaterial(CJointedRigidBody& jrb);

// ---------------------------------------------------------------------------------------------
// Support-plank suggestions: a brace between two planks that meet at an overloaded joint's
// neighbour.

// One entry of a plank's adjacency list: a joint seen from that plank.
class CJointConnection {
public:
  unsigned idir_own;    // this plank's face at the joint
  unsigned irb_other;   // the plank at the joint's other side
  unsigned idir_other;  // that plank's face at the joint
  unsigned ifix;        // the joint
};

// Appends to out (not emptied) one copy of model per pair of planks that a plank joins through
// two of its joints, at least one overloaded, when a brace between the pair makes every joint of
// the copy hold; each copy holds the brace, its re-placed nails and its solved equilibrium.
// Prints its progress.
void MakeSuggestionSupportMaterial2(const CJointedRigidBody& model, std::vector<CJointedRigidBody>& out);

// Tries to brace plank irbA to plank irbB in model: a straight plank from one of nine start points
// on A along the axis between their centres to B, widened from four to 38 thicknesses until every
// joint is within its nails' capacity. True: model holds the brace, its nails and its solved
// equilibrium. False: model is as it was. Planks more than 60 degrees from parallel are not
// braced.
bool ConnectPlank(unsigned irbA, unsigned irbB, CJointedRigidBody& model);

#endif
