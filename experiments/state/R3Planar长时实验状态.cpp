/*
 * Drives one long-term planar run for the window and publishes its progress as observable fields.
 * Starting stops the old run, clears the results, checks the input, works out the time range and
 * hands a parameter copy to the runner, which tracks on its own thread. Events come back on the
 * main thread and are folded into the fields by kind: reference ready, frame result, completion or
 * failure. The current run ID ties these together, since events are accepted only while it matches
 * the run that sent them.
 */
#include "experiments/state/R3Planar长时实验状态.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "experiments/state/实验启动检查.h"
#include "experiments/state/平面实验可视验收状态.h"
#include "model/视频时间范围.h"
#include "platform/core/json.h"
#include "platform/log.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

namespace {

std::string 数字(int64_t v) { return std::to_string(v); }
std::string 数字(double v) { return shortestDouble(v); }
std::string 原值(auto e) { return std::string(enumRawValue(e)); }

}  // namespace

// Backward runs end at the initialization time and forward runs start there, so the reference
// frame lies at the edge where tracking begins. Gives no range when the initialization time is
// missing or the span is invalid or empty.
std::optional<R3Planar长时实验状态::运行范围> R3Planar长时实验状态::计算运行范围(const 素材模型& 素材,
                                                                            const 跟踪片段模型& 片段,
                                                                            R3Planar方向 方向, R3Planar运行长度 长度) {
    if (!片段.初始化时间) return std::nullopt;
    const double t = *片段.初始化时间;
    const std::optional<double> len = R3Planar运行长度秒数(长度);
    double start = 0, end = 0;
    if (方向 == R3Planar方向::backward) {
        const double s0 = 片段.开始时间 >= 0 ? 片段.开始时间 : 0.0;
        start = s0;
        // Without a chosen length the run reaches back to the segment start. With a start of 2,
        // initialization at 12 and a length of 5, the range is 7 to 12; a length of 20 is cut to 2
        // to 12.
        if (len && !std::isnan(t - *len)) start = std::max(s0, t - *len);
        end = t;
    } else {
        start = t;
        // The material's duration is the limit only when it lies after the initialization time and
        // before the segment's end. With initialization at 3, duration 8 and segment end 10 the
        // limit is 8, so a length of 2 ends at 5 and a length of 20 ends at 8.
        const double limit = (素材.时长 && *素材.时长 < 片段.结束时间 && *素材.时长 > t) ? *素材.时长 : 片段.结束时间;
        end = (len && t + *len < limit) ? t + *len : limit;
    }
    // Built only for its validation: a throw means the bounds are unusable and becomes an empty
    // answer.
    try {
        视频时间范围(start, end);
    } catch (...) {
        return std::nullopt;
    }
    if (!(start < end)) return std::nullopt;
    return 运行范围{start, end};
}

void R3Planar长时实验状态::开始(const 素材模型& 素材, const 跟踪片段模型& 片段) {
    // Stopping comes before the reset because it may still write a log line, which the reset then
    // clears along with the old results.
    停止();
    重置结果();
    if (const auto refusal = 目标片段启动拒绝原因(素材, 片段)) {
        标记未启动(*refusal);
        return;
    }
    const R3Planar方向 direction = 方向_;
    const auto range = 计算运行范围(素材, 片段, direction, 选定长度_);
    if (!range) {
        标记未启动("当前方向没有可运行的长时范围");
        return;
    }
    // Captured by the event handler below, so each event carries the identity of the run it came
    // from.
    const Uuid runId = Uuid::generate();
    发布(当前运行ID_, std::optional<Uuid>(runId), 当前运行ID字段);
    发布(当前媒体名称_, std::optional<std::string>(素材.文件名), 当前媒体名称字段);
    发布(当前片段ID_, std::optional<Uuid>(片段.id), 当前片段ID字段);
    发布(是否运行中_, true, 是否运行中字段);
    const double t = *片段.初始化时间;
    记录事件("开始 R3 Planar：素材=" + 素材.文件名 + "，方向=" + 原值(direction) + "，范围=" + 数字(range->起点) +
             "\u2013" + 数字(range->结束) + "，初始化=" + 数字(t));

    const 归一化跟踪框 box = *片段.跟踪框;
    R3Planar运行流::参数 p{素材, direction, R3Planar配置::默认(), 0, range->起点, range->结束,
                          cv::Rect2d(box.x, box.y, box.width, box.height)};
    // The parameters are captured by value because the body runs on another thread after this
    // method has returned.
    运行器_.启动(
        &通知_, [this, runId](const R3Planar运行事件& e) { 处理事件(e, runId); },
        [p](const R3Planar事件出口& 出口, const CancelToken& 取消) {
            // The probe reads the file's header, so it runs with the rest of the run, off the main thread.
            R3Planar运行流::估算并执行(p, 出口, 取消);
        });
}

