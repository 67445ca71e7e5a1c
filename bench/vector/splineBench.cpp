// Spline tables of up to a million points: building the table (one forward
// and one backward pass, linear in n), evaluating it at n random abscissae
// (a binary search each for small tables; large ones are indexed on the
// evaluating thread once they have served enough searches), both together
// as one caller does them; and a vector sum for comparison with a plain
// pass over memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "zemVector.h"

namespace {

// A smooth function on unevenly spaced, strictly increasing abscissae.
struct Curve {
  floatVector x, y, z;
  explicit Curve(unsigned long n) {
    floatVectorInit(&x, n);
    floatVectorInit(&y, n);
    floatVectorInit(&z, n);
    for (unsigned long i = 0; i < n; ++i) {
      x.data[i] = static_cast<float>(i + 0.25 * std::sin(0.37 * i));
      y.data[i] = static_cast<float>(std::sin(0.01 * x.data[i]) + 0.2 * std::cos(0.13 * x.data[i]));
    }
  }
  ~Curve() {
    floatVectorFree(&x);
    floatVectorFree(&y);
    floatVectorFree(&z);
  }
};

void BM_SplineTableMake(benchmark::State& state) {
  const auto n = static_cast<unsigned long>(state.range(0));
  Curve curve(n);
  for (auto _ : state) {
    lVectorSplineTableMake(&curve.x, &curve.y, &curve.z);
    benchmark::DoNotOptimize(curve.z.data);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SplineTableMake)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// n evaluations at random abscissae over the whole table (and a little
// beyond both ends) for a table of n points.
void BM_SplineEvaluateRandom(benchmark::State& state) {
  const auto n = static_cast<unsigned long>(state.range(0));
  Curve curve(n);
  lVectorSplineTableMake(&curve.x, &curve.y, &curve.z);
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> abscissa(curve.x.data[0] - 1.0, curve.x.data[n - 1] + 1.0);
  std::vector<double> at(n);
  for (double& a : at) a = abscissa(random);
  for (auto _ : state) {
    double sum = 0.0;
    for (double a : at) sum += lVectorSpline(&curve.x, &curve.y, &curve.z, a);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SplineEvaluateRandom)
    ->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oNLogN);

// A new table and n evaluations at random abscissae, every iteration: the
// work of a caller that fits a curve and samples it once.
void BM_SplineTableAndEvaluations(benchmark::State& state) {
  const auto n = static_cast<unsigned long>(state.range(0));
  Curve curve(n);
  std::mt19937_64 random(42);
  std::uniform_real_distribution<double> abscissa(curve.x.data[0], curve.x.data[n - 1]);
  std::vector<double> at(n);
  for (double& a : at) a = abscissa(random);
  for (auto _ : state) {
    lVectorSplineTableMake(&curve.x, &curve.y, &curve.z);
    double sum = 0.0;
    for (double a : at) sum += lVectorSpline(&curve.x, &curve.y, &curve.z, a);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_SplineTableAndEvaluations)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_FloatVectorAdd(benchmark::State& state) {
  const auto n = static_cast<unsigned long>(state.range(0));
  Curve curve(n);
  for (auto _ : state) {
    floatVectorAdd(&curve.z, &curve.x, &curve.y);
    benchmark::DoNotOptimize(curve.z.data);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(3 * n * sizeof(float)));
}
BENCHMARK(BM_FloatVectorAdd)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace
