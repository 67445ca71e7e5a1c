// Fuzzes ctfInfoRead over a memory stream (fmemopen). The first byte picks
// the head prefix; the rest is the parameter text. "MET-File" lines open
// files by name: inputs holding '/' are refused, so that only the harness's
// own directory can be reached (the envelope file "env" is made there).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ctfInfo.h"
#include "fuzzSupport.h"

namespace {
void releaseTable(molecularEnvelope& t) {
  std::free(t.filename);
  std::free(t.R);
  std::free(t.Envelope);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || zem::fuzz::holds(data, size, '/')) return -1;
  static const bool made = [] {
    const char env[] = "# envelope\nmode 0\n0 1\n0.05 0.8\n0.1 0.4\n";
    zem::fuzz::writeFile("env", reinterpret_cast<const uint8_t*>(env), sizeof env - 1);
    return true;
  }();
  (void)made;
  static const char* const heads[] = {"", "ctf.", "a", "0123456789"};
  const char* head = heads[data[0] % 4];
  FILE* stream = fmemopen(const_cast<uint8_t*>(data + 1), size - 1, "r");
  if (stream == nullptr) return 0;
  ctfInfo ctf;
  std::memset(&ctf, 0, sizeof ctf);
  zem::fuzz::runTarget([&] { ctfInfoRead(stream, &ctf, head, 0); });
  std::fclose(stream);
  releaseTable(ctf.MolecEnvTable);
  releaseTable(ctf.InElasticEnvTable);
  return 0;
}
