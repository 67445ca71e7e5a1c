/*
 * zem-montage — lays the 2-D images named in a list file side by side in
 * one image (lmrcImageMontageCreate), -nx tiles per row, rows stacked
 * upwards (row 0 at y = 0). The tile size is the largest width and height
 * among the images (or -width / -height); each image is centred in its tile
 * and the rest of the tile is padded with -pad, or, without -pad, with the
 * image's own mean. Places without an image keep the padding value.
 *
 * Options: -i In (list file, one image per line), -o Out (essential), -nx,
 * -ny (default: enough rows), -pad, -width, -height.
 */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageMontage.h"
#include "mrcImage.h"
#include "zemTool.h"
#include "zemUtil.h"

typedef struct montageOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagNX;
  long NX;
  long flagNY;
  long NY;
  long flagPad;
  double Pad;
  long flagWidth;
  long Width;
  long flagHeight;
  long Height;
  ZEM_TOOL_IMAGE_FIELDS
} montageOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", montageOptions, In, "NULL", 1, "ListFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", montageOptions, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_VALUE("nx", "-nx", montageOptions, NX, "sqrt(n)", 0, "TilesPerRow", ZemOptionInteger, "[1,10000]", NULL),
    ZEM_TOOL_VALUE("ny", "-ny", montageOptions, NY, "enough", 0, "Rows", ZemOptionInteger, "[1,10000]", NULL),
    ZEM_TOOL_OPTION("pad", "-pad", montageOptions, Pad, "mean", 0, "PaddingValue", ZemOptionReal),
    ZEM_TOOL_VALUE("width", "-width", montageOptions, Width, "largest", 0, "TileWidth", ZemOptionInteger, "[1,100000]", NULL),
    ZEM_TOOL_VALUE("height", "-height", montageOptions, Height, "largest", 0, "TileHeight", ZemOptionInteger, "[1,100000]", NULL),
    ZEM_TOOL_KIND_OPTION(montageOptions),
    ZEM_TOOL_FORMAT_OPTION(montageOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "The list file names one 2-D image per line; tile i goes to column\n");
  fprintf(stderr, "i mod nx of row i div nx, row 0 at the bottom.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "montage of the images of a list, row by row, each padded to one tile size");

int main(int argc, char* argv[]) {
  montageOptions options;
  lmrcImageMontageInfo info;
  mrcImage* images;
  mrcImage out;
  char** names;
  long count = 0, i, width = 0, height = 0;

  zemToolOptions(&kProgram, &options, argc, argv);
  names = zemToolListRead(options.In, &count);
  zemToolOutputNotInput(options.Out, (const char* const*)names, count);
  images = (mrcImage*)memoryAllocate((size_t)count * sizeof *images, "in zem-montage");
  for (i = 0; i < count; i++) {
    zemToolImageRead(&images[i], names[i]);
    if (images[i].Header.Cont.N.z != 1 || !IsImage(&images[i], "in zem-montage", 0)) {
      zemToolFail("%s is not a 2-D real image", names[i]);
    }
    if (images[i].Header.Cont.N.x > width) width = images[i].Header.Cont.N.x;
    if (images[i].Header.Cont.N.y > height) height = images[i].Header.Cont.N.y;
    zemToolProgress("images", i + 1, count);
  }
  zemToolProgressEnd();

  memset(&info, 0, sizeof info);
  info.PadMode = options.flagPad ? lmrcImagePadModeByValue : lmrcImagePadModeAverage;
  info.PadInfo.Value = (float)options.Pad;
  info.PadInfo.Width = (int)(options.flagWidth ? options.Width : width);
  info.PadInfo.Height = (int)(options.flagHeight ? options.Height : height);
  info.nx = (int)(options.flagNX ? options.NX : (long)ceil(sqrt((double)count)));
  info.ny = (int)(options.flagNY ? options.NY : (count + info.nx - 1) / info.nx);
  memset(&out, 0, sizeof out);
  lmrcImageMontageCreate(&out, images, (int)count, info, 0);
  zemToolImageWrite(&out, options.Out);

  zemToolImageRelease(&out);
  for (i = 0; i < count; i++) zemToolImageRelease(&images[i]);
  free(images);
  zemToolListFree(names, count);
  free(options.In);
  free(options.Out);
  return 0;
}
