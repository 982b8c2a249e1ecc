// What the display draws, read back from the windows' back buffers: the menu cells lit by the
// interaction mode, the file strip at full feedback only, the banner band of each situation, the
// handles and the valid range on the picked plank, the toppling arrow, and the Suggestion
// Window's thumbnails in their cells with the hovered one framed.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/banner_image.h"
#include "app/display_layout.h"
#include "app/gl_drawer_furniture.h"
#include "app/mode_glyphs.h"
#include "fixtures/furniture_fixtures.h"
#include "fixtures/handle_fixtures.h"
#include "furniture/joint_connectivity.h"
#include "furniture/nail.h"
#include "gui_fixture.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"

using Com::CVector3D;

namespace {

class DisplayTest : public fixtures::StartedAppTest {
protected:
  void SetUp() override {
    fixtures::StartedAppTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The display as start-up leaves it, before any idle tick: a sound design, plank 0 picked.
    istat_struc = STATUS_SOUND;
  }
  static fixtures::CScreenshot Design() { return Screenshot(iwin_des); }
  // Pixel of the Design window at which the design camera shows p.
  static CVector3D ColourAt(const fixtures::CScreenshot& shot, const CVector3D& p) {
    int x = 0, y = 0;
    PixelOf(camera_des, p, shot.width, shot.height, x, y);
    return shot.At(x, y);
  }
};

bool IsNear(const CVector3D& c, double r, double g, double b, double tol = 3) {
  return std::fabs(c.x - r) <= tol && std::fabs(c.y - g) <= tol && std::fabs(c.z - b) <= tol;
}

bool IsGreyCell(const CVector3D& c) { return IsNear(c, 204, 204, 204, 2); }
bool IsDark(const CVector3D& c) { return c.x < 90 && c.y < 90 && c.z < 90; }

// Pixels of the colour in the scene, between the bottom menu strip and the banner.
unsigned CountInScene(const fixtures::CScreenshot& shot, const std::function<bool(const CVector3D&)>& is_colour) {
  unsigned n = 0;
  for (int y = 45; y < shot.height - 120; ++y) {
    for (int x = 0; x < shot.width; ++x) n += is_colour(shot.At(x, y)) ? 1 : 0;
  }
  return n;
}

unsigned Count(const fixtures::CScreenshot& shot, const std::function<bool(const CVector3D&)>& is_colour) {
  unsigned n = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) n += is_colour(shot.At(x, y)) ? 1 : 0;
  }
  return n;
}

// Handle colours: (0.3, 0.3, 1), and (0.5, 0.5, 1) for the active handle.
bool IsHandle(const CVector3D& c) { return IsNear(c, 77, 77, 255); }
bool IsActiveHandle(const CVector3D& c) { return IsNear(c, 128, 128, 255); }
bool IsPureRed(const CVector3D& c) { return IsNear(c, 255, 0, 0, 2); }

}  // namespace

// Each interaction mode lights its own cell of the bottom strip, the others stay grey; with a menu
// button held down (5, 6) no model is drawn.
TEST_F(DisplayTest, MenuCellsLitByTheInteractionMode) {
  for (int mode = SYSTEM_EDIT; mode <= SYSTEM_UNDO; ++mode) {
    imode_system = mode;
    const fixtures::CScreenshot shot = Design();
    Keep(shot, "menu_mode_" + std::to_string(mode));
    for (unsigned i = 0; i < 5; ++i) {
      const CMenuCell& cell = kModeMenu[i];
      // Right of the label, clear of the separators, within the 41 pixels of the strip.
      const int x = static_cast<int>((cell.x_max - 0.05 + 1) * 0.5 * shot.width);
      const float* lit = cell.lit;
      const CVector3D c = shot.At(x, 34);
      if (cell.mode == mode) {
        EXPECT_TRUE(IsNear(c, 255 * lit[0], 255 * lit[1], 255 * lit[2])) << "mode " << mode << " cell " << i << ": " << c;
      } else {
        EXPECT_TRUE(IsGreyCell(c)) << "mode " << mode << " cell " << i << ": " << c;
      }
      EXPECT_TRUE(IsGreyCell(shot.At(x, 40)) || cell.mode == mode) << "top row of the strip";
      EXPECT_FALSE(IsGreyCell(shot.At(x, 42))) << "above the strip";
      // A black separator at the left edge of every cell but the first.
      if (i > 0) {
        const int xs = static_cast<int>((cell.x_min + 1) * 0.5 * shot.width);
        EXPECT_TRUE(IsDark(shot.At(xs, 20)) || IsDark(shot.At(xs - 1, 20))) << "separator " << i;
      }
    }
    const unsigned npicked = CountInScene(shot, [](const CVector3D& c) { return c.x > c.y + 25 && c.x > c.z + 25; });
    if (mode == SYSTEM_INITIAL || mode == SYSTEM_UNDO) {
      EXPECT_EQ(npicked, 0u) << "mode " << mode << " draws no model";
    } else if (mode != SYSTEM_OPTIMIZE) {
      EXPECT_GT(npicked, 1000u) << "mode " << mode << " draws plank 0 picked";
    }
  }
}

