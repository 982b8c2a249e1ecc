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

#endif
