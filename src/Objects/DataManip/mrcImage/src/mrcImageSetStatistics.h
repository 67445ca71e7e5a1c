// mrcImageSetStatistics.h — shared by the statistics over image sets
// (lmrcImagesStatDataGet, the t-test, the F-test and the variance map),
// never installed:
//
//   zem::parallelLinePieces(threads, nx, ny, nz, piece, work)
//       calls work(thread, y, z, x0, count) for every piece of at most
//       `piece` pixels of every line of an nx × ny × nz real space, the
//       pieces spread over at most `threads` OpenMP threads (thread is
//       0 .. threads - 1: per-thread scratch is sized from the same
//       number). Each piece is worked by one thread alone, so per-pixel
//       results never depend on the thread count.
//   zem::pixelMap<In, Out>(inputs, outputs, f)
//       the per-pixel maps: over the real space of outputs[0], reads the
//       real value of every input at (x, y, z) as double, calls
//       f(in[In], out[Out]) with out zero-filled, and writes each out value
//       into its output with the conversion of mrcPixelDataSet. Typed, line
//       by line and in parallel when every image is a one-band real image
//       that holds the whole box; pixel by pixel through the public services
//       otherwise (an input smaller than the output is then read
//       periodically, as the services read). Same results either way.
//   zem::imageSetStatistics(info, src, n, minimumCount)
//       lmrcImagesStatDataGet with the smallest accepted count as a
//       parameter: the front ends that test their counts themselves after
//       the statistics pass 0; a set of fewer than 2 images is then checked
//       (modes, pixels, sizes) but no statistics are made for it.
//   zem::imageSetStatisticsFromFiles(info, filenames, n)
//       lmrcImagesStatDataGetFromFiles: the same statistics, bit for bit,
//       of a set read from n files one after the other.
//   zem::requestAverageAndVariance(info), zem::releaseStatistics(info)
//       the request of the significance and variance maps (Avg and Var
//       only), and the release of whatever images a request made.
#ifndef ZEM_MRC_IMAGE_SET_STATISTICS_H
#define ZEM_MRC_IMAGE_SET_STATISTICS_H

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef _OPENMP
#include <omp.h>
#define ZEM_OMP_PARALLEL_FOR _Pragma("omp parallel for schedule(static) num_threads(threads)")
#else
#define ZEM_OMP_PARALLEL_FOR
#endif

#include "lmrcImagesStatDataGet.h"
#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace zem {

// ---- Threads ----------------------------------------------------------------------

// The thread budget (zemThreads): read once per operation, sizes the
// per-thread scratch and the team alike.
inline int maxThreads() {
#ifdef _OPENMP
  return zemThreads();
#else
  return 1;
#endif
}

// The calling thread's number in its team, 0 .. maxThreads() - 1.
inline int threadNumber() {
#ifdef _OPENMP
  return omp_get_thread_num();
#else
  return 0;
#endif
}

// Pixels per piece of a line: the pieces of every operand stay in the
// first-level cache, and a long single line still spreads over the threads.
constexpr int64_t kSetPiecePixels = 1024;

template <class Work>
void parallelLinePieces(int threads, int64_t nx, int64_t ny, int64_t nz, int64_t piece,
                        Work&& work) {
  if (nx < 1 || ny < 1 || nz < 1 || piece < 1) return;
  const int64_t perLine = (nx + piece - 1) / piece;
  const int64_t items = perLine * ny * nz;
  ZEM_OMP_PARALLEL_FOR
  for (int64_t item = 0; item < items; ++item) {
    const int64_t line = item / perLine;
    const int64_t x0 = (item % perLine) * piece;
    work(threadNumber(), line % ny, line / ny, x0, std::min(piece, nx - x0));
  }
}

// ---- Per-pixel maps over several images ---------------------------------------------

namespace detail {

template <size_t In, size_t Out, class F>
bool pixelMapTyped(mrcImage* const (&inputs)[In], mrcImage* const (&outputs)[Out], F& f) {
  PixelLines in[In], out[Out];
  const PixelBox box = realBox(outputs[0]->Header.Cont.N);
  for (size_t j = 0; j < In; ++j)
    if (!pixelLinesOf(inputs[j], &in[j]) || !covers(in[j], box, false)) return false;
  for (size_t j = 0; j < Out; ++j)
    if (!pixelLinesOf(outputs[j], &out[j]) || !covers(out[j], box, false)) return false;

  const int64_t nx = box.xhi + 1, ny = box.yhi + 1, nz = box.zhi + 1;
  const int64_t piece = std::min(nx, kSetPiecePixels);
  const int64_t perThread = static_cast<int64_t>(In + Out) * piece;
  const int threads = maxThreads();
  Buffer<double> scratch = allocateArray<double>(threads * perThread, "in the image-set maps");
  parallelLinePieces(threads, nx, ny, nz, piece, [&](int thread, int64_t y, int64_t z, int64_t x0,
                                                     int64_t count) {
    double* values = scratch.get() + thread * perThread;
    for (size_t j = 0; j < In; ++j) in[j].load(in[j].lineStart(y, z) + x0, count, values + j * piece);
    double* results = values + In * piece;
    for (int64_t i = 0; i < count; ++i) {
      double a[In], r[Out] = {};
      for (size_t j = 0; j < In; ++j) a[j] = values[j * piece + i];
      f(a, r);
      for (size_t j = 0; j < Out; ++j) results[j * piece + i] = r[j];
    }
    for (size_t j = 0; j < Out; ++j) out[j].store(out[j].lineStart(y, z) + x0, count, results + j * piece);
  });
  return true;
}

}  // namespace detail

template <size_t In, size_t Out, class F>
void pixelMap(mrcImage* const (&inputs)[In], mrcImage* const (&outputs)[Out], F f) {
  if (detail::pixelMapTyped(inputs, outputs, f)) return;
  // An output the services cannot address ignores every write: nothing to
  // visit, however large its header says it is.
  if (!isAddressable(outputs[0])) return;
  forEachPosition(realBox(outputs[0]->Header.Cont.N), [&](int64_t x, int64_t y, int64_t z) {
    double a[In], r[Out] = {};
    for (size_t j = 0; j < In; ++j) a[j] = servicesGet(inputs[j], x, y, z);
    f(a, r);
    for (size_t j = 0; j < Out; ++j) servicesSet(outputs[j], x, y, z, r[j]);
  });
}

// ---- Statistics requests -------------------------------------------------------------

void imageSetStatistics(lmrcImagesStatDataGetInfo* info, mrcImage* src, long n, long minimumCount);

// lmrcImagesStatDataGetFromFiles.
void imageSetStatisticsFromFiles(lmrcImagesStatDataGetInfo* info, char** filenames, long n);

// A record asking for Avg and Var only, every image empty.
inline void requestAverageAndVariance(lmrcImagesStatDataGetInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->flagAvg = 1;
  info->flagVar = 1;
}

// Releases the pixels of every image of the record (empty ones are left as
// they are).
inline void releaseStatistics(lmrcImagesStatDataGetInfo* info) {
  for (mrcImage* image : {&info->Avg, &info->SQRAvg, &info->Var, &info->SD, &info->SN, &info->SE,
                          &info->t})
    mrcImageFree(image, "");
}

}  // namespace zem

#endif
