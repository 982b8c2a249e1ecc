/*
 * Stores a sparse matrix of dense blocks in compressed rows and carries it from layout to
 * products. Initialize fixes block counts and sizes, a pattern call then decides which blocks
 * exist, and SetZero allocates and clears their values, after which assembly, products and
 * boundary conditions can run. Changing the pattern drops the values, so SetZero or SetValue has
 * to come again before they are used. Sizes are either one common pair or given per block, and the
 * second case relies on prefix sums for offsets. COrdering_Blk supplies the permutations for
 * copying a pattern and its values in renumbered form.
 */
#include "ostrel/matvec/mat_blkcrs.h"

#include <algorithm>
#include <cassert>

#include "matvec_message.h"

namespace MatVec {

namespace {

// dst[t] += src[t], t < N; the two blocks do not overlap (a matrix's own values are never added
// to it), so that the sums run two at a time.
template <unsigned int N>
inline void AddBlock(double* __restrict__ dst, const double* __restrict__ src) {
  for (unsigned int t = 0; t < N; ++t) dst[t] += src[t];
}

}  // namespace

// Nothing is allocated here: m_rowPtrBlk stays null until Initialize, and FillPattern tests for
// exactly that state.
CMat_BlkCrs::CMat_BlkCrs()
    : m_nblk_MatCol(0), m_nblk_MatRow(0), m_lenBlkCol(0), m_lenBlkRow(0), m_ncrsBlk(0) {}

CMat_BlkCrs::CMat_BlkCrs(unsigned int nblk_col, unsigned int len_col, unsigned int nblk_row, unsigned int len_row)
    : CMat_BlkCrs() {
  CMat_BlkCrs::Initialize(nblk_col, len_col, nblk_row, len_row);
}

CMat_BlkCrs::CMat_BlkCrs(unsigned int nblk_col, const std::vector<unsigned int>& alen_col, unsigned int nblk_row,
                         const std::vector<unsigned int>& alen_row)
    : CMat_BlkCrs() {
  assert(alen_col.size() >= nblk_col && alen_row.size() >= nblk_row);
  // Longer length lists are cut to the block count first, because Initialize refuses a list whose
  // size differs from it.
  CMat_BlkCrs::Initialize(nblk_col, std::vector<unsigned int>(alen_col.begin(), alen_col.begin() + nblk_col),
                          nblk_row, std::vector<unsigned int>(alen_row.begin(), alen_row.begin() + nblk_row));
}

// Takes the layout of m, or the transposed one when orientation is false, so 2 x 3 blocks become 3
// x 2. The pattern has to be copied before the values, since SetValue fills only blocks that are
// already stored.
CMat_BlkCrs::CMat_BlkCrs(const CMat_BlkCrs& m, bool is_value, bool orientation) : CMat_BlkCrs() {
  // A length of -1 marks sizes per block; they are then read out one by one and passed on as
  // lists.
  const bool common = m.m_lenBlkCol >= 0 && m.m_lenBlkRow >= 0;
  if (common) {
    if (orientation) CMat_BlkCrs::Initialize(m.m_nblk_MatCol, m.m_lenBlkCol, m.m_nblk_MatRow, m.m_lenBlkRow);
    else CMat_BlkCrs::Initialize(m.m_nblk_MatRow, m.m_lenBlkRow, m.m_nblk_MatCol, m.m_lenBlkCol);
  } else {
    std::vector<unsigned int> hs(m.m_nblk_MatCol), ws(m.m_nblk_MatRow);
    for (unsigned int i = 0; i < m.m_nblk_MatCol; ++i) hs[i] = m.BlkHeight(i);
    for (unsigned int j = 0; j < m.m_nblk_MatRow; ++j) ws[j] = m.BlkWidth(j);
    if (orientation) CMat_BlkCrs::Initialize(m.m_nblk_MatCol, hs, m.m_nblk_MatRow, ws);
    else CMat_BlkCrs::Initialize(m.m_nblk_MatRow, ws, m.m_nblk_MatCol, hs);
  }
  CMat_BlkCrs::AddPattern(m, orientation);
  if (is_value) CMat_BlkCrs::SetValue(m, orientation);
}

CMat_BlkCrs::~CMat_BlkCrs() {}

// Common-size layout. nblk_col counts the block rows, that is the blocks down a matrix column, and
// nblk_row counts the block columns; the row pointers therefore have nblk_col + 1 entries. The
// same naming holds for the members.
bool CMat_BlkCrs::Initialize(unsigned int nblk_col, unsigned int len_col, unsigned int nblk_row,
                             unsigned int len_row) {
  m_colIndBlk.reset();
  m_colMarker.reset();
  // The offset tables serve only sizes per block, so those of an earlier layout must go.
  m_DofPtrCol.reset();
  m_DofPtrRow.reset();
  ReleaseValues();
  m_nblk_MatCol = nblk_col;
  m_nblk_MatRow = nblk_row;
  m_lenBlkCol = static_cast<int>(len_col);
  m_lenBlkRow = static_cast<int>(len_row);
  // The trailing parentheses zero the array: every row starts out empty, and loops over the rows
  // are valid before a pattern is set.
  m_rowPtrBlk.reset(new unsigned int[nblk_col + 1]());
  m_ncrsBlk = 0;
  return true;
}

// Layout with sizes per block, kept as prefix sums. Sizes 2, 3, 1 give 0, 2, 5, 6, so block 1
// starts at 2 and has length 5 - 2 = 3. Lists of the wrong size are refused before anything is
// changed.
bool CMat_BlkCrs::Initialize(unsigned int nblk_col, const std::vector<unsigned int>& alen_col,
                             unsigned int nblk_row, const std::vector<unsigned int>& alen_row) {
  if (alen_col.size() != nblk_col || alen_row.size() != nblk_row) return false;
  m_colIndBlk.reset();
  m_colMarker.reset();
  ReleaseValues();
  m_nblk_MatCol = nblk_col;
  m_nblk_MatRow = nblk_row;
  m_DofPtrCol.reset(new unsigned int[nblk_col + 1]);
  m_DofPtrCol[0] = 0;
  for (unsigned int i = 0; i < nblk_col; ++i) m_DofPtrCol[i + 1] = m_DofPtrCol[i] + alen_col[i];
  m_DofPtrRow.reset(new unsigned int[nblk_row + 1]);
  m_DofPtrRow[0] = 0;
  for (unsigned int j = 0; j < nblk_row; ++j) m_DofPtrRow[j + 1] = m_DofPtrRow[j] + alen_row[j];
  // The -1 in both lengths sends LenBlkCol and LenBlkRow to the offset tables.
  m_lenBlkCol = -1;
  m_lenBlkRow = -1;
  m_rowPtrBlk.reset(new unsigned int[nblk_col + 1]());
  m_ncrsBlk = 0;
  return true;
}

// Gives the height of block row iblk. With sizes per block it is the difference of two
// neighbouring offsets, which is why the table has one entry more than there are blocks.
unsigned int CMat_BlkCrs::LenBlkCol(unsigned int iblk) const {
  assert(iblk < m_nblk_MatCol);
  if (m_lenBlkCol == -1) {
    assert(m_DofPtrCol != 0);
    return m_DofPtrCol[iblk + 1] - m_DofPtrCol[iblk];
  }
  return static_cast<unsigned int>(m_lenBlkCol);
}

// Gives the width of block column iblk in the same way, so the index is bounded by the number of
// block columns.
unsigned int CMat_BlkCrs::LenBlkRow(unsigned int iblk) const {
  assert(iblk < m_nblk_MatRow);
  if (m_lenBlkRow == -1) {
    assert(m_DofPtrRow != 0);
    return m_DofPtrRow[iblk + 1] - m_DofPtrRow[iblk];
  }
  return static_cast<unsigned int>(m_lenBlkRow);
}

// The size mode has to agree too: a common size of 3 and a per-block list of nothing but 3 count
// as different layouts, although every block would match.
bool CMat_BlkCrs::IsSameLayout(const CMat_BlkCrs& m) const {
  if (m_nblk_MatCol != m.m_nblk_MatCol || m_nblk_MatRow != m.m_nblk_MatRow) return false;
  if ((m_lenBlkCol < 0) != (m.m_lenBlkCol < 0) || (m_lenBlkRow < 0) != (m.m_lenBlkRow < 0)) return false;
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    if (BlkHeight(i) != m.BlkHeight(i)) return false;
  }
  for (unsigned int j = 0; j < m_nblk_MatRow; ++j) {
    if (BlkWidth(j) != m.BlkWidth(j)) return false;
  }
  return true;
}

