// The option engine shared by every command-line program (see zemOptions.h).
#include "zemOptions.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "zemUtil.h"
#include "zemInternal.h"

namespace {

// Drives command-line handling from a table of option rows, writing flags, values and streams into
// a caller's record through byte offsets. There are two paths: the plain one runs init, parse and
// ask, and opens the files; the strict one checks each value against its row and refuses bad input
// with a single line, but opens no file. Both need zemOptionsInit first, because storing a name
// frees the pointer already in the record. The strict steps also share gProgram and gVerbose,
// which zemOptionsParseStrict sets, so it must run before zemOptionsAskStrict.
const char kValueSeparators[] = " ,";
const char kReplySeparators[] = " ,\t";
const char kLogName[] = ".ZemLog";

// Gives access to the member at a byte offset of the record. Nothing checks T against the real
// member, so the option's kind must agree with the declared type: long for flags and integers,
// double for reals, char* for names.
template <typename T>
T& field(void* record, size_t offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(record) + offset);
}

// Appends the command line to a log in the current directory. A log that cannot be opened is
// skipped silently, so a read-only directory does not stop the program.
void logInvocation(int argc, char* argv[]) {
  FILE* log = std::fopen(kLogName, "a+");
  if (log == nullptr) return;
  for (int i = 0; i < argc; ++i) std::fprintf(log, "%s ", argv[i]);
  std::fputc('\n', log);
  std::fclose(log);
}

// Stores the first word of `value` as the option's value and counts it.
void storeValue(const ZemOptionSpec& option, void* record, const char* value) {
  // The flag counts occurrences, so an option given twice leaves 2 here; other code only tests it
  // against zero.
  field<long>(record, option.flagOffset) += 1;
  switch (option.kind) {
    case ZemOptionFile:
    case ZemOptionText: {
      // The last occurrence wins; the name it replaces is released.
      char*& name = field<char*>(record, option.valueOffset);
      // On the first occurrence this frees the null pointer set by zemOptionsInit, which does
      // nothing.
      std::free(name);
      name = stringGetNthWord(value, 1, kValueSeparators);
      break;
    }
    case ZemOptionInteger:
      field<long>(record, option.valueOffset) = stringGetNthIntegerData(value, 1, kValueSeparators);
      break;
    case ZemOptionReal:
      field<double>(record, option.valueOffset) = stringGetNthRealData(value, 1, kValueSeparators);
      break;
    // zemOptionsParse handles these two kinds before it would call this function, so there is
    // nothing to store.
    case ZemOptionSwitch:
    case ZemOptionEuler:
      break;
  }
}

// Stores the first word of each of the four arguments of an Euler option.
void storeEuler(const ZemOptionSpec& option, void* record, char* const values[4]) {
  // The caller has already made sure that four arguments follow the option. The angles are kept as
  // text, not converted to numbers.
  field<long>(record, option.flagOffset) += 1;
  ZemEulerValue& euler = field<ZemEulerValue>(record, option.valueOffset);
  std::free(euler.code);
  euler.code = stringGetNthWord(values[0], 1, kValueSeparators);
  for (int k = 0; k < 3; ++k) {
    std::free(euler.angle[k]);
    euler.angle[k] = stringGetNthWord(values[k + 1], 1, kValueSeparators);
  }
}

// Asks for a missing name at the terminal; ends the run when none comes.
void askFor(const ZemOptionSpec& option, void* record) {
  char line[ZEM_LINE_MAX];
  char* word = nullptr;
  if (stringGetFromFile(line, option.valueName, stdin, stdout, 0) != nullptr) {
    const char* start = line;
    start += std::strspn(start, kReplySeparators);
    // The skip over separators only tests whether the reply holds a word at all. A blank reply
    // leaves word null and ends the run below.
    if (*start != '\0') word = stringGetNthWord(line, 1, kReplySeparators);
  }
  if (word == nullptr) {
    zem::fatal("No name given for %s\n", option.valueName);
  }
  // Nothing is freed here because the function is called only while the flag is 0, when the
  // pointer is still the null from zemOptionsInit.
  field<char*>(record, option.valueOffset) = word;
  // zemOptionsAsk holds a reference to this flag, so setting it lets the same pass go on to open
  // the file.
  field<long>(record, option.flagOffset) = 1;
}

}  // namespace

