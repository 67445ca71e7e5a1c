/*
 * zem-section — one section (-z k) or a range of sections (-z k:l, both
 * included) of a map or stack, written as a new image file. Sections count
 * from 0. The result keeps the input's header with N.z the number of
 * sections taken and StartN.z moved by k; the tailer of each section taken
 * (when the input has one per section) goes with it.
 *
 * Options: -i In, -o Out (essential), -z k or k:l (default 0).
 */
#include <limits.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mrcImage.h"
#include "zemTool.h"

typedef struct sectionOptions {
  long flagIn;
  char* In;
  long flagOut;
  char* Out;
  long flagSections;
  char* Sections;
  ZEM_TOOL_IMAGE_FIELDS
} sectionOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", sectionOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", sectionOptions, Out, "NULL", 1, "OutputImageFile", ZemOptionFile),
    ZEM_TOOL_OPTION("z", "-z", sectionOptions, Sections, "0", 0, "k or k:l (from 0)", ZemOptionText),
    ZEM_TOOL_KIND_OPTION(sectionOptions),
    ZEM_TOOL_FORMAT_OPTION(sectionOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-z 3 takes section 3; -z 2:5 takes sections 2 to 5 as a stack.\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "one section, or a range of sections, of a map or stack as a new image file");

int main(int argc, char* argv[]) {
  sectionOptions options;
  mrcImage in, out, section;
  long first, last, count, k;

  zemToolOptions(&kProgram, &options, argc, argv);
  zemToolSectionRange(options.Sections, LONG_MAX, options.In, &first, &last); /* the form */
  zemToolOutputNotInput(options.Out, (const char* const*)&options.In, 1);
  zemToolImageRead(&in, options.In);
  zemToolSectionRange(options.Sections, in.Header.Cont.N.z, options.In, &first, &last);
  count = last - first + 1;

  memset(&out, 0, sizeof out);
  memcpy(out.Header.All, in.Header.All, MRC_HEADER_BYTES);
  out.Header.Cont.N.z = (mrcImageParaTypeInteger)count;
  out.Header.Cont.StartN.z += (mrcImageParaTypeInteger)first;
  mrcInit(&out, NULL);
  if (out.Image == NULL) zemToolFail("cannot make the sections of %s", options.In);
  for (k = first; k <= last; k++) {
    mrcImageSectionGet(&section, &in, (float)k, 1);
    mrcImageSectionSet(&out, &section, (float)(k - first), 0);
    zemToolProgress("sections", k - first + 1, count);
  }
  zemToolProgressEnd();
  if (in.numTailer >= in.Header.Cont.N.z) {
    out.numTailer = (mrcImageParaTypeInteger)count;
    mrcTailerInit(&out, 0);
    memcpy(out.Tailer, in.Tailer + first, (size_t)count * sizeof *out.Tailer);
  }
  zemToolImageWrite(&out, options.Out);
  zemToolImageRelease(&out);
  zemToolImageRelease(&in);
  free(options.In);
  free(options.Out);
  free(options.Sections);
  return 0;
}
