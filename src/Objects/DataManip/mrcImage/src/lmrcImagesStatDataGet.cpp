// lmrcImagesStatDataGet.cpp — per-pixel statistics over a set of images
// (definitions, numerics, modes and messages in lmrcImagesStatDataGet.h).
//
// The set is checked first (count, modes, pixels, sizes), the requested
// images are made, then one pass reads every image a line piece at a time:
// the piece's running average and sum of squared deviations (Welford) are
// updated image by image in double, and the requested statistics of the
// piece are stored into their images. Pieces are spread over the threads;
// each pixel's arithmetic is fixed, so the thread count changes nothing.
#include "lmrcImagesStatDataGet.h"

#include <cmath>
#include <cstdio>
#include <vector>

#include "mrcImageSetStatistics.h"

namespace {

using zem::PixelLines;

// ---- Checks -------------------------------------------------------------------------

const char* const kWhere = "lmrcImagesStatDataGet";

void checkCount(long n, long minimumCount) {
  if (n < minimumCount)
    zem::fatal("Image number is too small in %s : %ld (at least %ld)\n", kWhere, n, minimumCount);
}

// Every image of the set is a one-band real image with pixels, of the first
// image's size; `lines` receives each image's line access.
void checkImages(mrcImage* src, long n, PixelLines* lines) {
  for (long k = 0; k < n; ++k) {
    const mrcImageMode mode = src[k].Header.Cont.Mode;
    if (!zem::modeIn(zem::kImageSetStatisticsModes, mode))
      zem::fatal("Not supported in %s : mode %d of image %ld\n", kWhere, static_cast<int>(mode), k);
  }
  for (long k = 0; k < n; ++k) {
    if (!zem::pixelLinesOf(&src[k], &lines[k]))
      zem::fatal("Image has no pixels in %s : image %ld\n", kWhere, k);
  }
  const mrcImageParaTypeIntegerCoord& first = src[0].Header.Cont.N;
  for (long k = 1; k < n; ++k) {
    const mrcImageParaTypeIntegerCoord& nk = src[k].Header.Cont.N;
    if (nk.x != first.x || nk.y != first.y || nk.z != first.z) {
      zem::fatal("Image size is different in %s : image %ld is %dx%dx%d, image 0 is %dx%dx%d\n",
                 kWhere, k, nk.x, nk.y, nk.z, first.x, first.y, first.z);
    }
  }
}

// ---- Results ------------------------------------------------------------------------

// The statistics a record can ask for, in the order of its fields.
enum Statistic { kAvg, kSQRAvg, kVar, kSD, kSN, kSE, kT, kStatistics };

struct Request {
  int flag;
  mrcImage* image;
};

void requestsOf(lmrcImagesStatDataGetInfo* info, Request (&requests)[kStatistics]) {
  requests[kAvg] = {info->flagAvg, &info->Avg};
  requests[kSQRAvg] = {info->flagSQRAvg, &info->SQRAvg};
  requests[kVar] = {info->flagVar, &info->Var};
  requests[kSD] = {info->flagSD, &info->SD};
  requests[kSN] = {info->flagSN, &info->SN};
  requests[kSE] = {info->flagSE, &info->SE};
  requests[kT] = {info->flagt, &info->t};
}

// A result image: the first image's header, in its mode when that stores
// floating-point values, else as 32-bit floats.
void createResult(mrcImage* out, const mrcImage* first) {
  const zem::ModeInfo* info = zem::modeInfo(first->Header.Cont.Mode);
  const bool integerBands = info->band == zem::BandType::UInt8 || info->band == zem::BandType::Int16;
  zem::createImageFrom(out, first, first->Header.Cont.N,
                       integerBands ? static_cast<mrcImageMode>(mrcFloatImage) : first->Header.Cont.Mode);
}

// The value of one statistic from a pixel's average and sum of squared
// deviations over n values.
inline double statisticOf(int which, double avg, double m2, double n) {
  const double var = m2 / (n - 1.0);
  switch (which) {
    case kAvg: return avg;
    case kSQRAvg: return avg * avg + m2 / n;
    case kVar: return var;
    case kSD: return std::sqrt(var);
    case kSN: {
      const double sd = std::sqrt(var);
      return sd == 0.0 ? 0.0 : avg / sd;
    }
    case kSE: return std::sqrt(var) / std::sqrt(n);
    default: {
      const double se = std::sqrt(var) / std::sqrt(n);
      return se == 0.0 ? 0.0 : avg / se;
    }
  }
}

void computeStatistics(const PixelLines* lines, long n, const int* wanted, int wantedCount,
                       const PixelLines* results, const mrcImageParaTypeIntegerCoord& size) {
  const int64_t piece = std::min<int64_t>(size.x, zem::kSetPiecePixels);
  const int64_t perThread = 4 * piece;  // average, M2, values read, values stored
  const int threads = zem::maxThreads();
  zem::Buffer<double> scratch =
      zem::allocateArray<double>(threads * perThread, "in lmrcImagesStatDataGet");
  const double count = static_cast<double>(n);
  zem::parallelLinePieces(threads, size.x, size.y, size.z, piece,
                          [&](int thread, int64_t y, int64_t z, int64_t x0, int64_t len) {
    double* avg = scratch.get() + thread * perThread;
    double* m2 = avg + piece;
    double* v = m2 + piece;
    double* out = v + piece;
    std::fill(avg, avg + len, 0.0);
    std::fill(m2, m2 + len, 0.0);
    for (long k = 0; k < n; ++k) {
      lines[k].load(lines[k].lineStart(y, z) + x0, len, v);
      const double step = 1.0 / static_cast<double>(k + 1);
      for (int64_t i = 0; i < len; ++i) {
        const double d = v[i] - avg[i];
        avg[i] += d * step;
        m2[i] += d * (v[i] - avg[i]);
      }
    }
    for (int w = 0; w < wantedCount; ++w) {
      const int which = wanted[w];
      for (int64_t i = 0; i < len; ++i) out[i] = statisticOf(which, avg[i], m2[i], count);
      const PixelLines& r = results[which];
      r.store(r.lineStart(y, z) + x0, len, out);
    }
  });
}

}  // namespace

namespace zem {

void imageSetStatistics(lmrcImagesStatDataGetInfo* info, mrcImage* src, long n, long minimumCount) {
  checkCount(n, minimumCount);
  if (n < 1) return;
  std::vector<PixelLines> lines(static_cast<size_t>(n));
  checkImages(src, n, lines.data());
  if (n < 2) return;

  info->numImage = static_cast<int>(n);
  Request requests[kStatistics];
  requestsOf(info, requests);
  int wanted[kStatistics];
  int wantedCount = 0;
  PixelLines results[kStatistics];
  for (int s = 0; s < kStatistics; ++s) {
    if (!requests[s].flag) continue;
    createResult(requests[s].image, &src[0]);
    // A result made from an addressable image of a supported mode is
    // addressable itself; refuse to write anywhere else all the same.
    if (!pixelLinesOf(requests[s].image, &results[s])) fatal("Image has no pixels in %s : result\n", kWhere);
    wanted[wantedCount++] = s;
  }
  if (wantedCount == 0) return;
  computeStatistics(lines.data(), n, wanted, wantedCount, results, src[0].Header.Cont.N);
}

}  // namespace zem

extern "C" void lmrcImagesStatDataGet(lmrcImagesStatDataGetInfo* info, mrcImage* src, long n, long) {
  zem::imageSetStatistics(info, src, n, 2);
}
