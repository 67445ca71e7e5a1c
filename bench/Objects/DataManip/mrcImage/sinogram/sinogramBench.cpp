// Sinogram creation against a plain loop doing the same work: a 256 x 256
// float image, 360 angles of one degree (mode 0). The plain loop turns the
// image with the same rotation call and sums its columns straight out of
// the float buffer into the sinogram, angle after angle; the sinogram runs
// its angles on OMP_NUM_THREADS threads. Wall-clock time (the angles run on
// several threads).
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <cstring>

#include "benchImage.h"
#include "lmrcImageRotation.h"
#include "lmrcImageSinogram.h"
#include "mrcImage.h"

namespace {

constexpr int kSize = 256;
constexpr double kStep = M_PI / 180.0;

using Image = BenchImage;

// A smooth pattern with a disc: the kind of image sinograms are made of.
void makeInput(mrcImage* in) {
  in->Header.Cont.N = {kSize, kSize, 1};
  in->Header.Cont.Mode = mrcFloatImage;
  in->Header.Cont.Length = {1.0f, 1.0f, 1.0f};
  mrcInit(in, nullptr);
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const double dx = x - 127.5, dy = y - 100.0;
      const double disc = dx * dx + dy * dy < 60.0 * 60.0 ? 1.0 : 0.0;
      in->ImageFloatImage[y * kSize + x] =
          static_cast<float>(disc + 0.2 * std::sin(0.05 * x) * std::cos(0.07 * y));
    }
  }
}

// Argument: OpenMP threads (the angles run in parallel).
void BM_SinogramCreate0(benchmark::State& state) {
  omp_set_num_threads(static_cast<int>(state.range(0)));
  Image in;
  makeInput(&in.m);
  for (auto _ : state) {
    Image out;
    lmrcImageSinogramCreate0(&out.m, &in.m, kStep, 0);
    benchmark::DoNotOptimize(out.m.Image);
  }
}
BENCHMARK(BM_SinogramCreate0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainRotationsAndColumnSums(benchmark::State& state) {
  Image in;
  makeInput(&in.m);
  for (auto _ : state) {
    Image out;
    out.m.Header.Cont.N = {kSize, 360, 1};
    out.m.Header.Cont.Mode = mrcFloatImageMode6;
    mrcInit(&out.m, nullptr);
    for (int i = 0; i < 360; ++i) {
      Image rot;
      const float phi = static_cast<float>(i * kStep);
      lmrcImageRotation2DPeriodicBoundary(&rot.m, &in.m, -static_cast<double>(phi),
                                          mrcPixelHowCubicConv);
      float* row = out.m.ImageFloatImage + i * kSize;
      for (int x = 0; x < kSize; ++x) {
        double sum = 0.0;
        for (int y = 0; y < kSize; ++y) sum += rot.m.ImageFloatImage[y * kSize + x];
        row[x] = static_cast<float>(sum);
      }
    }
    benchmark::DoNotOptimize(out.m.Image);
  }
}
BENCHMARK(BM_PlainRotationsAndColumnSums)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
