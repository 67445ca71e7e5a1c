// One and two threads (the argument, set with zemSetThreads) for every
// operation the library runs on OpenMP threads, on the sizes of the
// single-core comparisons:
//   FourierResize  1024² float image to 768²        Bin        1024² by 4
//   Window         the middle 512² of 1024² (pad: 1536² around 1024²)
//   LowPass        128³ map, raised-cosine low pass  FSC        two 128³ maps
//   Gaussian2D/3D  σ = 2 pixels on 1024² and on 128³
//   SectionMean/Sum/StdDev  of a 64 × 256² stack    Normalise  the same stack
//   Flip           1024² along x, and 128³ along x, y and z
//   Shift          the same stack by (0.3, -1.7) pixels, each section
//   FFT            forward and back of 2048² and of 128³ (lmrcImageFFT)
//   CtfObservation 2048² (forward, CTF, back)       RadialSpectrum 2048²
// Times are wall-clock (UseRealTime): the ratio of the two rows is the
// two-thread speed-up; cpu_all_ms is the processor time of all threads per
// call. A transform's plan is made before the timing starts.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "benchCtf.h"
#include "benchImage.h"
#include "benchNoiseInputs.h"
#include "benchProcessTime.h"
#include "ctfInfo.h"
#include "lmrcImageCTFObservation.h"
#include "lmrcImageFFT.h"
#include "lmrcImageFSC.h"
#include "lmrcImageFilter.h"
#include "lmrcImageFourierPowerSpectrum.h"
#include "lmrcImageResample.h"
#include "lmrcImagesStack.h"
#include "zemUtil.h"

