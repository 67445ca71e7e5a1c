// ctfEstimate on one simulated 4096 x 4096 micrograph (the case of
// bench_ctf_estimate: 300 kV, 1.1 A pixels, 2 um defocus, 600 A
// astigmatism, signal-to-noise 0.1; default settings) with one and two
// threads (the argument, set with zemSetThreads); wall-clock times.
#include <benchmark/benchmark.h>

#include "benchProcessTime.h"
#include "benchMicrograph.h"
#include "ctfEstimate.h"
#include "zemUtil.h"

namespace {

void CtfEstimate4096Threads(benchmark::State& state) {
  mrcImage* m = benchMicrograph4096();
  zemSetThreads(static_cast<int>(state.range(0)));
  ctfEstimateInfo info;
  ctfEstimateInfoDefault(&info);
  ProcessCpu cpu;
  for (auto _ : state) {
    ctfEstimateResult fit;
    ctfEstimate(&fit, m, &info, 0);
    benchmark::DoNotOptimize(fit.defocus1);
    ctfEstimateResultFree(&fit);
  }
  cpu.report(state);
  zemSetThreads(0);
}
BENCHMARK(CtfEstimate4096Threads)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
