// mrcPixelTwinViews.h — an operation's input and the output made from it
// (createImageFrom: same mode and size) as typed views of one type, so an
// operation that reads one image and writes the other resolves the mode
// once, with one instantiation per mode rather than per pair of modes.
//
//   zem::withTwinViews(in, out, [&](const auto& inView, const auto& outView,
//                                   const zem::PixelLayout& inLayout,
//                                   const zem::PixelLayout& outLayout) {...});
//
// Returns false, without calling f, when either record cannot be addressed
// or their modes or sizes differ; the caller then goes through the services.
#ifndef ZEM_MRC_PIXEL_TWIN_VIEWS_H
#define ZEM_MRC_PIXEL_TWIN_VIEWS_H

#include "mrcPixelAccess.h"

namespace zem {

template <class F>
inline bool withTwinViews(const mrcImage* in, const mrcImage* out, F&& f) {
  PixelLayout il, ol;
  if (!pixelLayoutOf(in, &il) || !pixelLayoutOf(out, &ol)) return false;
  if (il.info != ol.info || il.nx != ol.nx || il.ny != ol.ny || il.nz != ol.nz) return false;
  dispatchView(il, [&](auto inView) {
    const decltype(inView) outView(ol);
    f(inView, outView, il, ol);
  });
  return true;
}

}  // namespace zem

#endif
