// lmrcImageFFT.cpp — forward and backward discrete Fourier transforms of
// images on FFTW, in single or double precision by the image's band type.
// Conventions, modes and messages are described in lmrcImageFFT.h.
//
// The Fourier-half layout of the image core is FFTW's r2c layout, so the
// transforms read and write the records' pixel buffers directly:
//  - forward: r2c from the input's pixels (float or double images as they
//    are, integer images after one conversion pass into working storage)
//    into the output's buffer; the input is preserved;
//  - backward: the coefficients are copied once into working storage,
//    scaled by 1 / (N.x N.y N.z) on the way (FFTW's c2r overwrites its
//    input, and the caller's image must stay as it is), then c2r into the
//    output's buffer.
//
// Plans. One plan per (sizes, direction, precision, thread count, alignment
// of the two arrays) is made with FFTW_ESTIMATE the first time it is needed
// and kept for the life of the process (the cache is never torn down, so
// callers on other threads at exit are safe). FFTW's planner is not
// thread-safe: planning happens under one mutex; executing a plan on new
// arrays is thread-safe in FFTW and happens outside it. A cached plan is
// only ever run on arrays of the same alignment (fftw_alignment_of) as the
// ones it was made with, as FFTW's new-array execution requires.
//
// Why FFTW_ESTIMATE: for a 4096 x 4096 float image (one core, shared
// machine) ESTIMATE plans the pair in about 10 ms and transforms forward in
// about 0.3 s; MEASURE spends about 3.3 s planning the pair for transforms
// about twice as fast. A single transform is far cheaper with ESTIMATE; a
// loop of 100 is cheaper with MEASURE (about 30 s against 55 s), the
// break-even lying near 15 transforms of that size. ESTIMATE also makes the
// plan, and so every result, independent of what the process did before.
#include "lmrcImageFFT.h"
#include "lmrcImageFFTInternal.h"

#include <omp.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <type_traits>

#include <fftw3.h>

#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr char kNoPixels[] = "lmrcImageFFT: the image has no addressable pixels\n";

// Transforms of at least this many real samples run on FFTW's threads.
constexpr int64_t kThreadedSamples = int64_t{1} << 16;

// ---- FFTW in each precision ------------------------------------------------

template <typename Real>
struct Fftw;

template <>
struct Fftw<float> {
  using Plan = fftwf_plan;
  using Complex = fftwf_complex;
  static Plan r2c(int rank, const int* n, float* in, Complex* out, unsigned flags) {
    return fftwf_plan_dft_r2c(rank, n, in, out, flags);
  }
  static Plan c2r(int rank, const int* n, Complex* in, float* out, unsigned flags) {
    return fftwf_plan_dft_c2r(rank, n, in, out, flags);
  }
  static void run(Plan p, float* in, Complex* out) { fftwf_execute_dft_r2c(p, in, out); }
  static void run(Plan p, Complex* in, float* out) { fftwf_execute_dft_c2r(p, in, out); }
  static void initThreads() { fftwf_init_threads(); }
  static void planWithThreads(int n) { fftwf_plan_with_nthreads(n); }
  static void* allocate(size_t bytes) { return fftwf_malloc(bytes); }
  static void release(void* p) { fftwf_free(p); }
  static int alignmentOf(void* p) { return fftwf_alignment_of(static_cast<float*>(p)); }
};

template <>
struct Fftw<double> {
  using Plan = fftw_plan;
  using Complex = fftw_complex;
  static Plan r2c(int rank, const int* n, double* in, Complex* out, unsigned flags) {
    return fftw_plan_dft_r2c(rank, n, in, out, flags);
  }
  static Plan c2r(int rank, const int* n, Complex* in, double* out, unsigned flags) {
    return fftw_plan_dft_c2r(rank, n, in, out, flags);
  }
  static void run(Plan p, double* in, Complex* out) { fftw_execute_dft_r2c(p, in, out); }
  static void run(Plan p, Complex* in, double* out) { fftw_execute_dft_c2r(p, in, out); }
  static void initThreads() { fftw_init_threads(); }
  static void planWithThreads(int n) { fftw_plan_with_nthreads(n); }
  static void* allocate(size_t bytes) { return fftw_malloc(bytes); }
  static void release(void* p) { fftw_free(p); }
  static int alignmentOf(void* p) { return fftw_alignment_of(static_cast<double*>(p)); }
};

// ---- Shapes and plans -----------------------------------------------------------

// The logical (real-space) sizes in FFTW's order, slowest axis first, with
// leading axes of length 1 left out: a line is transformed in one
// dimension, an image in two, a map in three.
struct Shape {
  int rank = 0;
  std::array<int, 3> n{};
  int64_t samples = 0;  // N.x N.y N.z
};

