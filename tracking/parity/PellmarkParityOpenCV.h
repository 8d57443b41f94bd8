#pragma once
// The parity tracker's only door to computer vision: the five vlm_parity_
// entries of the native bridge, taking working frames, point lists and the
// run's configuration. Every failure comes back as an absent result.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "tracking/frames/跟踪工作帧.h"
#include "tracking/parity/PellmarkParity几何.h"

namespace velmora {

struct PellmarkParity配置;

struct PellmarkParity检测输出 {
    std::vector<::velmora::点> 点;
    int64_t 检测到 = 0;
    int64_t 网格筛选后 = 0;
    int64_t 亚像素后 = 0;
    friend bool operator==(const PellmarkParity检测输出&, const PellmarkParity检测输出&) = default;
};

struct PellmarkParity光流输出 {
    std::vector<::velmora::点> 点;
    std::vector<bool> 状态;
    std::vector<double> FB误差;
    std::vector<double> 前向误差;
    std::vector<double> 后向误差;
};

struct PellmarkParity模型输出 {
    PellmarkParity矩阵 矩阵;
    std::vector<bool> 内点掩码;
    double 重投影误差 = 0;
    int64_t 内点数 = 0;
    double 内点比例 = 0;
};

// The flow pyramids of the last few frames a tracker followed points
// between, so that a frame used again (the last accepted frame, the anchor)
// is not prepared again. Results are those of the uncached flow. Frames are
// known by their pixel storage, which the cache keeps alive while it holds
// them. One owner at a time; not thread-safe.
class PellmarkParity光流准备缓存 {
public:
    explicit PellmarkParity光流准备缓存(size_t 容量 = 3) : 容量_(容量) {}

    struct 条目;
    // The prepared frame for these settings: cached, or prepared now (and
    // the least recently used one dropped); nothing when the bridge refuses.
    std::shared_ptr<const 条目> 取得(const 跟踪工作帧& 帧, int 窗口半径, int 金字塔层数);

private:
    size_t 容量_;
    std::vector<std::shared_ptr<const 条目>> 条目_;  // most recently used last
};

namespace PellmarkParityOpenCV {

bool 可用();
std::string 版本();

std::optional<PellmarkParity检测输出> 检测特征(const 跟踪工作帧& 帧, const PellmarkParity配置& 配置,
                                              const cv::Rect2d& 区域);
// With a cache, the frames' pyramids come from it (same results, less work).
std::optional<PellmarkParity光流输出> 跟踪特征(const 跟踪工作帧& 前帧, const 跟踪工作帧& 当前帧,
                                              const std::vector<点>& 点, const PellmarkParity配置& 配置,
                                              PellmarkParity光流准备缓存* 缓存 = nullptr);
std::optional<PellmarkParity模型输出> 拟合模型(PellmarkParity模型 模型, const std::vector<点>& 源点,
                                              const std::vector<点>& 目标点, const PellmarkParity配置& 配置);

// The integer settings that do not fit the native interface's 32-bit fields.
// The bridge clamps each of them into range (so a call never aborts); the
// run's owner reports these names.
std::vector<std::string> 超出32位的设置(const PellmarkParity配置& 配置);

}  // namespace PellmarkParityOpenCV

}  // namespace velmora
