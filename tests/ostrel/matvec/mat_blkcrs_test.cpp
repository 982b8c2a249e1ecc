/*
 * Checks a sparse matrix of dense blocks stored by compressed block rows, with block sizes that
 * are either common to the matrix or given per block. The usual order of calls follows from the
 * storage: sizes first, then AddPattern for the positions of the blocks, then SetZero to create
 * the values, then Mearge to add into them, and after that products or boundary conditions.
 * MatPeek opens the storage arrays, so the tests can compare positions, offsets and values
 * directly. Input that does not fit is mostly expected to return false, while some unsupported
 * calls print a message and others abort.
 */
#include "ostrel/matvec/mat_blkcrs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "fixtures/block_system.h"

using MatVec::CMat_BlkCrs;
using MatVec::CVector_Blk;

namespace {

// Exposes the storage for checks of the layout.
struct MatPeek : CMat_BlkCrs {
  using CMat_BlkCrs::CMat_BlkCrs;
  using CMat_BlkCrs::m_colIndBlk;
  using CMat_BlkCrs::m_rowPtrBlk;
  using CMat_BlkCrs::m_valBlk;
  using CMat_BlkCrs::m_valPtrBlk;
  // Returns the block columns of row i in stored order, without sorting, so tests can see the
  // order AddPattern left. The row starts i and i + 1 must both exist.
  std::vector<unsigned int> Row(unsigned int i) const {
    return std::vector<unsigned int>(m_colIndBlk.get() + m_rowPtrBlk[i], m_colIndBlk.get() + m_rowPtrBlk[i + 1]);
  }
};

}  // namespace

TEST(MatBlkCrs, PerBlockInitializeChecksListSizes) {
  MatPeek m(2, {2, 3}, 3, {1, 4, 2});
  EXPECT_EQ(m.LenBlkCol(1), 3u);  // height of block row 1
  EXPECT_EQ(m.LenBlkRow(1), 4u);  // width of block column 1
  // One height for two block rows, then two widths for three block columns; a refused call must
  // leave the earlier sizes in place.
  EXPECT_FALSE(m.Initialize(2, {2}, 3, {1, 4, 2}));
  EXPECT_FALSE(m.Initialize(2, {2, 3}, 3, {1, 4}));
  EXPECT_EQ(m.LenBlkRow(2), 2u);  // unchanged
}

TEST(MatBlkCrs, AddPatternRejectsListsThatDoNotFit) {
  struct Case {
    const char* what;
    Com::CIndexedArray crs;
  };
  // A list holds row starts and then column indices, so n rows need n + 1 starts. The matrix has 2
  // block rows and 3 block columns, numbered 0 to 2. In the third case the bad column 3 lies after
  // the last row start, 1, and so belongs to no row, yet the list is still refused.
  const Case cases[] = {
      {"three rows for two block rows", fixtures::IndexList({0, 1, 1, 2}, {1, 0})},
      {"column outside the matrix", fixtures::IndexList({0, 1, 1}, {3})},
      {"column outside the matrix past the last row start", fixtures::IndexList({0, 1, 1}, {1, 3})},
      {"last row start beyond the entries", fixtures::IndexList({0, 1, 3}, {1, 0})},
      {"decreasing row starts", fixtures::IndexList({0, 2, 1}, {1, 2})},
      {"no row starts at all", fixtures::IndexList({}, {})},
  };
  for (const Case& c : cases) {
    MatPeek m(2, {2, 3}, 3, {1, 4, 2});
    EXPECT_FALSE(m.AddPattern(c.crs)) << c.what;
    // A refused list must not leave part of itself behind.
    EXPECT_EQ(m.NCrs(), 0u) << c.what;
  }
}

