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
 * Options: -i In, -o Out (essential), -z, -scale, -clip, -columns.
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
} pngOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", pngOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", pngOptions, Out, "NULL", 1, "OutputPNGFile", ZemOptionFile),
    ZEM_TOOL_OPTION("z", "-z", pngOptions, Sections, "0", 0, "k, k:l or all", ZemOptionText),
    ZEM_TOOL_VALUE("scale", "-scale", pngOptions, Scale, "minmax", 0, "minmax|percentile|sigma", ZemOptionText, "minmax|percentile|sigma", NULL),
    ZEM_TOOL_VALUE("clip", "-clip", pngOptions, Clip, "1 or 3", 0, "Percent | Sigmas", ZemOptionReal, "[0,)", NULL),
    ZEM_TOOL_VALUE("columns", "-columns", pngOptions, Columns, "8", 0, "GalleryTilesPerRow", ZemOptionInteger, "[1,10000]", NULL),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-z 3: section 3; -z 0:7 or -z all: a gallery with one grey scale.\n");
}

static const ZemProgramSpec kProgram = {kOptions, sizeof kOptions / sizeof kOptions[0],
                                        additionalUsage};

int main(int argc, char* argv[]) {
  pngOptions options;
  mrcImage image;
  zemPngScale scale;
  long first, last, count, i, *z;
  double clip;

  zemToolOptions(&kProgram, &options, argc, argv);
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
  zemPngWriteSections(options.Out, &image, z, count, options.Columns, scale, clip);
  free(z);
  zemToolImageRelease(&image);
  free(options.In);
  free(options.Out);
  free(options.Sections);
  free(options.Scale);
  return 0;
}
