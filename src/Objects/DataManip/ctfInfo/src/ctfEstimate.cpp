// ctfEstimate.cpp — CTF estimation from the Thon rings of a micrograph: the
// averaged tile spectrum, its smooth background and envelope, a coarse
// search and a simplex refinement of defocus, astigmatism (and phase
// shift), the score and the resolution of the fit. Method, units,
// conventions and messages are described in ctfEstimate.h.
//
// The CTF model is the evaluator's transfer (ctfInfo.h) squared:
//   CTF^2 = sin^2(chi + phiA + phase),  phiA = atan2(w2, w1) = atan(r),
//   chi = pi lambda df(theta) k^2 - (pi / 2) Cs lambda^3 k^4,
//   df(theta) = mean + hx cos 2 theta + hy sin 2 theta,
// the astigmatism written as the vector (hx, hy) = h (cos 2a, sin 2a) with
// h = (defocus1 - defocus2) / 2, so that the search has no singularity at
// zero astigmatism.
#include "ctfEstimate.h"

#include <fftw3.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kAxisGap = 2;  // |kx| or |ky| up to this many grid steps: not fitted
// The search: the subsets of coefficients (0 all, 1 every second, 2 every
// fourth) of its stages and how many candidates each passes on.
constexpr int kLevel1D = 1;
constexpr size_t kPeaks1D = 8;
constexpr int kLevelGrid = 2;
constexpr size_t kRescored = 128;
constexpr size_t kSeeds = 6;
constexpr int kLevelRefine = 0;
// Maxima of the search without astigmatism closer than 3 % in defocus and
// than 30 degrees in phase shift count as one.
constexpr double kNearPhase = 30.0 * kPi / 180.0;

// ---- Small dense least squares --------------------------------------------------

// Solves the symmetric system a x = b (n unknowns, a row-major) by Gaussian
// elimination with partial pivoting; false when it is singular.
bool solve(std::vector<double> a, std::vector<double> b, int n, std::vector<double>* x) {
  for (int c = 0; c < n; ++c) {
    int pivot = c;
    for (int r = c + 1; r < n; ++r) {
      if (std::fabs(a[r * n + c]) > std::fabs(a[pivot * n + c])) pivot = r;
    }
    if (!(std::fabs(a[pivot * n + c]) > 1e-300)) return false;
    if (pivot != c) {
      for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[pivot * n + k]);
      std::swap(b[c], b[pivot]);
    }
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      if (f == 0.0) continue;
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  x->assign(n, 0.0);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r * n + k] * (*x)[k];
    (*x)[r] = s / a[r * n + r];
  }
  return true;
}

// Background p (degree 4) and envelope e (degree 2) in x, the radius scaled
// to -1 .. 1 over the band: A = p(x) + e(x) m.
constexpr int kBackgroundTerms = 5;
constexpr int kEnvelopeTerms = 3;
constexpr int kTerms = kBackgroundTerms + kEnvelopeTerms;

struct Smooth {
  std::array<double, kTerms> c{};
  double background(double x) const {
    double v = 0.0;
    for (int i = kBackgroundTerms - 1; i >= 0; --i) v = v * x + c[i];
    return v;
  }
  double envelope(double x) const {
    double v = 0.0;
    for (int i = kEnvelopeTerms - 1; i >= 0; --i) v = v * x + c[kBackgroundTerms + i];
    return v;
  }
};

inline void basesOf(double x, double m, double* b) {
  double p = 1.0;
  for (int i = 0; i < kBackgroundTerms; ++i, p *= x) b[i] = p;
  p = m;
  for (int i = 0; i < kEnvelopeTerms; ++i, p *= x) b[kBackgroundTerms + i] = p;
}

// Accumulates weighted normal equations of A = p + e m.
struct Normal {
  std::vector<double> a = std::vector<double>(kTerms * kTerms, 0.0);
  std::vector<double> b = std::vector<double>(kTerms, 0.0);
  double yy = 0.0;
  void add(double x, double m, double y, double w) {
    double base[kTerms];
    basesOf(x, m, base);
    for (int i = 0; i < kTerms; ++i) {
      b[i] += w * base[i] * y;
      for (int j = i; j < kTerms; ++j) a[i * kTerms + j] += w * base[i] * base[j];
    }
    yy += w * y * y;
  }
  // Fits; returns the weighted residual sum of squares (infinite when singular).
  double fit(Smooth* s) {
    for (int i = 0; i < kTerms; ++i)
      for (int j = 0; j < i; ++j) a[i * kTerms + j] = a[j * kTerms + i];
    std::vector<double> x;
    if (!solve(a, b, kTerms, &x)) return HUGE_VAL;
    double rss = yy;
    for (int i = 0; i < kTerms; ++i) {
      s->c[i] = x[i];
      rss -= x[i] * b[i];
    }
    return rss;
  }
};

// ---- The CTF phase ------------------------------------------------------------

struct Optics {
  double piLambda;  // pi lambda, 1/A
  double chiCs;     // (pi / 2) Cs lambda^3, A^3
  double phiA;      // amplitude-contrast phase, radians
  double dk;        // frequency step of the tile spectrum, 1/A
};

struct Params {
  double mean = 0, hx = 0, hy = 0, phase = 0;  // Angstrom, Angstrom, Angstrom, radians
};

// ---- The spectrum -------------------------------------------------------------

// FFTW's planner is shared by the whole process: plans are made under one
// lock, single-threaded, once per box size, and kept for the life of the
// process (the list is never destroyed, so callers on other threads at exit
// are safe); executing them on other arrays of the same alignment is
// thread-safe.
fftwf_plan tilePlan(int box) {
  static std::mutex lock;
  static auto* plans = new std::vector<std::pair<int, fftwf_plan>>;
  std::lock_guard<std::mutex> guard(lock);
  for (const auto& p : *plans)
    if (p.first == box) return p.second;
  if (plans->empty()) {
    fftwf_init_threads();
    fftwf_make_planner_thread_safe();
  }
  float* in = static_cast<float*>(fftwf_malloc(sizeof(float) * box * box));
  fftwf_complex* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * box * (box / 2 + 1)));
  if (in == nullptr || out == nullptr) zem::fatal("ctfEstimate: out of memory for a %d-pixel box\n", box);
  fftwf_plan_with_nthreads(1);
  fftwf_plan plan = fftwf_plan_dft_r2c_2d(box, box, in, out, FFTW_ESTIMATE);
  fftwf_free(in);
  fftwf_free(out);
  if (plan == nullptr) zem::fatal("ctfEstimate: no transform for a %d-pixel box\n", box);
  plans->emplace_back(box, plan);
  return plan;
}

