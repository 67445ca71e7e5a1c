// 2-D rotation of a 1024 x 1024 float image by 30 degrees, nearest pixel,
// bilinear and cubic convolution, the last two against hand-written loops
// over the float buffer with the same geometry (source position per pixel,
// range test, zero outside) and the same weights, on 1 thread and on all
// threads (the argument); 3-D rotation of a map, linear and cubic.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "benchImage.h"
#include "lmrcImageRotation.h"
#include "mrcImage.h"

namespace {

constexpr int kSide = 1024;
const double kAngle = 30.0 * 3.14159265358979323846 / 180.0;

using Image = BenchImage;

// Built on first use and shared by the 2-D benchmarks, so a benchmark that wrote to it would
// change the input of those run later.
Image& source() {
  static Image img(kSide, kSide, 1);
  // The flag exists for its initialiser: a function-local static is initialised once, so later
  // calls skip the fill loop.
  static const bool filled = [] {
    for (long y = 0; y < kSide; ++y)
      for (long x = 0; x < kSide; ++x)
        img.m.ImageFloatImage[y * kSide + x] =
            static_cast<float>(std::sin(0.02 * x) * std::cos(0.03 * y) * 100.0);
    return true;
  }();
  (void)filled;
  return img;
}

// Argument 0 asks for the processor count, not OpenMP's current maximum, which an earlier
// benchmark's omp_set_num_threads(1) would have lowered to 1.
int threadsOf(const benchmark::State& state) {
  return state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
}

void finish(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kSide) * kSide);
  state.counters["threads"] = threadsOf(state);
}

template <mrcPixelDataHowToGet How>
void BM_Rotation2D(benchmark::State& state) {
  Image& in = source();
  omp_set_num_threads(threadsOf(state));
  for (auto _ : state) {
    // The output is a new image in each iteration, so making it is part of the time; the
    // hand-written loop reuses one buffer made before timing starts.
    Image out;
    lmrcImageRotation2D(&out.m, &in.m, kAngle, How);
    benchmark::DoNotOptimize(out.m.ImageFloatImage[kSide * kSide / 2]);
  }
  finish(state);
}

// Keys cubic convolution weights, a = -0.5.
inline void cubicWeights(double f, double w[4]) {
  // f is the fraction past the second tap, so the four taps lie at distances 1+f, f, 1-f and 2-f;
  // near serves distances up to 1, far those from 1 to 2. For f = 0.5 the weights are -0.0625,
  // 0.5625, 0.5625 and -0.0625, which add up to 1.
  const double a = -0.5;
  auto near = [a](double s) { return ((a + 2.0) * s - (a + 3.0)) * s * s + 1.0; };
  auto far = [a](double s) { return ((a * s - 5.0 * a) * s + 8.0 * a) * s - 4.0 * a; };
  w[0] = far(1.0 + f);
  w[1] = near(f);
  w[2] = near(1.0 - f);
  w[3] = far(2.0 - f);
}

