// The application state: batch runs (their entries, the whole-clip ranges
// they confirm, the batch export of finished results) and the status lines
// the queues write.

#include "app/state/应用状态.h"

#include <algorithm>
#include <cmath>

#include "export/正式导出任务工厂.h"
#include "pipeline/batch/导出批次目录.h"
#include "pipeline/batch/批量流水线运行快照.h"
#include "pipeline/batch/流水线导出任务.h"
#include "pipeline/batch/混合流水线任务快照.h"
#include "pipeline/coordination/全局稳定流水线分析适配器.h"
#include "pipeline/coordination/全局稳定自动导出流水线.h"
#include "pipeline/coordination/双队列流水线协调器.h"
#include "platform/async_task.h"
#include "platform/media/media_probe.h"
#include "tracking/session/跟踪会话.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "wholeframe/source/WholeFrameFileStamp.h"

namespace velmora {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Batch runs

bool 应用状态::开始批量处理(bool 自动导出, const std::optional<fs::path>& 目录, const 稳定配置快照& 稳定配置,
                            const velmora::导出产品设置& 导出参数, 批量处理策略 策略) {
    // Starts a run in three steps: a snapshot of the settings, one entry for each material with
    // work left, then the coordinator's decision. The summaries and the batch timer follow that
    // decision.
    if (批量流水线运行中() || 正在停止_) return false;
    // A stop that answered false leaves the coordinator stopping; once its
    // work has rested, the user's next start brings it back to idle.
    if (!双队列流水线().结束遗留的停止()) return false;
    // The IDs and the entries below come from the same copy of the list, so the run and its
    // entries describe the same materials in the same order.
    std::vector<Uuid> ids;
    const auto materials = 素材列表();
    for (const auto& m : materials) ids.push_back(m.id);
    auto run = 批量流水线运行快照::创建(Uuid::generate(), ids, 策略, 自动导出,
                                       自动导出 ? 目录 : std::nullopt, 稳定配置, 导出参数, 当前日期());
    // Recording is on, so skip lines are written before the coordinator has decided; the refused
    // branch below takes out those carrying this run's ID.
    auto entries = 构建批量运行条目(materials, run, true);
    const bool accepted = 双队列流水线().开始混合流水线运行(run, std::move(entries));
    if (accepted) {
        设置批量自动导出(自动导出);
        if (自动导出) 设置批量输出目录(目录);
        // Also when nothing of it is tracked or analysed (every material
        // skipped): the time and the lines of the run before are not this one's.
        只保留批次摘要(run.运行ID);
        // The timer is left alone if it already belongs to this run or is still running; anything
        // else is left over from an earlier batch.
        if (记录_.批次计时.批次ID() != run.运行ID && 记录_.批次计时.状态值() != 当前批次处理计时::状态::running)
            记录_.批次计时.复位();
    } else {
        // The skips just written belong to a run that never was.
        for (const auto& [id, line] : std::map(记录_.流水线摘要.摘要()))
            if (摘要属于批次(line, run.运行ID)) 记录_.流水线摘要.移除(id);
    }
    return accepted;
}

// Gives each waiting target material a whole-clip segment, then starts the batch. The reading
// happens on a worker and everything that touches the library happens in its completion.
void 应用状态::确认整段并开始批量处理(bool 自动导出, const std::optional<fs::path>& 目录, const 稳定配置快照& 稳定配置,
                                      const velmora::导出产品设置& 导出参数, std::function<void(bool)> 完成) {
    if (!完成) 完成 = [](bool) {};
    // The flag closes the gap while files are read, when no batch runs yet and a second
    // confirmation could otherwise start another read.
    if (批量流水线运行中() || 正在读取整段范围_) return 完成(false);
    // The files are read off the main thread; the segments are made in library order once they answer.
    std::vector<std::pair<Uuid, fs::path>> pending;
    // The path is kept with the ID so that a material whose file changed during the read is
    // noticed later.
    for (const auto& m : 待确认整段素材()) pending.emplace_back(m.id, m.文件URL);
    正在读取整段范围_ = true;
    std::weak_ptr<应用状态*> weak = 自身_;
    runOnWorker<std::vector<std::optional<视频轨道范围>>>(
        上下文_.get(),
        [pending] {
            std::vector<std::optional<视频轨道范围>> ranges;
            for (const auto& [id, file] : pending) ranges.push_back(读取视频轨道范围(file));
            return ranges;
        },
        [weak, pending, 自动导出, 目录, 稳定配置, 导出参数,
         完成 = std::move(完成)](AsyncOutcome<std::vector<std::optional<视频轨道范围>>> read) {
            const auto self = weak.lock();
            if (!self) return;
            auto& app = **self;
            // Reset ahead of every early return, or one failed read would block all later
            // confirmations.
            app.正在读取整段范围_ = false;
            if (!read.ok() || app.批量流水线运行中()) return 完成(false);
            // Ranges match the pending list by index. The first material that can't take its
            // segment ends the whole start; segments already made for earlier ones stay in the
            // library.
            for (size_t i = 0; i < pending.size(); ++i)
                if (!app.创建整段跟踪范围(pending[i].first, pending[i].second, read.value()[i])) return 完成(false);
            if (app.批量流水线运行中()) return 完成(false);
            完成(app.开始批量处理(自动导出, 目录, 稳定配置, 导出参数, 批量处理策略::高效流水线));
        });
}

// Turns the library into queue entries, leaving out disabled and finished materials. The order is
// the library index, so it may have gaps: with a disabled material between two unfinished global
// ones, the entries carry orders 0 and 2.
std::vector<混合流水线任务快照> 应用状态::构建批量运行条目(const std::vector<素材模型>& 素材, const 批量流水线运行快照& 运行,
                                                          bool 记录跳过) {
    std::vector<混合流水线任务快照> entries;
    for (size_t i = 0; i < 素材.size(); ++i) {
        const auto& m = 素材[i];
        const auto order = static_cast<int64_t>(i);
        switch (m.稳定模式) {
            case 稳定模式::disabled: break;
            case 稳定模式::target: {
                if (素材已完成(m)) break;
                const auto job = 跟踪任务快照::从素材创建(m, 跟踪任务快照::批量片段(m), 运行.运行ID, Uuid::generate());
                if (job) {
                    entries.push_back(混合流水线任务快照::目标任务(*job, order));
                } else if (记录跳过) {
                    // No job exists for a skipped material, so the line carries the run ID alone
                    // and the eligibility text as its reason.
                    记录_.流水线摘要.更新(m.id, 运行.运行ID, std::nullopt, 流水线业务状态::未设置目标已跳过,
                                          std::string(批量跟踪资格文本(m)));
                }
                break;
            }
            case 稳定模式::global: {
                if (素材已完成(m)) break;
                const auto range = 全局稳定分析适配器().分析范围身份(m.id);
                // A file whose stamp can't be read still gets its entry, with an empty stamp, so
                // one missing file doesn't keep the rest of the batch from being built.
                std::optional<WholeFrameFileStamp> stamp;
                try {
                    stamp = WholeFrameFileStamp::current(m.文件URL);
                } catch (const std::exception&) {
                    stamp.reset();
                }
                // The material's own preview configuration comes before the run's, as it does for
                // the version in 开始批量导出.
                entries.push_back(混合流水线任务快照::全局任务(Uuid::generate(), m.id, order, m.文件URL, range, stamp,
                                                               m.稳定预览配置 ? *m.稳定预览配置 : 运行.稳定配置,
                                                               m.稳定构图偏移));
                break;
            }
        }
    }
    return entries;
}

// Picks target materials that have an initial target box but no segment yet. Making the segment
// ends both conditions, so a material handled once doesn't show up again.
std::vector<素材模型> 应用状态::待确认整段素材() const {
    std::vector<素材模型> out;
    for (const auto& m : 记录_.素材.素材列表())
        if (m.稳定模式 == 稳定模式::target && !目标跟踪已完成(m) && m.跟踪片段数组.empty() && m.待绑定目标初始化)
            out.push_back(m);
    return out;
}

int 应用状态::可批量处理素材数() {
    // The run's own rule for target materials; a whole-frame one counts
    // while it has no formal result, as the run's entries do.
    int n = 0;
    for (const auto& m : 素材列表()) {
        switch (m.稳定模式) {
            case 稳定模式::disabled: break;
            case 稳定模式::target: {
                const auto r = 判定批量跟踪资格(m);
                if (r == 批量跟踪资格::可跟踪 || r == 批量跟踪资格::可整段处理) ++n;
                break;
            }
            case 稳定模式::global:
                if (!素材已完成(m)) ++n;
                break;
        }
    }
    return n;
}

// Called on a worker and touches no application state. Empty means the probe failed, there is no
// video track, or no time line could be made from the probe.
std::optional<应用状态::视频轨道范围> 应用状态::读取视频轨道范围(const fs::path& 文件) {
    MediaProbe probe;
    try {
        probe = probeMedia(文件);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!probe.video) return std::nullopt;
    // The whole clip is its one time line, the one the card and the timeline show.
    const auto line = clipTimeLine(probe);
    if (!line) return std::nullopt;
    return 视频轨道范围{line->startSeconds, line->lengthSeconds};
}

// The form for one material: it reads the file on a worker and then hands the range to the
// overload below, which the batch confirmation calls directly with ranges it has already read.
void 应用状态::创建整段跟踪范围(const Uuid& 素材ID, std::function<void(bool)> 完成) {
    if (!完成) 完成 = [](bool) {};
    const auto m = 记录_.素材.查找素材(素材ID);
    if (!m || !m->待绑定目标初始化) return 完成(false);
    std::weak_ptr<应用状态*> weak = 自身_;
    const fs::path file = m->文件URL;
    runOnWorker<std::optional<视频轨道范围>>(
        上下文_.get(), [file] { return 读取视频轨道范围(file); },
        [weak, 素材ID, file, 完成 = std::move(完成)](AsyncOutcome<std::optional<视频轨道范围>> read) {
            const auto self = weak.lock();
            if (!self) return;
            完成(read.ok() && (**self).创建整段跟踪范围(素材ID, file, read.value()));
        });
}

bool 应用状态::创建整段跟踪范围(const Uuid& 素材ID, const fs::path& 文件, const std::optional<视频轨道范围>& 范围) {
    const auto m = 记录_.素材.查找素材(素材ID);
    // The material may have changed while its file was read.
    if (!m || !m->待绑定目标初始化 || m->文件URL != 文件 || !范围) return false;
    const double start = 范围->开始;
    const double duration = 范围->时长;
    // Checked before any arithmetic, because NaN would pass the comparisons below unnoticed.
    if (!std::isfinite(start) || !std::isfinite(duration) || duration <= 0) return false;
    const auto& pending = *m->待绑定目标初始化;
    std::optional<跟踪片段模型> segment;
    try {
        (void)视频时间范围(start, start + duration);
        // Both ends count as inside: a clip starting at 0.5 s and lasting 10 s accepts times from
        // 0.5 to 10.5. Times are on the clip's own line, which need not start at 0. An exception
        // while building the range or the segment also ends in false.
        if (pending.初始化时间 < start || pending.初始化时间 > start + duration) return false;
        segment.emplace(Uuid::generate(), start, start + duration, true, pending.目标框, pending.初始化时间,
                        跟踪片段状态::notConfigured, std::nullopt, std::nullopt, std::nullopt, true);
    } catch (const std::exception&) {
        return false;
    }
    // Adding the segment and using up the pending target happen in one update, so the material is
    // not left with both or neither. A second call then finds nothing pending and returns false.
    记录_.素材.更新素材(素材ID, [&](素材模型& mm) {
        mm.跟踪片段数组.push_back(*segment);
        mm.待绑定目标初始化.reset();
        mm.当前任务状态 = 任务状态::pending;
        mm.更新时间 = 当前日期();
    });
    return true;
}

fs::path 应用状态::准备项目导出目录(const fs::path& 位置) { return 记录_.准备项目导出目录(位置); }

// Queues finished results for export without new analysis. Materials that can't be turned into a
// job are passed over one by one; it returns true if at least one was queued.
bool 应用状态::开始批量导出(const std::optional<fs::path>& 目录, const velmora::导出产品设置& 导出参数,
                            const 稳定配置快照& 稳定配置) {
    if (批量流水线运行中() || 正在停止_ || !当前素材可导出() || !目录) return false;
    auto& coordinator = 双队列流水线();
    // Not into the stopped queues a stop that answered false left behind.
    if (!coordinator.结束遗留的停止()) return false;
    // The coordinator's OFF export takes over completely here; the job building below is then not
    // reached.
    if (coordinator.适用OFF批量导出()) return coordinator.开始OFF批量导出(*目录, 导出参数);
    std::vector<素材模型> exportable;
    for (const auto& m : 素材列表())
        if (m.稳定模式 != 稳定模式::disabled && 素材可导出(m)) exportable.push_back(m);
    if (exportable.empty()) return false;
    std::error_code ec;
    if (!fs::is_directory(*目录, ec)) return false;
    fs::path folder;
    try {
        // Done only once there is something to export and the chosen folder exists, so a refusal
        // before this point asks for no project folder.
        folder = 准备项目导出目录(*目录);
    } catch (const std::exception&) {
        return false;
    }
    const Uuid runID = Uuid::generate();
    auto& queue = coordinator.导出FIFO();
    // Starts with what the queue already occupies and grows with each job, as the jobs are queued
    // only at the end and the queue can't yet know their outputs.
    输出URL集合 reserved = queue.占用中的输出URL();
    std::vector<流水线导出任务> jobs;
    for (const auto& m : exportable) {
        std::optional<流水线导出任务> job;
        if (m.稳定模式 == 稳定模式::target) {
            const auto identity = 目标稳定正式结果身份::从素材解析(m);
            if (!identity) continue;
            const auto snapshot = 批量导出任务快照::为目标素材创建(m, runID, folder, 稳定配置, 导出参数, std::nullopt,
                                                                 std::nullopt, reserved);
            if (snapshot) job = 流水线导出任务::从批量导出快照创建(*snapshot, 正式分析结果身份::目标稳定(*identity));
        } else {
            const auto result = 整画面_->formalResult(m.id, m.文件URL);
            // The plan must name this very material, beyond having been found under its ID.
            if (!result || result->plan.identity.mediaID != m.id) continue;
            const auto output =
                流水线输出文件名分配器::分配输出URL(m.文件URL, folder, 导出参数.容器, std::nullopt, reserved);
            if (!output) continue;
            const auto task = 素材正式导出任务::创建全局(m, *output, result->plan, 稳定配置, 导出参数);
            if (!task) continue;
            const auto& config = m.稳定预览配置 ? *m.稳定预览配置 : 稳定配置;
            // The version covers the configuration, the export settings and the composition
            // offset; without one the job is not made.
            const auto version = 全局稳定自动导出流水线::输出配置版本(config, 导出参数, m.稳定构图偏移);
            if (!version) continue;
            job = 流水线导出任务::创建(runID, Uuid::generate(), m.id, 稳定算法类型::全局稳定,
                                       正式分析结果身份::全局稳定(result->identity), m.文件URL, *output, *task, *version);
        }
        if (!job) continue;
        // Reserved at once, so that two materials with the same file name are not given the same
        // output within this batch.
        reserved.insert(job->输出URL);
        jobs.push_back(std::move(*job));
    }
    if (jobs.empty()) return false;
    // Handed over in one call after all jobs are built, in library order.
    queue.批量入队(jobs);
    return true;
}

// ---------------------------------------------------------------------------
// The status lines the queues write

void 应用状态::更新流水线摘要(const Uuid& 素材ID, std::optional<Uuid> 运行ID, std::optional<Uuid> JobID,
                              流水线业务状态 状态, std::optional<std::string> 最后错误) {
    // A run that ended without its result because the source file is gone
    // says so, whatever step noticed it (a stamp that no longer reads, a
    // stale snapshot, a failed decode).
    if (是否失败或失效(状态)) {
        // The error code form reports a missing or unreadable path as false instead of throwing.
        // The text for a missing source then replaces whatever error the caller passed.
        std::error_code ec;
        const auto m = 记录_.素材.查找素材(素材ID);
        if (m && !fs::is_regular_file(m->文件URL, ec)) 最后错误 = std::string(源文件缺失文本);
    }
    // The tracker's current progress goes along with every status, held within 0 to 1: a value of
    // 1.2 is stored as 1.0.
    记录_.流水线摘要.更新(素材ID, 运行ID, JobID, 状态, std::move(最后错误), std::clamp(跟踪_->当前进度().百分比, 0.0, 1.0));
}

void 应用状态::更新导出进度(const Uuid& 素材ID, const Uuid& JobID, double 比例) {
    记录_.流水线摘要.更新导出进度(素材ID, JobID, 比例);
}

// Names the job as well, unlike the removal by material alone that clears the lines of a refused
// run or a closed session.
void 应用状态::移除流水线摘要(const Uuid& 素材ID, const Uuid& JobID) { 记录_.流水线摘要.移除(素材ID, JobID); }

}  // namespace velmora