// Tile origins along an edge of n pixels: step box / 2, spread so the last
// tile ends at the edge.
std::vector<int64_t> tileOrigins(int64_t n, int box) {
  const int64_t count = std::max<int64_t>(1, (n - box) / (box / 2) + 1);
  std::vector<int64_t> o(count);
  for (int64_t i = 0; i < count; ++i) o[i] = count == 1 ? (n - box) / 2 : i * (n - box) / (count - 1);
  return o;
}

// The averaged power spectrum, (box / 2 + 1) x box doubles (row ky mod box).
// Tiles come from `sections` planes: the averaged frames (`averaged`, one
// plane) or the image's own sections, read row by row through the line
// layer on the thread that transforms the tile.
std::vector<double> averagedPower(const zem::PixelLines& lines, const std::vector<float>* averaged,
                                  int64_t sections, int64_t nx, int64_t ny, int box, long* tileCount) {
  const fftwf_plan plan = tilePlan(box);
  const int hx = box / 2 + 1;
  const size_t spectrumSize = static_cast<size_t>(hx) * box;
  const std::vector<int64_t> ox = tileOrigins(nx, box), oy = tileOrigins(ny, box);
  const int64_t rows = static_cast<int64_t>(oy.size()) * sections;
  // Rows of tiles in chunks of 16 (memory stays bounded for long stacks),
  // each row summed on one thread, the rows added in order.
  constexpr int64_t kChunk = 16;
  std::vector<std::vector<double>> rowSums(static_cast<size_t>(std::min(rows, kChunk)));
  std::vector<double> power(spectrumSize, 0.0);
  bool failed = false;
  for (int64_t first = 0; first < rows && !failed; first += kChunk) {
    const int64_t count = std::min(kChunk, rows - first);
#pragma omp parallel num_threads(zemThreads())
    {
      float* in = static_cast<float*>(fftwf_malloc(sizeof(float) * box * box));
      fftwf_complex* out = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * spectrumSize));
      std::vector<double> line(box);
      if (in == nullptr || out == nullptr) {
#pragma omp atomic write
        failed = true;
      }
#pragma omp for schedule(dynamic, 1)
      for (int64_t k = 0; k < count; ++k) {
        if (in == nullptr || out == nullptr) continue;
        const int64_t row = first + k;
        const int64_t z = row / static_cast<int64_t>(oy.size());
        const int64_t y0 = oy[row % oy.size()];
        std::vector<double>& sum = rowSums[k];
        sum.assign(spectrumSize, 0.0);
        for (int64_t x0 : ox) {
          double mean = 0.0;
          for (int y = 0; y < box; ++y) {
            float* dst = in + static_cast<size_t>(y) * box;
            if (averaged != nullptr) {
              std::memcpy(dst, averaged->data() + (y0 + y) * nx + x0, sizeof(float) * box);
            } else {
              lines.load(lines.lineStart(y0 + y, z) + x0, box, line.data());
              for (int x = 0; x < box; ++x) dst[x] = static_cast<float>(line[x]);
            }
            for (int x = 0; x < box; ++x) mean += dst[x];
          }
          const float m = static_cast<float>(mean / (static_cast<double>(box) * box));
          for (size_t i = 0; i < static_cast<size_t>(box) * box; ++i) in[i] -= m;
          fftwf_execute_dft_r2c(plan, in, out);
          for (size_t i = 0; i < spectrumSize; ++i) {
            const double re = out[i][0], im = out[i][1];
            sum[i] += re * re + im * im;
          }
        }
      }
      fftwf_free(in);
      fftwf_free(out);
    }
    if (failed) break;
    for (int64_t k = 0; k < count; ++k)
      for (size_t i = 0; i < spectrumSize; ++i) power[i] += rowSums[k][i];
  }
  if (failed) zem::fatal("ctfEstimate: out of memory for a %d-pixel box\n", box);
  *tileCount = static_cast<long>(rows * static_cast<int64_t>(ox.size()));
  const double scale = 1.0 / (static_cast<double>(*tileCount) * box * box);
  // Stored as (ky row) x (kx column), the r2c layout.
  for (double& v : power) v *= scale;
  return power;
}

// ---- The fit ------------------------------------------------------------------

// cos(x) in float for |x| < 2^22 2 pi: reduction to -pi .. pi by rounding
// with the 1.5 x 2^23 constant (exact and vectorisable), then the Taylor
// polynomial to x^16 (error below 2e-7 on -pi .. pi).
inline float fastCos(float x) {
  constexpr float kInvTwoPi = 0.159154943091895335769f;
  constexpr float kTwoPiHi = 6.28318548202514648438f;
  constexpr float kTwoPiLo = -1.74845553e-7f;
  constexpr float kRound = 12582912.0f;
  const float n = (x * kInvTwoPi + kRound) - kRound;
  const float r = (x - n * kTwoPiHi) - n * kTwoPiLo;
  const float r2 = r * r;
  float p = 1.0f / 20922789888000.0f;             // 1/16!
  p = p * r2 - 1.0f / 87178291200.0f;             // 1/14!
  p = p * r2 + 1.0f / 479001600.0f;               // 1/12!
  p = p * r2 - 1.0f / 3628800.0f;                 // 1/10!
  p = p * r2 + 1.0f / 40320.0f;                   // 1/8!
  p = p * r2 - 1.0f / 720.0f;
  p = p * r2 + 1.0f / 24.0f;
  p = p * r2 - 0.5f;
  return p * r2 + 1.0f;
}

