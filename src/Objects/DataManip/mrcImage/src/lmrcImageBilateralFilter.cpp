// lmrcImageBilateralFilter.cpp — the bilateral filter and its printed
// description. Behaviour, messages and the decisions taken where it was
// open are described in lmrcImageBilateralFilter.h.
//
// The sum of one output pixel runs over its window in the order z, y, x.
// Instead of walking the window pixel by pixel, the typed path adds one
// window offset (dz, dy, dx) at a time to many output pixels of one row at
// once, so that the vector unit computes 8 density weights per step: pixels
// whose window lies inside the row on x go in blocks of 32 whose sums stay
// in registers (then blocks of 8 for what is left of them), the few near
// the row's ends in runs whose sums stay in memory. Every pixel still
// receives its terms in the same order, with the same vector code,
// whichever way it goes. The terms are those of the formula; only the
// exponential is our own vectorised one (pow2NonPositive).
//
// Records the typed views cannot address go through the pixel services,
// pixel by pixel, with the kernels of the formula.
#include "lmrcImageBilateralFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <omp.h>

#include "mrcPixelLines.h"
#include "mrcPixelTwinViews.h"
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

// ---- Density weights of a run of pixels, vectorised --------------------------------
//
// Gaussian: exp(-0.5 (d/s)^2) = 2^u with u = c d^2, c = -0.5 log2(e) / s^2.
// u = n + r with n the nearest integer and |r| <= 1/2 (r = u - n is exact),
// 2^r = e^(r ln 2) by its Taylor polynomial of degree 9 (remainder below
// 1e-11 relative), 2^n built in the exponent bits; u below -1022 (a weight
// below 2.2e-308), -infinity and not-a-number give 0.
// Lorentzian: 1 / (1 + d^2 c) with c = 1 / s^2.
//
// Every element, the last few of a run included, goes through the same
// vector code, so each weight is the same whatever its place in a run.

constexpr double kShifter = 6755399441055744.0;  // 1.5 * 2^52: adding it rounds to an integer
constexpr uint64_t kShifterBits = 0x4338000000000000ULL;
constexpr double kPow2Low = -1022.0;
constexpr double kLn2 = 0.69314718055994530942;
constexpr double kLog2e = 1.44269504088896340736;
constexpr int kDegree = 9;

// ln(2)^k / k!, k = 0 .. kDegree.
struct Pow2Taylor {
  double c[kDegree + 1];
  constexpr Pow2Taylor() : c() {
    double term = 1.0;
    for (int k = 0; k <= kDegree; ++k) {
      c[k] = term;
      term = term * kLn2 / (k + 1);
    }
  }
};
constexpr Pow2Taylor kPow2;

constexpr int kLanes = 8;
typedef double VecD __attribute__((vector_size(kLanes * sizeof(double))));
typedef uint64_t VecU __attribute__((vector_size(kLanes * sizeof(double))));
typedef int64_t VecI __attribute__((vector_size(kLanes * sizeof(double))));

// The vector helpers are always in-lined into the clones below, so no
// vector value is ever passed between functions built for different units.
// (GCC still notes the vector ABI of their declarations, at the end of the
// file, hence the pragma for the whole file.)
#define ZEM_INLINE inline __attribute__((always_inline))
#pragma GCC diagnostic ignored "-Wpsabi"

ZEM_INLINE VecD pow2NonPositive(VecD u) {
  const VecD t = u + kShifter;
  const VecD n = t - kShifter;
  const VecD r = u - n;
  VecD p = r * kPow2.c[kDegree] + kPow2.c[kDegree - 1];
  for (int k = kDegree - 2; k >= 0; --k) p = p * r + kPow2.c[k];
  const VecU scaleBits = ((VecU)t + (1023 - kShifterBits)) << 52;
  const VecI keep = u >= kPow2Low;  // all ones where u >= -1022
  return (VecD)((VecI)(p * (VecD)scaleBits) & keep);
}

