#pragma once
// Giving memory back to the system once work is done. The C library keeps
// what the program frees for reuse, in one arena per thread that met a busy
// arena (up to eight per core), and hands back little of it by itself: after
// a 1080p export on a machine with many cores the process stayed about a
// gigabyte larger with nothing in use, and grew with every export. Two
// process-wide measures, the first at start, the second after each large
// piece of work.

namespace velmora {

// Bounds the number of malloc arenas, so that freed memory gathers in a few
// arenas where the next work reuses it and a trim can find it. Call once at
// the start of main, before any thread exists.
inline constexpr int kMallocArenas = 4;
void limitMallocArenas();

// Returns the free memory of every arena to the system. It walks every
// arena and can take tens of milliseconds: call it off the main thread,
// after a large piece of work has ended. A call made while another runs
// returns at once: that one is already handing back what is free.
void releaseFreedMemory();

}  // namespace velmora
