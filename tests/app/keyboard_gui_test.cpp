// Keys pressed in the started application's windows, delivered as X key events: the callbacks are
// registered for every window and do what is left for OpenGL after each key's decision.
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "app/keyboard.h"
#include "fixtures/furniture_fixtures.h"
#include "gui_fixture.h"

namespace {

class KeyboardWindowTest : public fixtures::AppWindowTest {
protected:
  // Sends a key press of keysym (with Shift when is_shift) to GLUT window iwin and lets GLUT
  // handle it.
  static void PressKey(int iwin, KeySym keysym, bool is_shift = false) {
    Display* display = nullptr;
    XWindowOf(iwin, display);
    XEvent e = {};
    e.type = KeyPress;
    e.xkey.keycode = XKeysymToKeycode(display, keysym);
    e.xkey.state = is_shift ? ShiftMask : 0;
    SendEvent(iwin, e, KeyPressMask);
  }

  // What tearing down does, for a process about to end without it: leaves and removes the test's
  // folder and, in the sanitizer build, looks for leaks while the GL driver is still loaded (which
  // also stands in for the check at exit).
  void PrepareToEnd() const {
    std::filesystem::current_path(testing::TempDir());
    std::filesystem::remove_all(dir_);
#ifdef __SANITIZE_ADDRESS__
    __lsan_do_leak_check();
#endif
  }
};

// q and Q pressed in the Design window end the program with status 0.
TEST_F(KeyboardWindowTest, QuitKeysEndTheProgramWithStatusZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the child starts its own application
  Start(fixtures::ShippedFiles());
  PumpEvents();
  for (const bool is_shift : {false, true}) {
    EXPECT_EXIT(
        {
          PrepareToEnd();
          PressKey(iwin_des, XK_q, is_shift);
          std::exit(3);  // the key did not end it
        },
        testing::ExitedWithCode(0), "")
        << (is_shift ? "Q" : "q");
  }
}

// The arrow and page keys of each window: the Design camera turns and zooms, the Simulation
// camera only zooms, the Suggestion Window ignores them; a changed camera's projection is loaded.
TEST_F(KeyboardWindowTest, ArrowAndPageKeysByWindow) {
  Start(fixtures::ShippedFiles());
  PumpEvents();
  const double theta = camera_des.theta, a = 0.17452777777777778;
  PressKey(iwin_des, XK_Left);
  EXPECT_DOUBLE_EQ(theta + a, camera_des.theta);
  PressKey(iwin_des, XK_Page_Up);
  EXPECT_DOUBLE_EQ(1 / 0.9, camera_des.inv_scale);
  fixtures::ExpectProjectionOf(iwin_des, camera_des);

  const Com::View::CCamera_2DH sim = camera_sim;
  glutSetWindow(iwin_sim);
  myGlutSpecialFunc(GLUT_KEY_LEFT, 0, 0);
  EXPECT_EQ(sim.theta, camera_sim.theta);
  myGlutSpecialFunc(GLUT_KEY_PAGE_DOWN, 0, 0);
  EXPECT_DOUBLE_EQ(sim.inv_scale / 1.1111, camera_sim.inv_scale);
  fixtures::ExpectProjectionOf(iwin_sim, camera_sim);

  const Com::View::CCamera_2DH des = camera_des;
  PressKey(iwin_sgg, XK_Page_Up);
  PressKey(iwin_sgg, XK_Up);
  EXPECT_EQ(des.inv_scale, camera_des.inv_scale);
  EXPECT_EQ(des.phi, camera_des.phi);
}

// The space key builds the next demo problem, whichever window has the focus.
TEST_F(KeyboardWindowTest, SpaceBuildsTheNextProblem) {
  Start(fixtures::ShippedFiles());
  PumpEvents();
  testing::internal::CaptureStdout();
  PressKey(iwin_sgg, XK_space);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(3u, jrb.aRI.size());  // problem 1
  EXPECT_EQ(2u, jrb.aFix.size());
}

// Key 4 with a file name waiting on standard input: the design is loaded and the Design window
// gets the projection of the camera fitted to it.
TEST_F(KeyboardWindowTest, Key4LoadsTheNamedFileAndItsView) {
  Start(fixtures::ShippedFiles());
  PumpEvents();
  int fd[2];
  ASSERT_EQ(0, pipe(fd));
  const std::string name = "shelf2.dat\n";
  ASSERT_EQ(static_cast<ssize_t>(name.size()), write(fd[1], name.data(), name.size()));
  close(fd[1]);
  const int saved_stdin = dup(0);
  ASSERT_GE(saved_stdin, 0);
  ASSERT_EQ(0, dup2(fd[0], 0));
  close(fd[0]);
  camera_des.SetScale(3);
  testing::internal::CaptureStdout();
  PressKey(iwin_sim, XK_4);
  const std::string out = testing::internal::GetCapturedStdout();
  dup2(saved_stdin, 0);
  close(saved_stdin);
  CJointedRigidBody shelf2;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(shelf2.loadFile("shelf2.dat"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ("", fixtures::DiffModels(shelf2, jrb, 0)) << out;
  EXPECT_EQ(1, camera_des.inv_scale);  // fitted afresh
  fixtures::ExpectProjectionOf(iwin_des, camera_des);
}

}  // namespace
