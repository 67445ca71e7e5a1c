// Fuzzes largeIPRead. The first 12 bytes give the settings (six signed
// 16-bit numbers: StartX, StartY, StepX, StepY, NumX, NumY; all 0 means the
// whole-file defaults, which the harness replaces by a small window); the
// rest is the file. Settings asking for more than 2^12 pixels or 256 lines
// are refused by the harness (the size cap), not by the reader.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzzSupport.h"
#include "largeIP.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 12) return -1;
  int16_t v[6];
  std::memcpy(v, data, sizeof v);
  largeIPInfo info{v[0], v[1], v[2], v[3], v[4], v[5]};
  if (info.NumY > 256 || (info.NumX > 0 && info.NumY > 0 && info.NumX * info.NumY > (1 << 12))) return -1;
  static const std::string file = zem::fuzz::path("plate.img");
  zem::fuzz::writeFile("plate.img", data + 12, size - 12);
  FILE* stream = std::fopen(file.c_str(), "rb");
  if (stream == nullptr) return 0;
  static largeIP ip;  // 4 KB of header: kept off the stack
  std::memset(&ip, 0, sizeof ip);
  zem::fuzz::runTarget([&] { largeIPRead(&ip, stream, &info, 0); });
  std::fclose(stream);
  largeIPFree(&ip);
  return 0;
}