// The coefficients of the band, as parallel arrays; the phase of each is
// linear in the parameters: 2 chi = a mean + b hx + c hy - d.
//
// The tile's square window smooths the averaged spectrum: a ring pattern of
// f cycles per grid step along the direction theta keeps the fraction
// W = (1 - |f cos theta|)(1 - |f sin theta|) of its depth (0 from one cycle
// per step), the window's autocorrelation at that lag. The model carries
// that factor, so that rings finer than the grid resolves weigh as little
// as they inform and a large defocus is not penalised for them. The ring
// frequency is linear in the parameters as well:
//   f = (dk / 2 pi) d(2 chi)/dk = fa mean + fa cos 2 theta hx + fa sin 2 theta hy - fd.
class Fitter {
 public:
  Fitter(const Optics& optics, const std::vector<double>& x, const std::vector<double>& k2,
         const std::vector<double>& c2, const std::vector<double>& s2, const std::vector<double>& amplitude)
      : optics_(optics), x_(x), k2_(k2), c2_(c2), s2_(s2), amplitude_(amplitude) {
    const size_t n = x.size();
    for (int level = 0; level < kLevels; ++level) {
      const size_t stride = size_t{1} << level;
      Set& set = sets_[level];
      for (size_t i = 0; i < n; i += stride) {
        const double twoPiLambdaK2 = 2.0 * optics.piLambda * k2[i];
        set.a.push_back(static_cast<float>(twoPiLambdaK2));
        set.b.push_back(static_cast<float>(twoPiLambdaK2 * c2[i]));
        set.c.push_back(static_cast<float>(twoPiLambdaK2 * s2[i]));
        set.d.push_back(static_cast<float>(2.0 * optics.chiCs * k2[i] * k2[i]));
        const double k = std::sqrt(k2[i]);
        const double fa = optics.dk * 2.0 * optics.piLambda * k / kPi;
        set.fa.push_back(static_cast<float>(fa));
        set.fb.push_back(static_cast<float>(fa * c2[i]));
        set.fc.push_back(static_cast<float>(fa * s2[i]));
        set.fd.push_back(static_cast<float>(optics.dk * 4.0 * optics.chiCs * k2[i] * k / kPi));
        set.ux.push_back(static_cast<float>(std::sqrt(std::max(0.0, 0.5 * (1.0 + c2[i])))));
        set.uy.push_back(static_cast<float>(std::sqrt(std::max(0.0, 0.5 * (1.0 - c2[i])))));
      }
      set.w.assign(set.a.size(), 0.0f);
    }
  }

  size_t size() const { return x_.size(); }

  // Sets the whitened data (A - p) / p, times e / p with the envelope, less
  // its mean.
  void whiten(const Smooth& s, bool useEnvelope) {
    double sum = 0.0;
    const size_t n = size();
    std::vector<double> v(n);
    for (size_t i = 0; i < n; ++i) {
      const double b = std::max(s.background(x_[i]), 1e-30);
      v[i] = (amplitude_[i] - b) / b;
      if (useEnvelope) v[i] *= std::max(s.envelope(x_[i]), 0.0) / b;
      sum += v[i];
    }
    const double mean = sum / std::max<size_t>(1, n);
    for (int level = 0; level < kLevels; ++level) {
      const size_t stride = size_t{1} << level;
      Set& set = sets_[level];
      double norm = 0.0;
      for (size_t i = 0, j = 0; i < n; i += stride, ++j) {
        set.w[j] = static_cast<float>(v[i] - mean);
        norm += static_cast<double>(set.w[j]) * set.w[j];
      }
      set.norm = norm;
    }
  }
  bool whitened() const { return sets_[0].norm > 0.0; }

  // Correlation of the whitened data with CTF^2 = (1 - cos 2 chi') / 2,
  // chi' = chi + phiA + phase, over every coefficient (level 0), every
  // second (1) or every fourth (2).
  double score(const Params& q, int level = 0) const {
    const Set& set = sets_[level];
    const float mean = static_cast<float>(q.mean), hx = static_cast<float>(q.hx), hy = static_cast<float>(q.hy);
    const float shift = static_cast<float>(2.0 * (optics_.phiA + q.phase));
    const float *a = set.a.data(), *b = set.b.data(), *c = set.c.data(), *d = set.d.data(), *w = set.w.data();
    const float *fa = set.fa.data(), *fb = set.fb.data(), *fc = set.fc.data(), *fd = set.fd.data();
    const float *ux = set.ux.data(), *uy = set.uy.data();
    const int64_t n = static_cast<int64_t>(set.a.size());
    double sd = 0.0, sc = 0.0, scc = 0.0;
    // Blocks of 2048 summed in float (vectorised), the blocks in double.
    for (int64_t from = 0; from < n; from += 2048) {
      const int64_t to = std::min(n, from + 2048);
      float bd = 0.0f, bc = 0.0f, bcc = 0.0f;
#pragma omp simd reduction(+ : bd, bc, bcc)
      for (int64_t i = from; i < to; ++i) {
        const float f = std::fabs(fa[i] * mean + fb[i] * hx + fc[i] * hy - fd[i]);
        const float depth = std::max(0.0f, 1.0f - f * ux[i]) * std::max(0.0f, 1.0f - f * uy[i]);
        const float cs = depth * fastCos(a[i] * mean + b[i] * hx + c[i] * hy - d[i] + shift);
        bd += w[i] * cs;
        bc += cs;
        bcc += cs * cs;
      }
      sd += bd;
      sc += bc;
      scc += bcc;
    }
    const double var = scc - sc * sc / std::max<int64_t>(n, 1);
    if (!(var > 0.0) || !(set.norm > 0.0)) return -1.0;
    return -sd / std::sqrt(var * set.norm);
  }

  // CTF^2 as the tile spectrum shows it: (1 - W cos 2 chi') / 2.
  double model(const Params& q, size_t i) const {
    const double df = q.mean + q.hx * c2_[i] + q.hy * s2_[i];
    const double k = std::sqrt(k2_[i]);
    const double chi = optics_.piLambda * df * k2_[i] - optics_.chiCs * k2_[i] * k2_[i];
    const double f = std::fabs(optics_.dk * (2.0 * optics_.piLambda * df * k - 4.0 * optics_.chiCs * k2_[i] * k) / kPi);
    const double ux = std::sqrt(std::max(0.0, 0.5 * (1.0 + c2_[i])));
    const double uy = std::sqrt(std::max(0.0, 0.5 * (1.0 - c2_[i])));
    const double depth = std::max(0.0, 1.0 - f * ux) * std::max(0.0, 1.0 - f * uy);
    return 0.5 * (1.0 - depth * std::cos(2.0 * (chi + optics_.phiA + q.phase)));
  }

