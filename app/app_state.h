// The whole mutable state of the application: one set of globals, shared by every window,
// callback and command. Single-threaded: GLUT calls the callbacks one at a time.
//
// The picked plank ind_picked_obj (start value 0: plank 0 of the start design shows picked) is
// defined by the design guidance, whose structural status reads it.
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

extern bool is_animation;       // the idle loop re-solves the equilibrium every tick
extern int isgg_hover;          // Suggestion-window cell under the cursor; −1 none
extern int ipicked_rb;          // slot of desModeBound that a drag moves (0-2); −1 none
extern int imode_userstudy;     // feedback level
extern bool is_show_feedback;   // banner even at feedback level 0
extern int imode_system;        // interaction mode
extern int nPosAddPlank;        // corners placed of the plank being added: 0, 1 or 2
extern int irb0_addplank;       // plank the new plank starts on; −2 the floor
extern int irb2_addplank;       // plank under the new plank's third corner; −1 none
extern int istat_struc;         // STRUCT_STATUS of jrb, recomputed every idle tick
extern unsigned int m_texName;  // GL texture of the status banner; 0 when it could not be read
extern double mov_begin_x;      // cursor at the last mouse event, normalised device coordinates
extern double mov_begin_y;
extern int imodifier;           // modifier keys at the last mouse event: 1 Shift, 2 Ctrl
extern bool is_button_pressed;  // a mouse button is down

extern CJointedRigidBody jrb;      // the design being edited
extern CJointedRigidBody jrb_pre;  // the one-level undo snapshot

extern int iwin_des;  // GLUT window of the "Design window"
extern Com::View::CCamera_2DH camera_des;  // Design window and suggestion thumbnails
extern int iwin_sim;  // GLUT window of the "Simulation Window" (hidden)
extern Com::View::CCamera_2DH camera_sim;  // Simulation Window
extern int iwin_sgg;  // GLUT window of the "Suggestion Window"

extern std::vector<CJointedRigidBody> aSggJRB;   // suggested designs; the first ones are the mode suggestions
extern std::vector<CDesModeBound> aDesModeBound;  // the mode suggestions, one per leading entry of aSggJRB
extern CDesModeBound desModeBound;                // the design mode being edited, with its valid range
extern CSimulationSensitivity simSens;            // equilibrium rates along desModeBound
extern double tmode;                              // mode parameter of the current drag

extern int rigid_edit_mode;  // EDIT_HANDLE of the picked plank

extern Com::CVector3D pos0_addplank;  // first, second and third corner of the plank being added, world
extern Com::CVector3D pos1_addplank;
extern Com::CVector3D pos2_addplank;
extern Com::CVector3D n0_addplank;  // normal and in-plane axis of the face (or floor) it starts on
extern Com::CVector3D x0_addplank;
extern int iface0_addplank;  // face of the start plank and of the end plank
extern int iface2_addplank;

extern unsigned int m_texWidth;   // size of the banner texture as uploaded (powers of two)
extern unsigned int m_texHeight;

#endif
