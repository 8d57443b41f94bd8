#pragma once
// Counts what happened to every frame of one parity run and turns the counts
// into the run summary at the end. A value owned by the run's producer.

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tracking/parity/PellmarkParity运行摘要.h"
#include "tracking/parity/PellmarkParity运行词汇.h"
#include "tracking/production/core/PellmarkParity自适应采样器.h"
#include "tracking/production/core/PellmarkParity运行进度.h"

namespace velmora {

struct PellmarkParity诊断累加器 {
    int64_t 结果帧数 = 0;
    int64_t 有效帧数 = 0;
    int64_t 保持帧数 = 0;
    int64_t 丢失帧数 = 0;
    int64_t 锚点数 = 0;
    double 平均特征总数 = 0;
    double 内点比例总数 = 0;
    int64_t 内点比例样本数 = 0;
    double 面积总数 = 0;
    double 最大处理耗时 = 0;
    double 核心Tracker耗时 = 0;
    std::map<std::string, int64_t> 模型帧数;
    int64_t 模型切换次数 = 0;
    double 初始面积相对变化 = 0;
    double 低频尺度摆幅 = 0;
    double 高频呼吸RMS = 0;
    double 中心X最小 = std::numeric_limits<double>::infinity();
    double 中心X最大 = -std::numeric_limits<double>::infinity();
    double 中心Y最小 = std::numeric_limits<double>::infinity();
    double 中心Y最大 = -std::numeric_limits<double>::infinity();
    int64_t Accepted尺度保持帧数 = 0;
    double 特征对尺度MAD总数 = 0;
    int64_t 特征对尺度MAD样本数 = 0;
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
    int64_t 真实测量帧数 = 0;
    int64_t 插值补帧数 = 0;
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
    std::vector<double> 尺度样本;
    std::optional<std::string> 上一个模型;
    std::vector<PellmarkParity帧Trace> 轨迹;

    void 记录帧结果(const PellmarkParity帧结果& 帧结果);
    void 记录真实测量(const PellmarkParity帧Trace& trace);
    PellmarkParity自适应采样状态 记录采样状态(PellmarkParity自适应采样状态 状态);
    void 记录采样决策(const PellmarkParity采样决策& 决策);
    void 记录工作帧构建(bool 含预览);
    void 记录核心调用(bool 仅特征检测);
    void 记录合成调用() { ++合成调用数; }

    // The run's own call counts, passed back in by the run stream.
    struct 调用计数 {
        int64_t 采样决策次数 = 0, 工作帧构建数 = 0, 预览图像构建数 = 0, 特征调用数 = 0, LK调用数 = 0, 模型调用数 = 0,
                合成调用数 = 0;
    };
    struct 运行时间 {
        double 核心Tracker耗时 = 0, 后台任务耗时 = 0, 首个Sample耗时 = 0, 首个Chunk耗时 = 0, 首个Tracker耗时 = 0,
               首个显示包耗时 = 0, TrackerStarvation总耗时 = 0, 最大TrackerStarvation = 0;
    };
    PellmarkParity运行摘要 生成运行摘要(int64_t 总帧数, PellmarkParity方向 方向, PellmarkParity运行模型 运行模型,
                                        const PellmarkParity运行进度& 运行进度, PellmarkParity性能实现模式 模式,
                                        std::vector<PellmarkParity分块时间线> 分块时间线, int64_t 源帧数,
                                        const std::map<std::string, int64_t>& 全帧原因, const 运行时间& 时间,
                                        const 调用计数& 计数);

private:
    void 中心极值(const PellmarkParity帧Trace& t);
};

}  // namespace velmora
