/*
 * Compares the camera's projection and model-view matrices with ones built by plain OpenGL and GLU
 * calls from the same camera fields. Both sides pass through the same matrix stack and are read
 * back as 16 doubles. Nothing is drawn, so the comparison covers the numbers alone.
 */
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/camera_fixtures.h"
#include "ostrel/camera.h"
#include "view/gl_window.h"

using Com::CBoundingBox3D;
using Com::View::CCamera_2DH;

namespace {

class CameraGl : public gl_test::GlWindowTest {
protected:
  // The current matrix of the mode after loading the identity and running load().
  template <class F>
  static void Matrix(GLenum mode, F load, double m[16]) {
    glMatrixMode(mode);
    // load() multiplies onto the identity, so what is read back is its own product; the identity
    // is put back afterwards so that nothing carries over into the next call.
    glLoadIdentity();
    load();
    glGetDoublev(mode == GL_PROJECTION ? GL_PROJECTION_MATRIX : GL_MODELVIEW_MATRIX, m);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
  }
};

void ExpectMatricesNear(const double a[16], const double b[16]) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], 1e-6 * (1 + std::fabs(b[i]))) << "entry " << i;
}

}  // namespace

// The camera's transforms are the orthographic box, the perspective and the translate-rotate-
// translate sequence that OpenGL's own calls build.
TEST_F(CameraGl, TransformsEqualOpenGlsOwnCalls) {
  struct Case {
    const char* name;
    bool pers;
    int rot_mode;
    double theta, phi, pan_x, pan_y, scale, aspect;
  };
  const Case cases[] = {
      {"orthographic front view", false, 2, 0, 0, 0, 0, 1, 1},
      {"orthographic, turned, panned, zoomed", false, 1, 0.52, 0.35, 0.3, -0.2, 2.5, 1.5},
      {"orthographic, wide window", false, 2, -1.3, 1.1, -0.4, 0.1, 0.3, 3},
      {"perspective", true, 1, 0.7, -0.4, 0.2, 0.2, 1.7, 0.8},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CCamera_2DH c =
        fixtures::MakeCamera(k.rot_mode, k.theta, k.phi, k.aspect, CBoundingBox3D(1, 2, -1, 3, 0, 0.5), k.scale, k.pan_x,
                             k.pan_y);
    c.SetIsPers(k.pers);

    double ours[16], theirs[16];
    Matrix(GL_PROJECTION, [&] { Com::View::SetProjectionTransform(c); }, ours);
    Matrix(GL_PROJECTION, [&] {
      if (c.is_pers) {
        // fov_y is in radians and gluPerspective takes degrees.
        gluPerspective(180 * c.fov_y / 3.1415926, c.win_aspect, 0.001, 2 * c.dist + 20 * c.obj_d + 100);
      } else {
        // Half the visible height and half the visible width. The depth range grows with them: a =
        // 1 and b = 1 give -4 to 4.
        const double a = c.inv_scale * c.half_view_height, b = a * c.win_aspect;
        glOrtho(-b, b, -a, a, -2 * (a + b), 2 * (a + b));
      }
    }, theirs);
    ExpectMatricesNear(ours, theirs);

    Matrix(GL_MODELVIEW, [&] { Com::View::SetModelViewTransform(c); }, ours);
    Matrix(GL_MODELVIEW, [&] {
      if (c.is_pers) {
        glTranslated(0, 0, -c.dist);
      } else {
        glTranslated(c.half_view_height * c.pan_x * c.win_aspect, c.half_view_height * c.pan_y, 0);
      }
      double r[9], m[16] = {0};
      c.RotMatrix33(r);
      for (int i = 0; i < 3; ++i) {
        // r is stored by rows and OpenGL reads matrices by columns, so row 0, column 1 goes from
        // r[1] to m[4].
        for (int j = 0; j < 3; ++j) m[4 * j + i] = r[3 * i + j];
      }
      m[15] = 1;
      glMultMatrixd(m);
      // OpenGL applies the last call to a vertex first: the object's centre moves to the origin,
      // then the object is turned, then shifted into view.
      glTranslated(-c.obj_center.x, -c.obj_center.y, -c.obj_center.z);
    }, theirs);
    ExpectMatricesNear(ours, theirs);
  }
}
