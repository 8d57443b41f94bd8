/*
 * Runs batches over a tracking queue and an export queue and decides when a batch is complete. A
 * Target-only run is walked by the tracking queue; a mixed run is walked here with a cursor that
 * hands Target items to that queue and whole-frame items to the analysis adapter, one at a time.
 * With auto export on, a confirmed result becomes an export job at once; with it off, receipts are
 * kept and checked again when a batch export is requested. Endings are matched to the current run
 * by ID, and a finished run is reset before the next starts.
 */
#include "pipeline/coordination/双队列流水线协调器.h"

#include <QTimer>

#include <algorithm>
#include <system_error>

#include "pipeline/batch/导出批次目录.h"
#include "pipeline/coordination/全局稳定流水线分析适配器.h"
#include "pipeline/coordination/全局稳定自动导出流水线.h"
#include "pipeline/coordination/当前批次处理计时.h"
#include "pipeline/global/全局稳定流水线分析参数.h"
#include "wholeframe/core/WholeFrameError.h"
#include "wholeframe/session/WholeFrameErrorText.h"

namespace velmora {

namespace fs = std::filesystem;
using 任务状态值 = 混合流水线任务状态;
using 计时结果 = 当前批次处理计时::结果;

namespace {
constexpr std::string_view 导出身份失效文本 = "稳定结果异常或正式导出身份失效";
constexpr std::string_view 混合导出失败文本 = "导出任务失败；流水线将继续处理后续素材。";
constexpr std::string_view Target已变化文本 = "Target 素材、模式或稳定范围已变化，已跳过本项。";
constexpr std::string_view Target交接失败文本 = "无法将 Target 任务交给现有 Tracking FIFO。";
constexpr std::string_view 算法不一致文本 = "混合任务算法身份与专属快照不一致。";
constexpr std::string_view Target回执失效文本 = "Target 完成回执、素材模式或稳定范围已失效。";
constexpr std::string_view Target导出构造失败文本 = "Target 稳定结果已失效，无法创建正式导出任务。";
constexpr std::string_view Global源身份文本 = "Global 源文件身份无法冻结。";
constexpr std::string_view Global版本变化文本 = "Global 稳定算法配置版本已变化，已跳过本项。";
constexpr std::string_view Global快照不匹配文本 = "Global 完整源指纹快照缺失或与 Run 身份不匹配。";
constexpr std::string_view Global已变化文本 = "Global 素材、源文件或稳定范围已变化。";
constexpr std::string_view Global失败文本 = "Global 稳定分析失败。";
constexpr std::string_view Global回执失效文本 = "Global 分析回执或正式 Plan 身份已失效。";
constexpr std::string_view Global导出构造失败文本 = "Global 分析结果已失效或无法构造正式导出任务。";
constexpr std::string_view OFF目标失效文本 = "稳定结果已失效，请重新稳定";
constexpr std::string_view OFF项已变化文本 = "分析完成后素材、模式、源文件或稳定结果身份已变化，已跳过导出。";
constexpr std::string_view OFF全局快照缺失文本 = "Global 正式分析快照已缺失，已跳过导出。";
constexpr std::string_view OFF目标素材缺失文本 = "Target 素材已不存在，已跳过导出。";
constexpr std::string_view OFF重新资格失败文本 = "重新资格验证或正式导出任务构造失败，已跳过该素材。";

// The error_code overload does not throw on file system errors; such an error, like an empty path,
// counts as "not there".
bool 存在(const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::exists(p, ec);
}

// The per-material status a recorded item state writes. Target items word
// their cancelled and expired states as tracking states.
流水线业务状态 业务状态(const 混合流水线任务快照& 项, 任务状态值 状态) {
    const bool global = 项.稳定算法 == 稳定算法类型::全局稳定;
    using S = 流水线业务状态;
    switch (状态) {
    case 任务状态值::等待分析: return S::等待稳定;
    case 任务状态值::正在分析: return global ? S::正在全局稳定分析 : S::正在跟踪;
    case 任务状态值::分析成功: return global ? S::分析完成等待导出 : S::稳定完成;
    case 任务状态值::分析失败: return global ? S::全局稳定分析失败 : S::跟踪失败;
    case 任务状态值::等待导出: return S::等待导出;
    case 任务状态值::正在导出: return S::正在导出;
    case 任务状态值::导出成功: return S::已完成;
    case 任务状态值::导出失败: return S::导出失败;
    case 任务状态值::已失效: return global ? S::全局稳定分析结果已过期 : S::跟踪结果已过期;
    case 任务状态值::已跳过: return S::未设置目标已跳过;
    case 任务状态值::已取消: return global ? S::全局稳定分析已取消 : S::跟踪已取消;
    }
    return S::等待稳定;
}

// A changed source or a stale job means the item expired, which is kept apart from a failed
// analysis. Other exception types are still asked whether they stand for a cancellation, so that a
// cancel is not recorded as a failure.
混合流水线任务状态 准备错误状态(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const WholeFrameError& w) {
        switch (w.kind()) {
        case WholeFrameError::Case::sourceChanged:
        case WholeFrameError::Case::staleJob: return 任务状态值::已失效;
        case WholeFrameError::Case::cancelled: return 任务状态值::已取消;
        default: return 任务状态值::分析失败;
        }
    } catch (...) {
        return wholeFrameIsCancellation(e) ? 任务状态值::已取消 : 任务状态值::分析失败;
    }
}

}  // namespace

双队列流水线协调器::双队列流水线协调器(协调应用接口& 应用, std::unique_ptr<跟踪任务执行器> 跟踪执行器,
                                       std::unique_ptr<导出任务执行器> 导出执行器)
    : 应用_(应用), 跟踪执行器_(std::move(跟踪执行器)), 导出执行器_(std::move(导出执行器)) {}

双队列流水线协调器::~双队列流水线协调器() {
    // The token is only signalled; nothing waits here. The pending callbacks hold their own handle
    // and end it when they find alive_ expired.
    if (混合全局快照准备任务_) 混合全局快照准备任务_->cancel();
    if (混合全局工作任务_) 混合全局工作任务_->cancel();
    // The queues' callbacks into this object are guarded by alive_; drop it first.
    alive_.reset();
    导出FIFO_.reset();
    跟踪FIFO_.reset();
}

// Made on first use. The executor is moved into the queue, so it can be built only once; between
// runs the queue is reset, not replaced. The bool handed back tells the queue whether it may go on
// to its next job by itself.
批量流水线调度器& 双队列流水线协调器::跟踪FIFO() {
    if (!跟踪FIFO_) {
        std::weak_ptr<int> alive = alive_;
        跟踪FIFO_ = std::make_unique<批量流水线调度器>(
            应用_, std::move(跟踪执行器_), [this, alive](const 跟踪任务快照& job, const 跟踪任务完成结果& result) {
                return alive.expired() ? true : 处理跟踪终结(job, result);
            });
        // The tracking phase of a Target-only run may end after the last
        // export did (an export that ended inside its enqueue): check then too.
        QObject::connect(&跟踪FIFO_->notifier(), &Notifier::changed, &notifier_, [this](int field) {
            // Mixed runs are left out because their end depends on the cursor and the whole-frame
            // work, which 检查混合运行完成 looks at.
            if (field == 批量流水线调度器::阶段完成字段 && 跟踪FIFO_->是否跟踪阶段完成() && 当前运行_ &&
                !是当前混合运行() && !是否整体完成_)
                检查整体完成();
        });
    }
    return *跟踪FIFO_;
}

// Made once like 跟踪FIFO, for the same reason: the executor is moved in. Its endings arrive in
// 处理导出终结, which sorts them by run ID.
批量导出流水线调度器& 双队列流水线协调器::导出FIFO() {
    if (!导出FIFO_) {
        std::weak_ptr<int> alive = alive_;
        导出FIFO_ = std::make_unique<批量导出流水线调度器>(应用_, std::move(导出执行器_),
                                                          [this, alive](const 流水线导出任务& job, bool ok) {
                                                              if (!alive.expired()) 处理导出终结(job, ok);
                                                          });
    }
    return *导出FIFO_;
}

