/*
 * commandLineInfo.h — the option record of the program skeleton and its
 * start-up steps. Every tool of the suite has the same shape: init0 sets the
 * start values, argCheck logs the invocation and parses the options, init1
 * asks for missing essential file names and opens the files; usage and the
 * HTML usage describe the options. The skeleton's options are
 *   -i In (essential input file, opened "r"), -o Out (essential output
 *   file, opened "w"), -c configFile (optional, opened "r"), -m mode.
 */
#ifndef ZEM_COMMAND_LINE_INFO_H
#define ZEM_COMMAND_LINE_INFO_H

#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct commandLineInfo {
  long flagIn;
  char* In;
  FILE* fptIn;
  long flagOut;
  char* Out;
  FILE* fptOut;
  long flagconfigFile;
  char* configFile;
  FILE* fptconfigFile;
  long flagmode;
  long mode;
} commandLineInfo;

void init0(commandLineInfo* info);
void argCheck(commandLineInfo* info, int argc, char* argv[]);
void init1(commandLineInfo* info);
void usage(const char* program);
void additionalUsage(void);
void htmlBeforeUsage(const char* program);
void htmlAfterUsage(void);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_COMMAND_LINE_INFO_H */
