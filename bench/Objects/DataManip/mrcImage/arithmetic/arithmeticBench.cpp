// Pixel-wise arithmetic against plain loops over the float buffers doing the
// same arithmetic (values widened to double, results stored as float):
//   - accumulating 100 images of 512 x 512 with lmrcImageAdd and with
//     lmrcSQRImageAdd,
//   - the mean / standard-deviation chain (division of both sums by the
//     count, standard deviation, signal-to-noise),
//   - convolution of 1024 x 1024 images with 3 x 3, 5 x 5 and 9 x 9 kernels
//     and of a 256^3 map with a 3 x 3 x 3 kernel, against the line-by-line
//     code it replaced, and the 5 x 5 case against a plain per-pixel loop
//     and on 1 and 2 threads.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "benchImage.h"
#include "lmrcImageArithmetic.h"
#include "mrcImage.h"

namespace {

constexpr int kSide = 512;
constexpr int kImages = 100;
constexpr long kPixels = static_cast<long>(kSide) * kSide;

using Image = BenchImage;

float valueAt(long i, int image) { return static_cast<float>(std::sin(0.001 * i + image) * 100.0); }

// The data set, made once: 100 images of 512 x 512.
std::vector<std::unique_ptr<Image>>& dataSet() {
  static std::vector<std::unique_ptr<Image>> images = [] {
    std::vector<std::unique_ptr<Image>> set;
    for (int k = 0; k < kImages; ++k) {
      set.push_back(std::make_unique<Image>(kSide, kSide, 1));
      float* p = set.back()->data();
      for (long i = 0; i < kPixels; ++i) p[i] = valueAt(i, k);
    }
    return set;
  }();
  return images;
}

void setCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kImages * kPixels);
}

void BM_Add_100x512(benchmark::State& state) {
  auto& images = dataSet();
  for (auto _ : state) {
    Image acc;
    long n = 0;
    for (auto& img : images) lmrcImageAdd(&acc.m, &img->m, &n);
    benchmark::DoNotOptimize(acc.data()[0]);
  }
  setCounters(state);
}
BENCHMARK(BM_Add_100x512)->Unit(benchmark::kMillisecond);

void BM_PlainAdd_100x512(benchmark::State& state) {
  auto& images = dataSet();
  for (auto _ : state) {
    std::vector<float> acc(kPixels, 0.0f);
    for (auto& img : images) {
      const float* p = img->data();
      for (long i = 0; i < kPixels; ++i)
        acc[i] = static_cast<float>(static_cast<double>(p[i]) + static_cast<double>(acc[i]));
    }
    benchmark::DoNotOptimize(acc.data());
  }
  setCounters(state);
}
BENCHMARK(BM_PlainAdd_100x512)->Unit(benchmark::kMillisecond);

void BM_SQRAdd_100x512(benchmark::State& state) {
  auto& images = dataSet();
  for (auto _ : state) {
    Image acc;
    long n = 0;
    for (auto& img : images) lmrcSQRImageAdd(&acc.m, &img->m, &n);
    benchmark::DoNotOptimize(acc.data()[0]);
  }
  setCounters(state);
}
BENCHMARK(BM_SQRAdd_100x512)->Unit(benchmark::kMillisecond);

void BM_PlainSQRAdd_100x512(benchmark::State& state) {
  auto& images = dataSet();
  for (auto _ : state) {
    std::vector<float> acc(kPixels, 0.0f);
    for (auto& img : images) {
      const float* p = img->data();
      for (long i = 0; i < kPixels; ++i) {
        const double v = p[i];
        acc[i] = static_cast<float>(v * v + static_cast<double>(acc[i]));
      }
    }
    benchmark::DoNotOptimize(acc.data());
  }
  setCounters(state);
}
BENCHMARK(BM_PlainSQRAdd_100x512)->Unit(benchmark::kMillisecond);

// The sums of the data set, made once; each chain run works on copies.
struct Sums {
  std::vector<float> sum, sum2;
  long n = kImages;
};

