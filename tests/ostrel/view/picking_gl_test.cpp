#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "ostrel/picking.h"
#include "view/gl_window.h"

using Com::CBoundingBox3D;
using Com::CVector3D;
using Com::View::CCamera_2DH;
using Com::View::SSelectedObject;

namespace {

// Front view of the box ±1 in a 64-pixel square window: half height 1.5, depth range ±6, so a
// square at z has window depth (1 − z / 6) / 2.
class PickingGl : public gl_test::GlWindowTest {
protected:
  void SetUp() override {
    GlWindowTest::SetUp();
    camera_.Fit(CBoundingBox3D(-1, 1, -1, 1, -1, 1));
  }
  // A square of half size s around (cx, cy) at height z with the given names.
  static void Square(double cx, double cy, double z, double s, const std::vector<unsigned>& names) {
    for (unsigned n : names) glPushName(n);
    glBegin(GL_QUADS);
    glVertex3d(cx - s, cy - s, z);
    glVertex3d(cx + s, cy - s, z);
    glVertex3d(cx + s, cy + s, z);
    glVertex3d(cx - s, cy + s, z);
    glEnd();
    for (std::size_t i = 0; i < names.size(); ++i) glPopName();
  }

  CCamera_2DH camera_;
  std::array<unsigned, 256> buffer_{};
};

}  // namespace

TEST_F(PickingGl, HitsComeBackNearestFirstWithThePointUnderTheCursor) {
  // The picked points are unprojected with the caller's projection, which is the camera's.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  Com::View::SetProjectionTransform(camera_);
  glMatrixMode(GL_MODELVIEW);
  std::array<double, 16> proj_before;
  glGetDoublev(GL_PROJECTION_MATRIX, proj_before.data());

  // Cursor at pixel (40, 20), y downwards: window (40, 44), world (0.375, 0.5625).
  Com::View::PickPre(static_cast<unsigned>(buffer_.size()), buffer_.data(), 40, 20, 3, 3, camera_);
  Square(0, 0, -2.4, 1, {1, 10, 100});   // window depth 0.7, drawn first
  Square(0, 0, 3.6, 1, {2, 20, 200});    // window depth 0.2
  Square(-1, -1, 0, 0.1, {3, 30, 300});  // away from the cursor
  const std::vector<SSelectedObject> hits = Com::View::PickPost(buffer_.data(), 40, 20, camera_);

  ASSERT_EQ(hits.size(), 2u);
  const struct {
    int names[3];
    double z;
  } expected[] = {{{2, 20, 200}, 3.6}, {{1, 10, 100}, -2.4}};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(hits[i].nname, 3);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(hits[i].name[k], expected[i].names[k]);
    EXPECT_EQ(hits[i].name[3], -1);
    EXPECT_NEAR(hits[i].picked_pos.x, 0.375, 1e-6);
    EXPECT_NEAR(hits[i].picked_pos.y, 0.5625, 1e-6);
    EXPECT_NEAR(hits[i].picked_pos.z, expected[i].z, 1e-5);  // depth in single precision
  }
  GLint mode = 0;
  glGetIntegerv(GL_RENDER_MODE, &mode);
  EXPECT_EQ(mode, GL_RENDER);
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
  std::array<double, 16> proj_after;
  glGetDoublev(GL_PROJECTION_MATRIX, proj_after.data());
  EXPECT_EQ(proj_after, proj_before);
}

TEST_F(PickingGl, NoHitOrAnOverflowGivesNothing) {
  Com::View::PickPre(static_cast<unsigned>(buffer_.size()), buffer_.data(), 5, 5, 2, 2, camera_);
  Square(0.5, 0.5, 0, 0.2, {1, 2, 3});
  EXPECT_TRUE(Com::View::PickPost(buffer_.data(), 5, 5, camera_).empty());

  // One hit needs 3 + 3 entries.
  Com::View::PickPre(5, buffer_.data(), 32, 32, 2, 2, camera_);
  Square(0, 0, 0, 0.5, {1, 2, 3});
  EXPECT_TRUE(Com::View::PickPost(buffer_.data(), 32, 32, camera_).empty());
}

TEST_F(PickingGl, LongNameStacksKeepTheirFirstNames) {
  const struct {
    std::vector<unsigned> names;
    std::array<int, 3> kept;
  } cases[] = {
      {{7, 8, 9, 10, 11, 12}, {7, 8, 9}},
      {{4, 3, 2, 1}, {4, 3, 2}},
      {{5}, {5, -1, -1}},
      {{}, {-1, -1, -1}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.names.size());
    Com::View::PickPre(static_cast<unsigned>(buffer_.size()), buffer_.data(), 32, 32, 2, 2, camera_);
    Square(0, 0, 0, 0.5, k.names);
    const std::vector<SSelectedObject> hits = Com::View::PickPost(buffer_.data(), 32, 32, camera_);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].nname, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(hits[0].name[i], k.kept[i]) << i;
    EXPECT_EQ(hits[0].name[3], -1);
  }
}