// Checks the vectors for y = A x: x needs one block per block column and y one per block row, with
// equal lengths. MatVec swaps the two arguments to check the transposed product.
bool CMat_BlkCrs::IsVectorLayoutFit(const CVector_Blk& x, const CVector_Blk& y) const {
  if (x.NBlk() != m_nblk_MatRow || y.NBlk() != m_nblk_MatCol) return false;
  for (unsigned int j = 0; j < m_nblk_MatRow; ++j) {
    if (x.Len(j) != BlkWidth(j)) return false;
  }
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    if (y.Len(i) != BlkHeight(i)) return false;
  }
  return true;
}

// Values and their offsets are dropped together because both depend on the number and order of the
// stored blocks. SetZero takes the null pointers as the sign to build them anew.
void CMat_BlkCrs::ReleaseValues() {
  m_valBlk.reset();
  m_valPtrBlk.reset();
}

// Common last step of the pattern builders. row_ptr must be complete and col_ind must hold at
// least as many entries as its last element. The builders work in local vectors, so a merge can
// still read the old pattern until this call replaces it.
void CMat_BlkCrs::SetPatternArrays(const std::vector<unsigned int>& row_ptr,
                                   const std::vector<unsigned int>& col_ind) {
  assert(row_ptr.size() == m_nblk_MatCol + 1);
  if (!m_rowPtrBlk) m_rowPtrBlk.reset(new unsigned int[m_nblk_MatCol + 1]);
  for (unsigned int i = 0; i <= m_nblk_MatCol; ++i) m_rowPtrBlk[i] = row_ptr[i];
  m_ncrsBlk = row_ptr[m_nblk_MatCol];
  m_colIndBlk.reset(new unsigned int[m_ncrsBlk]);
  std::copy(col_ind.begin(), col_ind.begin() + m_ncrsBlk, m_colIndBlk.get());
  ReleaseValues();
}

// Accepts new2old only if it is a permutation of 0 to n - 1, and inverts it on the way. The list
// {2, 0, 1} gives old-to-new {1, 2, 0}. The members are written after the check, so a refused list
// leaves the earlier ordering in place.
bool COrdering_Blk::SetOrdering(const std::vector<unsigned int>& new2old) {
  const unsigned int n = static_cast<unsigned int>(new2old.size());
  // The value n is no valid block number and marks an old block not yet placed; finding anything
  // else there means the block is listed twice.
  std::vector<unsigned int> old2new(n, n);
  for (unsigned int i = 0; i < n; ++i) {
    if (new2old[i] >= n || old2new[new2old[i]] != n) return false;
    old2new[new2old[i]] = i;
  }
  m_nBlk = n;
  m_aNew2Old = new2old;
  m_aOld2New = old2new;
  return true;
}