extern "C" void zemOptionsInit(const ZemProgramSpec* table, void* record) {
  for (size_t i = 0; i < table->count; ++i) {
    const ZemOptionSpec& option = table->options[i];
    field<long>(record, option.flagOffset) = 0;
    switch (option.kind) {
      case ZemOptionFile:
      case ZemOptionText:
        // The default text of a name is only printed in the usage; the record itself starts with a
        // null pointer, whatever that text says.
        field<char*>(record, option.valueOffset) = nullptr;
        break;
      case ZemOptionInteger:
        // Numeric defaults are taken from the same text that the usage shows, so the two cannot
        // drift apart. The text must not be null for these kinds.
        field<long>(record, option.valueOffset) = std::strtol(option.defaultText, nullptr, 10);
        break;
      case ZemOptionReal:
        field<double>(record, option.valueOffset) = std::strtod(option.defaultText, nullptr);
        break;
      case ZemOptionSwitch:
        break;
      case ZemOptionEuler:
        field<ZemEulerValue>(record, option.valueOffset) = ZemEulerValue{nullptr, {nullptr, nullptr, nullptr}};
        break;
    }
    // Rows without a stream member carry the marker instead of an offset, which must not be used
    // to address the record.
    if (option.streamOffset != ZEM_OPTION_NO_FIELD) {
      field<FILE*>(record, option.streamOffset) = nullptr;
    }
  }
}

extern "C" void zemOptionsParse(const ZemProgramSpec* table, void* record, int argc,
                                char* argv[]) {
  logInvocation(argc, argv);
  const char* program = argc > 0 ? argv[0] : "";
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Words that do not start with a dash and are not consumed as a value are ignored here,
    // whereas the strict parser refuses them.
    if (argument[0] != '-') continue;
    const char* key = argument + 1;
    if (key[0] == '\0') {
      zem::fatal("SSWITCH Error\n");
    }
    const ZemOptionSpec* match = nullptr;
    // The table is searched before the built-in h and html, so a row with one of those keys takes
    // precedence. With duplicate keys the first row wins.
    for (size_t k = 0; k < table->count && match == nullptr; ++k) {
      if (std::strcmp(key, table->options[k].key) == 0) match = &table->options[k];
    }
    if (match != nullptr && match->kind == ZemOptionSwitch) {
      field<long>(record, match->flagOffset) += 1;
    } else if (match != nullptr && match->kind == ZemOptionEuler) {
      // Four values must remain. With argc 5 and the option at index 1, only indices 2 to 4
      // follow, and 1 + 4 >= 5 shows the usage and ends the run.
      if (i + 4 >= argc) {
        zemOptionsUsage(table, program);
        zem::fatalExit();
      }
      storeEuler(*match, record, argv + i + 1);
      // Steps over the four values, and the loop then moves to the next word. A negative angle
      // such as -30 is therefore not read as an option.
      i += 4;
    } else if (match != nullptr) {
      if (i + 1 >= argc) {
        zemOptionsUsage(table, program);
        zem::fatalExit();
      }
      // The next word is taken as the value whatever it looks like, so "-m -5" stores -5.
      storeValue(*match, record, argv[++i]);
    } else if (std::strcmp(key, "h") == 0) {
      zemOptionsUsage(table, program);
      ZEM_EXIT(0);
    } else if (std::strcmp(key, "html") == 0) {
      zemOptionsHtmlUsage(table, program);
      ZEM_EXIT(0);
    } else {
      std::fprintf(stderr, "Not Supported Options: :%s\n", argument);
      zemOptionsUsage(table, program);
      zem::fatalExit();
    }
  }
}

