#include "furniture/nail.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/mechanics_fixtures.h"
#include "furniture/joint_connectivity.h"

namespace {

using Com::CVector3D;

// One joint: a plank of length L lying flat on a 1 × 1 board, so that the contact segment runs
// exactly from (L/2, 0, 0.01) to (−L/2, 0, 0.01) and the heads come out at z = −0.01.
struct OneJoint {
  explicit OneJoint(double L, double pitch) {
    aRI = {fixture::Plank(CVector3D(0, 0, 0), Com::CMatrix3::Identity(), 1, 1, 0.02),
           fixture::Plank(CVector3D(0, 0, 0.02), Com::CMatrix3::Identity(), L, 0.2, 0.02)};
    CJoint_Fix jf;
    jf.irb0 = 0;
    jf.irb1 = 1;
    aFix = {jf};
    aFixDir = {{4, 5}};
    aNailJoint.resize(1);
    aNailJoint[0].pitch = pitch;
  }
  void Place() { PlaceNailsToJoint(aNailJoint, aRI, aFix, aFixDir); }
  std::vector<CCorpel_Ini> aRI;
  std::vector<CJoint_Fix> aFix;
  std::vector<std::pair<unsigned, unsigned>> aFixDir;
  std::vector<CNailJoint> aNailJoint;
};

TEST(NailJoint, Defaults) {
  const CNailJoint nail;
  EXPECT_EQ(nail.cap_shear, 190);
  EXPECT_EQ(nail.cap_pull, 3500);
  EXPECT_EQ(nail.pitch, 0.02);
  EXPECT_EQ(nail.len_nail, 0.032);
  EXPECT_EQ(nail.rad_head, 0.0045);
  EXPECT_TRUE(nail.aPosHead.empty());
}

TEST(NailPlacement, CountAndSpacingAlongTheSegment) {
  // Distances of the heads from p0: n = ⌊(L − 2H)/H⌋ + 1 heads, evenly spaced, the last H before p1. A
  // length a whole number of pitches long gets its count whatever the rounding of (L − 2H)/H.
  struct Case { double L; std::vector<double> dist; };
  const Case cases[] = {
      {0.1, {0.02, 0.04, 0.06, 0.08}},
      {0.06, {0.02, 0.04}},                        // (0.06 − 0.04)/0.02 rounds below 1
      {0.12, {0.02, 0.04, 0.06, 0.08, 0.1}},       // (0.12 − 0.04)/0.02 rounds below 4
      {0.0599, {0.0399}},                          // just short of two pitches more: one head
      {0.09, {0.07 / 3, 0.14 / 3, 0.07}},          // the last head H before p1
      {0.04, {0.02}},                              // L = 2H: one head in the middle
      {0.03, {0.01}},                              // H < L < 2H: H before p1
      {0.01, {-0.01}},                             // L < H: beyond p0
  };
  for (const Case& c : cases) {
    OneJoint j(c.L, 0.02);
    j.Place();
    const std::vector<CVector3D>& heads = j.aNailJoint[0].aPosHead;
    ASSERT_EQ(heads.size(), c.dist.size()) << c.L;
    for (std::size_t k = 0; k < heads.size(); ++k) {
      EXPECT_NEAR(heads[k].x, 0.5 * c.L - c.dist[k], 1e-15) << c.L << " head " << k;
      EXPECT_EQ(heads[k].y, 0) << c.L;
      EXPECT_NEAR(heads[k].z, -0.01, 1e-15) << c.L;
    }
  }
}

TEST(NailPlacement, CountDoesNotFlickerWithTheRoundingOfTheLength) {
  // Repairs of a moved design round a 0.3 m or 0.6 m joint to either side of its length.
  for (const double L : {0.3, 0.6}) {
    const std::size_t n = static_cast<std::size_t>(std::lround((L - 0.04) / 0.02)) + 1;
    for (const double dL : {-1e-12, 0.0, 1e-12}) {
      OneJoint j(L + dL, 0.02);
      j.Place();
      EXPECT_EQ(j.aNailJoint[0].aPosHead.size(), n) << L << " " << dL;
    }
  }
}

TEST(NailPlacement, DegenerateSegmentsAndPitchesGiveFiniteHeads) {
  struct Case { const char* name; double L, pitch; std::size_t nhead; };
  const Case cases[] = {
      {"zero-length segment", 0, 0.02, 1},
      {"zero pitch", 0.1, 0, 0},
      {"negative pitch", 0.1, -0.02, 0},
      {"non-numeric pitch", 0.1, std::nan(""), 0},
      {"tiny pitch", 0.1, 1e-300, kMaxNailsPerJoint},
  };
  for (const Case& c : cases) {
    OneJoint j(c.L, c.pitch);
    j.Place();
    const std::vector<CVector3D>& heads = j.aNailJoint[0].aPosHead;
    EXPECT_EQ(heads.size(), c.nhead) << c.name;
    for (const CVector3D& h : heads) EXPECT_TRUE(std::isfinite(h.x + h.y + h.z)) << c.name;
  }
  OneJoint j(0, 0.02);
  j.Place();
  EXPECT_EQ(j.aNailJoint[0].aPosHead[0], CVector3D(0, 0, -0.01));  // at p0, through the board
}

TEST(NailPlacement, FacesApartGetNoNailsAndRepeatingChangesNothing) {
  OneJoint j(0.1, 0.02);
  j.aNailJoint[0].aPosHead.assign(3, CVector3D(9, 9, 9));
  j.Place();
  const std::vector<CVector3D> first = j.aNailJoint[0].aPosHead;
  j.Place();
  ASSERT_EQ(j.aNailJoint[0].aPosHead.size(), first.size());
  for (std::size_t k = 0; k < first.size(); ++k) EXPECT_EQ(j.aNailJoint[0].aPosHead[k], first[k]);
  j.aRI[1].pos.x = 3;
  j.Place();
  EXPECT_TRUE(j.aNailJoint[0].aPosHead.empty());
}

TEST(NailPlacement, HeadsOfAnEndJointLandOnTheFarFaceOfTheFirstPlank) {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  for (unsigned j = 0; j < 2; ++j) {
    const CCorpel_Ini& side = shelf.aRI[shelf.aFix[j].irb0];
    ASSERT_FALSE(shelf.aNailJoint[j].aPosHead.empty());
    // Side faces 4 and 5 lie at x = centre ± 0.006; the heads are on the face away from the board.
    const double x_far = side.pos.x + ((j == 0) ? -0.006 : 0.006);
    for (const CVector3D& h : shelf.aNailJoint[j].aPosHead) EXPECT_NEAR(h.x, x_far, 1e-12) << j;
  }
}

TEST(NailPlacementDeathTest, JointListsOutOfStep) {
  OneJoint j(0.1, 0.02);
  j.aNailJoint.resize(2);
  EXPECT_DEATH(j.Place(), "aNailJoint.size\\(\\) == aFix.size\\(\\)");
  OneJoint k(0.1, 0.02);
  k.aFixDir[0].first = 2;
  EXPECT_DEATH(k.Place(), "idir0==4 \\|\\| idir0==5");
}

}  // namespace
