/*
 * lmrcImageOneLineDerivationCalculation.h — the derivative of a line (a
 * one-row image) along x.
 *
 *   mrcImage d;                                        an empty record
 *   lmrcImageOneLineDerivationCalculation(&d, &line, 1);
 *
 * Row 0 of `line` (y = 0, z = 0) is the line f(0) .. f(n - 1), n = N.x, with
 * pixels Length.x = L apart. Row 0 of `d` holds df/dx in value units per
 * unit of L:
 *   interior   d(x) = (f(x + 1) - f(x - 1)) / (2 L)     central difference
 *   first      d(0) = (f(1) - f(0)) / L                 one-sided
 *   last       d(n - 1) = (f(n - 1) - f(n - 2)) / L     one-sided
 *   n = 1      d(0) = 0
 * computed in double precision and stored as floats. L is taken as the
 * header holds it; a zero pixel length gives infinities or not-a-number by
 * the floating-point rules.
 *
 * `d` gets line's 1024 header bytes with N = (line N.x, 1, 1) and Mode 2
 * (float), and is created with mrcInit (no file name): same length and
 * Length.x as the line. The caller releases it with mrcImageFree. Rows of
 * `line` other than row 0 are not read.
 *
 * Modes: one band per pixel in real space (0, 1, 2, 6, 101, 102); any other
 * mode ends the process (exit status 1) with
 *   "Not supported mode %d in lmrcImageOneLineDerivationCalculation\n"
 * `mode` is not used (callers pass 1, the first derivative, the only one
 * computed). A line without pixels gives zeros.
 */
#ifndef ZEM_LMRC_IMAGE_ONE_LINE_DERIVATION_H
#define ZEM_LMRC_IMAGE_ONE_LINE_DERIVATION_H

#include "mrcImage.h"

#ifdef __cplusplus
extern "C" {
#endif

void lmrcImageOneLineDerivationCalculation(mrcImage* out, mrcImage* line, int mode);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_LMRC_IMAGE_ONE_LINE_DERIVATION_H */
