// Cost of the valid-range scan of one design mode, as a handle press runs it: up to 61 copies of
// the design moved, repaired and solved from rest.
#include <benchmark/benchmark.h>

#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "furniture/furniture.h"
#include "guidance/edit_mode.h"
#include "guidance/nail_bound_furniture.h"

namespace {

// Counts the sound-structure tests of one scan.
unsigned CountTests(const CJointedRigidBody& jrb, const CDesignSensitivity& ds) {
  unsigned n = 0;
  double min = -1, max = 1;
  FindRangeSoundStructure_Scan(min, max, [&](double t) {
    ++n;
    return IsSoundStructure(t, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop, jrb.aFP,
                            jrb.aExtForce, jrb.aNailJoint, true);
  });
  return n;
}

void RunScan(benchmark::State& state, const CJointedRigidBody& jrb, const CDesignSensitivity& ds) {
  double min = 0, max = 0;
  for (auto _ : state) {
    min = -1;
    max = 1;
    FindRangeSoundStructure_Bisec(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop,
                                  jrb.aFP, jrb.aExtForce, jrb.aNailJoint);
    benchmark::DoNotOptimize(min);
  }
  state.counters["planks"] = static_cast<double>(jrb.aRI.size());
  state.counters["joints"] = static_cast<double>(jrb.aFix.size());
  state.counters["tests"] = CountTests(jrb, ds);
  state.counters["tmin"] = min;
  state.counters["tmax"] = max;
}

// The worst sound case: a mode that changes nothing is sound at all 61 samples.
void BM_Scan_AllSamplesSound(benchmark::State& state) {
  const CJointedRigidBody jrb = fixtures::MakeShelfUnit(static_cast<unsigned>(state.range(0)));
  CDesignSensitivity ds;
  ds.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
  RunScan(state, jrb, ds);
}

// A typical press: raising the first board of the first bay.
void BM_Scan_RaiseBoard(benchmark::State& state) {
  const CJointedRigidBody jrb = fixtures::MakeShelfUnit(static_cast<unsigned>(state.range(0)));
  const unsigned nbay = static_cast<unsigned>(state.range(0)) / 5;
  const unsigned iboard = nbay + 1;
  CDesignSensitivity ds;
  GetDesignSensitivity(ds, jrb.aRI, jrb.aFix, jrb.aFixDir, iboard, MODE_MOVE_Z, GetContactSideMask(jrb.aFP[iboard]),
                       jrb.contact_prop);
  RunScan(state, jrb, ds);
}

// A side of the first bay turned about its foot: the joints of every board on it follow.
void BM_Scan_TurnSide(benchmark::State& state) {
  const CJointedRigidBody jrb = fixtures::MakeShelfUnit(static_cast<unsigned>(state.range(0)));
  CDesignSensitivity ds;
  GetDesignSensitivity(ds, jrb.aRI, jrb.aFix, jrb.aFixDir, 0, MODE_ROT_Y, GetContactSideMask(jrb.aFP[0]),
                       jrb.contact_prop);
  RunScan(state, jrb, ds);
}

}  // namespace

BENCHMARK(BM_Scan_AllSamplesSound)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_RaiseBoard)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scan_TurnSide)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