// The hand-written loop: neighbours outside the image wrap, as the
// library's reads do (a mask-free modulo only on the border).
template <int Taps>
void BM_HandWritten(benchmark::State& state) {
  Image& in = source();
  const float* src = in.m.ImageFloatImage;
  const int threads = threadsOf(state);
  std::vector<float> dst(static_cast<size_t>(kSide) * kSide);
  const double c = std::cos(kAngle), s = std::sin(kAngle), centre = (kSide - 1) * 0.5;
  // The % operator keeps the sign of a negative operand, hence the added kSide: -1 becomes 1023,
  // and 1024 becomes 0.
  auto wrap = [](long i) { return ((i % kSide) + kSide) % kSide; };
  for (auto _ : state) {
#pragma omp parallel for schedule(static) num_threads(threads)
    // Threads share out whole rows, and each output pixel is written by one iteration, so dst
    // needs no locking.
    for (long y = 0; y < kSide; ++y) {
      for (long x = 0; x < kSide; ++x) {
        const double X = x - centre, Y = y - centre;
        // Works backwards from the output pixel to its source position, so no output pixel is left
        // unset. Output (0, 0) maps to sx of about -187.2, fails the range test and stays 0.
        const float sx = static_cast<float>(c * X + s * Y + centre);
        const float sy = static_cast<float>(-s * X + c * Y + centre);
        float v = 0.0f;
        if (-0.5f <= sx && sx < kSide - 0.5f && -0.5f <= sy && sy < kSide - 0.5f) {
          const double fx0 = std::floor(static_cast<double>(sx)), fy0 = std::floor(static_cast<double>(sy));
          // First tap: for sx = 10.25 two taps read columns 10 and 11, four taps read 9 to 12,
          // with fx = 0.25 in both cases.
          const long bx = static_cast<long>(fx0) - (Taps == 4 ? 1 : 0);
          const long by = static_cast<long>(fy0) - (Taps == 4 ? 1 : 0);
          const double fx = sx - fx0, fy = sy - fy0;
          double wx[4], wy[4];
          // Taps must be 2 or 4: another value would take the cubic branch, which fills four
          // weights, without the matching shift of the first tap.
          if (Taps == 2) {
            wx[0] = 1.0 - fx; wx[1] = fx;
            wy[0] = 1.0 - fy; wy[1] = fy;
          } else {
            cubicWeights(fx, wx);
            cubicWeights(fy, wy);
          }
          // The modulo is skipped when the whole footprint fits: with four taps, bx = 1020 still
          // does, while 1021 wraps its last column to 0.
          const bool inside = bx >= 0 && bx + Taps <= kSide && by >= 0 && by + Taps <= kSide;
          double sum = 0.0;
          for (int j = 0; j < Taps; ++j) {
            double row = 0.0;
            for (int i = 0; i < Taps; ++i) {
              const long px = inside ? bx + i : wrap(bx + i), py = inside ? by + j : wrap(by + j);
              row += wx[i] * src[py * kSide + px];
            }
            sum += wy[j] * row;
          }
          v = static_cast<float>(sum);
        }
        dst[y * kSide + x] = v;
      }
    }
    benchmark::DoNotOptimize(dst.data());
  }
  finish(state);
}

// 3-D rotation of a 128^3 float map by Euler angles (0.3, 0.5, 0.7) rad,
// clipped to the inscribed ellipsoid.
constexpr int kVolume = 128;

Image& volume() {
  static Image img(kVolume, kVolume, kVolume);
  static const bool filled = [] {
    // The index splits into column i % 128, row (i / 128) % 128 and section i / 16384, so the
    // values vary along all three axes.
    for (long i = 0; i < static_cast<long>(kVolume) * kVolume * kVolume; ++i)
      img.m.ImageFloatImage[i] = static_cast<float>(std::sin(0.05 * (i % kVolume)) *
                                                    std::cos(0.03 * ((i / kVolume) % kVolume)) +
                                                    0.01 * static_cast<double>(i / (kVolume * kVolume)));
    return true;
  }();
  (void)filled;
  return img;
}

template <mrcPixelDataHowToGet How>
void BM_Rotation3D(benchmark::State& state) {
  Image& in = volume();
  omp_set_num_threads(threadsOf(state));
  for (auto _ : state) {
    Image out;
    lmrcImageRotation3DZXY(&out.m, &in.m, 0.3f, 0.5f, 0.7f, How, 0x00);
    benchmark::DoNotOptimize(out.m.ImageFloatImage[kVolume * kVolume * kVolume / 2]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(kVolume) * kVolume * kVolume);
  state.counters["threads"] = threadsOf(state);
}

// Argument: threads (0 = all processors).
BENCHMARK_TEMPLATE(BM_Rotation2D, mrcPixelHowNearest)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall time is used because the default CPU time covers the calling thread and would miss the work
// of the other OpenMP threads.
BENCHMARK_TEMPLATE(BM_Rotation2D, mrcPixelHowLinear)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_HandWritten, 2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Rotation2D, mrcPixelHowCubicConv)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_HandWritten, 4)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_TEMPLATE(BM_Rotation3D, mrcPixelHowLinear)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_Rotation3D, mrcPixelHowCubicConv)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
