/*
 * zem-resample — new sampling for an image, a stack or a map; exactly one of
 *
 *   -box n          Fourier cropping or padding to a box of n pixels on x
 *                   and y (and z for a map): a new pixel size, the same
 *                   field of view (lmrcImageFourierResize);
 *   -angpix A       the same, to the box that gives pixels of about A Å:
 *                   N × Length / A rounded, made even
 *                   (lmrcImageResizeBoxForPixelSize; the pixel size written
 *                   is the exact one of that box);
 *   -bin f          means of f × f (× f for a map) blocks (lmrcImageBin);
 *   -window n       a box of n pixels on x and y (and z for a map) about
 *                   the centre N / 2, or about -cx, -cy, -cz, padded with
 *                   -fill (lmrcImageWindow).
 *
 * -sphere: when the box grows, keep only the frequencies within the sphere
 * of the old box (no corners), as RELION's --rescale_angpix does.
 *
 * -stack treats an image of several sections as a stack of 2-D images
 * (particles, frames): each section is worked alone and the section count
 * stays. Without it several sections form a 3-D map.
 *
 * Options: -i In, -o Out (essential), -box, -angpix, -bin, -window,
 * -cx, -cy, -cz, -fill (with -window), -stack, -sphere (with -box or
 * -angpix), -kind, -f.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageResample.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct resampleOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagBox;
  long Box;
  long flagAngpix;
  double Angpix;
  long flagBin;
  long Bin;
  long flagWindow;
  long Window;
  long flagCx;
  long Cx;
  long flagCy;
  long Cy;
  long flagCz;
  long Cz;
  long flagFill;
  double Fill;
  long flagStack;
  long flagSphere;
  ZEM_TOOL_IMAGE_FIELDS
} resampleOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", resampleOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", resampleOptions, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_VALUE("box", "-box", resampleOptions, Box, "0", 0, "Fourier resize to n pixels",
                   ZemOptionInteger, "[1,65536]", NULL),
    ZEM_TOOL_VALUE("angpix", "-angpix", resampleOptions, Angpix, "0", 0, "Fourier resize to pixels of A",
                   ZemOptionReal, "(0,)", NULL),
    ZEM_TOOL_VALUE("bin", "-bin", resampleOptions, Bin, "1", 0, "means of f x f blocks", ZemOptionInteger,
                   "[1,65536]", NULL),
    ZEM_TOOL_VALUE("window", "-window", resampleOptions, Window, "0", 0, "cut or pad to n pixels",
                   ZemOptionInteger, "[1,65536]", NULL),
    ZEM_TOOL_VALUE("cx", "-cx", resampleOptions, Cx, "N/2", 0, "window centre x[pixel]", ZemOptionInteger,
                   NULL, "window"),
    ZEM_TOOL_VALUE("cy", "-cy", resampleOptions, Cy, "N/2", 0, "window centre y[pixel]", ZemOptionInteger,
                   NULL, "window"),
    ZEM_TOOL_VALUE("cz", "-cz", resampleOptions, Cz, "N/2", 0, "window centre z[pixel]", ZemOptionInteger,
                   NULL, "window"),
    ZEM_TOOL_VALUE("fill", "-fill", resampleOptions, Fill, "0", 0, "window padding value", ZemOptionReal,
                   NULL, "window"),
    ZEM_TOOL_SWITCH("stack", "-stack", resampleOptions, Stack, "sections are separate 2-D images"),
    ZEM_TOOL_SWITCH("sphere", "-sphere", resampleOptions, Sphere,
                    "-box/-angpix padding keeps the old box's sphere (RELION)"),
    ZEM_TOOL_KIND_OPTION(resampleOptions),
    ZEM_TOOL_FORMAT_OPTION(resampleOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Give one of -box, -angpix, -bin, -window.\n");
  fprintf(stderr, "-angpix 1.5: Fourier resize to pixels of about 1.5 A (even box).\n");
  fprintf(stderr, "-window 64 -cx 100 -cy 80 -fill 0: a 64-pixel box about pixel (100, 80).\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "Fourier resizing to a new box (-box) or pixel size (-angpix), binning (-bin), "
                     "cutting or padding about a centre (-window)");

/* The box the library makes for -angpix, checked like -box. */
static long boxForPixel(long n, double angpix) {
  if (n < 1 || n > 65536) zemToolFail("-angpix %g gives a box of %ld pixels, not 1 to 65536", angpix, n);
  return n;
}

/* A step line for the Fourier work on a large image (over a second). */
static void stepIfLarge(const mrcImage* in, const char* what) {
  if ((double)in->Header.Cont.N.x * in->Header.Cont.N.y * in->Header.Cont.N.z >= 4194304.0) {
    zemToolStep(what);
  }
}

int main(int argc, char* argv[]) {
  resampleOptions options;
  mrcImage in, out;
  long mode, nz, chosen;

  zemToolOptions(&kProgram, &options, argc, argv);
  chosen = (options.flagBox > 0) + (options.flagAngpix > 0) + (options.flagBin > 0) +
           (options.flagWindow > 0);
  if (chosen != 1) zemToolRefuse("give exactly one of -box, -angpix, -bin, -window");
  if (options.flagSphere && !options.flagBox && !options.flagAngpix) {
    zemToolRefuse("-sphere applies only with -box or -angpix");
  }
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolImageRead(&in, options.In);
  if (!IsImage(&in, "in zem-resample", 0)) zemToolFail("%s is not a real-space image", options.In);
  mode = options.flagStack ? lmrcImageResampleSectionWise : 0;
  memset(&out, 0, sizeof out);

  if (options.flagBox || options.flagAngpix) {
    long n = options.Box;
    if (options.flagAngpix) {
      const double length = in.Header.Cont.Length.x > 0 ? in.Header.Cont.Length.x : 1.0;
      n = boxForPixel(lmrcImageResizeBoxForPixelSize(in.Header.Cont.N.x, length, options.Angpix),
                      options.Angpix);
    }
    nz = (options.flagStack || in.Header.Cont.N.z == 1) ? in.Header.Cont.N.z : n;
    stepIfLarge(&in, "resizing");
    lmrcImageFourierResize(&out, &in, n, n, nz, mode | (options.flagSphere ? lmrcImageResampleSphere : 0));
    zemToolProgressEnd();
  } else if (options.flagBin) {
    lmrcImageBin(&out, &in, options.Bin, mode);
  } else {
    long n = options.Window, c[3];
    c[0] = options.flagCx ? options.Cx : in.Header.Cont.N.x / 2;
    c[1] = options.flagCy ? options.Cy : in.Header.Cont.N.y / 2;
    c[2] = options.flagCz ? options.Cz : in.Header.Cont.N.z / 2;
    nz = (options.flagStack || in.Header.Cont.N.z == 1) ? in.Header.Cont.N.z : n;
    if (options.flagStack) c[2] = in.Header.Cont.N.z / 2;
    lmrcImageWindow(&out, &in, n, n, nz, c[0], c[1], c[2], options.Fill, 0);
  }
  if (in.numTailer > 0 && out.Header.Cont.N.z == in.Header.Cont.N.z) mrcTailerCopy(&out, &in, 0);
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  zemToolImageRelease(&in);
  free(options.In);
  free(options.Out);
  return 0;
}
