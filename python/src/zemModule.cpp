// The extension module zem._zem; the package zem (zem/__init__.py) wraps it
// with Python-level checks, keyword arguments and documentation.
#include "zemCore.h"

namespace zempy {
void bindCtfEstimate(py::module_& m);  // zemCtfEstimate.cpp
}

PYBIND11_MODULE(_zem, m) {
  m.doc() = "Zem image library: the compiled core of the zem package";
  zempy::bindImage(m);
  zempy::bindFamilies(m);
  m.def("_set_threads", [](int n) { return zemSetThreads(n); });
  m.def("_threads", [] { return zemThreads(); });
  zempy::bindEveryday(m);
  zempy::bindCtfEstimate(m);
}
