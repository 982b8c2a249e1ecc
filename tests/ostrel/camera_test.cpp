/*
 * Checks a view camera through its public fields and methods: fitting a box, zooming, field of
 * view, mouse rotation, and the pick rays and projections built from that state. Size, scale and
 * angle of view feed one derived value, dist, so tests that change them compare it with its
 * formula. Many tests assign fields such as theta or half_view_height directly, then call a method
 * and see what it kept, reset or recomputed. Screen positions come from a fixture that returns
 * normalised coordinates, where -1 to 1 spans the window. Two death tests pin preconditions that
 * abort.
 */
#include "ostrel/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/camera_fixtures.h"
#include "fixtures/geometry.h"

using Com::CBoundingBox3D;
using Com::CMatrix3;
using Com::CVector3D;
using Com::View::CCamera_2DH;

namespace {

// Rebuilds dist from the other fields: at the plane half the object's depth in front of the
// turning point, half_view_height times inv_scale must fill half of fov_y. With the start values
// this is 1 / tan(0.2618) + 0.5, about 4.23. A setter that changes one of these inputs without
// refreshing dist fails here.
void ExpectDistInvariant(const Com::View::CCamera& c) {
  EXPECT_DOUBLE_EQ(c.dist, c.half_view_height * c.inv_scale / std::tan(c.fov_y / 2) + 0.5 * c.obj_d);
}

}  // namespace

TEST(Camera, StartValues) {
  const CCamera_2DH c;
  EXPECT_EQ(c.win_aspect, 1);
  EXPECT_EQ(c.pan_x, 0);
  EXPECT_EQ(c.pan_y, 0);
  EXPECT_EQ(c.inv_scale, 1);
  EXPECT_EQ(c.half_view_height, 1);
  EXPECT_EQ(c.obj_w, 1);
  EXPECT_EQ(c.obj_h, 1);
  EXPECT_EQ(c.obj_d, 1);
  EXPECT_EQ(c.obj_center, CVector3D(0, 0, 0));
  EXPECT_FALSE(c.is_pers);
  // The angle is 30 degrees with pi cut to 3.1415926, so an exact comparison with M_PI / 6 would
  // fail.
  EXPECT_EQ(c.fov_y, 0.5235987666666666);
  EXPECT_DOUBLE_EQ(c.dist, 1 / std::tan(0.2617993833333333) + 0.5);
  EXPECT_EQ(c.rot_mode, 2);
  EXPECT_EQ(c.theta, 0);
  EXPECT_EQ(c.phi, 0);
}

// Fit sets half_view_height to 0.75 · max(height, width / aspect). For the wide box this is 0.75 ·
// max(1, 8 / 1.5) = 4, for the tall one 0.75 · max(6, 2 / 1) = 4.5. Where that rule gives zero or
// would divide by zero, the result is 1.
TEST(Camera, FitTakesTheLargerOfHeightAndWidthWithAMargin) {
  struct Case {
    const char* name;
    CBoundingBox3D box;
    double aspect;
    double half_view_height;
    CVector3D center;
  };
  const Case cases[] = {
      {"empty design box", CBoundingBox3D(-0.3, 0.3, -0.3, 0.3, -0.3, 0.3), 1, 0.45, CVector3D(0, 0, 0)},
      {"ratio equal to aspect takes the width branch", CBoundingBox3D(0, 4, 0, 2, 0, 1), 2, 0.75 * 4 / 2.0,
       CVector3D(2, 1, 0.5)},
      {"tall box, height decides", CBoundingBox3D(-1, 1, 0, 6, 2, 3), 1, 4.5, CVector3D(0, 3, 2.5)},
      {"wide box, width decides", CBoundingBox3D(-4, 4, 0, 1, 0, 1), 1.5, 0.75 * 8 / 1.5, CVector3D(0, 0.5, 0.5)},
      {"narrow window, width decides", CBoundingBox3D(-1, 1, -1, 1, -1, 1), 0.5, 3, CVector3D(0, 0, 0)},
      // A point-sized box or a window of no width keeps a view of the start size.
      {"box of no size", CBoundingBox3D(1, 1, 2, 2, 3, 3), 1, 1, CVector3D(1, 2, 3)},
      {"window of no width", CBoundingBox3D(0, 1, 0, 1, 0, 1), 0, 1, CVector3D(0.5, 0.5, 0.5)},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CCamera_2DH c;
    c.win_aspect = k.aspect;
    // Angles, pan and zoom start away from their defaults, so the checks below can tell what Fit
    // resets (pan and scale) from what it keeps (the two angles).
    c.theta = 0.3;
    c.phi = -0.2;
    c.pan_x = 0.4;
    c.pan_y = -0.1;
    c.SetScale(3);
    c.Fit(k.box);
    EXPECT_DOUBLE_EQ(c.half_view_height, k.half_view_height);
    ExpectVecNear(c.obj_center, k.center, 1e-15);
    EXPECT_EQ(c.obj_w, k.box.x_max - k.box.x_min);
    EXPECT_EQ(c.obj_h, k.box.y_max - k.box.y_min);
    EXPECT_EQ(c.obj_d, k.box.z_max - k.box.z_min);
    EXPECT_EQ(c.inv_scale, 1);
    EXPECT_EQ(c.pan_x, 0);
    EXPECT_EQ(c.pan_y, 0);
    EXPECT_EQ(c.theta, 0.3);
    EXPECT_EQ(c.phi, -0.2);
    // Fit replaces obj_d and half_view_height and brings inv_scale back to 1, so a dist left over
    // from SetScale(3) would be wrong.
    ExpectDistInvariant(c);
  }
}

