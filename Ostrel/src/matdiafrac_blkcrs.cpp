/*
 * Builds, computes and applies an incomplete block LU factor of a sparse block matrix whose
 * diagonal blocks are stored apart. The pattern comes from the matrix, fill is added by level, the
 * pattern is finalized, values are copied in and eliminated row by row, and Solve sweeps forward
 * and backward in place on the vector. m_patternState orders these steps: -1 has no layout, 0 has
 * a layout only, 1 holds columns with fill levels, 2 holds a final column array. m_isFactorized
 * gates the sweeps and is cleared when a pattern or values are replaced.
 */
#include "ostrel/matvec/matdiafrac_blkcrs.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iostream>
#include <type_traits>

#include "matvec_message.h"

namespace MatVec {

namespace {

// A pivot that fails: below 1e-30 in magnitude, NaN or infinite.
inline bool IsBadPivot(double p) { return !(std::fabs(p) >= 1e-30) || !std::isfinite(p); }

}  // namespace

namespace {

// Gauss–Jordan inversion of the n×n block a in place; the block size is a template argument for
// the blocks of six of the mechanics, so that the loops unroll; the operations and their order
// are those of any n.
template <class Size>
inline void GaussJordan(double* a, Size n, int& info) {
  // On return, 1 means a failing pivot, while zero or a negative number means success: each
  // negative pivot lowers info by one. No rows are exchanged, so [[0,1],[1,0]] fails although it
  // has an inverse. After a failure the block is left partly reduced.
  info = 0;
  for (unsigned int i = 0; i < n; ++i) {
    const double p = a[i * n + i];
    if (IsBadPivot(p)) {
      info = 1;
      return;
    }
    if (p < 0) info -= 1;
    const double r = 1.0 / p;
    // The inverse grows in the columns already eliminated, so no second matrix is needed: putting
    // 1 here before scaling leaves 1/p on the diagonal. [[2,1],[1,1]] becomes
    // [[0.5,0.5],[-0.5,0.5]] after i = 0 and [[1,-1],[-1,2]] after i = 1.
    a[i * n + i] = 1;
    for (unsigned int s = 0; s < n; ++s) a[i * n + s] *= r;
    for (unsigned int k = 0; k < n; ++k) {
      if (k == i) continue;
      // The factor must be saved before its place is zeroed; the loop below then leaves -f/p
      // there, which is the entry of the growing inverse.
      const double f = a[k * n + i];
      a[k * n + i] = 0;
      for (unsigned int s = 0; s < n; ++s) a[k * n + s] -= f * a[i * n + s];
    }
  }
}

}  // namespace

// The result replaces a. Callers compare info with 1 to detect failure, since a negative value
// only counts negative pivots.
void CalcInvMat(double* a, unsigned int n, int& info) {
  if (n == 6) {
    GaussJordan(a, std::integral_constant<unsigned int, 6>(), info);
    return;
  }
  GaussJordan(a, n, info);
}

namespace {

// T (h×w) -= L (h×k) · U (k×w); every entry takes its terms in ascending inner index.
// The row of T is kept in registers; the order of the subtractions is unchanged.
template <unsigned int H, unsigned int K, unsigned int W>
inline void SubMatMulFixed(double* T, const double* L, const double* U) {
  for (unsigned int r = 0; r < H; ++r) {
    double acc[W];
    for (unsigned int s = 0; s < W; ++s) acc[s] = T[r * W + s];
    for (unsigned int t = 0; t < K; ++t) {
      const double l = L[r * K + t];
      for (unsigned int s = 0; s < W; ++s) acc[s] -= l * U[t * W + s];
    }
    for (unsigned int s = 0; s < W; ++s) T[r * W + s] = acc[s];
  }
}

// The general loop writes straight into T while still reading L and U, so T must not overlap
// either. The elimination meets this because its target lies in a later column than L and in
// another row than U.
inline void SubMatMul(double* T, const double* L, const double* U, unsigned int h, unsigned int k,
                      unsigned int w) {
  if (h == 6 && k == 6 && w == 6) {
    SubMatMulFixed<6, 6, 6>(T, L, U);
    return;
  }
  for (unsigned int r = 0; r < h; ++r) {
    for (unsigned int t = 0; t < k; ++t) {
      const double l = L[r * k + t];
      for (unsigned int s = 0; s < w; ++s) T[r * w + s] -= l * U[t * w + s];
    }
  }
}

// y (H) -= A (H×K) · x, every entry taking its terms in ascending inner index.
template <unsigned int H, unsigned int K>
inline void SubMatVecFixed(double* y, const double* A, const double* x) {
  for (unsigned int r = 0; r < H; ++r) {
    double acc = y[r];
    for (unsigned int t = 0; t < K; ++t) acc -= A[r * K + t] * x[t];
    y[r] = acc;
  }
}

// y (N) := A (N×N) · x, every entry summed from 0 in ascending inner index.
template <unsigned int N>
inline void MatVecFixed(double* y, const double* A, const double* x) {
  for (unsigned int r = 0; r < N; ++r) {
    double sum = 0;
    for (unsigned int t = 0; t < N; ++t) sum += A[r * N + t] * x[t];
    y[r] = sum;
  }
}

// B (H×W) := Dinv (H×H) · B, each entry summed from 0 in ascending inner index, as PreMultiply
// does, with a row of the product kept in registers.
template <unsigned int H, unsigned int W>
inline void PreMultiplyFixed(double* B, const double* Dinv) {
  // Each row of the product reads all rows of B, so the result is collected apart and copied back
  // only at the end.
  double prod[H * W];
  for (unsigned int r = 0; r < H; ++r) {
    double acc[W];
    for (unsigned int s = 0; s < W; ++s) acc[s] = 0;
    for (unsigned int t = 0; t < H; ++t) {
      const double d = Dinv[r * H + t];
      for (unsigned int s = 0; s < W; ++s) acc[s] += d * B[t * W + s];
    }
    for (unsigned int s = 0; s < W; ++s) prod[r * W + s] = acc[s];
  }
  std::copy(prod, prod + H * W, B);
}

// B (h×w) := Dinv (h×h) · B, each entry summed from 0 in the work block.
inline void PreMultiply(double* B, const double* Dinv, double* work, unsigned int h, unsigned int w) {
  // The work block is touched only for other sizes, where it must hold at least h*w values.
  if (h == 6 && w == 6) {
    PreMultiplyFixed<6, 6>(B, Dinv);
    return;
  }
  for (unsigned int t = 0; t < h * w; ++t) work[t] = 0;
  for (unsigned int r = 0; r < h; ++r) {
    for (unsigned int t = 0; t < h; ++t) {
      const double d = Dinv[r * h + t];
      for (unsigned int s = 0; s < w; ++s) work[r * w + s] += d * B[t * w + s];
    }
  }
  std::copy(work, work + h * w, B);
}

}  // namespace

CMatDiaFrac_BlkCrs::CMatDiaFrac_BlkCrs() : m_patternState(-1), m_isFactorized(false) {}

CMatDiaFrac_BlkCrs::CMatDiaFrac_BlkCrs(unsigned int nblk, unsigned int len)
    : CMatDia_BlkCrs(nblk, len), m_patternState(0), m_isFactorized(false) {}

// Level 0 gives the factor the block pattern of m itself, without fill.
CMatDiaFrac_BlkCrs::CMatDiaFrac_BlkCrs(const CMatDia_BlkCrs& m) : CMatDiaFrac_BlkCrs(0, m) {}

// Delegating to the default constructor leaves the state at -1, which makes MakePattern_Initialize
// take the layout from m. Values are not copied here; SetValue has to follow before Solve can
// succeed.
CMatDiaFrac_BlkCrs::CMatDiaFrac_BlkCrs(int lev, const CMatDia_BlkCrs& m) : CMatDiaFrac_BlkCrs() {
  MakePattern_Initialize(m);
  if (lev != 0) AddFracPtn(lev);
  MakePatternFinalize();
  // without fill the values come with the first zeroing
  if (lev == 0) ReleaseValues();
}

CMatDiaFrac_BlkCrs::CMatDiaFrac_BlkCrs(int lev, const CMatDia_BlkCrs& m, const COrdering_Blk& order)
    : CMatDiaFrac_BlkCrs() {
  // A renumbered factor has one common block size; a per-block matrix has none to take.
  if (m.LenBlkColCommon() < 0) {
    // The object stays in state -1 without a layout, so later pattern calls return false.
    PrintNotImplemented("Error!-->Not Implemented");
    return;
  }
  const unsigned int len = static_cast<unsigned int>(m.LenBlkColCommon());
  // The renumbering overload of MakePattern_Initialize takes no layout from m, so the layout and
  // state 0 have to be set before it is called.
  CMatDia_BlkCrs::Initialize(m.NBlkMatCol(), len, m.NBlkMatCol(), len);
  m_patternState = 0;
  MakePattern_Initialize(m, order);
  if (lev != 0) AddFracPtn(lev);
  MakePatternFinalize();
}

CMatDiaFrac_BlkCrs::~CMatDiaFrac_BlkCrs() {}

// Finds for each row the first position whose column lies right of the diagonal, which splits the
// row into its L part before and its U part from there on. Columns must be ascending. Row 2 with
// columns 0, 1, 4, 5 starting at position 10 gets 12; a row without a U part gets its end
// position.
void CMatDiaFrac_BlkCrs::BuildUpperBegin() {
  m_upperBegin.assign(m_nblk_MatCol, 0);
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    unsigned int p = m_rowPtrBlk[i];
    while (p < m_rowPtrBlk[i + 1] && m_colIndBlk[p] <= i) ++p;
    m_upperBegin[i] = p;
  }
}

