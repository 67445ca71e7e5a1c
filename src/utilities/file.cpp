// Checked opening of files by name.
#include "zemInternal.h"

#include <cstdio>
#include <cstdlib>

extern "C" FILE* fileOpen(const char* name, const char* mode) {
  // A null name or mode skips fopen and fails like an unopenable file.
  FILE* stream = (name != nullptr && mode != nullptr) ? std::fopen(name, mode) : nullptr;
  if (stream == nullptr) {
    zem::fatal("File not Opened : %s mode %s\n", name ? name : "", mode ? mode : "");
  }
  // Never null here, since zem::fatal does not return.
  return stream;
}
