#include "mechanics/jointed_rigidbody_contact.h"

#include <gtest/gtest.h>

#include <vector>

using Row = std::vector<unsigned int>;

namespace {

CJoint_Fix Joint(unsigned int irb0, unsigned int irb1) {
  CJoint_Fix j;
  j.irb0 = irb0;
  j.irb1 = irb1;
  return j;
}

// Off-diagonal blocks of every block row, as the matrix stores them.
std::vector<Row> Pattern(const MatVec::CMatDia_BlkCrs& mat) {
  std::vector<Row> rows(mat.NBlkMatCol());
  for (unsigned int i = 0; i < mat.NBlkMatCol(); ++i) {
    for (unsigned int k = mat.RowPtrBlk()[i]; k < mat.RowPtrBlk()[i + 1]; ++k) rows[i].push_back(mat.ColIndBlk()[k]);
  }
  return rows;
}

struct CPatternCase {
  const char* name;
  unsigned int nRB;
  std::vector<CJoint_Fix> aFix;
  std::vector<Row> expected;
};

TEST(SetPatternDynamicSystem, PlankAndJointBlocks) {
  const std::vector<CPatternCase> cases = {
      {"no joints", 3, {}, {{}, {}, {}}},
      {"one joint", 2, {Joint(0, 1)}, {{2}, {2}, {0, 1}}},
      {"two joints on one pair", 2, {Joint(1, 0), Joint(0, 1)}, {{2, 3}, {2, 3}, {0, 1}, {0, 1}}},
      {"plank without joint", 3, {Joint(2, 0)}, {{3}, {}, {3}, {0, 2}}},
      {"chain", 3, {Joint(1, 2), Joint(0, 1)}, {{4}, {3, 4}, {3}, {1, 2}, {0, 1}}},
  };
  for (const CPatternCase& c : cases) {
    MatVec::CMatDia_BlkCrs mat;
    MatVec::CVector_Blk vec;
    SetPatternDynamicSystem(mat, vec, c.nRB, c.aFix);
    const unsigned int n = c.nRB + static_cast<unsigned int>(c.aFix.size());
    ASSERT_EQ(n, mat.NBlkMatCol()) << c.name;
    ASSERT_EQ(n, mat.NBlkMatRow()) << c.name;
    ASSERT_EQ(n, vec.NBlk()) << c.name;
    for (unsigned int i = 0; i < n; ++i) {
      EXPECT_EQ(6u, mat.LenBlkCol(i)) << c.name;
      EXPECT_EQ(6u, mat.LenBlkRow(i)) << c.name;
      EXPECT_EQ(6u, vec.Len(i)) << c.name;
    }
    EXPECT_EQ(c.expected, Pattern(mat)) << c.name;
  }
}

TEST(SetPatternDynamicSystem, NewLayoutReplacesTheOldOne) {
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
  SetPatternDynamicSystem(mat, vec, 3, {Joint(0, 1), Joint(1, 2)});
  SetPatternDynamicSystem(mat, vec, 2, {Joint(0, 1)});
  EXPECT_EQ((std::vector<Row>{{2}, {2}, {0, 1}}), Pattern(mat));
  EXPECT_EQ(3u, vec.NBlk());
}

TEST(SetPatternDynamicSystemDeathTest, JointPlanksMustExistAndDiffer) {
  MatVec::CMatDia_BlkCrs mat;
  MatVec::CVector_Blk vec;
  EXPECT_DEATH(SetPatternDynamicSystem(mat, vec, 2, {Joint(2, 0)}), "aFix\\[ifix\\]\\.irb0 < nRB");
  EXPECT_DEATH(SetPatternDynamicSystem(mat, vec, 2, {Joint(0, 1), Joint(1, 5)}), "aFix\\[ifix\\]\\.irb1 < nRB");
  EXPECT_DEATH(SetPatternDynamicSystem(mat, vec, 2, {Joint(1, 1)}), "aFix\\[ifix\\]\\.irb0 != aFix\\[ifix\\]\\.irb1");
}

}  // namespace
