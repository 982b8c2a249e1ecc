/*
 * Holds the editor's single state object and the transitions that keep its parts consistent. The
 * global names are references into app_state, so callbacks using them and code using the object
 * see the same values. When the design changes, the edited mode, its rates and the suggestions
 * derived from it are dropped together; when a mode is picked, its rates and valid range are
 * computed together from jrb.
 */
#include "app/app_state.h"

#include <algorithm>
#include <cstddef>
#include <iostream>

#include "app/display_layout.h"

CDesModeBound StartModeBound() {
  CDesModeBound mb;
  mb.iplank0 = mb.iplank1 = mb.iplank2 = 0;
  return mb;
}

CAppState app_state;

bool& is_animation = app_state.is_animation;
int& isgg_hover = app_state.isgg_hover;
int& ipicked_rb = app_state.ipicked_rb;
int& imode_userstudy = app_state.imode_userstudy;
bool& is_show_feedback = app_state.is_show_feedback;
int& imode_system = app_state.imode_system;
int& nPosAddPlank = app_state.nPosAddPlank;
int& irb0_addplank = app_state.irb0_addplank;
int& irb2_addplank = app_state.irb2_addplank;
int& istat_struc = app_state.istat_struc;
double& mov_begin_x = app_state.mov_begin_x;
double& mov_begin_y = app_state.mov_begin_y;
int& imodifier = app_state.imodifier;
bool& is_button_pressed = app_state.is_button_pressed;
double& tmode = app_state.tmode;
int& rigid_edit_mode = app_state.rigid_edit_mode;
int& iface0_addplank = app_state.iface0_addplank;
int& iface2_addplank = app_state.iface2_addplank;
CJointedRigidBody& jrb = app_state.jrb;
CJointedRigidBody& jrb_pre = app_state.jrb_pre;
Com::View::CCamera_2DH& camera_des = app_state.camera_des;
Com::View::CCamera_2DH& camera_sim = app_state.camera_sim;
std::vector<CJointedRigidBody>& aSggJRB = app_state.aSggJRB;
std::vector<CDesModeBound>& aDesModeBound = app_state.aDesModeBound;
CDesModeBound& desModeBound = app_state.desModeBound;
CSimulationSensitivity& simSens = app_state.simSens;
Com::CVector3D& pos0_addplank = app_state.pos0_addplank;
Com::CVector3D& pos1_addplank = app_state.pos1_addplank;
Com::CVector3D& pos2_addplank = app_state.pos2_addplank;
Com::CVector3D& n0_addplank = app_state.n0_addplank;
Com::CVector3D& x0_addplank = app_state.x0_addplank;

int iwin_des = 0;
int iwin_sim = 0;
int iwin_sgg = 0;
unsigned int m_texName = 0;
unsigned int m_texWidth = 0;
unsigned int m_texHeight = 0;

namespace {

bool IsPlank(int irb) { return irb >= 0 && irb < static_cast<int>(jrb.aRI.size()); }

// Drops the mode suggestions, whose rates belong to the design before; the stored alternative
// designs after them stay.
void ForgetModeSuggestions() {
  // Only the leading cells pair with a mode: with 3 modes and 5 designs, the first 3 designs go
  // and 2 stay.
  const std::size_t n = std::min(aDesModeBound.size(), aSggJRB.size());
  aSggJRB.erase(aSggJRB.begin(), aSggJRB.begin() + static_cast<std::ptrdiff_t>(n));
  aDesModeBound.clear();
}

}  // namespace

void EnterEditMode() {
  imode_system = SYSTEM_EDIT;
  rigid_edit_mode = HANDLE_NONE;
}

