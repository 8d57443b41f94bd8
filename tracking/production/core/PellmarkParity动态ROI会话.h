#pragma once
// One run's tracking inside a region of interest that follows the target:
// owns the recovery tracker and the current plan, maps every result into
// source-frame pixels, moves the region when the target nears its edges and
// re-anchors the tracker on a working frame of the new region. Used by the
// run's producer alone.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "model/视频方向.h"
#include "tracking/production/core/PellmarkParity产品化Recovery跟踪器.h"
#include "tracking/production/core/PellmarkParity动态ROI规划器.h"

namespace velmora {

class PellmarkParity动态ROI会话 {
public:
    // 像素缓冲区 is the initialization frame's decoded BGRA picture, when the
    // caller has it. Rethrows the tracker's errors.
    PellmarkParity动态ROI会话(const 跟踪工作帧& 帧, int64_t 读取序号, const cv::Mat* 像素缓冲区, double PTS,
                              double 解码耗时, const 小目标PlanarROI规划& 规划, const PellmarkParity配置& 配置,
                              std::string 方向, 视频方向 方向值, cv::Size2d 编码尺寸);

    PellmarkParity帧结果 初始帧结果(const 跟踪工作帧& 帧) const;
    PellmarkParity帧结果 跟踪(const 跟踪工作帧& 帧, int64_t 读取序号, double PTS, const cv::Mat* 像素缓冲区,
                             double 解码耗时);
    bool 尝试完整Source恢复(int64_t 读取序号, const cv::Mat& 像素缓冲区, const 跟踪工作帧& 帧,
                             PellmarkParity帧结果& 结果, double PTS, double 解码耗时);
    bool 应尝试完整Source恢复(int64_t 帧编号) const { return 跟踪器_->应尝试完整Source恢复(帧编号); }
    std::optional<PellmarkParityROI坐标变化> 取出坐标变化();

    const 小目标PlanarROI规划& 当前规划() const { return 当前规划_; }
    int64_t ROI重定位次数() const { return ROI重定位次数_; }
    const std::optional<PellmarkParityROI规划结果>& 上次ROI诊断() const { return 上次ROI诊断_; }
    bool 是否启用动态跟随() const { return 是否启用动态跟随_; }
    const PellmarkParity产品化Recovery跟踪器& 跟踪器() const { return *跟踪器_; }

private:
    // The full-source search alone (the result keeps its working
    // coordinates), and the mapping of a result to the source frame with
    // the region following the target.
    bool 尝试恢复(int64_t 读取序号, const cv::Mat& 像素缓冲区, const 跟踪工作帧& 帧, PellmarkParity帧结果& 结果,
                  double PTS, double 解码耗时);
    void 完成结果(PellmarkParity帧结果& r, const 跟踪工作帧& 帧, int64_t 读取序号, double PTS,
                  const cv::Mat* 像素缓冲区, double 解码耗时);
    std::optional<跟踪工作帧> 完整源帧(int64_t 读取序号, const cv::Mat& 像素缓冲区, double PTS, double 解码耗时) const;

    PellmarkParity配置 配置_;
    std::string 方向_;
    视频方向 视频方向_;
    cv::Size2d 编码尺寸_;
    bool 是否启用动态跟随_;
    std::unique_ptr<PellmarkParity产品化Recovery跟踪器> 跟踪器_;
    小目标PlanarROI规划 当前规划_;
    int64_t ROI重定位次数_ = 0;
    std::optional<PellmarkParityROI规划结果> 上次ROI诊断_;
    std::optional<PellmarkParityROI坐标变化> 待消费坐标变化_;
};

}  // namespace velmora
