/*
 * lmrcImageArithmetic.h — pixel-wise image arithmetic, accumulation over
 * image sets, and convolution with a kernel.
 *
 * These are the pieces of per-pixel statistics over a set of images: sums
 * and sums of squares are accumulated image by image with a running count,
 * divided by the count to give the mean and the mean square, and combined
 * into standard-deviation, standard-error, signal-to-noise and t maps:
 *
 *   long n = 0, n2 = 0;
 *   mrcImage sum, sum2, sd;
 *   for (i = 0; i < count; i++) {
 *     lmrcImageAdd(&sum, &images[i], &n);
 *     lmrcSQRImageAdd(&sum2, &images[i], &n2);
 *   }
 *   lmrcImageDevidedByReal(&sum, n);      mean
 *   lmrcImageDevidedByReal(&sum2, n2);    mean square
 *   lmrcImageStdDev(&sd, &sum, &sum2);
 *
 * Pixels are read and written through the image services (mrcPixelDataGet,
 * mrcPixelDataSet, see mrcImage.h) at whole-number coordinates with the
 * nearest-pixel method, so every mode converts its values exactly as the
 * services do. Values are computed in double precision and stored in the
 * mode of the image written.
 *
 * Outputs. An operation that produces an image (its first argument) copies
 * the 1024 header bytes of its source image into the output record and
 * creates it with mrcInit (no file name): same dimensions, mode, pixel size
 * and labels, zero pixels until the operation writes them. The caller
 * releases it with mrcImageFree. Only lmrcImageAbs, lmrcImageSquare and
 * lmrcImageRoot refresh the header statistics (AMin, AMax, AMean) of their
 * result; the others leave them as copied or as they were.
 *
 * Modes. Real modes: 0, 1, 2, 101, 102. Complex (Fourier-half) modes, taken
 * by lmrcImageAdd only: 3, 4, 103, 104. Complex pixels are addressed by
 * frequency: x = 0 .. N.x/2, y from -(N.y/2) to (N.y+1)/2 - 1 (even N.y:
 * -N.y/2 .. N.y/2 - 1; odd N.y: -(N.y-1)/2 .. (N.y-1)/2), z likewise; these
 * ranges visit every stored complex pixel exactly once.
 *
 * Failures (one line on standard error):
 *   "Not Supported mrcImageMode %d in lfft\n"
 *        lmrcImageAdd: mode neither real nor complex, exit status 1;
 *        the other mode-checking operations: mode not real, the operation
 *        returns (an output is left created with zero pixels; the counter
 *        of lmrcSQRImageAdd has already counted).
 *   "Not Supported mrcImageMode %d in lmrcImageStdDev\n"
 *        lmrcImageStdDev (and so lmrcImageStdErr): mode not real, returns.
 *   "Image Size is different in lmrcImageAdd !!\n"    warning, goes on.
 *   "Image Size is Wrong!!\n"                          lmrcSQRImageAdd, exit 1.
 *   "ImageSize is different in lmrcImageDevidedByImage\n"
 *        lmrcImageDevidedByImage, lmrcImageSN, lmrcImagetMapForZero: exit 1,
 *        before the output is created.
 *   "Data is negative! (x,y,z)=(%d,%d,%d) \n"
 *        lmrcImageRoot: a negative pixel, set to 0, goes on.
 * Division by a zero value in the ByReal operations follows floating-point
 * rules; only lmrcImageDevidedByImage treats a zero divisor specially.
 *
 * Decisions of this library where the behaviour was open:
 *  - lmrcImageAdd with images of different sizes (after its warning) sums
 *    only the positions present in both images: real pixels (x, y, z) with
 *    each coordinate below both sizes; complex pixels at the frequencies
 *    that both images hold. Positions outside the accumulator have nowhere
 *    to go, and a frequency outside the accumulator's range must not be
 *    folded onto another frequency's pixel.
 *  - lmrcImageAbs, lmrcImageSquare and lmrcImageRoot on a complex
 *    (Fourier-half) image treat each band of each stored pixel as a value
 *    of its own (|re|, |im|; re², im²; the root rule on re and on im),
 *    over the frequency ranges above; the root's message then names the
 *    frequency (x, y, z). On real images they work on the pixel values.
 *  - lmrcImageConvolution reads the real band (mrcPixelRePart) of input and
 *    kernel at real-space positions 0 .. N - 1; it is meant for real images.
 *    Each output pixel is the sum of its taps inside the image in kernel z,
 *    y, x order, starting from 0:
 *      float image with a float kernel: summed in float, each term one
 *        fused multiply-add (rounded once). This differs from a double sum
 *        in the last bits: by at most (n + 1) * 2^-24 * sum |term| for a
 *        pixel of n terms (about 1.6e-6 of the magnitudes for 5 x 5).
 *        Earlier versions summed these in double; the result may change in
 *        the last bits of the float pixel.
 *      every other mode or kernel: summed in double, each term a multiply
 *        and an add, and stored in the image's mode (integer modes round to
 *        nearest and clamp, as mrcPixelDataSet stores).
 *    Every processor (AVX-512, AVX2 or neither) and any number of OpenMP
 *    threads gives the same bits.
 *  - Operands that do not match where no check is made (a mean-square
 *    image of another size in lmrcImageStdDev, a complex image added to a
 *    real accumulator) are read pixel by pixel where the services place
 *    them: the services define the value beyond an image (real space reads
 *    periodically).
 *  - Images of different real modes may be combined (an accumulator of one
 *    mode, images of another): values are read as the services read them
 *    and stored in the written image's mode as mrcPixelDataSet stores them
 *    (integer modes round to nearest and clamp).
 */
