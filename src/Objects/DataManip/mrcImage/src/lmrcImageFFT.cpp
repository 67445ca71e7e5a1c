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
// of the two arrays) is made the first time it is needed and kept for the
// life of the process (the cache is never torn down, so callers on other
// threads at exit are safe). FFTW's planner is not thread-safe: planning
// happens under one mutex; executing a plan on new arrays is thread-safe in
// FFTW and happens outside it. A cached plan is only ever run on arrays of
// the same alignment (fftw_alignment_of) as the ones it was made with, as
// FFTW's new-array execution requires.
//
// Rigour. Transforms of fewer than kMeasuredSamples samples are planned
// with FFTW_ESTIMATE: planning is free and the plans are near the best.
// Larger ones are planned with FFTW_MEASURE on scratch arrays of the same
// alignment (measuring overwrites its arrays, and the caller's input must
// stay as it is). Measuring a 4096 x 4096 float pair costs about 3 s once;
// the plans then run about twice as fast as estimated ones (the backward
// c2r of that size from 0.45 s to about 0.2 s on one core), so measured
// plans are kept across runs as FFTW wisdom in a per-user cache file (see
// wisdomFile below): later processes make the same plans at once.
//
// Working storage of large transforms (the scaled copy of the backward
// transform, converted integer samples) is reused from one call to the
// next: a fresh block of tens of MiB costs more in first-touch page faults
// than the copy into it.
#include "lmrcImageFFT.h"
#include "lmrcImageFFTInternal.h"

#include <omp.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <fftw3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr char kNoPixels[] = "lmrcImageFFT: the image has no addressable pixels\n";

// Transforms of at least this many real samples run on FFTW's threads.
constexpr int64_t kThreadedSamples = int64_t{1} << 16;

// Transforms of at least this many real samples are planned by measuring.
constexpr int64_t kMeasuredSamples = int64_t{1} << 18;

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
  static int importWisdom(const char* path) { return fftwf_import_wisdom_from_filename(path); }
  static void exportWisdom(FILE* f) { fftwf_export_wisdom_to_file(f); }
  static constexpr const char* kWisdomName = "fftw-wisdom-float";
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
  static int importWisdom(const char* path) { return fftw_import_wisdom_from_filename(path); }
  static void exportWisdom(FILE* f) { fftw_export_wisdom_to_file(f); }
  static constexpr const char* kWisdomName = "fftw-wisdom-double";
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

// ---- Wisdom: measured plans kept across runs ----------------------------------------

// The directory of the wisdom files: $ZEM_FFTW_WISDOM when that variable is
// set (empty: no file, measured plans live only in the process), else
// $XDG_CACHE_HOME/zem, else $HOME/.cache/zem; empty when there is none.
std::string wisdomDirectory() {
  if (const char* own = std::getenv("ZEM_FFTW_WISDOM")) return own;
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/zem";
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/zem";
  return std::string();
}

// Makes `dir` and its missing parents (mode 0700); false when it cannot.
bool makeDirectories(const std::string& dir) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at != dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st;
  return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Reads the precision's wisdom file into FFTW once per process. A missing,
// damaged or foreign file (another FFTW version) is ignored: FFTW takes
// nothing from a file it cannot read whole.
template <typename Real>
void loadWisdom() {
  static bool loaded = false;  // guarded by the plan cache's mutex
  if (loaded) return;
  loaded = true;
  const std::string dir = wisdomDirectory();
  if (!dir.empty()) Fftw<Real>::importWisdom((dir + "/" + Fftw<Real>::kWisdomName).c_str());
}

// Writes FFTW's wisdom of the precision to its file, merged with what other
// processes saved there meanwhile. The file is replaced atomically (a
// private temporary in the same directory, renamed over it), so readers
// see the old or the new file whole, and two processes saving at once
// leave one of their files. Failures (no home, read-only cache, full disk)
// only cost the next process the measuring.
template <typename Real>
void saveWisdom() {
  const std::string dir = wisdomDirectory();
  if (dir.empty() || !makeDirectories(dir)) return;
  const std::string path = dir + "/" + Fftw<Real>::kWisdomName;
  Fftw<Real>::importWisdom(path.c_str());
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(&temporary[0]);
  if (fd < 0) return;
  FILE* f = fdopen(fd, "w");
  if (f == nullptr) {
    close(fd);
    unlink(temporary.c_str());
    return;
  }
  Fftw<Real>::exportWisdom(f);
  const bool written = std::fflush(f) == 0 && std::ferror(f) == 0 && fsync(fd) == 0;
  if (std::fclose(f) != 0 || !written || rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
  }
}

// ---- Plans --------------------------------------------------------------------------

// Complex coefficients of the Fourier half of a shape.
int64_t coefficientsOf(const Shape& s) {
  const int64_t last = s.n[static_cast<size_t>(s.rank - 1)];
  return s.samples / last * (last / 2 + 1);
}