ZEM_INLINE VecD loadVec(const double* p) {
  VecD v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

ZEM_INLINE void storeVec(double* p, VecD v) { std::memcpy(p, &v, sizeof v); }

struct GaussianDensity {
  static double factor(double s) { return -0.5 * kLog2e / (s * s); }
  static ZEM_INLINE VecD weight(VecD dd, double c) { return pow2NonPositive(dd * c); }
};

struct LorentzianDensity {
  static double factor(double s) { return 1.0 / (s * s); }
  static ZEM_INLINE VecD weight(VecD dd, double c) { return 1.0 / (1.0 + dd * c); }
};

// One window offset for kLanes output pixels: centre values vc[i],
// neighbour values v[i], space weight ws; adds w = Wd(vc - v) * ws to sw[i]
// and w * v to swv[i].
template <class Density>
ZEM_INLINE void accumulateLanes(const double* vc, const double* v, double ws, double c, double* sw,
                                double* swv) {
  const VecD value = loadVec(v);
  const VecD d = loadVec(vc) - value;
  const VecD w = Density::weight(d * d, c) * ws;
  storeVec(sw, loadVec(sw) + w);
  storeVec(swv, loadVec(swv) + w * value);
}

// The same for a run of n pixels; the last n % kLanes go through a padded copy.
template <class Density>
ZEM_INLINE void accumulateSpan(const double* vc, const double* v, int64_t n, double ws, double c,
                               double* sw, double* swv) {
  int64_t i = 0;
  for (; i + kLanes <= n; i += kLanes) accumulateLanes<Density>(vc + i, v + i, ws, c, sw + i, swv + i);
  if (i == n) return;
  const int64_t m = n - i;
  double pc[kLanes] = {}, pv[kLanes] = {}, psw[kLanes] = {}, pswv[kLanes] = {};
  std::copy(vc + i, vc + n, pc);
  std::copy(v + i, v + n, pv);
  std::copy(sw + i, sw + n, psw);
  std::copy(swv + i, swv + n, pswv);
  accumulateLanes<Density>(pc, pv, ws, c, psw, pswv);
  std::copy(psw, psw + m, sw + i);
  std::copy(pswv, pswv + m, swv + i);
}

// The window rows of one output row: where each starts in the input
// values (x = 0) and its space weights, indexed by hx - dx.
struct WindowRows {
  const double* const* values;
  const double* const* weights;
  int64_t count;
  int64_t hx;
};

// Blocks are kWideVectors vectors wide, then single vectors for what is
// left of the inner pixels.
constexpr int kWideVectors = 4;
constexpr int64_t kWideBlock = kWideVectors * kLanes;

// Pixels x .. x + Vectors * kLanes - 1 of a row whose windows lie inside
// the row on x: every term of every window row, offsets dx ascending, added
// in registers, in the order of the run path (same weights, same sums),
// then the quotients written to result[x ..].
template <class Density, int Vectors>
ZEM_INLINE void accumulateBlock(const double* centre, const WindowRows& rows, double c, int64_t x,
                                double* result) {
  VecD vc[Vectors], sw[Vectors], swv[Vectors];
  for (int j = 0; j < Vectors; ++j) {
    vc[j] = loadVec(centre + x + j * kLanes);
    sw[j] = VecD{};
    swv[j] = VecD{};
  }
  const int64_t hx = rows.hx;
  for (int64_t r = 0; r < rows.count; ++r) {
    const double* row = rows.values[r] + x;
    const double* ws = rows.weights[r] + hx;
    for (int64_t dx = -hx; dx <= hx; ++dx) {
      const double w_s = ws[-dx];
      for (int j = 0; j < Vectors; ++j) {
        const VecD value = loadVec(row + dx + j * kLanes);
        const VecD d = vc[j] - value;
        const VecD w = Density::weight(d * d, c) * w_s;
        sw[j] = sw[j] + w;
        swv[j] = swv[j] + w * value;
      }
    }
  }
  for (int j = 0; j < Vectors; ++j) storeVec(result + x + j * kLanes, swv[j] / sw[j]);
}

// The same code built for the widest vector unit there is, chosen when the
// library is loaded.
#define ZEM_VECTOR_CLONES \
  __attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))

ZEM_VECTOR_CLONES
void accumulateGaussian(const double* vc, const double* v, int64_t n, double ws, double c,
                        double* sw, double* swv) {
  accumulateSpan<GaussianDensity>(vc, v, n, ws, c, sw, swv);
}

ZEM_VECTOR_CLONES
void accumulateLorentzian(const double* vc, const double* v, int64_t n, double ws, double c,
                          double* sw, double* swv) {
  accumulateSpan<LorentzianDensity>(vc, v, n, ws, c, sw, swv);
}

