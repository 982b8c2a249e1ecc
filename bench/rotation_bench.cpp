// Cost of the rotation conversions that every pose evaluation and update pays.
#include <benchmark/benchmark.h>

#include "ostrel/matrix3d.h"

static void BM_RotMatrixCRV(benchmark::State& state) {
  const double c[3] = {0.3, -0.2, 0.1};
  Com::CMatrix3 m;
  for (auto _ : state) {
    m.SetRotMatrix_CRV(c);
    // Keeps the matrix from being optimised away, since the input is constant and nothing else
    // reads the result.
    benchmark::DoNotOptimize(m.mat);
  }
}
BENCHMARK(BM_RotMatrixCRV);

static void BM_RotMatrixRoundTrip(benchmark::State& state) {
  const double w[3] = {0.3, -0.2, 0.1};
  Com::CMatrix3 m;
  m.SetRotMatrix_Cartesian(w);
  double c[3];
  for (auto _ : state) {
    // Reads the matrix left by the previous pass, or the one set before the loop, so c needs no
    // starting value.
    m.GetCRV_RotMatrix(c);
    m.SetRotMatrix_CRV(c);
    benchmark::DoNotOptimize(c);
  }
}
BENCHMARK(BM_RotMatrixRoundTrip);

BENCHMARK_MAIN();