TEST(MatBlkCrs, AddPatternTakesRowsInOrderAndMergesRepeats) {
  MatPeek m(3, {1, 1, 1}, 3, {1, 1, 1});
  EXPECT_TRUE(m.AddPattern(fixtures::IndexList({0, 0}, {})));  // no entries: nothing changes
  EXPECT_EQ(m.NCrs(), 0u);
  // fewer rows than the matrix; row 0 unsorted with a repeat
  ASSERT_TRUE(m.AddPattern(fixtures::IndexList({0, 3, 4}, {2, 1, 2, 0})));
  // The entries 2, 1, 2 keep the order of first appearance and lose the repeat. Row 2 is absent
  // from the list and stays empty.
  EXPECT_EQ(m.Row(0), (std::vector<unsigned int>{2, 1}));
  EXPECT_EQ(m.Row(1), (std::vector<unsigned int>{0}));
  EXPECT_TRUE(m.Row(2).empty());
  m.SetZero();
  // a repeated block is stored once, so both merges of it add up
  const unsigned int I[] = {0}, J[] = {2};
  const double e = 1.5;
  m.Mearge(1, I, 1, J, 1, &e);
  m.Mearge(1, I, 1, J, 1, &e);
  // Block (0, 2) came first in row 0 and is 1×1, so its value sits at index 0: 1.5 + 1.5 = 3.
  EXPECT_EQ(m.m_valBlk[0], 3.0);
}

// An empty matrix takes a list in its given order, but a filled one merges: if the list brings a
// new block, the rows are rebuilt in ascending order and the values are dropped, as their offsets
// belong to the old pattern. SetZero is then needed again before Mearge.
TEST(MatBlkCrs, AddPatternIntoFilledMatrixFormsSortedUnion) {
  MatPeek m(2, {2, 3}, 3, {1, 4, 2});
  ASSERT_TRUE(m.AddPattern(fixtures::IndexList({0, 1, 2}, {2, 0})));
  m.SetZero();
  const unsigned int I[] = {0}, J[] = {2};
  const double e[4] = {1, 2, 3, 4};
  m.Mearge(1, I, 1, J, 4, e);
  // contained entries: nothing changes, values kept
  EXPECT_TRUE(m.AddPattern(fixtures::IndexList({0, 1}, {2})));
  EXPECT_EQ(m.m_valBlk[3], 4.0);
  // one new entry: ascending distinct union, values released
  EXPECT_TRUE(m.AddPattern(fixtures::IndexList({0, 2, 3}, {2, 0, 1})));
  // Row 0 held {2} and gains 0; row 1 held {0} and gains 1, which makes four blocks in total.
  EXPECT_EQ(m.Row(0), (std::vector<unsigned int>{0, 2}));
  EXPECT_EQ(m.Row(1), (std::vector<unsigned int>{0, 1}));
  EXPECT_FALSE(m.m_valBlk);
  EXPECT_FALSE(m.Mearge(1, I, 1, J, 4, e));  // no values until SetZero
  // empty list: true, nothing changes
  EXPECT_TRUE(m.AddPattern(fixtures::IndexList({0, 0}, {})));
  EXPECT_EQ(m.NCrs(), 4u);
}

// An offset is the running sum of height times width: 2·4 = 8, then 8 + 2·2 = 12, then 12 + 3·1 =
// 15. There is one offset more than there are blocks, and the last is the total number of values.
TEST(MatBlkCrs, SetZeroBuildsValueOffsetsOfNonSquareBlocks) {
  MatPeek m(2, {2, 3}, 3, {1, 4, 2});
  ASSERT_TRUE(m.AddPattern(fixtures::IndexList({0, 2, 3}, {1, 2, 0})));
  ASSERT_TRUE(m.SetZero());
  // (0,1) 2×4, (0,2) 2×2, (1,0) 3×1
  const unsigned int expected[] = {0, 8, 12, 15};
  for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(m.m_valPtrBlk[k], expected[k]);
  MatPeek e(2, {6, 6}, 2, {6, 6});
  ASSERT_TRUE(e.SetZero());  // no stored blocks: the single offset 0
  EXPECT_EQ(e.m_valPtrBlk[0], 0u);
}