// Can move both ways: a batch export started after a finished run sets it back to false. The
// stopwatch is closed only on true and only while a run exists, since it needs the run ID.
void 双队列流水线协调器::设置是否整体完成(bool v) {
    是否整体完成_ = v;
    notifier_.notify(是否整体完成字段);
    if (v && 当前运行_) 应用_.批次计时().结束(当前运行_->运行ID, 计时结果::completed);
}

void 双队列流水线协调器::设置最近目录错误(std::optional<std::string> v) {
    最近目录错误_ = std::move(v);
    notifier_.notify(最近目录错误字段);
}

bool 双队列流水线协调器::导出FIFO空闲() {
    return !导出FIFO().正在运行导出任务() && 导出FIFO().待处理导出任务().empty();
}

std::vector<跟踪片段模型> 双队列流水线协调器::排序片段(const 素材模型& 素材) const {
    return 跟踪任务快照::批量片段(素材);
}

// --- Target-only runs -------------------------------------------------------------

bool 双队列流水线协调器::素材可Target跟踪(const Uuid& 素材ID, const 批量流水线运行快照& 运行) const {
    // Builds a trial job and looks only at whether that worked; the fresh job ID is thrown away.
    // Material whose tracking is already complete does not count as trackable.
    const auto m = 应用_.查找素材(素材ID);
    if (!m || m->稳定模式 != 稳定模式::target) return false;
    if (目标跟踪已完成(*m)) return false;
    return 跟踪任务快照::从素材创建(*m, 排序片段(*m), 运行.运行ID, Uuid::generate()).has_value();
}

// Taken by value because 结算输出目录 replaces the folder in it. A finished earlier run is cleared
// first; an unfinished one, or a stop in progress, refuses the start.
bool 双队列流水线协调器::开始跟踪流水线运行(批量流水线运行快照 运行) {
    if (是否整体完成_) 运行前复位();
    设置最近目录错误(std::nullopt);
    if (正在停止工作会话_ || 当前运行_) return false;
    const bool anyTrackable = std::any_of(运行.素材ID数组.begin(), 运行.素材ID数组.end(),
                                          [&](const Uuid& id) { return 素材可Target跟踪(id, 运行); });
    // Settled before 当前运行_ is set, so a bad folder refuses the start without leaving a
    // half-started run.
    if (!结算输出目录(运行, anyTrackable, true)) return false;
    当前运行_ = 运行;
    notifier_.notify(当前运行字段);
    设置是否整体完成(false);
    // The stopwatch starts only if something can be tracked, and before the queue does, because
    // job results are recorded under this run ID.
    for (const auto& id : 运行.素材ID数组) {
        if (素材可Target跟踪(id, 运行)) {
            应用_.批次计时().开始(运行.运行ID);
            break;
        }
    }
    跟踪FIFO().开始运行(运行);
    // Needed for a run with nothing to track, where no job ending would otherwise trigger the
    // check.
    检查整体完成();
    return true;
}

// Turns the chosen location into the folder the run will write to. Without auto export the run is
// left as it is and the answer is true. 报告异常原文 selects whether a failure shows the exception's own
// text or the general folder message.
bool 双队列流水线协调器::结算输出目录(批量流水线运行快照& 运行, bool 有待导出项, bool 报告异常原文) {
    if (!运行.自动导出) return true;
    if (!运行.输出目录) {
        设置最近目录错误(std::string(导出批次目录错误消息));
        return false;
    }
    if (!有待导出项) {
        // Nothing will be exported: no batch folder is made, but the chosen one must exist.
        if (!存在(*运行.输出目录)) {
            设置最近目录错误(std::string(导出批次目录错误消息));
            return false;
        }
        // The run then carries no folder at all, which the hand-off code reads as "cannot build an
        // export job".
        运行 = 运行.替换输出目录(std::nullopt);
        return true;
    }
    try {
        运行 = 运行.替换输出目录(应用_.准备项目导出目录(*运行.输出目录));
        return true;
    } catch (const std::exception& e) {
        设置最近目录错误(报告异常原文 ? std::string(e.what()) : std::string(导出批次目录错误消息));
        return false;
    }
}

void 双队列流水线协调器::运行前复位() {
    跟踪FIFO().清除已完成运行();
    导出FIFO().复位空闲队列();
    清空运行字段();
}

// Puts the fields of a run back to empty before observers are told, so a notified observer does
// not meet a half-cleared run. 是否整体完成_ is not touched here; the starts and 空闲后复位 set it
// themselves.
void 双队列流水线协调器::清空运行字段() {
    当前运行_.reset();
    已保留输出URL_.clear();
    已处理跟踪完成_.clear();
    OFF运行成功回执_.clear();
    是否正在OFF批量导出_ = false;
    等待导出后继续的跟踪Job_.reset();
    等待终结的导出Job_.reset();
    创建的导出任务数_ = 0;
    当前OFF批次目录_.reset();
    混合RunID_.reset();
    混合任务数组_.clear();
    混合任务游标_ = 0;
    混合当前全局快照_.clear();
    混合全局快照准备错误_.clear();
    混合全局快照准备中_ = false;
    混合全局快照准备任务_.reset();
    混合成功项_.clear();
    混合导出任务归属_.clear();
    混合等待导出JobID_.reset();
    混合全局工作任务_.reset();
    混合任务状态表_.clear();
    混合调度事件_.clear();
    for (int f : {当前运行字段, 创建的导出任务数字段, 当前OFF批次目录字段, 混合任务状态表字段, 混合调度事件字段,
                  是否正在OFF批量导出字段})
        notifier_.notify(f);
}

void 双队列流水线协调器::检查整体完成() {
    if (!当前运行_) return;
    if (是当前混合运行()) return 检查混合运行完成();
    bool done;
    if (当前运行_->自动导出 || 是否正在OFF批量导出_) {
        // Exports count toward the end only with auto export or during a deferred batch export.
        // The two waits matter as well: while one is set, tracking is being held for an export and
        // still has to be resumed.
        done = 跟踪FIFO().是否跟踪阶段完成() && 导出FIFO空闲() && !等待导出后继续的跟踪Job_ && !等待终结的导出Job_;
    } else {
        done = !跟踪FIFO().正在运行跟踪任务() && 跟踪FIFO().待处理跟踪任务().empty();
    }
    设置是否整体完成(done);
}

// --- Hand-offs ---------------------------------------------------------------------

bool 双队列流水线协调器::校验Target完成回执(const 分析任务完成回执& 回执, const 跟踪任务快照& 任务,
                                           const 批量流水线运行快照& 运行) const {
    // The receipt must belong to this run and this job, and the material must still point to the
    // same file. Last, the identity held by the receipt is compared with the one the material
    // resolves to now, so a tracking result changed in between is refused.
    if (回执.运行ID != 运行.运行ID) return false;
    if (!任务.运行ID || *任务.运行ID != 运行.运行ID) return false;
    if (回执.任务ID != 任务.JobID || 回执.素材ID != 任务.素材ID) return false;
    if (回执.稳定算法 != 稳定算法类型::目标稳定 || !回执.是否有效()) return false;
    if (回执.正式结果身份.素材ID() != 任务.素材ID) return false;
    const auto m = 应用_.查找素材(任务.素材ID);
    if (!m || m->文件URL != 任务.源URL) return false;
    const auto current = 目标稳定正式结果身份::从素材解析(*m);
    const auto* held = 回执.正式结果身份.目标值();
    return current && held && *held == *current;
}

