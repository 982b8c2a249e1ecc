/*
 * Draws, in immediate-mode OpenGL, the handles and arrows that show how a plank can be moved,
 * turned or resized. One entry point draws the grab handles, another the range a mode may run
 * through, and a third the way it has already gone, which DrawModeDist repeats for up to three
 * planks. They read the plank's pose, pick a shape by mode number and hand end points or angles to
 * the arrow and ring primitives. The primitives use the current colour, so callers set it first.
 * Ring shapes are worked out in the plank's local axes and turned into world positions as each
 * vertex is issued.
 */
#include "app/mode_glyphs.h"

#include <GL/freeglut.h>

#include <cmath>

#include "ostrel/gl_state.h"

namespace {

using Com::CMatrix3;
using Com::CVector3D;

// Angle step of arrows around their axis, and of tubes around their ring.
constexpr double kArrowStep = 6.283 / 32;
constexpr double kTubeStep = 6.283 / 16;

// These come before kAxis and kRingFrame because both copy them, and objects in one file are
// initialised from top to bottom.
const CVector3D kEx(1, 0, 0), kEy(0, 1, 0), kEz(0, 0, 1);
const CVector3D kAxis[3] = {kEx, kEy, kEz};
// Ring frames (u, v, w) of the turns about local x, y and z.
const CVector3D kRingFrame[3][3] = {{kEy, kEz, kEx}, {kEz, kEx, kEy}, {kEx, kEy, kEz}};

void Vertex(const CVector3D& p) { glVertex3d(p.x, p.y, p.z); }

// A handle's ball at p, 0.05 of the view size in radius.
void Ball(const CVector3D& p, double view_size) {
  // The push and pop keep the translation from reaching whatever is drawn next.
  glPushMatrix();
  glTranslated(p.x, p.y, p.z);
  glutSolidSphere(0.05 * view_size, 24, 24);
  glPopMatrix();
}

// Point of a ring frame at angle theta and radius rho, plus h along w, in the world.
struct CRingFrame {
  // The members are references, so a frame must not outlive the arguments it was built from;
  // callers pass temporaries such as -f[0], which last only until the drawing call returns.
  const CVector3D& c;
  const CMatrix3& R;
  const CVector3D &u, &v, &w;
  // Angle 0 points along v and a quarter turn along u. For the frames in kRingFrame this is the
  // negative sense about w, so a positive turn of the plank appears as a falling theta.
  CVector3D Dir(double theta) const { return std::cos(theta) * v + std::sin(theta) * u; }
  void Put(const CVector3D& local) const { Vertex(R * local + c); }
};

// A curved arrow on a ring of radius rho from theta0 towards theta1: its head spans atan2(r, ρ),
// an arc too short for the head gets a thinner tube r, and the head starts at theta_e. The head
// angle phi is signed as theta1 − theta0.
struct CArcArrow {
  double r, phi, theta_e;
  CArcArrow(double rho, double tube_radius, double theta0, double theta1) : r(tube_radius) {
    phi = std::atan2(r, rho);
    // True when the head would take more than half the arc. With rho 1, radius 0.1 and an arc of
    // 0.1, phi is 0.0997, so r drops to 0.05 and the tube keeps about half of the arc. For a
    // positive rho, phi is below a quarter turn, so the arc here is under a half turn and its sine
    // is not negative. An arc of 0 gives r = 0.
    if (2 * std::fabs(phi) > std::fabs(theta1 - theta0)) {
      r = 0.5 * rho * std::sin(std::fabs(theta0 - theta1));
      phi = std::atan2(r, rho);
    }
    if (theta1 - theta0 < 0) phi = -phi;
    theta_e = theta1 - phi;
  }
};

// One quad of a band across the ring axis w between the ring points P0 and P1, h to either side.
void BandQuad(const CRingFrame& f, const CVector3D& P0, const CVector3D& P1, double h) {
  // The corners go round the quad in order; jumping between the two edges would fold it. The
  // caller must have opened GL_QUADS.
  f.Put(P0 + h * f.w);
  f.Put(P0 - h * f.w);
  f.Put(P1 - h * f.w);
  f.Put(P1 + h * f.w);
}

void MoveSet(const CCorpel_Ini& ini, const CPlankHandles& handles, int edit_mode, double view_size) {
  const CVector3D c = ini.pos;
  for (unsigned i = 0; i < 6; ++i) {
    // Tips come in pairs, two per axis, so i / 2 is both the local axis and the number of its move
    // mode.
    if (!handles.is_move[i / 2]) continue;
    const double g = static_cast<int>(i / 2) == edit_mode ? 0.5 : 0.3;
    const CVector3D tip = GetMoveHandleTip(ini, i);
    glColor3d(g, g, 1);
    Ball(tip, view_size);
    glColor3d(0, 0, 0);
    glLineWidth(3);
    glBegin(GL_LINES);
    Vertex(c);
    Vertex(tip);
    glEnd();
  }
}

void RotationSet(const CCorpel_Ini& ini, const CPlankHandles& handles, int edit_mode) {
  const CMatrix3 R = ini.GetInitialRotMatrix();
  // One GL_QUADS block holds the three rings because DrawRing issues vertices only; a colour
  // change is allowed inside it, a line width change is not.
  glBegin(GL_QUADS);
  for (unsigned k = 0; k < 3; ++k) {
    if (!handles.is_ring[k]) continue;
    const double g = static_cast<int>(MODE_ROT_X + k) == edit_mode ? 0.5 : 0.3;
    glColor3d(g, g, 1);
    const CVector3D* f = kRingFrame[k];
    // A plank held at one end turns about that end, so its y ring is centred on the pivot with the
    // plank's whole length as radius, and gets twice the segments.
    if (k == 1 && handles.pivot != 0) {
      DrawRing(24, ini.len[0], 0.3 * ini.len[1], GetRingPivot(ini, handles), R, f[0], f[1], f[2]);
    } else {
      DrawRing(12, GetRingRadius(ini, k), ini.len[2], ini.pos, R, f[0], f[1], f[2]);
    }
  }
  glEnd();
}

void ResizeSet(const CCorpel_Ini& ini, const CPlankHandles& handles, int edit_mode, double view_size) {
  for (unsigned j = 0; j < 4; ++j) {
    if (!handles.is_resize[j]) continue;
    // Modes 6 to 9 are the four resize handles, hence the offset of 6.
    const double g = static_cast<int>(j) == edit_mode - 6 ? 0.5 : 0.3;
    glColor3d(g, g, 1);
    Ball(GetResizeHandleTip(ini, j), view_size);
  }
}

// Dashed axis through c along w: n = 10/d dashes' worth of vertices d apart, centred on c.
void DashedAxis(const CVector3D& c, const CVector3D& w, double view_size) {
  const double d = 0.03 * view_size;
  // Beyond a million vertices the dashes are far below a pixel.
  if (!(d > 0) || !(10 / d <= 1.0e6)) return;
  const int n = static_cast<int>(10 / d);
  glLineWidth(2);
  glBegin(GL_LINES);
  // GL_LINES pairs the vertices, so dashes and gaps are equally long. A view size of 1 gives d =
  // 0.03 and n = 333, about 5 to either side of c; the odd last vertex has no partner and is not
  // drawn. w is not normalised, so its length scales both spacing and reach.
  for (int j = 0; j < n; ++j) Vertex(c + ((j - n / 2) * d) * w);
  glEnd();
}

}  // namespace

