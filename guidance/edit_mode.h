// Design modes of a plank: which elementary edits a plank offers and their rates over the design.
#ifndef GUIDANCE_EDIT_MODE_H
#define GUIDANCE_EDIT_MODE_H

#include <utility>
#include <vector>

#include "mechanics/jointed_rigidbody_contact.h"
#include "mechanics/rigidbody.h"

// Elementary edit of one plank, in the plank's own frame.
enum DESIGN_MODE {
  MODE_MOVE_X = 0,  // move along local x
  MODE_MOVE_Y = 1,  // move along local y
  MODE_MOVE_Z = 2,  // move along local z, the thickness direction
  MODE_ROT_X = 3,   // turn about local x
  MODE_ROT_Y = 4,   // turn about local y
  MODE_ROT_Z = 5,   // turn about local z; never offered
  MODE_LEN_X = 6,   // change the length lx
  MODE_LEN_Y = 7,   // change the width ly
  MODE_LEN_Z = 8,   // change the thickness lz; never offered
};

// Held edge sides of a plank; bit i stands for edge face i.
enum SIDE_MASK {
  SIDE_POS_X = 1,  // the +x end, face 0
  SIDE_NEG_X = 2,  // the −x end, face 1
  SIDE_POS_Y = 4,  // the +y edge, face 2
  SIDE_NEG_Y = 8,  // the −y edge, face 3
};

// Edit state of plank editing: a handle set offered for the selected plank (negative), or the
// active handle 0-11 (move arrows 0-2, rotation rings 3-5, resize arrows at −x, +x, −y, +y, −z, +z).
enum EDIT_HANDLE {
  HANDLE_NONE = -1,      // nothing selected
  HANDLE_SET_MOVE = -2,  // move arrows offered
  HANDLE_SET_ROT = -3,   // rotation rings offered
  HANDLE_SET_LEN = -4,   // resize arrows offered
};

// One design change with its valid range: up to three (plank, mode, weight) slots, filled from
// slot 0; readers stop at the first slot whose plank is negative.
class CDesModeBound {
public:
  CDesignSensitivity modeSens;  // Σ weight · rates of the slot's mode over the used slots
  double tmin = 0;              // valid range of the mode parameter t
  double tmax = 0;
  int iplank0 = -1, imode0 = 0;
  double weight0 = 0;
  int iplank1 = -1, imode1 = 0;
  double weight1 = 0;
  int iplank2 = -1, imode2 = 0;
  double weight2 = 0;
};

// Slot s (0-2) of a design change: its plank, mode and weight.
struct CModeSlot {
  int iplank;
  int imode;
  double weight;
};
CModeSlot GetModeSlot(const CDesModeBound& mb, int s);

// Joint side mask of plank irb: bit f for every joint in which the plank meets another with its
// edge face f (0-3).
unsigned GetJointSideMask(unsigned irb, const std::vector<CJoint_Fix>& aFix,
                          const std::vector<std::pair<unsigned, unsigned>>& aFixDir);

// Whether mode imode is offered by a plank with the given contact and joint side masks; the
// model lists and the plank index are not read.
bool IsAliveMode(const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                 const std::vector<std::pair<unsigned, unsigned>>& aFixDir, unsigned irb, unsigned imode,
                 unsigned contactMask, unsigned jointMask);

// Rates of mode imode of plank irb per unit mode parameter, sized to the model: the plank's own
// rate, a lone floor edge kept on the floor and the joined planks stretched to keep their joints.
// All zero when the mode is not offered. contactMask is the plank's contact side mask.
void GetDesignSensitivity(CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                          const std::vector<CJoint_Fix>& aFix,
                          const std::vector<std::pair<unsigned, unsigned>>& aFixDir, unsigned irb, unsigned imode,
                          unsigned contactMask, const CContactProp& floor);

// Keeps the lone floor edge of plank irb (contactMask of exactly one bit) on the floor to first
// order: its drift along the floor normal goes into the length or width, half of it into the centre.
void ContactPlankSensitivity(unsigned irb, int contactMask, CDesignSensitivity& desSens,
                             const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                             const std::vector<std::pair<unsigned, unsigned>>& aFixDir, const CContactProp& floor);

// Stretches the planks joined to plank irb so that every joint stays on the faces it joins, to
// first order. Joints between two big faces, or whose faces are perpendicular, get no rate.
void NeighboringPlankSensitivity(unsigned irb, CDesignSensitivity& desSens, const std::vector<CCorpel_Ini>& aRI,
                                 const std::vector<CJoint_Fix>& aFix,
                                 const std::vector<std::pair<unsigned, unsigned>>& aFixDir);

// The alive-mode list: every offered (plank, mode) pair with its rates, plank by plank, modes
// ascending over 0-7; is_move_y false leaves MODE_MOVE_Y out. Replaces both lists.
void GetAliveModes(std::vector<std::pair<unsigned, unsigned>>& aPlankMode, std::vector<CDesignSensitivity>& aModeSens,
                   const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                   const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                   const std::vector<CContactPoints_RigidBody3D>& aFP, const CContactProp& floor,
                   bool is_move_y = true);

