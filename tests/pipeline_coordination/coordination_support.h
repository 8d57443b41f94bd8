#pragma once
// The application state as the coordinator sees it, over the real batch
// bookkeeping record, with a tracking executor and an export executor that
// the test ends by hand, and a whole-frame backend that publishes a small
// plan for any snapshot. Every step is written to one log, so tests can
// check the order of tracking and export across the two queues.

#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "pipeline/batch/导出任务执行器.h"
#include "pipeline/batch/跟踪任务执行器.h"
#include "pipeline/coordination/全局稳定流水线分析适配器.h"
#include "pipeline/coordination/全局稳定自动导出流水线.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "pipeline/coordination/应用状态记录.h"
#include "pipeline/global/全局稳定流水线分析后端.h"

namespace velmora::test {

using Log = std::vector<std::string>;

// Tracking jobs end when the test says so; a success carries the receipt of
// the material's current target identity.
class ManualTracker : public 跟踪任务执行器 {
public:
    ManualTracker(Log& log, std::function<std::optional<素材模型>(const Uuid&)> lookup)
        : log_(log), lookup_(std::move(lookup)) {}
    跟踪启动结果 开始跟踪任务(const 跟踪任务快照& 任务, 跟踪任务完成回调 完成) override;
    void 取消跟踪任务() override;
    bool running() const { return running_.has_value(); }
    const 跟踪任务快照& job() const { return running_->first; }
    // Ends the running job.
    void finish(跟踪任务终止状态 status = 跟踪任务终止状态::成功);
    std::function<std::string(const Uuid&)> name;

private:
    Log& log_;
    std::function<std::optional<素材模型>(const Uuid&)> lookup_;
    std::optional<std::pair<跟踪任务快照, 跟踪任务完成回调>> running_;
};

// Exports end when the test says so, or inside the start call when
// `endAtOnce` is set (with `endAtOnceOk` as result).
class ManualExporter : public 导出任务执行器 {
public:
    explicit ManualExporter(Log& log) : log_(log) {}
    void 开始导出任务(const 流水线导出任务& 任务, 导出进度回调 进度, 导出完成回调 完成) override;
    void 取消导出任务(const Uuid& 导出任务ID) override;
    bool running() const { return running_.has_value(); }
    const 流水线导出任务& job() const { return running_->first; }
    void finish(bool ok);
    bool endAtOnce = false;
    bool endAtOnceOk = true;
    // A cancel request is noted but the export ends only through finish.
    bool slowCancel = false;
    int cancelRequests = 0;
    std::vector<流水线导出任务> started;

private:
    Log& log_;
    std::optional<std::pair<流水线导出任务, 导出完成回调>> running_;
};

// Publishes a 4-frame plan of the material and range for every snapshot;
// the analysis ends after one turn of the event loop, or waits for
// `release` when `hold` is set.
class FakeBackend : public 全局稳定流水线分析后端 {
public:
    全局稳定分析范围身份 analysisRangeIdentity(const Uuid& 素材ID) override;
    void runPipelineAnalysis(const 全局稳定分析任务快照& snapshot, CancelToken caller,
                             AsyncCompletion<全局稳定流水线分析执行结果> done) override;
    std::optional<WholeFrameRenderPlan> planForSnapshot(const 全局稳定分析任务快照& snapshot) override;
    bool isSnapshotCurrent(const 全局稳定分析任务快照& snapshot) override;
    void cancelPipelineAnalysis(const 全局稳定分析任务快照& snapshot) override;

    bool hold = false;
    void release();
    int runs = 0;
    std::map<Uuid, Uuid> revisions;
    std::map<Uuid, WholeFrameRenderPlan> plans;
    QObject context;

private:
    std::vector<std::pair<全局稳定分析任务快照, AsyncCompletion<全局稳定流水线分析执行结果>>> held_;
    std::vector<CancelRegistration> cancelWatches_;
};

class CoordApp : public 协调应用接口 {
public:
    explicit CoordApp(全局稳定流水线分析后端* backend = nullptr, std::unique_ptr<导出任务执行器> exporter = nullptr,
                      std::unique_ptr<跟踪任务执行器> tracker = nullptr);
    ~CoordApp() override;

    应用状态记录 rec;
    Log log;
    ManualTracker* tracker = nullptr;    // when the test's own
    ManualExporter* exporter = nullptr;  // when the test's own
    FakeBackend fakeBackend;

    std::vector<素材模型> 素材列表() const override { return rec.素材.素材列表(); }
    std::optional<素材模型> 查找素材(const Uuid& id) const override { return rec.素材.查找素材(id); }
    void 切换当前素材(const Uuid& id) override { rec.切换当前素材(id); }
    void 更新流水线摘要(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID,
                        流水线业务状态 状态, std::optional<std::string> 最后错误) override;
    void 更新导出进度(const Uuid& 素材ID, const Uuid& JobID, double 比例) override {
        rec.流水线摘要.更新导出进度(素材ID, JobID, 比例);
    }
    void 移除流水线摘要(const Uuid& 素材ID, const Uuid& JobID) override { rec.流水线摘要.移除(素材ID, JobID); }
    跟踪启动结果 启动跟踪任务(const 跟踪任务快照&, 跟踪任务完成回调) override { return 跟踪启动结果::已在跟踪(); }
    void 取消跟踪() override {}
    当前批次处理计时& 批次计时() override { return rec.批次计时; }
    std::optional<Uuid> 当前素材ID() const override { return rec.素材.当前素材ID(); }
    std::filesystem::path 准备项目导出目录(const std::filesystem::path& 位置) override {
        return rec.准备项目导出目录(位置);
    }
    全局稳定流水线分析适配器& 全局稳定分析适配器() override;
    全局稳定自动导出流水线& 全局稳定自动导出状态() override;
    双队列流水线协调器& 双队列流水线() override;

    流水线业务状态 status(const Uuid& id) const { return rec.流水线摘要.查找(id)->状态; }
    std::optional<std::string> lastError(const Uuid& id) const { return rec.流水线摘要.查找(id)->最后错误; }
    std::string name(const Uuid& id) const;
    // Stands in for the adapter's source preparation when set before the
    // adapter is first used.
    全局稳定流水线分析适配器::源准备 prepare;
    // Replaces the tracking executor; before the coordinator is first used.
    void useTracker(std::unique_ptr<跟踪任务执行器> t) {
        trackerOwned_ = std::move(t);
        tracker = nullptr;
    }

private:
    全局稳定流水线分析后端* backend_;
    std::unique_ptr<导出任务执行器> exporterOwned_;
    std::unique_ptr<跟踪任务执行器> trackerOwned_;
    std::unique_ptr<全局稳定流水线分析适配器> adapter_;
    std::unique_ptr<双队列流水线协调器> coordinator_;
    std::unique_ptr<全局稳定自动导出流水线> pipeline_;
};

// A target material over `path` whose single segment is tracked and bound
// (so its formal identity resolves) but not marked as tracked, so a run
// tracks it again.
素材模型 trackableMaterial(const std::filesystem::path& path);
// A whole-frame material over `path`.
素材模型 globalMaterial(const std::filesystem::path& path);
// A mixed item of a material of `run` at `order`.
混合流水线任务快照 targetItem(const 素材模型& m, const 批量流水线运行快照& run, int64_t order);
混合流水线任务快照 globalItem(const 素材模型& m, const 批量流水线运行快照& run, int64_t order,
                              const 全局稳定分析范围身份& range);

}  // namespace velmora::test
