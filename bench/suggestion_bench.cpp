// Cost of the suggestion searches as a mouse release runs them, on generated shelf units of 10 and
// 30 planks: the equilibrium rates of every mode, the joint-durability and toppling-stability
// mode searches and the support-plank search, and the price of one toppling candidate whose
// every sample is sound.
#include <benchmark/benchmark.h>

#include <cmath>
#include <iostream>
#include <set>
#include <sstream>
#include <vector>

#include "fixtures/furniture_fixtures.h"
#include "furniture/furniture.h"
#include "guidance/edit_mode.h"
#include "guidance/furniture_optimizer.h"
#include "guidance/nail_bound_furniture.h"
#include "guidance/optimize_furniture.h"

namespace {

// Standard output of the searches goes nowhere while they are timed.
class CSilence {
public:
  CSilence() : old_(std::cout.rdbuf(sink_.rdbuf())) {}
  ~CSilence() { std::cout.rdbuf(old_); }

private:
  std::ostringstream sink_;
  std::streambuf* old_;
};

// The shelf unit of n planks with 400 N on the second board of its first bay: the middle side of
// the first bays turns and overloads the joints on it.
CJointedRigidBody OverloadedUnit(unsigned n) {
  CJointedRigidBody jrb = fixtures::MakeShelfUnit(n);
  const unsigned nbay = n / 5 > 0 ? n / 5 : 1;
  for (CExternalForceOnRigidBody& ef : jrb.aExtForce) {
    if (ef.irb == nbay + 2) ef.force = Com::CVector3D(0, -400, 0);
  }
  return jrb;
}

CJointedRigidBody TopplingUnit(benchmark::State& state) {
  return fixtures::MakeTopplingShelfUnit(static_cast<unsigned>(state.range(0)),
                                         static_cast<unsigned>(state.range(1)), static_cast<double>(state.range(2)));
}

void Count(benchmark::State& state, const CJointedRigidBody& jrb) {
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP, jrb.contact_prop);
  state.counters["planks"] = static_cast<double>(jrb.aRI.size());
  state.counters["joints"] = static_cast<double>(jrb.aFix.size());
  state.counters["modes"] = static_cast<double>(aModeSens.size());
}

