/*
 * Draws a selection-style rectangle, a textured image and labelled coordinate axes with
 * fixed-function OpenGL. The image's data flows from ReadPPM through SetImage into a texture that
 * Draw maps onto a quad. The axes work in two steps: SetTrans derives ticks, labels and sizes from
 * the camera, and Draw only replays them, so SetTrans has to run again after the view changes.
 */
#include "ostrel/drawer.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cassert>
#include <cmath>
#include <cstdio>
#include <iostream>

#include "ostrel/gl_state.h"
#include "ostrel/ppm_image.h"
#include "ostrel/ppm_texture.h"
#include "ostrel/stroke_font.h"

namespace Com {
namespace View {

CDrawerRect::CDrawerRect(double x, double y, unsigned int mode) : x0(x), y0(y), x1(x), y1(y), imode(mode) {}

// The corners may be in any order, as the sizes are absolute differences.
void CDrawerRect::GetCenterSize(double& cx, double& cy, double& w, double& h) const {
  cx = (x0 + x1) * 0.5;
  cy = (y0 + y1) * 0.5;
  w = std::fabs(x0 - x1);
  h = std::fabs(y0 - y1);
}

void CDrawerRect::Draw() const {
  if (imode != 0 && imode != 1) return;
  // A named object, so that it lives until Draw returns; a temporary would be destroyed at the end
  // of this statement.
  const CLightingOff lighting_off;
  if (imode == 0) {
    const CScreenSpace screen;
    glColor3d(0, 0, 0);
    glEnable(GL_LINE_STIPPLE);
    // The bits of 0x3333 draw two pixels and skip two, in turn.
    glLineStipple(1, 0x3333);
    glLineWidth(1);
    glBegin(GL_LINES);
    glVertex2d(x0, y0); glVertex2d(x0, y1);
    glVertex2d(x0, y1); glVertex2d(x1, y1);
    glVertex2d(x1, y1); glVertex2d(x1, y0);
    glVertex2d(x1, y0); glVertex2d(x0, y0);
    glEnd();
    glDisable(GL_LINE_STIPPLE);
    return;
  }
  glColor3d(0, 0, 0);
  glLineWidth(1);
  glBegin(GL_LINES);
  glVertex3d(x0, y0, 0.1); glVertex3d(x0, y1, 0.1);
  glVertex3d(x0, y1, 0.1); glVertex3d(x1, y1, 0.1);
  glVertex3d(x1, y1, 0.1); glVertex3d(x1, y0, 0.1);
  glVertex3d(x1, y0, 0.1); glVertex3d(x0, y0, 0.1);
  glEnd();
}

namespace {

// Largest power of two not above n for n in 2..8191, else 0.
unsigned int TextureSide(unsigned int n) {
  // A width of 640 gives 512, and 8191 gives 4096.
  if (n < 2 || n > 8191) return 0;
  unsigned int p = 1;
  while (p * 2 <= n) p *= 2;
  return p;
}

}  // namespace

void CDrawerImageTexture::SetImage(unsigned int w, unsigned int h, const std::vector<char>& pixels) {
  const std::size_t nbyte = 3 * static_cast<std::size_t>(w) * h;
  assert(pixels.size() >= nbyte);
  // The old texture goes first, while id_tex still holds its name.
  DeleteTexture();
  std::vector<char> image(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(nbyte));
  w_tex = TextureSide(w);
  h_tex = TextureSide(h);
  UploadTexture(reinterpret_cast<const unsigned char*>(image.data()), 3, w, h, w_tex, h_tex, id_tex);
  quad_x0 = 0;
  // Only the width follows the image, as width over height: 640 by 480 gives 1.333. The y range is
  // not touched here.
  quad_x1 = (h == 0) ? 0 : static_cast<double>(w) / h;
}

void CDrawerImageTexture::Draw() const {
  if (id_tex == 0) return;
  const CLightingOff lighting_off;
  // White leaves the texture colours unchanged when they are multiplied by the current colour.
  glColor3d(1, 1, 1);
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_FLAT);
  glBindTexture(GL_TEXTURE_2D, id_tex);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glBegin(GL_QUADS);
  glTexCoord2d(0, 0); glVertex3d(quad_x0, quad_y0, -0.5);
  glTexCoord2d(1, 0); glVertex3d(quad_x1, quad_y0, -0.5);
  glTexCoord2d(1, 1); glVertex3d(quad_x1, quad_y1, -0.5);
  glTexCoord2d(0, 1); glVertex3d(quad_x0, quad_y1, -0.5);
  glEnd();
}

Com::CBoundingBox3D CDrawerImageTexture::GetBoundingBox(double*) const {
  // The z range of -1 to 1 encloses the quad at -0.5.
  return Com::CBoundingBox3D(quad_x0, quad_x1, quad_y0, quad_y1, -1, 1);
}

void CDrawerImageTexture::DeleteTexture() {
  // An id of 0 means no texture, which makes repeated calls harmless.
  if (id_tex == 0) return;
  glDeleteTextures(1, &id_tex);
  id_tex = 0;
}

bool CDrawerImageTexture::ReadPPM(const std::string& fname) {
  CPlainPPMImage ppm;
  const CPPMReadResult r = ReadPlainPPM(fname, PPMLayout::kOneRowPerLine, ppm);
  // A file that cannot be opened is reported by the return value alone; other failures also print
  // their reason. Either way the current texture stays, because SetImage runs only at the end.
  if (r.status == PPMReadStatus::kCannotOpen) return false;
  if (!r.ok()) {
    std::cout << "Read PPM Fail: " << fname << ": " << r.reason << std::endl;
    return false;
  }
  // The file's first row is the image's top row, which comes last in a texture.
  const std::size_t row = 3 * static_cast<std::size_t>(ppm.width);
  std::vector<char> pixels(row * ppm.height);
  for (std::size_t r_file = 0; r_file < ppm.height; ++r_file) {
    for (std::size_t k = 0; k < row; ++k) {
      // With a height of 3, file row 0 goes to texture row 2 and row 2 to row 0.
      pixels[k + row * (ppm.height - 1 - r_file)] = static_cast<char>(ppm.samples[k + row * r_file]);
    }
  }
  SetImage(ppm.width, ppm.height, pixels);
  return true;
}

CDrawerCoord::CDrawerCoord(const Com::View::CCamera& camera, unsigned int n)
    : show_axes(true), ndiv(n), font_scale(0), axis_len(0) {
  SetTrans(camera, static_cast<int>(ndiv));
}

namespace {

// "%f" without its trailing zeros: 1.5 gives "1.5", 2 gives "2.".
std::string TickLabel(double v) {
  // The first call only measures. The buffer then needs one more character for the terminating
  // null, which the resize drops again.
  const int len = std::snprintf(nullptr, 0, "%f", v);
  std::string s(static_cast<std::size_t>(len) + 1, '\0');
  std::snprintf(&s[0], s.size(), "%f", v);
  s.resize(static_cast<std::size_t>(len));
  const std::size_t last = s.find_last_not_of('0');
  return (last == std::string::npos) ? s : s.substr(0, last + 1);
}

// Ticks every d from lo, truncated to a multiple of d towards zero, up to hi; the first always.
void SetTicks(double lo, double hi, double d, std::vector<double>& ticks, std::vector<std::string>& labels) {
  ticks.clear();
  labels.clear();
  // With lo = -2.5, hi = 2.5 and d = 1, k0 is -2 and the ticks run from -2 to 2. d must be
  // positive, or the loop would not end.
  const double k0 = std::trunc(lo / d);
  // Multiples of d rather than repeated sums, so that the tick at 0 is exactly 0.
  for (double k = 0;; k += 1) {
    const double t = (k0 + k) * d;
    if (k > 0 && !(t <= hi)) break;
    ticks.push_back(t);
    labels.push_back(TickLabel(t));
  }
}

}  // namespace

// An n of -1 keeps the present divisor and 0 removes the ticks. The divisor only affects the label
// size; tick spacing comes from the visible extent.
void CDrawerCoord::SetTrans(const Com::View::CCamera& camera, int n) {
  rot_mode_hint = 1;
  const double a = camera.win_aspect;
  const double h = camera.half_view_height;
  // Panning shifts the visible range only without perspective.
  const double ox = camera.is_pers ? 0 : h * camera.pan_x * a;
  const double oy = camera.is_pers ? 0 : h * camera.pan_y;
  // A divisor of 0, asked for now or kept from before, would give labels of infinite size.
  if (n == 0 || (n == -1 && ndiv == 0)) {
    aTickX.clear(); aLabelX.clear(); aTickY.clear(); aLabelY.clear();
    return;
  }
  if (n != -1) ndiv = static_cast<unsigned int>(n);
  const double H = h * camera.inv_scale;
  const double W = H * a;
  font_scale = H / ndiv;
  // H and W are half the visible height and width, so the range spans twice each.
  const double xmin = -ox - W, xmax = W - ox, ymin = -oy - H, ymax = H - oy;
  // Half as long again as the farthest visible coordinate, so the axes run past the edges of the
  // view.
  axis_len = 1.5 * std::fmax(std::fmax(std::fabs(xmin), std::fabs(xmax)), std::fmax(std::fabs(ymin), std::fabs(ymax)));
  const double m = (H + W) * 0.5;
  // Rejects zero, negative, infinite and NaN extents, for which the logarithm below would yield no
  // usable step.
  if (!(m > 1.0e-10) || !std::isfinite(m)) {
    aTickX.clear(); aLabelX.clear(); aTickY.clear(); aLabelY.clear();
    return;
  }
  // o is the power of ten at or below the mean half extent. With H = 50 and W = 70, m is 60, o is
  // 10 and r is 6, so d is 20: x ticks run from -60 to 60 and y ticks from -40 to 40.
  const double o = std::pow(10.0, std::floor(std::log10(m)));
  const double r = m / o;
  const double d = (r > 8) ? 5 * o : (r > 5) ? 2 * o : (r >= 2) ? o : 0.5 * o;
  SetTicks(xmin, xmax, d, aTickX, aLabelX);
  SetTicks(ymin, ymax, d, aTickY, aLabelY);
}

void CDrawerCoord::Draw() const {
  if (!show_axes) return;
  const CLightingOff lighting_off;
  // Without the depth test, geometry drawn earlier cannot hide the labels and axes.
  glDisable(GL_DEPTH_TEST);
  glLineWidth(1);
  glColor3d(0.5, 0.5, 0.5);
  for (std::size_t i = 0; i < aTickX.size() && i < aLabelX.size(); ++i) {
    // Each label gets its own matrix, so shifts do not add up. The translation precedes the
    // scaling so that the tick position itself is not scaled.
    glPushMatrix();
    glTranslated(aTickX[i], 0, 0);
    glScaled(15 * font_scale, 20 * font_scale, 1);
    ZuDrawUglyFont(aLabelX[i].c_str(), 0, 1);
    glPopMatrix();
  }
  for (std::size_t i = 0; i < aTickY.size() && i < aLabelY.size(); ++i) {
    glPushMatrix();
    glTranslated(0, aTickY[i], 0);
    glScaled(15 * font_scale, 20 * font_scale, 1);
    ZuDrawUglyFont(aLabelY[i].c_str(), 0, 1);
    glPopMatrix();
  }
  glBegin(GL_LINES);
  glVertex3d(-axis_len, 0, -0.1); glVertex3d(axis_len, 0, -0.1);
  glVertex3d(0, -axis_len, -0.1); glVertex3d(0, axis_len, -0.1);
  glEnd();
  glEnable(GL_DEPTH_TEST);
}

}  // namespace View
}  // namespace Com
