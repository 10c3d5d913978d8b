// The one extra export of the test-only build of the module: makes the n-th allocation
// from now fail inside the module (1: the next one; 0: none). The shipped module does not
// have it.
#include <cstdint>

#include "core/memory.h"

extern "C" __attribute__((visibility("default"))) void CsvListFailNthAllocation(uint64_t n) {
  MemFailNth(n);
}
