/*
 * Turns the mouse events of the design, simulation and suggestion windows into changes of the
 * shared design jrb, of its cameras and of the suggestion lists. A button or motion event is first
 * classified from window, modifier, cursor and mode, then dispatched to a handler, and the
 * returned outcome tells the GLUT callback what to redraw. In edit mode a press picks a handle
 * into desModeBound, drags move jrb along that mode in increments measured from mov_begin_x and
 * mov_begin_y, and a release may compute suggestions, which a press in the suggestion window
 * adopts.
 */
#include "app/mouse.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/display_layout.h"
#include "app/plank_adding.h"
#include "app/start_up.h"
#include "furniture/joint_connectivity.h"
#include "furniture/nail.h"
#include "guidance/edit_furniture.h"
#include "guidance/edit_mode.h"
#include "guidance/furniture_optimizer.h"
#include "guidance/nail_bound_furniture.h"
#include "guidance/optimize_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

namespace {

using Com::CVector3D;

// A slot weight below this would turn a drag into an unbounded step of the combined mode.
constexpr double kMinSlotWeight = 1.0e-6;
// Joints of the picked plank flipped in the alternatives: 2^3 = 8 designs, each solved.
constexpr unsigned kMaxFlipJoints = 3;

// The sign is tested before callers cast the index to unsigned, where -1 (nothing picked) would
// become a huge index.
bool IsPlank(int irb) { return irb >= 0 && irb < static_cast<int>(jrb.aRI.size()); }

// Half the visible height of the Design camera, world units: the size handles are picked with.
double PickViewSize() { return camera_des.half_view_height * camera_des.inv_scale; }

// jrb's state the equilibrium solved from rest, the one the sound test judges a moved design by.
void SolveFromRest() {
  SolveStaticEquilibrium_FromRest(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                                  jrb.contact_prop, jrb.aFP);
}

// Whether equilibrium rates have one entry per plank and per joint of the design.
bool FitsDesign(const CSimulationSensitivity& rates) {
  // A mismatch makes DragEditedMode skip the first-order update of the current state; the design
  // itself still moves.
  return rates.aPlankPR.size() == jrb.aRD.size() && rates.aJointLM.size() == jrb.aJFixForce.size();
}

// The press in the state an adoption leaves: the slot whose handle is under the line becomes the
// one a drag moves; a press on none drops the mode.
void RepickAdoptedMode(const CVector3D& o, const CVector3D& d) {
  std::cout << "check des bound picked" << std::endl;
  // A mode of another design (a file or a key changed the planks or joints) is not used.
  const bool is_fit = IsModeOfDesign(desModeBound.modeSens, jrb);
  // Slots are tried in order 0, 1, 2 and the first match wins.
  for (int s = 0; s < 3; ++s) {
    const CModeSlot slot = GetModeSlot(desModeBound, s);
    // Slots 1 and 2 are optional and marked empty by plank -1; slot 0 is tested in any case.
    if (s > 0 && slot.iplank == -1) continue;
    const int handle = SlotHandle(slot);
    // m and p go into the pick as the slot's own handle and plank and come back as what the ray
    // found, so an unchanged pair means the slot was hit.
    int m = handle, p = slot.iplank;
    unsigned face = 0;
    CVector3D hit;
    // The pick writes sensitivities too; a scratch object keeps it from overwriting
    // desModeBound.modeSens, which the matching slot still needs.
    CDesignSensitivity scratch;
    PickAPlank_Ini(m, p, face, hit, scratch, o, d, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP, PickViewSize(),
                   jrb.contact_prop);
    if (s == 2) {
      std::cout << " pick mode2 " << m << " " << desModeBound.imode2 << "   " << p << " " << desModeBound.iplank2
                << std::endl;
    }
    // With is_fit false no slot can match, so a press on a mode of another design ends in the drop
    // below the loop.
    if (m == handle && p == slot.iplank && is_fit) {
      SolveModeRates(desModeBound.modeSens);
      ipicked_rb = s;
      return;
    }
  }
  ind_picked_obj = -1;
  DropEditedMode();
}

// The edit mode's ordinary press: the pick state advances; an activated handle becomes slot 0 of
// the mode being edited.
void PickInEditMode(const CVector3D& o, const CVector3D& d) {
  unsigned face = 0;
  CVector3D hit;
  PickAPlank_Ini(rigid_edit_mode, ind_picked_obj, face, hit, desModeBound.modeSens, o, d, jrb.aRI, jrb.aFix,
                 jrb.aFixDir, jrb.aFP, PickViewSize(), jrb.contact_prop);
  std::cout << "picked irb mode " << ind_picked_obj << " " << rigid_edit_mode << std::endl;
  // The snapshot that "undo" brings back. It is taken at the press, before a drag changes jrb, and
  // also when the press hits no handle.
  jrb_pre = jrb;
  // Emptied before the early return, so that after a press that activates no handle DragEditedMode
  // finds no plank in slot 0 and moves nothing.
  desModeBound.iplank0 = -1;
  if (rigid_edit_mode < 0) return;
  EditSlotZero(ind_picked_obj, rigid_edit_mode, SLOT_MEANING::HANDLE);
}

// The design moved along the mode being edited by the drag through slot ipicked_rb, its current
// state following to first order at the feedback levels that suggest.
void DragEditedMode(double x, double y) {
  const int s = ipicked_rb;
  if (!IsPlank(desModeBound.iplank0) || s < 0 || s > 2) return;
  // Suggestions made for the design before this move no longer apply to it.
  aSggJRB.clear();
  aDesModeBound.clear();
  const Com::CMatrix3 R = camera_des.GetRotMatrix3();
  std::cout << "ipickd rb " << ipicked_rb << std::endl;
  const CModeSlot slot = GetModeSlot(desModeBound, s);
  const int p = slot.iplank, k = slot.imode;
  const double w = slot.weight;
  std::cout << "mode drag" << p << " " << k << " " << w << std::endl;
  if (!IsPlank(p)) return;
  if (!IsModeOfDesign(desModeBound.modeSens, jrb)) {
    std::cout << "the edited mode belongs to another design and is dropped" << std::endl;
    DropEditedMode();
    return;
  }
  // Half the visible height in world units; times the aspect it is half the width. With
  // half_view_height 1, inv_scale 0.5 and aspect 2, cursor (0.5, 0.5) becomes (0.5, 0.25).
  const double sv = camera_des.half_view_height * camera_des.inv_scale;
  const double a = camera_des.win_aspect;
  // inv_scale is left out on purpose: MouseMotion already multiplies by it when it adds to pan_x
  // and pan_y.
  const CVector3D pan(camera_des.half_view_height * camera_des.pan_x * a,
                      camera_des.half_view_height * camera_des.pan_y, 0);
  // The cursor goes in as previous and present position, so the step covers just this motion event
  // and not the whole drag.
  const double step = DragAPlank(static_cast<unsigned>(p), SlotHandle(slot), jrb.aRI, jrb.aRD, jrb.aFix, jrb.aFixDir,
                                 jrb.aJFixForce, jrb.aFP, a * sv * mov_begin_x, sv * mov_begin_y, a * sv * x, sv * y,
                                 R, pan, camera_des.obj_center);
  // Written as a negated comparison so that a NaN weight is rejected as well.
  if (k < 0 || !(std::fabs(w) > kMinSlotWeight)) return;
  // The step is the slot's own displacement, while the mode parameter moves a slot by weight times
  // dt. A step of 0.02 in a slot of weight 0.5 needs dt = 0.04, and the other slots follow by
  // their own weights.
  const double dt = step / w;
  if (!std::isfinite(dt)) return;
  // A re-picked slot moves far along its adopted range: its state is the one the range was judged
  // by, solved from rest; a picked handle's state follows to first order.
  const bool is_repicked = IsAdoptedMode();
  // The raw move comes first and the constraints after it: joints, then floor contact, then the
  // nails, which are placed from the final planks and joints.
  MoveInitialDesignAnchor(desModeBound.modeSens, dt, jrb.aRI, jrb.aFix, jrb.aFP);
  if (!is_repicked && imode_userstudy > FEEDBACK_STATUS && FitsDesign(simSens)) {
    MoveCurrentDeform(simSens, dt, jrb.aRD, jrb.aJFixForce);
  }
  EnforceJointConnectivity_ChangeBoxLen(jrb.aRI, jrb.aFix, jrb.aFixDir, false);
  EnforceContact_ChangeBoxLen(jrb.aRI, jrb.aFP, jrb.contact_prop.floor_normal, jrb.contact_prop.floor_pos);
  PlaceNailsToJoint(jrb.aNailJoint, jrb.aRI, jrb.aFix, jrb.aFixDir);
  if (is_repicked) SolveFromRest();
  // Advanced only when the design really moved, since every rejected drag has returned by now;
  // tmode thus stays in step with jrb.
  tmode += dt;
}

// Processor seconds from t0 to t1, the clock difference taken as an unsigned count.
double Seconds(std::clock_t t0, std::clock_t t1) { return static_cast<unsigned long>(t1 - t0) / 1.0e6; }

// The design put back on its joints, floor edges and nails after a change of its topology.
void Repair(CJointedRigidBody& design) {
  // Same order as in a drag, joints before floor contact before nails, but the last argument of
  // the joint step is true here and false there.
  EnforceJointConnectivity_ChangeBoxLen(design.aRI, design.aFix, design.aFixDir, true);
  EnforceContact_ChangeBoxLen(design.aRI, design.aFP, design.contact_prop.floor_normal,
                              design.contact_prop.floor_pos);
  PlaceNailsToJoint(design.aNailJoint, design.aRI, design.aFix, design.aFixDir);
}

// A joint may name its two planks in either order, so both are compared.
bool IsJoined(unsigned p, unsigned k) {
  for (const CJoint_Fix& jf : jrb.aFix) {
    if ((jf.irb0 == p && jf.irb1 == k) || (jf.irb0 == k && jf.irb1 == p)) return true;
  }
  return false;
}

// A copy of the design with a new joint from the big face fa of plank p to the edge face fb of
// plank k at q, at rest in its design configuration.
CJointedRigidBody WithNewJoint(unsigned p, unsigned k, unsigned fa, unsigned fb, const CVector3D& q) {
  // Works on a copy, so jrb keeps its joints until the suggestion is adopted.
  CJointedRigidBody design = jrb;
  design.AddFixJoint(p, k, fa, fb, q, CVector3D(1, 0, 0), CVector3D(0, 1, 0), CVector3D(0, 0, 1), design.joint_ct,
                     design.joint_cr);
  Repair(design);
  design.ClearValue();
  return design;
}

// Mode suggestions of another design (a bracing plank or a new joint adopted) are emptied.
void DropUnfitModeSuggestions() {
  // One entry that does not fit empties the whole list, because the entries are addressed by cell
  // index and removing single ones would shift the rest. An empty list counts as fitting.
  const bool is_fit = std::all_of(aDesModeBound.begin(), aDesModeBound.end(),
                                  [](const CDesModeBound& mb) { return IsModeOfDesign(mb.modeSens, jrb); });
  if (!is_fit) aDesModeBound.clear();
}

// Pressing the button of the mode that is already on leads back to edit mode.
void ToggleMode(int mode) {
  if (imode_system == mode) {
    EnterEditMode();
  } else {
    imode_system = mode;
  }
}

// Null for the suggestion window and for others. MouseMotion dereferences the result only for
// rotation and panning, which MouseMotionAction returns for the design and simulation windows
// alone.
Com::View::CCamera_2DH* CameraOf(int window) {
  if (window == MOUSE_WINDOW_DESIGN) return &camera_des;
  if (window == MOUSE_WINDOW_SIMULATION) return &camera_sim;
  return nullptr;
}

// GLUT makes the window of an event current before it calls the callback, so the current window
// tells where the event happened.
int CurrentMouseWindow() {
  const int iwin = glutGetWindow();
  if (iwin == iwin_des) return MOUSE_WINDOW_DESIGN;
  if (iwin == iwin_sim) return MOUSE_WINDOW_SIMULATION;
  if (iwin == iwin_sgg) return MOUSE_WINDOW_SUGGESTION;
  return MOUSE_WINDOW_OTHER;
}

// Entries 2 and 3 of the viewport are its width and height.
CMouseCursor CurrentCursor(int px, int py) {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  return MouseCursor(px, py, viewport[2], viewport[3]);
}

// The projection is loaded before the redraws are posted, so that the next frame uses the changed
// camera.
void Finish(const CMouseOutcome& outcome) {
  if (outcome.is_design_projection) LoadProjection(iwin_des, camera_des);
  if (outcome.is_redisplay) glutPostRedisplay();
  if (outcome.is_design_redisplay) glutPostWindowRedisplay(iwin_des);
}

}  // namespace

