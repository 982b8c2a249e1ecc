// Start-up of the three windows, with and without the files beside the program; the demo problems
// as the space key will cycle them; window sizes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "app/app_state.h"
#include "app/demo_problems.h"
#include "app/idle_pacer.h"
#include "app/keyboard.h"
#include "app/start_up.h"
#include "fixtures/furniture_fixtures.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "gui_fixture.h"

using Com::CVector3D;
using fixtures::ExpectProjectionOf;

namespace {

class StartUpTest : public fixtures::AppWindowTest {
protected:
  // Starts with the start design beside a "notations.pnm" that is not a regular file.
  void StartWithRefusedBanner() {
    Start({"example0.dat"});
    EXPECT_EQ(start_output_.rfind("ReadPPM \nRead PPM Fail: notations.pnm: not a regular file\n", 0), 0u)
        << start_output_;
    EXPECT_EQ(m_texName, 0u);
    EXPECT_EQ(jrb.aRI.size(), 5u);
  }
};

struct CWindowCase {
  int* iwin;
  const char* title;
  int width, height;
  bool is_viewable;
  float light1[4];
};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void ExpectFittedTo(const Com::View::CCamera& camera, const Com::CBoundingBox3D& box) {
  EXPECT_DOUBLE_EQ(camera.obj_center.x, 0.5 * (box.x_min + box.x_max));
  EXPECT_DOUBLE_EQ(camera.obj_center.y, 0.5 * (box.y_min + box.y_max));
  EXPECT_DOUBLE_EQ(camera.obj_center.z, 0.5 * (box.z_min + box.z_max));
  EXPECT_DOUBLE_EQ(camera.obj_w, box.x_max - box.x_min);
  EXPECT_DOUBLE_EQ(camera.obj_h, box.y_max - box.y_min);
  EXPECT_EQ(camera.inv_scale, 1);
  EXPECT_EQ(camera.pan_x, 0);
  EXPECT_EQ(camera.pan_y, 0);
}

}  // namespace

