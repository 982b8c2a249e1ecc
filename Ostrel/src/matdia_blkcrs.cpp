/*
 * Extends the block matrix to a square one whose diagonal blocks live in their own array,
 * m_valDia, apart from the pattern. Initialize sizes that array, while the off-diagonal blocks
 * keep the base class's sequence of pattern, zeroing and assembly. Assembly sends blocks with
 * equal indices to the diagonal, and MatVec adds its share after the base class has handled the
 * stored blocks. Patterns and values can also be taken from another such matrix, from a renumbered
 * one or from a triple product P Q R, where the pattern call has to come before the matching
 * SetValue.
 */
#include "ostrel/matvec/matdia_blkcrs.h"

#include <algorithm>
#include <cassert>

#include "matvec_message.h"

namespace MatVec {

CMatDia_BlkCrs::CMatDia_BlkCrs() {}

// The diagonal takes len * len doubles per block and is not initialised here; SetZero or SetValue
// gives it its first contents.
CMatDia_BlkCrs::CMatDia_BlkCrs(unsigned int nblk, unsigned int len)
    : CMat_BlkCrs(nblk, len, nblk, len), m_valDia(new double[nblk * len * len]) {}

CMatDia_BlkCrs::CMatDia_BlkCrs(unsigned int nblk, const std::vector<unsigned int>& lens) {
  assert(lens.size() >= nblk);
  const std::vector<unsigned int> l(lens.begin(), lens.begin() + nblk);
  // The same list is passed for rows and columns, since the diagonal blocks have to be square.
  CMatDia_BlkCrs::Initialize(nblk, l, nblk, l);
}

CMatDia_BlkCrs::~CMatDia_BlkCrs() {}

// Refuses anything but square blocks in a square arrangement, before the old layout is touched.
// m_diaPtr is dropped because a common size needs no offset table.
bool CMatDia_BlkCrs::Initialize(unsigned int nblk_col, unsigned int len_col, unsigned int nblk_row,
                                unsigned int len_row) {
  if (nblk_col != nblk_row || len_col != len_row) return false;
  CMat_BlkCrs::Initialize(nblk_col, len_col, nblk_row, len_row);
  m_diaPtr.reset();
  m_valDia.reset(new double[nblk_col * len_col * len_col]);
  return true;
}

bool CMatDia_BlkCrs::Initialize(unsigned int nblk_col, const std::vector<unsigned int>& alen_col,
                                unsigned int nblk_row, const std::vector<unsigned int>& alen_row) {
  if (nblk_col != nblk_row || alen_col.size() != nblk_col || alen_row != alen_col) return false;
  if (!CMat_BlkCrs::Initialize(nblk_col, alen_col, nblk_row, alen_row)) return false;
  m_diaPtr.reset(new unsigned int[nblk_col + 1]);
  m_diaPtr[0] = 0;
  // Each diagonal block takes its length squared, so lengths 2 and 3 give the offsets 0, 4 and 13.
  for (unsigned int i = 0; i < nblk_col; ++i) m_diaPtr[i + 1] = m_diaPtr[i] + alen_col[i] * alen_col[i];
  m_valDia.reset(new double[m_diaPtr[nblk_col]]);
  return true;
}

bool CMatDia_BlkCrs::SetZero() {
  CMat_BlkCrs::SetZero();
  if (!IsCommonSize() && !IsPerBlockSize()) {
    PrintNotImplemented("Error! -> Not Implemented");
    return false;
  }
  // Unlike the off-diagonal values, the diagonal depends on the layout alone. Initialize has
  // already allocated it, so it only needs clearing.
  if (m_valDia) std::fill(m_valDia.get(), m_valDia.get() + DiaSize(), 0.0);
  return true;
}

// Only the off-diagonal part is dropped; the diagonal is not in the pattern, and m_valDia keeps
// its contents.
bool CMatDia_BlkCrs::DeletePattern() { return CMat_BlkCrs::DeletePattern(); }

bool CMatDia_BlkCrs::AddPattern(const Com::CIndexedArray& crs) { return CMat_BlkCrs::AddPattern(crs); }

// Needs the values of an earlier SetZero if there are stored blocks. Handing m_valDia to
// MeargeElements is what diverts blocks with equal indices; with sizes per block the same choice
// is made here.
bool CMatDia_BlkCrs::Mearge(unsigned int nI, const unsigned int* I, unsigned int nJ, const unsigned int* J,
                            unsigned int n, const double* E) {
  if (!m_valDia || (!m_valBlk && m_ncrsBlk != 0)) return false;
  if (IsCommonSize()) return MeargeElements(nI, I, nJ, J, n, E, m_valDia.get());
  if (nI == 0 || nJ == 0) return false;
  const unsigned int r = I[0];
  const unsigned int c = J[0];
  if (r >= m_nblk_MatCol || c >= m_nblk_MatRow || n > BlkHeight(r) * BlkWidth(c)) return false;
  double* dst;
  // A diagonal block always has a place, whereas an off-diagonal one outside the pattern is
  // dropped and the call still returns true.
  if (r == c) {
    dst = m_valDia.get() + m_diaPtr[r];
  } else {
    const int k = FindBlock(r, c);
    if (k < 0) return true;
    dst = m_valBlk.get() + m_valPtrBlk[static_cast<unsigned int>(k)];
  }
  for (unsigned int t = 0; t < n; ++t) dst[t] += E[t];
  return true;
}

// Supports only the plain copy into an empty pattern; a transposed copy or a filled pattern goes
// to AbortNotImplemented.
bool CMatDia_BlkCrs::AddPattern(const CMatDia_BlkCrs& m, bool orientation) {
  if (!orientation || m_ncrsBlk != 0) AbortNotImplemented("Error!-->Not Implimented");
  this->DeletePattern();
  return CMat_BlkCrs::AddPattern(m, true);
}

// Copies the pattern of m with rows and columns renumbered alike, which keeps each diagonal block
// on the diagonal.
bool CMatDia_BlkCrs::AddPattern(const CMatDia_BlkCrs& m, const COrdering_Blk& ordering) {
  // A renumbering needs one common block size on both matrices.
  if (m.m_lenBlkCol < 0 || (m_nblk_MatCol != 0 && m_lenBlkCol < 0)) {
    PrintNotImplemented("Error!-->Not Implemented");
    return false;
  }
  // A matrix without blocks first takes its size from the ordering and its block length from m.
  // The new diagonal is not cleared here.
  if (m_nblk_MatCol == 0) {
    const unsigned int len = static_cast<unsigned int>(m.m_lenBlkCol);
    CMat_BlkCrs::Initialize(ordering.NBlk(), len, ordering.NBlk(), len);
    m_diaPtr.reset();
    m_valDia.reset(new double[ordering.NBlk() * len * len]);
  }
  if (m_ncrsBlk != 0) AbortNotImplemented("Error!-->Not Implimented");
  this->DeletePattern();
  return CMat_BlkCrs::AddPattern(m, ordering, ordering);
}

// Finds the off-diagonal pattern of P Q R row by row. Row i of P leads to a set of Q's columns,
// and the rows of R with those numbers give the result's columns. Column i is left out because the
// diagonal is always held.
bool CMatDia_BlkCrs::AddPattern(const CMat_BlkCrs& P, const CMatDia_BlkCrs& Q, const CMat_BlkCrs& R) {
  if (m_ncrsBlk != 0) AbortNotImplemented("Error!-->Not Implimented ");
  if (P.NBlkMatCol() != m_nblk_MatCol || P.NBlkMatRow() != Q.m_nblk_MatCol || R.NBlkMatCol() != Q.m_nblk_MatCol ||
      R.NBlkMatRow() != m_nblk_MatRow) {
    return false;
  }
  this->DeletePattern();
  const unsigned int nq = Q.m_nblk_MatCol;
  std::vector<unsigned int> mark_q(nq, 0), mark_c(m_nblk_MatRow, 0);
  std::vector<unsigned int> set_q;
  std::vector<unsigned int> row_ptr(m_nblk_MatCol + 1, 0);
  std::vector<unsigned int> col_ind;
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    set_q.clear();
    const auto reach = [&](unsigned int j) {
      // The stamp i + 1 tells whether j is already in this row's set, so the marks need no
      // clearing between rows.
      if (mark_q[j] == i + 1) return;
      mark_q[j] = i + 1;
      set_q.push_back(j);
    };
    if (P.ColIndBlk()) {
      for (unsigned int kp = P.RowPtrBlk()[i]; kp < P.RowPtrBlk()[i + 1]; ++kp) {
        const unsigned int j = P.ColIndBlk()[kp];
        // The diagonal of Q does not show up in its pattern, so j has to be added by hand. If P
        // has (0, 0), Q has (0, 1) and R has (0, 0) and (1, 2), the set is {0, 1} and row 0 stores
        // column 2.
        reach(j);
        for (unsigned int kq = Q.m_rowPtrBlk[j]; kq < Q.m_rowPtrBlk[j + 1]; ++kq) reach(Q.m_colIndBlk[kq]);
      }
    }
    const std::size_t start = col_ind.size();
    if (R.ColIndBlk()) {
      for (unsigned int k : set_q) {
        for (unsigned int kr = R.RowPtrBlk()[k]; kr < R.RowPtrBlk()[k + 1]; ++kr) {
          const unsigned int c = R.ColIndBlk()[kr];
          if (c == i || mark_c[c] == i + 1) continue;
          mark_c[c] = i + 1;
          col_ind.push_back(c);
        }
      }
    }
    // The columns were found in the order of set_q, so the row is sorted before it is closed.
    std::sort(col_ind.begin() + start, col_ind.end());
    row_ptr[i + 1] = static_cast<unsigned int>(col_ind.size());
  }
  SetPatternArrays(row_ptr, col_ind);
  return true;
}

