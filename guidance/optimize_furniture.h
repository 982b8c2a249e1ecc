// Design searches over the design modes: descent on the joint moments; the force-space tables.
#ifndef GUIDANCE_OPTIMIZE_FURNITURE_H
#define GUIDANCE_OPTIMIZE_FURNITURE_H

#include <string>
#include <utility>
#include <vector>

#include "furniture/nail.h"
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

// ---------------------------------------------------------------------------------------------
// Force-space tables: how the hinge moments and floor depths of a design respond along each of its
// alive design modes (MODE_MOVE_Y left out), re-solved at sampled mode parameters beside their
// first-order predictions from the equilibrium rates.

// The samples along one mode: t = 0.015·(nf − 1), …, 0.015, 0, then 0, −0.015, …, −0.015·(nb − 1),
// each side ending before the first t whose moved design cannot be evaluated or has lifted (at
// most 21 samples per side).
struct CForceSpaceBlock {
  unsigned irb = 0;                           // plank of the mode
  unsigned imode = 0;                         // its DESIGN_MODE
  std::vector<double> aT;                     // mode parameter of each sample (not written)
  std::vector<std::vector<double>> aMoment;   // per sample: nFix re-solved hinge moments (N·m), then nFix predicted
  std::vector<std::vector<double>> aDepth;    // per sample: nCP re-solved floor depths (m), then nCP predicted
};

// The tables of a design.
struct CForceSpace {
  std::vector<double> aQmax;            // per joint the hinge moment (N·m) at which its nails pull out
  unsigned nCP = 0;                     // number of active floor corners
  std::vector<CForceSpaceBlock> aBlock;  // one per alive mode, in the order of the alive-mode list
};

// Puts joints back on their faces and standing edges on the floor, solves the equilibrium in place,
// then samples every alive mode. False, tables empty, when that solve does not converge or the
// rates cannot be solved; the refit and the state stay either way. A joint that joins two big faces
// has no hinge: its moments, rates and bound are 0.
bool GetForceSpace(CForceSpace& fs, std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD,
                   std::vector<CJoint_Fix>& aFix, std::vector<CJoint_Fix_Force>& aJFixForce,
                   const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                   const std::vector<CNailJoint>& aNailJoint, const std::vector<CExternalForceOnRigidBody>& aExtForce,
                   const Com::CVector3D& gravity, const CContactProp& floor,
                   std::vector<CContactPoints_RigidBody3D>& aFP);

// Writes the moment table into fname_force and then the depth table (×10000) into fname_dforce,
// each by a safe save: a header "# m plank mode" per block, one line of "%lf " values per sample,
// two empty lines after each block. Says on standard output why a file failed ("cannot opn file"
// when it cannot be created) and then writes no further file; false in that case.
bool WriteForceSpace(const CForceSpace& fs, const std::string& fname_force, const std::string& fname_dforce);

// GetForceSpace, its bounds ("bndcap : "), corner count ("depthsize ") and end ("print out stat")
// on standard output, then WriteForceSpace into "force.in" and "dforce.in" of the working
// directory. False when the tables could not be made (said why) or a file could not be written.
bool PrintOutForceSpace(std::vector<CCorpel_Ini>& aRI, std::vector<CCorpel_Def>& aRD, std::vector<CJoint_Fix>& aFix,
                        std::vector<CJoint_Fix_Force>& aJFixForce,
                        const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                        const std::vector<CNailJoint>& aNailJoint,
                        const std::vector<CExternalForceOnRigidBody>& aExtForce, const Com::CVector3D& gravity,
                        const CContactProp& floor, std::vector<CContactPoints_RigidBody3D>& aFP);

#endif
