// lmrcImageFourierWork.h — what the resampling, filter, shell-correlation and
// stack families share: real pixels as one double array, the spatial
// frequency of each stored Fourier coefficient, and "transform, weigh each
// coefficient, transform back" for a map or for each section of a stack.
//
//   zem::RealPixels px = zem::loadRealPixels(&in, "in lmrcImageBin");
//   ... px.v[(z * ny + y) * nx + x] ...
//   zem::storeRealPixels(&out, px.v.get());
//
//   zem::fourierWeigh(&out, &in, sectionWise, [&](const zem::Frequency& f) {
//     return zem::ComplexValue{weight(f.s), 0.0};   multiplies coefficient f
//   });
//
// Frequencies. A stored coefficient at row iy, section iz of a Fourier half
// holds the signed frequency index ky = iy for iy < (N.y + 1) / 2, else
// iy - N.y (likewise kz); kx = 0 .. N.x / 2. Its spatial frequency along an
// axis is k / (N × Length) in the inverse of the length unit (Å⁻¹ for Å
// pixels); a Length of 0 counts as 1, as in the radial spectrum.
#ifndef ZEM_LMRC_IMAGE_FOURIER_WORK_H
#define ZEM_LMRC_IMAGE_FOURIER_WORK_H

#include <cmath>
#include <cstdint>
#include <cstring>

#include "lmrcImageFFT.h"
#include "lmrcImageFFTInternal.h"
#include "mrcImage.h"
#include "mrcImageModeTable.h"
#include "mrcPixelLines.h"
#include "zemInternal.h"