// Answers whether the tracking queue may continue by itself. False either means the ending was not
// for this run or was a repeat, or that something else will resume tracking: the mixed cursor, or
// the end of an export.
bool 双队列流水线协调器::处理跟踪终结(const 跟踪任务快照& 任务, const 跟踪任务完成结果& 结果) {
    if (任务.运行ID == 混合RunID_) {
        处理混合Target完成(任务, 结果);
        return false;
    }
    if (!当前运行_ || !任务.运行ID || *任务.运行ID != 当前运行_->运行ID) return false;
    if (结果.JobID != 任务.JobID || 结果.素材ID != 任务.素材ID) return false;
    // insert reports false for a job ID already seen, so a repeated ending neither counts twice
    // nor queues a second export.
    if (!已处理跟踪完成_.insert(任务.JobID).second) return false;
    const 批量流水线运行快照 run = *当前运行_;
    auto& stopwatch = 应用_.批次计时();
    if (结果.状态 == 跟踪任务终止状态::成功) {
        const bool confirmed = 结果.已建立正式导出身份 && 结果.分析完成回执 &&
                               校验Target完成回执(*结果.分析完成回执, 任务, run);
        if (!confirmed) {
            stopwatch.记录结果(计时结果::failed, run.运行ID);
        } else if (!run.自动导出) {
            // Keyed by material, so a later success of the same material in this run replaces the
            // earlier receipt.
            OFF运行成功回执_.insert_or_assign(任务.素材ID, *结果.分析完成回执);
        } else {
            std::optional<流水线导出任务> job;
            const auto m = 应用_.查找素材(任务.素材ID);
            // The source path is compared again because the job is built from the material as it
            // is now, not from the tracked snapshot.
            if (run.输出目录 && m && m->文件URL == 任务.源URL) {
                const auto snapshot = 批量导出任务快照::为目标素材创建(*m, run.运行ID, *run.输出目录, run.稳定配置,
                                                                     run.导出参数, 目标稳定构图偏移::默认,
                                                                     std::nullopt, 已保留输出URL_);
                if (snapshot) job = 流水线导出任务::从批量导出快照创建(*snapshot, 结果.分析完成回执->正式结果身份);
            }
            if (job) {
                已保留输出URL_.insert(job->输出URL);
                ++创建的导出任务数_;
                notifier_.notify(创建的导出任务数字段);
                应用_.更新流水线摘要(任务.素材ID, run.运行ID, job->导出任务ID, 流水线业务状态::等待导出, std::nullopt);
                const bool hold = run.处理策略 == 批量处理策略::逐个完整处理;
                // The waits are set before the job is queued: an export that
                // ends inside the enqueue must find them to release tracking.
                if (hold) {
                    等待导出后继续的跟踪Job_ = 任务.JobID;
                    等待终结的导出Job_ = job->导出任务ID;
                }
                导出FIFO().入队(*job);
                检查整体完成();
                // Example for 逐个完整处理: material A is tracked and its export queued, false holds the
                // queue, and B is tracked only after A's export ended and 处理导出终结 asked to
                // continue. With another strategy B may follow at once.
                return !hold;
            }
            应用_.更新流水线摘要(任务.素材ID, run.运行ID, 任务.JobID, 流水线业务状态::导出失败,
                                 std::string(导出身份失效文本));
            stopwatch.记录结果(计时结果::failed, run.运行ID);
        }
    } else {
        stopwatch.记录结果(结果.状态 == 跟踪任务终止状态::已取消 ? 计时结果::cancelled : 计时结果::failed, run.运行ID);
    }
    检查整体完成();
    return true;
}

// Stores the two waits as they are at this moment, so the place of the call matters: 身份匹配 is noted
// while they are still set, 清空等待 after they were cleared. Needs a current run.
void 双队列流水线协调器::记入交接(双队列终结交接事件::类型 类型, const 流水线导出任务& 任务) {
    终结交接事件_.push_back({类型, 当前运行_->运行ID, 任务.导出任务ID, 任务.素材ID, 等待导出后继续的跟踪Job_,
                             等待终结的导出Job_});
    notifier_.notify(终结交接事件字段);
}

void 双队列流水线协调器::处理导出终结(const 流水线导出任务& 任务, bool 成功) {
    if (!当前运行_ || 任务.运行ID != 当前运行_->运行ID) return;
    const 批量流水线运行快照 run = *当前运行_;
    if (!成功) 应用_.批次计时().记录结果(计时结果::failed, run.运行ID);
    记入交接(双队列终结交接事件::类型::收到导出终结, 任务);
    // Ends the deferred batch export once the queue has nothing left. It has to run before the
    // completion check, which picks its rule by this flag.
    const auto endOfBatchExport = [&] {
        if (!run.自动导出 && 导出FIFO空闲() && 是否正在OFF批量导出_) {
            是否正在OFF批量导出_ = false;
            notifier_.notify(是否正在OFF批量导出字段);
        }
    };
    if (混合RunID_ == run.运行ID) {
        if (const auto owner = 混合导出任务归属_.find(任务.导出任务ID); owner != 混合导出任务归属_.end()) {
            // Copied before the erase, which destroys the map entry. Removing the entry also means
            // a second ending of the same job finds no owner and records no further state.
            const Uuid itemID = owner->second;
            混合导出任务归属_.erase(owner);
            const auto item = std::find_if(混合任务数组_.begin(), 混合任务数组_.end(),
                                           [&](const auto& i) { return i.任务ID == itemID; });
            if (item != 混合任务数组_.end()) {
                const auto copy = *item;
                if (成功) 记录混合任务状态(copy, 任务状态值::导出成功, std::nullopt);
                else 记录混合任务状态(copy, 任务状态值::导出失败, std::string(混合导出失败文本));
            }
        }
        // Only the export the run is waiting for moves the cursor on; endings of other jobs just
        // update their item.
        if (混合等待导出JobID_ == 任务.导出任务ID) {
            混合等待导出JobID_.reset();
            稍后推进混合运行();
        }
        endOfBatchExport();
        检查混合运行完成();
        return;
    }
    // Tracking is released only by the awaited export. With a wait for job E1, an ending of E2
    // updates the records but leaves the hold in place. The waits are cleared before 请求继续, so that
    // the next job can set its own.
    if (run.处理策略 == 批量处理策略::逐个完整处理 && 等待终结的导出Job_ == 任务.导出任务ID && 等待导出后继续的跟踪Job_) {
        记入交接(双队列终结交接事件::类型::身份匹配, 任务);
        等待导出后继续的跟踪Job_.reset();
        等待终结的导出Job_.reset();
        记入交接(双队列终结交接事件::类型::清空等待, 任务);
        记入交接(双队列终结交接事件::类型::请求继续跟踪, 任务);
        跟踪FIFO().请求继续();
    }
    endOfBatchExport();
    检查整体完成();
}

// --- Mixed runs ----------------------------------------------------------------------

bool 双队列流水线协调器::是当前混合运行() const {
    return 当前运行_ && 混合RunID_ == 当前运行_->运行ID;
}

// Null once the cursor has passed the last item: with three items that is cursor 3. The pointer
// goes into 混合任务数组_ and does not outlive a reset, so callers copy the item before doing anything
// that could end the run.
const 混合流水线任务快照* 双队列流水线协调器::游标项() const {
    return 混合任务游标_ < 混合任务数组_.size() ? &混合任务数组_[混合任务游标_] : nullptr;
}

// The advance is meant to run after the caller has returned. 处理混合Global分析结果 clears 混合全局工作任务_ only
// after calling this, and 推进混合运行 does nothing while that handle is set.
void 双队列流水线协调器::稍后推进混合运行() {
    std::weak_ptr<int> alive = alive_;
    deliverOnMainThread(QPointer<QObject>(&notifier_), [this, alive] {
        if (!alive.expired()) 推进混合运行();
    });
}

