// What the display draws in the adding and weight modes and in the hidden Simulation Window, read
// back from the back buffers: the weight rings with the grabbed one in magenta and the picked
// plank's weights labelled, the corners and outline of a plank being added with the floor turned
// red under a third corner below it, and the solved design with the frame-rate texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/gl_drawer_furniture.h"
#include "app/mode_glyphs.h"
#include "fixtures/furniture_fixtures.h"
#include "gui_fixture.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"

using Com::CVector3D;

namespace {

class DisplayModesTest : public fixtures::StartedAppTest {
protected:
  void SetUp() override {
    fixtures::StartedAppTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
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

namespace {

// What a drawing call emits, caught in OpenGL's feedback mode through an orthographic view of the
// cube ±s about the origin: every vertex in world coordinates with its colour, and the lines and
// polygons they form.
struct CFeedback {
  std::vector<CVector3D> points;
  std::vector<std::vector<CVector3D>> lines, polygons;
  std::vector<CVector3D> line_colours;
};

template <class F>
CFeedback Feedback(double s, F draw) {
  glutSetWindow(iwin_des);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  std::vector<GLfloat> buf(1 << 22);
  glFeedbackBuffer(static_cast<GLsizei>(buf.size()), GL_3D_COLOR, buf.data());
  glRenderMode(GL_FEEDBACK);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glOrtho(-s, s, -s, s, -s, s);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_CULL_FACE);
  // Depths as drawn, not pushed back for the wire frames.
  const bool is_offset = glIsEnabled(GL_POLYGON_OFFSET_FILL);
  glDisable(GL_POLYGON_OFFSET_FILL);
  draw();
  if (is_offset) glEnable(GL_POLYGON_OFFSET_FILL);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  const GLint n = glRenderMode(GL_RENDER);
  EXPECT_GE(n, 0) << "feedback buffer overflow";
  CFeedback fb;
  // A vertex: window x, y, depth (0..1), then RGBA.
  const auto vertex = [&](const GLfloat* v, CVector3D* colour) {
    if (colour != nullptr) *colour = CVector3D(v[3], v[4], v[5]);
    return CVector3D(s * (2.0 * (v[0] - viewport[0]) / viewport[2] - 1), s * (2.0 * (v[1] - viewport[1]) / viewport[3] - 1),
                     -s * (2.0 * v[2] - 1));
  };
  for (GLint i = 0; i < n;) {
    const GLint token = static_cast<GLint>(buf[i++]);
    if (token == GL_LINE_TOKEN || token == GL_LINE_RESET_TOKEN) {
      CVector3D colour;
      fb.lines.push_back({vertex(&buf[i], &colour), vertex(&buf[i + 7], nullptr)});
      fb.line_colours.push_back(colour);
      i += 14;
    } else if (token == GL_POLYGON_TOKEN) {
      const GLint nv = static_cast<GLint>(buf[i++]);
      std::vector<CVector3D> poly;
      for (GLint k = 0; k < nv; ++k, i += 7) poly.push_back(vertex(&buf[i], nullptr));
      fb.polygons.push_back(poly);
    } else if (token == GL_POINT_TOKEN) {
      fb.points.push_back(vertex(&buf[i], nullptr));
      i += 7;
    } else if (token == GL_BITMAP_TOKEN || token == GL_DRAW_PIXEL_TOKEN ||
               token == GL_COPY_PIXEL_TOKEN) {
      i += 7;
    } else if (token == GL_PASS_THROUGH_TOKEN) {
      i += 1;
    } else {
      ADD_FAILURE() << "feedback token " << token;
      break;
    }
  }
  return fb;
}

double Farthest(const CFeedback& fb, const CVector3D& p) {
  double d = 0;
  for (const auto& poly : fb.polygons) {
    for (const CVector3D& v : poly) d = std::max(d, (v - p).Length());
  }
  return d;
}

}  // namespace

// The arithmetic of the glyphs, read from the vertices they emit: a move's dashed axis of 0.03·V
// dashes, 333 vertices (166 dashes) at V = 1 and red with the design unsound; a range of no width
// still draws it but no arrow; an arrow shorter than twice its radius gets shaft length and radius
// (L + r)/3, its tip r beyond its end; a curved arrow too short for its head gets a tube of
// 0.5·ρ·sin|θ1 − θ0|; a suggestion whose slot 0 names no plank draws nothing.
TEST_F(DisplayModesTest, GlyphGeometryFromTheirVertices) {
  jrb = fixtures::MakeSmallShelf();
  const CCorpel_Ini& board = jrb.aRI[2];
  Com::CMatrix3 R;
  R.SetRotMatrix_CRV(board.crv);
  const auto bound = [&](double t, double tmin, double tmax, bool is_sound) {
    return Feedback(6, [&] {  // the axis runs 5 m either way
      DrawRigidBody_Ini_BoundMode(2, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP[2], MODE_MOVE_X, 1, t, tmin, tmax, 1,
                                  is_sound);
    });
  };
  const CFeedback sound = bound(0, -0.1, 0.1, true);
  ASSERT_EQ(sound.lines.size(), 166u);
  EXPECT_NEAR((sound.lines[0][1] - sound.lines[0][0]).Length(), 0.03, 1e-3);
  EXPECT_NEAR((sound.lines[0][0] - board.pos).Length(), 166 * 0.03, 1e-2);
  for (const CVector3D& c : sound.line_colours) EXPECT_LT(c.Length(), 1e-6);
  EXPECT_GT(sound.polygons.size(), 100u);  // the two arrows
  // The arrows reach 0.1 either way along the board's length, their tips lz beyond.
  EXPECT_NEAR(Farthest(sound, board.pos), 0.1 + board.len[2], 1e-3);

  const CFeedback unsound = bound(0, -0.1, 0.1, false);
  for (const CVector3D& c : unsound.line_colours) EXPECT_NEAR((c - CVector3D(1, 0, 0)).Length(), 0, 1e-6);
  const CFeedback no_width = bound(0.05, 0.05, 0.05, true);
  EXPECT_EQ(no_width.lines.size(), 166u);
  EXPECT_TRUE(no_width.polygons.empty());

  // A short arrow: L = 0.1 < 2r with r = 0.08, shaft and radius 0.06, tip 0.08 beyond p1.
  const CVector3D p0(0, 0, 0), p1(0.1, 0, 0);
  const CFeedback arrow = Feedback(1, [&] { DrawArrow(p0, p1, 0.08); });
  double tip = 0, rho = 0;
  for (const auto& poly : arrow.polygons) {
    for (const CVector3D& v : poly) {
      tip = std::max(tip, v.x);
      if (std::fabs(v.x) < 1e-9) rho = std::max(rho, std::hypot(v.y, v.z));
    }
  }
  EXPECT_NEAR(tip, 0.18, 1e-3);
  EXPECT_NEAR(rho, 0.06, 1e-3);

  // A curved arrow from 0 to 0.1 on a ring of radius 1 with a tube of 0.1: the tube shrinks to
  // 0.5·sin 0.1 ≈ 0.04992, so no vertex of the tube lies farther than that from the ring.
  const CFeedback curved = Feedback(2, [] {
    DrawRingArrow2(12, 1, 0.1, CVector3D(), Com::CMatrix3::Identity(), CVector3D(0, 1, 0), CVector3D(1, 0, 0),
                   CVector3D(0, 0, 1), 0, 0.1);
  });
  ASSERT_GE(curved.polygons.size(), 12u * 16u);
  double tube = 0;
  for (unsigned i = 0; i < 12u * 16u; ++i) {
    for (const CVector3D& v : curved.polygons[i]) tube = std::max(tube, std::hypot(std::hypot(v.x, v.y) - 1, v.z));
  }
  EXPECT_NEAR(tube, 0.5 * std::sin(0.1), 1e-3);

  // Slot 0 empty: nothing, whatever slot 1 holds.
  CDesModeBound mb;
  mb.iplank0 = -1;
  mb.iplank1 = 2;
  mb.imode1 = MODE_MOVE_X;
  mb.weight1 = 1;
  const CFeedback empty = Feedback(2, [&] { DrawModeDist(jrb, mb, 0.1, 1); });
  EXPECT_TRUE(empty.lines.empty());
  EXPECT_TRUE(empty.polygons.empty());
  mb.iplank0 = 2;
  mb.imode0 = MODE_MOVE_X;
  mb.weight0 = 1;
  EXPECT_FALSE(Feedback(2, [&] { DrawModeDist(jrb, mb, 0.1, 1); }).polygons.empty());
}

// The older plank drawer draws nothing; the vertex helper emits its point under either spelling.
TEST_F(DisplayModesTest, OlderDrawersAndVertexHelpers) {
  jrb = fixtures::MakeSmallShelf();
  const CFeedback none = Feedback(2, [] {
    DrawPickedPlank(CDesignSensitivity(), CSimulationSensitivity(), 0.5, 2, jrb.aRI[2], jrb.aRD[2], jrb.aFP[2]);
  });
  EXPECT_TRUE(none.points.empty() && none.lines.empty() && none.polygons.empty());
  const CVector3D p(0.25, -0.5, 0.75);
  const CFeedback points = Feedback(1, [&p] {
    glBegin(GL_POINTS);
    myGlVertex3d(p);
    myGLVertex3d(p);
    glEnd();
  });
  ASSERT_EQ(points.points.size(), 2u);
  for (const CVector3D& q : points.points) EXPECT_NEAR((q - p).Length(), 0, 1e-5) << q;
}
