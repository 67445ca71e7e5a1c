// mrcImagePixelViews.h — points a record's pixel buffer and its five typed
// views at one block, as creation and section sharing both must.
#ifndef ZEM_MRC_IMAGE_PIXEL_VIEWS_H
#define ZEM_MRC_IMAGE_PIXEL_VIEWS_H

#include "mrcImage.h"

namespace zem {

inline void setPixelViews(mrcImage* mrc, char* buffer) {
  mrc->Image = buffer;
  mrc->ImageCharImage = reinterpret_cast<unsigned char*>(buffer);
  mrc->ImageShortImage = reinterpret_cast<unsigned short*>(buffer);
  mrc->ImageLongImage = reinterpret_cast<unsigned long*>(buffer);
  mrc->ImageFloatImage = reinterpret_cast<float*>(buffer);
  mrc->ImageDoubleImage = reinterpret_cast<double*>(buffer);
}

}  // namespace zem

#endif