bool 双队列流水线协调器::开始混合流水线运行(批量流水线运行快照 运行, std::vector<混合流水线任务快照> 任务) {
    if (是否整体完成_) 运行前复位();
    设置最近目录错误(std::nullopt);
    if (正在停止工作会话_ || 当前运行_) return false;

    // No item ID and no material may appear twice. Later lookups depend on it: endings are matched
    // by item ID, and 开始混合OFF批量导出 finds an item by its material.
    std::set<Uuid> ids, materials;
    for (const auto& item : 任务) {
        if (!ids.insert(item.任务ID).second || !materials.insert(item.素材ID).second) return false;
        if (item.素材顺序 < 0) return false;
        if (std::find(运行.素材ID数组.begin(), 运行.素材ID数组.end(), item.素材ID) == 运行.素材ID数组.end()) return false;
    }
    std::stable_sort(任务.begin(), 任务.end(), [](const auto& a, const auto& b) { return a.素材顺序 < b.素材顺序; });
    // Starting at -1 lets order 0 pass and demands strictly rising orders after it. For run
    // materials A, B, C, items C(2) and A(0) are sorted to A, C and accepted; an item B with order
    // 2 is refused, because position 2 holds C.
    int64_t previous = -1;
    for (const auto& item : 任务) {
        if (item.素材顺序 >= static_cast<int64_t>(运行.素材ID数组.size()) ||
            运行.素材ID数组[static_cast<size_t>(item.素材顺序)] != item.素材ID || item.素材顺序 <= previous)
            return false;
        previous = item.素材顺序;
        const auto* job = std::get_if<跟踪任务快照>(&item.专属输入);
        const bool global = std::holds_alternative<混合流水线全局输入>(item.专属输入);
        if ((item.稳定算法 == 稳定算法类型::目标稳定 && !job) || (item.稳定算法 == 稳定算法类型::全局稳定 && !global))
            return false;
        // The job ID must equal the item ID because 处理混合Target完成 recognises the ending of the
        // cursor's item by it.
        if (job && (job->运行ID != 运行.运行ID || job->JobID != item.任务ID || job->素材ID != item.素材ID ||
                    job->源URL != item.源URL))
            return false;
    }

    if (!结算输出目录(运行, !任务.empty(), false)) return false;
    // Bound before the fields are cleared, so a refusal by the tracking queue leaves the fields of
    // this object as they were.
    if (!跟踪FIFO().绑定混合运行(运行)) return false;

    清空运行字段();
    当前运行_ = 运行;
    notifier_.notify(当前运行字段);
    设置是否整体完成(false);
    混合RunID_ = 运行.运行ID;
    混合任务数组_ = 任务;
    const bool hasGlobal = std::any_of(任务.begin(), 任务.end(),
                                       [](const auto& i) { return i.稳定算法 == 稳定算法类型::全局稳定; });
    // Keeps 推进混合运行 from starting anything until the snapshots of the whole-frame items are
    // settled. Target items wait too, even when they come first in the order.
    混合全局快照准备中_ = hasGlobal;
    for (const auto& item : 任务) 混合任务状态表_[item.任务ID] = 任务状态值::等待分析;
    notifier_.notify(混合任务状态表字段);
    if (!任务.empty()) 应用_.批次计时().开始(运行.运行ID);
    if (hasGlobal) {
        std::vector<混合流水线任务快照> globals;
        for (const auto& item : 任务)
            if (item.稳定算法 == 稳定算法类型::全局稳定) globals.push_back(item);
        混合全局快照准备任务_ = std::make_shared<AsyncTaskHandle>(CancelToken::create());
        准备混合全局快照(std::move(globals), 运行, 混合全局快照准备任务_, 0);
    } else {
        推进混合运行();
    }
    return true;
}

// The one place where an item changes state, so the table, the stopwatch, the event list and the
// material's summary stay in step. Without a mixed run ID only the table changes.
void 双队列流水线协调器::记录混合任务状态(const 混合流水线任务快照& 任务, 混合流水线任务状态 状态,
                                         std::optional<std::string> 错误) {
    混合任务状态表_[任务.任务ID] = 状态;
    notifier_.notify(混合任务状态表字段);
    if (!混合RunID_) return;
    // Only bad outcomes are reported to the stopwatch here; an expired item counts as failed, not
    // as cancelled.
    if (状态 == 任务状态值::已取消) 应用_.批次计时().记录结果(计时结果::cancelled, *混合RunID_);
    if (状态 == 任务状态值::分析失败 || 状态 == 任务状态值::导出失败 || 状态 == 任务状态值::已失效)
        应用_.批次计时().记录结果(计时结果::failed, *混合RunID_);
    混合调度事件_.push_back(
        {*混合RunID_, 任务.任务ID, 任务.素材ID, 任务.素材顺序, 任务.稳定算法, 状态, 当前日期(), 错误});
    notifier_.notify(混合调度事件字段);
    应用_.更新流水线摘要(任务.素材ID, *混合RunID_, 任务.任务ID, 业务状态(任务, 状态), 错误);
}

// Starts the next item that can start, and skips those that cannot after recording why. The
// conditions allow one activity at a time: no snapshot preparation, no whole-frame analysis, no
// tracking job and no awaited export. Calling it too early is therefore harmless; it returns
// without effect.
void 双队列流水线协调器::推进混合运行() {
    if (正在停止工作会话_ || !当前运行_ || 混合RunID_ != 当前运行_->运行ID || 是否整体完成_ || 混合全局快照准备中_ ||
        混合全局工作任务_ || 跟踪FIFO().正在运行跟踪任务() || 混合等待导出JobID_)
        return;
    while (const auto* current = 游标项()) {
        const 混合流水线任务快照 item = *current;
        if (item.稳定算法 == 稳定算法类型::全局稳定 && std::holds_alternative<混合流水线全局输入>(item.专属输入)) {
            // True means the item now occupies the run and the result handler will move the
            // cursor. False means its error was already recorded, so the cursor moves here.
            if (开始全局项(item)) return;
            ++混合任务游标_;
            continue;
        }
        if (item.稳定算法 == 稳定算法类型::目标稳定 && std::holds_alternative<跟踪任务快照>(item.专属输入)) {
            const auto& job = std::get<跟踪任务快照>(item.专属输入);
            // Completed tracking is not accepted at this point: a material tracked by other means
            // since the run was put together is skipped as changed.
            if (!Target任务仍有效(item, false)) {
                记录混合任务状态(item, 任务状态值::已失效, std::string(Target已变化文本));
                ++混合任务游标_;
                continue;
            }
            if (!跟踪FIFO().追加跟踪任务(job)) {
                记录混合任务状态(item, 任务状态值::分析失败, std::string(Target交接失败文本));
                ++混合任务游标_;
                continue;
            }
            应用_.切换当前素材(item.素材ID);
            // Recorded before 请求继续. If the job ended inside that call, writing 正在分析 afterwards
            // would cover its result.
            记录混合任务状态(item, 任务状态值::正在分析, std::nullopt);
            跟踪FIFO().请求继续();
            return;
        }
        记录混合任务状态(item, 任务状态值::已失效, std::string(算法不一致文本));
        ++混合任务游标_;
    }
    跟踪FIFO().请求继续();
    检查混合运行完成();
}

// Compares the material as it is now with the frozen job: mode, file, sub-mode and segments. 允许已完成
// is false before tracking starts and true afterwards, when the item's own success has completed
// the material.
bool 双队列流水线协调器::Target任务仍有效(const 混合流水线任务快照& 任务, bool 允许已完成) const {
    const auto* job = std::get_if<跟踪任务快照>(&任务.专属输入);
    if (!job) return false;
    const auto m = 应用_.查找素材(任务.素材ID);
    if (!m || m->稳定模式 != 稳定模式::target || m->文件URL != 任务.源URL) return false;
    if (m->目标稳定子模式 != job->目标稳定子模式) return false;
    if (!允许已完成 && 目标跟踪已完成(*m)) return false;
    std::vector<跟踪片段任务快照> frozen;
    // The current segments are frozen in the same way and compared as whole lists. A job with
    // three segments fails once one is deleted or edited, and so does a segment that can no longer
    // be frozen.
    for (const auto& s : 排序片段(*m)) {
        auto f = 跟踪片段任务快照::从片段创建(s);
        if (!f) return false;
        frozen.push_back(std::move(*f));
    }
    return frozen == job->片段数组;
}

