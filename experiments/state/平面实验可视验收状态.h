#pragma once
// The planar test bench's run state: starts one short reference-plane run over a tracking segment,
// folds the run's events into published values for the sheet and its canvas, keeps a short event
// log, and stops or resets the run. Lives on the main thread; views observe it through its
// notifier. A debug-only entry: nothing in the shipped window opens it.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core/types.hpp>

#include "experiments/state/参考平面连续跟踪实验会话.h"
#include "model/素材模型.h"
#include "model/跟踪片段模型.h"
#include "platform/core/uuid.h"
#include "platform/notifier.h"

namespace velmora {

class 平面实验可视验收状态 {
public:
    // The published values, as told to the notifier.
    enum 字段 : int {
        是否运行中字段,
        是否已完成字段,
        当前帧字段,
        当前结果字段,
        当前诊断字段,
        当前四边形字段,
        参考四边形字段,
        当前进度字段,
        当前序号字段,
        预计总帧数字段,
        失效帧数字段,
        最后错误字段,
        当前媒体名称字段,
        当前片段ID字段,
        当前运行ID字段,
        工作尺寸字段,
        事件日志字段,
        选定时长字段,
    };

    static constexpr const char* 入口类型 = "Debug-only Planar实验跟踪";
    static constexpr bool 使用正式跟踪器 = false;
    static constexpr bool 使用UI平滑 = false;
    static constexpr size_t 日志上限 = 80;
    // Events a run may have in flight before its reader waits for the window to take them: each
    // carries a whole working frame.
    static constexpr std::ptrdiff_t 在途事件上限 = 4;

    平面实验可视验收状态();
    ~平面实验可视验收状态();
    平面实验可视验收状态(const 平面实验可视验收状态&) = delete;
    平面实验可视验收状态& operator=(const 平面实验可视验收状态&) = delete;

    Notifier& notifier() { return 通知_; }

    void 开始(const 素材模型& 素材, const 跟踪片段模型& 片段);
    void 停止();
    void 重置();
    void 报告未启动(const std::string& 原因);
    void 记录事件(const std::string& 文本);
    void 设置选定时长(double 秒);

    bool 是否运行中() const { return 是否运行中_; }
    bool 是否已完成() const { return 是否已完成_; }
    const std::optional<跟踪工作帧>& 当前帧() const { return 当前帧_; }
    const std::optional<参考平面连续跟踪结果>& 当前结果() const { return 当前结果_; }
    const std::optional<参考平面连续跟踪诊断>& 当前诊断() const { return 当前诊断_; }
    const std::optional<平面四边形>& 当前四边形() const { return 当前四边形_; }
    const std::optional<平面四边形>& 参考四边形() const { return 参考四边形_; }
    double 当前进度() const { return 当前进度_; }
    int64_t 当前序号() const { return 当前序号_; }
    int64_t 预计总帧数() const { return 预计总帧数_; }
    int64_t 失效帧数() const { return 失效帧数_; }
    const std::optional<std::string>& 最后错误() const { return 最后错误_; }
    const std::optional<std::string>& 当前媒体名称() const { return 当前媒体名称_; }
    const std::optional<Uuid>& 当前片段ID() const { return 当前片段ID_; }
    const std::optional<Uuid>& 当前运行ID() const { return 当前运行ID_; }
    cv::Size2d 工作尺寸() const { return 工作尺寸_; }
    const std::vector<std::string>& 事件日志() const { return 事件日志_; }
    double 选定时长() const { return 选定时长_; }

    // The run range a start would use; nothing when it is empty.
    struct 运行范围 {
        double 起点 = 0;
        double 结束 = 0;
    };
    static std::optional<运行范围> 计算运行范围(const 素材模型& 素材, const 跟踪片段模型& 片段, double 选定时长);
    // Frames expected over a range at the probed rate, else the material's, else 30 per second;
    // nothing when the rate gives no count (not a number, infinite).
    static std::optional<int64_t> 预计帧数(double 起点, double 结束, std::optional<double> 探测帧率,
                                         std::optional<double> 素材帧率);

    // Folds one event of run `运行ID`; events of any other run change nothing.
    void 处理运行事件(const 平面实验运行事件& 事件, const Uuid& 运行ID);

private:
    struct 运行;
    void 应用帧结果(const 平面实验结果事件& e);
    void 取走事件(const std::shared_ptr<运行>& run, const Uuid& 运行ID);
    void 收回结束的运行();
    template <class T>
    void 发布(T& 字段值, T 新值, 字段 f) {
        字段值 = std::move(新值);
        通知_.notify(f);
    }

    Notifier 通知_;
    bool 是否运行中_ = false;
    bool 是否已完成_ = false;
    std::optional<跟踪工作帧> 当前帧_;
    std::optional<参考平面连续跟踪结果> 当前结果_;
    std::optional<参考平面连续跟踪诊断> 当前诊断_;
    std::optional<平面四边形> 当前四边形_;
    std::optional<平面四边形> 参考四边形_;
    double 当前进度_ = 0;
    int64_t 当前序号_ = 0;
    int64_t 预计总帧数_ = 0;
    int64_t 失效帧数_ = 0;
    std::optional<std::string> 最后错误_;
    std::optional<std::string> 当前媒体名称_;
    std::optional<Uuid> 当前片段ID_;
    std::optional<Uuid> 当前运行ID_;
    cv::Size2d 工作尺寸_;
    std::vector<std::string> 事件日志_;
    double 选定时长_ = 3.0;
    std::shared_ptr<运行> 当前运行_;
    // Runs that were stopped but whose reader thread may still be finishing its frame.
    std::vector<std::shared_ptr<运行>> 结束中的运行_;
};

}  // namespace velmora
