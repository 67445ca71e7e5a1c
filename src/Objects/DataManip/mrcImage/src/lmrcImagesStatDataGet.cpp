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

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "mrcFileStream.h"
#include "mrcImagePixelViews.h"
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

// One Welford step for `len` pixels: the k-th value (k from 1) of each pixel
// joins its running average and sum of squared deviations.
inline void welfordStep(double* avg, double* m2, const double* v, int64_t len, long k) {
  const double step = 1.0 / static_cast<double>(k);
  for (int64_t i = 0; i < len; ++i) {
    const double d = v[i] - avg[i];
    avg[i] += d * step;
    m2[i] += d * (v[i] - avg[i]);
  }
}

// Stores the requested statistics of `len` pixels from their averages and
// sums of squared deviations, starting at pixel x0 of line (y, z).
inline void storeStatistics(const double* avg, const double* m2, int64_t len, double count,
                            const int* wanted, int wantedCount, const PixelLines* results,
                            int64_t y, int64_t z, int64_t x0, double* out) {
  for (int w = 0; w < wantedCount; ++w) {
    const int which = wanted[w];
    for (int64_t i = 0; i < len; ++i) out[i] = statisticOf(which, avg[i], m2[i], count);
    const PixelLines& r = results[which];
    r.store(r.lineStart(y, z) + x0, len, out);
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
      welfordStep(avg, m2, v, len, k + 1);
    }
    storeStatistics(avg, m2, len, count, wanted, wantedCount, results, y, z, x0, out);
  });
}

// The statistics images `info` asks for, made from `first`'s header; their
// line access in `results` and their numbers in `wanted`. Returns how many.
int makeResults(lmrcImagesStatDataGetInfo* info, const mrcImage* first, const char* where,
                PixelLines (&results)[kStatistics], int (&wanted)[kStatistics]) {
  Request requests[kStatistics];
  requestsOf(info, requests);
  int wantedCount = 0;
  for (int s = 0; s < kStatistics; ++s) {
    if (!requests[s].flag) continue;
    createResult(requests[s].image, first);
    // A result made from an addressable image of a supported mode is
    // addressable itself; refuse to write anywhere else all the same.
    if (!zem::pixelLinesOf(requests[s].image, &results[s]))
      zem::fatal("Image has no pixels in %s : result\n", where);
    wanted[wantedCount++] = s;
  }
  return wantedCount;
}

// ---- Sets read from files -------------------------------------------------------------

const char* const kFilesWhere = "lmrcImagesStatDataGetFromFiles";

// Asks the kernel to start reading a file ahead, so that it comes in while
// the file before it is summed. Only a hint: nothing is reported.
void readAhead(const char* filename) {
#if defined(POSIX_FADV_WILLNEED)
  if (filename == nullptr) return;
  const int fd = open(filename, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  posix_fadvise(fd, 0, 0, POSIX_FADV_WILLNEED);
  close(fd);
#else
  (void)filename;
#endif
}

// Reads the images of a set one after the other into one pixel buffer,
// which grows only when an image needs more: a set of any length costs the
// memory of one image.
class SetFileReader {
 public:
  SetFileReader() { std::memset(&record_, 0, sizeof record_); }
  ~SetFileReader() { std::free(buffer_); }
  SetFileReader(const SetFileReader&) = delete;
  SetFileReader& operator=(const SetFileReader&) = delete;

  // Reads image k of the set from `filename`; the process ends when the
  // file cannot be read whole.
  const mrcImage& read(const char* filename, long k) {
    if (filename == nullptr) zem::fatal("File not read in %s : image %ld has no file name\n", kFilesWhere, k);
    const mrcStatusType header = zem::initFromFileWithoutPixels(&record_, filename);
    std::free(record_.SymmetryOperator);  // not needed for the statistics
    record_.SymmetryOperator = nullptr;
    if (mrcStatusIsError(header) || record_.BytePerImage <= 0) unreadable(filename, k);
    const mrcImageMode mode = record_.Header.Cont.Mode;
    if (!zem::modeIn(zem::kImageSetStatisticsModes, mode))
      zem::fatal("Not supported in %s : mode %d of image %ld\n", kFilesWhere, static_cast<int>(mode), k);
    const auto bytes = static_cast<size_t>(record_.BytePerImage);
    if (bytes > capacity_) {
      std::free(buffer_);
      buffer_ = static_cast<char*>(zem::allocatePixelBuffer(bytes));
      capacity_ = buffer_ != nullptr ? bytes : 0;
      if (buffer_ == nullptr)
        zem::fatal("Memory Not Allocated in %s : size %zu\n", kFilesWhere, bytes);
    }
    zem::setPixelViews(&record_, buffer_);
    size_t got = 0;
    if (mrcStatusIsError(zem::imageReadCounted(&record_, filename, "in lmrcImagesStatDataGetFromFiles",
                                               false, &got)))
      unreadable(filename, k);
    return record_;
  }

 private:
  [[noreturn]] static void unreadable(const char* filename, long k) {
    zem::fatal("File not read in %s : image %ld, %s\n", kFilesWhere, k, filename);
  }

  mrcImage record_;
  char* buffer_ = nullptr;
  size_t capacity_ = 0;
};

}  // namespace

