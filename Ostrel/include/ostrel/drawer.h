// Drawable objects of the view library: a rubber-band rectangle, a textured image quad and
// labelled coordinate axes.
#ifndef OSTREL_DRAWER_H
#define OSTREL_DRAWER_H

#include <string>
#include <vector>

#include "ostrel/camera.h"
#include "ostrel/vector3d.h"

namespace Com {
namespace View {

// Something the views draw in the current OpenGL context.
class CDrawer {
public:
  CDrawer() : drawer_flag(true), rot_mode_hint(1), antialias(false) {}
  virtual ~CDrawer() {}
  // Draws the selectable parts with selection names (selection render mode).
  virtual void DrawSelection(unsigned int idraw) const = 0;
  virtual void Draw() const = 0;
  // Marks parts as selected from a selection result's names.
  virtual void AddSelected(const int* selec_flag) = 0;
  virtual void ClearSelected() = 0;
  virtual void SetAntiAliasing(bool is_aa) { antialias = is_aa; }
  // The rotation mode a camera looking at this drawer should use.
  virtual unsigned int GetSutableRotMode() const { return rot_mode_hint; }
  // Box of what is drawn, model frame; the argument is not used.
  virtual Com::CBoundingBox3D GetBoundingBox(double* rot) const = 0;

  bool drawer_flag;
  unsigned int rot_mode_hint;
  bool antialias;
};

// Dashed rectangle between a fixed and a moving corner, as a rubber band while dragging.
class CDrawerRect : public CDrawer {
public:
  // Both corners at (x, y); imode 0 draws over the screen in normalised device coordinates,
  // 1 in the scene at z = 0.1, any other value nothing.
  CDrawerRect(double x, double y, unsigned int imode);
  void DrawSelection(unsigned int) const override {}
  void Draw() const override;
  void AddSelected(const int*) override {}
  void ClearSelected() override {}
  // The default (empty) box.
  Com::CBoundingBox3D GetBoundingBox(double*) const override { return Com::CBoundingBox3D(); }
  // Moves the moving corner.
  void SetPosition(double x, double y) {
    x1 = x;
    y1 = y;
  }
  // Centre and size (absolute extents) of the rectangle.
  void GetCenterSize(double& cx, double& cy, double& w, double& h) const;

  double x0, y0;  // fixed corner
  double x1, y1;  // moving corner
  unsigned int imode;
};

// An RGB image on a quad of height 1 and width the image's aspect, drawn at z = −0.5.
class CDrawerImageTexture : public CDrawer {
public:
  CDrawerImageTexture() : id_tex(0), w_tex(0), h_tex(0), quad_x0(0), quad_x1(0), quad_y0(0), quad_y1(1) {}
  // The texture is not deleted: it belongs to a context that may be gone (see DeleteTexture).
  ~CDrawerImageTexture() override {}
  void DrawSelection(unsigned int) const override {}
  void Draw() const override;
  void AddSelected(const int*) override {}
  void ClearSelected() override {}
  // The quad, z from −1 to 1.
  Com::CBoundingBox3D GetBoundingBox(double*) const override;
  // Uploads w·h RGB pixels, bottom row first, replacing the old texture; sides between 2 and 8191
  // are rescaled down to a power of two, other sizes give a texture side of 0.
  void SetImage(unsigned int w, unsigned int h, const std::vector<char>& pixels);
  // Reads a plain-text PPM with one image row per line and uploads it; false when the file cannot
  // be opened, is refused (not a regular file, too large) or is malformed (the reason is printed
  // but for the first), the texture then unchanged.
  bool ReadPPM(const std::string& fname);
  // Deletes the texture of the current context, if any.
  void DeleteTexture();

  unsigned int id_tex;        // OpenGL texture name, 0 for none
  unsigned int w_tex, h_tex;  // texture size, texels
  double quad_x0, quad_x1, quad_y0, quad_y1;  // extent of the quad, model frame
};

// Axes through the origin with ticks labelled in the stroke font, spaced for the camera's view.
class CDrawerCoord : public CDrawer {
public:
  CDrawerCoord(const Com::View::CCamera& camera, unsigned int ndiv);
  ~CDrawerCoord() override {}
  void DrawSelection(unsigned int) const override {}
  void Draw() const override;
  void AddSelected(const int*) override {}
  void ClearSelected() override {}
  Com::CBoundingBox3D GetBoundingBox(double*) const override { return Com::CBoundingBox3D(); }
  // Recomputes ticks, labels, label size and axis length for the camera's visible area; n is the
  // label size divisor (0 clears the ticks, −1 keeps the stored one).
  void SetTrans(const Com::View::CCamera& camera, int n = -1);

  bool show_axes;
  std::vector<double> aTickX;        // x tick positions, world units
  std::vector<std::string> aLabelX;  // their labels
  std::vector<double> aTickY;
  std::vector<std::string> aLabelY;
  unsigned int ndiv;    // label size divisor: a label is 1/ndiv of the visible half height
  double font_scale;    // visible half height / ndiv
  double axis_len;      // half length of the drawn axes, world units
};

}  // namespace View
}  // namespace Com

#endif
