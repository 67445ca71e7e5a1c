// Resampling, filters, shell correlation and stack operations, each beside
// its NumPy/SciPy peer on the same sizes, and beside OpenCV's form where
// OpenCV has the operation (Bin, Window, Gaussian2D, SectionMean, Flip)
// (everydayPeers.py, run once per peer row as a child process; its row
// reports the peer's best processor time per call as manual time, to be
// read beside the CPU column of the operation's row, which a shared, loaded
// machine leaves comparable):
//   FourierResize  1024² float image to 768² (lmrcImageFourierResize)
//   Bin            1024² by 4 (lmrcImageBin)
//   Window         the middle 512² of 1024² (lmrcImageWindow)
//   LowPass        128³ map, raised-cosine low pass (lmrcImageFourierFilter)
//   Gaussian2D/3D  σ = 2 pixels on 1024² and on 128³ (lmrcImageGaussianFilter)
//   FSC            two 128³ maps (lmrcImageFSC)
//   SectionMean    mean of a 64 × 256² stack (lmrcImageSectionStatistics)
//   Normalise      64 × 256² stack, background beyond 100 pixels
//   Flip           1024² along x (lmrcImageFlip)
//   Shift          64 × 256² stack by (0.3, -1.7) pixels, each section
// Run with OMP_NUM_THREADS=1 for the single-core comparison. Gaussian2D and
// Flip also have rows on exactly 1 and 2 threads
// (Threads/<name>/threads:N), whose ratio is their two-thread scaling.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "benchImage.h"
#include "benchNoiseInputs.h"
#include "lmrcImageFSC.h"
#include "lmrcImageFilter.h"
#include "lmrcImageResample.h"
#include "lmrcImagesStack.h"

namespace {

mrcImage* image() { return benchNoise2D(); }
mrcImage* map(int which) { return benchNoiseMap(which); }
mrcImage* stack() { return benchNoiseStack(); }

template <class Op>
void run(benchmark::State& state, Op op) {
  for (auto _ : state) {
    BenchImage out;
    op(&out.m);
    benchmark::DoNotOptimize(out.m.Image);
  }
}

void FourierResize(benchmark::State& s) { run(s, [](mrcImage* o) { lmrcImageFourierResize(o, image(), 768, 768, 1, 0); }); }
void Bin(benchmark::State& s) { run(s, [](mrcImage* o) { lmrcImageBin(o, image(), 4, 0); }); }
void Window(benchmark::State& s) { run(s, [](mrcImage* o) { lmrcImageWindow(o, image(), 512, 512, 1, 512, 512, 0, 0, 0); }); }
void LowPass(benchmark::State& s) {
  const lmrcImageFourierFilterInfo f{4.0, 0, 0.02, 0};
  run(s, [&](mrcImage* o) { lmrcImageFourierFilter(o, map(0), &f, 0); });
}
void Gaussian2D(benchmark::State& s) { run(s, [](mrcImage* o) { lmrcImageGaussianFilter(o, image(), 2, 2, 0, 0); }); }
void Gaussian3D(benchmark::State& s) { run(s, [](mrcImage* o) { lmrcImageGaussianFilter(o, map(0), 2, 2, 2, 0); }); }
void FSC(benchmark::State& state) {
  for (auto _ : state) {
    lmrcImageFSCResult r;
    lmrcImageFSC(&r, map(0), map(1), nullptr, 0);
    benchmark::DoNotOptimize(r.fsc);
    lmrcImageFSCResultFree(&r);
  }
}
void SectionMean(benchmark::State& s) { run(s, [](mrcImage* o) { lmrcImageSectionStatistics(o, stack(), 0, 0); }); }
void Normalise(benchmark::State& s) {
  run(s, [](mrcImage* o) { lmrcImageNormaliseBackground(o, stack(), 100, lmrcImageStackSectionWise); });
}
void Flip(benchmark::State& s) { run(s, [](mrcImage* o) { lmrcImageFlip(o, image(), lmrcImageFlipX, 0); }); }
void Shift(benchmark::State& s) {
  run(s, [](mrcImage* o) { lmrcImageShift(o, stack(), 0.3, -1.7, 0, lmrcImageStackSectionWise); });
}

// The peer's best time per call, measured by everydayPeers.py (`options`
// "--opencv " for OpenCV, empty for NumPy/SciPy).
void PeerTime(benchmark::State& state, const std::string& options, const std::string& op,
              const char* missing) {
  const std::string command =
      "OMP_NUM_THREADS=1 /usr/bin/python3 " ZEM_EVERYDAY_PEERS " " + options + op;
  double seconds = NAN;
  if (FILE* p = popen(command.c_str(), "r")) {
    if (std::fscanf(p, "%lf", &seconds) != 1) seconds = NAN;
    pclose(p);
  }
  if (!(seconds > 0)) {
    state.SkipWithError(missing);
    return;
  }
  for (auto _ : state) state.SetIterationTime(seconds);
}
void Peer(benchmark::State& state, const std::string& op) {
  PeerTime(state, "", op, "the NumPy/SciPy peer did not run (python3-numpy, python3-scipy)");
}
void OpenCV(benchmark::State& state, const std::string& op) {
  PeerTime(state, "--opencv ", op, "the OpenCV peer did not run (python3-opencv)");
}

// The best of five repetitions, like the peer's best of five calls.
double smallest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

#define ZEM_EVERYDAY_ROW(name)                                                         \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->Repetitions(5)->ComputeStatistics(    \
      "min", smallest)->ReportAggregatesOnly(true);                                     \
  BENCHMARK_CAPTURE(Peer, name, std::string(#name))                                    \
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)
#define ZEM_EVERYDAY_OPENCV(name)                                                      \
  ZEM_EVERYDAY_ROW(name);                                                              \
  BENCHMARK_CAPTURE(OpenCV, name, std::string(#name))                                  \
      ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1)

ZEM_EVERYDAY_ROW(FourierResize);
ZEM_EVERYDAY_OPENCV(Bin);
ZEM_EVERYDAY_OPENCV(Window);
ZEM_EVERYDAY_ROW(LowPass);
ZEM_EVERYDAY_OPENCV(Gaussian2D);
ZEM_EVERYDAY_ROW(Gaussian3D);
ZEM_EVERYDAY_ROW(FSC);
ZEM_EVERYDAY_OPENCV(SectionMean);
ZEM_EVERYDAY_ROW(Normalise);
ZEM_EVERYDAY_OPENCV(Flip);
ZEM_EVERYDAY_ROW(Shift);

// The same operation on exactly `threads` threads (the argument).
template <void (*Op)(benchmark::State&)>
void Threads(benchmark::State& state) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  Op(state);
  omp_set_num_threads(saved);
}
BENCHMARK_TEMPLATE(Threads, Gaussian2D)->Arg(1)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(Threads, Flip)->Arg(1)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
