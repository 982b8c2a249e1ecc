// Plank editing by clicks and drags on the design configuration, and joint flips.
#ifndef GUIDANCE_EDIT_FURNITURE_H
#define GUIDANCE_EDIT_FURNITURE_H

#include <utility>
#include <vector>

#include "guidance/edit_mode.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigidbody.h"
#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

// One click with the pick line o + t·d (world, d towards the viewer) and view size v (world).
// imode (an EDIT_HANDLE) and iplank (−1 none) are the edit state, read and advanced: a click on
// the selected plank away from its handles cycles move arrows → rings → resize arrows → move
// arrows, a click on an offered handle makes it active, a click on another plank selects it with
// its move arrows, a click on nothing clears the selection; an active move arrow stays active
// for a click within 0.03·v of its axis line. desSens is sized to the model and zero, and holds
// the design mode of the handle made or kept active (prop the floor). face and hit receive the
// plank hit as PickBox_Ini writes them.
void PickAPlank_Ini(int& imode, int& iplank, unsigned& face, Com::CVector3D& hit, CDesignSensitivity& desSens,
                    const Com::CVector3D& o, const Com::CVector3D& d, const std::vector<CCorpel_Ini>& aRI,
                    const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                    const std::vector<CContactPoints_RigidBody3D>& aFP, double v, const CContactProp& prop);

// Step of the mode parameter of handle h of plank irb for a cursor move from (x0, y0) to (x1, y1),
// view units. M is the view rotation, s the pan offset and c the view centre: the screen point
// (x, y) lies on the world line Mᵀ·((x, y, 0) − s) + c along Mᵀ·e_z. A move or resize handle
// gives the cursor motion along the handle's screen direction in units of its screen length
// (a resize tip dragged outwards lengthens the plank); a ring the sine of the signed angle the
// cursor turns about the ring's axis through its pivot (GetRingPivot). 0 for a negative or unused
// handle, a direction seen end-on, an axis lying in the screen plane or a cursor on the pivot.
// aRD and aJFixForce are not read.
double DragAPlank(unsigned irb, int h, const std::vector<CCorpel_Ini>& aRI, const std::vector<CCorpel_Def>& aRD,
                  const std::vector<CJoint_Fix>& aFix, const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                  const std::vector<CJoint_Fix_Force>& aJFixForce, const std::vector<CContactPoints_RigidBody3D>& aFP,
                  double x0, double y0, double x1, double y1, const Com::CMatrix3& M, const Com::CVector3D& s,
                  const Com::CVector3D& c);

// Swaps the roles of joint ifix's planks, design configuration: the plank that met it with an
// edge face now carries it on the big face turned towards the other, which meets it with the edge
// face it lies closest to. Only irb0, irb1 and the face pair change. A joint index out of range,
// or a plank whose face centre projects onto a diagonal (or the centre) of the other's face, leaves
// the joint as it is.
void FlipJoint(unsigned ifix, const std::vector<CCorpel_Ini>& aRI, std::vector<CJoint_Fix>& aFix,
               std::vector<std::pair<unsigned, unsigned>>& aFixDir);

#endif
