#include "app/keyboard.h"

#include <GL/freeglut.h>

#include <cstdlib>

#include "app/app_state.h"

void myGlutKeyboard(unsigned char key, int /*x*/, int /*y*/) {
  switch (key) {
    case 'q':
    case 'Q':
      std::exit(0);
    default:
      break;
  }
}

double WindowAspect(int w, int h) { return static_cast<double>(w) / (h < 1 ? 1 : h); }

void myGlutResize(int w, int h) {
  const int iwin = glutGetWindow();
  Com::View::CCamera* camera = nullptr;
  if (iwin == iwin_des) camera = &camera_des;
  if (iwin == iwin_sim) camera = &camera_sim;
  if (camera != nullptr) {
    camera->win_aspect = WindowAspect(w, h);
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    Com::View::SetProjectionTransform(*camera);
  }
  glutPostRedisplay();
}
