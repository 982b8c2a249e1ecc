// Cost of plank editing as the mouse runs it: one click through the plank pick and a handle set,
// one drag step, and the per-frame rebuild of a mode suggestion in the Suggestion Window, on
// generated shelf units of 10 and 30 planks.
#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>

#include "app/display_layout.h"
#include "fixtures/furniture_fixtures.h"
#include "guidance/edit_furniture.h"
#include "guidance/edit_mode.h"

namespace {

// The pick line towards the viewer through the centre of plank irb, seen from +z.
void LineThrough(const CJointedRigidBody& jrb, unsigned irb, Com::CVector3D& o, Com::CVector3D& d) {
  o = jrb.aRI[irb].pos + Com::CVector3D(0.01, 0.01, 0);
  d = Com::CVector3D(0, 0, 1);
}

// One click from the edit state (imode, the last board picked).
void Click(benchmark::State& state, int imode) {
  const CJointedRigidBody jrb = fixtures::MakeShelfUnit(static_cast<unsigned>(state.range(0)));
  const unsigned irb = static_cast<unsigned>(jrb.aRI.size() - 1);
  Com::CVector3D o, d, hit;
  LineThrough(jrb, irb, o, d);
  std::ostringstream quiet;  // the ring pick reports every sample
  std::streambuf* old = std::cout.rdbuf(quiet.rdbuf());
  CDesignSensitivity ds;
  for (auto _ : state) {
    int mode = imode, plank = static_cast<int>(irb);
    unsigned face = 0;
    PickAPlank_Ini(mode, plank, face, hit, ds, o, d, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP, 1.0, jrb.contact_prop);
    benchmark::DoNotOptimize(mode);
    quiet.str("");
  }
  std::cout.rdbuf(old);
  state.counters["planks"] = static_cast<double>(jrb.aRI.size());
}

void BM_ClickMoveSet(benchmark::State& state) { Click(state, HANDLE_SET_MOVE); }
void BM_ClickRingSet(benchmark::State& state) { Click(state, HANDLE_SET_ROT); }
BENCHMARK(BM_ClickMoveSet)->Arg(10)->Arg(30);
BENCHMARK(BM_ClickRingSet)->Arg(10)->Arg(30);

void BM_DragRing(benchmark::State& state) {
  const CJointedRigidBody jrb = fixtures::MakeShelfUnit(10);
  const Com::CMatrix3 M = Com::CMatrix3::Identity();
  double x = 0.3;
  for (auto _ : state) {
    x += 1e-6;
    benchmark::DoNotOptimize(DragAPlank(3, MODE_ROT_Y, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aFixDir, jrb.aJFixForce, jrb.aFP,
                                        x, 0.2, x + 0.01, 0.25, M, Com::CVector3D(), Com::CVector3D()));
  }
}
BENCHMARK(BM_DragRing);

// A board raised in the middle of its range: copy, move, joints, nails and floor, once a frame.
void BM_DeriveModeSuggestion(benchmark::State& state) {
  const CJointedRigidBody jrb = fixtures::MakeShelfUnit(static_cast<unsigned>(state.range(0)));
  const unsigned irb = static_cast<unsigned>(jrb.aRI.size() - 1);
  CDesModeBound mb;
  GetDesignSensitivity(mb.modeSens, jrb.aRI, jrb.aFix, jrb.aFixDir, irb, MODE_MOVE_Y, GetContactSideMask(jrb.aFP[irb]),
                       jrb.contact_prop);
  CJointedRigidBody sugg;
  for (auto _ : state) benchmark::DoNotOptimize(DeriveModeSuggestion(jrb, mb, 0.02, sugg));
  state.counters["planks"] = static_cast<double>(jrb.aRI.size());
}
BENCHMARK(BM_DeriveModeSuggestion)->Arg(10)->Arg(30);

}  // namespace

BENCHMARK_MAIN();
