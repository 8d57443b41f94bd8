#include "export/导出视频方向信息.h"

#include <cmath>

#include "platform/media/media_orientation.h"

namespace velmora {

导出像素尺寸 导出视频方向信息::显示尺寸() const {
    // Asks the orientation itself whether it exchanges the axes, on a 2 x 1
    // picture, so that sizes and oriented pictures can never disagree.
    const cv::Mat probe(1, 2, CV_8UC1, cv::Scalar(0));
    const bool exchanged = applyPreferredTransform(probe, preferredTransform).rows == 2;
    return exchanged ? 导出像素尺寸{physicalSize.高, physicalSize.宽} : physicalSize;
}

导出视频方向信息 导出视频方向信息::读取(const VideoStreamInfo& 轨道, 导出像素尺寸 physicalSize) {
    导出视频方向信息 info;
    info.physicalSize = physicalSize;
    info.naturalSize = {std::abs(double(轨道.codedWidth)), std::abs(double(轨道.codedHeight))};
    info.preferredTransform = 轨道.transform;
    return info;
}

}  // namespace velmora
