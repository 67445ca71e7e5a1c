/*
 * zemOptions.h — the table-driven option handling of Zem's command-line
 * programs. A program describes its options once, as a table of
 * ZemOptionSpec rows that point into its own option record; the engine then
 * gives every program the same behaviour:
 *
 *  - zemOptionsInit: start values (flags 0, streams NULL, names NULL,
 *    numbers from the row's default text).
 *  - zemOptionsParse: appends the command line to the invocation log
 *    ".ZemLog" in the current directory ("a+", each argument followed by
 *    one blank, then a newline; a log that cannot be opened is no error),
 *    then parses the options. Each option is matched exactly against the
 *    whole argument after '-'; its value is the next argument, of which only
 *    the first word (separators " ,") is kept. "-" alone: "SSWITCH Error\n",
 *    exit 1. Unknown option: "Not Supported Options: :%s\n", usage, exit 1.
 *    An option missing its value: usage, exit 1. "-h": usage, exit 0.
 *    "-html": HTML usage, exit 0. Arguments not starting with '-' are
 *    ignored. A switch (ZemOptionSwitch) takes no value: each occurrence
 *    adds 1 to its flag. An Euler option (ZemOptionEuler) takes the next
 *    four arguments; fewer: usage, exit 1.
 *  - zemOptionsAsk: in table order, asks on standard input (dialogue mode
 *    0, prompt and confirmation on standard output) for each Essential
 *    option that was not given, then opens each file option that has a
 *    name, with fileOpen and the row's open mode. If input ends before a
 *    name is typed, or the accepted reply holds no word, the message
 *    "No name given for %s\n" (the value's name) goes to standard error and
 *    the process ends with status 1 before anything is opened for it.
 *  - zemOptionsUsage / zemOptionsHtmlUsage: the usage text on standard
 *    error, one line per option:
 *      "    [%-20s%-20s(%-10s)] :%-9s :%s\n"
 *    (option text, value name, default, "Essential"/"Optional", description),
 *    after "Usage: %s\n" and "Options:\n", followed by the program's
 *    additional usage.
 *
 * Installed with the library for programs written outside the tree: a
 * static library over libzem-util, linked with
 * `pkg-config --cflags --libs zem-options` or CMake's Zem::zem-options.
 * Fatal conditions end through the library's fatal hook (zemUtil.h).
 */
#ifndef ZEM_OPTIONS_H
#define ZEM_OPTIONS_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ZemOptionKind {
  ZemOptionFile,    /* a file name (char*), opened with openMode if set */
  ZemOptionText,    /* a word (char*) */
  ZemOptionInteger, /* a long */
  ZemOptionReal,    /* a double */
  ZemOptionSwitch,  /* no value: only its flag counts; valueOffset may be
                       ZEM_OPTION_NO_FIELD */
  ZemOptionEuler    /* four values: an Euler-angle code and three angles,
                       kept as words in a ZemEulerValue */
} ZemOptionKind;

/* The value of a ZemOptionEuler option, e.g. "-euler ZONS 10 20 30": the
 * first word of each of the four arguments (new strings, like names). The
 * program converts and checks the angles. */
typedef struct ZemEulerValue {
  char* code;
  char* angle[3];
} ZemEulerValue;

#define ZEM_OPTION_NO_FIELD ((size_t)-1)

typedef struct ZemOptionSpec {
  const char* key;          /* matched against the argument after '-', e.g. "i" */
  const char* text;         /* shown in the usage, e.g. "-i[nput]" */
  const char* valueName;    /* e.g. "In"; also the prompt's name */
  const char* defaultText;  /* e.g. "NULL" or "0"; numbers start from it */
  int essential;            /* 1: asked for when not given */
  const char* description;  /* e.g. "InputDataFile" */
  ZemOptionKind kind;
  const char* openMode;     /* file options: "r", "w", ...; NULL: not opened */
  size_t flagOffset;        /* long counter of occurrences in the record */
  size_t valueOffset;       /* char*, long or double in the record */
  size_t streamOffset;      /* FILE* in the record, or ZEM_OPTION_NO_FIELD */
} ZemOptionSpec;

typedef struct ZemProgramSpec {
  const ZemOptionSpec* options;
  size_t count;
  void (*additionalUsage)(void); /* writes the usage trailer; may be NULL */
} ZemProgramSpec;

void zemOptionsInit(const ZemProgramSpec* table, void* record);
void zemOptionsParse(const ZemProgramSpec* table, void* record, int argc, char* argv[]);
void zemOptionsAsk(const ZemProgramSpec* table, void* record);
void zemOptionsUsage(const ZemProgramSpec* table, const char* program);
void zemOptionsHtmlBeforeUsage(const char* program);
void zemOptionsHtmlAfterUsage(void);
void zemOptionsHtmlUsage(const ZemProgramSpec* table, const char* program);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_OPTIONS_H */
