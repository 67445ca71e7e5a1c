// Fuzzes mrcFileReadMRC2014: the input is written to a file that is then
// read as an MRC2014 file.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzzSupport.h"
#include "mrcFileMRC2014.h"
#include "mrcFuzzImage.h"
#include "mrcImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!zem::fuzz::headerWithinCap(data, size)) return -1;
  static const std::string file = zem::fuzz::path("image2014.mrc");
  zem::fuzz::writeFile("image2014.mrc", data, size);
  mrcImage image;
  std::memset(&image, 0, sizeof image);
  zem::fuzz::runTarget([&] { mrcFileReadMRC2014(&image, file.c_str(), "in fuzz", 0); });
  zem::fuzz::releaseImage(image);
  return 0;
}
