// progress.cpp — the one progress hook of a process (see zemProgress.h).
// It lives in libzem-util, so that every library of the process reaches the
// same hook.
#include <atomic>

#include "zemProgress.h"

namespace {

std::atomic<zemProgressHook> gHook{nullptr};
std::atomic<void*> gData{nullptr};

}  // namespace

extern "C" void zemProgressHookSet(zemProgressHook hook, void* data) {
  gData.store(data);
  gHook.store(hook);
}

extern "C" int zemProgressActive(void) { return gHook.load() != nullptr ? 1 : 0; }

extern "C" void zemProgressReport(const char* what, long done, long total) {
  const zemProgressHook hook = gHook.load();
  if (hook != nullptr) hook(what, done, total, gData.load());
}