// Maps pixels, y down from the top left, to -1..1 across the window with y up. In a window of 200
// by 100, pixel (150, 25) gives (0.5, 0.5). Positions outside the window go beyond ±1, which the
// edge zoom relies on. A width or height of 0 counts as 1 to avoid a division by zero.
CMouseCursor MouseCursor(int px, int py, int w, int h) {
  const double W = std::max(w, 1), H = std::max(h, 1);
  CMouseCursor c;
  c.x = (2.0 * px - W) / W;
  c.y = (H - 2.0 * py) / H;
  c.px = px;
  c.py = py;
  return c;
}

// The menus are strips at the bottom and top, each 0.2 of the cursor range of 2, a tenth of the
// window height.
bool IsOnModeMenu(double y) { return y < -0.8; }
bool IsOnFileMenu(double y) { return y > 0.8; }

// The order of the tests is the priority: the end of a hold comes before the modifier and menu
// tests, so a release with Ctrl down or over a menu still ends it. The menus in turn come before
// the mode's own action.
MOUSE_BUTTON_ACTION MouseButtonAction(int window, int state, int modifier, double x, double y, int imode_system) {
  (void)x;
  // GLUT reports a press as state 0 (GLUT_DOWN) and a release as 1.
  const bool is_press = state == 0;
  if (window == MOUSE_WINDOW_SUGGESTION) return is_press ? BUTTON_ADOPT : BUTTON_NOTHING;
  if (window != MOUSE_WINDOW_DESIGN) return BUTTON_NOTHING;
  // "initial" and "undo" are held from their press to the next release, wherever it happens.
  if (!is_press && (imode_system == SYSTEM_INITIAL || imode_system == SYSTEM_UNDO)) return BUTTON_END_HOLD;
  // Clicks with a modifier belong to the camera; MouseButton has stored the modifier and the start
  // point for the motion that follows.
  if (modifier != 0) return BUTTON_NOTHING;
  if (IsOnModeMenu(y)) return BUTTON_MODE_MENU;
  if (IsOnFileMenu(y)) return BUTTON_FILE_MENU;
  switch (imode_system) {
    case SYSTEM_EDIT:
      return is_press ? BUTTON_EDIT_PRESS : BUTTON_EDIT_RELEASE;
    case SYSTEM_ADD:
      return is_press ? BUTTON_ADD_PRESS : BUTTON_ADD_RELEASE;
    case SYSTEM_DELETE:
      return is_press ? BUTTON_DELETE_PRESS : BUTTON_NOTHING;
    case SYSTEM_WEIGHT:
      return is_press ? BUTTON_WEIGHT_PRESS : BUTTON_WEIGHT_RELEASE;
    default:
      return BUTTON_NOTHING;
  }
}

