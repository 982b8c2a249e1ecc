/*
 * Checks the block matrix CMatDia_BlkCrs, which keeps its square diagonal blocks in one array and
 * its patterned off-diagonal blocks in another. The tests follow the life of a matrix: sizes are
 * set, a pattern is added, values are zeroed, element blocks are merged in, and the result is read
 * back as raw arrays or through a matrix-vector product. Two layouts run through the tests, one
 * common block size or a list with a size per block, and several operations accept just one of
 * them. Refused calls are expected to return false, while some unsupported copies print a message
 * and abort the process.
 */
#include "ostrel/matvec/matdia_blkcrs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <limits>
#include <vector>

#include "fixtures/block_system.h"

using MatVec::CMatDia_BlkCrs;
using MatVec::CVector_Blk;

namespace {

// Brings inherited members into public scope and inherits the constructors, so a test can compare
// the raw value arrays. It adds no state, so a DiaPeek can be passed wherever a CMatDia_BlkCrs is
// expected.
struct DiaPeek : CMatDia_BlkCrs {
  using CMatDia_BlkCrs::CMatDia_BlkCrs;
  using CMatDia_BlkCrs::m_diaPtr;
  using CMatDia_BlkCrs::m_valBlk;
  using CMatDia_BlkCrs::m_valDia;
};

}  // namespace

TEST(MatDiaBlkCrs, PerBlockInitializeBuildsDiagonalOffsets) {
  DiaPeek m;
  ASSERT_TRUE(m.Initialize(3, {6, 6, 6}, 3, {6, 6, 6}));
  // A 6×6 block takes 36 values, so the offsets are 0, 36, 72 and 108; the last one is the total
  // length of the diagonal array.
  for (unsigned int i = 0; i <= 3; ++i) EXPECT_EQ(m.m_diaPtr[i], 36u * i);
  EXPECT_EQ(m.NCrs(), 0u);
  struct Case {
    const char* what;
    unsigned int nrow, ncol;
    std::vector<unsigned int> h, w;
  };
  const Case bad[] = {
      {"counts differ", 3, 2, {6, 6, 6}, {6, 6, 6}},
      {"widths differ in one value", 3, 3, {6, 6, 6}, {6, 5, 6}},
      {"lists too short", 3, 3, {6, 6}, {6, 6}},
  };
  // Diagonal blocks have to be square, so the row and column lists must agree in count and in each
  // size. A refused call must leave the earlier layout usable, which the offset 108 below
  // confirms.
  for (const Case& c : bad) EXPECT_FALSE(m.Initialize(c.nrow, c.h, c.ncol, c.w)) << c.what;
  EXPECT_EQ(m.m_diaPtr[3], 108u);  // unchanged
  // The common-size form has the same rule: a height of 4 with a width of 3 gives no square
  // diagonal block.
  EXPECT_FALSE(m.Initialize(2, 4, 2, 3));
  // without a pattern, zeroing still clears the whole diagonal
  for (unsigned int k = 0; k < 108; ++k) m.m_valDia[k] = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(m.SetZero());
  for (unsigned int k = 0; k < 108; ++k) EXPECT_EQ(m.m_valDia[k], 0.0) << k;
}

TEST(MatDiaBlkCrs, MeargeGoesToDiagonalOrStoredBlock) {
  DiaPeek m(4, {6, 6, 6, 6});
  // Row 0 stores column 1 and row 3 stores column 0, so (0,1) is stored block 0 and (3,0) is
  // stored block 1; rows 1 and 2 are empty.
  m.AddPattern(fixtures::IndexList({0, 1, 1, 1, 2}, {1, 0}));
  m.SetZero();
  const std::vector<double> e(36, 1.0);
  const unsigned int two = 2, zero = 0, one = 1, three = 3;
  EXPECT_TRUE(m.Mearge(1, &two, 1, &two, 36, e.data()));
  // Diagonal block 2 starts at 2 · 36 = 72.
  EXPECT_EQ(m.m_valDia[72], 1.0);
  EXPECT_TRUE(m.Mearge(1, &zero, 1, &three, 36, e.data()));  // not stored: unchanged
  EXPECT_TRUE(m.Mearge(1, &zero, 1, &one, 36, e.data()));
  EXPECT_TRUE(m.Mearge(1, &zero, 1, &one, 36, e.data()));
  // Index 35 is the last value of stored block (0,1). Merging adds to what is there, so two merges
  // of 1.0 give 2.0.
  EXPECT_EQ(m.m_valBlk[35], 2.0);
  // The three refusals cover a value count other than 1 · 1 · 36, differing numbers of block rows
  // and columns, and block index 4 where the valid range is 0 to 3. The diagonal value is read
  // again to show that none of them added anything.
  EXPECT_FALSE(m.Mearge(1, &two, 1, &two, 37, e.data()));
  EXPECT_FALSE(m.Mearge(0, &zero, 1, &one, 36, e.data()));
  const unsigned int four = 4;
  EXPECT_FALSE(m.Mearge(1, &four, 1, &four, 36, e.data()));
  EXPECT_EQ(m.m_valDia[72], 1.0);
  // DeletePattern keeps the diagonal values
  m.DeletePattern();
  EXPECT_EQ(m.m_valDia[72], 1.0);
}

