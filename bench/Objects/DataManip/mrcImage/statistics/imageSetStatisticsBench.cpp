// Welch t maps of two sets of 50 images of 512 x 512 (32-bit float), from
// the images in memory to the two maps, against a plain loop over the
// float buffers doing the same arithmetic on one thread:
//   - per set, one Welford pass in double (average and squared deviations),
//     the average and the unbiased variance stored as float images;
//   - per pixel, the t value, the Welch–Satterthwaite degrees of freedom and
//     one betai call, both maps stored as float.
// The library runs with 1 and with 2 OpenMP threads (the argument); times
// are wall-clock. The statistics alone are measured the same way, to show
// what the per-pixel betai costs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifdef _OPENMP
#include <omp.h>
#endif

#include "benchProcessTime.h"
#include "betai.h"
#include "lmrcImagesStatDataGet.h"
#include "lmrcImagesTTest.h"
#include "mrcImage.h"

namespace {

constexpr int kSide = 512;
constexpr int kImages = 50;
constexpr long kPixels = static_cast<long>(kSide) * kSide;

struct Set {
  std::vector<mrcImage> images;
  explicit Set(double shift) : images(kImages) {
    unsigned state = 12345u + static_cast<unsigned>(shift * 1000);
    for (mrcImage& m : images) {
      std::memset(&m, 0, sizeof m);
      m.Header.Cont.N = {kSide, kSide, 1};
      m.Header.Cont.Mode = mrcFloatImage;
      mrcInit(&m, nullptr);
      for (long i = 0; i < kPixels; ++i) {
        state = state * 1664525u + 1013904223u;
        m.ImageFloatImage[i] = static_cast<float>(shift + std::sin(0.0007 * i) + (state >> 8) * 1e-7);
      }
    }
  }
  ~Set() {
    for (mrcImage& m : images) mrcImageFree(&m, "bench");
  }
};

Set& first() {
  static Set set(0.0);
  return set;
}
Set& second() {
  static Set set(0.05);
  return set;
}

void setThreads(benchmark::State& state) {
#ifdef _OPENMP
  omp_set_num_threads(static_cast<int>(state.range(0)));
#else
  (void)state;
#endif
}

void BM_TTest_2x50x512(benchmark::State& state) {
  setThreads(state);
  Set& a = first();
  Set& b = second();
  for (auto _ : state) {
    mrcImage prob, t;
    lmrcImagesTTest(&prob, &t, a.images.data(), kImages, b.images.data(), kImages, 0);
    benchmark::DoNotOptimize(prob.ImageFloatImage[kPixels / 2]);
    mrcImageFree(&prob, "bench");
    mrcImageFree(&t, "bench");
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_TTest_2x50x512)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same maps from the files: both sets written once to the temporary
// directory (they stay in the page cache), then read with mrcFileRead and
// tested, reading included, as scripts/peers.sh sets it against mrcfile and
// scipy.stats.ttest_ind.
const std::vector<std::string>& setFiles() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n;
    const std::string dir = std::filesystem::temp_directory_path().string();
    for (int s = 0; s < 2; ++s) {
      Set& set = s == 0 ? first() : second();
      for (int k = 0; k < kImages; ++k) {
        n.push_back(dir + "/zem_bench_ttest_" + std::to_string(s) + "_" + std::to_string(k) + ".mrc");
        mrcFileWrite(&set.images[static_cast<size_t>(k)], n.back().c_str(), "bench", 0);
      }
    }
    return n;
  }();
  return names;
}

