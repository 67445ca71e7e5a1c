// lmrcImageSinogramCorrelationAdditionalWeight.cpp — weighted correlation
// and weighted squared difference of two sinogram lines over their common
// support (conventions and decisions in the header).
#include "lmrcImageSinogramCorrelationAdditionalWeight.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "lineAccess.h"
#include "lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod.h"

namespace {

constexpr const char* kMessage = "in lmrcImageOneLineSinogramCorrelationAdditionalWeight";
constexpr int kOtsuLevels = 256;

// The working line of `line`: one float row of its length and pixel length.
void createWorkingLine(mrcImage* tmp, const mrcImage* line) {
  // Clearing the whole record first leaves zero in the header fields that are not set below,
  // before mrcInit reads the header.
  std::memset(tmp, 0, sizeof *tmp);
  tmp->Header.Cont.N = {line->Header.Cont.N.x, 1, 1};
  tmp->Header.Cont.Mode = mrcFloatImage;
  tmp->Header.Cont.Length = {line->Header.Cont.Length.x, 0.0f, 0.0f};
  mrcInit(tmp, nullptr);
}

// The sums of the score over the common support.
struct ScoreSums {
  // A and B are the squared norms that divide S in mode 2; mode 3 leaves them at 0.
  double S = 0.0, A = 0.0, B = 0.0;
};

}  // namespace

// Takes the mean of the samples of row y that exceed thres[y], then subtracts it from the whole
// row, samples below the threshold included. The result goes to row 0 of tmp, whose length sets
// how many samples are read. With values 1, 5, 7 and threshold 4 the mean is 6 and tmp gets -5,
// -1, 1.
extern "C" void __DensitySubtractAdditionalWeight(mrcImage* tmp, mrcImage* in, double* thres,
                                                  int y, int /*mode*/) {
  const int64_t n = tmp->Header.Cont.N.x;
  if (n <= 0) return;
  const double threshold = thres[y];
  double values[zem::kLinePiece];

  double sum = 0.0;
  int64_t count = 0;
  zem::forEachLinePiece(0, n - 1, [&](int64_t x0, int64_t m) {
    zem::readLinePiece(in, x0, m, y, mrcPixelRePart, values);
    for (int64_t i = 0; i < m; ++i) {
      if (values[i] > threshold) {
        sum += values[i];
        ++count;
      }
    }
  });
  // With no sample above the threshold the average is 0 and the row is copied unshifted.
  const double average = count > 0 ? sum / static_cast<double>(count) : 0.0;

  // The mean is known only after the full first pass, so the row is read again piece by piece
  // rather than held whole.
  zem::forEachLinePiece(0, n - 1, [&](int64_t x0, int64_t m) {
    zem::readLinePiece(in, x0, m, y, mrcPixelRePart, values);
    for (int64_t i = 0; i < m; ++i) values[i] -= average;
    zem::writeLinePiece(tmp, x0, m, values);
  });
}

extern "C" double __OneLineCorrelationCalculationAdditionalWeight(
    mrcImage* in, mrcImage* ref, mrcImage* tmpIn, mrcImage* tmpRef, double* thresIn,
    double* thresRef, int i, int j, int mode) {
  if (mode != 2 && mode != 3) return 0.0;
  const int64_t n = tmpIn->Header.Cont.N.x;
  const double w = static_cast<double>(tmpIn->Header.Cont.Length.x);
  const double inThreshold = thresIn[i], refThreshold = thresRef[j];
  double p[zem::kLinePiece], q[zem::kLinePiece], a[zem::kLinePiece], b[zem::kLinePiece];

  ScoreSums sums;
  zem::forEachLinePiece(0, n - 1, [&](int64_t x0, int64_t m) {
    zem::readLinePiece(in, x0, m, i, mrcPixelRePart, p);
    zem::readLinePiece(ref, x0, m, j, mrcPixelRePart, q);
    zem::readLinePiece(tmpIn, x0, m, 0, mrcPixelRePart, a);
    zem::readLinePiece(tmpRef, x0, m, 0, mrcPixelRePart, b);
    for (int64_t k = 0; k < m; ++k) {
      // Support is decided on the original samples, not the shifted ones, and both must exceed
      // their thresholds; the negated form also skips values that are not a number.
      if (!(p[k] > inThreshold) || !(q[k] > refThreshold)) continue;
      const double x = static_cast<double>(static_cast<float>(x0 + k));
      // The weight grows with the square of the position, so sample 0 adds nothing: w = 2 and x =
      // 3 give 2 * 36 = 72.
      const double weight = w * ((x * w) * (x * w));
      if (mode == 2) {
        // Both factors carry the weight, so each mode 2 sum holds it squared, whereas mode 3
        // applies it once.
        const double aw = a[k] * weight, bw = b[k] * weight;
        sums.S += aw * bw;
        sums.A += aw * aw;
        sums.B += bw * bw;
      } else {
        const double d = a[k] - b[k];
        sums.S += weight * (d * d);
      }
    }
  });
  if (mode == 3) return sums.S;
  const double norm = std::sqrt(sums.A * sums.B);
  // An empty common support leaves the norm at 0, and the score is then 0 instead of a division by
  // zero.
  return norm != 0.0 ? sums.S / norm : 0.0;
}

extern "C" double lmrcImageOneLineSinogramCorrelationAdditionalWeight(mrcImage* in, mrcImage* ref,
                                                                      int mode) {
  mrcImage tmpIn, tmpRef;
  createWorkingLine(&tmpIn, in);
  createWorkingLine(&tmpRef, ref);
  // Each threshold is a single value passed by address below, which is why the row indices there
  // must be 0.
  double thresIn =
      lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod(in, kOtsuLevels, 0);
  double thresRef =
      lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod(ref, kOtsuLevels, 0);
  __DensitySubtractAdditionalWeight(&tmpIn, in, &thresIn, 0, 0);
  __DensitySubtractAdditionalWeight(&tmpRef, ref, &thresRef, 0, 0);
  const double score = __OneLineCorrelationCalculationAdditionalWeight(
      in, ref, &tmpIn, &tmpRef, &thresIn, &thresRef, 0, 0, mode);
  mrcImageFree(&tmpIn, kMessage);
  mrcImageFree(&tmpRef, kMessage);
  return score;
}