// Brings each row into the form the other methods rely on: ascending columns, no duplicates and no
// diagonal, which has its own storage. Row 3 with columns 5, 3, 1, 5 becomes 1, 5.
void CMatDiaFrac_BlkCrs::NormalizePattern() {
  if (m_ncrsBlk != 0) {
    std::vector<unsigned int> row_ptr(m_nblk_MatCol + 1, 0);
    std::vector<unsigned int> col_ind;
    col_ind.reserve(m_ncrsBlk);
    for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
      const std::size_t start = col_ind.size();
      for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) {
        if (m_colIndBlk[k] != i) col_ind.push_back(m_colIndBlk[k]);
      }
      std::sort(col_ind.begin() + start, col_ind.end());
      col_ind.erase(std::unique(col_ind.begin() + start, col_ind.end()), col_ind.end());
      row_ptr[i + 1] = static_cast<unsigned int>(col_ind.size());
    }
    // The arrays are replaced only when something changed. The count is tested too, because a
    // shortened list could still equal the beginning of the old one.
    if (row_ptr[m_nblk_MatCol] != m_ncrsBlk || !std::equal(col_ind.begin(), col_ind.end(), m_colIndBlk.get())) {
      SetPatternArrays(row_ptr, col_ind);
    }
  }
  BuildUpperBegin();
}