// Common-size merges: an element block goes to the diagonal exactly when its block row and block
// column are equal, wherever it stands in the two lists. Element block k holds 4k+1 .. 4k+4.
TEST(MatDiaBlkCrs, CommonSizeMeargeFindsTheDiagonalByBlockIndex) {
  struct Case {
    const char* name;
    std::vector<unsigned int> I, J;
    double dia[8], off[8];  // diagonal blocks 0, 1; stored blocks (0, 1), (1, 0)
  };
  // With I = {0, 1} and J = {1, 0} the element blocks are, in order, (0,1), (0,0), (1,1) and
  // (1,0). Values 5 to 12 therefore go to the diagonal and 1 to 4 and 13 to 16 to the stored
  // blocks. Going by position in the lists would send blocks 0 and 3 to the diagonal instead.
  const Case cases[] = {
      {"one element block (0, 1)", {0}, {1}, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 0, 0, 0, 0}},
      {"one element block (1, 0)", {1}, {0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 2, 3, 4}},
      {"one element block (1, 1)", {1}, {1}, {0, 0, 0, 0, 1, 2, 3, 4}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"lists in the same order", {0, 1}, {0, 1}, {1, 2, 3, 4, 13, 14, 15, 16}, {5, 6, 7, 8, 9, 10, 11, 12}},
      {"lists in opposite orders", {0, 1}, {1, 0}, {5, 6, 7, 8, 9, 10, 11, 12}, {1, 2, 3, 4, 13, 14, 15, 16}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiaPeek m(2, 2);
    m.AddPattern(fixtures::IndexList({0, 1, 2}, {1, 0}));
    m.SetZero();
    const unsigned int nI = static_cast<unsigned int>(c.I.size()), nJ = static_cast<unsigned int>(c.J.size());
    std::vector<double> e(4 * nI * nJ);
    for (unsigned int k = 0; k < e.size(); ++k) e[k] = k + 1.0;
    ASSERT_TRUE(m.Mearge(nI, c.I.data(), nJ, c.J.data(), static_cast<unsigned int>(e.size()), e.data()));
    for (unsigned int k = 0; k < 8; ++k) {
      EXPECT_EQ(m.m_valDia[k], c.dia[k]) << k;
      EXPECT_EQ(m.m_valBlk[k], c.off[k]) << k;
    }
  }
}

TEST(MatDiaBlkCrs, MatVecMatchesDenseProductWithNonSquareBlocks) {
  const fixtures::BlockSystem sys = fixtures::MakeRandomSystem({2, 3, 1, 4}, 0.6, 7);
  CMatDia_BlkCrs m;
  sys.Assemble(m);
  CVector_Blk x, y;
  sys.FillRhs(x);
  y.Initialize(sys.NBlk(), sys.lens);
  // With a factor of 0.0 on y the old contents must be overwritten, not scaled: 0 · NaN is NaN and
  // would show up in the comparison.
  for (unsigned int k = 0; k < sys.NDof(); ++k) y.Values()[k] = std::numeric_limits<double>::quiet_NaN();
  ASSERT_TRUE(m.MatVec(1.5, x, 0.0, y));
  const std::vector<double> a = sys.Dense();
  const unsigned int n = sys.NDof();
  for (unsigned int r = 0; r < n; ++r) {
    double ax = 0;
    // The dense matrix is row-major over scalar unknowns, so entry (r, s) is at r · n + s whatever
    // the block sizes are.
    for (unsigned int s = 0; s < n; ++s) ax += a[r * n + s] * sys.rhs[s];
    EXPECT_NEAR(y.Values()[r], 1.5 * ax, 1e-12) << r;
  }
}

