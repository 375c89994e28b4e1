/*
 * Fixes two glibc malloc thresholds, which also stops their automatic adjustment.
 */
#include "sys/heap.h"

#include <malloc.h>

namespace sys {

void KeepFreedMemoryForReuse() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
}

}  // namespace sys