// A wide block, or a single vector when `wide` is false.
ZEM_VECTOR_CLONES
void blockGaussian(const double* centre, const WindowRows& rows, double c, int64_t x,
                   double* result, bool wide) {
  if (wide) accumulateBlock<GaussianDensity, kWideVectors>(centre, rows, c, x, result);
  else accumulateBlock<GaussianDensity, 1>(centre, rows, c, x, result);
}

ZEM_VECTOR_CLONES
void blockLorentzian(const double* centre, const WindowRows& rows, double c, int64_t x,
                     double* result, bool wide) {
  if (wide) accumulateBlock<LorentzianDensity, kWideVectors>(centre, rows, c, x, result);
  else accumulateBlock<LorentzianDensity, 1>(centre, rows, c, x, result);
}

using Accumulate = void (*)(const double*, const double*, int64_t, double, double, double*, double*);
using Block = void (*)(const double*, const WindowRows&, double, int64_t, double*, bool);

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
  double sigma, factor;  // density sigma, and the factor of d^2 in the vector path
  DensityKernel density;
  Accumulate accumulate;
  Block block;

  double spaceWeight(int64_t ox, int64_t oy, int64_t oz) const {
    return table[((oz + w.h[2]) * w.K[1] + (oy + w.h[1])) * w.K[0] + (ox + w.h[0])];
  }
};

// ---- Typed path -------------------------------------------------------------------

constexpr int64_t kRun = 512;  // output pixels per run: the run's sums stay in the first-level cache

// Per-thread working storage of the typed path.
struct RowScratch {
  double* sw;                  // kRun sums of weights
  double* swv;                 // kRun sums of weighted values
  double* result;              // one output row
  const double** rowValues;    // the window rows of an output row
  const double** rowWeights;
};

// Pixels xbegin .. xend - 1 of output row (y, z), run by run, window offset
// by window offset; any pixel, its window clipped at the row's ends.
void filterRuns(const Filter& f, const double* centre, const WindowRows& rows, int64_t xbegin,
                int64_t xend, const RowScratch& s) {
  const int64_t nx = f.nx, hx = f.w.h[0];
  for (int64_t xb = xbegin; xb < xend; xb += kRun) {
    const int64_t xe = std::min(xend, xb + kRun);
    std::fill(s.sw, s.sw + (xe - xb), 0.0);
    std::fill(s.swv, s.swv + (xe - xb), 0.0);
    for (int64_t r = 0; r < rows.count; ++r) {
      const double* row = rows.values[r];
      for (int64_t dx = -hx; dx <= hx; ++dx) {
        // Pixels x of the run whose neighbour x + dx lies in the row.
        const int64_t x0 = std::max(xb, -dx), x1 = std::min(xe, nx - dx);
        if (x0 >= x1) continue;
        f.accumulate(centre + x0, row + x0 + dx, x1 - x0, rows.weights[r][hx - dx], f.factor,
                     s.sw + (x0 - xb), s.swv + (x0 - xb));
      }
    }
    for (int64_t x = xb; x < xe; ++x) s.result[x] = s.swv[x - xb] / s.sw[x - xb];
  }
}

// Output row (y, z) from the input's values as doubles, into s.result.
// Pixels whose window lies inside the row on x go block by block with the
// sums in registers; the others (near the row's ends) run by run.
void filterRow(const Filter& f, const double* values, int64_t y, int64_t z, const RowScratch& s) {
  const int64_t nx = f.nx, hx = f.w.h[0];
  const int64_t ylo = std::max<int64_t>(0, y - f.w.h[1]), yhi = std::min(f.ny - 1, y + f.w.h[1]);
  const int64_t zlo = std::max<int64_t>(0, z - f.w.h[2]), zhi = std::min(f.nz - 1, z + f.w.h[2]);
  int64_t count = 0;
  for (int64_t zz = zlo; zz <= zhi; ++zz)
    for (int64_t yy = ylo; yy <= yhi; ++yy, ++count) {
      s.rowValues[count] = values + (zz * f.ny + yy) * nx;
      // Space weights of the offset centre minus neighbour: (-dx, y - yy, z - zz).
      s.rowWeights[count] = f.table + ((z - zz + f.w.h[2]) * f.w.K[1] + (y - yy + f.w.h[1])) * f.w.K[0];
    }
  const WindowRows rows{s.rowValues, s.rowWeights, count, hx};
  const double* centre = values + (z * f.ny + y) * nx;
  const int64_t innerEnd = nx - hx;  // pixels hx .. nx - hx - 1 have whole windows on x
  int64_t x = std::min(hx, nx);
  filterRuns(f, centre, rows, 0, x, s);
  for (; x + kWideBlock <= innerEnd; x += kWideBlock) f.block(centre, rows, f.factor, x, s.result, true);
  for (; x + kLanes <= innerEnd; x += kLanes) f.block(centre, rows, f.factor, x, s.result, false);
  filterRuns(f, centre, rows, x, nx, s);
}

