#include "tests/pipeline_coordination/coordination_support.h"

#include "pipeline/batch/正式分析结果身份.h"
#include "pipeline/global/全局稳定流水线分析参数.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/source/WholeFrameFileStamp.h"

namespace velmora::test {

跟踪启动结果 ManualTracker::开始跟踪任务(const 跟踪任务快照& 任务, 跟踪任务完成回调 完成) {
    // There is one job slot, so the running job must be finished before another starts; emplacing
    // over it would drop its callback uncalled.
    running_.emplace(任务, std::move(完成));
    log_.push_back("track " + (name ? name(任务.素材ID) : 任务.素材ID.text()));
    return 跟踪启动结果::成功();
}

void ManualTracker::取消跟踪任务() {
    if (running_) finish(跟踪任务终止状态::已取消);
}

// Needs a running job, since the slot is dereferenced unchecked.
void ManualTracker::finish(跟踪任务终止状态 status) {
    auto [job, done] = std::move(*running_);
    // Empty the slot before calling back: the callback may start the next job at once, and a later
    // reset would wipe that one.
    running_.reset();
    跟踪任务完成结果 r{job.JobID, job.素材ID, status, false, std::nullopt, std::nullopt};
    if (status == 跟踪任务终止状态::成功) {
        // The material is looked up now, not at the start, so the receipt carries the identity it
        // has when tracking ends. Without an identity or a run ID the result still says success
        // but has no receipt.
        const auto m = lookup_(job.素材ID);
        const auto identity = m ? 目标稳定正式结果身份::从素材解析(*m) : std::nullopt;
        if (identity && job.运行ID) {
            r.已建立正式导出身份 = true;
            r.分析完成回执 = 分析任务完成回执::创建(*job.运行ID, job.JobID, job.素材ID, 稳定算法类型::目标稳定,
                                                   正式分析结果身份::目标稳定(*identity), 当前日期());
        }
    } else {
        r.错误信息 = status == 跟踪任务终止状态::已取消 ? "用户取消" : "跟踪丢失";
    }
    done(r);
}

void ManualExporter::开始导出任务(const 流水线导出任务& 任务, 导出进度回调, 导出完成回调 完成) {
    started.push_back(任务);
    log_.push_back("export " + 任务.输出URL.filename().string());
    // The callback runs inside the start call and the slot stays empty, so running() is false
    // throughout.
    if (endAtOnce) {
        log_.push_back("exported " + 任务.输出URL.filename().string());
        完成(endAtOnceOk, endAtOnceOk ? std::nullopt : std::optional<std::string>("写文件失败"));
        return;
    }
    running_.emplace(任务, std::move(完成));
}

// Counts every request, even one for another job or one that slowCancel holds back. A matching
// cancel ends the job as a failed export.
void ManualExporter::取消导出任务(const Uuid& id) {
    ++cancelRequests;
    if (!slowCancel && running_ && running_->first.导出任务ID == id) finish(false);
}

void ManualExporter::finish(bool ok) {
    auto [job, done] = std::move(*running_);
    running_.reset();
    // Logged for failures too: the line marks the end of the export, not its result.
    log_.push_back("exported " + job.输出URL.filename().string());
    done(ok, ok ? std::nullopt : std::optional<std::string>("写文件失败"));
}

全局稳定分析范围身份 FakeBackend::analysisRangeIdentity(const Uuid& 素材ID) {
    auto it = revisions.find(素材ID);
    // The first request fixes a revision for the material; later requests return the same one, so
    // their ranges agree.
    if (it == revisions.end()) it = revisions.emplace(素材ID, Uuid::generate()).first;
    return 全局稳定分析范围身份::全片(it->second);
}

void FakeBackend::runPipelineAnalysis(const 全局稳定分析任务快照& snapshot, CancelToken caller,
                                      AsyncCompletion<全局稳定流水线分析执行结果> done) {
    ++runs;
    if (hold) {
        held_.emplace_back(snapshot, std::move(done));
        // A caller's cancel is routed to the held entry. Once release has emptied the list, it
        // finds no match and does nothing.
        cancelWatches_.push_back(caller.onCancel([this, snapshot] { cancelPipelineAnalysis(snapshot); }));
        return;
    }
    if (caller.isCancelled()) {
        deliverLater(&context, std::move(done), AsyncOutcome<全局稳定流水线分析执行结果>::failure(WholeFrameError::cancelled()));
        return;
    }
    WholeFrameRenderPlan plan;
    plan.identity.mediaID = snapshot.素材ID;
    plan.identity.jobID = snapshot.任务ID;
    plan.identity.analysisRangeRevision = snapshot.范围修订ID();
    plan.displaySize = {320, 240};
    for (int i = 0; i < 4; ++i) {
        WholeFrameCropFramePlan f;
        f.sourceSampleIndex = i;
        f.pts = WholeFrameTime(MediaTime(i, 15));
        plan.frames.push_back(f);
    }
    // Stored before the completion is delivered, so the receiver can already fetch the plan. A
    // later run of the same material replaces it.
    plans[snapshot.素材ID] = plan;
    deliverLater(&context, std::move(done),
                 AsyncOutcome<全局稳定流水线分析执行结果>::success(全局稳定流水线分析执行结果(plan, 1, 2, 3, 6)));
}

void FakeBackend::release() {
    // Cleared first, or the runs below would be held again.
    hold = false;
    for (auto& [snapshot, done] : std::exchange(held_, {})) {
        // The restarted run counts itself again, so one held analysis still adds 1 to runs: 1,
        // then 0, then 1.
        --runs;
        runPipelineAnalysis(snapshot, CancelToken(), std::move(done));
    }
}

// Looks up by material only, ignoring the snapshot's job and range.
std::optional<WholeFrameRenderPlan> FakeBackend::planForSnapshot(const 全局稳定分析任务快照& snapshot) {
    const auto it = plans.find(snapshot.素材ID);
    return it == plans.end() ? std::nullopt : std::optional(it->second);
}

bool FakeBackend::isSnapshotCurrent(const 全局稳定分析任务快照&) { return true; }

// Affects held analyses only, and ends the first match; the callback is moved out before its entry
// is erased.
void FakeBackend::cancelPipelineAnalysis(const 全局稳定分析任务快照& snapshot) {
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->first == snapshot) {
            auto done = std::move(it->second);
            held_.erase(it);
            deliverLater(&context, std::move(done),
                         AsyncOutcome<全局稳定流水线分析执行结果>::failure(WholeFrameError::cancelled()));
            return;
        }
    }
}

