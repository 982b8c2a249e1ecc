#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/scratch_folder.h"
#include "fixtures/text_lines.h"
#include "furniture/joint_connectivity.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"
#include "guidance/optimize_furniture.h"

using Com::CVector3D;

namespace {

using fixtures::Lines;

bool MakeForceSpace(CForceSpace& fs, CJointedRigidBody& j) {
  return GetForceSpace(fs, j.aRI, j.aRD, j.aFix, j.aJFixForce, j.aFixDir, j.aNailJoint, j.aExtForce, j.gravity,
                       j.contact_prop, j.aFP);
}

bool PrintOut(CJointedRigidBody& j) {
  return PrintOutForceSpace(j.aRI, j.aRD, j.aFix, j.aJFixForce, j.aFixDir, j.aNailJoint, j.aExtForce, j.gravity,
                            j.contact_prop, j.aFP);
}

// Samples at ±0.015 and ±0.03 of a block against their predictions: the largest error over the
// re-solved columns (first half of each row) at each |t|, both sides pooled.
struct CPredictionError {
  double at_h = 0, at_2h = 0;
  bool has_both = false;
};

CPredictionError PredictionError(const CForceSpaceBlock& b, bool is_depth) {
  CPredictionError e;
  bool h = false, h2 = false;
  for (unsigned i = 0; i < b.aT.size(); ++i) {
    const std::vector<double>& row = is_depth ? b.aDepth[i] : b.aMoment[i];
    const unsigned n = static_cast<unsigned>(row.size() / 2);
    double err = 0;
    for (unsigned k = 0; k < n; ++k) err = std::max(err, std::fabs(row[k] - row[n + k]));
    const double t = std::fabs(b.aT[i]);
    if (std::fabs(t - 0.015) < 1e-12) {
      e.at_h = std::max(e.at_h, err);
      h = true;
    } else if (std::fabs(t - 0.03) < 1e-12) {
      e.at_2h = std::max(e.at_2h, err);
      h2 = true;
    }
  }
  e.has_both = h && h2;
  return e;
}

// The predicted columns follow the re-solved ones to second order: the error grows fourfold from
// t = 0.015 to t = 0.03 (twofold would be a wrong rate). Errors below 10 nm and 1e-7 N·m are left
// out: there the repair of the moved design (joints recentred, nails re-placed) differs from the
// mode's own rates by a first-order term of that size.
TEST(ForceSpace, PredictedColumnsMatchReSolvedValuesToSecondOrder) {
  struct Case {
    const char* name;
    CJointedRigidBody design;
  } cases[] = {{"shelf", fixtures::MakeSmallShelf()}, {"table", fixtures::MakeSmallTable()},
               {"bench", fixtures::MakeSmallBench()}};
  for (Case& c : cases) {
    CForceSpace fs;
    ASSERT_TRUE(MakeForceSpace(fs, c.design)) << c.name;
    unsigned checked = 0;
    for (const CForceSpaceBlock& b : fs.aBlock) {
      SCOPED_TRACE(std::string(c.name) + " plank " + std::to_string(b.irb) + " mode " + std::to_string(b.imode));
      for (bool is_depth : {false, true}) {
        const CPredictionError e = PredictionError(b, is_depth);
        if (!e.has_both) continue;
        if (e.at_h < (is_depth ? 1e-8 : 1e-7)) continue;
        EXPECT_GT(e.at_2h / e.at_h, 3.0) << is_depth;
        EXPECT_LT(e.at_2h / e.at_h, 5.0) << is_depth;
        ++checked;
      }
    }
    EXPECT_GT(checked, 5u) << c.name;
  }
}

// The rates behind the predicted columns are the derivatives of the equilibrium moved along the
// mode (without the repair of the sampled designs), the hinge axis turning with its plank: on a
// back panel held at an end and at an edge, its turn about the end moves the hinge of the edge.
TEST(ForceSpace, RatesAreDerivativesOfTheMovedEquilibrium) {
  struct Case {
    CJointedRigidBody design;
    bool hinge_turns;
  } cases[] = {{fixtures::MakeShelfWithBack(), true}, {fixtures::MakeSmallTable(), false}};
  for (Case& c : cases) {
    CJointedRigidBody& j = c.design;
    CForceSpace fs;
    ASSERT_TRUE(MakeForceSpace(fs, j));
    std::vector<std::pair<unsigned, unsigned>> aPlankMode;
    std::vector<CDesignSensitivity> aModeSens;
    GetAliveModes(aPlankMode, aModeSens, j.aRI, j.aFix, j.aFixDir, j.aFP, j.contact_prop, false);
    ASSERT_EQ(aModeSens.size(), fs.aBlock.size());
    const unsigned nFix = static_cast<unsigned>(j.aFix.size()), nCP = fs.nCP;
    // Hinge moments and active-corner depths of j moved by t along mode m and re-solved.
    auto moved = [&](unsigned m, double t, std::vector<double>& aQ, std::vector<double>& aD) {
      CJointedRigidBody k = j;
      MoveInitialDesignAnchor(aModeSens[m], t, k.aRI, k.aFix, k.aFP);
      ASSERT_TRUE(SolveStaticEquilibrium(k.aRI, k.aRD, k.aFix, k.aJFixForce, k.aExtForce, k.gravity,
                                         k.contact_prop, k.aFP).is_converged);
      aQ.clear();
      aD.clear();
      for (unsigned f = 0; f < nFix; ++f) {
        const double* l = k.aJFixForce[f].lambda;
        aQ.push_back(Com::Dot(CVector3D(l[3], l[4], l[5]), GetJointHingeAxis(k.aRI[k.aFix[f].irb1], k.aFixDir[f].second)));
      }
      for (unsigned irb = 0; irb < k.aRI.size(); ++irb) {
        for (unsigned ic = 0; ic < 4; ++ic) {
          if (!k.aFP[irb].aCP[ic].contact) continue;
          const CCorpel_Ini& ini = k.aRI[irb];
          const CVector3D P = GetCurrentPosition(
              k.aFP[irb].GetPosContactPoint(ic, ini.len[0], ini.len[1], ini.len[2]), ini, k.aRD[irb]);
          aD.push_back(Com::Dot(k.contact_prop.floor_pos - P, k.contact_prop.floor_normal));
        }
      }
    };
    double largest_turn_term = 0;
    for (unsigned m = 0; m < fs.aBlock.size(); ++m) {
      const CForceSpaceBlock& b = fs.aBlock[m];
      SCOPED_TRACE("plank " + std::to_string(b.irb) + " mode " + std::to_string(b.imode));
      // The rates from the predicted columns of the first sample away from t = 0.
      unsigned i0 = 0, i1 = 0;
      for (unsigned i = 0; i < b.aT.size(); ++i) {
        if (b.aT[i] == 0.0) i0 = i;
        if (b.aT[i] != 0.0 && (i1 == 0 || std::fabs(b.aT[i]) < std::fabs(b.aT[i1]))) i1 = i;
      }
      ASSERT_NE(0.0, b.aT[i1]);
      const double h = 1e-4;
      std::vector<double> Qp, Dp, Qm, Dm;
      moved(m, h, Qp, Dp);
      moved(m, -h, Qm, Dm);
      ASSERT_EQ(nCP, Dp.size());
      // The equilibrium rates leave out the second derivatives of the joints' moment conditions:
      // they are good to a few thousandths of the largest rate.
      double largest = 0;
      for (unsigned f = 0; f < nFix; ++f) largest = std::max(largest, std::fabs(Qp[f] - Qm[f]) / (2 * h));
      for (unsigned f = 0; f < nFix; ++f) {
        const double rate = (b.aMoment[i1][nFix + f] - b.aMoment[i0][nFix + f]) / b.aT[i1];
        const double fd = (Qp[f] - Qm[f]) / (2 * h);
        EXPECT_NEAR(fd, rate, 5e-3 * largest + 1e-6) << "joint " << f;
        const CVector3D& omega = aModeSens[m].aPlank[j.aFix[f].irb1].drot;
        const double* l = j.aJFixForce[f].lambda;
        const CVector3D H = GetJointHingeAxis(j.aRI[j.aFix[f].irb1], j.aFixDir[f].second);
        const double turn = std::fabs(Com::Dot(Com::Cross(omega, H), CVector3D(l[3], l[4], l[5])));
        if (turn > 0.1 * largest) largest_turn_term = std::max(largest_turn_term, turn);
      }
      for (unsigned k = 0; k < nCP; ++k) {
        const double rate = (b.aDepth[i1][nCP + k] - b.aDepth[i0][nCP + k]) / b.aT[i1];
        const double fd = (Dp[k] - Dm[k]) / (2 * h);
        EXPECT_NEAR(fd, rate, 1e-4 * std::fabs(fd) + 1e-7) << "corner " << k;
      }
    }
    if (c.hinge_turns) {
      EXPECT_GT(largest_turn_term, 1e-3);
    }
  }
}

// Every block runs from the largest t down through t = 0 twice to the most negative t; the
// re-solve of the unmoved design is the equilibrium solved in place.
TEST(ForceSpace, BlocksOfTheShelf) {
  CJointedRigidBody shelf = fixtures::MakeSmallShelf();
  CForceSpace fs;
  ASSERT_TRUE(MakeForceSpace(fs, shelf));
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, shelf.aRI, shelf.aFix, shelf.aFixDir, shelf.aFP, shelf.contact_prop, false);
  ASSERT_EQ(aPlankMode.size(), fs.aBlock.size());
  EXPECT_EQ(4u, fs.nCP);
  unsigned full = 0;
  for (unsigned m = 0; m < fs.aBlock.size(); ++m) {
    const CForceSpaceBlock& b = fs.aBlock[m];
    SCOPED_TRACE(m);
    EXPECT_EQ(aPlankMode[m], std::make_pair(b.irb, b.imode));
    EXPECT_NE(static_cast<unsigned>(MODE_MOVE_Y), b.imode);
    ASSERT_EQ(b.aT.size(), b.aMoment.size());
    ASSERT_EQ(b.aT.size(), b.aDepth.size());
    ASSERT_GE(b.aT.size(), 2u);
    for (unsigned i = 0; i + 1 < b.aT.size(); ++i) EXPECT_GE(b.aT[i], b.aT[i + 1]);
    for (unsigned i = 0; i < b.aT.size(); ++i) {
      EXPECT_EQ(2 * shelf.aFix.size(), b.aMoment[i].size());
      EXPECT_EQ(2 * fs.nCP, b.aDepth[i].size());
    }
    // The two samples at t = 0.
    const auto zero = std::find(b.aT.begin(), b.aT.end(), 0.0);
    ASSERT_NE(b.aT.end(), zero);
    const unsigned i0 = static_cast<unsigned>(zero - b.aT.begin());
    ASSERT_EQ(0.0, b.aT[i0 + 1]);
    EXPECT_EQ(b.aMoment[i0], b.aMoment[i0 + 1]);
    EXPECT_EQ(b.aDepth[i0], b.aDepth[i0 + 1]);
    for (unsigned k = 0; k < shelf.aFix.size(); ++k) {
      EXPECT_NEAR(b.aMoment[i0][k], b.aMoment[i0][shelf.aFix.size() + k], 1e-9);
    }
    for (unsigned k = 0; k < fs.nCP; ++k) EXPECT_NEAR(b.aDepth[i0][k], b.aDepth[i0][fs.nCP + k], 1e-12);
    if (b.aT.size() == 42) {
      ++full;
      EXPECT_DOUBLE_EQ(0.3, b.aT.front());
      EXPECT_DOUBLE_EQ(-0.3, b.aT.back());
      EXPECT_EQ(21u, i0 + 1);
    }
  }
  EXPECT_GT(full, 3u);
}

