// lmolecularEnvelopeFileRead: a molecular-envelope table from its text file.
//
// The file holds '#' comment lines, an optional "mode N" line and one
// "R Envelope" pair per line, R strictly ascending (see ctfInfo.h). Lines
// that do not fit are reported with their number and not stored, so a bad
// line never shifts or corrupts the rows around it.
#include "ctfInfo.h"
#include "zemUtil.h"
#include "zemInternal.h"

#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

const char kSeparators[] = ": ,\t";

using Word = std::unique_ptr<char, zem::FreeDeleter>;

// The whole word as a real that is finite in float, the precision the table
// stores (1e300 is finite as a double but infinite as a float), or false.
bool wordToReal(const char* word, float* value) {
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(word, &end);
  // The range test comes first: narrowing a double beyond the float range
  // is not defined.
  if (end == word || *end != '\0' || errno == ERANGE || !(std::fabs(v) <= FLT_MAX)) return false;
  *value = static_cast<float>(v);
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

// The number of words of a line and its first two words. Counting first
// keeps the word extractor from reporting the natural end of a line as a
// missing word.
struct LineWords {
  int count;
  Word first, second;
};

LineWords firstWords(const char* line) {
  LineWords words{countWords(line), nullptr, nullptr};
  if (words.count >= 1) words.first.reset(stringGetNthWord(line, 1, kSeparators));
  if (words.count >= 2) words.second.reset(stringGetNthWord(line, 2, kSeparators));
  return words;
}

// A growing column of floats whose storage comes from memoryAllocate, so
// that running out of memory takes the library's one fatal path (and no
// exception leaves the C interface). release() hands the block over.
class FloatColumn {
 public:
  ~FloatColumn() { std::free(data_); }
  size_t size() const { return size_; }
  float back() const { return data_[size_ - 1]; }
  void push(float value) {
    if (size_ == capacity_) grow();
    data_[size_++] = value;
  }
  float* release() {
    if (data_ == nullptr) grow();  // a valid block even for no rows
    float* block = data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return block;
  }

 private:
  void grow() {
    const size_t capacity = capacity_ == 0 ? 64 : capacity_ * 2;
    // An impossible size goes to the allocator as such, which reports it.
    const size_t bytes =
        capacity > SIZE_MAX / sizeof(float) ? SIZE_MAX : capacity * sizeof(float);
    float* data = static_cast<float*>(memoryAllocate(bytes, "in lmolecularEnvelopeFileRead"));
    if (size_ > 0) std::memcpy(data, data_, size_ * sizeof(float));
    std::free(data_);
    data_ = data;
    capacity_ = capacity;
  }
  float* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace

extern "C" void lmolecularEnvelopeFileRead(FILE* fpt, molecularEnvelope* envelope, long mode) {
  FloatColumn R;
  FloatColumn Envelope;
  int tableMode = 0;
  const Word line(static_cast<char*>(memoryAllocate(ZEM_LINE_MAX, "in lmolecularEnvelopeFileRead")));
  long lineNumber = 0;

  while (stringGetFromFile(line.get(), "", fpt, stdout, 3) != nullptr) {
    ++lineNumber;
    const LineWords words = firstWords(line.get());
    if (words.count == 0 || words.first.get()[0] == '#') continue;

    bool good = false;
    if (words.count == 2 && std::strcmp(words.first.get(), "mode") == 0) {
      good = wordToInt(words.second.get(), &tableMode);
    } else if (words.count == 2) {
      float r, e;
      good = wordToReal(words.first.get(), &r) && wordToReal(words.second.get(), &e) &&
             (R.size() == 0 || r > R.back()) && R.size() < INT_MAX;
      if (good) {
        R.push(r);
        Envelope.push(e);
      }
    }
    if (!good) {
      std::fprintf(stderr, "lmolecularEnvelopeFileRead: line %ld ignored: %s\n", lineNumber,
                   line.get());
    }
  }

  envelope->nR = static_cast<int>(R.size());
  envelope->R = R.release();
  envelope->Envelope = Envelope.release();
  envelope->mode = tableMode;
  if ((mode & 1) == 0) std::fclose(fpt);
}
