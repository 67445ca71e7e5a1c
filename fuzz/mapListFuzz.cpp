// Fuzzes the map list of lFETsmallMapSetCreate_forSimultaneousMinimization.
// Byte 0 picks ss (any value, most of them refused), byte 1 sr; the rest is
// the map list over a memory stream. Names in the list are opened: inputs
// holding '/' are refused, so only the harness's directory is reached,
// where "a" and "b" are small maps; other names are missing files. At most
// two lines (one newline): every listed map costs a reduction of 360 x 360
// pixels, and more lines would only repeat it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "fuzzSupport.h"
#include "lFETsmallMapSetCreate_forSimultaneousMinimization.h"
#include "mrcFuzzImage.h"
#include "mrcImage.h"

namespace {
void makeMap(const char* name, int n, double scale) {
  zem::fuzz::writeFloatImage(name, n, n, [scale](int x, int y) { return scale * ((x * 7 + y * 3) % 11); });
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || zem::fuzz::holds(data, size, '/')) return -1;
  size_t lines = 0;
  for (size_t i = 2; i < size; ++i) lines += data[i] == '\n';
  if (lines > 1) return -1;
  static const bool made = [] {
    makeMap("a", 12, 1.0);
    makeMap("b", 5, -2.0);
    return true;
  }();
  (void)made;
  // Mostly divisors of 360 (the larger ones keep the stack small), else any.
  static const int divisors[] = {360, 180, 120, 90, 72, 60, 45, 40, 36, 30};
  int ss = data[0] < 200 ? divisors[data[0] % 10] : static_cast<int8_t>(data[0]);
  int sr = static_cast<int8_t>(data[1]) * 4;
  FILE* stream = fmemopen(const_cast<uint8_t*>(data + 2), size - 2, "r");
  if (stream == nullptr) return 0;
  mrcImage out;
  std::memset(&out, 0, sizeof out);
  lFETsmallMapSetCreate_forSimultaneousMinimizationInfo info{stream, &out, ss, sr, 0};
  zem::fuzz::runTarget([&] { lFETsmallMapSetCreate_forSimultaneousMinimization(info, 0); });
  std::fclose(stream);
  zem::fuzz::releaseImage(out);
  return 0;
}
