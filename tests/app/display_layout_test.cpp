// Screen layout decisions of the display, without a window: the thumbnail grid, the banner band
// of each situation, the lit menu cell, the planks a suggestion highlights, the total weight and
// when the toppling arrow has a sense to show.
#include "app/display_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app_state.h"
#include "fixtures/furniture_fixtures.h"
#include "fixtures/geometry.h"
#include "furniture/refit.h"
#include "guidance/nail_bound_furniture.h"

using Com::CVector3D;

namespace {

struct GridCase {
  unsigned n;
  double asp;
  int W, H;
  int cw, ch;
  unsigned ncol;
};

TEST(PackedSugImages, GridsOfNarrowAndWideWindows) {
  const GridCase cases[] = {
      // The 300 × 600 Suggestion Window with square thumbnails.
      {0, 1, 300, 600, 300, 300, 1},
      {1, 1, 300, 600, 300, 300, 1},
      {2, 1, 300, 600, 300, 300, 1},
      {3, 1, 300, 600, 200, 200, 1},
      {5, 1, 300, 600, 150, 150, 2},
      {7, 1, 300, 600, 150, 150, 2},
      {30, 1, 300, 600, 75, 75, 4},
      // A wide window.
      {0, 1, 900, 300, 300, 300, 1},
      {1, 1, 900, 300, 300, 300, 1},
      {2, 1, 900, 300, 300, 300, 2},
      {7, 1, 900, 300, 150, 150, 4},
      {30, 1, 900, 300, 90, 90, 10},
      // Wide thumbnails in the narrow window: height filling would make them 450 wide.
      {1, 1.5, 300, 600, 300, 200, 1},
      {2, 1.5, 300, 600, 300, 200, 1},
      // No size to lay out in.
      {3, 1, 0, 600, 0, 0, 1},
      {3, 1, 300, 0, 0, 0, 1},
      {3, 0, 300, 600, 0, 0, 1},
  };
  for (const GridCase& c : cases) {
    int cw = -1, ch = -1;
    unsigned ncol = 99;
    PackedSugImages(c.n, c.asp, c.W, c.H, cw, ch, ncol);
    EXPECT_EQ(cw, c.cw) << c.n << " in " << c.W << "x" << c.H << " asp " << c.asp;
    EXPECT_EQ(ch, c.ch) << c.n << " in " << c.W << "x" << c.H << " asp " << c.asp;
    EXPECT_EQ(ncol, c.ncol) << c.n << " in " << c.W << "x" << c.H << " asp " << c.asp;
  }
}

TEST(PackedSugImages, EveryGridHasAColumnAndStaysInTheWindow) {
  const int sizes[][2] = {{300, 600}, {600, 300}, {301, 599}, {1000, 97}, {50, 800}, {1, 1}};
  for (const auto& size : sizes) {
    for (const double asp : {0.3, 1.0, 1.37, 4.0}) {
      for (unsigned n = 0; n <= 60; ++n) {
        int cw = 0, ch = 0;
        unsigned ncol = 0;
        PackedSugImages(n, asp, size[0], size[1], cw, ch, ncol);
        ASSERT_GE(ncol, 1u);
        const unsigned nrow = (n + ncol - 1) / ncol;
        EXPECT_LE(static_cast<int>(ncol) * cw, size[0]) << n << " " << asp << " " << size[0] << "x" << size[1];
        EXPECT_LE(static_cast<int>(nrow) * ch, size[1]) << n << " " << asp << " " << size[0] << "x" << size[1];
        EXPECT_GE(cw, 0);
        EXPECT_GE(ch, 0);
      }
    }
  }
}

TEST(BannerBand, OneBandPerSituation) {
  struct Case { bool is_preview; int status; unsigned band; };
  const Case cases[] = {
      {false, STATUS_SOUND, 0},          {false, STATUS_JOINT_OVERLOAD, 1}, {false, STATUS_JOINT_OUTSIDE, 2},
      {false, STATUS_TOPPLING, 3},       {true, STATUS_SOUND, 4},           {true, STATUS_TOPPLING, 4},
      {false, 4, 0},                     {false, -1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(BannerBand(c.is_preview, c.status), c.band) << c.is_preview << " " << c.status;
}

TEST(BannerAndMenus, ShownByFeedbackLevel) {
  struct Case { int level; bool is_show; bool banner, file_menu; };
  const Case cases[] = {
      {FEEDBACK_NONE, false, false, false}, {FEEDBACK_NONE, true, true, false},
      {FEEDBACK_STATUS, false, true, false}, {FEEDBACK_SUGGEST, false, true, false},
      {3, false, true, false},               {FEEDBACK_FULL, false, true, true},
      {FEEDBACK_DYNAMIC, false, true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsBannerShown(c.level, c.is_show), c.banner) << c.level << " " << c.is_show;
    EXPECT_EQ(IsFileMenuShown(c.level), c.file_menu) << c.level;
    // Under the top strip where it is drawn, else at the window's top edge.
    EXPECT_DOUBLE_EQ(BannerTop(c.level, 600), c.file_menu ? 1 - 82.0 / 600 : 1) << c.level;
  }
  EXPECT_DOUBLE_EQ(MenuStripHeight(600), 82.0 / 600);
  EXPECT_DOUBLE_EQ(MenuStripHeight(0), 82.0);
}

TEST(MenuCellColour, TheCellOfTheInteractionModeIsLit) {
  const char* labels[5] = {"initial", "undo", "add", "delete", "weight"};
  const int lit_cell[7] = {-1, -1, 2, 3, 4, 0, 1};  // by interaction mode 0-6
  const float lit[5][3] = {{1, 0.6f, 0.6f}, {0.6f, 1, 0.6f}, {0.6f, 0.6f, 1}, {1, 0.6f, 1}, {0.6f, 1, 1}};
  for (int mode = 0; mode <= 7; ++mode) {
    for (unsigned i = 0; i < 5; ++i) {
      EXPECT_EQ(std::string(kModeMenu[i].label), labels[i]);
      const float* c = MenuCellColour(i, mode);
      const bool is_lit = mode < 7 && lit_cell[mode] == static_cast<int>(i);
      for (int k = 0; k < 3; ++k) EXPECT_EQ(c[k], is_lit ? lit[i][k] : 0.8f) << "mode " << mode << " cell " << i;
    }
  }
  for (unsigned i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(kModeMenu[i].x_max - kModeMenu[i].x_min, 0.4);
  const char* files[4] = {"simple", "chair", "table", "weird"};
  const double x_label[4] = {-0.95, -0.45, 0.05, 0.55};
  for (unsigned i = 0; i < 4; ++i) {
    EXPECT_EQ(std::string(kFileMenu[i].label), files[i]);
    EXPECT_EQ(kFileMenu[i].x_label, x_label[i]);
    EXPECT_DOUBLE_EQ(kFileMenu[i].x_max - kFileMenu[i].x_min, 0.5);
  }
}

TEST(SuggestionHighlight, SlotPlanksOfAModeSuggestionOrThePlanksASuggestionAdds) {
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  CJointedRigidBody braced = shelf;
  braced.AddRigidBody_Box(0.3, 0.2, braced.thickness, braced.rho, CVector3D(0, 0.05, 0), Com::CMatrix3::Identity());
  std::vector<CDesModeBound> modes(2);
  modes[0].iplank0 = 2;
  modes[0].iplank1 = 0;
  modes[1].iplank0 = 1;
  modes[1].iplank1 = 3;  // no plank 3 in the shelf: the list stops there
  modes[1].iplank2 = 0;
  EXPECT_EQ(SuggestionHighlight(0, modes, shelf, shelf), (std::vector<unsigned>{2, 0}));
  EXPECT_EQ(SuggestionHighlight(1, modes, shelf, shelf), (std::vector<unsigned>{1}));
  EXPECT_EQ(SuggestionHighlight(1, modes, shelf, braced), (std::vector<unsigned>{1, 3, 0}));
  EXPECT_EQ(SuggestionHighlight(2, modes, shelf, braced), (std::vector<unsigned>{3}));
  EXPECT_EQ(SuggestionHighlight(2, modes, shelf, shelf), (std::vector<unsigned>{}));
  modes[0].iplank0 = -1;
  EXPECT_EQ(SuggestionHighlight(0, modes, shelf, shelf), (std::vector<unsigned>{}));

  const std::vector<CJointedRigidBody> two(2);
  EXPECT_TRUE(IsSuggestion(1, two));
  EXPECT_FALSE(IsSuggestion(2, two));
  EXPECT_FALSE(IsSuggestion(-1, two));
  EXPECT_TRUE(IsModeSuggestion(0, two, std::vector<CDesModeBound>(1)));
  EXPECT_FALSE(IsModeSuggestion(1, two, std::vector<CDesModeBound>(1)));
  EXPECT_FALSE(IsModeSuggestion(2, two, std::vector<CDesModeBound>(3)));
}

TEST(TotalWeightKg, GravityTimesTheLoadsInHundredths) {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  EXPECT_DOUBLE_EQ(TotalWeightKg(shelf), 1);  // 10 N under 10 m/s²
  shelf.AddExternalForce(0, CVector3D(), CVector3D(0, -100, 0));
  EXPECT_DOUBLE_EQ(TotalWeightKg(shelf), 11);
  EXPECT_EQ(TotalWeightKg(CJointedRigidBody()), 0);
}

// A load far beyond the int range (a design file may hold one) is labelled with its own figure,
// not with a wrapped or undefined integer conversion.
TEST(LoadLabel, IntegerPartOfATenthOfTheForceInKg) {
  const struct {
    CVector3D force;
    const char* label;
  } cases[] = {{CVector3D(0, -100, 0), "10kg"},
               {CVector3D(0, -99.99, 0), "9kg"},
               {CVector3D(30, 0, -40), "5kg"},
               {CVector3D(), "0kg"},
               {CVector3D(0, -3.0e11, 0), "30000000000kg"}};
  for (const auto& c : cases) EXPECT_EQ(LoadLabel(c.force), c.label) << c.force.y;
  EXPECT_EQ(KgLabel(11.4), "11kg");
  EXPECT_EQ(KgLabel(1.0e300).size(), 301u + 2u);
}

// The small table with its current state: plank irb lifted by dy.
CJointedRigidBody Lifted(const std::vector<std::pair<unsigned, double>>& lifts) {
  CJointedRigidBody table = fixtures::MakeSmallTable();
  for (const auto& l : lifts) table.aRD[l.first].disp.y = l.second;
  return table;
}

TEST(GetToppleMoment, OnlyAMomentThatTurnsTheDesignIsShown) {
  CVector3D c, M;
  // At rest every foot corner lies on the floor: no moment.
  EXPECT_FALSE(GetToppleMoment(Lifted({}), c, M));
  // Lifted evenly, the moments of the four legs cancel: nothing to show rather than a turn of no
  // direction.
  EXPECT_FALSE(GetToppleMoment(Lifted({{0, 0.01}, {1, 0.01}, {2, 0.01}, {3, 0.01}, {4, 0.01}}), c, M));
  // The two +x legs lifted: the moment about the centre turns about −z.
  const CJointedRigidBody tilted = Lifted({{2, 0.01}, {3, 0.01}});
  ASSERT_TRUE(GetToppleMoment(tilted, c, M));
  EXPECT_LT(M.z, 0);
  EXPECT_NEAR(M.x, 0, 1e-12);
  EXPECT_NEAR(M.y, 0, 1e-12);
  ExpectVecNear(c, Refit::GetGravityCenter(false, tilted.aRI, tilted.aRD), 1e-15);
  // Three flagged corners are not enough.
  CJointedRigidBody board = fixtures::MakeBoardOnEdge(0);
  board.aFP[0].aCP[2].contact = true;
  board.aFP[0].aCP[3].contact = false;
  board.aRD[0].disp.y = 0.01;
  board.aRD[0].crv[2] = 0.1;
  EXPECT_FALSE(GetToppleMoment(board, c, M));
  board.aFP[0].aCP[3].contact = true;
  EXPECT_TRUE(GetToppleMoment(board, c, M));
}

}  // namespace

namespace {

TEST(DeriveModeSuggestion, AMoveOfTheDesignOrNothingWhenTheRatesNoLongerFit) {
  const CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  CDesModeBound mb;
  GetDesignSensitivity(mb.modeSens, shelf.aRI, shelf.aFix, shelf.aFixDir, 2, MODE_MOVE_Y,
                       GetContactSideMask(shelf.aFP[2]), shelf.contact_prop);
  CJointedRigidBody sugg;
  ASSERT_TRUE(DeriveModeSuggestion(shelf, mb, 0.05, sugg));
  // The board slides along its width; the sides and the joints follow, nothing else changes.
  Com::CMatrix3 R;
  R.SetRotMatrix_CRV(shelf.aRI[2].crv);
  ExpectVecNear(sugg.aRI[2].pos, shelf.aRI[2].pos + 0.05 * (R * CVector3D(0, 1, 0)), 1e-12);
  EXPECT_EQ(sugg.aRI.size(), shelf.aRI.size());
  EXPECT_EQ(sugg.aExtForce.size(), shelf.aExtForce.size());
  // A design that lost a plank since: the suggestion keeps what it held.
  CJointedRigidBody smaller = shelf;
  testing::internal::CaptureStdout();
  smaller.DeleteRigidBody(1);
  testing::internal::GetCapturedStdout();
  const CJointedRigidBody before = sugg;
  EXPECT_FALSE(DeriveModeSuggestion(smaller, mb, 0.05, sugg));
  EXPECT_EQ(fixtures::DiffModels(sugg, before, 0), "");
}

}  // namespace
