/*
 * Checks the block LU factor CMatDiaFrac_BlkCrs, the block orderings that reduce its fill, and the
 * small in-place inversion CalcInvMat. A factor first takes the pattern of a matrix, optionally
 * gains fill blocks up to a level, and is then made final; after that SetValue copies the matrix
 * and factorises it, and Solve overwrites a right-hand side with the solution. Calling these steps
 * out of order returns false. Results are compared with hand-worked numbers, a symbolic
 * elimination, a dense solver or the relative residual. Both layouts occur, a common block size
 * and a size per block, and they differ in what they print and support.
 */
#include "ostrel/matvec/matdiafrac_blkcrs.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "fixtures/block_system.h"

using MatVec::CMatDia_BlkCrs;
using MatVec::CMatDiaFrac_BlkCrs;
using MatVec::CVector_Blk;

namespace {

// Opens inherited members to the tests and adds two readers, one for the final pattern and one for
// the pattern under construction.
struct FracPeek : CMatDiaFrac_BlkCrs {
  using CMatDiaFrac_BlkCrs::CMatDiaFrac_BlkCrs;
  using CMatDiaFrac_BlkCrs::m_rowLevPattern;
  using CMatDiaFrac_BlkCrs::m_upperBegin;
  using CMatDiaFrac_BlkCrs::m_valBlk;
  using CMatDiaFrac_BlkCrs::m_valDia;
  // Stored blocks of the final pattern as (row, column).
  std::set<std::pair<unsigned int, unsigned int>> Blocks() const {
    // A set makes the comparison independent of storage order. It would also hide a block stored
    // twice, so the tests that care about the order read the rows directly.
    std::set<std::pair<unsigned int, unsigned int>> s;
    for (unsigned int i = 0; i < NBlkMatCol(); ++i) {
      for (unsigned int k = RowPtrBlk()[i]; k < RowPtrBlk()[i + 1]; ++k) s.insert({i, ColIndBlk()[k]});
    }
    return s;
  }
  // (column, level) of the blocks of row i while the pattern is being built.
  std::vector<std::pair<unsigned int, int>> LevRow(unsigned int i) const {
    // The row pointers are valid while building as well, but columns come from the level list
    // rather than the column array. The list must exist, so call this after MakePattern_Initialize
    // and before the pattern is made final.
    std::vector<std::pair<unsigned int, int>> r;
    for (unsigned int k = RowPtrBlk()[i]; k < RowPtrBlk()[i + 1]; ++k) {
      r.push_back({(*m_rowLevPattern)[k].col, (*m_rowLevPattern)[k].lev});
    }
    return r;
  }
};

// Matrix of 1×1 blocks with the given off-diagonal blocks, all values 1 and diagonal 10.
void MakeScalarPattern(CMatDia_BlkCrs& m, unsigned int n, const std::vector<std::pair<unsigned int, unsigned int>>& b) {
  // Diagonal entries are listed along with the others because Assemble takes values from
  // sys.blocks; the pairs in b must therefore be off-diagonal.
  fixtures::BlockSystem sys;
  sys.lens.assign(n, 1);
  for (unsigned int i = 0; i < n; ++i) sys.blocks.push_back({i, i, {10.0}});
  for (const auto& p : b) sys.blocks.push_back({p.first, p.second, {1.0}});
  sys.Assemble(m);
}

// Complete fill pattern of mat, as every solver of the mechanics builds it.
void MakeCompletePattern(CMatDiaFrac_BlkCrs& frac, const CMatDia_BlkCrs& mat) {
  // The order matters: filling needs an initialised pattern, and values can be set once the
  // pattern is final. A level of -1 means no limit, so the factor is a complete one.
  frac.MakePattern_Initialize(mat);
  frac.AddFracPtn(-1);
  frac.MakePatternFinalize();
}

// Solves sys with the library as the static solver does and returns the solution.
std::vector<double> SolveWithFactor(const fixtures::BlockSystem& sys, bool* ok = nullptr) {
  // Runs the whole path of assembly, pattern, factorisation and solve. The vector x enters as the
  // right-hand side and leaves as the solution.
  CMatDia_BlkCrs mat;
  sys.Assemble(mat);
  CMatDiaFrac_BlkCrs frac;
  MakeCompletePattern(frac, mat);
  const bool set = frac.SetValue(mat);
  CVector_Blk x;
  sys.FillRhs(x);
  const bool solved = frac.Solve(x);
  // On failure the returned vector is not a solution, so callers that can fail pass ok and test it
  // first.
  if (ok) *ok = set && solved;
  return std::vector<double>(x.Values(), x.Values() + sys.NDof());
}

}  // namespace

// The matrix is (4 2; 2 3). The diagonal holds inverses of the pivots: 1/4 = 0.25, then 3 − 2 ·
// 0.5 = 2 gives 0.5. The upper block is scaled by the inverse pivot, 0.25 · 2 = 0.5, while the
// lower block stays 2. Forward substitution gives 0.25 · 8 = 2 and 0.5 · (7 − 2 · 2) = 1.5; the
// backward step changes the first to 2 − 0.5 · 1.5 = 1.25.
TEST(MatDiaFracBlkCrs, TwoByTwoWorkedExample) {
  fixtures::BlockSystem sys;
  sys.lens = {1, 1};
  sys.blocks = {{0, 0, {4}}, {0, 1, {2}}, {1, 0, {2}}, {1, 1, {3}}};
  sys.rhs = {8, 7};
  CMatDia_BlkCrs mat;
  sys.Assemble(mat);
  FracPeek frac;
  MakeCompletePattern(frac, mat);
  ASSERT_TRUE(frac.SetValue(mat));
  EXPECT_EQ(frac.m_valDia[0], 0.25);
  EXPECT_EQ(frac.m_valDia[1], 0.5);
  EXPECT_EQ(frac.m_valBlk[0], 0.5);  // Ũ_01
  EXPECT_EQ(frac.m_valBlk[1], 2.0);  // L_10
  CVector_Blk x;
  sys.FillRhs(x);
  ASSERT_TRUE(frac.ForwardSubstitution(x));
  EXPECT_EQ(x.Values()[0], 2.0);
  EXPECT_EQ(x.Values()[1], 1.5);
  sys.FillRhs(x);
  ASSERT_TRUE(frac.Solve(x));
  EXPECT_EQ(x.Values()[0], 1.25);
  EXPECT_EQ(x.Values()[1], 1.5);
  // the factor is unchanged by solves
  sys.FillRhs(x);
  ASSERT_TRUE(frac.Solve(x));
  EXPECT_EQ(x.Values()[0], 1.25);
}

