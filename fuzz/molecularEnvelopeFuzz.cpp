// Fuzzes lmolecularEnvelopeFileRead over a memory stream (fmemopen).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ctfInfo.h"
#include "fuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (stream == nullptr) return 0;
  molecularEnvelope table;
  std::memset(&table, 0, sizeof table);
  // mode 1 leaves the stream open for the harness to close.
  zem::fuzz::runTarget([&] { lmolecularEnvelopeFileRead(stream, &table, 1); });
  std::fclose(stream);
  std::free(table.R);
  std::free(table.Envelope);
  std::free(table.filename);
  return 0;
}