// The top strip of example designs is drawn at the full feedback level only; elsewhere the window's
// top right shows the scene.
TEST_F(DisplayTest, FileMenuAtFullFeedbackOnly) {
  for (int level = FEEDBACK_NONE; level <= FEEDBACK_DYNAMIC; ++level) {
    imode_userstudy = level;
    const fixtures::CScreenshot shot = Design();
    for (const CMenuCell& cell : kFileMenu) {
      const int x = static_cast<int>((cell.x_max - 0.03 + 1) * 0.5 * shot.width);
      // Under the banner on the left half when there is no strip; the banner is half-transparent
      // white, never the strip's opaque grey.
      EXPECT_EQ(IsGreyCell(shot.At(x, shot.height - 6)), level == FEEDBACK_FULL) << "level " << level << " " << cell.label;
      EXPECT_EQ(IsGreyCell(shot.At(x, shot.height - 40)), level == FEEDBACK_FULL) << "level " << level;
    }
    EXPECT_FALSE(IsGreyCell(shot.At(shot.width - 10, shot.height - 44))) << "below the strip, level " << level;
  }
}

namespace {

// A texel of banner band m, relative to its middle row, whose 3 × 3 neighbourhood is black in that
// band and white in every other band: where the band shown can be told from the screen.
bool FindBandFeature(const Com::View::CPlainPPMImage& img, unsigned m, unsigned& col, int& drow) {
  const auto mid = [](unsigned band) {
    unsigned rb = 0, re = 0;
    BannerBandRows(band, rb, re);
    return static_cast<int>((rb + re) / 2);
  };
  const auto texel = [&img](unsigned c, int r) {
    const unsigned char* p = &img.samples[3 * (static_cast<unsigned>(r) * img.width + c)];
    return CVector3D(p[0], p[1], p[2]);
  };
  for (drow = -12; drow <= 12; ++drow) {
    for (col = 60; col < 470; ++col) {
      bool ok = true;
      for (int dr = -1; dr <= 1 && ok; ++dr) {
        for (int dc = -1; dc <= 1 && ok; ++dc) {
          for (unsigned other = 0; other < kNumBannerBands && ok; ++other) {
            const CVector3D c = texel(col + dc, mid(other) + drow + dr);
            ok = other == m ? c.Length() == 0 : IsNear(c, 255, 255, 255, 0);
          }
        }
      }
      if (ok) return true;
    }
  }
  return false;
}

// Screen pixel at which the banner, its top edge at T, shows the texel of band m at (col, drow).
void BannerPixel(unsigned m, unsigned col, int drow, double T, int W, int H, int& x, int& y) {
  unsigned rb = 0, re = 0;
  BannerBandRows(m, rb, re);
  const double row = (rb + re) / 2 + drow;
  const double s = (col + 0.5) / kBannerSize, t = 1 - (row + 0.5) / kBannerSize;
  const double t1 = 0.99 - (m + 1) * 0.15625;
  const double xn = -1 + 1.5 * s / 0.99, yn = T - 0.234375 + 0.234375 * (t - t1) / 0.15625;
  x = static_cast<int>((xn + 1) * 0.5 * W);
  y = static_cast<int>((yn + 1) * 0.5 * H);
}

}  // namespace