bool COrdering_Blk::SetOrdering_MinimumDegree(const Com::CIndexedArray& pattern) {
  const unsigned int n = pattern.index.empty() ? 0 : static_cast<unsigned int>(pattern.index.size()) - 1;
  // With one group for all blocks the group comparison always ties, which leaves the degree to
  // decide.
  return SetOrdering_MinimumDegree(pattern, std::vector<unsigned int>(n, 0));
}

// Greedy elimination: each step takes the remaining block of the lowest group, among those the one
// with the fewest neighbours, and among equals the lowest index. A whole group is therefore
// numbered before the next one starts, whatever the degrees are.
bool COrdering_Blk::SetOrdering_MinimumDegree(const Com::CIndexedArray& pattern,
                                              const std::vector<unsigned int>& aGroup) {
  const unsigned int n = pattern.index.empty() ? 0 : static_cast<unsigned int>(pattern.index.size()) - 1;
  if (aGroup.size() != n) return false;
  std::vector<std::vector<unsigned int>> adj(n);
  for (unsigned int i = 0; i < n; ++i) {
    for (unsigned int k = pattern.index[i]; k < pattern.index[i + 1]; ++k) {
      const unsigned int j = pattern.entries[k];
      if (j >= n) return false;
      // Self references and repeated entries are left out so that the size of the list can serve
      // as the degree. This matches the true degree when the pattern holds (j, i) for every (i,
      // j).
      if (j != i && std::find(adj[i].begin(), adj[i].end(), j) == adj[i].end()) adj[i].push_back(j);
    }
  }
  std::vector<bool> is_eliminated(n, false);
  std::vector<unsigned int> new2old;
  new2old.reserve(n);
  for (unsigned int step = 0; step < n; ++step) {
    unsigned int next = n;
    for (unsigned int i = 0; i < n; ++i) {
      if (is_eliminated[i]) continue;
      // On the chain 0-1-2 with groups 1, 0, 0 the scan starts with block 0, moves to 1 for its
      // lower group and then to 2, whose degree of 1 beats 2.
      if (next == n || aGroup[i] < aGroup[next] ||
          (aGroup[i] == aGroup[next] && adj[i].size() < adj[next].size())) {
        next = i;
      }
    }
    is_eliminated[next] = true;
    new2old.push_back(next);
    // Eliminating a block couples all its remaining neighbours: the fill of that step.
    const std::vector<unsigned int> clique = adj[next];
    for (unsigned int a : clique) {
      std::vector<unsigned int>& na = adj[a];
      // The eliminated block leaves the list, so later degrees count only what remains.
      // Eliminating the middle of the chain 0-1-2 turns the list of block 0 from {1} into {2}.
      na.erase(std::remove(na.begin(), na.end(), next), na.end());
      for (unsigned int b : clique) {
        if (b != a && std::find(na.begin(), na.end(), b) == na.end()) na.push_back(b);
      }
    }
  }
  return SetOrdering(new2old);
}

// Allocates the values on the first call after a pattern change and afterwards only clears them in
// place. With a common size, 10 stored blocks of 3 x 3 take 90 doubles.
bool CMat_BlkCrs::SetZero() {
  unsigned int total;
  if (IsCommonSize()) {
    total = static_cast<unsigned int>(m_lenBlkCol * m_lenBlkRow) * m_ncrsBlk;
  } else {
    // With sizes per block, each block's start is the running sum of h * w in storage order.
    // Blocks of 2 x 3 and 2 x 1 give the offsets 0, 6 and 8, the last being the total size.
    if (!m_valPtrBlk) {
      m_valPtrBlk.reset(new unsigned int[m_ncrsBlk + 1]);
      unsigned int sum = 0;
      for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
        const unsigned int h = BlkHeight(i);
        for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) {
          m_valPtrBlk[k] = sum;
          sum += h * BlkWidth(m_colIndBlk[k]);
        }
      }
      m_valPtrBlk[m_ncrsBlk] = sum;
    }
    total = m_valPtrBlk[m_ncrsBlk];
  }
  if (!m_valBlk) m_valBlk.reset(new double[total]);
  std::fill(m_valBlk.get(), m_valBlk.get() + total, 0.0);
  return true;
}

// Empties the pattern but keeps the layout: block counts, sizes and the row pointer array stay,
// with the pointers zeroed so that every row is empty.
bool CMat_BlkCrs::DeletePattern() {
  m_ncrsBlk = 0;
  if (m_rowPtrBlk) std::fill(m_rowPtrBlk.get(), m_rowPtrBlk.get() + m_nblk_MatCol + 1, 0u);
  m_colIndBlk.reset();
  ReleaseValues();
  return true;
}

// Makes the pattern dense, so that block (i, j) sits at i * m_nblk_MatRow + j. For 2 x 3 blocks
// the row pointers become 0, 3, 6. The values are gone afterwards and need SetZero.
void CMat_BlkCrs::FillPattern() {
  if (!m_rowPtrBlk) return;  // not laid out
  m_colIndBlk.reset();
  ReleaseValues();
  m_ncrsBlk = m_nblk_MatCol * m_nblk_MatRow;
  for (unsigned int i = 0; i <= m_nblk_MatCol; ++i) m_rowPtrBlk[i] = i * m_nblk_MatRow;
  m_colIndBlk.reset(new unsigned int[m_ncrsBlk]);
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    for (unsigned int j = 0; j < m_nblk_MatRow; ++j) m_colIndBlk[i * m_nblk_MatRow + j] = j;
  }
}

