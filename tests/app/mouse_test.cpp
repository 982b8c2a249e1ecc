// The mouse without a window: the dispatch of presses, drags and passive motion, the menu strips,
// the camera drags and edge zoom, picking and dragging design modes with their alternatives, the
// Suggestion Window's cells and adoption, and the undo snapshot.
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/display_layout.h"
#include "app/mouse.h"
#include "app/plank_adding.h"
#include "app/start_up.h"
#include "fixtures/app_fixtures.h"
#include "fixtures/app_state_test.h"
#include "fixtures/furniture_fixtures.h"
#include "fixtures/scratch_folder.h"
#include "guidance/edit_furniture.h"
#include "guidance/edit_mode.h"
#include "guidance/furniture_optimizer.h"
#include "guidance/nail_bound_furniture.h"
#include "guidance/optimize_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

namespace {

using Com::CVector3D;

// These two values match GLUT_DOWN (0) and GLUT_UP (1), the button states a GLUT mouse callback
// receives, so the tests feed the dispatch what the window system would.
constexpr int kPress = 0;
constexpr int kRelease = 1;

// The design is taken by value, so the caller's copy stays unsolved. The solve starts from
// whatever displacements and forces the design already carries, which is where it differs from
// SolvedFromRest: the two can end in different states for a design that has toppled.
CJointedRigidBody Solved(CJointedRigidBody design) {
  SolveStaticEquilibrium(design.aRI, design.aRD, design.aFix, design.aJFixForce, design.aExtForce, design.gravity,
                         design.contact_prop, design.aFP);
  return design;
}

// The design at rest solved: the state the sound-structure test judges it by.
CJointedRigidBody SolvedFromRest(CJointedRigidBody design) {
  // The argument list is the same as in Solved, but the state stored in the copy does not act as
  // the starting point. Tests of adoption compare against this result, because an adopted design
  // is solved from rest.
  SolveStaticEquilibrium_FromRest(design.aRI, design.aRD, design.aFix, design.aJFixForce, design.aExtForce,
                                  design.gravity, design.contact_prop, design.aFP);
  return design;
}

// The small shelf solved under its weight: sides 0 and 1, board 2.
CJointedRigidBody SolvedShelf() { return Solved(fixtures::MakeSmallShelf()); }

// Unsigned so that it compares with plank indices without a sign warning. Several tests also store
// it in the signed slot fields, where -1 means that the slot is empty.
constexpr unsigned kBoard = 2;

// The Design camera looking at jrb from above the front left, fitted to it.
void LookAtDesign() { fixtures::AimCamera(camera_des, 0.3, 0.4, jrb.GetBoundingBox(false)); }

// Cursor over the world point p in the Design camera.
CMouseCursor CursorAt(const CVector3D& p) {
  // Only the normalised x and y are filled in; the pixel position keeps its default. The
  // projection uses camera_des as it is at the time of the call, so LookAtDesign has to run first
  // and a cursor made before a camera change no longer lies over its point.
  CMouseCursor c;
  fixtures::ScreenOf(camera_des, p, c.x, c.y);
  return c;
}

// For tests that care about the position in the window and not about what lies under it. The pixel
// fields are left alone, so a cursor made here does not suit the Suggestion Window's cells, which
// are looked up by pixel.
CMouseCursor CursorXY(double x, double y) {
  CMouseCursor c;
  c.x = x;
  c.y = y;
  return c;
}

// A cursor over the Design window that meets no plank of the shelf.
CMouseCursor EmptySpace() { return CursorXY(0.9, 0.7); }

// The modifier given here is recorded in imodifier and decides what a following Drag does. With
// the default of 0 a drag belongs to the current mode instead of the camera.
void Press(const CMouseCursor& c, int modifier = 0) { MouseButton(MOUSE_WINDOW_DESIGN, kPress, c, modifier, 600, 600); }
void Release(const CMouseCursor& c) { MouseButton(MOUSE_WINDOW_DESIGN, kRelease, c, 0, 600, 600); }
// A press and a release at the same point with no motion between them. The release matters: it
// ends a held button such as "undo" and, in the edit mode, can start a suggestion search.
void Click(const CMouseCursor& c) {
  Press(c);
  Release(c);
}
// A motion event carries no modifier of its own, so the result depends on imodifier from the last
// button event and on mov_begin_x and mov_begin_y, the cursor position of the last event. A Drag
// without a Press before it measures from whatever those hold.
void Drag(const CMouseCursor& c) { MouseMotion(MOUSE_WINDOW_DESIGN, c); }

// Tip of the board's +z move arrow (its thickness direction, world up).
CVector3D BoardUpTip() { return GetMoveHandleTip(jrb.aRI[kBoard], 5); }

// The board selected, then its +z move arrow pressed: the mode being edited moves the board up.
void PressBoardUpArrow() {
  // The three resets make the first click an ordinary pick. With a slot still held, no plank
  // picked and no handle active, the press would count as a re-pick of an adopted mode and drop or
  // take that slot instead of picking the board. The click then shows the board's move arrows, and
  // only after that can the second press hit the +z arrow. The button is left down, ready for
  // Drag.
  ind_picked_obj = -1;
  rigid_edit_mode = HANDLE_NONE;
  desModeBound.iplank0 = -1;
  Click(CursorAt(jrb.aRI[kBoard].pos));
  Press(CursorAt(BoardUpTip()));
}

// GoogleTest allows one stdout capture at a time, so calls must not be nested. Tests also use this
// just to keep the log quiet and ignore the returned text.
std::string Captured(const std::function<void()>& f) {
  testing::internal::CaptureStdout();
  f();
  return testing::internal::GetCapturedStdout();
}

// ---------------------------------------------------------------------------------------------
// Dispatch.

struct CButtonCase {
  // Printed when the case fails, since the table's line number does not appear in the message.
  const char* what;
  int window, state, modifier;
  // Normalised height in the window, from -1 at the bottom to 1 at the top. The menu strips are
  // the parts beyond -0.8 and 0.8.
  double y;
  int mode;
  MOUSE_BUTTON_ACTION action;
};

// The table pins the order of the decisions. In the Design window the release of a held "initial"
// or "undo" comes first, whatever the position or modifier; then any modifier blocks the action;
// then the strips are tried; the mode decides last. So Ctrl at y = -0.9 gives BUTTON_NOTHING and
// not the menu, while the release of "initial" at the same height still ends the hold.
TEST(MouseButtonAction, ByWindowStateModifierStripAndMode) {
  const int D = MOUSE_WINDOW_DESIGN, S = MOUSE_WINDOW_SUGGESTION, M = MOUSE_WINDOW_SIMULATION;
  // The strip bounds are exclusive: -0.81 is on the bottom strip and -0.8 is not, and likewise
  // 0.81 and 0.8 at the top. Both sides of each bound are listed so that a change from < to <=
  // shows up.
  const CButtonCase cases[] = {
      {"edit press", D, kPress, 0, 0, SYSTEM_EDIT, BUTTON_EDIT_PRESS},
      {"edit release", D, kRelease, 0, 0, SYSTEM_EDIT, BUTTON_EDIT_RELEASE},
      {"Shift press only records", D, kPress, 1, 0, SYSTEM_EDIT, BUTTON_NOTHING},
      {"Ctrl press only records", D, kPress, 2, 0, SYSTEM_EDIT, BUTTON_NOTHING},
      {"Alt press only records", D, kPress, 4, 0, SYSTEM_EDIT, BUTTON_NOTHING},
      {"Shift and Ctrl press", D, kPress, 3, 0, SYSTEM_EDIT, BUTTON_NOTHING},
      {"modifier on the strip", D, kPress, 2, -0.9, SYSTEM_EDIT, BUTTON_NOTHING},
      {"bottom strip press", D, kPress, 0, -0.81, SYSTEM_EDIT, BUTTON_MODE_MENU},
      {"bottom strip release", D, kRelease, 0, -0.81, SYSTEM_WEIGHT, BUTTON_MODE_MENU},
      {"just above the bottom strip", D, kPress, 0, -0.8, SYSTEM_EDIT, BUTTON_EDIT_PRESS},
      {"top strip press", D, kPress, 0, 0.81, SYSTEM_ADD, BUTTON_FILE_MENU},
      {"top strip release", D, kRelease, 0, 0.81, SYSTEM_EDIT, BUTTON_FILE_MENU},
      {"just below the top strip", D, kPress, 0, 0.8, SYSTEM_EDIT, BUTTON_EDIT_PRESS},
      {"add press", D, kPress, 0, 0, SYSTEM_ADD, BUTTON_ADD_PRESS},
      {"add release", D, kRelease, 0, 0, SYSTEM_ADD, BUTTON_ADD_RELEASE},
      {"delete press", D, kPress, 0, 0, SYSTEM_DELETE, BUTTON_DELETE_PRESS},
      {"delete release", D, kRelease, 0, 0, SYSTEM_DELETE, BUTTON_NOTHING},
      {"weight press", D, kPress, 0, 0, SYSTEM_WEIGHT, BUTTON_WEIGHT_PRESS},
      {"weight release", D, kRelease, 0, 0, SYSTEM_WEIGHT, BUTTON_WEIGHT_RELEASE},
      {"optimising", D, kPress, 0, 0, SYSTEM_OPTIMIZE, BUTTON_NOTHING},
      {"press while initial is held", D, kPress, 0, 0, SYSTEM_INITIAL, BUTTON_NOTHING},
      {"release of initial", D, kRelease, 0, -0.9, SYSTEM_INITIAL, BUTTON_END_HOLD},
      {"release of undo off the strip", D, kRelease, 0, 0.3, SYSTEM_UNDO, BUTTON_END_HOLD},
      {"release of undo with a modifier", D, kRelease, 1, 0.3, SYSTEM_UNDO, BUTTON_END_HOLD},
      {"Suggestion press", S, kPress, 0, 0, SYSTEM_EDIT, BUTTON_ADOPT},
      {"Suggestion press with a modifier", S, kPress, 2, -0.9, SYSTEM_ADD, BUTTON_ADOPT},
      {"Suggestion release", S, kRelease, 0, 0, SYSTEM_EDIT, BUTTON_NOTHING},
      {"Simulation press", M, kPress, 0, -0.9, SYSTEM_EDIT, BUTTON_NOTHING},
      {"Simulation release", M, kRelease, 0, 0, SYSTEM_EDIT, BUTTON_NOTHING},
      {"another window", MOUSE_WINDOW_OTHER, kPress, 0, 0, SYSTEM_EDIT, BUTTON_NOTHING},
  };
  for (const CButtonCase& c : cases) {
    // The x passed is the same 0.1 for every case, so nothing in the table depends on the
    // horizontal position; which button of a strip is hit is tested with PickMenu and
    // PickFileMenu.
    EXPECT_EQ(MouseButtonAction(c.window, c.state, c.modifier, 0.1, c.y, c.mode), c.action) << c.what;
  }
}

struct CMotionCase {
  const char* what;
  // Here the modifier is compared as a whole value and not bit by bit: 2 turns and 1 pans, but 3
  // (both keys) and 4 fall through to the mode's own drag.
  int window, modifier;
  double x, y;
  int mode;
  MOUSE_MOTION_ACTION action;
};

// The edge zoom is checked before the modifiers, so a Ctrl drag at y = -1.2 zooms instead of
// turning. The margin of 1.1 is exclusive: (1.1, -1.1) is still an edit drag, while 1.11 zooms.
// The Simulation window takes the camera drags only, and the Suggestion Window takes no motion at
// all.
TEST(MouseMotionAction, EdgeZoomFirstThenCameraDragsThenTheMode) {
  const int D = MOUSE_WINDOW_DESIGN, S = MOUSE_WINDOW_SUGGESTION, M = MOUSE_WINDOW_SIMULATION;
  const CMotionCase cases[] = {
      {"edit drag", D, 0, 0.2, 0.3, SYSTEM_EDIT, MOTION_EDIT_DRAG},
      {"add drag", D, 0, 0.2, 0.3, SYSTEM_ADD, MOTION_ADD_DRAG},
      {"weight drag", D, 0, 0.2, 0.3, SYSTEM_WEIGHT, MOTION_WEIGHT_DRAG},
      {"delete drag", D, 0, 0.2, 0.3, SYSTEM_DELETE, MOTION_NOTHING},
      {"optimising", D, 0, 0.2, 0.3, SYSTEM_OPTIMIZE, MOTION_NOTHING},
      {"Ctrl turns", D, 2, 0.2, 0.3, SYSTEM_ADD, MOTION_ROTATE},
      {"Shift pans", D, 1, 0.2, 0.3, SYSTEM_WEIGHT, MOTION_PAN},
      {"Alt drags the mode", D, 4, 0.2, 0.3, SYSTEM_EDIT, MOTION_EDIT_DRAG},
      {"Shift and Ctrl drag the mode", D, 3, 0.2, 0.3, SYSTEM_EDIT, MOTION_EDIT_DRAG},
      {"right of the margin", D, 0, 1.5, 0, SYSTEM_EDIT, MOTION_EDGE_ZOOM},
      {"below the margin with Ctrl", D, 2, 0, -1.2, SYSTEM_ADD, MOTION_EDGE_ZOOM},
      {"above the margin with Shift", D, 1, 0, 1.11, SYSTEM_WEIGHT, MOTION_EDGE_ZOOM},
      {"on the margin", D, 0, 1.1, -1.1, SYSTEM_EDIT, MOTION_EDIT_DRAG},
      {"Simulation Ctrl", M, 2, 0.2, 0.3, SYSTEM_EDIT, MOTION_ROTATE},
      {"Simulation Shift", M, 1, 0.2, 0.3, SYSTEM_EDIT, MOTION_PAN},
      {"Simulation has no mode work", M, 0, 0.2, 0.3, SYSTEM_EDIT, MOTION_NOTHING},
      {"Simulation has no edge zoom", M, 0, 1.5, 0, SYSTEM_EDIT, MOTION_NOTHING},
      {"Suggestion", S, 2, 1.5, 0.3, SYSTEM_EDIT, MOTION_NOTHING},
  };
  for (const CMotionCase& c : cases) {
    EXPECT_EQ(MouseMotionAction(c.window, c.modifier, c.x, c.y, c.mode), c.action) << c.what;
  }
}

// The last argument is the progress of adding a plank; only the value 2 waits for the third
// corner. Hovering and highlighting depend on the window and the mode alone.
TEST(MousePassiveAction, HoverThirdCornerAndHighlight) {
  const int D = MOUSE_WINDOW_DESIGN;
  EXPECT_EQ(MousePassiveAction(MOUSE_WINDOW_SUGGESTION, 0, 0, SYSTEM_ADD, 2), PASSIVE_HOVER);
  EXPECT_EQ(MousePassiveAction(MOUSE_WINDOW_SIMULATION, 0, 0, SYSTEM_ADD, 2), PASSIVE_NOTHING);
  EXPECT_EQ(MousePassiveAction(D, 0, 0, SYSTEM_EDIT, 2), PASSIVE_NOTHING);
  // The delete mode highlights even at x = 1.5, beyond the margin, so it never zooms at the edge.
  EXPECT_EQ(MousePassiveAction(D, 1.5, 0, SYSTEM_DELETE, 0), PASSIVE_HIGHLIGHT);
  EXPECT_EQ(MousePassiveAction(D, 0, 0, SYSTEM_ADD, 1), PASSIVE_NOTHING);
  EXPECT_EQ(MousePassiveAction(D, 0, 0, SYSTEM_ADD, 2), PASSIVE_THIRD_CORNER);
  // Beyond the margin the zoom replaces the third corner, but only while that corner is awaited:
  // the same mode with progress 0 does nothing at x = 1.5.
  EXPECT_EQ(MousePassiveAction(D, -1.2, 0, SYSTEM_ADD, 2), PASSIVE_EDGE_ZOOM);
  EXPECT_EQ(MousePassiveAction(D, 1.5, 0, SYSTEM_ADD, 0), PASSIVE_NOTHING);
  EXPECT_EQ(MousePassiveAction(D, 0, 0, SYSTEM_WEIGHT, 0), PASSIVE_NOTHING);
}

TEST(MouseCursor, NormalisedOverTheViewport) {
  // Pixels count down from the top left, normalised y counts up: x = 2·150/600 - 1 = -0.5 and y =
  // 1 - 2·450/600 = -0.5. The pixel pair is kept beside them.
  const CMouseCursor c = MouseCursor(150, 450, 600, 600);
  EXPECT_DOUBLE_EQ(c.x, -0.5);
  EXPECT_DOUBLE_EQ(c.y, -0.5);
  EXPECT_EQ(c.px, 150);
  EXPECT_EQ(c.py, 450);
  const CMouseCursor corner = MouseCursor(0, 0, 300, 600);
  EXPECT_DOUBLE_EQ(corner.x, -1);
  EXPECT_DOUBLE_EQ(corner.y, 1);
  // A viewport of no size must not lead to a division by zero, as an infinite or NaN cursor would
  // spread into the camera and the drag step.
  const CMouseCursor flat = MouseCursor(3, 2, 0, 0);
  EXPECT_TRUE(std::isfinite(flat.x) && std::isfinite(flat.y));
}

// ---------------------------------------------------------------------------------------------
// Entry steps, camera drags and the edge zoom.

using MouseTest = fixtures::AppStateTest;

// The recording happens before any dispatch, so it holds in windows where the button itself does
// nothing. The Simulation window is used for that reason: no pick or menu can blur the result.
TEST_F(MouseTest, EveryEventRecordsCursorButtonAndModifiers) {
  is_show_feedback = true;
  const CMouseCursor c = CursorXY(0.25, -0.5);
  MouseButton(MOUSE_WINDOW_SIMULATION, kPress, c, 2, 400, 600);
  EXPECT_TRUE(is_button_pressed);
  EXPECT_EQ(mov_begin_x, 0.25);
  EXPECT_EQ(mov_begin_y, -0.5);
  EXPECT_EQ(imodifier, 2);
  EXPECT_FALSE(is_show_feedback) << "every event in the edit mode hides the banner asked for with key 0";
  MouseButton(MOUSE_WINDOW_SUGGESTION, kRelease, CursorXY(0.5, 0.5), 0, 300, 600);
  EXPECT_FALSE(is_button_pressed);
  EXPECT_EQ(imodifier, 0);
  imode_system = SYSTEM_ADD;
  is_show_feedback = true;
  MouseButton(MOUSE_WINDOW_SIMULATION, kPress, c, 0, 400, 600);
  EXPECT_TRUE(is_show_feedback) << "only the edit mode hides it";
}

TEST_F(MouseTest, FeedbackLevelZeroClearsTheJointForcesOnEveryEditEvent) {
  jrb = SolvedShelf();
  // The rates get a value other than 0, so that the check below can tell "left alone" from
  // "cleared along with the forces".
  for (CJoint_Fix_Force& f : jrb.aJFixForce) std::fill(f.lambda_rate, f.lambda_rate + 6, 0.5);
  // The level above zero runs first as the control. If the event changed anything there, the
  // comparison with the solved copy fails before the clearing is tested.
  imode_userstudy = FEEDBACK_STATUS;
  const CJointedRigidBody solved = jrb;
  MouseButton(MOUSE_WINDOW_SIMULATION, kPress, CursorXY(0, 0), 0, 400, 600);
  EXPECT_EQ(fixtures::DiffModels(jrb, solved, 0), "") << "forces are kept above level 0";
  imode_userstudy = FEEDBACK_NONE;
  MouseButton(MOUSE_WINDOW_SIMULATION, kRelease, CursorXY(0, 0), 0, 400, 600);
  for (const CJoint_Fix_Force& f : jrb.aJFixForce) {
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.lambda[i], 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(f.lambda_rate[i], 0.5) << "the rates are left";
  }
}

TEST_F(MouseTest, EdgeZoomDividesTheScaleTheFartherOutTheMore) {
  // Each row is x, y and the expected divisor, 1 + 0.05·(d - 1), where d is the larger of |x| and
  // |y|. For (1.5, 0) that is 1 + 0.05·0.5 = 1.025, and for (-2, 2) it is 1.05, so the two axes do
  // not add up. The last row lies outside the window but within the 1.1 margin and must not zoom.
  const double cases[][3] = {{1.5, 0, 1.025}, {0, -1.2, 1.01}, {-2, 2, 1.05}, {1.05, 0, 1}};
  for (const auto& c : cases) {
    camera_des = Com::View::CCamera_2DH();
    camera_des.SetScale(2);
    for (int mode : {SYSTEM_EDIT, SYSTEM_ADD, SYSTEM_DELETE}) {
      imode_system = mode;
      // The add mode runs with Ctrl held to show that the zoom also wins over turning the camera.
      // In the row at 1.05 the same drag turns the camera instead, which leaves the scale as it
      // was.
      imodifier = mode == SYSTEM_ADD ? 2 : 0;
      // The scale is the reciprocal of inv_scale. It is not reset between the modes, so each round
      // compares against the scale just before its own event.
      const double before = 1 / camera_des.inv_scale;
      const CMouseOutcome outcome = MouseMotion(MOUSE_WINDOW_DESIGN, CursorXY(c[0], c[1]));
      EXPECT_NEAR(before / (1 / camera_des.inv_scale), c[2], 1e-12) << c[0] << " " << c[1];
      EXPECT_EQ(outcome.is_design_projection, c[2] != 1);
      EXPECT_TRUE(outcome.is_redisplay);
      // The cursor is recorded even when the event went into zooming, so a drag that comes back
      // inside starts from here and does not jump.
      EXPECT_EQ(mov_begin_x, c[0]);
      EXPECT_EQ(mov_begin_y, c[1]);
    }
  }
  // Exactly on the margin in both directions there is no zoom, and the false return tells the
  // caller that the projection did not change.
  EXPECT_FALSE(ZoomAtEdge(camera_des, 1.1, 1.1));
}

TEST_F(MouseTest, CtrlTurnsShiftPansTheWindowsOwnCamera) {
  // A scale of 0.5 means inv_scale is 2, which the pan below must multiply by; at a scale of 1 a
  // missing factor would go unseen.
  camera_des.SetScale(0.5);
  imodifier = 2;
  mov_begin_x = 0;
  mov_begin_y = 0;
  // A full unit of cursor travel turns by 100 degrees, so 0.5 to the right gives a theta of 50
  // degrees and 0.2 upwards a phi of -20 degrees. The constant is the size of a degree for pi
  // taken as 3.1415926, and the tight tolerance needs it written that way.
  MouseMotion(MOUSE_WINDOW_DESIGN, CursorXY(0.5, 0.2));
  EXPECT_NEAR(camera_des.theta, 0.5 * 0.017453292222222222 * 100, 1e-12);
  EXPECT_NEAR(camera_des.phi, -0.2 * 0.017453292222222222 * 100, 1e-12);
  // Far drags: the tilt stays within its bounds, the turn does not.
  for (int i = 0; i < 20; ++i) MouseMotion(MOUSE_WINDOW_DESIGN, CursorXY(0.5 + 0.5 * ((i + 1) % 2), 0.9 - 1.8 * (i % 2)));
  EXPECT_GE(camera_des.phi, -3.1415926);
  EXPECT_LE(camera_des.phi, 1.5707963);
  imodifier = 1;
  mov_begin_x = 0.1;
  mov_begin_y = 0.1;
  // The cursor moves by (0.2, -0.3) and the pan by twice that, (0.4, -0.6), so the scene keeps up
  // with the cursor at this zoom.
  MouseMotion(MOUSE_WINDOW_DESIGN, CursorXY(0.3, -0.2));
  EXPECT_NEAR(camera_des.pan_x, 0.2 * 2, 1e-12);
  EXPECT_NEAR(camera_des.pan_y, -0.3 * 2, 1e-12);
  imodifier = 2;
  mov_begin_x = 0;
  mov_begin_y = 0;
  // Copied so that the drag in the other window can be shown to leave the Design camera's turn
  // alone.
  const Com::View::CCamera_2DH design = camera_des;
  MouseMotion(MOUSE_WINDOW_SIMULATION, CursorXY(0.3, 0));
  EXPECT_NEAR(camera_sim.theta, 0.3 * 0.017453292222222222 * 100, 1e-12);
  EXPECT_EQ(camera_des.theta, design.theta) << "the Simulation Window turns its own camera";
  MouseMotion(MOUSE_WINDOW_SIMULATION, CursorXY(1.5, 0));
  EXPECT_EQ(camera_sim.inv_scale, 1) << "no edge zoom outside the Design window";
}

TEST_F(MouseTest, PhiStopsAtItsBoundsThetaDoesNot) {
  imodifier = 2;
  const auto drag = [](double x0, double y0, double x1, double y1) {
    mov_begin_x = x0;
    mov_begin_y = y0;
    MouseMotion(MOUSE_WINDOW_DESIGN, CursorXY(x1, y1));
  };
  // Two units at 100 degrees each ask for -200 degrees, and the tilt stops at the lower bound of
  // -180.
  drag(0, -1, 0, 1);
  EXPECT_EQ(camera_des.phi, -3.1415926) << "two units up tilt by -200 degrees";
  // Two drags are needed to reach the upper bound: the first goes from -180 to 20 degrees, the
  // second would go to 220 and stops at 90.
  drag(0, 1, 0, -1);
  drag(0, 1, 0, -1);
  EXPECT_EQ(camera_des.phi, 1.5707963);
  // Two drags of two units add up to 400 degrees, which is kept as it is and not wrapped to 40.
  for (int i = 0; i < 2; ++i) drag(-1, 0, 1, 0);
  EXPECT_NEAR(camera_des.theta, 4 * 0.017453292222222222 * 100, 1e-12) << "the turn is never clamped";
}

// ---------------------------------------------------------------------------------------------
// Menu strips.

TEST_F(MouseTest, BottomStripButtonsByTheirBounds) {
  struct CCase {
    double x;
    // The mode expected when the press starts from the edit mode; from the button's own mode the
    // same press would switch back to editing.
    int mode_after_press;
  };
  // Bounds −1 + 0.4·k in double precision; each test is x < bound.
  const CCase cases[] = {{-0.61, SYSTEM_INITIAL},
                         {-0.6, SYSTEM_UNDO},
                         {-0.19999999999999998, SYSTEM_UNDO},
                         {-0.19999999999999996, SYSTEM_ADD},
                         {0.2, SYSTEM_ADD},
                         {0.20000000000000018, SYSTEM_DELETE},
                         {0.6, SYSTEM_DELETE},
                         {0.6000000000000001, SYSTEM_WEIGHT},
                         {0.999, SYSTEM_WEIGHT}};
  // The mode and the lists are set again for each case, because the buttons toggle and a
  // successful press empties both suggestion lists. An x equal to a bound belongs to the button on
  // its right: -0.6 is already "undo". The literals near 0.2 and 0.6 matter, since -1 + 0.4·3 is
  // 0.20000000000000018 in double precision and 0.2 therefore still falls to "add".
  for (const CCase& c : cases) {
    imode_system = SYSTEM_EDIT;
    aSggJRB.assign(2, CJointedRigidBody());
    aDesModeBound.assign(1, CDesModeBound());
    EXPECT_TRUE(PickMenu(c.x, -0.9, kPress));
    EXPECT_EQ(imode_system, c.mode_after_press) << c.x;
    EXPECT_TRUE(aSggJRB.empty() && aDesModeBound.empty()) << c.x;
  }
  imode_system = SYSTEM_DELETE;
  aSggJRB.assign(1, CJointedRigidBody());
  // The last bound is 1.0 and the test is x < bound, so x = 1.0 hits no button. The press is still
  // reported as taken, which keeps it from reaching the planks, but the mode and the suggestions
  // stay.
  EXPECT_TRUE(PickMenu(1.0, -0.9, kPress)) << "right of the last button: consumed, nothing done";
  EXPECT_EQ(imode_system, SYSTEM_DELETE);
  EXPECT_EQ(aSggJRB.size(), 1u);
  EXPECT_FALSE(PickMenu(0, -0.8, kPress));
  EXPECT_FALSE(PickMenu(0, 0.5, kRelease));
}

TEST_F(MouseTest, ModeButtonsToggleOnPressAndDropTheHandle) {
  for (int mode : {SYSTEM_ADD, SYSTEM_DELETE, SYSTEM_WEIGHT}) {
    // This gives -0.1, 0.3 and 0.7 for the three modes, a point inside each button. It relies on
    // the three SYSTEM_ values being consecutive in the order of the buttons.
    const double x = -0.2 + 0.4 * (mode - SYSTEM_ADD) + 0.1;
    imode_system = SYSTEM_EDIT;
    // Any active handle will do. It must survive switching the mode on and disappear when the mode
    // is switched off.
    rigid_edit_mode = 3;
    ind_picked_obj = 1;
    PickMenu(x, -0.9, kPress);
    EXPECT_EQ(imode_system, mode);
    EXPECT_EQ(rigid_edit_mode, 3) << "switching on keeps the edit state";
    PickMenu(x, -0.9, kRelease);
    EXPECT_EQ(imode_system, mode) << "a release does nothing";
    PickMenu(x, -0.9, kPress);
    EXPECT_EQ(imode_system, SYSTEM_EDIT);
    EXPECT_EQ(rigid_edit_mode, HANDLE_NONE);
    EXPECT_EQ(ind_picked_obj, 1) << "switching off keeps the picked plank";
  }
}

TEST_F(MouseTest, InitialThenUndoGivesBackTheDesign) {
  jrb = SolvedShelf();
  const CJointedRigidBody shelf = jrb;
  // The mode slot, the rates and the hover are all filled by hand, so the press has something to
  // clear in each. They refer to planks by index and would point at nothing once the design is
  // empty.
  desModeBound.iplank0 = kBoard;
  simSens.Initialize(3, 2);
  isgg_hover = 0;
  const CMouseCursor initial = CursorXY(-0.8, -0.9), undo = CursorXY(-0.4, -0.9);
  Press(initial);
  EXPECT_TRUE(jrb.aRI.empty());
  EXPECT_EQ(desModeBound.iplank0, -1) << "the edited mode goes with the design";
  EXPECT_TRUE(simSens.aPlankPR.empty());
  EXPECT_EQ(isgg_hover, -1);
  EXPECT_EQ(imode_system, SYSTEM_INITIAL);
  EXPECT_EQ(jrb.gravity.y, shelf.gravity.y) << "the model parameters stay";
  // Set while the button is held: ending the hold must drop the handle, as switching a mode off
  // does.
  rigid_edit_mode = 2;
  Release(initial);
  EXPECT_EQ(imode_system, SYSTEM_EDIT);
  EXPECT_EQ(rigid_edit_mode, HANDLE_NONE);
  // The press on "initial" stored the shelf in jrb_pre before emptying the design, and this press
  // brings it back exactly, with its solved state.
  Press(undo);
  EXPECT_EQ(imode_system, SYSTEM_UNDO);
  EXPECT_EQ(fixtures::DiffModels(jrb, shelf, 0), "");
  Release(CursorXY(0.3, 0.3));
  EXPECT_EQ(imode_system, SYSTEM_EDIT) << "the button is held until the release, wherever it is";
}

// The file menu opens its files by relative names, so each test runs with a scratch folder as the
// current directory. It does not build on AppStateTest and therefore has to reset the application
// state itself, before and after.
class FileMenuTest : public fixtures::ScratchFolder {
protected:
  void SetUp() override {
    // The base class goes first, because the scratch path is needed for the change of directory
    // below.
    fixtures::ScratchFolder::SetUp();
    fixtures::ResetAppState();
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(ScratchPath(""));
  }
  void TearDown() override {
    // The directory is changed back before the base class tears down. Some systems refuse to
    // remove a folder that is still a process's current directory, and later tests expect to start
    // where this one did.
    std::filesystem::current_path(cwd_);
    fixtures::ResetAppState();
    fixtures::ScratchFolder::TearDown();
  }
  // The directory the process was in before SetUp. It is global to the process, so it must be
  // restored even when a test fails, which TearDown takes care of.
  std::filesystem::path cwd_;
};

TEST_F(FileMenuTest, EachCellLoadsItsFileAndRefitsTheCamera) {
  // A point in a cell, the label the cell prints and the file it opens. The label and the file
  // name are unrelated, so both are checked.
  struct CCase {
    double x;
    const char* label;
    const char* file;
  };
  const CCase cases[] = {{-0.7, "simple", "example1.dat"},
                         {-0.5, "hoge2", "example2.dat"},
                         {0.3, "chair", "example3.dat"},
                         {0.5, "weird", "shelf2.dat"}};
  std::vector<CJointedRigidBody> designs;
  // The files are written first, each from a unit built with a different argument (5, 10, 15 and
  // 20), so that a cell opening another cell's file can show up in the plank count.
  for (unsigned i = 0; i < 4; ++i) {
    designs.push_back(Solved(fixtures::MakeShelfUnit(5 + 5 * i)));
    ASSERT_TRUE(designs.back().writeFile(cases[i].file));
  }
  for (unsigned i = 0; i < 4; ++i) {
    const CCase& c = cases[i];
    // Every piece of state that refers to the design is filled before the load, in each round
    // anew. The expectations below then separate what a load clears from what it leaves.
    jrb = SolvedShelf();
    jrb_pre = jrb;
    ind_picked_obj = 2;
    rigid_edit_mode = 1;
    ipicked_rb = 0;
    desModeBound.iplank0 = 2;
    simSens.Initialize(3, 2);
    isgg_hover = 0;
    aSggJRB.assign(1, jrb);
    aDesModeBound.assign(1, CDesModeBound());
    CMouseOutcome outcome;
    const std::string out = Captured([&] { EXPECT_TRUE(PickFileMenu(c.x, 0.9, kPress, outcome)); });
    // Only the first line is compared, since the load may print more after the label.
    EXPECT_EQ(out.substr(0, out.find('\n')), c.label);
    EXPECT_EQ(jrb.aRI.size(), designs[i].aRI.size()) << c.file;
    EXPECT_TRUE(outcome.is_design_projection);
    EXPECT_EQ(isgg_hover, -1);
    EXPECT_TRUE(aSggJRB.empty() && aDesModeBound.empty());
    const Com::CBoundingBox3D box = jrb.GetBoundingBox(false);
    // The camera is centred on the middle of the loaded design's bounding box and its zoom goes
    // back to 1, which is why the outcome asks for a new projection.
    EXPECT_NEAR(camera_des.obj_center.x, 0.5 * (box.x_min + box.x_max), 1e-12);
    EXPECT_EQ(camera_des.inv_scale, 1);
    // The picked plank and handle and the undo snapshot survive the load; the edited mode, which
    // named planks of the design before, goes.
    EXPECT_EQ(ind_picked_obj, 2);
    EXPECT_EQ(rigid_edit_mode, 1);
    // Three planks are the small shelf's: the load neither takes a snapshot nor clears the one
    // there.
    EXPECT_EQ(jrb_pre.aRI.size(), 3u);
    EXPECT_EQ(desModeBound.iplank0, -1);
    EXPECT_EQ(ipicked_rb, -1);
    EXPECT_TRUE(simSens.aPlankPR.empty());
  }
}

TEST_F(FileMenuTest, AMissingFileChangesNothingButIsConsumed) {
  jrb = SolvedShelf();
  const CJointedRigidBody shelf = jrb;
  aSggJRB.assign(1, jrb);
  isgg_hover = 0;
  CMouseOutcome outcome;
  // x = 1.0 lies right of the last cell and the event is a release, yet the strip still reports it
  // as taken, so that it cannot fall through to the design.
  const std::string out = Captured([&] { EXPECT_TRUE(PickFileMenu(1.0, 0.95, kRelease, outcome)); });
  EXPECT_EQ(out.find("simple"), std::string::npos) << "right of the last cell nothing is printed: " << out;
  // The scratch folder holds no files in this test, so reading fails. The design, the suggestions
  // and the hover must only be replaced after a successful read.
  EXPECT_TRUE(PickFileMenu(0.7, 0.95, kPress, outcome)) << "shelf2.dat is not there";
  EXPECT_FALSE(outcome.is_design_projection);
  EXPECT_EQ(fixtures::DiffModels(jrb, shelf, 0), "");
  EXPECT_EQ(aSggJRB.size(), 1u);
  EXPECT_EQ(isgg_hover, 0);
  // The strip begins above 0.8, not at it, in agreement with MouseButtonAction.
  EXPECT_FALSE(PickFileMenu(0.7, 0.8, kPress, outcome));
}

// ---------------------------------------------------------------------------------------------
// Picking and dragging in the edit mode.

TEST_F(MouseTest, APickWithoutAHandleTakesTheSnapshotAndEmptiesSlotZero) {
  jrb = SolvedShelf();
  LookAtDesign();
  ind_picked_obj = -1;
  // With a handle set showing, the press is an ordinary pick even though a slot is held. Only a
  // held slot without a picked plank and without a handle makes the press a re-pick.
  rigid_edit_mode = HANDLE_SET_MOVE;
  desModeBound.iplank0 = 1;
  // Emptied so that the equality with jrb below proves that this press took the snapshot.
  jrb_pre = CJointedRigidBody();
  const std::string out = Captured([] { Press(CursorAt(jrb.aRI[kBoard].pos)); });
  // The output is compared exactly: the index of the plank picked and the handle state. Nothing
  // else may be printed by a plain pick.
  EXPECT_EQ(out, "picked irb mode 2 -2\n");
  EXPECT_EQ(ind_picked_obj, 2);
  EXPECT_EQ(rigid_edit_mode, HANDLE_SET_MOVE);
  EXPECT_EQ(desModeBound.iplank0, -1);
  EXPECT_EQ(fixtures::DiffModels(jrb_pre, jrb, 0), "");
  // A press on the menu strip never picks.
  Press(CursorXY(0.0, -0.85));
  EXPECT_EQ(ind_picked_obj, 2);
  EXPECT_EQ(imode_system, SYSTEM_ADD);
}

TEST_F(MouseTest, AHandlePressMakesTheModeWithItsRatesAndRange) {
  jrb = SolvedShelf();
  LookAtDesign();
  PressBoardUpArrow();
  // The arrow's tip has index 5 but the mode it starts is 2, MODE_MOVE_Z, so tip numbers and mode
  // numbers must not be mixed up.
  EXPECT_EQ(rigid_edit_mode, 2);
  EXPECT_EQ(ind_picked_obj, 2);
  EXPECT_EQ(desModeBound.iplank0, 2);
  EXPECT_EQ(desModeBound.imode0, 2);
  EXPECT_EQ(desModeBound.weight0, 1.0);
  EXPECT_EQ(desModeBound.iplank1, -1);
  // This is a slot of desModeBound and not a plank: it is 0 here while the plank in that slot is
  // 2.
  EXPECT_EQ(ipicked_rb, 0);
  EXPECT_EQ(tmode, 0);
  EXPECT_TRUE(is_button_pressed);
  // The board may move up and down between its sides: a range on both sides of 0.
  EXPECT_LT(desModeBound.tmin, -0.05);
  EXPECT_GT(desModeBound.tmax, 0.05);
  // The rates hold one entry for each plank and each joint of the shelf, 3 and 2. These sizes are
  // what ties the rates to a design; they no longer fit when a plank or joint is added.
  EXPECT_EQ(simSens.aPlankPR.size(), 3u);
  EXPECT_EQ(simSens.aJointLM.size(), 2u);
  // The rates are computed again from the mode's own sensitivity. The pressed design has not moved
  // yet, so the first joint must agree exactly.
  CSimulationSensitivity expected;
  ASSERT_TRUE(jrb.GetSensitivityMove(expected, desModeBound.modeSens));
  EXPECT_EQ(simSens.aJointLM[0].first, expected.aJointLM[0].first);
  // The board's thickness direction is world y, so a unit of the drag parameter lifts the board by
  // one unit of length. That is why tmode can be read as metres in the drag tests.
  EXPECT_NEAR(desModeBound.modeSens.aPlank[kBoard].dpos.y, 1, 1e-12);
}

TEST_F(MouseTest, ADragMovesTheDesignAlongTheModeAndTheStateToFirstOrder) {
  // The two levels differ in one thing only: from FEEDBACK_SUGGEST on, the drag carries
  // displacements and joint forces along to first order, and below it they stay as solved.
  for (int level : {FEEDBACK_STATUS, FEEDBACK_SUGGEST}) {
    fixtures::ResetAppState();
    jrb = SolvedShelf();
    LookAtDesign();
    imode_userstudy = level;
    PressBoardUpArrow();
    const CJointedRigidBody before = jrb;
    const CJointedRigidBody snapshot = jrb_pre;
    const CVector3D to = BoardUpTip() + CVector3D(0, 0.03, 0);
    // The expected step is computed from the same positions the drag will use, scaled from
    // normalised to view units by half_view_height. This has to come before Drag, which moves the
    // board and overwrites mov_begin_x and mov_begin_y.
    const double step = DragAPlank(kBoard, 2, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aFixDir, jrb.aJFixForce, jrb.aFP,
                                   camera_des.half_view_height * mov_begin_x, camera_des.half_view_height * mov_begin_y,
                                   camera_des.half_view_height * CursorAt(to).x,
                                   camera_des.half_view_height * CursorAt(to).y, camera_des.GetRotMatrix3(),
                                   CVector3D(), camera_des.obj_center);
    EXPECT_NEAR(step, 0.03, 1e-9) << "a cursor move of 3 cm along the arrow";
    const std::string out = Captured([&] { Drag(CursorAt(to)); });
    // The text before the first "mode drag" must be exactly the line naming the held slot, so any
    // extra message, such as a dropped mode, fails the test.
    EXPECT_EQ(out.substr(0, out.find("mode drag")), "ipickd rb 0\n");
    EXPECT_NE(out.find("mode drag2 2 1"), std::string::npos) << out;
    EXPECT_NEAR(tmode, step, 1e-12);
    EXPECT_NEAR(jrb.aRI[kBoard].pos.y, before.aRI[kBoard].pos.y + step, 1e-9);
    CJointedRigidBody state = before;
    // The expected state starts from the state before the drag. At the lower level nothing is
    // added to it, so the loops below then check that displacements and forces are unchanged.
    if (level == FEEDBACK_SUGGEST) MoveCurrentDeform(simSens, tmode, state.aRD, state.aJFixForce);
    for (unsigned i = 0; i < jrb.aRD.size(); ++i) {
      EXPECT_EQ(jrb.aRD[i].disp, state.aRD[i].disp) << "first order only when suggesting; plank " << i;
    }
    for (unsigned j = 0; j < jrb.aJFixForce.size(); ++j) {
      for (int k = 0; k < 6; ++k) EXPECT_EQ(jrb.aJFixForce[j].lambda[k], state.aJFixForce[j].lambda[k]);
    }
    EXPECT_EQ(fixtures::DiffModels(jrb_pre, snapshot, 0), "") << "a drag takes no snapshot";
  }
}

TEST_F(MouseTest, RatesThatCannotBeSolvedAreNotUsedByTheDrag) {
  jrb = SolvedShelf();
  LookAtDesign();
  // A far plank of undefined mass: the equilibrium has no finite rates.
  const unsigned far = jrb.AddRigidBody_Box(0.3, 0.3, jrb.thickness, jrb.rho, CVector3D(5, 3, 0), Com::CMatrix3::Identity());
  jrb.aRI[far].mass = std::nan("");
  // The press still has to pick the handle and build the mode; only the rates fail. They are left
  // empty, and that is how the drag knows not to use them.
  std::string out = Captured([] { PressBoardUpArrow(); });
  ASSERT_EQ(rigid_edit_mode, 2);
  EXPECT_NE(out.find("the equilibrium rates of the mode cannot be solved"), std::string::npos) << out;
  EXPECT_TRUE(simSens.aPlankPR.empty());
  const CJointedRigidBody before = jrb;
  Captured([] { Drag(CursorAt(BoardUpTip() + CVector3D(0, 0.03, 0))); });
  // The cursor moves 3 cm and the test asks for more than 2: it is about the design still
  // following the cursor, while the exact step is covered elsewhere.
  EXPECT_GT(jrb.aRI[kBoard].pos.y, before.aRI[kBoard].pos.y + 0.02) << "the design still moves";
  for (unsigned i = 0; i < jrb.aRD.size(); ++i) EXPECT_EQ(jrb.aRD[i].disp, before.aRD[i].disp);
}

TEST_F(MouseTest, ASlotWeightSharesTheStepAndAZeroWeightMovesNothing) {
  jrb = SolvedShelf();
  LookAtDesign();
  PressBoardUpArrow();
  const CJointedRigidBody before = jrb;
  // The step is the cursor's movement along the arrow divided by the slot's weight: 0.01 / 0.5 =
  // 0.02. The mode's rates are not scaled by the weight here, so the board moves 0.02 too.
  desModeBound.weight0 = 0.5;
  const CVector3D to = BoardUpTip() + CVector3D(0, 0.01, 0);
  Captured([&] { Drag(CursorAt(to)); });
  EXPECT_NEAR(tmode, 0.02, 1e-9);
  EXPECT_NEAR(jrb.aRI[kBoard].pos.y, before.aRI[kBoard].pos.y + 0.02, 1e-9);
  const CJointedRigidBody moved = jrb;
  // A weight of 0 admits no such division. The drag must leave the board and tmode exactly where
  // they were instead of producing an infinite step.
  desModeBound.weight0 = 0;
  Captured([&] { Drag(CursorAt(to + CVector3D(0, 0.01, 0))); });
  EXPECT_EQ(jrb.aRI[kBoard].pos.y, moved.aRI[kBoard].pos.y);
  EXPECT_NEAR(tmode, 0.02, 1e-9);
}

TEST_F(MouseTest, AModeOfAnotherDesignIsDroppedNotDragged) {
  jrb = SolvedShelf();
  LookAtDesign();
  PressBoardUpArrow();
  // A key or a file added a plank since the press.
  jrb.AddRigidBody_Box(0.3, 0.3, jrb.thickness, jrb.rho, CVector3D(5, 3, 0), Com::CMatrix3::Identity());
  const CJointedRigidBody before = jrb;
  // The mode's rates were made for three planks and the design now has four. Applying them would
  // run with indices that do not match, so the drag drops the mode and leaves the design
  // untouched.
  const std::string out = Captured([] { Drag(CursorAt(BoardUpTip() + CVector3D(0, 0.03, 0))); });
  EXPECT_NE(out.find("the edited mode belongs to another design and is dropped"), std::string::npos) << out;
  EXPECT_EQ(fixtures::DiffModels(jrb, before, 0), "");
  EXPECT_EQ(desModeBound.iplank0, -1);
  EXPECT_EQ(ipicked_rb, -1);
}

TEST_F(MouseTest, ADragWithNoPlankPickedEmptiesTheSuggestionWindow) {
  jrb = SolvedShelf();
  LookAtDesign();
  ind_picked_obj = -1;
  // With neither a plank nor a slot held there is nothing to move. The cells are derived from the
  // design being dragged, so they go, while the list of modes found by a search is left.
  desModeBound.iplank0 = -1;
  aSggJRB.assign(3, jrb);
  aDesModeBound.assign(2, CDesModeBound());
  const CJointedRigidBody before = jrb;
  Drag(CursorXY(0.1, 0.1));
  EXPECT_TRUE(aSggJRB.empty());
  EXPECT_EQ(aDesModeBound.size(), 2u) << "mode suggestions of an earlier search stay";
  EXPECT_EQ(fixtures::DiffModels(jrb, before, 0), "");
}

// An adopted suggestion moving the board up (slot 0) and, weighted, along its width (slot 1).
CDesModeBound AdoptedBoardMode(const CJointedRigidBody& design) {
  CDesModeBound mb;
  // The contact sides come from the forces in aFP, so design has to be solved before this is
  // called.
  const unsigned contact = GetContactSideMask(design.aFP[kBoard]);
  // modeSens holds the rates of the upward move alone. Slot 1 only names a second handle and a
  // weight, enough for the tests of picking and dropping slots, without a sideways part in the
  // motion.
  GetDesignSensitivity(mb.modeSens, design.aRI, design.aFix, design.aFixDir, kBoard, MODE_MOVE_Z, contact,
                       design.contact_prop);
  // The range is not symmetric, so its middle is 0.1 and not 0. Adoption sets tmode to that
  // middle, which the tests can then tell from a reset.
  mb.tmin = -0.1;
  mb.tmax = 0.3;
  mb.iplank0 = kBoard;
  mb.imode0 = MODE_MOVE_Z;
  mb.weight0 = 1;
  mb.iplank1 = kBoard;
  mb.imode1 = MODE_MOVE_Y;
  mb.weight1 = 0.5;
  return mb;
}

TEST_F(MouseTest, RepickOfAnAdoptedModeTakesTheSlotWhoseHandleIsHit) {
  jrb = SolvedShelf();
  LookAtDesign();
  desModeBound = AdoptedBoardMode(jrb);
  // The slots are assigned directly here, so their meaning has to be set by hand as well. It says
  // how imode0 to imode2 are to be read when a handle is looked up.
  app_state.slot_meaning = SLOT_MEANING::DESIGN_MODE;
  ind_picked_obj = -1;
  rigid_edit_mode = HANDLE_NONE;
  // A value other than 0, since a fresh handle press resets tmode to 0 and a re-pick must not.
  tmode = 0.1;
  // The bench is a design unlike the shelf, so a snapshot taken by mistake would show at once.
  const CJointedRigidBody snapshot = fixtures::MakeSmallBench();
  jrb_pre = snapshot;
  const std::string out = Captured([] { Press(CursorAt(BoardUpTip())); });
  EXPECT_EQ(out, "check des bound picked\n");
  EXPECT_EQ(ipicked_rb, 0);
  EXPECT_EQ(simSens.aPlankPR.size(), 3u);
  EXPECT_EQ(tmode, 0.1) << "the re-pick keeps the drag parameter";
  EXPECT_EQ(desModeBound.tmin, -0.1);
  EXPECT_EQ(ind_picked_obj, -1);
  EXPECT_EQ(fixtures::DiffModels(jrb_pre, snapshot, 0), "") << "a re-pick takes no snapshot";
  // The slot's own handle drives the drag, along the combined direction.
  const CJointedRigidBody before = jrb;
  // The second press repeats the re-pick, now from the state the first one left, and sets the
  // starting point of the drag to the tip again.
  Release(CursorAt(BoardUpTip()));
  Press(CursorAt(BoardUpTip()));
  // Slot 0 has weight 1, so 2 cm along the arrow are a step of 0.02, and tmode goes on from 0.1 to
  // 0.12.
  Captured([] { Drag(CursorAt(BoardUpTip() + CVector3D(0, 0.02, 0))); });
  EXPECT_NEAR(jrb.aRI[kBoard].pos.y - before.aRI[kBoard].pos.y, 0.02, 1e-9);
  EXPECT_NEAR(tmode, 0.12, 1e-9);
  // Solving the design once more from rest changes nothing, so the drag of an adopted mode ended
  // with a full solve and not with the first-order update.
  EXPECT_EQ(fixtures::DiffModels(jrb, SolvedFromRest(jrb), 0), "") << "the moved design is solved from rest";
}

TEST_F(MouseTest, RepickOnNoSlotDropsTheMode) {
  jrb = SolvedShelf();
  LookAtDesign();
  desModeBound = AdoptedBoardMode(jrb);
  app_state.slot_meaning = SLOT_MEANING::DESIGN_MODE;
  // The third slot is filled too, so that all three can be seen to be emptied. Dropping only the
  // slots up to the first miss would leave this one.
  desModeBound.iplank2 = kBoard;
  desModeBound.imode2 = MODE_ROT_X;
  ind_picked_obj = -1;
  rigid_edit_mode = HANDLE_NONE;
  const CJointedRigidBody snapshot = fixtures::MakeSmallBench();
  jrb_pre = snapshot;
  const std::string out = Captured([] { Press(EmptySpace()); });
  EXPECT_EQ(out.find("check des bound picked\n"), 0u);
  EXPECT_NE(out.find(" pick mode2 -2 3   -1 2\n"), std::string::npos) << out;
  EXPECT_EQ(desModeBound.iplank0, -1);
  EXPECT_EQ(desModeBound.iplank1, -1);
  EXPECT_EQ(desModeBound.iplank2, -1);
  EXPECT_EQ(ipicked_rb, -1);
  EXPECT_EQ(ind_picked_obj, -1);
  EXPECT_EQ(fixtures::DiffModels(jrb_pre, snapshot, 0), "");
  // Now nothing is held: the next press is an ordinary pick.
  const std::string next = Captured([] { Press(CursorAt(jrb.aRI[kBoard].pos)); });
  EXPECT_EQ(next, "picked irb mode 2 -2\n");
}

TEST_F(MouseTest, RepickOfAModeOfAnotherDesignDropsIt) {
  jrb = SolvedShelf();
  LookAtDesign();
  desModeBound = AdoptedBoardMode(jrb);
  app_state.slot_meaning = SLOT_MEANING::DESIGN_MODE;
  // Rates for four planks and two joints against a shelf with three planks. The arrow itself is
  // hit, so the size alone must cause the drop.
  desModeBound.modeSens.Initialize(4, 2);
  ind_picked_obj = -1;
  rigid_edit_mode = HANDLE_NONE;
  Captured([] { Press(CursorAt(BoardUpTip())); });
  EXPECT_EQ(ipicked_rb, -1);
  EXPECT_EQ(desModeBound.iplank0, -1);
}

// ---------------------------------------------------------------------------------------------
// The edited mode through mode switches and replaced designs.

// A handle the user picked keeps its meaning while another mode is switched on and off: the +x
// resize arrow of a board on its edge, then "delete" (the cursor moved over empty space) or
// "weight" (a click on empty space) switched on and off again, leaves no plank picked and the
// handle's slot held. The display's glyph, the re-pick and the drag all take the +x arrow: the
// board grows in length, not in width.
TEST_F(MouseTest, APickedHandleKeepsItsMeaningThroughAModeSwitchedOnAndOff) {
  struct CCase {
    const char* what;
    // 0.4 is on the "delete" button and 0.8 on the "weight" button; the same point switches the
    // mode on and off again.
    double strip_x;
    bool is_click;  // leave the plank by a click on empty space, else by moving over it
  };
  for (const CCase& c : {CCase{"delete", 0.4, false}, CCase{"weight", 0.8, true}}) {
    SCOPED_TRACE(c.what);
    fixtures::ResetAppState();
    jrb = Solved(fixtures::MakeBoardOnEdge(0));
    LookAtDesign();
    const CVector3D tip = GetResizeHandleTip(jrb.aRI[0], 1);
    // The plank and the length handles are set directly instead of by a pick, so the click that
    // follows meets the resize arrow at once.
    ind_picked_obj = 0;
    rigid_edit_mode = HANDLE_SET_LEN;
    Captured([&] { Click(CursorAt(tip)); });
    // 7 is both the active handle and the mode stored in the slot. The slot must keep its meaning
    // after the active handle is gone, which the rest of the test depends on.
    ASSERT_EQ(rigid_edit_mode, 7);
    ASSERT_EQ(desModeBound.imode0, 7);
    Click(CursorXY(c.strip_x, -0.9));
    if (c.is_click) {
      Click(EmptySpace());
    } else {
      MousePassiveMotion(MOUSE_WINDOW_DESIGN, EmptySpace(), 600, 600);
    }
    // Switching the mode off clears the active handle but not the slot. Together with the plank
    // lost over empty space this is the same state as after an adoption, so the next press takes
    // the re-pick path.
    Click(CursorXY(c.strip_x, -0.9));
    ASSERT_EQ(imode_system, SYSTEM_EDIT);
    ASSERT_TRUE(IsAdoptedMode()) << "no plank picked, no handle active, the slot held";
    EXPECT_EQ(SlotHandle(GetModeSlot(desModeBound, 0)), 7) << "the glyph drawn is the +x arrow's";
    const CCorpel_Ini before = jrb.aRI[0];
    EXPECT_EQ(Captured([&] { Press(CursorAt(tip)); }), "check des bound picked\n");
    EXPECT_EQ(ipicked_rb, 0);
    EXPECT_EQ(desModeBound.iplank0, 0);
    // A drag of 5 cm along the board's length must lengthen it by more than 4. The width is
    // compared exactly, because a slot read with the wrong meaning would change that instead.
    Captured([&] { Drag(CursorAt(tip + CVector3D(0.05, 0, 0))); });
    EXPECT_GT(jrb.aRI[0].len[0], before.len[0] + 0.04);
    EXPECT_EQ(jrb.aRI[0].len[1], before.len[1]);
  }
}

// Deleting the plank whose handle is held drops the mode: no slot names the plank that took its
// index, and the next press on that plank is an ordinary pick.
TEST_F(MouseTest, DeletingThePlankOfTheEditedModeDropsIt) {
  jrb = SolvedShelf();
  LookAtDesign();
  // The left side's move arrows are shown without a pick. The click then leaves a slot that names
  // plank 0, the one about to be deleted.
  ind_picked_obj = 0;
  rigid_edit_mode = HANDLE_SET_MOVE;
  Captured([] { Click(CursorAt(GetMoveHandleTip(jrb.aRI[0], 5))); });
  ASSERT_EQ(desModeBound.iplank0, 0);
  ASSERT_GE(rigid_edit_mode, 0);
  const CMouseCursor strip = CursorXY(0.4, -0.9);
  Click(strip);
  Click(CursorAt(jrb.aRI[0].pos + CVector3D(0, -0.1, 0)));
  ASSERT_EQ(jrb.aRI.size(), 2u);
  // The pointer leaves the plank, so that no plank stays picked from the delete mode's highlight.
  // Without this step the final press would not meet the situation in which a held slot counts as
  // adopted.
  MousePassiveMotion(MOUSE_WINDOW_DESIGN, EmptySpace(), 600, 600);
  Click(strip);
  EXPECT_EQ(desModeBound.iplank0, -1);
  EXPECT_EQ(ipicked_rb, -1);
  EXPECT_TRUE(simSens.aPlankPR.empty());
  EXPECT_FALSE(IsAdoptedMode());
  const std::string next = Captured([] { Press(CursorAt(jrb.aRI[0].pos + CVector3D(0, -0.1, 0))); });
  // Only the start of the line is compared: the plank index matters here and the handle state
  // after it does not.
  EXPECT_EQ(next.rfind("picked irb mode 0 ", 0), 0u) << next;
}

// "undo" after an adoption drops the adopted mode with the design it belonged to: nothing of it is
// drawn or re-picked, and the next press picks.
TEST_F(MouseTest, UndoAfterAnAdoptionDropsTheAdoptedMode) {
  jrb = SolvedShelf();
  LookAtDesign();
  // Adoption takes no snapshot, so the one that "undo" will bring back has to be put there first.
  jrb_pre = jrb;
  aDesModeBound.assign(1, AdoptedBoardMode(jrb));
  // The cells must be filled before the adoption, since adopting a cell without planks does
  // nothing and the assertion below would fail.
  FillModeSuggestionCells();
  AdoptSuggestion(0);
  ASSERT_TRUE(IsAdoptedMode());
  Click(CursorXY(-0.4, -0.9));
  EXPECT_FALSE(IsAdoptedMode());
  EXPECT_EQ(desModeBound.iplank0, -1);
  EXPECT_TRUE(simSens.aPlankPR.empty());
  EXPECT_EQ(Captured([] { Press(CursorAt(jrb.aRI[kBoard].pos)); }), "picked irb mode 2 -2\n");
}

// ---------------------------------------------------------------------------------------------
// Alternatives during a drag.

TEST_F(MouseTest, JointsThatLeftThePickedPlankAreFlippedInEveryCombination) {
  jrb = SolvedShelf();
  jrb.aRI[kBoard].pos.y += 0.5;  // above its sides: both joints have left their planks
  ASSERT_FALSE(CheckJointInside(0, jrb.aRI, jrb.aFix, jrb.aFixDir));
  ASSERT_FALSE(CheckJointInside(1, jrb.aRI, jrb.aFix, jrb.aFixDir));
  // The picked plank decides which joints and which neighbours are looked at; the function reads
  // it from the global state, as it does the design.
  ind_picked_obj = kBoard;
  BuildEditAlternatives();
  ASSERT_EQ(aSggJRB.size(), 4u) << "2² flips; the board is joined to both sides, so no new joint";
  // The bits of m say which joints are flipped: copy 0 flips none, copy 1 joint 0, copy 2 joint 1
  // and copy 3 both. The order of the cells in the Suggestion Window follows from this.
  for (unsigned m = 0; m < 4; ++m) {
    CJointedRigidBody expected = jrb;
    for (unsigned b = 0; b < 2; ++b) {
      if ((m >> b) & 1u) FlipJoint(b, expected.aRI, expected.aFix, expected.aFixDir);
    }
    for (unsigned j = 0; j < 2; ++j) {
      // Only the joint's first plank and its pair of faces are compared. The copies are also
      // repaired and solved, so their positions and forces differ from the design flipped by hand.
      EXPECT_EQ(aSggJRB[m].aFix[j].irb0, expected.aFix[j].irb0) << "copy " << m << " joint " << j;
      EXPECT_EQ(aSggJRB[m].aFixDir[j], expected.aFixDir[j]) << "copy " << m << " joint " << j;
    }
  }
  EXPECT_EQ(aSggJRB[0].aFix[0].irb1, kBoard) << "copy 0 is the unflipped design";
  EXPECT_NE(fixtures::DiffModels(aSggJRB[0], jrb, 0), "") << "re-solved and repaired";
}

TEST_F(MouseTest, AFlippedCopyWhoseEquilibriumCannotBeSolvedIsShownAtRest) {
  jrb = SolvedShelf();
  jrb.aRI[kBoard].pos.y += 0.5;
  // A far plank of undefined mass: no copy's equilibrium can be solved.
  const unsigned far = jrb.AddRigidBody_Box(0.3, 0.3, jrb.thickness, jrb.rho, CVector3D(5, 3, 0), Com::CMatrix3::Identity());
  jrb.aRI[far].mass = std::nan("");
  ind_picked_obj = kBoard;
  BuildEditAlternatives();
  ASSERT_EQ(aSggJRB.size(), 4u);
  // The copies are still offered although the solve failed, but with zero displacements and zero
  // joint forces. The NaN from the mass must not reach the shown state, and these equalities would
  // fail on NaN.
  for (const CJointedRigidBody& alt : aSggJRB) {
    for (const CCorpel_Def& def : alt.aRD) EXPECT_EQ(def.disp, CVector3D());
    for (const CJoint_Fix_Force& f : alt.aJFixForce) EXPECT_EQ(f.lambda[1], 0);
  }
}

TEST_F(MouseTest, NoMoreThanThreeJointsAreFlipped) {
  jrb = Solved(fixtures::MakeSmallTable());
  jrb.aRI[0].pos.x += 1;  // the top slid off its four legs
  ind_picked_obj = 0;
  BuildEditAlternatives();
  // The cap of three gives 2³ = 8 copies, where four joints would give 16. In copy 7 all three
  // bits are set, so joint 2 is flipped there and joint 3 is not.
  ASSERT_EQ(aSggJRB.size(), 8u);
  EXPECT_EQ(aSggJRB[7].aFix[3].irb0, jrb.aFix[3].irb0) << "the fourth joint is never flipped";
  EXPECT_NE(aSggJRB[7].aFix[2].irb0, jrb.aFix[2].irb0);
}

TEST_F(MouseTest, PlanksNotYetJoinedGetANewJointInEitherDirection) {
  // The small shelf with its board nailed to the left side only; its right end touches the right side.
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  // The four arrays run in parallel, one entry for each joint, and have to be shortened together,
  // or forces and nails would belong to the wrong joint.
  shelf.aFix.pop_back();
  shelf.aFixDir.pop_back();
  shelf.aNailJoint.pop_back();
  shelf.aJFixForce.pop_back();
  jrb = Solved(shelf);
  ind_picked_obj = kBoard;
  BuildEditAlternatives();
  // This counts the directions in which a joint is possible, and the test does not assume the
  // number. The alternatives must come in the same order, the picked plank first and then the
  // other plank first.
  unsigned expected = 0;
  for (const auto& pair : {std::make_pair(kBoard, 1u), std::make_pair(1u, kBoard)}) {
    unsigned fa = 0, fb = 0;
    CVector3D q;
    if (CanConnectPlank(jrb.aRI[pair.first], jrb.aRI[pair.second], fa, fb, q)) {
      ASSERT_LT(expected, aSggJRB.size());
      const CJointedRigidBody& alt = aSggJRB[expected++];
      ASSERT_EQ(alt.aFix.size(), 2u);
      EXPECT_EQ(alt.aFix[1].irb0, pair.first);
      EXPECT_EQ(alt.aFix[1].irb1, pair.second);
      EXPECT_EQ(alt.aFixDir[1], std::make_pair(fa, fb));
      for (const CJoint_Fix_Force& f : alt.aJFixForce) EXPECT_EQ(f.lambda[1], 0) << "shown unsolved, at rest";
      EXPECT_EQ(alt.aRD[kBoard].disp, CVector3D());
    }
  }
  // Without this check the test would also pass if neither direction could be joined and no
  // alternative were made.
  EXPECT_GE(expected, 1u) << "the board's end meets the right side's face";
  EXPECT_EQ(aSggJRB.size(), expected);
  // Joined planks, in either order, get none.
  jrb = SolvedShelf();
  // The plank is still picked and the list still holds the alternatives from above, so an empty
  // list shows both that nothing was added and that the old ones were cleared.
  BuildEditAlternatives();
  EXPECT_TRUE(aSggJRB.empty());
}

// ---------------------------------------------------------------------------------------------
// Suggestions on release.

// The searches as the release runs them on design: its mode suggestions, and the bracing designs
// that follow them in the Suggestion Window.
struct CSearched {
  // Kept in the order of the Suggestion Window: the mode cells come first, the bracing designs
  // after them.
  std::vector<CDesModeBound> modes;
  std::vector<CJointedRigidBody> braced;
};

// The design is copied, so the search for the expected result cannot disturb the global design
// that the release will search afterwards.
CSearched Searched(CJointedRigidBody design, int status) {
  CSearched s;
  std::ostringstream quiet;
  // The searches write their progress to std::cout. The old buffer must be put back before the
  // function returns, because quiet is destroyed then and std::cout would be left writing into it.
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  // The toppling search fills modes alone and leaves braced empty. That is why ExpectSuggestions
  // can check both kinds of release: the expected number of bracing cells is simply 0.
  if (status == STATUS_TOPPLING) {
    GetSuggestionModes_TopplingStable(s.modes, design.aRI, design.aRD, design.aFix, design.aJFixForce, design.aFixDir,
                                      design.aNailJoint, design.aExtForce, design.gravity, design.contact_prop,
                                      design.aFP);
  } else {
    GetSuggestionModes_JointDurable(s.modes, design.aRI, design.aRD, design.aFix, design.aJFixForce, design.aFixDir,
                                    design.aNailJoint, design.aExtForce, design.gravity, design.contact_prop,
                                    design.aFP);
    MakeSuggestionSupportMaterial2(design, s.braced);
  }
  std::cout.rdbuf(old);
  return s;
}

void ExpectSuggestions(const CSearched& expected) {
  // A failed ASSERT leaves this helper only, not the test that called it. It still stops the loops
  // below from indexing a list that is too short.
  ASSERT_EQ(aDesModeBound.size(), expected.modes.size());
  for (unsigned k = 0; k < expected.modes.size(); ++k) {
    EXPECT_EQ(aDesModeBound[k].tmin, expected.modes[k].tmin) << k;
    EXPECT_EQ(aDesModeBound[k].tmax, expected.modes[k].tmax) << k;
    EXPECT_EQ(aDesModeBound[k].iplank0, expected.modes[k].iplank0) << k;
    // Each mode cell is derived again from the current design and the mode stored beside it, so
    // this also checks that cell k belongs to mode k.
    EXPECT_EQ(fixtures::DiffModels(aSggJRB[k], fixtures::ModeSuggestionCell(jrb, aDesModeBound[k]), 0), "")
        << "mode cell " << k;
  }
  // The total is checked after the mode cells and before the bracing cells, which are found by
  // their offset behind the modes.
  ASSERT_EQ(aSggJRB.size(), expected.modes.size() + expected.braced.size());
  for (unsigned k = 0; k < expected.braced.size(); ++k) {
    EXPECT_EQ(fixtures::DiffModels(aSggJRB[expected.modes.size() + k], fixtures::AsSuggestionCell(expected.braced[k]), 0),
              "")
        << k;
  }
}

// Whether the lines appear in out in this order.
bool InOrder(const std::string& out, const std::vector<std::string>& lines) {
  std::size_t at = 0;
  for (const std::string& line : lines) {
    // Each search starts where the line before it was found, so a line that occurs only earlier in
    // the output counts as missing.
    at = out.find(line, at);
    if (at == std::string::npos) return false;
  }
  return true;
}

TEST_F(MouseTest, AReleaseOnAnOverloadedDesignSuggestsModesAndBracesWithTimings) {
  jrb = Solved(fixtures::MakeOverloadedShelf());
  ASSERT_EQ(GetStatus(jrb, -1), STATUS_JOINT_OVERLOAD);
  // Searched before the release on the same solved design. The searches must give the same result
  // on the same input, since the limits are compared exactly.
  const CSearched expected = Searched(jrb, STATUS_JOINT_OVERLOAD);
  ASSERT_FALSE(expected.modes.empty()) << "the fixture has suggestions";
  // The release goes by this stored status and does not judge the design again, so a test has to
  // set it itself.
  istat_struc = STATUS_JOINT_OVERLOAD;
  aSggJRB.assign(3, jrb);  // the alternatives of the last drag
  const std::string out = Captured([] { Release(CursorXY(0.1, 0.1)); });
  // The timing lines "continuous", "discrete" and "total" enclose the two searches; their numbers
  // vary and are not checked.
  EXPECT_TRUE(InOrder(out, {"start\n", "generate suggestion joint durable\n", "\ncontinuous ", "adding support material\n",
                            "\ndiscrete ", "\ntotal: "}))
      << out;
  ExpectSuggestions(expected);
}

TEST_F(MouseTest, AReleaseOnATopplingDesignSuggestsModesOnly) {
  jrb = Solved(fixtures::MakeTopplingTable());
  ASSERT_EQ(GetStatus(jrb, -1), STATUS_TOPPLING);
  const CSearched expected = Searched(jrb, STATUS_TOPPLING);
  ASSERT_FALSE(expected.modes.empty()) << "the fixture has suggestions";
  istat_struc = STATUS_TOPPLING;
  // The lowest level at which a release searches, which the test after this one confirms from
  // below with FEEDBACK_STATUS.
  imode_userstudy = FEEDBACK_SUGGEST;
  const std::string out = Captured([] { Release(CursorXY(0.1, 0.1)); });
  EXPECT_NE(out.find("generate suggestion toppling stable"), std::string::npos) << out;
  EXPECT_EQ(out.find("start\n"), std::string::npos);
  EXPECT_EQ(out.find("total: "), std::string::npos);
  ExpectSuggestions(expected);
}

TEST_F(MouseTest, AReleaseStartsNoSearchBelowSuggestingOrOnASoundDesign) {
  struct CCase {
    int level, status;
  };
  // The first two cases fail on the level although the status calls for a search. The last two
  // have a level that is high enough but a status that starts none.
  const CCase cases[] = {{FEEDBACK_STATUS, STATUS_JOINT_OVERLOAD}, {FEEDBACK_NONE, STATUS_TOPPLING},
                         {FEEDBACK_FULL, STATUS_SOUND},           {FEEDBACK_DYNAMIC, STATUS_JOINT_OUTSIDE}};
  for (const CCase& c : cases) {
    // The design is overloaded in every case, whatever the stored status claims, so a release that
    // judged the design for itself would start a search.
    jrb = Solved(fixtures::MakeOverloadedShelf());
    imode_userstudy = c.level;
    istat_struc = c.status;
    aSggJRB.assign(2, jrb);
    aDesModeBound.clear();
    const std::string out = Captured([] { Release(CursorXY(0.1, 0.1)); });
    EXPECT_EQ(out, "") << c.level << " " << c.status;
    EXPECT_EQ(aSggJRB.size(), 2u) << "the alternatives of the last drag stay";
  }
}

TEST_F(MouseTest, AWeightReleaseSearchesTheJointsOnlyAndUntimed) {
  for (int status : {STATUS_JOINT_OVERLOAD, STATUS_TOPPLING}) {
    fixtures::ResetAppState();
    jrb = Solved(fixtures::MakeOverloadedShelf());
    // The joint search is the expected result in both rounds, but it is only compared when the
    // stored status is an overload; the toppling round must print nothing and find nothing.
    const CSearched expected = Searched(jrb, STATUS_JOINT_OVERLOAD);
    imode_system = SYSTEM_WEIGHT;
    istat_struc = status;
    const std::string out = Captured([] { Release(CursorXY(0.1, 0.1)); });
    EXPECT_EQ(out.find("start\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("\ncontinuous "), std::string::npos) << out;
    if (status == STATUS_JOINT_OVERLOAD) {
      ExpectSuggestions(expected);
    } else {
      EXPECT_EQ(out, "") << "no toppling search in the weight mode";
      EXPECT_TRUE(aDesModeBound.empty());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The Suggestion Window's cells and adoption.

TEST_F(MouseTest, OneThumbnailRespondsExactlyOverItsCell) {
  aSggJRB.assign(1, SolvedShelf());
  // One cell in the 300 × 600 window at camera aspect 1: 300 × 300 at the top.
  const int cases[][3] = {{150, 150, 0}, {1, 1, 0},     {299, 299, 0}, {0, 150, -1},  {150, 0, -1},
                          {300, 150, -1}, {150, 300, -1}, {150, 450, -1}, {-5, 150, -1}, {150, -1, -1}};
  for (const auto& c : cases) {
    // The borders do not belong to the cell: pixels 1 and 299 hit it, 0 and 300 do not. Below the
    // single cell the window is empty, so y = 450 hits nothing.
    EXPECT_EQ(SuggestionCellAt(c[0], c[1], 300, 600), c[2]) << c[0] << " " << c[1];
    // The hover must follow in every case, also back to -1, or the preview would stay after the
    // pointer has left the thumbnail.
    MousePassiveMotion(MOUSE_WINDOW_SUGGESTION, MouseCursor(c[0], c[1], 300, 600), 300, 600);
    EXPECT_EQ(isgg_hover, c[2]) << c[0] << " " << c[1];
  }
  aSggJRB.assign(5, SolvedShelf());
  // Five cells of 150 × 150 in two columns.
  EXPECT_EQ(SuggestionCellAt(200, 160, 300, 600), 3);
  EXPECT_EQ(SuggestionCellAt(100, 310, 300, 600), 4);
  EXPECT_EQ(SuggestionCellAt(200, 310, 300, 600), -1);
}

// The pointer leaving the Suggestion Window ends the preview of the thumbnail it left and redraws
// both windows; entering it, or leaving another window, keeps the hover.
TEST_F(MouseTest, LeavingTheSuggestionWindowEndsThePreview) {
  aSggJRB.assign(3, SolvedShelf());
  struct CEntryCase {
    int window;
    int state;
    int hover_after;
    bool is_redisplay;
  };
  const CEntryCase cases[] = {
      {MOUSE_WINDOW_SUGGESTION, GLUT_LEFT, -1, true},     {MOUSE_WINDOW_SUGGESTION, GLUT_ENTERED, 1, false},
      {MOUSE_WINDOW_DESIGN, GLUT_LEFT, 1, false},         {MOUSE_WINDOW_SIMULATION, GLUT_LEFT, 1, false},
      {MOUSE_WINDOW_OTHER, GLUT_LEFT, 1, false},
  };
  for (const CEntryCase& c : cases) {
    // The hover is set again for each case, because the first case ends it.
    MousePassiveMotion(MOUSE_WINDOW_SUGGESTION, MouseCursor(100, 300, 300, 600), 300, 600);
    ASSERT_EQ(isgg_hover, 1);
    const CMouseOutcome outcome = MouseEntry(c.window, c.state);
    EXPECT_EQ(isgg_hover, c.hover_after) << c.window << " " << c.state;
    EXPECT_EQ(outcome.is_redisplay, c.is_redisplay) << c.window << " " << c.state;
    EXPECT_EQ(outcome.is_design_redisplay, c.is_redisplay) << c.window << " " << c.state;
    EXPECT_FALSE(outcome.is_design_projection);
  }
}

// The shelf moved halfway along mode suggestion mb, as the display derives a thumbnail.
CJointedRigidBody MovedHalfway(const CJointedRigidBody& design, const CDesModeBound& mb) {
  // For the range of AdoptedBoardMode the middle is 0.5·(-0.1 + 0.3) = 0.1. Only the anchors are
  // moved; the displacements and forces are still those of the design before.
  CJointedRigidBody sugg = design;
  MoveInitialDesignAnchor(mb.modeSens, 0.5 * (mb.tmin + mb.tmax), sugg.aRI, sugg.aFix, sugg.aFP);
  return sugg;
}

TEST_F(MouseTest, AdoptingAModeSuggestionMakesItTheDesignAndTheEditedMode) {
  jrb = SolvedShelf();
  const CDesModeBound mb = AdoptedBoardMode(jrb);
  aDesModeBound.assign(1, mb);
  aSggJRB.assign(1, MovedHalfway(jrb, mb));
  aSggJRB.push_back(fixtures::MakeSmallBench());
  // Derived before the press, because the adoption replaces jrb, from which the cell is made.
  const CJointedRigidBody sugg = fixtures::ModeSuggestionCell(jrb, mb);
  const CJointedRigidBody snapshot = fixtures::MakeSmallBench();
  jrb_pre = snapshot;
  // These three are set to see which of them an adoption touches: the picked plank and the handle
  // are cleared, so that the next press counts as a re-pick, and ipicked_rb is left for that press
  // to set.
  ind_picked_obj = 2;
  rigid_edit_mode = 5;
  ipicked_rb = 2;
  isgg_hover = 0;
  MouseButton(MOUSE_WINDOW_SUGGESTION, kRelease, MouseCursor(150, 150, 300, 600), 0, 300, 600);
  EXPECT_EQ(aSggJRB.size(), 2u) << "a release adopts nothing";
  // With two cells in the window the middle of the first is at (150, 150). A press there adopts
  // cell 0, which lies within aDesModeBound and is therefore a mode suggestion.
  MouseButton(MOUSE_WINDOW_SUGGESTION, kPress, MouseCursor(150, 150, 300, 600), 0, 300, 600);
  EXPECT_EQ(fixtures::DiffModels(jrb, SolvedFromRest(sugg), 0), "") << "the suggestion, solved from rest";
  EXPECT_EQ(desModeBound.iplank1, kBoard);
  EXPECT_EQ(desModeBound.weight1, 0.5);
  EXPECT_EQ(desModeBound.tmax, 0.3);
  EXPECT_DOUBLE_EQ(tmode, 0.1);
  EXPECT_TRUE(aSggJRB.empty());
  EXPECT_EQ(aDesModeBound.size(), 1u);
  EXPECT_EQ(ind_picked_obj, -1);
  EXPECT_EQ(rigid_edit_mode, HANDLE_NONE);
  EXPECT_EQ(ipicked_rb, 2) << "the next press re-picks a slot";
  EXPECT_EQ(isgg_hover, 0);
  EXPECT_EQ(fixtures::DiffModels(jrb_pre, snapshot, 0), "") << "an adoption takes no snapshot";
}

TEST_F(MouseTest, ACellNotYetDerivedAdoptsNothing) {
  jrb = SolvedShelf();
  const CJointedRigidBody shelf = jrb;
  aDesModeBound.assign(1, AdoptedBoardMode(jrb));
  // A cell without planks stands for a suggestion whose design has not been derived. Adopting it
  // would replace the design with an empty one.
  aSggJRB.assign(1, CJointedRigidBody());
  ind_picked_obj = 2;
  AdoptSuggestion(0);
  EXPECT_EQ(fixtures::DiffModels(jrb, shelf, 0), "");
  EXPECT_EQ(aSggJRB.size(), 1u);
  EXPECT_EQ(ind_picked_obj, 2);
  // The two indices just outside the list, one past the end and the -1 that SuggestionCellAt
  // returns for a miss, have to be ignored as well.
  AdoptSuggestion(1);
  AdoptSuggestion(-1);
  EXPECT_EQ(fixtures::DiffModels(jrb, shelf, 0), "");
}

TEST_F(MouseTest, AdoptingABracingDesignSlidesItsNewPlankAndDropsOldSuggestions) {
  jrb = SolvedShelf();
  CJointedRigidBody braced = jrb;
  // The brace becomes plank 3 and is joined to the board as it is added. Its centre is lowered by
  // 0.075, half of its length of 0.15, so that it hangs from the board instead of passing through
  // it.
  braced.AddRigidBody_BoxLeg(0.15, 0.05, braced.thickness, braced.rho, CVector3D(0.1, 0.2 - 0.006 - 0.075, 0.1),
                             fixtures::HangingAlongY(), kBoard, 5);
  braced = Solved(braced);
  ASSERT_EQ(braced.aRI.size(), 4u);
  // One mode comes first, so index 1 is the first cell behind the modes. One plank more than the
  // design has makes that cell a bracing design.
  aDesModeBound.assign(1, AdoptedBoardMode(jrb));
  aSggJRB.assign(1, MovedHalfway(jrb, aDesModeBound[0]));
  aSggJRB.push_back(braced);
  ind_picked_obj = 1;
  rigid_edit_mode = 2;
  AdoptSuggestion(1);
  EXPECT_EQ(jrb.aRI.size(), 4u);
  EXPECT_EQ(fixtures::DiffModels(jrb, SolvedFromRest(braced), 0), "") << "the bracing design, solved from rest";
  // Adoption starts a mode on the new plank, so that the user can slide it at once: slot 0 holds
  // plank 3 with full weight and the drag parameter starts at 0.
  EXPECT_EQ(desModeBound.iplank0, 3);
  EXPECT_EQ(desModeBound.imode0, MODE_MOVE_Z);
  EXPECT_EQ(desModeBound.weight0, 1.0);
  EXPECT_EQ(desModeBound.iplank1, -1);
  EXPECT_EQ(ipicked_rb, 0);
  EXPECT_EQ(tmode, 0);
  EXPECT_LE(desModeBound.tmin, desModeBound.tmax);
  CDesignSensitivity expected;
  // The contact mask is 0 here. The rates are taken from the adopted design, so this has to come
  // after AdoptSuggestion.
  GetDesignSensitivity(expected, jrb.aRI, jrb.aFix, jrb.aFixDir, 3, MODE_MOVE_Z, 0, jrb.contact_prop);
  EXPECT_EQ(desModeBound.modeSens.aPlank[3].dpos, expected.aPlank[3].dpos);
  // The search narrows lo and hi in place, starting from one unit each way. The adopted range must
  // agree exactly, so the same bracket and the same rates are needed.
  double lo = -1, hi = 1;
  FindRangeSoundStructure_Bisec(lo, hi, expected, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop,
                                jrb.aFP, jrb.aExtForce, jrb.aNailJoint);
  EXPECT_EQ(desModeBound.tmin, lo);
  EXPECT_EQ(desModeBound.tmax, hi);
  EXPECT_EQ(simSens.aPlankPR.size(), 4u);
  EXPECT_TRUE(aDesModeBound.empty()) << "suggestions for the design without the brace no longer fit";
  EXPECT_EQ(ind_picked_obj, -1);
  EXPECT_EQ(rigid_edit_mode, HANDLE_NONE);
}

TEST_F(MouseTest, AdoptingAFlipOrNewJointKeepsOnlySuggestionsThatStillFit) {
  for (bool is_new_joint : {false, true}) {
    fixtures::ResetAppState();
    jrb = SolvedShelf();
    CJointedRigidBody alt = jrb;
    if (is_new_joint) {
      // A third joint changes the number of joints, so the rates of the old mode suggestions no
      // longer match the design and the suggestions are dropped.
      alt.AddFixJoint(0, kBoard, 4, 1, alt.aFix[0].pos_joint, CVector3D(1, 0, 0), CVector3D(0, 1, 0),
                      CVector3D(0, 0, 1), alt.joint_ct, alt.joint_cr);
    } else {
      // Swapping the two planks of a joint keeps the number of planks and joints, so the old mode
      // suggestions still fit and stay.
      std::swap(alt.aFix[0].irb0, alt.aFix[0].irb1);
    }
    aDesModeBound.assign(1, AdoptedBoardMode(jrb));
    aSggJRB.assign(1, MovedHalfway(jrb, aDesModeBound[0]));
    aSggJRB.push_back(alt);
    // A mode is held to show that it is dropped in both cases, even when the list of suggestions
    // is kept.
    desModeBound = aDesModeBound[0];
    AdoptSuggestion(1);
    // This kind of alternative is taken over exactly as it was shown, without another solve.
    EXPECT_EQ(fixtures::DiffModels(jrb, alt, 0), "");
    EXPECT_EQ(desModeBound.iplank0, -1);
    EXPECT_EQ(aDesModeBound.size(), is_new_joint ? 0u : 1u);
    EXPECT_TRUE(aSggJRB.empty());
  }
}

// Whether some plank's current centre lies above the floor plane.
bool IsAnyCentreAboveFloor(const CJointedRigidBody& design) {
  // Position plus displacement is the centre in the deformed state. One plank above the floor is
  // enough; the function tells a standing or fallen unit from one that hangs entirely below the
  // floor.
  for (unsigned i = 0; i < design.aRI.size(); ++i) {
    const CVector3D c = design.aRI[i].pos + design.aRD[i].disp;
    if (Com::Dot(design.contact_prop.floor_normal, c - design.contact_prop.floor_pos) > 0) return true;
  }
  return false;
}

// The tall unit's toppling suggestions, each adopted at the ends and the middle of its range from a
// cell derived there as the display derives it: after the idle ticks the banner reads what the
// search's sound-structure test (without the nails' capacity) found at that t. Among them is the
// suggestion that makes both uprights about ten times longer; solved on from the toppled state
// instead of from rest, the unit adopted at its low end turns over and hangs below the floor.
TEST_F(MouseTest, AnAdoptedModeSuggestionReadsAsTheSoundTestJudgedItAcrossItsRange) {
  jrb = Solved(fixtures::MakeTallToppledUnit());
  ASSERT_EQ(GetStatus(jrb), STATUS_TOPPLING);
  istat_struc = STATUS_TOPPLING;
  Captured([] { EditModeRelease(); });
  // Both copies are needed because every adoption in the loops changes the global design and the
  // global list, and each round has to start from the state right after the search.
  const CJointedRigidBody searched = jrb;
  const std::vector<CDesModeBound> modes = aDesModeBound;
  bool is_uprights_lengthened = false;
  for (unsigned k = 0; k < modes.size(); ++k) {
    const CDesModeBound& mb = modes[k];
    // Looks for one particular suggestion: uprights 0 and 1 both lengthened, and by more than
    // 8·1.4 = 11.2 even at the low end of the range. It is the case in which the starting point of
    // the solve matters, so the test insists below that it was among those tried.
    is_uprights_lengthened |= mb.iplank0 == 0 && mb.imode0 == MODE_LEN_X && mb.iplank1 == 1 &&
                              mb.imode1 == MODE_LEN_X && mb.tmin * mb.modeSens.aPlank[0].dlen.x > 8 * 1.4;
    for (double t : {mb.tmin, 0.5 * (mb.tmin + mb.tmax), mb.tmax}) {
      SCOPED_TRACE(::testing::Message() << "suggestion " << k << " at t " << t);
      jrb = searched;
      aDesModeBound = modes;
      aSggJRB.assign(modes.size(), CJointedRigidBody());
      // Only cell k is derived, at this t and not at the middle of the range; the other cells stay
      // empty. The adoption takes the design from the cell, which is how the ends of the range can
      // be tested.
      ASSERT_TRUE(DeriveModeSuggestion(searched, mb, t, aSggJRB[k]));
      AdoptSuggestion(static_cast<int>(k));
      // The status shown is updated by the idle work and not by the adoption itself, so it is read
      // only after the ticks.
      IdleTick();
      IdleTick();
      const bool is_sound = IsSoundStructure(t, mb.modeSens, searched.aRI, searched.aFix, searched.aFixDir,
                                             searched.gravity, searched.contact_prop, searched.aFP,
                                             searched.aExtForce, searched.aNailJoint, false);
      // The two judgements must agree both ways: toppling shown for a sound state and no toppling
      // shown for an unsound one are both failures.
      EXPECT_EQ(istat_struc == STATUS_TOPPLING, !is_sound);
      if (is_sound) {
        EXPECT_TRUE(IsAnyCentreAboveFloor(jrb));
      }
    }
  }
  EXPECT_TRUE(is_uprights_lengthened);
}

// ---------------------------------------------------------------------------------------------
// The undo snapshot: taken before each change the mouse starts, none on adoption or dragging.

TEST_F(MouseTest, UndoAfterEachKindOfChange) {
  struct CCase {
    const char* what;
    // Run on the solved shelf with the Design camera already aimed; it may leave any mode behind,
    // since the edit mode is set again before the undo.
    std::function<void()> change;
    bool is_snapshot;  // the change took the snapshot: undo gives back the design before it
  };
  const CCase cases[] = {
      {"a drag after a handle press",
       [] {
         PressBoardUpArrow();
         Drag(CursorAt(BoardUpTip() + CVector3D(0, 0.03, 0)));
         Release(CursorXY(0, 0));
       },
       true},
      {"deleting a plank",
       [] {
         imode_system = SYSTEM_DELETE;
         Click(CursorAt(jrb.aRI[kBoard].pos));
       },
       true},
      {"adding a weight",
       [] {
         imode_system = SYSTEM_WEIGHT;
         // No handle is active, so the clicks act on the plank and not on a handle left from
         // before.
         rigid_edit_mode = -1;
         Click(CursorAt(jrb.aRI[1].pos));
         Click(CursorAt(jrb.aRI[1].pos));
       },
       true},
      {"removing a weight",
       [] {
         imode_system = SYSTEM_WEIGHT;
         Click(CursorAt(jrb.aRI[kBoard].pos));
         Click(CursorAt(jrb.aRI[kBoard].pos));
       },
       true},
      {"creating a plank",
       [] {
         imode_system = SYSTEM_ADD;
         const CCorpel_Ini& board = jrb.aRI[kBoard];
         // The plank is drawn in three steps: the press sets the first corner, the release 0.1
         // further along z the second, and the motion with the button up moves the third corner,
         // 0.15 higher. The last press creates the plank, and that is where the snapshot must be
         // taken.
         Press(CursorAt(board.pos));
         Release(CursorAt(board.pos + CVector3D(0, 0, 0.1)));
         MousePassiveMotion(MOUSE_WINDOW_DESIGN, CursorAt(board.pos + CVector3D(0, 0.15, 0.1)), 600, 600);
         Press(CursorAt(board.pos + CVector3D(0, 0.15, 0.1)));
       },
       true},
      {"the initial button", [] { Click(CursorXY(-0.8, -0.9)); }, true},
      {"adopting a suggestion",
       [] {
         aDesModeBound.assign(1, AdoptedBoardMode(jrb));
         aSggJRB.assign(1, MovedHalfway(jrb, aDesModeBound[0]));
         AdoptSuggestion(0);
       },
       false},
      {"resizing a weight",
       [] {
         // The drag runs from 0.08 to 0.12 beside the board's centre, on the weight's ring. Its
         // starting point is written directly, so no press takes part that could take a snapshot.
         imode_system = SYSTEM_WEIGHT;
         const CVector3D w = jrb.aRI[kBoard].pos;
         const CMouseCursor from = CursorAt(w + CVector3D(0.08, 0, 0));
         mov_begin_x = from.x;
         mov_begin_y = from.y;
         Drag(CursorAt(w + CVector3D(0.12, 0, 0)));
       },
       false},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.what);
    fixtures::ResetAppState();
    jrb = SolvedShelf();
    jrb.aExtForce[0].force.y = -1000;  // its ring, 1 m across, reaches past the board's sides
    LookAtDesign();
    const CJointedRigidBody before = jrb;
    // Two different designs tell the outcomes apart: the undo gives back before if the change took
    // a snapshot, and earlier if it left the old one alone.
    const CJointedRigidBody earlier = fixtures::MakeSmallBench();
    jrb_pre = earlier;
    Captured(c.change);
    // A change that missed its target would leave the design as it was, and the comparison after
    // the undo could then pass for the wrong reason.
    ASSERT_NE(fixtures::DiffModels(jrb, before, 0), "") << "the change changed nothing";
    // The undo is always pressed from the edit mode, so the result does not depend on the mode the
    // change ended in.
    imode_system = SYSTEM_EDIT;
    Click(CursorXY(-0.4, -0.9));
    EXPECT_EQ(fixtures::DiffModels(jrb, c.is_snapshot ? before : earlier, 0), "");
  }
}

}  // namespace
