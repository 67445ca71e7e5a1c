// lmrcImageBilateralFilter.cpp — the bilateral filter and its printed
// description. Behaviour, messages and the decisions taken where it was
// open are described in lmrcImageBilateralFilter.h.
//
// The sum of one output pixel runs over its window in the order z, y, x.
// Instead of walking the window pixel by pixel, the typed path takes one
// window offset (dz, dy, dx) at a time and adds its term to a run of output
// pixels of one row: every pixel still receives its terms in the same
// order, and the run is long enough for the vector unit. The terms are
// those of the formula; only the exponential is our own vectorised one
// (expNonPositive), identical in its scalar and vector forms.
//
// Records the typed views cannot address go through the pixel services,
// pixel by pixel, with the kernels of the formula.
#include "lmrcImageBilateralFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr const char* kWhere = "in lmrcImageBilateralFilter";

// ---- The kernels of the formula ------------------------------------------------------

double __lmrcImageBilateralFilterKernel3Gaussian(double dx, double dy, double dz, double sx,
                                                 double sy, double sz) {
  return std::exp(-0.5 * ((dx / sx) * (dx / sx) + (dy / sy) * (dy / sy) + (dz / sz) * (dz / sz)));
}

double __lmrcImageBilateralFilterKernel3Lorentzian(double dx, double dy, double dz, double sx,
                                                   double sy, double sz) {
  return 1.0 / (1.0 + (dx / sx) * (dx / sx) + (dy / sy) * (dy / sy) + (dz / sz) * (dz / sz));
}

double __lmrcImageBilateralFilterKernelGaussian(double d, double s) {
  return std::exp(-0.5 * (d / s) * (d / s));
}

double __lmrcImageBilateralFilterKernelLorentzian(double d, double s) {
  return 1.0 / (1.0 + (d / s) * (d / s));
}

using SpaceKernel = double (*)(double, double, double, double, double, double);
using DensityKernel = double (*)(double, double);

// ---- A vectorised exponential for arguments <= 0 ------------------------------------
//
// exp(x) = 2^n e^r with n = round(x / ln 2) and |r| <= ln 2 / 2, e^r by its
// Taylor polynomial of degree 12 (remainder below 2e-16 relative), 2^n
// built in the exponent bits. Arguments below -708 (and -infinity and
// not-a-number) give 0. The scalar and vector forms perform the same IEEE
// operations in the same order, so they agree bit for bit (the module is
// built without contraction into fused multiply-adds).

constexpr double kLog2e = 1.4426950408889634074;
constexpr double kLn2Hi = 6.93147180369123816490e-01;  // ln 2, upper bits: n * kLn2Hi is exact
constexpr double kLn2Lo = 1.90821492927058770002e-10;
constexpr double kShifter = 6755399441055744.0;        // 1.5 * 2^52: adding it rounds to an integer
constexpr uint64_t kShifterBits = 0x4338000000000000ULL;
constexpr double kExpLow = -708.0;

constexpr double kTaylor[13] = {1.0,
                                1.0,
                                1.0 / 2,
                                1.0 / 6,
                                1.0 / 24,
                                1.0 / 120,
                                1.0 / 720,
                                1.0 / 5040,
                                1.0 / 40320,
                                1.0 / 362880,
                                1.0 / 3628800,
                                1.0 / 39916800,
                                1.0 / 479001600};

// The vector helpers are always in-lined into the clones below, so no
// vector value is ever passed between functions built for different units.
// (GCC still notes the vector ABI of their declarations, at the end of the
// file, hence the pragma for the whole file.)
#define ZEM_INLINE inline __attribute__((always_inline))
#pragma GCC diagnostic ignored "-Wpsabi"

template <class V>
ZEM_INLINE V expTaylor(V r) {
  V p = r * kTaylor[12] + kTaylor[11];
  for (int k = 10; k >= 0; --k) p = p * r + kTaylor[k];
  return p;
}

ZEM_INLINE double expNonPositive(double x) {
  const double t = x * kLog2e + kShifter;
  const double n = t - kShifter;
  const double r = (x - n * kLn2Hi) - n * kLn2Lo;
  uint64_t bits;
  std::memcpy(&bits, &t, sizeof bits);
  const uint64_t scaleBits = (bits - kShifterBits + 1023) << 52;
  double scale;
  std::memcpy(&scale, &scaleBits, sizeof scale);
  const double e = expTaylor(r) * scale;
  return x >= kExpLow ? e : 0.0;
}

constexpr int kLanes = 8;
typedef double VecD __attribute__((vector_size(kLanes * sizeof(double))));
typedef uint64_t VecU __attribute__((vector_size(kLanes * sizeof(double))));
typedef int64_t VecI __attribute__((vector_size(kLanes * sizeof(double))));

