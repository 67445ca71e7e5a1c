// lmrcImageFFTInternal.h — the backward transform for operations that own
// the Fourier-half image they transform back (the CTF observation's working
// transform): no working copy is made, FFTW's c2r runs in the image's own
// buffer, which it overwrites. The result is that of lmrcImageFFT given the
// image before scaling (see fourierBackwardScale).
#ifndef ZEM_LMRC_IMAGE_FFT_INTERNAL_H
#define ZEM_LMRC_IMAGE_FFT_INTERNAL_H

#include "mrcImage.h"

namespace zem {

// The factor 1 / (N.x N.y N.z) of the backward transform of `image`, as
// lmrcImageFFT applies it: in the precision of the image's bands, to each
// band value before transforming.
double fourierBackwardScale(const mrcImage* image);

// True for an image whose bands are float or double Fourier-half pixels
// that can be addressed: one that lmrcImageFFTBackwardInPlace takes.
bool fourierBackwardInPlaceTakes(const mrcImage* image);

// Fills the empty record `out` with the backward transform of `work`, whose
// band values the caller has already multiplied by fourierBackwardScale (in
// the band precision). `work`'s pixels are overwritten; it must be an image
// that fourierBackwardInPlaceTakes.
void lmrcImageFFTBackwardInPlace(mrcImage* out, mrcImage* work);

}  // namespace zem

#endif
