/*
 * lmrcImageResample.h — changing the sampling of images, stacks and maps:
 * Fourier cropping or padding to a new box (and so a new pixel size),
 * real-space binning by a whole factor, and cutting or padding a box about a
 * centre.
 *
 *   lmrcImageFourierResize(&small, &map, 128, 128, 128, 0);       new box
 *   long n = lmrcImageResizeBoxForPixelSize(256, 1.06, 1.5);      181 -> 180
 *   lmrcImageBin(&binned, &micrograph, 4, lmrcImageResampleSectionWise);
 *   lmrcImageWindow(&box, &map, 64, 64, 64, cx, cy, cz, 0.0, 0);
 *
 * Stacks and maps. Bit 0 of `mode` (lmrcImageResampleSectionWise) treats an
 * image of N.z > 1 as a stack of 2-D images: each section is resized or
 * binned on its own and the number of sections stays. Without it N.z > 1 is
 * a 3-D map (its z axis is resized or binned too).
 *
 * lmrcImageFourierResize(out, in, nx, ny, nz, mode): the image's Fourier
 * transform windowed to the new box and transformed back. Every frequency
 * (kx, ky, kz) that both boxes hold (kx from 0 to n.x / 2, ky from
 * -((n.y - 1) / 2) to n.y / 2, kz likewise, in the old and the new sizes:
 * the Nyquist row of an even size counts as the positive frequency, as
 * along x) is copied; frequencies of the new box beyond the old one are 0
 * (padding: finer sampling, the same content) and frequencies of the old
 * box beyond the new one are dropped (cropping: coarser sampling, a sharp
 * low pass at the new Nyquist frequency). Values are scaled by
 * (new pixel count) / (old pixel count) so that pixel values keep their
 * level: the mean of the image is kept exactly. Length becomes
 * Length × N / n on each axis (the field of view stays); StartN stays.
 * With bit 1 of `mode` (lmrcImageResampleSphere), a box that grows takes
 * only the frequencies within the sphere of index radius N.x / 2 of the
 * input (no corners: an isotropic transform, as RELION pads); without it
 * padding keeps every coefficient, so that cropping back restores an odd
 * sized image exactly. On
 * a stack (section-wise), nz must equal N.z. This is the resizing of
 * RELION's relion_image_handler --rescale_angpix (whose --new_box is
 * lmrcImageWindow about the centre).
 *
 * lmrcImageResizeBoxForPixelSize(n, pixel, newPixel): the box that turns
 * pixels of `pixel` into about `newPixel`: n × pixel / newPixel rounded to
 * the nearest whole number, then made even by taking 1 off when odd
 * (RELION's rule). Returns at least 2; 0 when an argument is not finite or not
 * positive.
 *
 * lmrcImageBin(out, in, factor, mode): each output pixel is the mean of a
 * block of factor × factor (× factor for maps) input pixels:
 * out(x, y, z) = mean of in(factor x + i, factor y + j, factor z + k),
 * 0 <= i, j, k < factor. The output has N / factor pixels on each binned
 * axis (truncated: input pixels beyond the last whole block are left out;
 * an axis of N < factor gives 1 pixel, the mean of what there is) and
 * Length × factor. Factor 1 copies.
 *
 * lmrcImageWindow(out, in, nx, ny, nz, cx, cy, cz, fill, mode): a box of
 * nx × ny × nz pixels whose centre pixel (n / 2 on each axis, integer
 * division) lies on input pixel (cx, cy, cz):
 * out(x, y, z) = in(x - nx/2 + cx, y - ny/2 + cy, z - nz/2 + cz), and
 * `fill` where that position is outside the input. With (cx, cy, cz) =
 * N / 2 a smaller box cuts the middle out and a larger one pads around the
 * image (RELION's convention for the box centre). Length stays; StartN
 * stays; `mode` is not used.
 *
 * Outputs. `out` is an empty record created from the input's header (its
 * labels, statistics as copied; no tailers) with the new N (and Length).
 * Fourier resizing gives float pixels (mode 2; 102 for double input);
 * binning and windowing keep the input's mode (binned means of integer
 * modes round to nearest, as mrcPixelDataSet stores).
 *
 * Input modes: real-space images of one band per pixel (0, 1, 2, 6, 101,
 * 102). Failures (one line on standard error, exit status 1, nothing
 * created):
 *   "Not supported mrcImageMode in %s: %ld\n"      (operation, mode)
 *   "lmrcImageFourierResize: new box %ld x %ld x %ld is not possible\n"
 *        a size below 1, a z size that differs from N.z on a stack, or a
 *        box beyond 2^31 pixels;
 *   "lmrcImageBin: factor %ld is not possible\n"   factor below 1;
 *   "lmrcImageWindow: box %ld x %ld x %ld is not possible\n"
 *        a size below 1 or a box beyond 2^31 pixels.
 */
#ifndef ZEM_LMRC_IMAGE_RESAMPLE_H
#define ZEM_LMRC_IMAGE_RESAMPLE_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bit of `mode`: each section of a stack on its own. */
#define lmrcImageResampleSectionWise 1L
/* Bit of `mode`: Fourier padding keeps the sphere of the old box only. */
#define lmrcImageResampleSphere 2L

void lmrcImageFourierResize(mrcImage* out, mrcImage* in, long nx, long ny, long nz, long mode);
long lmrcImageResizeBoxForPixelSize(long n, double pixel, double newPixel);
void lmrcImageBin(mrcImage* out, mrcImage* in, long factor, long mode);
void lmrcImageWindow(mrcImage* out, mrcImage* in, long nx, long ny, long nz, long cx, long cy,
                     long cz, double fill, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_RESAMPLE_H */
