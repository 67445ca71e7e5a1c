/*
 * ctfInfo.h — the contrast transfer function (CTF) of the microscope: the
 * parameter record, its key-and-value text, the CTF evaluator and the
 * weights of CTF correction.
 *
 * ---------------------------------------------------------------------------
 * Parameter text (ctfInfoRead / ctfInfoWrite)
 * ---------------------------------------------------------------------------
 * One parameter per line: head, key, separators (any mix of ':', ' ', ','
 * and tab), value. The head is a prefix common to every line of one record
 * (it may be empty); only its first 8 characters are compared, but the key
 * always starts after as many characters as the head has. Keys:
 *   I Isignal Magnification defocus AoverP Cs Cc dE Ai MTF MTF2 BofVibration
 *   SN Inoise SN2 Inoise2 defocus2D0 defocus2D1 defocus0axis kV CutLow
 *   CutHigh (reals); flagMolecEnvTable (integer); MET-File, MET-nR,
 *   MET-mode, MET-Table (the molecular-envelope table, by the flag).
 * The writer also writes MTFMode, flagVibration, flagSN, flagSN2 and
 * flagWin, which the reader skips, and writes "Isignal" as I0, "Inoise" as
 * I0 x SN and "Inoise2" as I0 x SN2 (products in float).
 *
 * The reader echoes "<first word> <head part>" for every line to standard
 * error, writes "skip" for empty lines and ends the process with
 * "SSWITCH Error" for a line that holds the head and no key.
 *
 * Decisions of this library on points the format leaves open:
 *  - Envelope rows ("MET-Table") are stored only while 0 <= METcounter < nR
 *    and the table arrays exist. Any other row is dropped with one line on
 *    standard error:
 *      "MET-Table row is dropped: no table has been made (MET-nR must come first)\n"
 *      "MET-Table row %ld is dropped: the table has %d rows\n"
 *    (the row number counts from 1; METcounter still advances past rows
 *    beyond the table, so each dropped row is named by its own number).
 *  - A negative "MET-nR" makes an empty table (nR 0), after
 *    "MET-nR (%d) is negative: the table is left empty\n".
 *  - A "MET-nR" above ctfInfoMolecEnvTableMaxRows (65536, far above any
 *    measured table) makes an empty table too, instead of sizing two arrays
 *    from one damaged line, after one line that names the line:
 *      "MET-nR (%ld) is more than %d rows: the table is left empty: %s\n"
 *    The rows that follow are then dropped as rows beyond the table.
 *  - "MET-File (%s) is ignored" shows an empty name while the record holds
 *    none; the writer writes an empty name for a null file name, and writes
 *    envelope rows only when both arrays exist.
 *  - A "MET-File" line without a name stores an empty name and reports
 *    "MolecEnvTable cannot be read: \n".
 *  - Strings and arrays that one ctfInfoRead call stores and then replaces
 *    (a second "MET-nR", a second "MET-File", a file table replacing a text
 *    table) are released by that call; pointers the record held before the
 *    call belong to the caller and are never released or reused.
 *
 * Envelope file (lmolecularEnvelopeFileRead), plain text:
 *      # molecular envelope of ...      lines whose first word starts with
 *                                        '#' are comments; empty lines are
 *                                        skipped
 *      mode 0                            optional: the table's mode
 *      0.00  1.00                        one "R Envelope" pair per line:
 *      0.05  0.82                        R in inverse Angstrom, strictly
 *      0.10  0.40                        ascending
 * Words are separated by blanks, tabs, commas or colons. A line that is not
 * exactly two numbers (or a "mode" line with one integer), a number that is
 * not finite as a float (the precision the table stores: 1e300, inf, nan),
 * and a row whose R does not exceed the previous row's, is reported on
 * standard error as
 *      "lmolecularEnvelopeFileRead: line %ld ignored: %s\n"
 * and not stored. The routine sets nR, R and Envelope (new memoryAllocate
 * blocks, even for zero rows) and mode (0 when the file has no mode line);
 * the arrays the table held before are not released (they are the
 * caller's). With mode 0 it closes the stream when done (ctfInfoRead opens
 * the file and leaves it to this routine); with mode 1 it leaves it open.
 *
 * ---------------------------------------------------------------------------
 * CTF evaluator (ctfFunction / ctfFunction2D)
 * ---------------------------------------------------------------------------
 * Units: kV in kilovolts; defocus, defocus2D in Angstrom, positive for
 * underfocus; Cs, Cc in millimetres; dE in electronvolts (full width at half
 * maximum of the energy spread); Ain, the illumination semi-angle, in
 * milliradians; defocus0axis in degrees from the x axis, anticlockwise;
 * spatial frequencies in inverse Angstrom (the inverse of the images'
 * Length unit). R of ctfFunction is a radius: its sign does not matter.
 * Everything is computed in double and narrowed to float once.
 *
 * Weak-phase transfer (as in Rohou & Grigorieff, J. Struct. Biol. 192 (2015)
 * 216, eq. 1):
 *   lambda = h / sqrt(2 m0 e U (1 + e U / (2 m0 c^2)))   relativistic
 *   chi(k) = pi lambda df k^2 - (pi / 2) Cs lambda^3 k^4
 *   CTF(k) = -(w1 sin chi + w2 cos chi),  w1 = 1 / sqrt(1 + r^2),
 *                                          w2 = r / sqrt(1 + r^2)
 * with r = ratioOfAmpToPhase. Before envelopes CTF lies in [-1, 1]; its sign
 * is the sign with which the object's density is transferred into image
 * contrast (negative at low frequency in underfocus: protein appears dark).
 *
 * Envelopes, each applied only when its parameters are non-zero:
 *  - spatial coherence (Frank, Optik 38 (1973) 519; Wade, Ultramicroscopy 46
 *    (1992) 145): Es = exp(-(pi a / lambda)^2 (Cs lambda^3 k^3 - df lambda k)^2),
 *    a = Ain / 1000 (radians);
 *  - temporal coherence (Wade 1992; Reimer & Kohl, Transmission Electron
 *    Microscopy, ch. 6): Et = exp(-(pi lambda delta k^2)^2 / (16 ln 2)),
 *    focus spread delta = Cc dE / U (FWHM), U the voltage in volts;
 *  - detector MTF, by MTFMode (B = BofMTF, B2 = BofMTF2, lengths in A):
 *      SingleExp        exp(-B k)
 *      SingleLorentzian 1 / (1 + (B k)^2)
 *      Both             exp(-B k) / (1 + (B2 k)^2)
 *      Linear           max(0, 1 - B k)
 *      BothSum          (1 - w) exp(-B k) + w / (1 + (B2 k)^2),
 *                       w = WeightOfSecondTermForMTF
 *      Polynomial       1 + B k + BofMTFd2 k^2 + ... + BofMTFd6 k^6,
 *                       clipped to [0, 1]
 *    applied when any of BofMTF, BofMTF2 (or, for Polynomial, BofMTFd2 to
 *    BofMTFd6) is non-zero; another MTFMode then ends the process with
 *    "Not supported MTFMode : %d in ctfFunction\n";
 *  - molecular envelope: when flagMolecEnvTable is 1 or 2 and the table has
 *    rows, the Envelope column interpolated linearly in R (rows in ascending
 *    R; beyond the first and last rows their values hold). The single
 *    value MolecEnv and the table's mode are not used.
 * Fields not named here (noise, intensities, magnification, vibration,
 * elastic and inelastic terms, aliasing) are carried for callers and are
 * not used by the evaluator.
 *
 * ctfFunction2D uses the astigmatic defocus along the direction of (X, Y)
 * when flagAstigmatism is non-zero: defocus2D[0] along the axis at
 * defocus0axis, defocus2D[1] perpendicular to it,
 *   df(theta) = d0 cos^2(theta - axis) + d1 sin^2(theta - axis).
 * With flagAstigmatism 0 it uses `defocus` and equals ctfFunction at
 * R = sqrt(X^2 + Y^2).
 *
 * Modes of the evaluator (the argument; the record's own `mode` is not used):
 *   0  the full transfer: CTF x envelopes
 *   1  the transfer alone, without envelopes, in [-1, 1]
 *   2  the product of the envelopes alone, in [0, 1]
 * Other modes end the process with "Not supported mode : %ld in ctfFunction\n"
 * (or "... in ctfFunction2D\n"); kV <= 0 ends it with
 * "Not supported kV : %g in ctfFunction\n" (or ctfFunction2D).
 *
 * ---------------------------------------------------------------------------
 * Correction weights (ctfWeightForCorrection / ctfWeightForCorrection2D)
 * ---------------------------------------------------------------------------
 * The weight by which a Fourier coefficient is multiplied, from the CTF
 * value ctf at its frequency (evaluator mode 0), NS = WhiteNoise and
 * a = WhiteNoiseRaising; ctfWeightForCorrectionUsage lists the modes. The
 * 1-D form accepts modes 0 to 7, the 2-D form 0 to 9; other modes end the
 * process before the CTF is evaluated with
 *   "Not supported mode : %ld in ctfWeightForCorrection\n" (or ...2D).
 */
