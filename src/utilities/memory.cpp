// Checked, zero-filled allocation. Blocks come from calloc so that large
// requests get pages the kernel already zeroed: the block reads as all
// zeros without a second pass over it, which matters for big maps.
#include "zemInternal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern "C" void* memoryAllocate(size_t size, const char* message) {
  // A zero-size request still yields a real block, so callers can always
  // tell success from failure and release what they got.
  void* block =
      zem::allocationRefusedForTest(size) ? nullptr : std::calloc(size == 0 ? 1 : size, 1);
  if (block == nullptr) {
    zem::fatal("Memory Not Allocated %s : size %zud\n", message ? message : "", size);
  }
  return block;
}

extern "C" void* memoryClear(void* block, size_t size, char value) {
  if (size != 0) {
    std::memset(block, static_cast<unsigned char>(value), size);
  }
  return block;
}
