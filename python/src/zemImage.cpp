// zem.Image and files: the image record as a NumPy view, reading and writing
// both file kinds, and the fatal hook that turns the library's fatal
// conditions into zem.ZemError.
#include "zemCore.h"

#include <string>
#include <vector>

#include "mrcImageModeTable.h"
#include "mrcPixelAccess.h"
#include "zemInternal.h"

namespace zempy {

namespace {

// The fatal handler the extension installs: unwinds to the pybind11 entry
// point of the call, running the destructors of the library's frames and of
// the call's own owners (Image records, buffers) on the way.
[[noreturn]] void throwLibraryFatal(const char* message) {
  std::string text = message != nullptr ? message : "";
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  throw LibraryFatal(text);
}

// The NumPy description of one pixel of `info`.
py::dtype dtypeOf(const zem::ModeInfo& info) {
  if (info.bandPerPixel == 2) {
    if (info.band == zem::BandType::Float32) return py::dtype("complex64");
    if (info.band == zem::BandType::Float64) return py::dtype("complex128");
    return py::dtype("int16");  // complex short: a trailing axis of 2 (re, im)
  }
  switch (info.band) {
    case zem::BandType::UInt8:
      return py::dtype("uint8");
    case zem::BandType::Int16:
      return py::dtype("int16");
    case zem::BandType::Float32:
      return py::dtype("float32");
    default:
      return py::dtype("float64");
  }
}

// The pixels of `self` as a NumPy array that shares the buffer; `self`
// stays alive as long as the array does.
py::array dataView(py::object self) {
  Image& img = self.cast<Image&>();
  zem::PixelLayout l;
  if (!zem::pixelLayoutOf(&img.m, &l)) {
    throw py::value_error("zem.Image.data: the image holds no pixels");
  }
  const zem::ModeInfo& info = *l.info;
  const py::ssize_t pixelBytes = info.bytePerBand * info.bandPerPixel;
  std::vector<py::ssize_t> shape{l.nz, l.ny, l.lineLen};
  std::vector<py::ssize_t> strides{pixelBytes * l.lineLen * l.ny, pixelBytes * l.lineLen,
                                   pixelBytes};
  if (info.bandPerPixel == 2 && info.band == zem::BandType::Int16) {
    shape.push_back(2);
    strides.push_back(info.bytePerBand);
  }
  return py::array(dtypeOf(info), shape, strides, img.m.Image, self);
}

// The 1024 header bytes as a writable uint8 view (the Python Header mapping
// reads and writes its fields through it).
py::array headerBytes(py::object self) {
  Image& img = self.cast<Image&>();
  return py::array(py::dtype("uint8"), {py::ssize_t{MRC_HEADER_BYTES}}, {py::ssize_t{1}},
                   img.m.Header.All, self);
}

// The tailers as a writable (numTailer, 1024) uint8 view.
py::array tailerBytes(py::object self) {
  Image& img = self.cast<Image&>();
  const py::ssize_t n = img.m.Tailer != nullptr && img.m.numTailer > 0 ? img.m.numTailer : 0;
  static unsigned char none[1];
  void* base = n > 0 ? static_cast<void*>(img.m.Tailer) : static_cast<void*>(none);
  return py::array(py::dtype("uint8"), {n, py::ssize_t{MRC_TAILER_BYTES}},
                   {py::ssize_t{MRC_TAILER_BYTES}, py::ssize_t{1}}, base, self);
}

// Replaces the tailers by `count` zero-filled ones.
void setTailerCount(Image& img, int count) {
  if (count < 0) throw py::value_error("tailer count must not be negative");
  mrcImageTailer* fresh = nullptr;
  if (count > 0) {
    fresh = static_cast<mrcImageTailer*>(
        memoryAllocate(sizeof(mrcImageTailer) * static_cast<size_t>(count), "zem.Image.tailers"));
  }
  std::free(img.m.Tailer);
  img.m.Tailer = fresh;
  img.m.numTailer = count;
}

std::string statusText(mrcStatusType status) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(status));
  return std::string(mrcStatusName(status)) + " (" + code + ")";
}

using FileReader = mrcStatusType (*)(mrcImage*, const char*, const char*, long);

