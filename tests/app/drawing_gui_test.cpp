// What the Design window shows, read back from its back buffer: planks where the camera puts them,
// the picked plank in its colour, nails in the colours of their capacity, corner marks, weights and
// the floor.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/gl_drawer_furniture.h"
#include "app/start_up.h"
#include "fixtures/furniture_fixtures.h"
#include "gui_fixture.h"
#include "guidance/nail_bound_furniture.h"
#include "ostrel/matrix3d.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

class DrawingTest : public fixtures::StartedAppTest {
protected:
  void Open(const std::string& file) {
    testing::internal::CaptureStdout();
    ASSERT_TRUE(jrb.loadFile(file));
    testing::internal::GetCapturedStdout();
  }
  fixtures::CScreenshot DrawDesign() { return Screenshot(iwin_des); }
  CVector3D ColourAt(const fixtures::CScreenshot& shot, const Com::View::CCamera& camera, const CVector3D& p) {
    int x = 0, y = 0;
    PixelOf(camera, p, shot.width, shot.height, x, y);
    EXPECT_TRUE(x >= 0 && y >= 0 && x < shot.width && y < shot.height) << "off the window: " << p;
    return shot.At(x, y);
  }
};

CMatrix3 Rotation(const CCorpel_Ini& ini) {
  CMatrix3 R;
  R.SetRotMatrix_CRV(ini.crv);
  return R;
}

// A point of big face 5 (the −z side) of plank irb, design configuration, a fifth of its length
// from the centre: away from the nails that run across the middle of a bookcase side.
CVector3D FacePoint(const CJointedRigidBody& design, unsigned irb) {
  const CCorpel_Ini& ini = design.aRI[irb];
  return ini.GetInitialPosition(CVector3D(0.2 * ini.len[0], 0.1 * ini.len[1], -0.5 * ini.len[2]));
}

// Whether a pixel within one of (x, y) has the colour.
template <class P>
bool NearPixel(const fixtures::CScreenshot& shot, int x, int y, P is_colour) {
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (is_colour(shot.At(x + dx, y + dy))) return true;
    }
  }
  return false;
}

bool IsPink(const CVector3D& c) { return c.x > c.y + 25 && c.x > c.z + 25; }
bool IsGreen(const CVector3D& c) { return c.y > c.x + 20 && c.y > c.z + 20; }
bool IsRed(const CVector3D& c) { return c.x > 240 && c.y < 15 && c.z < 15; }
bool IsBlack(const CVector3D& c) { return c.x < 15 && c.y < 15 && c.z < 15; }

// One plank lying on the floor with its four corners flagged, and a 100 N weight on its centre.
CJointedRigidBody WeightOnAPlank() {
  CJointedRigidBody design;
  design.SetDefaultModelParameters();
  design.AddRigidBody_Box(0.4, 0.3, 0.012, 300, CVector3D(0, 0, 0),
                          CMatrix3::FromColumns(CVector3D(1, 0, 0), CVector3D(0, 0, -1), CVector3D(0, 1, 0)));
  design.AddExternalForce(0, CVector3D(0, 0, 0.006), CVector3D(0, -100, 0));
  return design;
}

}  // namespace

// The start design through the fitted camera: plank 0 (picked) in its colour on its outer face,
// the board not; the floor in front of the shelf; the background above it. Turned, the camera
// carries the picture with it.
TEST_F(DrawingTest, PlanksStandWhereTheCameraPutsThem) {
  const fixtures::CScreenshot shot = DrawDesign();
  Keep(shot, "start_design");
  EXPECT_TRUE(IsPink(ColourAt(shot, camera_des, FacePoint(jrb, 0)))) << ColourAt(shot, camera_des, FacePoint(jrb, 0));
  const CVector3D board = ColourAt(shot, camera_des, jrb.aRI[3].pos);
  EXPECT_FALSE(IsPink(board)) << board;
  EXPECT_FALSE(IsGreen(board)) << board;
  const CVector3D floor = ColourAt(shot, camera_des, CVector3D(0.15, 0, 0.35));
  EXPECT_TRUE(IsGreen(floor)) << floor;
  const CVector3D sky = shot.At(shot.width - 20, shot.height - 50);  // right of the banner, under the top strip
  EXPECT_GT(sky.x, 230) << sky;
  EXPECT_NEAR(sky.y, sky.z, 3) << sky;

  camera_des.theta += 0.8;
  const fixtures::CScreenshot turned = DrawDesign();
  Keep(turned, "start_design_turned");
  EXPECT_TRUE(IsPink(ColourAt(turned, camera_des, FacePoint(jrb, 0)))) << ColourAt(turned, camera_des, FacePoint(jrb, 0));
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  Com::View::CCamera_2DH before = camera_des;
  before.theta -= 0.8;
  PixelOf(before, FacePoint(jrb, 0), shot.width, shot.height, x0, y0);
  PixelOf(camera_des, FacePoint(jrb, 0), shot.width, shot.height, x1, y1);
  EXPECT_GT(std::abs(x1 - x0), 50);  // the picture did move
}

