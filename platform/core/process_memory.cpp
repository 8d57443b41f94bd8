#include "platform/core/process_memory.h"

#include <malloc.h>

namespace velmora {

void keepLargeBuffersInTheHeap() {
#if defined(__GLIBC__)
    // The largest threshold glibc accepts; a 4K BGRA picture (33 MB) is still mapped on its own.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
#endif
}

void releaseUnusedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace velmora
