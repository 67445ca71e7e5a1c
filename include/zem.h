/*
 * zem.h — everything of the Zem library in one include.
 */
#ifndef ZEM_H
#define ZEM_H

#include "zemUtil.h"
#include "mrcImage.h"
#include "lmrcImageArithmetic.h"
#include "mrcFileMRC2014.h"
#include "lmrcImagesStatDataGet.h"
#include "betai.h"
#include "lmrcImagesTTest.h"
#include "lmrcImagesFTest.h"
#include "lmrcImagesVarianceMap.h"
#include "lmrcImagePad.h"
#include "lmrcImageEdgeAverage.h"
#include "lmrcImageMontage.h"
#include "lmrcImageSplit.h"
#include "lmrcImageFileListAndEulerAngleDataRead.h"
#include "lFETsmallMapSetCreate_forSimultaneousMinimization.h"
#include "lmrcImageXProjection.h"
#include "lmrcImageDeterminationOfThresholdForBinarizationByOhtsuMethod.h"
#include "lmrcImageOneLineDerivationCalculation.h"
#include "lmrcImageSinogram.h"
#include "lmrcImageSinogramCorrelationAdditionalWeight.h"
#include "lLcalculation.h"
#include "zemVector.h"
#include "matrix3D.h"
#include "lmrcImageRotation.h"
#include "lmrcImageBilateralFilter.h"
#include "ctfInfo.h"
#include "ctfEstimate.h"
#include "lmrcImageFFT.h"
#include "lmrcImageCTFObservation.h"
#include "lmrcImageFourierPowerSpectrum.h"
#include "lmrcImageResample.h"
#include "lmrcImageFilter.h"
#include "lmrcImageFSC.h"
#include "lmrcImagesStack.h"
#include "contour.h"
#include "largeIP.h"

#endif /* ZEM_H */
