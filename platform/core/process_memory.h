#pragma once
// How the process's heap treats the large buffers of video work.

namespace velmora {

// Decoded pictures, analysis frames, their pyramids and response maps are a
// few megabytes each and come and go at the frame rate. By default each one
// is mapped fresh from the system, faulted in and zeroed page by page, and
// unmapped again when freed, which costs about as much as the analysis of a
// 1080p frame itself; kept in the heap, freed buffers are reused as they are.
// Called once at start-up.
void keepLargeBuffersInTheHeap();

// Gives the heap's unused pages back to the system: after a job that used
// many large buffers, so that the process does not stay at its peak size.
void releaseUnusedMemory();

}  // namespace velmora
