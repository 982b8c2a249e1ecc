/*
 * Draws the tool's three windows with fixed-function OpenGL. DrawWindow clears the current GLUT
 * window, sets the shared state and hands over to the routine for that window; myGlutDisplay adds
 * the buffer swap. The Design window draws the scene in world coordinates first, then the menus
 * and the banner over it in screen coordinates. The helpers share the GL state and do not all
 * restore it, so the order of the calls matters, above all for blending and lighting. What is
 * drawn comes from the global application state.
 */
#include "app/display.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/app_state.h"
#include "app/display_layout.h"
#include "app/gl_drawer_furniture.h"
#include "app/mode_glyphs.h"
#include "guidance/nail_bound_furniture.h"
#include "ostrel/gl_state.h"
#include "ostrel/matrix3d.h"

namespace {

using Com::CVector3D;

const float kPickedColor[4] = {1, 0.6f, 0.6f, 0.9f};
const float kPreviewColor[4] = {0.7f, 0.7f, 1, 0.9f};
const float kThumbnailColor[4] = {0.6f, 0.6f, 1, 0.9f};

// Direction towards the viewer, world frame: the third row of the view rotation.
CVector3D ViewDirection(const Com::View::CCamera& camera) {
  double r[9];
  camera.RotMatrix33(r);
  return CVector3D(r[6], r[7], r[8]);
}

// Half the visible height of the Design camera, world units: the size the glyphs scale with.
double ViewSize() { return camera_des.half_view_height * camera_des.inv_scale; }

bool IsPlank(int irb) { return irb >= 0 && irb < static_cast<int>(jrb.aRI.size()); }

int ViewportHeight() {
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  return viewport[3];
}

// Planks shown picked in edit mode: the picked plank (even when there is none), then the planks of
// the edited mode's slots up to the first that names none.
std::vector<unsigned int> EditHighlight() {
  // A negative pick wraps to a huge unsigned value, so the list still has its first entry but
  // names no plank by it.
  std::vector<unsigned int> list(1, static_cast<unsigned int>(ind_picked_obj));
  for (const int irb : {desModeBound.iplank0, desModeBound.iplank1, desModeBound.iplank2}) {
    if (!IsPlank(irb)) break;
    list.push_back(static_cast<unsigned int>(irb));
  }
  return list;
}

using Com::View::CScreenSpace;

void ScreenQuad(double x0, double y0, double x1, double y1) {
  glBegin(GL_QUADS);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
}

// The cells of a menu strip between its window edge y_edge and its inner edge y_inner, each in
// colour(i) with its black label at label_y, then blending on and black separators between the
// cells; screen coordinates.
template <unsigned N, class F>
void DrawStrip(const CMenuCell (&cells)[N], double y_edge, double y_inner, double label_y, F colour) {
  for (unsigned i = 0; i < N; ++i) {
    const CMenuCell& cell = cells[i];
    glColor3fv(colour(i));
    // The minimum and maximum let one routine serve both strips: the bottom one has its window
    // edge below its inner edge, the top one above it.
    ScreenQuad(cell.x_min, std::min(y_edge, y_inner), cell.x_max, std::max(y_edge, y_inner));
    glColor3d(0, 0, 0);
    RenderBitmapString(static_cast<float>(cell.x_label), static_cast<float>(label_y), GLUT_BITMAP_HELVETICA_18,
                       cell.label);
  }
  // Blending stays on after the strip. The banner, drawn later in the same frame, needs it for the
  // opacities keyed into its texture.
  glEnable(GL_BLEND);
  glLineWidth(2);
  glColor3d(0, 0, 0);
  glBegin(GL_LINES);
  // Starting at 1 puts a line at the left side of each cell but the first, so N cells get N − 1
  // separators.
  for (unsigned i = 1; i < N; ++i) {
    glVertex3d(cells[i].x_min, y_edge, -0.2);
    glVertex3d(cells[i].x_min, y_inner, -0.2);
  }
  glEnd();
}

// The handles of the picked plank, or the valid ranges of an adopted mode's slots, in edit mode.
void DrawEditGlyphs(int p, double a) {
  const bool is_sound = istat_struc == STATUS_SOUND;
  // An adopted mode can move several planks, so each slot shows its own handle and weight with the
  // common range tmin to tmax. The handles of the picked plank are then left out, even when
  // feedback is off.
  if (IsAdoptedMode()) {
    if (imode_userstudy == FEEDBACK_NONE) return;
    for (int s = 0; s < 3; ++s) {
      const CModeSlot slot = GetModeSlot(desModeBound, s);
      if (!IsPlank(slot.iplank)) break;
      const unsigned q = static_cast<unsigned>(slot.iplank);
      DrawRigidBody_Ini_BoundMode(q, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP[q], SlotHandle(slot), slot.weight, tmode,
                                  desModeBound.tmin, desModeBound.tmax, a, is_sound);
    }
    return;
  }
  if (IsPlank(p)) {
    const unsigned irb = static_cast<unsigned>(p);
    // The range in desModeBound belongs to iplank0, so it is shown only while a handle of that
    // very plank is being dragged. Otherwise the plain handles appear, as they do when feedback is
    // off.
    const bool is_dragging = is_button_pressed && rigid_edit_mode >= 0 && p == desModeBound.iplank0;
    if (imode_userstudy != FEEDBACK_NONE && is_dragging) {
      DrawRigidBody_Ini_BoundMode(irb, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP[irb], rigid_edit_mode, 1, tmode,
                                  desModeBound.tmin, desModeBound.tmax, a, is_sound);
    } else {
      DrawRigidBody_Ini_Mode(irb, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP[irb], rigid_edit_mode, a);
    }
  }
}

// A ring under every weight, the grabbed one of the picked plank in magenta, and the weights of
// the picked plank labelled in kilograms.
void DrawWeightRings(int p) {
  glDisable(GL_LIGHTING);
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) {
    // A weight whose plank index is out of range is skipped before the index is used.
    if (ef.irb >= jrb.aRI.size()) continue;
    const CCorpel_Ini& ini = jrb.aRI[ef.irb];
    const CVector3D P = ini.GetInitialPosition(ef.pos_local);
    const CVector3D z = ini.GetInitialRotMatrix() * CVector3D(0, 0, 1);
    // The radius grows with the force: 100 gives a ring of radius 0.1, and 300 one of 0.3.
    const double r = 0.001 * ef.force.Length();
    CVector3D u = Com::Cross(CVector3D(0, 1, 0), z);
    // The vectors u and w span the plank's plane. When z is parallel to world y the first cross
    // product vanishes and could not be normalized, so world x takes its place.
    if (u.Length() < 1.0e-10) u = Com::Cross(CVector3D(1, 0, 0), z);
    u.SetNormalizedVector();
    const CVector3D w = Com::Cross(z, u);
    // Puts the ring on the face the force presses on. For a flat plank with z = (0, −1, 0) and a
    // force of (0, −100, 0) the dot product is 100, so side is −1 and the ring moves along −z,
    // which is up.
    const double side = Com::Dot(z, ef.force) < 0 ? 1 : -1;
    glLineWidth(3);
    if (static_cast<int>(ef.irb) == p && rigid_edit_mode == WEIGHT_RING) {
      glColor3d(1, 0, 1);
    } else {
      glColor3d(0, 0, 0);
    }
    glBegin(GL_LINE_LOOP);
    for (int k = 0; k < 32; ++k) {
      // The step is 2·3.1415/32, so 32 points go once round and the line loop closes the ring.
      const double alpha = k * 0.19634375;
      const CVector3D q = P + (0.6 * side * ini.len[2]) * z + r * (std::cos(alpha) * w + std::sin(alpha) * u);
      glVertex3d(q.x, q.y, q.z);
    }
    glEnd();
  }
  // Without the depth test the labels stay readable where a plank would cover them.
  glDisable(GL_DEPTH_TEST);
  glColor3d(1, 0, 0);
  for (const CExternalForceOnRigidBody& ef : jrb.aExtForce) {
    if (static_cast<int>(ef.irb) != p || ef.irb >= jrb.aRI.size()) continue;
    const CVector3D P = jrb.aRI[ef.irb].GetInitialPosition(ef.pos_local);
    RenderBitmapString(static_cast<float>(P.x), static_cast<float>(P.y), static_cast<float>(P.z),
                       GLUT_BITMAP_HELVETICA_18, LoadLabel(ef.force).c_str());
  }
  glEnable(GL_DEPTH_TEST);
  glEnable(GL_LIGHTING);
}

