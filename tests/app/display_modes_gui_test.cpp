// What the display draws in the adding and weight modes and in the hidden Simulation Window, read
// back from the back buffers: the weight rings with the grabbed one in magenta and the picked
// plank's weights labelled, the corners and outline of a plank being added with the floor turned
// red under a third corner below it, and the solved design with the frame-rate texts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "app/app_state.h"
#include "gui_fixture.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"

using Com::CVector3D;

namespace {

class DisplayModesTest : public fixtures::AppWindowTest {
protected:
  void SetUp() override {
    fixtures::AppWindowTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Start(fixtures::ShippedFiles());
    PumpEvents();
    istat_struc = STATUS_SOUND;
  }
  // Pixel of the Design window at which the design camera shows p.
  static void PixelOfDesign(const fixtures::CScreenshot& shot, const CVector3D& p, int& x, int& y) {
    PixelOf(camera_des, p, shot.width, shot.height, x, y);
  }
};

bool IsNear(const CVector3D& c, double r, double g, double b, double tol) {
  return std::fabs(c.x - r) <= tol && std::fabs(c.y - g) <= tol && std::fabs(c.z - b) <= tol;
}

// Pixels of the colour in the box of half size h around (x, y).
unsigned CountNear(const fixtures::CScreenshot& shot, int x, int y, int h,
                   const std::function<bool(const CVector3D&)>& is_colour) {
  unsigned n = 0;
  for (int j = y - h; j <= y + h; ++j) {
    for (int i = x - h; i <= x + h; ++i) n += is_colour(shot.At(i, j)) ? 1 : 0;
  }
  return n;
}

unsigned CountAll(const fixtures::CScreenshot& shot, const std::function<bool(const CVector3D&)>& is_colour) {
  return CountNear(shot, shot.width / 2, shot.height / 2, std::max(shot.width, shot.height), is_colour);
}

bool IsMagenta(const CVector3D& c) { return IsNear(c, 255, 0, 255, 2); }
bool IsPureRed(const CVector3D& c) { return IsNear(c, 255, 0, 0, 2); }
bool IsPureGreen(const CVector3D& c) { return IsNear(c, 0, 255, 0, 2); }
bool IsPureBlue(const CVector3D& c) { return IsNear(c, 0, 0, 255, 2); }

}  // namespace