// The edge zoom is tested first and so takes over from rotation, panning and mode drags once the
// cursor is more than 1.1 from the centre, 5% of the window size past its border. Modifiers are
// compared for equality: Ctrl and Shift together select neither camera motion.
MOUSE_MOTION_ACTION MouseMotionAction(int window, int modifier, double x, double y, int imode_system) {
  if (window == MOUSE_WINDOW_DESIGN && (std::fabs(x) > 1.1 || std::fabs(y) > 1.1)) return MOTION_EDGE_ZOOM;
  if (window != MOUSE_WINDOW_DESIGN && window != MOUSE_WINDOW_SIMULATION) return MOTION_NOTHING;
  if (modifier == GLUT_ACTIVE_CTRL) return MOTION_ROTATE;
  if (modifier == GLUT_ACTIVE_SHIFT) return MOTION_PAN;
  if (window != MOUSE_WINDOW_DESIGN) return MOTION_NOTHING;
  switch (imode_system) {
    case SYSTEM_EDIT:
      return MOTION_EDIT_DRAG;
    case SYSTEM_ADD:
      return MOTION_ADD_DRAG;
    case SYSTEM_WEIGHT:
      return MOTION_WEIGHT_DRAG;
    default:
      return MOTION_NOTHING;
  }
}

// In add mode there is work without a button only while nPos is 2, when the third corner follows
// the cursor.
MOUSE_PASSIVE_ACTION MousePassiveAction(int window, double x, double y, int imode_system, int nPos) {
  if (window == MOUSE_WINDOW_SUGGESTION) return PASSIVE_HOVER;
  if (window != MOUSE_WINDOW_DESIGN) return PASSIVE_NOTHING;
  if (imode_system == SYSTEM_DELETE) return PASSIVE_HIGHLIGHT;
  if (imode_system != SYSTEM_ADD || nPos != 2) return PASSIVE_NOTHING;
  return (std::fabs(x) > 1.1 || std::fabs(y) > 1.1) ? PASSIVE_EDGE_ZOOM : PASSIVE_THIRD_CORNER;
}