// Builds a closed shaft and cone around the axis from p0 to p1, with the tip r beyond p1.
// Coinciding ends give no direction, so nothing is drawn.
void DrawArrow(const CVector3D& p0, const CVector3D& p1, double r) {
  const CVector3D d = p1 - p0;
  const double L = d.Length();
  if (L < 1.0e-20) return;
  // It needs a name: an unnamed temporary would be destroyed at the end of this statement, before
  // any drawing.
  const Com::View::CLightingOff lighting_off;
  const CVector3D n = (1 / L) * d;
  CVector3D u(n.z, 0, -n.x);  // e_y × n
  // The cross product with y vanishes for an arrow along y; the one with x then has a length near
  // 1, so dividing by it is sound.
  if (u.Length() >= 1.0e-10) {
    u *= 1 / u.Length();
  } else {
    u = CVector3D(0, -n.z, n.y);  // e_x × n
    u *= 1 / u.Length();
  }
  // Already of unit length, as n and u are perpendicular unit vectors.
  const CVector3D v = Com::Cross(n, u);
  const auto S = [&u, &v](double theta, double rho, const CVector3D& b) {
    return b + rho * (std::sin(theta) * u + std::cos(theta) * v);
  };
  double len = L - r, rho = r;
  // For L = 1 and r = 0.1 the shaft ends at 0.9 and the tip is at 1.1. When L is below 2r the
  // whole arrow shrinks in proportion instead: L = r = 0.1 gives a shaft 0.067 long and thick with
  // the tip at 0.2. Both cases agree at L = 2r, so the shape does not jump.
  if (r > L - r) len = rho = (L + r) / 3;
  const CVector3D tip = p1 + r * n;
  const CVector3D head = p0 + len * n;
  glBegin(GL_QUADS);
  for (int i = 0; i < 32; ++i) {
    const double a0 = kArrowStep * i, a1 = kArrowStep * (i + 1);
    Vertex(S(a0, rho, p0));
    Vertex(S(a1, rho, p0));
    Vertex(S(a1, rho, head));
    Vertex(S(a0, rho, head));
  }
  glEnd();
  glBegin(GL_TRIANGLES);
  for (int i = 0; i < 32; ++i) {
    const double a0 = kArrowStep * i, a1 = kArrowStep * (i + 1);
    Vertex(S(a1, 1.5 * rho, head));
    Vertex(S(a0, 1.5 * rho, head));
    Vertex(tip);
  }
  // This disc closes the tail, and the next loop closes the wide base of the cone.
  for (int i = 0; i < 32; ++i) {
    const double a0 = kArrowStep * i, a1 = kArrowStep * (i + 1);
    Vertex(S(a0, rho, p0));
    Vertex(S(a1, rho, p0));
    Vertex(p0);
  }
  for (int i = 0; i < 32; ++i) {
    const double a0 = kArrowStep * i, a1 = kArrowStep * (i + 1);
    Vertex(S(a0, 1.5 * rho, head));
    Vertex(S(a1, 1.5 * rho, head));
    Vertex(head);
  }
  glEnd();
}

