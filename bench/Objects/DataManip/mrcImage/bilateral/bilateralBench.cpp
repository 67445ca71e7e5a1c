// Bilateral filter: a 1024 x 1024 float image with Gaussian kernels, space
// sigma 2 pixels (a 13 x 13 window) and density sigma 0.1 of the value
// range, and a 128^3 map with space sigma 1.5 (9 x 9 x 9), on 1 thread and
// on all threads (the argument; 0 = all processors).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstring>
#include <random>

#include "lmrcImageBilateralFilter.h"
#include "mrcImage.h"

namespace {

struct Image {
  mrcImage m;
  Image() { std::memset(&m, 0, sizeof m); }
  Image(int nx, int ny, int nz) : Image() {
    m.Header.Cont.N = {nx, ny, nz};
    m.Header.Cont.Mode = mrcFloatImage;
    mrcInit(&m, nullptr);
    // Values in 0 .. 1: smooth structure plus noise.
    std::mt19937 random(3);
    std::uniform_real_distribution<float> noise(0.0f, 0.3f);
    const long n = static_cast<long>(nx) * ny * nz;
    for (long i = 0; i < n; ++i) {
      const long x = i % nx, y = (i / nx) % ny;
      m.ImageFloatImage[i] = 0.35f + 0.35f * static_cast<float>(std::sin(0.05 * x) * std::cos(0.04 * y)) + noise(random);
    }
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { mrcImageFree(&m, "bench"); }
};

lmrcImageBilateralFilterInfo gaussian(float sigmaSpace, float sigmaDensity) {
  lmrcImageBilateralFilterInfo info;
  std::memset(&info, 0, sizeof info);
  info.SigmaSpace = {sigmaSpace, sigmaSpace, sigmaSpace};
  info.SigmaDensity = sigmaDensity;
  return info;
}

int threadsOf(const benchmark::State& state) {
  return state.range(0) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(0));
}

void run(benchmark::State& state, Image& in, float sigmaSpace) {
  omp_set_num_threads(threadsOf(state));
  const auto info = gaussian(sigmaSpace, 0.1f);  // the values span 0 .. 1
  for (auto _ : state) {
    Image out;
    lmrcImageBilateralFilter(&out.m, &in.m, info);
    benchmark::DoNotOptimize(out.m.ImageFloatImage[0]);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(in.m.PixelPerImage));
  state.counters["threads"] = threadsOf(state);
}

void BM_Bilateral_1024x1024_Sigma2(benchmark::State& state) {
  static Image in(1024, 1024, 1);
  run(state, in, 2.0f);
}

void BM_Bilateral_128cubed_Sigma1_5(benchmark::State& state) {
  static Image in(128, 128, 128);
  run(state, in, 1.5f);
}

BENCHMARK(BM_Bilateral_1024x1024_Sigma2)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Bilateral_128cubed_Sigma1_5)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
