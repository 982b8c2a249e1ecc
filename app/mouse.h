// The mouse: picking and dragging design modes in the Design window, its menu strips, the camera
// drags and the edge zoom, and the Suggestion Window's thumbnails (hover and adoption).
//
// The GLUT callbacks read the window, the cursor and the modifier keys, hand them to the plain
// functions below, which change the application's globals, and then do the OpenGL work those
// report back (a projection to reload, a redisplay). Everything below the callbacks runs without
// a window. Cursor positions (x, y) are normalised device coordinates of the current viewport.
#ifndef APP_MOUSE_H
#define APP_MOUSE_H

#include "ostrel/camera.h"

// The window a mouse event comes from.
enum MOUSE_WINDOW {
  MOUSE_WINDOW_DESIGN = 0,
  MOUSE_WINDOW_SIMULATION = 1,
  MOUSE_WINDOW_SUGGESTION = 2,
  MOUSE_WINDOW_OTHER = 3,
};

// A cursor: normalised device coordinates of the viewport (x from −1 at the left to 1 at the right,
// y from −1 at the bottom to 1 at the top) and GLUT's pixel position from the top left.
struct CMouseCursor {
  double x = 0, y = 0;
  int px = 0, py = 0;
};

// The cursor at pixel (px, py) of a viewport w × h pixels: ((2·px − w)/w, (h − 2·py)/h); a
// viewport side below 1 counts as 1.
CMouseCursor MouseCursor(int px, int py, int w, int h);

// What is left for OpenGL once a mouse event has changed the state.
struct CMouseOutcome {
  bool is_design_projection = false;  // reload the Design camera's projection into the Design window
  bool is_redisplay = false;          // post a redisplay of the current window
  bool is_design_redisplay = false;   // post a redisplay of the Design window (its preview changed)
};

// Where a press or release goes after the common entry steps.
enum MOUSE_BUTTON_ACTION {
  BUTTON_NOTHING,          // nothing more: a release in the Suggestion Window, a press with modifier keys, ...
  BUTTON_ADOPT,            // press in the Suggestion Window: adopt the thumbnail under the cursor
  BUTTON_END_HOLD,         // release while "initial" or "undo" is held: back to the edit mode
  BUTTON_MODE_MENU,        // the bottom strip (PickMenu)
  BUTTON_FILE_MENU,        // the top strip (PickFileMenu)
  BUTTON_EDIT_PRESS,       // pick a plank or handle, or re-pick an adopted mode
  BUTTON_EDIT_RELEASE,     // suggestions for an unsound design
  BUTTON_ADD_PRESS,        // corners of a new plank, or creating it
  BUTTON_ADD_RELEASE,      // the second corner
  BUTTON_DELETE_PRESS,     // delete the plank under the cursor
  BUTTON_WEIGHT_PRESS,     // select, add or remove a weight, grab its ring
  BUTTON_WEIGHT_RELEASE,   // joint-durability suggestions
};

// Where a motion with a button down goes.
enum MOUSE_MOTION_ACTION {
  MOTION_NOTHING,
  MOTION_EDGE_ZOOM,    // the cursor is beyond the Design window's margin: zoom out
  MOTION_ROTATE,       // Ctrl alone: turn the window's camera
  MOTION_PAN,          // Shift alone: pan the window's camera
  MOTION_EDIT_DRAG,    // move the design along the mode and rebuild the alternatives
  MOTION_ADD_DRAG,     // the second corner of a new plank
  MOTION_WEIGHT_DRAG,  // resize weights
};

// Where a motion with no button down goes.
enum MOUSE_PASSIVE_ACTION {
  PASSIVE_NOTHING,
  PASSIVE_HOVER,         // the thumbnail under the cursor is previewed
  PASSIVE_EDGE_ZOOM,     // third corner of a new plank beyond the margin: zoom out
  PASSIVE_THIRD_CORNER,  // the third corner follows the cursor
  PASSIVE_HIGHLIGHT,     // the plank under the cursor is shown as the one a press deletes
};

// Whether y lies on the bottom strip (y < −0.8) or on the top strip (y > 0.8).
bool IsOnModeMenu(double y);
bool IsOnFileMenu(double y);