template <class View>
void filterTyped(const Filter& f, const View& in, const View& out) {
  const int64_t nx = f.nx, ny = f.ny, nz = f.nz;
  zem::Buffer<double> values = zem::allocateArray<double>(nx * ny * nz, kWhere);
  double* const v = values.get();
  const int64_t rows = ny * nz;
  // Per-thread scratch is allocated before the team starts: a failed
  // allocation must end (or reach the fatal hook) outside any parallel region.
  const int team = zemThreads();
  const int64_t windowRows = f.w.K[1] * f.w.K[2];
  const int64_t sumsPerThread = 2 * kRun + nx, pointersPerThread = 2 * windowRows;
  zem::Buffer<double> allSums = zem::allocateArray<double>(team * sumsPerThread, kWhere);
  zem::Buffer<const double*> allPointers =
      zem::allocateArray<const double*>(team * pointersPerThread, kWhere);
#pragma omp parallel num_threads(team)
  {
    double* const sums = allSums.get() + omp_get_thread_num() * sumsPerThread;
    const double** const rowPointers = allPointers.get() + omp_get_thread_num() * pointersPerThread;
    const RowScratch scratch{sums, sums + kRun, sums + 2 * kRun, rowPointers,
                             rowPointers + windowRows};
#pragma omp for schedule(static)
    for (int64_t r = 0; r < rows; ++r) {
      const int64_t y = r % ny, z = r / ny;
      for (int64_t x = 0; x < nx; ++x) v[r * nx + x] = in.getAt(x, y, z, mrcPixelRePart);
    }
#pragma omp for schedule(static)
    for (int64_t r = 0; r < rows; ++r) {
      const int64_t y = r % ny, z = r / ny;
      filterRow(f, v, y, z, scratch);
      for (int64_t x = 0; x < nx; ++x) out.setAt(x, y, z, scratch.result[x], mrcPixelRePart);
    }
  }
}

// ---- Through the services ------------------------------------------------------------

void filterByServices(const Filter& f, mrcImage* out, mrcImage* in) {
  const auto& w = f.w;
  for (int64_t z = 0; z < f.nz; ++z)
    for (int64_t y = 0; y < f.ny; ++y)
      for (int64_t x = 0; x < f.nx; ++x) {
        const double vc = zem::servicesGet(in, x, y, z);
        double sumW = 0.0, sumWV = 0.0;
        int64_t count = 0;
        for (int64_t zz = std::max<int64_t>(0, z - w.h[2]); zz <= std::min(f.nz - 1, z + w.h[2]); ++zz)
          for (int64_t yy = std::max<int64_t>(0, y - w.h[1]); yy <= std::min(f.ny - 1, y + w.h[1]); ++yy)
            for (int64_t xx = std::max<int64_t>(0, x - w.h[0]); xx <= std::min(f.nx - 1, x + w.h[0]); ++xx) {
              const double v = zem::servicesGet(in, xx, yy, zz);
              const double wt = f.density(vc - v, f.sigma) * f.spaceWeight(x - xx, y - yy, z - zz);
              sumW += wt;
              sumWV += wt * v;
              ++count;
            }
        zem::servicesSet(out, x, y, z, count > 0 ? sumWV / sumW : 0.0);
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
      f.block = blockGaussian;
      f.factor = GaussianDensity::factor(linfo.SigmaDensity);
      break;
    case 1:
      f.density = __lmrcImageBilateralFilterKernelLorentzian;
      f.accumulate = accumulateLorentzian;
      f.block = blockLorentzian;
      f.factor = LorentzianDensity::factor(linfo.SigmaDensity);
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

  zem::createImageFrom(out, in);
  const auto& n = out->Header.Cont.N;
  f.nx = n.x;
  f.ny = n.y;
  f.nz = n.z;
  if (f.nx <= 0 || f.ny <= 0 || f.nz <= 0) return;

  const bool typed = zem::withTwinViews(
      in, out, [&](const auto& inView, const auto& outView, const zem::PixelLayout&,
                   const zem::PixelLayout&) { filterTyped(f, inView, outView); });
  if (typed) return;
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