// The bound is where the pull-out ratio of the capacity check reaches 1: |Q| − Qmax equals
// (pull − 1) times the joint's pull-out capacity as a moment.
TEST(ForceSpace, BoundIsWhereThePullRatioReachesOne) {
  for (CJointedRigidBody j : {fixtures::MakeSmallShelf(), fixtures::MakeSmallTable(), fixtures::MakeSmallBench()}) {
    j.aExtForce[0].force = 40.0 * j.aExtForce[0].force;  // loads that matter
    CForceSpace fs;
    ASSERT_TRUE(MakeForceSpace(fs, j));
    ASSERT_EQ(j.aFix.size(), fs.aQmax.size());
    for (unsigned ifix = 0; ifix < j.aFix.size(); ++ifix) {
      double shear = 0, pull = 0;
      ASSERT_TRUE(DisplayJointCapacity(ifix, shear, pull, j.aRI, j.aRD, j.aFix, j.aJFixForce, j.aFixDir, j.aNailJoint));
      const CJoint_Fix& jf = j.aFix[ifix];
      const double* l = j.aJFixForce[ifix].lambda;
      const double Q = Com::Dot(CVector3D(l[3], l[4], l[5]), GetJointHingeAxis(j.aRI[jf.irb1], j.aFixDir[ifix].second));
      const CNailJoint& nail = j.aNailJoint[ifix];
      const double capacity = 0.5 * j.aRI[jf.irb1].len[2] * nail.aPosHead.size() *
                              (nail.len_nail - j.aRI[jf.irb0].len[2]) * nail.cap_pull;
      EXPECT_NEAR(std::fabs(Q) - fs.aQmax[ifix], (pull - 1) * capacity, 1e-9 * capacity) << ifix;
    }
  }
}

