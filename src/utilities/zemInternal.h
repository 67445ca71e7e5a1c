// zemInternal.h — helpers every C++ source of the library shares, never
// installed: sized allocations whose size arithmetic cannot wrap, working
// storage released on scope exit, and the one way a routine ends the process
// on a fatal condition.
//
//   zem::checkedBytes(count, size, message)  count × size in bytes, or the
//       allocation failure ("Memory Not Allocated %s : size %ud\n", exit 1)
//       when the product is negative or does not fit in size_t;
//   zem::allocateArray<T>(count, message)     a zero-filled block of `count`
//       T from memoryAllocate, owned by a zem::Buffer<T> (std::free on exit);
//   zem::fatal(format, ...)                   writes the message to standard
//       error and ends the process with exit status 1 (through the fatal
//       hook of zemUtil.h, see fatal.cpp);
//   zem::fatalExit(reported)                  the same exit, when the message
//       (a usage text, a report) is already out.
//
// Blocks handed to callers are still plain memoryAllocate blocks: release()
// a Buffer to pass its block on.
#ifndef ZEM_INTERNAL_H
#define ZEM_INTERNAL_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "zemExit.h"
#include "zemUtil.h"

// Test hook for allocation failures. A program (a test) may define
//   extern "C" int zemTestAllocationFails(size_t bytes);
// and export it (-rdynamic): memoryAllocate and the pixel allocation of
// mrcInit then ask it before each request and treat a non-zero answer as
// exhausted memory. The symbol is weak and undefined in libzem, so for every
// other program the check is a null pointer test and nothing changes.
extern "C" int zemTestAllocationFails(size_t bytes) __attribute__((weak));

namespace zem {

// True when the test hook asks for this request to fail.
inline bool allocationRefusedForTest(size_t bytes) {
  return zemTestAllocationFails != nullptr && zemTestAllocationFails(bytes) != 0;
}

// The exit status of every fatal condition of the library.
constexpr int kFatalExitStatus = 1;

// Ends the process with kFatalExitStatus (or hands the condition to the
// handler of zemSetFatalHandler) when the message is already out on
// standard error; `reported` is that message, or a summary of it, for the
// handler (nothing more is printed). Inline over the C interface, so that
// every library and program reaches the one hook of libzem-util.
[[noreturn]] inline void fatalExit(
    const char* reported = "fatal error (reported on standard error)\n") {
  zemFatalReported(reported);
  std::abort();  // not reached: zemFatalReported does not return
}

// Writes the formatted message to standard error as it is (the caller
// supplies the newline) and ends the process with kFatalExitStatus, or hands
// the message to the handler of zemSetFatalHandler. Formatted on the stack;
// only a longer message takes the heap, a block released by its owner when a
// handler unwinds the stack.
[[noreturn]] __attribute__((format(printf, 1, 2))) inline void fatal(const char* format, ...) {
  char text[1024];
  std::va_list args;
  va_start(args, format);
  std::va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::unique_ptr<char, void (*)(void*)> longer(nullptr, std::free);
  const char* message = text;
  if (length >= static_cast<int>(sizeof text)) {
    longer.reset(static_cast<char*>(std::malloc(static_cast<size_t>(length) + 1)));
    if (longer) {
      std::vsnprintf(longer.get(), static_cast<size_t>(length) + 1, format, again);
      message = longer.get();
    }
  }
  va_end(again);
  zemFatal(message);
  std::abort();  // not reached: zemFatal does not return
}

// count × size in bytes. A negative count, or a product beyond size_t, is
// an allocation that can never succeed: it is reported with the allocation
// failure message and ends the process, exactly as memoryAllocate does.
inline size_t checkedBytes(int64_t count, size_t size, const char* message) {
  if (count < 0 ||
      (size != 0 && static_cast<uint64_t>(count) > std::numeric_limits<size_t>::max() / size)) {
    fatal("Memory Not Allocated %s : size %lldx%zud\n", message ? message : "",
          static_cast<long long>(count), size);
  }
  return static_cast<size_t>(count) * size;
}

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// Working storage from memoryAllocate, released with free on scope exit.
template <typename T>
using Buffer = std::unique_ptr<T[], FreeDeleter>;

// A zero-filled block of `count` elements; the process ends when the size
// overflows or the memory is not there.
template <typename T>
inline Buffer<T> allocateArray(int64_t count, const char* message) {
  return Buffer<T>(static_cast<T*>(memoryAllocate(checkedBytes(count, sizeof(T), message), message)));
}

}  // namespace zem

#endif
