#include "vennelcore/pools/heap_policy.h"

#include <malloc.h>

namespace vennelcore::pools {

void keep_freed_heap() {
  // Either setting fixes both thresholds: the library stops adapting them.
  ::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapMapThresholdBytes));
  ::mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapKeepFreeBytes));
  ::mallopt(M_ARENA_MAX, kHeapArenas);
}

void return_freed_heap() {
  ::malloc_trim(0);
}

}  // namespace vennelcore::pools
