// Block vector: degrees of freedom partitioned into blocks, stored in one flat array.
#ifndef OSTREL_MATVEC_VECTOR_BLK_H
#define OSTREL_MATVEC_VECTOR_BLK_H

#include <cassert>
#include <memory>
#include <vector>

namespace MatVec {

// Entries of all blocks without gaps; one common block length or per-block lengths (m_Len -1).
class CVector_Blk {
public:
  // Empty vector: no blocks, total length 0.
  CVector_Blk() : m_nBlk(0), m_Len(0) {}
  // Per-block layout of nblk blocks with the lengths lens[0..nblk-1].
  CVector_Blk(unsigned int nblk, const std::vector<unsigned int>& lens);
  // Common layout of nblk blocks of len entries each.
  CVector_Blk(unsigned int nblk, unsigned int len);
  CVector_Blk(const CVector_Blk&) = delete;
  virtual ~CVector_Blk() {}

  // Lays the vector out again with per-block lengths; entries are left unset.
  bool Initialize(unsigned int nblk, const std::vector<unsigned int>& lens);

  // Number of blocks.
  unsigned int NBlk() const { return m_nBlk; }
  // Common block length, or -1 for per-block lengths.
  int Len() const { return m_Len; }
  // Number of entries of block iblk.
  unsigned int Len(unsigned int iblk) const {
    assert(iblk < this->NBlk());
    if (m_Len >= 0) return static_cast<unsigned int>(m_Len);
    return m_DofPtr[iblk + 1] - m_DofPtr[iblk];
  }
  // Total number of entries.
  unsigned int TotalLen() const {
    if (m_Len >= 0) return static_cast<unsigned int>(m_Len) * m_nBlk;
    return m_DofPtr[m_nBlk];
  }
  // Offset of block iblk in the flat entry array.
  unsigned int BlkOffset(unsigned int iblk) const {
    return (m_Len >= 0) ? iblk * static_cast<unsigned int>(m_Len) : m_DofPtr[iblk];
  }
  // True when both vectors have the same blocks of the same lengths.
  bool IsSameLayout(const CVector_Blk& x) const;

  // Adds val to entry idofblk of block iblk.
  void AddValue(unsigned int iblk, unsigned int idofblk, double val) { m_values[Index(iblk, idofblk)] += val; }
  // Overwrites entry idofblk of block iblk.
  void SetValue(unsigned int iblk, unsigned int idofblk, double val) { m_values[Index(iblk, idofblk)] = val; }
  // Entry idofblk of block iblk.
  const double& GetValue(unsigned int iblk, unsigned int idofblk) const { return m_values[Index(iblk, idofblk)]; }

  // Every entry becomes 0.
  void SetVectorZero();
  // Sum of the squares of all entries.
  double GetSquaredVectorNorm() const;
  // Scales every entry by s.
  CVector_Blk& operator*=(double s);
  // Copies the entries of x, which must have this layout.
  CVector_Blk& operator=(const CVector_Blk& x);
  // Adds x entry by entry; x must have this layout.
  CVector_Blk& operator+=(const CVector_Blk& x);
  // Adds alpha·x; x must have this layout.
  CVector_Blk& AXPY(const double& alpha, const CVector_Blk& x);

  // Flat entry array (block after block), for the solvers' inner loops.
  double* Values() { return m_values.get(); }
  const double* Values() const { return m_values.get(); }

private:
  // Flat index of entry idofblk of block iblk.
  unsigned int Index(unsigned int iblk, unsigned int idofblk) const {
    assert(iblk<m_nBlk);
    if (m_Len >= 0) {
      assert((int)idofblk<m_Len);
      return iblk * static_cast<unsigned int>(m_Len) + idofblk;
    }
    assert(m_Len == -1);
    assert(m_DofPtr != 0);
    assert(idofblk < m_DofPtr[iblk+1]-m_DofPtr[iblk]);
    return m_DofPtr[iblk] + idofblk;
  }

  unsigned int m_nBlk;                       // number of blocks
  int m_Len;                                 // common block length, -1 per block
  std::unique_ptr<double[]> m_values;        // all entries, block after block
  std::unique_ptr<unsigned int[]> m_DofPtr;  // block offsets plus the total (per block only)
};

// Dot product of a and b, which must have the same layout.
double operator*(const CVector_Blk& a, const CVector_Blk& b);

}  // namespace MatVec

#endif
