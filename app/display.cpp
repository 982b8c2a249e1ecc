#include "app/display.h"

#include <GL/freeglut.h>

#include <cstdio>
#include <vector>

#include "app/app_state.h"
#include "app/gl_drawer_furniture.h"
#include "ostrel/matrix3d.h"

namespace {

const float kPickedColor[4] = {1, 0.6f, 0.6f, 0.9f};

// Direction towards the viewer, world frame: the third row of the view rotation.
Com::CVector3D ViewDirection(const Com::View::CCamera& camera) {
  double r[9];
  camera.RotMatrix33(r);
  return Com::CVector3D(r[6], r[7], r[8]);
}

bool IsPlank(int irb) { return irb >= 0 && irb < static_cast<int>(jrb.aRI.size()); }

// Planks shown picked in edit mode: the picked plank (even when there is none), then the planks of
// the edited mode's slots up to the first that names none.
std::vector<unsigned int> EditHighlight() {
  std::vector<unsigned int> list(1, static_cast<unsigned int>(ind_picked_obj));
  for (const int irb : {desModeBound.iplank0, desModeBound.iplank1, desModeBound.iplank2}) {
    if (!IsPlank(irb)) break;
    list.push_back(static_cast<unsigned int>(irb));
  }
  return list;
}

void DrawDesignWindow() {
  const Com::CVector3D dir_view = ViewDirection(camera_des);
  Com::View::SetModelViewTransform(camera_des);
  ShowBackGround();
  const CContactProp& floor = jrb.contact_prop;
  const bool is_corner_below = imode_system == SYSTEM_ADD && nPosAddPlank == 2 &&
                               Com::Dot(pos2_addplank - floor.floor_pos, floor.floor_normal) < 0;
  if (is_corner_below) {
    DrawFloor(floor, 0.8f, 0.6f, 0.6f);
  } else {
    DrawFloor(floor, 0.6f, 0.8f, 0.6f);
  }
  const std::vector<unsigned int> picked(1, static_cast<unsigned int>(ind_picked_obj));
  switch (imode_system) {
    case SYSTEM_EDIT:
      Draw(jrb, false, EditHighlight(), kPickedColor, dir_view);
      break;
    case SYSTEM_OPTIMIZE:
      Draw(jrb, false, std::vector<unsigned int>(), kPickedColor, dir_view);
      break;
    case SYSTEM_ADD:
    case SYSTEM_DELETE:
    case SYSTEM_WEIGHT:
      Draw(jrb, false, picked, kPickedColor, dir_view);
      break;
    default:  // a menu button is held down: no model
      break;
  }
  // Texturing starts enabled for the banner; the model of the next frame is drawn without it.
  glDisable(GL_BLEND);
  glEnable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
}

void DrawSimulationWindow() {
  const Com::CVector3D dir_view = ViewDirection(camera_sim);
  Com::View::SetModelViewTransform(camera_sim);
  ShowBackGround();
  DrawFloor(jrb.contact_prop, 0.6f, 0.8f, 0.6f);
  Draw(jrb, true, std::vector<unsigned int>(1, static_cast<unsigned int>(ind_picked_obj)), kPickedColor, dir_view);
  ShowFPS();
}

}  // namespace

void myGlutDisplay() {
  DrawWindow();
  glutSwapBuffers();
}

void DrawWindow() {
  glClearColor(1, 1, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
  glEnable(GL_POLYGON_OFFSET_FILL);
  glPolygonOffset(1.1f, 4.0f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  const int iwin = glutGetWindow();
  if (iwin == iwin_des) {
    DrawDesignWindow();
  } else if (iwin == iwin_sim) {
    DrawSimulationWindow();
  }
}

void ShowBackGround() {
  const bool is_lighting = glIsEnabled(GL_LIGHTING);
  const bool is_texture = glIsEnabled(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  glDisable(GL_DEPTH_TEST);
  glBegin(GL_QUADS);
  glColor3d(0.2, 0.7, 0.7);
  glVertex3d(-1, -1, 0);
  glVertex3d(1, -1, 0);
  glColor3d(1, 1, 1);
  glVertex3d(1, 1, 0);
  glVertex3d(-1, 1, 0);
  glEnd();
  glEnable(GL_DEPTH_TEST);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  if (is_texture) glEnable(GL_TEXTURE_2D);
  if (is_lighting) glEnable(GL_LIGHTING);
}

void FormatFrameRate(char* buf, std::size_t size, int frames, int elapsed_ms) {
  if (size == 0) return;
  std::snprintf(buf, size, "FPS:%4.2f", frames * 1000.0 / elapsed_ms);
}

void ShowFPS() {
  static int timebase = 0;
  static int frame = 0;
  static char s_fps[32] = "";
  const bool is_lighting = glIsEnabled(GL_LIGHTING);
  const bool is_texture = glIsEnabled(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  ++frame;
  const int t = glutGet(GLUT_ELAPSED_TIME);
  if (t - timebase > 500) {
    FormatFrameRate(s_fps, sizeof(s_fps), frame, t - timebase);
    timebase = t;
    frame = 0;
  }
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  const int w = viewport[2], h = viewport[3];
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  glLoadIdentity();
  gluOrtho2D(0, w, 0, h);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glScalef(1, -1, 1);
  glTranslatef(0, -static_cast<float>(h), 0);
  glColor3d(1, 0, 0);
  RenderBitmapString(10, 15, GLUT_BITMAP_8_BY_13, "Ostrel demo");
  glColor3d(0, 0, 1);
  RenderBitmapString(120, 15, GLUT_BITMAP_8_BY_13, "Press \"space\" key!");
  glColor3d(0, 0, 0);
  RenderBitmapString(10, 30, GLUT_BITMAP_8_BY_13, s_fps);
  glEnable(GL_DEPTH_TEST);
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  if (is_texture) glEnable(GL_TEXTURE_2D);
  if (is_lighting) glEnable(GL_LIGHTING);
}

void RenderBitmapString(float x, float y, float z, void* font, const char* text) {
  glRasterPos3f(x, y, z);
  for (const char* c = text; *c != '\0'; ++c) glutBitmapCharacter(font, *c);
}

void RenderBitmapString(float x, float y, void* font, const char* text) {
  glRasterPos2f(x, y);
  for (const char* c = text; *c != '\0'; ++c) glutBitmapCharacter(font, *c);
}
