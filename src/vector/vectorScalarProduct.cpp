// Scalar product of two float vectors. Kept in a file of its own: the
// object-module build of the vector operations leaves it out.
#include "zemVector.h"
#include "zemInternal.h"

#include <cstdio>
#include <cstdlib>

extern "C" double floatVectorScalarProduct(const floatVector* a, const floatVector* b) {
  if (a == nullptr || b == nullptr) {
    std::fprintf(stderr, "floatVector is NULL in floatVectorScalarProduct\n");
    return 0.0;
  }
  if (a->size != b->size) {
    zem::fatal("Two vectors have ifferent size in floatVectorScalarProduct : %ld != %ld\n",
               static_cast<long>(a->size), static_cast<long>(b->size));
  }
  // Each product in single precision, widened, summed in index order.
  double sum = 0.0;
  for (unsigned long i = 0; i < a->size; ++i) {
    const float product = a->data[i] * b->data[i];
    sum += static_cast<double>(product);
  }
  return sum;
}
