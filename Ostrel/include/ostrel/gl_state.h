// Scoped OpenGL state for drawing code: what a routine changes comes back at the end of its scope.
#ifndef OSTREL_GL_STATE_H
#define OSTREL_GL_STATE_H

#include <GL/gl.h>

namespace Com {
namespace View {

// Turns lighting off for a drawing routine that sets plain colours, and back on if it was on.
class CLightingOff {
public:
  CLightingOff() : was_on_(glIsEnabled(GL_LIGHTING) == GL_TRUE) { glDisable(GL_LIGHTING); }
  ~CLightingOff() {
    if (was_on_) glEnable(GL_LIGHTING);
  }
  CLightingOff(const CLightingOff&) = delete;
  CLightingOff& operator=(const CLightingOff&) = delete;

private:
  bool was_on_;
};

// Byte-aligned pixel rows for packing and unpacking (RGB rows of odd width are not 4-aligned);
// the caller's pixel-store state comes back at the end of the scope.
class CPixelRowsByteAligned {
public:
  CPixelRowsByteAligned() {
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
  }
  ~CPixelRowsByteAligned() { glPopClientAttrib(); }
  CPixelRowsByteAligned(const CPixelRowsByteAligned&) = delete;
  CPixelRowsByteAligned& operator=(const CPixelRowsByteAligned&) = delete;
};

// Identity projection and model-view matrices for drawing in normalised device coordinates; both
// matrices come back at the end of the scope, with the model-view mode current.
class CScreenSpace {
public:
  CScreenSpace() {
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
  }
  ~CScreenSpace() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
  }
  CScreenSpace(const CScreenSpace&) = delete;
  CScreenSpace& operator=(const CScreenSpace&) = delete;
};

}  // namespace View
}  // namespace Com

#endif
