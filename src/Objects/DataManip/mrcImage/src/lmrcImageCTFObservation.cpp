// lmrcImageCTFObservation.cpp — the CTF observation: a Fourier-half image
// multiplied by the CTF and the frequency window, for one image in either
// space and for every section of a stack or map. Behaviour, messages and
// decisions are described in lmrcImageCTFObservation.h.
//
// The multiplication evaluates the CTF through a CtfEvaluator made once per
// call (wavelength and envelope factors worked out once), with the values
// of ctfFunction / ctfFunction2D bit for bit. With the one-dimensional
// evaluator T depends on R alone, and coefficients whose R is the same bit
// for bit (rows Y and -Y; (X, Y) and (Y, X) when dX = dY) share one
// evaluation (RadialTable). Rows are multiplied on all OpenMP threads; each
// value is computed alone, so results do not depend on the thread count.
// Coefficients are read and written through the typed pixel view
// (mrcPixelAccess.h), with the values of mrcPixelDataGet / mrcPixelDataSet.
//
// In real space (bit 0x10) the result is, bit for bit, the backward
// transform of the multiplied transform; the work is arranged to touch as
// little memory as possible: a forward transform made here is multiplied in
// its own buffer, each product is scaled for the backward transform as it is
// stored (the scaling lmrcImageFFT would do in its working copy), and the
// backward transform runs in that buffer (lmrcImageFFTInternal.h).
#include "lmrcImageCTFObservation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>
#include <omp.h>

#include "ctfEvaluator.h"
#include "lmrcImageFFT.h"
#include "lmrcImageFFTInternal.h"
#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace {

constexpr double kPi = 3.141592653589793;
constexpr long kRealSpace = 0x10;
constexpr long kVariantMask = 0xf;
const char kContext[] = "in lmrcImageCTFObservation";

// The frequency window Win(R) of the record.
class Window {
 public:
  explicit Window(const ctfInfo& ctf)
      : on_(ctf.flagWin != 0), low_(ctf.CutLow), high_(ctf.CutHigh) {}
  double operator()(float R) const {
    if (!on_ || R < low_) return 1.0;
    if (low_ < R && R < high_) return (std::cos(kPi * (R - low_) / (high_ - low_)) + 1.0) * 0.5;
    return 0.0;
  }

 private:
  bool on_;
  float low_, high_;
};

// The frequency grid of plane z = 0: x = X dX, y = Y dY (float), rows
// Y = yLow .. yHigh, columns X = 0 .. xCount - 1.
struct Grid {
  float dX, dY;
  int64_t yLow, yHigh, xCount;

  float x(int64_t X) const { return static_cast<float>(X) * dX; }
  float y(int64_t Y) const { return static_cast<float>(Y) * dY; }
  float radius(int64_t X, int64_t Y) const {
    const float fx = x(X), fy = y(Y);
    return std::sqrt(fx * fx + fy * fy);
  }
};

// Values of the one-dimensional evaluator, T = ctfFunction(R), over the
// quadrant X = 0 .. xCount - 1, |Y| = 0 .. rows - 1. T depends on R alone:
// rows Y and -Y have the same R at every X (y changes sign exactly), and
// with dX = dY the coefficients (X, Y) and (Y, X) have the same R bit for bit
// (the two squares are added in either order), so each value is evaluated
// once and copied to its mirror. Rows are worked on all OpenMP threads; every
// value is computed alone, so the table is the same for any thread count.
class RadialTable {
 public:
  RadialTable(const zem::CtfEvaluator& ctf, const Grid& g)
      : columns_(g.xCount),
        rows_(std::max(-g.yLow, g.yHigh) + 1),
        symmetric_(g.dX == g.dY),
        values_(zem::allocateArray<float>(rows_ * columns_, kContext)) {
    float* t = values_.get();
    const int64_t rows = rows_, columns = columns_;
#pragma omp parallel for schedule(dynamic, 16) num_threads(zemThreads())
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t X = 0; X < columns; ++X)
        if (!mirrored(r, X)) t[r * columns + X] = ctf.at(std::fabs(static_cast<double>(g.radius(X, r))));
#pragma omp parallel for schedule(dynamic, 16) num_threads(zemThreads())
    for (int64_t r = 0; r < rows; ++r)
      for (int64_t X = 0; X < columns; ++X)
        if (mirrored(r, X)) t[r * columns + X] = t[X * columns + r];
  }

  int64_t rows() const { return rows_; }
  const float* row(int64_t r) const { return values_.get() + r * columns_; }

 private:
  // (X, r) takes the value evaluated at (r, X).
  bool mirrored(int64_t r, int64_t X) const { return symmetric_ && X < r && r < columns_; }

  int64_t columns_, rows_;
  bool symmetric_;
  zem::Buffer<float> values_;
};

