/*
 * lmrcImageFilter.h — frequency filters of images, stacks and maps: low-,
 * high- and band-pass with a raised-cosine edge, B-factor sharpening or
 * blurring, and the separable Gaussian filter in real space.
 *
 *   lmrcImageFourierFilterInfo f = {0};
 *   f.lowPass = 8.0;                         pass resolutions coarser than 8 Å
 *   f.edgeWidth = 2.0 / (N * pixel);         a soft edge two shells wide
 *   lmrcImageFourierFilter(&out, &map, &f, 0);
 *
 *   lmrcImageGaussianFilter(&smooth, &image, 1.5, 1.5, 0.0, 0);
 *
 * Units. Pixel sizes are the header's Length (Å for cryo-EM files; a Length
 * of 0 counts as 1). Resolutions are in that unit (Å), spatial frequencies
 * in its inverse (Å⁻¹): the coefficient (kx, ky, kz) of an N.x × N.y × N.z
 * image lies at s = |(kx / (N.x Length.x), ky / (N.y Length.y),
 * kz / (N.z Length.z))|. Gaussian widths are in pixels.
 *
 * Stacks and maps. Bit 0 of `mode` (lmrcImageFilterSectionWise) treats an
 * image of N.z > 1 as a stack: each section is filtered as a 2-D image.
 * Without it N.z > 1 is a 3-D map filtered in three dimensions.
 *
 * lmrcImageFourierFilter(out, in, info, mode): out = backward(w(s) ×
 * forward(in)), with w the product of the parts that are switched on:
 *
 *   low pass  (lowPass > 0, a resolution d): cut frequency c = 1 / d;
 *             w = 1 for s < c - e/2, 0 for s > c + e/2, and
 *             0.5 + 0.5 cos(π (s - lo) / (hi - lo)) between, where
 *             lo = max(0, c - e/2), hi = c + e/2 and e = edgeWidth (Å⁻¹).
 *             With e = 0 the edge is hard: w = 1 for s <= c, else 0.
 *   high pass (highPass > 0): the mirror image, 1 - (the same cosine),
 *             so coefficients below the edge are removed and those above
 *             kept; with e = 0, w = 1 for s >= c, else 0.
 *   band pass both at once (highPass > lowPass in Å); the edges are those
 *             of the two filters, multiplied.
 *   B-factor  (bFactor != 0, Å²): w = exp(-bFactor s² / 4); a positive B
 *             blurs, a negative one sharpens. Coefficients beyond the
 *             Nyquist frequency 1 / (2 max(Length)) (the corners of the
 *             box) are set to 0, so that sharpening does not amplify them.
 *
 * This is the raised-cosine filter of RELION's relion_image_handler
 * (--lowpass, --highpass, --bfactor) with its edge of n shells given as
 * edgeWidth = n / (N Length), and its cut taken at exactly 1 / d (RELION
 * rounds it to the nearest shell first).
 *
 * lmrcImageGaussianFilter(out, in, sigmaX, sigmaY, sigmaZ, mode): the
 * separable Gaussian filter, one axis after the other (x, y, z); an axis
 * whose sigma is 0 is left alone (sigmaZ is not used for stacks, see
 * above). The kernel of an axis has the weights exp(-j² / (2 σ²)) for
 * j = -r .. r, r = (long)(4 σ + 0.5), divided by their sum; positions
 * outside the image are read mirrored about the edge (d c b a | a b c d |
 * d c b a). These are the kernel and edges of scipy.ndimage.gaussian_filter
 * (truncate 4, mode "reflect"). Each axis's output value is computed over
 * the previous axis's values:
 *   float images (mode 2): in float, with the weights rounded to float;
 *     the kernel is symmetric, so each pair of values at the same distance
 *     is added first and weighed once, the outermost first:
 *     a = fma(w[j], v[-r+j] + v[r-j], a) for j = 0 .. r - 1 from a = 0,
 *     then fma(w[r], v[0], a), each step rounded once. This differs from
 *     the double sums in the last bits: by at most (r + 3) * 2^-24 of the
 *     largest input magnitude per axis (about 7e-7 of it for sigma 2).
 *     Earlier versions summed float images in double; results may change
 *     in the last bits of the float pixel.
 *   other modes: in double and in tap order, 0 + w[0] v[-r] + w[1] v[-r+1]
 *     + ... + w[2r] v[r], every term a multiply and an add (no fused
 *     multiply-add), stored once in the output's mode.
 * Either gives the same bits on every processor (AVX-512, AVX2 or
 * neither) and for any thread count (rows, columns and planes run on
 * OpenMP threads). `out` may be `in` itself; its pixels are then replaced.
 *
 * Outputs. `out` is an empty record, created from the input's header (same
 * N, Length, labels; no tailers; statistics as copied). Fourier filters give
 * a float image (mode 2), or a double image (mode 102) for double input;
 * the Gaussian filter keeps the input's mode (integer modes round to
 * nearest and clamp, as mrcPixelDataSet stores).
 *
 * Input modes: real-space images of one band per pixel (0, 1, 2, 6, 101,
 * 102). Failures (one line on standard error, exit status 1, nothing
 * created):
 *   "Not supported mrcImageMode in lmrcImageFourierFilter: %ld\n"
 *   "Not supported mrcImageMode in lmrcImageGaussianFilter: %ld\n"
 *        a mode that is not a real one-band mode, or an image without
 *        addressable pixels;
 *   "lmrcImageFourierFilter: resolutions and edge must be finite and not negative\n"
 *        lowPass, highPass or edgeWidth negative, or any field not finite;
 *   "lmrcImageGaussianFilter: sigma must be finite and not negative: %g\n"
 *   "Memory Not Allocated in lmrcImageGaussianFilter : size %zud\n" (or
 *        "... : size %lldx%zud\n") a sigma whose kernel of 2r + 1 weights
 *        does not fit in memory.
 */
#ifndef ZEM_LMRC_IMAGE_FILTER_H
#define ZEM_LMRC_IMAGE_FILTER_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bit of `mode`: each section of a stack on its own. */
#define lmrcImageFilterSectionWise 1L

typedef struct lmrcImageFourierFilterInfo {
  double lowPass;   /* Å; 0: no low pass */
  double highPass;  /* Å; 0: no high pass */
  double edgeWidth; /* Å⁻¹; 0: hard edges */
  double bFactor;   /* Å²; 0: none; > 0 blurs, < 0 sharpens */
} lmrcImageFourierFilterInfo;

void lmrcImageFourierFilter(mrcImage* out, mrcImage* in, const lmrcImageFourierFilterInfo* info,
                            long mode);

void lmrcImageGaussianFilter(mrcImage* out, mrcImage* in, double sigmaX, double sigmaY,
                             double sigmaZ, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_FILTER_H */