TEST(MatBlkCrs, PerBlockMeargeChecksIndicesAndCounts) {
  MatPeek m(2, {2, 3}, 3, {1, 4, 2});
  ASSERT_TRUE(m.AddPattern(fixtures::IndexList({0, 2, 3}, {1, 2, 0})));
  m.SetZero();
  std::vector<double> e(9, 1.0);
  struct Case {
    unsigned int r, c, n;
    bool ok;
    double sum;  // sum of all values afterwards
  };
  // The cases share one matrix, so the sums build up and their order matters: 4 from the 2×2
  // block, unchanged by the four calls after it, then 3 more. A block that is not stored is
  // skipped with true, whereas a wrong count or index returns false.
  const Case cases[] = {
      {0, 2, 4, true, 4.0},    // 2×2 block
      {0, 0, 2, true, 4.0},    // not stored: nothing changes
      {0, 2, 5, false, 4.0},   // more values than the block holds
      {2, 0, 1, false, 4.0},   // block row outside the matrix
      {1, 3, 1, false, 4.0},   // block column outside the matrix
      {1, 0, 3, true, 7.0},    // 3×1 block
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.Mearge(1, &c.r, 1, &c.c, c.n, e.data()), c.ok) << c.r << "," << c.c;
    double sum = 0;
    // The three stored blocks hold 8 + 4 + 3 = 15 values.
    for (unsigned int k = 0; k < 15; ++k) sum += m.m_valBlk[k];
    EXPECT_EQ(sum, c.sum) << c.r << "," << c.c;
  }
}

// The pattern of b decides what is kept: a's block (1, 0) has no place in b and is dropped. b gets
// no SetZero beforehand, so SetValue has to create its values and clear those that a lacks.
TEST(MatBlkCrs, SetValueCopiesSharedBlocksOnly) {
  MatPeek a(2, {2, 3}, 3, {1, 4, 2}), b(2, {2, 3}, 3, {1, 4, 2});
  a.AddPattern(fixtures::IndexList({0, 1, 2}, {1, 0}));
  b.AddPattern(fixtures::IndexList({0, 2, 2}, {1, 2}));
  a.SetZero();
  const unsigned int I[] = {0, 1}, J[] = {1, 0};
  // Eight values fill the 2×4 block (0, 1); the 3×1 block (1, 0) is given the first three of them.
  const std::vector<double> e(8, 2.0);
  a.Mearge(1, &I[0], 1, &J[0], 8, e.data());
  a.Mearge(1, &I[1], 1, &J[1], 3, e.data());
  ASSERT_TRUE(b.SetValue(a, true));
  for (unsigned int k = 0; k < 8; ++k) EXPECT_EQ(b.m_valBlk[k], 2.0);   // (0,1) copied
  for (unsigned int k = 8; k < 12; ++k) EXPECT_EQ(b.m_valBlk[k], 0.0);  // (0,2) not in a
  MatPeek other(2, {2, 3}, 3, {1, 4, 3});
  EXPECT_FALSE(b.SetValue(other, true));  // another layout
}

TEST(MatBlkCrs, MatVecWithBetaZeroIgnoresGarbageInY) {
  MatPeek m(2, {2, 1}, 2, {1, 2});
  m.AddPattern(fixtures::IndexList({0, 1, 2}, {1, 0}));
  m.SetZero();
  const unsigned int r0 = 0, c1 = 1, r1 = 1, c0 = 0;
  // Values inside a block run row by row, so a01 is the block with rows (1, 2) and (3, 4).
  const double a01[4] = {1, 2, 3, 4}, a10[1] = {5};
  m.Mearge(1, &r0, 1, &c1, 4, a01);
  m.Mearge(1, &r1, 1, &c0, 1, a10);
  CVector_Blk x(2, {1, 2}), y(2, {2, 1});
  x.Values()[0] = 1;
  x.Values()[1] = 1;
  x.Values()[2] = -1;
  // NaN times 0 is still NaN, so a beta of 0 must overwrite y instead of scaling it.
  for (unsigned int k = 0; k < 3; ++k) y.Values()[k] = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(m.MatVec(2.0, x, 0.0, y, true));
  // Written out in scalars, the matrix rows are (0, 1, 2), (0, 3, 4) and (5, 0, 0), and x is (1,
  // 1, -1). That gives -1, -1 and 5 before the factor alpha = 2.
  EXPECT_EQ(y.GetValue(0, 0), 2.0 * (1 - 2));
  EXPECT_EQ(y.GetValue(0, 1), 2.0 * (3 - 4));
  EXPECT_EQ(y.GetValue(1, 0), 2.0 * 5);
  // x must follow the block columns, whose widths are 1 and 2; blocks of 2 and 2 do not fit.
  CVector_Blk bad(2, {2, 2});
  EXPECT_FALSE(m.MatVec(1.0, bad, 0.0, y, true));
}

