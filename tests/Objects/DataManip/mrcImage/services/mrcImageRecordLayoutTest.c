/* Compiles the image record header as C: the layout checks in mrcImage.h
 * then hold for C as well as for C++. The functions let the C++ tests
 * compare what C sees. */
#include <stddef.h>

#include "mrcImage.h"

size_t zemTestCHeaderSize(void) { return sizeof(mrcImageHeader); }
size_t zemTestCTailerSize(void) { return sizeof(mrcImageTailer); }
size_t zemTestCLabelOffset(void) { return offsetof(_mrcImageHeader, Label); }
size_t zemTestCMapOffset(void) { return offsetof(_mrcImageHeaderCCP4, MAP); }
size_t zemTestCMirrorOffset(void) { return offsetof(_mrcImageTailer, Mirror); }
