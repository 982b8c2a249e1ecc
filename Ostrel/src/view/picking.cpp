/*
 * Finds the objects drawn under a small window region, using OpenGL selection mode. PickPre enters
 * selection with the view narrowed to the region, the caller draws with names loaded, and PickPost
 * returns to rendering and turns the hit records into a list, nearest first. The calls must come
 * in pairs: PickPost pops the projection that PickPre pushed and reads back the model-view matrix
 * it left.
 */
#include "ostrel/picking.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <utility>

namespace Com {
namespace View {

void PickPre(unsigned int size_buffer, unsigned int* select_buffer, unsigned int x, unsigned int y,
             unsigned int w, unsigned int h, const Com::View::CCamera& camera) {
  glSelectBuffer(static_cast<GLsizei>(size_buffer), select_buffer);
  glRenderMode(GL_SELECT);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glInitNames();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluPickMatrix(x, viewport[3] - static_cast<GLdouble>(y), w, h, viewport);
  SetProjectionTransform(camera);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  SetModelViewTransform(camera);
}

std::vector<SSelectedObject> PickPost(unsigned int* select_buffer, unsigned int x, unsigned int y,
                                      const Com::View::CCamera&) {
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  const GLint nhit = glRenderMode(GL_RENDER);
  std::vector<SSelectedObject> selected;
  // A negative count means the select buffer overflowed. It counts as no hit, and the projection
  // is already restored by now.
  if (nhit <= 0) return selected;

  // Hit records: name count, minimum and maximum depth, then the names.
  std::vector<SPickedObject> hits(static_cast<std::size_t>(nhit));
  const unsigned int* p = select_buffer;
  // Raw depths span 0 to 2^32 − 1, so this unit maps them to 0 to 2, and the factor 0.5 at the
  // unprojection gives window depth 0 to 1: 2147483648 becomes 1.0, then 0.5.
  const float depth_unit = 1.0f / 2147483648.0f;
  for (SPickedObject& hit : hits) {
    const unsigned int nname = *p++;
    hit.nname = static_cast<int>(nname);
    hit.min_depth = static_cast<float>(*p++) * depth_unit;
    hit.max_depth = static_cast<float>(*p++) * depth_unit;
    // p must pass over the names beyond the fourth too, or the next record would be read from the
    // wrong place.
    for (unsigned int i = 0; i < nname; ++i, ++p) {
      if (i < 4) hit.name[i] = static_cast<int>(*p);
    }
  }
  for (std::size_t i = 0; i < hits.size(); ++i) {
    for (std::size_t j = i + 1; j < hits.size(); ++j) {
      if (hits[j].min_depth < hits[i].min_depth) std::swap(hits[i], hits[j]);
    }
  }

  GLint viewport[4];
  GLdouble model[16], proj[16];
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, proj);
  for (const SPickedObject& hit : hits) {
    SSelectedObject s;
    for (int i = 0; i < 3; ++i) s.name[i] = hit.name[i];
    double ox = 0, oy = 0, oz = 0;
    if (gluUnProject(x, viewport[3] - static_cast<GLdouble>(y), 0.5 * hit.min_depth, model, proj, viewport, &ox, &oy,
                     &oz) == GL_TRUE) {
      s.picked_pos = Com::CVector3D(ox, oy, oz);
    }
    selected.push_back(s);
  }
  return selected;
}

}  // namespace View
}  // namespace Com
