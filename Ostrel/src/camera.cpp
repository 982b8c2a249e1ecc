/*
 * Turns a viewed box, a zoom, a pan and a rotation into OpenGL matrices. Fit derives the centre,
 * the extents and the half height of the view from the box; the two matrix functions then read
 * that state. The eye distance dist is a cached result of the half height, zoom, field of view and
 * box depth, so whoever changes one of these must call UpdateDist afterwards, as the setters here
 * do.
 */
#include "ostrel/camera.h"

#include <cassert>
#include <cmath>

namespace Com {
namespace View {

CCamera::CCamera()
    : win_aspect(1), pan_x(0), pan_y(0), inv_scale(1), half_view_height(1), obj_w(1), obj_h(1), obj_d(1),
      obj_center(0, 0, 0), is_pers(false), fov_y(0.5235987666666666), dist(0) {
  UpdateDist();
}

// At this distance the zoomed half height just fills half the field of view at the front of the
// box, hence the added half depth. The constructor's values give 1 / tan(15°) + 0.5, about 4.23.
void CCamera::UpdateDist() { dist = half_view_height * inv_scale / std::tan(fov_y * 0.5) + 0.5 * obj_d; }

Com::CMatrix3 CCamera::GetRotMatrix3() const {
  double r[9];
  RotMatrix33(r);
  return Com::CMatrix3(r);
}

void CCamera::Fit(const Com::CBoundingBox3D& box) {
  obj_center = Com::CVector3D((box.x_min + box.x_max) * 0.5, (box.y_min + box.y_max) * 0.5,
                              (box.z_min + box.z_max) * 0.5);
  obj_w = box.x_max - box.x_min;
  obj_h = box.y_max - box.y_min;
  obj_d = box.z_max - box.z_min;
  Fit();
}

void CCamera::Fit() {
  inv_scale = 1;
  // The tighter side decides: height when the window is relatively wider than the box, otherwise
  // width, converted to a height by the aspect. The factor 0.75 is half the extent plus a margin
  // of one half: a 4 × 2 box in a square window gives 3.
  half_view_height = (win_aspect > obj_w / obj_h) ? 0.75 * obj_h : 0.75 * obj_w / win_aspect;
  // A box without width and height, or a window without width, would give a view of no size or of
  // infinite size, which no later zoom recovers from.
  if (!(half_view_height > 0) || !std::isfinite(half_view_height)) half_view_height = 1;
  UpdateDist();
  pan_x = 0;
  pan_y = 0;
}

void CCamera::SetScale(const double& s) {
  // Limiting the zoom to 0.01..100 also keeps a scale of 0 out of the division. A scale of 2
  // halves the visible height.
  if (s < 0.01) {
    inv_scale = 100;
  } else if (s > 100) {
    inv_scale = 0.01;
  } else {
    inv_scale = 1 / s;
  }
  UpdateDist();
}

void CCamera::SetFovY(const double& degrees) {
  if (!is_pers) return;
  double d = degrees;
  if (d < 15) d = 15;
  if (d > 90) d = 90;
  fov_y = 3.1415926 * d / 180.0;
  UpdateDist();
}

void CCamera::SetIsPers(bool pers) {
  is_pers = pers;
  if (is_pers) UpdateDist();
}

void CCamera::GetCenterPosition(double& x, double& y, double& z) const {
  assert(!is_pers);
  // Pan counts in half views: pan_x 0.5 with half height 2 and aspect 1.5 shifts by 1.5 model
  // units, whatever the zoom.
  x = half_view_height * pan_x * win_aspect;
  y = half_view_height * pan_y;
  z = 0;
}

void CCamera_2DH::MouseRotation(const double& x0, const double& y0, const double& x1, const double& y1) {
  theta += (x1 - x0) * 0.017453292222222222 * 100;
  phi += (y1 - y0) * 0.017453292222222222 * (-100);
  if (phi > 1.5707963) phi = 1.5707963;
  if (phi < -3.1415926) phi = -3.1415926;
}

// Row-major product of a turn by theta, about y in mode 1 and about z in mode 2, followed by a
// tilt by phi about x.
void CCamera_2DH::RotMatrix33(double* r) const {
  assert(rot_mode == 1 || rot_mode == 2);
  const double ca = std::cos(theta), sa = std::sin(theta);
  const double cp = std::cos(phi), sp = std::sin(phi);
  if (rot_mode == 1) {
    r[0] = ca;       r[1] = 0;   r[2] = sa;
    r[3] = sp * sa;  r[4] = cp;  r[5] = -sp * ca;
    r[6] = -cp * sa; r[7] = sp;  r[8] = cp * ca;
  } else {
    r[0] = ca;       r[1] = -sa;      r[2] = 0;
    r[3] = cp * sa;  r[4] = cp * ca;  r[5] = -sp;
    r[6] = sp * sa;  r[7] = sp * ca;  r[8] = cp;
  }
}

void CCamera_2DH::GetRayVerticalScreen(const double& x, const double& y, Com::CVector3D& org,
                                       Com::CVector3D& dir) const {
  const double a = half_view_height * inv_scale;
  double cx, cy, cz;
  GetCenterPosition(cx, cy, cz);
  const Com::CVector3D p(a * x * win_aspect - cx, a * y - cy, 0);
  const Com::CMatrix3 R = GetRotMatrix3();
  // Undoes the orthographic model-view transform: the pan is already subtracted, the transpose
  // inverts the rotation, and the centre is added back last. The rays are parallel, so dir does
  // not depend on x and y.
  org = R.MatVecTrans(p) + obj_center;
  dir = R.MatVecTrans(Com::CVector3D(0, 0, 1));
}

namespace {

void SetIdentity(double m[16]) {
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1 : 0;
}

}  // namespace

void GetModelViewMatrix(const CCamera& camera, double m[16]) {
  double r[9];
  camera.RotMatrix33(r);
  Com::CVector3D t;
  if (camera.is_pers) {
    t = Com::CVector3D(0, 0, -camera.dist);
  } else {
    t = Com::CVector3D(camera.half_view_height * camera.pan_x * camera.win_aspect,
                       camera.half_view_height * camera.pan_y, 0);
  }
  const Com::CVector3D rc = Com::CMatrix3(r).MatVec(camera.obj_center);
  for (int i = 0; i < 3; ++i) {
    // r is row-major and m column-major, hence the swapped indices.
    for (int j = 0; j < 3; ++j) m[4 * j + i] = r[3 * i + j];
    m[4 * i + 3] = 0;
  }
  // Subtracting the rotated centre makes the model turn about obj_center, which itself lands at t.
  m[12] = t.x - rc.x;
  m[13] = t.y - rc.y;
  m[14] = t.z - rc.z;
  m[15] = 1;
}

void GetProjectionMatrix(const CCamera& camera, double m[16]) {
  // Supplies the zeros not written below, and is the result left by the early returns.
  SetIdentity(m);
  if (camera.is_pers) {
    // The field of view goes through degrees as the perspective call of the GL utility library
    // takes it, so both give the same matrix.
    const double fovy_deg = 180.0 * camera.fov_y / 3.1415926;
    const double zn = 0.001;
    const double zf = 2 * camera.dist + 20 * camera.obj_d + 100;
    const double half = fovy_deg / 2 * M_PI / 180;
    const double sine = std::sin(half);
    if (zf == zn || sine == 0 || camera.win_aspect == 0) return;  // as that call: matrix unchanged
    const double cot = std::cos(half) / sine;
    m[0] = cot / camera.win_aspect;
    m[5] = cot;
    m[10] = -(zf + zn) / (zf - zn);
    // Makes the clip w equal to minus the eye z, which gives the perspective division.
    m[11] = -1;
    m[14] = -2 * zn * zf / (zf - zn);
    m[15] = 0;
    return;
  }
  const double a = camera.inv_scale * camera.half_view_height;
  const double b = a * camera.win_aspect;
  // Depth reaches c on both sides of the centre, so no offset is needed in m[14]; a = 1 and b =
  // 1.5 give -5..5.
  const double c = 2 * (a + b);
  if (a == 0 || b == 0 || c == 0) return;  // an empty box: OpenGL would refuse it and keep the matrix
  m[0] = 1 / b;
  m[5] = 1 / a;
  m[10] = -1 / c;
}

}  // namespace View
}  // namespace Com