// The banner shows one band per situation, under the top strip at full feedback and at the window's
// top edge otherwise; at level 0 only when asked for.
TEST_F(DisplayTest, BannerBandOfEachSituation) {
  const Com::View::CPlainPPMImage img = MakeBannerImage();
  unsigned col[kNumBannerBands];
  int drow[kNumBannerBands];
  for (unsigned m = 0; m < kNumBannerBands; ++m) ASSERT_TRUE(FindBandFeature(img, m, col[m], drow[m])) << m;
  struct Case { int level; bool is_show, is_preview; int status; int band; bool is_top; };
  const Case cases[] = {
      {FEEDBACK_FULL, false, false, STATUS_SOUND, 0, false},
      {FEEDBACK_FULL, false, false, STATUS_JOINT_OVERLOAD, 1, false},
      {FEEDBACK_FULL, false, false, STATUS_JOINT_OUTSIDE, 2, false},
      {FEEDBACK_STATUS, false, false, STATUS_TOPPLING, 3, true},
      {FEEDBACK_FULL, false, true, STATUS_TOPPLING, 4, false},
      {FEEDBACK_FULL, false, false, 7, 0, false},
      {FEEDBACK_STATUS, false, false, STATUS_JOINT_OVERLOAD, 1, true},
      {FEEDBACK_DYNAMIC, false, true, STATUS_SOUND, 4, true},
      {FEEDBACK_NONE, true, false, STATUS_TOPPLING, 3, true},
      {FEEDBACK_NONE, false, false, STATUS_SOUND, -1, true},
  };
  const CJointedRigidBody design = jrb;
  for (const Case& c : cases) {
    imode_userstudy = c.level;
    is_show_feedback = c.is_show;
    istat_struc = c.status;
    aSggJRB.assign(c.is_preview ? 1 : 0, design);
    isgg_hover = c.is_preview ? 0 : -1;
    const fixtures::CScreenshot shot = Design();
    Keep(shot, "banner_" + std::to_string(c.level) + "_" + std::to_string(c.status) + (c.is_preview ? "_preview" : ""));
    for (const bool is_top : {false, true}) {
      if (is_top && c.level == FEEDBACK_FULL) continue;  // the file strip's labels are there
      const double T = is_top ? 1 : 1 - 82.0 / shot.height;
      for (unsigned m = 0; m < kNumBannerBands; ++m) {
        int x = 0, y = 0;
        BannerPixel(m, col[m], drow[m], T, shot.width, shot.height, x, y);
        const bool is_shown = static_cast<int>(m) == c.band && is_top == c.is_top;
        EXPECT_EQ(IsDark(shot.At(x, y)), is_shown)
            << "level " << c.level << " status " << c.status << " band " << m << (is_top ? " at the top " : " ")
            << shot.At(x, y);
      }
    }
  }
}