// Sweeps a round tube along the ring from theta0 to theta_e and ends it with a cone twice as wide.
// Lighting is left as the caller set it, unlike in DrawArrow.
void DrawRingArrow2(unsigned n, double ring_radius, double tube_radius, const CVector3D& c, const CMatrix3& R,
                    const CVector3D& u, const CVector3D& v, const CVector3D& w, double theta0, double theta1) {
  const CRingFrame f{c, R, u, v, w};
  const double rho = ring_radius;
  const CArcArrow arc(rho, tube_radius, theta0, theta1);
  const double r = arc.r, phi = arc.phi, theta_e = arc.theta_e;
  // psi goes round the tube's cross-section: 0 is along w, a quarter turn points away from the
  // ring's centre.
  const auto T = [&](double theta, double psi) {
    return (rho + r * std::sin(psi)) * f.Dir(theta) + (r * std::cos(psi)) * w;
  };
  const auto B = [&](double psi) {
    return (rho + 2 * r * std::sin(psi)) * f.Dir(theta_e) + (2 * r * std::cos(psi)) * w;
  };
  glBegin(GL_QUADS);
  for (unsigned i = 0; i < n; ++i) {
    // The step carries the sign of the arc, so an arrow with theta1 below theta0 needs no separate
    // case.
    const double t0 = theta0 + i * (theta_e - theta0) / n, t1 = theta0 + (i + 1) * (theta_e - theta0) / n;
    for (int j = 0; j < 16; ++j) {
      const double s0 = kTubeStep * j, s1 = kTubeStep * (j + 1);
      f.Put(T(t0, s0));
      f.Put(T(t0, s1));
      f.Put(T(t1, s1));
      f.Put(T(t1, s0));
    }
  }
  glEnd();
  // The tip lies beyond theta1. With rho 1, tube radius 0.1 and angles 0 to 1, the tube ends at
  // 0.900 and the tip is at 1.199.
  const CVector3D tip = rho * f.Dir(theta1 + 2 * phi);
  glBegin(GL_TRIANGLES);
  for (int j = 0; j < 16; ++j) {
    const double s0 = kTubeStep * j, s1 = kTubeStep * (j + 1);
    f.Put(B(s0));
    f.Put(B(s1));
    f.Put(tip);
  }
  for (int j = 0; j < 16; ++j) {
    const double s0 = kTubeStep * j, s1 = kTubeStep * (j + 1);
    f.Put(rho * f.Dir(theta0));
    f.Put(T(theta0, s0));
    f.Put(T(theta0, s1));
  }
  for (int j = 0; j < 16; ++j) {
    const double s0 = kTubeStep * j, s1 = kTubeStep * (j + 1);
    f.Put(rho * f.Dir(theta_e));
    f.Put(B(s0));
    f.Put(B(s1));
  }
  glEnd();
}