// A margin factor of 0.75 against a half extent of 0.5 gives 0.5 / 0.75 = 2/3. In the first case
// width 4, height 1 and aspect 1 make the half view height 3, so x reaches 2 / 3 and y 0.5 / 3 =
// 1/6.
TEST(Camera, FittedFrontViewSpansTwoThirdsOfTheWindowOnItsLimitingAxis) {
  struct Case {
    CBoundingBox3D box;
    double aspect;
    double ndc_x, ndc_y;  // half extents of the box on screen
  };
  const Case cases[] = {
      {CBoundingBox3D(-1, 3, 0, 1, -1, 1), 1, 2.0 / 3, 1.0 / 6},
      {CBoundingBox3D(-1, 1, 0, 4, -1, 1), 1, 1.0 / 3, 2.0 / 3},
      {CBoundingBox3D(0, 2, 0, 1, 0, 5), 4, 1.0 / 3, 2.0 / 3},
  };
  for (const Case& k : cases) {
    CCamera_2DH c;
    c.win_aspect = k.aspect;
    c.Fit(k.box);
    const CVector3D lo = fixtures::NdcOf(c, CVector3D(k.box.x_min, k.box.y_min, k.box.z_min));
    const CVector3D hi = fixtures::NdcOf(c, CVector3D(k.box.x_max, k.box.y_max, k.box.z_max));
    // Passing lo.z as its own expected value leaves depth out of this comparison; depth just has
    // to fall strictly inside the clip range, which is checked afterwards.
    ExpectVecNear(lo, CVector3D(-k.ndc_x, -k.ndc_y, lo.z), 1e-14);
    ExpectVecNear(hi, CVector3D(k.ndc_x, k.ndc_y, hi.z), 1e-14);
    EXPECT_LT(std::fabs(lo.z), 1);
    EXPECT_LT(std::fabs(hi.z), 1);
  }
}

TEST(Camera, ScaleIsClampedToAHundredfoldEitherWay) {
  const struct {
    double s, inv_scale;
  } cases[] = {{0.005, 100}, {0.01, 100}, {200, 0.01}, {100, 0.01}, {2, 0.5}, {1, 1}, {0, 100}, {-3, 100}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.s);
    CCamera_2DH c;
    c.SetScale(k.s);
    EXPECT_DOUBLE_EQ(c.inv_scale, k.inv_scale);
    ExpectDistInvariant(c);
  }
}

// Degrees are held between 15 and 90 and then turned into radians with the same shortened pi as
// the start value, which is why fov_y can be compared exactly. An orthographic camera ignores the
// call and keeps its 30 degrees.
TEST(Camera, FieldOfViewIsClampedAndOnlyChangesAPerspectiveCamera) {
  const struct {
    bool pers;
    double degrees, fov_y;
  } cases[] = {
      {false, 45, 0.5235987666666666},
      {true, 10, 3.1415926 * 15 / 180},
      {true, 120, 3.1415926 * 90 / 180},
      {true, 45, 3.1415926 * 45 / 180},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.degrees);
    CCamera_2DH c;
    c.half_view_height = 2;
    c.SetIsPers(k.pers);
    // Taken after SetIsPers, so a change made by that call is not blamed on SetFovY.
    const double dist_before = c.dist;
    c.SetFovY(k.degrees);
    EXPECT_EQ(c.fov_y, k.fov_y);
    if (k.pers) {
      ExpectDistInvariant(c);
    } else {
      EXPECT_EQ(c.dist, dist_before);
    }
  }
}