// The picked plank's handle set for each edit state, where picking looks for it: the move balls
// (none along x for the side standing on its −x end), the ring about its foot, the resize balls
// but the held −x end's; the active handle brighter. A stale picked index draws nothing.
TEST_F(DisplayTest, HandlesOnThePickedPlank) {
  ASSERT_EQ(ind_picked_obj, 0);
  const CCorpel_Ini& ini = jrb.aRI[0];
  ASSERT_EQ(GetPlankHandles(0, jrb.aFP[0], jrb.aFix, jrb.aFixDir).held, unsigned(SIDE_NEG_X));
  const CVector3D toward_viewer = [] {
    double r[9];
    camera_des.RotMatrix33(r);
    return CVector3D(r[6], r[7], r[8]);
  }();
  // Of each pair of move balls along an axis, the one nearer the viewer (the other hides behind the plank).
  const auto front = [&](unsigned axis) {
    const CVector3D a = GetMoveHandleTip(ini, 2 * axis), b = GetMoveHandleTip(ini, 2 * axis + 1);
    return Com::Dot(a - b, toward_viewer) > 0 ? a : b;
  };
  rigid_edit_mode = HANDLE_SET_MOVE;
  fixtures::CScreenshot shot = Design();
  Keep(shot, "handles_move");
  EXPECT_TRUE(IsHandle(ColourAt(shot, front(1)))) << ColourAt(shot, front(1));
  EXPECT_TRUE(IsHandle(ColourAt(shot, front(2)))) << ColourAt(shot, front(2));
  EXPECT_FALSE(IsHandle(ColourAt(shot, front(0)))) << ColourAt(shot, front(0));
  const unsigned nmove = CountInScene(shot, IsHandle);
  EXPECT_GT(nmove, 200u);

  rigid_edit_mode = 2;
  shot = Design();
  EXPECT_TRUE(IsActiveHandle(ColourAt(shot, front(2)))) << ColourAt(shot, front(2));
  EXPECT_TRUE(IsHandle(ColourAt(shot, front(1)))) << ColourAt(shot, front(1));

  rigid_edit_mode = HANDLE_SET_LEN;
  shot = Design();
  Keep(shot, "handles_resize");
  EXPECT_TRUE(IsHandle(ColourAt(shot, GetResizeHandleTip(ini, 1)))) << ColourAt(shot, GetResizeHandleTip(ini, 1));
  EXPECT_FALSE(IsHandle(ColourAt(shot, GetResizeHandleTip(ini, 0))));
  rigid_edit_mode = 9;
  shot = Design();
  EXPECT_TRUE(IsActiveHandle(ColourAt(shot, GetResizeHandleTip(ini, 3))) ||
              IsActiveHandle(ColourAt(shot, GetResizeHandleTip(ini, 2))));

  // The ring about the foot: radius lx about the −x end's centre, turning about the plank's y axis.
  rigid_edit_mode = HANDLE_SET_ROT;
  shot = Design();
  Keep(shot, "handles_rotation");
  Com::CMatrix3 R;
  R.SetRotMatrix_CRV(ini.crv);
  const CVector3D foot = ini.pos - R * CVector3D(0.5 * ini.len[0], 0, 0);
  // Its vertices above the floor on the outer side of the bookcase, where no board covers the band,
  // clear of the banner and the menu strips.
  unsigned on_ring = 0, above = 0;
  for (int k = 0; k < 24; ++k) {
    const double theta = 6.283 / 24 * k;
    const CVector3D P = foot + R * (ini.len[0] * CVector3D(std::cos(theta), 0, std::sin(theta)));
    int x = 0, y = 0;
    PixelOf(camera_des, P, shot.width, shot.height, x, y);
    const bool is_clear = x >= 0 && x < shot.width && y >= 45 && y < shot.height - 45 &&
                          !(x < 455 && y >= shot.height - 115);
    const CVector3D across = R * CVector3D(0, 0, 1);  // the ring's horizontal axis
    const double side = Com::Dot(P - foot, across);
    const bool is_outer = std::fabs(side) > 0.05 && side * Com::Dot(jrb.aRI[1].pos - foot, across) < 0;
    if (P.y < 0.02 || !is_clear || !is_outer) continue;
    ++above;
    on_ring += IsHandle(shot.At(x, y)) ? 1 : 0;
  }
  EXPECT_GE(above, 1u);
  EXPECT_EQ(on_ring, above);
  EXPECT_GT(CountInScene(shot, IsHandle), 5000u);
  EXPECT_EQ(CountInScene(shot, IsActiveHandle), 0u);

  for (const int state : {int(HANDLE_NONE), -7}) {
    rigid_edit_mode = state;
    EXPECT_EQ(CountInScene(Design(), IsHandle), 0u) << state;
  }
  rigid_edit_mode = HANDLE_SET_MOVE;
  ind_picked_obj = 99;
  EXPECT_EQ(CountInScene(Design(), IsHandle), 0u);
}

// Every handle drawn is one a pick finds, and every handle a pick finds is drawn: each handle of a
// plank held in different ways, drawn active (brighter) in its set, seen from above at the place a
// pick line along the view finds it.
TEST_F(DisplayTest, DrawnHandlesAreExactlyThePickableOnes) {
  Com::View::CCamera_2DH camera = camera_des;
  LookAt(camera, CVector3D(), CVector3D(0, 0, 1), 2.5, 2);
  const PARAM_TYPE kinds[3] = {PARAM_PLANK_POS, PARAM_PLANK_ROT, PARAM_PLANK_LEN};
  for (const fixtures::CHeldPlank& c : fixtures::HeldPlanks()) {
    const std::vector<CCorpel_Ini> aRI = {c.Plank()};
    const CPlankHandles handles = GetPlankHandles(0, c.Corners(), c.Joints(), c.JointFaces());
    for (int h = 0; h <= 9; ++h) {
      const fixtures::CScreenshot shot = DrawAlone(camera, [&] {
        DrawRigidBody_Ini_Mode(0, aRI, c.Joints(), c.JointFaces(), c.Corners(), h, 1.0);
      });
      const CVector3D spot = fixtures::HandleSpot(aRI[0], handles, h);
      int x = 0, y = 0;
      PixelOf(camera, spot, shot.width, shot.height, x, y);
      const bool is_drawn = IsActiveHandle(shot.At(x, y));
      testing::internal::CaptureStdout();  // the ring picks print their samples
      const int picked = PickRigidBodyEditMode(spot, CVector3D(0, 0, 1), aRI, c.Corners(), 0, c.Joints(),
                                               c.JointFaces(), kinds[h <= 2 ? 0 : h <= 5 ? 1 : 2], 1.0);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(is_drawn, picked == h) << c.what << " handle " << h << " picked " << picked << " " << shot.At(x, y);
      EXPECT_EQ(is_drawn, IsHandleOffered(handles, h)) << c.what << " handle " << h;
    }
  }
}

