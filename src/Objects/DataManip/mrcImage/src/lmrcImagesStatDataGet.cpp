// lmrcImagesStatDataGet.cpp — per-pixel statistics over a set of images
// (definitions, numerics, modes and messages in lmrcImagesStatDataGet.h).
//
// The set is checked first (count, modes, pixels, sizes), the requested
// images are made, then one pass reads every image a piece of pixels at a
// time: the piece's running average and sum of squared deviations (Welford)
// are updated image by image in double, and the requested statistics of the
// piece are stored into their images. Pieces are spread over the threads;
// each pixel's arithmetic is fixed, so the thread count changes nothing.
// A set on disk is read the same way, each thread reading its own range of
// pixels of every file.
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
  // Every pixel of a result is stored: its buffer is not zeroed first.
  std::memmove(&out->Header, &first->Header, sizeof(mrcImageHeader));
  out->Header.Cont.Mode =
      integerBands ? static_cast<mrcImageMode>(mrcFloatImage) : first->Header.Cont.Mode;
  zem::startOutput(out);
  zem::initForOverwrite(out);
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

// One Welford step for `len` pixels: the k-th value (k from 1) of each pixel,
// read from `p` and widened to double, joins its running average and sum of
// squared deviations.
template <typename T>
inline void welfordStepFrom(double* avg, double* m2, const T* p, int64_t len, long k) {
  const double step = 1.0 / static_cast<double>(k);
  for (int64_t i = 0; i < len; ++i) {
    const double v = static_cast<double>(p[i]);
    const double d = v - avg[i];
    avg[i] += d * step;
    m2[i] += d * (v - avg[i]);
  }
}

// Stores the requested statistics of `len` pixels from their averages and
// sums of squared deviations, starting at pixel `first` (the pixels of a
// one-band real image are stored in the order x, y, z, without gaps).
inline void storeStatistics(const double* avg, const double* m2, int64_t len, double count,
                            const int* wanted, int wantedCount, const PixelLines* results,
                            int64_t first, double* out) {
  for (int w = 0; w < wantedCount; ++w) {
    const int which = wanted[w];
    for (int64_t i = 0; i < len; ++i) out[i] = statisticOf(which, avg[i], m2[i], count);
    results[which].store(first, len, out);
  }
}

// Pixels per piece of the set statistics: the running sums and the values
// stored stay in the second-level cache, and each image is read in runs long
// enough for the prefetcher.
constexpr int64_t kStatisticsPiecePixels = 2048;

// The statistics of the whole set in one pass: the pixels are cut into
// pieces, contiguous ranges of pieces spread over the threads; for each
// piece every image in turn joins the piece's running sums, then the piece's
// statistics are stored.
void computeStatistics(const PixelLines* lines, long n, const int* wanted, int wantedCount,
                       const PixelLines* results, const mrcImageParaTypeIntegerCoord& size) {
  const int64_t pixels = int64_t{size.x} * size.y * size.z;
  const int64_t piece = std::min<int64_t>(pixels, kStatisticsPiecePixels);
  const int64_t perThread = 3 * piece;  // average, M2, values stored
  const int threads = zem::maxThreads();
  zem::Buffer<double> scratch =
      zem::allocateArray<double>(threads * perThread, "in lmrcImagesStatDataGet");
  const double count = static_cast<double>(n);
  const int64_t pieces = (pixels + piece - 1) / piece;
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int64_t p = 0; p < pieces; ++p) {
    const int64_t first = p * piece, len = std::min(piece, pixels - first);
    double* avg = scratch.get() + zem::threadNumber() * perThread;
    double* m2 = avg + piece;
    double* out = m2 + piece;
    std::fill(avg, avg + len, 0.0);
    std::fill(m2, m2 + len, 0.0);
    for (long k = 0; k < n; ++k) {
      const PixelLines& image = lines[k];
      zem::withBandType(image.layout.info->band, [&](auto band) {
        welfordStepFrom(avg, m2, image.typed<decltype(band)>() + first, len, k + 1);
      });
    }
    storeStatistics(avg, m2, len, count, wanted, wantedCount, results, first, out);
  }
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

// Where and how the pixels of one file of a set are read.
struct SetFile {
  const char* name;
  int64_t offset;     // of the first pixel
  int64_t width;      // bytes per pixel
  bool swap;          // reverse each pixel's bytes
  zem::BandType band;
};

