/*
 * Takes a run's whole-frame job through two steps: preparation reads the source on a worker and
 * registers a frozen snapshot under the job id, then execution spends that snapshot on one backend
 * analysis. After each of these waits the material, range and source file are compared with the
 * snapshot again, so that a result which no longer fits is not reported as a success. The tables
 * of snapshots, consumed jobs, running analyses and requested cancels are shared by both steps
 * without a lock, which is why they belong to the main thread.
 */
#include "pipeline/coordination/全局稳定流水线分析适配器.h"

#include <system_error>

#include "pipeline/global/全局稳定分析身份摘要.h"
#include "pipeline/global/全局稳定流水线分析参数.h"
#include "pipeline/global/全局稳定流水线分析后端错误.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/core/WholeFrame正式导出资格.h"
#include "wholeframe/session/WholeFrameErrorText.h"
#include "wholeframe/source/WholeFrame诊断读取器.h"

namespace velmora {

namespace fs = std::filesystem;

// weakly_canonical accepts a path whose last parts do not exist. If either path still cannot be
// resolved, the standardized forms are compared instead.
bool 同一文件(const fs::path& a, const fs::path& b) {
    std::error_code ea, eb;
    const fs::path ca = fs::weakly_canonical(fs::absolute(a, ea), ea);
    const fs::path cb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    if (ea || eb) return 标准化文件路径(a) == 标准化文件路径(b);
    return ca == cb;
}

namespace {

bool 戳一致(const fs::path& url, const WholeFrameFileStamp& expected) {
    try {
        // A stamp that cannot be read counts as a mismatch, so the job turns stale instead of the
        // exception reaching the caller.
        return WholeFrameFileStamp::current(url) == expected;
    } catch (...) {
        return false;
    }
}

// The plan may drive a formal export of the snapshot's material and range.
bool 计划可用(const WholeFrameRenderPlan& plan, const 全局稳定分析任务快照& 快照) {
    return plan.identity.mediaID == 快照.素材ID && plan.identity.analysisRangeRevision == 快照.范围修订ID() &&
           !plan.frames.empty() && plan.displaySize.width >= 2 && plan.displaySize.height >= 2 &&
           WholeFrame正式导出资格::是否合格(稳定模式::global, 快照.素材ID, plan);
}

}  // namespace

全局稳定流水线分析适配器::全局稳定流水线分析适配器(全局稳定流水线分析后端& 后端, 素材查找 当前素材, 源准备 准备)
    : 后端_(后端), 当前素材_(std::move(当前素材)), 准备_(std::move(准备)), context_(std::make_unique<QObject>()) {
    if (!准备_) {
        准备_ = [](const fs::path& url, const CancelToken& cancel) {
            WholeFramePrepareOptions options;
            options.cancel = cancel;
            return WholeFrameDiagnosticReader::prepare(url, options);
        };
    }
}

全局稳定流水线分析适配器::~全局稳定流水线分析适配器() {
    // context_ is declared last and so destroyed first; after that the guard in 执行分析 drops late
    // backend answers, and their callers hear nothing.
    for (auto& [material, task] : 活动任务表_) task.token.cancel();
}

bool 全局稳定流水线分析适配器::当前素材仍匹配(const Uuid& 素材ID, const fs::path& url) const {
    const auto m = 当前素材_(素材ID);
    return m && m->素材ID == 素材ID && m->稳定模式 == 稳定模式::global && 同一文件(m->源URL, url);
}

bool 全局稳定流水线分析适配器::源文件未变(const 全局稳定分析任务快照& 快照) const {
    return 戳一致(快照.源URL, 快照.源文件指纹.file);
}

void 全局稳定流水线分析适配器::准备分析快照(const Uuid& 运行ID, const Uuid& 任务ID, const Uuid& 素材ID,
                                           const fs::path& 源URL, AsyncCompletion<全局稳定分析任务快照> 完成) {
    准备分析快照(运行ID, 任务ID, 素材ID, 源URL, std::nullopt, std::nullopt, std::move(完成), CancelToken());
}

void 全局稳定流水线分析适配器::准备分析快照(const Uuid& 运行ID, const Uuid& 任务ID, const Uuid& 素材ID,
                                           const fs::path& 源URL, std::optional<全局稳定分析范围身份> 范围身份,
                                           std::optional<WholeFrameFileStamp> 期望源文件戳,
                                           AsyncCompletion<全局稳定分析任务快照> 完成, CancelToken cancel) {
    using Outcome = AsyncOutcome<全局稳定分析任务快照>;
    if (!当前素材仍匹配(素材ID, 源URL) || 已登记快照_.count(任务ID)) {
        deliverLater(context_.get(), std::move(完成), Outcome::failure(全局稳定流水线分析后端错误::快照身份不匹配()));
        return;
    }
    const 全局稳定分析范围身份 range = 范围身份 ? *范围身份 : 后端_.analysisRangeIdentity(素材ID);
    // Without a range from the caller this compares the current range with itself; the test
    // matters for a range that a run froze earlier and that has changed since.
    if (!(后端_.analysisRangeIdentity(素材ID) == range)) {
        deliverLater(context_.get(), std::move(完成), Outcome::failure(WholeFrameError::staleJob()));
        return;
    }
    // The worker gets its own copy of the preparer and never touches the adapter, which may be
    // gone before the read ends.
    auto prepare = 准备_;
    runOnWorker<WholeFramePreparedSource>(
        context_.get(), [prepare, 源URL, cancel] { return prepare(源URL, cancel); },
        [this, 运行ID, 任务ID, 素材ID, 源URL, range, 期望源文件戳,
         完成 = std::move(完成)](AsyncOutcome<WholeFramePreparedSource> prepared) {
            if (!prepared.ok()) return 完成(Outcome::failure(prepared.error()));
            const auto& source = prepared.value();
            // The stamp is tested twice: the one taken by the read against the run's expectation,
            // then against the file as it is now, which catches a rewrite during or after the
            // read.
            const bool stale = !当前素材仍匹配(素材ID, 源URL) || !(后端_.analysisRangeIdentity(素材ID) == range) ||
                               (期望源文件戳 && !(source.fingerprint.file == *期望源文件戳)) ||
                               !戳一致(源URL, source.fingerprint.file);
            if (stale) return 完成(Outcome::failure(WholeFrameError::staleJob()));
            auto snapshot = 全局稳定分析任务快照::创建(运行ID, 任务ID, 素材ID, 源URL, source.fingerprint, range,
                                                      稳定算法类型::全局稳定,
                                                      std::string(全局稳定流水线分析参数::分析配置版本), 当前日期());
            if (!snapshot) return 完成(Outcome::failure(WholeFrameError::staleJob()));
            // A second preparation of the job may have finished meanwhile.
            if (已登记快照_.count(任务ID)) return 完成(Outcome::failure(全局稳定流水线分析后端错误::快照身份不匹配()));
            // Registered before 完成 runs, so the caller can start 执行分析 from inside it.
            已登记快照_.emplace(任务ID, *snapshot);
            完成(Outcome::success(std::move(*snapshot)));
        });
}

void 全局稳定流水线分析适配器::执行分析(const 全局稳定分析任务快照& 快照, const Uuid& 运行ID, const Uuid& 任务ID,
                                       CancelToken 调用方, std::function<void(全局稳定流水线分析结果)> 完成) {
    // Usable only until 完成 is moved into the backend callback below; each answer takes its own
    // copy of it.
    const auto answer = [this, &完成](全局稳定流水线分析结果 r) {
        auto shared = std::make_shared<全局稳定流水线分析结果>(std::move(r));
        deliverOnMainThread(QPointer<QObject>(context_.get()), [shared, 完成] { 完成(std::move(*shared)); });
    };
    const auto registered = 已登记快照_.find(任务ID);
    // A mismatched or repeated call is answered without touching the tables, since the
    // registration may belong to a call that is still executing.
    if (快照.运行ID != 运行ID || 快照.任务ID != 任务ID || registered == 已登记快照_.end() ||
        !(registered->second == 快照) || 已消费任务ID_.count(任务ID))
        return answer(全局稳定流水线分析结果::已过期());
    已消费任务ID_.insert(任务ID);

    if (!当前素材仍匹配(快照.素材ID, 快照.源URL) || !(后端_.analysisRangeIdentity(快照.素材ID) == 快照.范围身份) ||
        !源文件未变(快照)) {
        // The job is already marked as consumed and no backend callback will follow, so both of
        // its entries have to be removed here.
        清理任务登记(快照);
        return answer(全局稳定流水线分析结果::已过期());
    }

    // The older analysis is not entered in 主动取消操作ID_, because nobody asked for its cancel. Its
    // late callback carries another operation id and therefore cannot remove the new entry.
    if (auto old = 活动任务表_.find(快照.素材ID); old != 活动任务表_.end()) {
        old->second.token.cancel();
        后端_.cancelPipelineAnalysis(old->second.快照);
        活动任务表_.erase(old);
    }
    const Uuid operation = Uuid::generate();
    // The analysis follows the caller's cancel, and a newer start or 取消分析 cancels it alone.
    CancelToken token = 调用方.child();
    // Entered before the backend starts: a value that arrived without this entry would be judged
    // 已过期.
    活动任务表_.insert_or_assign(快照.素材ID, 活动任务{operation, 快照, token});
    QPointer<QObject> guard(context_.get());
    后端_.runPipelineAnalysis(
        快照, token,
        [this, guard, 快照, operation, 完成 = std::move(完成)](AsyncOutcome<全局稳定流水线分析执行结果> outcome) {
            // A null guard means the adapter is gone, so this test must come before any use of its
            // members.
            if (!guard) return;
            // The result is worked out first because 完成于值 needs the active entry. The tables are
            // cleared before 完成, so the caller may prepare the same job again from inside it.
            全局稳定流水线分析结果 result = outcome.ok() ? 完成于值(快照, operation, outcome.value())
                                                         : 完成于错误(快照, operation, outcome.error());
            移除活动任务(快照.素材ID, operation);
            清理任务登记(快照);
            完成(std::move(result));
        });
}

全局稳定流水线分析结果 全局稳定流水线分析适配器::完成于值(const 全局稳定分析任务快照& 快照, const Uuid& 操作ID,
                                                          const 全局稳定流水线分析执行结果& 值) {
    // A value can arrive in spite of 取消分析; the mark is dropped and the value is judged like any
    // other.
    主动取消操作ID_.erase(操作ID);
    const auto active = 活动任务表_.find(快照.素材ID);
    if (active == 活动任务表_.end() || active->second.操作ID != 操作ID) return 全局稳定流水线分析结果::已过期();
    if (!当前素材仍匹配(快照.素材ID, 快照.源URL) || !(后端_.analysisRangeIdentity(快照.素材ID) == 快照.范围身份) ||
        !后端_.isSnapshotCurrent(快照) || !源文件未变(快照))
        return 全局稳定流水线分析结果::已过期();
    // The receipt describes the plan the backend has published, not the one handed back, so both
    // must carry the same identity.
    const auto published = 后端_.planForSnapshot(快照);
    if (!published || !(published->identity == 值.plan.identity) || !计划可用(*published, 快照))
        return 全局稳定流水线分析结果::失败(全局稳定流水线分析后端错误::分析结果无效().错误描述());
    const std::string sourceDigest = 计算源文件指纹摘要(快照.源文件指纹);
    const std::string planDigest = 计算RenderPlan身份摘要(*published, 快照, sourceDigest);
    auto receipt = 分析任务完成回执::创建(
        快照.运行ID, 快照.任务ID, 快照.素材ID, 稳定算法类型::全局稳定,
        正式分析结果身份::全局稳定(全局稳定正式结果身份{快照.素材ID, sourceDigest, 快照.范围修订ID(), planDigest}),
        当前日期());
    // A digest that could not be computed is empty, which the receipt refuses.
    if (!receipt) return 全局稳定流水线分析结果::失败("Global 分析完成回执身份不一致");
    return 全局稳定流水线分析结果::成功(std::move(*receipt), 值.timings);
}

全局稳定流水线分析结果 全局稳定流水线分析适配器::完成于错误(const 全局稳定分析任务快照& 快照, const Uuid& 操作ID,
                                                            std::exception_ptr 错误) {
    // A requested cancel takes precedence over staleness. erase returns 1 when 取消分析 marked this
    // operation, and clears the mark in the same step.
    if (主动取消操作ID_.erase(操作ID)) return 全局稳定流水线分析结果::已取消();
    // The error's own meaning counts only while the job is current: if the range changed
    // meanwhile, even a cancellation error ends as 已过期.
    if (后端_.isSnapshotCurrent(快照) && 后端_.analysisRangeIdentity(快照.素材ID) == 快照.范围身份 &&
        当前素材仍匹配(快照.素材ID, 快照.源URL) && 源文件未变(快照)) {
        if (wholeFrameIsCancellation(错误)) return 全局稳定流水线分析结果::已取消();
        return 全局稳定流水线分析结果::失败(wholeFrameErrorDescription(错误));
    }
    return 全局稳定流水线分析结果::已过期();
}

void 全局稳定流水线分析适配器::移除活动任务(const Uuid& 素材ID, const Uuid& 操作ID) {
    const auto it = 活动任务表_.find(素材ID);
    if (it != 活动任务表_.end() && it->second.操作ID == 操作ID) 活动任务表_.erase(it);
}

void 全局稳定流水线分析适配器::清理任务登记(const 全局稳定分析任务快照& 快照) {
    const auto it = 已登记快照_.find(快照.任务ID);
    if (it != 已登记快照_.end() && it->second == 快照) 已登记快照_.erase(it);
    已消费任务ID_.erase(快照.任务ID);
}

全局稳定分析范围身份 全局稳定流水线分析适配器::分析范围身份(const Uuid& 素材ID) {
    return 后端_.analysisRangeIdentity(素材ID);
}

// Every condition is tested anew on each call, so a plan returned once can be withheld later, for
// example after the source file changes.
std::optional<WholeFrameRenderPlan> 全局稳定流水线分析适配器::已发布RenderPlan(const 全局稳定分析任务快照& 快照) {
    if (!当前素材仍匹配(快照.素材ID, 快照.源URL)) return std::nullopt;
    if (!(后端_.analysisRangeIdentity(快照.素材ID) == 快照.范围身份)) return std::nullopt;
    if (!后端_.isSnapshotCurrent(快照) || !源文件未变(快照)) return std::nullopt;
    auto plan = 后端_.planForSnapshot(快照);
    if (!plan || !计划可用(*plan, 快照)) return std::nullopt;
    return plan;
}

void 全局稳定流水线分析适配器::取消分析(const 全局稳定分析任务快照& 快照) {
    const auto it = 活动任务表_.find(快照.素材ID);
    if (it == 活动任务表_.end() || !(it->second.快照 == 快照)) return;
    // Marked before the cancel goes out, so 完成于错误 finds the mark however soon the error arrives.
    // The table entry stays until the backend's callback removes it.
    主动取消操作ID_.insert(it->second.操作ID);
    it->second.token.cancel();
    后端_.cancelPipelineAnalysis(快照);
}

bool 全局稳定流水线分析适配器::取消素材分析(const Uuid& 素材ID) {
    const auto it = 活动任务表_.find(素材ID);
    if (it == 活动任务表_.end()) return false;
    取消分析(it->second.快照);
    return true;
}

void 全局稳定流水线分析适配器::释放快照(const 全局稳定分析任务快照& 快照) {
    const auto active = 活动任务表_.find(快照.素材ID);
    if (active != 活动任务表_.end() && active->second.快照 == 快照) return;
    // Covers a job whose active entry was replaced by a newer analysis: its own callback is still
    // due and clears the registration itself.
    if (已消费任务ID_.count(快照.任务ID)) return;
    const auto it = 已登记快照_.find(快照.任务ID);
    if (it != 已登记快照_.end() && it->second == 快照) 已登记快照_.erase(it);
}

}  // namespace velmora