// Adds the blocks of a compressed index. Every check comes before the first change, so a return of
// false leaves the matrix as it was. The index may have fewer rows than the matrix; the missing
// rows add nothing. An empty pattern is filled directly, while an existing one is first tested for
// containment and merged only if needed.
bool CMat_BlkCrs::AddPattern(const Com::CIndexedArray& crs) {
  if (crs.index.empty() || crs.index[0] != 0) return false;
  const std::size_t nrow = crs.index.size() - 1;
  const std::size_t nent = crs.entries.size();
  if (crs.index[nrow] > nent) return false;
  if (nrow > m_nblk_MatCol) return false;
  for (std::size_t i = 0; i < nrow; ++i) {
    if (crs.index[i] > crs.index[i + 1]) return false;
  }
  if (nent == 0) return true;
  // Checked once here, so that the columns can index marker below without further bounds tests.
  for (const unsigned int c : crs.entries) {
    if (c >= m_nblk_MatRow) return false;
  }
  // marker[c] holds the row number plus one of the last row that stored column c
  std::vector<unsigned int> marker(m_nblk_MatRow, 0);
  std::vector<unsigned int> row_ptr(m_nblk_MatCol + 1, 0);
  std::vector<unsigned int> col_ind;
  if (m_ncrsBlk == 0) {
    // Take the rows in the caller's order; a repeated column is stored once, so no value is lost.
    col_ind.reserve(crs.index[nrow]);
    for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
      if (i < nrow) {
        for (unsigned int k = crs.index[i]; k < crs.index[i + 1]; ++k) {
          const unsigned int c = crs.entries[k];
          // Row numbers plus one serve as stamps, which saves clearing the marker between rows. A
          // row {4, 1, 4} is stored as 4, 1.
          if (marker[c] == i + 1) continue;
          marker[c] = i + 1;
          col_ind.push_back(c);
        }
      }
      row_ptr[i + 1] = static_cast<unsigned int>(col_ind.size());
    }
    CMat_BlkCrs::DeletePattern();
    SetPatternArrays(row_ptr, col_ind);
    return true;
  }
  // If all requested blocks are already stored, the method returns before touching anything, and
  // the existing values survive. Asking again for the same pattern is thus harmless.
  bool contained = true;
  for (unsigned int i = 0; i < nrow && contained; ++i) {
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) marker[m_colIndBlk[k]] = i + 1;
    for (unsigned int k = crs.index[i]; k < crs.index[i + 1]; ++k) {
      if (marker[crs.entries[k]] != i + 1) {
        contained = false;
        break;
      }
    }
  }
  if (contained) return true;
  // The containment test has left stamps with the same row numbers. Without this clearing the
  // merge would take those columns as already stored and lose them.
  std::fill(marker.begin(), marker.end(), 0u);
  col_ind.reserve(m_ncrsBlk + crs.index[nrow]);
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const std::size_t start = col_ind.size();
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) {
      const unsigned int c = m_colIndBlk[k];
      if (marker[c] == i + 1) continue;
      marker[c] = i + 1;
      col_ind.push_back(c);
    }
    if (i < nrow) {
      for (unsigned int k = crs.index[i]; k < crs.index[i + 1]; ++k) {
        const unsigned int c = crs.entries[k];
        if (marker[c] == i + 1) continue;
        marker[c] = i + 1;
        col_ind.push_back(c);
      }
    }
    // Merged rows come out ascending, unlike a first fill, which keeps the caller's order. Stored
    // {0, 3} and added {2, 3} give 0, 2, 3.
    std::sort(col_ind.begin() + start, col_ind.end());
    row_ptr[i + 1] = static_cast<unsigned int>(col_ind.size());
  }
  SetPatternArrays(row_ptr, col_ind);
  return true;
}

// Copies the pattern of m, or its transpose, into a matrix whose pattern is still empty; a filled
// one goes to AbortNotImplemented. An empty m succeeds at once, before the block counts are
// compared.
bool CMat_BlkCrs::AddPattern(const CMat_BlkCrs& m, bool orientation) {
  if (m.m_ncrsBlk == 0) return true;
  if (m_ncrsBlk != 0) AbortNotImplemented("Error!-->Not Implimented");
  std::vector<unsigned int> row_ptr(m_nblk_MatCol + 1, 0);
  std::vector<unsigned int> col_ind(m.m_ncrsBlk);
  if (orientation) {
    if (m.m_nblk_MatCol != m_nblk_MatCol || m.m_nblk_MatRow != m_nblk_MatRow) return false;
    for (unsigned int i = 0; i <= m_nblk_MatCol; ++i) row_ptr[i] = m.m_rowPtrBlk[i];
    std::copy(m.m_colIndBlk.get(), m.m_colIndBlk.get() + m.m_ncrsBlk, col_ind.begin());
  } else {
    if (m.m_nblk_MatCol != m_nblk_MatRow || m.m_nblk_MatRow != m_nblk_MatCol) return false;
    // Counts are kept one place to the right so that the running sum turns them into row starts.
    // Stored columns 1, 0, 1 and two new rows give 0, 1, 2 and then 0, 1, 3.
    for (unsigned int k = 0; k < m.m_ncrsBlk; ++k) row_ptr[m.m_colIndBlk[k] + 1] += 1;
    for (unsigned int i = 0; i < m_nblk_MatCol; ++i) row_ptr[i + 1] += row_ptr[i];
    // Holds the next free slot of each new row. Since the rows of m are walked upwards, every new
    // row receives its columns in ascending order.
    std::vector<unsigned int> pos(row_ptr.begin(), row_ptr.end() - 1);
    for (unsigned int r = 0; r < m.m_nblk_MatCol; ++r) {
      for (unsigned int k = m.m_rowPtrBlk[r]; k < m.m_rowPtrBlk[r + 1]; ++k) col_ind[pos[m.m_colIndBlk[k]]++] = r;
    }
  }
  SetPatternArrays(row_ptr, col_ind);
  return true;
}

