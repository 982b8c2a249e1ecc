// Preconditioner interface of the block solvers.
#ifndef OSTREL_MATVEC_PRECOND_BLK_H
#define OSTREL_MATVEC_PRECOND_BLK_H

namespace MatVec {

class CMatDia_BlkCrs;
class CVector_Blk;

// Applies an approximate inverse of a matrix to a block vector in place.
class CPrecond_Blk {
public:
  virtual ~CPrecond_Blk() {}
  // Overwrites vec with the preconditioned vector; false when it cannot.
  virtual bool SolvePrecond(const CMatDia_BlkCrs& mat, CVector_Blk& vec) const = 0;
};

}  // namespace MatVec

#endif
