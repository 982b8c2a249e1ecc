// Design searches over the design modes: descent on the joint moments.
#ifndef GUIDANCE_OPTIMIZE_FURNITURE_H
#define GUIDANCE_OPTIMIZE_FURNITURE_H

#include <utility>
#include <vector>

#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigidbody.h"

// At a solved equilibrium, for each design mode: the rates of the equilibrium (aSimSens, anchors
// reset on the changed design) and the derivative of E = ½·Σ_j |M_j|² (N²·m²) by the mode
// parameter (aGrad), M_j the moment multipliers of joint j. One factorisation of the static
// Jacobian serves every mode. False, both lists empty, when the factorisation or a solve fails.
bool GetJointMomentGradient(std::vector<double>& aGrad, std::vector<CSimulationSensitivity>& aSimSens,
                            const std::vector<CDesignSensitivity>& aModeSens, const std::vector<CCorpel_Ini>& aRI,
                            const std::vector<CCorpel_Def>& aRD, const std::vector<CJoint_Fix>& aFix,
                            const std::vector<CJoint_Fix_Force>& aJFixForce,
                            const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                            const CContactProp& floor, const std::vector<CContactPoints_RigidBody3D>& aFP);

// One steepest-descent step of E over every alive mode of the design: solves the equilibrium in
// place, moves the design by −step·Σ g_m·D_m (anchors on the moved corners) and the state by the
// same combination of the equilibrium rates, its first-order prediction. False when the solve
// does not converge or a rate cannot be computed: the design is then unchanged and the state is
// what the solve left.
bool Optimize_GradModes(double step, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
                        std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
                        const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                        const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                        const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);

// Solves the equilibrium in place and empties modes: no mode that leaves the joint moments
// unchanged is derived yet.
void GetBendingInvariantModes(std::vector<CDesignSensitivity>& modes, std::vector<CCorpel_Ini>& aRI,
                              std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix,
                              std::vector<CJoint_Fix_Force>& aJFixForce,
                              const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                              const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                              const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);

#endif
