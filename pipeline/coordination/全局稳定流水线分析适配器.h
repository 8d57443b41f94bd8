#pragma once
// Connects batch runs to the whole-frame analysis session. For one global
// material of a run it reads the source (stage G1), freezes the job into a
// snapshot and registers it; later it runs that snapshot's analysis exactly
// once through the backend, checks that the plan the backend published is
// the run's own and still belongs to the unchanged material, source and
// range, and answers 成功 with a receipt, 失败, 已取消 or 已过期.
//
// Main thread only. G1 runs on the shared worker pool; every table change
// happens on the main thread, and each operation repeats its checks after
// each wait. Exclusion is by tables: one registration per job, one executing
// call per job, one running analysis per material (a newer one cancels the
// older).

#include <QObject>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "model/稳定模式.h"
#include "pipeline/coordination/全局稳定流水线分析结果.h"
#include "pipeline/global/全局稳定分析任务快照.h"
#include "pipeline/global/全局稳定流水线分析后端.h"
#include "pipeline/global/全局稳定流水线素材身份.h"
#include "platform/async_task.h"
#include "wholeframe/source/WholeFrameFileStamp.h"
#include "wholeframe/source/WholeFramePreparedSource.h"

namespace velmora {

// What the one-material auto-export pipeline needs of an analyser; the
// adapter is the production one.
class 全局稳定自动导出分析执行器 {
public:
    virtual ~全局稳定自动导出分析执行器() = default;
    virtual void 准备分析快照(const Uuid& 运行ID, const Uuid& 任务ID, const Uuid& 素材ID,
                              const std::filesystem::path& 源URL, AsyncCompletion<全局稳定分析任务快照> 完成) = 0;
    // Never fails; cancelling `调用方` cancels the analysis.
    virtual void 执行分析(const 全局稳定分析任务快照& 快照, const Uuid& 运行ID, const Uuid& 任务ID, CancelToken 调用方,
                          std::function<void(全局稳定流水线分析结果)> 完成) = 0;
    virtual 全局稳定分析范围身份 分析范围身份(const Uuid& 素材ID) = 0;
    virtual std::optional<WholeFrameRenderPlan> 已发布RenderPlan(const 全局稳定分析任务快照& 快照) = 0;
    virtual void 取消分析(const 全局稳定分析任务快照& 快照) = 0;
    // Drops a prepared snapshot that will not be executed.
    virtual void 释放快照(const 全局稳定分析任务快照& 快照) = 0;
};

class 全局稳定流水线分析适配器 final : public 全局稳定自动导出分析执行器 {
public:
    using 素材查找 = std::function<std::optional<全局稳定流水线素材身份>(const Uuid&)>;
    // Stage G1 for a path; runs on a worker. Tests may stand in for it.
    using 源准备 = std::function<WholeFramePreparedSource(const std::filesystem::path&, const CancelToken&)>;

    // The backend and whatever `当前素材` reads must outlive the adapter.
    全局稳定流水线分析适配器(全局稳定流水线分析后端& 后端, 素材查找 当前素材, 源准备 准备 = {});
    ~全局稳定流水线分析适配器() override;

    // Full form: with the range identity and source stamp frozen by a run.
    // Fails with 快照身份不匹配 (material gone, not global, other source, job
    // already registered), WholeFrameError.staleJob (range or source changed
    // around the read, stamp not the expected one) or G1's own error
    // (WholeFrameError.cancelled once `cancel` is cancelled).
    void 准备分析快照(const Uuid& 运行ID, const Uuid& 任务ID, const Uuid& 素材ID, const std::filesystem::path& 源URL,
                      std::optional<全局稳定分析范围身份> 范围身份, std::optional<WholeFrameFileStamp> 期望源文件戳,
                      AsyncCompletion<全局稳定分析任务快照> 完成, CancelToken cancel = {});
    void 准备分析快照(const Uuid& 运行ID, const Uuid& 任务ID, const Uuid& 素材ID, const std::filesystem::path& 源URL,
                      AsyncCompletion<全局稳定分析任务快照> 完成) override;
    void 执行分析(const 全局稳定分析任务快照& 快照, const Uuid& 运行ID, const Uuid& 任务ID, CancelToken 调用方,
                  std::function<void(全局稳定流水线分析结果)> 完成) override;
    全局稳定分析范围身份 分析范围身份(const Uuid& 素材ID) override;
    std::optional<WholeFrameRenderPlan> 已发布RenderPlan(const 全局稳定分析任务快照& 快照) override;
    void 取消分析(const 全局稳定分析任务快照& 快照) override;
    // The user's cancel of a material's analysis: the pipeline analysis
    // running for it, if any, is cancelled as 取消分析 does, so that it ends
    // as cancelled rather than as stale. False when none runs.
    bool 取消素材分析(const Uuid& 素材ID);
    // Drops a registered snapshot that is neither running nor executing.
    void 释放快照(const 全局稳定分析任务快照& 快照) override;

    // For tests and the stop: how many jobs are registered or executing.
    size_t 已登记数() const { return 已登记快照_.size(); }
    size_t 执行中数() const { return 已消费任务ID_.size(); }

private:
    struct 活动任务 {
        Uuid 操作ID;
        全局稳定分析任务快照 快照;
        CancelToken token;
    };

    bool 当前素材仍匹配(const Uuid& 素材ID, const std::filesystem::path& url) const;
    bool 源文件未变(const 全局稳定分析任务快照& 快照) const;
    void 清理任务登记(const 全局稳定分析任务快照& 快照);
    void 移除活动任务(const Uuid& 素材ID, const Uuid& 操作ID);
    全局稳定流水线分析结果 完成于值(const 全局稳定分析任务快照& 快照, const Uuid& 操作ID,
                                     const 全局稳定流水线分析执行结果& 值);
    全局稳定流水线分析结果 完成于错误(const 全局稳定分析任务快照& 快照, const Uuid& 操作ID, std::exception_ptr 错误);

    全局稳定流水线分析后端& 后端_;
    素材查找 当前素材_;
    源准备 准备_;
    std::map<Uuid, 全局稳定分析任务快照> 已登记快照_;
    std::set<Uuid> 已消费任务ID_;
    std::map<Uuid, 活动任务> 活动任务表_;
    std::set<Uuid> 主动取消操作ID_;
    // The context of deliveries to the main thread; gone with the adapter.
    std::unique_ptr<QObject> context_;
};

// Two file paths name the same file: equal once made absolute, cleaned and
// with their symbolic links resolved.
bool 同一文件(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace velmora
