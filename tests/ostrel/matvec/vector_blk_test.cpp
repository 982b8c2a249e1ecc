/*
 * Tests vectors kept as one flat array of blocks, the flags that mark entries to be zeroed, and a
 * row-indexed array. Blocks have either one common length, which Len() returns, or a length each,
 * for which Len() gives -1 and offsets locate the blocks. Tests write by block and index, then
 * read the flat array to check the addressing. The death tests match the text of failed
 * assertions, so they need a build with assertions on and must follow a change to an asserted
 * expression.
 */
#include "ostrel/matvec/vector_blk.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ostrel/indexed_array.h"
#include "ostrel/matvec/bcflag_blk.h"

using MatVec::CBCFlag;
using MatVec::CVector_Blk;

TEST(VectorBlk, DefaultVectorHasNoEntries) {
  CVector_Blk v;
  EXPECT_EQ(v.NBlk(), 0u);
  EXPECT_EQ(v.Len(), 0);
  v.SetVectorZero();
  EXPECT_EQ(v.GetSquaredVectorNorm(), 0.0);
  // no blocks laid out: the single offset 0 and no entries
  EXPECT_TRUE(v.Initialize(0, {6}));
  EXPECT_EQ(v.Len(), -1);
  EXPECT_EQ(v.TotalLen(), 0u);
  EXPECT_EQ(v.GetSquaredVectorNorm(), 0.0);
}

TEST(VectorBlk, PerBlockLayoutAddressesEachBlock) {
  CVector_Blk v(3, {2, 0, 3, 99});  // only the first three lengths count
  EXPECT_EQ(v.Len(), -1);
  EXPECT_EQ(v.TotalLen(), 5u);
  const unsigned int lens[] = {2, 0, 3};
  for (unsigned int i = 0; i < 3; ++i) EXPECT_EQ(v.Len(i), lens[i]);
  v.SetVectorZero();
  v.AddValue(0, 1, 1.5);
  v.AddValue(0, 1, 1.5);
  v.SetValue(2, 2, -4.0);
  EXPECT_EQ(v.GetValue(0, 1), 3.0);
  // The offsets are 0, 2, 2, 5: block 1 is empty and block 2 starts at 2, so its entry 2 is flat
  // entry 4.
  EXPECT_EQ(v.Values()[4], -4.0);
  EXPECT_EQ(v.GetSquaredVectorNorm(), 25.0);
  // laid out again: the new layout replaces the old one
  EXPECT_TRUE(v.Initialize(2, {6, 6}));
  EXPECT_EQ(v.TotalLen(), 12u);
  EXPECT_EQ(v.Len(1), 6u);
}

TEST(VectorBlk, WholeVectorOperations) {
  CVector_Blk a(2, {1, 2}), b(2, {1, 2});
  const double va[] = {1, 2, 3}, vb[] = {4, -5, 6};
  for (unsigned int k = 0; k < 3; ++k) {
    a.Values()[k] = va[k];
    b.Values()[k] = vb[k];
  }
  EXPECT_EQ(a * b, 4.0 - 10.0 + 18.0);
  a.AXPY(2.0, b);
  EXPECT_EQ(a.GetValue(1, 1), 3.0 + 12.0);
  a += b;
  EXPECT_EQ(a.GetValue(0, 0), 1.0 + 8.0 + 4.0);
  a *= 0.5;
  // Flat entry 1 starts at 2, is 2 + 2*(-5) = -8 after AXPY, -13 after adding b and -6.5 after
  // halving.
  EXPECT_EQ(a.GetValue(1, 0), (2.0 - 10.0 - 5.0) * 0.5);
  a = b;
  for (unsigned int k = 0; k < 3; ++k) EXPECT_EQ(a.Values()[k], vb[k]);
}

TEST(VectorBlk, CommonLengthLayout) {
  CVector_Blk v(3, 2u);
  EXPECT_EQ(v.Len(), 2);
  EXPECT_EQ(v.Len(2), 2u);
  v.SetVectorZero();
  v.SetValue(2, 1, 7.0);
  EXPECT_EQ(v.Values()[5], 7.0);
}

