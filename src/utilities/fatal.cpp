// The one way the library ends on a fatal condition, and the hook that lets
// a host (the Python binding) turn the condition into an error of its own.
//
// Without a handler the message goes to standard error as it is and the
// process ends with exit status 1. With a handler, the handler receives the
// message and must not return: it ends the process or unwinds the stack by
// throwing a C++ exception. Unwinding runs the destructors of the library's
// frames (its working storage is RAII), so that is the sound way out; a
// longjmp would skip them. A handler that returns anyway gets the default
// exit.
//
// The fuzzing build ends through ZEM_EXIT (zemExit.h), which unwinds back
// to the harness instead of ending the process.
//
// An exception cannot leave an OpenMP parallel region (the runtime would
// call std::terminate). The operations check everything and allocate their
// per-thread storage before a region starts, so no condition arises inside
// one; should a future one, it takes the default exit even when a handler
// is installed (the guard below).
#include "zemExit.h"
#include "zemInternal.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

// The OpenMP nesting level, when the OpenMP runtime is in the process
// (libzem brings it); the utilities are also linked into libraries without
// it, and without it no parallel region can be running.
extern "C" int omp_get_level(void) __attribute__((weak));

namespace {

std::atomic<zemFatalHandler> installedHandler{nullptr};

[[noreturn]] void endProcess(const char* message, bool reported) {
  const zemFatalHandler handler = installedHandler.load();
  // omp_get_level counts inactive regions too (a team of one thread): an
  // exception may not leave those either.
  const bool inParallelRegion = omp_get_level != nullptr && omp_get_level() > 0;
  if (handler != nullptr && !inParallelRegion) {
    std::fflush(stderr);
    handler(message != nullptr ? message : "");
  }
  if (!reported && message != nullptr) std::fputs(message, stderr);
  std::fflush(stderr);
  ZEM_EXIT(zem::kFatalExitStatus);
}

}  // namespace

extern "C" zemFatalHandler zemSetFatalHandler(zemFatalHandler handler) {
  return installedHandler.exchange(handler);
}

extern "C" void zemFatal(const char* message) { endProcess(message, false); }

extern "C" void zemFatalReported(const char* summary) { endProcess(summary, true); }