  // The smooth background and envelope fitted against the 2-D model.
  Smooth refitSmooth(const Params& q, const Smooth& previous) const {
    Normal normal;
    for (size_t i = 0; i < size(); ++i) {
      const double b = std::max(previous.background(x_[i]), 1e-30);
      normal.add(x_[i], model(q, i), amplitude_[i], 1.0 / (b * b));
    }
    Smooth s;
    if (normal.fit(&s) == HUGE_VAL) return previous;
    return s;
  }

  // Nelder-Mead over (mean, hx, hy[, phase]) maximising score(q, stride).
  Params refine(Params start, bool withPhase, int level, double scale, double* best) const {
    const int n = withPhase ? 4 : 3;
    auto pack = [&](const Params& q, double* v) {
      v[0] = q.mean;
      v[1] = q.hx;
      v[2] = q.hy;
      if (withPhase) v[3] = q.phase;
    };
    auto unpack = [&](const double* v) {
      Params q = start;
      q.mean = v[0];
      q.hx = v[1];
      q.hy = v[2];
      if (withPhase) q.phase = v[3];
      return q;
    };
    const double steps[4] = {scale * std::max(50.0, 0.01 * start.mean), scale * 150.0, scale * 150.0,
                             scale * 0.2};
    std::vector<std::array<double, 4>> simplex(n + 1);
    std::vector<double> f(n + 1);
    for (int i = 0; i <= n; ++i) {
      pack(start, simplex[i].data());
      if (i > 0) simplex[i][i - 1] += steps[i - 1];
      f[i] = -score(unpack(simplex[i].data()), level);
    }
    for (int iteration = 0; iteration < 200; ++iteration) {
      std::vector<int> order(n + 1);
      for (int i = 0; i <= n; ++i) order[i] = i;
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return f[a] < f[b]; });
      const int lo = order[0], hi = order[n], next = order[n - 1];
      double spread = 0.0;
      for (int i = 0; i <= n; ++i)
        for (int d = 0; d < n; ++d)
          spread = std::max(spread, std::fabs(simplex[i][d] - simplex[lo][d]) / steps[d]);
      if (spread < 2e-3 / scale) break;
      std::array<double, 4> centre{};
      for (int i = 0; i <= n; ++i)
        if (i != hi)
          for (int d = 0; d < n; ++d) centre[d] += simplex[i][d] / n;
      auto along = [&](double t) {
        std::array<double, 4> v{};
        for (int d = 0; d < n; ++d) v[d] = centre[d] + t * (simplex[hi][d] - centre[d]);
        return v;
      };
      const auto reflected = along(-1.0);
      const double fr = -score(unpack(reflected.data()), level);
      if (fr < f[lo]) {
        const auto expanded = along(-2.0);
        const double fe = -score(unpack(expanded.data()), level);
        if (fe < fr) {
          simplex[hi] = expanded;
          f[hi] = fe;
        } else {
          simplex[hi] = reflected;
          f[hi] = fr;
        }
      } else if (fr < f[next]) {
        simplex[hi] = reflected;
        f[hi] = fr;
      } else {
        const auto contracted = along(fr < f[hi] ? -0.5 : 0.5);
        const double fc = -score(unpack(contracted.data()), level);
        if (fc < std::min(fr, f[hi])) {
          simplex[hi] = contracted;
          f[hi] = fc;
        } else {
          for (int i = 0; i <= n; ++i) {
            if (i == lo) continue;
            for (int d = 0; d < n; ++d) simplex[i][d] = simplex[lo][d] + 0.5 * (simplex[i][d] - simplex[lo][d]);
            f[i] = -score(unpack(simplex[i].data()), level);
          }
        }
      }
    }
    int lo = 0;
    for (int i = 1; i <= n; ++i)
      if (f[i] < f[lo]) lo = i;
    *best = -f[lo];
    return unpack(simplex[lo].data());
  }

 private:
  Optics optics_;
  std::vector<double> x_, k2_, c2_, s2_, amplitude_;
  static constexpr int kLevels = 3;
  struct Set {
    std::vector<float> a, b, c, d, w;
    std::vector<float> fa, fb, fc, fd, ux, uy;  // ring frequency and window direction
    double norm = 0.0;
  };
  Set sets_[kLevels];
};

// Index of the larger score; ties go to the earlier candidate, so the choice
// does not depend on the order threads finish in.
template <typename Scores>
size_t bestOf(const Scores& s) {
  size_t best = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] > s[best]) best = i;
  return best;
}

void checkRange(bool ok, const char* what, double value) {
  if (!ok) zem::fatal("ctfEstimate: %s out of range: %g\n", what, value);
}

}  // namespace

extern "C" void ctfEstimateInfoDefault(ctfEstimateInfo* info) {
  std::memset(info, 0, sizeof *info);
  info->kV = 300.0;
  info->Cs = 2.7;
  info->amplitudeContrast = 0.07;
  info->pixelSize = 0.0;
  info->box = 512;
  info->lowResolution = 30.0;
  info->highResolution = 0.0;
  info->defocusMin = 3000.0;
  info->defocusMax = 50000.0;
  info->astigmatismMax = 3000.0;
  info->flagPhaseShift = 0;
  info->phaseShiftMin = 0.0;
  info->phaseShiftMax = 180.0;
  info->fitThreshold = 0.5;
  info->flagFramesAverage = 0;
}

extern "C" void ctfEstimateResultFree(ctfEstimateResult* r) {
  if (r == nullptr) return;
  free(r->shellFrequency);
  free(r->shellSpectrum);
  free(r->shellModel);
  free(r->shellCorrelation);
  free(r->spectrum);
  r->shellFrequency = r->shellSpectrum = r->shellModel = r->shellCorrelation = nullptr;
  r->spectrum = nullptr;
}

