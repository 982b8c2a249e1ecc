// The started application on the test's X display, for tests that need its windows: start-up in a
// scratch folder holding the chosen shipped files, events pumped, and windows drawn and read back
// from the back buffer before any swap. The application ends with each test, as a process would
// find it, so the tests may run one per process or all in one; without an X display they are
// skipped.
#ifndef TESTS_APP_GUI_FIXTURE_H
#define TESTS_APP_GUI_FIXTURE_H

#include <GL/freeglut.h>
#include <GL/glx.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gtest/gtest.h>
#include <unistd.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/demo_problems.h"
#include "app/display.h"
#include "app/start_up.h"
#include "fixtures/app_fixtures.h"
#include "fixtures/camera_fixtures.h"
#include "ostrel/camera.h"
#include "ostrel/ppm_image.h"
#include "ostrel/vector3d.h"

namespace fixtures {

// Names of the files the build writes beside the program.
inline std::vector<std::string> ShippedFiles() {
  return {"notations.pnm", "example0.dat", "example1.dat", "example2.dat", "example3.dat", "shelf2.dat"};
}

// An RGB image read back from a window, rows from the bottom as OpenGL gives them.
struct CScreenshot {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  // Colour of pixel (x, y), y counted from the bottom; (0, 0, 0) outside.
  Com::CVector3D At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return Com::CVector3D();
    const unsigned char* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    return Com::CVector3D(p[0], p[1], p[2]);
  }
};

// The projection loaded into window iwin is the camera's.
inline void ExpectProjectionOf(int iwin, const Com::View::CCamera& camera) {
  glutSetWindow(iwin);
  double loaded[16], expected[16];
  glGetDoublev(GL_PROJECTION_MATRIX, loaded);
  Com::View::GetProjectionMatrix(camera, expected);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(loaded[i], expected[i], 1e-6 * (1 + std::fabs(expected[i]))) << i;
}

class AppWindowTest : public testing::Test {
protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || display[0] == '\0') GTEST_SKIP() << "no X display: run the GUI tests under xvfb-run";
    // A connection of its own for the whole process: the X server resets when its last client
    // leaves and drops the connections made meanwhile, and the application's connection closes
    // with every test and is made again by the next.
    static Display* const kept = XOpenDisplay(nullptr);
    ASSERT_NE(kept, nullptr) << "cannot open the X display " << display;
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    dir_ = testing::TempDir() + "app_gui_" + std::to_string(getpid()) + "_" + info->name();
    std::filesystem::create_directories(dir_);
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::filesystem::current_path(cwd_);
    std::filesystem::remove_all(dir_);
#ifdef __SANITIZE_ADDRESS__
    // Leaks are looked for now, while the GL driver is loaded: at exit it is gone, and its own
    // allocations could no longer be told from the project's by the suppressions file. The check
    // runs once a process, at the end of its first test.
    __lsan_do_leak_check();
