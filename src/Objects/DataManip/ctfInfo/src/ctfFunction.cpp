// ctfFunction, ctfFunction2D: the weak-phase contrast transfer function of
// the microscope at a spatial frequency, with the envelopes of partial
// spatial and temporal coherence, of the detector and of the molecule.
// Formulas, units and the modes are documented in ctfInfo.h; the evaluator
// itself (ctfEvaluator.h) is shared with operations that evaluate the CTF
// at many frequencies, so that both give the same values bit for bit.
#include "ctfInfo.h"
#include "ctfEvaluator.h"

#include <cmath>

namespace {

// CODATA 2018 values (h, e and c are exact by definition of the SI).
constexpr double kPlanck = 6.62607015e-34;           // J s
constexpr double kElectronMass = 9.1093837015e-31;   // kg
constexpr double kElementaryCharge = 1.602176634e-19;  // C
constexpr double kSpeedOfLight = 299792458.0;        // m/s
constexpr double kMetreToAngstrom = 1e10;

}  // namespace

extern "C" double ctfElectronWavelength(double kV) {
  const double energy = kElementaryCharge * kV * 1e3;  // J
  const double restEnergy = kElectronMass * kSpeedOfLight * kSpeedOfLight;
  const double momentum = std::sqrt(2.0 * kElectronMass * energy * (1.0 + energy / (2.0 * restEnergy)));
  return kPlanck / momentum * kMetreToAngstrom;
}

extern "C" float ctfFunction(ctfInfo* ctf, float R, long mode) {
  return zem::CtfEvaluator(*ctf, mode, "ctfFunction").at(std::fabs(static_cast<double>(R)));
}

extern "C" float ctfFunction2D(ctfInfo* ctf, float X, float Y, long mode) {
  return zem::CtfEvaluator(*ctf, mode, "ctfFunction2D").at2D(X, Y);
}
