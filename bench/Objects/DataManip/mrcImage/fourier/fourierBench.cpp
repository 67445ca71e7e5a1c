// CTF observation and radial spectrum of a 4096 x 4096 float image against
// the bare FFTW transforms they are built on (same planner flags, same
// thread count as the library: FFTW_MEASURE, omp_get_max_threads()):
//   - FftwPairPlusPass: r2c, one pass over the coefficients (each scaled by
//     a radial factor of one multiply-add), c2r; the floor of any CTF
//     observation;
//   - CtfObservation: lmrcImageCTFObservation with bit 0x10 (forward, CTF
//     and window per coefficient, backward), envelopes on;
//   - FftwForwardPlusPass: r2c and one pass summing magnitudes into rings;
//   - RadialSpectrum: lmrcImageFourierPowerSpectrum of the real image.
// Run with OMP_NUM_THREADS=1 for single-core figures.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <omp.h>

#include <cmath>
#include <vector>

#include "benchCtf.h"
#include "benchImage.h"
#include "ctfInfo.h"
#include "lmrcImageCTFObservation.h"
#include "lmrcImageFFT.h"
#include "lmrcImageFourierPowerSpectrum.h"
#include "mrcImage.h"

namespace {

constexpr int kSide = 4096;
constexpr long kPixels = static_cast<long>(kSide) * kSide;

using Image = BenchImage;

// The object: a 4096 x 4096 float image of smooth structure and noise.
mrcImage* object() {
  static Image* image = [] {
    Image* im = new Image;
    im->m.Header.Cont.N = {kSide, kSide, 1};
    im->m.Header.Cont.Mode = mrcFloatImage;
    im->m.Header.Cont.Length = {1.0f, 1.0f, 1.0f};
    mrcInit(&im->m, nullptr);
    unsigned state = 12345;
    for (long i = 0; i < kPixels; ++i) {
      state = state * 1664525u + 1013904223u;
      im->m.ImageFloatImage[i] = static_cast<float>(std::sin(0.003 * (i % kSide)) *
                                                    std::cos(0.002 * (i / kSide))) +
                                 static_cast<float>(state >> 8) * 1e-7f;
    }
    return im;
  }();
  return &image->m;
}

// The bare transforms of the object, planned for the library's thread count.
BenchFftwPair& bare() {
  static BenchFftwPair* pair = [] {
    fftwf_init_threads();
    fftwf_plan_with_nthreads(omp_get_max_threads());
    return new BenchFftwPair(object()->ImageFloatImage, kSide, kSide);
  }();
  return *pair;
}

void BM_FftwPairPlusPass_4096(benchmark::State& state) {
  BenchFftwPair& p = bare();
  const float scale = 1.0f / static_cast<float>(kPixels);
  for (auto _ : state) {
    fftwf_execute(p.forward);
    for (long y = 0; y < kSide; ++y) {
      const long fy = y < kSide / 2 ? y : y - kSide;
      for (long x = 0; x <= kSide / 2; ++x) {
        const float f = scale * (1.0f - static_cast<float>(x * x + fy * fy) * 1e-8f);
        fftwf_complex& c = p.coefficients[y * (kSide / 2 + 1) + x];
        c[0] *= f;
        c[1] *= f;
      }
    }
    fftwf_execute(p.backward);
    benchmark::DoNotOptimize(p.back[1]);
  }
}
BENCHMARK(BM_FftwPairPlusPass_4096)->Unit(benchmark::kMillisecond)->Iterations(3);

// Argument: OpenMP threads (the transforms' and the multiplication's).
void BM_CtfObservation_4096(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  ctfInfo c = benchMicroscope();
  mrcImage* in = object();
  for (auto _ : state) {
    Image out;
    lmrcImageCTFObservation(&out.m, in, &c, 0x10);
    benchmark::DoNotOptimize(out.m.ImageFloatImage[1]);
  }
}
BENCHMARK(BM_CtfObservation_4096)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_FftwForwardPlusPass_4096(benchmark::State& state) {
  BenchFftwPair& p = bare();
  std::vector<double> rings(kSide);
  for (auto _ : state) {
    fftwf_execute(p.forward);
    for (long y = 0; y < kSide; ++y) {
      const long fy = y < kSide / 2 ? y : y - kSide;
      for (long x = 0; x <= kSide / 2; ++x) {
        const fftwf_complex& c = p.coefficients[y * (kSide / 2 + 1) + x];
        const double re = c[0], im = c[1];
        const long k = static_cast<long>(std::sqrt(static_cast<double>(x * x + fy * fy)));
        rings[static_cast<size_t>(k)] += std::sqrt(re * re + im * im);
      }
    }
    benchmark::DoNotOptimize(rings[1]);
  }
}
BENCHMARK(BM_FftwForwardPlusPass_4096)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RadialSpectrum_4096(benchmark::State& state) {
  mrcImage* in = object();
  lmrcImageFourierPowerSpectrumInfo info{1, 1, 0};
  for (auto _ : state) {
    mrcImageFourierPowerSpectrum s = lmrcImageFourierPowerSpectrum(in, &info, 0);
    benchmark::DoNotOptimize(s.h[1]);
    lmrcImageFourierPowerSpectrumDeleteSpectrum(s);
  }
}
BENCHMARK(BM_RadialSpectrum_4096)->Unit(benchmark::kMillisecond)->Iterations(3);

// The transform alone, through lmrcImageFFT and bare, forward and back.
void BM_LmrcImageFFTForwardBackward_4096(benchmark::State& state) {
  mrcImage* in = object();
  for (auto _ : state) {
    Image F, back;
    lmrcImageFFT(&F.m, in, 0);
    lmrcImageFFT(&back.m, &F.m, 0);
    benchmark::DoNotOptimize(back.m.ImageFloatImage[1]);
  }
}
BENCHMARK(BM_LmrcImageFFTForwardBackward_4096)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FftwPair_4096(benchmark::State& state) {
  BenchFftwPair& p = bare();
  for (auto _ : state) {
    fftwf_execute(p.forward);
    fftwf_execute(p.backward);
    benchmark::DoNotOptimize(p.back[1]);
  }
}
BENCHMARK(BM_FftwPair_4096)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

namespace {

// The multiplication alone: a new Fourier-half image, one CTF evaluation per
// distinct frequency radius.
void BM_CtfMultiply_4096(benchmark::State& state) {
  ctfInfo c = benchMicroscope();
  Image F;
  lmrcImageFFT(&F.m, object(), 0);
  for (auto _ : state) {
    Image G;
    __lmrcImageCTFObservation(&G.m, &F.m, &c, 0);
    benchmark::DoNotOptimize(G.m.ImageFloatImage[1]);
  }
}
BENCHMARK(BM_CtfMultiply_4096)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