// Every nail head of every joint, looked at from outside: black while the joint holds, red once it
// is overloaded; the bookcase with the overloaded bracket shows both.
TEST_F(DrawingTest, NailsInTheColourOfTheirCapacity) {
  Open("shelf2.dat");
  IdleTick();
  ASSERT_EQ(istat_struc, STATUS_JOINT_OVERLOAD);
  unsigned nred = 0, nblack = 0;
  for (unsigned ifix = 0; ifix < jrb.aFix.size(); ++ifix) {
    SCOPED_TRACE("joint " + std::to_string(ifix));
    double shear = 0, pull = 0;
    DisplayJointCapacity(ifix, shear, pull, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aNailJoint);
    const bool is_held = shear < 1 && pull < 1;
    const CCorpel_Ini& ini1 = jrb.aRI[jrb.aFix[ifix].irb1];
    const CVector3D dir = Rotation(ini1) * aFaceNormal[jrb.aFixDir[ifix].second];
    for (const CVector3D& h : jrb.aNailJoint[ifix].aPosHead) {
      const CVector3D outer = h + (0.05 * ini1.len[2]) * dir;
      Com::View::CCamera_2DH close_up;
      LookAt(close_up, outer, dir, 0.05, 1);
      const fixtures::CScreenshot shot = DrawAlone(close_up, [] {
        Draw(jrb, false, std::vector<unsigned>(), colorDef, CVector3D(0, 0, 1));
      });
      const CVector3D c = shot.At(shot.width / 2, shot.height / 2);
      EXPECT_TRUE(is_held ? IsBlack(c) : IsRed(c)) << c;
      (is_held ? nblack : nred) += 1;
    }
  }
  EXPECT_GT(nred, 0u);
  EXPECT_GT(nblack, 0u);
}

// In the current configuration the nails ride with the plank they enter.
TEST_F(DrawingTest, CurrentConfigurationCarriesTheNails) {
  Open("example0.dat");
  const unsigned ifix = 0;
  const CJoint_Fix& jf = jrb.aFix[ifix];
  const CCorpel_Ini& ini1 = jrb.aRI[jf.irb1];
  const CVector3D dir = Rotation(ini1) * aFaceNormal[jrb.aFixDir[ifix].second];
  const CVector3D outer = jrb.aNailJoint[ifix].aPosHead[0] + (0.05 * ini1.len[2]) * dir;
  const CVector3D shift(0, 0.03, 0);
  jrb.aRD[jf.irb1].disp = shift;
  Com::View::CCamera_2DH close_up;
  LookAt(close_up, outer + shift, dir, 0.1, 1);
  const auto draw_current = [] { Draw(jrb, true, std::vector<unsigned>(), colorDef, CVector3D(0, 0, 1)); };
  const fixtures::CScreenshot moved = DrawAlone(close_up, draw_current);
  EXPECT_TRUE(IsBlack(moved.At(moved.width / 2, moved.height / 2))) << moved.At(moved.width / 2, moved.height / 2);
  const fixtures::CScreenshot design = DrawAlone(close_up, [] {
    Draw(jrb, false, std::vector<unsigned>(), colorDef, CVector3D(0, 0, 1));
  });
  EXPECT_FALSE(IsBlack(design.At(design.width / 2, design.height / 2)));
}

