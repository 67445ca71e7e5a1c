// ctfWeightForCorrection, ctfWeightForCorrection2D: the factor by which a
// Fourier coefficient is multiplied to correct for the CTF, for the modes
// listed by ctfWeightForCorrectionUsage. The mode is checked before the CTF
// is evaluated; arithmetic is in float except where a mode says otherwise
// (the 0.1 floor compares in double, the rising noise level is formed in
// double), so that the weights are reproducible to the bit.
#include "ctfInfo.h"
#include "zemInternal.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// |ctf| at or below this is not divided by (modes 3 and 2-D 6).
constexpr double kDivisionFloor = 0.1;

bool belowFloor(float ctf) { return std::fabs(static_cast<double>(ctf)) <= kDivisionFloor; }

float wiener(float numerator, float ctf, float noise) {
  return numerator / (noise * noise + ctf * ctf);
}

// The weight of the modes that both forms share (0 to 7); `twoDimensional`
// selects the floor of mode 6.
float sharedWeight(float ctf, float NS, long mode, bool twoDimensional) {
  switch (mode) {
    case 1:
      return ctf == 0.0f ? 0.0f : ctf / std::fabs(ctf);
    case 2:
      return ctf;
    case 3:
      return belowFloor(ctf) ? 0.0f : 1.0f / ctf;
    case 4:
      return wiener(ctf, ctf, NS);
    case 5:
      return ctf == 0.0f ? 0.0f : ctf * ctf * ctf / std::fabs(ctf);
    case 6:
      if (twoDimensional ? belowFloor(ctf) : ctf == 0.0f) return 0.0f;
      return 1.0f / std::fabs(ctf);
    case 7:
      return wiener(std::fabs(ctf), ctf, NS);
    default:
      return 1.0f;
  }
}

[[noreturn]] void unsupported(long mode, const char* routine) {
  zem::fatal("Not supported mode : %ld in %s\n", mode, routine);
}

}  // namespace

extern "C" float ctfWeightForCorrection(ctfInfo* CTFInfo, float R, long mode) {
  if (mode < 0 || mode > 7) unsupported(mode, "ctfWeightForCorrection");
  if (mode == 0) return 1.0f;
  const float ctf = ctfFunction(CTFInfo, R, 0);
  return sharedWeight(ctf, CTFInfo->WhiteNoise, mode, false);
}

extern "C" float ctfWeightForCorrection2D(ctfInfo* CTFInfo, float X, float Y, long mode) {
  if (mode < 0 || mode > 9) unsupported(mode, "ctfWeightForCorrection2D");
  if (mode == 0) return 1.0f;
  const float ctf = ctfFunction2D(CTFInfo, X, Y, 0);
  if (mode <= 7) return sharedWeight(ctf, CTFInfo->WhiteNoise, mode, true);

  // Modes 8 and 9: the noise level rises as NS exp(a R).
  const float R = std::sqrt(X * X + Y * Y);
  const float exponent = R * CTFInfo->WhiteNoiseRaising;
  const double W = std::exp(static_cast<double>(exponent));
  const float NSr = static_cast<float>(CTFInfo->WhiteNoise * W);
  const float numerator = mode == 8 ? ctf : std::fabs(ctf);
  return numerator / (ctf * ctf + NSr * NSr);
}

extern "C" void ctfWeightForCorrectionUsage(FILE* fpt) {
  static const char* const kLines[] = {
      "mode 0: No Correction\n",
      "mode 1: x ctf/|ctf|, phase flipping\n",
      "mode 2: x ctf,       phase flipping and ctf-multiplying\n",
      "mode 3: x 1/ctf    (0.1<|ctf|       phase flipping and ctf-divided\n",
      "mode 4: x ctf/(SQR(ctf)+SQR(NS))    phase-flipping + Winner Filtering \n",
      "mode 5: x SQR(ctf) x ctf/|ctf|      phase-flipping + ctf-Weighted\n",
      "mode 6: x 1/|ctf|  (0.1<|ctf|)      No phase-flipping + ctf-divided\n",
      "mode 7: x |ctf|/(SQR(ctf)+SQR(NS))  No phase flipping + Winner Filtering \n",
      "mode 8: x  ctf /(SQR(ctf)+SQR(NS*exp(a*R)))  phase flipping + Winner Filtering + NS-raising \n",
      "mode 9: x |ctf|/(SQR(ctf)+SQR(NS*exp(a*R)))  No phase flipping + Winner Filtering + NS-raising \n",
  };
  for (const char* line : kLines) std::fputs(line, fpt);
}
