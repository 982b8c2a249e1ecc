/*
 * Basic 3D vector operations, a bounding box that grows point by point, and distance helpers for
 * lines. Tolerances are absolute, so results for very small vectors depend on their scale.
 */
#include "ostrel/vector3d.h"

#include <cassert>

namespace Com {

CVector3D& CVector3D::operator/=(double s) {
  // A divisor near zero leaves the vector unchanged instead of producing infinities.
  if (std::fabs(s) < 1.0e-16) return *this;
  x /= s; y /= s; z /= s;
  return *this;
}

double& CVector3D::operator[](int i) {
  if (i == 0) return x;
  if (i == 1) return y;
  if (i == 2) return z;
  assert(0);
  return x;
}

double CVector3D::operator[](int i) const {
  return const_cast<CVector3D&>(*this)[i];
}

// The length must not be zero, as it is not tested here; callers check first.
void CVector3D::SetNormalizedVector() {
  const double len = Length();
  x /= len; y /= len; z /= len;
}

bool operator==(const CVector3D& a, const CVector3D& b) {
  // From 0.5 upwards neighbouring doubles lie more than 1e-16 apart, so there this amounts to
  // exact equality.
  return std::fabs(a.x - b.x) < 1.0e-16 && std::fabs(a.y - b.y) < 1.0e-16 && std::fabs(a.z - b.z) < 1.0e-16;
}

bool operator!=(const CVector3D& a, const CVector3D& b) { return !(a == b); }

std::ostream& operator<<(std::ostream& os, const CVector3D& v) {
  // Replacing the float field keeps output decimal even after fixed was set:
  // fixed and scientific together would print hexadecimal floats.
  os.setf(std::ios::scientific, std::ios::floatfield);
  os << v.x << " " << v.y << " " << v.z;
  return os;
}

CBoundingBox3D::CBoundingBox3D(double xmin, double xmax, double ymin, double ymax, double zmin, double zmax)
    : x_min(xmin), x_max(xmax), y_min(ymin), y_max(ymax), z_min(zmin), z_max(zmax), is_active(false) {
  assert(x_min <= x_max);
  assert(y_min <= y_max);
  assert(z_min <= z_max);
  is_active = true;
}

void CBoundingBox3D::AddPoint(const CVector3D& p) {
  // Until a first point arrives the bounds mean nothing, so that point replaces them all.
  if (!is_active) {
    x_min = x_max = p.x;
    y_min = y_max = p.y;
    z_min = z_max = p.z;
    is_active = true;
    return;
  }
  x_min = (p.x < x_min) ? p.x : x_min;  x_max = (p.x > x_max) ? p.x : x_max;
  y_min = (p.y < y_min) ? p.y : y_min;  y_max = (p.y > y_max) ? p.y : y_max;
  z_min = (p.z < z_min) ? p.z : z_min;  z_max = (p.z > z_max) ? p.z : z_max;
}

// Returns the nearest point, not a distance. With o at the origin, d = (2, 0, 0) and p = (3, 4,
// 0), t is 1.5 and the result (3, 0, 0).
CVector3D GetMinDist_LinePoint(const CVector3D& p, const CVector3D& o, const CVector3D& d) {
  assert(Dot(d,d) > 1.0e-20);
  const double t = -Dot(o - p, d) / Dot(d, d);
  return o + t * d;
}

double GetMinDist_LineLine(const CVector3D& p0, const CVector3D& d0, const CVector3D& p1, const CVector3D& d1) {
  if (Dot(d0, d0) < 1.0e-20 || Dot(d1, d1) < 1.0e-20) return -1;
  const CVector3D m = Cross(d0, d1);
  const double lm = m.Length();
  // Parallel lines have no unique common normal, so they give -1, like a zero direction.
  if (lm < 1.0e-20) return -1;
  return std::fabs(Dot(p1 - p0, m)) / lm;
}

// For a unit n, the vectors u, v and n form a right-handed orthonormal frame: n = (0, 0, 1) gives
// u = (1, 0, 0), v = (0, 1, 0). The x axis steps in when n lies along y. u must not be the same
// object as n, which is read again afterwards.
void GetVertical2Vector(const CVector3D& n, CVector3D& u, CVector3D& v) {
  u = Cross(CVector3D(0, 1, 0), n);
  const double lu = u.Length();
  if (!(lu < 1.0e-10)) {
    u *= 1.0 / lu;
  } else {
    u = Cross(CVector3D(1, 0, 0), n);
    u.SetNormalizedVector();
  }
  v = Cross(n, u);
}

}  // namespace Com