// A fill block (i,j) arising from (i,k) and (k,j) gets the sum of their levels plus one, and
// blocks of the matrix have level 0. In the star, (2,1) comes from (2,0) and (0,1) and has level 0
// + 0 + 1 = 1.
TEST(MatDiaFracBlkCrs, FillPatternsAndLevels) {
  using P = std::pair<unsigned int, unsigned int>;
  struct Case {
    const char* what;
    unsigned int n;
    std::vector<P> blocks;
    int lev;
    std::vector<std::vector<std::pair<unsigned int, int>>> rows;  // (column, level) per row after the fill
  };
  // In the seven-block cases, (5,4) is first reached through block 1 with level 0 + 1 + 1 = 2 and
  // later through block 2 with level 1. It keeps the first level, so (5,6) gets 2 + 0 + 1 = 3 and
  // is left out at limit 2. In the four-block case, the fill block (2,1) itself produces (2,3), so
  // a row has to be walked on into blocks added during the walk.
  const Case cases[] = {
      {"star, unlimited", 3, {{0, 1}, {1, 0}, {0, 2}, {2, 0}}, -1, {{{1, 0}, {2, 0}}, {{0, 0}, {2, 1}}, {{0, 0}, {1, 1}}}},
      {"star, level 1", 3, {{0, 1}, {1, 0}, {0, 2}, {2, 0}}, 1, {{{1, 0}, {2, 0}}, {{0, 0}, {2, 1}}, {{0, 0}, {1, 1}}}},
      {"only diagonal candidates", 3, {{0, 2}, {2, 0}, {1, 2}, {2, 1}}, -1, {{{2, 0}}, {{2, 0}}, {{0, 0}, {1, 0}}}},
      {"lower fill walked later", 4, {{0, 1}, {1, 3}, {2, 0}}, -1, {{{1, 0}}, {{3, 0}}, {{0, 0}, {1, 1}, {3, 2}}, {}}},
      {"lower fill, level 1", 4, {{0, 1}, {1, 3}, {2, 0}}, 1, {{{1, 0}}, {{3, 0}}, {{0, 0}, {1, 1}}, {}}},
      {"existing block keeps its level", 7, {{0, 4}, {1, 0}, {2, 4}, {4, 6}, {5, 1}, {5, 2}}, 2,
       {{{4, 0}}, {{0, 0}, {4, 1}}, {{4, 0}}, {}, {{6, 0}}, {{1, 0}, {2, 0}, {4, 2}}, {}}},
      {"existing block, unlimited", 7, {{0, 4}, {1, 0}, {2, 4}, {4, 6}, {5, 1}, {5, 2}}, -1,
       {{{4, 0}}, {{0, 0}, {4, 1}}, {{4, 0}}, {}, {{6, 0}}, {{1, 0}, {2, 0}, {4, 2}, {6, 3}}, {}}},
      {"level -2 admits nothing", 3, {{0, 1}, {1, 0}, {0, 2}, {2, 0}}, -2, {{{1, 0}, {2, 0}}, {{0, 0}}, {{0, 0}}}},
      {"no off-diagonal blocks", 2, {}, -1, {{}, {}}},
  };
  for (const Case& c : cases) {
    CMatDia_BlkCrs mat;
    MakeScalarPattern(mat, c.n, c.blocks);
    FracPeek frac;
    ASSERT_TRUE(frac.MakePattern_Initialize(mat)) << c.what;
    ASSERT_TRUE(frac.AddFracPtn(c.lev)) << c.what;
    // Levels are read before the pattern is made final, and the comparison includes the column
    // order within the row.
    for (unsigned int i = 0; i < c.n; ++i) EXPECT_EQ(frac.LevRow(i), c.rows[i]) << c.what << " row " << i;
    ASSERT_TRUE(frac.MakePatternFinalize());
    for (unsigned int i = 0; i < c.n; ++i) {
      // m_upperBegin holds a position in the whole column list, not one relative to the row. It
      // points at the first block right of the diagonal, or at the end of the row when there is
      // none, as for an empty row.
      unsigned int ub = frac.RowPtrBlk()[i];
      while (ub < frac.RowPtrBlk()[i + 1] && frac.ColIndBlk()[ub] < i) ++ub;
      EXPECT_EQ(frac.m_upperBegin[i], ub) << c.what << " row " << i;
    }
  }
}