namespace zem {

// Real-space images of one band per pixel: what every operation of these
// families reads.
inline bool isRealImage(const mrcImage* image) {
  return modeIn(kOneBandRealModes, image->Header.Cont.Mode) && isAddressable(image);
}

// The mode of a result computed in floating point from `in`: double
// images stay double, everything else becomes float.
inline mrcImageMode floatingModeOf(const mrcImage* in) {
  return modeInfo(in->Header.Cont.Mode) != nullptr &&
                 modeInfo(in->Header.Cont.Mode)->band == BandType::Float64
             ? 102
             : 2;
}

// The output record of `source`'s header with sizes n and `mode`, its
// pixels left as allocated: for results whose every pixel is written. Like
// every output record it owns nothing else (startOutput), so that it can
// be released however it was declared.
inline void createSizedForOverwrite(mrcImage* out, const mrcImage* source,
                                    const mrcImageParaTypeIntegerCoord& n, mrcImageMode mode) {
  std::memmove(&out->Header, &source->Header, sizeof(mrcImageHeader));
  out->Header.Cont.N = n;
  out->Header.Cont.Mode = mode;
  startOutput(out);
  initForOverwrite(out);
}

// All pixels of a real image in double, x fastest.
struct RealPixels {
  int64_t nx = 0, ny = 0, nz = 0;
  Buffer<double> v;
  int64_t count() const { return nx * ny * nz; }
};

inline RealPixels loadRealPixels(const mrcImage* image, const char* message) {
  PixelLines lines;
  RealPixels px;
  if (!pixelLinesOf(image, &lines) || lines.bands != 1 || lines.half) return px;
  px.nx = lines.layout.nx;
  px.ny = lines.layout.ny;
  px.nz = lines.layout.nz;
  px.v = allocateArray<double>(px.count(), message);
  lines.load(0, px.count(), px.v.get());
  return px;
}

// Stores count() values into a real image of the same sizes (band
// conversion of mrcPixelDataSet).
inline void storeRealPixels(mrcImage* image, const double* values) {
  PixelLines lines;
  if (!pixelLinesOf(image, &lines) || lines.bands != 1 || lines.half) return;
  lines.store(0, lines.layout.nx * lines.layout.ny * lines.layout.nz, values);
}

// Calls f(p, layout) with p the image's band values typed (const or not as
// the caller's lambda takes them: T* for uint8_t, int16_t, float, double),
// for a real one-band image; false without calling f otherwise.
template <class F>
bool withRealBands(const mrcImage* image, F&& f) {
  PixelLayout l;
  if (!pixelLayoutOf(image, &l) || l.info->bandPerPixel != 1 || l.info->fourierHalf) return false;
  withBandType(l.info->band, [&](auto band) {
    using T = decltype(band);
    f(reinterpret_cast<T*>(l.base), l);
  });
  return true;
}

// Signed frequency index of stored row or section i of an axis of n.
inline int64_t signedFrequency(int64_t i, int64_t n) { return i < (n + 1) / 2 ? i : i - n; }

// Spatial frequency step of each axis: 1 / (N × Length), Length 0 as 1.
struct FrequencyStep {
  double x, y, z;
};

inline FrequencyStep frequencyStepOf(const mrcImage* image) {
  auto step = [](int n, float length) {
    const double l = static_cast<double>(n) * (length == 0.0f ? 1.0 : static_cast<double>(length));
    return l == 0.0 ? 1.0 : 1.0 / l;
  };
  const mrcImageHeader& h = image->Header;
  return {step(h.Cont.N.x, h.Cont.Length.x), step(h.Cont.N.y, h.Cont.Length.y),
          step(h.Cont.N.z, h.Cont.Length.z)};
}

// One stored coefficient: its indices and its spatial frequency.
struct Frequency {
  int64_t kx, ky, kz;
  double sx, sy, sz;  // components, inverse length unit
  double s;           // magnitude
};

// Calls visit(i, f) for every stored coefficient i of a Fourier half whose
// lines hold `line` coefficients, ny rows by nz sections, with the
// frequency f it holds; rows on OpenMP threads, each coefficient visited
// alone, so any thread count gives the same bits.
template <class Visit>
void forEachFrequency(int64_t line, int64_t ny, int64_t nz, const FrequencyStep& step, Visit& visit) {
  const int64_t rows = ny * nz;
#pragma omp parallel for schedule(static) num_threads(zemThreads())
  for (int64_t row = 0; row < rows; ++row) {
    const int64_t iy = row % ny, iz = row / ny;
    Frequency f;
    f.ky = signedFrequency(iy, ny);
    f.kz = signedFrequency(iz, nz);
    f.sy = static_cast<double>(f.ky) * step.y;
    f.sz = static_cast<double>(f.kz) * step.z;
    const double syz = f.sy * f.sy + f.sz * f.sz;
    for (int64_t x = 0; x < line; ++x) {
      f.kx = x;
      f.sx = static_cast<double>(x) * step.x;
      f.s = std::sqrt(f.sx * f.sx + syz);
      visit(row * line + x, f);
    }
  }
}

// c × w, the product every weighing forms.
inline ComplexValue weighed(const ComplexValue& c, const ComplexValue& w) {
  return ComplexValue{c.re * w.re - c.im * w.im, c.re * w.im + c.im * w.re};
}

// Multiplies every stored coefficient of the Fourier half `ft` by
// weight(Frequency) (a ComplexValue), each coefficient alone.
template <class Weight>
void weighTransform(mrcImage* ft, const FrequencyStep& step, Weight& weight) {
  withPixelView(ft, [&](auto view) {
    using View = decltype(view);
    if constexpr (View::kHalf && View::kComplex) {
      auto visit = [&](int64_t i, const Frequency& f) { view.store(i, weighed(view.stored(i), weight(f))); };
      forEachFrequency(view.lineLength(), view.ny(), view.nz(), step, visit);
    }
  });
}

// The stored coefficients of a Fourier half of `ft`'s sizes, for tables of
// one value each: 0 for an image that is not one.
inline int64_t storedCoefficients(mrcImage* ft) {
  int64_t count = 0;
  withPixelView(ft, [&](auto view) {
    using View = decltype(view);
    if constexpr (View::kHalf && View::kComplex) count = view.lineLength() * view.ny() * view.nz();
  });
  return count;
}

// table[i] = weight(frequency of coefficient i) for a Fourier half of
// `ft`'s sizes (the table holds storedCoefficients(ft) values).
template <class Weight>
void fillWeightTable(mrcImage* ft, const FrequencyStep& step, Weight& weight, ComplexValue* table) {
  withPixelView(ft, [&](auto view) {
    using View = decltype(view);
    if constexpr (View::kHalf && View::kComplex) {
      auto visit = [&](int64_t i, const Frequency& f) { table[i] = weight(f); };
      forEachFrequency(view.lineLength(), view.ny(), view.nz(), step, visit);
    }
  });
}

// Multiplies every stored coefficient i of `ft` by table[i]: the same
// products as weighTransform with the weights that filled the table.
inline void weighByTable(mrcImage* ft, const ComplexValue* table) {
  withPixelView(ft, [&](auto view) {
    using View = decltype(view);
    if constexpr (View::kHalf && View::kComplex) {
      const int64_t count = view.lineLength() * view.ny() * view.nz();
#pragma omp parallel for schedule(static) num_threads(zemThreads())
      for (int64_t i = 0; i < count; ++i) view.store(i, weighed(view.stored(i), table[i]));
    }
  });
}

// The weights of one image or map as the transform of `ft` takes them: with
// the 1 / (N.x N.y N.z) of the backward transform folded in when that
// transform runs in ft's buffer (`inPlace`).
template <class Weight>
auto foldedWeight(Weight& weight, bool inPlace, double scale) {
  return [&weight, inPlace, scale](const Frequency& f) {
    const ComplexValue w = weight(f);
    return inPlace ? ComplexValue{w.re * scale, w.im * scale} : w;
  };
}

// out = backward(weighed ft), and ft released. The backward transform
// runs in ft's buffer when it can (see foldedWeight).
inline void transformBack(mrcImage* out, mrcImage* ft, bool inPlace) {
  if (inPlace) {
    lmrcImageFFTBackwardInPlace(out, ft);
  } else {
    lmrcImageFFT(out, ft, 0);
  }
  mrcImageFree(ft, "");
}

// out = backward(weight × forward(image)) of one image or map. The
// working transform is ours: the backward transform runs in its buffer,
// with the 1 / (N.x N.y N.z) of the backward transform folded into the
// weights (no working copy of the coefficients).
template <class Weight>
void fourierWeighOne(mrcImage* out, mrcImage* image, Weight& weight) {
  mrcImage ft;
  std::memset(&ft, 0, sizeof ft);
  lmrcImageFFT(&ft, image, 0);
  const bool inPlace = fourierBackwardInPlaceTakes(&ft);
  auto folded = foldedWeight(weight, inPlace, inPlace ? fourierBackwardScale(&ft) : 1.0);
  weighTransform(&ft, frequencyStepOf(&ft), folded);
  transformBack(out, &ft, inPlace);
}

// out = backward(weight × forward(in)): the whole image or map, or, when
// `sectionWise` and N.z > 1, each section on its own (a stack of 2-D
// images, kz always 0). The result is a float image (double for double
// input) with the input's header; it has no tailers. Sections follow one
// another; large transforms use the transform layer's own threads.
template <class Weight>
void fourierWeigh(mrcImage* out, mrcImage* in, bool sectionWise, Weight weight) {
  if (!sectionWise || in->Header.Cont.N.z <= 1) {
    fourierWeighOne(out, in, weight);
    return;
  }
  mrcImageParaTypeIntegerCoord n = in->Header.Cont.N;
  createImageFrom(out, in, n, floatingModeOf(in));
  // Every section has the same sizes and pixel lengths, so its coefficients
  // have the same frequencies: the weights are computed for the first and
  // kept for the others.
  Buffer<ComplexValue> table;
  bool inPlace = false;
  for (int z = 0; z < n.z; ++z) {
    mrcImage section, ft, done;
    std::memset(&section, 0, sizeof section);
    std::memset(&ft, 0, sizeof ft);
    std::memset(&done, 0, sizeof done);
    mrcImageSectionGet(&section, in, static_cast<float>(z), 1);  // shares in's pixels
    lmrcImageFFT(&ft, &section, 0);
    if (z == 0) {
      inPlace = fourierBackwardInPlaceTakes(&ft);
      auto folded = foldedWeight(weight, inPlace, inPlace ? fourierBackwardScale(&ft) : 1.0);
      table = allocateArray<ComplexValue>(storedCoefficients(&ft), "in fourierWeigh");
      fillWeightTable(&ft, frequencyStepOf(&ft), folded, table.get());
    }
    weighByTable(&ft, table.get());
    transformBack(&done, &ft, inPlace);
    mrcImageSectionSet(out, &done, static_cast<float>(z), 0);
    mrcImageFree(&done, "");
  }
}

}  // namespace zem

#endif