// Copies the pattern of m renumbered: order_col permutes the block rows and order_row the block
// columns. New row i is read from old row NewToOld(i), and its columns go through OldToNew.
bool CMat_BlkCrs::AddPattern(const CMat_BlkCrs& m, const COrdering_Blk& order_col,
                             const COrdering_Blk& order_row) {
  if (m.m_ncrsBlk == 0) return true;
  if (m_ncrsBlk != 0) AbortNotImplemented("Error!-->Not Implimented");
  if (order_col.NBlk() != m_nblk_MatCol || order_col.NBlk() != m.m_nblk_MatCol ||
      order_row.NBlk() != m_nblk_MatRow || order_row.NBlk() != m.m_nblk_MatRow) {
    return false;
  }
  std::vector<unsigned int> row_ptr(m_nblk_MatCol + 1, 0);
  std::vector<unsigned int> col_ind;
  col_ind.reserve(m.m_ncrsBlk);
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const unsigned int iold = order_col.NewToOld(i);
    const std::size_t start = col_ind.size();
    for (unsigned int k = m.m_rowPtrBlk[iold]; k < m.m_rowPtrBlk[iold + 1]; ++k) {
      col_ind.push_back(order_row.OldToNew(m.m_colIndBlk[k]));
    }
    // Renumbering can turn ascending columns 0, 1 into 1, 0, so each row is sorted again.
    std::sort(col_ind.begin() + start, col_ind.end());
    row_ptr[i + 1] = static_cast<unsigned int>(col_ind.size());
  }
  SetPatternArrays(row_ptr, col_ind);
  return true;
}

// Takes the pattern of m and makes sure that every row has its diagonal block. This needs a column
// i for each row i, hence the refusal when there are more block rows than block columns.
bool CMat_BlkCrs::SetPatternDia(const CMat_BlkCrs& m) {
  if (!IsCommonSize()) {
    PrintNotImplemented("Error!-->Not Implemented");
    return false;
  }
  if (m.m_nblk_MatCol != m_nblk_MatCol || m_nblk_MatCol > m_nblk_MatRow) return false;
  this->DeletePattern();
  std::vector<unsigned int> row_ptr(m_nblk_MatCol + 1, 0);
  std::vector<unsigned int> col_ind;
  col_ind.reserve(m_nblk_MatCol + m.m_ncrsBlk);
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const std::size_t start = col_ind.size();
    // The diagonal goes in first and is skipped in m below. For row 1, columns {3, 1} become 1, 3,
    // and {3, 0} become 0, 1, 3.
    col_ind.push_back(i);
    for (unsigned int k = m.m_rowPtrBlk[i]; k < m.m_rowPtrBlk[i + 1]; ++k) {
      if (m.m_colIndBlk[k] != i) col_ind.push_back(m.m_colIndBlk[k]);  // the diagonal is there once
    }
    std::sort(col_ind.begin() + start, col_ind.end());
    row_ptr[i + 1] = static_cast<unsigned int>(col_ind.size());
  }
  SetPatternArrays(row_ptr, col_ind);
  return true;
}

// Keeps the blocks of m that couple a free DOF in the block row with a fixed DOF in the block
// column. The choice is made for whole blocks: one matching DOF on each side is enough to keep all
// of the block.
bool CMat_BlkCrs::SetPatternBoundary(const CMat_BlkCrs& m, const CBCFlag& bc_flag_col,
                                     const CBCFlag& bc_flag_row) {
  if (!IsCommonSize()) {
    PrintNotImplemented("Error!-->Not Implemented");
    return false;
  }
  if (m.m_nblk_MatCol != m_nblk_MatCol || m.m_nblk_MatRow != m_nblk_MatRow ||
      bc_flag_col.NBlk() != m_nblk_MatCol || bc_flag_row.NBlk() != m_nblk_MatRow) {
    return false;
  }
  this->DeletePattern();
  const unsigned int hc = static_cast<unsigned int>(m_lenBlkCol);
  const unsigned int wr = static_cast<unsigned int>(m_lenBlkRow);
  // A block row takes part with a free DOF, a block column with a fixed one.
  std::vector<char> row_on(m_nblk_MatCol, 0), col_on(m_nblk_MatRow, 0);
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    for (unsigned int r = 0; r < hc && r < bc_flag_col.LenBlk(i); ++r) {
      if (bc_flag_col.GetBCFlag(i, r) == 0) row_on[i] = 1;
    }
  }
  for (unsigned int j = 0; j < m_nblk_MatRow; ++j) {
    for (unsigned int s = 0; s < wr && s < bc_flag_row.LenBlk(j); ++s) {
      if (bc_flag_row.GetBCFlag(j, s) != 0) col_on[j] = 1;
    }
  }
  std::vector<unsigned int> row_ptr(m_nblk_MatCol + 1, 0);
  std::vector<unsigned int> col_ind;
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    if (row_on[i]) {
      // A block with both free and fixed DOFs can take part on both sides; its diagonal is then
      // stored even if m lacks it. It comes first and the others keep the order of m, so these
      // rows need not be sorted.
      const bool dia = i < m_nblk_MatRow && col_on[i];
      if (dia) col_ind.push_back(i);
      for (unsigned int k = m.m_rowPtrBlk[i]; k < m.m_rowPtrBlk[i + 1]; ++k) {
        const unsigned int c = m.m_colIndBlk[k];
        if (col_on[c] && !(dia && c == i)) col_ind.push_back(c);  // a diagonal block of m is there once
      }
    }
    row_ptr[i + 1] = static_cast<unsigned int>(col_ind.size());
  }
  SetPatternArrays(row_ptr, col_ind);
  return true;
}

