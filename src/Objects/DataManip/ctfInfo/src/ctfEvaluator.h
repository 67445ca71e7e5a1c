// ctfEvaluator.h — the CTF evaluator with everything that does not depend
// on the frequency worked out once: wavelength, contrast weights, and the
// factors of the coherence envelopes. ctfFunction and ctfFunction2D are
// this evaluator made for one call; an operation that evaluates the CTF at
// many frequencies (the CTF observation) makes it once and evaluates it per
// coefficient, with results identical to ctfFunction / ctfFunction2D bit for
// bit: every value is formed by the same operations in the same order, only
// earlier. Formulas, units and modes are documented in ctfInfo.h.
//
// Internal to the library (C++); not installed.
#ifndef ZEM_CTF_EVALUATOR_H
#define ZEM_CTF_EVALUATOR_H

#include <cmath>

#include "ctfInfo.h"
#include "ctfInfoMTFModeValue.h"
#include "zemInternal.h"

namespace zem {

class CtfEvaluator {
 public:
  // Checks the evaluator mode and kV as `routine` ("ctfFunction" or
  // "ctfFunction2D") does, ending the process with its messages, and
  // prepares the constants. The record must outlive the evaluator (the
  // molecular-envelope table is read from it).
  CtfEvaluator(const ctfInfo& ctf, long mode, const char* routine)
      : ctf_(ctf), mode_(mode) {
    if (mode != kFull && mode != kTransferOnly && mode != kEnvelopesOnly) {
      fatal("Not supported mode : %ld in %s\n", mode, routine);
    }
    if (!(ctf.kV > 0.0f)) fatal("Not supported kV : %g in %s\n", static_cast<double>(ctf.kV), routine);
    lambda_ = ctfElectronWavelength(ctf.kV);
    piLambda_ = kPi * lambda_;
    Cs_ = static_cast<double>(ctf.Cs) * kMillimetreToAngstrom;
    chiCs_ = 0.5 * kPi * Cs_ * lambda_ * lambda_ * lambda_;
    const double r = ctf.ratioOfAmpToPhase;
    const double norm = std::sqrt(1.0 + r * r);
    w1_ = 1.0 / norm;
    w2_ = r / norm;

    spatial_ = ctf.Ain != 0.0f;
    if (spatial_) {
      const double alpha = static_cast<double>(ctf.Ain) * 1e-3;
      const double q = kPi * alpha / lambda_;
      negQ2_ = -q * q;
      csLambda3_ = Cs_ * lambda_ * lambda_ * lambda_;
    }
    temporal_ = !(ctf.Cc == 0.0f || ctf.dE == 0.0f);
    if (temporal_) {
      const double volts = static_cast<double>(ctf.kV) * 1e3;
      const double spread = static_cast<double>(ctf.Cc) * kMillimetreToAngstrom * ctf.dE / volts;
      piLambdaSpread_ = kPi * lambda_ * spread;
      temporalDenominator_ = 16.0 * std::log(2.0);
    }
    prepareDetector(ctf);
  }

  // ctfFunction(ctf, R, mode) at k = |R|, with the record's defocus.
  float at(double k) const { return evaluate(k, ctf_.defocus); }

  // ctfFunction2D(ctf, X, Y, mode).
  float at2D(float X, float Y) const {
    const double x = X;
    const double y = Y;
    const double k = std::sqrt(x * x + y * y);
    double defocus = ctf_.defocus;
    if (ctf_.flagAstigmatism != 0) {
      const double fromAxis = std::atan2(y, x) - static_cast<double>(ctf_.defocus0axis) * kPi / 180.0;
      const double c = std::cos(fromAxis);
      const double s = std::sin(fromAxis);
      defocus = ctf_.defocus2D[0] * c * c + ctf_.defocus2D[1] * s * s;
    }
    return evaluate(k, defocus);
  }

 private:
  static constexpr double kPi = 3.14159265358979323846;
  static constexpr double kMillimetreToAngstrom = 1e7;
  enum : long { kFull = 0, kTransferOnly = 1, kEnvelopesOnly = 2 };

  float evaluate(double k, double defocus) const {
    double value;
    switch (mode_) {
      case kTransferOnly:
        value = transfer(k, defocus);
        break;
      case kEnvelopesOnly:
        value = envelopes(k, defocus);
        break;
      default:
        value = transfer(k, defocus) * envelopes(k, defocus);
        break;
    }
    return static_cast<float>(value);
  }