void R3Planar长时实验状态::停止() {
    // Does not wait for the worker. Clearing the run ID below makes 处理事件 ignore events that were
    // already on their way.
    运行器_.停止();
    if (是否运行中_) 记录事件("R3 Planar 已停止");
    发布(是否运行中_, false, 是否运行中字段);
    发布(当前运行ID_, std::optional<Uuid>(), 当前运行ID字段);
}

void R3Planar长时实验状态::重置结果() {
    发布(是否已完成_, false, 是否已完成字段);
    发布(当前帧_, std::optional<跟踪工作帧>(), 当前帧字段);
    发布(当前结果_, std::optional<R3Planar帧结果>(), 当前结果字段);
    发布(当前Trace_, std::optional<R3PlanarTrace记录>(), 当前Trace字段);
    发布(当前四边形_, std::optional<平面四边形>(), 当前四边形字段);
    发布(参考四边形_, std::optional<平面四边形>(), 参考四边形字段);
    发布(当前状态_, R3Planar状态::stable, 当前状态字段);
    发布(当前进度_, 0.0, 当前进度字段);
    发布(当前序号_, int64_t{0}, 当前序号字段);
    发布(预计总帧数_, int64_t{0}, 预计总帧数字段);
    发布(当前媒体名称_, std::optional<std::string>(), 当前媒体名称字段);
    发布(当前片段ID_, std::optional<Uuid>(), 当前片段ID字段);
    发布(最后错误_, std::optional<std::string>(), 最后错误字段);
    发布(运行摘要_, std::optional<R3Planar运行摘要>(), 运行摘要字段);
    // Starts at one, the same floor that 应用结果 applies to the count.
    发布(关键帧数量_, int64_t{1}, 关键帧数量字段);
    发布(恢复次数_, int64_t{0}, 恢复次数字段);
    发布(局部恢复成功次数_, int64_t{0}, 局部恢复成功次数字段);
    发布(全局恢复成功次数_, int64_t{0}, 全局恢复成功次数字段);
    发布(错误恢复次数_, int64_t{0}, 错误恢复次数字段);
    发布(事件日志_, std::vector<std::string>(), 事件日志字段);
}

void R3Planar长时实验状态::标记未启动(const std::string& 原因) {
    发布(是否运行中_, false, 是否运行中字段);
    发布(最后错误_, std::optional<std::string>(原因), 最后错误字段);
    记录事件("R3 Planar 未启动：" + 原因);
}

void R3Planar长时实验状态::记录事件(const std::string& 行) {
    事件日志_.push_back(行);
    // Drops the oldest lines so that at most 日志上限 remain.
    if (事件日志_.size() > 日志上限) 事件日志_.erase(事件日志_.begin(), 事件日志_.end() - 日志上限);
    通知_.notify(事件日志字段);
    logDebug(logCategory("planar-r3"), "%s", 行.c_str());
}