CMouseOutcome MouseButton(int window, int state, const CMouseCursor& c, int modifier, int win_w, int win_h) {
  if (imode_system == SYSTEM_EDIT) {
    is_show_feedback = false;
    if (imode_userstudy == FEEDBACK_NONE) {
      // Without feedback the six force components of each joint are zeroed, so no earlier solve
      // shows through.
      for (CJoint_Fix_Force& f : jrb.aJFixForce) std::fill(f.lambda, f.lambda + 6, 0.0);
    }
  }
  is_button_pressed = state == 0;
  // Start point and modifier are stored before the dispatch because drag handlers read them later.
  // GLUT reports modifiers in button callbacks but not in motion callbacks, so motion depends on
  // this copy.
  mov_begin_x = c.x;
  mov_begin_y = c.y;
  imodifier = modifier;
  CMouseOutcome outcome;
  switch (MouseButtonAction(window, state, modifier, c.x, c.y, imode_system)) {
    case BUTTON_ADOPT:
      AdoptSuggestion(SuggestionCellAt(c.px, c.py, win_w, win_h));
      break;
    case BUTTON_END_HOLD:
      EnterEditMode();
      aDesModeBound.clear();
      aSggJRB.clear();
      break;
    case BUTTON_MODE_MENU:
      PickMenu(c.x, c.y, state);
      break;
    case BUTTON_FILE_MENU:
      PickFileMenu(c.x, c.y, state, outcome);
      break;
    case BUTTON_EDIT_PRESS:
      EditModePress(c.x, c.y);
      break;
    case BUTTON_ADD_PRESS:
      AddModePress(c.x, c.y);
      break;
    case BUTTON_ADD_RELEASE:
      AddModeRelease(c.x, c.y);
      break;
    case BUTTON_DELETE_PRESS:
      DeleteModePress(c.x, c.y);
      break;
    case BUTTON_WEIGHT_PRESS:
      WeightModePress(c.x, c.y);
      break;
    case BUTTON_EDIT_RELEASE:
      EditModeRelease();
      break;
    case BUTTON_WEIGHT_RELEASE:
      WeightModeRelease();
      break;
    case BUTTON_NOTHING:
      break;
  }
  // Runs after the action, which may have emptied or refilled the suggestion lists.
  DeriveSuggestionCells();
  return outcome;
}

