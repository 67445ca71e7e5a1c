// One Python function per operation family. Each entry point checks in
// Python terms what it cheaply can (types, sizes, modes it knows), makes its
// outputs as owned zem.Image records, and releases the GIL around the
// library call. A fatal condition of the call unwinds into zem.ZemError
// (see zemImage.cpp); the output records it was filling are released by
// their owners on the way.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "zemCore.h"

namespace zempy {

namespace {

using Images = std::vector<ImagePtr>;

// The records of a Python list of images, all holding pixels.
std::vector<mrcImage> recordsOf(const Images& images, const char* what) {
  // Callers pass `data()` and a count to the library, so an empty list is refused here and they
  // can rely on at least one record.
  if (images.empty()) throw py::value_error(std::string(what) + ": the list of images is empty");
  std::vector<mrcImage> records;
  records.reserve(images.size());
  for (const ImagePtr& img : images) {
    // pybind11 turns a None element into a null pointer, so this test has to come before
    // requirePixels dereferences it.
    if (!img) throw py::type_error(std::string(what) + ": None in the list of images");
    requirePixels(*img, what);
    records.push_back(img->m);  // a shallow copy: the operations only read them
  }
  return records;
}

// Checks the range before the cast, so the rotations are handed one of the four listed values.
// Callers run it before they make an output or release the GIL.
mrcPixelDataHowToGet interpolationOf(int interpolation) {
  if (interpolation < 0 || interpolation > 3) {
    throw py::value_error("interpolation must be 0 (nearest), 1 (linear), 2 (cubic convolution) "
                          "or 3 (polynomial)");
  }
  return static_cast<mrcPixelDataHowToGet>(interpolation);
}

// A std::FILE* closed on scope exit (also when a fatal condition unwinds).
struct File {
  std::FILE* f;
  File(const std::string& path, const char* mode) : f(std::fopen(path.c_str(), mode)) {
    // The destructor does not run for a constructor that throws, which is fine here: a failed open
    // leaves no stream to close.
    if (f == nullptr) throw py::value_error("cannot open '" + path + "' (mode " + mode + ")");
  }
  ~File() {
    if (f != nullptr) std::fclose(f);
  }
  std::FILE* release() {
    std::FILE* g = f;
    f = nullptr;
    return g;
  }
};

// ---- CTF parameters: a dict of the scalar fields of ctfInfo -------------
#define ZEM_CTF_FIELDS(X)                                                                   \
  X(kV) X(defocus) X(Cc) X(dE) X(Cs) X(Ain) X(flagWin) X(CutLow) X(CutHigh) X(I0)           \
  X(Isignal) X(ratioOfAmpToPhase) X(Inoise) X(flagWhiteNoise) X(WhiteNoise)                 \
  X(flagWhiteNoiseRaising) X(WhiteNoiseRaising) X(Inoise2) X(flagWhiteNoise2)               \
  X(WhiteNoise2) X(flagAstigmatism) X(defocus0axis) X(mode) X(flagMagnification)            \
  X(Magnification) X(BofMTF) X(BofMTF2) X(WeightOfSecondTermForMTF) X(BofMTFd2)            \
  X(BofMTFd3) X(BofMTFd4) X(BofMTFd5) X(BofMTFd6) X(MolecEnv) X(flagElastic) X(Elastic)     \
  X(ElasticShift) X(ElasticWidth) X(ElasticRing) X(ElasticRingPosition) X(ElasticRingWidth) \
  X(flagVibration) X(VibrationMode) X(BofVibration) X(flagAliasing) X(NyquistFrequency)     \
  X(flagSampling) X(flagWithInElastic) X(InElasticGaussian) X(flagInElastic) X(InElastic)   \
  X(InElasticShift) X(InElasticWidth) X(InElasticRing) X(InElasticRingPosition)             \
  X(InElasticRingWidth)

// The CTF record of a dict: unknown keys are an error, missing ones 0.
// Envelope tables are not carried (flagMolecEnvTable stays 0).
ctfInfo ctfOf(const py::dict& d) {
  ctfInfo c;
  // Zeroing the whole record also clears the envelope table pointers, which have no key in the
  // dict.
  std::memset(&c, 0, sizeof c);
  for (auto item : d) {
    const std::string key = py::str(item.first);
    bool known = false;
// Expands to one test per listed field: the field's name is the dict key, and decltype converts
// the value to that field's own type. A value that does not convert makes the cast throw. A field
// added to ZEM_CTF_FIELDS is thereby handled here and in dictOf.
#define X(f)                                                      \
  if (key == #f) {                                                \
    c.f = item.second.cast<decltype(c.f)>();                      \
    known = true;                                                 \
  }
    ZEM_CTF_FIELDS(X)
#undef X
    if (key == "MTFMode") {
      // An enum, so it stays out of the field list and crosses the Python boundary as a plain int,
      // in both directions.
      c.MTFMode = static_cast<ctfInfoMTFMode>(item.second.cast<int>());
      known = true;
    }
    if (key == "defocus2D") {
      auto v = item.second.cast<std::vector<float>>();
      // The length is checked before indexing; a list of one or three values is an error rather
      // than being padded or cut.
      if (v.size() != 2) throw py::value_error("defocus2D holds two defocus values (Å)");
      c.defocus2D[0] = v[0];
      c.defocus2D[1] = v[1];
      known = true;
    }
    // Reached once per key after every name has been compared, so a misspelt parameter is reported
    // instead of silently leaving its field at 0.
    if (!known) throw py::key_error("not a CTF parameter: " + key);
  }
  return c;
}

// The inverse of ctfOf: it writes the same keys, so a dict from `_ctf_read` can go straight into
// `_ctf_write` or `_ctf_function`. The envelope tables are left out.
py::dict dictOf(const ctfInfo& c) {
  py::dict d;
#define X(f) d[#f] = c.f;
  ZEM_CTF_FIELDS(X)
#undef X
  d["MTFMode"] = static_cast<int>(c.MTFMode);
  d["defocus2D"] = py::make_tuple(c.defocus2D[0], c.defocus2D[1]);
  return d;
}

// Frees the four table arrays but not the record itself. Null pointers are fine for free, so a
// zeroed record may be passed. The pointers are not reset, so call it once per record.
void releaseCtfTables(ctfInfo* c) {
  std::free(c->MolecEnvTable.R);
  std::free(c->MolecEnvTable.Envelope);
  std::free(c->InElasticEnvTable.R);
  std::free(c->InElasticEnvTable.Envelope);
}

// ---- Splines ------------------------------------------------------------
struct FloatVector {
  // Owns one library vector for the length of a scope. Do not copy a FloatVector: both copies
  // would free the same data.
  floatVector v{};
  explicit FloatVector(unsigned long n) { floatVectorInit(&v, n); }
  // Delegates to the sizing constructor first, so `v.data` has room for all the values before the
  // copy.
  explicit FloatVector(const std::vector<float>& values) : FloatVector(values.size()) {
    std::copy(values.begin(), values.end(), v.data);
  }
  ~FloatVector() { floatVectorFree(&v); }
};

// ---- Contours -----------------------------------------------------------
struct OwnedContour {
  // Starts zeroed so that contourFree gets a defined record even if createContour unwinds before
  // it has built anything.
  contour c{};
  ~OwnedContour() { contourFree(&c); }
};

}  // namespace

// The entry points share one order: check arguments and convert Python objects while the GIL is
// held, create the output owner, then release the GIL for the library call. Where the release
// lasts to the end of the lambda, it is declared after `out`, so the GIL is back before the owners
// are destroyed and before pybind11 converts the result.
void bindFamilies(py::module_& m) {
  // -- arithmetic over lists
  m.def("_sum", [](const Images& images, bool squares) {
    std::vector<mrcImage> records = recordsOf(images, "zem.sum");
    auto acc = std::make_shared<Image>();
    // One counter runs through all the additions and is returned beside the accumulator, which
    // starts as an empty record.
    long counter = 0;
    {
      py::gil_scoped_release release;
      for (mrcImage& r : records) {
        if (squares) lmrcSQRImageAdd(&acc->m, &r, &counter);
        else lmrcImageAdd(&acc->m, &r, &counter);
      }
    }
    return py::make_tuple(acc, counter);
  });
  // Works in place: the caller's own image is changed and Python gets None back. `_added_by_real`
  // does the same.
  m.def("_divided_by_real", [](ImagePtr img, double value) {
    requirePixels(*img, "zem.divided_by_real");
    py::gil_scoped_release release;
    lmrcImageDevidedByReal(&img->m, value);
  });
  m.def("_added_by_real", [](ImagePtr img, double value) {
    requirePixels(*img, "zem.added_by_real");
    py::gil_scoped_release release;
    lmrcImageAddedByReal(&img->m, value);
  });
  m.def("_std_dev", [](ImagePtr mean, ImagePtr meanSquare) {
    requirePixels(*mean, "zem.std_dev");
    requirePixels(*meanSquare, "zem.std_dev");
    auto out = std::make_shared<Image>();
    py::gil_scoped_release release;
    lmrcImageStdDev(&out->m, &mean->m, &meanSquare->m);
    return out;
  });

  // -- rotation
  m.def("_rotation_2d", [](ImagePtr in, double angle, int interpolation, bool periodic) {
    requirePixels(*in, "zem.rotation_2d");
    const mrcPixelDataHowToGet how = interpolationOf(interpolation);
    auto out = std::make_shared<Image>();
    py::gil_scoped_release release;
    // Both the single-section path and the stack loop go through this lambda, so the boundary
    // choice, angle and interpolation are the same for every section.
    auto turn = [&](mrcImage* to, mrcImage* from) {
      if (periodic) lmrcImageRotation2DPeriodicBoundary(to, from, angle, how);
      else lmrcImageRotation2D(to, from, angle, how);
    };
    // With a single section the library can fill the empty output record itself, so no temporaries
    // are needed.
    if (in->m.Header.Cont.N.z <= 1) {
      turn(&out->m, &in->m);
      return out;
    }
    // A stack: every section turned on its own into the same plane, as the
    // zem-rotate tool does (the library's 2-D rotation turns section 0).
    std::memcpy(out->m.Header.All, in->m.Header.All, sizeof out->m.Header.All);
    // Sets up the pixels from the header just copied, so the header must come first. The loop
    // below then has a full stack to write its sections into.
    mrcInit(&out->m, nullptr);
    for (int z = 0; z < in->m.Header.Cont.N.z; ++z) {
      // Declared inside the loop so both temporaries are freed after each section; a stack of 100
      // sections holds one pair at a time, not 100.
      Image section, turned;
      mrcImageSectionGet(&section.m, &in->m, static_cast<float>(z), 0);
      turn(&turned.m, &section.m);
      mrcImageSectionSet(&out->m, &turned.m, static_cast<float>(z), 0);
    }
    return out;
  });
  m.def("_rotation_3d", [](ImagePtr in, const std::string& euler, float rot1, float rot2,
                           float rot3, int interpolation, int mode2) {
    requirePixels(*in, "zem.rotation_3d");
    const mrcPixelDataHowToGet how = interpolationOf(interpolation);
    auto out = std::make_shared<Image>();
    py::gil_scoped_release release;
    lmrcImageRotation3DFollowingEulerAngle(&out->m, &in->m, euler.c_str(), rot1, rot2, rot3, how,
                                           mode2);
    return out;
  });

  // -- bilateral filter
  m.def("_bilateral", [](ImagePtr in, int flagKernelSize, std::vector<int> kernel,
                         std::vector<float> sigmaSpace, int sigmaSpaceMode, float sigmaDensity,
                         int sigmaDensityMode) {
    requirePixels(*in, "zem.bilateral_filter");
    lmrcImageBilateralFilterInfo info;
    // Fields not assigned below reach the library as 0.
    std::memset(&info, 0, sizeof info);
    info.flagKernelSize = flagKernelSize;
    // `at` makes a list with fewer than three values raise an IndexError instead of reading past
    // its end; values beyond the third are ignored.
    info.KernelSize = {kernel.at(0), kernel.at(1), kernel.at(2)};
    info.SigmaSpace = {sigmaSpace.at(0), sigmaSpace.at(1), sigmaSpace.at(2)};
    info.SigmaSpaceMode = sigmaSpaceMode;
    info.SigmaDensity = sigmaDensity;
    info.SigmaDensityMode = sigmaDensityMode;
    auto out = std::make_shared<Image>();
    py::gil_scoped_release release;
    lmrcImageBilateralFilter(&out->m, &in->m, info);
    return out;
  });

  // -- Fourier transform and power spectrum
  m.def("_fft", [](ImagePtr in, long mode) {
    requirePixels(*in, "zem.fft");
    auto out = std::make_shared<Image>();
    py::gil_scoped_release release;
    lmrcImageFFT(&out->m, &in->m, mode);
    return out;
  });
  m.def("_power_spectrum", [](ImagePtr in, double dX, double dY, double dZ, long mode) {
    requirePixels(*in, "zem.power_spectrum");
    lmrcImageFourierPowerSpectrumInfo info{dX, dY, dZ};
    mrcImageFourierPowerSpectrum s;
    {
      py::gil_scoped_release release;
      s = lmrcImageFourierPowerSpectrum(&in->m, &info, mode);
    }
    // A count of zero or less gives an empty array, and the copy is then skipped.
    py::array_t<double> h(s.n > 0 ? s.n : 0);
    if (s.n > 0) std::copy(s.h, s.h + s.n, h.mutable_data());
    const double d = s.d;
    // Releases the spectrum only after its values have been copied into `h` and `d`; neither
    // refers to `s` any more.
    lmrcImageFourierPowerSpectrumDeleteSpectrum(s);
    return py::make_tuple(h, d);
  });

  // -- significance maps between two image sets
  using Pair = void (*)(mrcImage*, mrcImage*, mrcImage*, long, mrcImage*, long, long);
  // Builds one binding for each of the three set comparisons, which share the signature `Pair`.
  // The returned lambda holds `f` and `what` by value because it outlives this call; `what` must
  // therefore be a string literal or live as long.
  auto twoSets = [](Pair f, const char* what) {
    return [f, what](const Images& set1, const Images& set2, long mode) {
      // The two lists are checked separately and may differ in length; each count is passed beside
      // its own records.
      std::vector<mrcImage> a = recordsOf(set1, what), b = recordsOf(set2, what);
      auto p = std::make_shared<Image>(), v = std::make_shared<Image>();
      py::gil_scoped_release release;
      f(&p->m, &v->m, a.data(), static_cast<long>(a.size()), b.data(),
        static_cast<long>(b.size()), mode);
      // Python receives the pair as a tuple, in the order in which the library takes its two
      // outputs.
      return std::make_pair(p, v);
    };
  };
  m.def("_t_test", twoSets(lmrcImagesTTest, "zem.t_test"));
  m.def("_f_test", twoSets(lmrcImagesFTest, "zem.f_test"));
  m.def("_variance_map", twoSets(lmrcImagesVarianceMap, "zem.variance_map"));

  // -- sinogram
  m.def("_sinogram", [](ImagePtr in, double dphi, double Smalldphi, int mode) {
    requirePixels(*in, "zem.sinogram");
    lmrcImageSinogramInfo info;
    std::memset(&info, 0, sizeof info);
    info.dphi = dphi;
    info.Smalldphi = Smalldphi;
    auto out = std::make_shared<Image>();
    py::gil_scoped_release release;
    lmrcImageSinogramCreate(&out->m, &in->m, &info, mode);
    return out;
  });

  // -- common-line discrepancy L
  m.def("_common_line_L", [](ImagePtr refFT, ImagePtr otherFT, ImagePtr refSino,
                             ImagePtr otherSino, int ModeL, double delU, float angularweight,
                             int ModeCalculationArea, double ThresholdCalculationArea) {
    // None is refused before requirePixels dereferences the pointer, and all four images are
    // checked before any work starts.
    for (const ImagePtr& img : {refFT, otherFT, refSino, otherSino}) {
      if (!img) throw py::type_error("zem.common_line_L: None given for a line");
      requirePixels(*img, "zem.common_line_L");
    }
    lmrcImageOrientationSearchBySimultaneousMinimizationInfo info;
    std::memset(&info, 0, sizeof info);
    info.ModeL = ModeL;
    info.ModeCalculationArea = ModeCalculationArea;
    info.ThresholdCalculationArea = ThresholdCalculationArea;
    CommonLineData line;
    // Only the angular weight is given to the library. The record is local to this call, so
    // anything written to it is dropped and just the returned value reaches Python.
    std::memset(&line, 0, sizeof line);
    line.angularweight = angularweight;
    py::gil_scoped_release release;
    return lLcalculation(&info, &refFT->m, &otherFT->m, &refSino->m, &otherSino->m, &line, delU,
                         0, 0);
  });

  // -- montage and split
  m.def("_montage", [](const Images& tiles, int nx, int ny, int width, int height, int padMode,
                       float value, long mode) {
    // These records borrow the pixels of `tiles`, which stays alive until the call is over.
    std::vector<mrcImage> records = recordsOf(tiles, "zem.montage");
    lmrcImageMontageInfo info;
    std::memset(&info, 0, sizeof info);
    info.nx = nx;
    info.ny = ny;
    info.PadInfo.Width = width;
    info.PadInfo.Height = height;
    info.PadInfo.Value = value;
    info.PadMode = static_cast<lmrcImagePadMode>(padMode);
    auto out = std::make_shared<Image>();
    py::gil_scoped_release release;
    lmrcImageMontageCreate(&out->m, records.data(), static_cast<int>(records.size()), info, mode);
    return out;
  });
  m.def("_split", [](ImagePtr in, std::vector<int> size, long mode) {
    requirePixels(*in, "zem.split");
    lmrcImageSplitInfo info;
    // `N`, `Out` and `FileName` start at zero here and are read back after the split, so the loop
    // does nothing if the library reports no tiles.
    std::memset(&info, 0, sizeof info);
    info.Size = {size.at(0), size.at(1), size.at(2)};
    {
      py::gil_scoped_release release;
      lmrcImageSplit(&in->m, &info, mode);
    }
    // Each tile record moves into an owner of its own.
    Images tiles;
    for (int i = 0; i < info.N; ++i) {
      auto t = std::make_shared<Image>();
      // Copies the record, pixel pointer included, into an Image that now owns it. Hence only the
      // `Out` array is freed below, not the pixels of its elements.
      t->m = info.Out[i];
      tiles.push_back(t);
      // The tile names are not returned to Python; each string is freed here and the array that
      // held them after the loop.
      if (info.FileName != nullptr) std::free(info.FileName[i]);
    }
    std::free(info.FileName);
    std::free(info.Out);
    return tiles;
  });

  // -- CTF text, weights and observation
  m.def("_ctf_read", [](const std::string& path, const std::string& head) {
    File f(path, "r");
    ctfInfo c;
    // Must come before the guard below: if the read unwinds early, releaseCtfTables has to find
    // null table pointers, not indeterminate ones.
    std::memset(&c, 0, sizeof c);
    struct Tables {
      ctfInfo* c;
      // Runs when the lambda exits, after dictOf has copied the scalar fields, and also when the
      // read throws.
      ~Tables() { releaseCtfTables(c); }
    } tables{&c};
    {
      py::gil_scoped_release release;
      ctfInfoRead(f.f, &c, head.c_str(), 0);
    }
    return dictOf(c);
  });
  m.def("_ctf_write", [](const std::string& path, const py::dict& d, const std::string& head) {
    // The dict is converted before the file is opened: mode "w" truncates, so a bad key must fail
    // while an existing file is still untouched.
    ctfInfo c = ctfOf(d);
    File f(path, "w");
    py::gil_scoped_release release;
    ctfInfoWrite(f.f, head.c_str(), 0, c);
  });
  m.def("_ctf_function", [](const py::dict& d, py::array_t<float, py::array::c_style | py::array::forcecast> R,
                            long mode, bool weight) {
    ctfInfo c = ctfOf(d);
    // The result has the shape of `R` while the loop runs over it flat: an `R` of shape (2, 3)
    // gives n = 6 and an output of shape (2, 3). That relies on the c_style flag, which makes
    // pybind11 supply contiguous float32 input.
    py::array_t<float> out(R.request().shape);
    // The raw pointers are taken while the GIL is held, so the loop touches no Python object.
    const float* r = R.data();
    float* o = out.mutable_data();
    const py::ssize_t n = R.size();
    py::gil_scoped_release release;
    for (py::ssize_t i = 0; i < n; ++i) {
      o[i] = weight ? ctfWeightForCorrection(&c, r[i], mode) : ctfFunction(&c, r[i], mode);
    }
    return out;
  });
  m.def("_ctf_observation", [](ImagePtr in, const py::dict& d, long mode, bool sections) {
    requirePixels(*in, "zem.ctf_observation");
    ctfInfo c = ctfOf(d);
    auto out = std::make_shared<Image>();
    py::gil_scoped_release release;
    // `sections` selects the library's stack variant; otherwise the image goes through the
    // single-image call.
    if (sections) lmrcImagesCTFObservation(&out->m, &in->m, &c, mode);
    else lmrcImageCTFObservation(&out->m, &in->m, &c, mode);
    return out;
  });

  // -- splines
  m.def("_spline", [](std::vector<float> X, std::vector<float> Y, std::vector<double> x) {
    FloatVector vx(X), vy(Y), z(X.size());
    std::vector<double> y(x.size());
    {
      py::gil_scoped_release release;
      // Fills `z` from the knots; every evaluation below reads it, so the table has to be made
      // first. The knots are stored as float, while positions and results are double.
      lVectorSplineTableMake(&vx.v, &vy.v, &z.v);
      for (size_t i = 0; i < x.size(); ++i) y[i] = lVectorSpline(&vx.v, &vy.v, &z.v, x[i]);
    }
    return py::array_t<double>(y.size(), y.data());
  });
  m.def("_spline_2d", [](std::vector<float> X, std::vector<float> Y, std::vector<double> t) {
    const size_t n = X.size();
    // `T`, `zx` and `zy` get no values from Python: they are sized to the number of knots, handed
    // to lVectorSplineTable2DMake and then read by each evaluation.
    FloatVector vx(X), vy(Y), T(n), zx(n), zy(n);
    py::array_t<double> out({static_cast<py::ssize_t>(t.size()), py::ssize_t{2}});
    double* o = out.mutable_data();
    {
      py::gil_scoped_release release;
      lVectorSplineTable2DMake(&T.v, &vx.v, &vy.v, &zx.v, &zy.v);
      for (size_t i = 0; i < t.size(); ++i) {
        // Each parameter fills one row of the (len(t), 2) output: t[3] writes o[6] and o[7].
        lVectorSpline2D(&o[2 * i], &o[2 * i + 1], &T.v, &vx.v, &vy.v, &zx.v, &zy.v, t[i]);
      }
    }
    return out;
  });

  // -- contours of a map sampled on a grid
  m.def("_contours", [](py::array_t<double, py::array::c_style | py::array::forcecast> data,
                        double level, int flag, std::vector<double> origin,
                        std::vector<double> step) {
    auto buf = data.request();
    if (buf.ndim != 3) throw py::value_error("zem.contours: the map has 3 axes (z, y, x)");
    contourMap map;
    std::memset(&map, 0, sizeof map);
    // The map record wants a non-const pointer. It borrows the array's buffer, so `data` has to
    // stay alive until createContour returns.
    map.data = const_cast<double*>(data.data());
    // NumPy's order is z, y, x and the map's is x, y, z, so the shape is reversed: (4, 5, 6) gives
    // n = {6, 5, 4}. `origin` and `step` are indexed in x, y, z order.
    const int64_t n[3] = {buf.shape[2], buf.shape[1], buf.shape[0]};
    contourAxis* axes[3] = {&map.x, &map.y, &map.z};
    for (int a = 0; a < 3; ++a) {
      axes[a]->n = n[a];
      axes[a]->min = origin.at(a);
      axes[a]->delta = step.at(a);
      // The coordinate of the last sample, not one step beyond it: origin 10, step 2 and 5 samples
      // give 18.
      axes[a]->max = origin.at(a) + step.at(a) * static_cast<double>(n[a] - 1);
    }
    OwnedContour owned;
    {
      py::gil_scoped_release release;
      createContour(&owned.c, flag, level, map);
    }
    py::list lines;
    // Walks slices, their lines and the lines' segments. The slice and segment loops stop at the
    // recorded last element as well as at null.
    for (contourLines* slice = owned.c.first; slice != nullptr; slice = slice->next) {
      for (contourLine* line = slice->first; line != nullptr; line = line->next) {
        std::vector<contourPoint> points;
        for (contourSegment* s = line->first; s != nullptr; s = s->next) {
          // Consecutive segments are taken to share an end point, so the start is stored for the
          // first one only. Segments A-B and B-C give A, B, C: k segments make k + 1 points.
          if (points.empty()) points.push_back(s->start);
          points.push_back(s->end);
          if (s == line->last) break;
        }
        // A line without segments still yields an entry, an array of shape (0, 3).
        py::array_t<double> poly({static_cast<py::ssize_t>(points.size()), py::ssize_t{3}});
        double* p = poly.mutable_data();
        for (size_t i = 0; i < points.size(); ++i) {
          p[3 * i] = points[i].x;
          p[3 * i + 1] = points[i].y;
          p[3 * i + 2] = points[i].z;
        }
        lines.append(poly);
      }
      if (slice == owned.c.last) break;
    }
    return lines;
  });

  // -- plate reader
  m.def("_large_ip_read", [](const std::string& path, std::vector<long> settings) {
    File f(path, "rb");
    // Six settings are needed, in the field order of largeIPInfo; a shorter list raises an
    // IndexError and further values are ignored.
    largeIPInfo info{settings.at(0), settings.at(1), settings.at(2),
                     settings.at(3), settings.at(4), settings.at(5)};
    largeIP ip;
    // Zeroed before the owner exists, so that largeIPFree meets a defined record if the read
    // unwinds.
    std::memset(&ip, 0, sizeof ip);
    struct Owner {
      largeIP* ip;
      ~Owner() { largeIPFree(ip); }
    } owner{&ip};
    {
      py::gil_scoped_release release;
      largeIPRead(&ip, f.f, &info, 0);
    }
    // The sizes are taken from `info` after the read, which gets it by pointer. The first axis is
    // NumX.
    py::array_t<uint16_t> out({static_cast<py::ssize_t>(info.NumX),
                               static_cast<py::ssize_t>(info.NumY)});
    uint16_t* o = out.mutable_data();
    for (long j = 0; j < info.NumX; ++j) {
      // `ip.Image` is an array of row pointers, so rows are copied one at a time into the
      // contiguous output: with NumY = 100, row 2 starts at element 200.
      std::copy(ip.Image[j], ip.Image[j] + info.NumY, o + j * info.NumY);
    }
    // py::bytes copies the header, and `out` holds its own pixels, so both outlive the plate
    // record that the owner frees on return.
    py::bytes header(reinterpret_cast<const char*>(ip.Header), LARGE_IP_HEADER_BYTES);
    return py::make_tuple(header, out);
  });
}

}  // namespace zempy