// Turns the column array into the level list of state 1, with each block at level 0. Fill blocks
// of an earlier pass therefore count as original blocks when a final pattern is reopened.
void CMatDiaFrac_BlkCrs::BuildLevelPatternFromColumns() {
  m_rowLevPattern.reset(new std::vector<CRowLev>());
  m_rowLevPattern->reserve(m_ncrsBlk);
  for (unsigned int k = 0; k < m_ncrsBlk; ++k) m_rowLevPattern->emplace_back(m_colIndBlk[k], 0);
  m_colIndBlk.reset();
}

bool CMatDiaFrac_BlkCrs::MakePattern_Initialize(const CMatDia_BlkCrs& m) {
  // Only a factor without a layout adopts the one of m; otherwise m has to match the layout
  // already present, or the call returns false with the pattern unchanged.
  if (m_patternState == -1) {
    if (m.IsPerBlockSize()) {
      std::vector<unsigned int> lens(m.NBlkMatCol());
      for (unsigned int i = 0; i < m.NBlkMatCol(); ++i) lens[i] = m.LenBlkCol(i);
      this->Initialize(m.NBlkMatCol(), lens, m.NBlkMatCol(), lens);
    } else {
      const unsigned int len = static_cast<unsigned int>(m.LenBlkColCommon());
      this->Initialize(m.NBlkMatCol(), len, m.NBlkMatCol(), len);
    }
    m_patternState = 0;
  }
  if (!IsSameLayout(m)) return false;
  m_isFactorized = false;
  CMatDia_BlkCrs::AddPattern(m, true);
  // Normalizing has to come before the conversion, since it reads and sorts the column array that
  // the conversion releases.
  NormalizePattern();
  BuildLevelPatternFromColumns();
  m_patternState = 1;
  return true;
}

// Expects the layout to be set already; unlike the overload without an ordering it does not derive
// one from m.
bool CMatDiaFrac_BlkCrs::MakePattern_Initialize(const CMatDia_BlkCrs& m, const COrdering_Blk& order) {
  if (!CMatDia_BlkCrs::AddPattern(m, order)) return false;
  m_isFactorized = false;
  NormalizePattern();
  BuildLevelPatternFromColumns();
  m_patternState = 1;
  return true;
}

void CMatDiaFrac_BlkCrs::ReopenPattern() {
  if (m_valBlk) {
    MessageStream() << "deallocate value list " << std::endl;
    m_valBlk.reset();
  }
  // MakePatternFinalize computes the value offsets only when they are absent, so the old ones must
  // go or blocks of the enlarged pattern would be addressed with stale offsets.
  m_valPtrBlk.reset();
  m_isFactorized = false;
  BuildLevelPatternFromColumns();
  m_patternState = 1;
}

// Symbolic elimination by rows. Row i starts as a linked list of its old blocks and is walked in
// ascending order; each block k < i merges in the U part of row k, which is already filled. A new
// block (i,j) gets level max(lev_ik, lev_kj) + 1, and lev = -1 sets no bound. A non-empty limit
// replaces the common bound by one per block.
void CMatDiaFrac_BlkCrs::FillPattern_Level(int lev, const std::vector<int>& limit) {
  const unsigned int n = m_nblk_MatCol;
  const std::vector<CRowLev>& old_lev = *m_rowLevPattern;
  std::unique_ptr<unsigned int[]> row_ptr(new unsigned int[n + 1]);
  // Plays the part of m_upperBegin for the new rows, because later rows need the U part including
  // its fill, not the old one.
  std::vector<unsigned int> upper(n, 0);
  std::unique_ptr<std::vector<CRowLev>> new_lev(new std::vector<CRowLev>());
  new_lev->reserve(4 * static_cast<std::size_t>(m_ncrsBlk));
  std::vector<SRowLevNext> nodes;
  nodes.reserve(m_nblk_MatRow);
  const bool per_block = !limit.empty();
  const bool limited = (lev != -1);
  row_ptr[0] = 0;
  for (unsigned int i = 0; i < n; ++i) {
    nodes.clear();
    for (unsigned int p = m_rowPtrBlk[i]; p < m_rowPtrBlk[i + 1]; ++p) {
      const int s = static_cast<int>(nodes.size());
      // Links are indices rather than pointers, so they stay valid when the vector grows. Each
      // node points to its successor, and the last link is corrected to -1 below.
      nodes.push_back(SRowLevNext{old_lev[p].col, old_lev[p].lev, s + 1});
    }
    int head = -1;
    if (!nodes.empty()) {
      nodes.back().next = -1;
      head = 0;
    }
    // Inserted columns are greater than k, so they come after the current node and this same walk
    // reaches them in turn. That is how fill creates further fill.
    for (int cur = head; cur != -1; cur = nodes[static_cast<unsigned int>(cur)].next) {
      const unsigned int k = nodes[static_cast<unsigned int>(cur)].col;
      const int lev_ik = nodes[static_cast<unsigned int>(cur)].lev;
      // Fill through this block would be at least lev_ik + 1. With lev = 1 an original block
      // passes, but a block of level 1 is skipped because it could only produce level 2.
      if (!per_block && limited && lev_ik + 1 > lev) continue;
      if (k >= i) break;
      int place = cur;  // the insertion search resumes here; node `place` has a column below the candidate's
      for (unsigned int q = upper[k]; q < row_ptr[k + 1]; ++q) {
        const unsigned int j = (*new_lev)[q].col;
        const int lev_kj = (*new_lev)[q].lev;
        // The diagonal block is always stored, so it never enters the pattern.
        if (j == i) continue;
        const int t = std::max(lev_ik, lev_kj) + 1;
        if (per_block) {
          // A limit of -1 on either the row or the column admits the block whatever its level.
          // With lev = 1 a candidate of level 2 is kept only if block i or block j was listed.
          const bool ok = (limit[i] >= t && limit[j] >= t) || limit[i] == -1 || limit[j] == -1;
          if (!ok) continue;
        } else if (limited && lev_kj + 1 > lev) {
          continue;
        }
        if (nodes[static_cast<unsigned int>(place)].col >= j) place = head;
        if (nodes[static_cast<unsigned int>(place)].col == j) continue;
        const int new_node = static_cast<int>(nodes.size());
        if (nodes[static_cast<unsigned int>(place)].col > j) {
          // before the head
          nodes.push_back(SRowLevNext{j, t, head});
          head = new_node;
          place = new_node;
          continue;
        }
        // Moves to the last node whose column does not exceed j. As j rises along row k, the
        // search continues from the previous place instead of restarting.
        while (true) {
          const int nx = nodes[static_cast<unsigned int>(place)].next;
          if (nx == -1 || nodes[static_cast<unsigned int>(nx)].col > j) break;
          place = nx;
        }
        // A block already present keeps its first level, even if this path would give it a lower
        // one.
        if (nodes[static_cast<unsigned int>(place)].col == j) continue;
        nodes.push_back(SRowLevNext{j, t, nodes[static_cast<unsigned int>(place)].next});
        nodes[static_cast<unsigned int>(place)].next = new_node;
        place = new_node;
      }
    }
    for (int cur = head; cur != -1; cur = nodes[static_cast<unsigned int>(cur)].next) {
      new_lev->emplace_back(nodes[static_cast<unsigned int>(cur)].col, nodes[static_cast<unsigned int>(cur)].lev);
    }
    row_ptr[i + 1] = static_cast<unsigned int>(new_lev->size());
    unsigned int p = row_ptr[i];
    while (p < row_ptr[i + 1] && (*new_lev)[p].col <= i) ++p;
    upper[i] = p;
  }
  m_ncrsBlk = row_ptr[n];
  m_rowPtrBlk = std::move(row_ptr);
  m_upperBegin = std::move(upper);
  m_rowLevPattern = std::move(new_lev);
}

