// Block compressed-row matrix: a grid of dense blocks of which only some are stored.
// "Col" names refer to the first index (block rows), "Row" names to the second (block columns).
#ifndef OSTREL_MATVEC_MAT_BLKCRS_H
#define OSTREL_MATVEC_MAT_BLKCRS_H

#include <memory>
#include <vector>

#include "ostrel/indexed_array.h"
#include "ostrel/matvec/bcflag_blk.h"
#include "ostrel/matvec/ordering_blk.h"
#include "ostrel/matvec/vector_blk.h"

namespace MatVec {

// Stored blocks are dense and row-major; block rows and columns have one common size or a size each (-1).
class CMat_BlkCrs {
public:
  // Unsized matrix: must be laid out by Initialize before anything else.
  CMat_BlkCrs();
  // Common sizes: nblk_col block rows of height len_col, nblk_row block columns of width len_row.
  CMat_BlkCrs(unsigned int nblk_col, unsigned int len_col, unsigned int nblk_row, unsigned int len_row);
  // Per-block sizes from the first values of the two lists.
  CMat_BlkCrs(unsigned int nblk_col, const std::vector<unsigned int>& alen_col, unsigned int nblk_row,
              const std::vector<unsigned int>& alen_row);
  // Copy of m's layout and pattern (transposed when orientation is false), with its values if asked.
  CMat_BlkCrs(const CMat_BlkCrs& m, bool is_value, bool orientation);
  CMat_BlkCrs(const CMat_BlkCrs&) = delete;
  CMat_BlkCrs& operator=(const CMat_BlkCrs&) = delete;
  virtual ~CMat_BlkCrs();

  // Common-size layout without pattern.
  virtual bool Initialize(unsigned int nblk_col, unsigned int len_col, unsigned int nblk_row, unsigned int len_row);
  // Per-block layout without pattern; false (unchanged) when a list does not match its count.
  virtual bool Initialize(unsigned int nblk_col, const std::vector<unsigned int>& alen_col, unsigned int nblk_row,
                          const std::vector<unsigned int>& alen_row);
  // Zeroes every stored value, creating the values and their offsets after a pattern change.
  virtual bool SetZero();
  // Removes every stored block; the layout stays.
  virtual bool DeletePattern();
  // Stores every block.
  virtual void FillPattern();
  // Adds the blocks listed per block row (repeats within a row are stored once).
  virtual bool AddPattern(const Com::CIndexedArray& crs);
  // Takes m's pattern (transposed when orientation is false) into a matrix without stored blocks.
  virtual bool AddPattern(const CMat_BlkCrs& m, bool orientation);
  // Takes m's pattern renumbered by the two orderings into a matrix without stored blocks.
  virtual bool AddPattern(const CMat_BlkCrs& m, const COrdering_Blk& order_col, const COrdering_Blk& order_row);
  // Pattern coupling free DOF rows to fixed DOF columns (common sizes only).
  virtual bool SetPatternBoundary(const CMat_BlkCrs& m, const CBCFlag& bc_flag_col, const CBCFlag& bc_flag_row);
  // m's pattern plus every diagonal block (common sizes only).
  virtual bool SetPatternDia(const CMat_BlkCrs& m);
  // Zeroes, then copies m's blocks that this pattern stores (transposed when orientation is false).
  virtual bool SetValue(const CMat_BlkCrs& m, bool orientation);
  // Zeroes, then copies m's blocks renumbered by the two orderings (common sizes only).
  virtual bool SetValue(const CMat_BlkCrs& m, const COrdering_Blk& order_col, const COrdering_Blk& order_row);
  // Adds dense element blocks into the stored blocks (I block rows, J block columns, n values E).
  virtual bool Mearge(unsigned int nI, const unsigned int* I, unsigned int nJ, const unsigned int* J, unsigned int n,
                      const double* E);
  // y <- beta·y + alpha·A·x over the stored blocks, or alpha·Aᵀ·x when orientation is false.
  virtual bool MatVec(double alpha, const CVector_Blk& x, double beta, CVector_Blk& y, bool orientation) const;

