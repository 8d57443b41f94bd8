#pragma once
// The parity bench's run state: its settings and re-check presets, one parity run at a time over
// a tracking segment (the production run stream with the bench's configuration), the fold of the
// run's events into published values, and a short event log. Lives on the main thread; views
// observe it through its notifier. A debug-only entry: nothing in the shipped window opens it.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "experiments/state/实验运行器.h"
#include "model/素材模型.h"
#include "model/跟踪片段模型.h"
#include "platform/core/uuid.h"
#include "platform/notifier.h"
#include "tracking/parity/PellmarkParity运行词汇.h"
#include "tracking/parity/PellmarkParity配置.h"
#include "tracking/production/run/PellmarkParity显示包.h"

namespace velmora {

class PellmarkParity实验状态 {
public:
    enum 字段 : int {
        是否运行中字段,
        是否已完成字段,
        当前帧字段,
        当前结果字段,
        当前显示包字段,
        当前规划字段,
        初始规划字段,
        当前进度字段,
        当前序号字段,
        预计总帧数字段,
        当前媒体名称字段,
        当前片段ID字段,
        当前运行ID字段,
        最后错误字段,
        运行摘要字段,
        事件日志字段,
        诊断轨迹字段,
        运行信息字段,
        测试窗口说明字段,
        显示PTS诊断字段,
        用户可见总耗时字段,
        最近完整Source预览字段,
        设置字段,
    };

    static constexpr const char* 入口类型 = "开发测试台：Pellmark 对齐跟踪实验（4.4D）";
    static constexpr bool 使用正式跟踪器 = false;
    static constexpr bool 使用正式时间线 = false;
    static constexpr bool 使用UI平滑 = false;
    static constexpr size_t 日志上限 = 120;
    static constexpr size_t 轨迹上限 = 2000;

    struct 设置 {
        PellmarkParity运行长度 选定长度 = PellmarkParity运行长度::fiveSeconds;
        PellmarkParity方向 方向 = PellmarkParity方向::forward;
        bool 显示Raw候选 = true;
        PellmarkParity预览模式 预览模式 = PellmarkParity预览模式::完整画面;
        PellmarkParity运行模型 运行模型 = PellmarkParity运行模型::similarity;
        PellmarkParity尺度门模式 Accepted尺度门模式 = PellmarkParity尺度门模式::D趋势;
        bool 启用动态ROI = true;
        bool 启用Recovery = true;
        PellmarkParity性能实现模式 性能实现模式 = PellmarkParity性能实现模式::stage44C2;
        PellmarkParity采样模式 采样模式 = PellmarkParity采样模式::自适应;
        PellmarkParity历史复验预设 历史复验预设 = PellmarkParity历史复验预设::currentFormalAdaptive;
        friend bool operator==(const 设置&, const 设置&) = default;
    };

    PellmarkParity实验状态() = default;
    PellmarkParity实验状态(const PellmarkParity实验状态&) = delete;
    PellmarkParity实验状态& operator=(const PellmarkParity实验状态&) = delete;

    Notifier& notifier() { return 通知_; }

    // Settings: written by the sheet's controls, read when a run starts.
    const 设置& 设置值() const { return 设置_; }
    void 修改设置(const std::function<void(设置&)>& 修改);
    // Ignored while a run is going.
    void 应用历史复验预设(PellmarkParity历史复验预设 预设);

    void 开始(const 素材模型& 素材, const 跟踪片段模型& 片段);
    void 停止();
    void 重置结果();
    void 标记未启动(const std::string& 原因);
    void 记录事件(const std::string& 行);
    // Folds one event of run `运行ID`; events of any other run change nothing.
    void 处理事件(const PellmarkParity运行事件& 事件, const Uuid& 运行ID);

    // The seconds a start would cover and its range (none when empty or invalid).
    struct 运行窗口 {
        std::string 说明;
        std::optional<std::pair<double, double>> 范围;
    };
    static 运行窗口 计算运行窗口(const 素材模型& 素材, const 跟踪片段模型& 片段, PellmarkParity运行长度 长度,
                               PellmarkParity方向 方向);
    // ceil(duration x rate) + 1 at the probed rate, else the material's, else 30 (each at least 1);
    // nothing when the rate gives no count.
    static std::optional<int64_t> 预计帧数(double 开始, double 结束, std::optional<double> 探测帧率,
                                         std::optional<double> 素材帧率);
    // The bench's run configuration from the default one.
    static PellmarkParity配置 运行配置(const 设置& s);

