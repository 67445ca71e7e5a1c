/*
 * lmrcImageSum.h — the sum of an image's pixel values.
 *
 *   mrcImage map;
 *   mrcFileRead(&map, "map.mrc", "in main", 0);
 *   double total = lmrcImageSum(&map);
 *
 * lmrcImageSum returns the sum, in double precision, of the values of every
 * pixel of a real-space image with one band per pixel: modes 0, 1, 2, 6,
 * 101 and 102, N.x × N.y × N.z values, each widened to double as
 * mrcPixelDataGet reads it. The image is not changed.
 *
 * Numerics. The values are summed in consecutive blocks of 8192; within a
 * block, eight partial sums each take every eighth value in order and are
 * then added pairwise, ((s0 + s4) + (s1 + s5)) + ((s2 + s6) + (s3 + s7)),
 * with the block's last values (fewer than eight) added after; the block
 * sums are added in order. This order is fixed: the result does not depend
 * on the number of threads (blocks are spread over the cores with OpenMP,
 * OMP_NUM_THREADS honoured) nor on the vector unit of the machine. It is
 * not the order of a plain loop over the values, so the last bits may
 * differ from one; the rounding error is that of a sum of about
 * n / 8192 + 1024 terms rather than n (smaller than a plain loop's), and a
 * sum of whole numbers whose partial sums stay below 2^53 is exact.
 *
 * Failures (one line on standard error, then exit status 1):
 *   "Not supported in lmrcImageSum : mode %d\n"
 *        a mode other than those above (complex and Fourier-half modes);
 *   "Image has no pixels in lmrcImageSum\n"
 *        a record without a pixel buffer, or whose buffer is smaller than
 *        its header says.
 */
#ifndef ZEM_LMRC_IMAGE_SUM_H
#define ZEM_LMRC_IMAGE_SUM_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

double lmrcImageSum(const mrcImage* in);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_SUM_H */
