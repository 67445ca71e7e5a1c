// lLcalculation.cpp — the common-line discrepancy L of a pair of
// projections: two measures on the 1-D transforms of the common line, two
// on the sinogram lines and their derivatives (see lLcalculation.h).
#include "lLcalculation.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "lineAccess.h"
#include "lmrcImageOneLineDerivationCalculation.h"
#include "lmrcImageSinogramCorrelationAdditionalWeight.h"

namespace {

constexpr const char* kMessage = "in lLcalculation";
constexpr double kTwoPi = 2.0 * M_PI;

// The first frequency index of the Fourier measures, or false when the
// sum starts nowhere an int can name (nothing is then summed).
bool startIndex(const lmrcImageOrientationSearchBySimultaneousMinimizationInfo& info, double delU,
                int64_t* m0) {
  if (info.ModeCalculationArea != 1) {
    *m0 = 0;
    return true;
  }
  const double q = info.ThresholdCalculationArea / delU;
  // Truncation toward zero is defined only for quotients an int can hold.
  if (!(q > static_cast<double>(std::numeric_limits<int>::min()) - 1.0 &&
        q < static_cast<double>(std::numeric_limits<int>::max()) + 1.0)) {
    return false;
  }
  *m0 = static_cast<int>(q);
  return true;
}

// The phase of (re, im) in [0, 2 pi).
double phaseOf(double re, double im) {
  const double a = std::atan2(im, re);
  return a < 0.0 ? a + kTwoPi : a;
}

struct FourierSums {
  double L = 0.0, lengthSum = 0.0;
};

// ModeL 0 and 1 over m = m0 .. half of the two Fourier lines.
double fourierMeasure(int modeL, mrcImage* ref, mrcImage* other, double w, double delU,
                      int64_t m0) {
  const int64_t half = int64_t{ref->Header.Cont.N.x} / 2;
  FourierSums sums;
  double refRe[zem::kLinePiece], refIm[zem::kLinePiece];
  double otherRe[zem::kLinePiece], otherIm[zem::kLinePiece];
  zem::forEachLinePiece(m0, half, [&](int64_t x0, int64_t count) {
    zem::readLinePiece(ref, x0, count, 0, mrcPixelRePart, refRe);
    zem::readLinePiece(other, x0, count, 0, mrcPixelRePart, otherRe);
    zem::readLinePiece(ref, x0, count, 0, mrcPixelImPart, refIm);
    zem::readLinePiece(other, x0, count, 0, mrcPixelImPart, otherIm);
    for (int64_t k = 0; k < count; ++k) {
      const double m = static_cast<double>(static_cast<float>(x0 + k));
      const double rho = delU * ((m * delU) * (m * delU));
      if (modeL == 0) {
        const double dre = refRe[k] - otherRe[k], dim = refIm[k] - otherIm[k];
        sums.L += w * rho * (dre * dre + dim * dim);
      } else {
        const double length = (std::sqrt(refRe[k] * refRe[k] + refIm[k] * refIm[k]) +
                               std::sqrt(otherRe[k] * otherRe[k] + otherIm[k] * otherIm[k])) /
                              2.0;
        double difference =
            std::fabs(phaseOf(refRe[k], refIm[k]) - phaseOf(otherRe[k], otherIm[k]));
        if (kTwoPi - difference < difference) difference = kTwoPi - difference;
        sums.L += w * rho * length * (difference * difference);
        sums.lengthSum += w * rho * length;
      }
    }
  });
  if (modeL == 0) return sums.L;
  return sums.lengthSum != 0.0 ? std::sqrt(sums.L / sums.lengthSum) : 0.0;
}

// ModeL 2 and 3: the line scores of the sinogram lines and of their
// derivatives, combined.
double realSpaceMeasure(int modeL, mrcImage* ref, mrcImage* other, double w) {
  mrcImage refDerivation, otherDerivation;
  std::memset(&refDerivation, 0, sizeof refDerivation);
  std::memset(&otherDerivation, 0, sizeof otherDerivation);
  lmrcImageOneLineDerivationCalculation(&refDerivation, ref, 1);
  lmrcImageOneLineDerivationCalculation(&otherDerivation, other, 1);
  const double normalCor = lmrcImageOneLineSinogramCorrelationAdditionalWeight(ref, other, modeL);
  const double derivationCor =
      lmrcImageOneLineSinogramCorrelationAdditionalWeight(&refDerivation, &otherDerivation, modeL);
  const double L = modeL == 2 ? (1.0 - normalCor) * (1.0 - derivationCor) * w
                              : normalCor * derivationCor * w;
  mrcImageFree(&refDerivation, kMessage);
  mrcImageFree(&otherDerivation, kMessage);
  return L;
}

}  // namespace

extern "C" double lLcalculation(lmrcImageOrientationSearchBySimultaneousMinimizationInfo* linfo,
                                mrcImage* refOneLineFT, mrcImage* otherOneLineFT,
                                mrcImage* refOneLineSino, mrcImage* otherOneLineSino,
                                CommonLineData* commonlinedata, double delU, int Num,
                                int /*mode*/) {
  const int modeL = linfo->ModeL;
  if (modeL < 0 || modeL > 3) return 0.0;
  const double w = static_cast<double>(commonlinedata[Num].angularweight);
  if (modeL >= 2) return realSpaceMeasure(modeL, refOneLineSino, otherOneLineSino, w);
  int64_t m0 = 0;
  if (!startIndex(*linfo, delU, &m0)) return 0.0;
  return fourierMeasure(modeL, refOneLineFT, otherOneLineFT, w, delU, m0);
}
