/*
 * zem-stack — gathers the 2-D images named in a list file into one stack
 * (lmrcImageFileListAndEulerAngleDataRead): plane z holds image z as float,
 * centred in the largest width and height, and tailer z carries the
 * Euler-angle convention and the three angles (degrees in the file, radians
 * in the tailer) of line z of the angle file:
 *     p001 YOYS 10 20 30        (a word, the convention, three angles)
 * Every listed image is checked before the stack is made.
 *
 * Options: -i In (list file), -a Angles (angle file), -o Out (essential).
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImageFileListAndEulerAngleDataRead.h"
#include "mrcImage.h"
#include "zemTool.h"

typedef struct stackOptions {
  long flagIn;
  char* In;
  long flagAngles;
  char* Angles;
  long flagOut;
  char* Out;
  ZEM_TOOL_IMAGE_FIELDS
} stackOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", stackOptions, In, "NULL", 1, "ListFile", ZemOptionFile),
    ZEM_TOOL_OPTION("a", "-a[ngles]", stackOptions, Angles, "NULL", 1, "AngleFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", stackOptions, Out, "NULL", 1, "OutputStack", ZemOptionFile),
    ZEM_TOOL_KIND_OPTION(stackOptions),
    ZEM_TOOL_FORMAT_OPTION(stackOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Angle file: one line per image, e.g. \"p001 YOYS 10 20 30\" (degrees).\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "images of a list and an angle file into one stack with an Euler-angle tailer per image");

int main(int argc, char* argv[]) {
  stackOptions options;
  mrcImage stack;
  char** names;
  long count = 0;
  const char* inputs[2];
  FILE* angles;

  zemToolOptions(&kProgram, &options, argc, argv);
  names = zemToolListRead(options.In, &count);
  if (count > 1000000) zemToolFail("list file %s names too many images", options.In);
  inputs[0] = options.In;
  inputs[1] = options.Angles;
  zemToolOutputNotInput(options.Out, inputs, 2);
  zemToolOutputNotInput(options.Out, (const char* const*)names, count);
  zemToolImagesOwn(names, count);
  angles = fopen(options.Angles, "r");
  if (angles == NULL) zemToolFail("cannot open angle file %s", options.Angles);
  memset(&stack, 0, sizeof stack);
  lmrcImageFileListAndEulerAngleDataRead(&stack, names, (int)count, angles, 0);
  fclose(angles);
  zemToolImageWrite(&stack, options.Out);
  zemToolImageRelease(&stack);
  zemToolListFree(names, count);
  free(options.In);
  free(options.Angles);
  free(options.Out);
  return 0;
}
