/*
 * lmrcImagesStatDataGet.h — per-pixel statistics over a set of images: the
 * average, the average of the squares, the variance, the standard
 * deviation, the signal-to-noise ratio, the standard error and the t value
 * against zero, each as an image of the set's size.
 *
 * A set is a pointer to the first of n consecutive mrcImage records. Which
 * statistics are made is asked for with the flags of the record:
 *
 *   lmrcImagesStatDataGetInfo s;
 *   memset(&s, 0, sizeof s);
 *   s.flagAvg = 1;
 *   s.flagVar = 1;
 *   lmrcImagesStatDataGet(&s, images, n, 0);
 *   ... s.Avg, s.Var ...
 *   mrcImageFree(&s.Avg, ""); mrcImageFree(&s.Var, "");
 *
 * Definitions, for the n values v_1 .. v_n of one pixel:
 *   Avg    = (1/n) sum v_i
 *   SQRAvg = (1/n) sum v_i^2
 *   Var    = (1/(n-1)) sum (v_i - Avg)^2     the unbiased sample variance,
 *                                            so a t-test on it is Welch's
 *   SD     = sqrt(Var)
 *   SE     = SD / sqrt(n)
 *   SN     = Avg / SD                        0 where SD is 0
 *   t      = Avg / SE                        0 where SE is 0
 *
 * Numerics. Every image is read once, line by line, its values widened to
 * double whatever the pixel mode. Avg and the sum of squared deviations M2
 * are updated image by image with Welford's method (for the k-th value v:
 * d = v - Avg; Avg += d * (1/k); M2 += d * (v - Avg)), which stays accurate
 * when the variance is small beside the average, where a sum of squares
 * minus a squared sum would cancel. Var = M2 / (n-1) and
 * SQRAvg = Avg^2 + M2 / n. Pixels are independent: they are spread over
 * the cores with OpenMP (OMP_NUM_THREADS is honoured), and each pixel's
 * arithmetic is the same whatever the number of threads, so the results are
 * bit for bit the same for any thread count.
 *
 * Results. Each requested image is a new record made from the first image's
 * 1024 header bytes (created with mrcInit without a file name: same size,
 * pixel size and labels, zero pixels, no tailers), and the values are stored
 * with the conversion of mrcPixelDataSet. Records of the flags not set are
 * not touched; a requested record must be empty (its previous pixels, if
 * any, are not released). numImage is set to n. The caller releases the
 * images with mrcImageFree.
 *
 * Modes. Every image of the set has one band per pixel in real space: modes
 * 0, 1, 2, 6, 101, 102; modes may differ between images. The results keep
 * the first image's mode when it stores floating-point values (2, 6, 101,
 * 102). For the integer modes (0 and 1) they are made in mode 2 (32-bit
 * float): an average or a variance is not a whole number, and a result
 * rounded to one would turn a variance of 0.4 into 0, a signal-to-noise
 * ratio of -1.5 into -2 or, in mode 0, every negative value into 0.
 *
 * Failures (one line on standard error, then exit status 1), tested in
 * this order:
 *   "Image number is too small in lmrcImagesStatDataGet : %ld (at least 2)\n"
 *        fewer than 2 images (n < 2): a variance needs two;
 *   "Not supported in lmrcImagesStatDataGet : mode %d of image %ld\n"
 *        an image whose mode is not one of the modes above;
 *   "Image has no pixels in lmrcImagesStatDataGet : image %ld\n"
 *        an image whose pixel buffer is missing or smaller than its header
 *        says;
 *   "Image size is different in lmrcImagesStatDataGet : image %ld is %dx%dx%d, image 0 is %dx%dx%d\n"
 *        an image whose N differs from the first image's.
 * Images are numbered from 0. `mode` is not used.
 *
 * Sets on disk. lmrcImagesStatDataGetFromFiles(info, filenames, n, mode)
 * gives the same images, bit for bit, for the set of n image files named
 * by filenames[0 .. n-1] (a list like argv) as reading every file with
 * mrcFileRead and calling lmrcImagesStatDataGet would, without holding the
 * set in memory. Every file's header is read and checked first; then the
 * pixels are shared among the threads as contiguous ranges, and each thread
 * reads its own range of every file in turn, a piece at a time, and lets
 * it join the running averages and sums of squared deviations while it is
 * in the cache (the kernel is asked to read the next file ahead). Each
 * pixel's arithmetic is that of lmrcImagesStatDataGet, so the results are
 * the same bits for any thread count. It holds two double values per pixel
 * and a 128 KiB piece per thread, whatever n is. The results take the first
 * file's header (as above); tailers and symmetry blocks are not kept.
 * Failures (one line on standard error, then exit status 1): the count
 * first, then each file's header in the order of the list, then the pixels
 * (the first file of the list whose pixels cannot be read is reported):
 *   "Image number is too small in lmrcImagesStatDataGetFromFiles : %ld (at least 2)\n"
 *        n < 2, before any file is opened;
 *   "File not read in lmrcImagesStatDataGetFromFiles : image %ld, %s\n"
 *        a file that cannot be opened, whose header is short or refused,
 *        or whose pixels are cut short (after the reader's own report,
 *        as mrcFileRead gives it); a set never goes on with pixels that
 *        are not in its files;
 *   "File not read in lmrcImagesStatDataGetFromFiles : image %ld has no file name\n"
 *        a null entry in the list;
 *   "Not supported in lmrcImagesStatDataGetFromFiles : mode %d of image %ld\n"
 *   "Image size is different in lmrcImagesStatDataGetFromFiles : image %ld is %dx%dx%d, image 0 is %dx%dx%d\n"
 *        as for lmrcImagesStatDataGet, found when that file's header is
 *        read.
 */
#ifndef ZEM_LMRC_IMAGES_STAT_DATA_GET_H
#define ZEM_LMRC_IMAGES_STAT_DATA_GET_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Request flags (nonzero: make that image) and the statistics images of an
 * image set. The record and its images belong to the caller. */
typedef struct lmrcImagesStatDataGetInfo {
  int numImage; /* number of images of the set, set by lmrcImagesStatDataGet */
  int flagAvg;
  mrcImage Avg; /* per-pixel average */
  int flagSQRAvg;
  mrcImage SQRAvg; /* per-pixel average of the squares */
  int flagVar;
  mrcImage Var; /* per-pixel unbiased variance (divided by n - 1) */
  int flagSD;
  mrcImage SD; /* per-pixel standard deviation, sqrt(Var) */
  int flagSN;
  mrcImage SN; /* signal-to-noise ratio, Avg / SD */
  int flagSE;
  mrcImage SE; /* standard error of the average, SD / sqrt(n) */
  int flagt;
  mrcImage t; /* t value of the average against zero, Avg / SE */
} lmrcImagesStatDataGetInfo;

/* Fills the requested images of `info` with the statistics of the n images
 * from `src`. */
void lmrcImagesStatDataGet(lmrcImagesStatDataGetInfo* info, mrcImage* src, long n, long mode);

/* The same statistics of the n image files named by `filenames`. */
void lmrcImagesStatDataGetFromFiles(lmrcImagesStatDataGetInfo* info, char** filenames, long n,
                                    long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGES_STAT_DATA_GET_H */