// How to read the pixels of `name`, whose header `record` holds.
SetFile setFileFrom(const mrcImage& record, const char* name) {
  const zem::ModeInfo* info = zem::modeInfo(record.Header.Cont.Mode);
  if (record.flagByteSwap == 1 && info->swapUnit == 0) zem::fatal("Not supported mode\n");
  return SetFile{name, record.ImageOffset, info->bytePerBand,
                 record.flagByteSwap == 1 && info->bytePerBand > 1, info->band};
}

// The set's file k, its header read and checked (readSetHeader) and its size
// compared with the first file's.
SetFile setFileOf(mrcImage* record, char** filenames, long k, const mrcImageParaTypeIntegerCoord& size) {
  readSetHeader(record, filenames[k], k);
  const mrcImageParaTypeIntegerCoord& nk = record->Header.Cont.N;
  if (nk.x != size.x || nk.y != size.y || nk.z != size.z) {
    zem::fatal("Image size is different in %s : image %ld is %dx%dx%d, image 0 is %dx%dx%d\n",
               kFilesWhere, k, nk.x, nk.y, nk.z, size.x, size.y, size.z);
  }
  return setFileFrom(*record, filenames[k]);
}

// pread of `bytes` bytes at `offset`, repeated until the file ends or
// fails; how many arrived.
size_t readPiece(int fd, int64_t offset, char* to, size_t bytes) {
  size_t got = 0;
  while (got < bytes) {
    const ssize_t r = pread(fd, to + got, bytes - got, static_cast<off_t>(offset + static_cast<int64_t>(got)));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

// How reading a file's pixels failed.
enum class PixelFailure { kNone, kOpen, kShort, kClose };

// Lets the pixels of every file join each pixel's running average and sum
// of squared deviations, file after file. The pixels are shared among the
// threads as contiguous ranges; each thread reads the bytes of its own range
// of every file in turn (pread, a piece at a time) and works them while
// they are in the cache, so reading and summing run on every core, no
// thread waits for another between files, and each pixel's arithmetic is
// the same for any thread count. A file that cannot be opened or read whole
// is reported as the map reader reports it, the first such file of the set
// (the others stop there), and the process ends.
void joinSetFiles(const std::vector<SetFile>& files, int64_t pixels, int threads, double* avg,
                  double* m2) {
  const int64_t piece = std::min(pixels, kFilePiecePixels);
  // Each thread's piece as read (8 bytes a pixel at most).
  zem::Buffer<double> raw = zem::allocateArray<double>(threads * piece, kFilesWhere);
  const long n = static_cast<long>(files.size());
  std::atomic<long> failedAt{n};
  std::vector<PixelFailure> failure(static_cast<size_t>(n), PixelFailure::kNone);
  const int64_t perThread = (pixels + threads - 1) / threads;
#pragma omp parallel for schedule(static, 1) num_threads(threads)
  for (int t = 0; t < threads; ++t) {
    char* bytes = reinterpret_cast<char*>(raw.get() + t * piece);
    const int64_t begin = std::min(pixels, t * perThread), end = std::min(pixels, begin + perThread);
    for (long k = 0; k < n && k < failedAt.load(std::memory_order_relaxed); ++k) {
      // The hint for the next file comes from the last thread: the first
      // one also does the work before and after the pass.
      if (t == threads - 1 && k + 1 < n) readAhead(files[static_cast<size_t>(k + 1)].name);
      const SetFile& f = files[static_cast<size_t>(k)];
      PixelFailure failed = PixelFailure::kNone;
      const int fd = open(f.name, O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        failed = PixelFailure::kOpen;
      } else {
        for (int64_t first = begin; first < end; first += piece) {
          const int64_t count = std::min(piece, end - first);
          const auto want = static_cast<size_t>(count * f.width);
          if (readPiece(fd, f.offset + first * f.width, bytes, want) != want) {
            failed = PixelFailure::kShort;
            break;
          }
          if (f.swap) memoryByteSwap(bytes, static_cast<long>(f.width), static_cast<long>(count));
          zem::withBandType(f.band, [&](auto band) {
            welfordStepFrom(avg + first, m2 + first, reinterpret_cast<const decltype(band)*>(bytes), count,
                            k + 1);
          });
        }
        if (close(fd) != 0 && failed == PixelFailure::kNone) failed = PixelFailure::kClose;
      }
      if (failed != PixelFailure::kNone) {
#pragma omp critical(zem_set_file_failure)
        {
          if (failure[static_cast<size_t>(k)] == PixelFailure::kNone || failed == PixelFailure::kOpen)
            failure[static_cast<size_t>(k)] = failed;
          if (k < failedAt.load()) failedAt.store(k);
        }
        break;
      }
    }
  }
  const long k = failedAt.load();
  if (k == n) return;
  const char* const message = "in lmrcImagesStatDataGetFromFiles";
  const char* const name = files[static_cast<size_t>(k)].name;
  switch (failure[static_cast<size_t>(k)]) {
    case PixelFailure::kOpen: mrcError(message, "mrcImageRead", name, mrcStatusFileOpenFailed); break;
    case PixelFailure::kShort: mrcError(message, "mrcImageRead", "mrc->Image", mrcStatusImageReadShort); break;
    default: mrcError(message, "mrcImageRead", name, mrcStatusFileCloseFailed); break;
  }
  zem::fatal("File not read in %s : image %ld, %s\n", kFilesWhere, k, name);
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
  int wanted[kStatistics];
  PixelLines results[kStatistics];
  const int wantedCount = makeResults(info, &src[0], kWhere, results, wanted);
  if (wantedCount == 0) return;
  computeStatistics(lines.data(), n, wanted, wantedCount, results, src[0].Header.Cont.N);
}

void imageSetStatisticsFromFiles(lmrcImagesStatDataGetInfo* info, char** filenames, long n) {
  if (n < 2)
    fatal("Image number is too small in %s : %ld (at least 2)\n", kFilesWhere, n);
  // Every file's header is read and checked before any pixels: a set with a
  // file that cannot be used ends before the long pass.
  mrcImage record;
  std::memset(&record, 0, sizeof record);
  readAhead(filenames[0]);
  readSetHeader(&record, filenames[0], 0);
  const mrcImageParaTypeIntegerCoord size = record.Header.Cont.N;
  info->numImage = static_cast<int>(n);
  int wanted[kStatistics];
  PixelLines results[kStatistics];
  const int wantedCount = makeResults(info, &record, kFilesWhere, results, wanted);

  std::vector<SetFile> files;
  files.reserve(static_cast<size_t>(n));
  files.push_back(setFileFrom(record, filenames[0]));
  for (long k = 1; k < n; ++k) files.push_back(setFileOf(&record, filenames, k, size));

  // The running average and sum of squared deviations of every pixel, in
  // the order of the pixels.
  const int64_t pixels = int64_t{size.x} * size.y * size.z;
  Buffer<double> avg = allocateArray<double>(pixels, "in lmrcImagesStatDataGetFromFiles");
  Buffer<double> m2 = allocateArray<double>(pixels, "in lmrcImagesStatDataGetFromFiles");
  const int threads = maxThreads();
  joinSetFiles(files, pixels, threads, avg.get(), m2.get());
  if (wantedCount == 0) return;
  const int64_t piece = std::min<int64_t>(pixels, kStatisticsPiecePixels);
  Buffer<double> scratch = allocateArray<double>(threads * piece, "in lmrcImagesStatDataGetFromFiles");
  const double count = static_cast<double>(n);
  const int64_t pieces = (pixels + piece - 1) / piece;
#pragma omp parallel for schedule(static) num_threads(threads)
  for (int64_t p = 0; p < pieces; ++p) {
    const int64_t first = p * piece, len = std::min(piece, pixels - first);
    storeStatistics(avg.get() + first, m2.get() + first, len, count, wanted, wantedCount, results,
                    first, scratch.get() + threadNumber() * piece);
  }
}

}  // namespace zem

extern "C" void lmrcImagesStatDataGet(lmrcImagesStatDataGetInfo* info, mrcImage* src, long n, long) {
  zem::imageSetStatistics(info, src, n, 2);
}

extern "C" void lmrcImagesStatDataGetFromFiles(lmrcImagesStatDataGetInfo* info, char** filenames,
                                               long n, long) {
  zem::imageSetStatisticsFromFiles(info, filenames, n);
}
