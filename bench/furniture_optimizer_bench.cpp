// Cost of the design-parameter routines on generated shelf units: the joint-connectivity
// projection of one step (layout, pattern, complete factorisation and solve every call), one
// projected descent step of the moment energy, and the older toppling scan.
#include <benchmark/benchmark.h>

#include <iostream>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "fixtures/guidance_fixtures.h"
#include "furniture/furniture.h"
#include "guidance/furniture_optimizer.h"
#include "guidance/nail_bound_furniture.h"

namespace {

CJointedRigidBody Unit(benchmark::State& state) {
  CJointedRigidBody jrb = fixtures::MakeShelfUnit(static_cast<unsigned>(state.range(0)));
  state.counters["planks"] = static_cast<double>(jrb.aRI.size());
  state.counters["joints"] = static_cast<double>(jrb.aFix.size());
  return jrb;
}

std::vector<COptimizationDof> AllDofs(const CJointedRigidBody& jrb) {
  return fixtures::WithJointDofs(fixtures::PlankDofs(0, static_cast<unsigned>(jrb.aRI.size())),
                                 static_cast<unsigned>(jrb.aFix.size()));
}

// A step on every plank parameter, as a descent step proposes one.
void BM_Projection(benchmark::State& state) {
  const CJointedRigidBody jrb = Unit(state);
  const std::vector<COptimizationDof> aDof = AllDofs(jrb);
  std::vector<double> step(aDof.size());
  for (unsigned i = 0; i < step.size(); ++i) step[i] = 1.0e-3 * ((i * 7919) % 13 - 6);
  std::vector<double> result;
  for (auto _ : state) {
    const bool ok = Projection_JointConnectivity(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aFP, jrb.aFixDir, aDof, step, result,
                                                 jrb.contact_prop.floor_pos, jrb.contact_prop.floor_normal, 1000);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["parameters"] = static_cast<double>(aDof.size());
}

// A solve, one equilibrium rate per parameter, the projection and the slave-joint edit.
void BM_GradPrjStep(benchmark::State& state) {
  const CJointedRigidBody base = Unit(state);
  const std::vector<COptimizationDof> aDof = AllDofs(base);
  for (auto _ : state) {
    state.PauseTiming();
    CJointedRigidBody jrb = base;
    state.ResumeTiming();
    benchmark::DoNotOptimize(OptimizeEvalFunc_GradPrj(jrb, 1.0e-9, aDof));
  }
  state.counters["parameters"] = static_cast<double>(aDof.size());
}

// The toppling scan of a mode that changes nothing: all 22 samples solved from rest.
void BM_TopplingScan_AllSamplesPass(benchmark::State& state) {
  const CJointedRigidBody jrb = Unit(state);
  CDesignSensitivity ds;
  ds.Initialize(static_cast<unsigned>(jrb.aRI.size()), static_cast<unsigned>(jrb.aFix.size()));
  std::streambuf* out = std::cout.rdbuf(nullptr);
  for (auto _ : state) {
    double min = -1, max = 1;
    FindTopplingRange_Bisec(min, max, ds, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.gravity, jrb.contact_prop, jrb.aFP,
                            jrb.aExtForce);
    benchmark::DoNotOptimize(max);
  }
  std::cout.rdbuf(out);
}

}  // namespace

BENCHMARK(BM_Projection)->Arg(10)->Arg(30)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GradPrjStep)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopplingScan_AllSamplesPass)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
