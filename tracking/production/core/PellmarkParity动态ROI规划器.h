#pragma once
// Moves the region of interest with the target: it stays put while the
// target keeps a safety band away from its edges, and otherwise is
// re-centred on the target inside the source frame, at the same working
// scale, once the shift is large enough to matter.

#include <opencv2/core.hpp>

#include "tracking/parity/PellmarkParity几何.h"
#include "tracking/production/core/小目标PlanarROI规划.h"

namespace velmora {

struct PellmarkParityROI规划结果 {
    PellmarkParityROI跟随状态 状态 = PellmarkParityROI跟随状态::stable;
    bool 当前目标在工作区内 = false;
    bool 当前目标在源帧内 = false;
    double 距离工作区边缘 = 0;
    double 距离源帧边缘 = 0;
    double GuardBand = 0;
    double Hysteresis = 0;
    点 源位移{0, 0};
    cv::Rect2d 新ROI;
    bool 应该移动 = false;
    bool 源边界受限 = false;

    friend bool operator==(const PellmarkParityROI规划结果&, const PellmarkParityROI规划结果&) = default;
};

struct PellmarkParityROI坐标变化 {
    小目标PlanarROI规划 旧规划;
    小目标PlanarROI规划 新规划;
    点 源位移{0, 0};

    friend bool operator==(const PellmarkParityROI坐标变化&, const PellmarkParityROI坐标变化&) = default;
};

namespace PellmarkParity动态ROI规划器 {

PellmarkParityROI规划结果 评估(const 小目标PlanarROI规划& 规划, const PellmarkParity四边形& 目标四边形,
                           double GuardBand比例, double Hysteresis比例, double 最小移动像素);
小目标PlanarROI规划 移动规划(const 小目标PlanarROI规划& 规划, const PellmarkParity四边形& 目标四边形, cv::Rect2d 新ROI);
// The smallest margin of 目标 inside 容器 (negative when it sticks out).
double 边缘距离(const cv::Rect2d& 目标, const cv::Rect2d& 容器);

}  // namespace PellmarkParity动态ROI规划器

}  // namespace velmora