void BM_JointDurable(benchmark::State& state) {
  const CJointedRigidBody design = OverloadedUnit(static_cast<unsigned>(state.range(0)));
  std::vector<CDesModeBound> out;
  for (auto _ : state) {
    CJointedRigidBody jrb = design;
    CSilence silence;
    GetSuggestionModes_JointDurable(out, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aNailJoint,
                                    jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
  }
  Count(state, design);
  state.counters["suggestions"] = static_cast<double>(out.size());
}

void BM_TopplingStable(benchmark::State& state) {
  const CJointedRigidBody design = TopplingUnit(state);
  std::vector<CDesModeBound> out;
  for (auto _ : state) {
    CJointedRigidBody jrb = design;
    CSilence silence;
    GetSuggestionModes_TopplingStable(out, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aFixDir, jrb.aNailJoint,
                                      jrb.aExtForce, jrb.gravity, jrb.contact_prop, jrb.aFP);
  }
  Count(state, design);
  state.counters["suggestions"] = static_cast<double>(out.size());
}

// The support search runs on the state the joint-durability search left: the design's equilibrium.
void BM_SupportPlank(benchmark::State& state) {
  CJointedRigidBody design = OverloadedUnit(static_cast<unsigned>(state.range(0)));
  SolveStaticEquilibrium(design.aRI, design.aRD, design.aFix, design.aJFixForce, design.aExtForce, design.gravity,
                         design.contact_prop, design.aFP);
  std::vector<CJointedRigidBody> out;
  for (auto _ : state) {
    out.clear();
    CSilence silence;
    MakeSuggestionSupportMaterial2(design, out);
  }
  Count(state, design);
  state.counters["braces"] = static_cast<double>(out.size());
}

// The toppling search keeps no cap on its candidates: each costs up to 20 sound-structure tests,
// all 20 when every sample is sound, as along a mode that changes nothing.
void BM_TopplingCandidateAllSound(benchmark::State& state) {
  const CJointedRigidBody jrb = TopplingUnit(state);
  const unsigned nRB = static_cast<unsigned>(jrb.aRI.size());
  const unsigned nFix = static_cast<unsigned>(jrb.aFix.size());
  const std::vector<std::pair<unsigned, unsigned>> aPlankMode = {{0, MODE_MOVE_Z}};
  std::vector<CDesignSensitivity> aModeSens(1);
  aModeSens[0].Initialize(nRB, nFix);
  const std::set<CRayCollide> cand = {CRayCollide{0.5, {1, 0, 0}, {0, -1, -1}}};
  // The design without its hung weight stands, so every sample is sound.
  CJointedRigidBody standing = jrb;
  standing.aExtForce.erase(standing.aExtForce.begin() + state.range(1));
  std::vector<CDesModeBound> out;
  unsigned ntest = 0;
  for (auto _ : state) {
    ntest = 0;
    LineSearchSuggestions(out, cand, aPlankMode, aModeSens, nRB, nFix, kLineSearch_TopplingStable,
                          [&](double t, const CDesignSensitivity& ds) {
                            ++ntest;
                            return IsSoundStructure(t, ds, standing.aRI, standing.aFix, standing.aFixDir,
                                                    standing.gravity, standing.contact_prop, standing.aFP,
                                                    standing.aExtForce, standing.aNailJoint, false);
                          });
  }
  Count(state, jrb);
  state.counters["tests"] = ntest;
  state.counters["found"] = static_cast<double>(out.size());
}

// The toppling line search at its worst, with the search's own sound tests: a candidate for every
// alive mode and for every pair of them, as many as the search can form, each with all 20 samples
// sound. Each candidate moves the standing unit (its hung weight taken off) along a thousandth of
// its modes, which keeps every sample of its bracket sound while no two samples test the same
// design.
void BM_TopplingWorstCase(benchmark::State& state) {
  CJointedRigidBody standing = TopplingUnit(state);
  const unsigned nworker = state.range(3) > 0 ? static_cast<unsigned>(state.range(3)) : SuggestionWorkerCount();
  standing.aExtForce.erase(standing.aExtForce.begin() + state.range(1));
  const unsigned nRB = static_cast<unsigned>(standing.aRI.size());
  const unsigned nFix = static_cast<unsigned>(standing.aFix.size());
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, standing.aRI, standing.aFix, standing.aFixDir, standing.aFP,
                standing.contact_prop);
  for (CDesignSensitivity& ds : aModeSens) {
    CDesignSensitivity small;
    small.Initialize(nRB, nFix);
    small.AddScaled(ds, 1.0e-3);
    ds = small;
  }
  // Steps 0.5, 0.5001, …: one candidate per |t|.
  std::set<CRayCollide> cand;
  const int nmode = static_cast<int>(aModeSens.size());
  const double w = std::sqrt(0.5);
  for (int a = 0; a < nmode; ++a) {
    cand.insert(CRayCollide{0.5 + 1.0e-4 * static_cast<double>(cand.size()), {1, 0, 0}, {a, -1, -1}});
  }
  for (int a = 0; a < nmode; ++a) {
    for (int b = a + 1; b < nmode; ++b) {
      cand.insert(CRayCollide{0.5 + 1.0e-4 * static_cast<double>(cand.size()), {w, w, 0}, {a, b, -1}});
    }
  }
  std::vector<CDesModeBound> out;
  for (auto _ : state) {
    LineSearchSuggestions(out, cand, aPlankMode, aModeSens, nRB, nFix, kLineSearch_TopplingStable,
                          TopplingSoundTests(standing.aRI, standing.aFix, standing.aFixDir, standing.gravity,
                                             standing.contact_prop, standing.aFP, standing.aExtForce,
                                             standing.aNailJoint),
                          nworker);
  }
  Count(state, standing);
  state.counters["workers"] = nworker;
  state.counters["candidates"] = static_cast<double>(cand.size());
  state.counters["found"] = static_cast<double>(out.size());
}

// The equilibrium rates of every alive mode of the solved toppling unit from one factorisation,
// as each search and the descent over the modes take them.
void BM_ModeSensitivities(benchmark::State& state) {
  CJointedRigidBody jrb = TopplingUnit(state);
  SolveStaticEquilibrium(jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce, jrb.gravity, jrb.contact_prop,
                         jrb.aFP);
  std::vector<std::pair<unsigned, unsigned>> aPlankMode;
  std::vector<CDesignSensitivity> aModeSens;
  GetAliveModes(aPlankMode, aModeSens, jrb.aRI, jrb.aFix, jrb.aFixDir, jrb.aFP, jrb.contact_prop);
  std::vector<CSimulationSensitivity> aSimSens;
  std::vector<bool> aIsRate;
  for (auto _ : state) {
    GetModeSensitivities(aSimSens, aIsRate, aModeSens, jrb.aRI, jrb.aRD, jrb.aFix, jrb.aJFixForce, jrb.aExtForce,
                         jrb.gravity, jrb.contact_prop, jrb.aFP);
    benchmark::DoNotOptimize(aSimSens.data());
  }
  Count(state, jrb);
}

}  // namespace

BENCHMARK(BM_ModeSensitivities)->Args({10, 6, 600})->Args({30, 16, 1000})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JointDurable)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
// Planks, loaded board, hung weight (N).
BENCHMARK(BM_TopplingStable)->Args({10, 6, 600})->Args({30, 16, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SupportPlank)->Arg(10)->Arg(30)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TopplingCandidateAllSound)->Args({10, 6, 600})->Args({30, 16, 1000})->Unit(benchmark::kMillisecond);
// Planks, loaded board, hung weight (N), worker threads (1 the serial search, 0 one per hardware
// thread).
BENCHMARK(BM_TopplingWorstCase)
    ->Args({10, 6, 600, 1})
    ->Args({10, 6, 600, 8})
    ->Args({10, 6, 600, 0})
    ->Args({30, 16, 1000, 1})
    ->Args({30, 16, 1000, 8})
    ->Args({30, 16, 1000, 0})
    ->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
