// mrcPixelDataGet / mrcPixelDataSet: single-pixel reads and writes by
// position, the path every image operation takes to the pixels.
//
// Each exported function is a small leaf for the common case (nearest, real
// part, a real float image, a position inside it) and hands everything else
// to an out-of-line general path that resolves the mode through the table
// and lets the typed view of mrcPixelAccess.h do the work. The fast path
// applies the same record checks (pixelLayoutOf) and gives the same result
// as the general path would, which the tests compare.
#include "mrcPixelAccess.h"

namespace {

// The buffer offset of the nearest whole position to (x, y, z) when it lies
// inside a real-space image of l.nx x l.ny x l.nz pixels; -1 otherwise.
inline int64_t insideOffset(const zem::PixelLayout& l, float x, float y, float z) {
  const double dx = static_cast<double>(x) + 0.5;
  const double dy = static_cast<double>(y) + 0.5;
  const double dz = static_cast<double>(z) + 0.5;
  // The range test comes first, so the conversions below cannot overflow;
  // not-a-number fails it as well.
  if (!(dx >= 0.0 && dx < static_cast<double>(l.nx) && dy >= 0.0 &&
        dy < static_cast<double>(l.ny) && dz >= 0.0 && dz < static_cast<double>(l.nz))) {
    return -1;
  }
  // Non-negative: truncation is the floor.
  const int64_t ix = static_cast<int64_t>(dx);
  const int64_t iy = static_cast<int64_t>(dy);
  const int64_t iz = static_cast<int64_t>(dz);
  return (iz * l.ny + iy) * l.nx + ix;
}

// The float pixel `mrc` holds nearest to (x, y, z), when the record is a
// valid real float image and the position lies inside it; else nullptr.
inline float* realFloatPixel(const mrcImage* mrc, float x, float y, float z) {
  zem::PixelLayout l;
  if (!zem::pixelLayoutOf(mrc, &l)) return nullptr;
  if (l.info->band != zem::BandType::Float32 || l.info->bandPerPixel != 1 || l.info->fourierHalf) {
    return nullptr;
  }
  const int64_t at = insideOffset(l, x, y, z);
  return at < 0 ? nullptr : reinterpret_cast<float*>(l.base) + at;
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
