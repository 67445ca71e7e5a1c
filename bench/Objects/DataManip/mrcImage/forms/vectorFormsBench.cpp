// The float rows of rotation, convolution and the Gaussian in each of their
// forms on this processor: the argument is the widest form allowed
// (0 one pixel at a time or baseline x86-64, 1 AVX2, 2 AVX-512), set through
// the hooks the library asks once per call. Every form gives the same bytes
// (the tests compare them); these rows give their speeds, one thread:
//   RotationLinear, RotationCubic  1024² float image, 30°, as in the peer run
//   Convolution5x5                 1024² float image ⊛ 5 × 5 float kernel
//   Gaussian2D                     1024² float noise, σ = 2 pixels
// A processor without AVX-512 (or AVX2) runs its widest form for the higher
// arguments. Run with OMP_NUM_THREADS=1 beside the peers' one-thread rows
// (scripts/peers.py, bench_image_everyday's OpenCV/Gaussian2D).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>

#include "benchImage.h"
#include "benchNoiseInputs.h"
#include "lmrcImageArithmetic.h"
#include "lmrcImageFilter.h"
#include "lmrcImageRotation.h"

namespace {
int widestForm = 2;
}  // namespace

extern "C" int zemTestRotationWidest(void) { return widestForm; }
extern "C" int zemTestConvolutionWidest(void) { return widestForm; }
extern "C" int zemTestGaussianWidest(void) { return widestForm; }

namespace {

constexpr int kSide = 1024;

// The smooth image of the peer run's rotation and convolution workloads.
mrcImage* smoothImage() {
  static BenchImage* img = [] {
    auto* m = new BenchImage(kSide, kSide, 1);
    for (long y = 0; y < kSide; ++y)
      for (long x = 0; x < kSide; ++x)
        m->data()[y * kSide + x] = static_cast<float>(std::sin(0.02 * x) * std::cos(0.03 * y) * 100.0);
    return m;
  }();
  return &img->m;
}

// The peer run's 5 × 5 kernel: 1 + (i mod 7) in row order.
mrcImage* kernel5() {
  static BenchImage* k = [] {
    auto* m = new BenchImage(5, 5, 1);
    for (int i = 0; i < 25; ++i) m->data()[i] = static_cast<float>(1 + i % 7);
    return m;
  }();
  return &k->m;
}

template <class Op>
void runForm(benchmark::State& state, Op op) {
  widestForm = static_cast<int>(state.range(0));
  for (auto _ : state) {
    BenchImage out;
    op(&out.m);
    benchmark::DoNotOptimize(out.m.Image);
  }
  widestForm = 2;
}

void RotationLinear(benchmark::State& s) {
  runForm(s, [](mrcImage* o) { lmrcImageRotation2D(o, smoothImage(), 30.0 * M_PI / 180.0, mrcPixelHowLinear); });
}
void RotationCubic(benchmark::State& s) {
  runForm(s, [](mrcImage* o) { lmrcImageRotation2D(o, smoothImage(), 30.0 * M_PI / 180.0, mrcPixelHowCubicConv); });
}
void Convolution5x5(benchmark::State& s) {
  runForm(s, [](mrcImage* o) { lmrcImageConvolution(o, smoothImage(), kernel5()); });
}
void Gaussian2D(benchmark::State& s) {
  runForm(s, [](mrcImage* o) { lmrcImageGaussianFilter(o, benchNoise2D(), 2, 2, 0, 0); });
}

#define ZEM_FORMS_ROW(name) \
  BENCHMARK(name)->DenseRange(0, 2)->ArgName("widest")->Unit(benchmark::kMillisecond)

ZEM_FORMS_ROW(RotationLinear);
ZEM_FORMS_ROW(RotationCubic);
ZEM_FORMS_ROW(Convolution5x5);
ZEM_FORMS_ROW(Gaussian2D);

}  // namespace
