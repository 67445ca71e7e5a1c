/*
 * zem.h — everything of the Zem library in one include.
 */
#ifndef ZEM_H
#define ZEM_H

#include "zemUtil.h"
#include "mrcImage.h"
#include "lmrcImageArithmetic.h"
#include "zemVector.h"
#include "matrix3D.h"
#include "lmrcImageRotation.h"
#include "lmrcImageBilateralFilter.h"
#include "ctfInfo.h"
#include "contour.h"
#include "largeIP.h"

#endif /* ZEM_H */
