/*
 * lmrcImageFourierPowerSpectrum.h — the radial spectrum of an image: every
 * stored Fourier coefficient falls into a ring (2-D) or shell (3-D) of
 * spatial frequency by its distance R from the origin, and each ring holds
 * the mean coefficient magnitude of its members divided by the volume of
 * one frequency cell.
 *
 *   lmrcImageFourierPowerSpectrumInfo info = {3.0, 3.0, 0.0};   2-D image
 *   mrcImageFourierPowerSpectrum s = lmrcImageFourierPowerSpectrum(&img, &info, 0);
 *   for (long k = 0; k < s.n; k++)  ring k: k d <= R < (k + 1) d, value s.h[k]
 *   lmrcImageFourierPowerSpectrumDeleteSpectrum(s);
 *
 * Frequency steps, from the header of the Fourier-half image:
 * Lx = N.x Length.x, Ly = N.y Length.y, Lz = N.z Length.z (float products);
 * a product equal to 0 is taken as 1; dRx = 1 / Lx, dRy = 1 / Ly,
 * dRz = 1 / Lz (double). So a 2-D image with Length.z = 0 has dRz = 1.
 *
 * Rings. The settings give the ring width in grid steps along each axis;
 * d = sqrt((dX dRx)^2 + (dY dRy)^2 + (dZ dRz)^2) in inverse Length units.
 * For 2-D images give dZ = 0 (dRz enters d otherwise). The largest
 * frequency is maxR = sqrt((mx dRx)^2 + (my dRy)^2 + (mz dRz)^2) with
 * mx = trunc(N.x / 2) etc., and n = floor(maxR / d) + 1 rings.
 *
 * Coefficients visited, z outermost and x innermost: z from -trunc(N.z / 2)
 * while z < N.z / 2, y likewise, x from 0 while x <= N.x / 2: every stored
 * coefficient once, so the x = 0 plane counts a coefficient and its
 * conjugate mirror (both signs of y and z) while elsewhere only the stored
 * half counts. For each: R = sqrt((x dRx)^2 + (y dRy)^2 + (z dRz)^2),
 * ring k = floor(R / d) (n - 1 where rounding gives n), magnitude
 * sqrt(re^2 + im^2) added to h[k] (the magnitude, not its square). Then
 * h[k] = h[k] / (count_k dRx dRy dRz) for rings with members; rings no
 * coefficient reached stay 0.
 *
 * Threads. A transform of 65536 coefficients and more is worked by
 * zemThreads() threads (one, while a progress hook counts the rows): the
 * ring and the magnitude of every coefficient are found first, on the
 * threads, and kept (12 bytes per coefficient while the call runs), then
 * each thread owns a range of rings and adds their magnitudes in the
 * visiting order above. Each ring's sum is thus made in the same order for
 * any thread count: the same bits. Rings and magnitudes of float
 * transforms are found eight at a time where the processor has AVX-512,
 * with the same operations and so the same values.
 *
 * lmrcImageFourierPowerSpectrum takes a real-space image (transformed first
 * with lmrcImageFFT, see lmrcImageFFT.h, and the transform released) or a
 * Fourier-half image; an image with more than one band per pixel is taken
 * as a Fourier-half image without a further test. `mode` is not used.
 * lmrcImageFourierPowerSpectrumMakeSpectrum takes a Fourier-half image.
 * Neither changes its input. Pixels are read with the values of
 * mrcPixelDataGet (nearest pixel, real and imaginary parts).
 *
 * Result. {n, d, h}; h is a block of n doubles from memoryAllocate owned by
 * the caller, released with lmrcImageFourierPowerSpectrumDeleteSpectrum
 * (once; h must not be used afterwards).
 *
 * Decision of this library where the behaviour was open: ring widths that
 * make d zero (dX = dY = dZ = 0), or not a number, give no rings. The
 * operation (either entry point) writes
 *   "lmrcImageFourierPowerSpectrumMakeSpectrum: the ring width d = %g is not positive; no spectrum is made\n"
 * to standard error and returns {0, d, NULL}; deleting that result does
 * nothing. A ring count too large to allocate ends the process with the
 * memoryAllocate message ("Memory Not Allocated when theSpectrum.h ...").
 */
#ifndef ZEM_LMRC_IMAGE_FOURIER_POWER_SPECTRUM_H
#define ZEM_LMRC_IMAGE_FOURIER_POWER_SPECTRUM_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Ring width in grid steps of the transform along x, y and z. */
typedef struct lmrcImageFourierPowerSpectrumInfo {
  double dX;
  double dY;
  double dZ;
} lmrcImageFourierPowerSpectrumInfo;

/* The radial profile: n rings of width d; h[k] belongs to k d <= R < (k+1) d. */
typedef struct mrcImageFourierPowerSpectrum {
  long n;
  double d;
  double* h;
} mrcImageFourierPowerSpectrum;

mrcImageFourierPowerSpectrum lmrcImageFourierPowerSpectrum(mrcImage* inMrc,
                                                           lmrcImageFourierPowerSpectrumInfo* info,
                                                           long mode);

mrcImageFourierPowerSpectrum lmrcImageFourierPowerSpectrumMakeSpectrum(
    mrcImage* inFFT, lmrcImageFourierPowerSpectrumInfo* info);

/* Releases theSpectrum.h; n and d of the caller's copy are not changed. */
void lmrcImageFourierPowerSpectrumDeleteSpectrum(mrcImageFourierPowerSpectrum theSpectrum);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_FOURIER_POWER_SPECTRUM_H */