bool CMatDiaFrac_BlkCrs::AddFracPtn(int lev) { return AddFracPtn(lev, std::vector<unsigned int>()); }

// Returns true also when nothing has to be added, and then leaves a final pattern and its values
// alone. When fill is computed, the pattern ends in state 1 and MakePatternFinalize must be called
// again.
bool CMatDiaFrac_BlkCrs::AddFracPtn(int lev, const std::vector<unsigned int>& aBlk) {
  if (m_patternState == -1 || m_patternState == 0) return false;
  if (m_ncrsBlk == 0) return true;
  // The diagonal is not counted, so four block rows are full at 4 * 3 = 12 blocks.
  if (m_ncrsBlk == m_nblk_MatCol * (m_nblk_MatRow - 1)) {
    MessageStream() << "   Full Matrix " << m_ncrsBlk << " " << m_nblk_MatCol << " " << m_nblk_MatRow << std::endl;
    MessageStream() << m_patternState << std::endl;
    return true;
  }
  // Listed blocks still take part at level 0: the others get a limit of 0, which no fill block
  // meets since its level is at least 1, while the listed ones are unlimited.
  if (lev == 0 && aBlk.empty()) {
    MessageStream() << "    Fill Lev 0 " << std::endl;
    return true;
  }
  if (m_patternState == 2) ReopenPattern();
  std::vector<int> limit;
  if (!aBlk.empty()) {
    limit.assign(m_nblk_MatCol, lev);
    for (unsigned int ib : aBlk) {
      // Block numbers outside the matrix are ignored.
      if (ib < m_nblk_MatCol) limit[ib] = -1;
    }
  }
  FillPattern_Level(lev, limit);
  return true;
}

