#pragma once
// OpenCV runs one parallel loop at a time in the whole process: a loop
// started while another runs stays on its caller's thread. A pass that
// brings its own parallelism (threads of its own, frames prepared ahead,
// the worker pool) holds that place for its duration, so the many small
// OpenCV loops inside it run on the threads that make them instead of
// waking OpenCV's pool, whose workers would mostly spin waiting for the
// next one. Results are the same either way; other OpenCV users of the
// process run their loops on their own threads meanwhile.

#include <functional>

namespace velmora {

// Runs `work` on the calling thread holding OpenCV's loop place (or inside
// another holder's) and rethrows what it throws.
void runHoldingOpenCvLoops(const std::function<void()>& work);

}  // namespace velmora
