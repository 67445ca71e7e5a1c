// A montage of 100 tiles of 512 x 512 (a 10 x 10 layout, float images, the
// tiles as large as the images), against the floor of one pass: copying the
// same pixels into a 5120 x 5120 buffer with memcpy, row by row. The
// montage also makes and fills its output and pads each image into its tile
// before copying the tile, so it moves every pixel a few times, always a
// row at a time; there is no per-pixel service call.
// Splitting the montage back into 100 tiles is measured the same way.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lmrcImageMontage.h"
#include "lmrcImageSplit.h"
#include "mrcImage.h"

namespace {

constexpr int kSide = 512;
constexpr int kAcross = 10;
constexpr int kImages = kAcross * kAcross;
constexpr long kPixels = static_cast<long>(kSide) * kSide;

// 100 float images of 512 x 512, made once, laid side by side as the
// montage takes them.
std::vector<mrcImage>& images() {
  static std::vector<mrcImage> set = [] {
    std::vector<mrcImage> s(kImages);
    for (int k = 0; k < kImages; ++k) {
      mrcImage& m = s[k];
      std::memset(&m, 0, sizeof m);
      m.Header.Cont.N = {kSide, kSide, 1};
      m.Header.Cont.Mode = mrcFloatImage;
      mrcInit(&m, nullptr);
      for (long i = 0; i < kPixels; ++i) m.ImageFloatImage[i] = static_cast<float>(std::sin(0.001 * i + k));
    }
    return s;
  }();
  return set;
}

lmrcImageMontageInfo montageInfo() {
  lmrcImageMontageInfo info{};
  info.PadMode = lmrcImagePadModeByValue;
  info.PadInfo.Width = kSide;
  info.PadInfo.Height = kSide;
  info.nx = kAcross;
  info.ny = kAcross;
  return info;
}

void setCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kImages * kPixels);
  state.SetBytesProcessed(state.iterations() * kImages * kPixels * static_cast<long>(sizeof(float)));
}

void BM_Montage_100x512(benchmark::State& state) {
  auto& in = images();
  for (auto _ : state) {
    mrcImage out;
    std::memset(&out, 0, sizeof out);
    lmrcImageMontageCreate(&out, in.data(), kImages, montageInfo(), 0);
    benchmark::DoNotOptimize(out.Image);
    mrcImageFree(&out, "bench");
  }
  setCounters(state);
}
BENCHMARK(BM_Montage_100x512)->Unit(benchmark::kMillisecond);

// The floor of one pass: every pixel copied once, row by row, into a
// buffer of the montage's size that exists already (so no allocation and no
// page faults are counted, unlike the montage, which makes its output).
void BM_MemcpyFloor_100x512(benchmark::State& state) {
  auto& in = images();
  const long width = static_cast<long>(kSide) * kAcross;
  std::vector<float> out(static_cast<size_t>(width) * width);
  for (auto _ : state) {
    for (int k = 0; k < kImages; ++k) {
      const long sx = (k % kAcross) * kSide, sy = (k / kAcross) * kSide;
      for (long y = 0; y < kSide; ++y)
        std::memcpy(out.data() + (sy + y) * width + sx, in[k].ImageFloatImage + y * kSide,
                    kSide * sizeof(float));
    }
    benchmark::DoNotOptimize(out.data());
  }
  setCounters(state);
}
BENCHMARK(BM_MemcpyFloor_100x512)->Unit(benchmark::kMillisecond);

void BM_SplitMontage_100x512(benchmark::State& state) {
  mrcImage montage;
  std::memset(&montage, 0, sizeof montage);
  lmrcImageMontageCreate(&montage, images().data(), kImages, montageInfo(), 0);
  for (auto _ : state) {
    lmrcImageSplitInfo split{};
    split.Size = {kSide, kSide, 0};
    lmrcImageSplit(&montage, &split, 0);
    benchmark::DoNotOptimize(split.Out);
    for (int i = 0; i < split.N; ++i) mrcImageFree(&split.Out[i], "bench");
    std::free(split.Out);
    std::free(split.FileName);
  }
  mrcImageFree(&montage, "bench");
  setCounters(state);
}
BENCHMARK(BM_SplitMontage_100x512)->Unit(benchmark::kMillisecond);

}  // namespace