ImagePtr readWith(FileReader reader, const std::string& path, const char* what) {
  auto img = std::make_shared<Image>();
  mrcStatusType status;
  {
    py::gil_scoped_release release;
    status = reader(&img->m, path.c_str(), what, 0);
  }
  if (status != 0 || img->m.Image == nullptr) {
    throw py::value_error(std::string(what) + ": cannot read '" + path + "': " +
                          statusText(status));
  }
  return img;
}

void writeWith(FileReader writer, Image& img, const std::string& path, const char* what) {
  requirePixels(img, what);
  mrcStatusType status;
  {
    py::gil_scoped_release release;
    status = writer(&img.m, path.c_str(), what, 0);
  }
  if (status != 0) {
    throw std::runtime_error(std::string(what) + ": cannot write '" + path + "': " +
                             statusText(status));
  }
}

}  // namespace

ImagePtr newImage(int nx, int ny, int nz, long mode, float lx, float ly, float lz) {
  if (nx < 1 || ny < 1 || nz < 1) throw py::value_error("image sizes must be at least 1");
  if (zem::modeInfo(mode) == nullptr) {
    throw py::value_error("mode " + std::to_string(mode) + " is not a supported pixel mode");
  }
  auto img = std::make_shared<Image>();
  mrcDefaultHeaderValueSet(&img->m);
  img->m.Header.Cont.N = {nx, ny, nz};
  img->m.Header.Cont.Mode = static_cast<mrcImageMode>(mode);
  img->m.Header.Cont.Length = {lx, ly, lz};
  mrcInit(&img->m, nullptr);
  requirePixels(*img, "zem image creation");
  return img;
}

void requirePixels(const Image& img, const char* what) {
  zem::PixelLayout l;
  if (!zem::pixelLayoutOf(&img.m, &l)) {
    throw py::value_error(std::string(what) + ": the image holds no pixels");
  }
}

void bindImage(py::module_& m) {
  zemSetFatalHandler(throwLibraryFatal);
  static py::exception<LibraryFatal> zemError(m, "ZemError", PyExc_RuntimeError);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const LibraryFatal& e) {
      zemError(e.what());
    }
  });

  py::class_<Image, ImagePtr>(m, "_Image")
      .def("_data", [](py::object self) { return dataView(self); })
      .def("_header_bytes", [](py::object self) { return headerBytes(self); })
      .def("_tailer_bytes", [](py::object self) { return tailerBytes(self); })
      .def("_set_tailer_count", &setTailerCount)
      .def("_write", [](Image& img, const std::string& path) {
        writeWith(mrcFileWrite, img, path, "zem.Image.write");
      })
      .def("_write_mrc2014", [](Image& img, const std::string& path) {
        writeWith(mrcFileWriteMRC2014, img, path, "zem.Image.write_mrc2014");
      })
      .def("_stat", [](Image& img) {
        requirePixels(img, "zem.Image.update_statistics");
        py::gil_scoped_release release;
        mrcStatDataSet(&img.m, 0);
      })
      .def("_mode_info", [](const Image& img) {
        const zem::ModeInfo* info = zem::modeInfo(img.m.Header.Cont.Mode);
        if (info == nullptr) return py::make_tuple(0, 0, false);
        return py::make_tuple(info->bytePerBand, info->bandPerPixel, info->fourierHalf);
      });

  m.def("_new_image", &newImage);
  m.def("_read", [](const std::string& path) { return readWith(mrcFileRead, path, "zem.read"); });
  m.def("_read_mrc2014", [](const std::string& path) {
    return readWith(mrcFileReadMRC2014, path, "zem.read_mrc2014");
  });
  m.def("_file_kind", [](const std::string& path) {
    py::gil_scoped_release release;
    return static_cast<int>(mrcFileKind(path.c_str()));
  });
  m.def("_fatal", [](const std::string& message) { zemFatal(message.c_str()); },
        "Raises the library's fatal condition with `message` (for tests of the hook).");
  m.def("_memory_allocate_fails", []() {
    // An allocation that can never succeed goes through the library's
    // checked size path and its fatal message.
    zem::Buffer<double> b = zem::allocateArray<double>(-1, "in zem test");
  });
}

}  // namespace zempy