void 双队列流水线协调器::处理混合Target完成(const 跟踪任务快照& 任务, const 跟踪任务完成结果& 结果) {
    if (!是当前混合运行()) return;
    const auto* current = 游标项();
    // Accepts the ending only for the item under the cursor. The cursor moves further down, so an
    // ending for an earlier item does not pass.
    if (!current || current->任务ID != 任务.JobID || current->素材ID != 任务.素材ID) return;
    if (!已处理跟踪完成_.insert(任务.JobID).second) return;
    const 混合流水线任务快照 item = *current;
    const 批量流水线运行快照 run = *当前运行_;
    std::optional<流水线导出任务> job;
    if (结果.状态 == 跟踪任务终止状态::成功) {
        const bool valid = 结果.分析完成回执 && 结果.已建立正式导出身份 && Target任务仍有效(item, true) &&
                           校验Target完成回执(*结果.分析完成回执, 任务, run);
        if (!valid) {
            记录混合任务状态(item, 任务状态值::已失效, std::string(Target回执失效文本));
        } else {
            记录混合任务状态(item, 任务状态值::分析成功, std::nullopt);
            if (run.自动导出) {
                const auto m = 应用_.查找素材(item.素材ID);
                if (run.输出目录 && m && m->文件URL == item.源URL) {
                    // A working copy: it joins the names this run has given out with those the
                    // export queue is using. 已保留输出URL_ itself grows only when a job is registered,
                    // so a failed build reserves nothing.
                    auto reserved = 已保留输出URL_;
                    reserved.merge(导出FIFO().占用中的输出URL());
                    const auto snapshot = 批量导出任务快照::为目标素材创建(
                        *m, run.运行ID, *run.输出目录, run.稳定配置, run.导出参数, 目标稳定构图偏移::默认, std::nullopt,
                        reserved);
                    if (snapshot) job = 流水线导出任务::从批量导出快照创建(*snapshot, 结果.分析完成回执->正式结果身份);
                }
                if (!job) 记录混合任务状态(item, 任务状态值::导出失败, std::string(Target导出构造失败文本));
            }
        }
    } else if (结果.状态 == 跟踪任务终止状态::已取消) {
        记录混合任务状态(item, 任务状态值::已取消, 结果.错误信息);
    } else {
        // A failure on material that changed meanwhile is put down as expired, since the job no
        // longer describes what the user has now.
        记录混合任务状态(item, Target任务仍有效(item, true) ? 任务状态值::分析失败 : 任务状态值::已失效, 结果.错误信息);
    }
    // Kept for the deferred batch export. The table is consulted so that only an item whose last
    // state is a successful analysis gets in.
    if (!run.自动导出 && 混合任务状态表_[item.任务ID] == 任务状态值::分析成功 && 结果.分析完成回执)
        混合成功项_.insert_or_assign(item.任务ID, 混合流水线Run成功项{item, *结果.分析完成回执, std::nullopt});
    // Moved before the export is queued: an export ending inside that call runs the completion
    // check, which must not see this item as still open.
    ++混合任务游标_;
    if (job) {
        排入混合导出(*job, item);
        // With 逐个完整处理 the next item is started by the end of this export, so nothing is scheduled
        // here.
        if (run.处理策略 == 批量处理策略::逐个完整处理) return 检查混合运行完成();
    }
    稍后推进混合运行();
}

// The wait and the owner entry are set before 入队, because 处理导出终结 looks up both and may be reached
// from inside that call.
void 双队列流水线协调器::排入混合导出(const 流水线导出任务& 任务, const 混合流水线任务快照& 项) {
    if (当前运行_->处理策略 == 批量处理策略::逐个完整处理) 混合等待导出JobID_ = 任务.导出任务ID;
    登记混合导出任务(任务, 项);
    导出FIFO().入队(任务);
}

void 双队列流水线协调器::登记混合导出任务(const 流水线导出任务& 任务, const 混合流水线任务快照& 项) {
    混合导出任务归属_[任务.导出任务ID] = 项.任务ID;
    已保留输出URL_.insert(任务.输出URL);
    ++创建的导出任务数_;
    notifier_.notify(创建的导出任务数字段);
    记录混合任务状态(项, 任务状态值::等待导出, std::nullopt);
}

// The run is at rest when the cursor has passed the end and no analysis, tracking or awaited
// export remains. With auto export off and no batch export going, that is enough; otherwise the
// export queue must be idle as well.
void 双队列流水线协调器::检查混合运行完成() {
    if (!是当前混合运行()) return;
    if (!游标项() && !混合全局工作任务_ && !跟踪FIFO().正在运行跟踪任务() && !混合等待导出JobID_) {
        跟踪FIFO().请求继续();
        if (!当前运行_->自动导出 && !是否正在OFF批量导出_) 设置是否整体完成(true);
        else 设置是否整体完成(导出FIFO空闲());
        return;
    }
    设置是否整体完成(false);
}

// --- Whole-frame items -------------------------------------------------------------

void 双队列流水线协调器::准备混合全局快照(std::vector<混合流水线任务快照> 项, 批量流水线运行快照 运行,
                                         std::shared_ptr<AsyncTaskHandle> 任务, size_t 下一个) {
    // Prepares one snapshot at a time. The callback calls this function again with the next index,
    // so items 0, 1, 2 run in a chain and index 3 falls through to the end. If the run is replaced
    // on the way, the chain stops and the handle is marked ended for anyone waiting.
    const auto current = [this, &运行] { return 当前运行_ && 当前运行_->运行ID == 运行.运行ID && 混合RunID_ == 运行.运行ID; };
    for (; 下一个 < 项.size(); ++下一个) {
        if (!current()) return 任务->markEnded();
        const auto& item = 项[下一个];
        const auto* input = std::get_if<混合流水线全局输入>(&item.专属输入);
        if (!input || !input->源文件戳) {
            // Only stored for now. 开始全局项 reports it when the cursor gets there, so the recorded
            // states follow the item order; the remaining snapshots are still prepared.
            混合全局快照准备错误_[item.任务ID] = {std::string(Global源身份文本), 任务状态值::已失效};
            continue;
        }
        std::weak_ptr<int> alive = alive_;
        auto done = [this, alive, 项, 运行, 任务, 下一个](AsyncOutcome<全局稳定分析任务快照> outcome) mutable {
            if (alive.expired()) return 任务->markEnded();
            const auto& item = 项[下一个];
            if (outcome.ok()) {
                // The snapshot arrived for a run that is gone, and nothing here will hold it, so
                // it is given back to the adapter.
                if (!(当前运行_ && 当前运行_->运行ID == 运行.运行ID && 混合RunID_ == 运行.运行ID)) {
                    应用_.全局稳定分析适配器().释放快照(outcome.value());
                    return 任务->markEnded();
                }
                混合当前全局快照_.insert_or_assign(item.任务ID, outcome.value());
            } else {
                混合全局快照准备错误_[item.任务ID] = {wholeFrameErrorDescription(outcome.error()),
                                                     准备错误状态(outcome.error())};
            }
            准备混合全局快照(std::move(项), std::move(运行), std::move(任务), 下一个 + 1);
        };
        应用_.全局稳定分析适配器().准备分析快照(运行.运行ID, item.任务ID, item.素材ID, item.源URL, input->范围身份,
                                                input->源文件戳, std::move(done), 任务->token());
        return;
    }
    if (!current()) return 任务->markEnded();
    // The flag has to be cleared before 推进混合运行, which returns at once while it is set.
    混合全局快照准备中_ = false;
    混合全局快照准备任务_.reset();
    任务->markEnded();
    推进混合运行();
}