// Writes src(X, Y, 0) x T x Win into dst(X, Y, 0), both bands, for one row:
// straight through the row's bands for Fourier-half images (src and dst may
// be one buffer), through the view's whole-position access (the services'
// rules) for anything else. With a backward scale each stored product is
// then multiplied by it in the band precision, as lmrcImageFFT does first
// when it transforms back.
template <class View>
void multiplyRow(const View& src, const zem::PixelLayout& from, const View& dst,
                 const zem::PixelLayout& to, int64_t Y, const float* transfer, const double* window,
                 int64_t count, const double* scale) {
  using Band = typename View::Band;
  if constexpr (View::kHalf && View::kComplex) {
    const int64_t first = 2 * zem::wrapIndex(Y, from.ny) * from.lineLen;  // plane z = 0
    const Band* in = reinterpret_cast<const Band*>(from.base) + first;
    Band* out = reinterpret_cast<Band*>(to.base) + first;
    for (int64_t X = 0; X < count; ++X) {
      const double T = transfer[X];
      const double W = window[X];
      out[2 * X] = zem::bandFromDouble<Band>(static_cast<double>(in[2 * X]) * T * W);
      out[2 * X + 1] = zem::bandFromDouble<Band>(static_cast<double>(in[2 * X + 1]) * T * W);
    }
    if constexpr (std::is_floating_point<Band>::value) {
      if (scale != nullptr) {
        const Band s = static_cast<Band>(*scale);
        for (int64_t i = 0; i < 2 * count; ++i) out[i] = out[i] * s;
      }
    }
  } else {
    for (int64_t X = 0; X < count; ++X) {
      const double T = transfer[X];
      const double W = window[X];
      const double re = src.getAt(X, Y, 0, mrcPixelRePart);
      const double im = src.getAt(X, Y, 0, mrcPixelImPart);
      dst.setAt(X, Y, 0, re * T * W, mrcPixelRePart);
      dst.setAt(X, Y, 0, im * T * W, mrcPixelImPart);
    }
  }
}

// Multiplies every row of plane 0, on all OpenMP threads (rows are
// independent, so the result does not depend on the thread count). The
// one-dimensional evaluator's values come from the radial table; the
// two-dimensional evaluator is called per coefficient.
template <class View>
void multiplyPlane(const View& in, const zem::PixelLayout& from, const View& out,
                   const zem::PixelLayout& to, const Grid& g, const zem::CtfEvaluator& ctf,
                   bool twoD, const Window& window, const double* scale) {
  const int64_t count = g.xCount;
  // Per-thread rows are allocated before the team starts: a failed
  // allocation must end (or reach the fatal hook) outside any parallel region.
  const int team = zemThreads();
  zem::Buffer<double> factors = zem::allocateArray<double>(team * count, kContext);
  if (twoD) {
    zem::Buffer<float> transfers = zem::allocateArray<float>(team * count, kContext);
#pragma omp parallel num_threads(team)
    {
      float* const transfer = transfers.get() + omp_get_thread_num() * count;
      double* const factor = factors.get() + omp_get_thread_num() * count;
#pragma omp for schedule(dynamic, 8)
      for (int64_t Y = g.yLow; Y <= g.yHigh; ++Y) {
        for (int64_t X = 0; X < count; ++X) {
          transfer[X] = ctf.at2D(g.x(X), g.y(Y));
          factor[X] = window(g.radius(X, Y));
        }
        multiplyRow(in, from, out, to, Y, transfer, factor, count, scale);
      }
    }
    return;
  }
  const RadialTable table(ctf, g);
  const int64_t rows = table.rows();
#pragma omp parallel num_threads(team)
  {
    double* const factor = factors.get() + omp_get_thread_num() * count;
#pragma omp for schedule(dynamic, 8)
    for (int64_t r = 0; r < rows; ++r) {
      for (int64_t X = 0; X < count; ++X) factor[X] = window(g.radius(X, r));
      if (r <= g.yHigh) multiplyRow(in, from, out, to, r, table.row(r), factor, count, scale);
      if (r > 0 && -r >= g.yLow) {
        multiplyRow(in, from, out, to, -r, table.row(r), factor, count, scale);
      }
    }
  }
}

// Multiplies plane z = 0 of the Fourier-half image `src` into `dst` (made by
// the caller with src's header, or src itself), frequency steps from
// `header`. Other planes of dst are left as they are. `scale`: see
// multiplyRow (only for float or double Fourier halves).
void multiply(mrcImage* dst, mrcImage* src, const _mrcImageHeader& header, const ctfInfo& ctf,
              const double* scale) {
  const bool twoD = ctf.flagAstigmatism != 0;
  const zem::CtfEvaluator evaluator(ctf, 0, twoD ? "ctfFunction2D" : "ctfFunction");
  const Window window(ctf);

  const mrcImageParaTypeIntegerCoord& n = dst->Header.Cont.N;
  const Grid g{1.0f / (static_cast<float>(header.N.x) * header.Length.x),
               1.0f / (static_cast<float>(header.N.y) * header.Length.y), -(int64_t{n.y} / 2),
               (int64_t{n.y} + 1) / 2 - 1, int64_t{n.x} / 2 + 1};

  zem::PixelLayout from, to;
  const bool addressable = zem::pixelLayoutOf(src, &from) && zem::pixelLayoutOf(dst, &to) &&
                           from.info == to.info && g.xCount > 0 && g.yLow <= g.yHigh;
  // Coefficients that cannot be read are 0, as the services read them: the
  // products are 0, as dst already is. (A record the CTF evaluator refuses
  // has ended the process when the evaluator was made.)
  if (!addressable) return;

  zem::dispatchView(from, [&](auto in) {
    using View = decltype(in);
    multiplyPlane(in, from, View(to), to, g, evaluator, twoD, window, scale);
  });
}

