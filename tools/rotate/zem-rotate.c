/*
 * zem-rotate — rotation about the image centre ((N - 1) / 2 on each axis),
 * by backward resampling with the chosen interpolation:
 *
 *   -angle a            2-D: every section turned by a degrees,
 *                       counter-clockwise with x right and y up
 *                       (lmrcImageRotation2D: pixels whose source lies
 *                       outside the image are 0; with -periodic
 *                       lmrcImageRotation2DPeriodicBoundary reads them
 *                       periodically);
 *   -euler CODE a b c   3-D: the map turned by the rotation of the Euler
 *                       code (e.g. ZOYR, the z-y'-z'' convention) and the
 *                       angles a, b, c in degrees
 *                       (lmrcImageRotation3DFollowingEulerAngle). Voxels
 *                       whose source lies outside the ellipsoid inscribed
 *                       in the box take the background (0, or the header
 *                       mean with -bg mean); -noclip reads every source.
 *
 * -interp nearest|linear|cubic|polysig (default linear).
 *
 * Options: -i In, -o Out (essential), -angle or -euler, -interp, -periodic,
 * -noclip, -bg.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageRotation.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct rotateOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagAngle;
  double Angle;
  long flagEuler;
  ZemEulerValue Euler;
  long flagInterp;
  char* Interp;
  long flagPeriodic;
  long flagNoClip;
  long flagBackground;
  char* Background;
  ZEM_TOOL_IMAGE_FIELDS
} rotateOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", rotateOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", rotateOptions, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("angle", "-angle", rotateOptions, Angle, "0", 0, "2-D angle[degrees]", ZemOptionReal),
    ZEM_TOOL_EULER("euler", "-euler", rotateOptions, Euler, "CODE a b c",
                   "3-D Euler code, angles[degrees]", ZEM_TOOL_EULER_CODES),
    ZEM_TOOL_VALUE("interp", "-interp", rotateOptions, Interp, "linear", 0, "Interpolation",
                   ZemOptionText, "nearest|linear|cubic|polysig", NULL),
    ZEM_TOOL_SWITCH_WITH("periodic", "-periodic", rotateOptions, Periodic,
                         "2-D: read outside periodically", "angle"),
    ZEM_TOOL_SWITCH_WITH("noclip", "-noclip", rotateOptions, NoClip, "3-D: no ellipsoid clipping",
                         "euler"),
    ZEM_TOOL_VALUE("bg", "-bg", rotateOptions, Background, "0", 0, "3-D background", ZemOptionText,
                   "0|mean", "euler"),
    ZEM_TOOL_KIND_OPTION(rotateOptions),
    ZEM_TOOL_FORMAT_OPTION(rotateOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-angle 30: each section turned 30 degrees counter-clockwise.\n");
  fprintf(stderr, "-euler ZOYR 30 60 0: the map turned by z-y'-z'' Euler angles (degrees).\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "2-D rotation of an image (each section of a stack); 3-D rotation of a map by Euler angles");

static const double kRadian = 3.141592653589793 / 180.0;

static mrcPixelDataHowToGet interpParse(const char* text) {
  if (text == NULL || strcmp(text, "linear") == 0) return mrcPixelHowLinear;
  if (strcmp(text, "nearest") == 0) return mrcPixelHowNearest;
  if (strcmp(text, "cubic") == 0) return mrcPixelHowCubicConv;
  if (strcmp(text, "polysig") == 0) return mrcPixelHowPolySig;
  return mrcPixelHowLinear; /* the option table admits nothing else */
}

/* Each section of `in` turned by `angle` radians into the same plane of `out`. */
static void rotateSections(mrcImage* out, mrcImage* in, double angle, mrcPixelDataHowToGet how,
                           int periodic) {
  const long nz = in->Header.Cont.N.z;
  long z;
  memset(out, 0, sizeof *out);
  memcpy(out->Header.All, in->Header.All, MRC_HEADER_BYTES);
  mrcInit(out, NULL);
  if (out->Image == NULL) zemToolFail("cannot make the rotated image");
  for (z = 0; z < nz; z++) {
    mrcImage section, turned;
    memset(&turned, 0, sizeof turned);
    memset(&section, 0, sizeof section);
    mrcImageSectionGet(&section, in, (float)z, 0);
    if (periodic) {
      lmrcImageRotation2DPeriodicBoundary(&turned, &section, angle, how);
    } else {
      lmrcImageRotation2D(&turned, &section, angle, how);
    }
    mrcImageSectionSet(out, &turned, (float)z, 0);
    zemToolImageRelease(&turned);
    zemToolImageRelease(&section);
    zemToolProgress("sections", z + 1, nz);
  }
  zemToolProgressEnd();
  if (in->numTailer > 0) mrcTailerCopy(out, in, 0);
}

int main(int argc, char* argv[]) {
  rotateOptions options;
  mrcImage in, out;
  mrcPixelDataHowToGet how;
  double euler[3] = {0, 0, 0};
  int mode2 = 0, k;

  zemToolOptions(&kProgram, &options, argc, argv);
  how = interpParse(options.Interp);
  if (options.flagEuler && options.flagAngle) zemToolRefuse("give -angle or -euler, not both");
  if (!options.flagEuler && !options.flagAngle) zemToolRefuse("give -angle (2-D) or -euler (3-D)");
  if (options.flagEuler) {
    /* The engine has checked the code and that the angles are numbers. */
    for (k = 0; k < 3; k++) euler[k] = zemToolParseReal(options.Euler.angle[k], "Euler angle") * kRadian;
    mode2 = (options.flagNoClip ? 0x10 : 0x00) |
            (options.Background != NULL && strcmp(options.Background, "mean") == 0 ? 1 : 0);
  }
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolImageRead(&in, options.In);
  if (!IsImage(&in, "in zem-rotate", 0)) zemToolFail("%s is not a real-space image", options.In);
  if (options.flagEuler) {
    memset(&out, 0, sizeof out);
    if ((double)in.Header.Cont.N.x * in.Header.Cont.N.y * in.Header.Cont.N.z >= 4194304.0) {
      zemToolStep("rotating the map");
    }
    lmrcImageRotation3DFollowingEulerAngle(&out, &in, options.Euler.code, (float)euler[0],
                                           (float)euler[1], (float)euler[2], how, mode2);
    zemToolProgressEnd();
  } else {
    rotateSections(&out, &in, options.Angle * kRadian, how, (int)options.flagPeriodic);
  }
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  zemToolImageRelease(&in);
  free(options.In);
  free(options.Out);
  free(options.Interp);
  free(options.Background);
  free(options.Euler.code);
  for (k = 0; k < 3; k++) free(options.Euler.angle[k]);
  return 0;
}
