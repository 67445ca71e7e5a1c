// mrcImageOperationsInto.h — operations that write into an output record
// made beforehand, never installed. Each does what its public entry point
// does after making the output (the output must hold the header the entry
// point would give it: zem::createImageFrom of the same input, N and mode as
// documented), and allocates nothing, so a caller may run it inside a
// parallel region with outputs made before the region starts (a failed
// allocation must never arise inside one: the fatal hook cannot leave it).
//
//   zem::rotation2DPeriodicInto(dst, src, angle, how)
//       lmrcImageRotation2DPeriodicBoundary; dst made from src.
//   zem::rotation2DPeriodicColumnSums(src, angle, how, sums)
//       the column sums zem::xProjectionInto takes of the image
//       lmrcImageRotation2DPeriodicBoundary makes of src, bit for bit, into
//       sums[0 .. N.x - 1], without making the image. Only where
//       zem::rotation2DPeriodicColumnSumsApply(src, how) is true (a single
//       plane of a one-band real mode, linear, cubic or six-point reads);
//       elsewhere it returns false and leaves sums alone.
//   zem::xProjectionInto(proj, img)
//       lmrcImageXProjection; proj made from img with N (N.x, 1, 1) and
//       mode 2. img must be in a one-band real mode (checked by the caller).
#ifndef ZEM_MRC_IMAGE_OPERATIONS_INTO_H
#define ZEM_MRC_IMAGE_OPERATIONS_INTO_H

#include "mrcImage.h"

namespace zem {

void rotation2DPeriodicInto(mrcImage* dst, mrcImage* src, double angle, mrcPixelDataHowToGet how);
bool rotation2DPeriodicColumnSumsApply(const mrcImage* src, mrcPixelDataHowToGet how);
bool rotation2DPeriodicColumnSums(const mrcImage* src, double angle, mrcPixelDataHowToGet how,
                                  double* sums);
void xProjectionInto(mrcImage* proj, mrcImage* img);

}  // namespace zem

#endif
