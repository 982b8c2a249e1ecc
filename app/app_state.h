// The whole mutable state of the application, shared by every window, callback and command, and
// the named transitions that change it. Single-threaded: GLUT calls the callbacks one at a time.
//
// Everything with a start value lives in one CAppState, whose member initialisers are the start
// values; the globals the callbacks use by name are references into it. The picked plank
// ind_picked_obj (start value 0: plank 0 of the start design shows picked) is defined by the
// design guidance, whose structural status reads it.
#ifndef APP_APP_STATE_H
#define APP_APP_STATE_H

#include <vector>

#include "furniture/furniture.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "ostrel/camera.h"
#include "ostrel/vector3d.h"

// Interaction modes of the Design window (imode_system).
constexpr int SYSTEM_EDIT = 0;      // pick a plank and drag its design modes
constexpr int SYSTEM_OPTIMIZE = 1;  // the idle loop descends on the joint moments
constexpr int SYSTEM_ADD = 2;       // add a plank
constexpr int SYSTEM_DELETE = 3;    // delete a plank
constexpr int SYSTEM_WEIGHT = 4;    // add, select, resize and remove weights
constexpr int SYSTEM_INITIAL = 5;   // the "initial" menu button is held down
constexpr int SYSTEM_UNDO = 6;      // the "undo" menu button is held down

// Feedback levels (imode_userstudy); level 3 behaves as FEEDBACK_SUGGEST.
constexpr int FEEDBACK_NONE = 0;     // no banner, no suggestions, no solve in the idle loop
constexpr int FEEDBACK_STATUS = 1;   // banner and the idle solve
constexpr int FEEDBACK_SUGGEST = 2;  // as 1, plus suggestions and first-order drags
constexpr int FEEDBACK_FULL = 4;     // as 2, plus the file menu (the start level)
constexpr int FEEDBACK_DYNAMIC = 5;  // as 2, but the idle loop takes a time step instead of a solve

// Weight edit state of SYSTEM_WEIGHT, held in rigid_edit_mode beside the picked plank.
enum WEIGHT_EDIT {
  WEIGHT_NONE = -1,      // no weight selected
  WEIGHT_SELECTED = -2,  // the picked plank's weight selected: a second press removes it
  WEIGHT_RING = -3,      // the picked plank's weight ring grabbed: a drag resizes it
};

// What the mode indices in the slots of desModeBound are.
enum class SLOT_MEANING {
  HANDLE,       // the handle (EDIT_HANDLE) a user picked, in slot 0
  DESIGN_MODE,  // the DESIGN_MODEs of an adopted suggestion or bracing design
};

// The mode being edited before the first problem: every number 0, so slot 0 names plank 0.
CDesModeBound StartModeBound();

// Every global of the editor with a start value; objects are constructed in the order listed.
struct CAppState {
  bool is_animation = true;             // the idle loop re-solves the equilibrium every tick
  int isgg_hover = -1;                  // Suggestion-window cell under the cursor; −1 none
  int ipicked_rb = -1;                  // slot of desModeBound that a drag moves (0-2); −1 none
  int imode_userstudy = FEEDBACK_FULL;  // feedback level
  bool is_show_feedback = false;        // banner even at feedback level 0
  int imode_system = SYSTEM_EDIT;       // interaction mode
  int nPosAddPlank = 0;                 // corners placed of the plank being added: 0, 1 or 2
  int irb0_addplank = -1;               // plank the new plank starts on; −2 the floor
  int irb2_addplank = -1;               // plank under the new plank's third corner; −1 none
  int istat_struc = STATUS_SOUND;       // STRUCT_STATUS of jrb, recomputed every idle tick
  double mov_begin_x = 0;               // cursor at the last mouse event, normalised device coordinates
  double mov_begin_y = 0;
  int imodifier = 0;               // modifier keys at the last mouse event: 1 Shift, 2 Ctrl
  bool is_button_pressed = false;  // a mouse button is down
  double tmode = 0;                // mode parameter of the current drag
  int rigid_edit_mode = 0;         // EDIT_HANDLE of the picked plank; WEIGHT_EDIT in SYSTEM_WEIGHT
  int iface0_addplank = 0;         // face of the start plank and of the end plank
  int iface2_addplank = 0;
  SLOT_MEANING slot_meaning = SLOT_MEANING::HANDLE;  // what the slots of desModeBound hold

  CJointedRigidBody jrb;                       // the design being edited
  CJointedRigidBody jrb_pre;                   // the one-level undo snapshot
  Com::View::CCamera_2DH camera_des;           // Design window and suggestion thumbnails
  Com::View::CCamera_2DH camera_sim;           // Simulation Window
  std::vector<CJointedRigidBody> aSggJRB;      // suggested designs; the first ones are the mode suggestions
  std::vector<CDesModeBound> aDesModeBound;    // the mode suggestions, one per leading entry of aSggJRB
  CDesModeBound desModeBound = StartModeBound();  // the design mode being edited, with its valid range
  CSimulationSensitivity simSens;              // equilibrium rates along desModeBound
  Com::CVector3D pos0_addplank;  // first, second and third corner of the plank being added, world
  Com::CVector3D pos1_addplank;
  Com::CVector3D pos2_addplank;
  Com::CVector3D n0_addplank;  // normal and in-plane axis of the face (or floor) it starts on
  Com::CVector3D x0_addplank;
};

