// mrcPixelDataGet / mrcPixelDataSet: single-pixel reads and writes by
// position, the path every image operation takes to the pixels. The mode is
// resolved through the mode table on each call and the typed view of
// mrcPixelAccess.h does the work, so these two functions and the views used
// by operations can never disagree.
#include "mrcPixelAccess.h"

extern "C" double mrcPixelDataGet(mrcImage* mrc, float x, float y, float z, double* data,
                                  mrcPixelDataType part, mrcPixelDataHowToGet how) {
  zem::PixelLayout layout;
  double value = 0.0;
  if (zem::pixelLayoutOf(mrc, &layout)) {
    value = zem::dispatchView(layout, [&](auto view) { return view.get(x, y, z, part, how); });
  }
  if (data != nullptr) *data = value;
  return value;
}

extern "C" double mrcPixelDataSet(mrcImage* mrc, float x, float y, float z, double data,
                                  mrcPixelDataType part) {
  zem::PixelLayout layout;
  if (!zem::pixelLayoutOf(mrc, &layout)) return 0.0;
  return zem::dispatchView(layout, [&](auto view) { return view.set(x, y, z, data, part); });
}
