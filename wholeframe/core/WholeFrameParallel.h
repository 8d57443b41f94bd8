#pragma once
// Runs independent pieces of pure work on OpenCV's thread pool. Each piece
// writes only its own slot, so results do not depend on the thread count;
// when pieces throw, the exception of the lowest index is rethrown, as a
// plain loop would have thrown it.

#include <cstdint>
#include <exception>
#include <vector>

#include <opencv2/core/utility.hpp>

namespace velmora {

template <class F>
void wholeFrameParallelFor(int64_t count, F&& piece) {
    if (count <= 0) return;
    if (count == 1) {
        piece(int64_t{0});
        return;
    }
    std::vector<std::exception_ptr> errors(static_cast<size_t>(count));
    cv::parallel_for_(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            try {
                piece(static_cast<int64_t>(i));
            } catch (...) {
                errors[static_cast<size_t>(i)] = std::current_exception();
            }
        }
    });
    for (const auto& error : errors)
        if (error) std::rethrow_exception(error);
}

}  // namespace velmora