#ifndef ZEM_CTF_INFO_H
#define ZEM_CTF_INFO_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Form of the detector's modulation transfer function (32-bit). */
typedef enum ctfInfoMTFMode {
  ctfInfoMTFModeSingleExp = 0,
  ctfInfoMTFModeSingleLorentzian = 1,
  ctfInfoMTFModeBoth = 2,
  ctfInfoMTFModeLinear = 3,
  ctfInfoMTFModeBothSum = 4,
  ctfInfoMTFModePolynomial = 5
} ctfInfoMTFMode;

/* A molecular-envelope table: nR rows of (R, Envelope). */
typedef struct molecularEnvelope {
  char* filename;  /* envelope file (flagMolecEnvTable 1); owned by the record */
  int nR;          /* number of rows */
  float* R;        /* spatial frequency of each row (1/A) */
  float* Envelope; /* envelope value of each row */
  int mode;        /* mode of the table */
} molecularEnvelope;

/* The CTF parameters; field order is fixed. `long` fields are machine words. */
typedef struct ctfInfo {
  float kV;
  float defocus;
  float Cc;
  float dE;
  float Cs;
  float Ain;
  long flagWin;
  float CutLow;
  float CutHigh;
  float I0;
  float Isignal;
  float ratioOfAmpToPhase;
  float Inoise;
  long flagWhiteNoise;
  float WhiteNoise;
  long flagWhiteNoiseRaising;
  float WhiteNoiseRaising;
  float Inoise2;
  long flagWhiteNoise2;
  float WhiteNoise2;
  int flagAstigmatism;
  float defocus2D[2];
  float defocus0axis;
  long mode;
  long flagMagnification;
  float Magnification;
  ctfInfoMTFMode MTFMode;
  float BofMTF;
  float BofMTF2;
  float WeightOfSecondTermForMTF;
  float BofMTFd2;
  float BofMTFd3;
  float BofMTFd4;
  float BofMTFd5;
  float BofMTFd6;
  float MolecEnv;
  long flagMolecEnvTable;
  molecularEnvelope MolecEnvTable;
  float flagElastic;
  float Elastic;
  float ElasticShift;
  float ElasticWidth;
  float ElasticRing;
  float ElasticRingPosition;
  float ElasticRingWidth;
  long flagVibration;
  long VibrationMode;
  float BofVibration;
  long flagAliasing;
  float NyquistFrequency;
  long flagSampling;
  long flagWithInElastic;
  float InElasticGaussian;
  long flagWithInElasticTable;
  molecularEnvelope InElasticEnvTable;
  long flagInElastic;
  float InElastic;
  float InElasticShift;
  float InElasticWidth;
  float InElasticRing;
  float InElasticRingPosition;
  float InElasticRingWidth;
} ctfInfo;