// Replaces the values by those of m, or by its transpose. The patterns may differ: blocks of m
// with no place here are skipped, and blocks that m lacks keep the zeros from SetZero.
bool CMat_BlkCrs::SetValue(const CMat_BlkCrs& m, bool orientation) {
  const bool same = orientation ? IsSameLayout(m) : (m.m_nblk_MatCol == m_nblk_MatRow &&
                                                     m.m_nblk_MatRow == m_nblk_MatCol);
  if (!same || (m.m_ncrsBlk != 0 && !m.m_valBlk)) return false;
  this->SetZero();
  if (!IsCommonSize()) {
    if (!IsPerBlockSize() || !orientation) {
      PrintNotImplemented("Error!-->Not Implemented");
      return false;
    }
  } else if (!orientation) {
    if (m.m_lenBlkCol != m_lenBlkRow || m.m_lenBlkRow != m_lenBlkCol) return false;
    const unsigned int h = static_cast<unsigned int>(m_lenBlkCol);
    const unsigned int w = static_cast<unsigned int>(m_lenBlkRow);
    for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
      for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) {
        const unsigned int c = m_colIndBlk[k];
        // Block (i, c) here comes from block (c, i) of m, which is looked for along row c of m.
        for (unsigned int km = m.m_rowPtrBlk[c]; km < m.m_rowPtrBlk[c + 1]; ++km) {
          if (m.m_colIndBlk[km] != i) continue;
          const double* src = m.m_valBlk.get() + km * h * w;
          double* dst = m_valBlk.get() + k * h * w;
          for (unsigned int r = 0; r < h; ++r) {
            // The source block is w x h, so its indices swap along with the strides. With h = 2
            // and w = 3, entry (0, 1) at offset 1 is read from offset 1 * 2 + 0 = 2.
            for (unsigned int s = 0; s < w; ++s) dst[r * w + s] = src[s * h + r];
          }
        }
      }
    }
    return true;
  }
  // Same orientation: copy each block of m that this pattern stores, found through a column marker.
  std::vector<int> marker(m_nblk_MatRow, -1);
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) marker[m_colIndBlk[k]] = static_cast<int>(k);
    const unsigned int h = BlkHeight(i);
    for (unsigned int km = m.m_rowPtrBlk[i]; km < m.m_rowPtrBlk[i + 1]; ++km) {
      const unsigned int c = m.m_colIndBlk[km];
      if (marker[c] < 0) continue;
      const unsigned int n = h * BlkWidth(c);
      const double* src = m.m_valBlk.get() + m.BlkValOffset(km);
      std::copy(src, src + n, m_valBlk.get() + BlkValOffset(static_cast<unsigned int>(marker[c])));
    }
    // Only the marks set for this row are taken back. A leftover would send a block of a later row
    // into the storage of this one.
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) marker[m_colIndBlk[k]] = -1;
  }
  return true;
}

// Copies values for a renumbered pattern, so it should get the same orderings as the AddPattern
// call that built it. Blocks are moved whole and unchanged inside; one whose new position is not
// stored is left out.
bool CMat_BlkCrs::SetValue(const CMat_BlkCrs& m, const COrdering_Blk& order_col, const COrdering_Blk& order_row) {
  if (!IsCommonSize()) {
    PrintNotImplemented("Error!-->Not Implemented");
    return false;
  }
  if (!IsSameLayout(m) || (m.m_ncrsBlk != 0 && !m.m_valBlk) || order_col.NBlk() != m_nblk_MatCol ||
      order_row.NBlk() != m_nblk_MatRow) {
    return false;
  }
  this->SetZero();
  const unsigned int bs = static_cast<unsigned int>(m_lenBlkCol * m_lenBlkRow);
  std::vector<int> marker(m_nblk_MatRow, -1);
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) marker[m_colIndBlk[k]] = static_cast<int>(k);
    const unsigned int iold = order_col.NewToOld(i);
    for (unsigned int km = m.m_rowPtrBlk[iold]; km < m.m_rowPtrBlk[iold + 1]; ++km) {
      // With the new-to-old list {2, 0, 1} on both sides, old block (2, 0) is read for new row 0
      // and lands in column 1.
      const int k = marker[order_row.OldToNew(m.m_colIndBlk[km])];
      if (k < 0) continue;
      std::copy(m.m_valBlk.get() + km * bs, m.m_valBlk.get() + (km + 1) * bs,
                m_valBlk.get() + static_cast<unsigned int>(k) * bs);
    }
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) marker[m_colIndBlk[k]] = -1;
  }
  return true;
}