namespace {

mrcImage* image() { return benchNoise2D(); }
mrcImage* large() {
  static mrcImage* m = benchNoiseImage(2048, 2048, 1, 5);
  return m;
}
mrcImage* map(int which) { return benchNoiseMap(which); }
mrcImage* stack() { return benchNoiseStack(); }

// Runs `op` into a fresh output record per iteration with the argument's
// thread count; one untimed call first (plans, first touch of the inputs).
template <class Op>
void threaded(benchmark::State& state, Op op) {
  zemSetThreads(static_cast<int>(state.range(0)));
  {
    BenchImage warm;
    op(&warm.m);
  }
  ProcessCpu cpu;
  for (auto _ : state) {
    BenchImage out;
    op(&out.m);
    benchmark::DoNotOptimize(out.m.Image);
  }
  cpu.report(state);
  zemSetThreads(0);
}

#define ZEM_THREAD_ROW(name) \
  BENCHMARK(name)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime()

void FourierResize(benchmark::State& s) {
  threaded(s, [](mrcImage* o) { lmrcImageFourierResize(o, image(), 768, 768, 1, 0); });
}
void Bin(benchmark::State& s) { threaded(s, [](mrcImage* o) { lmrcImageBin(o, image(), 4, 0); }); }
void Window(benchmark::State& s) {
  threaded(s, [](mrcImage* o) { lmrcImageWindow(o, image(), 512, 512, 1, 512, 512, 0, 0, 0); });
}
void Pad(benchmark::State& s) {
  threaded(s, [](mrcImage* o) { lmrcImageWindow(o, image(), 1536, 1536, 1, 512, 512, 0, 0, 0); });
}
void LowPass(benchmark::State& s) {
  const lmrcImageFourierFilterInfo f{4.0, 0, 0.02, 0};
  threaded(s, [&](mrcImage* o) { lmrcImageFourierFilter(o, map(0), &f, 0); });
}
void Gaussian2D(benchmark::State& s) {
  threaded(s, [](mrcImage* o) { lmrcImageGaussianFilter(o, image(), 2, 2, 0, 0); });
}
void Gaussian3D(benchmark::State& s) {
  threaded(s, [](mrcImage* o) { lmrcImageGaussianFilter(o, map(0), 2, 2, 2, 0); });
}
void FSC(benchmark::State& state) {
  zemSetThreads(static_cast<int>(state.range(0)));
  auto once = [] {
    lmrcImageFSCResult r;
    lmrcImageFSC(&r, map(0), map(1), nullptr, 0);
    benchmark::DoNotOptimize(r.fsc);
    lmrcImageFSCResultFree(&r);
  };
  once();  // the plans for this thread count, and the inputs' first touch
  ProcessCpu cpu;
  for (auto _ : state) once();
  cpu.report(state);
  zemSetThreads(0);
}
void SectionMean(benchmark::State& s) {
  threaded(s, [](mrcImage* o) { lmrcImageSectionStatistics(o, stack(), lmrcImageSectionMean, 0); });
}
void SectionSum(benchmark::State& s) {
  threaded(s, [](mrcImage* o) { lmrcImageSectionStatistics(o, stack(), lmrcImageSectionSum, 0); });
}
void SectionStdDev(benchmark::State& s) {
  threaded(s, [](mrcImage* o) { lmrcImageSectionStatistics(o, stack(), lmrcImageSectionStdDev, 0); });
}
void Normalise(benchmark::State& s) {
  threaded(s, [](mrcImage* o) { lmrcImageNormaliseBackground(o, stack(), 100, lmrcImageStackSectionWise); });
}
void Flip2D(benchmark::State& s) { threaded(s, [](mrcImage* o) { lmrcImageFlip(o, image(), lmrcImageFlipX, 0); }); }
void Flip3D(benchmark::State& s) {
  threaded(s, [](mrcImage* o) {
    lmrcImageFlip(o, map(0), lmrcImageFlipX | lmrcImageFlipY | lmrcImageFlipZ, 0);
  });
}
void Shift(benchmark::State& s) {
  threaded(s, [](mrcImage* o) { lmrcImageShift(o, stack(), 0.3, -1.7, 0, lmrcImageStackSectionWise); });
}

ZEM_THREAD_ROW(FourierResize);
ZEM_THREAD_ROW(Bin);
ZEM_THREAD_ROW(Window);
ZEM_THREAD_ROW(Pad);
ZEM_THREAD_ROW(LowPass);
ZEM_THREAD_ROW(Gaussian2D);
ZEM_THREAD_ROW(Gaussian3D);
ZEM_THREAD_ROW(FSC);
ZEM_THREAD_ROW(SectionMean);
ZEM_THREAD_ROW(SectionSum);
ZEM_THREAD_ROW(SectionStdDev);
ZEM_THREAD_ROW(Normalise);
ZEM_THREAD_ROW(Flip2D);
ZEM_THREAD_ROW(Flip3D);
ZEM_THREAD_ROW(Shift);

// ---- The transform layer ----------------------------------------------------------

// Forward and back through lmrcImageFFT.
void fftPair(benchmark::State& state, mrcImage* in) {
  zemSetThreads(static_cast<int>(state.range(0)));
  auto once = [&] {
    BenchImage F, back;
    lmrcImageFFT(&F.m, in, 0);
    lmrcImageFFT(&back.m, &F.m, 0);
    benchmark::DoNotOptimize(back.m.Image);
  };
  once();
  ProcessCpu cpu;
  for (auto _ : state) once();
  cpu.report(state);
  zemSetThreads(0);
}
void FFT2D_2048(benchmark::State& s) { fftPair(s, large()); }
void FFT3D_128(benchmark::State& s) { fftPair(s, map(0)); }

void CtfObservation_2048(benchmark::State& s) {
  ctfInfo c = benchMicroscope();
  threaded(s, [&](mrcImage* o) { lmrcImageCTFObservation(o, large(), &c, 0x10); });
}

void RadialSpectrum_2048(benchmark::State& state) {
  zemSetThreads(static_cast<int>(state.range(0)));
  lmrcImageFourierPowerSpectrumInfo info{1, 1, 0};
  lmrcImageFourierPowerSpectrumDeleteSpectrum(lmrcImageFourierPowerSpectrum(large(), &info, 0));
  ProcessCpu cpu;
  for (auto _ : state) {
    mrcImageFourierPowerSpectrum s = lmrcImageFourierPowerSpectrum(large(), &info, 0);
    benchmark::DoNotOptimize(s.h[1]);
    lmrcImageFourierPowerSpectrumDeleteSpectrum(s);
  }
  cpu.report(state);
  zemSetThreads(0);
}

ZEM_THREAD_ROW(FFT2D_2048);
ZEM_THREAD_ROW(FFT3D_128);
ZEM_THREAD_ROW(CtfObservation_2048);
ZEM_THREAD_ROW(RadialSpectrum_2048);

}  // namespace