// Adds the blocks that the product low * up can reach, so that DoILUDecompLowUp finds a place for
// its updates. New blocks do not create further fill here; AddFracPtn does that within this
// matrix. Mismatched sizes return false before the pattern is changed.
bool CMatDiaFrac_BlkCrs::AddFracPtnLowUp(int lev, const CMatFrac_BlkCrs& low, const CMatFrac_BlkCrs& up) {
  if (m_patternState == -1 || m_patternState == 0) return false;
  if (m_ncrsBlk == m_nblk_MatCol * (m_nblk_MatRow - 1)) {
    MessageStream() << "   Full Matrix " << std::endl;
    return true;
  }
  if (lev == 0) {
    MessageStream() << "    Fill Lev 0 " << std::endl;
    return true;
  }
  if (low.NBlkMatCol() != m_nblk_MatCol || up.NBlkMatRow() != m_nblk_MatRow || low.NBlkMatRow() != up.NBlkMatCol()) {
    return false;
  }
  const bool is_building = low.m_patternState == 1 && up.m_patternState == 1 && low.m_rowLevPattern &&
                           up.m_rowLevPattern;
  const bool is_final = low.m_patternState == 2 && up.m_patternState == 2 && low.ColIndBlk() && up.ColIndBlk();
  // Any other pair of factor states has no product pattern: refuse before touching this factor.
  if (!is_building && !is_final) {
    MessageStream() << "Error!-->Not Implemente" << std::endl;
    return false;
  }
  if (m_patternState == 2) ReopenPattern();
  const unsigned int n = m_nblk_MatCol;
  const bool limited = (lev != -1);
  const std::vector<CRowLev>& old_lev = *m_rowLevPattern;
  std::unique_ptr<unsigned int[]> row_ptr(new unsigned int[n + 1]);
  std::unique_ptr<std::vector<CRowLev>> new_lev(new std::vector<CRowLev>());
  new_lev->reserve(2 * static_cast<std::size_t>(m_ncrsBlk));
  // level of each block column in the row being built, -1 when absent
  std::vector<int> row_lev(m_nblk_MatRow, -1);
  std::vector<unsigned int> cols;
  const unsigned int* low_ptr = low.RowPtrBlk();
  const unsigned int* up_ptr = up.RowPtrBlk();
  row_ptr[0] = 0;
  for (unsigned int i = 0; i < n; ++i) {
    cols.clear();
    for (unsigned int p = m_rowPtrBlk[i]; p < m_rowPtrBlk[i + 1]; ++p) {
      cols.push_back(old_lev[p].col);
      row_lev[old_lev[p].col] = old_lev[p].lev;
    }
    const auto insert = [&](unsigned int j, int t) {
      // The first product to reach a column fixes its level, and blocks already in the row keep
      // theirs. A level of 0 or more also marks the column as present, which prevents duplicates
      // in cols.
      if (j == i || row_lev[j] >= 0) return;
      row_lev[j] = t;
      cols.push_back(j);
    };
    if (is_building) {
      for (unsigned int pl = low_ptr[i]; pl < low_ptr[i + 1]; ++pl) {
        const CRowLev& bik = (*low.m_rowLevPattern)[pl];
        if (limited && bik.lev + 1 > lev) continue;
        for (unsigned int pu = up_ptr[bik.col]; pu < up_ptr[bik.col + 1]; ++pu) {
          const CRowLev& bkj = (*up.m_rowLevPattern)[pu];
          if (limited && bkj.lev + 1 > lev) continue;
          insert(bkj.col, std::max(bik.lev, bkj.lev) + 1);
        }
      }
    } else if (lev == -1 || lev > 0) {
      // Final factors have dropped their levels, so their blocks count as level 0 and each new
      // block gets level 1, which any lev other than 0 admits.
      for (unsigned int pl = low_ptr[i]; pl < low_ptr[i + 1]; ++pl) {
        const unsigned int k = low.ColIndBlk()[pl];
        for (unsigned int pu = up_ptr[k]; pu < up_ptr[k + 1]; ++pu) insert(up.ColIndBlk()[pu], 1);
      }
    }
    std::sort(cols.begin(), cols.end());
    for (unsigned int c : cols) {
      new_lev->emplace_back(c, row_lev[c]);
      // Resetting just the columns used keeps row_lev ready for the next row without clearing the
      // whole array.
      row_lev[c] = -1;
    }
    row_ptr[i + 1] = static_cast<unsigned int>(new_lev->size());
  }
  m_ncrsBlk = row_ptr[n];
  m_rowPtrBlk = std::move(row_ptr);
  m_rowLevPattern = std::move(new_lev);
  m_upperBegin.assign(n, 0);
  // BuildUpperBegin cannot be used here because it reads m_colIndBlk, which does not exist in
  // state 1.
  for (unsigned int i = 0; i < n; ++i) {
    unsigned int p = m_rowPtrBlk[i];
    while (p < m_rowPtrBlk[i + 1] && (*m_rowLevPattern)[p].col <= i) ++p;
    m_upperBegin[i] = p;
  }
  return true;
}

// Replaces the level list by the plain column array and allocates one value block per column
// entry. In state 2 it returns at once and keeps the values.
bool CMatDiaFrac_BlkCrs::MakePatternFinalize() {
  if (m_patternState == -1 || m_patternState == 0) return false;
  if (m_patternState == 2) return true;
  m_colIndBlk.reset(new unsigned int[m_ncrsBlk]);
  for (unsigned int k = 0; k < m_ncrsBlk; ++k) m_colIndBlk[k] = (*m_rowLevPattern)[k].col;
  m_rowLevPattern.reset();
  unsigned int total;
  if (!IsCommonSize()) {
    if (!m_valPtrBlk) {
      m_valPtrBlk.reset(new unsigned int[m_ncrsBlk + 1]);
      unsigned int sum = 0;
      for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
        for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) {
          // Offsets are a running sum of block sizes, with the total as an extra last entry. For
          // heights 3 and 2 with blocks (0,1) and (1,0) the offsets are 0, 6 and 12.
          m_valPtrBlk[k] = sum;
          sum += BlkHeight(i) * BlkWidth(m_colIndBlk[k]);
        }
      }
      m_valPtrBlk[m_ncrsBlk] = sum;
    }
    total = m_valPtrBlk[m_ncrsBlk];
  } else {
    total = static_cast<unsigned int>(m_lenBlkCol * m_lenBlkRow) * m_ncrsBlk;
  }
  // The entries are not initialized; the zeroing in SetValue gives them their first values.
  m_valBlk.reset(new double[total]);
  m_patternState = 2;
  return true;
}