// Three windows of the stated sizes and titles, each lit by its two lights with blending; the
// Simulation Window hidden; the banner texture read and bound in the Design window with its
// parameters; the start design loaded over the empty problem, the camera fitted to it.
TEST_F(StartUpTest, WithTheShippedFiles) {
  Start(fixtures::ShippedFiles());
  EXPECT_EQ(start_output_.rfind("ReadPPM \ntex size : 512 512\nwidth height : 512 512\n", 0), 0u) << start_output_;
  EXPECT_TRUE(Contains(start_output_, "nfix 6\n"));

  const CWindowCase windows[] = {
      {&iwin_sim, "Simulation Window", 400, 600, false, {3, 10, 10, 0}},
      {&iwin_des, "Design window", 600, 600, true, {-3, 5, 10, 0}},
      {&iwin_sgg, "Suggestion Window", 300, 600, true, {3, 10, 10, 0}},
  };
  for (const CWindowCase& w : windows) {
    SCOPED_TRACE(w.title);
    ASSERT_GT(*w.iwin, 0);
    glutSetWindow(*w.iwin);
    EXPECT_EQ(glutGet(GLUT_WINDOW_WIDTH), w.width);
    EXPECT_EQ(glutGet(GLUT_WINDOW_HEIGHT), w.height);
    EXPECT_EQ(glutGet(GLUT_WINDOW_DOUBLEBUFFER), 1);
    EXPECT_GT(glutGet(GLUT_WINDOW_DEPTH_SIZE), 0);
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT0));
    EXPECT_TRUE(glIsEnabled(GL_LIGHT1));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    float pos[4], diffuse[4];
    glGetLightfv(GL_LIGHT1, GL_POSITION, pos);
    glGetLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(pos[i], w.light1[i]) << i;
    EXPECT_FLOAT_EQ(diffuse[0], 0.4f);
    glGetLightfv(GL_LIGHT0, GL_POSITION, pos);
    glGetLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    EXPECT_EQ(pos[1], 10);
    EXPECT_EQ(pos[2], 20);
    EXPECT_FLOAT_EQ(diffuse[0], 0.8f);
    GLint src = 0, dst = 0;
    glGetIntegerv(GL_BLEND_SRC, &src);
    glGetIntegerv(GL_BLEND_DST, &dst);
    EXPECT_EQ(src, GL_SRC_ALPHA);
    EXPECT_EQ(dst, GL_ONE_MINUS_SRC_ALPHA);
    EXPECT_EQ(glIsEnabled(GL_LINE_SMOOTH) == GL_TRUE, *w.iwin == iwin_des);
  }

  glutSetWindow(iwin_des);
  EXPECT_NE(m_texName, 0u);
  EXPECT_EQ(m_texWidth, 512u);
  EXPECT_EQ(m_texHeight, 512u);
  GLint bound = 0, wrap_s = 0, wrap_t = 0, min_filter = 0, mag_filter = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<unsigned>(bound), m_texName);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));  // until the first frame has drawn the banner
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap_s);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrap_t);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &min_filter);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &mag_filter);
  EXPECT_EQ(wrap_s, GL_CLAMP);
  EXPECT_EQ(wrap_t, GL_CLAMP);
  EXPECT_EQ(min_filter, GL_LINEAR);
  EXPECT_EQ(mag_filter, GL_LINEAR);
  float border[4];
  glGetTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
  EXPECT_EQ(border[0], 1);
  EXPECT_EQ(border[3], 0);

  // Shown on the display: the Simulation Window stays hidden.
  PumpEvents();
  for (const CWindowCase& w : windows) {
    SCOPED_TRACE(w.title);
    Display* display = nullptr;
    const Window xw = XWindowOf(*w.iwin, display);
    XWindowAttributes attr;
    ASSERT_NE(XGetWindowAttributes(display, xw, &attr), 0);
    EXPECT_EQ(attr.map_state == IsViewable, w.is_viewable);
    EXPECT_EQ(attr.width, w.width);
    char* title = nullptr;
    ASSERT_NE(XFetchName(display, xw, &title), 0);
    EXPECT_STREQ(title, w.title);
    XFree(title);
  }

  // The start design, with plank 0 shown picked; the undo copy is still the empty problem.
  CJointedRigidBody example0;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(example0.loadFile("example0.dat"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fixtures::DiffModels(jrb, example0, 0), "");
  EXPECT_EQ(ind_picked_obj, 0);
  EXPECT_TRUE(jrb_pre.aRI.empty());
  EXPECT_TRUE(aSggJRB.empty());
  EXPECT_TRUE(aDesModeBound.empty());
  EXPECT_EQ(isgg_hover, -1);
  EXPECT_EQ(desModeBound.iplank0, -1);
  EXPECT_TRUE(is_animation);
  EXPECT_EQ(imode_userstudy, FEEDBACK_FULL);
  EXPECT_EQ(imode_system, SYSTEM_EDIT);

  EXPECT_EQ(camera_des.rot_mode, 1);
  EXPECT_EQ(camera_des.theta, 0.5235833333333334);
  EXPECT_EQ(camera_des.phi, 0.34905555555555556);
  ExpectFittedTo(camera_des, jrb.GetBoundingBox(false));
  ExpectProjectionOf(iwin_des, camera_des);
  // The Simulation camera keeps its fit to the empty problem's current box.
  EXPECT_EQ(camera_sim.rot_mode, 1);
  ExpectFittedTo(camera_sim, CJointedRigidBody().GetBoundingBox(true));
  ExpectProjectionOf(iwin_sim, camera_sim);
}

// Without the files: both are said, the empty problem stays, the camera looks at ±0.3, and the
// Design window still draws (the background and the floor).
TEST_F(StartUpTest, WithoutTheShippedFiles) {
  Start({});
  EXPECT_EQ(start_output_, "ReadPPM \nRead PPM Fail\ncannot open file example0.dat\n");
  EXPECT_EQ(m_texName, 0u);
  EXPECT_EQ(m_texWidth, 0u);
  EXPECT_EQ(m_texHeight, 0u);
  EXPECT_TRUE(jrb.aRI.empty());
  CJointedRigidBody params;
  params.SetDefaultModelParameters();
  EXPECT_EQ(fixtures::DiffModels(jrb, params, 0), "");
  EXPECT_DOUBLE_EQ(camera_des.half_view_height, 0.45);
  EXPECT_EQ(camera_des.obj_center.Length(), 0);
  ExpectProjectionOf(iwin_des, camera_des);
  PumpEvents();
  const fixtures::CScreenshot shot = Screenshot(iwin_des);
  // Between the bottom menu strip and the banner under the top strip.
  for (const int y : {50, shot.height / 2, shot.height - 120}) {
    const CVector3D c = shot.At(shot.width / 3, y);  // off the grid lines through the origin
    EXPECT_GT(c.y, c.x + 20) << "at height " << y << ": " << c;  // the floor fills the small view
    EXPECT_GT(c.y, c.z + 20) << "at height " << y << ": " << c;
  }
}

// A banner that breaks the format is refused with its reason, and start-up goes on as without it.
TEST_F(StartUpTest, MalformedBannerIsSkipped) {
  WriteFile("notations.pnm", "P3\n2 1\n255\n0 0 0 255 255 256\n");
  Start({"example0.dat"});
  EXPECT_EQ(start_output_.rfind("ReadPPM \nRead PPM Fail: notations.pnm: ", 0), 0u) << start_output_;
  EXPECT_EQ(m_texName, 0u);
  EXPECT_EQ(jrb.aRI.size(), 5u);
}

