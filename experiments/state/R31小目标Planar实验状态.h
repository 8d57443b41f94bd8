#pragma once
// The R3.2 small-target bench's run state: starts one long-term planar run on the region of
// interest that the small-target planner picks around a segment's target, folds the run's events
// into published values for the sheet, and keeps a short event log. Lives on the main thread;
// views observe it through its notifier. A debug-only entry: nothing in the shipped window opens it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "experiments/state/R3Planar运行流.h"
#include "experiments/state/实验运行器.h"
#include "model/素材模型.h"
#include "model/跟踪片段模型.h"
#include "platform/core/uuid.h"
#include "platform/notifier.h"
#include "tracking/parity/小目标Planar模型.h"

namespace velmora {

class R31小目标Planar实验状态 {
public:
    enum 字段 : int {
        是否运行中字段,
        是否已完成字段,
        当前帧字段,
        当前结果字段,
        当前Trace字段,
        当前四边形字段,
        参考四边形字段,
        当前进度字段,
        当前序号字段,
        预计总帧数字段,
        当前媒体名称字段,
        当前片段ID字段,
        当前运行ID字段,
        最后错误字段,
        运行摘要字段,
        当前规划字段,
        当前模型字段,
        当前尺度置信度字段,
        事件日志字段,
        选定长度字段,
        方向字段,
    };

    static constexpr const char* 入口类型 = "Debug-only R3.2 Small Target Planar实验";
    static constexpr bool 使用正式跟踪器 = false;
    static constexpr bool 使用正式时间线 = false;
    static constexpr bool 使用UI平滑 = false;
    static constexpr size_t 日志上限 = 120;
    static constexpr std::ptrdiff_t 在途事件上限 = 4;

    R31小目标Planar实验状态() = default;
    R31小目标Planar实验状态(const R31小目标Planar实验状态&) = delete;
    R31小目标Planar实验状态& operator=(const R31小目标Planar实验状态&) = delete;

    Notifier& notifier() { return 通知_; }

    // The long-term settings with the small-target path, evidence ladder, texture coverage, sub-pixel,
    // edge and stable-texture locks and lifecycle protection on, at a 1152-pixel working edge.
    static R3Planar配置 配置();

    void 开始(const 素材模型& 素材, const 跟踪片段模型& 片段);
    void 停止();
    void 重置结果();
    void 标记未启动(const std::string& 原因);
    void 记录事件(const std::string& 行);
    void 设置选定长度(R3Planar运行长度 l) { 发布(选定长度_, l, 选定长度字段); }
    void 设置方向(R3Planar方向 d) { 发布(方向_, d, 方向字段); }
    // Folds one event of run `运行ID`; events of any other run change nothing.
    void 处理事件(const R3Planar运行事件& 事件, const Uuid& 运行ID);

    bool 是否运行中() const { return 是否运行中_; }
    bool 是否已完成() const { return 是否已完成_; }
    const std::optional<跟踪工作帧>& 当前帧() const { return 当前帧_; }
    const std::optional<R3Planar帧结果>& 当前结果() const { return 当前结果_; }
    const std::optional<R3PlanarTrace记录>& 当前Trace() const { return 当前Trace_; }
    const std::optional<平面四边形>& 当前四边形() const { return 当前四边形_; }
    const std::optional<平面四边形>& 参考四边形() const { return 参考四边形_; }
    double 当前进度() const { return 当前进度_; }
    int64_t 当前序号() const { return 当前序号_; }
    int64_t 预计总帧数() const { return 预计总帧数_; }
    const std::optional<std::string>& 当前媒体名称() const { return 当前媒体名称_; }
    const std::optional<Uuid>& 当前片段ID() const { return 当前片段ID_; }
    const std::optional<Uuid>& 当前运行ID() const { return 当前运行ID_; }
    const std::optional<std::string>& 最后错误() const { return 最后错误_; }
    const std::optional<R3Planar运行摘要>& 运行摘要() const { return 运行摘要_; }
    const std::optional<小目标PlanarROI规划>& 当前规划() const { return 当前规划_; }
    小目标Planar运动模型 当前模型() const { return 当前模型_; }
    double 当前尺度置信度() const { return 当前尺度置信度_; }
    const std::vector<std::string>& 事件日志() const { return 事件日志_; }
    R3Planar运行长度 选定长度() const { return 选定长度_; }
    R3Planar方向 方向() const { return 方向_; }

private:
    template <class T>
    void 发布(T& 字段值, T 新值, 字段 f) {
        字段值 = std::move(新值);
        通知_.notify(f);
    }

    Notifier 通知_;
    bool 是否运行中_ = false;
    bool 是否已完成_ = false;
    std::optional<跟踪工作帧> 当前帧_;
    std::optional<R3Planar帧结果> 当前结果_;
    std::optional<R3PlanarTrace记录> 当前Trace_;
    std::optional<平面四边形> 当前四边形_;
    std::optional<平面四边形> 参考四边形_;
    double 当前进度_ = 0;
    int64_t 当前序号_ = 0;
    int64_t 预计总帧数_ = 0;
    std::optional<std::string> 当前媒体名称_;
    std::optional<Uuid> 当前片段ID_;
    std::optional<Uuid> 当前运行ID_;
    std::optional<std::string> 最后错误_;
    std::optional<R3Planar运行摘要> 运行摘要_;
    std::optional<小目标PlanarROI规划> 当前规划_;
    小目标Planar运动模型 当前模型_ = 小目标Planar运动模型::similarity;
    double 当前尺度置信度_ = 0;
    std::vector<std::string> 事件日志_;
    R3Planar运行长度 选定长度_ = R3Planar运行长度::fiveSeconds;
    R3Planar方向 方向_ = R3Planar方向::forward;
    // Declared last: its threads are joined before the notifier they post to goes away.
    实验运行器<R3Planar运行事件> 运行器_{在途事件上限};
};

}  // namespace velmora