// In the weight mode every weight has a ring of 0.001 m per newton about its point: black, or
// magenta while the picked plank's ring is grabbed (−3); the picked plank's weights are labelled
// in whole kilograms in red. The edit mode and a previewed suggestion show neither.
TEST_F(DisplayModesTest, WeightRingsAndLabelsInTheWeightModeOnly) {
  ASSERT_EQ(jrb.aExtForce.size(), 1u);
  CExternalForceOnRigidBody& ef = jrb.aExtForce[0];
  ef.force = CVector3D(0, -300, 0);  // a ring of 0.3 m, labelled "30kg"
  const int p = static_cast<int>(ef.irb);
  const CVector3D P = jrb.aRI[ef.irb].GetInitialPosition(ef.pos_local);
  ind_picked_obj = p;

  imode_system = SYSTEM_WEIGHT;
  rigid_edit_mode = HANDLE_SET_ROT;  // -3: the ring grabbed
  const fixtures::CScreenshot grabbed = Screenshot(iwin_des);
  Keep(grabbed, "weight_ring_grabbed");
  EXPECT_GT(CountAll(grabbed, IsMagenta), 200u);
  // The ring's front point, nearest the viewer across the floor, 0.3 m from the weight and raised
  // by 0.6 thicknesses on the side the weight stands (the far half hides behind the planks).
  const CVector3D v = camera_des.GetRotMatrix3().MatVecTrans(CVector3D(0, 0, 1));
  CVector3D front(v.x, 0, v.z);
  front.SetNormalizedVector();
  const CVector3D ring_front = P + CVector3D(0, 0.6 * jrb.aRI[ef.irb].len[2], 0) + 0.3 * front;
  int x = 0, y = 0;
  PixelOfDesign(grabbed, ring_front, x, y);
  EXPECT_GT(CountNear(grabbed, x, y, 2, IsMagenta), 0u) << x << " " << y;
  // The label starts at the weight's point and reads to the right, in front of the planks.
  PixelOfDesign(grabbed, P, x, y);
  const unsigned label = CountNear(grabbed, x + 20, y + 6, 20, IsPureRed);
  EXPECT_GT(label, 30u);

  rigid_edit_mode = HANDLE_NONE;
  const fixtures::CScreenshot black = Screenshot(iwin_des);
  EXPECT_EQ(CountAll(black, IsMagenta), 0u);
  PixelOfDesign(black, ring_front, x, y);
  EXPECT_GT(CountNear(black, x, y, 2, [](const CVector3D& c) { return c.x < 40 && c.y < 40 && c.z < 40; }), 0u);

  // Another plank picked: its ring still drawn (black), but no label of this weight.
  ind_picked_obj = p == 0 ? 1 : 0;
  rigid_edit_mode = HANDLE_SET_ROT;
  const fixtures::CScreenshot other = Screenshot(iwin_des);
  EXPECT_EQ(CountAll(other, IsMagenta), 0u);
  PixelOfDesign(other, P, x, y);
  EXPECT_LT(CountNear(other, x + 20, y + 6, 20, IsPureRed), label / 4);

  // The edit mode and a preview draw no rings.
  ind_picked_obj = p;
  for (const bool is_preview : {false, true}) {
    imode_system = is_preview ? SYSTEM_WEIGHT : SYSTEM_EDIT;
    aSggJRB.assign(is_preview ? 1 : 0, jrb);
    isgg_hover = is_preview ? 0 : -1;
    const fixtures::CScreenshot shot = Screenshot(iwin_des);
    EXPECT_EQ(CountAll(shot, IsMagenta), 0u) << is_preview;
    PixelOfDesign(shot, P, x, y);
    EXPECT_LT(CountNear(shot, x + 20, y + 6, 20, IsPureRed), label / 4) << is_preview;
  }
}

// A plank being added shows its corners placed so far (red, green, blue) and its edges in black,
// in the adding mode only; a third corner below the floor turns the floor red.
TEST_F(DisplayModesTest, CornersOfThePlankBeingAddedAndTheFloorUnderIt) {
  // Corners in front of the design, at screen points clear of it and of the menus.
  CVector3D o, d;
  const double xy[3][2] = {{-0.8, 0.4}, {-0.8, 0.1}, {-0.4, 0.1}};
  CVector3D corner[3];
  for (int k = 0; k < 3; ++k) {
    camera_des.GetRayVerticalScreen(xy[k][0], xy[k][1], o, d);
    corner[k] = o + 0.5 * d;
  }
  pos0_addplank = corner[0];
  pos1_addplank = corner[1];
  pos2_addplank = corner[2];
  const std::function<bool(const CVector3D&)> is_colour[3] = {IsPureRed, IsPureGreen, IsPureBlue};
  const auto pixel = [](const fixtures::CScreenshot& shot, double xn, double yn, int& x, int& y) {
    x = static_cast<int>((xn + 1) * 0.5 * shot.width);
    y = static_cast<int>((yn + 1) * 0.5 * shot.height);
  };
  // A pixel of the floor right of the design, above the bottom strip.
  const auto floor_colour = [](const fixtures::CScreenshot& shot) { return shot.At(shot.width - 40, 120); };

  struct Case {
    int mode, npos;
    int ncorner;  // corners drawn
  };
  for (const Case& c : {Case{SYSTEM_ADD, 0, 0}, Case{SYSTEM_ADD, 1, 2}, Case{SYSTEM_ADD, 2, 3}, Case{SYSTEM_EDIT, 2, 0}}) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + " corners placed " + std::to_string(c.npos));
    imode_system = c.mode;
    nPosAddPlank = c.npos;
    const fixtures::CScreenshot shot = Screenshot(iwin_des);
    Keep(shot, "adding_" + std::to_string(c.mode) + "_" + std::to_string(c.npos));
    for (int k = 0; k < 3; ++k) {
      int x = 0, y = 0;
      pixel(shot, xy[k][0], xy[k][1], x, y);
      EXPECT_EQ(CountNear(shot, x, y, 4, is_colour[k]) > 0, k < c.ncorner) << "corner " << k;
    }
    // The first edge once two corners are placed, the outline's far edge once three are.
    int x = 0, y = 0;
    pixel(shot, -0.8, 0.25, x, y);
    EXPECT_EQ(CountNear(shot, x, y, 2, [](const CVector3D& p) { return p.x < 40 && p.y < 40 && p.z < 40; }) > 0,
              c.ncorner >= 2);
    pixel(shot, -0.4, 0.25, x, y);
    EXPECT_EQ(CountNear(shot, x, y, 2, [](const CVector3D& p) { return p.x < 40 && p.y < 40 && p.z < 40; }) > 0,
              c.ncorner == 3);
    const CVector3D floor = floor_colour(shot);
    EXPECT_GT(floor.y, floor.x + 20) << "a green floor: " << floor;
  }

  // The third corner below the floor, while adding only.
  pos2_addplank.y = -0.05;
  for (const int npos : {2, 1}) {
    imode_system = SYSTEM_ADD;
    nPosAddPlank = npos;
    const fixtures::CScreenshot shot = Screenshot(iwin_des);
    Keep(shot, "adding_below_" + std::to_string(npos));
    const CVector3D floor = floor_colour(shot);
    if (npos == 2) {
      EXPECT_GT(floor.x, floor.y + 20) << "a red floor: " << floor;
    } else {
      EXPECT_GT(floor.y, floor.x + 20) << "a green floor: " << floor;
    }
  }
}

