/*
 * Checks what the drawers compute without opening a window: corner arithmetic, bounding boxes, and
 * the tick positions, labels and sizes of the axes. The axes take their numbers from a camera at
 * construction and again through SetTrans, and the tests follow both routes. Results are read from
 * public fields and getters, so nothing has to be drawn.
 */
#include "ostrel/drawer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ostrel/ppm_texture.h"

using Com::View::CCamera_2DH;
using Com::View::CDrawerCoord;
using Com::View::CDrawerImageTexture;
using Com::View::CDrawerRect;

namespace {

// An inactive box has zero extents as well, so code that reads the limits without looking at
// is_active sees a point at the origin.
void ExpectEmptyBox(const Com::CBoundingBox3D& b) {
  EXPECT_FALSE(b.is_active);
  EXPECT_EQ(b.x_min, 0);
  EXPECT_EQ(b.x_max, 0);
  EXPECT_EQ(b.y_min, 0);
  EXPECT_EQ(b.y_max, 0);
  EXPECT_EQ(b.z_min, 0);
  EXPECT_EQ(b.z_max, 0);
}

// With half height 1 and aspect 2 the view is 4 wide; pan_x = 0.5 then shows x from -3 to 1, so a
// positive pan moves the visible range towards negative x.
CCamera_2DH Camera(double half_height, double aspect, double pan_x, double pan_y, bool pers = false) {
  CCamera_2DH c;
  c.half_view_height = half_height;
  c.win_aspect = aspect;
  c.pan_x = pan_x;
  c.pan_y = pan_y;
  c.SetIsPers(pers);
  return c;
}

void ExpectTicks(const std::vector<double>& ticks, const std::vector<std::string>& labels,
                 const std::vector<double>& expected_ticks, const std::vector<std::string>& expected_labels) {
  // On a length mismatch this returns from the helper, which keeps the loop from indexing past the
  // shorter list; the calling test carries on.
  ASSERT_EQ(ticks.size(), expected_ticks.size());
  for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], expected_ticks[i], 1e-15) << i;
  EXPECT_EQ(labels, expected_labels);
}

}  // namespace

TEST(PowerOfTwoAbove, SmallestPowerOfTwoNotBelow) {
  // A power of two maps to itself, and 0 gives 1, the smallest power; 3 goes up to 4.
  const unsigned cases[][2] = {{0, 1},     {1, 1},     {2, 2},       {3, 4},       {4, 4},
                               {5, 8},     {511, 512}, {512, 512},   {4095, 4096}, {4096, 4096}};
  for (const auto& c : cases) EXPECT_EQ(Com::View::PowerOfTwoAbove(c[0]), c[1]) << c[0];
}

TEST(Drawer, RectangleCentreAndSizeFromItsTwoCorners) {
  // Until SetPosition is called the second corner equals the first, hence the zero size.
  CDrawerRect r(3, 1, 0);
  double cx, cy, w, h;
  r.GetCenterSize(cx, cy, w, h);
  EXPECT_EQ(cx, 3);
  EXPECT_EQ(cy, 1);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  r.SetPosition(1, 4);
  EXPECT_EQ(r.x0, 3);
  EXPECT_EQ(r.y0, 1);
  // The second corner lies left of the first, yet the width is positive: |1 - 3| = 2, with the
  // centre at (3 + 1) / 2 = 2.
  r.GetCenterSize(cx, cy, w, h);
  EXPECT_EQ(cx, 2);
  EXPECT_EQ(cy, 2.5);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 3);
  EXPECT_TRUE(r.drawer_flag);
  EXPECT_EQ(r.GetSutableRotMode(), 1u);
  EXPECT_EQ(r.imode, 0u);
  ExpectEmptyBox(r.GetBoundingBox(nullptr));
  r.SetAntiAliasing(true);
  EXPECT_TRUE(r.antialias);
}

TEST(Drawer, ImageQuadBoxBeforeAnyImage) {
  // The width follows the image and is 0 before there is one, while the height is 1 from the
  // start. The box is active even so.
  const CDrawerImageTexture t;
  EXPECT_EQ(t.id_tex, 0u);
  const Com::CBoundingBox3D b = t.GetBoundingBox(nullptr);
  EXPECT_TRUE(b.is_active);
  EXPECT_EQ(b.x_min, 0);
  EXPECT_EQ(b.x_max, 0);
  EXPECT_EQ(b.y_min, 0);
  EXPECT_EQ(b.y_max, 1);
  EXPECT_EQ(b.z_min, -1);
  EXPECT_EQ(b.z_max, 1);
}

