#pragma once
// The summary of one direction of a parity run.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tracking/parity/PellmarkParity帧结果.h"

namespace velmora {

struct PellmarkParity运行摘要 {
    // Identity and frame counts.
    std::string 方向;
    std::string PTS方向说明;
    int64_t 总帧数 = 0;
    int64_t 有效帧数 = 0;
    int64_t 保持帧数 = 0;
    int64_t 丢失帧数 = 0;
    int64_t 锚点数 = 0;
    double 平均特征数 = 0;
    double 平均内点比例 = 0;
    double 平均面积 = 0;
    // Time, backend and configuration.
    double 最大处理耗时 = 0;
    double 核心Tracker耗时 = 0;
    double 后台任务耗时 = 0;
    std::string 后端;
    std::string 运行模型 = "相似变换（推荐）";
    std::string 性能实现模式 = "Stage 4.4 Gold（黄金基线）";
    std::map<std::string, int64_t> 模型帧数;
    int64_t 模型切换次数 = 0;
    // Scale and centre.
    double 初始面积相对变化 = 0;
    double 低频尺度摆幅 = 0;
    double 高频呼吸RMS = 0;
    double 中心X变化范围 = 0;
    double 中心Y变化范围 = 0;
    int64_t Accepted尺度保持帧数 = 0;
    double 特征对尺度MAD均值 = 0;
    // Memory, chunks and PTS.
    int64_t 峰值工作缓存字节数 = 0;
    int64_t 分块数 = 0;
    int64_t PTS重复数 = 0;
    int64_t PTS遗漏数 = 0;
    int64_t PTS乱序数 = 0;
    double 实际运行耗时 = 0;
    double 实际媒体时长 = 0;
    // Recovery and geometry.
    int64_t Recovery尝试次数 = 0;
    int64_t 局部Recovery尝试次数 = 0;
    int64_t 扩大Recovery尝试次数 = 0;
    int64_t 全源Recovery尝试次数 = 0;
    int64_t 恢复成功次数 = 0;
    int64_t 恢复失败次数 = 0;
    int64_t 最大Recovery延迟帧数 = 0;
    double 最大剪切量 = 0;
    int64_t Affine帧数 = 0;
    int64_t Homography帧数 = 0;
    double 累计剪切变化 = 0;
    double 最大剪切变化量 = 0;
    // Latencies and starvation.
    double 首个Sample耗时 = 0;
    double 首个Chunk耗时 = 0;
    double 首个Tracker耗时 = 0;
    double 首个显示包耗时 = 0;
    double TrackerStarvation总耗时 = 0;
    double 最大TrackerStarvation = 0;
    std::vector<PellmarkParity分块时间线> 分块时间线;
    // Sampling and call counts.
    int64_t 源帧数 = 0;
    int64_t 真实测量帧数 = 0;
    int64_t 插值补帧数 = 0;
    double 实际测量FPS = 0;
    double 抽样比 = 1.0;
    int64_t 全帧状态帧数 = 0;
    int64_t 半速状态帧数 = 0;
    int64_t 恢复全帧状态帧数 = 0;
    int64_t 冷却状态帧数 = 0;
    std::map<std::string, int64_t> 全帧原因计数;
    int64_t 采样决策次数 = 0;
    int64_t 工作帧构建数 = 0;
    int64_t 预览图像构建数 = 0;
    int64_t 特征调用数 = 0;
    int64_t LK调用数 = 0;
    int64_t 模型调用数 = 0;
    int64_t 合成调用数 = 0;

    // The constructor's normalization: an empty PTS text becomes the
    // direction, negative or NaN times and counts become 0, the sampling
    // ratio is kept in 0...1. Build every summary through it.
    static PellmarkParity运行摘要 归一化(PellmarkParity运行摘要 s);

    friend bool operator==(const PellmarkParity运行摘要&, const PellmarkParity运行摘要&) = default;
};

}  // namespace velmora
