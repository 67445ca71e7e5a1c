/*
 * lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod.h — the
 * binarisation threshold of an image by Otsu's method.
 *
 *   double t = lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod(&img, 256, 0);
 *   pixel v is object  <=>  v > t
 *
 * Histogram. The finite pixel values of the whole image (every x, y, z)
 * are counted in `levels` bins of equal width
 *   width = (max - min) / levels
 * spanning the image's smallest value `min` to its largest `max`. Bin b
 * holds the values v with
 *   min + b * width  <  v  <=  min + (b + 1) * width
 * (closed at the top; bin 0 also holds `min` itself, the last bin every
 * value above its lower edge, `max` included). A value is placed by
 * comparing it with exactly the edges the result is computed from, so the
 * threshold separates the two classes without rounding doubt.
 *
 * Otsu's method. For each split k = 0 .. levels - 2 the lower class is
 * bins 0 .. k and the upper class bins k + 1 .. levels - 1; the split with
 * the largest between-class variance
 *   w0 * w1 * (mu0 - mu1)^2
 * (class weights w, mean bin indices mu) is chosen, the first one on ties
 * (so a gap of empty bins between two modes puts the threshold just above
 * the lower mode). The result, in pixel units, is the upper edge of the
 * lower class's last bin,
 *   min + (k + 1) * width,
 * so the values strictly above it are exactly the upper class (the object).
 *
 * Special cases: an image whose finite values are all equal returns that
 * value (nothing lies above it); an image with no finite value (no pixels,
 * or only not-a-number and infinities) returns 0.0. Values that are not
 * finite take no part in the histogram.
 *
 * Modes: one band per pixel in real space (0, 1, 2, 6, 101, 102); any other
 * mode ends the process (exit status 1) with
 *   "Not supported mode %d in lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod\n"
 * and a level count below 2 with
 *   "Not supported level count %d in lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod\n"
 * `mode` is not used (callers pass 0). The image is only read.
 */
#ifndef ZEM_LMRC_IMAGE_OHTSU_THRESHOLD_H
#define ZEM_LMRC_IMAGE_OHTSU_THRESHOLD_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

double lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod(mrcImage* img, int levels,
                                                                     int mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_OHTSU_THRESHOLD_H */
