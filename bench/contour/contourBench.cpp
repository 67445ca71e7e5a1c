// Contour extraction of a 256^3 map of smooth blobs at its mean level, all
// slices along each axis; and linking alone, against the number of
// segments of a slice, to show it grows linearly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "contour.h"

namespace {

constexpr int64_t kSize = 256;

struct BlobMap {
  std::vector<double> values;
  double mean = 0;
  BlobMap() : values(static_cast<size_t>(kSize * kSize * kSize)) {
    struct Blob {
      double x, y, z, height, width;
    };
    std::mt19937 random(11);
    std::uniform_real_distribution<double> position(0, kSize), height(0.5, 1.5), width(10, 30);
    std::vector<Blob> blobs;
    for (int b = 0; b < 24; b++)
      blobs.push_back({position(random), position(random), position(random), height(random),
                       width(random)});
    double sum = 0;
    // Separable per blob: exp(-(dx^2+dy^2+dz^2)/w^2) = gx * gy * gz.
    std::vector<double> gx(kSize), gy(kSize), gz(kSize);
    for (const Blob& b : blobs) {
      for (int64_t i = 0; i < kSize; i++) {
        gx[i] = std::exp(-(i - b.x) * (i - b.x) / (b.width * b.width));
        gy[i] = std::exp(-(i - b.y) * (i - b.y) / (b.width * b.width));
        gz[i] = b.height * std::exp(-(i - b.z) * (i - b.z) / (b.width * b.width));
      }
      double* v = values.data();
      for (int64_t k = 0; k < kSize; k++)
        for (int64_t j = 0; j < kSize; j++) {
          const double gyz = gy[j] * gz[k];
          for (int64_t i = 0; i < kSize; i++) *v++ += gx[i] * gyz;
        }
    }
    for (double v : values) sum += v;
    mean = sum / static_cast<double>(values.size());
  }
  contourMap map() {
    contourMap m{};
    m.data = values.data();
    m.x = m.y = m.z = {kSize, 0, kSize - 1.0, 1};
    return m;
  }
};

BlobMap& blobMap() {
  static BlobMap m;
  return m;
}

struct Totals {
  int64_t lines = 0, segments = 0;
};

Totals count(const contour& c) {
  Totals t;
  for (const contourLines* s = c.first; s != nullptr; s = s->next)
    for (const contourLine* l = s->first; l != nullptr; l = l->next) {
      t.lines++;
      t.segments += l->count;
    }
  return t;
}

// All slices across the axis given by the argument (0 x, 1 y, 2 z).
void BM_ContourAllSlices(benchmark::State& state) {
  BlobMap& m = blobMap();
  Totals t;
  for (auto _ : state) {
    contour c{};
    createContour(&c, static_cast<int>(state.range(0)), m.mean, m.map());
    t = count(c);
    contourFree(&c);
  }
  state.counters["segments"] = static_cast<double>(t.segments);
  state.counters["lines"] = static_cast<double>(t.lines);
  state.counters["cells/s"] = benchmark::Counter(static_cast<double>(kSize * kSize * kSize),
                                                 benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ContourAllSlices)->Arg(2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The cell scan alone: a level above every value gives no segment.
void BM_ContourScanOnly(benchmark::State& state) {
  BlobMap& m = blobMap();
  for (auto _ : state) {
    contour c{};
    createContour(&c, 2, 1e9, m.map());
    contourFree(&c);
  }
}
BENCHMARK(BM_ContourScanOnly)->Unit(benchmark::kMillisecond);

// Linking alone: the segments of many small closed squares, listed so that
// every line's segments lie far apart in the list.
void BM_LinkSegments(benchmark::State& state) {
  const int64_t squares = state.range(0) / 4;
  flagContour = 2;
  for (auto _ : state) {
    state.PauseTiming();
    contourSegmentList list{};
    for (int side = 0; side < 4; side++) {
      for (int64_t q = 0; q < squares; q++) {
        const double u = static_cast<double>(q % 1024) * 2, v = static_cast<double>(q / 1024) * 2;
        const double corner[5][2] = {{u, v}, {u, v + 1}, {u + 1, v + 1}, {u + 1, v}, {u, v}};
        appendContourLine0(&list, corner[side][0], corner[side][1], corner[side + 1][0],
                           corner[side + 1][1], 0);
      }
    }
    contour c{};
    c.first = c.last = static_cast<contourLines*>(std::calloc(1, sizeof(contourLines)));
    state.ResumeTiming();
    createContourLine(c.first, &list);
    state.PauseTiming();
    contourFree(&c);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_LinkSegments)->RangeMultiplier(8)->Range(1 << 10, 1 << 19)
    ->Unit(benchmark::kMillisecond);

}  // namespace
