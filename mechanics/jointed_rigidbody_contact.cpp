#include "mechanics/jointed_rigidbody_contact.h"

#include <cassert>

#include "ostrel/indexed_array.h"

void SetPatternDynamicSystem(MatVec::CMatDia_BlkCrs& mat, MatVec::CVector_Blk& vec, unsigned int nRB,
                             const std::vector<CJoint_Fix>& aFix) {
  const unsigned int nConst = static_cast<unsigned int>(aFix.size());
  for (unsigned int ifix = 0; ifix < nConst; ++ifix) {
    assert(aFix[ifix].irb0 < nRB);
    assert(aFix[ifix].irb1 < nRB);
    assert(aFix[ifix].irb0 != aFix[ifix].irb1);
  }
  const unsigned int n = nRB + nConst;
  const std::vector<unsigned int> lens(n, 6);
  mat.Initialize(n, lens, n, lens);
  vec.Initialize(n, lens);

  Com::CIndexedArray crs;
  crs.InitializeSize(n);
  for (unsigned int ifix = 0; ifix < nConst; ++ifix) {
    crs.index[aFix[ifix].irb0 + 1] += 1;
    crs.index[aFix[ifix].irb1 + 1] += 1;
    crs.index[nRB + ifix + 1] += 2;
  }
  for (unsigned int b = 0; b < n; ++b) crs.index[b + 1] += crs.index[b];
  const unsigned int ncrs = crs.index[n];
  crs.entries.resize(ncrs);
  for (unsigned int ifix = 0; ifix < nConst; ++ifix) {
    const unsigned int e = nRB + ifix;
    crs.entries[crs.index[aFix[ifix].irb0]++] = e;
    crs.entries[crs.index[aFix[ifix].irb1]++] = e;
    crs.entries[crs.index[e]++] = aFix[ifix].irb0;
    crs.entries[crs.index[e]++] = aFix[ifix].irb1;
  }
  // The fill advanced every row start to the next row's start.
  for (unsigned int b = n; b > 0; --b) crs.index[b] = crs.index[b - 1];
  crs.index[0] = 0;
  crs.Sort();
  assert(crs.index[nRB+nConst] == ncrs);
  mat.AddPattern(crs);
}