// A banner that is a folder (whose reading fails) or a FIFO without a writer (whose opening would
// wait for ever) is refused at once: start-up goes on without it and loads the start design.
TEST_F(StartUpTest, BannerThatIsAFolderIsSkipped) {
  ASSERT_TRUE(std::filesystem::create_directory(dir_ + "/notations.pnm"));
  StartWithRefusedBanner();
}

TEST_F(StartUpTest, BannerThatIsAFifoIsSkipped) {
  ASSERT_EQ(mkfifo((dir_ + "/notations.pnm").c_str(), 0644), 0);
  StartWithRefusedBanner();
}

// After start-up the space key's problems come in the order 1, 2, 3, 4, 0: each settled, the
// model parameters restored, the undo copy equal to it, the Design camera fitted before the
// settling and the Simulation camera after it, the Simulation Window left current.
TEST_F(StartUpTest, SetNewProblemCyclesTheProblems) {
  Start(fixtures::ShippedFiles());
  const unsigned nplank[] = {3, 3, 4, 4, 0};
  for (unsigned k = 0; k < 5; ++k) {
    const unsigned iprob = (k + 1) % kNumDemoProblems;
    SCOPED_TRACE("problem " + std::to_string(iprob));
    jrb.mu_s = 0.9;  // as a file or a key may leave it
    ind_picked_obj = 2;
    rigid_edit_mode = 7;
    aSggJRB.push_back(jrb);
    testing::internal::CaptureStdout();
    SetNewProblem();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(jrb.aRI.size(), nplank[k]);
    EXPECT_EQ(jrb.mu_s, 0.5);
    EXPECT_TRUE(aSggJRB.empty());
    EXPECT_EQ(desModeBound.iplank0, -1);
    EXPECT_EQ(ind_picked_obj, 2);
    EXPECT_EQ(rigid_edit_mode, 7);
    EXPECT_EQ(fixtures::DiffModels(jrb_pre, jrb, 0), "");
    EXPECT_EQ(glutGetWindow(), iwin_sim);
    CJointedRigidBody built;
    BuildDemoProblem(iprob, built);
    ExpectFittedTo(camera_des, DesignViewBox(built));
    ExpectFittedTo(camera_sim, jrb.GetBoundingBox(true));
    ExpectProjectionOf(iwin_des, camera_des);
    ExpectProjectionOf(iwin_sim, camera_sim);
  }
}

// A window pulled to no height keeps a finite camera and projection.
TEST_F(StartUpTest, ResizeToNoHeight) {
  Start(fixtures::ShippedFiles());
  PumpEvents();
  glutSetWindow(iwin_des);
  myGlutResize(600, 0);
  EXPECT_EQ(camera_des.win_aspect, 600);
  double m[16];
  glGetDoublev(GL_PROJECTION_MATRIX, m);
  for (double v : m) EXPECT_TRUE(std::isfinite(v));
  myGlutResize(300, 600);
  EXPECT_EQ(camera_des.win_aspect, 0.5);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 300);
  EXPECT_EQ(viewport[3], 600);
  ExpectProjectionOf(iwin_des, camera_des);
  // The Suggestion Window keeps the Design camera's aspect.
  glutSetWindow(iwin_sgg);
  myGlutResize(100, 100);
  EXPECT_EQ(camera_des.win_aspect, 0.5);
}

// The idle callback is paced from the start; unpaced, each call runs one whole tick at once: three
// calls at the dynamic level take three time steps of the start design, and the status is that of
// the state before the last step.
TEST_F(StartUpTest, IdleCallbackUnpacedRunsOneTickPerCall) {
  Start(fixtures::ShippedFiles());
  EXPECT_TRUE(idle_pacer.is_paced);
  idle_pacer.is_paced = false;
  imode_userstudy = FEEDBACK_DYNAMIC;
  CJointedRigidBody expected = jrb;
  int status = -1;
  for (int i = 0; i < 3; ++i) {
    status = GetStatus(expected);
    double r0 = 0, r1 = 0;
    StepTime_BackwardEular_JointedRigidBodyContactSystem(0.02, expected.aRI, expected.aRD, expected.aFix,
                                                         expected.aJFixForce, expected.aExtForce, expected.gravity,
                                                         expected.contact_prop, expected.mu_s, expected.mu_k,
                                                         expected.aFP, r0, r1);
  }
  for (int i = 0; i < 3; ++i) myGlutIdle();
  EXPECT_EQ(fixtures::DiffModels(jrb, expected, 0), "");
  EXPECT_EQ(istat_struc, status);
  EXPECT_EQ(glutGetWindow(), iwin_sgg);  // the last window given a redisplay
}