TEST(MatBlkCrs, CommonSizeMeargeSkipsMissingBlocks) {
  MatPeek m(2, 2, 3, 2);
  m.AddPattern(fixtures::IndexList({0, 1, 1}, {2}));
  m.SetZero();
  const unsigned int I[] = {0}, J[] = {1, 2};
  // Values come block by block: the first four belong to (0, 1), which is not stored, and the last
  // four to (0, 2), which fills indices 0 to 3 with 2, 3, 4, 5.
  const double e[8] = {1, 1, 1, 1, 2, 3, 4, 5};
  EXPECT_TRUE(m.Mearge(1, I, 2, J, 8, e));
  EXPECT_EQ(m.m_valBlk[0], 2.0);
  EXPECT_EQ(m.m_valBlk[3], 5.0);
  EXPECT_FALSE(m.Mearge(1, I, 2, J, 7, e));  // fewer values than two blocks
}

// The call on a matrix with per-block sizes prints its message to standard output and returns
// false without aborting.
TEST(MatBlkCrs, NotImplementedMessages) {
  MatPeek per(2, {2, 2}, 2, {2, 2}), com(2, 2, 2, 2);
  testing::internal::CaptureStdout();
  EXPECT_FALSE(per.SetPatternDia(com));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error!-->Not Implemented\n");
}

// y ← beta·y + alpha·Aᵀ·x against the dense A read off the plain product, for both size kinds;
// integer entries, so the sums are exact in any order.
TEST(MatBlkCrs, TransposedProductMatchesTheDenseTranspose) {
  struct Case {
    const char* name;
    MatPeek m;
    std::vector<unsigned int> heights, widths;
  };
  Case cases[] = {
      {"per-block sizes", MatPeek(2, {2, 1}, 3, {1, 2, 3}), {2, 1}, {1, 2, 3}},
      {"common sizes", MatPeek(2, 2, 3, 3), {2, 2}, {3, 3, 3}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    MatPeek& m = c.m;
    m.AddPattern(fixtures::IndexList({0, 2, 3}, {1, 2, 0}));
    m.SetZero();
    // Consecutive integers make the stored entries of A differ from one another, so a swapped
    // index or mixed-up block shows in the sums.
    double v = 1;
    for (unsigned int i = 0; i < 2; ++i) {
      for (unsigned int k = m.m_rowPtrBlk[i]; k < m.m_rowPtrBlk[i + 1]; ++k) {
        const unsigned int j = m.m_colIndBlk[k];
        std::vector<double> e(c.heights[i] * c.widths[j]);
        for (double& x : e) x = v++;
        m.Mearge(1, &i, 1, &j, static_cast<unsigned int>(e.size()), e.data());
      }
    }
    const unsigned int nr = c.heights[0] + c.heights[1];
    const unsigned int nc = c.widths[0] + c.widths[1] + c.widths[2];
    CVector_Blk xr(2, c.heights), yr(2, c.heights), xc(3, c.widths), yc(3, c.widths);
    std::vector<double> a(nr * nc);  // dense A, row-major, one column per unit vector
    // The product with unit vector s is column s of A, so the reference rests on the plain product
    // alone.
    for (unsigned int s = 0; s < nc; ++s) {
      xc.SetVectorZero();
      xc.Values()[s] = 1;
      ASSERT_TRUE(m.MatVec(1.0, xc, 0.0, yr, true));
      for (unsigned int r = 0; r < nr; ++r) a[r * nc + s] = yr.Values()[r];
    }
    // Here x follows the block rows and y the block columns, the reverse of the plain product. The
    // factors 2 and 0.5 are exact in binary, so no tolerance is needed.
    for (unsigned int r = 0; r < nr; ++r) xr.Values()[r] = 3.0 - 2.0 * r;
    for (unsigned int s = 0; s < nc; ++s) yc.Values()[s] = s + 1.0;
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m.MatVec(2.0, xr, 0.5, yc, false));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    for (unsigned int s = 0; s < nc; ++s) {
      double aty = 0;
      for (unsigned int r = 0; r < nr; ++r) aty += a[r * nc + s] * xr.Values()[r];
      EXPECT_EQ(yc.Values()[s], 0.5 * (s + 1.0) + 2.0 * aty) << s;
    }
    // Vectors laid out for the plain product do not fit the transposed one: y stays as it was.
    const std::vector<double> before(yr.Values(), yr.Values() + nr);
    // In this call both vectors have the wrong layout; in the next one x fits and y alone is
    // wrong.
    EXPECT_FALSE(m.MatVec(1.0, xc, 0.0, yr, false));
    EXPECT_FALSE(m.MatVec(1.0, xr, 0.0, yr, false));
    EXPECT_EQ(std::vector<double>(yr.Values(), yr.Values() + nr), before);
  }
}