// Answers true when the item has taken over the run and false when it was recorded as unusable. In
// the second case the caller moves the cursor, so this function must not do it.
bool 双队列流水线协调器::开始全局项(const 混合流水线任务快照& 项) {
    const auto& input = std::get<混合流水线全局输入>(项.专属输入);
    if (auto stored = 混合全局快照准备错误_.find(项.任务ID); stored != 混合全局快照准备错误_.end()) {
        const auto error = stored->second;
        混合全局快照准备错误_.erase(stored);
        记录混合任务状态(项, error.状态, error.错误);
        return false;
    }
    if (input.分析配置版本 != 全局稳定流水线分析参数::分析配置版本) {
        记录混合任务状态(项, 任务状态值::已失效, std::string(Global版本变化文本));
        return false;
    }
    const auto snapshot = 混合当前全局快照_.find(项.任务ID);
    // The snapshot must carry this run, this item, this material and the range frozen in the item.
    // Paths are compared in normalised form, so two spellings of the same path do not make the
    // item expire.
    if (!input.源文件戳 || snapshot == 混合当前全局快照_.end() || !(snapshot->second.范围身份 == input.范围身份) ||
        snapshot->second.运行ID != 当前运行_->运行ID || snapshot->second.任务ID != 项.任务ID ||
        snapshot->second.素材ID != 项.素材ID || 标准化文件路径(snapshot->second.源URL) != 标准化文件路径(项.源URL)) {
        记录混合任务状态(项, 任务状态值::已失效, std::string(Global快照不匹配文本));
        return false;
    }
    应用_.切换当前素材(项.素材ID);
    记录混合任务状态(项, 任务状态值::正在分析, std::nullopt);
    const 批量流水线运行快照 run = *当前运行_;
    const 全局稳定分析任务快照 frozen = snapshot->second;
    auto task = std::make_shared<AsyncTaskHandle>(CancelToken::create());
    混合全局工作任务_ = task;
    auto& adapter = 应用_.全局稳定分析适配器();
    // Switching the material and recording the state both call out of this object, so the run is
    // checked once more before the analysis starts. True is returned even when it is gone, because
    // the cursor is then no longer the caller's to move.
    if (!混合全局任务仍当前(run, 项, frozen)) {
        adapter.释放快照(frozen);
        混合全局工作任务_.reset();
        task->markEnded();
        return true;
    }
    std::weak_ptr<int> alive = alive_;
    adapter.执行分析(frozen, run.运行ID, 项.任务ID, task->token(),
                    [this, alive, 项, run, frozen, task](全局稳定流水线分析结果 result) {
                        if (!alive.expired()) {
                            // A result is used only if the same run is current and the cursor
                            // still points to this item. The handle is marked ended in either
                            // case, because a stop may be waiting for it.
                            const auto* current = 游标项();
                            if (当前运行_ && 当前运行_->运行ID == run.运行ID && current && current->任务ID == 项.任务ID)
                                处理混合Global分析结果(项, run, frozen, result);
                        }
                        task->markEnded();
                    });
    return true;
}

// More than a question: when the run and the cursor still match, it also writes the snapshot into
// 混合当前全局快照_.
bool 双队列流水线协调器::混合全局任务仍当前(const 批量流水线运行快照& 运行, const 混合流水线任务快照& 项,
                                           const 全局稳定分析任务快照& 快照) {
    if (!当前运行_ || 当前运行_->运行ID != 运行.运行ID) return false;
    const auto* current = 游标项();
    if (!current || current->任务ID != 项.任务ID) return false;
    混合当前全局快照_.insert_or_assign(项.任务ID, 快照);
    return true;
}

void 双队列流水线协调器::处理混合Global分析结果(const 混合流水线任务快照& 项, const 批量流水线运行快照& 运行,
                                               const 全局稳定分析任务快照& 快照, const 全局稳定流水线分析结果& 结果) {
    using 终态 = 全局稳定流水线分析终态;
    std::optional<流水线导出任务> job;
    const auto* input = std::get_if<混合流水线全局输入>(&项.专属输入);
    auto& pipeline = 应用_.全局稳定自动导出状态();
    switch (结果.终态) {
    case 终态::已取消:
        记录混合任务状态(项, 任务状态值::已取消, std::nullopt);
        break;
    case 终态::已过期:
        记录混合任务状态(项, 任务状态值::已失效, std::string(Global已变化文本));
        break;
    case 终态::失败:
        记录混合任务状态(项, 任务状态值::分析失败, 结果.错误信息 ? *结果.错误信息 : std::string(Global失败文本));
        break;
    case 终态::成功: {
        // A successful analysis is not enough. The receipt must also pass the check shared with
        // the single-material pipeline, against the analysis version frozen in the item rather
        // than the present constant.
        const bool valid = 结果.回执 && input &&
                           pipeline.校验回执(*结果.回执, 快照, 运行.运行ID, 项.任务ID, 项.素材ID, 项.源URL,
                                             input->分析配置版本);
        if (!valid) {
            记录混合任务状态(项, 任务状态值::已失效, std::string(Global回执失效文本));
            break;
        }
        记录混合任务状态(项, 任务状态值::分析成功, std::nullopt);
        if (运行.自动导出) {
            const auto version = 全局稳定自动导出流水线::输出配置版本(input->稳定配置, 运行.导出参数, input->构图偏移);
            if (运行.输出目录 && version) {
                // A record built just to feed the shared job builder; it does not become that
                // pipeline's current run. The item ID serves as task ID, and the values follow the
                // field order of the struct.
                const 全局稳定自动导出运行快照 record{运行.运行ID, 项.任务ID, 项.素材ID, 项.源URL, *运行.输出目录,
                                                     input->稳定配置, 运行.导出参数, input->构图偏移,
                                                     input->分析配置版本, *version, 运行.创建时间};
                auto reserved = 已保留输出URL_;
                reserved.merge(导出FIFO().占用中的输出URL());
                job = pipeline.创建流水线导出任务(*结果.回执, 快照, record, reserved);
            }
            if (!job) 记录混合任务状态(项, 任务状态值::导出失败, std::string(Global导出构造失败文本));
        } else {
            // The snapshot is stored with the receipt because 校验回执 needs both again when the
            // deferred export is requested.
            混合成功项_.insert_or_assign(项.任务ID, 混合流水线Run成功项{项, *结果.回执, 快照});
        }
        break;
    }
    }
    ++混合任务游标_;
    if (job) {
        排入混合导出(*job, 项);
        if (运行.处理策略 == 批量处理策略::逐个完整处理) {
            // Checked while 混合全局工作任务_ is still set, so the run is not reported complete from here.
            // The cursor goes on when the awaited export ends.
            检查混合运行完成();
            混合全局工作任务_.reset();
            return;
        }
    }
    稍后推进混合运行();
    混合全局工作任务_.reset();
}

// --- Deferred batch export -----------------------------------------------------------

bool 双队列流水线协调器::OFF闸门() const {
    // Opens only for a finished run with auto export off. While a batch export is running it is
    // closed, and it opens again when that has ended.
    return 当前运行_ && !当前运行_->自动导出 && 是否整体完成_ && !是否正在OFF批量导出_;
}

bool 双队列流水线协调器::Target回执仍当前(const 分析任务完成回执& 回执, const 批量流水线运行快照& 运行,
                                         const 素材模型& 素材) const {
    if (回执.运行ID != 运行.运行ID || 回执.素材ID != 素材.id || 回执.稳定算法 != 稳定算法类型::目标稳定) return false;
    if (!回执.是否有效()) return false;
    const auto identity = 目标稳定正式结果身份::从素材解析(素材);
    const auto* held = 回执.正式结果身份.目标值();
    return identity && held && *held == *identity;
}

bool 双队列流水线协调器::Target素材可OFF导出(const Uuid& 素材ID, const 批量流水线运行快照& 运行) const {
    const auto receipt = OFF运行成功回执_.find(素材ID);
    if (receipt == OFF运行成功回执_.end()) return false;
    const auto m = 应用_.查找素材(素材ID);
    if (!m || !Target回执仍当前(receipt->second, 运行, *m)) return false;
    // The receipt alone does not prove there is something to export; the material must still
    // resolve to a formal target, looked up by its single or multiple segment sub-mode.
    return m->目标稳定子模式 == 目标稳定子模式::multipleSegments ? m->解析多段正式导出目标().has_value()
                                                                 : m->解析单段正式导出目标().has_value();
}

// Decides from the present state, not from the stored success. Whole-frame items go through the
// full receipt check with their kept snapshot; Target items must match both the frozen segments
// and the current result identity.
bool 双队列流水线协调器::混合成功项仍可导出(const 混合流水线Run成功项& 项, const 批量流水线运行快照& 运行) const {
    const auto& item = 项.任务;
    const auto& receipt = 项.分析完成回执;
    const auto m = 应用_.查找素材(item.素材ID);
    if (!m || m->文件URL != item.源URL) return false;
    if (receipt.运行ID != 运行.运行ID || receipt.任务ID != item.任务ID || receipt.素材ID != item.素材ID ||
        receipt.稳定算法 != item.稳定算法)
        return false;
    if (!receipt.是否有效()) return false;
    if (item.稳定算法 == 稳定算法类型::全局稳定) {
        const auto* input = std::get_if<混合流水线全局输入>(&item.专属输入);
        if (!项.Global分析快照 || !input) return false;
        return 应用_.全局稳定自动导出状态().校验回执(receipt, *项.Global分析快照, 运行.运行ID, item.任务ID,
                                                    item.素材ID, item.源URL, input->分析配置版本);
    }
    return Target任务仍有效(item, true) && Target回执仍当前(receipt, 运行, *m);
}

