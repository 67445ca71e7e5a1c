/*
 * zem-info — describes an image file: its header (as mrcInfoPrint gives
 * it), the statistics of its pixels recomputed by the library, and its
 * tailers with their Euler angles. With -json the same facts come as one
 * JSON object on standard output, for scripts.
 *
 * Options: -i In (image file, essential), -json.
 */
#include <math.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "mrcImage.h"
#include "zemTool.h"

/* The image is read once, its header is copied, and mrcStatDataSet then replaces the minimum,
   maximum and mean in the image's own header. That copy is the only record of the values stored in
   the file, so it must be taken before the recomputation. Control then goes to one of two
   printers, JSON or plain text, and both write straight to standard output. Write errors are
   checked once, after the printer returns. */
typedef struct infoOptions {
  long flagIn;
  char* In;
  long flagJson;
  ZEM_TOOL_IMAGE_FIELDS
} infoOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i", "-i[nput]", infoOptions, In, "NULL", 1, "InputImageFile", ZemOptionFile),
    ZEM_TOOL_SWITCH("json", "-json", infoOptions, Json, "JSONOnStandardOutput"),
    ZEM_TOOL_KIND_OPTION(infoOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "Prints the header, the recomputed pixel statistics and the tailers.\n");
  fprintf(stderr, "-json: one JSON object instead (keys: file, size, mode, length, start,\n");
  fprintf(stderr, "       grid, cellAngles, axes, header, statistics, ccp4, byteSwapped,\n");
  fprintf(stderr, "       spaceGroup, labels, tailers).\n");
}

static const ZemProgramSpec kProgram =
    ZEM_TOOL_PROGRAM(kOptions, additionalUsage,
                     "header print-out, pixel statistics and tailers of an image file (-json for scripts)");

/* Degrees per radian (180 / pi). The tailer angles are multiplied by it, so 0.5 prints as about
   28.65. */
static const double kDegree = 57.29577951308232;

/* A fixed-size text field of the header as a C string. */
static void fieldText(char* text, const char* field, size_t size) {
  /* The field may fill all its bytes without a terminator, so text needs room for size + 1
     characters: a 4-byte code needs a buffer of 5. */
  memcpy(text, field, size);
  text[size] = '\0';
}

/* The line ends with a comma, so another member must follow it in the object. The key is printed
   without escaping and has to be a plain literal. */
static void jsonTriple(const char* key, double a, double b, double c) {
  printf("  \"%s\": [", key);
  zemJsonNumber(stdout, a);
  printf(", ");
  zemJsonNumber(stdout, b);
  printf(", ");
  zemJsonNumber(stdout, c);
  printf("],\n");
}

/* As in jsonTriple, the trailing comma means this can't be the last member. */
static void jsonStats(const char* key, double min, double max, double mean) {
  printf("  \"%s\": {\"min\": ", key);
  zemJsonNumber(stdout, min);
  printf(", \"max\": ");
  zemJsonNumber(stdout, max);
  printf(", \"mean\": ");
  zemJsonNumber(stdout, mean);
  printf("},\n");
}