// Copies m into the pattern and factorizes it. Without a prepared pattern (state 0) it takes the
// pattern of m, so there is no fill. It can be repeated with new values while the pattern stays.
bool CMatDiaFrac_BlkCrs::SetValue(const CMatDia_BlkCrs& m) {
  m_isFactorized = false;
  if (m_patternState == -1) {
    // never given a pattern: only a matrix without blocks has nothing to copy
    return m.NBlkMatCol() == 0;
  }
  if (!IsSameLayout(m)) return false;
  if (m_patternState == 1) {
    MakePatternFinalize();
  } else if (m_patternState == 0) {
    CMatDia_BlkCrs::AddPattern(m, true);
    NormalizePattern();
    m_patternState = 2;
  }
  // a block of m outside the factor's pattern would be dropped and the factor would belong to another matrix
  if (!HoldsPatternOf(m)) return false;
  // the copy zeroes every value first, so fill blocks start at 0
  if (!CMatDia_BlkCrs::SetValue(m, true)) return false;
  DoILUDecomp();
  // The flag is returned instead of the result of DoILUDecomp, which is true even when a few
  // pivots failed.
  return m_isFactorized;
}

bool CMatDiaFrac_BlkCrs::HoldsPatternOf(const CMat_BlkCrs& m) const {
  if (m.NCrs() == 0) return true;
  if (!m_colIndBlk) return false;
  // Rows mark their columns with i + 1, so marks of earlier rows never match and need no clearing;
  // 0 stands for not yet seen.
  std::vector<unsigned int> mark(m_nblk_MatRow, 0);
  const unsigned int* rp = m.RowPtrBlk();
  const unsigned int* ci = m.ColIndBlk();
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) mark[m_colIndBlk[k]] = i + 1;
    for (unsigned int k = rp[i]; k < rp[i + 1]; ++k) {
      // Diagonal entries are passed over because the factor stores them outside the pattern.
      if (ci[k] != i && mark[ci[k]] != i + 1) return false;
    }
  }
  return true;
}

// Copies through the renumbering, which needs one common block size. In state -1 finalizing fails,
// and the result is true only for a matrix without blocks.
bool CMatDiaFrac_BlkCrs::SetValue(const CMatDia_BlkCrs& m, const COrdering_Blk& order) {
  if (m_lenBlkCol == -1 || m_lenBlkRow == -1) {
    PrintNotImplemented("Error!-->Not Implemented");
    return false;
  }
  m_isFactorized = false;
  if (m_patternState == 0) {
    CMatDia_BlkCrs::AddPattern(m, order);
    NormalizePattern();
    m_valBlk.reset(new double[static_cast<unsigned int>(m_lenBlkCol * m_lenBlkRow) * m_ncrsBlk]);
    m_patternState = 2;
  } else if (m_patternState == 1 || m_patternState == -1) {
    if (!MakePatternFinalize()) return m.NBlkMatCol() == 0;
  }
  if (!CMatDia_BlkCrs::SetValue(m, order)) return false;
  DoILUDecomp();
  return m_isFactorized;
}

// Replaces a pivot block by its inverse. Common sizes 1 to 3 use closed formulas, while other
// sizes and all per-block layouts go through Gauss–Jordan. The formulas leave the block untouched
// on failure; Gauss–Jordan does not.
bool CMatDiaFrac_BlkCrs::InvertPivot(double* a, unsigned int h) const {
  int info = 0;
  if (!IsCommonSize() || h == 0 || h > 3) {
    CalcInvMat(a, h, info);
    return info != 1;
  }
  if (h == 1) {
    if (!(std::fabs(a[0]) > 1e-30) || !std::isfinite(a[0])) return false;
    a[0] = 1.0 / a[0];
    return true;
  }
  if (h == 2) {
    const double det = a[0] * a[3] - a[1] * a[2];
    // The comparison is negated so that NaN fails as well. The bound applies to the determinant,
    // not to the entries.
    if (!(std::fabs(det) > 1e-30) || !std::isfinite(det)) return false;
    const double inv = 1.0 / det;
    const double b[4] = {a[3] * inv, -a[1] * inv, -a[2] * inv, a[0] * inv};
    std::copy(b, b + 4, a);
    return true;
  }
  const double det = a[0] * a[4] * a[8] + a[3] * a[7] * a[2] + a[6] * a[1] * a[5] - a[0] * a[7] * a[5] -
                     a[6] * a[4] * a[2] - a[3] * a[1] * a[8];
  if (!(std::fabs(det) > 1e-30) || !std::isfinite(det)) return false;
  const double inv = 1.0 / det;
  // Cofactors in transposed order, row by row. They go through a separate array because each one
  // reads entries of the original block.
  const double b[9] = {(a[4] * a[8] - a[5] * a[7]) * inv, (a[2] * a[7] - a[1] * a[8]) * inv,
                       (a[1] * a[5] - a[2] * a[4]) * inv, (a[5] * a[6] - a[3] * a[8]) * inv,
                       (a[0] * a[8] - a[2] * a[6]) * inv, (a[2] * a[3] - a[0] * a[5]) * inv,
                       (a[3] * a[7] - a[4] * a[6]) * inv, (a[1] * a[6] - a[0] * a[7]) * inv,
                       (a[0] * a[4] - a[1] * a[3]) * inv};
  std::copy(b, b + 9, a);
  return true;
}

