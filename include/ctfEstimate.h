/*
 * ctfEstimate.h — the CTF of a recorded micrograph, from its Thon rings:
 * defocus 1, defocus 2 and the astigmatism angle (optionally an additional
 * phase shift), the score of the fit and the resolution to which the fitted
 * CTF still agrees with the rings.
 *
 *   ctfEstimateInfo info;
 *   ctfEstimateResult fit;
 *   ctfEstimateInfoDefault(&info);
 *   info.kV = 300; info.Cs = 2.7; info.amplitudeContrast = 0.07;
 *   ctfEstimate(&fit, &micrograph, &info, 0);
 *   ... fit.defocus1, fit.defocus2, fit.astigmatismAngle, fit.ctf ...
 *   ctfEstimateResultFree(&fit);
 *
 * Units: kV in kilovolts, Cs in millimetres, lengths (pixel size, defocus,
 * astigmatism, resolution) in Angstrom, spatial frequencies in 1/Angstrom,
 * angles in degrees. Defocus is positive for underfocus, as in ctfInfo.h.
 *
 * Conventions of the result, those of the CTF evaluator (ctfFunction2D):
 * defocus1 is the defocus along the direction at astigmatismAngle degrees
 * from the image's x axis, anticlockwise (towards y), defocus2 the defocus
 * perpendicular to it; defocus1 >= defocus2 and 0 <= astigmatismAngle < 180.
 * The record `ctf` holds the fit as a parameter record: kV, Cs,
 * ratioOfAmpToPhase (A / sqrt(1 - A^2) for the amplitude contrast A),
 * defocus (the mean of the two), defocus2D = {defocus1, defocus2},
 * defocus0axis = astigmatismAngle and flagAstigmatism = 1; every other field
 * is 0. The parameter text has no phase-shift key: an additional phase shift
 * is reported in `phaseShift` only.
 *
 * Method.
 *  1. Spectrum. Each section of the image (or, with flagFramesAverage, the
 *     average of the sections: frames of a movie) is cut into square tiles
 *     of `box` pixels that overlap by half (spread evenly so that the last
 *     tile touches the far edge); each tile, less its mean, is Fourier
 *     transformed and the power of every coefficient averaged over all
 *     tiles. The amplitude spectrum A is the square root of that average.
 *     Coefficients on and next to the axes (|kx| <= 2 or |ky| <= 2 grid
 *     steps), where tile edges leave streaks, take no part in the fit.
 *     The band runs by default to the box's Nyquist limit: the outer
 *     shells hold most of the coefficients, and at low signal-to-noise
 *     the rings there decide between the true defocus and chance maxima
 *     of the noise; where the rings fade, the envelope weighting of step 4
 *     lets them count for less in the last refinement. The search over
 *     the full band costs about three times that over a band ending at 5 A.
 *  2. Background. In the band lowResolution .. highResolution a
 *     polynomial p of degree 4 in |k| is fitted to the rotational average
 *     by weighted least squares; the rings average out of it. The data of
 *     the search are the whitened amplitudes (A - p) / p.
 *  3. Coarse search, by the correlation of the data with the model CTF^2
 *     as the tiles show it: (1 - W cos 2 chi) / 2, where W is the share of
 *     a ring pattern's depth the square tile keeps, (1 - |f cos t|)
 *     (1 - |f sin t|) for rings of f cycles per grid step along the
 *     direction t (0 from one cycle per step), so that rings finer than
 *     the box resolves weigh as little as they inform. Over half the band's
 *     coefficients: every defocus from defocusMin to defocusMax in steps of
 *     0.5 % (with every phase shift from phaseShiftMin to phaseShiftMax in
 *     steps of 10 degrees when asked); around each of the eight best local
 *     maxima (at least 3 % in defocus or 30 degrees in phase shift apart), over
 *     a quarter of the coefficients, the mean defocus within +-5 % in steps
 *     of 1 % and the astigmatism (defocus1 - defocus2) 0 and 200 .. 5000 A
 *     in ten steps, those not above astigmatismMax, at 12 angles 15 degrees
 *     apart (the simplex below may go further). The 128 best are scored
 *     again on every coefficient.
 *  4. Refinement. The six best distinct candidates are refined by a
 *     simplex search over the mean defocus, the two components of the
 *     astigmatism (and the phase shift) on every coefficient, the best
 *     once more from a smaller simplex. The background is then fitted
 *     again together with an envelope, A = p + e CTF^2 (e of degree 2),
 *     against the two-dimensional model, the data weighted by e / p^2 and
 *     the fit refined once more.
 *  5. Score: the correlation coefficient of (A - p) / p with the model
 *     CTF^2 over the band, in -1 .. 1.
 *  6. Resolution of the fit. The spectrum is averaged along the curves of
 *     equal CTF phase (the astigmatic rings taken round), in shells of one
 *     grid step; the background of each shell is the mean over one local
 *     ring period around it. In a window of one ring period on each side,
 *     the correlation of this profile with the model's is computed for each
 *     shell. From the band's low edge or the first CTF zero, whichever is
 *     further out, the first shell where that correlation reaches
 *     fitThreshold starts the agreement; the resolution is 1 / frequency of
 *     the next shell where it falls below fitThreshold (2 x pixel size, the
 *     box's Nyquist limit, when it never does; the starting shell's when it
 *     never reaches the threshold).
 *
 * Diagnostics in the result, blocks from memoryAllocate released by
 * ctfEstimateResultFree:
 *  - shells 0 .. box / 2: shellFrequency (1/A), shellSpectrum (the
 *    background-subtracted, background-divided equiphase profile),
 *    shellModel (CTF^2 less its local mean, scaled to the spectrum's
 *    root-mean-square over the band) and shellCorrelation;
 *  - spectrum: box x box floats, row-major, frequency origin at
 *    (box / 2, box / 2): left of the origin's column the averaged spectrum,
 *    background-subtracted and -divided and smoothed over 3 x 3
 *    coefficients, right of it (and on it) the fitted CTF^2 less its local
 *    mean, scaled to the same spread; 0 below the band's start and beyond
 *    the circle of radius box / 2.
 *
 * Threads. Tile rows and the candidates of the searches run on OpenMP
 * threads (OMP_NUM_THREADS); every sum is formed in an order that does not
 * depend on the thread count, so results are identical for any count.
 *
 * Failures end the process with exit status 1 and one line on standard
 * error:
 *   "ctfEstimate: not a real-space image (mode %ld)\n"
 *   "ctfEstimate: the image has no addressable pixels\n"
 *   "ctfEstimate: the image (%ld x %ld) is smaller than a %ld-pixel box\n"
 *   "ctfEstimate: %s out of range: %g\n"   (a setting, named as in the
 *        record; also the pixel size taken from the header)
 * `mode` is not used.
 */
