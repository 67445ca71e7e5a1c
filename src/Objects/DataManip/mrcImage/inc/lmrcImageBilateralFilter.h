/*
 * lmrcImageBilateralFilter.h — the bilateral (edge-preserving) smoothing
 * filter of 2-D images and 3-D maps.
 *
 * Each output pixel p is the weighted mean of the input pixels q in a box
 * window about p:
 *
 *   out(p) = sum_q w(p, q) in(q) / sum_q w(p, q),
 *   w(p, q) = Ws(p - q) * Wd(in(p) - in(q))
 *
 * with a space weight Ws (per axis offset in pixels over one sigma per
 * axis, SigmaSpace) and a density weight Wd (value difference over
 * SigmaDensity, in pixel-value units), each Gaussian or Lorentzian:
 *
 *   mode 0, Gaussian:    Ws = exp(-0.5 ((dx/sx)^2 + (dy/sy)^2 + (dz/sz)^2))
 *                        Wd = exp(-0.5 (d/s)^2)
 *   mode 1, Lorentzian:  Ws = 1 / (1 + (dx/sx)^2 + (dy/sy)^2 + (dz/sz)^2)
 *                        Wd = 1 / (1 + (d/s)^2)
 *
 * Window. Per axis k = trunc(SigmaSpace * 6) (single precision; sigma 1.5
 * gives 9, 1.0 gives 6, 0.1 gives 0) when flagKernelSize is 0, else
 * k = KernelSize; then k is clipped to the input's extent and raised to 1,
 * and h = k / 2 (integer halving). The window of p is p - h .. p + h on each
 * axis, cut off at the image's edges (not wrapped); the weights of what
 * remains are renormalised by the sum, so a constant image stays constant
 * up to its borders. The pixel itself always has weight 1, so the sum is at
 * least 1. A 2-D image (N.z = 1) is filtered in its plane: k_z is 1, but
 * SigmaSpace.z must still be non-zero.
 *
 * Pixels are read as the real part at whole positions (what mrcPixelDataGet
 * with mrcPixelRePart and mrcPixelHowNearest gives) and the result is
 * stored as mrcPixelDataSet stores it (rounded and clamped in integer
 * modes). Sums are in double precision, z, then y, then x of the window.
 *
 * Output. The output's 1024 header bytes are a copy of the input's, then
 * mrcInit (no file name): same size, mode, pixel size and labels, no
 * tailers, the input's AMin, AMax and AMean (not recomputed). The output
 * record must not own pixels and must not be the input record.
 *
 * Failures, checked in this order after the space-weight table has been
 * allocated and before the output is made; each writes one line on
 * standard error and ends the process with exit status 1:
 *   "Not supported Mode in lmrcImageBilateralFilter: SigmaSpaceMode %d\n"
 *   "Not supported Mode in lmrcImageBilateralFilter: SigmaDensityMode %d\n"
 *   "Simgma is zero: %f\n"          SigmaDensity is 0
 *   "Simgma is zero: %f %f %f\n"    the single-precision product of the
 *                                   three space sigmas is 0
 * The table comes from memoryAllocate with "in lmrcImageBilateralFilter",
 * which reports a failure itself.
 *
 * Decisions of this library where the behaviour was open:
 *  - Even window sizes (sigma 1.0 gives k = 6): the window p - h .. p + h
 *    spans 2h + 1 = k + 1 positions, so the space-weight table is built
 *    over 2h + 1 entries per axis from the same kernel, offsets -h .. +h;
 *    every position of the window has its weight, and both halves of the
 *    window are weighted alike. For odd k this is exactly k entries.
 *  - A window size that cannot be a pixel count (a negative, infinite or
 *    not-a-number SigmaSpace * 6) is taken as 1, or as the extent when it
 *    exceeds it.
 *
 * Speed. The mode is resolved once per call and the input is read once;
 * the density weights of one window offset are computed for a run of
 * output pixels at a time on the widest vector unit of the processor, the
 * Gaussian one with a vectorised exponential (relative error below 1e-11;
 * weights below 2^-1022 count as 0). Output rows are computed on all cores
 * with OpenMP (OMP_NUM_THREADS sets how many). Each pixel's sum runs in the
 * order above whatever the thread count, so results are the same bit for
 * bit for any number of threads, and agree with the formula evaluated with
 * the exact exponential to about 1e-11 relative.
 */
#ifndef ZEM_LMRC_IMAGE_BILATERAL_FILTER_H
#define ZEM_LMRC_IMAGE_BILATERAL_FILTER_H

#include <stdio.h>

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lmrcImageBilateralFilterInfo {
  int flagKernelSize;                      /* 0: sizes from SigmaSpace; else KernelSize */
  mrcImageParaTypeIntegerCoord KernelSize; /* window size per axis, pixels */
  mrcImageParaTypeRealCoord SigmaSpace;    /* space sigma per axis, pixels */
  int SigmaSpaceMode;                      /* 0 Gaussian, 1 Lorentzian */
  float SigmaDensity;                      /* density sigma, pixel-value units */
  int SigmaDensityMode;                    /* 0 Gaussian, 1 Lorentzian */
} lmrcImageBilateralFilterInfo;

/* out = the bilateral filter of in (see above). */
void lmrcImageBilateralFilter(mrcImage* out, mrcImage* in, lmrcImageBilateralFilterInfo linfo);

/* Writes the eleven-line description of the filter and its kernel modes
 * to `fpt`. */
void lmrcImageBilateralFilterUsage(FILE* fpt);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_BILATERAL_FILTER_H */