namespace zem {

void imageSetStatistics(lmrcImagesStatDataGetInfo* info, mrcImage* src, long n, long minimumCount) {
  checkCount(n, minimumCount);
  if (n < 1) return;
  std::vector<PixelLines> lines(static_cast<size_t>(n));
  checkImages(src, n, lines.data());
  if (n < 2) return;

  info->numImage = static_cast<int>(n);
  int wanted[kStatistics];
  PixelLines results[kStatistics];
  const int wantedCount = makeResults(info, &src[0], kWhere, results, wanted);
  if (wantedCount == 0) return;
  computeStatistics(lines.data(), n, wanted, wantedCount, results, src[0].Header.Cont.N);
}

void imageSetStatisticsFromFiles(lmrcImagesStatDataGetInfo* info, char** filenames, long n) {
  if (n < 2)
    fatal("Image number is too small in %s : %ld (at least 2)\n", kFilesWhere, n);
  SetFileReader reader;
  readAhead(filenames[0]);
  const mrcImage* image = &reader.read(filenames[0], 0);
  const mrcImageParaTypeIntegerCoord size = image->Header.Cont.N;
  info->numImage = static_cast<int>(n);
  int wanted[kStatistics];
  PixelLines results[kStatistics];
  const int wantedCount = makeResults(info, image, kFilesWhere, results, wanted);

  // The running average and sum of squared deviations of every pixel, in
  // the order of the pixels; image k joins them while image k + 1 is read
  // ahead by the kernel.
  const int64_t pixels = int64_t{size.x} * size.y * size.z;
  Buffer<double> avg = allocateArray<double>(pixels, "in lmrcImagesStatDataGetFromFiles");
  Buffer<double> m2 = allocateArray<double>(pixels, "in lmrcImagesStatDataGetFromFiles");
  const int64_t piece = std::min<int64_t>(size.x, kSetPiecePixels);
  const int threads = maxThreads();
  Buffer<double> scratch = allocateArray<double>(threads * piece, "in lmrcImagesStatDataGetFromFiles");
  for (long k = 0; k < n; ++k) {
    if (k > 0) image = &reader.read(filenames[k], k);
    if (k + 1 < n) readAhead(filenames[k + 1]);
    const mrcImageParaTypeIntegerCoord& nk = image->Header.Cont.N;
    if (nk.x != size.x || nk.y != size.y || nk.z != size.z) {
      fatal("Image size is different in %s : image %ld is %dx%dx%d, image 0 is %dx%dx%d\n",
            kFilesWhere, k, nk.x, nk.y, nk.z, size.x, size.y, size.z);
    }
    PixelLines lines;
    if (!pixelLinesOf(image, &lines)) fatal("Image has no pixels in %s : image %ld\n", kFilesWhere, k);
    parallelLinePieces(threads, size.x, size.y, size.z, piece,
                       [&](int thread, int64_t y, int64_t z, int64_t x0, int64_t len) {
      double* v = scratch.get() + thread * piece;
      const int64_t at = (z * size.y + y) * size.x + x0;
      lines.load(lines.lineStart(y, z) + x0, len, v);
      welfordStep(avg.get() + at, m2.get() + at, v, len, k + 1);
    });
  }
  if (wantedCount == 0) return;
  const double count = static_cast<double>(n);
  parallelLinePieces(threads, size.x, size.y, size.z, piece,
                     [&](int thread, int64_t y, int64_t z, int64_t x0, int64_t len) {
    const int64_t at = (z * size.y + y) * size.x + x0;
    storeStatistics(avg.get() + at, m2.get() + at, len, count, wanted, wantedCount, results, y, z,
                    x0, scratch.get() + thread * piece);
  });
}

}  // namespace zem

extern "C" void lmrcImagesStatDataGet(lmrcImagesStatDataGetInfo* info, mrcImage* src, long n, long) {
  zem::imageSetStatistics(info, src, n, 2);
}

extern "C" void lmrcImagesStatDataGetFromFiles(lmrcImagesStatDataGetInfo* info, char** filenames,
                                               long n, long) {
  zem::imageSetStatisticsFromFiles(info, filenames, n);
}