// The flagged corners are marked in red in the design configuration only; the marks lie on the
// plank's mid-plane, seen through its translucent top.
TEST_F(DrawingTest, CornerMarksInTheDesignConfigurationOnly) {
  jrb = WeightOnAPlank();
  const CVector3D corner = jrb.aRI[0].GetInitialPosition(jrb.aFP[0].GetPosContactPoint(2, 0.4, 0.3, 0.012));
  ASSERT_TRUE(jrb.aFP[0].aCP[2].contact);
  Com::View::CCamera_2DH from_above;
  LookAt(from_above, corner, CVector3D(0, 1, 0), 0.1, 1);
  const fixtures::CScreenshot design = DrawAlone(from_above, [] {
    Draw(jrb, false, std::vector<unsigned>(), colorDef, CVector3D(0, 1, 0));
  });
  const fixtures::CScreenshot current = DrawAlone(from_above, [] {
    Draw(jrb, true, std::vector<unsigned>(), colorDef, CVector3D(0, 1, 0));
  });
  // Just inside the corner, so that the plank's wire frame does not cover the mark.
  const int x = design.width / 2 - 1, y = design.height / 2 - 1;
  const CVector3D marked = design.At(x, y), unmarked = current.At(x, y);
  EXPECT_GT(marked.x - marked.y, 60) << marked;
  EXPECT_LT(std::fabs(unmarked.x - unmarked.y), 10) << unmarked;
}

// A 100 N weight stands 0.065 m tall on its point, 0.05 m wide at its body, seen from the side.
TEST_F(DrawingTest, WeightGlyphSize) {
  jrb = WeightOnAPlank();
  const CVector3D p = jrb.aRI[0].GetInitialPosition(jrb.aExtForce[0].pos_local);
  Com::View::CCamera_2DH side;
  LookAt(side, p + CVector3D(0, 0.04, 0), CVector3D(0, 0, 1), 0.2, 1);
  const fixtures::CScreenshot shot = DrawAlone(side, [] {
    DrawExternalForce(jrb.aRI[0], jrb.aRD[0], jrb.aExtForce[0], false, CVector3D(0, 0, 1));
  });
  int xmin = shot.width, xmax = -1, ymin = shot.height, ymax = -1;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      if (shot.At(x, y).x > 128) continue;  // white background, dark glyph
      xmin = std::min(xmin, x), xmax = std::max(xmax, x);
      ymin = std::min(ymin, y), ymax = std::max(ymax, y);
    }
  }
  // Pixels per metre of the side view.
  const double ppm = shot.height / (2 * side.half_view_height * side.inv_scale);
  EXPECT_NEAR((ymax - ymin + 1) / ppm, 0.065, 2 / ppm);
  EXPECT_NEAR((xmax - xmin + 1) / ppm, 0.05, 2 / ppm);
  int x = 0, y = 0;
  PixelOf(side, p, shot.width, shot.height, x, y);
  EXPECT_NEAR(ymin, y, 1);  // standing on its point of application
}

// The floor from above: green between the grid lines of whole metres, greyer on them (the lines
// are smoothed, so their grey shares its pixels with the floor).
TEST_F(DrawingTest, FloorAndItsGrid) {
  Com::View::CCamera_2DH from_above;
  LookAt(from_above, CVector3D(0.5, 0, 0.5), CVector3D(0, 0.9, std::sqrt(1 - 0.81)), 2, 1);
  const fixtures::CScreenshot shot = DrawAlone(from_above, [] { DrawFloor(jrb.contact_prop, 0.6f, 0.8f, 0.6f); });
  Keep(shot, "floor");
  const CVector3D floor = ColourAt(shot, from_above, CVector3D(0.5, 0, 0.5));
  EXPECT_TRUE(IsGreen(floor)) << floor;
  const auto is_grey = [&floor](const CVector3D& c) { return c.y < floor.y - 30 && c.y - c.x < floor.y - floor.x - 20; };
  for (const CVector3D& on_line : {CVector3D(0, 0, 0.5), CVector3D(1, 0, 0.3), CVector3D(0.3, 0, 1)}) {
    int x = 0, y = 0;
    PixelOf(from_above, on_line, shot.width, shot.height, x, y);
    EXPECT_TRUE(NearPixel(shot, x, y, is_grey)) << on_line;
    EXPECT_FALSE(NearPixel(shot, x + 8, y + 8, is_grey)) << on_line;
  }
}