void BM_TTestFromFiles_2x50x512(benchmark::State& state) {
  setThreads(state);
  const std::vector<std::string>& names = setFiles();
  for (auto _ : state) {
    std::vector<mrcImage> images(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
      std::memset(&images[i], 0, sizeof(mrcImage));
      mrcFileRead(&images[i], names[i].c_str(), "bench", 0);
    }
    mrcImage prob, t;
    lmrcImagesTTest(&prob, &t, images.data(), kImages, images.data() + kImages, kImages, 0);
    benchmark::DoNotOptimize(prob.ImageFloatImage[kPixels / 2]);
    mrcImageFree(&prob, "bench");
    mrcImageFree(&t, "bench");
    for (mrcImage& m : images) {
      mrcImageFree(&m, "bench");
      std::free(m.Tailer);
    }
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_TTestFromFiles_2x50x512)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same maps from the two lists of file names with
// lmrcImagesTTestFromFiles: each set read file after file into one buffer
// and summed as it comes, no image per file (the workload of
// scripts/peers.sh).
void BM_TTestFromFileLists_2x50x512(benchmark::State& state) {
  setThreads(state);
  std::vector<std::string> names = setFiles();
  std::vector<char*> lists;
  for (std::string& name : names) lists.push_back(&name[0]);
  ProcessCpu cpu;
  for (auto _ : state) {
    mrcImage prob, t;
    lmrcImagesTTestFromFiles(&prob, &t, lists.data(), kImages, lists.data() + kImages, kImages, 0);
    benchmark::DoNotOptimize(prob.ImageFloatImage[kPixels / 2]);
    mrcImageFree(&prob, "bench");
    mrcImageFree(&t, "bench");
  }
  cpu.report(state);
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_TTestFromFileLists_2x50x512)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Statistics_2x50x512(benchmark::State& state) {
  setThreads(state);
  first();
  second();
  ProcessCpu cpu;
  for (auto _ : state) {
    for (Set* set : {&first(), &second()}) {
      lmrcImagesStatDataGetInfo s;
      std::memset(&s, 0, sizeof s);
      s.flagAvg = s.flagVar = 1;
      lmrcImagesStatDataGet(&s, set->images.data(), kImages, 0);
      benchmark::DoNotOptimize(s.Var.ImageFloatImage[kPixels / 2]);
      mrcImageFree(&s.Avg, "bench");
      mrcImageFree(&s.Var, "bench");
    }
  }
  cpu.report(state);
}
BENCHMARK(BM_Statistics_2x50x512)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// ---- The plain loop ------------------------------------------------------------------

void plainStatistics(const Set& set, std::vector<float>& avgOut, std::vector<float>& varOut) {
  std::vector<double> avg(kPixels, 0.0), m2(kPixels, 0.0);
  for (int k = 0; k < kImages; ++k) {
    const float* p = set.images[k].ImageFloatImage;
    const double step = 1.0 / (k + 1);
    for (long i = 0; i < kPixels; ++i) {
      const double v = p[i];
      const double d = v - avg[i];
      avg[i] += d * step;
      m2[i] += d * (v - avg[i]);
    }
  }
  for (long i = 0; i < kPixels; ++i) {
    avgOut[i] = static_cast<float>(avg[i]);
    varOut[i] = static_cast<float>(m2[i] / (kImages - 1));
  }
}

void BM_PlainStatistics_2x50x512(benchmark::State& state) {
  std::vector<float> avg(kPixels), var(kPixels);
  for (auto _ : state) {
    for (Set* set : {&first(), &second()}) {
      plainStatistics(*set, avg, var);
      benchmark::DoNotOptimize(var.data());
    }
  }
}
BENCHMARK(BM_PlainStatistics_2x50x512)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainTTest_2x50x512(benchmark::State& state) {
  std::vector<float> avg1(kPixels), var1(kPixels), avg2(kPixels), var2(kPixels);
  for (auto _ : state) {
    plainStatistics(first(), avg1, var1);
    plainStatistics(second(), avg2, var2);
    std::vector<float> prob(kPixels, 0.0f), tmap(kPixels, 0.0f);
    const double n1 = kImages, n2 = kImages;
    for (long i = 0; i < kPixels; ++i) {
      const double m1 = avg1[i], v1 = var1[i], m2 = avg2[i], v2 = var2[i];
      if (v1 == 0.0 && v2 == 0.0) {
        tmap[i] = m1 > m2 ? 100.0f : m1 < m2 ? -100.0f : 0.0f;
        continue;
      }
      const double a = v1 / n1, b = v2 / n2;
      double t = (m1 - m2) / std::sqrt(a + b);
      double df = (a + b) * (a + b) / (a * a / (n1 - 1) + b * b / (n2 - 1));
      if (df < 0.001) df = 0.0;
      if (std::fabs(t) > 1000.0) t = std::copysign(1000.0, t);
      const double p = betai(static_cast<float>(df * 0.5), 0.5f, static_cast<float>(df / (df + t * t)));
      double P = 1.0 - p;
      if (t < 0) P = -P;
      tmap[i] = static_cast<float>(t);
      prob[i] = static_cast<float>(100.0 * P);
    }
    benchmark::DoNotOptimize(prob.data());
    benchmark::DoNotOptimize(tmap.data());
  }
  state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_PlainTTest_2x50x512)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
