/*
 * Wraps OpenCV's pyramid building and Lucas-Kanade tracking behind one settings struct. Pass the
 * same FlowSettings to both steps, since a pyramid's borders are sized for the window it was built
 * with.
 */
#include "native/bridge_support.h"

#include <opencv2/video/tracking.hpp>

#include <algorithm>

namespace velmora::native_bridge {

FlowPyramid buildFlowPyramid(const cv::Mat& image, const FlowSettings& settings, bool withDerivatives) {
    FlowPyramid pyramid;
    // The local pyramid starts empty, so this form allocates on each call; the other overload can
    // reuse buffers.
    buildFlowPyramid(image, settings, withDerivatives, pyramid);
    return pyramid;
}

void buildFlowPyramid(const cv::Mat& image, const FlowSettings& settings, bool withDerivatives, FlowPyramid& pyramid) {
    // OpenCV writes every level and every border again, in buffers of the right size it finds.
    cv::buildOpticalFlowPyramid(image, pyramid.levels, cv::Size(settings.windowSide, settings.windowSide),
                                std::min(settings.maxLevel, kMaxBuildablePyramidLevel), withDerivatives);
}

FlowPass runFlowPass(cv::InputArray from, cv::InputArray to, const std::vector<cv::Point2f>& start,
                     const FlowSettings& settings) {
    FlowPass pass;
    // With both flags set, the search for a point stops at whichever limit is met first, the
    // iteration count or the epsilon.
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, settings.iterations,
                                    settings.epsilon);
    // The flags argument 0 means no initial guess: each search begins at the point's own position
    // in start.
    cv::calcOpticalFlowPyrLK(from, to, start, pass.points, pass.status, pass.error,
                             cv::Size(settings.windowSide, settings.windowSide),
                             std::min(settings.maxLevel, kMaxBuildablePyramidLevel), criteria, 0,
                             settings.minEigenThreshold);
    return pass;
}

}  // namespace velmora::native_bridge