  double transfer(double k, double defocus) const {
    const double k2 = k * k;
    const double chi = piLambda_ * defocus * k2 - chiCs_ * k2 * k2;
    return -(w1_ * std::sin(chi) + w2_ * std::cos(chi));
  }

  // Partial spatial coherence: a Gaussian cone of illumination directions of
  // semi-angle Ain (mrad) blurs chi by its gradient.
  double spatialEnvelope(double k, double defocus) const {
    if (!spatial_) return 1.0;
    const double gradient = csLambda3_ * k * k * k - defocus * lambda_ * k;
    return std::exp(negQ2_ * gradient * gradient);
  }

  // Partial temporal coherence: the focus spread of an energy spread dE
  // (FWHM, eV) through the chromatic aberration Cc.
  double temporalEnvelope(double k) const {
    if (!temporal_) return 1.0;
    const double x = piLambdaSpread_ * k * k;
    return std::exp(-x * x / temporalDenominator_);
  }

  static double lorentzian(double b, double k) { return 1.0 / (1.0 + (b * k) * (b * k)); }

  void prepareDetector(const ctfInfo& ctf) {
    b_ = ctf.BofMTF;
    b2_ = ctf.BofMTF2;
    weight2_ = ctf.WeightOfSecondTermForMTF;
    const float d[] = {ctf.BofMTFd2, ctf.BofMTFd3, ctf.BofMTFd4, ctf.BofMTFd5, ctf.BofMTFd6};
    bool polynomialGiven = false;
    for (int i = 0; i < 5; ++i) {
      d_[i] = d[i];
      polynomialGiven = polynomialGiven || d_[i] != 0.0;
    }
    form_ = ctfInfoMTFModeValue(ctf);
    const bool polynomial = form_ == ctfInfoMTFModePolynomial;
    detector_ = !(b_ == 0.0 && b2_ == 0.0 && !(polynomial && polynomialGiven));
    if (detector_ && mode_ != kTransferOnly &&
        (form_ < ctfInfoMTFModeSingleExp || form_ > ctfInfoMTFModePolynomial)) {
      fatal("Not supported MTFMode : %d in ctfFunction\n", form_);
    }
  }

  double detectorEnvelope(double k) const {
    if (!detector_) return 1.0;
    switch (form_) {
      case ctfInfoMTFModeSingleExp:
        return std::exp(-b_ * k);
      case ctfInfoMTFModeSingleLorentzian:
        return lorentzian(b_, k);
      case ctfInfoMTFModeBoth:
        return std::exp(-b_ * k) * lorentzian(b2_, k);
      case ctfInfoMTFModeLinear:
        return std::fmax(0.0, 1.0 - b_ * k);
      case ctfInfoMTFModeBothSum:
        return (1.0 - weight2_) * std::exp(-b_ * k) + weight2_ * lorentzian(b2_, k);
      case ctfInfoMTFModePolynomial:
      default: {
        double value = 0.0;
        for (int i = 4; i >= 0; --i) value = (value + d_[i]) * k;  // d6 k^6 + ... + d2 k^2
        value = (value + b_) * k + 1.0;
        return std::fmin(1.0, std::fmax(0.0, value));
      }
    }
  }

  // The envelope table, linearly interpolated in R; its end rows hold beyond
  // its range. Safe on any table: a table out of order gives a wrong value,
  // never a read outside it.
  double moleculeEnvelope(double k) const {
    const molecularEnvelope& t = ctf_.MolecEnvTable;
    if ((ctf_.flagMolecEnvTable != 1 && ctf_.flagMolecEnvTable != 2) || t.nR <= 0 ||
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

  double envelopes(double k, double defocus) const {
    return spatialEnvelope(k, defocus) * temporalEnvelope(k) * detectorEnvelope(k) *
           moleculeEnvelope(k);
  }

  const ctfInfo& ctf_;
  long mode_;
  double lambda_ = 0, piLambda_ = 0, Cs_ = 0, chiCs_ = 0, w1_ = 0, w2_ = 0;
  bool spatial_ = false, temporal_ = false, detector_ = false;
  double negQ2_ = 0, csLambda3_ = 0;
  double piLambdaSpread_ = 0, temporalDenominator_ = 1;
  double b_ = 0, b2_ = 0, weight2_ = 0, d_[5] = {};
  int form_ = 0;
};

}  // namespace zem

#endif
