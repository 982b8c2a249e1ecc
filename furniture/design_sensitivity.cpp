/*
 * Hands the model's own planks, joints, loads, gravity and floor to the jointed contact system and
 * returns its success flag.
 */
#include "furniture/furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

bool CJointedRigidBody::GetSensitivityMove(CSimulationSensitivity& simSens, const CDesignSensitivity& mode) const {
  return GetSensitivityPRLM_InitialConfigBox_JointedRigidBodyContactSystem(simSens, mode, aRI, aRD, aFix, aJFixForce,
                                                                           aExtForce, gravity, contact_prop, aFP);
}
