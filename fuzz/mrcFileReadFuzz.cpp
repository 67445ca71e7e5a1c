// Fuzzes mrcFileRead: the input is written to a file that is then read.
// Reported failures are outcomes; crashes, sanitizer reports and leaks are
// faults.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzzSupport.h"
#include "mrcFuzzImage.h"
#include "mrcImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!zem::fuzz::headerWithinCap(data, size)) return -1;
  static const std::string file = zem::fuzz::path("image.mrc");
  zem::fuzz::writeFile("image.mrc", data, size);
  mrcImage image;
  std::memset(&image, 0, sizeof image);
  zem::fuzz::runTarget([&] { mrcFileRead(&image, file.c_str(), "in fuzz", 0); });
  zem::fuzz::releaseImage(image);
  return 0;
}