// The corners placed so far of the plank being added, and its outline once three are placed.
void DrawAddedPlank() {
  // At a count of 1 both pos0 and pos1 are drawn, and at 2 pos2 as well, so the point after the
  // last counted one must already hold a position. Other counts draw nothing.
  if (nPosAddPlank != 1 && nPosAddPlank != 2) return;
  glPointSize(5);
  glBegin(GL_POINTS);
  glColor3d(1, 0, 0);
  glVertex3d(pos0_addplank.x, pos0_addplank.y, pos0_addplank.z);
  glColor3d(0, 1, 0);
  glVertex3d(pos1_addplank.x, pos1_addplank.y, pos1_addplank.z);
  if (nPosAddPlank == 2) {
    glColor3d(0, 0, 1);
    glVertex3d(pos2_addplank.x, pos2_addplank.y, pos2_addplank.z);
  }
  glEnd();
  glLineWidth(3);
  glColor3d(0, 0, 0);
  glBegin(GL_LINES);
  glVertex3d(pos0_addplank.x, pos0_addplank.y, pos0_addplank.z);
  glVertex3d(pos1_addplank.x, pos1_addplank.y, pos1_addplank.z);
  glEnd();
  if (nPosAddPlank != 2) return;
  // The fourth corner completes a parallelogram: corners (0, 0), (1, 0) and (1, 2) give (0, 2).
  const CVector3D p3 = pos0_addplank + (pos2_addplank - pos1_addplank);
  glBegin(GL_LINE_LOOP);
  glVertex3d(pos0_addplank.x, pos0_addplank.y, pos0_addplank.z);
  glVertex3d(pos1_addplank.x, pos1_addplank.y, pos1_addplank.z);
  glVertex3d(pos2_addplank.x, pos2_addplank.y, pos2_addplank.z);
  glVertex3d(p3.x, p3.y, p3.z);
  glEnd();
}