TEST(MatDiaFracBlkCrs, InformationalMessages) {
  CMatDia_BlkCrs full, star;
  MakeScalarPattern(full, 3, {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}});
  MakeScalarPattern(star, 3, {{0, 1}, {1, 0}, {0, 2}, {2, 0}});
  FracPeek a, b;
  a.MakePattern_Initialize(full);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(a.AddFracPtn(-1));
  // Three blocks have 3 · 2 = 6 off-diagonal places, and all of them are already taken, so there
  // is nothing left to fill.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "   Full Matrix 6 3 3\n1\n");
  b.MakePattern_Initialize(star);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(b.AddFracPtn(0));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "    Fill Lev 0 \n");
  // reopening a final factor with values
  b.MakePatternFinalize();
  // Making a final pattern final again is accepted and changes nothing that the next steps depend
  // on.
  EXPECT_TRUE(b.MakePatternFinalize());
  testing::internal::CaptureStdout();
  // Adding fill to a final factor puts it back into the building state, 1, and drops its values,
  // since their positions no longer fit the pattern. It must be made final again before use.
  EXPECT_TRUE(b.AddFracPtn(-1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "deallocate value list \n");
  EXPECT_EQ(b.PatternState(), 1);
  b.MakePatternFinalize();
  // The star has 4 blocks, and unlimited fill adds (1,2) and (2,1).
  EXPECT_EQ(b.NCrs(), 6u);
  FracPeek none;
  EXPECT_FALSE(none.AddFracPtn(-1));
  EXPECT_FALSE(none.MakePatternFinalize());
}

// Compares the fill of 40 random patterns of 2 to 13 blocks with a plain boolean elimination. The
// fixed seed makes a failing trial repeatable.
TEST(MatDiaFracBlkCrs, UnlimitedFillEqualsSymbolicElimination) {
  std::mt19937 rng(11);
  for (unsigned int trial = 0; trial < 40; ++trial) {
    const unsigned int n = 2 + trial % 12;
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double p = 0.05 + 0.4 * u(rng);
    std::vector<std::pair<unsigned int, unsigned int>> blocks;
    std::vector<std::vector<char>> dense(n, std::vector<char>(n, 0));
    for (unsigned int i = 0; i < n; ++i) {
      for (unsigned int j = 0; j < n; ++j) {
        if (i != j && u(rng) < p) {
          blocks.push_back({i, j});
          dense[i][j] = 1;
        }
      }
    }
    // eliminate in the natural order on the boolean pattern
    for (unsigned int k = 0; k < n; ++k) {
      for (unsigned int i = k + 1; i < n; ++i) {
        // Row i changes at step k only if it has a block in column k. It then takes over the
        // columns of row k to the right of k, including those that earlier steps filled in.
        if (!dense[i][k]) continue;
        for (unsigned int j = k + 1; j < n; ++j) {
          if (dense[k][j]) dense[i][j] = 1;
        }
      }
    }
    std::set<std::pair<unsigned int, unsigned int>> expected;
    for (unsigned int i = 0; i < n; ++i) {
      for (unsigned int j = 0; j < n; ++j) {
        // Elimination can mark diagonal places as well, but the factor keeps diagonal blocks
        // outside its pattern, so they are left out of the expected set.
        if (i != j && dense[i][j]) expected.insert({i, j});
      }
    }
    CMatDia_BlkCrs mat;
    MakeScalarPattern(mat, n, blocks);
    FracPeek frac;
    MakeCompletePattern(frac, mat);
    EXPECT_EQ(frac.Blocks(), expected) << "trial " << trial;
  }
}

TEST(MatDiaFracBlkCrs, MechanicsShapedSystemsMatchDenseReference) {
  for (unsigned int nPlank : {1u, 2u, 5u, 12u, 30u}) {
    for (unsigned int seed = 0; seed < 3; ++seed) {
      const fixtures::BlockSystem sys = fixtures::MakeMechanicsSystem(nPlank, seed);
      bool ok = false;
      const std::vector<double> x = SolveWithFactor(sys, &ok);
      ASSERT_TRUE(ok) << nPlank;
      // The residual shows that the system is satisfied; the comparison with the dense solution
      // below also bounds the error in x itself, which a small residual alone does not do for a
      // badly conditioned matrix.
      EXPECT_LT(sys.RelativeResidual(x), 1e-9) << nPlank << " planks, seed " << seed;
      const std::vector<double> ref = fixtures::DenseSolve(sys.Dense(), sys.rhs);
      double dd = 0, rr = 0;
      // Accumulates the squared 2-norms of the difference and of the reference; their ratio under
      // the root is the relative error.
      for (std::size_t k = 0; k < x.size(); ++k) {
        dd += (x[k] - ref[k]) * (x[k] - ref[k]);
        rr += ref[k] * ref[k];
      }
      EXPECT_LT(std::sqrt(dd / rr), 1e-8) << nPlank << " planks, seed " << seed;
    }
  }
}

TEST(MatDiaFracBlkCrs, NonSquareBlockSizesSolve) {
  // different sizes per block make a swapped height and width visible
  const std::vector<std::vector<unsigned int>> layouts = {{2, 3, 1, 4}, {1, 5}, {3, 1, 2, 6, 1}, {4}};
  for (unsigned int t = 0; t < layouts.size(); ++t) {
    // With sizes 2 and 3, block (0,1) is 2×3 and block (1,0) is 3×2, so both shapes meet in the
    // update of a diagonal block. The last layout has a single block and reduces to one inversion.
    const fixtures::BlockSystem sys = fixtures::MakeRandomSystem(layouts[t], 0.5, 20 + t);
    bool ok = false;
    const std::vector<double> x = SolveWithFactor(sys, &ok);
    ASSERT_TRUE(ok) << t;
    EXPECT_LT(sys.RelativeResidual(x), 1e-12) << t;
  }
}