// Copies the stored blocks through the base class and the diagonal separately, since the base
// class knows nothing of m_valDia.
bool CMatDia_BlkCrs::SetValue(const CMatDia_BlkCrs& m, bool orientation) {
  // m's off-diagonal values exist only after its first zeroing
  if (!IsSameLayout(m) || !m.m_valDia || (m.m_ncrsBlk != 0 && !m.m_valBlk)) return false;
  CMat_BlkCrs::SetValue(m, orientation);
  if (IsCommonSize()) {
    const unsigned int len = static_cast<unsigned int>(m_lenBlkCol);
    const unsigned int bs = len * len;
    if (orientation) {
      std::copy(m.m_valDia.get(), m.m_valDia.get() + m_nblk_MatCol * bs, m_valDia.get());
    } else {
      for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
        for (unsigned int r = 0; r < len; ++r) {
          // In a transposed copy the diagonal blocks stay where they are, but each one is
          // transposed inside.
          for (unsigned int s = 0; s < len; ++s) m_valDia[i * bs + r * len + s] = m.m_valDia[i * bs + s * len + r];
        }
      }
    }
    return true;
  }
  if (!IsPerBlockSize() || !orientation) {
    PrintNotImplemented("Error!-->Not Implimented!");
    return false;
  }
  std::copy(m.m_valDia.get(), m.m_valDia.get() + m_diaPtr[m_nblk_MatCol], m_valDia.get());
  return true;
}