/* The largest "MET-nR" that ctfInfoRead allocates a table for. */
#define ctfInfoMolecEnvTableMaxRows 65536

/* Row counter of the envelope table being read; reset by "MET-nR" only.
 * One envelope read at a time per process. */
extern long METcounter;

/* Reads the parameter text from `fpt` to its end into `ctf` (defaults set
 * by the caller). `head` may be empty; `mode` is not used. */
void ctfInfoRead(FILE* fpt, ctfInfo* ctf, const char* head, long mode);

/* Writes the 29 parameter lines (with the envelope lines the flag selects)
 * behind `head`. `mode` is not used. */
void ctfInfoWrite(FILE* fpt, const char* head, long mode, ctfInfo ctf);

/* Fills `envelope` (nR, R, Envelope, mode) from an envelope file open for
 * reading; mode 0 closes the stream afterwards, mode 1 leaves it open. */
void lmolecularEnvelopeFileRead(FILE* fpt, molecularEnvelope* envelope, long mode);

/* Relativistic electron wavelength in Angstrom at `kV` kilovolts. */
double ctfElectronWavelength(double kV);

/* The CTF at spatial frequency R (1/A), and at (X, Y) with astigmatism. */
float ctfFunction(ctfInfo* ctf, float R, long mode);
float ctfFunction2D(ctfInfo* ctf, float X, float Y, long mode);

/* Correction weights: 1-D modes 0 to 7, 2-D modes 0 to 9. */
float ctfWeightForCorrection(ctfInfo* CTFInfo, float R, long mode);
float ctfWeightForCorrection2D(ctfInfo* CTFInfo, float X, float Y, long mode);
void ctfWeightForCorrectionUsage(FILE* fpt);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_CTF_INFO_H */