#ifndef ZEM_LMRC_IMAGE_ARITHMETIC_H
#define ZEM_LMRC_IMAGE_ARITHMETIC_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Accumulation. `counter` is owned by the caller, 0 before the first image;
 * each call adds 1. On the first call (counter 0) the accumulator is made
 * from the image's header with zero pixels; later calls add to it.
 *
 * lmrcImageAdd: acc += img, real pixels or both bands of complex pixels,
 * over the image's N (see the size decision above). The mode checked is the
 * accumulator's; a mode neither real nor complex ends the process. */
void lmrcImageAdd(mrcImage* acc, mrcImage* img, long* counter);

/* lmrcSQRImageAdd: acc += img², real modes only. A later image whose N
 * differs from the accumulator's ends the process. */
void lmrcSQRImageAdd(mrcImage* acc, mrcImage* img, long* counter);

/* out = |in|, any mode; statistics refreshed. */
void lmrcImageAbs(mrcImage* out, mrcImage* in);

/* img = img², in place, any mode; statistics refreshed. */
void lmrcImageSquare(mrcImage* img);

/* img = sqrt(img) where img > threshold, else 0 (with the negative-data
 * message when img < 0), in place, any mode, z then y then x; statistics
 * refreshed. A not-a-number pixel becomes 0 silently; a negative threshold
 * lets negative values through to the root, which gives not-a-number. */
void lmrcImageRoot(mrcImage* img, double threshold);

/* In-place arithmetic with a number, real modes only; statistics kept. */
void lmrcImageAddedByReal(mrcImage* img, double value);
void lmrcImageDevidedByReal(mrcImage* img, double value);
/* Divides only pixels >= 0; negative and not-a-number pixels stay. */
void lmrcImageDevidedByRealForOnlyPositive(mrcImage* img, double value);

/* sd = sqrt(meanSquare - mean²) at each position, header from `mean`; a
 * negative difference gives not-a-number. Real modes only. */
void lmrcImageStdDev(mrcImage* sd, mrcImage* mean, mrcImage* meanSquare);

/* lmrcImageStdDev, then the result divided by n itself (not by sqrt(n)). */
void lmrcImageStdErr(mrcImage* se, mrcImage* mean, mrcImage* meanSquare, long n);

/* out = numerator / denominator, 0 where the denominator is exactly 0;
 * header from the numerator. Sizes must agree (else exit 1). Real modes. */
void lmrcImageDevidedByImage(mrcImage* out, mrcImage* numerator, mrcImage* denominator);

/* Signal-to-noise map: exactly lmrcImageDevidedByImage(out, mean, sd). */
void lmrcImageSN(mrcImage* out, mrcImage* mean, mrcImage* sd);

/* t map against zero: exactly lmrcImageDevidedByImage(out, mean, se). */
void lmrcImagetMapForZero(mrcImage* out, mrcImage* mean, mrcImage* se);

/* Kernel-weighted neighbourhood sum, header from `in`, no mode check:
 *   out(x,y,z) = sum over p,q,r of kernel(p,q,r) * in(x+p-hx, y+q-hy, z+r-hz)
 * with hx = Kx/2, hy = Ky/2, hz = Kz/2 (K the kernel's N). The kernel is not
 * mirrored; its centre is index K/2 on each axis, so an even-sized kernel
 * reaches one pixel further to the negative side. Input positions outside
 * the image add nothing (as if zero). Statistics kept as copied. */
void lmrcImageConvolution(mrcImage* out, mrcImage* in, mrcImage* kernel);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_ARITHMETIC_H */
