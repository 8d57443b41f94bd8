#pragma once
// Drives one batch run at a time through the tracking queue and the export
// queue. Every run the user starts is a mixed run: its items, one per
// material, are tracked (target) or analysed (whole-frame) strictly one after
// another in material order, after the whole-frame items' analysis jobs have
// been frozen; a finished item becomes an export job at once, or is kept for
// one deferred batch export when the run does not export automatically.
// Under 逐个完整处理 the next item starts only after the previous item's
// export has ended; under 高效流水线 exports overlap later items. The
// coordinator also keeps Target-only runs (which no user action starts),
// times each run on the batch stopwatch, and stops and resets as a whole.
//
// Main thread only, no locks: every report names its run and job, and a
// report for another run, a job already handled or another material is
// ignored. Work the coordinator starts (the snapshot preparation, a
// whole-frame item's analysis, deferred advances) holds it weakly and checks
// on every resumption that its run and item are still current.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "pipeline/batch/批量导出流水线调度器.h"
#include "pipeline/batch/批量流水线调度器.h"
#include "pipeline/batch/混合流水线任务快照.h"
#include "pipeline/coordination/全局稳定流水线分析结果.h"
#include "pipeline/coordination/协调应用接口.h"
#include "platform/async_task.h"
#include "platform/notifier.h"

namespace velmora {

struct 双队列终结交接事件 {
    enum class 类型 { 收到导出终结, 身份匹配, 清空等待, 请求继续跟踪 };
    类型 类型值 = 类型::收到导出终结;
    Uuid runID;
    Uuid exportJobID;
    Uuid materialID;
    std::optional<Uuid> waitingTrackingJobID;
    std::optional<Uuid> waitingExportJobID;
    friend bool operator==(const 双队列终结交接事件&, const 双队列终结交接事件&) = default;
};

template <>
struct EnumRaw<双队列终结交接事件::类型> {
    using T = 双队列终结交接事件::类型;
    static constexpr std::array table{std::pair{T::收到导出终结, std::string_view("收到导出终结")},
                                      std::pair{T::身份匹配, std::string_view("身份匹配")},
                                      std::pair{T::清空等待, std::string_view("清空等待")},
                                      std::pair{T::请求继续跟踪, std::string_view("请求继续跟踪")}};
};

struct 混合全局准备错误 {
    std::string 错误;
    混合流水线任务状态 状态 = 混合流水线任务状态::分析失败;
};

class 双队列流水线协调器 {
public:
    enum 字段 {
        当前运行字段, 是否整体完成字段, 创建的导出任务数字段, 终结交接事件字段, 最近目录错误字段, 当前OFF批次目录字段,
        混合任务状态表字段, 混合调度事件字段, 是否正在OFF批量导出字段,
    };

    // How long 停止并等待 waits by default before it reports failure.
    static constexpr std::chrono::milliseconds 默认停止上限{10000};

    // `应用` outlives the coordinator. Without executors the queues use the
    // production ones.
    explicit 双队列流水线协调器(协调应用接口& 应用, std::unique_ptr<跟踪任务执行器> 跟踪执行器 = nullptr,
                               std::unique_ptr<导出任务执行器> 导出执行器 = nullptr);
    ~双队列流水线协调器();
    双队列流水线协调器(const 双队列流水线协调器&) = delete;
    双队列流水线协调器& operator=(const 双队列流水线协调器&) = delete;

    // Made on first use and kept.
    批量流水线调度器& 跟踪FIFO();
    批量导出流水线调度器& 导出FIFO();