// The joint glyph: a sphere at the joint, magenta when highlighted and cyan otherwise.
TEST_F(DrawingTest, JointGlyphColours) {
  Open("example0.dat");
  const CJoint_Fix& jf = jrb.aFix[0];
  Com::View::CCamera_2DH close_up;
  LookAt(close_up, jf.pos_joint, CVector3D(-1, 0, 0), 0.2, 1);
  for (const bool is_highlight : {true, false}) {
    SCOPED_TRACE(is_highlight ? "highlighted" : "plain");
    const fixtures::CScreenshot shot = DrawAlone(close_up, [&] {
      DrawFixJoint(true, is_highlight, jrb.aFix[0], jrb.aJFixForce[0], jrb.aRI, jrb.aRD);
    });
    // Off the lines that run from the sphere's centre to the planks.
    const CVector3D c = shot.At(shot.width / 2 + 12, shot.height / 2 + 12);
    if (is_highlight) {
      EXPECT_TRUE(c.x > c.y + 60 && c.z > c.y + 60) << c;
    } else {
      EXPECT_TRUE(c.y > c.x + 60 && c.z > c.x + 60) << c;
    }
  }
}

// The floor forces of a plank pressed 2 mm into the floor, its corner 2 drawn 2 mm away from its
// anchor: the penalty force points up (magenta, 0.02 m for 20 N) and the friction spring towards
// the anchor (yellow, 0.02 m for 20 N).
TEST_F(DrawingTest, ContactForceLines) {
  jrb = WeightOnAPlank();
  jrb.aRD[0].disp = CVector3D(0, -0.002, 0);
  for (unsigned ic = 0; ic < 4; ++ic) {  // springs at rest but one
    jrb.aFP[0].aCP[ic].anchor = GetCurrentPosition(jrb.aFP[0].GetPosContactPoint(ic, 0.4, 0.3, 0.012), jrb.aRI[0], jrb.aRD[0]);
  }
  const CVector3D corner = jrb.aFP[0].aCP[2].anchor;
  jrb.aFP[0].aCP[2].anchor = corner + CVector3D(0.002, 0, 0);
  Com::View::CCamera_2DH front;
  LookAt(front, corner, CVector3D(0, 0, 1), 0.1, 1);
  const fixtures::CScreenshot shot = DrawAlone(front, [] {
    glDisable(GL_LIGHTING);
    glLineWidth(3);
    glBegin(GL_LINES);
    DrawContactForce(jrb.aRI[0], jrb.aRD[0], jrb.aFP[0], jrb.contact_prop);
    glEnd();
  });
  const auto is_magenta = [](const CVector3D& c) { return c.x > 200 && c.z > 200 && c.y < 60; };
  const auto is_yellow = [](const CVector3D& c) { return c.x > 200 && c.y > 200 && c.z < 60; };
  int x = 0, y = 0;
  PixelOf(front, corner + CVector3D(0, 0.015, 0), shot.width, shot.height, x, y);
  EXPECT_TRUE(NearPixel(shot, x, y, is_magenta)) << shot.At(x, y);
  PixelOf(front, corner + CVector3D(0, 0.025, 0), shot.width, shot.height, x, y);
  EXPECT_FALSE(NearPixel(shot, x, y, is_magenta)) << shot.At(x, y);
  PixelOf(front, corner + CVector3D(0.015, 0, 0), shot.width, shot.height, x, y);
  EXPECT_TRUE(NearPixel(shot, x, y, is_yellow)) << shot.At(x, y);
  PixelOf(front, corner + CVector3D(0.025, 0, 0), shot.width, shot.height, x, y);
  EXPECT_FALSE(NearPixel(shot, x, y, is_yellow)) << shot.At(x, y);
}

// An empty model draws nothing, and neither does a weight without a force (it has no direction).
TEST_F(DrawingTest, NothingToDraw) {
  CJointedRigidBody design = WeightOnAPlank();
  design.aExtForce[0].force = CVector3D(0, 0, 0);
  Com::View::CCamera_2DH camera;
  LookAt(camera, CVector3D(0, 0, 0), CVector3D(0, 0.6, 0.8), 0.5, 1);
  const auto white_everywhere = [](const fixtures::CScreenshot& shot) {
    for (std::size_t i = 0; i < shot.rgb.size(); ++i) {
      if (shot.rgb[i] != 255) return false;
    }
    return true;
  };
  EXPECT_TRUE(white_everywhere(DrawAlone(camera, [] {
    Draw(CJointedRigidBody(), false, std::vector<unsigned>(1, 0), colorDef, CVector3D(0, 0.6, 0.8));
  })));
  EXPECT_TRUE(white_everywhere(DrawAlone(camera, [&design] {
    DrawExternalForce(design.aRI[0], design.aRD[0], design.aExtForce[0], false, CVector3D(0, 0.6, 0.8));
  })));
}