TEST(Drawer, AxisTicksFollowTheVisibleArea) {
  struct Case {
    const char* name;
    CCamera_2DH camera;
    double scale;
    unsigned ndiv;
    std::vector<double> x;
    std::vector<std::string> x_labels;
    std::vector<double> y;
    std::vector<std::string> y_labels;
    // In this table axis_len is 1.5 times the farthest visible coordinate: x from -3 to 1 gives
    // 4.5. font_scale is half the visible height divided by ndiv: 3 / 4 = 0.75.
    double axis_len, font_scale;
  };
  const std::vector<double> unit = {-1, -0.5, 0, 0.5, 1};
  const std::vector<std::string> unit_labels = {"-1.", "-0.5", "0.", "0.5", "1."};
  const Case cases[] = {
      {"unit view, spacing 0.5", Camera(1, 1, 0, 0), 1, 10, unit, unit_labels, unit, unit_labels, 1.5, 0.1},
      {"zoomed out threefold, spacing 1", Camera(1, 1, 0, 0), 1.0 / 3, 4, {-3, -2, -1, 0, 1, 2, 3},
       {"-3.", "-2.", "-1.", "0.", "1.", "2.", "3."}, {-3, -2, -1, 0, 1, 2, 3},
       {"-3.", "-2.", "-1.", "0.", "1.", "2.", "3."}, 4.5, 0.75},
      {"mean extent 9, spacing 5", Camera(9, 1, 0, 0), 1, 9, {-5, 0, 5}, {"-5.", "0.", "5."}, {-5, 0, 5},
       {"-5.", "0.", "5."}, 13.5, 1},
      {"mean extent 0.75, spacing 0.2", Camera(0.75, 1, 0, 0), 1, 5, {-0.6, -0.4, -0.2, 0, 0.2, 0.4, 0.6},
       {"-0.6", "-0.4", "-0.2", "0.", "0.2", "0.4", "0.6"}, {-0.6, -0.4, -0.2, 0, 0.2, 0.4, 0.6},
       {"-0.6", "-0.4", "-0.2", "0.", "0.2", "0.4", "0.6"}, 1.125, 0.15},
      {"wide window panned left", Camera(1, 2, 0.5, 0), 1, 10, {-3, -2.5, -2, -1.5, -1, -0.5, 0, 0.5, 1},
       {"-3.", "-2.5", "-2.", "-1.5", "-1.", "-0.5", "0.", "0.5", "1."}, unit, unit_labels, 4.5, 0.1},
      // A positive lower bound is truncated down, a negative one up towards zero.
      {"view right of the origin", Camera(1, 1, -2, 0), 1, 10, {1, 1.5, 2, 2.5, 3}, {"1.", "1.5", "2.", "2.5", "3."},
       unit, unit_labels, 4.5, 0.1},
      {"view just left of the origin", Camera(1, 1, -0.8, 0), 1, 10, {0, 0.5, 1, 1.5},
       {"0.", "0.5", "1.", "1.5"}, unit, unit_labels, 2.7, 0.1},
      {"perspective ignores the pan", Camera(1, 1, 0.5, 0.5, true), 1, 10, unit, unit_labels, unit, unit_labels,
       1.5, 0.1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CCamera_2DH cam = k.camera;
    cam.SetScale(k.scale);
    const CDrawerCoord axes(cam, k.ndiv);
    EXPECT_TRUE(axes.show_axes);
    EXPECT_EQ(axes.ndiv, k.ndiv);
    ExpectTicks(axes.aTickX, axes.aLabelX, k.x, k.x_labels);
    ExpectTicks(axes.aTickY, axes.aLabelY, k.y, k.y_labels);
    EXPECT_DOUBLE_EQ(axes.axis_len, k.axis_len);
    EXPECT_DOUBLE_EQ(axes.font_scale, k.font_scale);
    EXPECT_EQ(axes.GetSutableRotMode(), 1u);
    ExpectEmptyBox(axes.GetBoundingBox(nullptr));
  }
}

TEST(Drawer, AxisTicksStopEarlyWithoutADivisorOrAView) {
  CDrawerCoord axes(Camera(1, 1, 0, 0), 10);
  // Set to something other than the expected 1, to show that SetTrans resets the hint even when it
  // stops early.
  axes.rot_mode_hint = 2;
  // 0 clears the ticks and keeps the divisor, the label size and the axis length.
  axes.SetTrans(Camera(5, 1, 0, 0), 0);
  EXPECT_TRUE(axes.aTickX.empty() && axes.aLabelX.empty() && axes.aTickY.empty() && axes.aLabelY.empty());
  EXPECT_EQ(axes.ndiv, 10u);
  // The new view of half height 5 would give a label size of 0.5 and an axis length of 7.5; the
  // old values show that it was not taken up.
  EXPECT_EQ(axes.font_scale, 0.1);
  EXPECT_EQ(axes.axis_len, 1.5);
  EXPECT_EQ(axes.GetSutableRotMode(), 1u);
  // −1 keeps the stored divisor.
  axes.SetTrans(Camera(2, 1, 0, 0), -1);
  EXPECT_EQ(axes.ndiv, 10u);
  EXPECT_DOUBLE_EQ(axes.font_scale, 0.2);
  EXPECT_EQ(axes.aTickX.size(), 5u);
  // A view of no size: label size and axis length follow it, no ticks.
  axes.SetTrans(Camera(1e-12, 1, 0, 0), 4);
  EXPECT_EQ(axes.ndiv, 4u);
  EXPECT_DOUBLE_EQ(axes.font_scale, 0.25e-12);
  EXPECT_DOUBLE_EQ(axes.axis_len, 1.5e-12);
  EXPECT_TRUE(axes.aTickX.empty() && axes.aTickY.empty());
  // A divisor of 0 kept from construction would give labels of infinite size: no ticks.
  CDrawerCoord none(Camera(1, 1, 0, 0), 0);
  EXPECT_TRUE(none.aTickX.empty());
  none.SetTrans(Camera(1, 1, 0, 0), -1);
  EXPECT_TRUE(none.aTickX.empty() && none.aTickY.empty());
  // A label size of 0 shows that nothing was divided by the zero divisor.
  EXPECT_EQ(none.font_scale, 0);
}
