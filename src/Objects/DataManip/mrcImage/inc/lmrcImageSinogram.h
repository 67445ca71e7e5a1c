/*
 * lmrcImageSinogram.h — sinograms of 2-D images: the stack of an image's
 * projections over a full turn.
 *
 *   lmrcImageSinogramInfo info = {0};
 *   info.dphi = M_PI / 180.0;                 one row per degree
 *   mrcImage sino;                            an empty record
 *   lmrcImageSinogramCreate(&sino, &img, &info, 0);
 *   ...
 *   mrcImageFree(&sino, NULL);
 *
 * Rows and angles. Row i of the sinogram is the projection of the image
 * seen at angle phi_i = i * dphi (radians; row 0 is angle 0, the rows run
 * over [0, 2 pi)): the plane z = 0 of the input turned by -phi_i about its
 * centre with cubic-convolution reads (lmrcImageRotation2DPeriodicBoundary,
 * so positions beyond the edges read periodically), then summed over y
 * column by column (lmrcImageXProjection: a sum, so padding the image with
 * zero rows does not change the scale). Pixel (x, i) holds the value at
 * position x of that projection. phi_i is rounded to single precision
 * before it is negated.
 *
 * The sinogram record. Only these header fields are set before mrcInit
 * (no file name); every other field keeps what the caller's record held:
 *   N.x       the input's N.x
 *   N.y       (int)(2 pi / dphi + 0.5): 360 for one degree; 2 pi / 7.4
 *             gives 7 rows, 2 pi / 7.6 gives 8
 *   N.z       1
 *   Mode      6 (4-byte float pixels)
 *   Length.x  the input's Length.y (also for pixels that are not square)
 *   Length.y  dphi in degrees, dphi * 180 / pi, in single precision
 *   Length.z  0
 * A dphi above 4 pi gives N.y = 0, which mrcInit replaces by 1 with its
 * warning: the single row of angle 0. A negative dphi gives a negative
 * N.y: mrcInit leaves the record without pixels and nothing is computed.
 *
 * lmrcImageSinogramCreate(out, in, linfo, mode)
 *   mode 0: lmrcImageSinogramCreate0(out, in, linfo->dphi, 0);
 *   mode 1: lmrcImageSinogramCreate1(out, in, linfo, 1);
 *   other:  nothing at all (out untouched: do not use or free it).
 *
 * lmrcImageSinogramCreate0(out, in, dphi, mode): the direct sinogram.
 *   `mode` is not used.
 *
 * lmrcImageSinogramCreate1(out, in, linfo, mode): a sinogram smoothed
 * along the angle axis. A fine sinogram of step linfo->Smalldphi is made
 * first (lmrcImageSinogramCreate0, `mode` handed on); coarse row i is then
 * the mean of `number` fine rows around fine row i * Lc, where Lc is the
 * coarse step in degrees as stored in out's Length.y:
 *   Lc odd or not whole (fmod(Lc, 2) != 0): number = (int)Lc,
 *                                            check = (int)((Lc - 1) / 2)
 *   Lc even and whole:                       number = (int)(Lc - 1),
 *                                            check = (int)((Lc - 2) / 2)
 *   fine rows (int)(i * Lc + k - check), k = 0 .. number - 1,
 * each wrapped once around the full turn (so row 0 of a 5-degree sinogram
 * averages fine rows 358, 359, 0, 1, 2; a 4-degree one rows 359, 0, 1).
 * The window is centred on the fine row of the same angle when Smalldphi
 * is one degree, the step this smoothing is built around; other fine steps
 * place it by the degree count all the same. A coarse step equal to the
 * fine step of one degree gives the fine sinogram itself. Sums in double
 * precision.
 *
 * Failures (one line on standard error, exit status 1):
 *   "Not supported dphi in lmrcImageSinogramCreate0: %g radians\n"
 *   "Not supported dphi in lmrcImageSinogramCreate1: %g radians\n"
 *        2 pi / dphi + 0.5 is not a number or does not fit an int (dphi 0,
 *        not a number, or smaller than about 3e-9): there is no row count.
 *   "Not supported coarse step in lmrcImageSinogramCreate1: %g degrees (1 to 2147483647 needed)\n"
 *        a coarse step Lc below one degree (or beyond the int range): the
 *        window would hold no fine row and every pixel would be 0 / 0.
 *        Checked once out is created, before the fine sinogram is made.
 *   The projection's message for an input that is not a one-band real
 *   image ("Not supported mode %d in lmrcImageXProjection\n").
 * An output that mrcInit could not give pixels (too large) is left so.
 *
 * Speed. Every row costs one full rotation with cubic-convolution reads and
 * one projection; for a single plane of a one-band real mode the column sums
 * are taken as the rotation makes its rows, without storing the rotated
 * image (the same values, bit for bit, as rotating and projecting). The
 * rows are independent and run on all cores with OpenMP (OMP_NUM_THREADS
 * sets the count). Each row is computed on its own
 * from the input, so the result is the same bit for bit for any number of
 * threads. Row 0 is made on the calling thread before the others start, so
 * that a fatal report of the calls comes from the caller's thread. The only
 * allocations are made before the rows start, per thread: a row of sums, or,
 * for other inputs, the two working images (the rotation and the
 * projection).
 */
#ifndef ZEM_LMRC_IMAGE_SINOGRAM_H
#define ZEM_LMRC_IMAGE_SINOGRAM_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Settings of sinogram creation and of the sinogram correlation stage.
 * Only dphi and Smalldphi are read here; the other fields are carried for
 * the correlation stage. */
typedef struct lmrcImageSinogramInfo {
  double dphi;      /* angle step of the sinogram, radians */
  double Smalldphi; /* angle step of the fine sinogram of mode 1, radians */
  int correlationMode;
  int LengthMode;
  int LengthCorrelationMode;
  int LengthThresholdMode;
  double weightOf0thDerivation;
  double weightOf1stDerivation;
  double weightOf2ndDerivation;
  double threshold;
  double LengthCorrelationThreshold;
  double weightOfLength;
  double LengthThresholdRatio;
} lmrcImageSinogramInfo;

void lmrcImageSinogramCreate(mrcImage* out, mrcImage* in, lmrcImageSinogramInfo* linfo, int mode);
void lmrcImageSinogramCreate0(mrcImage* out, mrcImage* in, double dphi, int mode);
void lmrcImageSinogramCreate1(mrcImage* out, mrcImage* in, lmrcImageSinogramInfo* linfo, int mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_SINOGRAM_H */
