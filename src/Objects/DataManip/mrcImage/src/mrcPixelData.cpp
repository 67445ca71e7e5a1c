// mrcPixelDataGet / mrcPixelDataSet: single-pixel reads and writes by
// position, the path every image operation takes to the pixels.
//
// Each exported function is a small leaf for the common case (nearest, real
// part, a real float image, a position inside it: mrcPixelInlineFloatAt of
// mrcImage.h, the same test the header's in-line macros use) and hands
// everything else to an out-of-line general path that resolves the mode
// through the table and lets the typed view of mrcPixelAccess.h do the work.
// The fast path gives the same result as the general path would, which the
// tests compare.

// The exported functions themselves: the header's in-line macros are off here.
#define ZEM_NO_INLINE_PIXEL_ACCESS
#include "mrcPixelAccess.h"

namespace {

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
  const double value = mrc != nullptr && part == mrcPixelRePart && how == mrcPixelHowNearest &&
                               (p = mrcPixelInlineFloatAt(mrc, x, y, z)) != nullptr
                           ? static_cast<double>(*p)
                           : getGeneral(mrc, x, y, z, part, how);
  if (data != nullptr) *data = value;
  return value;
}

extern "C" double mrcPixelDataSet(mrcImage* mrc, float x, float y, float z, double data,
                                  mrcPixelDataType part) {
  float* p;
  if (mrc != nullptr && part == mrcPixelRePart &&
      (p = mrcPixelInlineFloatAt(mrc, x, y, z)) != nullptr) {
    *p = static_cast<float>(data);
    return static_cast<double>(*p);
  }
  return setGeneral(mrc, x, y, z, data, part);
}
