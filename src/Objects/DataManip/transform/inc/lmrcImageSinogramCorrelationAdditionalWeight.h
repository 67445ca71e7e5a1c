/*
 * lmrcImageSinogramCorrelationAdditionalWeight.h — how well one sinogram
 * line matches another: a weighted score over the object's support on both
 * lines.
 *
 *   double s = lmrcImageOneLineSinogramCorrelationAdditionalWeight(&in, &ref, 2);
 *
 * Lines. Row 0 of `in` and of `ref` (one-row images) is the line, x = 0 ..
 * N.x - 1; the lines are expected to have the same N.x and the loops run
 * over in's. All reads are real parts at whole positions with the
 * nearest-pixel method, all writes real parts, with exactly the results of
 * mrcPixelDataGet / mrcPixelDataSet (so a read beyond a shorter `ref` wraps
 * around periodically, as the services do).
 *
 * Steps of the entry operation:
 *  1. Working lines tmpIn, tmpRef: N = (line N.x, 1, 1), Mode 2 (float),
 *     Length.x the line's, Length.y = Length.z = 0, created with mrcInit.
 *  2. thresIn, thresRef: the Otsu threshold of each whole image
 *     (lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod(img,
 *     256, 0)); a value strictly above its line's threshold is support.
 *  3. Mean subtraction (__DensitySubtractAdditionalWeight): each line less
 *     the mean of its support values (0 when it has none), written at every
 *     position, support or not. Example: 0, 0, 10, 20 with threshold 5
 *     becomes -15, -15, -5, 5. Stored as floats.
 *  4. Score (__OneLineCorrelationCalculationAdditionalWeight): over the
 *     positions x where BOTH lines are strictly above their thresholds,
 *     with a = tmpIn(x), b = tmpRef(x) and the additional weight
 *       W(x) = w * (x * w)^2,   w = tmpIn's Length.x (pixel length)
 *     (0 at x = 0, growing with the squared distance from the first pixel):
 *       mode 2  S / sqrt(A * B) with S = sum (aW)(bW), A = sum (aW)^2,
 *               B = sum (bW)^2: the normalised correlation of the weighted
 *               lines, -1 .. 1, 1 for lines of the same shape;
 *       mode 3  sum W (a - b)^2: 0 for identical lines, larger the more they
 *               differ (doubling Length.x multiplies it by 8; mode 2 does
 *               not change);
 *       other   0.0.
 *     Sums in double precision; x enters W as a single-precision number.
 *  5. tmpIn and tmpRef are released; the score is returned.
 *
 * Decided here where the behaviour was open:
 *  - Mode 2 with sqrt(A * B) = 0 (no position on both supports, or the
 *    weighted lines are zero there) returns 0.0: no evidence of a match,
 *    rather than the 0/0 of the formula.
 *  - Lines of different lengths: reads beyond the shorter line go to the
 *    pixel-read rule as they are (periodic), nothing else.
 *
 * Nothing is reported; the Otsu routine ends the process for a line that
 * is not a one-band real image (its message). The helpers below are
 * exported for the other common-line routines; their `mode` is described
 * with each.
 */
#ifndef ZEM_LMRC_IMAGE_SINOGRAM_CORRELATION_ADDITIONAL_WEIGHT_H
#define ZEM_LMRC_IMAGE_SINOGRAM_CORRELATION_ADDITIONAL_WEIGHT_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The score of row 0 of `in` against row 0 of `ref` under `mode` (2 or 3;
 * any other mode gives 0.0). Both images are only read. */
double lmrcImageOneLineSinogramCorrelationAdditionalWeight(mrcImage* in, mrcImage* ref, int mode);

/* Writes row `y` of `in`, less the mean of its values strictly above
 * thres[y], into row 0 of `tmp` at x = 0 .. tmp N.x - 1 (nothing when
 * tmp N.x <= 0). `mode` is not used. */
void __DensitySubtractAdditionalWeight(mrcImage* tmp, mrcImage* in, double* thres, int y, int mode);

/* The score of step 4 over x = 0 .. tmpIn N.x - 1: row `i` of `in` against
 * thresIn[i] and row `j` of `ref` against thresRef[j] decide the support;
 * row 0 of tmpIn and tmpRef hold the mean-subtracted lines. */
double __OneLineCorrelationCalculationAdditionalWeight(mrcImage* in, mrcImage* ref, mrcImage* tmpIn,
                                                       mrcImage* tmpRef, double* thresIn,
                                                       double* thresRef, int i, int j, int mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_SINOGRAM_CORRELATION_ADDITIONAL_WEIGHT_H */