TEST(Camera, MouseRotationTurnsFreelyAndClampsTheTilt) {
  // One unit of mouse travel turns 100 degrees. Horizontal travel adds to theta, while vertical
  // travel is subtracted from phi: y going from 0.1 to 0 raises the tilt by 10 degrees. phi is
  // held between -pi and pi / 2, so 1.5 plus 50 degrees (0.87) stops at 1.5707963.
  const double deg = 0.017453292222222222;
  const struct {
    const char* name;
    double phi0, x0, y0, x1, y1;
    double theta, phi;
  } cases[] = {
      {"whole width turns 200 degrees", 0, -1, 0, 1, 0, 2 * deg * 100, 0},
      {"down move lifts the tilt", 0, 0, 0.1, 0, 0, 0, 0.1 * deg * 100},
      {"tilt stops at the upper bound", 1.5, 0, 0.5, 0, 0, 0, 1.5707963},
      {"tilt stops at the lower bound", -3.0, 0, 0, 0, 0.5, 0, -3.1415926},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    CCamera_2DH c;
    c.phi = k.phi0;
    c.MouseRotation(k.x0, k.y0, k.x1, k.y1);
    EXPECT_DOUBLE_EQ(c.theta, k.theta);
    EXPECT_DOUBLE_EQ(c.phi, k.phi);
  }
  // theta is never clamped.
  CCamera_2DH c;
  // Ten drags of 200 degrees add up to 2000, with no wrap at a full turn.
  for (int i = 0; i < 10; ++i) c.MouseRotation(-1, 0, 1, 0);
  EXPECT_DOUBLE_EQ(c.theta, 20 * deg * 100);
}

// The matrix is Rx(phi) times the theta turn, which therefore acts first on a column vector.
// rot_mode picks the axis of that turn: y for 1, z for 2.
TEST(Camera, RotationModesTurnAboutTheVerticalAxisThenTilt) {
  const double angles[][2] = {{0, 0}, {0.5235833333333334, 0.34905555555555556}, {-2.0, 1.2}, {3.0, -2.5}};
  for (const auto& a : angles) {
    CCamera_2DH c;
    c.theta = a[0];
    c.phi = a[1];
    const CMatrix3 rx = RotCartesian(CVector3D(a[1], 0, 0));
    c.rot_mode = 1;
    ExpectMatNear(c.GetRotMatrix3(), rx * RotCartesian(CVector3D(0, a[0], 0)), 1e-15);
    c.rot_mode = 2;
    ExpectMatNear(c.GetRotMatrix3(), rx * RotCartesian(CVector3D(0, 0, a[0])), 1e-15);
  }
  CCamera_2DH c;
  for (int mode : {1, 2}) {
    c.rot_mode = mode;
    // With both angles zero the tolerance is zero too: the product must be the identity without
    // rounding residue.
    ExpectMatNear(c.GetRotMatrix3(), CMatrix3::Identity(), 0);
  }
}

TEST(CameraDeathTest, RotationModeMustBeOneOrTwo) {
  CCamera_2DH c;
  c.rot_mode = 0;
  double r[9];
  // The pipes are escaped because a bare pipe means alternation in a regular expression.
  EXPECT_DEATH(c.RotMatrix33(r), "rot_mode == 1 \\|\\| rot_mode == 2");
}

TEST(CameraDeathTest, PanOffsetIsOrthographicOnly) {
  CCamera_2DH c;
  c.SetIsPers(true);
  double x, y, z;
  EXPECT_DEATH(c.GetCenterPosition(x, y, z), "!is_pers");
}

