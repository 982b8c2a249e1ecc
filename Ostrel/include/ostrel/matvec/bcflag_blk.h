// Boundary-condition flags: one int per degree of freedom of a block layout.
#ifndef OSTREL_MATVEC_BCFLAG_BLK_H
#define OSTREL_MATVEC_BCFLAG_BLK_H

#include <memory>
#include <vector>

namespace MatVec {

class CVector_Blk;

// Flag 0 marks a free DOF, any other value a fixed one.
class CBCFlag {
public:
  // Per-block layout of nblk blocks with the lengths lens[0..nblk-1]; every flag 0.
  CBCFlag(unsigned int nblk, const std::vector<unsigned int>& lens);
  // Common layout of nblk blocks of len DOFs; every flag 0.
  CBCFlag(unsigned int nblk, unsigned int len);
  CBCFlag(const CBCFlag&) = delete;
  CBCFlag& operator=(const CBCFlag&) = delete;
  virtual ~CBCFlag() {}

  // Every flag becomes flag.
  void SetAllFlag(int flag);
  // Stores flag for DOF iDofBlk of block iBlk.
  bool SetBC(unsigned int iBlk, unsigned int iDofBlk, int flag);
  // Zeroes the entries of vec whose DOF is fixed (common layout: flag 1 only).
  void SetZeroToBCDof(CVector_Blk& vec) const;

  // Number of blocks.
  unsigned int NBlk() const { return m_nBlk; }
  // Number of DOFs of block iblk.
  unsigned int LenBlk(unsigned int iblk) const;
  // Flag of DOF idof of block iblk.
  int GetBCFlag(unsigned int iblk, unsigned int idof) const;

private:
  int m_lenBlk;                              // DOFs per block, -1 per block
  unsigned int m_nBlk;                       // number of blocks
  std::unique_ptr<unsigned int[]> m_DofPtr;  // block offsets plus the total (per block only)
  std::unique_ptr<int[]> m_flag;             // one flag per DOF
};

}  // namespace MatVec

#endif