// While a handle is dragged, the valid range of its mode: arrows along the handle's axis, black
// while the design is sound and red otherwise; at feedback level 0 the handles instead.
TEST_F(DisplayTest, ValidRangeOfTheDraggedMode) {
  const CCorpel_Ini& ini = jrb.aRI[0];
  Com::CMatrix3 R;
  R.SetRotMatrix_CRV(ini.crv);
  const CVector3D w = R * CVector3D(0, 0, 1);
  // The arrow towards the outside of the bookcase, off the boards.
  const CVector3D centre = jrb.aRI[1].pos;
  const CVector3D outside = ini.pos + (Com::Dot(w, centre - ini.pos) > 0 ? -0.1 : 0.1) * w;
  is_button_pressed = true;
  rigid_edit_mode = 2;
  desModeBound.iplank0 = 0;
  desModeBound.imode0 = 2;
  desModeBound.weight0 = 1;
  desModeBound.iplank1 = -1;
  desModeBound.tmin = -0.2;
  desModeBound.tmax = 0.2;
  tmode = 0;
  fixtures::CScreenshot shot = Design();
  Keep(shot, "valid_range_sound");
  EXPECT_TRUE(IsNear(ColourAt(shot, outside), 0, 0, 0, 10)) << ColourAt(shot, outside);
  EXPECT_EQ(CountInScene(shot, IsHandle), 0u);
  istat_struc = STATUS_JOINT_OVERLOAD;
  shot = Design();
  EXPECT_TRUE(IsPureRed(ColourAt(shot, outside))) << ColourAt(shot, outside);
  // Released, the handles come back; at level 0 they stay while dragging.
  is_button_pressed = false;
  EXPECT_GT(CountInScene(Design(), IsHandle), 200u);
  is_button_pressed = true;
  imode_userstudy = FEEDBACK_NONE;
  EXPECT_GT(CountInScene(Design(), IsHandle), 200u);
}

// The toppling arrow needs the toppling status, feedback above 1, no preview, and a floor moment
// with a sense: a design lifted evenly draws none (and no undefined band).
TEST_F(DisplayTest, TopplingArrowOnlyForATurningMoment) {
  const unsigned base = CountInScene(Design(), IsPureRed);  // the corner marks
  // The right side's foot lifted in the solved state.
  const CJointedRigidBody design = jrb;
  jrb.aRD[1].disp.y = 0.02;
  istat_struc = STATUS_TOPPLING;
  const fixtures::CScreenshot shot = Design();
  Keep(shot, "toppling");
  EXPECT_GT(CountInScene(shot, IsPureRed), base + 1000);
  // No arrow below feedback level 2, on a sound design, while a suggestion is previewed, or while
  // the hover index is not −1 (one left past the list by a change of the suggestions).
  struct Case { int level; int status; bool is_preview; int hover; };
  for (const Case& c : {Case{FEEDBACK_STATUS, STATUS_TOPPLING, false, -1}, Case{FEEDBACK_FULL, STATUS_SOUND, false, -1},
                        Case{FEEDBACK_FULL, STATUS_TOPPLING, true, 0}, Case{FEEDBACK_FULL, STATUS_TOPPLING, false, 3}}) {
    imode_userstudy = c.level;
    istat_struc = c.status;
    aSggJRB.assign(c.is_preview ? 1 : 0, design);
    isgg_hover = c.hover;
    EXPECT_LT(CountInScene(Design(), IsPureRed), base + 50) << c.level << " " << c.status << " " << c.hover;
  }
  // A table lifted evenly: the moments of its feet cancel.
  imode_userstudy = FEEDBACK_FULL;
  aSggJRB.clear();
  isgg_hover = -1;
  jrb = fixtures::MakeSmallTable();
  istat_struc = STATUS_SOUND;
  const unsigned table_base = CountInScene(Design(), IsPureRed);
  for (CCorpel_Def& def : jrb.aRD) def.disp.y = 0.02;
  istat_struc = STATUS_TOPPLING;
  EXPECT_LT(CountInScene(Design(), IsPureRed), table_base + 50);
  // One foot higher: a moment about a horizontal axis across the view (the band's width runs along
  // that axis, so seen along it the band would show edge on).
  jrb.aRD[2].disp.y = 0.04;
  const fixtures::CScreenshot tilted = Design();
  Keep(tilted, "toppling_table");
  EXPECT_GT(CountInScene(tilted, IsPureRed), table_base + 1000);
}

