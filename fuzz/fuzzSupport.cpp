// fuzzSupport.cpp — the harnesses' exit hook and their private directory.
#include "fuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Turns a fatal library exit into a thrown Exit and keeps harness files in one directory. path and
// writeFile both go through workDir, so the first call to either also changes the process's
// current directory.
extern "C" [[noreturn]] void zemFuzzExit(int status) {
  std::fflush(stdout);
  std::fflush(stderr);
  throw zem::fuzz::Exit{status};
}

namespace zem::fuzz {

const std::string& workDir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zem-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so chdir and the return below see the real name.
    if (mkdtemp(pattern.data()) == nullptr || chdir(pattern.c_str()) != 0) {
      std::perror("zem fuzz: temporary directory");
      std::abort();
    }
    return pattern;
  }();
  return dir;
}

std::string path(const char* name) { return workDir() + "/" + name; }

std::string writeFile(const char* name, const uint8_t* data, size_t size) {
  std::string file = path(name);
  FILE* f = std::fopen(file.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size != 0 && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return file;
}

bool holds(const uint8_t* data, size_t size, uint8_t c) {
  // Size is tested first because memchr must not get a null pointer, even for zero bytes.
  return size != 0 && std::memchr(data, c, size) != nullptr;
}

}  // namespace zem::fuzz
