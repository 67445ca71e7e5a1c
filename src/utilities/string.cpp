// Line dialogue, comment skipping, word and fixed-column extraction, and
// the bounded copy into fixed text fields.
#include "zemUtil.h"

#include <cstdio>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// 1 when `c` belongs to a word: it is not NUL and not a separator.
int inWordOrNot(char c, const char* separators) {
  if (c == '\0') return 0;
  return (separators != nullptr && std::strchr(separators, c) != nullptr) ? 0 : 1;
}

// Reads one line of at most size - 1 characters into `buffer` and removes
// its newline. A longer line is cut and the rest of it read and dropped.
// Returns false when nothing could be read.
bool readLine(char* buffer, size_t size, FILE* in) {
  buffer[0] = '\0';
  if (in == nullptr || std::fgets(buffer, static_cast<int>(size), in) == nullptr) {
    buffer[0] = '\0';
    return false;
  }
  size_t length = std::strlen(buffer);
  if (length > 0 && buffer[length - 1] == '\n') {
    buffer[length - 1] = '\0';
  } else if (length == size - 1) {
    int c;
    while ((c = std::fgetc(in)) != EOF && c != '\n') {
    }
  }
  return true;
}

// The dialogue itself: prompt, read, confirm, and ask again on 'n'.
char* getStringData(char* line, const char* name, FILE* in, FILE* out, long mode) {
  const bool named = name != nullptr && name[0] != '\0';
  for (;;) {
    line[0] = '\0';
    if (named && !(mode & ZEM_DIALOGUE_NO_PROMPT) && out != nullptr) {
      std::fprintf(out, "%s :", name);
      std::fflush(out);
    }
    if (!readLine(line, ZEM_LINE_MAX, in)) return nullptr;
    if (mode & ZEM_DIALOGUE_NO_CONFIRM) return line;
    if (out != nullptr) {
      std::fprintf(out, "%s is %s. OK? (y/n)", name ? name : "", line);
      std::fflush(out);
    }
    char answer[ZEM_ANSWER_MAX];
    if (!readLine(answer, sizeof answer, in)) return line;  // nothing objected
    const char* p = answer;
    while (*p == ' ') ++p;
    if (*p != 'n' && *p != 'N') return line;
  }
}

// Start and length of the n-th word, or false when there is none.
bool findNthWord(const char* text, long n, const char* separators, const char** start,
                 size_t* length) {
  if (text == nullptr) return false;
  long count = 0;
  int previous = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    const int current = inWordOrNot(*p, separators);
    if (current && !previous && ++count == n) {
      const char* end = p;
      while (inWordOrNot(*end, separators)) ++end;
      *start = p;
      *length = static_cast<size_t>(end - p);
      return true;
    }
    previous = current;
  }
  return false;
}

long toInteger(const char* text) {
  errno = 0;
  long value = std::strtol(text, nullptr, 10);
  if (value > INT_MAX) value = INT_MAX;
  if (value < INT_MIN) value = INT_MIN;
  return value;
}

}  // namespace

extern "C" char* stringGetFromFile(char* line, const char* name, FILE* in, FILE* out, long mode) {
  return getStringData(line, name, in, out, mode);
}

extern "C" char* stringGetFromFileWithSkippingComment(char* line, const char* name, FILE* in,
                                                      FILE* out, long mode) {
  static const char kSeparators[] = " ,\t";
  for (;;) {
    if (getStringData(line, name, in, out, mode) == nullptr) return nullptr;
    const char* start;
    size_t length;
    if (!findNthWord(line, 1, kSeparators, &start, &length)) continue;  // no word at all
    if (start[0] != '#') return line;
  }
}

extern "C" char* stringGetNthWord(const char* text, long n, const char* separators) {
  const char* start;
  size_t length;
  if (!findNthWord(text, n, separators, &start, &length)) {
    std::fprintf(stderr, "%ldth word not found in %s: exception %s\n", n, text ? text : "",
                 separators ? separators : "");
    return nullptr;
  }
  char* word = static_cast<char*>(memoryAllocate(length + 1, "in getNthWord"));
  std::memcpy(word, start, length);
  word[length] = '\0';
  return word;
}

extern "C" long stringGetNthIntegerData(const char* text, long n, const char* separators) {
  char* word = stringGetNthWord(text, n, separators);
  if (word == nullptr) return 0;
  const long value = toInteger(word);
  std::free(word);
  return value;
}

extern "C" double stringGetNthRealData(const char* text, long n, const char* separators) {
  char* word = stringGetNthWord(text, n, separators);
  if (word == nullptr) return 0.0;
  const double value = std::strtod(word, nullptr);
  std::free(word);
  return value;
}

extern "C" char* stringGetWordFromField(const char* text, long first, long last) {
  const long width = last >= first ? last - first + 1 : 0;
  char* field = static_cast<char*>(memoryAllocate(static_cast<size_t>(width) + 1, "in getWord"));
  if (text == nullptr || width == 0) return field;
  // Columns count from 1; copy only those that lie within the text.
  const long textLength = static_cast<long>(std::strlen(text));
  long column = first < 1 ? 1 : first;
  const long stop = last < textLength ? last : textLength;
  for (; column <= stop; ++column) field[column - first] = text[column - 1];
  return field;
}

extern "C" long stringGetIntegerDataFromField(const char* text, long first, long last) {
  char* field = stringGetWordFromField(text, first, last);
  const long value = toInteger(field);
  std::free(field);
  return value;
}

extern "C" double stringGetRealDataFromField(const char* text, long first, long last) {
  char* field = stringGetWordFromField(text, first, last);
  const double value = std::strtod(field, nullptr);
  std::free(field);
  return value;
}

extern "C" char* stringCopy(char* dst, const char* src, long n) {
  if (n <= 0 || dst == nullptr) return dst;
  long i = 0;
  if (src != nullptr) {
    for (; i < n && src[i] != '\0'; ++i) dst[i] = src[i];
  }
  if (i < n) dst[i] = '\0';
  return dst;
}