// ---------------------------------------------------------------------------------------------
// Handles of a plank and picking with a line o + t·d (world), design configuration. The line
// parameter of a point x is ((x − o)·d)/(d·d). v is the view size: the visible half height of the
// Design camera, world units.

// Design mode an active handle 0-11 drives (6 + (h − 6)/2 for a resize arrow); −1 for any other state.
int DesignModeOfHandle(int h);

// The handles a plank offers: those whose mode it allows (IsAliveMode) and whose side is not held.
// Picking, drawing and dragging a handle all read them from here.
struct CPlankHandles {
  unsigned held = 0;        // held side mask: contact corners OR joints
  bool is_move[3] = {};     // move arrow along local axis k (both its tips), handle k
  bool is_ring[3] = {};     // rotation ring about local axis k, handle 3 + k
  int pivot = 0;            // −1 or +1: the ring about y turns about the held −x or +x end alone; 0 its centre
  bool is_resize[4] = {};   // resize arrow at the −x, +x, −y, +y side, handle 6 + j
};

// The handles of plank irb with its contact corners and its joints.
CPlankHandles GetPlankHandles(unsigned irb, const CContactPoints_RigidBody3D& corners,
                              const std::vector<CJoint_Fix>& aFix,
                              const std::vector<std::pair<unsigned, unsigned>>& aFixDir);
// Whether the active handle h (0-11) is one the plank offers.
bool IsHandleOffered(const CPlankHandles& handles, int h);
// Handle that drives design mode imode (a suggestion's slot mode) on a plank with these handles:
// a move or turn the handle of the same number; a length change the −x resize arrow 6, or the +x
// arrow 7 when only that one is offered; a width change likewise 8, or 9. Any other mode,
// negative ones included, has none (HANDLE_NONE).
int EditHandleOfMode(const CPlankHandles& handles, int imode);
// Pivot of the ring about local y, world: the centre of the held end face when the ring turns
// about it, else the plank's centre.
Com::CVector3D GetRingPivot(const CCorpel_Ini& ini, const CPlankHandles& handles);

// Tip of move arrow u (0-5: −x, +x, −y, +y, −z, +z), world: pos + R·e_u·(lx + ly + lz)/10.
Com::CVector3D GetMoveHandleTip(const CCorpel_Ini& ini, unsigned u);
// Tip of resize arrow j (0-3: −x, +x, −y, +y; handle 6 + j), world: 0.45 of the plank's length or
// width from its centre along that side.
Com::CVector3D GetResizeHandleTip(const CCorpel_Ini& ini, unsigned j);
// Radius of the centred rotation ring k (0-2, about local x, y, z): (1 + 0.05·k)·(lx + ly + lz)/8.
double GetRingRadius(const CCorpel_Ini& ini, unsigned k);

// Plank whose design box the line meets at the smallest line parameter, crossings behind o
// included, the lower index on a tie; −1 when it meets none. On a hit writes the world hit point
// and the face; on a miss leaves them.
int PickBox_Ini(const Com::CVector3D& o, const Com::CVector3D& d, Com::CVector3D& hit, unsigned& face,
                const std::vector<CCorpel_Ini>& aRI);

// Whether a sample of the ring of n points centre + R·(radius·(cos θ·b + sin θ·a)), θ = 6.283·i/n,
// lies strictly within threshold of the line; depth becomes the smallest line parameter of such a
// sample (a first hit overwrites it) and is left unchanged when there is none. Prints one
// "dist threth depth" line per sample.
bool PickRing(double& depth, unsigned n, double radius, double threshold, const Com::CVector3D& centre,
              const Com::CMatrix3& R, const Com::CVector3D& a, const Com::CVector3D& b, const Com::CVector3D& o,
              const Com::CVector3D& d);

// Handle of plank irb under the line within the set kind names (PARAM_PLANK_POS the move arrows,
// PARAM_PLANK_ROT the rings, PARAM_PLANK_LEN the resize arrows), among those GetPlankHandles
// offers: the move axis 0-2, the ring 3-5 or the resize arrow 6-9; a miss gives
// HANDLE_SET_MOVE, HANDLE_SET_ROT or HANDLE_SET_LEN, any other kind HANDLE_NONE. corners are the
// plank's contact corners.
int PickRigidBodyEditMode(const Com::CVector3D& o, const Com::CVector3D& d, const std::vector<CCorpel_Ini>& aRI,
                          const CContactPoints_RigidBody3D& corners, unsigned irb, const std::vector<CJoint_Fix>& aFix,
                          const std::vector<std::pair<unsigned, unsigned>>& aFixDir, PARAM_TYPE kind, double v);

#endif