#ifndef ZEM_CTF_ESTIMATE_H
#define ZEM_CTF_ESTIMATE_H

#include "ctfInfo.h"
#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ctfEstimateInfo {
  double kV;                /* acceleration voltage, kV (> 0) */
  double Cs;                /* spherical aberration, mm (>= 0) */
  double amplitudeContrast; /* fraction of amplitude contrast, 0 <= A < 1 */
  double pixelSize;         /* Angstrom per pixel; 0: Length.x of the image */
  long box;                 /* tile edge, even, 64 .. 4096 (default 512) */
  double lowResolution;     /* band start, Angstrom (default 30) */
  double highResolution;    /* band end, Angstrom (default 0: the box's
                               Nyquist limit; at least 2.2 pixels: a
                               smaller value is raised) */
  double defocusMin;        /* search range of defocus, Angstrom */
  double defocusMax;        /*   (defaults 3000 and 50000) */
  double astigmatismMax;    /* largest defocus1 - defocus2 searched (3000) */
  int flagPhaseShift;       /* nonzero: fit an additional phase shift */
  double phaseShiftMin;     /* its range, degrees (defaults 0 and 180) */
  double phaseShiftMax;
  double fitThreshold;      /* correlation that ends the fit's resolution
                               (default 0.5) */
  int flagFramesAverage;    /* nonzero: average the sections first (movie
                               frames); 0: average their spectra (tiles) */
} ctfEstimateInfo;

typedef struct ctfEstimateResult {
  double defocus1;         /* Angstrom, along astigmatismAngle */
  double defocus2;         /* Angstrom, perpendicular; <= defocus1 */
  double astigmatismAngle; /* degrees, 0 .. 180 */
  double phaseShift;       /* degrees; 0 unless fitted */
  double score;            /* correlation over the band, -1 .. 1 */
  double resolution;       /* Angstrom: the fit agrees with the rings to here */
  ctfInfo ctf;             /* the fit as a parameter record (see above) */
  long box;                /* tile edge used */
  double pixelSize;        /* Angstrom per pixel used */
  long tiles;              /* number of tiles averaged */
  long nShell;             /* box / 2 + 1 */
  double* shellFrequency;
  double* shellSpectrum;
  double* shellModel;
  double* shellCorrelation;
  float* spectrum;         /* box x box, see above */
} ctfEstimateResult;

/* The defaults named above; kV, Cs and amplitudeContrast 300, 2.7, 0.07. */
void ctfEstimateInfoDefault(ctfEstimateInfo* info);

/* Fits the CTF of `image` (a real-space image or stack; not changed) into
 * `result` (its previous contents are overwritten, not released). */
void ctfEstimate(ctfEstimateResult* result, mrcImage* image, const ctfEstimateInfo* info,
                 long mode);

/* Releases the diagnostic blocks of a result and sets their pointers to
 * NULL; a second call does nothing. */
void ctfEstimateResultFree(ctfEstimateResult* result);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_CTF_ESTIMATE_H */