Shape shapeOf(const zem::PixelLayout& l) {
  Shape s;
  const int64_t sizes[3] = {l.nz, l.ny, l.nx};
  int first = 0;
  while (first < 2 && sizes[first] == 1) ++first;
  for (int i = first; i < 3; ++i) s.n[static_cast<size_t>(s.rank++)] = static_cast<int>(sizes[i]);
  s.samples = l.nx * l.ny * l.nz;
  return s;
}

enum class Direction { Forward, Backward };

// Everything a cached plan was made for.
using PlanKey = std::tuple<bool /*double*/, Direction, int /*rank*/, std::array<int, 3>,
                           int /*threads*/, int /*in alignment*/, int /*out alignment*/>;

struct PlanCache {
  std::mutex lock;
  std::map<PlanKey, void*> plans;  // fftw_plan or fftwf_plan
};

// Never destroyed: plans stay valid for callers still running at exit.
PlanCache& planCache() {
  static PlanCache* cache = new PlanCache;
  return *cache;
}

int threadsFor(const Shape& s) {
  if (s.samples < kThreadedSamples) return 1;
  const int available = zemThreads();
  return available > 1 ? available : 1;
}

// The plan for transforming `in` into `out` (out of place). Made on first
// use with FFTW_ESTIMATE, which leaves both arrays untouched while planning.
template <typename Real, typename In, typename Out>
typename Fftw<Real>::Plan planFor(Direction dir, const Shape& s, In* in, Out* out) {
  using F = Fftw<Real>;
  const int threads = threadsFor(s);
  const PlanKey key{std::is_same<Real, double>::value, dir, s.rank, s.n, threads,
                    F::alignmentOf(in), F::alignmentOf(out)};
  PlanCache& cache = planCache();
  std::lock_guard<std::mutex> guard(cache.lock);
  auto found = cache.plans.find(key);
  if (found != cache.plans.end()) return static_cast<typename F::Plan>(found->second);

  static std::once_flag threadsReady;
  std::call_once(threadsReady, [] {
    fftwf_init_threads();
    fftw_init_threads();
  });
  F::planWithThreads(threads);
  typename F::Plan plan;
  if constexpr (std::is_same<In, Real>::value) {
    plan = F::r2c(s.rank, s.n.data(), in, out, FFTW_ESTIMATE | FFTW_PRESERVE_INPUT);
  } else {
    plan = F::c2r(s.rank, s.n.data(), in, out, FFTW_ESTIMATE | FFTW_DESTROY_INPUT);
  }
  if (plan == nullptr) zem::fatal("lmrcImageFFT: no transform plan could be made\n");
  cache.plans.emplace(key, static_cast<void*>(plan));
  return plan;
}

// ---- Working storage ------------------------------------------------------------

template <typename Real>
struct FftwDeleter {
  void operator()(void* p) const { Fftw<Real>::release(p); }
};

template <typename Real, typename T>
using Working = std::unique_ptr<T[], FftwDeleter<Real>>;

// `count` elements of T from FFTW's aligned allocator; the process ends when
// there is no memory (the count comes from a record whose sizes were checked
// against its 32-bit buffer size, so the product cannot overflow).
template <typename Real, typename T>
Working<Real, T> working(int64_t count) {
  const size_t bytes = static_cast<size_t>(count) * sizeof(T);
  T* p = static_cast<T*>(Fftw<Real>::allocate(bytes == 0 ? 1 : bytes));
  if (p == nullptr) zem::fatal("Memory Not Allocated in lmrcImageFFT : size %zud\n", bytes);
  return Working<Real, T>(p);
}

// ---- Records ----------------------------------------------------------------------

// The result record: the input's header with the result's mode, created
// with zero pixels; its layout, checked like any record's.
zem::PixelLayout createResult(mrcImage* out, const mrcImage* in, mrcImageMode mode) {
  zem::createImageFrom(out, in, in->Header.Cont.N, mode);
  zem::PixelLayout l;
  if (!zem::pixelLayoutOf(out, &l)) zem::fatal(kNoPixels);
  return l;
}

template <typename Real>
constexpr mrcImageMode fourierModeFor() {
  return std::is_same<Real, double>::value ? mrcComplexDoubleFT : mrcComplexFloatFT;
}

template <typename Real>
constexpr mrcImageMode realModeFor() {
  return std::is_same<Real, double>::value ? mrcDoubleImage : mrcFloatImage;
}

// ---- The two directions ---------------------------------------------------------------

