// zem.ctf_estimate: the CTF of a micrograph from its Thon rings
// (ctfEstimate.h). The settings arrive checked by zem/__init__.py; the
// result comes back as a dict of numbers, the fit as a CTF dict that
// zem.ctf_write takes, the per-shell diagnostics and the spectrum picture
// as NumPy arrays.
#include <algorithm>
#include <cstring>

#include "zemCore.h"

namespace zempy {

namespace {

// A result whose diagnostic blocks are released however the call ends.
struct Result {
  ctfEstimateResult r;
  Result() { std::memset(&r, 0, sizeof r); }
  ~Result() { ctfEstimateResultFree(&r); }
};

py::array_t<double> arrayOf(const double* values, long n) {
  py::array_t<double> a(n > 0 ? n : 0);
  if (n > 0) std::copy(values, values + n, a.mutable_data());
  return a;
}

}  // namespace

void bindCtfEstimate(py::module_& m) {
  m.def("_ctf_estimate", [](ImagePtr image, const py::dict& settings) {
    requirePixels(*image, "zem.ctf_estimate");
    ctfEstimateInfo info;
    ctfEstimateInfoDefault(&info);
    info.kV = settings["kV"].cast<double>();
    info.Cs = settings["Cs"].cast<double>();
    info.amplitudeContrast = settings["amplitude_contrast"].cast<double>();
    info.pixelSize = settings["pixel_size"].cast<double>();
    info.box = settings["box"].cast<long>();
    info.lowResolution = settings["low_resolution"].cast<double>();
    info.highResolution = settings["high_resolution"].cast<double>();
    info.defocusMin = settings["defocus_min"].cast<double>();
    info.defocusMax = settings["defocus_max"].cast<double>();
    info.astigmatismMax = settings["astigmatism_max"].cast<double>();
    info.flagPhaseShift = settings["phase_shift"].cast<bool>() ? 1 : 0;
    info.phaseShiftMin = settings["phase_shift_min"].cast<double>();
    info.phaseShiftMax = settings["phase_shift_max"].cast<double>();
    info.fitThreshold = settings["fit_threshold"].cast<double>();
    info.flagFramesAverage = settings["frames_average"].cast<bool>() ? 1 : 0;
    Result fit;
    {
      py::gil_scoped_release release;
      ctfEstimate(&fit.r, &image->m, &info, 0);
    }
    const ctfEstimateResult& r = fit.r;
    py::dict ctf;
    ctf["kV"] = r.ctf.kV;
    ctf["Cs"] = r.ctf.Cs;
    ctf["ratioOfAmpToPhase"] = r.ctf.ratioOfAmpToPhase;
    ctf["defocus"] = r.ctf.defocus;
    ctf["defocus2D"] = py::make_tuple(r.ctf.defocus2D[0], r.ctf.defocus2D[1]);
    ctf["defocus0axis"] = r.ctf.defocus0axis;
    ctf["flagAstigmatism"] = r.ctf.flagAstigmatism;
    py::dict shells;
    shells["frequency"] = arrayOf(r.shellFrequency, r.nShell);
    shells["spectrum"] = arrayOf(r.shellSpectrum, r.nShell);
    shells["model"] = arrayOf(r.shellModel, r.nShell);
    shells["correlation"] = arrayOf(r.shellCorrelation, r.nShell);
    py::array_t<float> picture({r.box, r.box});
    std::copy(r.spectrum, r.spectrum + r.box * r.box, picture.mutable_data());
    py::dict out;
    out["defocus1"] = r.defocus1;
    out["defocus2"] = r.defocus2;
    out["angle"] = r.astigmatismAngle;
    out["phase_shift"] = r.phaseShift;
    out["score"] = r.score;
    out["resolution"] = r.resolution;
    out["box"] = r.box;
    out["pixel_size"] = r.pixelSize;
    out["tiles"] = r.tiles;
    out["ctf"] = ctf;
    out["shells"] = shells;
    out["spectrum"] = picture;
    return out;
  });
}

}  // namespace zempy
