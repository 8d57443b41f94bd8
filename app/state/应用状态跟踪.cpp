// The application state: starting the current material's tracking and the
// jobs the queues hand over, segment after segment, and turning the
// session's events into the material's and the job's states.

#include "app/state/应用状态.h"
#include "app/state/稳定底栏主操作.h"
#include "model/跟踪引擎.h"
#include "tracking/session/跟踪会话.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/预览变换状态.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// Gives the text kept as a failed job's error. Three kinds wrap the error's own detail in
// brackets, and the pipeline kind puts the failing stage in front of it. The other kinds use the
// error's display message.
std::string 错误文本(const 跟踪引擎错误& e) {
    switch (e.种类()) {
        case 跟踪引擎错误::情形::Vision处理失败: return "Vision处理失败(" + e.文本() + ")";
        case 跟踪引擎错误::情形::管线失败:
            return "管线失败(" + std::string(显示文本(e.失败阶段())) + ": " + e.文本() + ")";
        case 跟踪引擎错误::情形::未知: return "未知(" + e.文本() + ")";
        default: return e.显示消息();
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Tracking

跟踪启动结果 应用状态::开始当前素材跟踪() {
    if (是否进行中(跟踪_->状态())) return 跟踪启动结果::已在跟踪();
    // The pending box is bound before the material is read, so every check below sees the segments
    // as the binding left them.
    记录_.素材.绑定待绑定目标框();
    const auto m = 记录_.素材.当前素材();
    // The finite test is needed beside the sign test, because a NaN duration compares false with
    // `<= 0` and would pass.
    if (!m || m->稳定模式 != 稳定模式::target || !m->时长 || !std::isfinite(*m->时长) || *m->时长 <= 0)
        return 跟踪启动结果::失败(跟踪引擎错误::目标框无效());
    // A sorted copy: the stored order stays as it is, and the segments picked below keep the order
    // of their start times.
    auto segments = m->跟踪片段数组;
    跟踪片段模型::按开始时间排序(segments);
    const bool anyConfigured = std::any_of(segments.begin(), segments.end(), [](const 跟踪片段模型& s) {
        return s.跟踪框.has_value() && s.初始化时间.has_value();
    });
    // With no segment ready, the pending target decides. Without one there is nothing to track;
    // with one and no segments, the caller must ask and come back through 确认跟踪整段. With segments
    // present, the checks below give the answer.
    if (!anyConfigured) {
        if (!m->待绑定目标初始化) return 跟踪启动结果::失败(跟踪引擎错误::没有目标初始化());
        if (segments.empty()) return 跟踪启动结果::需要确认整段();
    }
    // A target still pending after the binding has to lie in some segment. With segments 0–4 s and
    // 6–9 s, one set at 5 s is refused here.
    if (m->待绑定目标初始化) {
        const double t = m->待绑定目标初始化->初始化时间;
        const bool inside =
            std::any_of(segments.begin(), segments.end(), [t](const 跟踪片段模型& s) { return s.包含时间(t); });
        if (!inside) return 跟踪启动结果::失败(跟踪引擎错误::初始化位置不在跟踪范围());
    }
    // Multi-segment mode takes all segments, the other mode just the active ones.
    std::vector<跟踪片段模型> qualifying;
    for (const auto& s : segments)
        if (m->目标稳定子模式 == 目标稳定子模式::multipleSegments || s.是否当前激活) qualifying.push_back(s);
    if (qualifying.empty()) return 跟踪启动结果::失败(跟踪引擎错误::目标框无效());
    // One unready segment refuses the whole start, so no job begins that would stop halfway. For a
    // segment of 2–6 s, an initial time of 2 or 6 passes and 7 does not.
    for (const auto& s : qualifying) {
        if (!s.初始化时间 || !s.跟踪框 || s.开始时间 > *s.初始化时间 || *s.初始化时间 > s.结束时间)
            return 跟踪启动结果::失败(跟踪引擎错误::目标框无效());
    }
    const auto job = 跟踪任务快照::从素材创建(*m, qualifying, std::nullopt, Uuid::generate());
    if (!job) return 跟踪启动结果::失败(跟踪引擎错误::目标框无效());
    return 启动跟踪任务(*job, nullptr);
}

// The answer to 需要确认整段. The conditions are tested again because the material may have changed
// while the question was open. It then goes through the normal start, which gives the pending box
// another chance to bind, now that a range exists.
跟踪启动结果 应用状态::确认跟踪整段() {
    const auto m = 记录_.素材.当前素材();
    if (!m || m->稳定模式 != 稳定模式::target || !m->时长 || !std::isfinite(*m->时长) || *m->时长 <= 0 ||
        !m->跟踪片段数组.empty() || !m->待绑定目标初始化)
        return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    // The whole clip: its time line, from the first picture to the end.
    const auto line = m->时间线();
    if (!line || !记录_.素材.创建跟踪范围(line->起点, line->终点()).是否成功())
        return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    return 开始当前素材跟踪();
}

// The job is registered before its first segment starts, because 启动跟踪片段 reads it from 记录_ and
// 处理跟踪事件 drops events of a job that is not registered. The callback hears only how a started job
// ended; a refusal comes back as the return value.
跟踪启动结果 应用状态::启动跟踪任务(const 跟踪任务快照& 任务, 跟踪任务完成回调 完成) {
    if (是否进行中(跟踪_->状态())) return 跟踪启动结果::已在跟踪();
    const auto m = 记录_.素材.查找素材(任务.素材ID);
    // A snapshot taken before the material's file was replaced must not run on the new file.
    if (!m || m->文件URL != 任务.源URL) return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    记录_.当前跟踪任务完成回调 = std::move(完成);
    记录_.当前队列索引 = 0;
    设置当前跟踪任务(任务);
    写入跟踪任务摘要(任务, 流水线业务状态::等待稳定, std::nullopt);
    const auto started = 启动跟踪片段();
    if (!started.是否成功()) {
        // A job whose first segment did not start is not kept: its caller
        // hears the refusal, and nothing else would ever end it.
        if (记录_.当前跟踪任务 && 记录_.当前跟踪任务->JobID == 任务.JobID) {
            记录_.当前跟踪任务完成回调 = nullptr;
            记录_.当前队列索引 = 0;
            设置当前跟踪任务(std::nullopt);
        }
        return started;
    }
    // A job outside any run is its own timing unit. The id is compared again because the job may
    // have ended inside the start call, and a stopwatch started after that would have nothing to
    // stop it.
    if (!任务.运行ID && 记录_.当前跟踪任务 && 记录_.当前跟踪任务->JobID == 任务.JobID)
        记录_.批次计时.开始(任务.JobID);
    return started;
}

// Starts the segment at 当前队列索引 of the registered job. Whatever can refuse the start is tested
// before the material is touched; once past the range check it reports success, and later failures
// arrive as events.
跟踪启动结果 应用状态::启动跟踪片段() {
    if (!记录_.当前跟踪任务) return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    // A copy, because the event callback below outlives this call and 记录_ may have let go of the
    // job by then.
    const 跟踪任务快照 job = *记录_.当前跟踪任务;
    const int64_t index = 记录_.当前队列索引;
    if (index < 0 || index >= static_cast<int64_t>(job.片段数组.size()))
        return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    const auto m = 记录_.素材.查找素材(job.素材ID);
    if (!m || m->文件URL != job.源URL) return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    const 跟踪片段任务快照 segment = job.片段数组[static_cast<size_t>(index)];
    std::optional<视频时间范围> range;
    // The range's constructor throws on bounds it does not accept, which becomes an ordinary
    // refusal here.
    try {
        range.emplace(segment.开始时间, segment.结束时间);
    } catch (const std::exception&) {
        return 跟踪启动结果::失败(跟踪引擎错误::时间范围无效());
    }
    // New tracking makes this mode's formal export target stale, so it goes at the start and
    // 完成最终校验 binds another after success. A job that fails therefore leaves none, while the other
    // mode's target is kept.
    记录_.素材.更新素材(job.素材ID, [&](素材模型& mm) {
        if (job.目标稳定子模式 == 目标稳定子模式::singleSegment)
            mm.正式单段导出目标.reset();
        else
            mm.正式多段导出目标.reset();
        mm.更新时间 = 当前日期();
    });
    // The generation moves only when the tracked material differs from the previous one. If A was
    // last at generation 4, tracking A, B, A gives 4, 5, 6.
    if (记录_.上一次跟踪素材ID != job.素材ID) {
        ++记录_.跟踪媒体代;
        记录_.上一次跟踪素材ID = job.素材ID;
    }
    // The material is looked up again so that the request carries it as the update above left it.
    跟踪请求 request{segment.片段ID,
                     *记录_.素材.查找素材(job.素材ID),
                     *range,
                     segment.初始化时间,
                     segment.目标框,
                     Uuid::generate(),
                     记录_.跟踪媒体代,
                     跟踪_->重置预览链路诊断()};
    // Playback stops first, since the tracking's preview frames move the shown playhead from here
    // on.
    播放器_->暂停();
    记录_.素材.设置片段跟踪状态(跟踪片段状态::tracking, job.素材ID, segment.片段ID);
    记录_.素材.设置当前任务状态(job.素材ID, 任务状态::tracking);
    // The summary must say 正在跟踪 before the progress is written, because 更新跟踪任务进度 passes progress
    // on only to a line in that state.
    写入跟踪任务摘要(job, 流水线业务状态::正在跟踪, std::nullopt);
    更新跟踪任务进度(job.素材ID, 任务状态::tracking, 跟踪_->当前进度());
    std::weak_ptr<应用状态*> weak = 自身_;
    // The callback holds its own job and segment, which is how a late event is recognised, and
    // only a weak reference, so events after the state's end do nothing. The second argument is
    // true just for the job's first segment.
    跟踪_->开始跟踪(request, index == 0, [weak, job, segment](const 跟踪事件& e) {
        if (auto self = weak.lock()) (*self)->处理跟踪事件(e, job, segment);
    });
    return 跟踪启动结果::成功();
}

void 应用状态::启动下一跟踪片段() {
    if (!记录_.当前跟踪任务) return;
    const auto job = *记录_.当前跟踪任务;
    // Nothing follows the last segment: with three segments and index 2, 2 + 1 >= 3 returns.
    if (记录_.当前队列索引 + 1 >= static_cast<int64_t>(job.片段数组.size())) return;
    ++记录_.当前队列索引;
    const auto started = 启动跟踪片段();
    if (started.是否成功()) return;
    // A following segment that cannot start ends the job as failed, so the
    // job is not left registered with nothing to end it.
    if (!记录_.当前跟踪任务 || 记录_.当前跟踪任务->JobID != job.JobID) return;
    if (记录_.素材.查找素材(job.素材ID)) 记录_.素材.设置当前任务状态(job.素材ID, 任务状态::failed);
    const auto error = started.错误();
    // A refusal without an error object is named by its kind instead, so the failure still has a
    // text.
    完成跟踪任务(job, 跟踪任务终止状态::失败, false,
                 error ? 错误文本(*error) : std::string(started.种类() == 跟踪启动结果::情形::已在跟踪 ? "已在跟踪" : "跟踪失败"));
}

// Turns one session event into segment, material and job states. The two tests at the top drop
// events of a job that has ended or been replaced; since 完成跟踪任务 unregisters the job, whatever
// trails its end is ignored.
void 应用状态::处理跟踪事件(const 跟踪事件& e, const 跟踪任务快照& 任务, const 跟踪片段任务快照& 片段) {
    if (!记录_.当前跟踪任务 || 记录_.当前跟踪任务->JobID != 任务.JobID) return;
    const auto ids = 记录_.当前跟踪任务->片段ID数组();
    if (std::find(ids.begin(), ids.end(), 片段.片段ID) == ids.end()) return;
    const Uuid material = 任务.素材ID;
    auto& store = 记录_.素材;
    switch (e.种类()) {
        case 跟踪事件::情形::状态: {
            const auto s = *e.运行状态();
            switch (s) {
                case 跟踪运行状态::空闲: return;
                case 跟踪运行状态::运行中:
                // A pause keeps the material and its task entry in the tracking state.
                case 跟踪运行状态::已暂停:
                    store.设置片段跟踪状态(跟踪片段状态::tracking, material, 片段.片段ID);
                    store.设置当前任务状态(material, 任务状态::tracking);
                    更新跟踪任务进度(material, 任务状态::tracking, 跟踪_->当前进度());
                    return;
                case 跟踪运行状态::已取消:
                    store.设置片段跟踪状态(跟踪片段状态::pending, material, 片段.片段ID);
                    store.设置当前任务状态(material, 任务状态::pending);
                    更新跟踪任务进度(material, 任务状态::pending, 跟踪_->当前进度());
                    完成跟踪任务(任务, 跟踪任务终止状态::已取消, false, std::nullopt);
                    return;
                // A failure can come as this state or as the 失败 event further down, which has the
                // detailed error. The first to arrive ends the job and fixes its error text; the
                // other is then dropped.
                case 跟踪运行状态::失败:
                    store.设置片段跟踪状态(跟踪片段状态::failed, material, 片段.片段ID);
                    store.设置当前任务状态(material, 任务状态::failed);
                    完成跟踪任务(任务, 跟踪任务终止状态::失败, false, std::string("跟踪失败"));
                    return;
                case 跟踪运行状态::已完成:
                    // With two segments, index 0 gives 1 < 2 and starts the second; index 1 gives
                    // 2 < 2, so the job goes to its final check.
                    if (记录_.当前队列索引 + 1 < static_cast<int64_t>(记录_.当前跟踪任务->片段数组.size()))
                        启动下一跟踪片段();
                    else
                        完成最终校验(任务, 片段);
                    return;
            }
            return;
        }
        case 跟踪事件::情形::帧结果: {
            const auto& fe = *e.帧事件();
            // Progress is taken from each frame result, but the playhead follows only those marked
            // as preview frames.
            if (fe.预览帧) 播放器_->移动播放头显示(fe.结果.当前时间);
            更新跟踪任务进度(material, 任务状态::tracking, fe.结果.处理进度);
            return;
        }
        case 跟踪事件::情形::进度:
            更新跟踪任务进度(material, 任务状态::tracking, *e.进度值());
            return;
        case 跟踪事件::情形::完成: {
            const auto& r = *e.结果();
            if (r.素材ID() != material || r.片段ID() != 片段.片段ID) return;
            // Saved before the completeness test, because 完成最终校验 later reads the results back from
            // the material. An incomplete result is stored as well.
            store.保存跟踪结果(r);
            if (!r.是否完整()) {
                store.设置片段跟踪状态(跟踪片段状态::failed, material, 片段.片段ID);
                store.设置当前任务状态(material, 任务状态::failed);
                播放器_->定位到时间(true, r.结束跟踪时间());
                完成跟踪任务(任务, 跟踪任务终止状态::失败, false, std::string("跟踪结果不完整"));
                return;
            }
            // A complete result does not end the job. The 已完成 state does, by starting the next
            // segment or the final check.
            播放器_->定位到时间(true, r.结束跟踪时间());
            return;
        }
        case 跟踪事件::情形::失败: {
            store.设置片段跟踪状态(跟踪片段状态::failed, material, 片段.片段ID);
            store.设置当前任务状态(material, 任务状态::failed);
            更新跟踪任务进度(material, 任务状态::failed, 跟踪_->当前进度());
            完成跟踪任务(任务, 跟踪任务终止状态::失败, false, 错误文本(*e.错误()));
            return;
        }
    }
}

// Decides whether the finished job becomes exportable. It looks at all of the job's segments, not
// just the last, and binds the formal export target only when each has a complete result with
// frames.
void 应用状态::完成最终校验(const 跟踪任务快照& 任务, const 跟踪片段任务快照& 片段) {
    auto& store = 记录_.素材;
    const Uuid material = 任务.素材ID;
    const auto fail = [&](跟踪片段状态 segmentState, 任务状态 materialState) {
        if (store.查找素材(material)) {
            store.设置片段跟踪状态(segmentState, material, 片段.片段ID);
            store.设置当前任务状态(material, materialState);
        }
        播放器_->定位到时间(true, 跟踪_->当前进度().当前时间);
        完成跟踪任务(任务, 跟踪任务终止状态::失败, false, std::string("跟踪结果不完整"));
    };
    // The returned pointer points into the given material and is valid only as long as that is.
    const auto find = [&](const 素材模型& m, const Uuid& id) -> const 跟踪片段模型* {
        for (const auto& s : m.跟踪片段数组)
            if (s.id == id) return &s;
        return nullptr;
    };
    const auto m = store.查找素材(material);
    if (!m) return fail(跟踪片段状态::failed, 任务状态::failed);
    const auto ids = 任务.片段ID数组();
    for (const auto& id : ids) {
        const auto* s = find(*m, id);
        if (!s || !s->跟踪结果 || !s->跟踪结果->是否完整()) return fail(跟踪片段状态::failed, 任务状态::failed);
    }
    // Complete results without frames are told apart from incomplete ones: the segment and
    // material are marked as completed, yet the job ends as failed and no target is bound.
    for (const auto& id : ids) {
        const auto* s = find(*m, id);
        if (!s || !s->跟踪结果 || s->跟踪结果->帧结果数组().empty())
            return fail(跟踪片段状态::completed, 任务状态::trackingCompleted);
    }
    store.设置片段跟踪状态(跟踪片段状态::completed, material, 片段.片段ID);
    store.设置当前任务状态(material, 任务状态::trackingCompleted);
    if (任务.目标稳定子模式 == 目标稳定子模式::singleSegment)
        store.绑定单段正式导出目标(material, 片段.片段ID);
    else
        store.绑定多段正式导出目标(material, ids);
    store.更新素材(material, [](素材模型& mm) {
        // A configuration the material already has is kept; the default only fills a gap.
        if (!mm.稳定预览配置) mm.稳定预览配置 = 稳定配置快照::预览默认();
        mm.预览显示偏好 = 目标稳定预览模式::稳定后;
        mm.更新时间 = 当前日期();
    });
    // The user may have selected another material meanwhile, and its display mode must not change.
    if (store.当前素材ID() == material) 预览_->设置显示模式(目标稳定预览模式::稳定后);
    播放器_->定位到时间(true, 跟踪_->当前进度().当前时间);
    完成跟踪任务(任务, 跟踪任务终止状态::成功, true, std::nullopt);
}

// Ends a registered job: stops its timing, writes the summary, publishes the result, then frees
// the slot. The id test makes a second call for the same job harmless.
void 应用状态::完成跟踪任务(const 跟踪任务快照& 任务, 跟踪任务终止状态 状态, bool 已建立正式导出身份,
                            std::optional<std::string> 错误) {
    if (!记录_.当前跟踪任务 || 记录_.当前跟踪任务->JobID != 任务.JobID) return;
    if (!任务.运行ID) {
        const auto r = 状态 == 跟踪任务终止状态::成功    ? 当前批次处理计时::结果::completed
                       : 状态 == 跟踪任务终止状态::已取消 ? 当前批次处理计时::结果::cancelled
                                                           : 当前批次处理计时::结果::failed;
        记录_.批次计时.结束(任务.JobID, r);
    }
    // A cancelled job is summarised as 跟踪失败 too; what sets it apart there is that its callers pass
    // no error text.
    写入跟踪任务摘要(任务, 状态 == 跟踪任务终止状态::成功 ? 流水线业务状态::稳定完成 : 流水线业务状态::跟踪失败, 错误);
    std::optional<分析任务完成回执> receipt;
    // Only a successful job of a run gets a receipt. The identity is resolved from the material as
    // stored now, with the target that 完成最终校验 has just bound.
    if (状态 == 跟踪任务终止状态::成功 && 已建立正式导出身份 && 任务.运行ID) {
        const auto m = 记录_.素材.查找素材(任务.素材ID);
        const auto identity = m ? 目标稳定正式结果身份::从素材解析(*m) : std::nullopt;
        if (identity)
            receipt = 分析任务完成回执::创建(*任务.运行ID, 任务.JobID, 任务.素材ID, 稳定算法类型::目标稳定,
                                             正式分析结果身份::目标稳定(*identity), 当前日期());
    }
    const 跟踪任务完成结果 result{任务.JobID, 任务.素材ID, 状态, 已建立正式导出身份, 错误, receipt};
    设置最近跟踪任务完成结果(result);
    // The callback is taken out and the job cleared before the call, so the callback can start the
    // next job at once. Clearing afterwards would wipe out that new job.
    auto callback = std::exchange(记录_.当前跟踪任务完成回调, nullptr);
    记录_.当前队列索引 = 0;
    设置当前跟踪任务(std::nullopt);
    if (callback) callback(result);
    恢复关闭等待者();
}

void 应用状态::写入跟踪任务摘要(const 跟踪任务快照& 任务, 流水线业务状态 状态, std::optional<std::string> 消息) {
    更新流水线摘要(任务.素材ID, 任务.运行ID, 任务.JobID, 状态, std::move(消息));
}

// Keeps one tracking entry per material: an existing one is updated in place, otherwise one is
// added. The list is edited as a copy and set whole, so each call notifies.
void 应用状态::更新跟踪任务进度(const Uuid& 素材ID, 任务状态 状态, const 任务进度模型& 进度) {
    auto tasks = 任务_->任务列表();
    const auto now = 当前日期();
    auto it = std::find_if(tasks.begin(), tasks.end(),
                           [&](const 任务模型& t) { return t.素材ID == 素材ID && t.类型 == 任务类型::tracking; });
    if (it != tasks.end()) {
        it->状态 = 状态;
        it->进度 = 进度;
        it->更新时间 = now;
    } else {
        tasks.push_back(任务模型{Uuid::generate(), 素材ID, 任务类型::tracking, 状态, 进度, now, now});
    }
    任务_->设置任务列表(std::move(tasks));
    // Only a line still in 正在跟踪 takes the progress, so a late update cannot alter a finished one.
    // The value is held to 0–1: 1.2 is written as 1.0.
    if (auto line = 记录_.流水线摘要.查找(素材ID); line && line->状态 == 流水线业务状态::正在跟踪)
        记录_.流水线摘要.更新(素材ID, line->运行ID, line->JobID, line->状态, line->最后错误,
                              std::clamp(进度.百分比, 0.0, 1.0));
}

// Only asks the session to stop. The job itself ends when the 已取消 state reaches 处理跟踪事件.
void 应用状态::取消跟踪() { 跟踪_->取消(); }

}  // namespace velmora