extern "C" void ctfEstimate(ctfEstimateResult* result, mrcImage* image, const ctfEstimateInfo* info,
                            long /*mode*/) {
  // ---- Checks --------------------------------------------------------------
  zem::PixelLines lines;
  if (!zem::pixelLinesOf(image, &lines)) zem::fatal("ctfEstimate: the image has no addressable pixels\n");
  if (lines.half || lines.bands != 1) {
    zem::fatal("ctfEstimate: not a real-space image (mode %ld)\n", static_cast<long>(image->Header.Cont.Mode));
  }
  const int64_t nx = image->Header.Cont.N.x, ny = image->Header.Cont.N.y, nz = image->Header.Cont.N.z;
  checkRange(info->kV > 0.0 && info->kV <= 10000.0, "kV", info->kV);
  checkRange(info->Cs >= 0.0 && info->Cs <= 100.0, "Cs", info->Cs);
  checkRange(info->amplitudeContrast >= 0.0 && info->amplitudeContrast < 1.0, "amplitudeContrast",
             info->amplitudeContrast);
  const double px = info->pixelSize > 0.0 ? info->pixelSize : image->Header.Cont.Length.x;
  checkRange(px > 0.0 && px < 1e4, "pixelSize", px);
  checkRange(info->box >= 64 && info->box <= 4096 && info->box % 2 == 0, "box", static_cast<double>(info->box));
  const int box = static_cast<int>(info->box);
  if (nx < box || ny < box) {
    zem::fatal("ctfEstimate: the image (%ld x %ld) is smaller than a %ld-pixel box\n", static_cast<long>(nx),
               static_cast<long>(ny), static_cast<long>(box));
  }
  checkRange(info->lowResolution > 0.0 && std::isfinite(info->lowResolution), "lowResolution", info->lowResolution);
  const double highRes = std::max(info->highResolution, 2.2 * px);
  checkRange(highRes > 0.0 && highRes < info->lowResolution, "highResolution", info->highResolution);
  checkRange(info->defocusMin > 0.0 && info->defocusMin < 1e7, "defocusMin", info->defocusMin);
  checkRange(info->defocusMax > info->defocusMin && info->defocusMax < 1e7, "defocusMax", info->defocusMax);
  checkRange(info->astigmatismMax >= 0.0 && info->astigmatismMax < 1e6, "astigmatismMax", info->astigmatismMax);
  if (info->flagPhaseShift) {
    checkRange(info->phaseShiftMin >= -360.0 && info->phaseShiftMin <= 360.0, "phaseShiftMin", info->phaseShiftMin);
    checkRange(info->phaseShiftMax >= info->phaseShiftMin && info->phaseShiftMax <= 360.0, "phaseShiftMax",
               info->phaseShiftMax);
  }
  checkRange(info->fitThreshold > -1.0 && info->fitThreshold < 1.0, "fitThreshold", info->fitThreshold);

  // ---- Planes and the spectrum --------------------------------------------
  // Frames of a movie are averaged first; otherwise every section's tiles
  // are read straight from the image.
  std::vector<float> averaged;
  if (info->flagFramesAverage && nz > 1) {
    std::vector<double> row(nx), sum(static_cast<size_t>(nx * ny), 0.0);
    for (int64_t z = 0; z < nz; ++z) {
      for (int64_t y = 0; y < ny; ++y) {
        lines.load(lines.lineStart(y, z), nx, row.data());
        for (int64_t x = 0; x < nx; ++x) sum[y * nx + x] += row[x];
      }
    }
    averaged.resize(sum.size());
    for (size_t i = 0; i < sum.size(); ++i) averaged[i] = static_cast<float>(sum[i] / nz);
  }
  long tiles = 0;
  const bool useAverage = !averaged.empty();
  const std::vector<double> power =
      averagedPower(lines, useAverage ? &averaged : nullptr, useAverage ? 1 : nz, nx, ny, box, &tiles);
  averaged.clear();
  averaged.shrink_to_fit();
  const int hxCount = box / 2 + 1;
  auto amplitudeAt = [&](int kx, int ky) {  // kx >= 0, ky any sign
    const int row = (ky % box + box) % box;
    return std::sqrt(power[static_cast<size_t>(row) * hxCount + kx]);
  };

  // ---- Optics and the band ------------------------------------------------
  const double lambda = ctfElectronWavelength(info->kV);
  const double A = info->amplitudeContrast;
  Optics optics;
  optics.piLambda = kPi * lambda;
  optics.chiCs = 0.5 * kPi * info->Cs * 1e7 * lambda * lambda * lambda;
  optics.phiA = std::atan2(A, std::sqrt(1.0 - A * A));
  const double dk = 1.0 / (box * px);  // frequency step
  optics.dk = dk;
  const double rLow = std::max(1.0 / (info->lowResolution * dk), static_cast<double>(kAxisGap + 1));
  const double rHigh = std::min(1.0 / (highRes * dk), box / 2.0);
  if (!(rHigh > rLow + 4.0)) {
    zem::fatal("ctfEstimate: %s out of range: %g\n", "lowResolution", info->lowResolution);
  }
  const double rMid = 0.5 * (rLow + rHigh), rHalf = 0.5 * (rHigh - rLow);

  std::vector<double> px_, pk2, pc2, ps2, pa;
  for (int ky = -box / 2; ky < box / 2; ++ky) {
    for (int kx = 0; kx <= box / 2; ++kx) {
      if (kx <= kAxisGap || std::abs(ky) <= kAxisGap) continue;
      const double r = std::sqrt(static_cast<double>(kx) * kx + static_cast<double>(ky) * ky);
      if (r < rLow || r > rHigh) continue;
      px_.push_back((r - rMid) / rHalf);
      const double k = r * dk;
      pk2.push_back(k * k);
      const double theta = std::atan2(static_cast<double>(ky), static_cast<double>(kx));
      pc2.push_back(std::cos(2.0 * theta));
      ps2.push_back(std::sin(2.0 * theta));
      pa.push_back(amplitudeAt(kx, ky));
    }
  }
  Fitter fitter(optics, px_, pk2, pc2, ps2, pa);

  // ---- Background of the rotational average ------------------------------
  // A polynomial through the rotational average alone (no CTF term): the
  // rings average out to a smooth offset that the correlation ignores.
  Smooth smooth;
  {
    const int firstBin = static_cast<int>(std::ceil(rLow)), lastBin = static_cast<int>(std::floor(rHigh));
    const int bins = lastBin - firstBin + 1;
    std::vector<double> binSum(bins, 0.0), binCount(bins, 0.0);
    for (size_t i = 0; i < pk2.size(); ++i) {
      const int b = static_cast<int>(std::lround(std::sqrt(pk2[i]) / dk)) - firstBin;
      if (b < 0 || b >= bins) continue;
      binSum[b] += pa[i];
      binCount[b] += 1.0;
    }
    std::vector<double> a(kBackgroundTerms * kBackgroundTerms, 0.0), rhs(kBackgroundTerms, 0.0), c;
    for (int b = 0; b < bins; ++b) {
      if (binCount[b] == 0.0) continue;
      const double y = binSum[b] / binCount[b], w = binCount[b] / std::max(y * y, 1e-300);
      const double x = (firstBin + b - rMid) / rHalf;
      double base[kBackgroundTerms];
      double p = 1.0;
      for (int i = 0; i < kBackgroundTerms; ++i, p *= x) base[i] = p;
      for (int i = 0; i < kBackgroundTerms; ++i) {
        rhs[i] += w * base[i] * y;
        for (int j = 0; j < kBackgroundTerms; ++j) a[i * kBackgroundTerms + j] += w * base[i] * base[j];
      }
    }
    if (solve(a, rhs, kBackgroundTerms, &c)) {
      for (int i = 0; i < kBackgroundTerms; ++i) smooth.c[i] = c[i];
    } else {
      smooth.c[0] = 1.0;
    }
  }
  fitter.whiten(smooth, false);

  // ---- Coarse search without astigmatism -----------------------------------
  std::vector<double> defocusGrid;
  for (double d = info->defocusMin; d <= info->defocusMax * 1.0000001; d *= 1.005) defocusGrid.push_back(d);
  std::vector<double> phaseGrid{0.0};
  if (info->flagPhaseShift) {
    phaseGrid.clear();
    for (double s = info->phaseShiftMin; s <= info->phaseShiftMax + 1e-9; s += 10.0) phaseGrid.push_back(s * kPi / 180.0);
  }
  const size_t phases = phaseGrid.size();
  const int64_t candidates = static_cast<int64_t>(defocusGrid.size() * phases);
  std::vector<double> score1(candidates);
#pragma omp parallel for schedule(static) num_threads(zemThreads())
  for (int64_t c = 0; c < candidates; ++c) {
    Params q;
    q.mean = defocusGrid[c / phases];
    q.phase = phaseGrid[c % phases];
    score1[c] = fitter.score(q, kLevel1D);
  }
  // The best defocus of each phase's local maxima, the five highest overall
  // (maxima at least 3 % apart).
  std::vector<size_t> peaks;
  for (int64_t c = 0; c < candidates; ++c) {
    const size_t d = c / phases;
    const double s = score1[c];
    const bool left = d == 0 || score1[c - phases] < s;
    const bool right = d + 1 == defocusGrid.size() || score1[c + phases] <= s;
    if (left && right) peaks.push_back(c);
  }
  std::stable_sort(peaks.begin(), peaks.end(), [&](size_t a, size_t b) { return score1[a] > score1[b]; });
  std::vector<Params> starts1;
  for (size_t c : peaks) {
    Params q;
    q.mean = defocusGrid[c / phases];
    q.phase = phaseGrid[c % phases];
    bool near = false;
    for (const Params& s : starts1)
      near = near || (std::fabs(s.mean - q.mean) < 0.03 * q.mean && std::fabs(s.phase - q.phase) < kNearPhase);
    if (!near) starts1.push_back(q);
    if (starts1.size() == kPeaks1D) break;
  }
  if (starts1.empty()) {
    Params q;
    q.mean = defocusGrid[bestOf(score1) / phases];
    starts1.push_back(q);
  }

  // ---- Coarse search with astigmatism ------------------------------------
  std::vector<Params> grid;
  const double hMax = 0.5 * info->astigmatismMax;
  std::vector<double> hs{0.0};
  for (double h : {100.0, 200.0, 350.0, 500.0, 700.0, 900.0, 1200.0, 1500.0, 2000.0, 2500.0}) {
    if (h <= hMax + 1e-9) hs.push_back(h);
  }
  for (const Params& s : starts1) {
    for (int j = -5; j <= 5; ++j) {
      const double mean = s.mean * (1.0 + 0.01 * j);
      for (double h : hs) {
        const int angles = h == 0.0 ? 1 : 12;
        for (int a = 0; a < angles; ++a) {
          const double two = 2.0 * kPi * a / 12.0;  // 2 x angle, angles 15 degrees apart
          Params q = s;
          q.mean = mean;
          q.hx = h * std::cos(two);
          q.hy = h * std::sin(two);
          grid.push_back(q);
        }
      }
    }
  }
  std::vector<double> gridScore(grid.size());
#pragma omp parallel for schedule(dynamic, 16) num_threads(zemThreads())
  for (int64_t i = 0; i < static_cast<int64_t>(grid.size()); ++i) gridScore[i] = fitter.score(grid[i], kLevelGrid);

  // The best 64 scored again on every coefficient, the best few of those
  // refined on half the coefficients, the best of them on all.
  const bool withPhase = info->flagPhaseShift != 0;
  std::vector<size_t> order(grid.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return gridScore[a] > gridScore[b]; });
  order.resize(std::min<size_t>(order.size(), kRescored));
  std::vector<double> fullScore(order.size());