// Sets every plane but z = 0 of an image to 0.
void clearPlanesAfterFirst(mrcImage* image) {
  const int64_t planes = image->Header.Cont.N.z;
  if (planes <= 1 || image->Image == nullptr) return;
  const int64_t planeBytes = int64_t{image->BytePerImage} / planes;
  std::memset(image->Image + planeBytes, 0, static_cast<size_t>(planeBytes * (planes - 1)));
}

// The observation in real space from the Fourier-half F (`owned`: made here
// from a real-space input, so it may be worked in). The result is exactly
// lmrcImageFFT of the multiplied transform; what differs is only where the
// work happens: the multiplied coefficients are scaled for the backward
// transform as they are stored, and it runs in their buffer.
void observeInRealSpace(mrcImage* dst, mrcImage* F, bool owned, const ctfInfo& ctf) {
  const bool inPlace = zem::fourierBackwardInPlaceTakes(F);
  const double scale = zem::fourierBackwardScale(F);
  mrcImage multiplied{};
  const zem::ReleaseOnExit releaseMultiplied(&multiplied);
  mrcImage* G = &multiplied;
  if (owned && inPlace) {
    // The working transform becomes the multiplied one: the planes the
    // multiplication does not write are 0, as in a new image.
    G = F;
    multiply(G, F, F->Header.Cont, ctf, &scale);
    clearPlanesAfterFirst(G);
  } else {
    zem::createImageFrom(G, F);
    multiply(G, F, F->Header.Cont, ctf, inPlace ? &scale : nullptr);
    if (owned) mrcImageFree(F, "");
  }
  if (!IsFT(G, kContext, 0)) zem::fatal("Something wrong !! Programing Miss !!\n");
  if (inPlace) {
    zem::lmrcImageFFTBackwardInPlace(dst, G);
  } else {
    lmrcImageFFT(dst, G, 0);
  }
  mrcImageFree(G, "");
}

}  // namespace

extern "C" void __lmrcImageCTFObservation(mrcImage* dst, mrcImage* src, ctfInfo* ctf, long /*mode*/) {
  zem::createImageFrom(dst, src);
  multiply(dst, src, src->Header.Cont, *ctf, nullptr);
}

extern "C" void lmrcImageCTFObservation(mrcImage* dst, mrcImage* src, ctfInfo* ctf, long mode) {
  mrcImage forward{};
  const zem::ReleaseOnExit releaseForward(&forward);
  mrcImage* transform = src;
  if ((mode & kRealSpace) != 0) {
    if (IsImage(src, kContext, 0)) {
      lmrcImageFFT(&forward, src, 0);
      transform = &forward;
    } else if (!IsFT(src, kContext, 0)) {
      zem::fatal("Not supported mode : %ld\n", static_cast<long>(src->Header.Cont.Mode));
    }
  }
  if ((mode & kVariantMask) != 0) {
    zem::fatal("Not supported mode in lmrcImageCTFObservation: %ld\n", mode & kVariantMask);
  }

  if ((mode & kRealSpace) != 0) {
    observeInRealSpace(dst, transform, transform == &forward, *ctf);
    return;
  }
  mrcImage multiplied{};
  const zem::ReleaseOnExit releaseUnfinished(&multiplied);
  __lmrcImageCTFObservation(&multiplied, transform, ctf, 0);
  *dst = multiplied;
  multiplied = mrcImage{};  // dst owns its blocks now
}

extern "C" void lmrcImagesCTFObservation(mrcImage* dst, mrcImage* src, ctfInfo* ctf, long mode) {
  *dst = *src;
  mrcInit(dst, nullptr);
  // dst owns what it points to: its own copy of the tailers, and no symmetry
  // block (mrcInit has set NSYMBT to 0), so no array is shared with src.
  dst->SymmetryOperator = nullptr;
  if (src->numTailer > 0) {
    mrcTailerCopy(dst, src, 1);
  } else {
    dst->Tailer = nullptr;
  }
  for (mrcImageParaTypeInteger i = 0; i < src->Header.Cont.N.z; ++i) {
    mrcImage section{}, observed{};
    const zem::ReleaseOnExit releaseSection(&section), releaseObserved(&observed);
    mrcImageSectionGet(&section, src, static_cast<float>(i), 0);
    lmrcImageCTFObservation(&observed, &section, ctf, mode | kRealSpace);
    mrcImageSectionSet(dst, &observed, static_cast<float>(i), 0);
  }
}
