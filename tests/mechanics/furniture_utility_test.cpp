/*
 * Checks the helpers that add small matrices and vectors into a block matrix and block vector at
 * given block and offset positions. A fixture of two coupled blocks of six is filled through the
 * helpers, then read back as a dense 12 by 12 matrix or a flat list, so a piece in the wrong place
 * or transposed shows. Death tests cover offsets that overrun a block and blocks too large for the
 * helpers' scratch space.
 */
#include "mechanics/furniture_utility.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures/mechanics_fixtures.h"
#include "ostrel/indexed_array.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

// Two blocks of 6 coupled both ways, zeroed; per-block sizes as in the mechanics, or one common size.
struct CTwoBlocks {
  explicit CTwoBlocks(bool is_common_size = false) : lens(2, 6), vec(2, lens) {
    if (is_common_size) mat.Initialize(2, 6, 2, 6);
    else mat.Initialize(2, lens, 2, lens);
    Com::CIndexedArray crs;
    crs.InitializeSize(2);
    // Row 0 owns entry 0, which is column 1, and row 1 owns entry 1, which is column 0. Only the
    // off-diagonal blocks are listed.
    crs.index = {0, 1, 2};
    crs.entries = {1, 0};
    mat.AddPattern(crs);
    // Zeroing follows the pattern so that the off-diagonal blocks it creates are cleared too.
    mat.SetZero();
    vec.SetVectorZero();
  }
  // Each block spans six dense rows, so row 3 of block 1 is dense row 9.
  double At(unsigned int r, unsigned int c) const { return fixture::Dense(mat)[r * 12 + c]; }
  // Declared before vec, whose initialiser reads it.
  std::vector<unsigned int> lens;
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
};

CMatrix3 Numbered() {
  // Nine different values make a transposed or shifted copy visible.
  const double m[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  return CMatrix3(m);
}

TEST(AssemblyHelpers, AddMatrixPutsTheMatrixOrItsTranspose) {
  for (const bool is_common_size : {false, true}) {
    SCOPED_TRACE(is_common_size ? "common size" : "per-block sizes");
    CTwoBlocks s(is_common_size);
    AddMatrix(s.mat, 0, 0, 0, 3, Numbered(), 2.0, true);   // rows 0–2, columns 3–5 of block (0, 0)
    AddMatrix(s.mat, 0, 3, 0, 0, Numbered(), 1.0, false);  // its transpose at rows 3–5, columns 0–2
    AddMatrix(s.mat, 1, 3, 0, 0, Numbered(), -1.0, true);  // off-diagonal block (1, 0)
    AddMatrix(s.mat, 0, 0, 1, 0, Numbered(), 3.0, true);   // off-diagonal block (0, 1)
    for (unsigned int i = 0; i < 3; ++i) {
      for (unsigned int k = 0; k < 3; ++k) {
        EXPECT_EQ(2.0 * Numbered().mat[i * 3 + k], s.At(i, 3 + k));
        EXPECT_EQ(Numbered().mat[k * 3 + i], s.At(3 + i, k));
        EXPECT_EQ(-Numbered().mat[i * 3 + k], s.At(9 + i, k));
        EXPECT_EQ(3.0 * Numbered().mat[i * 3 + k], s.At(i, 6 + k));
      }
    }
    EXPECT_EQ(0.0, s.At(0, 0));
    EXPECT_EQ(0.0, s.At(6, 0));
    EXPECT_EQ(0.0, s.At(9, 6));  // where block (1, 0) would land in the diagonal block (1, 1)
  }
}

TEST(AssemblyHelpers, AddVectorAndAdd_Vector) {
  CTwoBlocks s;
  AddVector(s.vec, 1, 3, CVector3D(1, 2, 3), -2.0);
  const double six[6] = {1, 2, 3, 4, 5, 6};
  AddVector(s.vec, 0, 0, 6, six, 0.5);
  EXPECT_EQ((std::vector<double>{0.5, 1, 1.5, 2, 2.5, 3, 0, 0, 0, -2, -4, -6}), fixture::Values(s.vec));
  Add_Vector(s.mat, 0, 2, 1, 5, CVector3D(1, 2, 3), 1.0, true);   // column 5 of block (0, 1), rows 2–4
  Add_Vector(s.mat, 1, 5, 0, 1, CVector3D(1, 2, 3), 3.0, false);  // row 5 of block (1, 0), columns 1–3
  EXPECT_EQ(1.0, s.At(2, 11));
  EXPECT_EQ(3.0, s.At(4, 11));
  EXPECT_EQ(3.0, s.At(11, 1));
  EXPECT_EQ(9.0, s.At(11, 3));
  // Row 5 lies just past the three rows written, 2 to 4.
  EXPECT_EQ(0.0, s.At(5, 11));
}

TEST(AssemblyHelpersDeathTest, OffsetsMustFitTheBlock) {
  CTwoBlocks s;
  const double six[6] = {};
  // Offset 4 plus three entries needs 7 places in a block of 6.
  EXPECT_DEATH(AddVector(s.vec, 0, 4, CVector3D(), 1.0), "offset\\+3 <= v.Len\\(iblk\\)");
  EXPECT_DEATH(AddVector(s.vec, 0, 1, 6, six, 1.0), "offset\\+n <= v.Len\\(iblk\\)");
  EXPECT_DEATH(AddMatrix(s.mat, 0, 4, 0, 0, CMatrix3(), 1.0, true), "offset_r\\+3 <= lencol");
  EXPECT_DEATH(AddMatrix(s.mat, 0, 0, 1, 4, CMatrix3(), 1.0, true), "offset_c\\+3 <= lenrow");
  EXPECT_DEATH(Add_Vector(s.mat, 0, 4, 0, 0, CVector3D(), 1.0, true), "offset_r\\+\\(is_column \\? 3 : 1\\) <= lencol");
  EXPECT_DEATH(Add_Vector(s.mat, 0, 0, 0, 4, CVector3D(), 1.0, false), "offset_c\\+\\(is_column \\? 1 : 3\\) <= lenrow");
}

TEST(AssemblyHelpersDeathTest, BlocksMustFitTheScratch) {
  // A 10 by 10 block has 100 entries, over the limit of 81.
  const std::vector<unsigned int> lens = {10};
  MatVec::CMatDia_BlkCrs big;
  big.Initialize(1, lens, 1, lens);
  big.SetZero();
  EXPECT_DEATH(AddMatrix(big, 0, 0, 0, 0, CMatrix3(), 1.0, true), "lencol\\*lenrow <= 81");
  // 49 entries would fit AddMatrix but exceed the limit of 36 in Add_Vector.
  const std::vector<unsigned int> seven = {7};
  MatVec::CMatDia_BlkCrs mid;
  mid.Initialize(1, seven, 1, seven);
  mid.SetZero();
  EXPECT_DEATH(Add_Vector(mid, 0, 0, 0, 0, CVector3D(), 1.0, true), "lencol\\*lenrow <= 36");
}

}  // namespace
