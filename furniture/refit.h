// Refit of a settled design onto the friction anchors of its sticking corners.
#ifndef FURNITURE_REFIT_H
#define FURNITURE_REFIT_H

#include <vector>

#include "furniture/furniture.h"
#include "mechanics/rigidbody.h"
#include "ostrel/vector3d.h"

// Moves the design rigidly to the settled state (mean rotation increment, mass centre), fits it so
// that the sticking corners sit on the floor at their anchors, renews those anchors, relaxes the
// state with the anchors held and prints "detect slippery : " with plank, corner and margin for
// every sticking corner whose spring exceeds static friction. A design without planks is left
// unchanged silently; one whose sticking corners do not fix its pose (fewer than three, all on
// one line) is left unchanged with a message on standard output.
void FindInitialConfiguration_SameFrictionAnchor(CJointedRigidBody& jrb);

namespace Refit {

// Mass centre of all planks (world), of the design (current false) or of the current state;
// (0, 0, 0) without mass.
Com::CVector3D GetGravityCenter(bool current, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD);

}  // namespace Refit

#endif