    const std::optional<批量流水线运行快照>& 当前运行() const { return 当前运行_; }
    bool 是否整体完成() const { return 是否整体完成_; }
    int64_t 创建的导出任务数() const { return 创建的导出任务数_; }
    const std::vector<双队列终结交接事件>& 终结交接事件() const { return 终结交接事件_; }
    const std::optional<std::string>& 最近目录错误() const { return 最近目录错误_; }
    const std::optional<std::filesystem::path>& 当前OFF批次目录() const { return 当前OFF批次目录_; }
    const std::map<Uuid, 混合流水线任务状态>& 混合任务状态表() const { return 混合任务状态表_; }
    const std::vector<混合流水线调度事件>& 混合调度事件() const { return 混合调度事件_; }
    bool 是否正在OFF批量导出() const { return 是否正在OFF批量导出_; }
    bool 正在停止工作会话() const { return 正在停止工作会话_; }
    const std::map<Uuid, 混合流水线Run成功项>& 混合成功项() const { return 混合成功项_; }
    const std::map<Uuid, 分析任务完成回执>& OFF运行成功回执() const { return OFF运行成功回执_; }
    const std::set<std::filesystem::path>& 已保留输出URL() const { return 已保留输出URL_; }
    // Whether a whole-frame item's analysis or the snapshot preparation runs.
    bool 有全局工作() const { return 混合全局快照准备中_ || 混合全局工作任务_ != nullptr; }

    // --- Target-only runs -------------------------------------------------
    bool 开始跟踪流水线运行(批量流水线运行快照 运行);
    bool 素材可Target跟踪(const Uuid& 素材ID, const 批量流水线运行快照& 运行) const;
    void 运行前复位();
    void 检查整体完成();

    // --- Hand-offs from the queues ------------------------------------------
    bool 处理跟踪终结(const 跟踪任务快照& 任务, const 跟踪任务完成结果& 结果);
    void 处理导出终结(const 流水线导出任务& 任务, bool 成功);
    bool 校验Target完成回执(const 分析任务完成回执& 回执, const 跟踪任务快照& 任务,
                            const 批量流水线运行快照& 运行) const;

    // --- Mixed runs ---------------------------------------------------------
    bool 开始混合流水线运行(批量流水线运行快照 运行, std::vector<混合流水线任务快照> 任务);
    void 推进混合运行();
    void 记录混合任务状态(const 混合流水线任务快照& 任务, 混合流水线任务状态 状态, std::optional<std::string> 错误);
    bool Target任务仍有效(const 混合流水线任务快照& 任务, bool 允许已完成) const;
    void 检查混合运行完成();

    // --- Deferred batch export ------------------------------------------------
    bool 可执行OFF批量导出() const;
    bool 素材可OFF批量导出(const Uuid& 素材ID) const;
    bool 适用OFF批量导出();
    bool 开始OFF批量导出(const std::filesystem::path& 位置, const 导出产品设置& 设置);
    bool 跟踪阶段已完成();
    bool 导出阶段已完成();
    std::optional<std::string> 混合运行统计文本() const;

    // --- Stop and reset ----------------------------------------------------------
    // Cancels everything this coordinator started and calls `完成` once,
    // on the main thread: true when the tracking queue, the auto-export
    // pipeline, the whole-frame work and the export queue have all come to
    // rest, false when `上限` passed first (the work keeps winding down; the
    // caller must not treat the session as idle). Runs stay refused until
    // 空闲后复位.
    void 停止并等待(std::function<void(bool 已停止)> 完成, std::chrono::milliseconds 上限 = 默认停止上限);
    // Back to the empty state when neither queue runs or holds a job and no
    // whole-frame work runs; otherwise nothing changes. Steps of an earlier
    // stop that are still pending then no longer act.
    void 空闲后复位();
    // A stop that answered false leaves the coordinator stopping, its queues
    // refusing work: once that work has rested, a new start resets it. True
    // when the coordinator is not (or no longer) stopping.
    bool 结束遗留的停止();

    Notifier& notifier() { return notifier_; }

private:
    void 设置是否整体完成(bool v);
    void 设置最近目录错误(std::optional<std::string> v);
    void 清空运行字段();
    // With automatic export: the batch folder of a run that has something to
    // export, or no folder (the chosen one must exist) when it has nothing.
    // False, with 最近目录错误 set, when refused.
    bool 结算输出目录(批量流水线运行快照& 运行, bool 有待导出项, bool 报告异常原文);
    bool 导出FIFO空闲();
    std::vector<跟踪片段模型> 排序片段(const 素材模型& 素材) const;
    void 稍后推进混合运行();
    void 处理混合Target完成(const 跟踪任务快照& 任务, const 跟踪任务完成结果& 结果);
    void 登记混合导出任务(const 流水线导出任务& 任务, const 混合流水线任务快照& 项);
    void 排入混合导出(const 流水线导出任务& 任务, const 混合流水线任务快照& 项);
    const 混合流水线任务快照* 游标项() const;
    bool 是当前混合运行() const;

