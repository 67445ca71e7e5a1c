// ctfEstimate on one simulated 4096 x 4096 micrograph (ctfSimulation.h:
// 300 kV, 1.1 A pixels, 2 um defocus, 600 A astigmatism, signal-to-noise
// 0.1), the default settings (512-pixel tiles, band 30 A to Nyquist). Run with
// OMP_NUM_THREADS=1 and 2 for the one- and two-core figures.
#include <benchmark/benchmark.h>

#include <cstring>

#include "benchMicrograph.h"
#include "ctfEstimate.h"

namespace {

void CtfEstimate4096(benchmark::State& state) {
  mrcImage* m = benchMicrograph4096();
  ctfEstimateInfo info;
  ctfEstimateInfoDefault(&info);
  for (auto _ : state) {
    ctfEstimateResult fit;
    ctfEstimate(&fit, m, &info, 0);
    benchmark::DoNotOptimize(fit.defocus1);
    ctfEstimateResultFree(&fit);
  }
}
BENCHMARK(CtfEstimate4096)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
