// The first support-material search: the rigid fit of a design's current state, the point that
// deviates most from it, and the free braces it appends.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/geometry.h"
#include "fixtures/text_lines.h"
#include "furniture/furniture.h"
#include "guidance/furniture_optimizer.h"
#include "mechanics/jointed_rigidbody_contact.h"

using Com::CMatrix3;
using Com::CVector3D;

namespace {

using fixtures::Lines;

// The sample points of the search, in half lengths and half widths, numbered 0-8.
const double kSample[9][2] = {{-0.9, -0.7}, {0, -0.7}, {0.9, -0.7}, {-0.9, 0}, {0, 0},
                              {0.9, 0},     {-0.9, 0.7}, {0, 0.7}, {0.9, 0.7}};

// A line shorter than the prefix compares as unequal, so it is simply not counted.
unsigned CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  unsigned n = 0;
  for (const std::string& l : lines) n += l.compare(0, prefix.size(), prefix) == 0 ? 1 : 0;
  return n;
}

// Puts every plank's current pose at the rigid motion X ↦ Rm·X + tm of its design pose.
void MoveRigidly(CJointedRigidBody& jrb, const CMatrix3& Rm, const CVector3D& tm) {
  // disp is measured from the design centre, so pos + disp must equal Rm·pos + tm. A centre at (1,
  // 0, 0) turned 90° about z with tm = 0 needs disp = (-1, 1, 0). The crv takes Rm alone, because
  // the current rotation is relative to the design pose.
  for (unsigned irb = 0; irb < jrb.aRI.size(); ++irb) {
    Rm.GetCRV_RotMatrix(jrb.aRD[irb].crv);
    jrb.aRD[irb].disp = Rm * jrb.aRI[irb].pos + tm - jrb.aRI[irb].pos;
  }
}

TEST(FitRigidMotionToCurrent, RecoversARigidMotionOfTheWholeDesign) {
  RandomGeometry rnd(11);
  for (int trial = 0; trial < 3; ++trial) {
    CJointedRigidBody jrb = fixtures::MakeSmallTable();
    const CMatrix3 Rm = RotCartesian(0.3 * rnd.Axis());
    const CVector3D tm = rnd.Point(0.2);
    MoveRigidly(jrb, Rm, tm);
    CMatrix3 R;
    CVector3D t;
    testing::internal::CaptureStdout();
    FitRigidMotionToCurrent(R, t, jrb.aRI, jrb.aRD);
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    ExpectMatNear(R, Rm, 1e-12);
    ExpectVecNear(t, tm, 1e-12);
    // Stops the test here if the count differs, since r[4] is read below.
    ASSERT_EQ(lines.size(), 5u);
    // Residual √(2E) before each step: it falls to nothing.
    std::vector<double> r;
    for (const std::string& l : lines) {
      ASSERT_EQ(l.compare(0, 7, "energy "), 0) << l;
      r.push_back(std::stod(l.substr(7)));
    }
    EXPECT_LT(r[4], 1e-10);
    // Two steps must already cut the residual a thousandfold, so a fit that merely creeps towards
    // the answer fails.
    EXPECT_LT(r[2], 1e-3 * r[0]);
  }
}

TEST(MakeSuggestionSupportMaterial, ModelWithoutPlanksIsLeftAsItIs) {
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  const CJointedRigidBody before = jrb;
  testing::internal::CaptureStdout();
  MakeSuggestionSupportMaterial(jrb);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "no plank to brace\n");
  EXPECT_EQ(fixtures::DiffModels(jrb, before, 0), "");
}

// With one plank the output is the five fit lines plus the line naming the worst point, and no
// brace line, as there is no other plank to run to.
TEST(MakeSuggestionSupportMaterial, OnePlankIsFittedButNotBraced) {
  CJointedRigidBody jrb = fixtures::MakeBoardOnEdge(0.2);
  jrb.aRD[0].disp = CVector3D(0.01, -0.002, 0.003);
  const CJointedRigidBody before = jrb;
  testing::internal::CaptureStdout();
  MakeSuggestionSupportMaterial(jrb);
  const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(CountPrefix(lines, "energy "), 5u);
  EXPECT_EQ(fixtures::DiffModels(jrb, before, 0), "");
}

// The table leaning under a sideways push on its top: a state that no rigid motion matches.
CJointedRigidBody LeaningTable() {
  CJointedRigidBody jrb = fixtures::MakeSmallTable();
  jrb.AddExternalForce(0, CVector3D(0.2, 0, 0.1), CVector3D(30, -40, 10));
  // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be used
  // in a function that returns a model.
  EXPECT_TRUE(SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity,
                                     jrb.contact_prop, jrb.aFP)
                  .is_converged);
  return jrb;
}

// Works out the worst point and each brace's end independently from the fitted motion, then
// compares them with the printed indices and the appended bodies. Sample s of plank k has index 9k
// + s in dev and pos.
TEST(MakeSuggestionSupportMaterial, BracesRunFromTheWorstPointToTheMostOpposedPointOfEveryOtherPlank) {
  CJointedRigidBody jrb = LeaningTable();
  const CJointedRigidBody before = jrb;
  const unsigned n = static_cast<unsigned>(jrb.aRI.size());
  // Deviations from the fitted motion, computed here from the fit.
  CMatrix3 R;
  CVector3D t;
  testing::internal::CaptureStdout();
  FitRigidMotionToCurrent(R, t, jrb.aRI, jrb.aRD);
  testing::internal::GetCapturedStdout();
  std::vector<CVector3D> dev, pos;
  for (unsigned k = 0; k < n; ++k) {
    for (const auto& s : kSample) {
      const CVector3D q = GetMidPlanePoint(jrb.aRI[k], s[0], s[1]);
      pos.push_back(jrb.aRI[k].GetInitialPosition(q));
      // Current position minus the place the fitted motion gives the same design point.
      dev.push_back(GetCurrentPosition(q, jrb.aRI[k], jrb.aRD[k]) - (R * pos.back() + t));
    }
  }
  unsigned m = 0;
  for (unsigned i = 0; i < dev.size(); ++i) {
    // The strict comparison keeps the lowest index on a tie. Index 22 would mean plank 2, sample
    // 4.
    if (dev[i].Length() > dev[m].Length()) m = i;
  }
  const unsigned kmax = m / 9;

  testing::internal::CaptureStdout();
  MakeSuggestionSupportMaterial(jrb);
  const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
  ASSERT_EQ(lines.size(), 5u + 1u + (n - 1));
  std::istringstream worst(lines[5]);
  unsigned pm = 0, pk = 0, ps = 0;
  worst >> pm >> pk >> ps;
  EXPECT_EQ(pm, m);
  EXPECT_EQ(pk, kmax);
  EXPECT_EQ(ps, m % 9);

  // The original model is kept, and one brace per other plank follows it.
  ASSERT_EQ(jrb.aRI.size(), 2 * n - 1);
  CJointedRigidBody head = jrb;
  // Deleting index n shifts the later bodies down, so the same index is removed n - 1 times. With
  // five planks, index 5 goes four times and nine bodies become five.
  for (unsigned i = n; i < 2 * n - 1; ++i) head.DeleteRigidBody(n);
  testing::internal::CaptureStdout();
  EXPECT_EQ(fixtures::DiffModels(head, before, 0), "");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(jrb.aFix.size(), before.aFix.size());
  // Braces follow the order of the planks they reach, skipping kmax. With n = 5 and kmax = 2,
  // bodies 5, 6, 7 and 8 go to planks 0, 1, 3 and 4.
  unsigned ibrace = n;
  for (unsigned k = 0; k < n; ++k) {
    if (k == kmax) continue;
    unsigned smin = 0;
    for (unsigned s = 1; s < 9; ++s) {
      // Most opposed means the smallest dot product with the worst deviation: of 0.5 and -0.2, the
      // point giving -0.2 wins.
      if (Com::Dot(dev[m], dev[9 * k + s]) < Com::Dot(dev[m], dev[9 * k + smin])) smin = s;
    }
    const CVector3D B = pos[m], Q = pos[9 * k + smin];
    const CCorpel_Ini& brace = jrb.aRI[ibrace];
    const std::string what = "brace to plank " + std::to_string(k);
    // B and Q are design positions, so the brace spans the undeformed design, not the leaning one.
    ExpectVecNear(brace.pos, 0.5 * (B + Q), 1e-15);
    EXPECT_NEAR(brace.len[0], (B - Q).Length(), 1e-15) << what;
    EXPECT_EQ(brace.len[1], 0.1) << what;
    EXPECT_EQ(brace.len[2], jrb.aRI[k].len[2]) << what;
    // Thickness and density come from the plank the brace reaches, not from the one with the worst
    // point.
    const double density = jrb.aRI[k].mass / (jrb.aRI[k].len[0] * jrb.aRI[k].len[1] * jrb.aRI[k].len[2]);
    EXPECT_NEAR(brace.mass, density * brace.len[0] * brace.len[1] * brace.len[2], 1e-12) << what;
    // Its local x axis runs from Q to B.
    const CVector3D x = RotCRV(brace.crv) * CVector3D(1, 0, 0);
    ExpectVecNear(x, (1 / (B - Q).Length()) * (B - Q), 1e-12);
    ExpectVecNear(jrb.aRD[ibrace].disp, CVector3D(), 0);
    ++ibrace;
  }
}

// The first call turns five planks into nine bodies. The second treats all nine alike and adds
// eight more, giving 17.
TEST(MakeSuggestionSupportMaterial, CalledTwiceItBracesTheBracesToo) {
  CJointedRigidBody jrb = LeaningTable();
  testing::internal::CaptureStdout();
  MakeSuggestionSupportMaterial(jrb);
  const unsigned n1 = static_cast<unsigned>(jrb.aRI.size());
  MakeSuggestionSupportMaterial(jrb);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(n1, 9u);
  EXPECT_EQ(jrb.aRI.size(), n1 + (n1 - 1));
}

}  // namespace