TEST(MatDiaBlkCrs, MatVecPassesOverStoredDiagonalBlock) {
  DiaPeek m(2, {1, 1});
  // Row 0 stores (0,0) and (0,1), and row 1 stores nothing. The diagonal block of row 0 thus
  // exists twice, once in the pattern and once in the diagonal array.
  m.AddPattern(fixtures::IndexList({0, 2, 2}, {0, 1}));
  m.SetZero();
  m.m_valBlk[0] = 100.0;  // stored (0,0): not used
  m.m_valBlk[1] = 2.0;
  m.m_valDia[0] = 3.0;
  m.m_valDia[1] = 4.0;
  CVector_Blk x(2, {1, 1}), y(2, {1, 1});
  x.Values()[0] = 1;
  x.Values()[1] = 1;
  y.Values()[0] = y.Values()[1] = 1;
  ASSERT_TRUE(m.MatVec(1.0, x, 2.0, y));
  // The terms are 2.0 · y, the diagonal value 3 and the block (0,1) value 2, which makes 7. Using
  // the stored (0,0) as well would give 107.
  EXPECT_EQ(y.Values()[0], 2.0 + 3.0 + 2.0);
  EXPECT_EQ(y.Values()[1], 2.0 + 4.0);
}

TEST(MatDiaBlkCrs, SetValueCopiesIntoLargerPattern) {
  const fixtures::BlockSystem sys = fixtures::MakeRandomSystem({2, 3, 1}, 0.5, 3);
  CMatDia_BlkCrs m;
  sys.Assemble(m);
  DiaPeek big(3, sys.lens);
  // This is the full off-diagonal pattern of three blocks. The larger matrix is not zeroed first,
  // so the copy itself has to give blocks missing from the source the value 0, or the products
  // would differ.
  big.AddPattern(fixtures::IndexList({0, 2, 4, 6}, {1, 2, 0, 2, 0, 1}));
  ASSERT_TRUE(big.SetValue(m, true));
  CVector_Blk x, y1, y2;
  sys.FillRhs(x);
  y1.Initialize(3, sys.lens);
  y2.Initialize(3, sys.lens);
  m.MatVec(1.0, x, 0.0, y1);
  big.MatVec(1.0, x, 0.0, y2);
  for (unsigned int k = 0; k < sys.NDof(); ++k) EXPECT_EQ(y1.Values()[k], y2.Values()[k]);
  // The last block has size 2 instead of 1, so the layouts do not match and the copy is refused.
  DiaPeek other(3, {2, 3, 2});
  EXPECT_FALSE(other.SetValue(m, true));
}

TEST(MatDiaBlkCrs, SetValueNeedsZeroedSource) {
  // a source patterned but never zeroed has no off-diagonal values to copy
  DiaPeek src(2, {2, 3}), dst(2, {2, 3});
  src.AddPattern(fixtures::IndexList({0, 1, 1}, {1}));
  dst.AddPattern(fixtures::IndexList({0, 1, 1}, {1}));
  dst.SetZero();
  dst.m_valDia[0] = 7.0;
  dst.m_valBlk[0] = 8.0;
  // The refusal must come before anything is written: the diagonal 7.0 and the stored block 8.0
  // both survive.
  EXPECT_FALSE(dst.SetValue(src, true));
  EXPECT_EQ(dst.m_valDia[0], 7.0);
  EXPECT_EQ(dst.m_valBlk[0], 8.0);
}

TEST(MatDiaBlkCrs, BoundaryConditionFixesRowAndColumn) {
  const fixtures::BlockSystem sys = fixtures::MakeRandomSystem({2, 3}, 1.0, 5);
  DiaPeek m;
  sys.Assemble(m);
  MatVec::CBCFlag bc(2, sys.lens);
  // Component 2 of block 1 is scalar unknown 2 + 2 = 4, because block 0 takes up unknowns 0 and 1.
  bc.SetBC(1, 2, 1);
  ASSERT_TRUE(m.SetBoundaryCondition(bc));
  CVector_Blk x(2, sys.lens), y(2, sys.lens);
  for (unsigned int k = 0; k < 5; ++k) x.Values()[k] = (k == 4) ? 1.0 : 0.0;
  m.MatVec(1.0, x, 0.0, y);  // column of DOF 4 is the unit vector
  for (unsigned int k = 0; k < 5; ++k) EXPECT_EQ(y.Values()[k], k == 4 ? 1.0 : 0.0);
}

