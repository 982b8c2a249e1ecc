// The idle tick at each feedback level and in optimisation mode, without a window.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "app/app_state.h"
#include "app/shipped_designs.h"
#include "app/start_up.h"
#include "fixtures/furniture_fixtures.h"
#include "guidance/nail_bound_furniture.h"
#include "mechanics/jointed_rigidbody_contact.h"

namespace {

// The idle tick works on the application's globals: each test starts from the start values.
class IdleTickTest : public testing::Test {
protected:
  void SetUp() override {
    imode_system = SYSTEM_EDIT;
    imode_userstudy = FEEDBACK_FULL;
    is_animation = true;
    ind_picked_obj = -1;
    rigid_edit_mode = 0;
    istat_struc = STATUS_SOUND;
  }
  void TearDown() override { jrb = CJointedRigidBody(); }
};

CJointedRigidBody Solved(CJointedRigidBody design) {
  SolveStaticEquilibrium(design.aRI, design.aRD, design.aFix, design.aJFixForce, design.aExtForce, design.gravity,
                         design.contact_prop, design.aFP);
  return design;
}

// The small shelf solved under its weight (sound). Built at rest its feet lie on the floor only to
// rounding, and the status may read them as lifted until a solve presses them in.
CJointedRigidBody SolvedShelf() { return Solved(fixtures::MakeSmallShelf()); }

// The solved shelf with its weight raised to load, newtons downwards; not solved again.
CJointedRigidBody Loaded(CJointedRigidBody design, double load) {
  design.aExtForce[0].force.y = -load;
  return design;
}

CJointedRigidBody Stepped(CJointedRigidBody design) {
  double r0 = 0, r1 = 0;
  StepTime_BackwardEular_JointedRigidBodyContactSystem(0.02, design.aRI, design.aRD, design.aFix, design.aJFixForce,
                                                       design.aExtForce, design.gravity, design.contact_prop,
                                                       design.mu_s, design.mu_k, design.aFP, r0, r1);
  return design;
}

// Weight (N) that overloads the board's joints.
constexpr double kOverload = 3000;

enum class Expect { kUnchanged, kSolved, kStepped };

struct CLevelCase {
  int level;
  bool is_animation;
  Expect expect;
};

}  // namespace

// Level 0 and a stopped animation leave the state; levels 1-4 solve the statics from the current
// state, level 5 takes one backward-Euler step of 0.02 s instead.
TEST_F(IdleTickTest, SolveOrStepByFeedbackLevel) {
  const CLevelCase cases[] = {
      {FEEDBACK_NONE, true, Expect::kUnchanged},    {FEEDBACK_STATUS, true, Expect::kSolved},
      {FEEDBACK_SUGGEST, true, Expect::kSolved},    {3, true, Expect::kSolved},
      {FEEDBACK_FULL, true, Expect::kSolved},       {FEEDBACK_DYNAMIC, true, Expect::kStepped},
      {FEEDBACK_FULL, false, Expect::kUnchanged},   {FEEDBACK_DYNAMIC, false, Expect::kUnchanged},
  };
  const CJointedRigidBody start = Loaded(SolvedShelf(), 40);
  for (const CLevelCase& c : cases) {
    SCOPED_TRACE("level " + std::to_string(c.level) + (c.is_animation ? "" : ", animation off"));
    jrb = start;
    imode_userstudy = c.level;
    is_animation = c.is_animation;
    istat_struc = -1;
    IdleTick();
    const CJointedRigidBody expected =
        c.expect == Expect::kSolved ? Solved(start) : (c.expect == Expect::kStepped ? Stepped(start) : start);
    EXPECT_EQ(fixtures::DiffModels(jrb, expected, 0), "");
    EXPECT_EQ(istat_struc, STATUS_SOUND);  // computed on every tick, animation or not
  }
}

// The status is taken before the tick's solve: it describes the state the previous tick solved.
TEST_F(IdleTickTest, StatusLagsOneTickBehindTheSolve) {
  jrb = Loaded(SolvedShelf(), kOverload);
  IdleTick();
  EXPECT_EQ(istat_struc, STATUS_SOUND);  // the joint forces still hold the lighter weight
  IdleTick();
  EXPECT_EQ(istat_struc, STATUS_JOINT_OVERLOAD);
}

