// Checked opening of files by name.
#include "zemExit.h"
#include "zemUtil.h"

#include <cstdio>
#include <cstdlib>

extern "C" FILE* fileOpen(const char* name, const char* mode) {
  FILE* stream = (name != nullptr && mode != nullptr) ? std::fopen(name, mode) : nullptr;
  if (stream == nullptr) {
    std::fprintf(stderr, "File not Opened : %s mode %s\n", name ? name : "", mode ? mode : "");
    ZEM_EXIT(1);
  }
  return stream;
}