TEST(MatBlkCrs, CommonSizeOperationsRefusePerBlockSizes) {
  MatPeek per(2, {2, 2}, 2, {2, 2});
  per.AddPattern(fixtures::IndexList({0, 1, 1}, {1}));
  MatVec::CBCFlag bc(2, {2, 2});
  MatVec::COrdering_Blk order;
  order.SetOrdering({1, 0});
  struct Case {
    const char* what;
    std::function<bool()> op;
  };
  // The lambdas capture by reference and use per as both source and target, so a partial change
  // would show in its pattern afterwards.
  const Case cases[] = {
      {"SetPatternBoundary", [&] { return per.SetPatternBoundary(per, bc, bc); }},
      {"SetValue with orderings", [&] { return per.SetValue(per, order, order); }},
  };
  for (const Case& c : cases) {
    testing::internal::CaptureStdout();
    EXPECT_FALSE(c.op()) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error!-->Not Implemented\n") << c.what;
    EXPECT_EQ(per.Row(0), (std::vector<unsigned int>{1})) << c.what;  // pattern unchanged
    EXPECT_FALSE(per.m_valBlk) << c.what;
  }
}

// An empty source is accepted even by a filled target, but copying a filled pattern into a filled
// matrix aborts. EXPECT_DEATH matches against standard error, so dup2 points descriptor 1 at
// descriptor 2; this happens in the child process and leaves the parent's output alone.
TEST(MatBlkCrsDeathTest, CopyPatternIntoFilledMatrixAborts) {
  MatPeek a(2, {2, 2}, 2, {2, 2}), b(2, {2, 2}, 2, {2, 2});
  a.AddPattern(fixtures::IndexList({0, 1, 1}, {1}));
  b.AddPattern(fixtures::IndexList({0, 0, 1}, {0}));
  MatPeek empty(2, {2, 2}, 2, {2, 2});
  EXPECT_TRUE(b.AddPattern(empty, true));  // nothing to copy
  // the message goes to standard output and must be flushed before the abort
  EXPECT_DEATH({
    dup2(2, 1);
    b.AddPattern(a, true);
  }, "Error!-->Not Implimented\n");
  MatVec::COrdering_Blk order;
  order.SetOrdering({1, 0});
  EXPECT_DEATH({
    dup2(2, 1);
    b.AddPattern(a, order, order);
  }, "Error!-->Not Implimented\n");
  // Valid block rows are 0 and 1, so 2 is the first index past the end.
  EXPECT_DEATH(a.LenBlkCol(2), "iblk < m_nblk_MatCol");
}

TEST(MatBlkCrs, TransposedPatternAndBoundaryConditions) {
  MatPeek a(2, {2, 3}, 3, {1, 4, 2});
  a.AddPattern(fixtures::IndexList({0, 2, 3}, {2, 1, 0}));
  // With both flags false, t takes the transposed pattern: a's blocks (0, 2), (0, 1) and (1, 0)
  // become (2, 0), (1, 0) and (0, 1), and the widths of a become the heights of t.
  MatPeek t(a, false, false);  // 3 block rows of widths 1, 4, 2
  EXPECT_EQ(t.NBlkMatCol(), 3u);
  EXPECT_EQ(t.LenBlkCol(1), 4u);
  EXPECT_EQ(t.Row(0), (std::vector<unsigned int>{1}));
  EXPECT_EQ(t.Row(1), (std::vector<unsigned int>{0}));
  EXPECT_EQ(t.Row(2), (std::vector<unsigned int>{0}));
  a.SetZero();
  const std::vector<double> e(8, 1.0);
  const unsigned int r0 = 0, c1 = 1, c2 = 2, r1 = 1, c0 = 0;
  a.Mearge(1, &r0, 1, &c1, 8, e.data());
  a.Mearge(1, &r0, 1, &c2, 4, e.data());
  a.Mearge(1, &r1, 1, &c0, 3, e.data());
  MatVec::CBCFlag cols(3, {1, 4, 2}), rows(2, {2, 3});
  // The arguments are the block, the degree of freedom inside it and the flag. A fixed column or
  // row has its values set to zero: column 3 of the 2×4 block clears indices 4 + 3 = 7 and 4 + 7 =
  // 11, and row 1 of the 3×1 block clears index 12 + 1 = 13.
  cols.SetBC(1, 3, 1);
  rows.SetBC(1, 1, 1);
  ASSERT_TRUE(a.SetBoundaryCondition_Colum(cols));
  ASSERT_TRUE(a.SetBoundaryCondition_Row(rows));
  // row 0 keeps the list's order: (0,2) 2×2 first, then (0,1) 2×4 with its column 3 fixed
  const double expected[15] = {1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 0, 1};
  for (unsigned int k = 0; k < 15; ++k) EXPECT_EQ(a.m_valBlk[k], expected[k]) << k;
  EXPECT_FALSE(a.SetBoundaryCondition_Row(cols));  // flag set of another layout
  testing::internal::CaptureStdout();
  EXPECT_FALSE(a.SetBoundaryConditionInverse_Colum(cols));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error!-->Not Implemented\n");
}

