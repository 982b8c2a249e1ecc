// Geometric and block-assembly helpers shared by the mechanics and the furniture model.
#ifndef MECHANICS_FURNITURE_UTILITY_H
#define MECHANICS_FURNITURE_UTILITY_H

#include <cmath>

#include "ostrel/vector3d.h"

// Line o + t·d (both ways) against the parallelogram c ± a ± b of plane normal nq.
// ra, rb: hit coordinates along a and b in half edges (−1 .. 1 inside), left as they
// were when the line runs nearly parallel to the plane (|d·nq| < 0.01).
inline bool IsRayCollideQuad(const Com::CVector3D& o, const Com::CVector3D& d, const Com::CVector3D& c,
                             const Com::CVector3D& nq, const Com::CVector3D& a, const Com::CVector3D& b,
                             double& ra, double& rb) {
  const double den = Com::Dot(d, nq);
  if (std::fabs(den) < 0.01) return false;
  const double t = Com::Dot(c - o, nq) / den;
  const Com::CVector3D h = o + t * d - c;
  ra = Com::Dot(h, a) / Com::Dot(a, a);
  rb = Com::Dot(h, b) / Com::Dot(b, b);
  // Written so that a zero-length edge (non-number coordinate) is a miss.
  return std::fabs(ra) <= 1 && std::fabs(rb) <= 1;
}

#endif
