/*
 * lmrcImageCTFObservation.h — simulated observation of an object through
 * the microscope: its Fourier transform multiplied, coefficient by
 * coefficient, by the contrast transfer function (CTF) of a ctfInfo record
 * (ctfInfo.h), optionally tapered by a cosine window in spatial frequency,
 * and transformed back when the caller works in real space.
 *
 *   ctfInfo ctf = {...};                  kV, defocus, Cs, ...
 *   mrcImage observed;
 *   lmrcImageCTFObservation(&observed, &object, &ctf, 0x10);
 *
 * Frequencies. The coefficient at Fourier-half position (X, Y) (see
 * mrcImage.h) has the spatial frequency x = X dX, y = Y dY with
 * dX = 1 / (N.x Length.x) and dY = 1 / (N.y Length.y) of the input's
 * header (float arithmetic; the inverse of the Length unit, as the CTF
 * evaluator expects), and R = sqrt(x^2 + y^2).
 *
 * CTF value. T = ctfFunction2D(ctf, x, y, 0) when ctf->flagAstigmatism is
 * non-zero, else T = ctfFunction(ctf, R, 0). It is evaluated once per
 * stored coefficient (the record's constants once per call).
 *
 * Window Win(R). flagWin = 0: 1 everywhere. Otherwise 1 for R < CutLow,
 * (cos(pi (R - CutLow) / (CutHigh - CutLow)) + 1) / 2 for
 * CutLow < R < CutHigh, and 0 elsewhere: at R = CutLow exactly and for every
 * R >= CutHigh.
 *
 * __lmrcImageCTFObservation(dst, src, ctf, mode): src is a Fourier-half
 * image. dst gets src's header (created with mrcInit, same size and mode)
 * and, in plane z = 0, each coefficient times T x Win, both bands, in double
 * precision stored in dst's mode. Further planes of a 3-D input stay 0.
 * `mode` is not used.
 *
 * lmrcImageCTFObservation(dst, src, ctf, mode): `mode` is a bit set.
 *   0x10 set: src may be a real-space image (transformed forward with
 *     lmrcImageFFT first) or a Fourier-half image; the result is a
 *     real-space image (the multiplied transform transformed back), of mode
 *     2 (102 for double input; see lmrcImageFFT.h).
 *   0x10 clear: src must be a Fourier-half image (not checked); the result
 *     is the multiplied Fourier-half image.
 *   mode & 0xf selects a variant; only 0 exists. Higher bits are ignored.
 * The checks, in this order, end the process with exit status 1:
 *   1. 0x10 set and src neither a real-space nor a Fourier-half image:
 *        "Not supported mode : %ld\n"                       (src's Mode)
 *   2. a variant other than 0 (after the forward transform of a real-space
 *      input):
 *        "Not supported mode in lmrcImageCTFObservation: %ld\n"  (mode & 0xf)
 *   3. the multiplied image not a Fourier-half image when it is to be
 *      transformed back:
 *        "Something wrong !! Programing Miss !!\n"
 * src is not changed; working transforms are released before return.
 *
 * lmrcImagesCTFObservation(dst, src, ctf, mode): each section of src is
 * extracted, observed with mode | 0x10 (so in real space) and put into the
 * same plane of dst. dst is a copy of src's record created anew (same size
 * and mode, values converted into that mode) and carries copies of src's
 * tailers.
 *
 * Decisions of this library where the behaviour was open or unsound:
 *  - Odd N.y: the rows visited are Y = -(N.y / 2) .. (N.y + 1) / 2 - 1, that
 *    is every stored row once (for even N.y exactly -N.y/2 .. N.y/2 - 1).
 *    Stopping at N.y / 2 - 1 would leave the highest positive frequency
 *    row of an odd-sized transform at 0, so even a CTF of 1 would change
 *    the image.
 *  - lmrcImagesCTFObservation releases the tailer that section extraction
 *    gives each extracted section, with the section (it would otherwise be
 *    lost, one per section).
 *  - lmrcImagesCTFObservation copies src's record but shares none of its
 *    arrays: dst gets its own copy of the tailers (Tailer null when src has
 *    none) and no symmetry block (SymmetryOperator null; mrcInit sets
 *    NSYMBT to 0), so releasing both records never releases one array
 *    twice.
 *  - Work on OpenMP threads: rows of the multiplication run in parallel, and
 *    the transforms use FFTW's threads (lmrcImageFFT.h); every coefficient
 *    is computed alone, so the multiplied transform is the same for any
 *    thread count.
 *  - Where src cannot be addressed (no pixel buffer, sizes that do not match
 *    it) its coefficients read as 0, as the image services read them.
 */
#ifndef ZEM_LMRC_IMAGE_CTF_OBSERVATION_H
#define ZEM_LMRC_IMAGE_CTF_OBSERVATION_H

#include "ctfInfo.h"
#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Multiplies the Fourier-half image src by the CTF (and window) into the
 * empty record dst; plane z = 0 only. `mode` is not used. */
void __lmrcImageCTFObservation(mrcImage* dst, mrcImage* src, ctfInfo* ctf, long mode);

/* Observation of one image; bit 0x10 of `mode`: real-space input allowed
 * and real-space result. */
void lmrcImageCTFObservation(mrcImage* dst, mrcImage* src, ctfInfo* ctf, long mode);

/* Observation of every section of src in real space, into dst. */
void lmrcImagesCTFObservation(mrcImage* dst, mrcImage* src, ctfInfo* ctf, long mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_CTF_OBSERVATION_H */
