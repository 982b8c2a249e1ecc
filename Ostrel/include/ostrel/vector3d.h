// 3-D vectors, axis-aligned boxes and line geometry.
#ifndef OSTREL_VECTOR3D_H
#define OSTREL_VECTOR3D_H

#include <cmath>
#include <ostream>

namespace Com {

// Three-component vector of doubles; plain value with a virtual destructor.
class CVector3D {
public:
  CVector3D() : x(0), y(0), z(0) {}
  CVector3D(double vx, double vy, double vz) : x(vx), y(vy), z(vz) {}
  CVector3D(const CVector3D&) = default;
  CVector3D& operator=(const CVector3D&) = default;
  virtual ~CVector3D() {}

  CVector3D operator-() const { return CVector3D(-x, -y, -z); }
  CVector3D& operator+=(const CVector3D& v) { x += v.x; y += v.y; z += v.z; return *this; }
  CVector3D& operator-=(const CVector3D& v) { x -= v.x; y -= v.y; z -= v.z; return *this; }
  CVector3D& operator*=(double s) { x *= s; y *= s; z *= s; return *this; }
  // Divides by s; below |s| < 1e-16 the vector stays unchanged.
  CVector3D& operator/=(double s);
  // Component by axis index 0, 1, 2; any other index is a broken invariant.
  double& operator[](int i);
  double operator[](int i) const;

  // Euclidean length.
  double Length() const { return std::sqrt(x * x + y * y + z * z); }
  // Squared length.
  double DLength() const { return x * x + y * y + z * z; }
  // Scales to unit length; a zero vector becomes non-numbers.
  void SetNormalizedVector();
  void SetZero() { x = 0; y = 0; z = 0; }

  double x, y, z;
};

inline CVector3D operator+(const CVector3D& a, const CVector3D& b) { return CVector3D(a.x + b.x, a.y + b.y, a.z + b.z); }
inline CVector3D operator-(const CVector3D& a, const CVector3D& b) { return CVector3D(a.x - b.x, a.y - b.y, a.z - b.z); }
inline CVector3D operator*(double s, const CVector3D& v) { return CVector3D(s * v.x, s * v.y, s * v.z); }
inline CVector3D operator*(const CVector3D& v, double s) { return CVector3D(s * v.x, s * v.y, s * v.z); }
// Dot product.
inline double Dot(const CVector3D& a, const CVector3D& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Component-wise product (a.x·b.x, a.y·b.y, a.z·b.z).
inline CVector3D Hadamard(const CVector3D& a, const CVector3D& b) { return CVector3D(a.x * b.x, a.y * b.y, a.z * b.z); }
// Cross product a × b.
inline CVector3D Cross(const CVector3D& a, const CVector3D& b) {
  return CVector3D(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// True when every component differs by less than 1e-16.
bool operator==(const CVector3D& a, const CVector3D& b);
bool operator!=(const CVector3D& a, const CVector3D& b);
// Writes "x y z" in scientific notation (replaces the stream's float field).
std::ostream& operator<<(std::ostream& os, const CVector3D& v);

// Axis-aligned box; the default box is empty (is_active false).
class CBoundingBox3D {
public:
  CBoundingBox3D() : x_min(0), x_max(0), y_min(0), y_max(0), z_min(0), z_max(0), is_active(false) {}
  CBoundingBox3D(double xmin, double xmax, double ymin, double ymax, double zmin, double zmax);
  // Grows the box to contain p; the first point of an empty box sets all extents.
  void AddPoint(const CVector3D& p);

  double x_min, x_max, y_min, y_max, z_min, z_max;
  bool is_active;
};

// Point of the line o + t·d nearest to p; asserts a non-degenerate direction.
CVector3D GetMinDist_LinePoint(const CVector3D& p, const CVector3D& o, const CVector3D& d);
// Distance of the lines p0 + s·d0 and p1 + t·d1; −1 for a degenerate or parallel pair.
double GetMinDist_LineLine(const CVector3D& p0, const CVector3D& d0, const CVector3D& p1, const CVector3D& d1);
// Two unit vectors u, v perpendicular to the unit vector n, with v = n × u.
void GetVertical2Vector(const CVector3D& n, CVector3D& u, CVector3D& v);

}  // namespace Com

#endif