ZEM_INLINE VecD expNonPositive(VecD x) {
  const VecD t = x * kLog2e + kShifter;
  const VecD n = t - kShifter;
  const VecD r = (x - n * kLn2Hi) - n * kLn2Lo;
  const VecU scaleBits = ((VecU)t - kShifterBits + 1023) << 52;
  const VecD e = expTaylor(r) * (VecD)scaleBits;
  const VecI keep = x >= kExpLow;  // all ones where x >= -708
  return (VecD)((VecI)e & keep);
}

ZEM_INLINE VecD loadVec(const double* p) {
  VecD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

ZEM_INLINE void storeVec(double* p, VecD v) { std::memcpy(p, &v, sizeof v); }

// One window offset for a run of n output pixels: centre values vc[i],
// neighbour values v[i], space weight ws; adds w = Wd(vc - v) * ws to sw[i]
// and w * v to swv[i]. q = (vc - v) / s is formed as (vc - v) * (1 / s).
struct GaussianDensity {
  static ZEM_INLINE double weight(double q) { return expNonPositive(-0.5 * q * q); }
  static ZEM_INLINE VecD weight(VecD q) { return expNonPositive(-0.5 * q * q); }
};

struct LorentzianDensity {
  static ZEM_INLINE double weight(double q) { return 1.0 / (1.0 + q * q); }
  static ZEM_INLINE VecD weight(VecD q) { return 1.0 / (1.0 + q * q); }
};

template <class Density>
ZEM_INLINE void accumulateSpan(const double* vc, const double* v, int64_t n, double ws, double invS,
                           double* sw, double* swv) {
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) {
    const VecD value = loadVec(v + i);
    const VecD w = Density::weight((loadVec(vc + i) - value) * invS) * ws;
    storeVec(sw + i, loadVec(sw + i) + w);
    storeVec(swv + i, loadVec(swv + i) + w * value);
  }
  for (; i < n; ++i) {
    const double w = Density::weight((vc[i] - v[i]) * invS) * ws;
    sw[i] += w;
    swv[i] += w * v[i];
  }
}

// The same code built for the widest vector unit there is, chosen when the
// library is loaded.
#define ZEM_VECTOR_CLONES __attribute__((target_clones("avx512f", "avx2", "default")))

ZEM_VECTOR_CLONES
void accumulateGaussian(const double* vc, const double* v, int64_t n, double ws, double invS,
                        double* sw, double* swv) {
  accumulateSpan<GaussianDensity>(vc, v, n, ws, invS, sw, swv);
}

ZEM_VECTOR_CLONES
void accumulateLorentzian(const double* vc, const double* v, int64_t n, double ws, double invS,
                          double* sw, double* swv) {
  accumulateSpan<LorentzianDensity>(vc, v, n, ws, invS, sw, swv);
}

using Accumulate = void (*)(const double*, const double*, int64_t, double, double, double*, double*);

// ---- Window and table ----------------------------------------------------------------

struct Window {
  int64_t k[3];  // window sizes after clipping
  int64_t h[3];  // half-widths
  int64_t K[3];  // table entries per axis, 2h + 1
};

int64_t sizeFromSigma(float sigma, int64_t extent) {
  const float product = sigma * 6.0f;
  if (product >= static_cast<float>(extent)) return extent;
  if (product >= 1.0f) return static_cast<int64_t>(product);
  return 1;  // below 1, negative or not-a-number
}

Window windowOf(const lmrcImageBilateralFilterInfo& linfo, const mrcImage* in) {
  const auto& n = in->Header.Cont.N;
  const int64_t extent[3] = {n.x, n.y, n.z};
  const float sigma[3] = {linfo.SigmaSpace.x, linfo.SigmaSpace.y, linfo.SigmaSpace.z};
  const int64_t given[3] = {linfo.KernelSize.x, linfo.KernelSize.y, linfo.KernelSize.z};
  Window w;
  for (int a = 0; a < 3; ++a) {
    int64_t k = linfo.flagKernelSize == 0 ? sizeFromSigma(sigma[a], extent[a]) : given[a];
    k = std::max<int64_t>(1, std::min(k, extent[a]));
    w.k[a] = k;
    w.h[a] = k >> 1;
    w.K[a] = 2 * w.h[a] + 1;
  }
  return w;
}

// Entry ((iz * Ky) + iy) * Kx + ix holds the space weight of the offset
// (ix - hx, iy - hy, iz - hz).
void fillSpaceTable(double* table, const Window& w, SpaceKernel kernel,
                    const mrcImageParaTypeRealCoord& s) {
  int64_t i = 0;
  for (int64_t iz = 0; iz < w.K[2]; ++iz)
    for (int64_t iy = 0; iy < w.K[1]; ++iy)
      for (int64_t ix = 0; ix < w.K[0]; ++ix)
        table[i++] = kernel(static_cast<double>(ix - w.h[0]), static_cast<double>(iy - w.h[1]),
                            static_cast<double>(iz - w.h[2]), s.x, s.y, s.z);
}