// Works row by row, asking for a name and then opening its file before looking at the next row. An
// earlier file is therefore already open when a later name is asked for.
extern "C" void zemOptionsAsk(const ZemProgramSpec* table, void* record) {
  for (size_t i = 0; i < table->count; ++i) {
    const ZemOptionSpec& option = table->options[i];
    if (option.kind != ZemOptionFile && option.kind != ZemOptionText) continue;
    char*& name = field<char*>(record, option.valueOffset);
    // These are references into the record, so what askFor stores is visible in the tests below.
    long& flag = field<long>(record, option.flagOffset);
    if (option.essential && flag == 0) askFor(option, record);
    // Options that were not given, text options and files without an open mode leave nothing to
    // open.
    if (flag == 0 || option.kind != ZemOptionFile || option.openMode == nullptr) continue;
    if (name == nullptr) {
      // Given on the command line with no word in it ("-i ,"): nothing to open.
      zem::fatal("No name given for %s\n", option.valueName);
    }
    FILE* stream = fileOpen(name, option.openMode);
    if (option.streamOffset != ZEM_OPTION_NO_FIELD) {
      field<FILE*>(record, option.streamOffset) = stream;
    }
  }
}

// Writes to standard error. helpAndExit depends on the HTML writers doing the same, since it
// redirects that one stream.
extern "C" void zemOptionsUsage(const ZemProgramSpec* table, const char* program) {
  std::fprintf(stderr, "Usage: %s\n", program);
  std::fprintf(stderr, "Options:\n");
  for (size_t i = 0; i < table->count; ++i) {
    const ZemOptionSpec& o = table->options[i];
    std::fprintf(stderr, "    [%-20s%-20s(%-10s)] :%-9s :%s\n", o.text, o.valueName,
                 o.defaultText, o.essential ? "Essential" : "Optional", o.description);
  }
  if (table->additionalUsage != nullptr) table->additionalUsage();
}

// ---- Strict parsing -------------------------------------------------------

