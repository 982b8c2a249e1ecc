// One Newton step's direct solve of mechanics-shaped block systems, three ways on identical
// copies of the matrix: the block LU factor (pattern, fill, factor, solve), Eigen's SparseLU
// and Eigen's dense LU with partial pivoting. Each reports the relative residual it reached.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <Eigen/SparseLU>

#include <cstdint>
#include <utility>
#include <vector>

#include "fixtures/block_system.h"
#include "ostrel/matvec/matdiafrac_blkcrs.h"

namespace {

// Runs three solvers over the same eight generated systems, so their times and residuals compare
// directly. The fixed seed and the cache in System give each solver the same numbers. Each
// benchmark converts the system to its solver's storage before the timed loop, factors and solves
// afresh in every iteration, and hands the last solution to SetResidual once timing has ended.
constexpr unsigned int kSeed = 2024;

// Arguments: number of planks, and 1 for joints numbered round by round instead of by plank.
const fixtures::BlockSystem& System(const benchmark::State& state) {
  // The library may call a benchmark function several times while it settles the iteration count;
  // the cache spares rebuilding the system each time. A later emplace_back can move the elements,
  // so a returned reference must not be kept past the next call with new arguments.
  static std::vector<std::pair<std::pair<int64_t, int64_t>, fixtures::BlockSystem>> cache;
  const std::pair<int64_t, int64_t> key(state.range(0), state.range(1));
  for (const auto& c : cache) {
    if (c.first == key) return c.second;
  }
  cache.emplace_back(key, fixtures::MakeMechanicsSystem(static_cast<unsigned int>(key.first), kSeed, key.second != 0));
  return cache.back().second;
}

Eigen::SparseMatrix<double> ToEigenSparse(const fixtures::BlockSystem& sys) {
  std::vector<Eigen::Triplet<double>> t;
  for (const auto& b : sys.blocks) {
    const unsigned int r0 = sys.Offset(b.r), c0 = sys.Offset(b.c), w = sys.lens[b.c];
    for (unsigned int r = 0; r < sys.lens[b.r]; ++r) {
      // Block values lie row by row, w to a row: in a 2×3 block, row 1 and column 2 is v[1 * 3 +
      // 2] = v[5]. Zeros inside a block become stored entries too.
      for (unsigned int s = 0; s < w; ++s) t.emplace_back(r0 + r, c0 + s, b.v[r * w + s]);
    }
  }
  Eigen::SparseMatrix<double> a(sys.NDof(), sys.NDof());
  a.setFromTriplets(t.begin(), t.end());
  a.makeCompressed();
  return a;
}

void SetResidual(benchmark::State& state, const fixtures::BlockSystem& sys, const double* x) {
  state.counters["rel_residual"] = sys.RelativeResidual(std::vector<double>(x, x + sys.NDof()));
  state.counters["dofs"] = sys.NDof();
}

void BM_BlockLU(benchmark::State& state) {
  const fixtures::BlockSystem& sys = System(state);
  MatVec::CMatDia_BlkCrs mat;
  sys.Assemble(mat);
  MatVec::CVector_Blk rhs, x;
  sys.FillRhs(rhs);
  x.Initialize(sys.NBlk(), sys.lens);
  for (auto _ : state) {
    MatVec::CMatDiaFrac_BlkCrs frac;
    frac.MakePattern_Initialize(mat);
    // The fill has to be added between initialising and finalising the pattern, and the values
    // come last, since they go into the finished pattern.
    frac.AddFracPtn(-1);
    frac.MakePatternFinalize();
    frac.SetValue(mat);
    // Solve works in place, so x starts from the right-hand side again in every iteration.
    x = rhs;
    frac.Solve(x);
    benchmark::DoNotOptimize(x.Values());
  }
  SetResidual(state, sys, x.Values());
}

void BM_EigenSparseLU(benchmark::State& state) {
  const fixtures::BlockSystem& sys = System(state);
  const Eigen::SparseMatrix<double> a = ToEigenSparse(sys);
  const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(sys.rhs.data(), sys.NDof());
  Eigen::VectorXd x;
  for (auto _ : state) {
    Eigen::SparseLU<Eigen::SparseMatrix<double>> lu;
    // The symbolic analysis is repeated inside the loop because the block LU also rebuilds its
    // pattern there.
    lu.analyzePattern(a);
    lu.factorize(a);
    x = lu.solve(b);
    benchmark::DoNotOptimize(x.data());
  }
  SetResidual(state, sys, x.data());
}

void BM_EigenDenseLU(benchmark::State& state) {
  const fixtures::BlockSystem& sys = System(state);
  const std::vector<double> dense = sys.Dense();
  // The map must say RowMajor, or Eigen would read the transpose; the copy into its column-major
  // default is made before timing.
  const Eigen::MatrixXd a =
      Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>(dense.data(), sys.NDof(),
                                                                                               sys.NDof());
  const Eigen::VectorXd b = Eigen::Map<const Eigen::VectorXd>(sys.rhs.data(), sys.NDof());
  Eigen::VectorXd x;
  for (auto _ : state) {
    Eigen::PartialPivLU<Eigen::MatrixXd> lu(a);
    x = lu.solve(b);
    benchmark::DoNotOptimize(x.data());
  }
  SetResidual(state, sys, x.data());
}

}  // namespace

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"planks", "scattered"});
  // Gives (10, 0), (25, 0) … (100, 1), in the order that System reads as range(0) and range(1).
  for (int64_t scattered : {0, 1}) {
    for (int64_t n : {10, 25, 50, 100}) b->Args({n, scattered});
  }
  b->Unit(benchmark::kMicrosecond);
}

BENCHMARK(BM_BlockLU)->Apply(Sizes);
BENCHMARK(BM_EigenSparseLU)->Apply(Sizes);
BENCHMARK(BM_EigenDenseLU)->Apply(Sizes);

BENCHMARK_MAIN();
