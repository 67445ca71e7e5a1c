// mrcPixelDataGet / mrcPixelDataSet: single-pixel reads and writes by
// position, the path every image operation takes to the pixels.
//
// Each exported function is a small leaf for the common case (nearest, real
// part, a real float image, a position inside it) and hands everything else
// to an out-of-line general path that resolves the mode through the table
// and lets the typed view of mrcPixelAccess.h do the work. The fast path
// applies the same record checks (pixelLayoutOf) and gives the same result
// as the general path would, which the tests compare.
// The exported functions themselves: the header's in-line macros are off here.
#define ZEM_NO_INLINE_PIXEL_ACCESS
#include "mrcPixelAccess.h"

namespace {

// The float pixel nearest to (x, y, z) when `mrc` is a real float image that
// pixelLayoutOf accepts and the position lies inside it; else nullptr (the
// general path then decides). The checks are those of pixelLayoutOf, in an
// order that lets the usual case through with few instructions.
inline float* realFloatPixel(const mrcImage* mrc, float x, float y, float z) {
  if (mrc == nullptr || mrc->BytePerBand != 4 || mrc->BandPerPixel != 1 || mrc->Image == nullptr) {
    return nullptr;
  }
  const zem::ModeInfo* info = zem::modeInfo(mrc->Header.Cont.Mode);
  if (info == nullptr || info->band != zem::BandType::Float32 || info->bandPerPixel != 1 ||
      info->fourierHalf) {
    return nullptr;
  }
  const int64_t nx = mrc->Header.Cont.N.x, ny = mrc->Header.Cont.N.y, nz = mrc->Header.Cont.N.z;
  const double dx = static_cast<double>(x) + 0.5;
  const double dy = static_cast<double>(y) + 0.5;
  const double dz = static_cast<double>(z) + 0.5;
  // The range test comes first, so the conversions below cannot overflow;
  // not-a-number fails it as well. It also proves every size positive.
  if (!(dx >= 0.0 && dx < static_cast<double>(nx) && dy >= 0.0 && dy < static_cast<double>(ny) &&
        dz >= 0.0 && dz < static_cast<double>(nz))) {
    return nullptr;
  }
  const int64_t stored = mrc->PixelPerImage;
  const int64_t plane = nx * ny;  // below 2^62
  if (plane > stored || plane * nz > stored || stored * 4 > static_cast<int64_t>(mrc->BytePerImage)) {
    return nullptr;
  }
  // Non-negative: truncation is the floor.
  const int64_t at = static_cast<int64_t>(dz) * plane + static_cast<int64_t>(dy) * nx +
                     static_cast<int64_t>(dx);
  return reinterpret_cast<float*>(mrc->Image) + at;
}

__attribute__((noinline)) double getGeneral(mrcImage* mrc, float x, float y, float z,
                                            mrcPixelDataType part, mrcPixelDataHowToGet how) {
  zem::PixelLayout layout;
  if (!zem::pixelLayoutOf(mrc, &layout)) return 0.0;
  return zem::dispatchView(layout, [&](auto view) { return view.get(x, y, z, part, how); });
}

__attribute__((noinline)) double setGeneral(mrcImage* mrc, float x, float y, float z, double data,
                                            mrcPixelDataType part) {
  zem::PixelLayout layout;
  if (!zem::pixelLayoutOf(mrc, &layout)) return 0.0;
  return zem::dispatchView(layout, [&](auto view) { return view.set(x, y, z, data, part); });
}

}  // namespace

extern "C" double mrcPixelDataGet(mrcImage* mrc, float x, float y, float z, double* data,
                                  mrcPixelDataType part, mrcPixelDataHowToGet how) {
  const float* p;
  const double value = part == mrcPixelRePart && how == mrcPixelHowNearest &&
                               (p = realFloatPixel(mrc, x, y, z)) != nullptr
                           ? static_cast<double>(*p)
                           : getGeneral(mrc, x, y, z, part, how);
  if (data != nullptr) *data = value;
  return value;
}

extern "C" double mrcPixelDataSet(mrcImage* mrc, float x, float y, float z, double data,
                                  mrcPixelDataType part) {
  float* p;
  if (part == mrcPixelRePart && (p = realFloatPixel(mrc, x, y, z)) != nullptr) {
    *p = static_cast<float>(data);
    return static_cast<double>(*p);
  }
  return setGeneral(mrc, x, y, z, data, part);
}