// The status banner: band m of the banner texture in a quad at the top left, its top edge at T.
void DrawBanner(double T, unsigned m) {
  // Texture rows run bottom-up, so the larger coordinate t0 belongs to the top edge. Band 1 runs
  // from t1 = 0.6775 to t0 = 0.83375.
  const double t0 = 0.99 - m * 0.15625, t1 = t0 - 0.15625;
  // The height is 0.15625 of the quad's width of 1.5, the same fraction that a band takes of the
  // texture's height.
  const double bottom = T - 0.234375;
  glDisable(GL_LIGHTING);
  glEnable(GL_TEXTURE_2D);
  glBindTexture(GL_TEXTURE_2D, m_texName);
  glDisable(GL_DEPTH_TEST);
  const CScreenSpace screen;
  // White leaves the texel colours unchanged when the texture is modulated by the current colour,
  // which is OpenGL's default.
  glColor3d(1, 1, 1);
  glBegin(GL_QUADS);
  glTexCoord2d(0, t1);
  glVertex2d(-1, bottom);
  glTexCoord2d(0.99, t1);
  glVertex2d(0.5, bottom);
  glTexCoord2d(0.99, t0);
  glVertex2d(0.5, T);
  glTexCoord2d(0, t0);
  glVertex2d(-1, T);
  glEnd();
}

