// lmolecularEnvelopeFileRead: a molecular-envelope table from its text file.
//
// The file holds '#' comment lines, an optional "mode N" line and one
// "R Envelope" pair per line, R strictly ascending (see ctfInfo.h). Lines
// that do not fit are reported with their number and not stored, so a bad
// line never shifts or corrupts the rows around it.
#include "ctfInfo.h"
#include "zemUtil.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const char kSeparators[] = ": ,\t";

struct FreeDeleter {
  void operator()(void* block) const { std::free(block); }
};
using Word = std::unique_ptr<char, FreeDeleter>;

// The whole word as a finite real, or false.
bool wordToReal(const char* word, double* value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(word, &end);
  if (end == word || *end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

// The whole word as an int, or false.
bool wordToInt(const char* word, int* value) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(word, &end, 10);
  if (end == word || *end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  *value = static_cast<int>(v);
  return true;
}

int countWords(const char* line) {
  int count = 0;
  bool inWord = false;
  for (const char* p = line; *p != '\0'; ++p) {
    const bool part = std::strchr(kSeparators, *p) == nullptr;
    if (part && !inWord) ++count;
    inWord = part;
  }
  return count;
}

// The first words of a line, at most `limit` of them (enough to tell a good
// line from a bad one). Counting first keeps the word extractor from
// reporting the natural end of a line as a missing word.
std::vector<Word> lineWords(const char* line, int limit) {
  const int count = countWords(line);
  std::vector<Word> words;
  for (int n = 1; n <= count && n <= limit; ++n) {
    words.emplace_back(stringGetNthWord(line, n, kSeparators));
  }
  return words;
}

float* copyToBlock(const std::vector<float>& values) {
  float* block =
      static_cast<float*>(memoryAllocate(values.size() * sizeof(float), "in lmolecularEnvelopeFileRead"));
  if (!values.empty()) std::memcpy(block, values.data(), values.size() * sizeof(float));
  return block;
}

}  // namespace

extern "C" void lmolecularEnvelopeFileRead(FILE* fpt, molecularEnvelope* envelope, long mode) {
  std::vector<float> R;
  std::vector<float> Envelope;
  int tableMode = 0;
  std::unique_ptr<char[]> line(new char[ZEM_LINE_MAX]);
  long lineNumber = 0;

  while (stringGetFromFile(line.get(), "", fpt, stdout, 3) != nullptr) {
    ++lineNumber;
    const std::vector<Word> words = lineWords(line.get(), 3);
    if (words.empty() || words[0].get()[0] == '#') continue;

    bool good = false;
    if (words.size() == 2 && std::strcmp(words[0].get(), "mode") == 0) {
      good = wordToInt(words[1].get(), &tableMode);
    } else if (words.size() == 2) {
      double r, e;
      good = wordToReal(words[0].get(), &r) && wordToReal(words[1].get(), &e) &&
             (R.empty() || static_cast<float>(r) > R.back()) && R.size() < INT_MAX;
      if (good) {
        R.push_back(static_cast<float>(r));
        Envelope.push_back(static_cast<float>(e));
      }
    }
    if (!good) {
      std::fprintf(stderr, "lmolecularEnvelopeFileRead: line %ld ignored: %s\n", lineNumber,
                   line.get());
    }
  }

  envelope->nR = static_cast<int>(R.size());
  envelope->R = copyToBlock(R);
  envelope->Envelope = copyToBlock(Envelope);
  envelope->mode = tableMode;
  if ((mode & 1) == 0) std::fclose(fpt);
}
