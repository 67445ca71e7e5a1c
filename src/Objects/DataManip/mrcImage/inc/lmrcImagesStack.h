/*
 * lmrcImagesStack.h — everyday operations on stacks of images (particles,
 * movie frames) and on maps: mean, sum and standard deviation of the
 * sections, normalisation against the background, flips, and whole or
 * sub-pixel shifts.
 *
 *   lmrcImageSectionStatistics(&avg, &movie, lmrcImageSectionMean, 0);
 *   lmrcImageNormaliseBackground(&norm, &particles, 60.0, lmrcImageStackSectionWise);
 *   lmrcImageFlip(&mirror, &map, lmrcImageFlipX, 0);
 *   lmrcImageShift(&moved, &particles, 2.5, -1.0, 0.0, lmrcImageStackSectionWise);
 *
 * Stacks and maps. Bit 0 of `mode` (lmrcImageStackSectionWise) treats an
 * image of N.z > 1 as a stack of 2-D images: normalisation and shifts work
 * section by section. Without it N.z > 1 is a 3-D map. The section
 * statistics always run over the sections, the flips over the axes named.
 *
 * lmrcImageSectionStatistics(out, in, which, mode): one 2-D image of
 * N.x × N.y whose pixel (x, y) is, over the sections z = 0 .. N.z - 1 of
 * in(x, y, z), their mean (which = lmrcImageSectionMean), sum
 * (lmrcImageSectionSum) or standard deviation (lmrcImageSectionStdDev,
 * the population one: sqrt(Σ (v - mean)² / N.z), computed in two passes).
 *
 * lmrcImageNormaliseBackground(out, in, radius, mode): each section (or the
 * whole map) becomes (v - m) / d, where m and d are the mean and the
 * population standard deviation of the background: the pixels whose
 * distance from the centre (N.x / 2, N.y / 2[, N.z / 2], integer division)
 * is greater than `radius` (pixels). As RELION's preprocessing normalises
 * particles (without its ramp removal and dust removal). A background of
 * standard deviation 0 has its mean subtracted only.
 *
 * lmrcImageFlip(out, in, axes, mode): the pixel order reversed along each
 * axis in `axes` (lmrcImageFlipX | lmrcImageFlipY | lmrcImageFlipZ):
 * out(x, y, z) = in(N.x - 1 - x, y, z) for x, likewise y and z. Bits
 * outside those three are not used.
 *
 * lmrcImageShift(out, in, dx, dy, dz, mode): the content moved by
 * (dx, dy, dz) pixels, periodically: out(r) = in(r - d). When every shift
 * is a whole number the pixels are moved exactly (the input's mode kept);
 * otherwise each Fourier coefficient is multiplied by
 * exp(-2πi (kx dx / N.x + ky dy / N.y + kz dz / N.z)) (a band-limited,
 * periodic interpolation; the Nyquist terms of even sizes keep only their
 * real part), giving float pixels (102 for double input). On a stack dz is
 * not used.
 *
 * Outputs. `out` is an empty record created from the input's header (its
 * Length, labels, statistics as copied; no tailers). Section statistics and
 * normalisation give float pixels (mode 2; 102 for double input); flips and
 * whole shifts keep the input's mode.
 *
 * Input modes: real-space images of one band per pixel (0, 1, 2, 6, 101,
 * 102). Failures (one line on standard error, exit status 1, nothing
 * created):
 *   "Not supported mrcImageMode in %s: %ld\n"      (operation, mode)
 *   "lmrcImageSectionStatistics: unknown statistic %ld\n"
 *   "lmrcImageNormaliseBackground: no background pixel beyond radius %g\n"
 *        a radius that leaves no pixel outside (or not finite);
 *   "lmrcImageShift: shifts must be finite\n"
 */
#ifndef ZEM_LMRC_IMAGES_STACK_H
#define ZEM_LMRC_IMAGES_STACK_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bit of `mode`: each section of a stack on its own. */
#define lmrcImageStackSectionWise 1L

typedef enum lmrcImageSectionStatistic {
  lmrcImageSectionMean = 0,
  lmrcImageSectionSum = 1,
  lmrcImageSectionStdDev = 2
} lmrcImageSectionStatistic;

#define lmrcImageFlipX 1L
#define lmrcImageFlipY 2L
#define lmrcImageFlipZ 4L

void lmrcImageSectionStatistics(mrcImage* out, mrcImage* in, long which, long mode);
void lmrcImageNormaliseBackground(mrcImage* out, mrcImage* in, double radius, long mode);
void lmrcImageFlip(mrcImage* out, mrcImage* in, long axes, long mode);
void lmrcImageShift(mrcImage* out, mrcImage* in, double dx, double dy, double dz, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGES_STACK_H */
