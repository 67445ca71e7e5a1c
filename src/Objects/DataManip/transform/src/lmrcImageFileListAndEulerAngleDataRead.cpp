// lmrcImageFileListAndEulerAngleDataRead.cpp — a stack of projections with
// their Euler angles. File formats, the stack's header, placement and
// messages: see lmrcImageFileListAndEulerAngleDataRead.h.
//
// The angle list is read first, straight into the new tailers, so a list
// that cannot serve every image stops the call before any image is read.
// Each image is then copied into its plane a row at a time (one typed view
// per image, one store per row into the float stack) and its pixels are
// released at once, so the working images never all hold pixels together
// with the stack.
#include "lmrcImageFileListAndEulerAngleDataRead.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mrcPixelLines.h"
#include "zemInternal.h"
#include "zemUtil.h"

namespace {

constexpr const char* kPurpose = "in lmrcImageFileListAndEulerAngleDataRead";
constexpr const char* kModeSeparators = " \t,";
constexpr const char* kAngleSeparators = " ,\t";
constexpr double kRadianPerDegree = 0.017453292519943295;
constexpr int kEulerAngleModeLength = 4;
constexpr int kWordsPerLine = 5;
constexpr mrcImageMode kStackMode = 6;
constexpr float kLengthStart = 1000000.0f;

// The number of words of `text`, counting no further than `enough`.
int wordsUpTo(const char* text, const char* separators, int enough) {
  int words = 0;
  const char* p = text;
  while (words < enough) {
    p += std::strspn(p, separators);
    if (*p == '\0') break;
    ++words;
    p += std::strcspn(p, separators);
  }
  return words;
}

// Fills the tailers from the first `number` lines of the angle list.
void readAngles(FILE* list, int number, mrcImageTailer* tailers) {
  std::fseek(list, 0L, SEEK_SET);
  char line[ZEM_LINE_MAX];
  for (int i = 0; i < number; ++i) {
    if (stringGetFromFile(line, "", list, stdout, ZEM_DIALOGUE_NO_CONFIRM | ZEM_DIALOGUE_NO_PROMPT) ==
        nullptr) {
      zem::fatal("Angle list ends before line %d of %d in lmrcImageFileListAndEulerAngleDataRead\n",
                 i + 1, number);
    }
    if (wordsUpTo(line, kModeSeparators, kWordsPerLine) < kWordsPerLine) {
      zem::fatal(
          "Angle list line %d has fewer than five words in lmrcImageFileListAndEulerAngleDataRead: %s\n",
          i + 1, line);
    }
    _mrcImageTailer& t = tailers[i].Cont;
    char* word = stringGetNthWord(line, 2, kModeSeparators);
    stringCopy(t.EulerAngleMode, word, kEulerAngleModeLength);
    std::free(word);
    t.Rot1 = static_cast<float>(stringGetNthRealData(line, 3, kAngleSeparators) * kRadianPerDegree);
    t.Rot2 = static_cast<float>(stringGetNthRealData(line, 4, kAngleSeparators) * kRadianPerDegree);
    t.Rot3 = static_cast<float>(stringGetNthRealData(line, 5, kAngleSeparators) * kRadianPerDegree);
  }
}

// Plane z of the stack from plane 0 of `image`, centred.
void copyIntoPlane(const zem::PixelLines& stack, mrcImage* image, int64_t z, double* row) {
  const int64_t nx = stack.layout.nx, ny = stack.layout.ny;
  zem::withPixelView(image, [&](auto view) {
    const int64_t w = std::min(view.nx(), nx), h = std::min(view.ny(), ny);
    const int64_t ox = (nx - w) / 2, oy = (ny - h) / 2;
    for (int64_t y = 0; y < h; ++y) {
      for (int64_t x = 0; x < w; ++x) row[x] = view.getAt(x, y, 0, mrcPixelRePart);
      stack.store(stack.lineStart(oy + y, z) + ox, w, row);
    }
  });
}

// Releases everything mrcFileRead gave a working record.
void releaseWorkingImage(mrcImage* image) {
  mrcImageFree(image, kPurpose);
  std::free(image->Tailer);
  std::free(image->SymmetryOperator);
  image->Tailer = nullptr;
  image->SymmetryOperator = nullptr;
  image->numTailer = 0;
}

}  // namespace

extern "C" void lmrcImageFileListAndEulerAngleDataRead(mrcImage* out, char** filename, int number,
                                                       FILE* fptInfo, long /*mode*/) {
  if (number < 1) {
    zem::fatal("Not supported number of images in lmrcImageFileListAndEulerAngleDataRead: %d\n", number);
  }
  zem::Buffer<mrcImageTailer> tailers = zem::allocateArray<mrcImageTailer>(number, kPurpose);
  readAngles(fptInfo, number, tailers.get());

  zem::Buffer<mrcImage> in = zem::allocateArray<mrcImage>(number, kPurpose);
  mrcImageParaTypeInteger nx = 0, ny = 0;
  float lengthX = kLengthStart, lengthY = kLengthStart;
  for (int i = 0; i < number; ++i) {
    mrcFileRead(&in[i], filename[i], kPurpose, 0);
    const _mrcImageHeader& h = in[i].Header.Cont;
    nx = std::max(nx, h.N.x);
    ny = std::max(ny, h.N.y);
    if (h.Length.x < lengthX) lengthX = h.Length.x;
    if (h.Length.y < lengthY) lengthY = h.Length.y;
  }

  mrcDefaultHeaderValueSet(out);
  out->Header.Cont.N = {nx, ny, number};
  out->Header.Cont.Mode = kStackMode;
  out->Header.Cont.Length = {lengthX, lengthY, 1.0f};
  zem::startOutput(out);
  mrcInit(out, nullptr);

  zem::PixelLines stack;
  const bool copyable = zem::pixelLinesOf(out, &stack);
  zem::Buffer<double> row = zem::allocateArray<double>(copyable ? stack.layout.nx : 0, kPurpose);
  for (int i = 0; i < number; ++i) {
    if (copyable) copyIntoPlane(stack, &in[i], i, row.get());
    releaseWorkingImage(&in[i]);
  }

  out->numTailer = number;
  out->Tailer = tailers.release();
}
