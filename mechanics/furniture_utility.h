// Geometric and block-assembly helpers shared by the mechanics and the furniture model.
#ifndef MECHANICS_FURNITURE_UTILITY_H
#define MECHANICS_FURNITURE_UTILITY_H

#include <cassert>
#include <cmath>

#include "ostrel/matrix3d.h"
#include "ostrel/matvec/matdia_blkcrs.h"
#include "ostrel/matvec/vector_blk.h"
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

// Adds scale·vec to entries offset .. offset+2 of block iblk of v.
inline void AddVector(MatVec::CVector_Blk& v, unsigned int iblk, unsigned int offset, const Com::CVector3D& vec,
                      double scale) {
  assert(offset+3 <= v.Len(iblk));
  v.AddValue(iblk, offset + 0, scale * vec.x);
  v.AddValue(iblk, offset + 1, scale * vec.y);
  v.AddValue(iblk, offset + 2, scale * vec.z);
}

// Adds scale·val[i] to entry offset + i of block iblk of v, i = 0 .. n−1.
inline void AddVector(MatVec::CVector_Blk& v, unsigned int iblk, unsigned int offset, unsigned int n,
                      const double* val, double scale) {
  assert(offset+n <= v.Len(iblk));
  for (unsigned int i = 0; i < n; ++i) v.AddValue(iblk, offset + i, scale * val[i]);
}

// Adds scale·m (is_not_trans) or scale·mᵀ into rows offset_r .. offset_r+2 and columns
// offset_c .. offset_c+2 of the block (iblk_r, iblk_c), which the pattern must hold.
inline void AddMatrix(MatVec::CMatDia_BlkCrs& mat, unsigned int iblk_r, unsigned int offset_r, unsigned int iblk_c,
                      unsigned int offset_c, const Com::CMatrix3& m, double scale, bool is_not_trans) {
  const unsigned int lencol = mat.LenBlkCol(iblk_r);
  const unsigned int lenrow = mat.LenBlkRow(iblk_c);
  assert(lencol*lenrow <= 81);
  // A 3×3 piece that overhangs its block would land in the next row of the block.
  assert(offset_r+3 <= lencol);
  assert(offset_c+3 <= lenrow);
  double blk[81];
  for (unsigned int i = 0; i < lencol * lenrow; ++i) blk[i] = 0;
  for (unsigned int i = 0; i < 3; ++i) {
    for (unsigned int k = 0; k < 3; ++k) {
      blk[(offset_r + i) * lenrow + offset_c + k] += scale * (is_not_trans ? m.mat[i * 3 + k] : m.mat[k * 3 + i]);
    }
  }
  mat.Mearge(1, &iblk_r, 1, &iblk_c, lencol * lenrow, blk);
}

// Adds scale·vec into the block (iblk_r, iblk_c) as a column (is_column: rows offset_r ..
// offset_r+2 of column offset_c) or as a row (columns offset_c .. offset_c+2 of row offset_r).
inline void Add_Vector(MatVec::CMatDia_BlkCrs& mat, unsigned int iblk_r, unsigned int offset_r, unsigned int iblk_c,
                       unsigned int offset_c, const Com::CVector3D& vec, double scale, bool is_column) {
  const unsigned int lencol = mat.LenBlkCol(iblk_r);
  const unsigned int lenrow = mat.LenBlkRow(iblk_c);
  assert(lencol*lenrow <= 36);
  assert(offset_r+(is_column ? 3 : 1) <= lencol);
  assert(offset_c+(is_column ? 1 : 3) <= lenrow);
  double blk[36];
  for (unsigned int i = 0; i < lencol * lenrow; ++i) blk[i] = 0;
  for (unsigned int i = 0; i < 3; ++i) {
    const unsigned int ir = is_column ? offset_r + i : offset_r;
    const unsigned int ic = is_column ? offset_c : offset_c + i;
    blk[ir * lenrow + ic] += scale * vec[i];
  }
  mat.Mearge(1, &iblk_r, 1, &iblk_c, lencol * lenrow, blk);
}

#endif
