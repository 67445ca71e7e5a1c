// The option engine shared by every command-line program (see zemOptions.h).
#include "zemOptions.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "zemUtil.h"
#include "zemInternal.h"

namespace {

const char kValueSeparators[] = " ,";
const char kReplySeparators[] = " ,\t";
const char kLogName[] = ".ZemLog";

template <typename T>
T& field(void* record, size_t offset) {
  return *reinterpret_cast<T*>(static_cast<char*>(record) + offset);
}

void logInvocation(int argc, char* argv[]) {
  FILE* log = std::fopen(kLogName, "a+");
  if (log == nullptr) return;
  for (int i = 0; i < argc; ++i) std::fprintf(log, "%s ", argv[i]);
  std::fputc('\n', log);
  std::fclose(log);
}

// Stores the first word of `value` as the option's value and counts it.
void storeValue(const ZemOptionSpec& option, void* record, const char* value) {
  field<long>(record, option.flagOffset) += 1;
  switch (option.kind) {
    case ZemOptionFile:
    case ZemOptionText: {
      // The last occurrence wins; the name it replaces is released.
      char*& name = field<char*>(record, option.valueOffset);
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
    case ZemOptionSwitch:
    case ZemOptionEuler:
      break;
  }
}

// Stores the first word of each of the four arguments of an Euler option.
void storeEuler(const ZemOptionSpec& option, void* record, char* const values[4]) {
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
    if (*start != '\0') word = stringGetNthWord(line, 1, kReplySeparators);
  }
  if (word == nullptr) {
    zem::fatal("No name given for %s\n", option.valueName);
  }
  field<char*>(record, option.valueOffset) = word;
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
        field<char*>(record, option.valueOffset) = nullptr;
        break;
      case ZemOptionInteger:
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
    if (argument[0] != '-') continue;
    const char* key = argument + 1;
    if (key[0] == '\0') {
      zem::fatal("SSWITCH Error\n");
    }
    const ZemOptionSpec* match = nullptr;
    for (size_t k = 0; k < table->count && match == nullptr; ++k) {
      if (std::strcmp(key, table->options[k].key) == 0) match = &table->options[k];
    }
    if (match != nullptr && match->kind == ZemOptionSwitch) {
      field<long>(record, match->flagOffset) += 1;
    } else if (match != nullptr && match->kind == ZemOptionEuler) {
      if (i + 4 >= argc) {
        zemOptionsUsage(table, program);
        std::exit(1);
      }
      storeEuler(*match, record, argv + i + 1);
      i += 4;
    } else if (match != nullptr) {
      if (i + 1 >= argc) {
        zemOptionsUsage(table, program);
        zem::fatalExit();
      }
      storeValue(*match, record, argv[++i]);
    } else if (std::strcmp(key, "h") == 0) {
      zemOptionsUsage(table, program);
      std::exit(0);
    } else if (std::strcmp(key, "html") == 0) {
      zemOptionsHtmlUsage(table, program);
      std::exit(0);
    } else {
      std::fprintf(stderr, "Not Supported Options: :%s\n", argument);
      zemOptionsUsage(table, program);
      zem::fatalExit();
    }
  }
}

extern "C" void zemOptionsAsk(const ZemProgramSpec* table, void* record) {
  for (size_t i = 0; i < table->count; ++i) {
    const ZemOptionSpec& option = table->options[i];
    if (option.kind != ZemOptionFile && option.kind != ZemOptionText) continue;
    char*& name = field<char*>(record, option.valueOffset);
    long& flag = field<long>(record, option.flagOffset);
    if (option.essential && flag == 0) askFor(option, record);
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

extern "C" void zemOptionsHtmlBeforeUsage(const char* program) {
  std::fprintf(stderr, "<HTML>\n<HEAD>\n<TITLE>%s</TITLE>\n</HEAD>\n<BODY>\n<H1>%s</H1>\n",
               program, program);
  std::fprintf(stderr, "<H2>Usage</H2>\n<PRE>\n");
}

extern "C" void zemOptionsHtmlAfterUsage(void) {
  std::fprintf(stderr, "</PRE>\n</BODY>\n</HTML>\n");
}

extern "C" void zemOptionsHtmlUsage(const ZemProgramSpec* table, const char* program) {
  zemOptionsHtmlBeforeUsage(program);
  zemOptionsUsage(table, program);
  zemOptionsHtmlAfterUsage();
}