bool 双队列流水线协调器::可执行OFF批量导出() const {
    if (!OFF闸门()) return false;
    const auto& run = *当前运行_;
    if (是当前混合运行())
        return std::any_of(混合成功项_.begin(), 混合成功项_.end(),
                           [&](const auto& e) { return 混合成功项仍可导出(e.second, run); });
    return std::any_of(run.素材ID数组.begin(), run.素材ID数组.end(),
                       [&](const Uuid& id) { return Target素材可OFF导出(id, run); });
}

bool 双队列流水线协调器::素材可OFF批量导出(const Uuid& 素材ID) const {
    if (!OFF闸门()) return false;
    const auto& run = *当前运行_;
    if (是当前混合运行())
        return std::any_of(混合成功项_.begin(), 混合成功项_.end(), [&](const auto& e) {
            return e.second.任务.素材ID == 素材ID && 混合成功项仍可导出(e.second, run);
        });
    return Target素材可OFF导出(素材ID, run);
}

// Stricter than 可执行OFF批量导出: once the export queue's event list holds a start, this turns false,
// although a further batch export may still be possible.
bool 双队列流水线协调器::适用OFF批量导出() {
    if (!可执行OFF批量导出()) return false;
    const auto& events = 导出FIFO().生命周期事件();
    return std::none_of(events.begin(), events.end(), [](const auto& e) { return e.类型 == 导出FIFO事件类型::开始; });
}

std::optional<fs::path> 双队列流水线协调器::准备OFF目录(const fs::path& 位置) {
    try {
        return 应用_.准备项目导出目录(位置);
    } catch (const std::exception& e) {
        设置最近目录错误(std::string(e.what()));
        return std::nullopt;
    }
}

// Collects and builds the jobs first and changes the run's state afterwards, so a request that
// yields no job leaves the finished run as it was. The settings passed in are used, not those
// stored in the run.
bool 双队列流水线协调器::开始OFF批量导出(const fs::path& 位置, const 导出产品设置& 设置) {
    设置最近目录错误(std::nullopt);
    if (!OFF闸门()) return false;
    const 批量流水线运行快照 run = *当前运行_;
    if (是当前混合运行()) return 开始混合OFF批量导出(run, 位置, 设置);
    if (!存在(位置)) {
        设置最近目录错误(std::string(导出批次目录错误消息));
        return false;
    }
    std::vector<Uuid> eligible;
    for (const auto& id : run.素材ID数组) {
        if (Target素材可OFF导出(id, run)) eligible.push_back(id);
        // A success of the run that no longer qualifies is told, not dropped in silence.
        else if (OFF运行成功回执_.count(id))
            应用_.更新流水线摘要(id, run.运行ID, std::nullopt, 流水线业务状态::导出失败, std::string(OFF目标失效文本));
    }
    // Tested before the folder is prepared, so a request with nothing to export creates none.
    if (eligible.empty()) return false;
    const auto prepared = 准备OFF目录(位置);
    if (!prepared) return false;
    const fs::path folder = *prepared;
    输出URL集合 local;
    std::vector<流水线导出任务> jobs;
    for (const auto& id : eligible) {
        const auto receipt = OFF运行成功回执_.find(id);
        const auto m = 应用_.查找素材(id);
        std::optional<流水线导出任务> job;
        if (receipt != OFF运行成功回执_.end() && m && Target回执仍当前(receipt->second, run, *m)) {
            // Names given out in this loop are reserved along with the earlier ones. For two clips
            // both called a.mp4, the second job is named with the first one's output already in
            // the set.
            auto reserved = 已保留输出URL_;
            reserved.insert(local.begin(), local.end());
            const auto snapshot = 批量导出任务快照::为目标素材创建(*m, run.运行ID, folder, run.稳定配置, 设置,
                                                                 std::nullopt, std::nullopt, reserved);
            if (snapshot) job = 流水线导出任务::从批量导出快照创建(*snapshot, receipt->second.正式结果身份);
        }
        // Every item left out is told why, also when its receipt no longer holds.
        if (!job) {
            应用_.更新流水线摘要(id, run.运行ID, std::nullopt, 流水线业务状态::导出失败, std::string(OFF目标失效文本));
            continue;
        }
        local.insert(job->输出URL);
        jobs.push_back(std::move(*job));
    }
    if (jobs.empty()) return false;
    当前OFF批次目录_ = folder;
    notifier_.notify(当前OFF批次目录字段);
    已保留输出URL_.insert(local.begin(), local.end());
    // Set to the size of this batch, not added to the earlier count.
    创建的导出任务数_ = static_cast<int64_t>(jobs.size());
    notifier_.notify(创建的导出任务数字段);
    // Must be true before the jobs are queued: 检查整体完成 counts exports for this kind of run only
    // while it is set, and would otherwise call the run complete while they are still running.
    是否正在OFF批量导出_ = true;
    notifier_.notify(是否正在OFF批量导出字段);
    设置是否整体完成(false);
    for (const auto& job : jobs) {
        // Written before 入队, so that a status set by an export inside that call is not overwritten
        // with 等待导出.
        应用_.更新流水线摘要(job.素材ID, run.运行ID, job.导出任务ID, 流水线业务状态::等待导出, std::nullopt);
        导出FIFO().入队(job);
    }
    return true;
}

bool 双队列流水线协调器::开始混合OFF批量导出(const 批量流水线运行快照& 运行, const fs::path& 位置,
                                             const 导出产品设置& 设置) {
    // A missing location is told here as in the Target-only branch.
    if (!存在(位置)) {
        设置最近目录错误(std::string(导出批次目录错误消息));
        return false;
    }
    // At least one item must qualify before a folder is made. The loop below checks the items
    // again one by one and records why one is left out.
    if (std::none_of(混合成功项_.begin(), 混合成功项_.end(),
                     [&](const auto& e) { return 混合成功项仍可导出(e.second, 运行); }))
        return false;
    const auto prepared = 准备OFF目录(位置);
    if (!prepared) return false;
    const fs::path folder = *prepared;
    当前OFF批次目录_ = folder;
    notifier_.notify(当前OFF批次目录字段);
    输出URL集合 reserved = 已保留输出URL_;
    reserved.merge(导出FIFO().占用中的输出URL());
    std::vector<混合流水线Run成功项> items;
    // The map is ordered by item ID, which says nothing about the batch, so the items are put back
    // into material order before naming and queueing.
    for (const auto& [id, item] : 混合成功项_) items.push_back(item);
    std::stable_sort(items.begin(), items.end(),
                     [](const auto& a, const auto& b) { return a.任务.素材顺序 < b.任务.素材顺序; });
    auto& pipeline = 应用_.全局稳定自动导出状态();
    std::vector<流水线导出任务> jobs;
    for (const auto& success : items) {
        const auto& item = success.任务;
        if (!混合成功项仍可导出(success, 运行)) {
            记录混合任务状态(item, 任务状态值::已失效, std::string(OFF项已变化文本));
            continue;
        }
        std::optional<流水线导出任务> job;
        if (item.稳定算法 == 稳定算法类型::全局稳定) {
            const auto* input = std::get_if<混合流水线全局输入>(&item.专属输入);
            if (!success.Global分析快照 || !input) {
                记录混合任务状态(item, 任务状态值::已失效, std::string(OFF全局快照缺失文本));
                continue;
            }
            // Computed from the export settings chosen now, together with the stabilisation
            // settings and framing frozen in the item, so the version describes what this export
            // will really use.
            const auto version = 全局稳定自动导出流水线::输出配置版本(input->稳定配置, 设置, input->构图偏移);
            if (version) {
                const 全局稳定自动导出运行快照 record{运行.运行ID, item.任务ID, item.素材ID, item.源URL, folder,
                                                     input->稳定配置, 设置, input->构图偏移, input->分析配置版本,
                                                     *version, 运行.创建时间};
                job = pipeline.创建流水线导出任务(success.分析完成回执, *success.Global分析快照, record, reserved);
            }
        } else {
            const auto m = 应用_.查找素材(item.素材ID);
            if (!m) {
                记录混合任务状态(item, 任务状态值::已失效, std::string(OFF目标素材缺失文本));
                continue;
            }
            const auto snapshot = 批量导出任务快照::为目标素材创建(*m, 运行.运行ID, folder, 运行.稳定配置, 设置,
                                                                 std::nullopt, std::nullopt, reserved);
            if (snapshot) job = 流水线导出任务::从批量导出快照创建(*snapshot, success.分析完成回执.正式结果身份);
        }
        if (!job) {
            记录混合任务状态(item, 任务状态值::已失效, std::string(OFF重新资格失败文本));
            continue;
        }
        // Added at once, so that the next item in the loop avoids this name.
        reserved.insert(job->输出URL);
        jobs.push_back(std::move(*job));
    }
    if (jobs.empty()) return false;
    已保留输出URL_.insert(reserved.begin(), reserved.end());
    是否正在OFF批量导出_ = true;
    notifier_.notify(是否正在OFF批量导出字段);
    设置是否整体完成(false);
    for (const auto& job : jobs) {
        // Ownership is registered for the whole batch before the queue gets it, because an ending
        // without an owner entry would not reach its item's state.
        const auto owner = std::find_if(混合任务数组_.begin(), 混合任务数组_.end(),
                                        [&](const auto& i) { return i.素材ID == job.素材ID; });
        if (owner != 混合任务数组_.end()) 登记混合导出任务(job, *owner);
    }
    导出FIFO().批量入队(jobs);
    return true;
}