namespace {

// Number of built-in -v options seen by the strict parser.
int gVerbose = 0;
std::string gProgram;  // the strict program's name, for the refusals of zemOptionsAskStrict

// Returns what follows the last slash, so "/usr/bin/tool" gives "tool". A null path gives an empty
// name.
std::string baseName(const char* path) {
  if (path == nullptr) return "";
  const char* slash = std::strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Every strict refusal ends here. Standard output is flushed first so that earlier output appears
// before the message when both streams go to the same place.
[[noreturn]] void refuseV(const std::string& program, const char* format, va_list args) {
  std::fflush(stdout);
  std::fprintf(stderr, "%s: ", program.c_str());
  std::vfprintf(stderr, format, args);
  std::fprintf(stderr, " (see %s -h)\n", program.c_str());
  // The line is the whole report: no handler is to add another.
  zemSetFatalHandler(nullptr);
  zem::fatalExit("usage error (reported on standard error)\n");
}

// The attribute lets the compiler check the arguments against the format, which is the second
// parameter.
[[noreturn]] __attribute__((format(printf, 2, 3))) void refuse(const std::string& program,
                                                              const char* format, ...) {
  va_list args;
  va_start(args, format);
  refuseV(program, format, args);
}

// Looks for an exact match, with the key given without its leading dash. Returns null when no row
// has it.
const ZemOptionSpec* findOption(const ZemProgramSpec* table, const char* key) {
  for (size_t k = 0; k < table->count; ++k) {
    if (std::strcmp(key, table->options[k].key) == 0) return &table->options[k];
  }
  return nullptr;
}

// True when `argument` reads as an option of the table (or as help), so it
// cannot be the value of the option before it.
bool isOptionWord(const ZemProgramSpec* table, const char* argument) {
  // A lone dash may be a value, and so may a negative number: "-12.5" counts as an option only if
  // the table has the key "12.5".
  if (argument[0] != '-' || argument[1] == '\0') return false;
  const char* key = argument + 1;
  return findOption(table, key) != nullptr || std::strcmp(key, "h") == 0 ||
         std::strcmp(key, "help") == 0 || std::strcmp(key, "-help") == 0;
}

// An interval "[lo,hi]" with '(' / ')' for excluded bounds and empty bounds
// open. False when the text is not of that form.
struct Interval {
  // A bound's number and its included flag matter only when the matching has flag is set.
  bool hasLow = false, hasHigh = false, lowIncluded = true, highIncluded = true;
  double low = 0, high = 0;
};

bool intervalParse(const char* text, Interval* out) {
  const size_t length = std::strlen(text);
  // The shortest valid form is three characters, "[,]", which is open on both sides.
  if (length < 3 || (text[0] != '[' && text[0] != '(') ||
      (text[length - 1] != ']' && text[length - 1] != ')')) {
    return false;
  }
  const char* comma = std::strchr(text, ',');
  if (comma == nullptr) return false;
  out->lowIncluded = text[0] == '[';
  out->highIncluded = text[length - 1] == ']';
  // For "[0,360)" this cuts out "0" and "360", with the low bound included and the high one
  // excluded.
  const std::string low(text + 1, comma), high(comma + 1, text + length - 1);
  out->hasLow = !low.empty();
  out->hasHigh = !high.empty();
  if (out->hasLow) out->low = std::strtod(low.c_str(), nullptr);
  if (out->hasHigh) out->high = std::strtod(high.c_str(), nullptr);
  return true;
}

// "from 1 to 10", "above 0", "at least 0 and below 360", ... from the
// bounds' own texts.
std::string intervalWords(const char* text) {
  // The text must already have passed intervalParse, because the comma is used without a test.
  // numberOrRefuse calls this only after that has succeeded.
  const char* comma = std::strchr(text, ',');
  const size_t length = std::strlen(text);
  const std::string low(text + 1, comma), high(comma + 1, text + length - 1);
  const bool lowIn = text[0] == '[', highIn = text[length - 1] == ']';
  // The short wording is kept for two included bounds. "(0,1]" goes on to become "above 0 and at
  // most 1".
  if (!low.empty() && !high.empty() && lowIn && highIn) return "from " + low + " to " + high;
  std::string words;
  if (!low.empty()) words = (lowIn ? "at least " : "above ") + low;
  if (!high.empty()) {
    if (!words.empty()) words += " and ";
    words += (highIn ? "at most " : "below ") + high;
  }
  return words;
}

bool inInterval(const Interval& range, double value) {
  // An included bound rejects only values beyond it, while an excluded one also rejects the bound
  // itself. For "[0,360)", 0 passes and 360 does not.
  if (range.hasLow && (range.lowIncluded ? value < range.low : value <= range.low)) return false;
  if (range.hasHigh && (range.highIncluded ? value > range.high : value >= range.high)) return false;
  return true;
}

// True when `word` is one of the choices "a|b|c".
bool isChoice(const char* choices, const char* word) {
  const size_t length = std::strlen(word);
  for (const char* p = choices;;) {
    const char* bar = std::strchr(p, '|');
    const size_t n = bar != nullptr ? static_cast<size_t>(bar - p) : std::strlen(p);
    // Comparing the lengths first keeps a prefix from matching: "lin" is not accepted for
    // "linear|log".
    if (n == length && std::strncmp(p, word, n) == 0) return true;
    if (bar == nullptr) return false;
    p = bar + 1;
  }
}

// True when `code` matches the pattern "[AB][CD]...": one character of each
// class, and nothing more.
bool matchesClasses(const char* pattern, const char* code) {
  const char* c = code;
  // Each round consumes one bracketed class of the pattern and one character of the code. For
  // "[XZ][XY]" the code "ZX" matches, "Z" runs out in the second round, and "ZXY" fails the final
  // test for leftover characters.
  for (const char* p = pattern; *p != '\0'; ++c) {
    if (*p != '[') return false;
    const char* close = std::strchr(p, ']');
    if (close == nullptr || *c == '\0') return false;
    // The characters between the brackets are compared literally, so a dash is an ordinary member
    // and does not denote a range.
    if (std::memchr(p + 1, *c, static_cast<size_t>(close - p - 1)) == nullptr) return false;
    p = close + 1;
  }
  return *c == '\0';
}

// A copy of `text` from memoryAllocate, as names are.
char* copyText(const char* text) {
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(memoryAllocate(length + 1, "in zemOptionsParseStrict"));
  std::memcpy(copy, text, length);
  return copy;
}

double numberOrRefuse(const std::string& program, const ZemOptionSpec& option,
                      const char* shownAs, const char* text) {
  char* end = nullptr;
  // strtol and strtod report overflow through errno but never clear it, so a stale value would
  // refuse a good number.
  errno = 0;
  double value = 0;
  bool ok;
  if (option.kind == ZemOptionInteger) {
    const long whole = std::strtol(text, &end, 10);
    // Three failures are caught: no digits at all, trailing characters as in "12x", and a number
    // that does not fit a long.
    ok = end != text && *end == '\0' && errno != ERANGE;
    value = static_cast<double>(whole);
    if (!ok) refuse(program, "%s must be a whole number, not '%s'", shownAs, text);
  } else {
    value = std::strtod(text, &end);
    // strtod also accepts words such as "inf" and "nan"; the finiteness test turns them away.
    ok = end != text && *end == '\0' && errno != ERANGE && std::isfinite(value);
    if (!ok) refuse(program, "%s must be a number, not '%s'", shownAs, text);
  }
  Interval range;
  // The range applies only when the accept text reads as an interval. Any other text leaves the
  // number unrestricted.
  if (option.accept != nullptr && intervalParse(option.accept, &range) &&
      !inInterval(range, value)) {
    refuse(program, "%s must be %s, not %s", shownAs, intervalWords(option.accept).c_str(), text);
  }
  return value;
}

void storeStrict(const std::string& program, const ZemOptionSpec& option, void* record,
                 const char* argument, const char* value) {
  // Counting before the checks does no harm, because a refused value ends the run.
  field<long>(record, option.flagOffset) += 1;
  switch (option.kind) {
    case ZemOptionFile:
    case ZemOptionText: {
      // Only text options are compared with the choices; the accept text of a file option is not
      // enforced here.
      if (option.kind == ZemOptionText && option.accept != nullptr &&
          !isChoice(option.accept, value)) {
        refuse(program, "%s must be one of %s, not '%s'", argument, option.accept, value);
      }
      char*& name = field<char*>(record, option.valueOffset);
      std::free(name);
      // The whole argument is kept, including blanks and commas, whereas storeValue cuts it at the
      // first separator.
      name = copyText(value);
      break;
    }
    case ZemOptionInteger:
      field<long>(record, option.valueOffset) =
          static_cast<long>(numberOrRefuse(program, option, argument, value));
      break;
    case ZemOptionReal:
      field<double>(record, option.valueOffset) = numberOrRefuse(program, option, argument, value);
      break;
    case ZemOptionSwitch:
    case ZemOptionEuler:
      break;
  }
}

void storeEulerStrict(const std::string& program, const ZemOptionSpec& option, void* record,
                      const char* argument, char* const values[4]) {
  if (option.accept != nullptr && !matchesClasses(option.accept, values[0])) {
    refuse(program, "%s code must match %s, not '%s'", argument, option.accept, values[0]);
  }
  // The row's accept text is the pattern for the code letters, so the angles are checked through a
  // copy of the row that is a plain real without a range.
  ZemOptionSpec angle = option;
  angle.kind = ZemOptionReal;
  angle.accept = nullptr;
  const std::string shownAs = std::string(argument) + " angle";
  // Only the check matters and the numbers are dropped, since the record keeps the angles as text.
  // All three are checked before anything is stored.
  for (int k = 1; k < 4; ++k) numberOrRefuse(program, angle, shownAs.c_str(), values[k]);
  field<long>(record, option.flagOffset) += 1;
  ZemEulerValue& euler = field<ZemEulerValue>(record, option.valueOffset);
  std::free(euler.code);
  euler.code = copyText(values[0]);
  for (int k = 0; k < 3; ++k) {
    std::free(euler.angle[k]);
    euler.angle[k] = copyText(values[k + 1]);
  }
}

// The usage of a strict program, with each row's accepted values.
void strictUsage(const ZemProgramSpec* table, const char* program) {
  // Same layout as zemOptionsUsage, extended with the accepted values in braces and the partner
  // option in parentheses.
  std::fprintf(stderr, "Usage: %s\n", program);
  std::fprintf(stderr, "Options:\n");
  for (size_t i = 0; i < table->count; ++i) {
    const ZemOptionSpec& o = table->options[i];
    std::fprintf(stderr, "    [%-20s%-20s(%-10s)] :%-9s :%s", o.text, o.valueName, o.defaultText,
                 o.essential ? "Essential" : "Optional", o.description);
    if (o.accept != nullptr) std::fprintf(stderr, " {%s}", o.accept);
    if (o.needs != nullptr) {
      // A needs text of "mode=fit" is shown as "(with -mode fit)". The key is not terminated at
      // the equals sign, so its length is passed as the precision.
      const char* equals = std::strchr(o.needs, '=');
      if (equals != nullptr) {
        std::fprintf(stderr, " (with -%.*s %s)", static_cast<int>(equals - o.needs), o.needs,
                     equals + 1);
      } else {
        std::fprintf(stderr, " (with -%s)", o.needs);
      }
    }
    std::fputc('\n', stderr);
  }
  // The built-in row is listed only when the table has no v of its own, matching the parser, which
  // looks in the table first.
  if (findOption(table, "v") == nullptr) {
    std::fprintf(stderr, "    [%-20s%-20s(%-10s)] :%-9s :%s\n", "-v", "", "", "Optional",
                 "ShowTheLibrary'sReports");
  }
  if (table->additionalUsage != nullptr) table->additionalUsage();
}

// Help goes to standard output: the usage writers write on standard error,
// so that stream is pointed at standard output for the rest of the run
// (which ends right after).
[[noreturn]] void helpAndExit(const ZemProgramSpec* table, const char* program, bool html) {
  // Both streams are emptied before the switch, so text buffered earlier still goes where it was
  // meant to go.
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(STDOUT_FILENO, STDERR_FILENO);
  if (html) zemOptionsHtmlBeforeUsage(program);
  strictUsage(table, program);
  if (html) zemOptionsHtmlAfterUsage();
  std::fflush(stderr);
  ZEM_EXIT(0);
}

// Refuses an option given without the option (or the word of it) that it
// applies with. While `deferMissingEssential`, an option whose partner is an
// essential one not given yet passes: the partner is still to be asked for,
// and the check is made again once it is known.
void needsCheck(const ZemProgramSpec* table, void* record, const std::string& program,
                bool deferMissingEssential) {
  // Looks at every option that was given and names a partner. Finding one whose partner is absent
  // ends the run.
  for (size_t k = 0; k < table->count; ++k) {
    const ZemOptionSpec& option = table->options[k];
    if (option.needs == nullptr || field<long>(record, option.flagOffset) == 0) continue;
    // "key" or "key=value": the other option given (with that word).
    const char* equals = std::strchr(option.needs, '=');
    const std::string otherKey =
        equals != nullptr ? std::string(option.needs, equals) : std::string(option.needs);
    // A partner key that is not in the table gives null, which counts as not given and leads to
    // the refusal.
    const ZemOptionSpec* other = findOption(table, otherKey.c_str());
    bool given = other != nullptr && field<long>(record, other->flagOffset) != 0;
    if (!given && deferMissingEssential && other != nullptr && other->essential) continue;
    if (given && equals != nullptr) {
      // A required word can be compared only with options that store a name. For other kinds the
      // word is null, so the condition fails.
      const char* word = other->kind == ZemOptionText || other->kind == ZemOptionFile
                             ? field<char*>(record, other->valueOffset)
                             : nullptr;
      given = word != nullptr && std::strcmp(word, equals + 1) == 0;
    }
    if (!given) {
      if (equals != nullptr) {
        refuse(program, "-%s applies only with -%s %s", option.key, otherKey.c_str(), equals + 1);
      }
      refuse(program, "-%s applies only with -%s", option.key, option.needs);
    }
  }
}

}  // namespace

// Lets a program refuse its own argument combinations in the same one-line form. It takes the
// program path, shortens it to the base name, and does not return.
extern "C" void zemOptionsRefuse(const char* program, const char* format, ...) {
  va_list args;
  va_start(args, format);
  refuseV(baseName(program), format, args);
}

extern "C" int zemOptionsVerbose(void) { return gVerbose; }

extern "C" void zemOptionsParseStrict(const ZemProgramSpec* table, void* record, int argc,
                                      char* argv[]) {
  // The summary alone is a question about the program, not a run: not logged.
  if (argc == 2 && std::strcmp(argv[1], "--summary") == 0) {
    std::printf("%s\n", table->summary != nullptr ? table->summary : "");
    std::fflush(stdout);
    ZEM_EXIT(0);
  }
  logInvocation(argc, argv);
  const char* programPath = argc > 0 ? argv[0] : "";
  const std::string program = baseName(programPath);
  // Kept for zemOptionsAskStrict, which receives no argv from which to take the name.
  gProgram = program;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    // Values are consumed together with their option, so a word reaching this point belongs to
    // none. A lone dash is refused here too, though it may serve as a value.
    if (argument[0] != '-' || argument[1] == '\0') {
      refuse(program, "unexpected word '%s'", argument);
    }
    const char* key = argument + 1;
    const ZemOptionSpec* match = findOption(table, key);
    // The built-in keys are tried only when the table has no such row, so a program can define its
    // own -v or -h.
    if (match == nullptr) {
      if (std::strcmp(key, "h") == 0 || std::strcmp(key, "help") == 0 ||
          std::strcmp(key, "-help") == 0) {
        helpAndExit(table, programPath, false);
      } else if (std::strcmp(key, "html") == 0) {
        helpAndExit(table, programPath, true);
      } else if (std::strcmp(key, "v") == 0) {
        ++gVerbose;
        continue;
      }
      refuse(program, "unknown option %s", argument);
    }
    if (match->kind == ZemOptionSwitch) {
      field<long>(record, match->flagOffset) += 1;
      continue;
    }
    const int values = match->kind == ZemOptionEuler ? 4 : 1;
    for (int k = 1; k <= values; ++k) {
      // All values are checked before any is stored. In "-i -o out" the word after -i is itself an
      // option, so -i is refused for lacking a value instead of taking "-o" as a file name.
      if (i + k >= argc || argv[i + k][0] == '\0' || isOptionWord(table, argv[i + k])) {
        if (values == 1) refuse(program, "%s needs a value (%s)", argument, match->valueName);
        refuse(program, "%s needs %d values (%s)", argument, values, match->valueName);
      }
    }
    if (match->kind == ZemOptionEuler) {
      storeEulerStrict(program, *match, record, argument, argv + i + 1);
    } else {
      storeStrict(program, *match, record, argument, argv[i + 1]);
    }
    // With a four-value option at index 1, i becomes 5 and the loop continues at 6, the first word
    // after the values.
    i += values;
  }
  // An essential partner may still be supplied by zemOptionsAskStrict, so its absence is tolerated
  // at this stage.
  needsCheck(table, record, program, true);
}

