// Suggestions of design-mode combinations: the candidate steps of a linearised table, the scans of
// the line search, the linearised quantities against re-solved designs, and the two searches on an
// overloaded shelf and a toppling table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/guidance_fixtures.h"
#include "fixtures/mechanics_fixtures.h"
#include "fixtures/text_lines.h"
#include "furniture/furniture.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"
#include "guidance/optimize_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "ostrel/matvec/message_stream.h"

using Com::CVector3D;

namespace {

using fixtures::Lines;

constexpr double kInf = std::numeric_limits<double>::infinity();

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// ---------------------------------------------------------------------------------------------
// Candidate steps of hand-made tables.

// A table of hinge moments Q with bounds ±Qmax; rates[i] holds item i's rate along every mode.
CSuggestionTable MomentTable(const std::vector<double>& Q, const std::vector<double>& Qmax,
                             const std::vector<std::vector<double>>& rates) {
  CSuggestionTable table;
  table.nmode = static_cast<unsigned>(rates[0].size());
  for (unsigned i = 0; i < Q.size(); ++i) {
    table.value.push_back(Q[i]);
    table.lo.push_back(-Qmax[i]);
    table.hi.push_back(Qmax[i]);
    table.goal.push_back(-Q[i]);
    if (std::fabs(Q[i]) > std::fabs(Qmax[i])) table.violated.emplace_back(i, (Q[i] >= 0 ? Qmax[i] : -Qmax[i]) - Q[i]);
    for (double r : rates[i]) table.rate.push_back(r);
  }
  table.is_rate.assign(table.nmode, true);
  return table;
}

// A table of floor depths d (lifted below 0).
CSuggestionTable DepthTable(const std::vector<double>& d, const std::vector<std::vector<double>>& rates) {
  CSuggestionTable table;
  table.nmode = static_cast<unsigned>(rates[0].size());
  for (unsigned i = 0; i < d.size(); ++i) {
    table.value.push_back(d[i]);
    table.lo.push_back(0);
    table.hi.push_back(kInf);
    table.goal.push_back(d[i] < 0 ? -d[i] : 0);
    if (d[i] < 0) table.violated.emplace_back(i, -d[i]);
    for (double r : rates[i]) table.rate.push_back(r);
  }
  table.is_rate.assign(table.nmode, true);
  return table;
}

CRayCollide One(double t, int a) { return CRayCollide{t, {1, 0, 0}, {a, -1, -1}}; }

struct CCandidateCase {
  const char* name;
  CSuggestionTable table;
  bool is_three_mode;
  std::vector<CRayCollide> expected;  // in the set's order
};

const double kR2 = std::sqrt(0.5);
const double kR3 = std::sqrt(1.0 / 3.0);

// Joint 0 is over its bound (Q 3, Qmax 2.5); joint 1 (Q 0, Qmax 0.1) is tight, so a mode that turns
// it alone is refused and only combinations that leave it still can mend joint 0.
std::vector<CCandidateCase> CandidateCases() {
  std::vector<CCandidateCase> c;
  c.push_back({"one mode reaching the bound at t = 1 is kept", MomentTable({2}, {1}, {{-1}}), false, {One(1, 0)}});
  c.push_back({"one mode needing t = 1.0001 is not", MomentTable({2}, {1}, {{-1 / 1.0001}}), false, {}});
  c.push_back({"steps 0.3 and -0.3: the one found first stays",
               MomentTable({2}, {1}, {{-1 / 0.3, 1 / 0.3}}), false, {One(0.3, 0)}});
  c.push_back({"violated joints that need steps of opposite sign",
               MomentTable({2, -2}, {1, 1}, {{-2}, {-2}}), false, {}});
  c.push_back({"the farthest violated joint sets the step", MomentTable({2, 1.5}, {1, 1}, {{-2}, {-2}}), false,
               {One(0.5, 0)}});
  c.push_back({"a step that pushes another joint over its bound",
               MomentTable({2, 0.9}, {1, 1}, {{-2}, {0.5}}), false, {}});
  c.push_back({"a step that leaves another joint within its bound",
               MomentTable({2, 0.9}, {1, 1}, {{-2}, {0.1}}), false, {One(0.5, 0)}});
  c.push_back({"a mode that does not move the violated joint", MomentTable({2, 0}, {1, 1}, {{0}, {1}}), false, {}});
  c.push_back({"a joint whose nails cannot hold refuses every step",
               MomentTable({2, 0}, {1, -kInf}, {{-2}, {0}}), false, {}});
  c.push_back({"two modes that leave the tight joint still",
               MomentTable({3, 0}, {2.5, 0.1}, {{-10, -10}, {10, -10}}), false,
               {CRayCollide{0.05 * std::sqrt(2.0) / 2, {kR2, kR2, 0}, {0, 1, -1}}}});
  c.push_back({"two modes whose weights differ more than tenfold",
               MomentTable({3, 0}, {2.5, 0.1}, {{-10, -10}, {10, -200}}), false, {}});
  c.push_back({"two modes whose weights are too long", MomentTable({3, 0}, {2.5, 0.1}, {{-1, -1}, {1, -1}}), false,
               {}});
  c.push_back({"two equal modes: a singular system", MomentTable({3, 0}, {2.5, 0.1}, {{-10, -10}, {10, 10}}),
               false, {}});
  c.push_back({"a mode that moves nothing beside another", MomentTable({3, 0}, {2.5, 0.1}, {{-10, 0}, {10, 0}}),
               false, {}});
  c.push_back({"a pair is not tried when one of its modes gave a candidate",
               MomentTable({2, 0}, {1, 10}, {{-2, -1.6}, {1, -1}}), false, {One(0.5, 0), One(0.625, 1)}});
  const CSuggestionTable three = MomentTable({3, 0, 0}, {2.5, 0.1, 0.1}, {{-10, -10, -10}, {10, 0, -10}, {0, 10, -10}});
  c.push_back({"three modes that leave both tight joints still", three, true,
               {CRayCollide{0.05 / std::sqrt(3.0), {kR3, kR3, kR3}, {0, 1, 2}}}});
  c.push_back({"no three-mode stage when it is not asked for", three, false, {}});
  c.push_back({"a mode that moves nothing never enters a triple",
               MomentTable({3, 0, 0}, {2.5, 0.1, 0.1}, {{-10, -10, 0}, {10, 0, 0}, {0, 10, 0}}), true, {}});
  c.push_back({"a lifted corner put back on the floor", DepthTable({-0.01, 0.02}, {{0.02}, {0.01}}), false,
               {One(0.5, 0)}});
  c.push_back({"a step that lifts another corner", DepthTable({-0.01, 0.002}, {{0.02}, {-0.01}}), false, {}});
  return c;
}

void ExpectCandidates(const std::set<CRayCollide>& cand, const std::vector<CRayCollide>& expected, const char* name) {
  ASSERT_EQ(cand.size(), expected.size()) << name;
  unsigned k = 0;
  for (const CRayCollide& c : cand) {
    const CRayCollide& e = expected[k++];
    EXPECT_NEAR(c.t, e.t, 1e-12) << name;
    for (unsigned m = 0; m < 3; ++m) {
      EXPECT_EQ(c.ialive[m], e.ialive[m]) << name;
      if (e.ialive[m] >= 0) {
        EXPECT_NEAR(c.coef[m], e.coef[m], 1e-12) << name;
      }
    }
  }
}

TEST(GetSuggestionCandidates, TableOfSteps) {
  for (const CCandidateCase& c : CandidateCases()) {
    std::set<CRayCollide> cand;
    GetSuggestionCandidates(cand, c.table, c.is_three_mode);
    ExpectCandidates(cand, c.expected, c.name);
  }
}

TEST(GetSuggestionCandidates, ModeWithoutRatesGivesNoCandidate) {
  // A mode whose sensitivity could not be computed keeps zero rates and its flag down; it must
  // neither give a candidate of its own nor enter a combination.
  CSuggestionTable table = MomentTable({3, 0}, {2.5, 0.1}, {{-10, -10, -1}, {10, -10, 0}});
  table.is_rate[2] = false;
  std::set<CRayCollide> cand;
  GetSuggestionCandidates(cand, table, true);
  ExpectCandidates(cand, {CRayCollide{0.05 * std::sqrt(2.0) / 2, {kR2, kR2, 0}, {0, 1, -1}}}, "flag down");
}

TEST(GetSuggestionCandidates, StepExactlyOnTheBoundIsNotDecidedByRounding) {
  // Each step puts the violated item on its bound, where rounding lands it just beyond.
  struct CRoundingCase {
    const char* name;
    CSuggestionTable table;
    double strict_excess;  // how far a literal evaluation lands beyond the bound
  };
  const double Q = 2.303, Qmax = 0.731, rQ = -2.728;
  const double d = -0.00066, rd = 0.0094;
  const double tQ = (Qmax - Q) / rQ, td = -d / rd;
  const CRoundingCase cases[] = {
      {"hinge moment on its bound", MomentTable({Q}, {Qmax}, {{rQ}}), (Q + tQ * rQ) - Qmax},
      {"corner on the floor", DepthTable({d}, {{rd}}), -(d + td * rd)},
  };
  for (const CRoundingCase& c : cases) {
    EXPECT_GT(c.strict_excess, 0) << c.name;  // the case is one that rounding decides
    std::set<CRayCollide> cand;
    GetSuggestionCandidates(cand, c.table, false);
    ASSERT_EQ(cand.size(), 1u) << c.name;
    EXPECT_LT(cand.begin()->t, 1) << c.name;
  }
}

TEST(GetSuggestionCandidates, ManyModesGiveOnlyFiniteDistinctSteps) {
  // Random tables with repeated and zero rate columns (singular combinations): every candidate is
  // finite, has a distinct |t| and lies within its stage's limits.
  unsigned seed = 7;
  const auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return ((seed >> 8) & 0xffff) / 65536.0;
  };
  for (int trial = 0; trial < 50; ++trial) {
    const unsigned nitem = 4, nmode = 12;
    std::vector<double> Q, Qmax;
    std::vector<std::vector<double>> rates(nitem, std::vector<double>(nmode));
    for (unsigned i = 0; i < nitem; ++i) {
      Q.push_back(4 * next() - 2);
      Qmax.push_back(0.5 + next());
      for (unsigned m = 0; m < nmode; ++m) rates[i][m] = (m % 4 == 3) ? 0 : 20 * next() - 10;
    }
    for (unsigned i = 0; i < nitem; ++i) rates[i][nmode - 1] = rates[i][0];  // a repeated column
    std::set<CRayCollide> cand;
    GetSuggestionCandidates(cand, MomentTable(Q, Qmax, rates), true);
    std::set<double> steps;
    for (const CRayCollide& c : cand) {
      ASSERT_TRUE(std::isfinite(c.t)) << trial;
      EXPECT_TRUE(steps.insert(std::fabs(c.t)).second) << trial;
      double L = 0;
      unsigned n = 0;
      for (; n < 3 && c.ialive[n] >= 0; ++n) {
        ASSERT_TRUE(std::isfinite(c.coef[n])) << trial;
        L += c.coef[n] * c.coef[n];
      }
      if (n == 1) {
        EXPECT_LE(std::fabs(c.t), 1) << trial;
      } else {
        EXPECT_NEAR(L, 1, 1e-12) << trial;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The scans of the line search.

struct CScanCase {
  const char* name;
  bool is_durable;  // joint-durability bracket, else toppling
  double t;
  std::vector<int> sound;  // sound samples k (all others unsound)
  std::vector<double> samples;  // expected first samples asked, then the count
  unsigned nasked;
  bool found;
  double tmin, tmax;
};

TEST(FindSuggestionRange, SamplesAndRuns) {
  // Joint durability: t = 0.2 scans −0.12 .. 0.9 by 0.051 from k = 0; t = −0.2 scans 0.12 down to
  // −0.9. Toppling: t = 0.5 scans 0.505 .. 1.55 by 0.055 (0.45 itself untested); t = −0.5 downwards.
  const CScanCase cases[] = {
      {"durable, upwards, first run ends at the first unsound sample", true, 0.2, {3, 4, 5, 9},
       {-0.12, -0.069, -0.018, 0.033, 0.084, 0.135, 0.186}, 7, true, 0.033, 0.135},
      {"durable, downwards", true, -0.2, {0, 1}, {0.12, 0.069, 0.018}, 3, true, 0.069, 0.12},
      {"durable, only the last sample sound", true, 0.2, {20}, {-0.12}, 21, true, 0.9, 0.9 + 1.02e-4},
      {"durable, downwards, only the last sample sound", true, -0.2, {20}, {0.12}, 21, true, -0.9 - 1.02e-4, -0.9},
      {"durable, nothing sound", true, 0.2, {}, {-0.12}, 21, false, 0, 0},
      {"toppling, upwards", false, 0.5, {1, 2}, {0.505, 0.56, 0.615}, 3, true, 0.505, 0.56},
      {"toppling, downwards, a lone sound sample", false, -0.5, {20}, {-0.505}, 20, true, -1.55 - 1.1e-5, -1.55},
      {"toppling, nothing sound", false, 0.5, {}, {0.505}, 20, false, 0, 0},
  };
  for (const CScanCase& c : cases) {
    const double lo = c.is_durable ? (c.t > 0 ? 0.9 * c.t - 0.3 : 0.9 * c.t + 0.3) : 0.9 * c.t;
    const double hi =
        c.is_durable ? (c.t > 0 ? 2 * c.t + 0.5 : 2 * c.t - 0.5) : (c.t > 0 ? 1.1 * c.t + 1 : 1.1 * c.t - 1);
    std::vector<double> asked;
    const auto is_sound = [&](double s) {
      asked.push_back(s);
      const int k = static_cast<int>(std::lround((s - lo) / ((hi - lo) / 20)));
      for (int ks : c.sound) {
        if (ks == k) return true;
      }
      return false;
    };
    double tmin = 0, tmax = 0;
    const bool found = c.is_durable ? FindSuggestionRange_JointDurable(tmin, tmax, c.t, is_sound)
                                    : FindSuggestionRange_TopplingStable(tmin, tmax, c.t, is_sound);
    EXPECT_EQ(found, c.found) << c.name;
    ASSERT_EQ(asked.size(), c.nasked) << c.name;
    for (unsigned k = 0; k < c.samples.size(); ++k) EXPECT_NEAR(asked[k], c.samples[k], 1e-12) << c.name << " " << k;
    if (c.found) {
      EXPECT_NEAR(tmin, c.tmin, 1e-12) << c.name;
      EXPECT_NEAR(tmax, c.tmax, 1e-12) << c.name;
    }
  }
}

TEST(LineSearchSuggestions, CandidatesSearchedAndRecordsKept) {
  // 25 candidates along one mode of a one-plank design, candidate k with step 0.01·(k + 1) and
  // weight k + 1, so that the direction tells the candidate.
  const std::vector<std::pair<unsigned, unsigned>> aPlankMode = {{0, MODE_MOVE_X}};
  std::vector<CDesignSensitivity> aModeSens(1);
  aModeSens[0].Initialize(1, 0);
  aModeSens[0].aPlank[0].dpos = CVector3D(1, 0, 0);
  std::set<CRayCollide> cand;
  for (int k = 0; k < 25; ++k) cand.insert(CRayCollide{0.01 * (k + 1), {k + 1.0, 0, 0}, {0, -1, -1}});
  struct CRuleCase {
    const char* name;
    const CLineSearchRules* rules;
    int first_sound;        // candidates from this one on have every sample sound, the others none
    unsigned nsearched;     // candidates asked about
    unsigned nrecord;
    unsigned nfailure_line;
  };
  const CRuleCase cases[] = {
      {"durable: ends with the 8th record", &kLineSearch_JointDurable, 0, 8, 8, 0},
      {"durable: only the 20 smallest steps", &kLineSearch_JointDurable, 15, 20, 5, 0},
      {"durable: nothing sound", &kLineSearch_JointDurable, 25, 20, 0, 0},
      {"toppling: every candidate, every record", &kLineSearch_TopplingStable, 0, 25, 25, 0},
      {"toppling: a line for each failure", &kLineSearch_TopplingStable, 15, 25, 10, 15},
  };
  for (const CRuleCase& c : cases) {
    std::set<int> asked;
    const auto is_sound = [&](double, const CDesignSensitivity& ds) {
      const int k = static_cast<int>(std::lround(ds.aPlank[0].dpos.x)) - 1;
      asked.insert(k);
      return k >= c.first_sound;
    };
    std::vector<CDesModeBound> out(3);
    testing::internal::CaptureStdout();
    LineSearchSuggestions(out, cand, aPlankMode, aModeSens, 1, 0, *c.rules, is_sound);
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStdout());
    EXPECT_EQ(asked.size(), c.nsearched) << c.name;
    EXPECT_EQ(*asked.rbegin(), static_cast<int>(c.nsearched) - 1) << c.name;
    ASSERT_EQ(out.size(), c.nrecord) << c.name;
    for (unsigned r = 0; r < out.size(); ++r) {
      EXPECT_EQ(out[r].iplank0, 0) << c.name;
      EXPECT_EQ(out[r].imode0, MODE_MOVE_X) << c.name;
      EXPECT_EQ(out[r].iplank1, -1) << c.name;
      // Every sample sound: the range is the bracket from its first sample tested, wider for a
      // larger step.
      const double t = out[r].weight0 / 100;
      const double width = c.rules == &kLineSearch_JointDurable ? 1.1 * t + 0.8 : 0.95 * (0.2 * t + 1);
      EXPECT_NEAR(out[r].tmax - out[r].tmin, width, 1e-12) << c.name;
      if (r > 0) {
        EXPECT_LT(out[r].tmax - out[r].tmin, out[r - 1].tmax - out[r - 1].tmin) << c.name;
      }
    }
    ASSERT_EQ(lines.size(), c.nfailure_line) << c.name;
    for (unsigned f = 0; f < lines.size(); ++f) EXPECT_EQ(lines[f], "there is no stable region 0") << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Linearised quantities of designs.


CJointedRigidBody Solved(CJointedRigidBody jrb) {
  EXPECT_TRUE(fixtures::SolveDesign(jrb).is_converged);
  return jrb;
}


CSuggestionTable MomentItems(const CJointedRigidBody& jrb) {
  CSuggestionTable table;
  SetSuggestionItems_JointDurable(table, jrb.aRI, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aNailJoint);
  return table;
}

// Hinge moments and corner depths of the design moved by t along ds, repaired and re-solved.
struct CMoved {
  bool ok;
  std::vector<double> aQ, aDepth;
};
CMoved MovedAndSolved(const CJointedRigidBody& jrb, const CDesignSensitivity& ds, double t) {
  CMoved m;
  m.ok = GetJointForceDepth(m.aQ, m.aDepth, t, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop,
                            jrb.aFP, jrb.aExtForce, jrb.aNailJoint);
  return m;
}

TEST(SetSuggestionItems_JointDurable, BoundIsTheHingeMomentAtWhichThePullRatioReachesOne) {
  // Three nail heads, default nails, both planks 0.012 thick: Qmax = 0.006·(210 − T).
  struct CBoundCase {
    const char* name;
    double tension;  // along the outward normal of the board's joint face, on the board
    double Qmax;
  };
  const CBoundCase cases[] = {{"tension 40", 40, 1.02}, {"compression 40", -40, 1.5}, {"no normal force", 0, 1.26}};
  for (const CBoundCase& c : cases) {
    CJointedRigidBody jrb = fixtures::MakeSmallShelf();
    jrb.aNailJoint[0].aPosHead.resize(3);
    // Joint 0 meets the board on its −x end face: the force on the board is −lambda 0-2.
    Com::CMatrix3 R;
    R.SetRotMatrix_CRV(jrb.aRI[2].crv);
    const CVector3D N = R * aFaceNormal[jrb.aFixDir[0].second];
    for (int k = 0; k < 3; ++k) jrb.aJFixForce[0].lambda[k] = -c.tension * N[k];
    const CVector3D H = GetJointHingeAxis(jrb.aRI[2], jrb.aFixDir[0].second);
    for (int k = 0; k < 3; ++k) jrb.aJFixForce[0].lambda[3 + k] = 3.0 * H[k];  // Q = 3, over the bound
    const CSuggestionTable table = MomentItems(jrb);
    EXPECT_NEAR(table.hi[0], c.Qmax, 1e-12) << c.name;
    EXPECT_NEAR(table.lo[0], -c.Qmax, 1e-12) << c.name;
    EXPECT_NEAR(table.value[0], 3, 1e-12) << c.name;
    ASSERT_EQ(table.violated.size(), 1u) << c.name;
    EXPECT_NEAR(table.violated[0].second, c.Qmax - 3, 1e-12) << c.name;
    // At |Q| = Qmax the capacity check says exactly 1.
    for (int k = 0; k < 3; ++k) jrb.aJFixForce[0].lambda[3 + k] = -c.Qmax * H[k];
    double shear = 0, pull = 0;
    DisplayJointCapacity(0, shear, pull, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aNailJoint);
    EXPECT_NEAR(pull, 1, 1e-12) << c.name;
  }
}

TEST(SetSuggestionItems_JointDurable, JointsThatCannotBeRated) {
  CJointedRigidBody jrb = Solved(fixtures::MakeOverloadedShelf());
  jrb.aNailJoint[0].len_nail = jrb.thickness;  // reaches no further than through the side
  jrb.aFixDir[1].second = 4;                    // two big faces, as only a design file holds
  const CSuggestionTable table = MomentItems(jrb);
  EXPECT_EQ(table.lo[0], kInf);  // no hinge moment is acceptable
  EXPECT_EQ(table.hi[0], -kInf);
  EXPECT_EQ(table.value[1], 0);  // no hinge, no bound
  EXPECT_EQ(table.lo[1], -kInf);
  EXPECT_EQ(table.hi[1], kInf);
  EXPECT_TRUE(table.violated.empty());
}

TEST(SuggestionRates, HingeMomentRatesMatchReSolvedDesigns) {
  // Central differences of the hinge moments of moved, repaired and re-solved designs.
  for (const CJointedRigidBody& design : {fixtures::MakeOverloadedShelf(), fixtures::MakeSmallBench()}) {
    const CJointedRigidBody jrb = Solved(design);
    const fixtures::CAliveModes modes = fixtures::AliveModes(jrb);
    CSuggestionTable table = MomentItems(jrb);
    SetSuggestionRates_JointDurable(table, modes.aModeSens, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                                    jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
    ASSERT_EQ(table.nmode, modes.aModeSens.size());
    const CMoved at0 = MovedAndSolved(jrb, CDesignSensitivity(modes.aModeSens[0]), 0);
    ASSERT_TRUE(at0.ok);
    for (unsigned j = 0; j < jrb.aFix.size(); ++j) {
      EXPECT_NEAR(at0.aQ[j], table.value[j], 1e-7 * std::fabs(table.value[j]));
    }
    const double h = 1e-4;
    for (unsigned a = 0; a < table.nmode; ++a) {
      ASSERT_TRUE(table.is_rate[a]);
      const CMoved up = MovedAndSolved(jrb, modes.aModeSens[a], h);
      const CMoved down = MovedAndSolved(jrb, modes.aModeSens[a], -h);
      ASSERT_TRUE(up.ok && down.ok) << a;
      for (unsigned j = 0; j < jrb.aFix.size(); ++j) {
        const double fd = (up.aQ[j] - down.aQ[j]) / (2 * h);
        EXPECT_NEAR(table.Rate(j, a), fd, 1e-3 * std::fabs(fd) + 1e-3)
            << "plank " << modes.aPlankMode[a].first << " mode " << modes.aPlankMode[a].second << " joint " << j;
      }
    }
  }
}

TEST(SuggestionRates, CornerDepthRatesMatchReSolvedDesigns) {
  for (const CJointedRigidBody& design : {fixtures::MakeSmallTable(), fixtures::MakeSmallShelf()}) {
    const CJointedRigidBody jrb = Solved(design);
    const fixtures::CAliveModes modes = fixtures::AliveModes(jrb);
    CSuggestionTable table;
    SetSuggestionItems_TopplingStable(table, jrb.aRI, jrb.aRD, jrb.contact_prop, jrb.aFP);
    SetSuggestionRates_TopplingStable(table, modes.aModeSens, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                      jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
    ASSERT_GT(table.value.size(), 0u);
    const double h = 1e-4;
    for (unsigned a = 0; a < table.nmode; ++a) {
      const CMoved up = MovedAndSolved(jrb, modes.aModeSens[a], h);
      const CMoved down = MovedAndSolved(jrb, modes.aModeSens[a], -h);
      ASSERT_TRUE(up.ok && down.ok) << a;
      ASSERT_EQ(up.aDepth.size(), table.value.size());
      for (unsigned i = 0; i < table.value.size(); ++i) {
        const double fd = (up.aDepth[i] - down.aDepth[i]) / (2 * h);
        // A side sliding along its joints leaves their points still in the mode's rates, while the
        // repair moves them to the middle of the shrinking overlap: the rates differ by 0.2 %.
        EXPECT_NEAR(table.Rate(i, a), fd, 5e-3 * std::fabs(fd) + 1e-7)
            << "plank " << modes.aPlankMode[a].first << " mode " << modes.aPlankMode[a].second << " corner " << i;
      }
    }
  }
}

TEST(GetModeSensitivities, ModeThatCannotBeSolvedGetsNoRates) {
  const CJointedRigidBody jrb = Solved(fixtures::MakeSmallShelf());
  fixtures::CAliveModes modes = fixtures::AliveModes(jrb);
  ASSERT_GE(modes.aModeSens.size(), 3u);
  modes.aModeSens[1].aPlank[2].dpos.y = std::numeric_limits<double>::quiet_NaN();
  std::vector<CSimulationSensitivity> aSimSens;
  std::vector<bool> aIsRate;
  ASSERT_TRUE(GetModeSensitivities(aSimSens, aIsRate, modes.aModeSens, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce,
                                   jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP));
  ASSERT_EQ(aIsRate.size(), modes.aModeSens.size());
  for (unsigned m = 0; m < aIsRate.size(); ++m) {
    EXPECT_EQ(aIsRate[m], m != 1) << m;
    CSimulationSensitivity one;
    const bool is_one = jrb.GetSensitivityMove(one, modes.aModeSens[m]);
    EXPECT_EQ(is_one, m != 1) << m;
    // A failed mode has zero rates, never what the solve left behind.
    for (unsigned j = 0; j < jrb.aFix.size(); ++j) {
      const CVector3D expected = m == 1 ? CVector3D() : one.aJointLM[j].second;
      EXPECT_EQ(aSimSens[m].aJointLM[j].second, expected) << m;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The searches on whole designs.

// Runs a search on the design's own lists; the printed lines into lines.
std::vector<CDesModeBound> Search(CJointedRigidBody& jrb, bool is_toppling, std::vector<std::string>* lines = nullptr) {
  std::vector<CDesModeBound> out(2);  // the search empties it first
  testing::internal::CaptureStdout();
  if (is_toppling) {
    GetSuggestionModes_TopplingStable(out, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aNailJoint,
                                      jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
  } else {
    GetSuggestionModes_JointDurable(out, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aNailJoint,
                                    jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
  }
  const std::string printed = testing::internal::GetCapturedStdout();
  if (lines != nullptr) *lines = Lines(printed);
  return out;
}

// Slots from 0 without gaps, each a mode the design offers, and the direction their weighted sum.
void ExpectWellFormed(const CDesModeBound& rec, const CJointedRigidBody& jrb, const fixtures::CAliveModes& modes, unsigned max_slot,
                      const std::string& what) {
  const int aPlank[3] = {rec.iplank0, rec.iplank1, rec.iplank2};
  const int aMode[3] = {rec.imode0, rec.imode1, rec.imode2};
  const double aWeight[3] = {rec.weight0, rec.weight1, rec.weight2};
  CDesignSensitivity sum;
  sum.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
  unsigned nslot = 0;
  while (nslot < 3 && aPlank[nslot] >= 0) ++nslot;
  ASSERT_GE(nslot, 1u) << what;
  ASSERT_LE(nslot, max_slot) << what;
  for (unsigned k = nslot; k < 3; ++k) EXPECT_EQ(aPlank[k], -1) << what;
  for (unsigned k = 0; k < nslot; ++k) {
    unsigned a = 0;
    while (a < modes.aPlankMode.size() &&
           modes.aPlankMode[a] != std::make_pair(static_cast<unsigned>(aPlank[k]), static_cast<unsigned>(aMode[k]))) {
      ++a;
    }
    ASSERT_LT(a, modes.aPlankMode.size()) << what << " slot " << k;
    EXPECT_NE(aWeight[k], 0) << what;
    sum.AddScaled(modes.aModeSens[a], aWeight[k]);
  }
  for (unsigned i = 0; i < jrb.aRI.size(); ++i) {
    EXPECT_EQ(rec.modeSens.aPlank[i].dpos, sum.aPlank[i].dpos) << what;
    EXPECT_EQ(rec.modeSens.aPlank[i].drot, sum.aPlank[i].drot) << what;
    EXPECT_EQ(rec.modeSens.aPlank[i].dlen, sum.aPlank[i].dlen) << what;
  }
  for (unsigned j = 0; j < jrb.aFix.size(); ++j) EXPECT_EQ(rec.modeSens.aJoint[j], sum.aJoint[j]) << what;
}

bool IsSound(const CJointedRigidBody& jrb, const CDesModeBound& rec, double t, bool is_capacity) {
  return IsSoundStructure(t, rec.modeSens, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop, jrb.aFP,
                          jrb.aExtForce, jrb.aNailJoint, is_capacity);
}

TEST(GetSuggestionModes_JointDurable, OverloadedShelves) {
  for (const CJointedRigidBody& design : {fixtures::MakeOverloadedShelf(), fixtures::MakeOverloadedShelfUnit()}) {
    CJointedRigidBody jrb = design;
    std::vector<std::string> lines;
    const std::vector<CDesModeBound> out = Search(jrb, false, &lines);
    const std::string size = std::to_string(jrb.aRI.size()) + " " + std::to_string(jrb.aFix.size());
    // The state left is the design's equilibrium, and it is overloaded.
    CJointedRigidBody again = jrb;
    EXPECT_EQ(fixtures::SolveDesign(again).nitr, 1u) << size;
    EXPECT_EQ(GetStatus(jrb, -1), STATUS_JOINT_OVERLOAD) << size;
    ASSERT_GE(out.size(), 2u) << size;
    EXPECT_LE(out.size(), 8u) << size;
    const fixtures::CAliveModes modes = fixtures::AliveModes(jrb);
    for (unsigned k = 0; k < out.size(); ++k) {
      const CDesModeBound& rec = out[k];
      const std::string what = size + " suggestion " + std::to_string(k);
      if (k > 0) {
        EXPECT_LE(rec.tmax - rec.tmin, out[k - 1].tmax - out[k - 1].tmin) << what;
      }
      EXPECT_LT(rec.tmin, rec.tmax) << what;
      ExpectWellFormed(rec, jrb, modes, 3, what);
      EXPECT_TRUE(IsSound(jrb, rec, 0.5 * (rec.tmin + rec.tmax), true)) << what;
    }
    ASSERT_EQ(lines.size(), 5u) << size;
    EXPECT_EQ(lines[0], "generate suggestion joint durable");
    EXPECT_TRUE(StartsWith(lines[1], "  suggestion candidates")) << lines[1];
    EXPECT_GE(std::stoul(lines[1].substr(23)), out.size());
    EXPECT_TRUE(StartsWith(lines[2], "  candidate generaiton ")) << lines[2];
    EXPECT_TRUE(StartsWith(lines[3], "  line search ")) << lines[3];
    EXPECT_EQ(lines[4], "  # of continuous " + std::to_string(out.size()) + " " + size);
  }
}

TEST(GetSuggestionCandidates, StepsMoveTheViolatedHingeMomentsTowardsZero) {
  // The sign of every candidate step agrees with the solver: a short step along the candidate's
  // direction, on its side, lowers each violated joint's |Q| in the re-solved design.
  for (const CJointedRigidBody& design : {fixtures::MakeOverloadedShelf(), fixtures::MakeOverloadedShelfUnit()}) {
    const CJointedRigidBody jrb = Solved(design);
    const fixtures::CAliveModes modes = fixtures::AliveModes(jrb);
    CSuggestionTable table = MomentItems(jrb);
    ASSERT_FALSE(table.violated.empty());
    SetSuggestionRates_JointDurable(table, modes.aModeSens, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                                    jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
    std::set<CRayCollide> cand;
    GetSuggestionCandidates(cand, table, jrb.aFix.size() > 2);
    ASSERT_GE(cand.size(), 2u);
    for (const CRayCollide& c : cand) {
      CDesignSensitivity dir;
      dir.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
      for (unsigned k = 0; k < 3 && c.ialive[k] >= 0; ++k) dir.AddScaled(modes.aModeSens[c.ialive[k]], c.coef[k]);
      const double h = 1e-2 * c.t;
      const CMoved moved = MovedAndSolved(jrb, dir, h);
      ASSERT_TRUE(moved.ok);
      for (const std::pair<unsigned, double>& v : table.violated) {
        const unsigned j = v.first;
        double rate = 0;
        for (unsigned k = 0; k < 3 && c.ialive[k] >= 0; ++k) rate += c.coef[k] * table.Rate(j, c.ialive[k]);
        EXPECT_LT(std::fabs(moved.aQ[j]), std::fabs(table.value[j])) << "joint " << j;
        EXPECT_NEAR(moved.aQ[j] - table.value[j], h * rate, 0.05 * std::fabs(h * rate)) << "joint " << j;
      }
    }
  }
}

TEST(JointMultipliers, MomentMultiplierActsOnTheSecondPlank) {
  // A board cantilevered from an upright side and loaded at its free end is plank irb1 of its one
  // joint and touches nothing else: its moments balance about its centre with +lambda 3-5 and the
  // force −lambda 0-2 at the joint point.
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  const double t = jrb.thickness;
  jrb.AddRigidBody_Box(0.4, 0.3, t, jrb.rho, CVector3D(0, 0.2, 0), fixtures::UprightAlongY());
  const unsigned board = jrb.AddRigidBody_BoxLeg(0.3, 0.2, t, jrb.rho, CVector3D(0.5 * t + 0.15, 0.3, 0),
                                                 fixture::LyingFlat(), 0, 4);
  jrb.AddExternalForce(board, CVector3D(0.15, 0, 0), CVector3D(0, -20, 0));
  ASSERT_TRUE(fixtures::SolveDesign(jrb).is_converged);
  ASSERT_EQ(jrb.aFix.size(), 1u);
  ASSERT_EQ(jrb.aFix[0].irb1, board);
  const CCorpel_Ini& ini = jrb.aRI[board];
  const CCorpel_Def& def = jrb.aRD[board];
  Com::CMatrix3 Rdef;
  Rdef.SetRotMatrix_CRV(def.crv);
  const CVector3D centre = ini.pos + def.disp;
  const double* l = jrb.aJFixForce[0].lambda;
  const CVector3D x = centre + Rdef * (jrb.aFix[0].pos_joint - ini.pos);
  const CVector3D load = GetCurrentPosition(jrb.aExtForce[0].pos_local, ini, def);
  const CVector3D levers = Com::Cross(x - centre, -1.0 * CVector3D(l[0], l[1], l[2])) +
                           Com::Cross(load - centre, jrb.aExtForce[0].force);
  const CVector3D moment(l[3], l[4], l[5]);
  ASSERT_GT(moment.Length(), 1);
  EXPECT_LT((levers + moment).Length(), 1e-3 * moment.Length());
  EXPECT_GT((levers - moment).Length(), moment.Length());
}

TEST(GetSuggestionModes_JointDurable, NothingToSuggest) {
  struct CNoneCase {
    const char* name;
    CJointedRigidBody jrb;
    std::vector<std::string> lines;  // all printed lines, or the first ones when a count follows
  };
  CJointedRigidBody shear_only = fixtures::MakeSmallShelf();
  for (CNailJoint& nail : shear_only.aNailJoint) nail.cap_shear = 0.01;
  CJointedRigidBody nails_short = fixtures::MakeOverloadedShelf();
  nails_short.aNailJoint[1].len_nail = 0.01;
  CJointedRigidBody floating = fixtures::MakeOverloadedShelf();
  floating.AddRigidBody_Box(0.4, 0.3, floating.thickness, floating.rho, CVector3D(0, 2, 0), fixture::LyingFlat());
  CNoneCase cases[] = {
      {"sound design", fixtures::MakeSmallShelf(), {"no-need suggestion joint durable"}},
      {"no planks, no modes", CJointedRigidBody(), {"no-need suggestion joint durable"}},
      {"overloaded in shear only", shear_only, {"no-need suggestion joint durable"}},
      {"a joint whose nails cannot hold", nails_short,
       {"generate suggestion joint durable", "  suggestion candidates0"}},
      {"no static equilibrium", floating, {"no suggestion joint durable: the static equilibrium does not converge"}},
  };
  for (CNoneCase& c : cases) {
    std::vector<std::string> lines;
    EXPECT_TRUE(Search(c.jrb, false, &lines).empty()) << c.name;
    if (c.lines.size() == 1) {
      EXPECT_EQ(lines, c.lines) << c.name;
    } else {
      ASSERT_GE(lines.size(), c.lines.size()) << c.name;
      for (unsigned k = 0; k < c.lines.size(); ++k) EXPECT_EQ(lines[k], c.lines[k]) << c.name;
    }
  }
}

TEST(GetSuggestionModes_TopplingStable, TopplingTable) {
  CJointedRigidBody jrb = fixtures::MakeTopplingTable();
  std::vector<std::string> lines;
  const std::vector<CDesModeBound> out = Search(jrb, true, &lines);
  EXPECT_EQ(GetStatus(jrb, -1), STATUS_TOPPLING);
  ASSERT_GE(out.size(), 2u);
  const fixtures::CAliveModes modes = fixtures::AliveModes(jrb);
  for (unsigned k = 0; k < out.size(); ++k) {
    const CDesModeBound& rec = out[k];
    const std::string what = "suggestion " + std::to_string(k);
    if (k > 0) {
      EXPECT_LE(rec.tmax - rec.tmin, out[k - 1].tmax - out[k - 1].tmin) << what;
    }
    EXPECT_LT(rec.tmin, rec.tmax) << what;
    ExpectWellFormed(rec, jrb, modes, 2, what);
    // At the middle of its range the table stands on all its feet.
    const double mid = 0.5 * (rec.tmin + rec.tmax);
    EXPECT_TRUE(IsSound(jrb, rec, mid, false)) << what;
    const CMoved moved = MovedAndSolved(jrb, rec.modeSens, mid);
    EXPECT_TRUE(moved.ok) << what;
    for (double d : moved.aDepth) EXPECT_GE(d, 0) << what;
  }
  // The headline, one line per alive mode, then one line per candidate without a sound sample,
  // each with the count of suggestions found before it.
  ASSERT_GT(lines.size(), 1 + modes.aPlankMode.size());
  EXPECT_EQ(lines[0], "generate suggestion toppling stable");
  for (unsigned a = 0; a < modes.aPlankMode.size(); ++a) {
    EXPECT_EQ(lines[1 + a], "check mode " + std::to_string(modes.aPlankMode[a].first) + " " +
                                std::to_string(modes.aPlankMode[a].second));
  }
  unsigned previous = 0;
  for (unsigned k = 1 + static_cast<unsigned>(modes.aPlankMode.size()); k < lines.size(); ++k) {
    ASSERT_TRUE(StartsWith(lines[k], "there is no stable region ")) << lines[k];
    const unsigned count = static_cast<unsigned>(std::stoul(lines[k].substr(26)));
    EXPECT_GE(count, previous);
    EXPECT_LE(count, out.size());
    previous = count;
  }
}

TEST(GetSuggestionModes_TopplingStable, NothingToSuggest) {
  // A plank lying flat sinks a little: its centre is below the floor (status 2), no corner lifted.
  CJointedRigidBody flat;
  flat.SetDefaultModelParameters();
  flat.AddRigidBody_Box(0.4, 0.3, flat.thickness, flat.rho, CVector3D(0, 0, 0), fixture::LyingFlat());
  const CJointedRigidBody flat_solved = Solved(flat);
  ASSERT_EQ(GetStatus(flat_solved, -1), STATUS_TOPPLING);
  CJointedRigidBody floating = fixtures::MakeTopplingTable();
  floating.AddRigidBody_Box(0.4, 0.3, floating.thickness, floating.rho, CVector3D(0, 2, 0), fixture::LyingFlat());
  struct CNoneCase {
    const char* name;
    CJointedRigidBody jrb;
    const char* line;
  };
  CNoneCase cases[] = {
      {"standing design", fixtures::MakeSmallTable(), "no-need suggestion toppling stable"},
      {"no planks, no modes", CJointedRigidBody(), "no-need suggestion toppling stable"},
      {"centre below the floor, no corner lifted", flat, "no-need suggestion toppling stable"},
      {"no static equilibrium", floating, "no suggestion toppling stable: the static equilibrium does not converge"},
  };
  for (CNoneCase& c : cases) {
    std::vector<std::string> lines;
    EXPECT_TRUE(Search(c.jrb, true, &lines).empty()) << c.name;
    EXPECT_EQ(lines, std::vector<std::string>{c.line}) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// The line search spread over worker threads against the serial one.

void ExpectSameBits(const CVector3D& a, const CVector3D& b, const std::string& what) {
  EXPECT_EQ(fixture::Bits(a.x), fixture::Bits(b.x)) << what;
  EXPECT_EQ(fixture::Bits(a.y), fixture::Bits(b.y)) << what;
  EXPECT_EQ(fixture::Bits(a.z), fixture::Bits(b.z)) << what;
}

// The records agree to the last bit: slots, weights, ranges and directions, in the same order.
void ExpectSameRecords(const std::vector<CDesModeBound>& serial, const std::vector<CDesModeBound>& spread,
                       const std::string& what) {
  ASSERT_EQ(serial.size(), spread.size()) << what;
  for (unsigned k = 0; k < serial.size(); ++k) {
    const CDesModeBound& a = serial[k];
    const CDesModeBound& b = spread[k];
    const std::string w = what + ", record " + std::to_string(k);
    // An empty slot defines only its plank, −1.
    const int aPlank[2][3] = {{a.iplank0, a.iplank1, a.iplank2}, {b.iplank0, b.iplank1, b.iplank2}};
    const int aMode[2][3] = {{a.imode0, a.imode1, a.imode2}, {b.imode0, b.imode1, b.imode2}};
    const double aWeight[2][3] = {{a.weight0, a.weight1, a.weight2}, {b.weight0, b.weight1, b.weight2}};
    for (unsigned slot = 0; slot < 3; ++slot) {
      EXPECT_EQ(aPlank[0][slot], aPlank[1][slot]) << w;
      if (aPlank[0][slot] < 0) continue;
      EXPECT_EQ(aMode[0][slot], aMode[1][slot]) << w;
      EXPECT_EQ(fixture::Bits(aWeight[0][slot]), fixture::Bits(aWeight[1][slot])) << w;
    }
    EXPECT_EQ(fixture::Bits(a.tmin), fixture::Bits(b.tmin)) << w;
    EXPECT_EQ(fixture::Bits(a.tmax), fixture::Bits(b.tmax)) << w;
    ASSERT_EQ(a.modeSens.aPlank.size(), b.modeSens.aPlank.size()) << w;
    ASSERT_EQ(a.modeSens.aJoint.size(), b.modeSens.aJoint.size()) << w;
    for (unsigned i = 0; i < a.modeSens.aPlank.size(); ++i) {
      ExpectSameBits(a.modeSens.aPlank[i].dpos, b.modeSens.aPlank[i].dpos, w);
      ExpectSameBits(a.modeSens.aPlank[i].drot, b.modeSens.aPlank[i].drot, w);
      ExpectSameBits(a.modeSens.aPlank[i].dlen, b.modeSens.aPlank[i].dlen, w);
    }
    for (unsigned j = 0; j < a.modeSens.aJoint.size(); ++j) {
      ExpectSameBits(a.modeSens.aJoint[j], b.modeSens.aJoint[j], w);
    }
  }
}

TEST(LineSearchSuggestions, WorkersGiveTheSerialRecordsAndLines) {
  // 300 candidates of three modes of a two-plank design, one, two or three to a candidate, with
  // steps of both signs. A sample's soundness is a fixed function of its t and direction, with
  // runs of every length, and some samples write a line to the library's message stream, as a
  // failing pivot does; the serial search writes it where it happens.
  const std::vector<std::pair<unsigned, unsigned>> aPlankMode = {{0, MODE_MOVE_X}, {1, MODE_ROT_Z}, {1, MODE_LEN_X}};
  std::vector<CDesignSensitivity> aModeSens(3);
  for (unsigned m = 0; m < 3; ++m) aModeSens[m].Initialize(2, 1);
  aModeSens[0].aPlank[0].dpos = CVector3D(1, 0, 0);
  aModeSens[1].aPlank[1].drot = CVector3D(0, 0, 0.5);
  aModeSens[2].aPlank[1].dlen = CVector3D(0.25, 0, 0);
  aModeSens[2].aJoint[0] = CVector3D(0.125, 0, 0);
  std::set<CRayCollide> cand;
  for (int k = 0; k < 300; ++k) {
    const double t = (k % 2 == 0 ? 1 : -1) * (0.003 * k + 0.01);
    const int n = 1 + k % 3;
    CRayCollide c{t, {0.5 + 0.01 * k, -0.25, 0.75}, {k % 3, -1, -1}};
    if (n >= 2) c.ialive[1] = (k + 1) % 3;
    if (n == 3) c.ialive[2] = (k + 2) % 3;
    cand.insert(c);
  }
  ASSERT_EQ(cand.size(), 300u);
  const auto is_sound = [](double t, const CDesignSensitivity& ds) {
    const double v = 3.0 * ds.aPlank[0].dpos.x + 5.0 * ds.aPlank[1].drot.z + 11.0 * ds.aPlank[1].dlen.x;
    const double u = 7.0 * t + v;
    if (std::fmod(std::fabs(u), 1.7) < 0.05) {
      MatVec::MessageStream() << "frac false" << static_cast<int>(u) << std::endl;
    }
    // About a quarter of the directions have no sound sample at all.
    if (std::fmod(std::fabs(100.0 * v), 4.0) < 1.0) return false;
    return std::sin(u) + 0.3 * std::sin(13.0 * u) > -0.2;
  };
  const CLineSearchRules* const aRules[] = {&kLineSearch_TopplingStable, &kLineSearch_JointDurable};
  for (const CLineSearchRules* rules : aRules) {
    const std::string name = rules == &kLineSearch_TopplingStable ? "toppling" : "durable";
    testing::internal::CaptureStdout();
    std::vector<CDesModeBound> serial;
    LineSearchSuggestions(serial, cand, aPlankMode, aModeSens, 2, 1, *rules, is_sound, 1);
    const std::vector<std::string> serial_lines = Lines(testing::internal::GetCapturedStdout());
    // The case is worth its name: records, failures and library lines all occur.
    ASSERT_FALSE(serial.empty()) << name;
    unsigned nfailure = 0, nmessage = 0;
    for (const std::string& l : serial_lines) {
      if (StartsWith(l, "there is no stable region ")) ++nfailure;
      if (StartsWith(l, "frac false")) ++nmessage;
    }
    EXPECT_GT(nmessage, 2u) << name;
    if (rules == &kLineSearch_TopplingStable) {
      EXPECT_GT(nfailure, 10u);
      EXPECT_GT(serial.size(), 10u);
    } else {
      EXPECT_EQ(serial.size(), 8u);
    }
    for (const unsigned nworker : {2u, 3u, 8u}) {
      const std::string what = name + ", " + std::to_string(nworker) + " workers";
      testing::internal::CaptureStdout();
      std::vector<CDesModeBound> spread(1);
      LineSearchSuggestions(spread, cand, aPlankMode, aModeSens, 2, 1, *rules, is_sound, nworker);
      EXPECT_EQ(Lines(testing::internal::GetCapturedStdout()), serial_lines) << what;
      ExpectSameRecords(serial, spread, what);
    }
  }
}

TEST(GetSuggestionModes_TopplingStable, WorkersGiveTheSerialSearch) {
  // The toppling table has 28 candidates, 18 of them without a sound sample; the toppling shelf
  // unit of 10 planks has 43 alive modes.
  for (const CJointedRigidBody& design : {fixtures::MakeTopplingTable(), fixtures::MakeTopplingShelfUnit(10, 6, 600)}) {
    const std::string size = std::to_string(design.aRI.size()) + " planks";
    CJointedRigidBody serial_jrb = design;
    testing::internal::CaptureStdout();
    std::vector<CDesModeBound> serial;
    GetSuggestionModes_TopplingStable(serial, serial_jrb.aRI, serial_jrb.aRD, serial_jrb.aFix, serial_jrb.aJFixForce,
                                      serial_jrb.aFixDir, serial_jrb.aNailJoint, serial_jrb.aExtForce,
                                      serial_jrb.gravity, serial_jrb.contact_prop, serial_jrb.aFP, 1);
    const std::vector<std::string> serial_lines = Lines(testing::internal::GetCapturedStdout());
    ASSERT_GE(serial.size(), 2u) << size;
    ASSERT_GT(serial_lines.size(), 1 + fixtures::AliveModes(Solved(design)).aPlankMode.size()) << size;
    for (const unsigned nworker : {4u, SuggestionWorkerCount()}) {
      const std::string what = size + ", " + std::to_string(nworker) + " workers";
      CJointedRigidBody jrb = design;
      testing::internal::CaptureStdout();
      std::vector<CDesModeBound> spread;
      GetSuggestionModes_TopplingStable(spread, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir,
                                        jrb.aNailJoint, jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP,
                                        nworker);
      EXPECT_EQ(Lines(testing::internal::GetCapturedStdout()), serial_lines) << what;
      ExpectSameRecords(serial, spread, what);
    }
  }
}

}  // namespace
