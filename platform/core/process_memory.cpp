/*
 * Caps the C library's malloc arenas and trims its heap, with an atomic flag admitting one trim at
 * a time.
 */
#include "platform/core/process_memory.h"

#include <malloc.h>

#include <atomic>

namespace velmora {

void limitMallocArenas() { ::mallopt(M_ARENA_MAX, kMallocArenas); }

void releaseFreedMemory() {
    static std::atomic<bool> running{false};
    if (running.exchange(true)) return;
    ::malloc_trim(0);
    running.store(false);
}

}  // namespace velmora