// The pick ray of a screen point projects back onto that point along its whole length, starts in
// the plane through the turning point facing the viewer and points at the viewer.
TEST(Camera, PickRayOfAScreenPointRoundTripsThroughTheProjection) {
  struct Case {
    const char* name;
    int rot_mode;
    double theta, phi, pan_x, pan_y, scale, aspect;
    CBoundingBox3D box;
    double x, y;
  };
  const Case cases[] = {
      {"front view, centre", 2, 0, 0, 0, 0, 1, 1, CBoundingBox3D(-1, 1, -1, 1, -1, 1), 0, 0},
      {"front view, corner", 2, 0, 0, 0, 0, 1, 1, CBoundingBox3D(-1, 1, -1, 1, -1, 1), 1, -1},
      {"design camera start angles", 1, 0.5235833333333334, 0.34905555555555556, 0, 0, 1, 1,
       CBoundingBox3D(0, 0.9, 0, 0.7, -0.2, 0.3), 0.3, -0.6},
      {"panned and zoomed", 1, -1.1, 0.7, 0.35, -0.2, 2.5, 1.6, CBoundingBox3D(1, 2, 3, 5, -1, 0), -0.8, 0.45},
      {"zoomed out, wide window", 2, 2.9, -1.4, -0.5, 0.6, 0.2, 3, CBoundingBox3D(-5, 5, 0, 1, 0, 2), 0.9, 0.9},
      {"tilted below the floor", 1, 0.1, -3.1415926, 0.1, 0.1, 7, 0.5, CBoundingBox3D(0, 1, 0, 1, 0, 1), -0.2,
       0.7},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The fixture takes its arguments in another order than the struct lists them: aspect and box
    // come before scale and pan.
    CCamera_2DH c = fixtures::MakeCamera(k.rot_mode, k.theta, k.phi, k.aspect, k.box, k.scale, k.pan_x, k.pan_y);
    CVector3D org, dir;
    c.GetRayVerticalScreen(k.x, k.y, org, dir);
    // Negative s lies behind the origin. In an orthographic view a step along dir moves a point in
    // depth alone, so x and y must stay the same for each s.
    for (double s : {-2.0, 0.0, 0.5, 3.0}) {
      const CVector3D ndc = fixtures::NdcOf(c, org + s * dir);
      EXPECT_NEAR(ndc.x, k.x, 1e-13) << "s " << s;
      EXPECT_NEAR(ndc.y, k.y, 1e-13) << "s " << s;
    }
    EXPECT_NEAR(fixtures::NdcOf(c, org).z, 0, 1e-15);
    // The origin may slide sideways from obj_center but not along the view direction, so its
    // offset from the turning point is perpendicular to dir.
    EXPECT_NEAR(Com::Dot(org - c.obj_center, dir), 0, 1e-13);
    EXPECT_NEAR(dir.Length(), 1, 1e-15);
    const CMatrix3 R = c.GetRotMatrix3();
    // mat is stored by rows, so elements 6 to 8 are the third row of R: the object-space direction
    // that the rotation maps to the screen's z axis.
    ExpectVecNear(dir, CVector3D(R.mat[6], R.mat[7], R.mat[8]), 0);
    // Towards the viewer: nearer points have smaller window depth.
    EXPECT_LT(fixtures::NdcOf(c, org + 0.1 * dir).z, fixtures::NdcOf(c, org).z);
  }
  // Without rotation or pan, the ray through the window centre starts at the box centre, here ((1
  // + 3) / 2, (2 + 4) / 2, (-1 + 5) / 2) = (2, 3, 2).
  CCamera_2DH c;
  c.Fit(CBoundingBox3D(1, 3, 2, 4, -1, 5));
  CVector3D org, dir;
  c.GetRayVerticalScreen(0, 0, org, dir);
  EXPECT_EQ(org, CVector3D(2, 3, 2));
  EXPECT_EQ(dir, CVector3D(0, 0, 1));
}

TEST(Camera, PerspectiveViewPutsTheTurningPointAtTheEyeDistance) {
  CCamera_2DH c;
  c.rot_mode = 1;
  c.theta = 0.7;
  c.phi = 0.3;
  c.Fit(CBoundingBox3D(0, 2, 0, 1, 0, 1));
  c.SetIsPers(true);
  // mv is column-major: elements 12 to 14 hold the translation, and the row that yields eye-space
  // x is 0, 4, 8, 12.
  double mv[16];
  Com::View::GetModelViewMatrix(c, mv);
  // Eye-space image of obj_center is (0, 0, −dist).
  const CVector3D p = c.obj_center;
  EXPECT_NEAR(mv[0] * p.x + mv[4] * p.y + mv[8] * p.z + mv[12], 0, 1e-15);
  EXPECT_NEAR(mv[1] * p.x + mv[5] * p.y + mv[9] * p.z + mv[13], 0, 1e-15);
  EXPECT_NEAR(mv[2] * p.x + mv[6] * p.y + mv[10] * p.z + mv[14], -c.dist, 1e-14);
  // The turning point is drawn at the window centre, and the visible half height at the eye
  // distance less half the depth is a = half_view_height · inv_scale.
  ExpectVecNear(fixtures::NdcOf(c, c.obj_center), CVector3D(0, 0, fixtures::NdcOf(c, c.obj_center).z), 1e-15);
  const CMatrix3 R = c.GetRotMatrix3();
  const CVector3D up(R.mat[3], R.mat[4], R.mat[5]), toward(R.mat[6], R.mat[7], R.mat[8]);
  // The point sits half the depth nearer to the eye and half a view height up. Fit gives
  // half_view_height 0.75 · max(1, 2 / 1) = 1.5, so the point is 1.5 / tan(fov_y / 2), about 5.6,
  // in front of the eye and lands on the top edge. inv_scale is 1 after Fit and drops out.
  const CVector3D edge = c.obj_center + 0.5 * c.obj_d * toward + c.half_view_height * up;
  EXPECT_NEAR(fixtures::NdcOf(c, edge).y, 1, 1e-7);
}