// The flat counterpart of DrawRingArrow2: a band 2r wide across w, ending in a single triangle
// with a base of 4r.
void DrawRingArrow(unsigned n, double ring_radius, double tube_radius, const CVector3D& c, const CMatrix3& R,
                   const CVector3D& u, const CVector3D& v, const CVector3D& w, double theta0, double theta1) {
  const CRingFrame f{c, R, u, v, w};
  const double rho = ring_radius;
  const CArcArrow arc(rho, tube_radius, theta0, theta1);
  const double r = arc.r, phi = arc.phi, theta_e = arc.theta_e;
  glBegin(GL_QUADS);
  for (unsigned i = 0; i < n; ++i) {
    const double t0 = theta0 + i * (theta_e - theta0) / n, t1 = theta0 + (i + 1) * (theta_e - theta0) / n;
    BandQuad(f, rho * f.Dir(t0), rho * f.Dir(t1), r);
  }
  glEnd();
  glBegin(GL_TRIANGLES);
  f.Put(rho * f.Dir(theta_e) + 2 * r * w);
  f.Put(rho * f.Dir(theta_e) - 2 * r * w);
  f.Put(rho * f.Dir(theta1 + 2 * phi));
  glEnd();
}

void DrawDotRing(double step, double ring_radius, const CVector3D& c, const CMatrix3& R, const CVector3D& u,
                 const CVector3D& v, const CVector3D& w) {
  // A step of 0 would make the loop bound infinite; the negated test also rejects NaN.
  if (!(step > 0)) return;
  const CRingFrame f{c, R, u, v, w};
  glBegin(GL_LINES);
  // Vertices pair up into dashes one step long with gaps of one step. A step of 0.1 gives 63
  // vertices, hence 31 dashes.
  for (int k = 0; k < 6.283 / step; ++k) f.Put(ring_radius * f.Dir(k * step));
  glEnd();
}

// Issues vertices only, so it must be called between glBegin(GL_QUADS) and glEnd, as RotationSet
// does.
void DrawRing(unsigned n, double ring_radius, double half_width, const CVector3D& c, const CMatrix3& R,
              const CVector3D& u, const CVector3D& v, const CVector3D& w) {
  const CRingFrame f{c, R, u, v, w};
  for (unsigned i = 0; i < n; ++i) {
    BandQuad(f, ring_radius * f.Dir(6.283 / n * i), ring_radius * f.Dir(6.283 / n * (i + 1)), half_width);
  }
}

void DrawRigidBody_Ini_Mode(unsigned irb, const std::vector<CCorpel_Ini>& aRI, const std::vector<CJoint_Fix>& aFix,
                            const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                            const CContactPoints_RigidBody3D& fp, int edit_mode, double view_size) {
  if (irb >= aRI.size()) return;
  const Com::View::CLightingOff lighting_off;
  const CPlankHandles handles = GetPlankHandles(irb, fp, aFix, aFixDir);
  if (edit_mode == HANDLE_SET_MOVE || (edit_mode >= 0 && edit_mode <= 2)) {
    MoveSet(aRI[irb], handles, edit_mode, view_size);
  }
  if (edit_mode == HANDLE_SET_ROT || (edit_mode >= 3 && edit_mode <= 5)) {
    RotationSet(aRI[irb], handles, edit_mode);
  }
  // This test has no upper bound, so a code of 6 or more given to another handle set would bring
  // up the resize handles too.
  if (edit_mode == HANDLE_SET_LEN || edit_mode >= 6) {
    ResizeSet(aRI[irb], handles, edit_mode, view_size);
  }
}