#endif
    if (is_app_started_) StopApp();
  }

  // Copies the named shipped files into the folder and starts the application there; what start-up
  // printed is kept in start_output_. No event is handled yet: PumpEvents maps the windows and
  // delivers their sizes (and draws them, through the redisplays that follow).
  void Start(const std::vector<std::string>& files) {
    for (const std::string& f : files) {
      std::filesystem::copy_file(std::string(APP_DATA_DIR) + "/" + f, dir_ + "/" + f);
    }
    static char name[] = "app_gui_tests";
    static char* argv[] = {name, nullptr};
    int argc = 1;
    testing::internal::CaptureStdout();
    StartUp(&argc, argv);
    is_app_started_ = true;
    start_output_ = testing::internal::GetCapturedStdout();
    glutSetOption(GLUT_ACTION_ON_WINDOW_CLOSE, GLUT_ACTION_GLUTMAINLOOP_RETURNS);
    WarpPointerAway();
  }

  // Writes a file of the given content into the test's folder.
  void WriteFile(const std::string& name, const std::string& content) const {
    FILE* fp = std::fopen((dir_ + "/" + name).c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fputs(content.c_str(), fp);
    std::fclose(fp);
  }

  // Handles the waiting events. The X server is shared by the tests running side by side, whose
  // windows lie over each other: a real pointer crossing or moving over them could set or end a
  // thumbnail's hover, so the hover stays as the test left it.
  static void PumpEvents(int n = 20) {
    const int hover = isgg_hover;
    for (int i = 0; i < n; ++i) glutMainLoopEvent();
    isgg_hover = hover;
  }

  // Sends the X event e, of the kind that mask selects, to GLUT window iwin and lets GLUT handle
  // it, hover included. The event's display, window, root and time are filled in here.
  static void SendEvent(int iwin, XEvent& e, long mask) {
    Display* display = nullptr;
    const Window w = XWindowOf(iwin, display);
    e.xany.display = display;
    e.xany.window = w;
    const Window root = DefaultRootWindow(display);
    if (e.type == KeyPress) {
      e.xkey.root = root;
      e.xkey.time = CurrentTime;
      e.xkey.same_screen = True;
    } else if (e.type == MotionNotify) {
      e.xmotion.root = root;
      e.xmotion.time = CurrentTime;
      e.xmotion.same_screen = True;
    } else if (e.type == EnterNotify || e.type == LeaveNotify) {
      e.xcrossing.root = root;
      e.xcrossing.time = CurrentTime;
      e.xcrossing.same_screen = True;
    }
    XSendEvent(display, w, True, mask, &e);
    XSync(display, False);  // the event is back in the queue before GLUT looks
    for (int i = 0; i < 20; ++i) glutMainLoopEvent();
  }

  // Moves the shared X server's pointer to the top left corner of the screen, outside every
  // window of the application (they start at x = 310, y = 100).
  static void WarpPointerAway() {
    Display* display = nullptr;
    XWindowOf(iwin_des, display);
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 5, 5);
    XSync(display, False);
  }

  // Draws window iwin twice (the first frame of the Design window is drawn with the banner's
  // texturing still on) and reads its back buffer.
  static CScreenshot Screenshot(int iwin) {
    glutSetWindow(iwin);
    DrawWindow();
    DrawWindow();
    return ReadBack();
  }

  // The current window's back buffer.
  static CScreenshot ReadBack() {
    glFinish();
    CScreenshot shot;
    shot.width = glutGet(GLUT_WINDOW_WIDTH);
    shot.height = glutGet(GLUT_WINDOW_HEIGHT);
    shot.rgb.resize(3 * static_cast<std::size_t>(shot.width) * shot.height);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, shot.width, shot.height, GL_RGB, GL_UNSIGNED_BYTE, shot.rgb.data());
    return shot;
  }

  // Draws what draw() draws, alone, into the Design window's back buffer through the camera, with
  // the display's starting state (white background, depth test, lighting, polygon offset), and
  // reads it back. The camera's projection stays loaded in the Design window.
  template <class F>
  static CScreenshot DrawAlone(const Com::View::CCamera& camera, F draw) {
    LoadProjection(iwin_des, camera);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.1f, 4.0f);
    glLoadIdentity();
    Com::View::SetModelViewTransform(camera);
    draw();
    return ReadBack();
  }

  // Writes the shot as "<name>.ppm" into the folder named by APP_GUI_SHOT_DIR, when that is set, for
  // looking at what a test saw.
  static void Keep(const CScreenshot& shot, const std::string& name) {
    const char* dir = std::getenv("APP_GUI_SHOT_DIR");
    if (dir == nullptr || dir[0] == '\0') return;
    std::vector<unsigned char> top_first(shot.rgb.size());
    const std::size_t row = 3 * static_cast<std::size_t>(shot.width);
    for (int y = 0; y < shot.height; ++y) {
      std::copy_n(&shot.rgb[y * row], row, &top_first[(shot.height - 1 - y) * row]);
    }
    Com::View::WritePlainPPM(std::string(dir) + "/" + name + ".ppm", shot.width, shot.height, top_first);
  }

  // Turns the camera (angle convention 1) to look at the world point p from the direction d (unit),
  // magnified so that a metre spans 600 / (2 · 0.75 · size) · scale pixels.
  static void LookAt(Com::View::CCamera_2DH& camera, const Com::CVector3D& p, const Com::CVector3D& d, double size,
                     double scale) {
    camera.rot_mode = 1;
    camera.phi = std::asin(d.y);
    camera.theta = std::atan2(-d.x, d.z);
    camera.Fit(Com::CBoundingBox3D(p.x - 0.5 * size, p.x + 0.5 * size, p.y - 0.5 * size, p.y + 0.5 * size,
                                   p.z - 0.5 * size, p.z + 0.5 * size));
    camera.SetScale(scale);
  }

  // Pixel (x from the left, y from the bottom) at which the camera puts the world point p in a
  // window of w × h pixels.
  static void PixelOf(const Com::View::CCamera& camera, const Com::CVector3D& p, int w, int h, int& x, int& y) {
    const Com::CVector3D ndc = NdcOf(camera, p);
    x = static_cast<int>((ndc.x + 1) * 0.5 * w);
    y = static_cast<int>((ndc.y + 1) * 0.5 * h);
  }

  // The X window of GLUT window iwin, and its display.
  static Window XWindowOf(int iwin, Display*& display) {
    glutSetWindow(iwin);
    display = glXGetCurrentDisplay();
    return glXGetCurrentDrawable();
  }

  std::string start_output_;
  std::string dir_;

private:
  // Ends the started application as a new process would find it: the built-in problems back at
  // the first, GLUT ended with its windows, every global at its start value.
  static void StopApp() {
    RewindDemoProblems();
    glutExit();
    ResetAppState();
    iwin_des = iwin_sim = iwin_sgg = 0;
    m_texName = m_texWidth = m_texHeight = 0;
  }

  // SetNewProblem keeps the number of the next problem to itself: one call shows where it stands by
  // the problem it builds, and the calls up to problem 4 bring it back to problem 0.
  static void RewindDemoProblems() {
    SetNewProblem();
    unsigned built = 0;
    for (unsigned k = 0; k < kNumDemoProblems; ++k) {
      CJointedRigidBody problem;
      BuildDemoProblem(k, problem);
      if (SameLengths(problem, jrb)) built = k;
    }
    for (unsigned k = built + 1; k < kNumDemoProblems; ++k) SetNewProblem();
  }

  // Whether the two designs have the same number of planks with the same box lengths.
  static bool SameLengths(const CJointedRigidBody& a, const CJointedRigidBody& b) {
    if (a.aRI.size() != b.aRI.size()) return false;
    for (unsigned i = 0; i < a.aRI.size(); ++i) {
      for (unsigned k = 0; k < 3; ++k) {
        if (a.aRI[i].len[k] != b.aRI[i].len[k]) return false;
      }
    }
    return true;
  }

  bool is_app_started_ = false;
  std::filesystem::path cwd_;
};

// The application started in the test's folder with every shipped file, its first events handled.
class StartedAppTest : public AppWindowTest {
protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Start(ShippedFiles());
    PumpEvents();
  }
};

}  // namespace fixtures

#endif
