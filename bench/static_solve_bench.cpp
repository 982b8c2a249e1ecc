// Cost of one static equilibrium solve on generated shelves and tables, from rest (the design
// state) and from an already solved state (the idle loop's case).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fixtures/mechanics_fixtures.h"
#include "mechanics/jointed_rigidbody_contact.h"
#include "ostrel/matrix3d.h"

namespace {

using fixture::CScene;

constexpr double kThick = 0.012;

unsigned int AddFlat(CScene& s, const Com::CVector3D& c, double lx, double ly) {
  return fixture::AddPlank(s, fixture::Plank(c, fixture::LyingFlat(), lx, ly, kThick), false);
}

// A shelf of n planks: nbay = n/5 bays side by side (nbay + 1 side panels), the remaining
// planks as shelves handed round the bays, each nailed to both of its sides.
CScene MakeShelf(unsigned int n) {
  const double width = 0.5, depth = 0.3, height = 1.0;
  const unsigned int nbay = n / 5 > 0 ? n / 5 : 1;
  CScene d;
  std::vector<unsigned int> side;
  for (unsigned int i = 0; i <= nbay; ++i) side.push_back(fixture::AddPanel(d, i * width, height, depth));
  const unsigned int nshelf = n - (nbay + 1);
  for (unsigned int b = 0; b < nbay; ++b) {
    const unsigned int nlevel = nshelf / nbay + (b < nshelf % nbay ? 1 : 0);
    for (unsigned int k = 0; k < nlevel; ++k) {
      const double h = height * (k + 1) / (nlevel + 1);
      const double x0 = b * width + kThick / 2, x1 = (b + 1) * width - kThick / 2;
      const unsigned int s = AddFlat(d, Com::CVector3D((x0 + x1) / 2, h, 0), x1 - x0, depth);
      fixture::AddJoint(d, side[b], s, Com::CVector3D(x0, h, 0));
      fixture::AddJoint(d, side[b + 1], s, Com::CVector3D(x1, h, 0));
    }
  }
  return d;
}

// A table of n planks: one long top on n − 1 panel legs spread evenly beneath it.
CScene MakeTable(unsigned int n) {
  const double leg = 0.7, depth = 0.6, spacing = 0.4;
  const unsigned int nleg = n - 1;
  const double length = spacing * (nleg - 1) + kThick;
  CScene d;
  const unsigned int top = AddFlat(d, Com::CVector3D(0, leg + kThick / 2, 0), length, depth);
  for (unsigned int i = 0; i < nleg; ++i) {
    const double x = -length / 2 + kThick / 2 + spacing * i;
    const unsigned int l = fixture::AddPanel(d, x, leg, depth);
    fixture::AddJoint(d, top, l, Com::CVector3D(x, leg, 0));
  }
  return d;
}

// Times one solve per iteration; from rest each iteration starts again at the design state.
void RunSolve(benchmark::State& state, CScene (*make)(unsigned int), bool from_solved) {
  CScene d = make(static_cast<unsigned int>(state.range(0)));
  if (from_solved) fixture::Solve(d);
  const std::vector<CCorpel_Def> aRD0 = d.aRD;
  const std::vector<CJoint_Fix_Force> aJFixForce0 = d.aJFixForce;
  CStaticSolveResult r = {false, 0, 0};
  for (auto _ : state) {
    state.PauseTiming();
    d.aRD = aRD0;
    d.aJFixForce = aJFixForce0;
    state.ResumeTiming();
    r = fixture::Solve(d);
    benchmark::DoNotOptimize(d.aRD.data());
  }
  state.counters["newton_iters"] = r.nitr;
  state.counters["converged"] = r.is_converged ? 1 : 0;
  state.counters["planks"] = static_cast<double>(d.aRI.size());
  state.counters["joints"] = static_cast<double>(d.aFix.size());
}

void BM_Shelf_FromRest(benchmark::State& s) { RunSolve(s, MakeShelf, false); }
void BM_Shelf_FromSolved(benchmark::State& s) { RunSolve(s, MakeShelf, true); }
void BM_Table_FromRest(benchmark::State& s) { RunSolve(s, MakeTable, false); }
void BM_Table_FromSolved(benchmark::State& s) { RunSolve(s, MakeTable, true); }

}  // namespace

BENCHMARK(BM_Shelf_FromRest)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Shelf_FromSolved)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Table_FromRest)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Table_FromSolved)->Arg(5)->Arg(10)->Arg(20)->Arg(50)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
