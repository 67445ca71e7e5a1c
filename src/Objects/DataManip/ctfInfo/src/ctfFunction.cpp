// ctfFunction, ctfFunction2D: the weak-phase contrast transfer function of
// the microscope at a spatial frequency, with the envelopes of partial
// spatial and temporal coherence, of the detector and of the molecule.
// Formulas, units and the modes are documented in ctfInfo.h; everything is
// computed in double and narrowed to float once, at the end.
#include "ctfInfo.h"
#include "ctfInfoMTFModeValue.h"
#include "zemInternal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr double kPi = 3.14159265358979323846;
// CODATA 2018 values (h, e and c are exact by definition of the SI).
constexpr double kPlanck = 6.62607015e-34;           // J s
constexpr double kElectronMass = 9.1093837015e-31;   // kg
constexpr double kElementaryCharge = 1.602176634e-19;  // C
constexpr double kSpeedOfLight = 299792458.0;        // m/s
constexpr double kMetreToAngstrom = 1e10;
constexpr double kMillimetreToAngstrom = 1e7;

enum EvaluatorMode : long { kFull = 0, kTransferOnly = 1, kEnvelopesOnly = 2 };

// The values of one evaluation that depend on the record, not on k.
struct Optics {
  double lambda;    // wavelength, A
  double defocus;   // A, positive for underfocus
  double Cs;        // A
  double w1, w2;    // weights of phase and amplitude contrast
};

Optics opticsOf(const ctfInfo& ctf, double defocus) {
  Optics o;
  o.lambda = ctfElectronWavelength(ctf.kV);
  o.defocus = defocus;
  o.Cs = static_cast<double>(ctf.Cs) * kMillimetreToAngstrom;
  const double r = ctf.ratioOfAmpToPhase;
  const double norm = std::sqrt(1.0 + r * r);
  o.w1 = 1.0 / norm;
  o.w2 = r / norm;
  return o;
}

double transfer(const Optics& o, double k) {
  const double k2 = k * k;
  const double chi = kPi * o.lambda * o.defocus * k2 -
                     0.5 * kPi * o.Cs * o.lambda * o.lambda * o.lambda * k2 * k2;
  return -(o.w1 * std::sin(chi) + o.w2 * std::cos(chi));
}

// Partial spatial coherence: a Gaussian cone of illumination directions of
// semi-angle Ain (mrad) blurs chi by its gradient.
double spatialEnvelope(const ctfInfo& ctf, const Optics& o, double k) {
  if (ctf.Ain == 0.0f) return 1.0;
  const double alpha = static_cast<double>(ctf.Ain) * 1e-3;
  const double q = kPi * alpha / o.lambda;
  const double gradient = o.Cs * o.lambda * o.lambda * o.lambda * k * k * k - o.defocus * o.lambda * k;
  return std::exp(-q * q * gradient * gradient);
}

// Partial temporal coherence: the focus spread of an energy spread dE
// (FWHM, eV) through the chromatic aberration Cc.
double temporalEnvelope(const ctfInfo& ctf, const Optics& o, double k) {
  if (ctf.Cc == 0.0f || ctf.dE == 0.0f) return 1.0;
  const double volts = static_cast<double>(ctf.kV) * 1e3;
  const double spread = static_cast<double>(ctf.Cc) * kMillimetreToAngstrom * ctf.dE / volts;
  const double x = kPi * o.lambda * spread * k * k;
  return std::exp(-x * x / (16.0 * std::log(2.0)));
}

double lorentzian(double b, double k) { return 1.0 / (1.0 + (b * k) * (b * k)); }

double detectorEnvelope(const ctfInfo& ctf, double k) {
  const double b = ctf.BofMTF;
  const double b2 = ctf.BofMTF2;
  const double d[] = {ctf.BofMTFd2, ctf.BofMTFd3, ctf.BofMTFd4, ctf.BofMTFd5, ctf.BofMTFd6};
  bool polynomialGiven = false;
  for (double c : d) polynomialGiven = polynomialGiven || c != 0.0;
  const int form = ctfInfoMTFModeValue(ctf);
  const bool polynomial = form == ctfInfoMTFModePolynomial;
  if (b == 0.0 && b2 == 0.0 && !(polynomial && polynomialGiven)) return 1.0;

  switch (form) {
    case ctfInfoMTFModeSingleExp:
      return std::exp(-b * k);
    case ctfInfoMTFModeSingleLorentzian:
      return lorentzian(b, k);
    case ctfInfoMTFModeBoth:
      return std::exp(-b * k) * lorentzian(b2, k);
    case ctfInfoMTFModeLinear:
      return std::fmax(0.0, 1.0 - b * k);
    case ctfInfoMTFModeBothSum: {
      const double w = ctf.WeightOfSecondTermForMTF;
      return (1.0 - w) * std::exp(-b * k) + w * lorentzian(b2, k);
    }
    case ctfInfoMTFModePolynomial: {
      double value = 0.0;
      for (int i = 4; i >= 0; --i) value = (value + d[i]) * k;  // d6 k^6 + ... + d2 k^2
      value = (value + b) * k + 1.0;
      return std::fmin(1.0, std::fmax(0.0, value));
    }
  }
  zem::fatal("Not supported MTFMode : %d in ctfFunction\n", form);
}

