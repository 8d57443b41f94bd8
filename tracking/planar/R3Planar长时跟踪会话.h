#pragma once
// The long-term planar tracker: a reference-plane step anchored on a key frame, judged frame by
// frame by the quality state machine, adding key frames while stable and, once recovering,
// searching the key-frame library for a new anchor (local, wider, global). Every reported quad is
// the original target mapped from the original reference through the anchor to the frame.
// One thread at a time.

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "tracking/planar/OpenCV参考平面连续会话.h"
#include "tracking/planar/R3Planar质量.h"
#include "tracking/planar/R3Planar记录.h"

namespace velmora {

class R3Planar长时跟踪会话 {
public:
    // Throws OpenCV参考平面连续桥异常 when the first step cannot be opened. `历史上限` bounds how
    // many of the newest results and traces stay in 结果数组 and Trace数组; the run's counts and
    // timings (运行摘要) always cover every frame.
    R3Planar长时跟踪会话(const 跟踪工作帧& 原始参考帧, R3Planar方向 方向, const R3Planar配置& 配置,
                          const cv::Rect2d& 目标, size_t 历史上限 = std::numeric_limits<size_t>::max());
    ~R3Planar长时跟踪会话();
    R3Planar长时跟踪会话(const R3Planar长时跟踪会话&) = delete;
    R3Planar长时跟踪会话& operator=(const R3Planar长时跟踪会话&) = delete;

    // Never throws.
    R3Planar帧结果 处理帧(const 跟踪工作帧& 帧);
    std::vector<R3Planar帧结果> 处理帧序列(const std::vector<跟踪工作帧>& 帧数组);
    // The anchor still hashes to the original reference and still maps it by the identity.
    bool 原始参考未改变() const;
    R3Planar运行摘要 运行摘要() const;

    // The step configuration derived from the tracker's settings, with its clamps.
    static 参考平面连续跟踪配置 步骤配置(const R3Planar配置& 配置);
    // Gradient magnitudes on a 4-pixel grid; empty for frames of 2 pixels or less on a side.
    static std::vector<uint8_t> 梯度采样(const 跟踪工作帧& 帧);

    const R3Planar配置& 配置() const { return 配置_; }
    const 跟踪工作帧& 原始参考帧() const { return 原始参考帧_; }
    const cv::Rect2d& 原始目标() const { return 原始目标_; }
    const std::string& 原始参考哈希() const { return 原始参考哈希_; }

    R3Planar关键帧库 关键帧库;
    std::deque<R3Planar帧结果> 结果数组;
    std::deque<R3PlanarTrace记录> Trace数组;
    int64_t 恢复次数 = 0;
    int64_t 局部恢复成功次数 = 0;
    int64_t 全局恢复成功次数 = 0;
    int64_t 错误恢复次数 = 0;
    R3Planar状态 当前状态 = R3Planar状态::stable;

private:
    struct 恢复结果;
    struct 步骤;
    恢复结果 恢复搜索(const 跟踪工作帧& 帧);
    bool 尝试创建关键帧(const 跟踪工作帧& 帧, const 参考平面连续跟踪结果& E, const 平面四边形& Q,
                       const std::vector<double>& H, const R3Planar质量证据& 证据, double after, double before);

    R3Planar方向 方向_;
    R3Planar配置 配置_;
    跟踪工作帧 原始参考帧_;
    cv::Rect2d 原始目标_;
    平面四边形 原始目标四边形_;
    std::string 原始参考哈希_;
    参考平面连续跟踪配置 步骤配置_;
    std::unique_ptr<OpenCV参考平面连续会话> 当前会话_;
    R3Planar关键帧 当前锚定关键帧_;
    R3Planar质量状态机 状态机_;
    平面四边形 最后可信四边形_;
    int64_t 下一个关键帧ID_ = 1;
    size_t 历史上限_;
    int64_t 总帧数_ = 0;
    int64_t 有效帧数_ = 0;
    double 耗时总和_ = 0;
    double 最大耗时_ = 0;
};

}  // namespace velmora
