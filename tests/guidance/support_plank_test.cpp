// Support-plank suggestions: braces between the planks around overloaded joints, and the braces
// that cannot be built.
#include "guidance/furniture_optimizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/text_lines.h"
#include "furniture/furniture.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CVector3D;

namespace {

using fixtures::Lines;


CJointedRigidBody Solved(CJointedRigidBody jrb) {
  EXPECT_TRUE(fixtures::SolveDesign(jrb).is_converged);
  return jrb;
}

// The lines of the search itself, without those of the plank builder it calls.
std::vector<std::string> SearchLines(const std::vector<std::string>& lines) {
  std::vector<std::string> own;
  for (const std::string& l : lines) {
    if (l == "adding support material" || l.compare(0, 11, "try conect ") == 0) own.push_back(l);
  }
  return own;
}

std::vector<CJointedRigidBody> Braced(const CJointedRigidBody& jrb, std::vector<std::string>& lines) {
  std::vector<CJointedRigidBody> out(1);  // the search appends
  testing::internal::CaptureStdout();
  MakeSuggestionSupportMaterial2(jrb, out);
  lines = Lines(testing::internal::GetCapturedStdout());
  EXPECT_EQ(out.front().aRI.size(), 0u);
  out.erase(out.begin());
  return out;
}

TEST(MakeSuggestionSupportMaterial2, BraceThatMakesTheOverloadedShelfUnitHold) {
  const CJointedRigidBody jrb = Solved(fixtures::MakeOverloadedShelfUnit());
  ASSERT_EQ(GetStatus(jrb, -1), STATUS_JOINT_OVERLOAD);
  std::vector<std::string> lines;
  const std::vector<CJointedRigidBody> out = Braced(jrb, lines);
  ASSERT_GE(out.size(), 1u);
  const unsigned nRB = static_cast<unsigned>(jrb.aRI.size());
  const unsigned nFix = static_cast<unsigned>(jrb.aFix.size());
  for (const CJointedRigidBody& braced : out) {
    ASSERT_EQ(braced.aRI.size(), nRB + 1);
    ASSERT_EQ(braced.aFix.size(), nFix + 2);
    // The brace is joined at its two ends to two planks of the design.
    for (unsigned j = nFix; j < nFix + 2; ++j) {
      EXPECT_EQ(braced.aFix[j].irb1, nRB);
      EXPECT_LT(braced.aFix[j].irb0, nRB);
      EXPECT_FALSE(braced.aNailJoint[j].aPosHead.empty());
    }
    EXPECT_NE(braced.aFix[nFix].irb0, braced.aFix[nFix + 1].irb0);
    // The state kept is the equilibrium, and with it every joint holds.
    CJointedRigidBody again = braced;
    EXPECT_EQ(fixtures::SolveDesign(again).nitr, 1u);
    EXPECT_EQ(GetStatus(braced, -1), STATUS_SOUND);
    for (unsigned j = 0; j < braced.aFix.size(); ++j) {
      double shear = 0, pull = 0;
      EXPECT_TRUE(DisplayJointCapacity(j, shear, pull, braced.aRI, braced.aRD, braced.aFix, braced.aJFixForce,
                                       braced.aFixDir, braced.aNailJoint));
      EXPECT_TRUE(IsWithinCapacity(shear, pull)) << "joint " << j;
    }
    // The brace is widened in steps of two thicknesses from four, and weighs what its box weighs.
    const CCorpel_Ini& brace = braced.aRI[nRB];
    const double steps = brace.len[1] / (2 * brace.len[2]);
    EXPECT_NEAR(steps, std::round(steps), 1e-12);
    EXPECT_GE(std::round(steps), 2);
    EXPECT_LE(std::round(steps), 19);
    EXPECT_NEAR(brace.mass, jrb.rho * brace.len[0] * brace.len[1] * brace.len[2], 1e-12);
    EXPECT_NEAR(brace.inertia[2], brace.mass * (brace.len[0] * brace.len[0] + brace.len[1] * brace.len[1]) / 12,
                1e-15);
    EXPECT_EQ(braced.aExtForce.size(), jrb.aExtForce.size());
  }
  // Its own lines: the headline, then each pair of planks tried once.
  const std::vector<std::string> own = SearchLines(lines);
  ASSERT_GE(own.size(), 2u);
  EXPECT_EQ(own[0], "adding support material");
  std::set<std::pair<unsigned, unsigned>> pairs;
  for (unsigned k = 1; k < own.size(); ++k) {
    unsigned g = 0, h = 0;
    ASSERT_EQ(std::sscanf(own[k].c_str(), "try conect %u %u", &g, &h), 2) << own[k];
    EXPECT_TRUE(pairs.insert(std::make_pair(std::min(g, h), std::max(g, h))).second) << own[k];
  }
}

TEST(MakeSuggestionSupportMaterial2, StartPointWhoseLineMeetsAnotherPlankFirstIsSkipped) {
  // One board 0.5 m up between sides 1 m tall, overloaded by 2.2 kN. The line from the first start
  // point, the side's centre, meets the board before the other side; the next one, 0.45 m lower,
  // gives the brace, four thicknesses wide, first width tried.
  CJointedRigidBody jrb = fixtures::MakeShelfUnit(3);
  jrb.aExtForce[0].force = CVector3D(0, -2200, 0);
  jrb = Solved(jrb);
  ASSERT_EQ(GetStatus(jrb, -1), STATUS_JOINT_OVERLOAD);
  std::vector<std::string> lines;
  const std::vector<CJointedRigidBody> out = Braced(jrb, lines);
  ASSERT_EQ(out.size(), 1u);
  const CCorpel_Ini& brace = out[0].aRI.back();
  EXPECT_NEAR(brace.pos.y, 0.05, 1e-9);
  EXPECT_NEAR(brace.pos.x, 0.25, 1e-9);
  EXPECT_NEAR(brace.len[1], 4 * jrb.thickness, 1e-15);
  EXPECT_EQ(SearchLines(lines), (std::vector<std::string>{"adding support material", "try conect 0 1"}));
}

TEST(MakeSuggestionSupportMaterial2, SoundDesignGetsNoBrace) {
  std::vector<std::string> lines;
  EXPECT_TRUE(Braced(Solved(fixtures::MakeSmallShelf()), lines).empty());
  EXPECT_EQ(lines, std::vector<std::string>{"adding support material"});
}

TEST(ConnectPlank, BracesThatCannotBeBuiltLeaveTheModelAsItWas) {
  struct CRefusalCase {
    const char* name;
    CJointedRigidBody jrb;
    unsigned irbA, irbB;
  };
  // Two free boards above the shelf's board, 10 mm apart: a brace between them would be shorter
  // than 0.9 of its thickness, which the plank builder refuses.
  CJointedRigidBody close = fixtures::MakeSmallShelf();
  close.AddRigidBody_Box(0.3, 0.2, close.thickness, close.rho, CVector3D(0, 0.3, 0), fixture::LyingFlat());
  close.AddRigidBody_Box(0.3, 0.2, close.thickness, close.rho, CVector3D(0, 0.31, 0), fixture::LyingFlat());
  // Two panels facing the world z axis: no width axis across them.
  CJointedRigidBody facing_z = fixtures::MakeSmallShelf();
  facing_z.AddRigidBody_Box(0.3, 0.2, facing_z.thickness, facing_z.rho, CVector3D(0, 0.5, -0.3),
                            Com::CMatrix3::Identity());
  facing_z.AddRigidBody_Box(0.3, 0.2, facing_z.thickness, facing_z.rho, CVector3D(0, 0.5, 0.3),
                            Com::CMatrix3::Identity());
  CRefusalCase cases[] = {
      // Every start point on the side is blocked by the board or takes the brace off the sides.
      {"overloaded small shelf, side to side", Solved(fixtures::MakeOverloadedShelf()), 0, 1},
      {"side and board at right angles", fixtures::MakeSmallShelf(), 0, 2},
      {"a plank with itself", fixtures::MakeSmallShelf(), 2, 2},
      {"a plank that does not exist", fixtures::MakeSmallShelf(), 0, 3},
      {"a brace too short to build", close, 3, 4},
      {"planks facing the world z axis", facing_z, 3, 4},
  };
  for (CRefusalCase& c : cases) {
    const CJointedRigidBody before = c.jrb;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(ConnectPlank(c.irbA, c.irbB, c.jrb)) << c.name;
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(fixtures::DiffModels(c.jrb, before, 0), "") << c.name;
  }
}

}  // namespace