CMouseOutcome MouseMotion(int window, const CMouseCursor& c) {
  CMouseOutcome outcome;
  Com::View::CCamera_2DH* camera = CameraOf(window);
  switch (MouseMotionAction(window, imodifier, c.x, c.y, imode_system)) {
    case MOTION_EDGE_ZOOM:
      // The zoom is applied once per motion event, so it continues as long as the mouse moves
      // beyond the edge.
      ZoomAtEdge(camera_des, c.x, c.y);
      outcome.is_design_projection = true;
      break;
    case MOTION_ROTATE:
      camera->MouseRotation(mov_begin_x, mov_begin_y, c.x, c.y);
      break;
    case MOTION_PAN:
      // Pan is kept in world units per half_view_height, so the cursor step shrinks with
      // inv_scale: at inv_scale 0.5 a step of 0.2 adds 0.1.
      camera->pan_x += (c.x - mov_begin_x) * camera->inv_scale;
      camera->pan_y += (c.y - mov_begin_y) * camera->inv_scale;
      break;
    case MOTION_EDIT_DRAG:
      EditModeDrag(c.x, c.y);
      break;
    case MOTION_ADD_DRAG:
      AddModeDrag(c.x, c.y);
      break;
    case MOTION_WEIGHT_DRAG:
      WeightModeDrag(c.x, c.y);
      break;
    case MOTION_NOTHING:
      break;
  }
  DeriveSuggestionCells();
  // Moved up only after the action has used the old point; this makes every drag an increment from
  // the previous event.
  mov_begin_x = c.x;
  mov_begin_y = c.y;
  outcome.is_redisplay = true;
  return outcome;
}

CMouseOutcome MousePassiveMotion(int window, const CMouseCursor& c, int win_w, int win_h) {
  CMouseOutcome outcome;
  switch (MousePassiveAction(window, c.x, c.y, imode_system, nPosAddPlank)) {
    case PASSIVE_HOVER:
      isgg_hover = SuggestionCellAt(c.px, c.py, win_w, win_h);
      break;
    case PASSIVE_EDGE_ZOOM:
      ZoomAtEdge(camera_des, c.x, c.y);
      // Without this the next drag step would be measured from a point that belongs to the view
      // before the zoom.
      mov_begin_x = c.x;
      mov_begin_y = c.y;
      outcome.is_design_projection = true;
      outcome.is_redisplay = true;
      break;
    case PASSIVE_THIRD_CORNER:
      AddModePassiveMotion(c.x, c.y);
      break;
    case PASSIVE_HIGHLIGHT:
      DeleteModePassiveMotion(c.x, c.y);
      break;
    case PASSIVE_NOTHING:
      break;
  }
  return outcome;
}