// The status reads the picked plank: a joint of plank 0 that left its planks shows first.
TEST_F(IdleTickTest, StatusOfThePickedPlank) {
  jrb = SolvedShelf();
  jrb.aRI[2].pos.y += 1;  // the board leaves both sides
  ind_picked_obj = 2;
  IdleTick();
  EXPECT_EQ(istat_struc, STATUS_JOINT_OUTSIDE);
  ind_picked_obj = -1;
  IdleTick();
  EXPECT_NE(istat_struc, STATUS_JOINT_OUTSIDE);
}

// Optimisation mode: 20 descent steps a tick; the mode ends once every joint holds.
TEST_F(IdleTickTest, OptimisationEndsOnceEveryJointHolds) {
  jrb = SolvedShelf();
  const CJointedRigidBody before = jrb;
  imode_system = SYSTEM_OPTIMIZE;
  rigid_edit_mode = 5;
  IdleTick();
  EXPECT_EQ(imode_system, SYSTEM_EDIT);
  EXPECT_EQ(rigid_edit_mode, HANDLE_NONE);
  EXPECT_NE(fixtures::DiffModels(jrb, before, 0), "");  // the steps moved the design
}

TEST_F(IdleTickTest, OptimisationWithoutJointsEndsAtOnce) {
  jrb = fixtures::MakeSmallShelf();
  jrb.DeleteRigidBody(2);
  ASSERT_TRUE(jrb.aFix.empty());
  imode_system = SYSTEM_OPTIMIZE;
  IdleTick();
  EXPECT_EQ(imode_system, SYSTEM_EDIT);
  EXPECT_EQ(rigid_edit_mode, HANDLE_NONE);
}

// The shipped bookcase whose bracket is overloaded: the descent goes on while the bracket's joint
// is overloaded and ends, the design sound, once it holds.
TEST_F(IdleTickTest, OptimisationGoesOnUntilTheOverloadedJointHolds) {
  testing::internal::CaptureStdout();
  jrb = ShippedDesigns()[4].make();
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(GetStatus(jrb), STATUS_JOINT_OVERLOAD);
  imode_system = SYSTEM_OPTIMIZE;
  rigid_edit_mode = 5;
  IdleTick();
  EXPECT_EQ(imode_system, SYSTEM_OPTIMIZE);
  EXPECT_EQ(rigid_edit_mode, 5);
  EXPECT_EQ(istat_struc, STATUS_JOINT_OVERLOAD);
  int nticks = 1;
  while (imode_system == SYSTEM_OPTIMIZE && nticks < 10) {
    IdleTick();
    ++nticks;
  }
  EXPECT_EQ(imode_system, SYSTEM_EDIT);
  EXPECT_EQ(rigid_edit_mode, HANDLE_NONE);
  IdleTick();
  EXPECT_EQ(istat_struc, STATUS_SOUND);
}

// A design whose equilibrium cannot be solved, or whose step would take it apart, cannot be
// optimised: the mode ends and says why, instead of retrying on every tick.
TEST_F(IdleTickTest, OptimisationStopsWhenAStepFails) {
  const struct {
    const char* name;
    CJointedRigidBody (*make)();
    const char* said;
  } cases[] = {
      {"no equilibrium",
       [] {
         CJointedRigidBody shelf = fixtures::MakeSmallShelf();
         shelf.aExtForce[0].force.y = std::numeric_limits<double>::quiet_NaN();
         return shelf;
       },
       "optimisation stopped: the design's equilibrium cannot be solved\n"},
      {"thrown apart", fixtures::MakeHeavyBench, "optimisation stopped: joint 1 would leave its planks\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    jrb = c.make();
    imode_system = SYSTEM_OPTIMIZE;
    rigid_edit_mode = 5;
    testing::internal::CaptureStdout();
    IdleTick();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.said), std::string::npos) << out;
    EXPECT_EQ(imode_system, SYSTEM_EDIT);
    EXPECT_EQ(rigid_edit_mode, HANDLE_NONE);
    for (unsigned ifix = 0; ifix < jrb.aFix.size(); ++ifix) {
      EXPECT_TRUE(CheckJointInside(ifix, jrb.aRI, jrb.aFix, jrb.aFixDir)) << ifix;
    }
  }
}