// Draws two arrows from the middle of the range, one to tmax and one to tmin, for mode or handle
// h: 0 to 2 move, 3 to 5 turn, 6 to 9 resize. Positions are taken relative to t. With a range of
// -1 to 3 and t = 2, a move of weight 1 starts at -1 from the centre and reaches +1 and -3.
void DrawRigidBody_Ini_BoundMode(unsigned irb, const std::vector<CCorpel_Ini>& aRI,
                                 const std::vector<CJoint_Fix>& aFix,
                                 const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                 const CContactPoints_RigidBody3D& fp, int h, double weight, double t, double tmin,
                                 double tmax, double view_size, bool is_sound) {
  if (irb >= aRI.size() || h < 0 || h > 9) return;
  const Com::View::CLightingOff lighting_off;
  const CCorpel_Ini& ini = aRI[irb];
  const CMatrix3 R = ini.GetInitialRotMatrix();
  const CVector3D& c = ini.pos;
  const double lx = ini.len[0], ly = ini.len[1], lz = ini.len[2];
  const double mid = 0.5 * (tmin + tmax);
  if (is_sound) {
    glColor3d(0, 0, 0);
  } else {
    glColor3d(1, 0, 0);
  }
  if (h <= 2) {
    // The weight stays in w, so it scales the arrows' length, and a negative one reverses them;
    // DrawArrow normalises the direction itself.
    const CVector3D w = weight * (R * kAxis[h]);
    DrawArrow(c + (mid - t) * w, c + (tmax - t) * w, lz);
    DrawArrow(c + (mid - t) * w, c + (tmin - t) * w, lz);
    DashedAxis(c, w, view_size);
    return;
  }
  if (h <= 5) {
    const unsigned k = static_cast<unsigned>(h - 3);
    const CPlankHandles handles = GetPlankHandles(irb, fp, aFix, aFixDir);
    const CVector3D* f = kRingFrame[k];
    if (h == MODE_ROT_Y && handles.pivot != 0) {
      // The turn about the held end; about the +x end the frame is mirrored.
      const double side = handles.pivot;
      const CVector3D p = GetRingPivot(ini, handles);
      // Negating u and v together is a half turn of the frame, which puts angle 0 on the side of
      // the free end and keeps the sense of turning.
      const CVector3D u = -side * f[0], v = -side * f[1], w = -side * f[2];
      DrawRingArrow2(24, 1.03 * lx, lz, p, R, u, v, w, (t - mid) * weight, (t - tmax) * weight);
      DrawRingArrow2(24, 1.03 * lx, lz, p, R, u, v, w, (t - mid) * weight, (t - tmin) * weight);
      return;
    }
    const double rk = GetRingRadius(ini, k);
    const double delta = 0.5 * std::atan2(lz, rk);
    // The differences are t minus the bound, the reverse of the moves above, because theta falls
    // as the plank turns positively about w.
    const double a_mid = (t - mid) * weight - delta;
    const double a_max = (t - tmax) * weight - delta;
    const double a_min = (t - tmin) * weight - delta;
    DrawRingArrow2(12, rk, lz, c, R, f[0], f[1], f[2], a_mid, a_max);
    // The negated frame repeats the arrow on the opposite side of the ring.
    DrawRingArrow2(12, rk, lz, c, R, -f[0], -f[1], -f[2], a_mid, a_max);
    DrawRingArrow2(12, rk, lz, c, R, f[0], f[1], f[2], a_mid, a_min);
    DrawRingArrow2(12, rk, lz, c, R, -f[0], -f[1], -f[2], a_mid, a_min);
    glLineWidth(2);
    DrawDotRing(0.1, rk, c, R, f[0], f[1], f[2]);
    return;
  }
  // Resize arrows at the −x, +x, −y, +y ends: the end moves half as fast as the length grows.
  const CVector3D e = h <= 7 ? kEx : kEy;
  const double l = 0.5 * (h <= 7 ? lx : ly);
  // Even h is the negative end, so for a positive weight growth points outwards at either end: a
  // length change of 0.2 moves the +x end by +0.1 and the -x end by -0.1.
  const double sigma = (h % 2 == 0) ? -1 : 1;
  const CVector3D w = weight * (R * e);
  const CVector3D q = c + (sigma * l) * (R * e);
  DrawArrow(q + (sigma * 0.5 * (mid - t)) * w, q + (sigma * 0.5 * (tmax - t)) * w, lz);
  DrawArrow(q + (sigma * 0.5 * (mid - t)) * w, q + (sigma * 0.5 * (tmin - t)) * w, lz);
}

