// zemCore.h — what the parts of the Python extension share: the image owner
// behind zem.Image, the exception the fatal hook throws, and the helpers
// that make new output images.
#ifndef ZEM_PYTHON_CORE_H
#define ZEM_PYTHON_CORE_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "zem.h"

namespace zempy {

namespace py = pybind11;

// An mrcImage owned by Python: zero-filled at birth (the library treats such
// a record as empty), and released with its pixels, tailers and symmetry
// block however far an operation got in filling it.
struct Image {
  mrcImage m;
  Image() { std::memset(&m, 0, sizeof m); }
  ~Image() { mrcImageRelease(&m); }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
};

using ImagePtr = std::shared_ptr<Image>;

// What the fatal hook throws: the library's message, its newline removed.
struct LibraryFatal : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A new image of the given size and mode with `pixelLength` per axis (Å),
// made the library's way (mrcInit); zero pixels.
ImagePtr newImage(int nx, int ny, int nz, long mode, float lx, float ly, float lz);

// Raises ValueError when the image holds no addressable pixels.
void requirePixels(const Image& img, const char* what);

// Registration of the parts.
void bindImage(py::module_& m);
void bindFamilies(py::module_& m);
void bindEveryday(py::module_& m);

}  // namespace zempy

#endif