// The toppling arrow is part of the scene: where it reaches the top strip and the banner (the
// start view of the bookcase tipping over its left side), the strip's pixels stay as they are and
// the banner's lettering stays dark; only the banner's see-through ground shows the arrow.
TEST_F(DisplayTest, TopplingArrowLiesUnderTheMenusAndTheBanner) {
  istat_struc = STATUS_TOPPLING;
  const fixtures::CScreenshot still = Design();  // nothing lifted: no moment, no arrow
  jrb.aRD[1].disp.y = 0.02;
  const fixtures::CScreenshot shot = Design();
  Keep(shot, "toppling_under_overlays");
  unsigned in_scene = 0, on_strip = 0, on_banner = 0, on_lettering = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.At(x, y) == still.At(x, y)) continue;
      // Strips 41 pixels high; the banner 70 pixels under the top strip, 450 wide.
      const bool is_strip = y < 41 || y >= shot.height - 41;
      const bool is_banner = !is_strip && x < 450 && y >= shot.height - 41 - 71;
      const CVector3D c = still.At(x, y);
      const bool is_lettering = is_banner && IsDark(c) && !IsDark(shot.At(x, y));
      in_scene += !is_strip && !is_banner ? 1 : 0;
      on_strip += is_strip ? 1 : 0;
      on_banner += is_banner ? 1 : 0;
      on_lettering += is_lettering ? 1 : 0;
    }
  }
  EXPECT_GT(in_scene, 5000u);
  EXPECT_GT(on_banner, 500u);  // the arrow does reach under the banner
  EXPECT_EQ(on_strip, 0u);
  EXPECT_EQ(on_lettering, 0u);
}

// Suggestions as thumbnails: three in the 300 × 600 window stack as 200 × 200 cells from the top
// left, the hovered one framed in red, the planks a suggestion adds highlighted; nothing right of
// the cells; an empty list leaves the window white.
TEST_F(DisplayTest, ThumbnailsInTheirCellsWithTheHoveredOneFramed) {
  CJointedRigidBody braced = jrb;
  const CCorpel_Ini& side = jrb.aRI[0];
  braced.AddRigidBody_Box(0.3, 0.2, braced.thickness, braced.rho, side.pos + CVector3D(0, 0, 0.3), Com::CMatrix3::Identity());
  aSggJRB = {jrb, braced, jrb};
  isgg_hover = 1;
  ASSERT_DOUBLE_EQ(camera_des.win_aspect, 1);
  const fixtures::CScreenshot shot = Screenshot(iwin_sgg);
  Keep(shot, "thumbnails");
  ASSERT_EQ(shot.width, 300);
  ASSERT_EQ(shot.height, 600);
  for (int k = 0; k < 3; ++k) {
    const int bottom = 600 - 200 * (k + 1);
    // The floor fills the lower half of every cell; the frame runs along the hovered cell's border.
    EXPECT_TRUE(shot.At(100, bottom + 20).y > shot.At(100, bottom + 20).x + 20) << "cell " << k;
    for (const int x : {1, 198}) EXPECT_EQ(IsPureRed(shot.At(x, bottom + 100)), k == 1) << "cell " << k << " x " << x;
    // Six pixels wide on the cell's edges, the frame reaches three pixels into its neighbours.
    if (k == 1) {
      for (const int y : {bottom + 1, bottom + 198}) EXPECT_TRUE(IsPureRed(shot.At(100, y)));
    }
    for (const int y : {bottom + 8, bottom + 191}) EXPECT_FALSE(IsPureRed(shot.At(100, y))) << "cell " << k;
    for (const int y : {bottom + 10, bottom + 100, bottom + 190}) {
      EXPECT_TRUE(IsNear(shot.At(250, y), 255, 255, 255, 0)) << "right of cell " << k;
    }
  }
  // The added plank of the second suggestion in the thumbnail colour, at its place in that cell.
  int x = 0, y = 0;
  PixelOf(camera_des, braced.aRI.back().pos, 200, 200, x, y);
  const CVector3D added = shot.At(x, 200 + y);
  EXPECT_TRUE(added.z > added.x + 25 && added.z > added.y + 25) << added;
  const CVector3D same = shot.At(x, 400 + y);
  EXPECT_FALSE(same.z > same.x + 25 && same.z > same.y + 25) << same;

  aSggJRB.clear();
  const fixtures::CScreenshot empty = Screenshot(iwin_sgg);
  EXPECT_EQ(Count(empty, [](const CVector3D& c) { return !IsNear(c, 255, 255, 255, 0); }), 0u);
}