// A joint between two big faces has no hinge: its columns and bound are 0, the others are kept.
TEST(ForceSpace, FaceToFaceJointHasNoHinge) {
  CJointedRigidBody j = fixtures::MakeSmallShelf();
  CJointedRigidBody with = j;
  with.aFixDir[1].second = 4;
  CForceSpace fs, fs_with;
  ASSERT_TRUE(MakeForceSpace(fs, j));
  testing::internal::CaptureStdout();
  ASSERT_TRUE(MakeForceSpace(fs_with, with));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(0.0, fs_with.aQmax[1]);
  for (const CForceSpaceBlock& b : fs_with.aBlock) {
    for (const std::vector<double>& row : b.aMoment) {
      EXPECT_EQ(0.0, row[1]);
      EXPECT_EQ(0.0, row[3]);
    }
  }
}

// A design without joints has moment rows of width 0; one without planks has no blocks.
TEST(ForceSpace, DesignsWithoutJointsOrPlanks) {
  CJointedRigidBody board = fixtures::MakeBoardOnEdge(0.3);
  CForceSpace fs;
  ASSERT_TRUE(MakeForceSpace(fs, board));
  EXPECT_TRUE(fs.aQmax.empty());
  EXPECT_EQ(2u, fs.nCP);
  ASSERT_FALSE(fs.aBlock.empty());
  for (const CForceSpaceBlock& b : fs.aBlock) {
    ASSERT_FALSE(b.aMoment.empty());
    for (const std::vector<double>& row : b.aMoment) EXPECT_TRUE(row.empty());
  }
  CJointedRigidBody empty;
  empty.SetDefaultModelParameters();
  ASSERT_TRUE(MakeForceSpace(fs, empty));
  EXPECT_TRUE(fs.aBlock.empty());
}

