// fuzzSupport.h — what every fuzzing harness shares.
//
// Fatal conditions of the library end in zemFuzzExit (zemExit.h), which
// throws zem::fuzz::Exit; runTarget() catches it, so a fatal message is an
// expected outcome of an input and the next input runs in the same process.
// Everything a harness touches on disk lives in one private temporary
// directory, which is also the current directory (the option parser appends
// to ".ZemLog" there; names read from inputs can only reach files there,
// because harnesses refuse names holding '/').
#ifndef ZEM_FUZZ_SUPPORT_H
#define ZEM_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace zem::fuzz {

struct Exit {
  int status;
};

// The private directory (created on first use, made the current directory).
const std::string& workDir();

// workDir()/name.
std::string path(const char* name);

// Writes size bytes to the file `name` in the work directory; returns its path.
std::string writeFile(const char* name, const uint8_t* data, size_t size);

// Runs body(); a fatal exit of the library inside it ends only the body.
template <typename Body>
int runTarget(Body&& body) {
  try {
    body();
  } catch (const Exit&) {
  }
  return 0;
}

// True when [data, data + size) holds the byte c.
bool holds(const uint8_t* data, size_t size, uint8_t c);

}  // namespace zem::fuzz

#endif