// Computes the values of P Q R for 1 x 1 blocks. For each row i, t gathers row i of P Q and u
// gathers row i of the full product, each with a list of the entries touched. The product goes
// only into blocks that are already stored, so the AddPattern call for the same three matrices
// belongs before it.
bool CMatDia_BlkCrs::SetValue(const CMat_BlkCrs& P, const CMatDia_BlkCrs& Q, const CMat_BlkCrs& R) {
  if (!IsCommonSize() || Q.m_lenBlkCol < 0) {
    PrintNotImplemented("Error!-->Not Implimented!");
    return false;
  }
  if (m_lenBlkCol != 1 || m_lenBlkRow != 1 || Q.m_lenBlkCol != 1) AbortNotImplemented("Error!-->Not Implimented ");
  if (P.NBlkMatCol() != m_nblk_MatCol || P.NBlkMatRow() != Q.m_nblk_MatCol || R.NBlkMatCol() != Q.m_nblk_MatCol ||
      R.NBlkMatRow() != m_nblk_MatRow || P.LenBlkColCommon() != 1 || P.LenBlkRowCommon() != 1 || R.LenBlkColCommon() != 1 ||
      R.LenBlkRowCommon() != 1 || !Q.m_valDia || (P.NCrs() != 0 && !P.ValBlk()) || (R.NCrs() != 0 && !R.ValBlk()) ||
      (Q.m_ncrsBlk != 0 && !Q.m_valBlk)) {
    return false;
  }
  // Blocks that the product does not reach are 0, not what an earlier fill left.
  if (!m_valBlk) m_valBlk.reset(new double[m_ncrsBlk]);
  std::fill(m_valBlk.get(), m_valBlk.get() + m_ncrsBlk, 0.0);
  std::fill(m_valDia.get(), m_valDia.get() + m_nblk_MatCol, 0.0);
  const unsigned int nq = Q.m_nblk_MatCol;
  std::vector<double> t(nq, 0.0), u(m_nblk_MatRow, 0.0);
  std::vector<unsigned int> mark_t(nq, 0), mark_u(m_nblk_MatRow, 0);
  std::vector<unsigned int> list_t, list_u;
  std::vector<int> marker(m_nblk_MatRow, -1);
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    list_t.clear();
    list_u.clear();
    const auto add_t = [&](unsigned int l, double v) {
      if (mark_t[l] != i + 1) {
        mark_t[l] = i + 1;
        // The first touch in a row clears what an earlier row left, so t is never zeroed as a
        // whole; u is treated the same way.
        t[l] = 0;
        list_t.push_back(l);
      }
      t[l] += v;
    };
    for (unsigned int kp = P.RowPtrBlk()[i]; kp < P.RowPtrBlk()[i + 1]; ++kp) {
      const unsigned int j = P.ColIndBlk()[kp];
      const double pij = P.ValBlk()[kp];
      // Q keeps its diagonal apart, so its share is added separately. With P = 2, Q's diagonal = 3
      // and R = 0.5 as the only entries, t becomes 6 and the result 3.
      add_t(j, pij * Q.m_valDia[j]);
      for (unsigned int kq = Q.m_rowPtrBlk[j]; kq < Q.m_rowPtrBlk[j + 1]; ++kq) {
        add_t(Q.m_colIndBlk[kq], pij * Q.m_valBlk[kq]);
      }
    }
    for (unsigned int k : list_t) {
      for (unsigned int kr = R.RowPtrBlk()[k]; kr < R.RowPtrBlk()[k + 1]; ++kr) {
        const unsigned int m = R.ColIndBlk()[kr];
        if (mark_u[m] != i + 1) {
          mark_u[m] = i + 1;
          u[m] = 0;
          list_u.push_back(m);
        }
        u[m] += t[k] * R.ValBlk()[kr];
      }
    }
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) marker[m_colIndBlk[k]] = static_cast<int>(k);
    for (unsigned int m : list_u) {
      // The diagonal goes to its own array; any other column is written only if the pattern stores
      // it.
      if (m == i) {
        m_valDia[i] = u[m];
      } else if (marker[m] >= 0) {
        m_valBlk[static_cast<unsigned int>(marker[m])] = u[m];
      }
    }
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) marker[m_colIndBlk[k]] = -1;
  }
  return true;
}

