#pragma once
// What the whole-frame session shows for a failed run, and which failures
// are cancellations rather than errors.

#include <exception>
#include <string>

namespace velmora {

// True for the platform's CancelledError and WholeFrameError.cancelled.
bool wholeFrameIsCancellation(const std::exception_ptr& error);

// The user text of a failure: the fixed message of every whole-frame,
// trajectory, crop-planning, range and pipeline error; a short Chinese text
// for a source file that cannot be reached; the exception's own text otherwise.
std::string wholeFrameErrorDescription(const std::exception_ptr& error);

}  // namespace velmora