// The pointer over a thumbnail previews it in the Design window; leaving the Suggestion Window
// ends the preview (the window's entry callback), entering it again does not bring it back.
TEST_F(DisplayTest, PreviewEndsWhenThePointerLeavesTheSuggestionWindow) {
  CJointedRigidBody moved = jrb;
  for (CCorpel_Ini& ini : moved.aRI) ini.pos.x += 0.5;
  aSggJRB = {moved, moved};
  const fixtures::CScreenshot none = Design();
  // Pixels of the Design window that differ from what it shows with no preview.
  const auto changed = [&none] {
    const fixtures::CScreenshot shot = Design();
    unsigned n = 0;
    for (std::size_t i = 0; i < shot.rgb.size(); ++i) n += shot.rgb[i] != none.rgb[i] ? 1 : 0;
    return n;
  };
  XEvent motion = {};
  motion.type = MotionNotify;
  motion.xmotion.x = 150;
  motion.xmotion.y = 450;  // cell 1 of two 300 × 300 cells
  SendEvent(iwin_sgg, motion, PointerMotionMask);
  ASSERT_EQ(isgg_hover, 1);
  EXPECT_GT(changed(), 5000u);
  XEvent leave = {};
  leave.type = LeaveNotify;
  leave.xcrossing.mode = NotifyNormal;
  leave.xcrossing.detail = NotifyAncestor;
  SendEvent(iwin_sgg, leave, LeaveWindowMask);
  EXPECT_EQ(isgg_hover, -1);
  EXPECT_EQ(changed(), 0u);
  XEvent enter = leave;
  enter.type = EnterNotify;
  SendEvent(iwin_sgg, enter, EnterWindowMask);
  EXPECT_EQ(isgg_hover, -1);
}

