/*
 * lmrcImagesTTest.h — significance maps of the difference of two image
 * sets' means: Welch's t-test, pixel by pixel.
 *
 * Given two sets of images of one size (two classes of aligned particle
 * images, two groups of maps), the t-test asks at every pixel whether the
 * two means differ, without assuming equal variances. It produces two maps
 * of the input's size: the t value (TTest) and a signed probability in
 * percent (Prob).
 *
 *   lmrcImagesTTest(&prob, &t, set1, n1, set2, n2, 0);
 *
 * lmrcImagesTTest takes the two sets (pointers to n1 and n2 consecutive
 * records), makes the per-pixel average and variance of each with
 * lmrcImagesStatDataGet (Var unbiased, divided by n - 1; see
 * lmrcImagesStatDataGet.h), calls lmrcImagesTTest2 with them and releases
 * them. lmrcImagesTTest2 takes ready average and variance images with the
 * counts they came from. lmrcImagesTTestFromFiles takes the two sets as
 * lists of image file names (like argv) and gives the same maps, bit for
 * bit, as reading every file with mrcFileRead and calling lmrcImagesTTest;
 * each set's statistics come from lmrcImagesStatDataGetFromFiles, which
 * reads the files one after the other into one buffer and never holds a
 * set in memory (its failures in lmrcImagesStatDataGet.h).
 *
 * Maps. Prob and TTest are empty records; both are made from the 1024
 * header bytes of Avg1 (mrcInit without a file name: Avg1's size, mode and
 * pixel size, zero pixels) and hold one value per pixel in that mode. The
 * caller releases them with mrcImageFree. At each pixel (x, y, z) of Avg1's
 * real space, with avg1, var1, avg2, var2 the real values of the four
 * images there (an input smaller than Avg1 is read periodically):
 *
 *  - var1 = 0 and var2 = 0: TTest = 100 if avg1 > avg2, -100 if avg1 < avg2,
 *    0 if equal; Prob stays 0.
 *  - otherwise, in double precision:
 *      a = var1 / n1, b = var2 / n2
 *      t = (avg1 - avg2) / sqrt(a + b)
 *      df = (a + b)^2 / (a^2 / (n1 - 1) + b^2 / (n2 - 1))
 *                                    (Welch–Satterthwaite); df < 0.001 -> 0
 *      |t| > 1000 -> t = +-1000 (the sign kept)
 *      p = betai(df / 2, 1 / 2, df / (df + t^2)), arguments as floats:
 *          the two-sided tail probability of Student's t with df degrees
 *          of freedom
 *      mode 0: P = 1 - p (the confidence that the means differ)
 *      mode 1: P = p (the tail probability itself)
 *      t < 0 -> P = -P
 *      TTest = t, Prob = 100 P.
 *  So Prob is a signed percentage: its sign is that of avg1 - avg2 (0
 *  counts as positive), its size the confidence (mode 0) or the tail
 *  probability (mode 1) in percent.
 *
 * Pixels are independent and spread over the cores with OpenMP
 * (OMP_NUM_THREADS is honoured); the results are bit for bit the same for
 * any thread count.
 *
 * Failures (standard error, exit status 1):
 *   "Image Number is too small\n"
 *        lmrcImagesTTest, lmrcImagesTTestFromFiles: n1 < 2 or n2 < 2,
 *        before any statistics or file (a
 *        variance needs two images); the failures of lmrcImagesStatDataGet
 *        follow (modes, pixels, sizes within a set).
 *   "Not supported in TTest : %d \n"
 *        mode other than 0 or 1 (the mode printed). The mode is only looked
 *        at where a variance is not 0: sets whose variances are 0 at every
 *        pixel never reach the test and get their TTest map of +-100 and 0.
 *        Otherwise the message is written once and no map is completed.
 *
 * Decisions of this library where the behaviour was open:
 *  - A pixel where the floor sets df to 0 (possible only when a count is
 *    1 or below, or a variance is negative, as lmrcImagesTTest2 makes no
 *    check of its own) gets betai's not-a-number: Prob is not-a-number
 *    there. A t that is not a number (a variance that is not) likewise.
 *  - The two sets' images may differ in size from each other: each set's
 *    statistics are checked within the set; the maps take Avg1's size.
 */
#ifndef ZEM_LMRC_IMAGES_T_TEST_H
#define ZEM_LMRC_IMAGES_T_TEST_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

void lmrcImagesTTest(mrcImage* Prob, mrcImage* TTest, mrcImage* src1, long n1, mrcImage* src2,
                     long n2, long mode);

void lmrcImagesTTestFromFiles(mrcImage* Prob, mrcImage* TTest, char** files1, long n1,
                              char** files2, long n2, long mode);

void lmrcImagesTTest2(mrcImage* Prob, mrcImage* TTest, mrcImage* Avg1, mrcImage* Var1, long n1,
                      mrcImage* Avg2, mrcImage* Var2, long n2, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGES_T_TEST_H */
