// A stack of 1000 projections of 256 x 256 (float files) with an angle list,
// against two floors: reading the same 1000 files one at a time with
// mrcFileRead alone, and reading all of them before releasing any (the
// stack's size is known only when every image has been read, so all are
// held at once). The stack's own work is one pass over the pixels (a typed
// read and one store per row) plus the angle list; the rest is file reading
// and the memory of the held images and of the stack.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lmrcImageFileListAndEulerAngleDataRead.h"
#include "mrcImage.h"

namespace {

constexpr int kSide = 256;
constexpr int kImages = 1000;
constexpr long kPixels = static_cast<long>(kSide) * kSide;

// The files, written once into a temporary directory and removed at exit.
struct Files {
  std::string dir;
  std::vector<std::string> names;
  std::vector<char*> list;
  FILE* angles = nullptr;

  Files() {
    char pattern[] = "/tmp/zem-angle-bench-XXXXXX";
    dir = mkdtemp(pattern);
    mrcImage m;
    std::memset(&m, 0, sizeof m);
    m.Header.Cont.N = {kSide, kSide, 1};
    m.Header.Cont.Mode = mrcFloatImage;
    mrcInit(&m, nullptr);
    angles = std::tmpfile();
    for (int k = 0; k < kImages; ++k) {
      for (long i = 0; i < kPixels; ++i) m.ImageFloatImage[i] = static_cast<float>(std::sin(0.01 * i + k));
      names.push_back(dir + "/p" + std::to_string(k) + ".mrc");
      mrcFileWrite(&m, names.back().c_str(), "bench", 0);
      std::fprintf(angles, "p%d YOYS %d %d %d\n", k, k % 360, (7 * k) % 180, (13 * k) % 360);
    }
    mrcImageFree(&m, "bench");
    for (std::string& n : names) list.push_back(n.data());
  }
  ~Files() {
    for (const std::string& n : names) std::remove(n.c_str());
    std::remove(dir.c_str());
    std::fclose(angles);
  }
};

Files& files() {
  static Files f;
  return f;
}

void setCounters(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * kImages * kPixels);
  state.SetBytesProcessed(state.iterations() * kImages * kPixels * static_cast<long>(sizeof(float)));
}

void BM_Stack_1000x256(benchmark::State& state) {
  Files& f = files();
  for (auto _ : state) {
    mrcImage stack;
    std::memset(&stack, 0, sizeof stack);
    lmrcImageFileListAndEulerAngleDataRead(&stack, f.list.data(), kImages, f.angles, 0);
    benchmark::DoNotOptimize(stack.Image);
    mrcImageFree(&stack, "bench");
    std::free(stack.Tailer);
  }
  setCounters(state);
}
BENCHMARK(BM_Stack_1000x256)->Unit(benchmark::kMillisecond);

// The floor: the same files read one by one and released.
void BM_ReadFloor_1000x256(benchmark::State& state) {
  Files& f = files();
  for (auto _ : state) {
    for (int k = 0; k < kImages; ++k) {
      mrcImage m;
      std::memset(&m, 0, sizeof m);
      mrcFileRead(&m, f.list[k], "bench", 0);
      benchmark::DoNotOptimize(m.Image);
      mrcImageFree(&m, "bench");
    }
  }
  setCounters(state);
}
BENCHMARK(BM_ReadFloor_1000x256)->Unit(benchmark::kMillisecond);

// The floor of holding: all 1000 files read, then all released.
void BM_ReadAllFloor_1000x256(benchmark::State& state) {
  Files& f = files();
  std::vector<mrcImage> held(kImages);
  for (auto _ : state) {
    for (int k = 0; k < kImages; ++k) {
      std::memset(&held[k], 0, sizeof held[k]);
      mrcFileRead(&held[k], f.list[k], "bench", 0);
    }
    benchmark::DoNotOptimize(held.data());
    for (mrcImage& m : held) mrcImageFree(&m, "bench");
  }
  setCounters(state);
}
BENCHMARK(BM_ReadAllFloor_1000x256)->Unit(benchmark::kMillisecond);

}  // namespace
