// Creation and release of the counted vectors. The three types differ only
// in their element type and the name carried by allocation reports, so one
// template serves them all.
#include "zemVector.h"

#include <cstdlib>
#include <type_traits>

#include "vectorStorage.h"

namespace {

using zem::vector::allocateArray;

template <typename Vector>
Vector* vectorInit(Vector* v, unsigned long size, const char* message) {
  using Element = typename std::remove_pointer<decltype(v->data)>::type;
  if (v == nullptr) v = allocateArray<Vector>(1, message);
  v->size = size;
  v->data = allocateArray<Element>(size, message);
  return v;
}

// Clearing data as well as size makes a second Free harmless.
template <typename Vector>
int vectorFree(Vector* v) {
  if (v == nullptr) return 0;
  std::free(v->data);
  v->data = nullptr;
  v->size = 0;
  return 0;
}

}  // namespace

extern "C" floatVector* floatVectorInit(floatVector* v, unsigned long size) {
  return vectorInit(v, size, "in floatVectorInit");
}

extern "C" doubleVector* doubleVectorInit(doubleVector* v, unsigned long size) {
  return vectorInit(v, size, "in doubleVectorInit");
}

extern "C" intVector* intVectorInit(intVector* v, unsigned long size) {
  return vectorInit(v, size, "in intVectorInit");
}

extern "C" int floatVectorFree(floatVector* v) { return vectorFree(v); }

extern "C" int doubleVectorFree(doubleVector* v) { return vectorFree(v); }

extern "C" int intVectorFree(intVector* v) { return vectorFree(v); }