TEST(MatDiaBlkCrs, MixedLayoutMessages) {
  DiaPeek m(2, 2);
  testing::internal::CaptureStdout();
  DiaPeek per(2, {2, 2});
  EXPECT_FALSE(m.SetValue(per, true));  // another layout: nothing printed
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  DiaPeek per2(2, {2, 2});
  testing::internal::CaptureStdout();
  // The texts are compared character by character, including the two different spellings, so
  // changing a message in the library breaks this test. The transposed copy prints two lines, the
  // renumbered copy below one.
  EXPECT_FALSE(per2.SetValue(per, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error!-->Not Implemented\nError!-->Not Implimented!\n");
  MatVec::COrdering_Blk order;
  order.SetOrdering({1, 0});
  testing::internal::CaptureStdout();
  EXPECT_FALSE(per2.SetValue(per, order));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error!-->Not Implimented!\n");
}

// A death test matches its pattern against the standard error of the child process, while the
// library prints to standard output. The dup2 call in the child redirects descriptor 1 to
// descriptor 2 so that the message can be seen.
TEST(MatDiaBlkCrsDeathTest, PatternCopyNeedsTrueOrientation) {
  DiaPeek a(2, {2, 2}), b(2, {2, 2});
  // the message goes to standard output and must be flushed before the abort
  EXPECT_DEATH({
    dup2(2, 1);
    b.AddPattern(a, false);
  }, "Error!-->Not Implimented\n");
}

TEST(MatDiaBlkCrsDeathTest, UnsupportedCopiesAndProductsAbort) {
  DiaPeek filled(2, 2), src(2, 2), q(2, 2);
  filled.AddPattern(fixtures::IndexList({0, 1, 1}, {1}));
  src.AddPattern(fixtures::IndexList({0, 0, 1}, {0}));
  MatVec::CMat_BlkCrs p(2, 2, 2, 2), r(2, 2, 2, 2);
  MatVec::COrdering_Blk order;
  order.SetOrdering({1, 0});
  struct Case {
    const char* what;
    std::function<void()> op;
    const char* message;  // the trailing blank of the product messages belongs to them
  };
  const Case cases[] = {
      {"renumbered pattern into a filled matrix", [&] { filled.AddPattern(src, order); }, "Error!-->Not Implimented\n"},
      {"product pattern into a filled matrix", [&] { filled.AddPattern(p, q, r); }, "Error!-->Not Implimented \n"},
      {"product values of 2x2 blocks", [&] { src.SetValue(p, q, r); }, "Error!-->Not Implimented \n"},
  };
  for (const Case& c : cases) {
    // The operation runs in a child process, so whatever it does to the captured matrices is not
    // seen by the following cases.
    EXPECT_DEATH({
      dup2(2, 1);
      c.op();
    }, c.message) << c.what;
  }
}

TEST(MatDiaBlkCrs, TripleProductOfScalarBlocks) {
  // C = P·Q·R with 1×1 blocks against the dense product; the diagonal of C goes to its diagonal array
  const unsigned int n = 4;
  const double P[n][n] = {{0, 1, 0, 0}, {2, 0, 0, 3}, {0, 0, 0, 0}, {0, 0, 4, 0}};
  const double Qd[n] = {1, 2, 3, 4};
  const double Qo[n][n] = {{0, 0, 5, 0}, {0, 0, 0, 0}, {0, 6, 0, 0}, {0, 0, 0, 0}};
  const double R[n][n] = {{0, 7, 0, 0}, {0, 0, 8, 0}, {1, 0, 0, 0}, {0, 0, 0, 9}};
  MatVec::CMat_BlkCrs p(n, 1, n, 1), r(n, 1, n, 1);
  CMatDia_BlkCrs q(n, 1);
  // Builds the row pointers and column list from the nonzero entries of a dense array, then merges
  // the values. The pattern must be in place before SetZero and Mearge. For q it supplies the
  // off-diagonal part; the diagonal is merged separately afterwards.
  const auto fill = [&](MatVec::CMat_BlkCrs& m, const double (*a)[n]) {
    Com::CIndexedArray crs;
    crs.InitializeSize(n);
    for (unsigned int i = 0; i < n; ++i) {
      for (unsigned int j = 0; j < n; ++j) {
        if (a[i][j] != 0) crs.entries.push_back(j);
      }
      crs.index[i + 1] = static_cast<unsigned int>(crs.entries.size());
    }
    m.AddPattern(crs);
    m.SetZero();
    for (unsigned int i = 0; i < n; ++i) {
      for (unsigned int j = 0; j < n; ++j) {
        // The other three parts of the two-block element are zero and add nothing. This also holds
        // for i == j, as in R[3][3]: all four parts then fall on the same block and sum to 9.
        const unsigned int I[2] = {i, j};
        const double e[4] = {0, a[i][j], 0, 0};  // element (0,1) is block (i,j)
        if (a[i][j] != 0) m.Mearge(2, I, 2, I, 4, e);
      }
    }
  };
  fill(p, P);
  fill(q, Qo);
  fill(r, R);
  for (unsigned int i = 0; i < n; ++i) q.Mearge(1, &i, 1, &i, 1, &Qd[i]);
  // The reference product is made of small integers, so exact comparison is valid. For example
  // C[1][1] = 2 · 1 · 7 = 14, the one nonzero diagonal entry, and row 2 is zero because row 2 of P
  // is.
  double C[n][n] = {};
  for (unsigned int i = 0; i < n; ++i) {
    for (unsigned int m = 0; m < n; ++m) {
      for (unsigned int j = 0; j < n; ++j) {
        for (unsigned int l = 0; l < n; ++l) {
          const double qjl = (j == l) ? Qd[j] : Qo[j][l];
          C[i][m] += P[i][j] * qjl * R[l][m];
        }
      }
    }
  }
  // Into a fresh pattern, into a zeroed one, and into one of a full pattern that still holds an
  // earlier fill: blocks and diagonal entries that the product does not reach end up 0.
  const auto check = [&](CMatDia_BlkCrs& c, const char* what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(c.SetValue(p, q, r));
    // Multiplying by a unit vector returns one column of C, which checks diagonal and off-diagonal
    // storage together without relying on where a block is stored.
    for (unsigned int col = 0; col < n; ++col) {
      CVector_Blk x(n, 1u), y(n, 1u);
      x.SetVectorZero();
      x.SetValue(col, 0, 1.0);
      c.MatVec(1.0, x, 0.0, y);
      for (unsigned int i = 0; i < n; ++i) EXPECT_EQ(y.GetValue(i, 0), C[i][col]) << i << "," << col;
    }
  };
  CMatDia_BlkCrs c(n, 1);
  ASSERT_TRUE(c.AddPattern(p, q, r));
  c.SetZero();
  check(c, "zeroed");
  DiaPeek fresh(n, 1);
  ASSERT_TRUE(fresh.AddPattern(p, q, r));
  check(fresh, "values created by the product");
  DiaPeek full(n, 1);
  full.AddPattern(fixtures::IndexList({0, 3, 6, 9, 12}, {1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2}));
  full.SetZero();
  for (unsigned int k = 0; k < full.NCrs(); ++k) full.m_valBlk[k] = 99;
  for (unsigned int i = 0; i < n; ++i) full.m_valDia[i] = -99;
  check(full, "earlier values");
  testing::internal::CaptureStdout();
  // All sizes are 1 here too, but they are given as a list. The layout decides, not the sizes, so
  // the product is refused.
  CMatDia_BlkCrs per(n, std::vector<unsigned int>(n, 1));
  EXPECT_FALSE(per.SetValue(p, q, r));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error!-->Not Implimented!\n");
}

TEST(MatDiaBlkCrs, CommonSizeTransposedCopy) {
  DiaPeek a(2, 2), b(2, 2);
  a.AddPattern(fixtures::IndexList({0, 1, 1}, {1}));
  b.AddPattern(fixtures::IndexList({0, 0, 1}, {0}));
  a.SetZero();
  const unsigned int I[2] = {0, 1};
  // The element blocks are (0,0) = 1..4, (0,1) = 5..8, (1,0) = 0 and (1,1) = 9..12. Transposing
  // swaps the middle two values of a row-major 2×2 block, so 1 2 3 4 becomes 1 3 2 4, and (0,1)
  // moves to (1,0).
  const double e[16] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12};
  a.Mearge(2, I, 2, I, 16, e);
  ASSERT_TRUE(b.SetValue(a, false));
  const double dia[8] = {1, 3, 2, 4, 9, 11, 10, 12};
  for (unsigned int k = 0; k < 8; ++k) EXPECT_EQ(b.m_valDia[k], dia[k]);
  const double off[4] = {5, 7, 6, 8};  // (1,0) of b is (0,1) of a transposed
  for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(b.m_valBlk[k], off[k]);
}