// Adds an element matrix of nI x nJ blocks for the common-size layout. If valDia is given, blocks
// with equal row and column index go there instead of into the pattern. Blocks with no stored
// place are dropped, and the call still succeeds. All indices are checked first, so false means
// that nothing was added.
bool CMat_BlkCrs::MeargeElements(unsigned int nI, const unsigned int* I, unsigned int nJ, const unsigned int* J,
                                 unsigned int n, const double* E, double* valDia) {
  const unsigned int bs = static_cast<unsigned int>(m_lenBlkCol * m_lenBlkRow);
  if (n < nI * nJ * bs) return false;
  for (unsigned int a = 0; a < nI; ++a) {
    if (I[a] >= m_nblk_MatCol) return false;
  }
  for (unsigned int b = 0; b < nJ; ++b) {
    if (J[b] >= m_nblk_MatRow) return false;
  }
  if (nI == 1 && nJ == 1) {
    // One block, as the assembly helpers add them: looked up in its row without marking the
    // row's columns; the last entry of its column wins, as with the marks.
    const unsigned int i = I[0];
    const unsigned int j = J[0];
    double* dst = nullptr;
    if (valDia != nullptr && i == j) {
      dst = valDia + i * bs;
    } else {
      // The comparison comes before the decrement takes effect in the body, so an empty row ends
      // at once and the unsigned index is never used below the row's start.
      for (unsigned int k = m_rowPtrBlk[i + 1]; k-- > m_rowPtrBlk[i];) {
        if (m_colIndBlk[k] == j) {
          dst = m_valBlk.get() + k * bs;
          break;
        }
      }
      if (dst == nullptr) return true;
    }
    if (bs == 36) {
      AddBlock<36>(dst, E);  // the mechanics' blocks of six, unrolled
    } else {
      for (unsigned int t = 0; t < bs; ++t) dst[t] += E[t];
    }
    return true;
  }
  // The marker is kept between calls to avoid a fresh allocation for each element, and holds -1
  // everywhere outside the loop below. Initialize drops it because its length follows the number
  // of block columns.
  if (!m_colMarker) {
    m_colMarker.reset(new int[m_nblk_MatRow]);
    std::fill(m_colMarker.get(), m_colMarker.get() + m_nblk_MatRow, -1);
  }
  for (unsigned int a = 0; a < nI; ++a) {
    const unsigned int i = I[a];
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) m_colMarker[m_colIndBlk[k]] = static_cast<int>(k);
    for (unsigned int b = 0; b < nJ; ++b) {
      double* dst;
      // Block indices decide, not list positions: (I, J) = ((0), (1)) is block (0, 1).
      if (valDia != nullptr && i == J[b]) {
        dst = valDia + i * bs;
      } else {
        const int k = m_colMarker[J[b]];
        if (k < 0) continue;
        dst = m_valBlk.get() + static_cast<unsigned int>(k) * bs;
      }
      // E holds whole blocks one after another, with the column position running fastest. For nJ =
      // 3 and 2 x 2 blocks, block (1, 2) starts at (1 * 3 + 2) * 4 = 20.
      const double* src = E + (a * nJ + b) * bs;
      for (unsigned int t = 0; t < bs; ++t) dst[t] += src[t];
    }
    // Puts back the -1 on which the next row and the next call rely.
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) m_colMarker[m_colIndBlk[k]] = -1;
  }
  return true;
}

// Scans the row from its start, as rows need not be sorted, and gives the storage position of the
// block or -1.
int CMat_BlkCrs::FindBlock(unsigned int r, unsigned int c) const {
  for (unsigned int k = m_rowPtrBlk[r]; k < m_rowPtrBlk[r + 1]; ++k) {
    if (m_colIndBlk[k] == c) return static_cast<int>(k);
  }
  return -1;
}

// With a common size the whole element matrix is passed on. With sizes per block, the block (I[0],
// J[0]) is looked up and added; if the pattern lacks it, nothing is added and the result is still
// true.
bool CMat_BlkCrs::Mearge(unsigned int nI, const unsigned int* I, unsigned int nJ, const unsigned int* J,
                         unsigned int n, const double* E) {
  if (!m_valBlk && m_ncrsBlk != 0) return false;
  if (IsCommonSize()) return MeargeElements(nI, I, nJ, J, n, E, nullptr);
  if (nI == 0 || nJ == 0) return false;
  const unsigned int r = I[0];
  const unsigned int c = J[0];
  if (r >= m_nblk_MatCol || c >= m_nblk_MatRow || n > BlkHeight(r) * BlkWidth(c)) return false;
  const int k = FindBlock(r, c);
  if (k < 0) return true;
  double* dst = m_valBlk.get() + BlkValOffset(static_cast<unsigned int>(k));
  for (unsigned int t = 0; t < n; ++t) dst[t] += E[t];
  return true;
}

// Computes y = beta * y + alpha * A * x over the stored blocks, one block row at a time. The
// callers check layouts and values beforehand. Since y is written while later rows still read x,
// the two must not share storage.
void CMat_BlkCrs::MatVecOffDiagonal(double alpha, const CVector_Blk& x, double beta, CVector_Blk& y,
                                    bool skip_diagonal) const {
  const double* vx = x.Values();
  double* vy = y.Values();
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const unsigned int h = BlkHeight(i);
    double* yi = vy + y.BlkOffset(i);
    // beta 0 must not carry NaN or garbage from y
    for (unsigned int r = 0; r < h; ++r) yi[r] = (beta == 0) ? 0.0 : beta * yi[r];
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) {
      const unsigned int c = m_colIndBlk[k];
      if (skip_diagonal && c == i) continue;
      const unsigned int w = BlkWidth(c);
      const double* a = m_valBlk.get() + BlkValOffset(k);
      const double* xc = vx + x.BlkOffset(c);
      for (unsigned int r = 0; r < h; ++r) {
        double sum = 0;
        for (unsigned int s = 0; s < w; ++s) sum += a[r * w + s] * xc[s];
        yi[r] += alpha * sum;
      }
    }
  }
}