// When the pointer leaves the suggestion window the hover is cleared, and both that window and the
// design window are redrawn.
CMouseOutcome MouseEntry(int window, int state) {
  CMouseOutcome outcome;
  if (window != MOUSE_WINDOW_SUGGESTION || state != GLUT_LEFT) return outcome;
  isgg_hover = -1;
  outcome.is_redisplay = true;
  outcome.is_design_redisplay = true;
  return outcome;
}

// Returns whether the cursor was on the menu, also when no button was hit. "initial" and "undo"
// act at the press and return to edit mode at the release; the other three react to the press
// alone.
bool PickMenu(double x, double y, int state) {
  if (!IsOnModeMenu(y)) return false;
  int button = -1;
  for (int k = 1; k <= 5 && button < 0; ++k) {
    // Five buttons, each 0.4 wide, from -1 to 1. For x = 0.1 the bounds -0.6 and -0.2 fail and 0.2
    // holds at k = 3, giving button 2, the add mode.
    if (x < -1 + 0.4 * k) button = k - 1;
  }
  if (button < 0) return true;
  const bool is_press = state == 0;
  switch (button) {
    case 0:  // "initial": an empty design that "undo" brings back from
      if (is_press) {
        // Saved before Clear, or "undo" would bring back the empty design.
        jrb_pre = jrb;
        jrb.Clear();
        TakeReplacedDesign(DESIGN_CHANGE::INITIAL);
        imode_system = SYSTEM_INITIAL;
      } else {
        EnterEditMode();
      }
      break;
    case 1:  // "undo"
      if (is_press) {
        jrb = jrb_pre;
        TakeReplacedDesign(DESIGN_CHANGE::UNDO);
        imode_system = SYSTEM_UNDO;
      } else {
        EnterEditMode();
      }
      break;
    case 2:
      if (is_press) ToggleMode(SYSTEM_ADD);
      break;
    case 3:
      if (is_press) ToggleMode(SYSTEM_DELETE);
      break;
    default:
      if (is_press) ToggleMode(SYSTEM_WEIGHT);
      break;
  }
  // Reached by press and release of any of the buttons, since suggestions for the former design or
  // mode no longer hold.
  aDesModeBound.clear();
  aSggJRB.clear();
  return true;
}

bool PickFileMenu(double x, double y, int /*state*/, CMouseOutcome& outcome) {
  if (!IsOnFileMenu(y)) return false;
  struct CFileCell {
    double x_max;
    const char* label;
    const char* file;
  };
  static const CFileCell kCells[4] = {
      {-0.5, "simple", "example1.dat"}, {0, "hoge2", "example2.dat"}, {0.5, "chair", "example3.dat"},
      {1, "weird", "shelf2.dat"}};
  std::string name;
  // The first cell whose right bound lies beyond x is taken: x = 0.2 skips -0.5 and 0 and selects
  // "chair".
  for (const CFileCell& cell : kCells) {
    if (x < cell.x_max) {
      std::cout << cell.label << std::endl;
      name = cell.file;
      break;
    }
  }
  // The camera is fitted and the projection requested only after a successful load, with the view
  // box of the new design.
  if (jrb.loadFile(name)) {
    TakeReplacedDesign(DESIGN_CHANGE::LOAD_FILE);
    camera_des.Fit(DesignViewBox(jrb));
    outcome.is_design_projection = true;
  }
  return true;
}

bool ZoomAtEdge(Com::View::CCamera& camera, double x, double y) {
  if (!(std::fabs(x) > 1.1 || std::fabs(y) > 1.1)) return false;
  // m measures how far the cursor is outside, 1 at the border. For x = 1.4, m is 1.2 and the scale
  // is divided by 1.02. The divisor is never below 1, so this zooms out and never in; the farthest
  // side sets the speed.
  const double m = std::max({1.0, 0.5 * (1 - x), 0.5 * (1 - y), 0.5 * (1 + x), 0.5 * (1 + y)});
  camera.SetScale((1 / camera.inv_scale) / (1 + 0.1 * (m - 1)));
  return true;
}

// An adopted mode is kept and only its slot chosen anew, while otherwise the press starts a new
// mode from the picked handle.
void EditModePress(double x, double y) {
  CVector3D o, d;
  camera_des.GetRayVerticalScreen(x, y, o, d);
  if (IsAdoptedMode()) {
    RepickAdoptedMode(o, d);
  } else {
    PickInEditMode(o, d);
  }
}

