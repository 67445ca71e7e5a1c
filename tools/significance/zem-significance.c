/*
 * zem-ttest, zem-ftest, zem-varmap — pixel-by-pixel significance maps of two
 * image sets, each named in a list file (one image per line):
 *
 *   zem-ttest   lmrcImagesTTest: Welch's t (do the means differ?); -m 0 the
 *               probability map holds the confidence that they differ, -m 1
 *               the tail probability, both signed and in percent;
 *   zem-ftest   lmrcImagesFTest: the F value (do the variances differ?);
 *   zem-varmap  lmrcImagesVarianceMap: the ratio of the variance of both
 *               sets together to the variance within them.
 *
 * -o receives the statistic, -p (optional) the probability map. Every image
 * is read into memory: the library works on whole sets.
 *
 * Options: -i1 List1, -i2 List2, -o Out (essential), -p Prob, -m mode.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lmrcImagesFTest.h"
#include "lmrcImagesTTest.h"
#include "lmrcImagesVarianceMap.h"
#include "mrcImage.h"
#include "zemTool.h"

#if defined(ZEM_SIGNIFICANCE_T)
#define STATISTIC "t"
#define SUMMARY "Welch t map and its probability map: do two image sets differ in mean?"
#elif defined(ZEM_SIGNIFICANCE_F)
#define STATISTIC "F"
#define SUMMARY "F map and its probability map: do two image sets differ in variance?"
#else
#define STATISTIC "variance ratio"
#define SUMMARY "variance-ratio map and its probability map of two image sets"
#endif

typedef struct significanceOptions {
  long flagList1;
  char* List1;
  long flagList2;
  char* List2;
  long flagOut;
  char* Out;
  long flagProb;
  char* Prob;
  long flagMode;
  long Mode;
  ZEM_TOOL_IMAGE_FIELDS
} significanceOptions;

static const ZemOptionSpec kOptions[] = {
    ZEM_TOOL_OPTION("i1", "-i1", significanceOptions, List1, "NULL", 1, "ListFileOfSet1", ZemOptionFile),
    ZEM_TOOL_OPTION("i2", "-i2", significanceOptions, List2, "NULL", 1, "ListFileOfSet2", ZemOptionFile),
    ZEM_TOOL_OPTION("o", "-o[utput]", significanceOptions, Out, "NULL", 1, "StatisticMap", ZemOptionFile),
    ZEM_TOOL_OPTION("p", "-p[rob]", significanceOptions, Prob, "NULL", 0, "ProbabilityMap", ZemOptionFile),
    ZEM_TOOL_VALUE("m", "-m[ode]", significanceOptions, Mode, "0", 0, "Mode", ZemOptionInteger, "[0,1]", NULL),
    ZEM_TOOL_KIND_OPTION(significanceOptions),
    ZEM_TOOL_FORMAT_OPTION(significanceOptions),
};

static void additionalUsage(void) {
  fprintf(stderr, "----- Additional Usage -----\n");
  fprintf(stderr, "-o: the " STATISTIC " map; -p: the signed probability map (percent).\n");
  fprintf(stderr, "List files name one image per line; all images share one size.\n");
#if defined(ZEM_SIGNIFICANCE_T)
  fprintf(stderr, "-m 0: confidence that the means differ; -m 1: the tail probability.\n");
#elif defined(ZEM_SIGNIFICANCE_VARIANCE)
  lmrcImagesVarianceMapInformationPrint(stderr);
#endif
}

static const ZemProgramSpec kProgram = ZEM_TOOL_PROGRAM(kOptions, additionalUsage, SUMMARY);

int main(int argc, char* argv[]) {
  significanceOptions options;
  mrcImage *set1, *set2, statistic, probability;
  long n1 = 0, n2 = 0;
  const char* lists[2];

  zemToolOptions(&kProgram, &options, argc, argv);
#if defined(ZEM_SIGNIFICANCE_T)
#endif
  lists[0] = options.List1;
  lists[1] = options.List2;
  zemToolOutputNotInput(options.Out, lists, 2);
  zemToolOutputNotInput(options.Prob, lists, 2);
  if (options.Prob != NULL && strcmp(options.Prob, options.Out) == 0) {
    zemToolFail("-o and -p name the same file: %s", options.Out);
  }
  set1 = zemToolImageListRead(options.List1, &n1);
  set2 = zemToolImageListRead(options.List2, &n2);
  if (n1 < 2 || n2 < 2) zemToolFail("each set needs two images at least: %ld and %ld", n1, n2);
  if (set1[0].Header.Cont.N.x != set2[0].Header.Cont.N.x ||
      set1[0].Header.Cont.N.y != set2[0].Header.Cont.N.y ||
      set1[0].Header.Cont.N.z != set2[0].Header.Cont.N.z) {
    zemToolFail("the images of %s and %s differ in size", options.List1, options.List2);
  }
  memset(&statistic, 0, sizeof statistic);
  memset(&probability, 0, sizeof probability);
#if defined(ZEM_SIGNIFICANCE_T)
  lmrcImagesTTest(&probability, &statistic, set1, n1, set2, n2, options.Mode);
#elif defined(ZEM_SIGNIFICANCE_F)
  lmrcImagesFTest(&probability, &statistic, set1, n1, set2, n2, options.Mode);
#else
  lmrcImagesVarianceMap(&probability, &statistic, set1, n1, set2, n2, options.Mode);
#endif
  zemToolImageWrite(&statistic, options.Out);
  if (options.Prob != NULL) zemToolImageWrite(&probability, options.Prob);
  zemToolImageRelease(&statistic);
  zemToolImageRelease(&probability);
  zemToolImageListRelease(set1, n1);
  zemToolImageListRelease(set2, n2);
  free(options.List1);
  free(options.List2);
  free(options.Out);
  free(options.Prob);
  return 0;
}
