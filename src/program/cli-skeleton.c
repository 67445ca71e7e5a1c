/*
 * cli-skeleton — the program every tool of the suite starts from. It logs
 * its invocation, parses its options, asks for the input and output names
 * it was not given, opens its files, announces "Program Start" and ends.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

#include "commandLineInfo.h"
#include "zemOptions.h"

/* Each row ties a command-line key to fields of commandLineInfo by byte offset, so the shared
   engine can fill the record without knowing its type. The functions below hand this table to the
   engine, and main runs them as init0, argCheck and init1. That order matters: parsing frees the
   name that a repeated option replaces, so init0 must have set the pointers to null first. */
static const ZemOptionSpec kOptions[] = {
    {"i", "-i[nput]", "In", "NULL", 1, "InputDataFile", ZemOptionFile, "r",
     offsetof(commandLineInfo, flagIn), offsetof(commandLineInfo, In),
     offsetof(commandLineInfo, fptIn), NULL, NULL},
    {"o", "-o[utput]", "Out", "NULL", 1, "OutputDataFile", ZemOptionFile, "w",
     offsetof(commandLineInfo, flagOut), offsetof(commandLineInfo, Out),
     offsetof(commandLineInfo, fptOut), NULL, NULL},
    {"c", "-c[onfig]", "configFile", "NULL", 0, "ConfigurationFile", ZemOptionFile, "r",
     offsetof(commandLineInfo, flagconfigFile), offsetof(commandLineInfo, configFile),
     offsetof(commandLineInfo, fptconfigFile), NULL, NULL},
    {"m", "-m[ode]", "mode", "0", 0, "Mode", ZemOptionInteger, NULL,
     offsetof(commandLineInfo, flagmode), offsetof(commandLineInfo, mode), ZEM_OPTION_NO_FIELD,
     NULL, NULL},
};

/* The row count is computed from the array, so adding a row above needs no other change here. The
   engine calls additionalUsage after it has printed the rows. */
static const ZemProgramSpec kProgram = {kOptions, sizeof kOptions / sizeof kOptions[0],
                                        additionalUsage, NULL};

void init0(commandLineInfo* info) { zemOptionsInit(&kProgram, info); }

void argCheck(commandLineInfo* info, int argc, char* argv[]) {
  zemOptionsParse(&kProgram, info, argc, argv);
}

void init1(commandLineInfo* info) { zemOptionsAsk(&kProgram, info); }

void usage(const char* program) { zemOptionsUsage(&kProgram, program); }

void additionalUsage(void) { fprintf(stderr, "----- Additional Usage -----\n"); }

void htmlBeforeUsage(const char* program) { zemOptionsHtmlBeforeUsage(program); }

void htmlAfterUsage(void) { zemOptionsHtmlAfterUsage(); }

int main(int argc, char* argv[]) {
  /* The record is an uninitialized local, so nothing may read it before init0 has run. */
  commandLineInfo info;
  init0(&info);
  argCheck(&info, argc, argv);
  init1(&info);
  fprintf(stderr, "Program Start\n");
  fflush(stderr);
  exit(0);
}