// The alternatives are copies of jrb, so they are built after the move.
void EditModeDrag(double x, double y) {
  DragEditedMode(x, y);
  BuildEditAlternatives();
}

// Fills aSggJRB with variants around the picked plank: every combination of flips of up to three
// of its joints, then the designs with one new joint to a plank it is not yet joined to. Without a
// picked plank, as after an adoption, the list is left empty.
void BuildEditAlternatives() {
  aSggJRB.clear();
  if (!IsPlank(ind_picked_obj)) return;
  const unsigned P = static_cast<unsigned>(ind_picked_obj);
  std::vector<unsigned> flips;
  // Takes the first joints in index order that touch P and for which CheckJointInside is false.
  // The limit keeps the number of solves per drag event at 8 or below.
  for (unsigned j = 0; j < jrb.aFix.size() && flips.size() < kMaxFlipJoints; ++j) {
    const CJoint_Fix& jf = jrb.aFix[j];
    if ((jf.irb0 == P || jf.irb1 == P) && !CheckJointInside(j, jrb.aRI, jrb.aFix, jrb.aFixDir)) flips.push_back(j);
  }
  if (!flips.empty()) {
    // Bit b of m says whether flips[b] is flipped. With joints 4 and 7 there are 4 copies: m = 0
    // is the unflipped design and m = 2 flips joint 7 only.
    const unsigned ncopy = 1u << flips.size();
    for (unsigned m = 0; m < ncopy; ++m) {
      aSggJRB.push_back(jrb);
      // The reference is fetched anew for every copy because the next push_back may move the
      // elements.
      CJointedRigidBody& copy = aSggJRB.back();
      for (unsigned b = 0; b < flips.size(); ++b) {
        if ((m >> b) & 1u) FlipJoint(flips[b], copy.aRI, copy.aFix, copy.aFixDir);
      }
      Repair(copy);
      const CStaticSolveResult solve =
          SolveStaticEquilibrium(copy.aRI, copy.aRD, copy.aFix, copy.aJFixForce, copy.aExtForce, copy.gravity,
                                 copy.contact_prop, copy.aFP);
      // An equilibrium that cannot be found leaves the copy at rest, not in a half-solved state.
      if (!solve.is_converged) copy.ClearValue();
    }
  }
  for (unsigned K = 0; K < jrb.aRI.size(); ++K) {
    if (K == P || IsJoined(P, K)) continue;
    unsigned fa = 0, fb = 0;
    CVector3D q;
    // Both directions are tried, as either plank may offer the big face and the other the edge; a
    // pair can add two designs. fa, fb and q are used at once because the second test overwrites
    // them.
    if (CanConnectPlank(jrb.aRI[P], jrb.aRI[K], fa, fb, q)) aSggJRB.push_back(WithNewJoint(P, K, fa, fb, q));
    if (CanConnectPlank(jrb.aRI[K], jrb.aRI[P], fa, fb, q)) aSggJRB.push_back(WithNewJoint(K, P, fa, fb, q));
  }
}