// Leaves in place L blocks unscaled, diagonal blocks inverted, and U blocks multiplied from the
// left by the inverted diagonal. For [[4,2],[2,3]] row 0 becomes 0.25 and 0.5; in row 1 L stays 2
// and the pivot 3 - 2 * 0.5 = 2 is stored as 0.5. Both sweeps rely on this form. The caller must
// set stopped to false first.
unsigned int CMatDiaFrac_BlkCrs::EliminateRows(bool& stopped) {
  const unsigned int n = m_nblk_MatCol;
  // only factors of one common block size report their failing pivot blocks
  const bool report = IsCommonSize();
  unsigned int hmax = 0;
  for (unsigned int i = 0; i < n; ++i) hmax = std::max(hmax, BlkHeight(i));
  std::vector<int> marker(m_nblk_MatRow, -1);
  std::vector<double> work(static_cast<std::size_t>(hmax) * hmax);
  unsigned int failures = 0;
  double* val = m_valBlk.get();
  for (unsigned int i = 0; i < n; ++i) {
    const unsigned int h_i = BlkHeight(i);
    double* dia_i = m_valDia.get() + DiaOffset(i);
    // marker maps a block column to its position in row i, and -1 means absent, so each update
    // finds its target without a search.
    for (unsigned int p = m_rowPtrBlk[i]; p < m_rowPtrBlk[i + 1]; ++p) marker[m_colIndBlk[p]] = static_cast<int>(p);
    // Ascending order matters: block (i,k) receives its updates from smaller columns, so it is
    // complete when it serves as L.
    for (unsigned int p = m_rowPtrBlk[i]; p < m_upperBegin[i]; ++p) {
      const unsigned int k = m_colIndBlk[p];
      const unsigned int h_k = BlkHeight(k);
      const double* L = val + BlkValOffset(p);
      for (unsigned int q = m_upperBegin[k]; q < m_rowPtrBlk[k + 1]; ++q) {
        const unsigned int c = m_colIndBlk[q];
        double* target;
        if (c == i) {
          target = dia_i;
        } else if (marker[c] >= 0) {
          target = val + BlkValOffset(static_cast<unsigned int>(marker[c]));
        } else {
          // An update outside the pattern is dropped, which is what makes the factorization
          // incomplete. With full fill nothing is lost here.
          continue;
        }
        SubMatMul(target, L, val + BlkValOffset(q), h_i, h_k, BlkWidth(c));
      }
    }
    if (!InvertPivot(dia_i, h_i)) {
      if (report) MessageStream() << (h_i == 3 ? "frac false 3 " : "frac false") << i << std::endl;
      ++failures;
      // Up to ten failures are only counted and the loop goes on; the eleventh ends it. Any
      // failure still leaves the factor unusable for solving.
      if (failures > 10) {
        if (report && h_i == 3) MessageStream() << "ilu frac false exceeds tolerance" << std::endl;
        stopped = true;
        return failures;
      }
    }
    // This scaling needs the inverted pivot, so it comes after InvertPivot. Later rows then
    // subtract L times the scaled block directly.
    for (unsigned int q = m_upperBegin[i]; q < m_rowPtrBlk[i + 1]; ++q) {
      PreMultiply(val + BlkValOffset(q), dia_i, work.data(), h_i, BlkWidth(m_colIndBlk[q]));
    }
    for (unsigned int p = m_rowPtrBlk[i]; p < m_rowPtrBlk[i + 1]; ++p) marker[m_colIndBlk[p]] = -1;
  }
  return failures;
}

// Works in place on the copied values, so running it twice would factorize the factor; the values
// must be loaded again first. The result is false if it could not start or stopped early. With
// three failed pivots it returns true, yet m_isFactorized stays false.
bool CMatDiaFrac_BlkCrs::DoILUDecomp() {
  m_isFactorized = false;
  if (!IsCommonSize() && !IsPerBlockSize()) {
    PrintNotImplemented("Error!-->Not Implemented");
    return false;
  }
  if (m_nblk_MatCol == 0) {
    m_isFactorized = true;
    return true;
  }
  // values exist only after a final pattern and its zeroing
  if (m_patternState != 2 || !m_valDia || (m_ncrsBlk != 0 && !m_valBlk) || (IsPerBlockSize() && !m_valPtrBlk)) {
    return false;
  }
  bool stopped = false;
  const unsigned int failures = EliminateRows(stopped);
  m_isFactorized = (failures == 0);
  return !stopped;
}

// Subtracts low * up from the values, as when a coupled block system is reduced to this diagonal
// part. It does not factorize: DoILUDecomp has to run afterwards, and values must already be
// loaded. Products without a place in the pattern are dropped.
bool CMatDiaFrac_BlkCrs::DoILUDecompLowUp(const CMatFrac_BlkCrs& low, const CMatFrac_BlkCrs& up) {
  if (m_patternState != 2 || !m_valDia || (m_ncrsBlk != 0 && !m_valBlk) || low.NBlkMatCol() != m_nblk_MatCol ||
      up.NBlkMatRow() != m_nblk_MatRow || low.NBlkMatRow() != up.NBlkMatCol() || !low.ColIndBlk() ||
      !up.ColIndBlk() || (low.NCrs() != 0 && !low.ValBlk()) || (up.NCrs() != 0 && !up.ValBlk())) {
    return false;
  }
  m_isFactorized = false;
  std::vector<int> marker(m_nblk_MatRow, -1);
  const unsigned int* low_ptr = low.RowPtrBlk();
  const unsigned int* up_ptr = up.RowPtrBlk();
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const unsigned int h_i = BlkHeight(i);
    for (unsigned int p = m_rowPtrBlk[i]; p < m_rowPtrBlk[i + 1]; ++p) marker[m_colIndBlk[p]] = static_cast<int>(p);
    for (unsigned int pl = low_ptr[i]; pl < low_ptr[i + 1]; ++pl) {
      const unsigned int k = low.ColIndBlk()[pl];
      const unsigned int h_k = low.LenBlkRow(k);
      for (unsigned int pu = up_ptr[k]; pu < up_ptr[k + 1]; ++pu) {
        const unsigned int j = up.ColIndBlk()[pu];
        double* target;
        if (j == i) {
          target = m_valDia.get() + DiaOffset(i);
        } else if (marker[j] >= 0) {
          target = m_valBlk.get() + BlkValOffset(static_cast<unsigned int>(marker[j]));
        } else {
          continue;
        }
        SubMatMul(target, low.ValBlk() + low.BlkValOffset(pl), up.ValBlk() + up.BlkValOffset(pu), h_i, h_k,
                  BlkWidth(j));
      }
    }
    for (unsigned int p = m_rowPtrBlk[i]; p < m_rowPtrBlk[i + 1]; ++p) marker[m_colIndBlk[p]] = -1;
  }
  return true;
}

