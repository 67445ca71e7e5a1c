// lineAccess.h — pieces of an image row read and written with exactly the
// results of the pixel services at whole positions (nearest method), the
// image's mode resolved once per piece. The common-line routines work on
// short lines whose length comes from a header, so they go a fixed piece
// at a time through stack storage: nothing is allocated, and a row that is
// longer than the image (or an image without pixels) behaves as the
// services make it (periodic reads, reads of 0, ignored writes).
#ifndef ZEM_TRANSFORM_LINE_ACCESS_H
#define ZEM_TRANSFORM_LINE_ACCESS_H

#include <algorithm>
#include <cstdint>

#include "mrcPixelAccess.h"

namespace zem {

// Positions handled per piece.
constexpr int64_t kLinePiece = 256;

// out[i] = `part` of img at (x0 + i, y, 0), i = 0 .. count - 1.
inline void readLinePiece(const mrcImage* img, int64_t x0, int64_t count, int64_t y,
                          mrcPixelDataType part, double* out) {
  const bool addressable = withPixelView(img, [&](auto view) {
    for (int64_t i = 0; i < count; ++i) {
      out[i] = view.get(static_cast<float>(x0 + i), static_cast<float>(y), 0.0f, part,
                        mrcPixelHowNearest);
    }
  });
  if (!addressable) std::fill(out, out + count, 0.0);
}

// Writes values[i] into the real part of img at (x0 + i, 0, 0).
inline void writeLinePiece(const mrcImage* img, int64_t x0, int64_t count, const double* values) {
  withPixelView(img, [&](auto view) {
    for (int64_t i = 0; i < count; ++i) {
      view.set(static_cast<float>(x0 + i), 0.0f, 0.0f, values[i], mrcPixelRePart);
    }
  });
}

// Calls visit(x0, count) for consecutive pieces covering first .. last.
template <class Visit>
inline void forEachLinePiece(int64_t first, int64_t last, Visit&& visit) {
  for (int64_t x0 = first; x0 <= last; x0 += kLinePiece) {
    visit(x0, std::min(kLinePiece, last - x0 + 1));
  }
}

}  // namespace zem

#endif