// The envelope table, linearly interpolated in R; its end rows hold beyond
// its range. Safe on any table: a table out of order gives a wrong value,
// never a read outside it.
double moleculeEnvelope(const ctfInfo& ctf, double k) {
  const molecularEnvelope& t = ctf.MolecEnvTable;
  if ((ctf.flagMolecEnvTable != 1 && ctf.flagMolecEnvTable != 2) || t.nR <= 0 ||
      t.R == nullptr || t.Envelope == nullptr) {
    return 1.0;
  }
  const int last = t.nR - 1;
  if (k <= t.R[0]) return t.Envelope[0];
  if (k >= t.R[last]) return t.Envelope[last];
  int low = 0;  // R[low] < k < R[high]
  int high = last;
  while (high - low > 1) {
    const int middle = low + (high - low) / 2;
    if (t.R[middle] <= k) {
      low = middle;
    } else {
      high = middle;
    }
  }
  const double span = static_cast<double>(t.R[high]) - t.R[low];
  if (!(span > 0.0)) return t.Envelope[low];
  const double f = (k - t.R[low]) / span;
  return (1.0 - f) * t.Envelope[low] + f * t.Envelope[high];
}

double envelopes(const ctfInfo& ctf, const Optics& o, double k) {
  return spatialEnvelope(ctf, o, k) * temporalEnvelope(ctf, o, k) * detectorEnvelope(ctf, k) *
         moleculeEnvelope(ctf, k);
}

void checkArguments(const ctfInfo& ctf, long mode, const char* routine) {
  if (mode != kFull && mode != kTransferOnly && mode != kEnvelopesOnly) {
    zem::fatal("Not supported mode : %ld in %s\n", mode, routine);
  }
  if (!(ctf.kV > 0.0f)) {
    zem::fatal("Not supported kV : %g in %s\n", static_cast<double>(ctf.kV), routine);
  }
}

float evaluate(const ctfInfo& ctf, double k, double defocus, long mode) {
  const Optics o = opticsOf(ctf, defocus);
  double value;
  switch (mode) {
    case kTransferOnly:
      value = transfer(o, k);
      break;
    case kEnvelopesOnly:
      value = envelopes(ctf, o, k);
      break;
    default:
      value = transfer(o, k) * envelopes(ctf, o, k);
      break;
  }
  return static_cast<float>(value);
}

}  // namespace

extern "C" double ctfElectronWavelength(double kV) {
  const double energy = kElementaryCharge * kV * 1e3;  // J
  const double restEnergy = kElectronMass * kSpeedOfLight * kSpeedOfLight;
  const double momentum = std::sqrt(2.0 * kElectronMass * energy * (1.0 + energy / (2.0 * restEnergy)));
  return kPlanck / momentum * kMetreToAngstrom;
}

extern "C" float ctfFunction(ctfInfo* ctf, float R, long mode) {
  checkArguments(*ctf, mode, "ctfFunction");
  return evaluate(*ctf, std::fabs(static_cast<double>(R)), ctf->defocus, mode);
}

extern "C" float ctfFunction2D(ctfInfo* ctf, float X, float Y, long mode) {
  checkArguments(*ctf, mode, "ctfFunction2D");
  const double x = X;
  const double y = Y;
  const double k = std::sqrt(x * x + y * y);
  double defocus = ctf->defocus;
  if (ctf->flagAstigmatism != 0) {
    const double fromAxis = std::atan2(y, x) - static_cast<double>(ctf->defocus0axis) * kPi / 180.0;
    const double c = std::cos(fromAxis);
    const double s = std::sin(fromAxis);
    defocus = ctf->defocus2D[0] * c * c + ctf->defocus2D[1] * s * s;
  }
  return evaluate(*ctf, k, defocus, mode);
}
