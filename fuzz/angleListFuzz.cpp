// Fuzzes the angle list of lmrcImageFileListAndEulerAngleDataRead. The
// first byte gives the number of images (its value modulo 6, so 0 is tried:
// it must be refused); the rest is the angle list, over a memory stream.
// The images are the harness's own small files, one of them missing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzzSupport.h"
#include "lmrcImageFileListAndEulerAngleDataRead.h"
#include "mrcFuzzImage.h"
#include "mrcImage.h"

namespace {
// A small float image of nx x ny written to `name`.
std::string makeImage(const char* name, int nx, int ny) {
  return zem::fuzz::writeFloatImage(name, nx, ny, [](int x, int y) { return x + 10.0 * y; });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static std::string names[4] = {makeImage("p1.mrc", 4, 4), makeImage("p2.mrc", 3, 5),
                                 makeImage("p3.mrc", 1, 1), zem::fuzz::path("missing.mrc")};
  static char* list[5] = {names[0].data(), names[1].data(), names[2].data(), names[3].data(),
                          names[0].data()};
  int number = data[0] % 6;
  FILE* stream = size == 1 ? std::fopen("/dev/null", "r")
                           : fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
  if (stream == nullptr) return 0;
  mrcImage out;
  std::memset(&out, 0, sizeof out);
  zem::fuzz::runTarget([&] { lmrcImageFileListAndEulerAngleDataRead(&out, list, number, stream, 0); });
  std::fclose(stream);
  zem::fuzz::releaseImage(out);
  return 0;
}