#pragma omp parallel for schedule(static, 1) num_threads(zemThreads())
  for (int64_t i = 0; i < static_cast<int64_t>(order.size()); ++i) fullScore[i] = fitter.score(grid[order[i]], 0);
  std::vector<size_t> rank(order.size());
  for (size_t i = 0; i < rank.size(); ++i) rank[i] = i;
  std::stable_sort(rank.begin(), rank.end(), [&](size_t a, size_t b) { return fullScore[a] > fullScore[b]; });
  for (size_t i = 0; i < rank.size(); ++i) rank[i] = order[rank[i]];
  order = rank;
  std::vector<Params> seeds;
  for (size_t i : order) {
    bool near = false;
    for (const Params& s : seeds)
      near = near || (std::fabs(s.mean - grid[i].mean) < 0.02 * s.mean && std::hypot(s.hx - grid[i].hx, s.hy - grid[i].hy) < 300.0);
    if (!near) seeds.push_back(grid[i]);
    if (seeds.size() == kSeeds) break;
  }
  const int starts = static_cast<int>(seeds.size());
  std::vector<Params> refined(starts);
  std::vector<double> refinedScore(starts);
#pragma omp parallel for schedule(static, 1) num_threads(zemThreads())
  for (int s = 0; s < starts; ++s) refined[s] = fitter.refine(seeds[s], withPhase, kLevelRefine, 1.0, &refinedScore[s]);
  Params fit = refined[bestOf(refinedScore)];
  double objective = 0.0;
  fit = fitter.refine(fit, withPhase, 0, 0.3, &objective);

  // Background and envelope against the 2-D model; the data weighted by the
  // envelope and the fit refined once more.
  smooth = fitter.refitSmooth(fit, smooth);
  fitter.whiten(smooth, true);
  if (!fitter.whitened()) fitter.whiten(smooth, false);
  fit = fitter.refine(fit, withPhase, 0, 0.3, &objective);

  // ---- Score ---------------------------------------------------------------
  fitter.whiten(smooth, false);
  const double score = fitter.score(fit);

  // ---- The result --------------------------------------------------------------
  std::memset(result, 0, sizeof *result);
  const double h = std::hypot(fit.hx, fit.hy);
  double angle = h > 0.0 ? 0.5 * std::atan2(fit.hy, fit.hx) * 180.0 / kPi : 0.0;
  if (angle < 0.0) angle += 180.0;
  if (angle >= 180.0) angle -= 180.0;
  result->defocus1 = fit.mean + h;
  result->defocus2 = fit.mean - h;
  result->astigmatismAngle = angle;
  double phaseDegrees = fit.phase * 180.0 / kPi;
  if (withPhase) phaseDegrees = std::fmod(std::fmod(phaseDegrees, 180.0) + 180.0, 180.0);
  result->phaseShift = withPhase ? phaseDegrees : 0.0;
  result->score = score;
  result->box = box;
  result->pixelSize = px;
  result->tiles = tiles;
  ctfInfo& ctf = result->ctf;
  ctf.kV = static_cast<float>(info->kV);
  ctf.Cs = static_cast<float>(info->Cs);
  ctf.ratioOfAmpToPhase = static_cast<float>(A / std::sqrt(1.0 - A * A));
  ctf.defocus = static_cast<float>(fit.mean);
  ctf.defocus2D[0] = static_cast<float>(result->defocus1);
  ctf.defocus2D[1] = static_cast<float>(result->defocus2);
  ctf.defocus0axis = static_cast<float>(angle);
  ctf.flagAstigmatism = 1;

  // ---- Equiphase profile, local correlation, resolution --------------------
  const int nShell = box / 2 + 1;
  std::vector<double> shellSum(nShell, 0.0), shellCount(nShell, 0.0), shellModelSum(nShell, 0.0);
  auto phaseOf = [&](double k2, double df) {
    return optics.piLambda * df * k2 - optics.chiCs * k2 * k2 + optics.phiA + fit.phase;
  };
  // Equivalent radius (in grid steps) at the mean defocus of a coefficient.
  auto equivalent = [&](int kx, int ky, double* df) {
    const double r2 = static_cast<double>(kx) * kx + static_cast<double>(ky) * ky;
    const double theta = std::atan2(static_cast<double>(ky), static_cast<double>(kx));
    *df = fit.mean + fit.hx * std::cos(2 * theta) + fit.hy * std::sin(2 * theta);
    const double ratio = fit.mean > 0.0 ? std::max(*df, 0.0) / fit.mean : 1.0;
    return std::sqrt(r2 * ratio);
  };
  for (int ky = -box / 2; ky < box / 2; ++ky) {
    for (int kx = 0; kx <= box / 2; ++kx) {
      if (kx <= kAxisGap || std::abs(ky) <= kAxisGap) continue;
      double df;
      const double re = equivalent(kx, ky, &df);
      const long j = std::lround(re);
      if (j < 0 || j >= nShell) continue;
      const double k2 = (static_cast<double>(kx) * kx + static_cast<double>(ky) * ky) * dk * dk;
      const double s = std::sin(phaseOf(k2, df));
      shellSum[j] += amplitudeAt(kx, ky);
      shellModelSum[j] += s * s;
      shellCount[j] += 1.0;
    }
  }
  std::vector<double> profile(nShell, 0.0), modelProfile(nShell, 0.0), halfWindow(nShell, 2.0);
  for (int j = 0; j < nShell; ++j) {
    if (shellCount[j] > 0) {
      profile[j] = shellSum[j] / shellCount[j];
      modelProfile[j] = shellModelSum[j] / shellCount[j];
    }
    const double k = j * dk;
    const double slope = std::fabs(2.0 * optics.piLambda * fit.mean * k - 4.0 * optics.chiCs * k * k * k);
    const double period = slope > 0.0 ? kPi / slope / dk : 1e9;  // grid steps per ring
    halfWindow[j] = std::min(std::max(period, 2.0), 64.0);
  }
  std::vector<double> spectrumShell(nShell, 0.0), modelShell(nShell, 0.0), background(nShell, 0.0),
      correlation(nShell, 0.0);
  for (int j = 0; j < nShell; ++j) {
    const int w = static_cast<int>(std::lround(halfWindow[j]));
    double sa = 0.0, sm = 0.0, n = 0.0;
    for (int i = std::max(0, j - w); i <= std::min(nShell - 1, j + w); ++i) {
      if (shellCount[i] == 0) continue;
      sa += profile[i];
      sm += modelProfile[i];
      n += 1.0;
    }
    if (n > 0 && shellCount[j] > 0 && sa > 0.0) {
      background[j] = sa / n;
      spectrumShell[j] = (profile[j] - background[j]) / background[j];
      modelShell[j] = modelProfile[j] - sm / n;
    }
  }
  for (int j = 0; j < nShell; ++j) {
    const int w = static_cast<int>(std::lround(halfWindow[j]));
    double ss = 0.0, mm = 0.0, sm = 0.0;
    for (int i = std::max(0, j - w); i <= std::min(nShell - 1, j + w); ++i) {
      ss += spectrumShell[i] * spectrumShell[i];
      mm += modelShell[i] * modelShell[i];
      sm += spectrumShell[i] * modelShell[i];
    }
    correlation[j] = ss > 0.0 && mm > 0.0 ? sm / std::sqrt(ss * mm) : 0.0;
  }
  // First zero of the CTF beyond the origin: where the phase first reaches pi.
  int scanFrom = static_cast<int>(std::ceil(rLow));
  for (int j = 1; j < nShell; ++j) {
    const double k = j * dk;
    if (phaseOf(k * k, fit.mean) >= kPi) {
      scanFrom = std::max(scanFrom, j);
      break;
    }
  }
  // From the first shell at or above the threshold to the first below it.
  double resolution = 1.0 / (std::max(scanFrom, 1) * dk);
  int rise = scanFrom;
  while (rise < nShell && correlation[rise] < info->fitThreshold) ++rise;
  if (rise < nShell) {
    resolution = 2.0 * px;
    for (int j = rise + 1; j < nShell; ++j) {
      if (correlation[j] < info->fitThreshold) {
        resolution = 1.0 / (j * dk);
        break;
      }
    }
  }
  result->resolution = resolution;

  // Model scaled to the spectrum's root-mean-square over the band.
  double sss = 0.0, smm = 0.0;
  for (int j = static_cast<int>(std::ceil(rLow)); j <= std::min(static_cast<int>(rHigh), nShell - 1); ++j) {
    sss += spectrumShell[j] * spectrumShell[j];
    smm += modelShell[j] * modelShell[j];
  }
  const double modelScale = smm > 0.0 ? std::sqrt(sss / smm) : 1.0;
  result->nShell = nShell;
  result->shellFrequency = static_cast<double*>(memoryAllocate(sizeof(double) * nShell, "in ctfEstimate"));
  result->shellSpectrum = static_cast<double*>(memoryAllocate(sizeof(double) * nShell, "in ctfEstimate"));
  result->shellModel = static_cast<double*>(memoryAllocate(sizeof(double) * nShell, "in ctfEstimate"));
  result->shellCorrelation = static_cast<double*>(memoryAllocate(sizeof(double) * nShell, "in ctfEstimate"));
  for (int j = 0; j < nShell; ++j) {
    result->shellFrequency[j] = j * dk;
    result->shellSpectrum[j] = spectrumShell[j];
    result->shellModel[j] = modelShell[j] * modelScale;
    result->shellCorrelation[j] = correlation[j];
  }

  // ---- The picture: data on the left, model on the right -------------------
  // The data half is smoothed over 3 x 3 coefficients so that the rings
  // show through the noise; the model is scaled to the smoothed data's
  // spread. Only the band's start to the box's Nyquist circle is drawn.
  result->spectrum =
      static_cast<float*>(memoryAllocate(sizeof(float) * static_cast<size_t>(box) * box, "in ctfEstimate"));
  std::vector<double> modelMean(nShell, 0.0);
  for (int j = 0; j < nShell; ++j) modelMean[j] = modelProfile[j] - modelShell[j];
  auto shellValue = [&](double re, const std::vector<double>& v) {
    const long j = std::lround(re);
    return j >= 0 && j < nShell ? v[j] : 0.0;
  };
  std::vector<double> data(static_cast<size_t>(box) * box, 0.0), model(static_cast<size_t>(box) * box, 0.0);
  std::vector<char> drawn(static_cast<size_t>(box) * box, 0);
  for (int y = 0; y < box; ++y) {
    for (int x = 0; x < box; ++x) {
      const int fx = x - box / 2, fy = y - box / 2;
      const double r = std::sqrt(static_cast<double>(fx) * fx + static_cast<double>(fy) * fy);
      if (r < rLow || r > box / 2.0) continue;
      // The stored half holds kx >= 0; the other half is its mirror.
      const int kx = fx < 0 ? -fx : fx, ky = fx < 0 ? -fy : fy;
      double df;
      const double re = equivalent(kx, ky, &df);
      const size_t i = static_cast<size_t>(y) * box + x;
      if (fx < 0) {
        const double b = shellValue(re, background);
        if (!(b > 0.0)) continue;
        data[i] = (amplitudeAt(kx, ky) - b) / b;
      } else {
        const double s = std::sin(phaseOf(r * r * dk * dk, df));
        model[i] = s * s - shellValue(re, modelMean);
      }
      drawn[i] = 1;
    }
  }
  double dataSum2 = 0.0, modelSum2 = 0.0, dataCount = 0.0, modelCount = 0.0;
  std::vector<double> smoothed(static_cast<size_t>(box) * box, 0.0);
  for (int y = 0; y < box; ++y) {
    for (int x = 0; x < box / 2; ++x) {
      const size_t i = static_cast<size_t>(y) * box + x;
      if (!drawn[i]) continue;
      double sum = 0.0, n = 0.0;
      for (int v = std::max(0, y - 1); v <= std::min(box - 1, y + 1); ++v) {
        for (int u = std::max(0, x - 1); u <= std::min(box / 2 - 1, x + 1); ++u) {
          const size_t j = static_cast<size_t>(v) * box + u;
          if (!drawn[j]) continue;
          sum += data[j];
          n += 1.0;
        }
      }
      smoothed[i] = sum / n;
      dataSum2 += smoothed[i] * smoothed[i];
      dataCount += 1.0;
    }
    for (int x = box / 2; x < box; ++x) {
      const size_t i = static_cast<size_t>(y) * box + x;
      if (!drawn[i]) continue;
      modelSum2 += model[i] * model[i];
      modelCount += 1.0;
    }
  }
  const double pictureScale = modelSum2 > 0.0 && dataCount > 0.0 && modelCount > 0.0
                                  ? std::sqrt((dataSum2 / dataCount) / (modelSum2 / modelCount))
                                  : 1.0;
  for (int y = 0; y < box; ++y) {
    for (int x = 0; x < box; ++x) {
      const size_t i = static_cast<size_t>(y) * box + x;
      result->spectrum[i] = static_cast<float>(x < box / 2 ? smoothed[i] : model[i] * pictureScale);
    }
  }
}
