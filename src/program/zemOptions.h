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
 *
 * Strict parsing (zemOptionsParseStrict, zemOptionsAskStrict), for programs
 * that people run by hand. Every refusal is one line on standard error,
 *   "<program>: <what is wrong> (see <program> -h)\n",
 * exit status 1, before anything is opened; <program> is the last path
 * component of argument 0. The differences from the rules above:
 *  - a value is the whole next argument, never cut into words ("o x.mrc"
 *    stays one name); an empty value, or one that is itself an option of
 *    the table, counts as missing;
 *  - a number must be the whole word (strtol base 10 / strtod, finite, in
 *    range of the type) and lie in the row's `accept` interval; a word
 *    option with `accept` must be one of its choices; an Euler option's
 *    code must match its `accept` pattern and its three angles be numbers;
 *  - a word that is not an option or the value of one is refused, and so is
 *    "-" alone and any option not in the table;
 *  - an option whose row names another in `needs` ("key", or "key=word"
 *    for a word option given as that word) is refused unless that other
 *    option is given too (with that word); when that other option is an
 *    Essential one not given, the check waits for zemOptionsAskStrict;
 *  - "-h", "-help" and "--help" write the usage on standard output and end
 *    with status 0 ("-html": the HTML usage, also on standard output);
 *  - "-v", when the table has no row of its own for it, counts towards
 *    zemOptionsVerbose();
 *  - "--summary" as the only argument writes the program's summary line on
 *    standard output and ends with status 0, unlogged (the suite's front
 *    lists the programs with it);
 *  - the usage line of an option with `accept` ends in " {accept}";
 *  - a missing Essential name is asked for only when standard input is a
 *    terminal; otherwise, or when no name comes, the refusal names the
 *    option. A name given at the prompt is checked as the same word on the
 *    command line would be (its `accept` choices, then every `needs`), and
 *    refused with the same line.
 *
 * The `accept` text of a row:
 *  - numbers: an interval, "[lo,hi]", "(lo,hi)", "[lo,hi)", "(lo,hi]",
 *    where '[' / ']' include the bound, '(' / ')' exclude it, and an empty
 *    bound is open ("[0,)": 0 or more);
 *  - words: the choices, "a|b|c";
 *  - Euler options: one bracketed class of letters per character of the
 *    code, e.g. "[XYZ][EO][YN][SR]".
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
  const char* accept;       /* strict parsing: the values taken (see above); NULL: any */
  const char* needs;        /* strict parsing: "key" or "key=word" of the option this one
                               applies with; NULL */
} ZemOptionSpec;

typedef struct ZemProgramSpec {
  const ZemOptionSpec* options;
  size_t count;
  void (*additionalUsage)(void); /* writes the usage trailer; may be NULL */
  const char* summary;           /* one line saying what the program does; may be NULL */
} ZemProgramSpec;

void zemOptionsInit(const ZemProgramSpec* table, void* record);
void zemOptionsParse(const ZemProgramSpec* table, void* record, int argc, char* argv[]);
void zemOptionsAsk(const ZemProgramSpec* table, void* record);
void zemOptionsUsage(const ZemProgramSpec* table, const char* program);
void zemOptionsHtmlBeforeUsage(const char* program);
void zemOptionsHtmlAfterUsage(void);
void zemOptionsHtmlUsage(const ZemProgramSpec* table, const char* program);

void zemOptionsParseStrict(const ZemProgramSpec* table, void* record, int argc, char* argv[]);
void zemOptionsAskStrict(const ZemProgramSpec* table, void* record);
/* How often "-v" was given to zemOptionsParseStrict (0: never). */
int zemOptionsVerbose(void);
/* Writes "<program>: <message> (see <program> -h)\n" on standard error and
 * ends with status 1: the refusal of a strict parse, for the checks a
 * program makes itself between its options. */
#if defined(__GNUC__)
__attribute__((noreturn, format(printf, 2, 3)))
#endif
void zemOptionsRefuse(const char* program, const char* format, ...);

#ifdef __cplusplus
}
#endif

#endif /* ZEM_OPTIONS_H */