TEST(MatBlkCrs, FillAndDiagonalPatterns) {
  MatPeek m(2, 1, 3, 1);
  m.FillPattern();
  EXPECT_EQ(m.NCrs(), 6u);
  EXPECT_EQ(m.Row(1), (std::vector<unsigned int>{0, 1, 2}));
  MatPeek off(2, 1, 3, 1), dia(2, 1, 3, 1);
  off.AddPattern(fixtures::IndexList({0, 1, 2}, {2, 0}));
  ASSERT_TRUE(dia.SetPatternDia(off));
  // The diagonal block joins what off stores: row 0 has {2} and gains 0, row 1 has {0} and gains
  // 1.
  EXPECT_EQ(dia.Row(0), (std::vector<unsigned int>{0, 2}));
  EXPECT_EQ(dia.Row(1), (std::vector<unsigned int>{0, 1}));
}

// Blocks of m pass into b where the row has a free degree of freedom and the column a fixed one.
// Diagonal blocks join in as well: in m, row 2 holds just (2, 1), whose column is free, yet it
// ends with (2, 2) in fixed column 2.
TEST(MatBlkCrs, BoundaryPatternCouplesFreeRowsToFixedColumns) {
  MatPeek m(3, 1, 3, 1), b(3, 1, 3, 1);
  m.AddPattern(fixtures::IndexList({0, 2, 3, 4}, {0, 2, 0, 1}));
  MatVec::CBCFlag rows(3, 1u), cols(3, 1u);
  rows.SetBC(1, 0, 1);  // block row 1 has no free DOF
  cols.SetBC(0, 0, 1);
  cols.SetBC(2, 0, 1);
  ASSERT_TRUE(b.SetPatternBoundary(m, rows, cols));
  EXPECT_EQ(b.Row(0), (std::vector<unsigned int>{0, 2}));  // m's own (0,0) is not stored twice
  EXPECT_TRUE(b.Row(1).empty());
  EXPECT_EQ(b.Row(2), (std::vector<unsigned int>{2}));
}

// This is the opposite of SetBoundaryCondition_Colum: flagged columns keep their values and the
// others become zero. The flag is on degree of freedom 1 of block column 1, so from the block with
// rows (1, 2) and (3, 4) the entries 2 and 4 remain.
TEST(MatBlkCrs, InverseColumnConditionZeroesFreeColumns) {
  MatPeek m(1, 2, 2, 2);
  m.AddPattern(fixtures::IndexList({0, 1}, {1}));
  m.SetZero();
  const unsigned int I[] = {0}, J[] = {1};
  const double e[4] = {1, 2, 3, 4};
  m.Mearge(1, I, 1, J, 4, e);
  MatVec::CBCFlag bc(2, 2u);
  bc.SetBC(1, 1, 1);
  ASSERT_TRUE(m.SetBoundaryConditionInverse_Colum(bc));
  const double expected[4] = {0, 2, 0, 4};  // column 0 of block column 1 is free
  for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(m.m_valBlk[k], expected[k]);
}