// Suggestions are searched only at feedback levels above FEEDBACK_STATUS, and only for a design
// that topples or overloads a joint.
void EditModeRelease() {
  if (imode_userstudy <= FEEDBACK_STATUS) return;
  if (istat_struc == STATUS_TOPPLING) {
    GetSuggestionModes_TopplingStable(aDesModeBound, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                                      jrb.aNailJoint, jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
    FillModeSuggestionCells();
  }
  if (istat_struc == STATUS_JOINT_OVERLOAD) {
    const std::clock_t t0 = std::clock();
    std::cout << "start" << std::endl;
    GetSuggestionModes_JointDurable(aDesModeBound, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                                    jrb.aNailJoint, jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
    // Has to come before the bracing designs are made, because it replaces the whole of aSggJRB.
    FillModeSuggestionCells();
    const std::clock_t t1 = std::clock();
    std::cout << "continuous " << Seconds(t0, t1) << std::endl;
    MakeSuggestionSupportMaterial2(jrb, aSggJRB);
    const std::clock_t t2 = std::clock();
    std::cout << "discrete " << Seconds(t1, t2) << std::endl;
    std::cout << "total: " << Seconds(t0, t2) << std::endl;
  }
}

// Puts one empty design per mode into aSggJRB, so cell k belongs to aDesModeBound[k]; the
// derivation that follows gives the cells their designs. AdoptSuggestion depends on this matching
// of indices.
void FillModeSuggestionCells() {
  aSggJRB.assign(aDesModeBound.size(), CJointedRigidBody());
  DeriveSuggestionCells();
}

// Cells are filled row by row. With cells of 100 by 80 in 3 columns, pixel (150, 90) lies in
// column 1 of row 1, which is cell 4. The comparisons are strict, so a pixel on a cell border
// belongs to no cell; the result is then -1, which AdoptSuggestion ignores.
int SuggestionCellAt(int px, int py, int w, int h) {
  if (px < 0 || py < 0) return -1;
  int cw = 0, ch = 0;
  unsigned ncol = 1;
  PackedSugImages(static_cast<unsigned>(aSggJRB.size()), camera_des.win_aspect, w, h, cw, ch, ncol);
  const unsigned x = static_cast<unsigned>(px), y = static_cast<unsigned>(py);
  // Clamped before the cast, since a negative size would turn into a huge unsigned one; a cell of
  // size 0 matches no pixel.
  const unsigned uw = static_cast<unsigned>(std::max(cw, 0)), uh = static_cast<unsigned>(std::max(ch, 0));
  for (unsigned k = 0; k < aSggJRB.size(); ++k) {
    const unsigned col = k % ncol, row = k / ncol;
    if (col * uw < x && x < (col + 1) * uw && row * uh < y && y < (row + 1) * uh) return static_cast<int>(k);
  }
  return -1;
}

// Tells three kinds of suggestion apart: an index below the number of modes is a mode, a design
// with one plank more than jrb is a bracing, and the rest, such as flipped or added joints, simply
// replace jrb.
void AdoptSuggestion(int k) {
  if (k < 0 || k >= static_cast<int>(aSggJRB.size())) return;
  const unsigned ik = static_cast<unsigned>(k);
  // A mode suggestion's cell holds no design until the display has derived it.
  if (aSggJRB[ik].aRI.empty()) return;
  if (ik < aDesModeBound.size()) {
    jrb = aSggJRB[ik];
    // The state the search's sound test judged, not one solved on from the design before the move.
    SolveFromRest();
    desModeBound = aDesModeBound[ik];
    app_state.slot_meaning = SLOT_MEANING::DESIGN_MODE;
    // The parameter starts in the middle of the valid range: bounds 0.1 and 0.3 give 0.2. Later
    // drags add to it.
    tmode = 0.5 * (desModeBound.tmin + desModeBound.tmax);
  } else if (aSggJRB[ik].aRI.size() == jrb.aRI.size() + 1) {
    // A bracing design: its new plank slides along its thickness.
    ind_picked_obj = -1;
    jrb = aSggJRB[ik];
    SolveFromRest();
    // The bracing plank is the last one. Its sensitivity is computed after jrb has been replaced,
    // since it refers to the planks and joints of the new design.
    const unsigned q = static_cast<unsigned>(jrb.aRI.size() - 1);
    GetDesignSensitivity(desModeBound.modeSens, jrb.aRI, jrb.aFix, jrb.aFixDir, q, MODE_MOVE_Z, 0, jrb.contact_prop);
    EditSlotZero(static_cast<int>(q), MODE_MOVE_Z, SLOT_MEANING::DESIGN_MODE);
  } else {
    jrb = aSggJRB[ik];
    DropEditedMode();
  }
  // Compares the modes with the new jrb, so it must follow the assignment in each branch.
  DropUnfitModeSuggestions();
  // With no plank picked, drags of the adopted mode build no edit alternatives; the slot to drag
  // is chosen by the next press.
  ind_picked_obj = -1;
  rigid_edit_mode = HANDLE_NONE;
  // Cleared last, because the branches above copy the design out of this list.
  aSggJRB.clear();
}

// The button is ignored, so left, middle and right clicks act alike.
void myGlutMouse(int /*button*/, int state, int x, int y) {
  const CMouseOutcome outcome = MouseButton(CurrentMouseWindow(), state, CurrentCursor(x, y), glutGetModifiers(),
                                            glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT));
  Finish(outcome);
}

void myGlutMotion(int x, int y) { Finish(MouseMotion(CurrentMouseWindow(), CurrentCursor(x, y))); }

// The window size is passed along for finding the suggestion cell under the cursor.
void myGlutPassiveMotion(int x, int y) {
  Finish(MousePassiveMotion(CurrentMouseWindow(), CurrentCursor(x, y), glutGet(GLUT_WINDOW_WIDTH),
                            glutGet(GLUT_WINDOW_HEIGHT)));
}

void myGlutEntry(int state) { Finish(MouseEntry(CurrentMouseWindow(), state)); }