struct Filter {
  Window w;
  const double* table;
  int64_t nx, ny, nz;
  double sigma, invSigma;
  DensityKernel density;
  Accumulate accumulate;

  double spaceWeight(int64_t ox, int64_t oy, int64_t oz) const {
    return table[((oz + w.h[2]) * w.K[1] + (oy + w.h[1])) * w.K[0] + (ox + w.h[0])];
  }
};

// ---- Typed path -------------------------------------------------------------------

constexpr int64_t kRun = 512;  // output pixels per run: the run's sums stay in the first-level cache

// Output row (y, z) from the input's values as doubles.
void filterRow(const Filter& f, const double* values, int64_t y, int64_t z, double* sw,
               double* swv, double* result) {
  const int64_t nx = f.nx, hx = f.w.h[0];
  const int64_t ylo = std::max<int64_t>(0, y - f.w.h[1]), yhi = std::min(f.ny - 1, y + f.w.h[1]);
  const int64_t zlo = std::max<int64_t>(0, z - f.w.h[2]), zhi = std::min(f.nz - 1, z + f.w.h[2]);
  const double* centre = values + (z * f.ny + y) * nx;
  for (int64_t xb = 0; xb < nx; xb += kRun) {
    const int64_t xe = std::min(nx, xb + kRun);
    std::fill(sw, sw + (xe - xb), 0.0);
    std::fill(swv, swv + (xe - xb), 0.0);
    for (int64_t zz = zlo; zz <= zhi; ++zz) {
      for (int64_t yy = ylo; yy <= yhi; ++yy) {
        const double* row = values + (zz * f.ny + yy) * nx;
        for (int64_t dx = -hx; dx <= hx; ++dx) {
          // Pixels x of the run whose neighbour x + dx lies in the row.
          const int64_t x0 = std::max(xb, -dx), x1 = std::min(xe, nx - dx);
          if (x0 >= x1) continue;
          // The offset centre minus neighbour.
          const double ws = f.spaceWeight(-dx, y - yy, z - zz);
          f.accumulate(centre + x0, row + x0 + dx, x1 - x0, ws, f.invSigma, sw + (x0 - xb),
                       swv + (x0 - xb));
        }
      }
    }
    for (int64_t x = xb; x < xe; ++x) result[x] = swv[x - xb] / sw[x - xb];
  }
}

template <class View>
void filterTyped(const Filter& f, const View& in, const View& out) {
  const int64_t nx = f.nx, ny = f.ny, nz = f.nz;
  zem::Buffer<double> values = zem::allocateArray<double>(nx * ny * nz, kWhere);
  double* const v = values.get();
  const int64_t rows = ny * nz;
#pragma omp parallel
  {
    zem::Buffer<double> scratch = zem::allocateArray<double>(2 * kRun + nx, kWhere);
    double* const sw = scratch.get();
    double* const swv = sw + kRun;
    double* const result = swv + kRun;
#pragma omp for schedule(static)
    for (int64_t r = 0; r < rows; ++r) {
      const int64_t y = r % ny, z = r / ny;
      for (int64_t x = 0; x < nx; ++x) v[r * nx + x] = in.getAt(x, y, z, mrcPixelRePart);
    }
#pragma omp for schedule(static)
    for (int64_t r = 0; r < rows; ++r) {
      const int64_t y = r % ny, z = r / ny;
      filterRow(f, v, y, z, sw, swv, result);
      for (int64_t x = 0; x < nx; ++x) out.setAt(x, y, z, result[x], mrcPixelRePart);
    }
  }
}

// ---- Through the services ------------------------------------------------------------

double readPixel(mrcImage* img, int64_t x, int64_t y, int64_t z) {
  double v = 0.0;
  mrcPixelDataGet(img, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z), &v,
                  mrcPixelRePart, mrcPixelHowNearest);
  return v;
}

void filterByServices(const Filter& f, mrcImage* out, mrcImage* in) {
  const auto& w = f.w;
  for (int64_t z = 0; z < f.nz; ++z)
    for (int64_t y = 0; y < f.ny; ++y)
      for (int64_t x = 0; x < f.nx; ++x) {
        const double vc = readPixel(in, x, y, z);
        double sumW = 0.0, sumWV = 0.0;
        int64_t count = 0;
        for (int64_t zz = std::max<int64_t>(0, z - w.h[2]); zz <= std::min(f.nz - 1, z + w.h[2]); ++zz)
          for (int64_t yy = std::max<int64_t>(0, y - w.h[1]); yy <= std::min(f.ny - 1, y + w.h[1]); ++yy)
            for (int64_t xx = std::max<int64_t>(0, x - w.h[0]); xx <= std::min(f.nx - 1, x + w.h[0]); ++xx) {
              const double v = readPixel(in, xx, yy, zz);
              const double wt = f.density(vc - v, f.sigma) * f.spaceWeight(x - xx, y - yy, z - zz);
              sumW += wt;
              sumWV += wt * v;
              ++count;
            }
        mrcPixelDataSet(out, static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                        count > 0 ? sumWV / sumW : 0.0, mrcPixelRePart);
      }
}

}  // namespace