// The hidden Simulation Window draws the solved design through its own camera, the picked plank in
// the picked colour, with "Ostrel demo" in red and the space-key hint in blue at its top left.
TEST_F(DisplayModesTest, SimulationWindowShowsTheSolvedDesignAndTheTexts) {
  // The Simulation camera as the space key leaves it: fitted to the solved design, turned to see
  // the big face of side plank 0.
  camera_sim.Fit(jrb.GetBoundingBox(true));
  camera_sim.theta = 0.6;
  camera_sim.phi = 0.3;
  LoadProjection(iwin_sim, camera_sim);
  ind_picked_obj = 0;
  const fixtures::CScreenshot shot = Screenshot(iwin_sim);
  Keep(shot, "simulation");
  ASSERT_EQ(shot.width, 400);
  ASSERT_EQ(shot.height, 600);
  // Texts: baselines 15 pixels below the top, "Ostrel demo" from x = 10, the hint from x = 120.
  const int y_text = shot.height - 15 + 4;
  EXPECT_GT(CountNear(shot, 50, y_text, 6, IsPureRed), 10u);
  EXPECT_GT(CountNear(shot, 190, y_text, 6, IsPureBlue), 10u);
  EXPECT_EQ(CountNear(shot, 50, y_text, 6, IsPureBlue), 0u);
  // Plank 0 in the picked colour (1, 0.6, 0.6).
  const unsigned npicked = CountAll(shot, [](const CVector3D& c) { return c.x > c.y + 25 && c.x > c.z + 25; });
  EXPECT_GT(npicked, 500u);
  ind_picked_obj = -1;
  EXPECT_LT(CountAll(Screenshot(iwin_sim), [](const CVector3D& c) { return c.x > c.y + 25 && c.x > c.z + 25; }),
            npicked / 4);
}

// The three windows open at the places start-up asks for.
TEST_F(DisplayModesTest, WindowsOpenWhereStartUpPutsThem) {
  const struct {
    int* iwin;
    int x, y;
  } windows[] = {{&iwin_sim, 510, 100}, {&iwin_des, 310, 100}, {&iwin_sgg, 910, 100}};
  for (const auto& w : windows) {
    glutSetWindow(*w.iwin);
    EXPECT_EQ(glutGet(GLUT_WINDOW_X), w.x) << *w.iwin;
    EXPECT_EQ(glutGet(GLUT_WINDOW_Y), w.y) << *w.iwin;
  }
}