bool 双队列流水线协调器::跟踪阶段已完成() { return 跟踪FIFO().是否跟踪阶段完成(); }

// With no run or with auto export off there is no export phase, which counts as complete. A mixed
// run must also be past its last item, since later items could still add export jobs.
bool 双队列流水线协调器::导出阶段已完成() {
    if (!当前运行_ || !当前运行_->自动导出) return true;
    if (是当前混合运行())
        return !游标项() && !混合全局快照准备中_ && !混合全局工作任务_ && !混合等待导出JobID_ && 导出FIFO空闲();
    return 跟踪FIFO().是否跟踪阶段完成() && 导出FIFO空闲();
}

std::optional<std::string> 双队列流水线协调器::混合运行统计文本() const {
    if (!是当前混合运行() || 混合任务状态表_.empty()) return std::nullopt;
    int64_t a = 0, s = 0, f = 0, e = 0, k = 0;
    // 成功 counts successful analyses, so an item whose export failed adds to both 成功 and 导出失败. With
    // the states 导出成功, 导出失败, 已取消 and 等待分析 the text reads "分析 3/4 · 成功 2 · 失败 1 · 导出失败 1 · 跳过 0".
    for (const auto& [id, state] : 混合任务状态表_) {
        switch (state) {
        case 任务状态值::分析成功:
        case 任务状态值::等待导出:
        case 任务状态值::正在导出:
        case 任务状态值::导出成功: ++a; ++s; break;
        case 任务状态值::导出失败: ++a; ++s; ++e; break;
        case 任务状态值::分析失败:
        case 任务状态值::已失效:
        case 任务状态值::已取消: ++a; ++f; break;
        case 任务状态值::已跳过: ++k; break;
        case 任务状态值::等待分析:
        case 任务状态值::正在分析: break;
        }
    }
    return "分析 " + std::to_string(a) + "/" + std::to_string(混合任务状态表_.size()) + " · 成功 " + std::to_string(s) +
           " · 失败 " + std::to_string(f) + " · 导出失败 " + std::to_string(e) + " · 跳过 " + std::to_string(k);
}

// --- Stop and reset ------------------------------------------------------------------

void 双队列流水线协调器::停止并等待(std::function<void(bool)> 完成, std::chrono::milliseconds 上限) {
    // Answers once: the function is taken out before it is called, so whichever of the time limit
    // and the stop chain comes second finds nothing to call. Both share one object for this.
    struct Answer {
        std::function<void(bool)> fn;
        void operator()(bool v) {
            if (auto f = std::exchange(fn, nullptr)) f(v);
        }
    };
    auto answer = std::make_shared<Answer>(Answer{完成 ? std::move(完成) : [](bool) {}});
    // The bound: a stop that cannot finish in time answers false instead of hanging.
    QTimer::singleShot(上限, &notifier_, [answer] { (*answer)(false); });

    // Set before the work is cancelled, so that endings arriving during the stop cannot start a
    // further item through 推进混合运行.
    正在停止工作会话_ = true;
    // Both handles are kept here because the members may be reset while the stop is still waiting
    // for them.
    const auto preparation = 混合全局快照准备任务_;
    const auto work = 混合全局工作任务_;
    if (preparation) preparation->cancel();
    if (work) work->cancel();
    std::weak_ptr<int> alive = alive_;
    // The preparation counts as whole-frame work until it has really ended,
    // so the run is not at rest (and cannot be reset) while it still runs.
    if (preparation) {
        preparation->whenEnded([this, alive, preparation] {
            // Compared by handle, so that the late end of this preparation cannot clear the flag
            // of a newer one.
            if (alive.expired() || 混合全局快照准备任务_ != preparation) return;
            混合全局快照准备中_ = false;
            混合全局快照准备任务_.reset();
        });
    } else {
        混合全局快照准备中_ = false;
    }

    // The steps below may run long after the stop answered: each acts only
    // while no reset has ended this stop, never on a later run.
    const uint64_t generation = 停止代_;
    const auto stale = [this, alive, generation] { return alive.expired() || 停止代_ != generation; };
    auto exportStep = [this, alive, answer, stale] {
        // With the coordinator gone there is nothing left to stop, hence true. A reset in the
        // meantime means this stop did not run to its end, hence false, and the queue is left to
        // the newer state.
        if (alive.expired()) return (*answer)(true);
        if (stale()) return (*answer)(false);
        导出FIFO().取消并等待([answer] { (*answer)(true); });
    };
    auto globalStep = [preparation, work, exportStep] {
        // Each waits for its task's end, then goes on (exportStep checks the stop is still current).
        auto afterWork = [work, exportStep] {
            if (work) work->whenEnded(exportStep);
            else exportStep();
        };
        if (preparation) preparation->whenEnded(afterWork);
        else afterWork();
    };
    // The stop goes in stages: tracking, the single-material pipeline, whole-frame work, then
    // export. Export comes last because the earlier stages are what puts jobs into it. An outdated
    // stop skips the pipeline but still runs through to exportStep, so that an answer is given.
    跟踪FIFO().取消并等待([this, alive, globalStep, stale] {
        if (alive.expired() || stale()) return globalStep();
        应用_.全局稳定自动导出状态().取消并等待(globalStep);
    });
}

// Does nothing while either queue or whole-frame work is active; the stopping flag then stays set
// and new runs remain refused. Example for the counter: a stop that noted 4 finds 5 after this
// reset, and its remaining steps leave the later run alone.
void 双队列流水线协调器::空闲后复位() {
    if (跟踪FIFO().正在运行跟踪任务() || !跟踪FIFO().待处理跟踪任务().empty() || !导出FIFO空闲() || 有全局工作())
        return;
    // Whatever an earlier stop still has to do no longer applies.
    ++停止代_;
    跟踪FIFO().复位并唤醒等待者();
    导出FIFO().复位并唤醒等待者();
    清空运行字段();
    设置是否整体完成(false);
    正在停止工作会话_ = false;
}

// Covers a stop that ran into its time limit. True means no stop is in effect, either because
// there was none or because the work has come to rest and was reset just now; false means it is
// still winding down.
bool 双队列流水线协调器::结束遗留的停止() {
    if (正在停止工作会话_) 空闲后复位();
    return !正在停止工作会话_;
}

}  // namespace velmora