// A design whose equilibrium cannot be solved gives no tables and says so.
TEST(ForceSpace, UnsolvableDesignGivesNoTables) {
  CJointedRigidBody j = fixtures::MakeSmallShelf();
  j.AddExternalForce(2, CVector3D(), CVector3D(std::numeric_limits<double>::quiet_NaN(), 0, 0));
  CForceSpace fs;
  fs.nCP = 7;
  EXPECT_FALSE(MakeForceSpace(fs, j));
  EXPECT_TRUE(fs.aBlock.empty());
  EXPECT_EQ(0u, fs.nCP);
}

// ---------------------------------------------------------------------------------------------
// The two files.

class ForceSpaceFiles : public fixtures::ScratchFolder {
protected:
  // Runs PrintOutForceSpace in the scratch folder; its standard output.
  std::string PrintOutHere(CJointedRigidBody& j, bool& ok) {
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(ScratchPath(""));
    testing::internal::CaptureStdout();
    ok = PrintOut(j);
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::current_path(cwd);
    return out;
  }
};

// Two small blocks, one empty, written against the expected files.
TEST_F(ForceSpaceFiles, FormatMatchesTheGoldenFiles) {
  CForceSpace fs;
  fs.aQmax = {1.0, 2.0};
  fs.nCP = 3;
  CForceSpaceBlock b;
  b.irb = 2;
  b.imode = 4;
  b.aT = {0.015, 0.0};
  b.aMoment = {{0.125, -2.5, 0.126, -2.499}, {0.0, 1234.567891, 0.0, 1234.567891}};
  b.aDepth = {{0.001, 1.25e-4, -3e-5, 1.001e-3, 1.25e-4, -3.1e-5}, {0, 0, 0, 0, 0, 0}};
  fs.aBlock.push_back(b);
  CForceSpaceBlock e;
  e.irb = 0;
  e.imode = 7;
  fs.aBlock.push_back(e);
  testing::internal::CaptureStdout();
  EXPECT_TRUE(WriteForceSpace(fs, ScratchPath("force.in"), ScratchPath("dforce.in")));
  EXPECT_EQ("", testing::internal::GetCapturedStdout());
  EXPECT_EQ(fixtures::ReadText(GUIDANCE_TEST_DATA_DIR "/force_space.force.golden"),
            fixtures::ReadText(ScratchPath("force.in")));
  EXPECT_EQ(fixtures::ReadText(GUIDANCE_TEST_DATA_DIR "/force_space.dforce.golden"),
            fixtures::ReadText(ScratchPath("dforce.in")));
  EXPECT_FALSE(std::filesystem::exists(ScratchPath("force.in.tmp")));
}