const Sums& sums() {
  static const Sums s = [] {
    Sums r;
    r.sum.assign(kPixels, 0.0f);
    r.sum2.assign(kPixels, 0.0f);
    for (int k = 0; k < kImages; ++k)
      for (long i = 0; i < kPixels; ++i) {
        const float v = valueAt(i, k);
        r.sum[i] += v;
        r.sum2[i] += v * v;
      }
    return r;
  }();
  return s;
}

void BM_MeanSDChain_512(benchmark::State& state) {
  const Sums& s = sums();
  Image sum(kSide, kSide, 1), sum2(kSide, kSide, 1);
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(sum.data(), s.sum.data(), kPixels * sizeof(float));
    std::memcpy(sum2.data(), s.sum2.data(), kPixels * sizeof(float));
    Image sd, sn;
    state.ResumeTiming();
    lmrcImageDevidedByReal(&sum.m, s.n);
    lmrcImageDevidedByReal(&sum2.m, s.n);
    lmrcImageStdDev(&sd.m, &sum.m, &sum2.m);
    lmrcImageSN(&sn.m, &sum.m, &sd.m);
    benchmark::DoNotOptimize(sn.data()[0]);
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_MeanSDChain_512)->Unit(benchmark::kMicrosecond);

void BM_PlainMeanSDChain_512(benchmark::State& state) {
  const Sums& s = sums();
  std::vector<float> sum(kPixels), sum2(kPixels);
  for (auto _ : state) {
    state.PauseTiming();
    sum = s.sum;
    sum2 = s.sum2;
    state.ResumeTiming();
    std::vector<float> sd(kPixels, 0.0f), sn(kPixels, 0.0f);
    const double n = static_cast<double>(s.n);
    for (long i = 0; i < kPixels; ++i) sum[i] = static_cast<float>(sum[i] / n);
    for (long i = 0; i < kPixels; ++i) sum2[i] = static_cast<float>(sum2[i] / n);
    for (long i = 0; i < kPixels; ++i) {
      const double m = sum[i];
      sd[i] = static_cast<float>(std::sqrt(static_cast<double>(sum2[i]) - m * m));
    }
    for (long i = 0; i < kPixels; ++i) {
      const double d = sd[i];
      sn[i] = static_cast<float>(d == 0 ? 0.0 : static_cast<double>(sum[i]) / d);
    }
    benchmark::DoNotOptimize(sn.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_PlainMeanSDChain_512)->Unit(benchmark::kMicrosecond);

// ---- Convolution ----------------------------------------------------------------
//
// The library's convolution against the line-by-line code it replaced (kept
// here as the reference: each input line widened to double, every kernel
// tap added into a row of double sums) and a plain per-pixel loop.
// Arguments: image side, image depth, kernel side (the kernel is cubic when
// the image is 3-D). Run with OMP_NUM_THREADS=1 for one core.

struct ConvolutionInput {
  Image in, kernel;
  ConvolutionInput(int side, int depth, int k)
      : in(side, side, depth), kernel(k, k, depth > 1 ? k : 1) {
    const long n = static_cast<long>(side) * side * depth;
    for (long i = 0; i < n; ++i) in.data()[i] = valueAt(i, 0);
    const long kn = static_cast<long>(k) * k * (depth > 1 ? k : 1);
    for (long i = 0; i < kn; ++i) kernel.data()[i] = 1.0f + static_cast<float>(i % 7);
  }
};

void BM_Convolution(benchmark::State& state) {
  ConvolutionInput input(state.range(0), state.range(1), state.range(2));
  for (auto _ : state) {
    Image out;
    lmrcImageConvolution(&out.m, &input.in.m, &input.kernel.m);
    benchmark::DoNotOptimize(out.data()[0]);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0) * state.range(1));
}

// The previous typed convolution, on the raw float buffers.
void BM_ConvolutionReference(benchmark::State& state) {
  ConvolutionInput input(state.range(0), state.range(1), state.range(2));
  const long nx = state.range(0), ny = nx, nz = state.range(1);
  const long kx = state.range(2), ky = kx, kz = nz > 1 ? kx : 1;
  const long hx = kx / 2, hy = ky / 2, hz = kz / 2;
  const float* in = input.in.data();
  std::vector<double> weights(kx * ky * kz);
  for (long i = 0; i < kx * ky * kz; ++i) weights[i] = input.kernel.data()[i];
  for (auto _ : state) {
    std::vector<float> out(nx * ny * nz);
    std::vector<double> sum(nx), line(nx);
    for (long z = 0; z < nz; ++z)
      for (long y = 0; y < ny; ++y) {
        std::fill(sum.begin(), sum.end(), 0.0);
        for (long r = 0; r < kz; ++r) {
          const long zi = z + r - hz;
          if (zi < 0 || zi >= nz) continue;
          for (long q = 0; q < ky; ++q) {
            const long yi = y + q - hy;
            if (yi < 0 || yi >= ny) continue;
            const float* row = in + (zi * ny + yi) * nx;
            for (long x = 0; x < nx; ++x) line[x] = row[x];
            const double* w = weights.data() + (r * ky + q) * kx;
            for (long p = 0; p < kx; ++p) {
              const long shift = p - hx;
              const long first = std::max(0L, -shift), end = std::min(nx, nx - shift);
              for (long x = first; x < end; ++x) sum[x] += w[p] * line[x + shift];
            }
          }
        }
        float* o = out.data() + (z * ny + y) * nx;
        for (long x = 0; x < nx; ++x) o[x] = static_cast<float>(sum[x]);
      }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * nx * ny * nz);
}

void convolutionSizes(benchmark::internal::Benchmark* b) {
  b->Args({1024, 1, 3})->Args({1024, 1, 5})->Args({1024, 1, 9})->Args({256, 256, 3});
  b->ArgNames({"side", "depth", "kernel"})->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_Convolution)->Apply(convolutionSizes)->UseRealTime();

// The 1024 x 1024 image with the 5 x 5 kernel on 1 and on 2 threads (the
// argument), whatever OMP_NUM_THREADS says: the two rows give the scaling.
void BM_ConvolutionThreads(benchmark::State& state) {
  ConvolutionInput input(1024, 1, 5);
  const int saved = omp_get_max_threads();
  omp_set_num_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Image out;
    lmrcImageConvolution(&out.m, &input.in.m, &input.kernel.m);
    benchmark::DoNotOptimize(out.data()[0]);
  }
  omp_set_num_threads(saved);
  state.SetItemsProcessed(state.iterations() * 1024 * 1024);
}
BENCHMARK(BM_ConvolutionThreads)->Arg(1)->Arg(2)->ArgName("threads")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvolutionReference)->Apply(convolutionSizes)->UseRealTime();

constexpr int kConvSide = 1024;
constexpr int kKernel = 5;

void BM_PlainConvolution_1024_5x5(benchmark::State& state) {
  const long n = kConvSide;
  std::vector<float> in(n * n), kernel(kKernel * kKernel);
  for (long i = 0; i < n * n; ++i) in[i] = valueAt(i, 0);
  for (int i = 0; i < kKernel * kKernel; ++i) kernel[i] = 1.0f + i;
  const long h = kKernel / 2;
  for (auto _ : state) {
    std::vector<float> out(n * n, 0.0f);
    for (long y = 0; y < n; ++y)
      for (long x = 0; x < n; ++x) {
        double sum = 0.0;
        for (long j = std::max(0L, y - h); j < std::min(y + kKernel - h, n); ++j)
          for (long i = std::max(0L, x - h); i < std::min(x + kKernel - h, n); ++i)
            sum += static_cast<double>(kernel[(j - y + h) * kKernel + (i - x + h)]) * in[j * n + i];
        out[y * n + x] = static_cast<float>(sum);
      }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * n * n);
}
BENCHMARK(BM_PlainConvolution_1024_5x5)->Unit(benchmark::kMillisecond);

}  // namespace
