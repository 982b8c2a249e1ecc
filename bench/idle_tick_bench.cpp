// Cost of one idle tick of the application (the structural status, then a static solve from the
// state the previous tick solved) on each shipped design and on shelf units of 20 and 50 planks,
// and the pacer that keeps the idle loop to one tick per 1/60 s slot. The tool redraws once per
// tick; slot_percent is the part of a slot the tick takes before its frame is drawn.
#include <benchmark/benchmark.h>

#include <chrono>
#include <iostream>
#include <sstream>
#include <vector>

#include "app/app_state.h"
#include "app/demo_problems.h"
#include "app/idle_pacer.h"
#include "app/shipped_designs.h"
#include "app/start_up.h"
#include "ostrel/matrix3d.h"

namespace {

using Com::CMatrix3;
using Com::CVector3D;

// A wall unit of n planks: n/5 bays side by side, each 0.5 m wide between upright sides 1 m tall
// and 0.3 m deep, the remaining planks as boards handed round the bays, a 20 N weight on each
// board; settled and refitted like every design the tool ships.
CJointedRigidBody MakeShelfUnit(unsigned n) {
  const CMatrix3 upright = CMatrix3::FromColumns(CVector3D(0, 1, 0), CVector3D(0, 0, 1), CVector3D(1, 0, 0));
  const CMatrix3 flat = CMatrix3::FromColumns(CVector3D(1, 0, 0), CVector3D(0, 0, -1), CVector3D(0, 1, 0));
  const double width = 0.5, height = 1.0, depth = 0.3;
  const unsigned nbay = n / 5 > 0 ? n / 5 : 1;
  CJointedRigidBody jrb;
  jrb.SetDefaultModelParameters();
  const double t = jrb.thickness;
  for (unsigned i = 0; i <= nbay; ++i) {
    jrb.AddRigidBody_Box(height, depth, t, jrb.rho, CVector3D(i * width, 0.5 * height, 0), upright);
  }
  const unsigned nboard = n - (nbay + 1);
  for (unsigned b = 0; b < nbay; ++b) {
    const unsigned nlevel = nboard / nbay + (b < nboard % nbay ? 1 : 0);
    for (unsigned k = 0; k < nlevel; ++k) {
      const double y = height * (k + 1) / (nlevel + 1);
      const unsigned board = jrb.AddRigidBody_BoxConnect(width - t, depth, t, jrb.rho,
                                                         CVector3D((b + 0.5) * width, y, 0), flat, b, 4, b + 1, 5);
      jrb.AddExternalForce(board, CVector3D(0, 0, 0), CVector3D(0, -20, 0));
    }
  }
  SettleDesign(jrb);
  return jrb;
}

// Times IdleTick on the design, solved once beforehand as the previous tick would have.
void RunTick(benchmark::State& state, const CJointedRigidBody& design) {
  jrb = design;
  ind_picked_obj = 0;
  imode_system = SYSTEM_EDIT;
  imode_userstudy = FEEDBACK_FULL;
  is_animation = true;
  const CStaticSolveResult first = SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce,
                                                          jrb.gravity, jrb.contact_prop, jrb.aFP);
  const std::chrono::steady_clock::time_point begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    IdleTick();
    benchmark::DoNotOptimize(jrb.aRD.data());
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - begin;
  state.counters["planks"] = static_cast<double>(jrb.aRI.size());
  state.counters["joints"] = static_cast<double>(jrb.aFix.size());
  state.counters["status"] = istat_struc;
  state.counters["first_solve_converged"] = first.is_converged ? 1 : 0;
  state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  const double slot_seconds = std::chrono::duration<double>(kIdleTickPeriod).count();
  state.counters["slot_percent"] = 100 * spent.count() / (static_cast<double>(state.iterations()) * slot_seconds);
}

// Design builders print what they settle; the benchmark's own output stays readable.
template <class F>
CJointedRigidBody Quietly(F make) {
  std::ostringstream sink;
  std::streambuf* out = std::cout.rdbuf(sink.rdbuf());
  CJointedRigidBody design = make();
  std::cout.rdbuf(out);
  return design;
}

void BM_IdleTick_Shipped(benchmark::State& state) {
  const CShippedDesign& d = ShippedDesigns()[state.range(0)];
  state.SetLabel(d.file_name);
  RunTick(state, Quietly(d.make));
}

void BM_IdleTick_ShelfUnit(benchmark::State& state) {
  const unsigned n = static_cast<unsigned>(state.range(0));
  RunTick(state, Quietly([n] { return MakeShelfUnit(n); }));
}

// The paced loop with no work: 60 waits a second of real time at next to no CPU time each, since
// the pacer sleeps until the slot instead of spinning. The first wait, which takes the first slot
// at once, is not timed.
void BM_IdlePacer_Wait(benchmark::State& state) {
  CIdlePacer pacer;
  pacer.Wait();
  for (auto _ : state) pacer.Wait();
  state.counters["ticks_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_IdleTick_Shipped)->DenseRange(0, kNumShippedDesigns - 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleTick_ShelfUnit)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdlePacer_Wait)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
