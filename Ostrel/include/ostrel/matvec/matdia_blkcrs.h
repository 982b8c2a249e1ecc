// Square block matrix whose dense diagonal blocks are stored apart from the off-diagonal ones.
#ifndef OSTREL_MATVEC_MATDIA_BLKCRS_H
#define OSTREL_MATVEC_MATDIA_BLKCRS_H

#include <memory>
#include <vector>

#include "ostrel/matvec/mat_blkcrs.h"

namespace MatVec {

// The system matrix: diagonal blocks always exist, the pattern lists off-diagonal blocks only.
class CMatDia_BlkCrs : public CMat_BlkCrs {
public:
  // Unsized matrix without diagonal blocks.
  CMatDia_BlkCrs();
  // nblk blocks of the common size len.
  CMatDia_BlkCrs(unsigned int nblk, unsigned int len);
  // nblk blocks of the sizes lens[0..nblk-1].
  CMatDia_BlkCrs(unsigned int nblk, const std::vector<unsigned int>& lens);
  ~CMatDia_BlkCrs() override;

  using CMat_BlkCrs::AddPattern;
  using CMat_BlkCrs::MatVec;
  using CMat_BlkCrs::SetValue;

  // Common-size square layout; false unless the counts and the sizes are equal.
  bool Initialize(unsigned int nblk_col, unsigned int len_col, unsigned int nblk_row,
                  unsigned int len_row) override;
  // Per-block square layout; false (unchanged) unless both lists equal and match the counts.
  bool Initialize(unsigned int nblk_col, const std::vector<unsigned int>& alen_col, unsigned int nblk_row,
                  const std::vector<unsigned int>& alen_row) override;
  // Zeroes the off-diagonal values (creating them after a pattern change) and the diagonal blocks.
  bool SetZero() override;
  // Removes the off-diagonal pattern; the diagonal blocks keep their values.
  bool DeletePattern() override;
  // Adds the off-diagonal blocks listed per block row.
  bool AddPattern(const Com::CIndexedArray& crs) override;
  // Adds one dense block (per-block sizes: I[0], J[0], n = height·width values) or element blocks (common size).
  bool Mearge(unsigned int nI, const unsigned int* I, unsigned int nJ, const unsigned int* J, unsigned int n,
              const double* E) override;

  // Takes m's off-diagonal pattern into a matrix without stored blocks (orientation must be true).
  bool AddPattern(const CMatDia_BlkCrs& m, bool orientation);
  // Takes m's pattern renumbered symmetrically by the ordering (common size).
  bool AddPattern(const CMatDia_BlkCrs& m, const COrdering_Blk& ordering);
  // Pattern of the product P·Q·R without its diagonal.
  bool AddPattern(const CMat_BlkCrs& P, const CMatDia_BlkCrs& Q, const CMat_BlkCrs& R);

  // Zeroes, then copies m's diagonal and the off-diagonal blocks both patterns store.
  virtual bool SetValue(const CMatDia_BlkCrs& m, bool orientation);
  // Values of the product P·Q·R (blocks of size 1 only); blocks the product misses become 0.
  virtual bool SetValue(const CMat_BlkCrs& P, const CMatDia_BlkCrs& Q, const CMat_BlkCrs& R);
  // Zeroes, then copies m renumbered symmetrically by the ordering (common size).
  virtual bool SetValue(const CMatDia_BlkCrs& m, const COrdering_Blk& ordering);
  // y <- beta·y + alpha·(D + A)·x.
  virtual bool MatVec(double alpha, const CVector_Blk& x, double beta, CVector_Blk& y) const;

  // Fixes the flagged DOFs: their rows and columns become 0 and their diagonal entries 1.
  bool SetBoundaryCondition(const CBCFlag& bc);

protected:
  // Offset of diagonal block i in m_valDia.
  unsigned int DiaOffset(unsigned int i) const {
    return (m_lenBlkCol >= 0) ? i * static_cast<unsigned int>(m_lenBlkCol * m_lenBlkCol) : m_diaPtr[i];
  }
  // Number of doubles of all diagonal blocks.
  unsigned int DiaSize() const { return DiaOffset(m_nblk_MatCol); }

  std::unique_ptr<double[]> m_valDia;        // diagonal blocks, row-major, one after the other
  std::unique_ptr<unsigned int[]> m_diaPtr;  // offsets of the diagonal blocks plus the total (per block)
};

}  // namespace MatVec

#endif
