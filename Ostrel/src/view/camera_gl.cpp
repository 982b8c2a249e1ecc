/*
 * Multiplies camera matrices onto the current OpenGL matrix, so callers choose the matrix mode and
 * starting matrix beforehand.
 */
#include <GL/gl.h>

#include "ostrel/camera.h"

namespace Com {
namespace View {

void SetModelViewTransform(const CCamera& camera) {
  double m[16];
  GetModelViewMatrix(camera, m);
  glMultMatrixd(m);
}

void SetProjectionTransform(const CCamera& camera) {
  double m[16];
  GetProjectionMatrix(camera, m);
  glMultMatrixd(m);
}

}  // namespace View
}  // namespace Com