// Here x runs over the block rows, and each stored block scatters into the part of y that belongs
// to its column. Any row can reach any part of y, so the scaling by beta must be finished before
// the first addition.
void CMat_BlkCrs::MatVecTransposed(double alpha, const CVector_Blk& x, double beta, CVector_Blk& y) const {
  const double* vx = x.Values();
  double* vy = y.Values();
  for (unsigned int j = 0; j < m_nblk_MatRow; ++j) {
    double* yj = vy + y.BlkOffset(j);
    for (unsigned int s = 0; s < BlkWidth(j); ++s) yj[s] = (beta == 0) ? 0.0 : beta * yj[s];
  }
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const unsigned int h = BlkHeight(i);
    const double* xi = vx + x.BlkOffset(i);
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) {
      const unsigned int c = m_colIndBlk[k];
      const unsigned int w = BlkWidth(c);
      const double* a = m_valBlk.get() + BlkValOffset(k);
      double* yc = vy + y.BlkOffset(c);
      for (unsigned int s = 0; s < w; ++s) {
        double sum = 0;
        for (unsigned int r = 0; r < h; ++r) sum += a[r * w + s] * xi[r];
        yc[s] += alpha * sum;
      }
    }
  }
}

// Returns false with y unchanged if stored blocks have no values yet or a vector does not fit.
bool CMat_BlkCrs::MatVec(double alpha, const CVector_Blk& x, double beta, CVector_Blk& y, bool orientation) const {
  if (m_ncrsBlk != 0 && !m_valBlk) return false;
  if (!orientation) {
    // x runs over the block rows and y over the block columns.
    if (!IsVectorLayoutFit(y, x)) return false;
    MatVecTransposed(alpha, x, beta, y);
    return true;
  }
  if (!IsVectorLayoutFit(x, y)) return false;
  MatVecOffDiagonal(alpha, x, beta, y, false);
  return true;
}

// Compares the flags with the block rows or the block columns, as block_rows says. It also refuses
// stored blocks without values, because the callers write to them right afterwards.
bool CMat_BlkCrs::IsFlagLayoutFit(const CBCFlag& bc, bool block_rows) const {
  const unsigned int n = block_rows ? m_nblk_MatCol : m_nblk_MatRow;
  if (bc.NBlk() != n || (m_ncrsBlk != 0 && !m_valBlk)) return false;
  for (unsigned int i = 0; i < n; ++i) {
    if (bc.LenBlk(i) != (block_rows ? BlkHeight(i) : BlkWidth(i))) return false;
  }
  return true;
}

// Clears the scalar columns whose state matches the argument. With flags 1, 0 on a block of width
// 2, fixed = true clears column 0 and fixed = false clears column 1.
void CMat_BlkCrs::ZeroColumnsByFlag(const CBCFlag& bc, bool fixed) {
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const unsigned int h = BlkHeight(i);
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) {
      const unsigned int c = m_colIndBlk[k];
      const unsigned int w = BlkWidth(c);
      double* a = m_valBlk.get() + BlkValOffset(k);
      for (unsigned int s = 0; s < w; ++s) {
        if ((bc.GetBCFlag(c, s) != 0) != fixed) continue;
        for (unsigned int r = 0; r < h; ++r) a[r * w + s] = 0;
      }
    }
  }
}

bool CMat_BlkCrs::SetBoundaryCondition_Colum(const CBCFlag& bc) {
  if (!IsFlagLayoutFit(bc, false)) return false;
  ZeroColumnsByFlag(bc, true);
  return true;
}

// Clears the scalar rows of fixed DOFs across all stored blocks. No 1 is written on the diagonal
// here.
bool CMat_BlkCrs::SetBoundaryCondition_Row(const CBCFlag& bc) {
  if (!IsFlagLayoutFit(bc, true)) return false;
  for (unsigned int i = 0; i < m_nblk_MatCol; ++i) {
    const unsigned int h = BlkHeight(i);
    for (unsigned int k = m_rowPtrBlk[i]; k < m_rowPtrBlk[i + 1]; ++k) {
      const unsigned int w = BlkWidth(m_colIndBlk[k]);
      double* a = m_valBlk.get() + BlkValOffset(k);
      for (unsigned int r = 0; r < h; ++r) {
        if (bc.GetBCFlag(i, r) == 0) continue;
        for (unsigned int s = 0; s < w; ++s) a[r * w + s] = 0;
      }
    }
  }
  return true;
}

// Keeps only the columns of fixed DOFs, the counterpart of SetBoundaryCondition_Colum: applied to
// two copies of a matrix, the two results add up to the original.
bool CMat_BlkCrs::SetBoundaryConditionInverse_Colum(const CBCFlag& bc) {
  if (!IsCommonSize()) {
    PrintNotImplemented("Error!-->Not Implemented");
    return false;
  }
  if (!IsFlagLayoutFit(bc, false)) return false;
  ZeroColumnsByFlag(bc, false);
  return true;
}

}  // namespace MatVec
