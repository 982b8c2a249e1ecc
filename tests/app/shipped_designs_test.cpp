// The design files written beside the program: they hold the designs the builders make, and each
// shows the status the tool is meant to show with it.
#include "app/shipped_designs.h"

#include <gtest/gtest.h>

#include <string>

#include "fixtures/furniture_fixtures.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

namespace {

struct CShippedCase {
  const char* file;
  int status;  // with plank 0 picked, as after start-up
  unsigned nplank, njoint;
};

const CShippedCase kShipped[] = {
    {"example0.dat", STATUS_SOUND, 5, 6},         {"example1.dat", STATUS_SOUND, 3, 2},
    {"example2.dat", STATUS_SOUND, 6, 5},         {"example3.dat", STATUS_TOPPLING, 5, 4},
    {"shelf2.dat", STATUS_JOINT_OVERLOAD, 8, 11},
};

CJointedRigidBody Load(const std::string& file) {
  CJointedRigidBody jrb;
  testing::internal::CaptureStdout();
  EXPECT_TRUE(jrb.loadFile(std::string(APP_DATA_DIR) + "/" + file));
  testing::internal::GetCapturedStdout();
  return jrb;
}

unsigned CountFlaggedCorners(const CJointedRigidBody& jrb) {
  unsigned n = 0;
  for (const CContactPoints_RigidBody3D& fp : jrb.aFP) {
    for (const CFrictionPoint& cp : fp.aCP) n += cp.contact ? 1 : 0;
  }
  return n;
}

}  // namespace

TEST(ShippedDesigns, TableListsEveryFileInOrder) {
  ASSERT_EQ(kNumShippedDesigns, sizeof(kShipped) / sizeof(kShipped[0]));
  for (unsigned i = 0; i < kNumShippedDesigns; ++i) EXPECT_STREQ(ShippedDesigns()[i].file_name, kShipped[i].file);
}

// The build wrote what the builders make now (to the six decimals the file keeps).
TEST(ShippedDesigns, FileHoldsTheBuiltDesign) {
  for (unsigned i = 0; i < kNumShippedDesigns; ++i) {
    SCOPED_TRACE(kShipped[i].file);
    const CJointedRigidBody loaded = Load(kShipped[i].file);
    testing::internal::CaptureStdout();
    const CJointedRigidBody built = ShippedDesigns()[i].make();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(loaded.aRI.size(), kShipped[i].nplank);
    EXPECT_EQ(loaded.aFix.size(), kShipped[i].njoint);
    EXPECT_EQ(fixtures::DiffModels(loaded, built, 5e-7), "");
  }
}

// Opened in the tool, each design shows its status from the first tick on: the file holds the
// solved equilibrium, and the idle loop's solves keep it.
TEST(ShippedDesigns, StatusStaysThroughTheIdleSolves) {
  for (const CShippedCase& c : kShipped) {
    SCOPED_TRACE(c.file);
    CJointedRigidBody jrb = Load(c.file);
    EXPECT_GE(CountFlaggedCorners(jrb), 3u);
    EXPECT_EQ(GetStatus(jrb, 0), c.status);
    const CJointedRigidBody loaded = jrb;
    for (int tick = 0; tick < 3; ++tick) {
      const CStaticSolveResult res = SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce,
                                                            jrb.gravity, jrb.contact_prop, jrb.aFP);
      EXPECT_TRUE(res.is_converged);
      EXPECT_EQ(GetStatus(jrb, 0), c.status);
    }
    // The solves only take up the file's rounding.
    for (unsigned irb = 0; irb < jrb.aRD.size(); ++irb) {
      EXPECT_LT((jrb.aRD[irb].disp - loaded.aRD[irb].disp).Length(), 1e-5) << "plank " << irb;
    }
  }
}

// Every joint of the sound designs has nails, and the overloaded design's overload is one joint's.
TEST(ShippedDesigns, NailsHoldTheSoundDesigns) {
  for (const CShippedCase& c : kShipped) {
    SCOPED_TRACE(c.file);
    const CJointedRigidBody jrb = Load(c.file);
    unsigned noverloaded = 0;
    for (unsigned ifix = 0; ifix < jrb.aFix.size(); ++ifix) {
      EXPECT_FALSE(jrb.aNailJoint[ifix].aPosHead.empty());
      double shear = 0, pull = 0;
      DisplayJointCapacity(ifix, shear, pull, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aNailJoint);
      if (!IsWithinCapacity(shear, pull)) ++noverloaded;
    }
    if (c.status == STATUS_SOUND) {
      EXPECT_EQ(noverloaded, 0u);
    }
    if (c.status == STATUS_JOINT_OVERLOAD) {
      EXPECT_EQ(noverloaded, 1u);
    }
  }
}
