/*
 * A vector of blocks whose values lie end to end in one array, so the arithmetic runs over a flat
 * index and ignores block borders. Blocks share one length, m_Len, or have individual lengths,
 * marked by m_Len = -1 and located through m_DofPtr. Operations on two vectors require equal
 * layouts, checked by assert.
 */
#include "ostrel/matvec/vector_blk.h"

namespace MatVec {

CVector_Blk::CVector_Blk(unsigned int nblk, const std::vector<unsigned int>& lens) : m_nBlk(0), m_Len(0) {
  Initialize(nblk, lens);
}

// The values are left uninitialized; call SetVectorZero or assign before reading them.
CVector_Blk::CVector_Blk(unsigned int nblk, unsigned int len)
    : m_nBlk(nblk), m_Len(static_cast<int>(len)), m_values(new double[nblk * len]) {}

bool CVector_Blk::Initialize(unsigned int nblk, const std::vector<unsigned int>& lens) {
  assert(lens.size() >= nblk);
  m_nBlk = nblk;
  m_Len = -1;
  m_DofPtr.reset(new unsigned int[nblk + 1]);
  m_DofPtr[0] = 0;
  // Running sums give each block's start: lengths 3, 1, 2 become 0, 3, 4, 6, and the last entry is
  // the size of the value array.
  for (unsigned int i = 0; i < nblk; ++i) m_DofPtr[i + 1] = m_DofPtr[i] + lens[i];
  m_values.reset(new double[m_DofPtr[nblk]]);
  return true;
}

bool CVector_Blk::IsSameLayout(const CVector_Blk& x) const {
  if (m_nBlk != x.m_nBlk) return false;
  if (m_Len >= 0 && x.m_Len >= 0) return m_Len == x.m_Len;
  // Reached when at least one side has individual lengths, so a uniform vector can still match one
  // whose blocks happen to be equally long.
  for (unsigned int i = 0; i < m_nBlk; ++i) {
    if (Len(i) != x.Len(i)) return false;
  }
  return true;
}

void CVector_Blk::SetVectorZero() {
  const unsigned int n = TotalLen();
  for (unsigned int k = 0; k < n; ++k) m_values[k] = 0;
}

double CVector_Blk::GetSquaredVectorNorm() const {
  const unsigned int n = TotalLen();
  double sum = 0;
  for (unsigned int k = 0; k < n; ++k) sum += m_values[k] * m_values[k];
  return sum;
}

CVector_Blk& CVector_Blk::operator*=(double s) {
  const unsigned int n = TotalLen();
  for (unsigned int k = 0; k < n; ++k) m_values[k] *= s;
  return *this;
}

// Copies values only; the target must already have the layout of x.
CVector_Blk& CVector_Blk::operator=(const CVector_Blk& x) {
  assert(this->IsSameLayout(x));
  if (this == &x) return *this;
  const unsigned int n = TotalLen();
  for (unsigned int k = 0; k < n; ++k) m_values[k] = x.m_values[k];
  return *this;
}

CVector_Blk& CVector_Blk::operator+=(const CVector_Blk& x) {
  assert(this->IsSameLayout(x));
  const unsigned int n = TotalLen();
  for (unsigned int k = 0; k < n; ++k) m_values[k] += x.m_values[k];
  return *this;
}

// Adds alpha times x in place; x may be this vector itself, since each entry is read before it is
// written.
CVector_Blk& CVector_Blk::AXPY(const double& alpha, const CVector_Blk& x) {
  assert(this->IsSameLayout(x));
  const unsigned int n = TotalLen();
  for (unsigned int k = 0; k < n; ++k) m_values[k] += alpha * x.m_values[k];
  return *this;
}

double operator*(const CVector_Blk& a, const CVector_Blk& b) {
  assert(a.IsSameLayout(b));
  const unsigned int n = a.TotalLen();
  const double* va = a.Values();
  const double* vb = b.Values();
  double sum = 0;
  for (unsigned int k = 0; k < n; ++k) sum += va[k] * vb[k];
  return sum;
}

}  // namespace MatVec