template <typename Real>
void forward(mrcImage* out, mrcImage* in, const zem::PixelLayout& from) {
  using F = Fftw<Real>;
  const Shape s = shapeOf(from);
  const zem::PixelLayout to = createResult(out, in, fourierModeFor<Real>());
  auto* coefficients = reinterpret_cast<typename F::Complex*>(to.base);

  Working<Real, Real> converted;
  Real* samples = nullptr;
  zem::dispatchView(from, [&](auto view) {
    using View = decltype(view);
    using Band = typename View::Band;
    if constexpr (!View::kComplex && !View::kHalf) {
      if constexpr (std::is_same<Band, Real>::value) {
        samples = reinterpret_cast<Real*>(from.base);
      } else {
        converted = working<Real, Real>(s.samples);
        const Band* p = reinterpret_cast<const Band*>(from.base);
        for (int64_t i = 0; i < s.samples; ++i) converted[i] = static_cast<Real>(p[i]);
        samples = converted.get();
      }
    }
  });
  F::run(planFor<Real>(Direction::Forward, s, samples, coefficients), samples, coefficients);
}

template <typename Real>
Real backwardScale(const zem::PixelLayout& l) {
  return static_cast<Real>(1.0 / static_cast<double>(l.nx * l.ny * l.nz));
}

template <typename Real>
void backward(mrcImage* out, mrcImage* in, const zem::PixelLayout& from) {
  using F = Fftw<Real>;
  const Shape s = shapeOf(from);
  const int64_t bands = 2 * from.lineLen * from.ny * from.nz;
  const Real scale = backwardScale<Real>(from);

  Working<Real, typename F::Complex> coefficients = working<Real, typename F::Complex>(bands / 2);
  Real* c = reinterpret_cast<Real*>(coefficients.get());
  zem::dispatchView(from, [&](auto view) {
    using View = decltype(view);
    using Band = typename View::Band;
    if constexpr (View::kComplex && View::kHalf) {
      const Band* p = reinterpret_cast<const Band*>(from.base);
      for (int64_t i = 0; i < bands; ++i) c[i] = static_cast<Real>(p[i]) * scale;
    }
  });

  const zem::PixelLayout to = createResult(out, in, realModeFor<Real>());
  Real* samples = reinterpret_cast<Real*>(to.base);
  F::run(planFor<Real>(Direction::Backward, s, coefficients.get(), samples), coefficients.get(),
         samples);
}

// The backward transform in the working image's own buffer (already scaled).
template <typename Real>
void backwardInPlace(mrcImage* out, mrcImage* work, const zem::PixelLayout& from) {
  using F = Fftw<Real>;
  const Shape s = shapeOf(from);
  auto* coefficients = reinterpret_cast<typename F::Complex*>(from.base);
  const zem::PixelLayout to = createResult(out, work, realModeFor<Real>());
  Real* samples = reinterpret_cast<Real*>(to.base);
  F::run(planFor<Real>(Direction::Backward, s, coefficients, samples), coefficients, samples);
}

// The layout of a Fourier-half image of float or double bands, if it is one.
bool floatingHalf(const mrcImage* image, zem::PixelLayout* l) {
  return zem::pixelLayoutOf(image, l) && l->info->fourierHalf &&
         (l->info->band == zem::BandType::Float32 || l->info->band == zem::BandType::Float64);
}

}  // namespace

namespace zem {

double fourierBackwardScale(const mrcImage* image) {
  PixelLayout l;
  if (!pixelLayoutOf(image, &l)) return 1.0;
  return l.info->band == BandType::Float64 ? backwardScale<double>(l) : backwardScale<float>(l);
}

bool fourierBackwardInPlaceTakes(const mrcImage* image) {
  PixelLayout l;
  return floatingHalf(image, &l);
}

void lmrcImageFFTBackwardInPlace(mrcImage* out, mrcImage* work) {
  PixelLayout from;
  if (!floatingHalf(work, &from)) zem::fatal(kNoPixels);
  if (from.info->band == BandType::Float64) {
    backwardInPlace<double>(out, work, from);
  } else {
    backwardInPlace<float>(out, work, from);
  }
}

}  // namespace zem

extern "C" void lmrcImageFFT(mrcImage* out, mrcImage* in, long /*mode*/) {
  const zem::ModeInfo* info = zem::modeInfo(in->Header.Cont.Mode);
  if (info == nullptr) {
    zem::fatal("Not supported mode in lmrcImageFFT: %ld\n", static_cast<long>(in->Header.Cont.Mode));
  }
  zem::PixelLayout from;
  if (!zem::pixelLayoutOf(in, &from)) zem::fatal(kNoPixels);

  const bool inDouble = info->band == zem::BandType::Float64;
  if (info->fourierHalf) {
    if (inDouble) {
      backward<double>(out, in, from);
    } else {
      backward<float>(out, in, from);
    }
  } else {
    if (inDouble) {
      forward<double>(out, in, from);
    } else {
      forward<float>(out, in, from);
    }
  }
}