TEST(VectorBlkDeathTest, AssertionsNameTheBrokenIndex) {
  CVector_Blk v(2, {0, 3});
  v.SetVectorZero();
  EXPECT_DEATH(v.GetValue(2, 0), "iblk<m_nBlk");
  // Block 0 has length 0, so even index 0 is out of range.
  EXPECT_DEATH(v.AddValue(0, 0, 1.0), "idofblk < m_DofPtr\\[iblk\\+1\\]-m_DofPtr\\[iblk\\]");
  EXPECT_DEATH(v.Len(2), "iblk < this->NBlk\\(\\)");
  CVector_Blk c(2, 3u);
  EXPECT_DEATH(c.SetValue(0, 3, 1.0), "\\(int\\)idofblk<m_Len");
  // whole-vector operations need the same layout
  CVector_Blk other(2, {3, 0});
  // Both vectors hold 3 entries in 2 blocks, so comparing totals would not tell them apart.
  EXPECT_DEATH(v += other, "IsSameLayout");
}

TEST(IndexedArray, SortKeepsRepeatsAndEmptyRows) {
  Com::CIndexedArray a;
  // Row 0 holds 3, 1, 3, row 1 is empty and row 2 holds 7; the repeated 3 must survive sorting.
  a.index = {0, 3, 3, 4};
  a.entries = {3, 1, 3, 7};
  a.Sort();
  EXPECT_EQ(a.entries, (std::vector<unsigned int>{1, 3, 3, 7}));
  a.InitializeSize(3);
  EXPECT_EQ(a.index, (std::vector<unsigned int>{0, 0, 0, 0}));
  EXPECT_TRUE(a.entries.empty());
}

TEST(IndexedArrayDeathTest, RowStartBeyondItsEnd) {
  Com::CIndexedArray a;
  a.index = {0, 2, 1};
  a.entries = {1, 0};
  EXPECT_DEATH(a.Sort(), "is < ie");
}

TEST(BCFlag, FlagValueTwoDependsOnLayout) {
  // per-block layout zeroes any non-zero flag, the common layout only flag 1
  CBCFlag per(2, {2, 2});
  CBCFlag com(2, 2u);
  CVector_Blk vp(2, {2, 2});
  CVector_Blk vc(2, 2u);
  for (unsigned int k = 0; k < 4; ++k) vp.Values()[k] = vc.Values()[k] = 1.0 + k;
  per.SetZeroToBCDof(vp);  // all flags 0: nothing changes
  EXPECT_EQ(vp.GetSquaredVectorNorm(), 30.0);
  EXPECT_TRUE(per.SetBC(1, 0, 2));
  // Flag 2 marks flat entry 2, which holds 3 in both vectors; only the per-block one loses it.
  EXPECT_TRUE(com.SetBC(1, 0, 2));
  com.SetBC(0, 1, 1);
  per.SetZeroToBCDof(vp);
  com.SetZeroToBCDof(vc);
  EXPECT_EQ(vp.GetValue(1, 0), 0.0);
  EXPECT_EQ(vc.GetValue(1, 0), 3.0);
  EXPECT_EQ(vc.GetValue(0, 1), 0.0);
}

TEST(BCFlagDeathTest, LayoutsMustMatch) {
  CBCFlag per(2, {2, 2});
  CVector_Blk v(2, {2, 3});
  // Block 0 agrees; block 1 has 2 flags against 3 entries.
  EXPECT_DEATH(per.SetZeroToBCDof(v), "len_i == vec.Len\\(iblk\\)");
  EXPECT_DEATH(per.SetBC(2, 0, 1), "iBlk < m_nBlk");
  EXPECT_DEATH(per.SetBC(0, 2, 1), "iDofBlk < m_DofPtr\\[iBlk\\+1\\]-m_DofPtr\\[iBlk\\]");
}
