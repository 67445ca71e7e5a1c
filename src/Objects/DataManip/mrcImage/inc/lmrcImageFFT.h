/*
 * lmrcImageFFT.h — the discrete Fourier transform of images, lines and maps.
 *
 *   mrcImage ft, back;
 *   lmrcImageFFT(&ft, &image, 0);   real-space image  -> Fourier-half image
 *   lmrcImageFFT(&back, &ft, 0);    Fourier-half image -> real-space image
 *   ... back equals image up to rounding ...
 *   mrcImageFree(&ft, ""); mrcImageFree(&back, "");
 *
 * Direction. It follows from the kind of the input: an image with one band
 * per pixel (modes 0, 1, 2, 6, 101, 102) is transformed forward into its
 * Fourier half; a Fourier-half image (modes 3, 4, 5, 7, 103, 104, 1003,
 * 1004, 1103, 1104) is transformed back into real space. Lines (N.y = N.z
 * = 1), images (N.z = 1) and maps are transformed in one, two or three
 * dimensions; any size, odd and prime sizes included.
 *
 * Modes of the result. Double precision stays double: 102 -> 104 and
 * 104 or 1104 -> 102. Everything else is transformed in single precision:
 * real modes 0, 1, 2, 6, 101 -> 4; the other Fourier-half modes -> 2.
 * Integer pixels (modes 0, 1, 3, 1003) are converted to float first.
 *
 * Layout. The Fourier half is the r2c layout of FFTW, the image core's own
 * (see mrcImage.h): lines of x = 0 .. N.x / 2, frequency y at row y mod N.y,
 * frequency z at section z mod N.z. Coefficient (0, 0, 0) is the sum of all
 * pixels.
 *
 * Normalisation. The forward transform is unnormalised,
 *   F(k) = sum over r of f(r) exp(-2 pi i k.r / N),
 * and the backward transform divides by N.x * N.y * N.z,
 *   f(r) = (1 / (N.x N.y N.z)) sum over k of F(k) exp(+2 pi i k.r / N),
 * so that backward(forward(f)) = f. The backward transform reads only the
 * stored half and takes the rest as its Hermitian mirror; imaginary parts
 * that break that symmetry (on the x = 0 plane, and on x = N.x / 2 for even
 * N.x) are not kept.
 *
 * Output record. The input's 1024 header bytes are copied and only Mode is
 * changed; the output is created with mrcInit (no file name), so N, Length,
 * StartN, labels and the statistics as copied are kept (statistics are not
 * recomputed), and it has no tailers. The caller owns it and releases it
 * with mrcImageFree. The input is not changed. `mode` is not used.
 *
 * Failures end the process with exit status 1 and one line on standard
 * error:
 *   "Not supported mode in lmrcImageFFT: %ld\n"   a mode outside the mode
 *                                                  table (the input's Mode);
 *   "lmrcImageFFT: the image has no addressable pixels\n"
 *        no pixel buffer, or sizes that do not match the buffer.
 *
 * Speed and threads. Transform plans are made once per size, direction and
 * precision and kept for the life of the process; making them is
 * serialised, so any number of threads may call lmrcImageFFT at once.
 * Transforms of fewer than 262144 (2^18) samples are planned with
 * FFTW_ESTIMATE (no planning time). Larger ones are planned with
 * FFTW_MEASURE, which costs seconds once per size (about 3 s for a 4096 x
 * 4096 pair) and makes the transforms about twice as fast; measured plans
 * are kept across runs as FFTW wisdom in a per-user cache file, so later
 * processes plan at once:
 *   $ZEM_FFTW_WISDOM/fftw-wisdom-float and .../fftw-wisdom-double when
 *   ZEM_FFTW_WISDOM is set (set but empty: no file is read or written),
 *   else $XDG_CACHE_HOME/zem/..., else $HOME/.cache/zem/....
 * The file is replaced atomically (a private temporary renamed over it), so
 * processes that start together each see a whole file; a missing, damaged
 * or foreign (other FFTW version) file is ignored and rewritten. Which
 * algorithm a measured plan uses depends on timings, so results of these
 * sizes may differ in the last bits between processes that planned anew
 * (well within 1e-6 relative); within one process and with one wisdom file
 * they are repeatable.
 * Transforms of 65536 samples or more use FFTW's OpenMP threads, as many as
 * the thread budget (zemThreads, see
 * zemUtil.h) allows; results then agree with the
 * one-thread result to rounding (well within 1e-6 relative), not bit for
 * bit. Working storage of large transforms (4 MiB or more) is kept for the
 * next call rather than released: one block, held until the process ends.
 */
#ifndef ZEM_LMRC_IMAGE_FFT_H
#define ZEM_LMRC_IMAGE_FFT_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Fills the empty record `out` with the transform of `in` (direction by the
 * kind of `in`, see above). `mode` is not used. */
void lmrcImageFFT(mrcImage* out, mrcImage* in, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_FFT_H */