void R3Planar长时实验状态::处理事件(const R3Planar运行事件& 事件, const Uuid& 运行ID) {
    if (!当前运行ID_ || *当前运行ID_ != 运行ID) return;
    if (const auto* e = std::get_if<R3Planar准备事件>(&事件)) {
        const 平面四边形 reference = 平面四边形::从矩形(e->参考目标.x, e->参考目标.y, e->参考目标.width, e->参考目标.height);
        发布(当前帧_, std::optional<跟踪工作帧>(e->帧), 当前帧字段);
        发布(参考四边形_, std::optional<平面四边形>(reference), 参考四边形字段);
        发布(当前四边形_, std::optional<平面四边形>(reference), 当前四边形字段);
        发布(当前状态_, R3Planar状态::stable, 当前状态字段);
        发布(预计总帧数_, e->预计总帧数, 预计总帧数字段);
        记录事件("R3 参考帧已准备：帧=" + 数字(e->帧.帧编号) + "，方向=" + 原值(e->方向) + "，尺寸=" +
                 数字(e->帧.宽度()) + "x" + 数字(e->帧.高度()));
    } else if (const auto* r = std::get_if<R3Planar结果事件>(&事件)) {
        应用结果(*r);
    } else if (const auto* done = std::get_if<R3Planar完成事件>(&事件)) {
        const R3Planar运行摘要& s = done->摘要;
        发布(运行摘要_, std::optional<R3Planar运行摘要>(s), 运行摘要字段);
        发布(是否运行中_, false, 是否运行中字段);
        发布(是否已完成_, true, 是否已完成字段);
        发布(当前进度_, 1.0, 当前进度字段);
        // The summary's totals replace the counts built up frame by frame. The wrong-recovery
        // count is filled only here; frame results do not change it.
        发布(关键帧数量_, s.关键帧数, 关键帧数量字段);
        发布(恢复次数_, s.恢复次数, 恢复次数字段);
        发布(局部恢复成功次数_, s.局部恢复成功次数, 局部恢复成功次数字段);
        发布(全局恢复成功次数_, s.全局恢复成功次数, 全局恢复成功次数字段);
        发布(错误恢复次数_, s.错误恢复次数, 错误恢复次数字段);
        记录事件("R3 Planar 完成：方向=" + 原值(s.方向) + "，帧=" + 数字(s.总帧数) + "，有效=" + 数字(s.有效帧数) +
                 "，无效=" + 数字(s.无效帧数));
    } else if (const auto* f = std::get_if<R3Planar失败事件>(&事件)) {
        发布(是否运行中_, false, 是否运行中字段);
        发布(最后错误_, std::optional<std::string>(f->文本), 最后错误字段);
        记录事件("R3 Planar 失败：" + f->文本);
    }
}

void R3Planar长时实验状态::应用结果(const R3Planar结果事件& e) {
    const R3Planar帧结果& r = e.结果;
    const R3PlanarTrace记录& t = r.Trace;
    发布(当前帧_, std::optional<跟踪工作帧>(r.帧), 当前帧字段);
    发布(当前结果_, std::optional<R3Planar帧结果>(r), 当前结果字段);
    发布(当前Trace_, std::optional<R3PlanarTrace记录>(t), 当前Trace字段);
    发布(当前四边形_, r.当前四边形, 当前四边形字段);
    发布(当前状态_, r.状态, 当前状态字段);
    发布(当前序号_, e.当前序号, 当前序号字段);
    发布(预计总帧数_, e.预计总帧数, 预计总帧数字段);
    // The divisor is at least 1, so an estimate of zero cannot divide by zero. Frame 30 of 120
    // gives 0.25.
    const double progress = static_cast<double>(e.当前序号) / static_cast<double>(std::max<int64_t>(e.预计总帧数, 1));
    发布(当前进度_, std::isnan(progress) ? 0.0 : std::clamp(progress, 0.0, 1.0), 当前进度字段);
    // IDs count from zero: ID 3 means four key frames, and a negative ID still shows one.
    发布(关键帧数量_, std::max<int64_t>(t.关键帧ID + 1, 1), 关键帧数量字段);
    // Counts every attempt, accepted or not; the local and global counters below grow only on
    // acceptance.
    if (t.恢复模式 != R3Planar恢复模式::none) {
        发布(恢复次数_, 恢复次数_ + 1, 恢复次数字段);
        if (t.恢复是否接受 && t.恢复模式 == R3Planar恢复模式::local) {
            发布(局部恢复成功次数_, 局部恢复成功次数_ + 1, 局部恢复成功次数字段);
        }
        if (t.恢复是否接受 && t.恢复模式 == R3Planar恢复模式::global) {
            发布(全局恢复成功次数_, 全局恢复成功次数_ + 1, 全局恢复成功次数字段);
        }
    }
    // A failed frame does not end the run. Its message stays as the last error until another
    // replaces it or the results are reset.
    if (t.失败原因) {
        const std::string text = "帧 " + 数字(r.帧.帧编号) + "：" + *t.失败原因;
        发布(最后错误_, std::optional<std::string>(text), 最后错误字段);
        记录事件("R3 " + 原值(r.状态) + "：" + text);
    }
}

}  // namespace velmora