CoordApp::CoordApp(全局稳定流水线分析后端* backend, std::unique_ptr<导出任务执行器> exporterArg,
                   std::unique_ptr<跟踪任务执行器> trackerArg)
    : backend_(backend ? backend : &fakeBackend) {
    if (exporterArg) {
        exporterOwned_ = std::move(exporterArg);
    } else {
        auto own = std::make_unique<ManualExporter>(log);
        // The raw pointer stays valid when ownership later moves to the coordinator, because the
        // object itself does not move.
        exporter = own.get();
        exporterOwned_ = std::move(own);
    }
    if (trackerArg) {
        trackerOwned_ = std::move(trackerArg);
    } else {
        auto own = std::make_unique<ManualTracker>(log, [this](const Uuid& id) { return rec.素材.查找素材(id); });
        own->name = [this](const Uuid& id) { return name(id); };
        tracker = own.get();
        trackerOwned_ = std::move(own);
    }
}

// The pipeline goes first because it was given references to the adapter and to the coordinator's
// export queue.
CoordApp::~CoordApp() {
    pipeline_.reset();
    coordinator_.reset();
    adapter_.reset();
}

std::string CoordApp::name(const Uuid& id) const {
    const auto m = rec.素材.查找素材(id);
    return m ? m->显示名称 : id.text();
}

void CoordApp::更新流水线摘要(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID,
                             流水线业务状态 状态, std::optional<std::string> 最后错误) {
    rec.流水线摘要.更新(素材ID, 运行ID, JobID, 状态, 最后错误);
}

全局稳定流水线分析适配器& CoordApp::全局稳定分析适配器() {
    if (!adapter_) {
        adapter_ = std::make_unique<全局稳定流水线分析适配器>(
            *backend_, [this](const Uuid& id) -> std::optional<全局稳定流水线素材身份> {
                // Read from the record on each call, so the adapter sees later changes to the file
                // or mode, and nothing for a removed material.
                const auto m = rec.素材.查找素材(id);
                if (!m) return std::nullopt;
                return 全局稳定流水线素材身份{m->id, m->文件URL, m->稳定模式};
            },
            prepare);
    }
    return *adapter_;
}

双队列流水线协调器& CoordApp::双队列流水线() {
    if (!coordinator_)
        coordinator_ = std::make_unique<双队列流水线协调器>(*this, std::move(trackerOwned_), std::move(exporterOwned_));
    return *coordinator_;
}

全局稳定自动导出流水线& CoordApp::全局稳定自动导出状态() {
    if (!pipeline_) {
        auto& adapter = 全局稳定分析适配器();
        // Creates the coordinator if needed, so automatic exports share its queue.
        auto& queue = 双队列流水线().导出FIFO();
        pipeline_ = std::make_unique<全局稳定自动导出流水线>(*this, adapter, queue);
    }
    return *pipeline_;
}

素材模型 trackableMaterial(const std::filesystem::path& path) {
    素材模型 m = targetMaterial(path.string());
    finishSingleSegment(m, 30);
    // Set last, to override any state the helper left.
    m.当前任务状态 = 任务状态::notConfigured;
    return m;
}

素材模型 globalMaterial(const std::filesystem::path& path) {
    素材模型 m(path);
    m.稳定模式 = 稳定模式::global;
    return m;
}

混合流水线任务快照 targetItem(const 素材模型& m, const 批量流水线运行快照& run, int64_t order) {
    auto segments = m.跟踪片段数组;
    跟踪片段模型::按开始时间排序(segments);
    // The material must yield a snapshot, as the result is dereferenced unchecked. Each call makes
    // a new job ID.
    const auto job = *跟踪任务快照::从素材创建(m, segments, run.运行ID, Uuid::generate());
    return 混合流水线任务快照::目标任务(job, order);
}

混合流水线任务快照 globalItem(const 素材模型& m, const 批量流水线运行快照& run, int64_t order,
                              const 全局稳定分析范围身份& range) {
    (void)run;
    // The file stamp is taken here, so the source must already be in its final state; a later
    // write makes the item stale.
    return 混合流水线任务快照::全局任务(Uuid::generate(), m.id, order, m.文件URL, range,
                                         WholeFrameFileStamp::current(m.文件URL), 稳定配置快照{},
                                         目标稳定构图偏移::默认);
}

}  // namespace velmora::test