    bool 是否运行中() const { return 是否运行中_; }
    bool 是否已完成() const { return 是否已完成_; }
    const std::optional<跟踪工作帧>& 当前帧() const { return 当前帧_; }
    const std::optional<PellmarkParity帧结果>& 当前结果() const { return 当前结果_; }
    const std::optional<PellmarkParity显示包>& 当前显示包() const { return 当前显示包_; }
    const std::optional<小目标PlanarROI规划>& 当前规划() const { return 当前规划_; }
    const std::optional<小目标PlanarROI规划>& 初始规划() const { return 初始规划_; }
    double 当前进度() const { return 当前进度_; }
    int64_t 当前序号() const { return 当前序号_; }
    int64_t 预计总帧数() const { return 预计总帧数_; }
    const std::optional<std::string>& 当前媒体名称() const { return 当前媒体名称_; }
    const std::optional<Uuid>& 当前片段ID() const { return 当前片段ID_; }
    const std::optional<Uuid>& 当前运行ID() const { return 当前运行ID_; }
    const std::optional<std::string>& 最后错误() const { return 最后错误_; }
    const std::optional<PellmarkParity运行摘要>& 运行摘要() const { return 运行摘要_; }
    const std::vector<std::string>& 事件日志() const { return 事件日志_; }
    const std::vector<PellmarkParity帧Trace>& 诊断轨迹() const { return 诊断轨迹_; }
    const PellmarkParity运行进度& 运行信息() const { return 运行信息_; }
    const std::string& 测试窗口说明() const { return 测试窗口说明_; }
    const std::optional<PellmarkParity显示PTS诊断>& 显示PTS诊断() const { return 显示PTS诊断_; }
    const std::optional<double>& 用户可见总耗时() const { return 用户可见总耗时_; }
    const std::optional<cv::Mat>& 最近完整Source预览() const { return 最近完整Source预览_; }
    const std::optional<PellmarkParity显示包>& 最近完整Source显示包() const { return 最近完整Source显示包_; }

private:
    void 追加轨迹(const PellmarkParity帧Trace& t);
    void 折叠显示包(const PellmarkParity显示包& p, const Uuid& 运行ID);
    void 折叠完成(const PellmarkParity运行事件::完成& e);
    template <class T>
    void 发布(T& 字段值, T 新值, 字段 f) {
        字段值 = std::move(新值);
        通知_.notify(f);
    }

    Notifier 通知_;
    设置 设置_;
    bool 是否运行中_ = false;
    bool 是否已完成_ = false;
    std::optional<跟踪工作帧> 当前帧_;
    std::optional<PellmarkParity帧结果> 当前结果_;
    std::optional<PellmarkParity显示包> 当前显示包_;
    std::optional<小目标PlanarROI规划> 当前规划_;
    std::optional<小目标PlanarROI规划> 初始规划_;
    double 当前进度_ = 0;
    int64_t 当前序号_ = 0;
    int64_t 预计总帧数_ = 0;
    std::optional<std::string> 当前媒体名称_;
    std::optional<Uuid> 当前片段ID_;
    std::optional<Uuid> 当前运行ID_;
    std::optional<std::string> 最后错误_;
    std::optional<PellmarkParity运行摘要> 运行摘要_;
    std::vector<std::string> 事件日志_;
    std::vector<PellmarkParity帧Trace> 诊断轨迹_;
    PellmarkParity运行进度 运行信息_;
    std::string 测试窗口说明_;
    std::optional<PellmarkParity显示PTS诊断> 显示PTS诊断_;
    std::optional<double> 用户可见总耗时_;
    std::optional<cv::Mat> 最近完整Source预览_;
    std::optional<PellmarkParity显示包> 最近完整Source显示包_;
    std::optional<uint64_t> 用户开始时刻_;
    // One event in flight: the run stream itself keeps only the newest two undelivered ones.
    实验运行器<PellmarkParity运行事件> 运行器_{1};
};

}  // namespace velmora
