/*
 * lmrcImagesFTest.h — significance maps of the difference of two image
 * sets' variances: the F-test, pixel by pixel.
 *
 * Given two sets of images of one size, the F-test asks at every pixel
 * whether the two variances differ. It produces two maps of the input's
 * size: the variance ratio F (FValue) and its two-sided probability
 * (FProb).
 *
 *   lmrcImagesFTest(&fprob, &f, set1, n1, set2, n2, 0);
 *
 * lmrcImagesFTest makes the per-pixel average and variance of each set
 * (lmrcImagesStatDataGet, Var unbiased), calls lmrcImagesFTest2 with them
 * and releases them. lmrcImagesFTest2 takes ready average and variance
 * images with their counts; the averages are accepted but not read (Avg1
 * gives the maps their header).
 *
 * Maps. FProb and FValue are empty records, both made from the 1024 header
 * bytes of Avg1 (mrcInit without a file name), one value per pixel in its
 * mode; the caller releases them with mrcImageFree. At each pixel of Avg1's
 * real space, with var1, var2 the values of Var1 and Var2 there:
 *
 *  - var1 > var2: F = var1 / var2, nu1 = n1 - 1 (numerator), nu2 = n2 - 1;
 *    otherwise:   F = var2 / var1, nu1 = n2 - 1, nu2 = n1 - 1.
 *    F is the larger variance over the smaller, so F >= 1.
 *  - p = betai(nu2 / 2, nu1 / 2, nu2 / (nu2 + nu1 F)), arguments as
 *    floats: the upper tail of the F distribution with (nu1, nu2) degrees
 *    of freedom at F.
 *  - P = 2 p; P > 1 -> P = 2 - P (two-sided).
 *  - FValue = F, FProb = P: a fraction from 0 to 1, without sign and
 *    without a factor 100.
 * Pixels are spread over the cores with OpenMP; the results are bit for
 * bit the same for any thread count.
 *
 * Failures (standard error, exit status 1):
 *   "Image Number is too small\n"
 *        lmrcImagesFTest2: n1 < 2 or n2 < 2, before the maps are made.
 *        lmrcImagesFTest makes no count test of its own: its statistics come
 *        first (their failures for modes, pixels and sizes within a set
 *        included), then this test; a set of fewer than 2 images gets no
 *        statistics, only the checks.
 *   `mode` is passed to the statistics and otherwise not used.
 *
 * Decision of this library where the behaviour was open: no check of the
 * variances. Where one variance is 0 and the other is not, F is infinite,
 * p = 0 and FProb = 0; where both are 0 (or one is not a number), F is
 * not-a-number and so is FProb.
 */
#ifndef ZEM_LMRC_IMAGES_F_TEST_H
#define ZEM_LMRC_IMAGES_F_TEST_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

void lmrcImagesFTest(mrcImage* FProb, mrcImage* FValue, mrcImage* src1, long n1, mrcImage* src2,
                     long n2, long mode);

void lmrcImagesFTest2(mrcImage* FProb, mrcImage* FValue, mrcImage* Avg1, mrcImage* Var1, long n1,
                      mrcImage* Avg2, mrcImage* Var2, long n2, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGES_F_TEST_H */
