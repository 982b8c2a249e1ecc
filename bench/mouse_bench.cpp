// Cost of the edit-mode mouse on shelf units of 10 and 30 planks: a press on a handle (the pick,
// the undo snapshot, the equilibrium rates of the mode and its valid range, up to 61 solves) and
// one drag step (the design moved along the mode, the state to first order, the repairs and the
// alternatives of the picked plank; for an adopted mode the solve from rest instead).
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

#include "app/app_state.h"
#include "app/mouse.h"
#include "fixtures/app_fixtures.h"
#include "fixtures/furniture_fixtures.h"
#include "guidance/edit_mode.h"
#include "mechanics/jointed_rigidbody_contact.h"

namespace {

using Com::CVector3D;

// The messages of the picks and drags go nowhere while timing.
class CQuietOutput {
public:
  CQuietOutput() : old_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~CQuietOutput() { std::cout.rdbuf(old_); }
  CQuietOutput(const CQuietOutput&) = delete;
  CQuietOutput& operator=(const CQuietOutput&) = delete;

private:
  std::ostringstream sink_;
  std::streambuf* old_;
};

// The shelf unit of nplank planks solved, the Design camera looking at its first board (whose
// index it returns) from above the front left, as a user zooms in on the plank to edit.
unsigned SetUpShelf(unsigned nplank) {
  fixtures::ResetAppState();
  jrb = fixtures::MakeShelfUnit(nplank);
  SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop,
                         jrb.aFP);
  const unsigned iboard = nplank / 5 + 1;
  const CVector3D c = jrb.aRI[iboard].pos;
  fixtures::AimCamera(camera_des, 0.3, 0.4, Com::CBoundingBox3D(c.x - 0.4, c.x + 0.4, c.y - 0.4, c.y + 0.4, -0.4, 0.4));
  desModeBound.iplank0 = -1;
  return iboard;
}

void Select(unsigned iboard) {
  ind_picked_obj = static_cast<int>(iboard);
  rigid_edit_mode = HANDLE_SET_MOVE;
  desModeBound.iplank0 = -1;
}

// Cursor over the tip of the board's arrow that moves it up.
void UpTip(unsigned iboard, double& x, double& y) {
  fixtures::ScreenOf(camera_des, GetMoveHandleTip(jrb.aRI[iboard], 5), x, y);
}

void BM_HandlePress(benchmark::State& state) {
  const CQuietOutput quiet;
  const unsigned iboard = SetUpShelf(static_cast<unsigned>(state.range(0)));
  double x = 0, y = 0;
  UpTip(iboard, x, y);
  for (auto _ : state) {
    Select(iboard);
    EditModePress(x, y);
  }
  if (rigid_edit_mode != MODE_MOVE_Z) state.SkipWithError("the press did not hit the board's up arrow");
  state.counters["planks"] = static_cast<double>(jrb.aRI.size());
  state.counters["joints"] = static_cast<double>(jrb.aFix.size());
  state.counters["tmin"] = desModeBound.tmin;
  state.counters["tmax"] = desModeBound.tmax;
}

// Drag events between the cursors (x, y) and (x1, y1), one per iteration, starting towards (x1, y1)
// when is_up; the cursor starts where the last event left it.
void DragBackAndForth(benchmark::State& state, double x, double y, double x1, double y1, bool is_up) {
  for (auto _ : state) {
    EditModeDrag(is_up ? x1 : x, is_up ? y1 : y);
    mov_begin_x = is_up ? x1 : x;
    mov_begin_y = is_up ? y1 : y;
    is_up = !is_up;
  }
}

// One motion event while the board's up arrow is held, back and forth by a millimetre.
void BM_DragStep(benchmark::State& state) {
  const CQuietOutput quiet;
  const unsigned iboard = SetUpShelf(static_cast<unsigned>(state.range(0)));
  double x = 0, y = 0;
  UpTip(iboard, x, y);
  Select(iboard);
  EditModePress(x, y);
  if (rigid_edit_mode != MODE_MOVE_Z) state.SkipWithError("the press did not hit the board's up arrow");
  double x1 = 0, y1 = 0;
  fixtures::ScreenOf(camera_des, GetMoveHandleTip(jrb.aRI[iboard], 5) + CVector3D(0, 0.001, 0), x1, y1);
  mov_begin_x = x;
  mov_begin_y = y;
  DragBackAndForth(state, x, y, x1, y1, true);
  state.counters["planks"] = static_cast<double>(jrb.aRI.size());
  state.counters["alternatives"] = static_cast<double>(aSggJRB.size());
}

// One motion event while an adopted mode moving the board up is dragged through its re-picked
// slot, back and forth by a millimetre: the design is solved from rest at every step.
void BM_DragStep_AdoptedMode(benchmark::State& state) {
  const CQuietOutput quiet;
  const unsigned iboard = SetUpShelf(static_cast<unsigned>(state.range(0)));
  GetDesignSensitivity(desModeBound.modeSens, jrb.aRI, jrb.aFix, jrb.aFixDir, iboard, MODE_MOVE_Z,
                       GetContactSideMask(jrb.aFP[iboard]), jrb.contact_prop);
  desModeBound.iplank0 = static_cast<int>(iboard);
  desModeBound.imode0 = MODE_MOVE_Z;
  desModeBound.weight0 = 1;
  desModeBound.iplank1 = -1;
  ind_picked_obj = -1;
  rigid_edit_mode = HANDLE_NONE;
  ipicked_rb = 0;
  double x = 0, y = 0, x1 = 0, y1 = 0;
  UpTip(iboard, x, y);
  fixtures::ScreenOf(camera_des, GetMoveHandleTip(jrb.aRI[iboard], 5) + CVector3D(0, 0.001, 0), x1, y1);
  mov_begin_x = x;
  mov_begin_y = y;
  const double y0 = jrb.aRI[iboard].pos.y;
  EditModeDrag(x1, y1);
  if (!(jrb.aRI[iboard].pos.y > y0)) state.SkipWithError("the drag did not move the board");
  mov_begin_x = x1;
  mov_begin_y = y1;
  DragBackAndForth(state, x, y, x1, y1, false);
  state.counters["planks"] = static_cast<double>(jrb.aRI.size());
}

// The worst drag step: a side lifted off its boards, so that three of its joints are flipped in
// eight copies of the design, each re-solved.
void BM_DragStep_FlippedJoints(benchmark::State& state) {
  const CQuietOutput quiet;
  SetUpShelf(static_cast<unsigned>(state.range(0)));
  jrb.aRI[0].pos.y += 2;
  Select(0);
  for (auto _ : state) EditModeDrag(0.1, 0.1);
  state.counters["planks"] = static_cast<double>(jrb.aRI.size());
  state.counters["alternatives"] = static_cast<double>(aSggJRB.size());
}

}  // namespace

BENCHMARK(BM_HandlePress)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStep)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStep_AdoptedMode)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DragStep_FlippedJoints)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