  // Number of block rows.
  unsigned int NBlkMatCol() const { return m_nblk_MatCol; }
  // Number of block columns.
  unsigned int NBlkMatRow() const { return m_nblk_MatRow; }
  // Height of block row iblk.
  unsigned int LenBlkCol(unsigned int iblk) const;
  // Width of block column iblk.
  unsigned int LenBlkRow(unsigned int iblk) const;
  // Number of stored blocks.
  unsigned int NCrs() const { return m_ncrsBlk; }
  // True when both sizes are common.
  bool IsCommonSize() const { return m_lenBlkCol >= 0 && m_lenBlkRow >= 0; }
  // True when both sizes are per-block.
  bool IsPerBlockSize() const { return m_lenBlkCol < 0 && m_lenBlkRow < 0; }
  // Common height of the block rows, or -1 for per-block heights.
  int LenBlkColCommon() const { return m_lenBlkCol; }
  // Common width of the block columns, or -1 for per-block widths.
  int LenBlkRowCommon() const { return m_lenBlkRow; }
  // Row starts of the stored blocks (block rows + 1 values; absent before Initialize).
  const unsigned int* RowPtrBlk() const { return m_rowPtrBlk.get(); }
  // Block column of each stored position (absent without pattern).
  const unsigned int* ColIndBlk() const { return m_colIndBlk.get(); }
  // Values of all stored blocks (absent until SetZero after a pattern change).
  const double* ValBlk() const { return m_valBlk.get(); }
  // Offset of stored block k in the value array.
  unsigned int BlkValOffset(unsigned int k) const {
    return IsCommonSize() ? k * static_cast<unsigned int>(m_lenBlkCol * m_lenBlkRow) : m_valPtrBlk[k];
  }

  // Zeroes the columns of fixed DOFs in every stored block.
  bool SetBoundaryCondition_Colum(const CBCFlag& bc);
  // Zeroes the rows of fixed DOFs in every stored block.
  bool SetBoundaryCondition_Row(const CBCFlag& bc);
  // Zeroes the columns of free DOFs in every stored block (common sizes only).
  bool SetBoundaryConditionInverse_Colum(const CBCFlag& bc);

protected:
  // Height of block row i without checks.
  unsigned int BlkHeight(unsigned int i) const {
    return (m_lenBlkCol >= 0) ? static_cast<unsigned int>(m_lenBlkCol) : m_DofPtrCol[i + 1] - m_DofPtrCol[i];
  }
  // Width of block column j without checks.
  unsigned int BlkWidth(unsigned int j) const {
    return (m_lenBlkRow >= 0) ? static_cast<unsigned int>(m_lenBlkRow) : m_DofPtrRow[j + 1] - m_DofPtrRow[j];
  }
  // True when m has the same block counts and sizes.
  bool IsSameLayout(const CMat_BlkCrs& m) const;
  // True when the vectors fit the block columns (x) and block rows (y) of this layout.
  bool IsVectorLayoutFit(const CVector_Blk& x, const CVector_Blk& y) const;
  // True when bc fits the block rows (block_rows) or the block columns, and the values exist.
  bool IsFlagLayoutFit(const CBCFlag& bc, bool block_rows) const;
  // Zeroes, in every stored block, the columns whose DOF is fixed (fixed) or free (!fixed).
  void ZeroColumnsByFlag(const CBCFlag& bc, bool fixed);
  // Stored position of block (r, c), or -1 when the row does not store it.
  int FindBlock(unsigned int r, unsigned int c) const;
  // Common-size element merge; an element block of block row = block column goes to valDia when given.
  bool MeargeElements(unsigned int nI, const unsigned int* I, unsigned int nJ, const unsigned int* J, unsigned int n,
                      const double* E, double* valDia);
  // y <- beta·y + alpha·A·x over the stored blocks, passing over stored diagonal blocks if asked.
  void MatVecOffDiagonal(double alpha, const CVector_Blk& x, double beta, CVector_Blk& y, bool skip_diagonal) const;
  // y <- beta·y + alpha·Aᵀ·x over the stored blocks; x laid out like the block rows, y like the columns.
  void MatVecTransposed(double alpha, const CVector_Blk& x, double beta, CVector_Blk& y) const;
  // Releases the pattern's values and value offsets.
  void ReleaseValues();
  // Replaces the pattern by the given rows (row starts of m_nblk_MatCol+1 values) and releases the values.
  void SetPatternArrays(const std::vector<unsigned int>& row_ptr, const std::vector<unsigned int>& col_ind);

  unsigned int m_nblk_MatCol;                  // number of block rows
  unsigned int m_nblk_MatRow;                  // number of block columns
  int m_lenBlkCol;                             // common block-row height, -1 per block
  int m_lenBlkRow;                             // common block-column width, -1 per block
  unsigned int m_ncrsBlk;                      // number of stored blocks
  std::unique_ptr<unsigned int[]> m_rowPtrBlk;  // block-row starts, m_nblk_MatCol+1
  std::unique_ptr<unsigned int[]> m_colIndBlk;  // block column of each stored position
  std::unique_ptr<int[]> m_colMarker;           // column to position work map of the common-size merge, all -1
  std::unique_ptr<unsigned int[]> m_DofPtrCol;  // prefix sums of the block-row heights (per block)
  std::unique_ptr<unsigned int[]> m_DofPtrRow;  // prefix sums of the block-column widths (per block)
  std::unique_ptr<unsigned int[]> m_valPtrBlk;  // value offset of each stored block plus the total (per block)
  std::unique_ptr<double[]> m_valBlk;           // values of all stored blocks, row-major per block
};

}  // namespace MatVec

#endif