// A red curved band around the centre of mass in the plane of the floor-contact moment and the
// floor normal, showing the sense in which that moment turns the design.
void DrawToppleArrow() {
  CVector3D c, M;
  if (!GetToppleMoment(jrb, c, M)) return;
  glDisable(GL_LIGHTING);
  const CVector3D& n = jrb.contact_prop.floor_normal;
  M.SetNormalizedVector();
  const CVector3D b = Com::Cross(M, n);
  // The distance h is signed: with the normal pointing up and the centre of mass above the floor
  // it is negative, and so is R. At a height of 0.5, R is −0.9 and the band starts at c + 0.9·n,
  // above the centre.
  const double h = Com::Dot(jrb.contact_prop.floor_pos - c, n);
  const double R = 1.8 * h;
  const CVector3D w = (0.2 * h) * M;
  const auto A = [&](double beta) { return c + (R * std::sin(beta)) * b - (R * std::cos(beta)) * n; };
  glColor3d(1, 0, 0);
  glBegin(GL_QUADS);
  for (int j = 0; j < 32; ++j) {
    // The 32 steps of 0.0490625 add up to 1.57, about a quarter turn, which is where the arrow
    // head takes over.
    const CVector3D a0 = A(j * 0.0490625), a1 = A((j + 1) * 0.0490625);
    for (const CVector3D& q : {a0 - w, a0 + w, a1 + w, a1 - w}) glVertex3d(q.x, q.y, q.z);
  }
  glEnd();
  const CVector3D q1 = A(1.57), q2 = A(1.57 + 0.5);
  glBegin(GL_TRIANGLES);
  // The head's base is twice as wide as the band, and its tip lies 0.5 radians further along the
  // same circle.
  for (const CVector3D& q : {q1 - 2 * w, q1 + 2 * w, q2}) glVertex3d(q.x, q.y, q.z);
  glEnd();
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
}

void DrawDesignWindow() {
  const CVector3D dir_view = ViewDirection(camera_des);
  Com::View::SetModelViewTransform(camera_des);
  ShowBackGround();
  const CContactProp& floor = jrb.contact_prop;
  // While a plank is being added, a third corner below the floor plane turns the floor reddish as
  // a warning.
  const bool is_corner_below = imode_system == SYSTEM_ADD && nPosAddPlank == 2 &&
                               Com::Dot(pos2_addplank - floor.floor_pos, floor.floor_normal) < 0;
  if (is_corner_below) {
    DrawFloor(floor, 0.8f, 0.6f, 0.6f);
  } else {
    DrawFloor(floor, 0.6f, 0.8f, 0.6f);
  }
  const double a = ViewSize();
  const bool is_preview = IsSuggestion(isgg_hover, aSggJRB);
  // A valid hovered suggestion replaces the user's own design in the view, whatever the current
  // tool is.
  if (is_preview) {
    const unsigned k = static_cast<unsigned>(isgg_hover);
    const CJointedRigidBody& sugg = aSggJRB[k];
    Draw(sugg, false, SuggestionHighlight(k, aDesModeBound, jrb, sugg), kPreviewColor, dir_view);
    if (IsModeSuggestion(isgg_hover, aSggJRB, aDesModeBound)) {
      const CDesModeBound& mb = aDesModeBound[k];
      // The mode is shown at the middle of its range: tmin = −0.2 and tmax = 0.6 give 0.2.
      DrawModeDist(sugg, mb, 0.5 * (mb.tmin + mb.tmax), a);
    }
  } else {
    const std::vector<unsigned int> picked(1, static_cast<unsigned int>(ind_picked_obj));
    switch (imode_system) {
      case SYSTEM_EDIT:
        DrawEditGlyphs(ind_picked_obj, a);
        Draw(jrb, false, EditHighlight(), kPickedColor, dir_view);
        break;
      case SYSTEM_OPTIMIZE:
        Draw(jrb, false, std::vector<unsigned int>(), kPickedColor, dir_view);
        break;
      case SYSTEM_ADD:
      case SYSTEM_DELETE:
        Draw(jrb, false, picked, kPickedColor, dir_view);
        break;
      case SYSTEM_WEIGHT:
        Draw(jrb, false, picked, kPickedColor, dir_view);
        DrawWeightRings(ind_picked_obj);
        break;
      default:  // a menu button is held down: no model
        break;
    }
    // Part of the scene, so that the menus and the banner drawn over it stay readable.
    if (istat_struc == STATUS_TOPPLING && isgg_hover == -1 && imode_userstudy > FEEDBACK_STATUS) DrawToppleArrow();
  }
  glDisable(GL_BLEND);
  glDisable(GL_LIGHTING);
  if (imode_system == SYSTEM_ADD) DrawAddedPlank();
  // The menu comes before the banner because its strip switches blending back on. It also switches
  // lighting on again, so the file menu and the banner each turn that off for themselves.
  DrawMenu();
  if (IsFileMenuShown(imode_userstudy)) DrawFileMenu();
  if (IsBannerShown(imode_userstudy, is_show_feedback)) {
    DrawBanner(BannerTop(imode_userstudy, ViewportHeight()), BannerBand(is_preview, istat_struc));
  }
  glEnable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_DEPTH_TEST);
}

