/*
 * zem-png — a section of an image, or a gallery of sections, as an 8-bit
 * grey PNG (libpng). -z k takes section k; -z k:l the sections k to l as a
 * gallery of -columns tiles per row; -z all every section. The grey scale
 * is shared by all tiles:
 *   -scale minmax      smallest value black, largest white (default);
 *   -scale percentile  -clip percent clipped at each end (default 1);
 *   -scale sigma       mean -+ -clip standard deviations (default 3).
 * Row 0 of the image is the bottom row of the picture.
 *
 * Thumbnails: -bin N makes each tile pixel the mean of N x N image pixels;
 * -size N picks the smallest bin that keeps a tile's longest side within N.
 * The picture is then made from the binned sections alone, so the memory
 * taken stays near the input's own pixels.
 *
 * Options: -i In, -o Out (essential), -z, -scale, -clip, -columns, -size,
 * -bin.
 */
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mrcImage.h"
#include "zemTool.h"

typedef struct pngOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagSections;
  char* Sections;
  long flagScale;
  char* Scale;
  long flagClip;
  double Clip;
  long flagColumns;
  long Columns;
  long flagSize;
  long Size;
  long flagBin;
  long Bin;
  ZEM_TOOL_IMAGE_FIELDS
} pngOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", pngOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", pngOptions, Out, "NULL", 1, "OutputPNGFile", ZemOptionFile),
    ZEM_TOOL_OPTION("z", "-z", pngOptions, Sections, "0", 0, "k, k:l or all", ZemOptionText),
    ZEM_TOOL_VALUE("scale", "-scale", pngOptions, Scale, "minmax", 0, "GreyScale", ZemOptionText,
                   "minmax|percentile|sigma", NULL),
    ZEM_TOOL_VALUE("clip", "-clip", pngOptions, Clip, "1 or 3", 0, "Percent | Sigmas", ZemOptionReal,
                   "[0,)", NULL),
    ZEM_TOOL_VALUE("columns", "-columns", pngOptions, Columns, "8", 0, "GalleryTilesPerRow",
                   ZemOptionInteger, "[1,10000]", NULL),
    ZEM_TOOL_VALUE("size", "-size", pngOptions, Size, "whole", 0, "LongestTileSide[pixels]",
                   ZemOptionInteger, "[1,65535]", NULL),
    ZEM_TOOL_VALUE("bin", "-bin", pngOptions, Bin, "1", 0, "BlockMeanOfNxN", ZemOptionInteger,
                   "[1,65535]", NULL),
    ZEM_TOOL_KIND_OPTION(pngOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-z 3: section 3; -z 0:7 or -z all: a gallery with one grey scale.\n");
  fprintf(stderr, "-bin 8: each tile pixel the mean of 8 x 8 image pixels (a block cut by\n");
  fprintf(stderr, "the image's edge takes the mean of its pixels); -size 512: the smallest\n");
  fprintf(stderr, "bin that makes a tile at most 512 pixels on its longest side.\n");
}

/* The sections z[0..count-1] of `image` as a float stack of block means of
 * bin x bin pixels (edge blocks averaged over the pixels they hold). */
static void binSections(mrcImage* out, mrcImage* image, const long* z, long count, long bin) {
  const long nx = image->Header.Cont.N.x, ny = image->Header.Cont.N.y;
  const long bx = (nx + bin - 1) / bin, by = (ny + bin - 1) / bin;
  long t, x, y, i, j;
  memset(out, 0, sizeof *out);
  memcpy(out->Header.All, image->Header.All, MRC_HEADER_BYTES);
  out->Header.Cont.N.x = (mrcImageParaTypeInteger)bx;
  out->Header.Cont.N.y = (mrcImageParaTypeInteger)by;
  out->Header.Cont.N.z = (mrcImageParaTypeInteger)count;
  out->Header.Cont.Mode = mrcFloatImage;
  mrcInit(out, NULL);
  if (out->Image == NULL) zemToolFail("cannot make a %ld x %ld thumbnail", bx, by);
  for (t = 0; t < count; t++) {
    for (y = 0; y < by; y++) {
      for (x = 0; x < bx; x++) {
        double sum = 0;
        long n = 0;
        for (j = y * bin; j < (y + 1) * bin && j < ny; j++) {
          for (i = x * bin; i < (x + 1) * bin && i < nx; i++, n++) {
            sum += mrcPixelDataGet(image, (float)i, (float)j, (float)z[t], NULL, mrcPixelRePart,
                                   mrcPixelHowNearest);
          }
        }
        mrcPixelDataSet(out, (float)x, (float)y, (float)t, sum / (double)n, mrcPixelRePart);
      }
      if (by >= 64 && (y + 1) % 16 == 0) zemToolProgress("binning rows", t * by + y + 1, count * by);
    }
  }
  zemToolProgressEnd();
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "a section, or a gallery of sections, as an 8-bit PNG picture; thumbnails by binning");

int main(int argc, char* argv[]) {
  pngOptions options;
  mrcImage image;
  zemPngScale scale;
  long first, last, count, i, *z;
  double clip;

  zemToolOptions(&kProgram, &options, argc, argv);
  if (options.flagSize && options.flagBin) zemToolRefuse("give -size or -bin, not both");
  scale = zemPngScaleParse(options.Scale);
  clip = options.flagClip ? options.Clip : (scale == zemPngScaleSigma ? 3.0 : 1.0);
  if (scale == zemPngScalePercentile && clip >= 50) {
    zemToolRefuse("-clip must be below 50 (percent) for -scale percentile, not %g", clip);
  }
  if (scale == zemPngScaleMinMax && options.flagClip) zemToolRefuse("-clip does not apply to -scale minmax");
  zemToolSectionRange(options.Sections, LONG_MAX, options.In, &first, &last); /* the form */
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolImageRead(&image, options.In);
  zemToolSectionRange(options.Sections, image.Header.Cont.N.z, options.In, &first, &last);
  count = last - first + 1;
  z = (long*)malloc((size_t)count * sizeof *z);
  if (z == NULL) zemToolFail("out of memory");
  for (i = 0; i < count; i++) z[i] = first + i;
  if (options.flagSize) {
    const long longest = image.Header.Cont.N.x > image.Header.Cont.N.y ? image.Header.Cont.N.x
                                                                       : image.Header.Cont.N.y;
    options.Bin = (longest + options.Size - 1) / options.Size;
  }
  if (options.Bin > 1) {
    mrcImage thumbnails;
    binSections(&thumbnails, &image, z, count, options.Bin);
    /* The whole image is no longer needed: the picture's buffers come from
     * the thumbnails alone. */
    zemToolImageRelease(&image);
    for (i = 0; i < count; i++) z[i] = i;
    zemPngWriteSections(options.Out, &thumbnails, z, count, options.Columns, scale, clip);
    zemToolImageRelease(&thumbnails);
  } else {
    zemPngWriteSections(options.Out, &image, z, count, options.Columns, scale, clip);
  }
  free(z);
  if (image.Image != NULL) zemToolImageRelease(&image);
  free(options.In);
  free(options.Out);
  free(options.Sections);
  free(options.Scale);
  return 0;
}
