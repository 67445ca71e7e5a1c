/*
 * lmrcImagesVarianceMap.h — variance maps: are two image sets, pixel by
 * pixel, drawn from one population?
 *
 * The variance of all images of both sets taken together is compared with
 * the variance inside each set, as a ratio, and the ratio is turned into a
 * signed probability through the F distribution. A large ratio means the
 * sets differ at that pixel. Two maps of the input's size: the ratio
 * (Variance) and the signed probability in percent (Prob).
 *
 *   lmrcImagesVarianceMap(&prob, &variance, set1, n1, set2, n2, 0);
 *
 * lmrcImagesVarianceMap joins the sets into one combined set (copies of the
 * n1 records of set1, then of the n2 records of set2, sharing their pixel
 * buffers), makes the per-pixel average and variance (lmrcImagesStatDataGet,
 * Var unbiased) of the combined set, of set1 and of set2 in this order,
 * calls lmrcImagesVarianceMap2 with them and releases them.
 * lmrcImagesVarianceMap2 takes ready images: only the three variance images
 * are read; Avg gives the maps their header.
 *
 * Maps. Prob and Variance are empty records, both made from the 1024 header
 * bytes of Avg (mrcInit without a file name), one value per pixel in its
 * mode; the caller releases them with mrcImageFree. With the degrees of
 * freedom df = n1 + n2 - 1, df1 = n1 - 1, df2 = n2 - 1, df3 = df1 + df2,
 * at each pixel of Avg's real space, var, var1, var2 the values of Var,
 * Var1, Var2 there:
 *
 *  - ratio = (var / df) / ((df1 var1 + df2 var2) / df3 / df3)
 *    (the pooled term is divided by df3 twice);
 *  - ratio > 1: p = betai(df3 / 2, df / 2, df3 / (df3 + df ratio)),
 *      the upper tail of F(df, df3) at the ratio;
 *    otherwise: p = betai(df / 2, df3 / 2, df / (df + df3 / ratio)),
 *      the upper tail of F(df3, df) at the inverse ratio;
 *    arguments as floats;
 *  - q = 2 p; q > 1 -> q = 2 - q;
 *  - prob = 1 - q / 2, negated when the ratio is not above 1;
 *  - Variance = ratio, Prob = 100 prob.
 * So Prob is positive where the ratio exceeds 1, negative elsewhere (a
 * ratio of exactly 1 included), and its size lies from 50 to 100.
 * Pixels are spread over the cores with OpenMP; the results are bit for
 * bit the same for any thread count.
 *
 * lmrcImagesVarianceMapInformationPrint writes a sixteen-line description
 * of the method to the stream it is given. It describes the idea in words
 * and formulas; the maps are computed as above.
 *
 * Failures (standard error, exit status 1):
 *   "Image Number is too small\n" followed by the description text
 *        n1 < 2 or n2 < 2 in lmrcImagesVarianceMap, after the statistics
 *        (whose checks of modes, pixels and sizes come first; a set of
 *        fewer than 2 images gets no statistics, only the checks).
 *   lmrcImagesVarianceMap2 makes no check: a pooled variance of 0 gives the
 *   floating-point result of the division, and betai what follows from it.
 *   `mode` is passed to the statistics and otherwise not used.
 *
 * Decision of this library where the behaviour was open: a negative count
 * adds no records to the combined set (it ends at the count test).
 */
#ifndef ZEM_LMRC_IMAGES_VARIANCE_MAP_H
#define ZEM_LMRC_IMAGES_VARIANCE_MAP_H

#include <stdio.h>

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

void lmrcImagesVarianceMap(mrcImage* Prob, mrcImage* Variance, mrcImage* src1, long n1,
                           mrcImage* src2, long n2, long mode);

void lmrcImagesVarianceMap2(mrcImage* Prob, mrcImage* Variance, mrcImage* Avg, mrcImage* Var,
                            mrcImage* Avg1, mrcImage* Var1, long n1, mrcImage* Avg2,
                            mrcImage* Var2, long n2, long mode);

void lmrcImagesVarianceMapInformationPrint(FILE* fpt);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGES_VARIANCE_MAP_H */
