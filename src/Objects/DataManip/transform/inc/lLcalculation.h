/*
 * lLcalculation.h — L, the discrepancy of a pair of projections along one
 * common line, for orientation search by simultaneous minimisation, and the
 * records of that search.
 *
 *   double L = lLcalculation(&info, &refFT, &otherFT, &refSino, &otherSino,
 *                            lines, delU, k, 0);
 *
 * L is 0 for a perfect match and larger for a worse one, times the angular
 * weight w = commonlinedata[Num].angularweight of the common line. The
 * measure is info->ModeL:
 *
 * Fourier measures, on the 1-D transforms refFT and otherFT of the common
 * line (Fourier-half images whose N.x is the real-space length n; the
 * coefficient F(m), m = 0 .. n/2, read as real and imaginary part at x = m,
 * row 0, frequency m * delU). With half = n / 2 (refFT's n, integer
 * division) and the radial factor rho(m) = delU * (m * delU)^2 (m as a
 * single-precision number; 0 at m = 0), the sum runs over m = m0 .. half:
 *   ModeL 0  L = sum w rho |Fr - Fo|^2
 *   ModeL 1  L = sqrt( sum w rho len dphi^2 / sum w rho len ), where
 *            len = (|Fr| + |Fo|) / 2 and dphi is the phase difference in
 *            [0, pi] (phases taken in [0, 2 pi), the shorter way round):
 *            the weighted root-mean-square phase error in radians.
 * Start index m0: (int)(ThresholdCalculationArea / delU), truncated toward
 * zero, when ModeCalculationArea is 1 (ThresholdCalculationArea is a
 * frequency in the units of delU: 0.5 with delU 0.125 starts at 4, 0.3 with
 * 0.1 at 2 since the quotient is 2.9999999999999996); otherwise 0. An m0
 * beyond half sums nothing.
 *
 * Real-space measures, on the sinogram lines refSino and otherSino (row 0):
 * with D the derivatives (lmrcImageOneLineDerivationCalculation(&D, line, 1))
 * and C(x, y, ModeL) the line score of
 * lmrcImageOneLineSinogramCorrelationAdditionalWeight (ModeL passed as its
 * mode):
 *   ModeL 2  L = (1 - C(ref, other)) (1 - C(D ref, D other)) w
 *            (0 when either the lines or their derivatives correlate
 *            perfectly, at most 4 w);
 *   ModeL 3  L = C(ref, other) C(D ref, D other) w, the product of the two
 *            weighted squared differences.
 *
 * Any other ModeL returns 0.0 and reads nothing. Sums in double precision.
 * `mode` is not used. Only ModeL, ModeCalculationArea and
 * ThresholdCalculationArea of the settings are read.
 *
 * Decided here where the behaviour was open:
 *  - ModeL 1 with sum w rho len = 0 (no term summed, all amplitudes zero, or
 *    w = 0) returns 0.0: no measurable phase error, rather than 0/0.
 *  - A start quotient ThresholdCalculationArea / delU that is not a number,
 *    or that truncates to no int (delU 0, for instance), sums nothing.
 *
 * Nothing is reported. Reads follow the pixel services at whole positions
 * (nearest method), so a shorter otherFT is read where the services place
 * its frequencies.
 */
#ifndef ZEM_L_LCALCULATION_H
#define ZEM_L_LCALCULATION_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Euler angles of one projection (radians). */
typedef struct EulerAngle {
  char* filename; /* the projection's file name */
  float phi;
  float theta;
  float psi;
} EulerAngle;

/* Settings of the orientation search. */
typedef struct lmrcImageOrientationSearchBySimultaneousMinimizationInfo {
  int filenum;                     /* number of files */
  char* OutFileName;               /* output file name */
  float dtheta;                    /* angle step in theta */
  float dpsi;                      /* angle step in psi */
  int mode;                        /* mode of the search */
  int initialrandomdata;           /* random initial data setting */
  int modeinitialdata;             /* mode of the initial data */
  int ModeStartPoint;              /* mode of the starting point */
  int ModeAngularArea;             /* mode of the angular area */
  int ModeL;                       /* measure of L: 0, 1, 2 or 3 */
  int ModeThresholdAngular;        /* mode of the angular threshold */
  int ModeCalculationArea;         /* 1: Fourier measures start at ThresholdCalculationArea */
  int ModeFix;                     /* mode of fixing */
  double ThresholdCalculationArea; /* lowest frequency of the Fourier measures, units of delU */
  char* LogFileName;               /* log file name */
  char* Log2FileName;              /* second log file name */
  char* mrc2dFileName;             /* 2-D image file name */
  char* mrc3dFileName;             /* 3-D map file name */
  int MaxCount;                    /* maximum number of iterations */
  char* FileNameHeader;            /* leading part of file names */
  EulerAngle* angle;               /* the Euler-angle records */
} lmrcImageOrientationSearchBySimultaneousMinimizationInfo;

/* One common line of a pair. */
typedef struct CommonLineData {
  float angleRef;      /* angle of the common line in the reference projection */
  float angleOther;    /* angle of the common line in the other projection */
  float angularweight; /* weight of this common line in L */
  int num;             /* count kept by the search */
  int flag;            /* flag kept by the search */
} CommonLineData;

double lLcalculation(lmrcImageOrientationSearchBySimultaneousMinimizationInfo* linfo,
                     mrcImage* refOneLineFT, mrcImage* otherOneLineFT, mrcImage* refOneLineSino,
                     mrcImage* otherOneLineSino, CommonLineData* commonlinedata, double delU,
                     int Num, int mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_L_LCALCULATION_H */