bool CMatDiaFrac_BlkCrs::IsVectorFit(const CVector_Blk& vec) const {
  if (vec.NBlk() != m_nblk_MatCol) return false;
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    if (vec.Len(i) != BlkHeight(i)) return false;
  }
  return true;
}

// Computes y_i = Dinv_i * (b_i - sum of L_ik * y_k) from the first row down, overwriting vec. With
// the factor of [[4,2],[2,3]] and b = (6,5) it gives 0.25 * 6 = 1.5, then 0.5 * (5 - 2 * 1.5) = 1.
bool CMatDiaFrac_BlkCrs::ForwardSubstitution(CVector_Blk& vec) const {
  if (!IsCommonSize() && !IsPerBlockSize()) {
    PrintNotImplemented("Error!-->Not Implemented");
    return false;
  }
  if (m_nblk_MatCol == 0) return true;
  if (!m_isFactorized || !IsVectorFit(vec)) return false;
  unsigned int hmax = 0;
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) hmax = std::max(hmax, BlkHeight(i));
  std::vector<double> w(hmax);
  double* x = vec.Values();
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const unsigned int h_i = BlkHeight(i);
    double* xi = x + vec.BlkOffset(i);
    // The right-hand side is copied because the product with the inverted diagonal writes into xi
    // while it still needs every old entry.
    std::copy(xi, xi + h_i, w.begin());
    for (unsigned int p = m_rowPtrBlk[i]; p < m_upperBegin[i]; ++p) {
      const unsigned int k = m_colIndBlk[p];
      const unsigned int h_k = BlkHeight(k);
      const double* L = m_valBlk.get() + BlkValOffset(p);
      const double* xk = x + vec.BlkOffset(k);
      if (h_i == 6 && h_k == 6) {
        SubMatVecFixed<6, 6>(w.data(), L, xk);
        continue;
      }
      for (unsigned int r = 0; r < h_i; ++r) {
        for (unsigned int t = 0; t < h_k; ++t) w[r] -= L[r * h_k + t] * xk[t];
      }
    }
    const double* Dinv = m_valDia.get() + DiaOffset(i);
    if (h_i == 6) {
      MatVecFixed<6>(xi, Dinv, w.data());
      continue;
    }
    for (unsigned int r = 0; r < h_i; ++r) {
      double sum = 0;
      for (unsigned int t = 0; t < h_i; ++t) sum += Dinv[r * h_i + t] * w[t];
      xi[r] = sum;
    }
  }
  return true;
}

// Computes x_i = y_i - sum of U_ij * x_j from the last row up. There is no diagonal product, since
// the U blocks already carry it. From y = (1.5, 1) follows x_1 = 1 and x_0 = 1.5 - 0.5 * 1 = 1.
bool CMatDiaFrac_BlkCrs::BackwardSubstitution(CVector_Blk& vec) const {
  if (m_nblk_MatCol == 0) return true;
  if (!IsCommonSize() && !IsPerBlockSize()) {
    PrintNotImplemented("Error!-->Not Implemented");
    return false;
  }
  if (!m_isFactorized || !IsVectorFit(vec)) return false;
  double* x = vec.Values();
  // The index is tested before it is decremented, so the unsigned counter ends correctly after row
  // 0.
  for (unsigned int i = m_nblk_MatCol; i-- > 0;) {
    const unsigned int h_i = BlkHeight(i);
    double* xi = x + vec.BlkOffset(i);
    for (unsigned int q = m_upperBegin[i]; q < m_rowPtrBlk[i + 1]; ++q) {
      const unsigned int j = m_colIndBlk[q];
      const unsigned int w_j = BlkWidth(j);
      const double* U = m_valBlk.get() + BlkValOffset(q);
      const double* xj = x + vec.BlkOffset(j);
      if (h_i == 6 && w_j == 6) {
        SubMatVecFixed<6, 6>(xi, U, xj);
        continue;
      }
      for (unsigned int r = 0; r < h_i; ++r) {
        for (unsigned int t = 0; t < w_j; ++t) xi[r] -= U[r * w_j + t] * xj[t];
      }
    }
  }
  return true;
}

// The vector is checked first, so even an empty factor rejects a vector of another size. All
// refusals happen before a sweep starts, which leaves vec unchanged when the result is false.
bool CMatDiaFrac_BlkCrs::Solve(CVector_Blk& vec) const {
  if (!IsVectorFit(vec)) return false;
  if (m_nblk_MatCol == 0) return true;
  if (!m_isFactorized) return false;
  return ForwardSubstitution(vec) && BackwardSubstitution(vec);
}

// The matrix takes no part: the stored factor alone is applied to vec.
bool CMatDiaFrac_BlkCrs::SolvePrecond(const CMatDia_BlkCrs& /*mat*/, CVector_Blk& vec) const { return Solve(vec); }

}  // namespace MatVec
