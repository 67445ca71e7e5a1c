// Resampling, filters, shell correlation and stack operations for Python:
// thin calls with the GIL released; argument words and defaults are
// checked in zem/__init__.py.
#include <string>

#include "zemCore.h"

namespace zempy {

namespace {

// A new output image from a call that fills an empty record.
template <class Call>
ImagePtr made(ImagePtr in, const char* what, Call call) {
  // Runs before the release, so an image without pixels raises a ValueError naming `what`, and no
  // output record is made.
  requirePixels(*in, what);
  auto out = std::make_shared<Image>();
  // Declared after `out`, so it is destroyed first: the GIL is held again before `out` is dropped,
  // on return and when the call throws.
  py::gil_scoped_release release;
  call(&out->m, &in->m);
  return out;
}

// Owns the result arrays of one correlation. `r` starts zeroed, so the destructor has a defined
// record to free even if the library call unwinds before filling it.
struct FSC {
  lmrcImageFSCResult r{};
  ~FSC() { lmrcImageFSCResultFree(&r); }
};

}  // namespace

void bindEveryday(py::module_& m) {
  m.def("_fourier_resize", [](ImagePtr in, long nx, long ny, long nz, long mode) {
    return made(in, "zem.fourier_resize",
                [&](mrcImage* o, mrcImage* i) { lmrcImageFourierResize(o, i, nx, ny, nz, mode); });
  });
  // Bound directly, not through `made`: pybind11 takes the argument types from the C++ signature,
  // and the GIL stays held during the call.
  m.def("_resize_box", &lmrcImageResizeBoxForPixelSize);
  m.def("_bin", [](ImagePtr in, long factor, long mode) {
    return made(in, "zem.bin", [&](mrcImage* o, mrcImage* i) { lmrcImageBin(o, i, factor, mode); });
  });
  m.def("_window", [](ImagePtr in, long nx, long ny, long nz, long cx, long cy, long cz, double fill) {
    return made(in, "zem.window",
                [&](mrcImage* o, mrcImage* i) { lmrcImageWindow(o, i, nx, ny, nz, cx, cy, cz, fill, 0); });
  });
  m.def("_fourier_filter", [](ImagePtr in, double low, double high, double edge, double b, long mode) {
    // The inner lambda captures `info` by reference; this works because `made` runs the call
    // before it returns.
    const lmrcImageFourierFilterInfo info{low, high, edge, b};
    return made(in, "zem.fourier_filter",
                [&](mrcImage* o, mrcImage* i) { lmrcImageFourierFilter(o, i, &info, mode); });
  });
  m.def("_gaussian_filter", [](ImagePtr in, double sx, double sy, double sz, long mode) {
    return made(in, "zem.gaussian_filter",
                [&](mrcImage* o, mrcImage* i) { lmrcImageGaussianFilter(o, i, sx, sy, sz, mode); });
  });
  m.def("_fsc", [](ImagePtr a, ImagePtr b, ImagePtr mask) {
    requirePixels(*a, "zem.fsc");
    requirePixels(*b, "zem.fsc");
    // The mask is optional: None arrives as a null pointer, skips this check and reaches the
    // library as nullptr.
    if (mask) requirePixels(*mask, "zem.fsc");
    FSC f;
    {
      // The inner block ends the release early, because building the NumPy arrays below needs the
      // GIL.
      py::gil_scoped_release release;
      lmrcImageFSC(&f.r, &a->m, &b->m, mask ? &mask->m : nullptr, 0);
    }
    // Without a base object these arrays copy their data, so they stay valid after `f` frees the
    // result.
    py::array_t<double> frequency(f.r.n, f.r.frequency), fsc(f.r.n, f.r.fsc);
    py::array_t<long> count(f.r.n, f.r.count);
    return py::make_tuple(frequency, fsc, count, f.r.resolution0143, f.r.resolution05);
  });
  m.def("_section_statistics", [](ImagePtr in, long which) {
    return made(in, "zem.section_statistics",
                [&](mrcImage* o, mrcImage* i) { lmrcImageSectionStatistics(o, i, which, 0); });
  });
  m.def("_normalise", [](ImagePtr in, double radius, long mode) {
    return made(in, "zem.normalise",
                [&](mrcImage* o, mrcImage* i) { lmrcImageNormaliseBackground(o, i, radius, mode); });
  });
  m.def("_flip", [](ImagePtr in, long axes) {
    return made(in, "zem.flip", [&](mrcImage* o, mrcImage* i) { lmrcImageFlip(o, i, axes, 0); });
  });
  m.def("_shift", [](ImagePtr in, double dx, double dy, double dz, long mode) {
    return made(in, "zem.shift", [&](mrcImage* o, mrcImage* i) { lmrcImageShift(o, i, dx, dy, dz, mode); });
  });
}

}  // namespace zempy
