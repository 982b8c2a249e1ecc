// Cameras of the view library and the view transforms they define.
//
// The matrices are computed here without OpenGL, so that cameras are used and tested without a
// window; SetModelViewTransform and SetProjectionTransform, which load them into OpenGL, are
// defined in the view library (target ostrel_view).
#ifndef OSTREL_CAMERA_H
#define OSTREL_CAMERA_H

#include "ostrel/matrix3d.h"
#include "ostrel/vector3d.h"

namespace Com {
namespace View {

// Window aspect, pan, zoom, the box being looked at and an optional perspective; the view
// rotation comes from the subclass. Orthographic unless is_pers is set.
class CCamera {
public:
  CCamera();

  // Turns the view by a cursor move from (x0, y0) to (x1, y1), normalised device coordinates.
  virtual void MouseRotation(const double& x0, const double& y0, const double& x1, const double& y1) = 0;
  // View rotation R (world to eye), row-major, into r[0..8].
  virtual void RotMatrix33(double* r) const = 0;
  // View rotation R as a matrix.
  Com::CMatrix3 GetRotMatrix3() const;

  // Looks at the box: its centre becomes the turning point, its extents the fitted size; then Fit().
  void Fit(const Com::CBoundingBox3D& box);
  // Refits to the stored box: scale 1, no pan, half view height with a 50 % margin.
  void Fit();
  // Zoom scale s clamped to [0.01, 100]; inv_scale = 1 / s.
  void SetScale(const double& s);
  // Perspective field of view in degrees, clamped to [15, 90]; ignored when orthographic.
  void SetFovY(const double& degrees);
  void SetIsPers(bool is_pers);
  // Eye-space offset of the pan, (h·pan_x·aspect, h·pan_y, 0); orthographic cameras only.
  void GetCenterPosition(double& x, double& y, double& z) const;

  double win_aspect;        // window width / height
  double pan_x;             // horizontal pan, in half view widths at scale 1
  double pan_y;             // vertical pan, in half view heights at scale 1
  double inv_scale;         // 1 / zoom scale; visible half height = half_view_height · inv_scale
  double half_view_height;  // half height of the visible area at scale 1, world units
  double obj_w, obj_h, obj_d;    // extents of the fitted box along x, y, z, world units
  Com::CVector3D obj_center;     // centre of the fitted box, world frame; the view turns about it
  bool is_pers;             // perspective instead of orthographic projection
  double fov_y;             // vertical field of view, radians
  double dist;              // eye distance of the perspective view, world units

protected:
  // Not deleted through a base pointer; cameras are values.
  ~CCamera() = default;
  CCamera(const CCamera&) = default;
  CCamera& operator=(const CCamera&) = default;
  // Keeps dist = half_view_height · inv_scale / tan(fov_y / 2) + obj_d / 2.
  void UpdateDist();
};

// Camera oriented by a turn angle theta and a tilt angle phi.
class CCamera_2DH final : public CCamera {
public:
  CCamera_2DH() : rot_mode(2), theta(0), phi(0) {}
  CCamera_2DH(const CCamera_2DH&) = default;
  CCamera_2DH& operator=(const CCamera_2DH&) = default;
  ~CCamera_2DH() = default;

  // 100 degrees of turn per unit of horizontal move, −100 of tilt per unit of vertical move;
  // phi stays within [−3.1415926, 1.5707963].
  void MouseRotation(const double& x0, const double& y0, const double& x1, const double& y1) override;
  // rot_mode 1: R = Rx(phi)·Ry(theta); rot_mode 2: R = Rx(phi)·Rz(theta).
  void RotMatrix33(double* r) const override;
  // Orthographic line of sight through the screen point (x, y) in normalised device coordinates:
  // org is the point of the plane through obj_center facing the viewer drawn at (x, y), dir the
  // unit direction towards the viewer; world frame.
  void GetRayVerticalScreen(const double& x, const double& y, Com::CVector3D& org, Com::CVector3D& dir) const;

  int rot_mode;  // angle convention of RotMatrix33, 1 or 2
  double theta;  // turn angle, radians
  double phi;    // tilt angle, radians
};

// Model-view matrix of the camera, OpenGL column-major (m[4·j + i] is entry (i, j)):
// world point P goes to T · R · (P − obj_center), T the pan (orthographic) or (0, 0, −dist).
void GetModelViewMatrix(const CCamera& camera, double m[16]);
// Projection matrix of the camera, OpenGL column-major: the orthographic box of half height
// a = inv_scale · half_view_height, half width a · win_aspect and depth ±2·(a + a · win_aspect),
// or the perspective of fov_y with near plane 0.001 and far plane 2·dist + 20·obj_d + 100.
void GetProjectionMatrix(const CCamera& camera, double m[16]);

// Multiplies the current OpenGL matrix by the model-view matrix (view library).
void SetModelViewTransform(const CCamera& camera);
// Multiplies the current OpenGL matrix by the projection matrix (view library).
void SetProjectionTransform(const CCamera& camera);

}  // namespace View
}  // namespace Com

#endif