void DrawSimulationWindow() {
  const CVector3D dir_view = ViewDirection(camera_sim);
  Com::View::SetModelViewTransform(camera_sim);
  ShowBackGround();
  DrawFloor(jrb.contact_prop, 0.6f, 0.8f, 0.6f);
  Draw(jrb, true, std::vector<unsigned int>(1, static_cast<unsigned int>(ind_picked_obj)), kPickedColor, dir_view);
  ShowFPS();
}

void DrawSuggestionWindow() {
  const CVector3D dir_view = ViewDirection(camera_des);
  const int W = glutGet(GLUT_WINDOW_WIDTH), H = glutGet(GLUT_WINDOW_HEIGHT);
  int cw = 0, ch = 0;
  unsigned ncol = 1;
  PackedSugImages(static_cast<unsigned>(aSggJRB.size()), camera_des.win_aspect, W, H, cw, ch, ncol);
  const double a = ViewSize();
  for (unsigned k = 0; k < aSggJRB.size(); ++k) {
    // The viewport origin is at the bottom left while the tiles fill from the top. With H = 600,
    // ch = 200 and three columns, tile 4 is in column 1 of row 1 and starts at x = cw, y = 200.
    glViewport(static_cast<int>(k % ncol) * cw, H - static_cast<int>(k / ncol + 1) * ch, cw, ch);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Each tile uses the Design camera, so the suggestions appear from the same viewpoint as the
    // design.
    Com::View::SetProjectionTransform(camera_des);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    Com::View::SetModelViewTransform(camera_des);
    ShowBackGround();
    DrawFloor(jrb.contact_prop, 0.6f, 0.8f, 0.6f);
    // The list of modes can be shorter than the list of suggestions, so the index is tested before
    // the entry is read.
    if (k < aDesModeBound.size() && IsModeOfDesign(aDesModeBound[k].modeSens, aSggJRB[k])) {
      const CDesModeBound& mb = aDesModeBound[k];
      DrawModeDist(aSggJRB[k], mb, 0.5 * (mb.tmin + mb.tmax), a);
    }
    Draw(aSggJRB[k], false, SuggestionHighlight(k, aDesModeBound, jrb, aSggJRB[k]), kThumbnailColor, dir_view);
    if (static_cast<int>(k) != isgg_hover) continue;
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    {
      // The inner block ends the screen coordinates before the loop goes on to the next tile.
      const CScreenSpace screen;
      glColor3d(1, 0, 0);
      glLineWidth(6);
      glBegin(GL_LINE_LOOP);
      glVertex3d(-1, -1, 0.8);
      glVertex3d(1, -1, 0.8);
      glVertex3d(1, 1, 0.8);
      glVertex3d(-1, 1, 0.8);
      glEnd();
    }
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glEnable(GL_LIGHTING);
  }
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
  // Filled faces are pushed slightly back in depth, so that lines drawn on the same surface are
  // not broken up by them.
  glPolygonOffset(1.1f, 4.0f);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  // A window that is none of the three is only cleared to white.
  const int iwin = glutGetWindow();
  if (iwin == iwin_des) {
    DrawDesignWindow();
  } else if (iwin == iwin_sim) {
    DrawSimulationWindow();
  } else if (iwin == iwin_sgg) {
    DrawSuggestionWindow();
  }
}