// Draws the change already made as an arrow from where the plank was to where it is now, so the
// start is offset by t and the end stays at the plank.
void DrawRigidBody_Ini_ModeDist(unsigned irb, const std::vector<CCorpel_Ini>& aRI,
                                const std::vector<CJoint_Fix>& aFix,
                                const std::vector<std::pair<unsigned, unsigned>>& aFixDir,
                                const CContactPoints_RigidBody3D& fp, int imode, double weight, double t,
                                double /*view_size*/) {
  if (irb >= aRI.size() || imode < 0 || imode > MODE_LEN_Y) return;
  const Com::View::CLightingOff lighting_off;
  const CCorpel_Ini& ini = aRI[irb];
  const CMatrix3 R = ini.GetInitialRotMatrix();
  const CVector3D& c = ini.pos;
  const double lx = ini.len[0], ly = ini.len[1], lz = ini.len[2];
  glColor3d(0.3, 0.3, 1);
  if (imode <= MODE_MOVE_Z) {
    const CVector3D w = weight * (R * kAxis[imode]);
    // Stopping short of the centre makes up for the tip reaching lz further. With weight 1, t =
    // 0.1 and lz = 0.02 the arrow starts at -0.1, and its tip is 0.004 past the centre.
    DrawArrow(c - t * w, c - (0.8 * lz) * w, lz);
    return;
  }
  const CPlankHandles handles = GetPlankHandles(irb, fp, aFix, aFixDir);
  const unsigned held = handles.held;
  if (imode <= MODE_ROT_Z) {
    const unsigned k = static_cast<unsigned>(imode - MODE_ROT_X);
    const CVector3D* f = kRingFrame[k];
    if (imode == MODE_ROT_Y && handles.pivot != 0) {
      const double side = handles.pivot;
      const CVector3D p = GetRingPivot(ini, handles);
      DrawRingArrow2(24, 1.02 * lx, lz, p, R, -side * f[0], -side * f[1], -side * f[2], t * weight, 0);
      return;
    }
    const double rk = GetRingRadius(ini, k);
    // Moves the end angle back by one head angle, since the tip lies two beyond it. With lz =
    // 0.02, rk = 0.2 and a long enough positive turn, the end is at 0.0997 and the tip at -0.0997.
    const double s0 = t >= 0 ? std::atan2(lz, rk) : -std::atan2(lz, rk);
    DrawRingArrow2(12, rk, lz, c, R, f[0], f[1], f[2], s0 + t * weight, s0);
    DrawRingArrow2(12, rk, lz, c, R, -f[0], -f[1], -f[2], s0 + t * weight, s0);
    glLineWidth(2);
    DrawDotRing(0.1, rk, c, R, f[0], f[1], f[2]);
    return;
  }
  const bool is_len = imode == MODE_LEN_X;
  const CVector3D e = R * (is_len ? kEx : kEy);
  const CVector3D w = weight * e;
  // 0.55 of the length from the centre is just outside the end face, which lies at 0.5.
  const CVector3D q_pos = c + (0.55 * (is_len ? lx : ly)) * e;
  const CVector3D q_neg = c - (0.55 * (is_len ? lx : ly)) * e;
  // A length change of a plank held at one x end moves only its free end.
  const bool is_neg_held = is_len && (held & SIDE_NEG_X) != 0 && (held & SIDE_POS_X) == 0;
  // With both ends held, or neither, both flags are false and each end gets its arrow.
  const bool is_pos_held = is_len && (held & SIDE_POS_X) != 0 && (held & SIDE_NEG_X) == 0;
  if (!is_pos_held) DrawArrow(q_pos - (0.5 * t) * w, q_pos, lz);
  if (!is_neg_held) DrawArrow(q_neg + (0.5 * t) * w, q_neg, lz);
}

void DrawModeDist(const CJointedRigidBody& jrb, const CDesModeBound& mb, double t, double view_size) {
  for (int s = 0; s < 3; ++s) {
    const CModeSlot slot = GetModeSlot(mb, s);
    // The first slot without a valid plank ends the drawing, so used slots must come first.
    if (slot.iplank < 0 || slot.iplank >= static_cast<int>(jrb.aRI.size())) return;
    const unsigned irb = static_cast<unsigned>(slot.iplank);
    DrawRigidBody_Ini_ModeDist(irb, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP[irb], slot.imode, slot.weight, t,
                               view_size);
  }
}