static void printJson(const char* name, mrcImage* image, const _mrcImageHeader* before) {
  const _mrcImageHeader* h = &image->Header.Cont;
  char text[MRC_MAX_LABEL_LEN + 1];
  /* The label count comes from the file, so it is clamped before it is used as an index: -1
     becomes 0, and anything above MRC_MAX_LABEL_N becomes that maximum. Without this the loop
     could read past the Label array. */
  long i, labels = h->LabelN < 0 ? 0 : (h->LabelN > MRC_MAX_LABEL_N ? MRC_MAX_LABEL_N : h->LabelN);
  printf("{\n  \"file\": ");
  zemJsonString(stdout, name);
  printf(",\n");
  jsonTriple("size", h->N.x, h->N.y, h->N.z);
  printf("  \"mode\": %d,\n", (int)h->Mode);
  jsonTriple("length", h->Length.x, h->Length.y, h->Length.z);
  jsonTriple("start", h->StartN.x, h->StartN.y, h->StartN.z);
  jsonTriple("grid", h->M.x, h->M.y, h->M.z);
  jsonTriple("cellAngles", h->Alpha, h->Beta, h->Gamma);
  jsonTriple("axes", h->MAPC, h->MAPR, h->MAPS);
  /* These are the values as stored in the file; the next call prints the recomputed ones, so a
     script can compare the two. */
  jsonStats("header", before->AMin, before->AMax, before->AMean);
  jsonStats("statistics", h->AMin, h->AMax, h->AMean);
  printf("  \"ccp4\": %s,\n  \"byteSwapped\": %s,\n", image->flagCCP4 ? "true" : "false",
         image->flagByteSwap ? "true" : "false");
  printf("  \"spaceGroup\": %d,\n  \"labels\": [", (int)h->ISPG);
  for (i = 0; i < labels; i++) {
    fieldText(text, h->Label[i], MRC_MAX_LABEL_LEN);
    printf(i ? ", " : "");
    zemJsonString(stdout, text);
  }
  printf("],\n  \"tailers\": [");
  for (i = 0; i < image->numTailer; i++) {
    const _mrcImageTailer* t = &image->Tailer[i].Cont;
    char code[5], euler[5];
    fieldText(code, t->Code, 4);
    fieldText(euler, t->EulerAngleMode, 4);
    /* The separator comes before each tailer except the first, so no comma is left after the last
       one. */
    printf(i ? ",\n    {\"code\": " : "\n    {\"code\": ");
    zemJsonString(stdout, code);
    printf(", \"mode\": %d, \"eulerAngleMode\": ", (int)t->Mode);
    zemJsonString(stdout, euler);
    printf(", \"rotDegrees\": [");
    zemJsonNumber(stdout, t->Rot1 * kDegree);
    printf(", ");
    zemJsonNumber(stdout, t->Rot2 * kDegree);
    printf(", ");
    zemJsonNumber(stdout, t->Rot3 * kDegree);
    printf("], \"mirror\": %d}", (int)t->Mirror);
  }
  /* With no tailers the bracket closes on the same line, giving an empty array. */
  printf(image->numTailer ? "\n  ]\n}\n" : "]\n}\n");
}

static void printText(mrcImage* image) {
  const _mrcImageHeader* h = &image->Header.Cont;
  long i;
  mrcInfoPrint(stdout, image, 0);
  printf("Pixel statistics (recomputed): min %g max %g mean %g\n", h->AMin, h->AMax, h->AMean);
  printf("Tailers: %d\n", (int)image->numTailer);
  for (i = 0; i < image->numTailer; i++) {
    const _mrcImageTailer* t = &image->Tailer[i].Cont;
    /* The %.4s precision stops after four characters, so these unterminated fields can be printed
       without the copy that printJson makes. */
    printf("  %ld: code %.4s mode %d Euler %.4s %g %g %g degrees mirror %d\n", i, t->Code,
           (int)t->Mode, t->EulerAngleMode, t->Rot1 * kDegree, t->Rot2 * kDegree,
           t->Rot3 * kDegree, (int)t->Mirror);
  }
}

int main(int argc, char* argv[]) {
  infoOptions options;
  mrcImage image;
  _mrcImageHeader before;

  zemToolOptions(&kProgram, &options, argc, argv);
  zemToolImageRead(&image, options.In);
  before = image.Header.Cont;
  /* A failure is caught before anything is printed, so a script does not receive half an object. */
  if (mrcStatusIsError(mrcStatDataSet(&image, 0))) {
    zemToolFail("cannot compute the statistics of %s", options.In);
  }
  if (options.flagJson) {
    printJson(options.In, &image, &before);
  } else {
    printText(&image);
  }
  /* Output is buffered, so a full disk may show up only at the flush, while ferror reports a write
     that failed earlier. Testing both keeps a truncated listing from ending with exit status 0. */
  if (fflush(stdout) != 0 || ferror(stdout)) zemToolFail("cannot write standard output");
  zemToolImageRelease(&image);
  free(options.In);
  return 0;
}