// The Suggestion Window's designs are derived outside the draw pass: each mode suggestion from the
// design, moved to the middle of its range and put back on its joints, nails and floor, and every
// suggestion with its joint forces cleared; a mode whose rates no longer fit the design leaves its
// entry as it was. Drawing them changes none of them.
TEST_F(DisplayTest, ModeSuggestionsFollowTheDesign) {
  SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop,
                         jrb.aFP);
  const unsigned board = 3;
  CDesModeBound mb;
  GetDesignSensitivity(mb.modeSens, jrb.aRI, jrb.aFix, jrb.aFixDir, board, MODE_MOVE_Y,
                       GetContactSideMask(jrb.aFP[board]), jrb.contact_prop);
  mb.tmin = -0.02;
  mb.tmax = 0.06;
  mb.iplank0 = static_cast<int>(board);
  mb.imode0 = MODE_MOVE_Y;
  mb.weight0 = 1;
  CDesModeBound stale = mb;
  stale.modeSens.Initialize(2, 0);
  aDesModeBound = {mb, stale};
  const CJointedRigidBody old_stale = fixtures::MakeSmallShelf();
  aSggJRB = {CJointedRigidBody(), old_stale, jrb};
  DeriveSuggestionCells();
  const std::vector<CJointedRigidBody> derived = aSggJRB;
  Screenshot(iwin_sgg);
  ASSERT_EQ(aSggJRB.size(), derived.size());
  for (unsigned k = 0; k < derived.size(); ++k) EXPECT_EQ(fixtures::DiffModels(aSggJRB[k], derived[k], 0), "") << k;

  CJointedRigidBody expected = jrb;
  MoveInitialDesignAnchor(mb.modeSens, 0.5 * (mb.tmin + mb.tmax), expected.aRI, expected.aFix, expected.aFP);
  EnforceJointConnectivity_ChangeBoxLen(expected.aRI, expected.aFix, expected.aFixDir, true);
  PlaceNailsToJoint(expected.aNailJoint, expected.aRI, expected.aFix, expected.aFixDir);
  EnforceContact_ChangeBoxLen(expected.aRI, expected.aFP, expected.contact_prop.floor_normal,
                              expected.contact_prop.floor_pos);
  for (CJoint_Fix_Force& f : expected.aJFixForce) f.Clear();
  EXPECT_EQ(fixtures::DiffModels(aSggJRB[0], expected, 0), "");
  EXPECT_GT((aSggJRB[0].aRI[board].pos - jrb.aRI[board].pos).Length(), 0.01);
  EXPECT_EQ(fixtures::DiffModels(aSggJRB[1], old_stale, 0), "");  // no forces to clear
  // The stored suggestion keeps its design, with its joint forces cleared.
  CJointedRigidBody cleared = jrb;
  for (CJoint_Fix_Force& f : cleared.aJFixForce) f.Clear();
  EXPECT_EQ(fixtures::DiffModels(aSggJRB[2], cleared, 0), "");
  bool is_loaded = false;
  for (const CJoint_Fix_Force& f : jrb.aJFixForce) is_loaded = is_loaded || f.lambda[1] != 0;
  EXPECT_TRUE(is_loaded);  // the design itself keeps its solved forces
}

// The glyph primitives' edge cases: an arrow of no length draws nothing and leaves lighting as it
// found it, a dashed ring of no step draws nothing, a displacement glyph of a move with t = 0 still
// shows its short arrow from the centre.
TEST_F(DisplayTest, GlyphPrimitivesEdgeCases) {
  Com::View::CCamera_2DH camera;
  LookAt(camera, CVector3D(), CVector3D(0, 0, 1), 1, 1);
  for (const bool is_lighting : {false, true}) {
    const fixtures::CScreenshot shot = DrawAlone(camera, [is_lighting] {
      if (!is_lighting) glDisable(GL_LIGHTING);
      glColor3d(0, 0, 0);
      DrawArrow(CVector3D(0.1, 0, 0), CVector3D(0.1, 0, 0), 0.05);
      EXPECT_EQ(glIsEnabled(GL_LIGHTING) == GL_TRUE, is_lighting);
      DrawArrow(CVector3D(-0.3, 0, 0), CVector3D(0.3, 0, 0), 0.02);
      EXPECT_EQ(glIsEnabled(GL_LIGHTING) == GL_TRUE, is_lighting);
      DrawDotRing(0, 0.3, CVector3D(), Com::CMatrix3::Identity(), CVector3D(0, 1, 0), CVector3D(1, 0, 0),
                  CVector3D(0, 0, 1));
    });
    // The arrow runs along x through the middle; its shaft is 0.04 thick.
    EXPECT_TRUE(IsDark(shot.At(shot.width / 2, shot.height / 2)));
    EXPECT_FALSE(IsDark(shot.At(shot.width / 2, shot.height / 2 + 40)));
  }
  // A move of plank 0 by t = 0: an arrow from its centre to 0.8·lz back along the axis.
  jrb = fixtures::MakeSmallShelf();
  const CCorpel_Ini& board = jrb.aRI[2];
  LookAt(camera, board.pos, CVector3D(0, 0, 1), 0.1, 1);
  const fixtures::CScreenshot shot = DrawAlone(camera, [] {
    DrawRigidBody_Ini_ModeDist(2, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP[2], MODE_MOVE_X, 1, 0, 1);
  });
  // 4000 pixels a metre: the shaft, 0.0072 thick, runs 0.0072 from the centre towards −x.
  EXPECT_TRUE(IsNear(shot.At(shot.width / 2 - 15, shot.height / 2), 77, 77, 255, 3)) << shot.At(shot.width / 2 - 15, shot.height / 2);
  EXPECT_TRUE(IsNear(shot.At(shot.width / 2 + 15, shot.height / 2), 255, 255, 255, 0));
}