// The dispatch of the three callbacks: by window, button state (0 press, 1 release), modifier
// keys (GLUT's sum of Shift 1, Ctrl 2, Alt 4), cursor, interaction mode and the corners placed of
// a plank being added.
MOUSE_BUTTON_ACTION MouseButtonAction(int window, int state, int modifier, double x, double y, int imode_system);
MOUSE_MOTION_ACTION MouseMotionAction(int window, int modifier, double x, double y, int imode_system);
MOUSE_PASSIVE_ACTION MousePassiveAction(int window, double x, double y, int imode_system, int nPosAddPlank);

// A press (state 0) or release of any button in window, with the modifier keys held; win_w and
// win_h are the window's size in pixels (the Suggestion Window's grid). Clears the banner request
// and, at feedback level 0, the joint forces of the edit mode; records the cursor and modifiers;
// then acts as MouseButtonAction says and derives the Suggestion Window's designs.
CMouseOutcome MouseButton(int window, int state, const CMouseCursor& c, int modifier, int win_w, int win_h);
// A motion with a button down; the modifier keys are those of the press (imodifier). Always ends
// with the Suggestion Window's designs derived, the cursor recorded and a redisplay.
CMouseOutcome MouseMotion(int window, const CMouseCursor& c);
// A motion with no button down.
CMouseOutcome MousePassiveMotion(int window, const CMouseCursor& c, int win_w, int win_h);
// The pointer entering (GLUT_ENTERED) or leaving (GLUT_LEFT) window: leaving the Suggestion
// Window ends the preview of the thumbnail it left, which the outcome then redraws.
CMouseOutcome MouseEntry(int window, int state);

// The bottom strip at (x, y) for a press (state 0) or a release: "initial" (empties the design,
// undoable), "undo" (back to the snapshot), and the switches of the add, delete and weight modes.
// Every button empties the suggestions. True when (x, y) is on the strip.
bool PickMenu(double x, double y, int state);
// The top strip at (x, y): loads "example1.dat", "example2.dat", "example3.dat" or "shelf2.dat";
// a loaded design empties the suggestions and refits the Design camera, whose projection the
// outcome then asks to reload. The state is not read. True when (x, y) is on the strip.
bool PickFileMenu(double x, double y, int state, CMouseOutcome& outcome);

// Zooms the camera out by a little more the farther (x, y) lies beyond the margin ±1.1: the scale
// is divided by 1 + 0.1·(m − 1), m the largest of 1, (1 ∓ x)/2, (1 ∓ y)/2. False, nothing changed,
// inside the margin.
bool ZoomAtEdge(Com::View::CCamera& camera, double x, double y);

// The edit mode's press at (x, y): re-picks a handle of an adopted mode's slots, or else advances
// the pick state of the Design window (selecting a plank, cycling its handle sets, activating a
// handle) with the undo snapshot taken first; an activated handle becomes the mode being edited,
// with its equilibrium rates and its valid range.
void EditModePress(double x, double y);
// The edit mode's drag to (x, y) from the last cursor (mov_begin_x, mov_begin_y): moves the
// design along the mode being edited and its current state to first order, then rebuilds the
// alternatives.
void EditModeDrag(double x, double y);
// The alternatives of the picked plank in aSggJRB: its joints that have left their planks flipped
// in every combination (the first three in index order, each copy re-solved), then a copy with a
// new joint for every plank it is not joined to and could be, in either direction (unsolved).
void BuildEditAlternatives();

// The edit mode's release: at the feedback levels that suggest, the mode suggestions that put a
// toppling design back on its floor, or those that bring an overloaded design's joints within
// their nails' capacity followed by its bracing designs, with the processor time of each search.
void EditModeRelease();
// The Suggestion Window holding one cell per mode suggestion, each derived from the current design
// (a mode that does not fit it leaves its cell without a design).
void FillModeSuggestionCells();

// The Suggestion Window's cell under pixel (px, py) from the top left in a window w × h pixels,
// in the grid the display draws; −1 for none.
int SuggestionCellAt(int px, int py, int w, int h);
// Adopts suggestion k: a mode suggestion becomes the design and the mode being edited; a bracing
// design becomes the design, its new plank sliding along its thickness as the mode being edited;
// another alternative becomes the design. Empties the Suggestion Window; no undo snapshot. A cell
// that holds no design yet adopts nothing.
void AdoptSuggestion(int k);

// The GLUT callbacks of every window (mouse and motion), of the Design and Suggestion windows
// (passive motion) and of the Suggestion Window (entry).
void myGlutMouse(int button, int state, int x, int y);
void myGlutMotion(int x, int y);
void myGlutPassiveMotion(int x, int y);
void myGlutEntry(int state);

#endif
