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

#include <atomic>
#include <cerrno>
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

// Pixels per read of a slice: the piece's bytes, its values as doubles and
// its running sums stay in the second-level cache.
constexpr int64_t kFilePiecePixels = 16384;

// The header of image k of a set, checked: a file name, a header that reads
// and gives a pixel size, a mode the statistics take. The process ends
// otherwise.
void readSetHeader(mrcImage* record, const char* filename, long k) {
  if (filename == nullptr) zem::fatal("File not read in %s : image %ld has no file name\n", kFilesWhere, k);
  const mrcStatusType header = zem::initFromFileWithoutPixels(record, filename);
  std::free(record->SymmetryOperator);  // not needed for the statistics
  record->SymmetryOperator = nullptr;
  if (mrcStatusIsError(header) || record->BytePerImage <= 0)
    zem::fatal("File not read in %s : image %ld, %s\n", kFilesWhere, k, filename);
  const mrcImageMode mode = record->Header.Cont.Mode;
  if (!zem::modeIn(zem::kImageSetStatisticsModes, mode))
    zem::fatal("Not supported in %s : mode %d of image %ld\n", kFilesWhere, static_cast<int>(mode), k);
}

// Reads the pixels of one file of a set and lets every pixel's value join
// its running average and sum of squared deviations (as the k-th value).
// The pixels are shared among the threads as contiguous ranges; each thread
// preads the bytes of its own range, a piece at a time, and works them while
// they are in the cache, so reading and summing run on every core and each
// pixel's arithmetic is the same for any thread count. A file that cannot
// be opened or read whole is reported as the map reader reports it, and
// the process ends.
class SetFilePixels {
 public:
  SetFilePixels(int threads, int64_t pixels)
      : threads_(threads),
        pixels_(pixels),
        piece_(std::min(pixels, kFilePiecePixels)),
        bytes_(zem::allocateArray<double>(threads * piece_, kFilesWhere)),
        values_(zem::allocateArray<double>(threads * piece_, kFilesWhere)) {}

  void join(const mrcImage& record, const char* filename, long k, double* avg, double* m2) {
    const char* const message = "in lmrcImagesStatDataGetFromFiles";
    const zem::ModeInfo* info = zem::modeInfo(record.Header.Cont.Mode);
    if (record.flagByteSwap == 1 && info->swapUnit == 0) zem::fatal("Not supported mode\n");
    const int fd = open(filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      mrcError(message, "mrcImageRead", filename, mrcStatusFileOpenFailed);
      unreadable(filename, k);
    }
#if defined(POSIX_FADV_SEQUENTIAL)
    posix_fadvise(fd, record.ImageOffset, record.BytePerImage, POSIX_FADV_SEQUENTIAL);
#endif
    const int64_t width = info->bytePerBand;
    const bool swap = record.flagByteSwap == 1 && width > 1;
    zem::LoadSpan load = nullptr;
    zem::withBandType(info->band, [&](auto band) { load = zem::loadSpan<decltype(band)>; });
    std::atomic<bool> cut{false};
    const int64_t perThread = (pixels_ + threads_ - 1) / threads_;
#pragma omp parallel for schedule(static, 1) num_threads(threads_)
    for (int t = 0; t < threads_; ++t) {
      char* raw = reinterpret_cast<char*>(bytes_.get() + t * piece_);
      double* v = values_.get() + t * piece_;
      const int64_t end = std::min(pixels_, (t + 1) * perThread);
      for (int64_t first = t * perThread; first < end && !cut.load(std::memory_order_relaxed);
           first += piece_) {
        const int64_t count = std::min(piece_, end - first);
        const auto want = static_cast<size_t>(count * width);
        if (readPiece(fd, int64_t{record.ImageOffset} + first * width, raw, want) != want) {
          cut.store(true, std::memory_order_relaxed);
          break;
        }
        if (swap) memoryByteSwap(raw, static_cast<long>(width), static_cast<long>(count));
        load(raw, 0, count, v);
        welfordStep(avg + first, m2 + first, v, count, k + 1);
      }
    }
    if (cut.load()) {
      close(fd);
      mrcError(message, "mrcImageRead", "mrc->Image", mrcStatusImageReadShort);
      unreadable(filename, k);
    }
    if (close(fd) != 0) {
      mrcError(message, "mrcImageRead", filename, mrcStatusFileCloseFailed);
      unreadable(filename, k);
    }
  }

 private:
  [[noreturn]] static void unreadable(const char* filename, long k) {
    zem::fatal("File not read in %s : image %ld, %s\n", kFilesWhere, k, filename);
  }

  // pread of `bytes` bytes at `offset`, repeated until the file ends or
  // fails; how many arrived.
  static size_t readPiece(int fd, int64_t offset, char* to, size_t bytes) {
    size_t got = 0;
    while (got < bytes) {
      const ssize_t n = pread(fd, to + got, bytes - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    return got;
  }

  int threads_;
  int64_t pixels_;
  int64_t piece_;
  zem::Buffer<double> bytes_;   // each thread's piece as read (8 bytes a pixel at most)
  zem::Buffer<double> values_;  // the same piece as doubles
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
  mrcImage record;
  std::memset(&record, 0, sizeof record);
  readAhead(filenames[0]);
  readSetHeader(&record, filenames[0], 0);
  const mrcImageParaTypeIntegerCoord size = record.Header.Cont.N;
  info->numImage = static_cast<int>(n);
  int wanted[kStatistics];
  PixelLines results[kStatistics];
  const int wantedCount = makeResults(info, &record, kFilesWhere, results, wanted);

  // The running average and sum of squared deviations of every pixel, in
  // the order of the pixels; file k joins them while file k + 1 is read
  // ahead by the kernel.
  const int64_t pixels = int64_t{size.x} * size.y * size.z;
  Buffer<double> avg = allocateArray<double>(pixels, "in lmrcImagesStatDataGetFromFiles");
  Buffer<double> m2 = allocateArray<double>(pixels, "in lmrcImagesStatDataGetFromFiles");
  const int threads = maxThreads();
  SetFilePixels reader(threads, pixels);
  for (long k = 0; k < n; ++k) {
    if (k > 0) readSetHeader(&record, filenames[k], k);
    if (k + 1 < n) readAhead(filenames[k + 1]);
    const mrcImageParaTypeIntegerCoord& nk = record.Header.Cont.N;
    if (nk.x != size.x || nk.y != size.y || nk.z != size.z) {
      fatal("Image size is different in %s : image %ld is %dx%dx%d, image 0 is %dx%dx%d\n",
            kFilesWhere, k, nk.x, nk.y, nk.z, size.x, size.y, size.z);
    }
    reader.join(record, filenames[k], k, avg.get(), m2.get());
  }
  if (wantedCount == 0) return;
  const int64_t piece = std::min<int64_t>(size.x, kSetPiecePixels);
  Buffer<double> scratch = allocateArray<double>(threads * piece, "in lmrcImagesStatDataGetFromFiles");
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