void TakeReplacedDesign(DESIGN_CHANGE cause) {
  // The slots and rates index planks and joints of the previous design, so they go whatever the
  // cause.
  DropEditedMode();
  isgg_hover = -1;
  switch (cause) {
    case DESIGN_CHANGE::LOAD_FILE:
    case DESIGN_CHANGE::INITIAL:
    case DESIGN_CHANGE::UNDO:
    case DESIGN_CHANGE::DUPLICATE_PLANK:
    case DESIGN_CHANGE::NEW_PROBLEM:
      aSggJRB.clear();
      aDesModeBound.clear();
      break;
    case DESIGN_CHANGE::DELETE_PLANK:
    case DESIGN_CHANGE::ADD_PLANK:
    case DESIGN_CHANGE::LOAD_SAVED:
    case DESIGN_CHANGE::CLEAR:
    case DESIGN_CHANGE::REMOVE_JOINTS:
      ForgetModeSuggestions();
      break;
  }
}

void DropEditedMode() {
  desModeBound = CDesModeBound();
  simSens = CSimulationSensitivity();
  ipicked_rb = -1;
}

bool IsAdoptedMode() {
  return rigid_edit_mode == HANDLE_NONE && ind_picked_obj == -1 && desModeBound.iplank0 >= 0;
}

int SlotHandle(const CModeSlot& slot) {
  // Must come first, since irb indexes jrb.aFP below and a slot may be empty or name a plank that
  // is gone.
  if (!IsPlank(slot.iplank)) return HANDLE_NONE;
  if (app_state.slot_meaning == SLOT_MEANING::HANDLE) return slot.imode;
  const unsigned irb = static_cast<unsigned>(slot.iplank);
  return EditHandleOfMode(GetPlankHandles(irb, jrb.aFP[irb], jrb.aFix, jrb.aFixDir), slot.imode);
}

// The caller must have filled desModeBound.modeSens for the present jrb, as both the rates and the
// range are computed from it.
void EditSlotZero(int irb, int imode, SLOT_MEANING meaning) {
  SolveModeRates(desModeBound.modeSens);
  tmode = 0;
  // The range search starts from this bracket and its results are read back from the same two
  // variables.
  double lo = -1, hi = 1;
  FindRangeSoundStructure_Bisec(lo, hi, desModeBound.modeSens, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity,
                                jrb.contact_prop, jrb.aFP, jrb.aExtForce, jrb.aNailJoint);
  desModeBound.tmin = lo;
  desModeBound.tmax = hi;
  // This is a slot number, not a plank number: editing plank 3 still sets 0 here and puts 3 in
  // iplank0.
  ipicked_rb = 0;
  desModeBound.iplank0 = irb;
  desModeBound.imode0 = imode;
  desModeBound.weight0 = 1.0;
  desModeBound.iplank1 = -1;
  app_state.slot_meaning = meaning;
}

void SolveModeRates(const CDesignSensitivity& mode) {
  // The fit is tested first, so the solver never sees a mode that does not belong to jrb. If
  // either step fails, simSens is emptied below, as it could still hold the rates of an earlier
  // mode.
  if (IsModeOfDesign(mode, jrb) && jrb.GetSensitivityMove(simSens, mode)) return;
  simSens = CSimulationSensitivity();
  std::cout << "the equilibrium rates of the mode cannot be solved: a drag moves the design only" << std::endl;
}

void DeriveSuggestionCells() {
  const std::size_t n = std::min(aDesModeBound.size(), aSggJRB.size());
  for (std::size_t k = 0; k < n; ++k) {
    const CDesModeBound& mb = aDesModeBound[k];
    // Each cell is derived from jrb, not from its own last state, so repeated runs do not add up.
    // A range of −0.2 to 0.6 gives the parameter 0.2.
    DeriveModeSuggestion(jrb, mb, 0.5 * (mb.tmin + mb.tmax), aSggJRB[k]);
  }
  // Covers the stored designs after the mode suggestions too, not just the n cells derived above.
  for (CJointedRigidBody& sugg : aSggJRB) {
    for (CJoint_Fix_Force& f : sugg.aJFixForce) f.Clear();
  }
}
