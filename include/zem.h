/*
 * zem.h — everything of the Zem library in one include.
 */
#ifndef ZEM_H
#define ZEM_H

#include "zemUtil.h"
#include "mrcImage.h"
#include "lmrcImageArithmetic.h"
#include "lmrcImageXProjection.h"
#include "lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod.h"
#include "lmrcImageOneLineDerivationCalculation.h"
#include "lmrcImageSinogram.h"
#include "lmrcImageSinogramCorrelationAdditionalWeight.h"
#include "lLcalculation.h"
#include "zemVector.h"
#include "matrix3D.h"
#include "lmrcImageRotation.h"
#include "ctfInfo.h"
#include "contour.h"
#include "largeIP.h"

#endif /* ZEM_H */
