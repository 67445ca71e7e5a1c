// Copying a 4096 x 4096 mode-2 image pixel by pixel through the public
// pixel services (nearest at whole positions, linear at non-whole ones),
// through a typed view, and as a plain indexed loop over the buffer: the
// cost of going through the services, measured in one run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "mrcImage.h"
#include "mrcPixelAccess.h"
#include "zemUtil.h"

namespace {

constexpr int kSize = 4096;

// A mode-2 image filled by hand (no dependence on image creation).
struct FloatImage {
  mrcImage m;
  explicit FloatImage(int n) {
    std::memset(&m, 0, sizeof m);
    m.Header.Cont.N = {n, n, 1};
    m.Header.Cont.Mode = mrcFloatImage;
    m.BytePerBand = 4;
    m.BandPerPixel = 1;
    m.PixelPerImage = n * n;
    m.BytePerImage = 4 * n * n;
    m.Image = static_cast<char*>(memoryAllocate(static_cast<size_t>(m.BytePerImage), "bench"));
    m.ImageFloatImage = reinterpret_cast<float*>(m.Image);
    for (int i = 0; i < n * n; ++i) m.ImageFloatImage[i] = static_cast<float>(i % 1000) * 0.5f;
  }
  ~FloatImage() { std::free(m.Image); }
};

void setCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * int64_t{kSize} * kSize);
  state.SetBytesProcessed(state.iterations() * int64_t{kSize} * kSize * 4 * 2);
}

void BM_CopyPlainLoop(benchmark::State& state) {
  FloatImage src(kSize), dst(kSize);
  for (auto _ : state) {
    const float* in = src.m.ImageFloatImage;
    float* out = dst.m.ImageFloatImage;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) out[y * kSize + x] = in[y * kSize + x];
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  setCounters(state);
}
BENCHMARK(BM_CopyPlainLoop)->Unit(benchmark::kMillisecond);

void BM_CopyServicesNearest(benchmark::State& state) {
  FloatImage src(kSize), dst(kSize);
  for (auto _ : state) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        double v;
        mrcPixelDataGet(&src.m, x, y, 0, &v, mrcPixelRePart, mrcPixelHowNearest);
        mrcPixelDataSet(&dst.m, x, y, 0, v, mrcPixelRePart);
      }
    benchmark::ClobberMemory();
  }
  setCounters(state);
}
BENCHMARK(BM_CopyServicesNearest)->Unit(benchmark::kMillisecond);

// The same copy through the library functions themselves, without the
// header's in-line path.
void BM_CopyServicesNearestCalls(benchmark::State& state) {
  FloatImage src(kSize), dst(kSize);
  for (auto _ : state) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        double v;
        (mrcPixelDataGet)(&src.m, x, y, 0, &v, mrcPixelRePart, mrcPixelHowNearest);
        (mrcPixelDataSet)(&dst.m, x, y, 0, v, mrcPixelRePart);
      }
    benchmark::ClobberMemory();
  }
  setCounters(state);
}
BENCHMARK(BM_CopyServicesNearestCalls)->Unit(benchmark::kMillisecond);

void BM_CopyServicesLinear(benchmark::State& state) {
  FloatImage src(kSize), dst(kSize);
  for (auto _ : state) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        double v;
        mrcPixelDataGet(&src.m, x + 0.25f, y + 0.75f, 0, &v, mrcPixelRePart, mrcPixelHowLinear);
        mrcPixelDataSet(&dst.m, x, y, 0, v, mrcPixelRePart);
      }
    benchmark::ClobberMemory();
  }
  setCounters(state);
}
BENCHMARK(BM_CopyServicesLinear)->Unit(benchmark::kMillisecond);

// The same nearest copy through typed views: the mode is resolved once.
void BM_CopyTypedView(benchmark::State& state) {
  FloatImage src(kSize), dst(kSize);
  for (auto _ : state) {
    zem::withPixelView(&src.m, [&](auto in) {
      zem::withPixelView(&dst.m, [&](auto out) {
        for (int64_t y = 0; y < kSize; ++y)
          for (int64_t x = 0; x < kSize; ++x)
            out.setAt(x, y, 0, in.getAt(x, y, 0, mrcPixelRePart), mrcPixelRePart);
      });
    });
    benchmark::ClobberMemory();
  }
  setCounters(state);
}
BENCHMARK(BM_CopyTypedView)->Unit(benchmark::kMillisecond);

}  // namespace