// Copies the values in renumbered order, with one ordering for rows and columns, as in the
// matching AddPattern.
bool CMatDia_BlkCrs::SetValue(const CMatDia_BlkCrs& m, const COrdering_Blk& ordering) {
  if (!IsCommonSize()) {
    PrintNotImplemented("Error!-->Not Implimented!");
    return false;
  }
  if (!IsSameLayout(m) || !m.m_valDia || ordering.NBlk() != m_nblk_MatCol) return false;
  if (!CMat_BlkCrs::SetValue(m, ordering, ordering)) return false;
  const unsigned int bs = static_cast<unsigned int>(m_lenBlkCol * m_lenBlkCol);
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    // The diagonal block of new row i comes whole from old row NewToOld(i).
    const double* src = m.m_valDia.get() + ordering.NewToOld(i) * bs;
    std::copy(src, src + bs, m_valDia.get() + i * bs);
  }
  return true;
}

// Computes y = beta * y + alpha * A * x. The first pass has already scaled y by beta, so the
// diagonal loop must only add to it. x and y must not share storage, as x is read again after y
// has been written.
bool CMatDia_BlkCrs::MatVec(double alpha, const CVector_Blk& x, double beta, CVector_Blk& y) const {
  if (!IsCommonSize() && !IsPerBlockSize()) return false;
  if (!IsVectorLayoutFit(x, y) || !m_valDia || (m_ncrsBlk != 0 && !m_valBlk)) return false;
  // a stored diagonal block is passed over with per-block sizes; D comes last in every row
  MatVecOffDiagonal(alpha, x, beta, y, IsPerBlockSize());
  const double* vx = x.Values();
  double* vy = y.Values();
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const unsigned int h = BlkHeight(i);
    const double* d = m_valDia.get() + DiaOffset(i);
    const double* xi = vx + x.BlkOffset(i);
    double* yi = vy + y.BlkOffset(i);
    for (unsigned int r = 0; r < h; ++r) {
      double sum = 0;
      for (unsigned int s = 0; s < h; ++s) sum += d[r * h + s] * xi[s];
      yi[r] += alpha * sum;
    }
  }
  return true;
}

