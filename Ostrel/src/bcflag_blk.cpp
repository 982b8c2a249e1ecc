/*
 * Keeps one integer flag per degree of freedom in a flat array laid out like the block vector it
 * is later applied to. The layout is fixed at construction: a common block length, or m_lenBlk =
 * -1 with a table of offsets. Flags start at 0, SetBC marks entries, and SetZeroToBCDof walks them
 * beside a vector of the same layout, clearing those flagged 1.
 */
#include "ostrel/matvec/bcflag_blk.h"

#include <cassert>

#include "ostrel/matvec/vector_blk.h"

namespace MatVec {

CBCFlag::CBCFlag(unsigned int nblk, const std::vector<unsigned int>& lens)
    : m_lenBlk(-1), m_nBlk(nblk), m_DofPtr(new unsigned int[nblk + 1]) {
  assert(lens.size() >= nblk);
  m_DofPtr[0] = 0;
  // Running sum of the lengths: 3, 1, 2 give the offsets 0, 3, 4, 6, so the last one is the total
  // that sizes m_flag.
  for (unsigned int i = 0; i < nblk; ++i) m_DofPtr[i + 1] = m_DofPtr[i] + lens[i];
  m_flag.reset(new int[m_DofPtr[nblk]]);
  SetAllFlag(0);
}

CBCFlag::CBCFlag(unsigned int nblk, unsigned int len)
    : m_lenBlk(static_cast<int>(len)), m_nBlk(nblk), m_flag(new int[nblk * len]) {
  SetAllFlag(0);
}

unsigned int CBCFlag::LenBlk(unsigned int iblk) const {
  assert(iblk < m_nBlk);
  if (m_lenBlk >= 0) return static_cast<unsigned int>(m_lenBlk);
  return m_DofPtr[iblk + 1] - m_DofPtr[iblk];
}

int CBCFlag::GetBCFlag(unsigned int iblk, unsigned int idof) const {
  assert(idof < LenBlk(iblk));
  // With a common length of 3, entry 1 of block 2 sits at 2·3 + 1 = 7.
  const unsigned int start = (m_lenBlk >= 0) ? iblk * static_cast<unsigned int>(m_lenBlk) : m_DofPtr[iblk];
  return m_flag[start + idof];
}

void CBCFlag::SetAllFlag(int flag) {
  unsigned int n;
  if (m_lenBlk == -1) {
    assert(m_DofPtr != 0);
    n = m_DofPtr[m_nBlk];
  } else {
    assert(m_DofPtr == 0);
    n = m_nBlk * static_cast<unsigned int>(m_lenBlk);
  }
  for (unsigned int k = 0; k < n; ++k) m_flag[k] = flag;
}

bool CBCFlag::SetBC(unsigned int iBlk, unsigned int iDofBlk, int flag) {
  assert(iBlk < m_nBlk);
  if (m_lenBlk == -1) {
    assert(m_DofPtr != 0);
    assert(iDofBlk < m_DofPtr[iBlk+1]-m_DofPtr[iBlk]);
    m_flag[m_DofPtr[iBlk] + iDofBlk] = flag;
  } else {
    assert((int)iDofBlk < m_lenBlk);
    m_flag[iBlk * static_cast<unsigned int>(m_lenBlk) + iDofBlk] = flag;
  }
  return true;
}

void CBCFlag::SetZeroToBCDof(CVector_Blk& vec) const {
  assert(vec.NBlk() == this->m_nBlk);
  // Two per-block layouts both report -1 here, so their block lengths are compared one by one in
  // the loop.
  assert(vec.Len() == this->m_lenBlk);
  if (m_lenBlk == -1) {
    assert(m_DofPtr != 0);
    for (unsigned int iblk = 0; iblk < m_nBlk; ++iblk) {
      const unsigned int len_i = m_DofPtr[iblk + 1] - m_DofPtr[iblk];
      assert(len_i == vec.Len(iblk));
      for (unsigned int j = 0; j < len_i; ++j) {
        if (m_flag[m_DofPtr[iblk] + j] != 0) vec.SetValue(iblk, j, 0);
      }
    }
    return;
  }
  assert(m_DofPtr == 0);
  const unsigned int len = static_cast<unsigned int>(m_lenBlk);
  for (unsigned int iblk = 0; iblk < m_nBlk; ++iblk) {
    for (unsigned int j = 0; j < len; ++j) {
      if (m_flag[iblk * len + j] == 1) vec.SetValue(iblk, j, 0);
    }
  }
}

}  // namespace MatVec
