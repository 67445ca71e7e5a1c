/*
 * zem-arith — pixel-wise statistics over a list of images, or convolution
 * of one image with a kernel image, by the library's arithmetic:
 *
 *   -type add   sum of the images
 *   -type mean  mean
 *   -type sd    standard deviation sqrt(<x^2> - <x>^2)
 *   -type se    lmrcImageStdErr: the SD divided by the number of images
 *   -type sn    signal to noise: mean / SD (0 where the SD is 0)
 *   -type t     t map against zero: mean / SE (0 where the SE is 0)
 *   -type conv  the image -i convolved with the kernel image -k
 *
 * For every type but conv, -i names a list file: one image file name per
 * line, '#' lines and empty lines skipped. The images are read one at a
 * time, so the list may be long. For conv, -i names the image itself.
 *
 * Options: -i In, -o Out (essential), -type (default mean), -k Kernel.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageArithmetic.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct arithOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagType;
  char* Type;
  long flagKernel;
  char* Kernel;
  ZEM_TOOL_IMAGE_FIELDS
} arithOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", arithOptions, In, "NULL", 1, "ListFile (conv: ImageFile)", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", arithOptions, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_VALUE("type", "-type", arithOptions, Type, "mean", 0, "add|mean|sd|se|sn|t|conv", ZemOptionText, "add|mean|sd|se|sn|t|conv", NULL),
    ZEM_TOOL_VALUE("k", "-k[ernel]", arithOptions, Kernel, "NULL", 0, "KernelImageFile (conv)", ZemOptionFile, NULL, "type=conv"),
    ZEM_TOOL_KIND_OPTION(arithOptions),
    ZEM_TOOL_FORMAT_OPTION(arithOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-type add|mean|sd|se|sn|t over the images named in the list file -i\n");
  fprintf(stderr, "  (one name per line); -type conv: the image -i convolved with -k.\n");
  fprintf(stderr, "se is the SD divided by the number of images; t is mean / se.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "sum, mean, SD, SE, S/N or t map over a list of images; convolution with a kernel");

typedef enum { typeAdd, typeMean, typeSD, typeSE, typeSN, typeT, typeConv } arithType;

static arithType typeParse(const char* text) {
  static const char* const names[] = {"add", "mean", "sd", "se", "sn", "t", "conv"};
  size_t i;
  if (text == NULL) return typeMean;
  for (i = 0; i < sizeof names / sizeof names[0]; i++) {
    if (strcmp(text, names[i]) == 0) return (arithType)i;
  }
  return typeMean; /* the option table admits nothing else */
}

static void convolve(const arithOptions* options, mrcImage* out) {
  mrcImage in, kernel;
  const char* inputs[2];
  if (options->Kernel == NULL) zemToolFail("-type conv needs a kernel image (-k)");
  inputs[0] = options->In;
  inputs[1] = options->Kernel;
  zemToolOutputNotInput(options->Out, inputs, 2);
  zemToolImageRead(&in, options->In);
  zemToolImageRead(&kernel, options->Kernel);
  if (!IsImage(&in, "in zem-arith", 0) || !IsImage(&kernel, "in zem-arith", 0)) {
    zemToolFail("convolution needs real images: %s, %s", options->In, options->Kernel);
  }
  lmrcImageConvolution(out, &in, &kernel);
  zemToolImageRelease(&in);
  zemToolImageRelease(&kernel);
}

static void statistics(const arithOptions* options, arithType type, mrcImage* out) {
  mrcImage sum, sum2, image, sd, se;
  long n = 0, n2 = 0, count = 0, i;
  char** names = zemToolListRead(options->In, &count);
  const mrcImageParaTypeIntegerCoord* size = NULL;

  zemToolOutputNotInput(options->Out, (const char* const*)names, count);
  memset(&sum, 0, sizeof sum);
  memset(&sum2, 0, sizeof sum2);
  for (i = 0; i < count; i++) {
    zemToolImageRead(&image, names[i]);
    if (!IsImage(&image, "in zem-arith", 0)) zemToolFail("%s is not a real image", names[i]);
    if (size != NULL && (image.Header.Cont.N.x != size->x || image.Header.Cont.N.y != size->y ||
                         image.Header.Cont.N.z != size->z)) {
      zemToolFail("%s differs in size from %s", names[i], names[0]);
    }
    lmrcImageAdd(&sum, &image, &n);
    if (type != typeAdd && type != typeMean) lmrcSQRImageAdd(&sum2, &image, &n2);
    size = &sum.Header.Cont.N;
    zemToolImageRelease(&image);
    zemToolProgress("images", i + 1, count);
  }
  zemToolProgressEnd();
  zemToolListFree(names, count);

  if (type == typeAdd) {
    *out = sum;
    return;
  }
  lmrcImageDevidedByReal(&sum, (double)n);
  if (type == typeMean) {
    *out = sum;
    return;
  }
  lmrcImageDevidedByReal(&sum2, (double)n2);
  switch (type) {
    case typeSD:
      lmrcImageStdDev(out, &sum, &sum2);
      break;
    case typeSE:
      lmrcImageStdErr(out, &sum, &sum2, n);
      break;
    case typeSN:
      lmrcImageStdDev(&sd, &sum, &sum2);
      lmrcImageSN(out, &sum, &sd);
      zemToolImageRelease(&sd);
      break;
    default:
      lmrcImageStdErr(&se, &sum, &sum2, n);
      lmrcImagetMapForZero(out, &sum, &se);
      zemToolImageRelease(&se);
      break;
  }
  zemToolImageRelease(&sum);
  zemToolImageRelease(&sum2);
}

int main(int argc, char* argv[]) {
  arithOptions options;
  mrcImage out;
  arithType type;

  zemToolOptions(&kProgram, &options, argc, argv);
  type = typeParse(options.Type);
  memset(&out, 0, sizeof out);
  if (type == typeConv) {
    convolve(&options, &out);
  } else {
    statistics(&options, type, &out);
  }
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  free(options.In);
  free(options.Out);
  free(options.Type);
  free(options.Kernel);
  return 0;
}