// Fixes DOFs by clearing their rows and columns and putting 1 on the diagonal, which keeps a
// symmetric matrix symmetric. The matrix is square, so the same flags serve for both directions.
// Only the matrix is changed; a right-hand side has to be adapted by the caller.
bool CMatDia_BlkCrs::SetBoundaryCondition(const CBCFlag& bc) {
  if (!m_valDia || !IsFlagLayoutFit(bc, true)) return false;
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const unsigned int h = BlkHeight(i);
    double* d = m_valDia.get() + DiaOffset(i);
    for (unsigned int r = 0; r < h; ++r) {
      if (bc.GetBCFlag(i, r) == 0) continue;
      for (unsigned int s = 0; s < h; ++s) {
        d[r * h + s] = 0;
        d[s * h + r] = 0;
      }
      // Comes after the loop, which has also cleared this entry. With DOF 0 fixed, the block 4, 1
      // / 2, 3 becomes 1, 0 / 0, 3.
      d[r * h + r] = 1;
    }
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) {
      const unsigned int c = m_colIndBlk[k];
      const unsigned int w = BlkWidth(c);
      double* a = m_valBlk.get() + BlkValOffset(k);
      for (unsigned int r = 0; r < h; ++r) {
        if (bc.GetBCFlag(i, r) == 0) continue;
        for (unsigned int s = 0; s < w; ++s) a[r * w + s] = 0;
      }
      // Runs for every block row, even one without fixed DOFs, because its blocks may still couple
      // to a fixed DOF of block c.
      for (unsigned int s = 0; s < w; ++s) {
        if (bc.GetBCFlag(c, s) == 0) continue;
        for (unsigned int r = 0; r < h; ++r) a[r * w + s] = 0;
      }
    }
  }
  return true;
}

}  // namespace MatVec