void ShowBackGround() {
  const bool is_lighting = glIsEnabled(GL_LIGHTING);
  const bool is_texture = glIsEnabled(GL_TEXTURE_2D);
  glDisable(GL_LIGHTING);
  glDisable(GL_TEXTURE_2D);
  {
    const CScreenSpace screen;
    // With the depth test off, OpenGL writes no depth either, so the backdrop cannot hide anything
    // drawn after it.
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
  }
  if (is_texture) glEnable(GL_TEXTURE_2D);
  if (is_lighting) glEnable(GL_LIGHTING);
}

void FormatFrameRate(char* buf, std::size_t size, int frames, int elapsed_ms) {
  if (size == 0) return;
  // The caller must pass a nonzero time. For example, 30 frames in 600 ms give "FPS:50.00"; a text
  // too long for the buffer is cut off and still terminated.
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
  // The rate is an average over more than half a second, which also keeps the divisor above zero.
  // Between updates the old text is shown, and it is empty before the first one.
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
  // The translation acts on a point first and the flip second, so y becomes h − y: a text at y =
  // 15 stands 15 pixels below the top edge.
  glScalef(1, -1, 1);
  glTranslatef(0, -static_cast<float>(h), 0);
  glColor3d(1, 0, 0);
  RenderBitmapString(10, 15, GLUT_BITMAP_8_BY_13, "Ostrel demo");
  glColor3d(0, 0, 1);
  RenderBitmapString(120, 15, GLUT_BITMAP_8_BY_13, "Press \"space\" key!");
  glColor3d(0, 0, 0);
  RenderBitmapString(10, 30, GLUT_BITMAP_8_BY_13, s_fps);
  glEnable(GL_DEPTH_TEST);
  // Each matrix is popped in its own mode, modelview first, to match the two pushes above.
  glPopMatrix();
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  if (is_texture) glEnable(GL_TEXTURE_2D);
  if (is_lighting) glEnable(GL_LIGHTING);
}

void RenderBitmapString(float x, float y, float z, void* font, const char* text) {
  // OpenGL takes the text colour when the raster position is set, so glColor must come before this
  // call. A position outside the view volume drops the whole string.
  glRasterPos3f(x, y, z);
  for (const char* c = text; *c != '\0'; ++c) glutBitmapCharacter(font, *c);
}

void RenderBitmapString(float x, float y, void* font, const char* text) {
  glRasterPos2f(x, y);
  for (const char* c = text; *c != '\0'; ++c) glutBitmapCharacter(font, *c);
}

void DrawMenu() {
  const int h = ViewportHeight();
  const double top = MenuStripHeight(h) - 1;
  const CScreenSpace screen;
  glDisable(GL_DEPTH_TEST);
  // One pixel is 2/h in screen coordinates, so 26/h puts the labels 13 pixels above the window's
  // lower edge. A height of zero is replaced by 1 to avoid the division by zero.
  DrawStrip(kModeMenu, -1, top, 26.0 / (h < 1 ? 1 : h) - 1, [](unsigned i) { return MenuCellColour(i, imode_system); });
  RenderBitmapString(-0.96f, -0.8f, GLUT_BITMAP_HELVETICA_18, KgLabel(TotalWeightKg(jrb)).c_str());
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
}

void DrawFileMenu() {
  const int h = ViewportHeight();
  const double bottom = 1 - MenuStripHeight(h);
  const CScreenSpace screen;
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_LIGHTING);
  // The mode menu drawn earlier leaves blending and lighting on, and both would alter the flat
  // grey of the cells.
  glDisable(GL_BLEND);
  DrawStrip(kFileMenu, 1, bottom, 26.0 / (h < 1 ? 1 : h) + bottom, [](unsigned) { return kMenuGrey; });
  glEnable(GL_LIGHTING);
  glEnable(GL_DEPTH_TEST);
}