extern "C" {

void lmrcImageBilateralFilter(mrcImage* out, mrcImage* in, lmrcImageBilateralFilterInfo linfo) {
  Filter f;
  f.w = windowOf(linfo, in);
  zem::Buffer<double> table = zem::allocateArray<double>(f.w.K[0] * f.w.K[1] * f.w.K[2], kWhere);

  SpaceKernel space = nullptr;
  switch (linfo.SigmaSpaceMode) {
    case 0: space = __lmrcImageBilateralFilterKernel3Gaussian; break;
    case 1: space = __lmrcImageBilateralFilterKernel3Lorentzian; break;
    default:
      zem::fatal("Not supported Mode in lmrcImageBilateralFilter: SigmaSpaceMode %d\n",
                 linfo.SigmaSpaceMode);
  }
  switch (linfo.SigmaDensityMode) {
    case 0:
      f.density = __lmrcImageBilateralFilterKernelGaussian;
      f.accumulate = accumulateGaussian;
      break;
    case 1:
      f.density = __lmrcImageBilateralFilterKernelLorentzian;
      f.accumulate = accumulateLorentzian;
      break;
    default:
      zem::fatal("Not supported Mode in lmrcImageBilateralFilter: SigmaDensityMode %d\n",
                 linfo.SigmaDensityMode);
  }
  if (linfo.SigmaDensity == 0) zem::fatal("Simgma is zero: %f\n", linfo.SigmaDensity);
  if (linfo.SigmaSpace.x * linfo.SigmaSpace.y * linfo.SigmaSpace.z == 0.0f) {
    zem::fatal("Simgma is zero: %f %f %f\n", linfo.SigmaSpace.x, linfo.SigmaSpace.y,
               linfo.SigmaSpace.z);
  }
  fillSpaceTable(table.get(), f.w, space, linfo.SigmaSpace);
  f.table = table.get();
  f.sigma = linfo.SigmaDensity;
  f.invSigma = 1.0 / f.sigma;

  zem::createImageFrom(out, in);
  const auto& n = out->Header.Cont.N;
  f.nx = n.x;
  f.ny = n.y;
  f.nz = n.z;
  if (f.nx <= 0 || f.ny <= 0 || f.nz <= 0) return;

  zem::PixelLayout il, ol;
  if (zem::pixelLayoutOf(in, &il) && zem::pixelLayoutOf(out, &ol) && il.info == ol.info &&
      il.nx == ol.nx && il.ny == ol.ny && il.nz == ol.nz) {
    zem::dispatchView(il, [&](auto inView) {
      const decltype(inView) outView(ol);
      filterTyped(f, inView, outView);
    });
    return;
  }
  filterByServices(f, out, in);
}

void lmrcImageBilateralFilterUsage(FILE* fpt) {
  std::fputs("Bilateral Filter\n", fpt);
  std::fputs("    Original: C. Tomasi and R. Manduchi\n", fpt);
  std::fputs("    C. Tomasi and R. Manduchi, \"Bilateral Filtering for Gray and Color Images\", "
             "Proceedings of the 1998 IEEE International Conference on Computer Vision, "
             "Bombay, India\n",
             fpt);
  std::fputs(" fi = Sigma_j(W(i,j)*Ij)/ Sigma_j(Wj)   \n", fpt);
  std::fputs("   ,where W(i,j)=W_x(xi,xj)*W_I(Ii,Ij)    \n", fpt);
  std::fprintf(fpt, "------- linfo.mode : %d \n", 0);
  std::fputs("                 W_x(xi,xj) = exp(-|xi-xj|^2/2 sigmaSpace^2  )\n", fpt);
  std::fputs("                 W_I(Ii,Ij) = exp(-|Ii-Ij|^2/2 sigmaDensity^2)\n", fpt);
  std::fprintf(fpt, "------- linfo.mode : %d \n", 1);
  std::fputs("                 W_x(xi,xj) = 1/(1+|xi-xj|^2/sigmaSpace^2  )   \n", fpt);
  std::fputs("                 W_I(Ii,Ij) = 1/(1+|Ii-Ij|^2/sigmaDensity^2)   \n", fpt);
}

}  // extern "C"