// The key's whole run on the shelf: its lines on standard output and the two tables of the
// design as refitted and solved in place.
TEST_F(ForceSpaceFiles, PrintOutWritesBothTablesOfTheDesign) {
  CJointedRigidBody j = fixtures::MakeSmallShelf();
  CJointedRigidBody copy = j;
  CForceSpace fs;
  ASSERT_TRUE(MakeForceSpace(fs, copy));
  bool ok = false;
  const std::vector<std::string> out = Lines(PrintOutHere(j, ok));
  EXPECT_TRUE(ok);
  ASSERT_EQ(4u, out.size());
  std::ostringstream b0;
  b0.copyfmt(std::cout);  // numbers in whatever format standard output is in
  b0 << "bndcap : 0 " << fs.aQmax[0];
  EXPECT_EQ(b0.str(), out[0]);
  EXPECT_EQ("bndcap : 1", out[1].substr(0, 10));
  EXPECT_EQ("depthsize 4", out[2]);
  EXPECT_EQ("print out stat", out[3]);
  EXPECT_EQ("", fixtures::DiffModels(copy, j, 0));
  // The files equal the tables written directly; the depths in units of 0.1 mm.
  WriteForceSpace(fs, ScratchPath("force.ref"), ScratchPath("dforce.ref"));
  EXPECT_EQ(fixtures::ReadText(ScratchPath("force.ref")), fixtures::ReadText(ScratchPath("force.in")));
  EXPECT_EQ(fixtures::ReadText(ScratchPath("dforce.ref")), fixtures::ReadText(ScratchPath("dforce.in")));
  const std::vector<std::string> d = Lines(fixtures::ReadText(ScratchPath("dforce.in")));
  ASSERT_GT(d.size(), 2u);
  EXPECT_EQ("# 0 " + std::to_string(fs.aBlock[0].irb) + " " + std::to_string(fs.aBlock[0].imode), d[0]);
  std::istringstream first(d[1]);
  double depth = 0;
  first >> depth;
  EXPECT_NEAR(1e4 * fs.aBlock[0].aDepth[0][0], depth, 1e-6);
  EXPECT_GT(depth, 0.1);  // a tenth of a millimetre or more into the floor
}

// A table that cannot be written is said and leaves what was there; the refit and solve stay.
TEST_F(ForceSpaceFiles, FailedWritesAreReported) {
  struct Case {
    const char* blocker;  // a folder in the way of this path
    const char* message;
    bool force_written, dforce_written;
  } cases[] = {{"force.in.tmp", "cannot opn file", false, false},
               {"dforce.in.tmp", "cannot opn file", true, false},
               {"force.in/x", "cannot write file force.in", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.blocker);
    std::filesystem::remove_all(ScratchPath("force.in"));
    std::filesystem::remove_all(ScratchPath("dforce.in"));
    std::filesystem::remove_all(ScratchPath("force.in.tmp"));
    std::filesystem::remove_all(ScratchPath("dforce.in.tmp"));
    std::filesystem::create_directories(ScratchPath(c.blocker));
    CJointedRigidBody j = fixtures::MakeSmallShelf();
    CJointedRigidBody refit = j;
    CForceSpace fs;
    ASSERT_TRUE(MakeForceSpace(fs, refit));
    bool ok = true;
    const std::vector<std::string> out = Lines(PrintOutHere(j, ok));
    EXPECT_FALSE(ok);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(c.message, out.back());
    EXPECT_EQ(c.force_written, std::filesystem::is_regular_file(ScratchPath("force.in")));
    EXPECT_EQ(c.dforce_written, std::filesystem::is_regular_file(ScratchPath("dforce.in")));
    EXPECT_EQ("", fixtures::DiffModels(refit, j, 0));
  }
}

TEST_F(ForceSpaceFiles, UnsolvableDesignWritesNothing) {
  CJointedRigidBody j = fixtures::MakeSmallShelf();
  j.AddExternalForce(2, CVector3D(), CVector3D(std::numeric_limits<double>::quiet_NaN(), 0, 0));
  bool ok = true;
  const std::string out = PrintOutHere(j, ok);
  EXPECT_FALSE(ok);
  const std::vector<std::string> lines = Lines(out);  // after what the failing solve says
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("no force tables: the equilibrium or its rates could not be solved", lines.back());
  EXPECT_FALSE(std::filesystem::exists(ScratchPath("force.in")));
}

}  // namespace