    // Whole-frame items.
    void 准备混合全局快照(std::vector<混合流水线任务快照> 项, 批量流水线运行快照 运行,
                          std::shared_ptr<AsyncTaskHandle> 任务, size_t 下一个);
    bool 开始全局项(const 混合流水线任务快照& 项);
    bool 混合全局任务仍当前(const 批量流水线运行快照& 运行, const 混合流水线任务快照& 项,
                            const 全局稳定分析任务快照& 快照);
    void 处理混合Global分析结果(const 混合流水线任务快照& 项, const 批量流水线运行快照& 运行,
                                const 全局稳定分析任务快照& 快照, const 全局稳定流水线分析结果& 结果);

    // Deferred export.
    bool Target回执仍当前(const 分析任务完成回执& 回执, const 批量流水线运行快照& 运行, const 素材模型& 素材) const;
    bool Target素材可OFF导出(const Uuid& 素材ID, const 批量流水线运行快照& 运行) const;
    bool 混合成功项仍可导出(const 混合流水线Run成功项& 项, const 批量流水线运行快照& 运行) const;
    bool 开始混合OFF批量导出(const 批量流水线运行快照& 运行, const std::filesystem::path& 位置,
                             const 导出产品设置& 设置);
    bool OFF闸门() const;
    // The deferred export's folder; nothing, with 最近目录错误 set, when none can be made.
    std::optional<std::filesystem::path> 准备OFF目录(const std::filesystem::path& 位置);

    void 记入交接(双队列终结交接事件::类型 类型, const 流水线导出任务& 任务);

    协调应用接口& 应用_;
    std::unique_ptr<跟踪任务执行器> 跟踪执行器_;
    std::unique_ptr<导出任务执行器> 导出执行器_;

    std::optional<批量流水线运行快照> 当前运行_;
    bool 是否整体完成_ = false;
    int64_t 创建的导出任务数_ = 0;
    std::vector<双队列终结交接事件> 终结交接事件_;
    std::optional<std::string> 最近目录错误_;
    std::optional<std::filesystem::path> 当前OFF批次目录_;
    std::map<Uuid, 混合流水线任务状态> 混合任务状态表_;
    std::vector<混合流水线调度事件> 混合调度事件_;
    std::set<std::filesystem::path> 已保留输出URL_;
    std::set<Uuid> 已处理跟踪完成_;
    std::map<Uuid, 分析任务完成回执> OFF运行成功回执_;
    bool 是否正在OFF批量导出_ = false;
    std::optional<Uuid> 等待导出后继续的跟踪Job_;
    std::optional<Uuid> 等待终结的导出Job_;
    std::optional<Uuid> 混合RunID_;
    std::vector<混合流水线任务快照> 混合任务数组_;
    size_t 混合任务游标_ = 0;
    std::map<Uuid, 全局稳定分析任务快照> 混合当前全局快照_;
    std::map<Uuid, 混合全局准备错误> 混合全局快照准备错误_;
    bool 混合全局快照准备中_ = false;
    std::shared_ptr<AsyncTaskHandle> 混合全局快照准备任务_;
    std::map<Uuid, 混合流水线Run成功项> 混合成功项_;
    std::map<Uuid, Uuid> 混合导出任务归属_;
    std::optional<Uuid> 混合等待导出JobID_;
    std::shared_ptr<AsyncTaskHandle> 混合全局工作任务_;
    bool 正在停止工作会话_ = false;
    uint64_t 停止代_ = 0;   // moves on at every reset

    std::unique_ptr<批量流水线调度器> 跟踪FIFO_;
    std::unique_ptr<批量导出流水线调度器> 导出FIFO_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    Notifier notifier_;
};

}  // namespace velmora
