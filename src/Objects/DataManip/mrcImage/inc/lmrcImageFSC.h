/*
 * lmrcImageFSC.h — Fourier shell correlation of two images or maps (half
 * maps of a reconstruction): the correlation per shell of spatial
 * frequency, and the resolutions where it falls below 0.143 and 0.5.
 *
 *   lmrcImageFSCResult r;
 *   lmrcImageFSC(&r, &half1, &half2, NULL, 0);        or a mask image
 *   for (k = 0; k < r.n; k++) printf("%g %g\n", r.frequency[k], r.fsc[k]);
 *   printf("%g Å\n", r.resolution0143);
 *   lmrcImageFSCResultFree(&r);
 *
 * Shells. The transforms A and B of the two inputs (2-D for N.z = 1, else
 * 3-D) are compared over their stored halves. A coefficient at spatial
 * frequency s (Å⁻¹, see lmrcImageFilter.h for s) belongs to shell
 * k = round(s / step), step = 1 / (N.x Length.x) (Length 0 counts as 1);
 * shells run from 0 to n - 1, n = N.x / 2 + 1, up to the Nyquist frequency
 * of x; coefficients beyond it (the corners) are not counted. For each
 * shell
 *   FSC(k) = Σ Re(A conj B) / sqrt(Σ |A|² Σ |B|²)
 * over its coefficients (0 when a sum of squares is 0). These are RELION's
 * shells (relion_image_handler --fsc) for cubic boxes.
 *
 * Resolutions. For a threshold t (0.143 and 0.5) the curve is followed from
 * shell 1 up; at the first shell k whose FSC is below t the crossing
 * frequency is interpolated linearly between shells k - 1 and k, and the
 * resolution is its inverse (Å). A curve that never falls below t gives the
 * resolution of the last shell (2 Length.x, the Nyquist limit).
 *
 * Mask. When `mask` is not null, both inputs are multiplied by it pixel by
 * pixel before they are transformed (a soft mask of values 0 .. 1 around
 * the particle); it must have their size.
 *
 * Result. `result` is filled: n, step, the tables frequency (k × step),
 * fsc and count (coefficients per shell), each a block from memoryAllocate
 * that lmrcImageFSCResultFree releases (and sets to null). `mode` is not
 * used.
 *
 * Threads. The transforms, the shell of each coefficient and the sums run
 * on zemThreads() threads; each shell's sums are added in storage order
 * whatever the thread count, so the curve is the same bits for any. The
 * shells are found once and kept: 4 bytes of working memory per stored
 * coefficient (half of what a single-precision transform holds).
 *
 * Input modes: real-space images of one band per pixel (0, 1, 2, 6, 101,
 * 102), transformed in single precision unless double. Failures (one line
 * on standard error, exit status 1):
 *   "Not supported mrcImageMode in lmrcImageFSC: %ld\n"
 *   "lmrcImageFSC: the images differ in size: %d x %d x %d and %d x %d x %d\n"
 *        the second input or the mask has another size than the first.
 */
#ifndef ZEM_LMRC_IMAGE_FSC_H
#define ZEM_LMRC_IMAGE_FSC_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct lmrcImageFSCResult {
  long n;                /* shells */
  double step;           /* Å⁻¹ from one shell to the next */
  double* frequency;     /* n values: k × step (Å⁻¹) */
  double* fsc;           /* n values */
  long* count;           /* n values: coefficients in each shell */
  double resolution0143; /* Å */
  double resolution05;   /* Å */
} lmrcImageFSCResult;

void lmrcImageFSC(lmrcImageFSCResult* result, mrcImage* a, mrcImage* b, mrcImage* mask, long mode);
void lmrcImageFSCResultFree(lmrcImageFSCResult* result);

/* The resolution (Å) where the curve of `result` first falls below
 * `threshold`, as described above. */
double lmrcImageFSCResolution(const lmrcImageFSCResult* result, double threshold);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_FSC_H */