extern "C" void zemOptionsAskStrict(const ZemProgramSpec* table, void* record) {
  // Questions are asked only when standard input is a terminal. With a pipe or a file there, a
  // missing name is refused at once and the input is left unread.
  const bool terminal = isatty(STDIN_FILENO) != 0;
  for (size_t i = 0; i < table->count; ++i) {
    const ZemOptionSpec& option = table->options[i];
    if (option.kind != ZemOptionFile && option.kind != ZemOptionText) continue;
    if (!option.essential || field<long>(record, option.flagOffset) != 0) continue;
    if (terminal) {
      // The old dialogue: the name, then "<name> is <value>. OK? (y/n)",
      // asked again on 'n'. An empty answer is refused at once, and a word
      // the row does not accept before it is confirmed.
      const std::string shownAs = std::string("-") + option.key;
      bool taken = false;
      char line[ZEM_LINE_MAX];
      while (!taken && stringGetFromFile(line, option.valueName, stdin, stdout,
                                         ZEM_DIALOGUE_NO_CONFIRM) != nullptr) {
        // The whole reply, less the blanks around it, is the name.
        const char* start = line + std::strspn(line, " \t");
        std::string name(start);
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        // Leaves the loop with taken still false, which leads to the refusal below.
        if (name.empty()) break;
        // Checked as the same value on the command line would be.
        storeStrict(gProgram, option, record, shownAs.c_str(), name.c_str());
        field<long>(record, option.flagOffset) = 1;
        std::printf("%s is %s. OK? (y/n)", option.valueName, name.c_str());
        std::fflush(stdout);
        char answer[ZEM_ANSWER_MAX];
        const char* reply = stringGetFromFile(answer, nullptr, stdin, stdout,
                                              ZEM_DIALOGUE_NO_CONFIRM | ZEM_DIALOGUE_NO_PROMPT);
        // Only a reply starting with n or N, after any blanks, rejects the name. An empty line or
        // the end of input counts as agreement.
        const char* p = reply != nullptr ? answer + std::strspn(answer, " ") : "";
        taken = *p != 'n' && *p != 'N';  // nothing objected
        if (!taken) {
          // The pointer must be cleared as well as freed, because storeStrict frees it again when
          // the next answer is stored.
          std::free(field<char*>(record, option.valueOffset));
          field<char*>(record, option.valueOffset) = nullptr;
          field<long>(record, option.flagOffset) = 0;
        }
      }
      if (taken) continue;
      // Ends the unfinished dialogue line so that the refusal starts on a line of its own.
      std::fputc('\n', stdout);
    }
    refuse(gProgram, "option -%s is required (%s)", option.key, option.valueName);
  }
  // All essential names are now known, so the partner check is repeated without exceptions.
  needsCheck(table, record, gProgram, false);
}

// Leaves the PRE element open, so the usage text keeps its column layout. zemOptionsHtmlAfterUsage
// must follow to close it.
extern "C" void zemOptionsHtmlBeforeUsage(const char* program) {
  std::fprintf(stderr, "<HTML>\n<HEAD>\n<TITLE>%s</TITLE>\n</HEAD>\n<BODY>\n<H1>%s</H1>\n",
               program, program);
  std::fprintf(stderr, "<H2>Usage</H2>\n<PRE>\n");
}

extern "C" void zemOptionsHtmlAfterUsage(void) {
  std::fprintf(stderr, "</PRE>\n</BODY>\n</HTML>\n");
}

// Wraps the plain usage. The strict parser's HTML help goes through helpAndExit instead, which
// puts strictUsage between the same two parts.
extern "C" void zemOptionsHtmlUsage(const ZemProgramSpec* table, const char* program) {
  zemOptionsHtmlBeforeUsage(program);
  zemOptionsUsage(table, program);
  zemOptionsHtmlAfterUsage();
}