// Pivots are taken in their given order without exchanging rows. The block (0 1; 1 0) is therefore
// reported as singular although it has an inverse, and a NaN pivot is treated like a zero one.
TEST(MatDiaFracBlkCrs, SingularOrNaNPivotReportsFalse) {
  struct Case {
    const char* what;
    std::vector<double> d1;  // diagonal block 1 (2×2)
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"zero block", {0, 0, 0, 0}},
      {"needs a row exchange", {0, 1, 1, 0}},
      {"NaN pivot", {nan, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    fixtures::BlockSystem sys;
    sys.lens = {2, 2};
    sys.blocks = {{0, 0, {2, 0, 0, 2}}, {1, 1, c.d1}};
    sys.rhs = {1, 1, 1, 1};
    CMatDia_BlkCrs mat;
    sys.Assemble(mat);
    CMatDiaFrac_BlkCrs frac;
    MakeCompletePattern(frac, mat);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(frac.SetValue(mat)) << c.what;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.what;  // the per-block path is silent
    CVector_Blk x;
    sys.FillRhs(x);
    // A failed factorisation leaves the factor without usable values, so Solve refuses it and does
    // not touch the right-hand side.
    EXPECT_FALSE(frac.Solve(x)) << c.what;
    EXPECT_EQ(x.Values()[0], 1.0) << c.what;  // left unchanged
  }
}

// A negative pivot is no failure: the factorisation accepts indefinite blocks. Dividing by -1
// involves no rounding, which permits the exact comparison.
TEST(MatDiaFracBlkCrs, NegativePivotsAreExact) {
  fixtures::BlockSystem sys;
  sys.lens = {3};
  sys.blocks = {{0, 0, {-1, 0, 0, 0, -1, 0, 0, 0, -1}}};
  sys.rhs = {1, 2, 3};
  bool ok = false;
  const std::vector<double> x = SolveWithFactor(sys, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(x, (std::vector<double>{-1, -2, -3}));
}

// Walks through the states in order: no pattern, a pattern without values, then a complete factor
// given a vector or a matrix of other sizes. Each of these combinations has to return false.
TEST(MatDiaFracBlkCrs, SolveNeedsABuiltFactorOfTheSameLayout) {
  CMatDiaFrac_BlkCrs never;
  CVector_Blk x(2, {6, 6});
  x.SetVectorZero();
  EXPECT_FALSE(never.Solve(x));
  const fixtures::BlockSystem sys = fixtures::MakeMechanicsSystem(3, 1);
  CMatDia_BlkCrs mat;
  sys.Assemble(mat);
  EXPECT_FALSE(never.SetValue(mat));  // no pattern was ever made
  CMatDiaFrac_BlkCrs frac;
  MakeCompletePattern(frac, mat);
  EXPECT_FALSE(frac.Solve(x));  // pattern but no values
  ASSERT_TRUE(frac.SetValue(mat));
  EXPECT_FALSE(frac.Solve(x));  // wrong layout
  CMatDia_BlkCrs other;
  fixtures::MakeMechanicsSystem(4, 1).Assemble(other);
  EXPECT_FALSE(frac.SetValue(other));
  // an empty factor solves an empty system
  CMatDia_BlkCrs empty;
  // The vectors are written out because a bare {} could also initialise the unsigned block size of
  // the common-size overload.
  empty.Initialize(0, std::vector<unsigned int>(), 0, std::vector<unsigned int>());
  CMatDiaFrac_BlkCrs frac0;
  MakeCompletePattern(frac0, empty);
  CVector_Blk x0(0, std::vector<unsigned int>());
  EXPECT_TRUE(frac0.SetValue(empty));
  EXPECT_TRUE(frac0.Solve(x0));
}

TEST(MatDiaFracBlkCrs, ElevenSingularBlocksStopTheFactorisation) {
  fixtures::BlockSystem sys;
  sys.lens.assign(12, 1);
  // Blocks 0 to 10 are zero and block 11 is 1, so elimination meets eleven failing pivots in a
  // row. There is no coupling, and no block alters another.
  for (unsigned int i = 0; i < 12; ++i) sys.blocks.push_back({i, i, {i < 11 ? 0.0 : 1.0}});
  CMatDia_BlkCrs mat;
  sys.Assemble(mat);
  FracPeek frac;
  // The fill step is left out, which is allowed: the factor then has just the pattern of the
  // matrix, here an empty one.
  frac.MakePattern_Initialize(mat);
  frac.MakePatternFinalize();
  EXPECT_FALSE(frac.SetValue(mat));
  EXPECT_FALSE(frac.DoILUDecomp());  // stops at the eleventh
  EXPECT_EQ(frac.m_valDia[11], 1.0); // the last block was never reached
}

TEST(MatDiaFracBlkCrs, UnsortedRepeatedPatternKeepsEveryContribution) {
  // a caller's list with a repeated, unsorted row still factorises the whole matrix
  fixtures::BlockSystem sys = fixtures::MakeRandomSystem({2, 3, 2}, 1.0, 9);
  CMatDia_BlkCrs mat;
  mat.Initialize(3, sys.lens, 3, sys.lens);
  Com::CIndexedArray crs;
  // Row 0 lists the columns 2, 1, 2, so it is out of order and has (0,2) twice; rows 1 and 2 are
  // in descending order. The factor needs ordered rows to separate lower from upper blocks, and
  // the values of (0,2) must be neither lost nor counted twice.
  crs.index = {0, 3, 5, 7};
  crs.entries = {2, 1, 2, 2, 0, 1, 0};
  ASSERT_TRUE(mat.AddPattern(crs));
  mat.SetZero();
  for (const auto& b : sys.blocks) mat.Mearge(1, &b.r, 1, &b.c, static_cast<unsigned int>(b.v.size()), b.v.data());
  CMatDiaFrac_BlkCrs frac;
  MakeCompletePattern(frac, mat);
  ASSERT_TRUE(frac.SetValue(mat));
  CVector_Blk x;
  sys.FillRhs(x);
  ASSERT_TRUE(frac.Solve(x));
  EXPECT_LT(sys.RelativeResidual(std::vector<double>(x.Values(), x.Values() + sys.NDof())), 1e-12);
}

namespace {

// Assembles a system of one common block size d through element merges: a diagonal block alone,
// an off-diagonal block as the (0,1) part of a two-block element with zero diagonal parts.
void AssembleCommon(const fixtures::BlockSystem& sys, unsigned int d, CMatDia_BlkCrs& m) {
  // Uses the common-size form of Initialize, which selects other code paths in the library than a
  // list of equal sizes would. The pattern has to be added before SetZero, and the merges need the
  // zeroed values.
  m.Initialize(sys.NBlk(), d, sys.NBlk(), d);
  m.AddPattern(sys.Pattern());
  m.SetZero();
  const unsigned int bs = d * d;
  for (const auto& b : sys.blocks) {
    if (b.r == b.c) {
      m.Mearge(1, &b.r, 1, &b.c, bs, b.v.data());
      continue;
    }
    // The element covers (r,r), (r,c), (c,r) and (c,c) in that order, so the block (r,c) starts at
    // bs. For d = 2 that is positions 4 to 7 of 16. The zero parts add nothing to the diagonal or
    // to the opposite block.
    const unsigned int I[2] = {b.r, b.c};
    std::vector<double> e(4 * bs, 0.0);
    std::copy(b.v.begin(), b.v.end(), e.begin() + bs);
    m.Mearge(2, I, 2, I, 4 * bs, e.data());
  }
}

}  // namespace

TEST(MatDiaFracBlkCrs, CommonBlockSizesSolve) {
  for (unsigned int d : {1u, 2u, 3u, 4u}) {
    const fixtures::BlockSystem sys = fixtures::MakeRandomSystem(std::vector<unsigned int>(6, d), 0.4, 40 + d);
    CMatDia_BlkCrs m;
    AssembleCommon(sys, d, m);
    // This constructor performs all the pattern steps, with -1 for unlimited fill, and ends in the
    // final state, 2.
    CMatDiaFrac_BlkCrs frac(-1, m);
    ASSERT_EQ(frac.PatternState(), 2);
    ASSERT_TRUE(frac.SetValue(m)) << d;
    CVector_Blk x(6, d);
    std::copy(sys.rhs.begin(), sys.rhs.end(), x.Values());
    ASSERT_TRUE(frac.Solve(x)) << d;
    EXPECT_LT(sys.RelativeResidual(std::vector<double>(x.Values(), x.Values() + sys.NDof())), 1e-12) << d;
  }
}

// In the common-size layout a failing pivot block is printed, unlike in the per-block layout. Size
// 3 prints the size and the block index, while sizes 1, 2 and 4 print the index directly after the
// text. After the eleventh failure a closing line is printed and the factorisation stops.
TEST(MatDiaFracBlkCrs, CommonSizeSingularBlocksArePrinted) {
  struct Case {
    unsigned int d, nsingular;
    const char* expected;
  };
  const Case cases[] = {
      {3, 1, "frac false 3 4\n"},
      {1, 1, "frac false4\n"},
      {2, 1, "frac false4\n"},
      {4, 1, "frac false4\n"},
      {3, 11,
       "frac false 3 4\nfrac false 3 5\nfrac false 3 6\nfrac false 3 7\nfrac false 3 8\nfrac false 3 9\n"
       "frac false 3 10\nfrac false 3 11\nfrac false 3 12\nfrac false 3 13\nfrac false 3 14\n"
       "ilu frac false exceeds tolerance\n"},
  };
  for (const Case& c : cases) {
    // A density of 0.0 leaves just diagonal blocks, so a zeroed block fails on its own and the
    // printed indices are exactly those from 4 up to 4 + nsingular − 1. The factor needs no
    // pattern beyond its sizes.
    fixtures::BlockSystem sys = fixtures::MakeRandomSystem(std::vector<unsigned int>(16, c.d), 0.0, 3);
    for (auto& b : sys.blocks) {
      if (b.r >= 4 && b.r < 4 + c.nsingular) std::fill(b.v.begin(), b.v.end(), 0.0);
    }
    CMatDia_BlkCrs m;
    AssembleCommon(sys, c.d, m);
    CMatDiaFrac_BlkCrs frac(16, c.d);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(frac.SetValue(m)) << c.d;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.d;
  }
}

TEST(MatDiaFracBlkCrs, OrderingSolvesTheRenumberedSystem) {
  const unsigned int d = 2, n = 5;
  const fixtures::BlockSystem sys = fixtures::MakeRandomSystem(std::vector<unsigned int>(n, d), 0.5, 77);
  CMatDia_BlkCrs m;
  AssembleCommon(sys, d, m);
  MatVec::COrdering_Blk order;
  // Index 0 occurs twice, so this is not a permutation and is refused; the same object then
  // accepts a valid one.
  ASSERT_FALSE(order.SetOrdering({0, 0, 1}));
  ASSERT_TRUE(order.SetOrdering({3, 0, 4, 1, 2}));
  CMatDiaFrac_BlkCrs frac(-1, m, order);
  ASSERT_TRUE(frac.SetValue(m, order));
  CVector_Blk x(n, d);
  for (unsigned int i = 0; i < n; ++i) {
    // The factor works in the new numbering, so new block i takes the right-hand side of old block
    // NewToOld(i). The loop after the solve uses the same map in the other direction, which makes
    // the residual comparable with the original system.
    for (unsigned int k = 0; k < d; ++k) x.SetValue(i, k, sys.rhs[order.NewToOld(i) * d + k]);
  }
  ASSERT_TRUE(frac.Solve(x));
  std::vector<double> xold(sys.NDof());
  for (unsigned int i = 0; i < n; ++i) {
    for (unsigned int k = 0; k < d; ++k) xold[order.NewToOld(i) * d + k] = x.GetValue(i, k);
  }
  EXPECT_LT(sys.RelativeResidual(xold), 1e-12);
  // a per-block factor has no renumbered form
  CMatDia_BlkCrs per;
  fixtures::MakeMechanicsSystem(2, 0).Assemble(per);
  testing::internal::CaptureStdout();
  // The constructor cannot return false, so the refusal shows in the printed line and in the
  // pattern state, which stays at -1. The second printed line comes from SetValue, which refuses
  // the ordering although the factor itself has a final pattern.
  CMatDiaFrac_BlkCrs none(-1, per, order);
  CMatDiaFrac_BlkCrs frac_per(-1, per);
  EXPECT_FALSE(frac_per.SetValue(per, order));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error!-->Not Implemented\nError!-->Not Implemented\n");
  EXPECT_EQ(none.PatternState(), -1);
}

// The block with the fewest remaining neighbours goes next, and the lower index wins a tie. In the
// star, once legs 1 to 3 are gone, the top 0 and leg 4 have one neighbour each, so 0 comes before
// 4. A block without neighbours has degree 0 and goes first.
TEST(OrderingBlk, MinimumDegreeOrderOfPatterns) {
  struct COrderCase {
    const char* name;
    Com::CIndexedArray pattern;
    std::vector<unsigned int> new2old;
  };
  const COrderCase cases[] = {
      // A table top (0) joined to four legs: the legs go first, the top once one leg is left.
      {"star", fixtures::IndexList({0, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 0, 0, 0, 0}), {1, 2, 3, 0, 4}},
      {"path", fixtures::IndexList({0, 1, 3, 5, 6}, {1, 0, 2, 1, 3, 2}), {0, 1, 2, 3}},
      {"a block without neighbours first", fixtures::IndexList({0, 1, 2, 2}, {1, 0}), {2, 0, 1}},
      // Block 0 is coupled with 1, 2 and 3, and 1 with 2: the lone neighbour 3 goes first.
      {"triangle with a tail", fixtures::IndexList({0, 3, 5, 7, 8}, {1, 2, 3, 0, 2, 0, 1, 0}), {3, 0, 1, 2}},
      // The cycle 0-2-1-3: eliminating 0 couples 2 and 3, so 1 (lower index) goes before 2, which
      // without that fill would have had a single neighbour left.
      {"fill counts in the degrees", fixtures::IndexList({0, 2, 4, 6, 8, 8}, {2, 3, 2, 3, 0, 1, 0, 1}),
       {4, 0, 1, 2, 3}},
      {"no blocks", fixtures::IndexList({0}, {}), {}},
  };
  for (const COrderCase& c : cases) {
    MatVec::COrdering_Blk order;
    ASSERT_TRUE(order.SetOrdering_MinimumDegree(c.pattern)) << c.name;
    ASSERT_EQ(order.NBlk(), c.new2old.size()) << c.name;
    for (unsigned int i = 0; i < c.new2old.size(); ++i) {
      EXPECT_EQ(order.NewToOld(i), c.new2old[i]) << c.name;
      // The two maps have to be inverse to each other, since callers use one for moving vectors
      // and the other for renumbering columns.
      EXPECT_EQ(order.OldToNew(c.new2old[i]), i) << c.name;
    }
  }
  MatVec::COrdering_Blk order;
  ASSERT_TRUE(order.SetOrdering({1, 0}));
  // Column 5 does not exist in a pattern of two blocks. The refusal must leave the earlier order
  // intact, so the new one may not be written before the input has been checked.
  EXPECT_FALSE(order.SetOrdering_MinimumDegree(fixtures::IndexList({0, 1, 1}, {5})));
  EXPECT_EQ(order.NewToOld(0), 1u);  // unchanged
}

TEST(OrderingBlk, MinimumDegreeFactorSolvesMechanicsSystemsWithLessFill) {
  for (unsigned int seed = 1; seed <= 5; ++seed) {
    const fixtures::BlockSystem sys = fixtures::MakeMechanicsSystem(30, seed, seed % 2 == 0);
    const unsigned int d = 6, n = sys.NBlk();
    CMatDia_BlkCrs m;
    AssembleCommon(sys, d, m);
    MatVec::COrdering_Blk natural, md;
    std::vector<unsigned int> identity(n);
    for (unsigned int i = 0; i < n; ++i) identity[i] = i;
    // The identity order sends the natural numbering through the same renumbering code as the
    // other one, so the two factors differ in nothing but the order.
    ASSERT_TRUE(natural.SetOrdering(identity));
    ASSERT_TRUE(md.SetOrdering_MinimumDegree(sys.Pattern()));
    unsigned int stored[2];
    const MatVec::COrdering_Blk* orders[2] = {&natural, &md};
    for (int o = 0; o < 2; ++o) {
      const MatVec::COrdering_Blk& order = *orders[o];
      CMatDiaFrac_BlkCrs frac(-1, m, order);
      ASSERT_TRUE(frac.SetValue(m, order)) << seed;
      // Counts the off-diagonal blocks including fill, which is what the ordering is meant to
      // reduce; solving both systems shows that fewer blocks do not cost correctness.
      stored[o] = frac.NCrs();
      CVector_Blk x(n, d);
      for (unsigned int i = 0; i < n; ++i) {
        for (unsigned int k = 0; k < d; ++k) x.SetValue(i, k, sys.rhs[order.NewToOld(i) * d + k]);
      }
      ASSERT_TRUE(frac.Solve(x));
      std::vector<double> xold(sys.NDof());
      for (unsigned int i = 0; i < n; ++i) {
        for (unsigned int k = 0; k < d; ++k) xold[order.NewToOld(i) * d + k] = x.GetValue(i, k);
      }
      EXPECT_LT(sys.RelativeResidual(xold), 1e-6) << seed << " order " << o;
    }
    EXPECT_LT(stored[1], stored[0]) << seed;
  }
}

TEST(MatDiaFracBlkCrs, LowerUpperCouplingFillAndUpdate) {
  // factor of three 1×1 blocks without coupling; low (3×1) and up (1×3) couple blocks 0 and 1
  CMatDia_BlkCrs m;
  MakeScalarPattern(m, 3, {{1, 2}});
  MatVec::CMatFrac_BlkCrs low(3, 1, 1, 1), up(1, 1, 3, 1);
  Com::CIndexedArray cl, cu;
  // Block rows 0 and 1 of low have one block each in its single column, and row 2 is empty; up has
  // its blocks in columns 0 and 1. The product low · up therefore reaches blocks 0 and 1 and
  // leaves block 2 alone.
  cl.index = {0, 1, 2, 2};
  cl.entries = {0, 0};
  cu.index = {0, 2};
  cu.entries = {0, 1};
  low.AddPattern(cl);
  up.AddPattern(cu);
  low.SetZero();
  up.SetZero();
  const unsigned int zero = 0, one = 1;
  const double l0 = 2, l1 = 3, u0 = 5, u1 = 7;
  low.Mearge(1, &zero, 1, &zero, 1, &l0);
  low.Mearge(1, &one, 1, &zero, 1, &l1);
  up.Mearge(1, &zero, 1, &zero, 1, &u0);
  up.Mearge(1, &zero, 1, &one, 1, &u1);
  FracPeek frac;
  frac.MakePattern_Initialize(m);
  ASSERT_TRUE(frac.AddFracPtnLowUp(-1, low, up));
  // Blocks from the product of two level-0 blocks get level 1. The original block (1,2) keeps
  // level 0, and the new (1,0) is placed before it in column order.
  EXPECT_EQ(frac.LevRow(0), (std::vector<std::pair<unsigned int, int>>{{1, 1}}));
  EXPECT_EQ(frac.LevRow(1), (std::vector<std::pair<unsigned int, int>>{{0, 1}, {2, 0}}));
  frac.MakePatternFinalize();
  frac.SetZero();
  // The qualified call copies the matrix without factorising it. The SetValue of the factor itself
  // would already have inverted the diagonal before the coupling was subtracted.
  frac.CMatDia_BlkCrs::SetValue(m, true);
  ASSERT_TRUE(frac.DoILUDecompLowUp(low, up));
  // The call subtracts low · up and goes no further: the diagonal is not inverted here, as the
  // values 10 − 2 · 5 = 0 and 10 − 3 · 7 = −11 show. The new blocks start from 0 and become −2 · 7
  // = −14 and −3 · 5 = −15.
  EXPECT_EQ(frac.m_valDia[0], 10.0 - l0 * u0);
  EXPECT_EQ(frac.m_valDia[1], 10.0 - l1 * u1);
  EXPECT_EQ(frac.m_valBlk[0], -l0 * u1);  // (0,1)
  EXPECT_EQ(frac.m_valBlk[1], -l1 * u0);  // (1,0)
  EXPECT_EQ(frac.m_valBlk[2], 1.0);       // (1,2) untouched
}

// Coupling factors in different states (one building, one final) have no product pattern: one
// message, false, and the factor keeps its final pattern and its values.
TEST(MatDiaFracBlkCrs, LowerUpperCouplingInMixedStatesIsRefused) {
  CMatDia_BlkCrs m;
  MakeScalarPattern(m, 3, {{1, 2}});
  MatVec::CMatFrac_BlkCrs low(3, 1, 1, 1), up(1, 1, 3, 1);
  low.AddPattern(fixtures::IndexList({0, 1, 2, 2}, {0, 0}));
  up.AddPattern(fixtures::IndexList({0, 2}, {0, 1}));
  low.m_patternState = 1;
  // State 1 means that columns and levels are read from the level list, so a list matching the two
  // stored blocks has to be supplied by hand. An entry is a column followed by its level.
  low.m_rowLevPattern.reset(new std::vector<CMatDiaFrac_BlkCrs::CRowLev>{{0, 0}, {0, 0}});
  FracPeek frac;
  frac.MakePattern_Initialize(m);
  frac.MakePatternFinalize();
  frac.SetZero();
  // The one stored block is (1,2); the value 4 marks it, so that a refused call which released or
  // cleared the values would be noticed.
  frac.m_valBlk[0] = 4;
  const std::set<std::pair<unsigned int, unsigned int>> blocks = frac.Blocks();
  testing::internal::CaptureStdout();
  EXPECT_FALSE(frac.AddFracPtnLowUp(-1, low, up));
  // Swaps the roles, so that low is final and up is still being built. The refusal has to work in
  // both directions.
  low.m_patternState = 2;
  up.m_patternState = 1;
  up.m_rowLevPattern.reset(new std::vector<CMatDiaFrac_BlkCrs::CRowLev>{{0, 0}, {1, 0}});
  EXPECT_FALSE(frac.AddFracPtnLowUp(-1, low, up));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error!-->Not Implemente\nError!-->Not Implemente\n");
  EXPECT_EQ(frac.PatternState(), 2);
  EXPECT_EQ(frac.Blocks(), blocks);
  ASSERT_TRUE(frac.m_valBlk);
  EXPECT_EQ(frac.m_valBlk[0], 4.0);
}

TEST(MatDiaFracBlkCrs, BlockListGivesUnlimitedFillToItsBlocks) {
  CMatDia_BlkCrs mat;
  MakeScalarPattern(mat, 4, {{0, 1}, {1, 3}, {2, 0}});
  struct Case {
    std::vector<unsigned int> blocks;
    std::vector<std::pair<unsigned int, int>> row2;
  };
  // All cases use limit 0, which by itself admits no fill. Listing 2 frees everything in row 2,
  // including (2,3) with level 2. Listing 1 admits (2,1), whose column is listed, but not (2,3),
  // where neither index is.
  const Case cases[] = {
      {{2}, {{0, 0}, {1, 1}, {3, 2}}},  // row 2 unlimited
      {{1}, {{0, 0}, {1, 1}}},          // (2,1) through block 1; (2,3) needs level 2
      {{}, {{0, 0}}},                   // level 0 without list: nothing
  };
  for (const Case& c : cases) {
    FracPeek frac;
    frac.MakePattern_Initialize(mat);
    // The capture keeps the fill messages out of the test log; their text is not of interest here.
    testing::internal::CaptureStdout();
    EXPECT_TRUE(frac.AddFracPtn(0, c.blocks));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(frac.LevRow(2), c.row2) << c.blocks.size();
  }
}

TEST(MatDiaFracBlkCrs, MatrixWithBlocksOutsideThePatternIsRefused) {
  CMatDia_BlkCrs small, big;
  MakeScalarPattern(small, 3, {{0, 1}});
  MakeScalarPattern(big, 3, {{0, 1}, {2, 0}});
  CMatDiaFrac_BlkCrs frac;
  MakeCompletePattern(frac, small);
  // The complete pattern of small holds just (0,1), so the block (2,0) of big has no place in it.
  // Dropping it silently would factorise a different matrix. The next call shows that the factor
  // can still be given a matrix that fits.
  EXPECT_FALSE(frac.SetValue(big));
  EXPECT_TRUE(frac.SetValue(small));
  // a matrix patterned but never zeroed has no values to copy
  CMatDia_BlkCrs unzeroed;
  unzeroed.Initialize(3, {1, 1, 1}, 3, {1, 1, 1});
  unzeroed.AddPattern(fixtures::IndexList({0, 1, 1, 1}, {1}));
  EXPECT_FALSE(frac.SetValue(unzeroed));
}

// With one block there is nothing to eliminate, so the diagonal array must hold the plain inverse
// of the 6×6 matrix. Multiplying the two and comparing with the identity tests this without a
// second inversion routine.
TEST(MatDiaFracBlkCrs, SinglePlankBlockHoldsItsInverse) {
  const fixtures::BlockSystem sys = fixtures::MakeMechanicsSystem(1, 2);
  ASSERT_EQ(sys.NBlk(), 1u);
  CMatDia_BlkCrs mat;
  sys.Assemble(mat);
  FracPeek frac;
  MakeCompletePattern(frac, mat);
  EXPECT_EQ(frac.NCrs(), 0u);
  ASSERT_TRUE(frac.SetValue(mat));
  const std::vector<double> a = sys.Dense();
  for (unsigned int r = 0; r < 6; ++r) {
    for (unsigned int s = 0; s < 6; ++s) {
      double as = 0;
      for (unsigned int t = 0; t < 6; ++t) as += a[r * 6 + t] * frac.m_valDia[t * 6 + s];
      EXPECT_NEAR(as, r == s ? 1.0 : 0.0, 1e-10) << r << "," << s;
    }
  }
}

TEST(MatDiaFracBlkCrs, PreconditionerInterfaceAndLevelZeroFactor) {
  // the star pattern has fill, so a level-0 factor is an incomplete one and only approximates
  const fixtures::BlockSystem sys = fixtures::MakeMechanicsSystem(6, 4);
  CMatDia_BlkCrs mat;
  sys.Assemble(mat);
  // The first argument -1 asks for unlimited fill, while the form without a level keeps just the
  // blocks of the matrix. The first factor must therefore store more blocks.
  CMatDiaFrac_BlkCrs complete(-1, mat), incomplete(mat);
  EXPECT_GT(complete.NCrs(), incomplete.NCrs());
  ASSERT_TRUE(complete.SetValue(mat));
  ASSERT_TRUE(incomplete.SetValue(mat));
  const MatVec::CPrecond_Blk& precond = complete;
  CVector_Blk x;
  sys.FillRhs(x);
  // Goes through the base-class reference, as an iterative solver would. The factor is complete,
  // so one application already solves the system and the tight residual bound is justified.
  ASSERT_TRUE(precond.SolvePrecond(mat, x));
  EXPECT_LT(sys.RelativeResidual(std::vector<double>(x.Values(), x.Values() + sys.NDof())), 1e-9);
}

// The result code is 0 when no pivot is negative, −k when k pivots are negative, and 1 when a
// pivot is zero or NaN. For (2 1; 1 −3) the pivots are 2 and −3 − 1 · 1/2 = −3.5, which gives −1.
// For (1 2; 2 4) the second pivot is 4 − 2 · 2 = 0, so the call fails although no diagonal entry
// was zero at the start.
TEST(CalcInvMat, InvertsInPlaceAndReportsPivots) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    unsigned int n;
    std::vector<double> a;
    int info;
    std::vector<double> inverse;  // checked when info is not 1
  };
  const Case cases[] = {
      {"one negative pivot", 2, {2, 1, 1, -3}, -1, {3.0 / 7, 1.0 / 7, 1.0 / 7, -2.0 / 7}},
      {"positive definite", 3, {4, 0, 0, 0, 2, 0, 0, 0, 0.5}, 0, {0.25, 0, 0, 0, 0.5, 0, 0, 0, 2}},
      {"minus identity", 3, {-1, 0, 0, 0, -1, 0, 0, 0, -1}, -3, {-1, 0, 0, 0, -1, 0, 0, 0, -1}},
      {"zero first pivot", 2, {0, 1, 1, 0}, 1, {}},
      {"second pivot vanishes in the elimination", 2, {1, 2, 2, 4}, 1, {}},
      {"NaN pivot", 2, {nan, 0, 0, 1}, 1, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> a = c.a;
    // The starting value 5 is no expected result, so the comparison also fails if the function
    // never sets the code.
    int info = 5;
    MatVec::CalcInvMat(a.data(), c.n, info);
    EXPECT_EQ(info, c.info) << c.name;
    for (unsigned int i = 0; i < c.inverse.size(); ++i) EXPECT_NEAR(a[i], c.inverse[i], 1e-15) << c.name << " " << i;
  }
}
