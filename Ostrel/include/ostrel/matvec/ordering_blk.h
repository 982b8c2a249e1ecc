// Block renumbering used by the reordered pattern and value copies.
#ifndef OSTREL_MATVEC_ORDERING_BLK_H
#define OSTREL_MATVEC_ORDERING_BLK_H

#include <vector>

#include "ostrel/indexed_array.h"

namespace MatVec {

// New block i is old block m_aNew2Old[i]; old block j is new block m_aOld2New[j].
class COrdering_Blk {
public:
  // Number of blocks.
  unsigned int NBlk() const { return m_nBlk; }
  // Old index of new block inew.
  unsigned int NewToOld(unsigned int inew) const { return m_aNew2Old[inew]; }
  // New index of old block iold.
  unsigned int OldToNew(unsigned int iold) const { return m_aOld2New[iold]; }
  // Sets both maps from the new-to-old list; false (nothing changed) unless it is a permutation.
  bool SetOrdering(const std::vector<unsigned int>& new2old);
  // Sets both maps to a fill-reducing elimination order of a symmetric block pattern (row i lists
  // the off-diagonal blocks coupled with block i): minimum degree, the block with the fewest
  // neighbours left going next (the lowest index on ties), its neighbours then coupled with one
  // another. False (nothing changed) when an entry names no block.
  bool SetOrdering_MinimumDegree(const Com::CIndexedArray& pattern);

private:
  unsigned int m_nBlk = 0;               // number of blocks
  std::vector<unsigned int> m_aNew2Old;  // old index of each new block
  std::vector<unsigned int> m_aOld2New;  // new index of each old block
};

}  // namespace MatVec

#endif
