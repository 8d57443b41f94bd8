#include "platform/media/opencv_loops.h"

#include <exception>

#include <opencv2/core/utility.hpp>

namespace velmora {

void runHoldingOpenCvLoops(const std::function<void()>& work) {
    std::exception_ptr error;
    // A loop of one piece runs on its caller, and while it runs every other
    // OpenCV loop of the process counts as nested.
    cv::parallel_for_(cv::Range(0, 1), [&](const cv::Range&) {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    });
    if (error) std::rethrow_exception(error);
}

}  // namespace velmora