extern CAppState app_state;

extern bool& is_animation;
extern int& isgg_hover;
extern int& ipicked_rb;
extern int& imode_userstudy;
extern bool& is_show_feedback;
extern int& imode_system;
extern int& nPosAddPlank;
extern int& irb0_addplank;
extern int& irb2_addplank;
extern int& istat_struc;
extern double& mov_begin_x;
extern double& mov_begin_y;
extern int& imodifier;
extern bool& is_button_pressed;
extern double& tmode;
extern int& rigid_edit_mode;
extern int& iface0_addplank;
extern int& iface2_addplank;
extern CJointedRigidBody& jrb;
extern CJointedRigidBody& jrb_pre;
extern Com::View::CCamera_2DH& camera_des;
extern Com::View::CCamera_2DH& camera_sim;
extern std::vector<CJointedRigidBody>& aSggJRB;
extern std::vector<CDesModeBound>& aDesModeBound;
extern CDesModeBound& desModeBound;
extern CSimulationSensitivity& simSens;
extern Com::CVector3D& pos0_addplank;
extern Com::CVector3D& pos1_addplank;
extern Com::CVector3D& pos2_addplank;
extern Com::CVector3D& n0_addplank;
extern Com::CVector3D& x0_addplank;

// The windows and the banner texture belong to the GL context start-up made, not to the editor's
// state: they keep their values when the state goes back to its start.
extern int iwin_des;               // GLUT window of the "Design window"
extern int iwin_sim;               // GLUT window of the "Simulation Window" (hidden)
extern int iwin_sgg;               // GLUT window of the "Suggestion Window"
extern unsigned int m_texName;     // GL texture of the status banner; 0 when it could not be read
extern unsigned int m_texWidth;    // size of the banner texture as uploaded (powers of two)
extern unsigned int m_texHeight;

// Transitions. Every change of the interaction mode, the edited mode or the suggestions that more
// than one callback makes is one of these.

// Back to editing with no handle active; the picked plank stays.
void EnterEditMode();

// Why jrb was replaced, or its planks or joints changed.
enum class DESIGN_CHANGE {
  DELETE_PLANK,     // a plank deleted in SYSTEM_DELETE
  ADD_PLANK,        // a plank added (or refused by the model) in SYSTEM_ADD
  INITIAL,          // "initial" emptied the design
  UNDO,             // "undo" brought the snapshot back
  LOAD_FILE,        // a design file loaded from the top strip or key 4
  LOAD_SAVED,       // "hoge.dat" loaded by key 3
  CLEAR,            // key c emptied the design
  REMOVE_JOINTS,    // key 9 removed every joint
  DUPLICATE_PLANK,  // key d copied the picked plank
  NEW_PROBLEM,      // a built-in problem replaced the design
};

// Takes jrb as changed by cause: the edited mode and its rates are dropped and the hover ends, as
// they named planks and joints of the design before; a loaded file, "initial", "undo", a copied
// plank and a new problem empty the suggestions, the other causes drop the mode suggestions and
// keep the stored designs after them. The picked plank stays.
void TakeReplacedDesign(DESIGN_CHANGE cause);

// The edited mode without slots: nothing that a press re-picks or a drag moves, no rates.
void DropEditedMode();

// Whether the edit state is an adopted mode (or a slot of it re-picked): no plank picked, no
// handle active and slot 0 filled. A press then re-picks a slot, and the display draws the slots'
// valid ranges.
bool IsAdoptedMode();

// Handle of the slot's plank that drives the slot: the picked handle itself, or the handle of an
// adopted DESIGN_MODE; HANDLE_NONE for a slot whose plank the design does not have.
int SlotHandle(const CModeSlot& slot);

// The mode being edited becomes slot 0 = (irb, imode, 1) of the direction already in
// desModeBound.modeSens, read as meaning says, with slot 1 empty, its equilibrium rates, its valid
// range from the bracket [−1, 1], tmode 0 and the drag moving slot 0.
void EditSlotZero(int irb, int imode, SLOT_MEANING meaning);

// simSens ← the equilibrium rates of jrb along mode. Rates that cannot be solved are emptied, with
// a message, so that no drag moves the current state with them.
void SolveModeRates(const CDesignSensitivity& mode);

// The Suggestion Window's designs as the display shows and a click adopts them: each mode
// suggestion's cell jrb moved to the middle of its range (a mode that no longer fits leaves its
// cell), and every cell's joint multipliers cleared, so that thumbnails and previews colour their
// nails from zero forces. Run after every callback and idle tick; the display only reads.
void DeriveSuggestionCells();

#endif