// An FFTW block of `count` elements of T whose fftw_alignment_of equals
// `alignment` (a byte offset from FFTW's own alignment), for planning.
template <typename Real, typename T>
struct Scratch {
  Scratch(int64_t count, int alignment)
      : block(static_cast<char*>(Fftw<Real>::allocate(static_cast<size_t>(count) * sizeof(T) +
                                                      static_cast<size_t>(alignment)))) {
    if (block == nullptr) {
      zem::fatal("Memory Not Allocated in lmrcImageFFT : size %zud\n",
                 static_cast<size_t>(count) * sizeof(T));
    }
  }
  ~Scratch() { Fftw<Real>::release(block); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  T* at(int alignment) const { return reinterpret_cast<T*>(block + alignment); }
  char* block;
};

template <typename Real, typename In, typename Out>
typename Fftw<Real>::Plan createPlan(const Shape& s, In* in, Out* out, unsigned flags) {
  using F = Fftw<Real>;
  if constexpr (std::is_same<In, Real>::value) {
    return F::r2c(s.rank, s.n.data(), in, out, flags | FFTW_PRESERVE_INPUT);
  } else {
    return F::c2r(s.rank, s.n.data(), in, out, flags | FFTW_DESTROY_INPUT);
  }
}

// A measured plan for arrays of the alignments of `in` and `out`, made on
// scratch arrays (measuring overwrites them): from wisdom when FFTW has it,
// else by measuring, after which the wisdom file is brought up to date.
template <typename Real, typename In, typename Out>
typename Fftw<Real>::Plan measuredPlan(const Shape& s, In* in, Out* out) {
  using F = Fftw<Real>;
  const bool forward = std::is_same<In, Real>::value;
  const int64_t inCount = forward ? s.samples : coefficientsOf(s);
  const int64_t outCount = forward ? coefficientsOf(s) : s.samples;
  const int inAlign = F::alignmentOf(in), outAlign = F::alignmentOf(out);
  loadWisdom<Real>();
  Scratch<Real, In> scratchIn(inCount, inAlign);
  Scratch<Real, Out> scratchOut(outCount, outAlign);
  In* a = scratchIn.at(inAlign);
  Out* b = scratchOut.at(outAlign);
  typename F::Plan plan = createPlan<Real>(s, a, b, FFTW_MEASURE | FFTW_WISDOM_ONLY);
  if (plan != nullptr) return plan;
  plan = createPlan<Real>(s, a, b, FFTW_MEASURE);
  if (plan != nullptr) saveWisdom<Real>();
  return plan;
}

// The plan for transforming `in` into `out` (out of place).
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
  // ESTIMATE leaves both arrays untouched while planning.
  typename F::Plan plan = s.samples >= kMeasuredSamples ? measuredPlan<Real>(s, in, out)
                                                       : createPlan<Real>(s, in, out, FFTW_ESTIMATE);
  if (plan == nullptr) zem::fatal("lmrcImageFFT: no transform plan could be made\n");
  cache.plans.emplace(key, static_cast<void*>(plan));
  return plan;
}

// ---- Working storage ------------------------------------------------------------

// Blocks of at least kReusedBytes are kept for the next call instead of
// being released: one block, the largest of those released last. It is
// taken whole by one caller at a time; a caller who finds it taken or too
// small allocates its own.
constexpr size_t kReusedBytes = size_t{1} << 22;

struct ReusedBlock {
  std::mutex lock;
  void* block = nullptr;
  size_t bytes = 0;
};

// Never destroyed, like the plans: the kept block is held until the process
// ends.
ReusedBlock& reusedBlock() {
  static ReusedBlock* kept = new ReusedBlock;
  return *kept;
}

// Releases a working block, or keeps it for the next large transform.
struct WorkingDeleter {
  size_t bytes = 0;
  void operator()(void* p) const {
    if (bytes >= kReusedBytes) {
      ReusedBlock& kept = reusedBlock();
      std::lock_guard<std::mutex> guard(kept.lock);
      if (kept.block == nullptr || kept.bytes < bytes) {
        std::swap(p, kept.block);
        kept.bytes = bytes;
      }
    }
    if (p != nullptr) fftw_free(p);
  }
};

template <typename Real, typename T>
using Working = std::unique_ptr<T[], WorkingDeleter>;

// `count` elements of T from FFTW's aligned allocator (or the kept block);
// the process ends when there is no memory (the count comes from a record
// whose sizes were checked against its 32-bit buffer size, so the product
// cannot overflow). The contents are undefined: callers write every
// element they read.
template <typename Real, typename T>
Working<Real, T> working(int64_t count) {
  const size_t bytes = static_cast<size_t>(count) * sizeof(T);
  void* p = nullptr;
  size_t held = bytes;
  if (bytes >= kReusedBytes) {
    ReusedBlock& kept = reusedBlock();
    std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.block != nullptr && kept.bytes >= bytes) {
      std::swap(p, kept.block);
      held = kept.bytes;
      kept.bytes = 0;
    }
  }
  if (p == nullptr) p = fftw_malloc(bytes == 0 ? 1 : bytes);
  if (p == nullptr) zem::fatal("Memory Not Allocated in lmrcImageFFT : size %zud\n", bytes);
  return Working<Real, T>(static_cast<T*>(p), WorkingDeleter{held});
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
