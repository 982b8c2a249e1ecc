// Finite-difference checks of the equilibrium and residual sensitivities of a design, on the
// design's own lists: each moves the design it is given and leaves it moved.
#ifndef DERIVATIVE_CHECKS_JOINTED_RIGIDBODY_CONTACT_TEST_H
#define DERIVATIVE_CHECKS_JOINTED_RIGIDBODY_CONTACT_TEST_H

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigidbody.h"
#include "ostrel/vector3d.h"

// A difference quotient beside the derivative it should match.
struct CCompareRow {
  Com::CVector3D numeric;
  Com::CVector3D analytic;
};

// The design change a check moves along: one parameter, or a design mode.
struct CCheckedChange {
  bool is_param = false;  // (type, iobj, idim, reloc) below; otherwise a design mode
  PARAM_TYPE type = PARAM_PLANK_POS;
  unsigned iobj = 0;
  unsigned idim = 0;
  ANCHOR_RELOCATION_TYPE reloc = ANCHOR_INITIAL;
};

// Equilibrium re-solved after a design step of 1e-5 against the equilibrium sensitivity:
// numeric rows (after − before)·99999.99999999999, analytic rows the rates.
struct CEquilibriumCheck {
  CCheckedChange change;
  std::string failure;                    // why nothing was compared; empty when it was
  std::vector<CCompareRow> aPlankDisp;    // per plank: displacement of its centre (m per unit)
  std::vector<CCompareRow> aJointForce;   // per joint: force multipliers 0-2
  std::vector<CCompareRow> aJointMoment;  // per joint: moment multipliers 3-5
};

// Central difference (R+ − R−)/2e-5 of the static residual against its analytic design derivative.
struct CResidualCheck {
  CCheckedChange change;
  std::vector<CCompareRow> aPlankForce;   // per plank: force rows
  std::vector<CCompareRow> aPlankMoment;  // per plank: moment rows
  std::vector<CCompareRow> aJointTrans;   // per joint: translational rows
  std::vector<CCompareRow> aJointRot;     // per joint: rotational rows
};

// Equilibrium check of parameter (type, iobj, idim), anchors as reloc says: solves, takes the
// rates, moves the design by 1e-5 and the state to first order, relocates the anchors, solves
// again. The design keeps the step. iobj must name a plank (a joint for PARAM_JOINT_POS).
CEquilibriumCheck CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    PARAM_TYPE type, unsigned iobj, unsigned idim, ANCHOR_RELOCATION_TYPE reloc, std::vector<CCorpel_Ini>& aRI,
    std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);

// Equilibrium check of a design mode: puts joints on their faces and standing edges on the floor,
// solves, takes the rates, moves the design by 1e-5 along the mode (anchors on the moved corners),
// puts the edges back on the floor and solves again. The design keeps all of it.
CEquilibriumCheck CheckSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    const CDesignSensitivity& desSens, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
    std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CExternalForceOnRigidBody>& aExtForce,
    const Com::CVector3D& gravity, const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);

// Residual check of parameter (type, iobj, idim), anchors as reloc says: the design is moved by
// −1e-5, then by +2e-5, and keeps the net +1e-5; the state is not solved.
CResidualCheck CheckSensitiveResidual_JointedRigidBodyContactSystem(
    PARAM_TYPE type, unsigned iobj, unsigned idim, ANCHOR_RELOCATION_TYPE reloc, std::vector<CCorpel_Ini>& aRI,
    std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);

// Residual check of a design mode, anchors on the moved corners; the design keeps the net +1e-5.
CResidualCheck CheckSensitiveResidual_JointedRigidBodyContactSystem(
    const CDesignSensitivity& desSens, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);

// The equilibrium block: plank displacements, then joint forces and moments, numeric row "n  "
// before analytic row "s  ", numbers in the stream's current format.
void PrintEquilibriumCheck(std::ostream& os, const CEquilibriumCheck& check);
// The residual block, analytic row "  s " before numeric row "  n ", written as vectors (which
// switches the stream to scientific notation).
void PrintResidualCheck(std::ostream& os, const CResidualCheck& check);

// The checks above printed on standard output.
void TestSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    PARAM_TYPE type, unsigned iobj, unsigned idim, ANCHOR_RELOCATION_TYPE reloc, std::vector<CCorpel_Ini>& aRI,
    std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);
void TestSensitivePRLM_InitialConfigBox_JointedRigidBodyContactSystem(
    const CDesignSensitivity& desSens, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
    std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CExternalForceOnRigidBody>& aExtForce,
    const Com::CVector3D& gravity, const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);
void TestSensitiveResidual_JointedRigidBodyContactSystem(
    PARAM_TYPE type, unsigned iobj, unsigned idim, ANCHOR_RELOCATION_TYPE reloc, std::vector<CCorpel_Ini>& aRI,
    std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);
void TestSensitiveResidual_JointedRigidBodyContactSystem(
    const CDesignSensitivity& desSens, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
    std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
    const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
    const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);

#endif
