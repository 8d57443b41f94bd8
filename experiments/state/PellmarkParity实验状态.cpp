/*
 * Holds the state of one parity experiment and drives its run. 开始 clears the previous run, works
 * out the time window, publishes a new run ID and hands a job to the runner, which pulls events
 * from a stream. Those events return through 处理事件, which drops any whose run ID is not the current
 * one and folds the rest into the published fields. 停止 clears that ID, so late events from an
 * ended run have no effect. Changes are announced per field through 通知_, and the log and trace
 * lists are capped.
 */
#include "experiments/state/PellmarkParity实验状态.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include "experiments/state/实验启动检查.h"
#include "experiments/state/平面实验可视验收状态.h"
#include "model/视频时间范围.h"
#include "tracking/planar/平面几何.h"
#include "tracking/production/run/PellmarkParity反向预取器.h"
#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "tracking/production/run/PellmarkParity运行流.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

namespace {

std::string 文(std::string_view s) { return std::string(s); }
std::string 一位(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// The modes for which the sampling setting counts. 运行配置 turns sampling off for the others, and 开始
// leaves it out of the log line.
bool 可采样(PellmarkParity性能实现模式 m) {
    return m == PellmarkParity性能实现模式::stage44C || m == PellmarkParity性能实现模式::stage44C2;
}

// Four corners that do not make a convex quadrilateral (sides that cross, a
// corner folded in, corners on one line) are no picture of a planar target.
bool 非凸四边形(const PellmarkParity四边形& q) {
    // With other than four corners there is no shape to judge, so the result is not downgraded on
    // this account.
    if (q.点数组.size() != 4) return false;
    const auto& c = q.点数组;
    const 平面四边形 quad{{c[0].x, c[0].y}, {c[1].x, c[1].y}, {c[2].x, c[2].y}, {c[3].x, c[3].y}};
    return !quad.是否凸();
}

// A result the canvas would draw with such a quadrilateral is graded lost here, whatever the run
// said: it is drawn as a failed frame, never as a valid one.
PellmarkParity帧结果 判定显示四边形(PellmarkParity帧结果 r) {
    // A result already lost keeps its own error text instead of having it replaced below.
    if (r.状态 == PellmarkParity结果状态::lost) return r;
    const bool bad = 非凸四边形(r.显示四边形) || (r.Displayed源四边形 && 非凸四边形(*r.Displayed源四边形));
    if (!bad) return r;
    r.状态 = PellmarkParity结果状态::lost;
    // The trace carries its own copy of the status, so both are changed to keep the trace list in
    // agreement with the result.
    r.trace.状态 = PellmarkParity结果状态::lost;
    r.错误说明 = "显示四边形自相交或不凸，判为无效";
    return r;
}

}  // namespace

void PellmarkParity实验状态::修改设置(const std::function<void(设置&)>& 修改) {
    // Edits a copy and compares, so a change that alters nothing publishes nothing, and one that
    // sets several fields is published once.
    设置 next = 设置_;
    修改(next);
    if (next == 设置_) return;
    发布(设置_, next, 设置字段);
}

void PellmarkParity实验状态::应用历史复验预设(PellmarkParity历史复验预设 预设) {
    // Presets are ignored during a run.
    if (是否运行中_) return;
    using P = PellmarkParity历史复验预设;
    修改设置([预设](设置& s) {
        s.历史复验预设 = 预设;
        if (预设 == P::stage44GoldFull) {
            s.运行模型 = PellmarkParity运行模型::auto_;
            s.性能实现模式 = PellmarkParity性能实现模式::stage44Gold;
            s.采样模式 = PellmarkParity采样模式::关闭;
            s.Accepted尺度门模式 = PellmarkParity尺度门模式::关闭;
            s.启用动态ROI = true;
            s.启用Recovery = true;
        } else if (预设 == P::stage44DFull) {
            s.运行模型 = PellmarkParity运行模型::similarity;
            s.性能实现模式 = PellmarkParity性能实现模式::stage44C2;
            s.采样模式 = PellmarkParity采样模式::关闭;
            s.Accepted尺度门模式 = PellmarkParity尺度门模式::D趋势;
            s.启用动态ROI = true;
            s.启用Recovery = true;
        } else {
            // The remaining presets copy the formal tracker's configuration, so they follow it
            // when it changes. They differ in sampling: currentFormalFull forces it off, the
            // others keep the formal mode. Direction and run length are left as the user set them.
            const PellmarkParity配置 formal = PellmarkParity正式跟踪器::正式配置();
            s.运行模型 = formal.运行模型;
            s.性能实现模式 = formal.性能实现模式;
            s.采样模式 = 预设 == P::currentFormalFull ? PellmarkParity采样模式::关闭 : formal.自适应采样模式;
            s.Accepted尺度门模式 = formal.Accepted尺度门模式;
            s.启用动态ROI = formal.启用动态ROI;
            s.启用Recovery = formal.启用Recovery;
        }
    });
}

PellmarkParity配置 PellmarkParity实验状态::运行配置(const 设置& s) {
    PellmarkParity配置 c = PellmarkParity配置::默认();
    c.运行模型 = s.运行模型;
    c.Accepted尺度门模式 = s.Accepted尺度门模式;
    // The switch is derived from the mode, so the two cannot contradict each other.
    c.启用Accepted尺度门 = s.Accepted尺度门模式 != PellmarkParity尺度门模式::关闭;
    c.启用动态ROI = s.启用动态ROI;
    c.启用Recovery = s.启用Recovery;
    c.性能实现模式 = s.性能实现模式;
    // A sampling mode chosen earlier stays in the settings but has no effect under an
    // implementation that does not sample.
    c.自适应采样模式 = 可采样(s.性能实现模式) ? s.采样模式 : PellmarkParity采样模式::关闭;
    c.使用扩展跟踪上下文 = true;
    return c;
}

PellmarkParity实验状态::运行窗口 PellmarkParity实验状态::计算运行窗口(const 素材模型& 素材, const 跟踪片段模型& 片段,
                                                                     PellmarkParity运行长度 长度, PellmarkParity方向 方向) {
    运行窗口 out;
    if (!片段.初始化时间) return out;
    const double t0 = *片段.初始化时间;
    const double L = 秒数(长度);
    const double S = 片段.开始时间 >= 0 ? 片段.开始时间 : 0.0;
    const double D = 素材.时长.value_or(0.0);
    // The media length shortens the segment only when it lies after the start point. With t0 = 5
    // and a segment end of 20, a length of 12 gives 12; an unknown length counts as 0 and leaves
    // 20.
    const double E = (D < 片段.结束时间 && D > t0) ? D : 片段.结束时间;
    const bool backward = 方向 == PellmarkParity方向::backward;
    double A = backward ? t0 - S : E - t0;
    // The negated test also turns NaN into zero.
    if (!(A >= 0)) A = 0;
    const double T = std::min(A, L);
    // The tolerance keeps rounding noise from being reported as a shortfall. With t0 = 5, an end
    // of 12 and a length of 10, forward, 7.0 seconds are available, so the text mentions the
    // remaining media and the range is 5 to 12.
    out.说明 = T + 1e-6 < L ? "素材剩余 " + 一位(A) + " 秒，本次实际测试 " + 一位(T) + " 秒" : "本次实际测试 " + 一位(T) + " 秒";
    const double start = backward ? std::max(S, t0 - L) : t0;
    const double end = backward ? t0 : std::min(t0 + L, E);
    try {
        // Built just for its checks and then discarded. If it throws, the caller gets the
        // description without a range, which 开始 reports as nothing to run.
        视频时间范围(start, end);
    } catch (...) {
        return out;
    }
    if (start < end) out.范围 = std::pair{start, end};
    return out;
}

std::optional<int64_t> PellmarkParity实验状态::预计帧数(double 开始, double 结束, std::optional<double> 探测帧率,
                                                     std::optional<double> 素材帧率) {
    const auto frames = 平面实验可视验收状态::预计帧数(开始, 结束, 探测帧率, 素材帧率);
    if (!frames) return std::nullopt;
    // One more than the shared estimate, so 90 becomes 91 and the last frame number, counted from
    // zero, is 90. The progress calculations divide by this total minus one.
    return *frames + 1;
}

void PellmarkParity实验状态::开始(const 素材模型& 素材, const 跟踪片段模型& 片段) {
    // The old run is ended before its results are cleared.
    停止();
    重置结果();
    // Must follow 重置结果, which clears this time. It is taken before the checks so that the
    // user-visible duration counts from the request.
    用户开始时刻_ = 单调纳秒();
    if (const auto refusal = 目标片段启动拒绝原因(素材, 片段)) {
        标记未启动(*refusal);
        return;
    }
    // A copy, so the window, log line and configuration of this run come from the same settings.
    const 设置 s = 设置_;
    const 运行窗口 window = 计算运行窗口(素材, 片段, s.选定长度, s.方向);
    发布(测试窗口说明_, window.说明, 测试窗口说明字段);
    if (!window.范围) {
        标记未启动("当前方向没有可运行范围");
        return;
    }
    const Uuid runId = Uuid::generate();
    // Published before the runner starts, because 处理事件 rejects events while no matching ID is set.
    发布(当前运行ID_, std::optional<Uuid>(runId), 当前运行ID字段);
    发布(当前媒体名称_, std::optional<std::string>(素材.文件名), 当前媒体名称字段);
    发布(当前片段ID_, std::optional<Uuid>(片段.id), 当前片段ID字段);
    发布(是否运行中_, true, 是否运行中字段);
    std::string line = "开始对齐跟踪：" + 素材.文件名 + "，方向=" + 文(显示名称(s.方向)) + "，模型=" +
                       文(显示名称(s.运行模型)) + "，性能=" + 文(显示名称(s.性能实现模式));
    if (可采样(s.性能实现模式)) line += "，采样=" + 文(显示名称(s.采样模式));
    line += std::string("，") + (s.启用动态ROI ? "动态 ROI 跟随" : "固定 ROI 对照") + "，尺度证据门控=" +
            文(显示名称(s.Accepted尺度门模式));
    记录事件(line);

    PellmarkParity运行流::输入 in{.素材 = 素材};
    in.方向 = s.方向;
    in.配置 = 运行配置(s);
    in.运行ID = runId;
    in.目标ID = 片段.id;
    in.计时起点 = 用户开始时刻_;
    in.开始时间 = window.范围->first;
    in.结束时间 = window.范围->second;
    // Needs a box to be present: the refusal check above is the last point at which a segment can
    // be turned away for lacking one.
    const 归一化跟踪框 box = *片段.跟踪框;
    in.初始框 = cv::Rect2d(box.x, box.y, box.width, box.height);
    in.ROI搜索边距倍数 = PellmarkParity正式跟踪器::ROI搜索边距倍数;
    // The event callback keeps this run's ID by value, so an event is compared with the run that
    // produced it. The job owns a copy of the input and is mutable because it fills in the frame
    // count.
    运行器_.启动(
        &通知_, [this, runId](const PellmarkParity运行事件& e) { 处理事件(e, runId); },
        [in](const 实验事件出口<PellmarkParity运行事件>& 出口, const CancelToken& 取消) mutable {
            // The probe reads the file's header, so it runs with the rest of the run, off the main thread.
            const auto info = 视频帧读取器::读取视频轨道信息(in.素材.文件URL);
            const auto frames = 预计帧数(in.开始时间, in.结束时间, info ? info->源帧率 : std::nullopt, in.素材.帧率);
            if (!frames) {
                // A cancelled run ends quietly; otherwise the failure is sent before the outlet is
                // closed.
                if (!取消.isCancelled()) 出口.送出({PellmarkParity运行事件::失败{"对齐跟踪运行失败：素材帧率无效"}});
                出口.结束();
                return;
            }
            in.预计总帧数 = *frames;
            {
                // The inner block destroys the stream before the outlet is closed.
                PellmarkParity运行流 stream(in);
                while (auto event = stream.下一个(取消)) {
                    // A false return means the event was not taken, so no more are pulled.
                    if (!出口.送出(std::move(*event))) break;
                }
            }
            出口.结束();
        });
}

void PellmarkParity实验状态::停止() {
    运行器_.停止();
    发布(是否运行中_, false, 是否运行中字段);
    // From here on, events of the stopped run fail the ID check in 处理事件. The log, traces, summary,
    // plans and last error stay readable until 重置结果.
    发布(当前运行ID_, std::optional<Uuid>(), 当前运行ID字段);
    发布(当前帧_, std::optional<跟踪工作帧>(), 当前帧字段);
    发布(当前结果_, std::optional<PellmarkParity帧结果>(), 当前结果字段);
    发布(当前显示包_, std::optional<PellmarkParity显示包>(), 当前显示包字段);
    发布(显示PTS诊断_, std::optional<PellmarkParity显示PTS诊断>(), 显示PTS诊断字段);
    发布(用户可见总耗时_, std::optional<double>(), 用户可见总耗时字段);
    发布(最近完整Source预览_, std::optional<cv::Mat>(), 最近完整Source预览字段);
    最近完整Source显示包_.reset();
    // Just the current cache size and chunk frame count drop to zero; the other figures, the peak
    // among them, are kept.
    PellmarkParity运行进度 info = 运行信息_;
    info.当前工作缓存字节数 = 0;
    info.当前分块帧数 = 0;
    发布(运行信息_, info, 运行信息字段);
}

// Clears what a run leaves behind, but not the settings or the running flag, which 停止 has already
// lowered when 开始 calls this.
void PellmarkParity实验状态::重置结果() {
    发布(是否已完成_, false, 是否已完成字段);
    发布(当前帧_, std::optional<跟踪工作帧>(), 当前帧字段);
    发布(当前结果_, std::optional<PellmarkParity帧结果>(), 当前结果字段);
    发布(当前显示包_, std::optional<PellmarkParity显示包>(), 当前显示包字段);
    发布(当前规划_, std::optional<小目标PlanarROI规划>(), 当前规划字段);
    发布(初始规划_, std::optional<小目标PlanarROI规划>(), 初始规划字段);
    发布(当前进度_, 0.0, 当前进度字段);
    发布(当前序号_, int64_t{0}, 当前序号字段);
    发布(预计总帧数_, int64_t{0}, 预计总帧数字段);
    发布(当前媒体名称_, std::optional<std::string>(), 当前媒体名称字段);
    发布(当前片段ID_, std::optional<Uuid>(), 当前片段ID字段);
    发布(当前运行ID_, std::optional<Uuid>(), 当前运行ID字段);
    发布(最后错误_, std::optional<std::string>(), 最后错误字段);
    发布(运行摘要_, std::optional<PellmarkParity运行摘要>(), 运行摘要字段);
    发布(测试窗口说明_, std::string(), 测试窗口说明字段);
    发布(显示PTS诊断_, std::optional<PellmarkParity显示PTS诊断>(), 显示PTS诊断字段);
    发布(用户可见总耗时_, std::optional<double>(), 用户可见总耗时字段);
    发布(最近完整Source预览_, std::optional<cv::Mat>(), 最近完整Source预览字段);
    最近完整Source显示包_.reset();
    用户开始时刻_.reset();
    发布(运行信息_, PellmarkParity运行进度::空(), 运行信息字段);
    发布(事件日志_, std::vector<std::string>(), 事件日志字段);
    发布(诊断轨迹_, std::vector<PellmarkParity帧Trace>(), 诊断轨迹字段);
}

void PellmarkParity实验状态::标记未启动(const std::string& 原因) {
    发布(是否运行中_, false, 是否运行中字段);
    发布(最后错误_, std::optional<std::string>(原因), 最后错误字段);
    记录事件("未启动：" + 原因);
}

void PellmarkParity实验状态::记录事件(const std::string& 行) {
    事件日志_.push_back(行);
    // Drops the oldest lines and keeps the newest 日志上限. The list is edited in place, so the
    // notification is sent by hand.
    if (事件日志_.size() > 日志上限) 事件日志_.erase(事件日志_.begin(), 事件日志_.end() - 日志上限);
    通知_.notify(事件日志字段);
}

void PellmarkParity实验状态::追加轨迹(const PellmarkParity帧Trace& t) {
    诊断轨迹_.push_back(t);
    if (诊断轨迹_.size() > 轨迹上限) 诊断轨迹_.erase(诊断轨迹_.begin(), 诊断轨迹_.end() - 轨迹上限);
    通知_.notify(诊断轨迹字段);
}

void PellmarkParity实验状态::处理事件(const PellmarkParity运行事件& 事件, const Uuid& 运行ID) {
    // Drops events from a run that was stopped or replaced.
    if (!当前运行ID_ || *当前运行ID_ != 运行ID) return;
    using E = PellmarkParity运行事件;
    if (const auto* e = std::get_if<E::准备>(&事件.内容)) {
        发布(当前帧_, std::optional<跟踪工作帧>(e->帧), 当前帧字段);
        发布(当前规划_, std::optional<小目标PlanarROI规划>(e->规划), 当前规划字段);
        // Set unconditionally here, while 折叠显示包 sets it just when still empty, so later plans do
        // not overwrite the first one.
        发布(初始规划_, std::optional<小目标PlanarROI规划>(e->规划), 初始规划字段);
        发布(预计总帧数_, e->预计总帧数, 预计总帧数字段);
        发布(运行信息_, e->运行信息, 运行信息字段);
        const bool small = e->规划.目标度量.路径 == 小目标Planar路径::smallPrecision;
        记录事件(std::string("输入已准备：") + (small ? "小目标高精度" : "普通平面") + "，工作图 " +
                 std::to_string(e->帧.宽度()) + "×" + std::to_string(e->帧.高度()) + "，有界工作区 96 MB");
    } else if (const auto* r = std::get_if<E::结果>(&事件.内容)) {
        // Regraded first, so that the status, trace and error text published below agree.
        const PellmarkParity帧结果 result = 判定显示四边形(r->帧结果);
        发布(当前帧_, std::optional<跟踪工作帧>(result.帧), 当前帧字段);
        发布(当前结果_, std::optional<PellmarkParity帧结果>(result), 当前结果字段);
        发布(当前序号_, r->当前序号, 当前序号字段);
        发布(预计总帧数_, r->预计总帧数, 预计总帧数字段);
        发布(运行信息_, r->运行信息, 运行信息字段);
        // Frame 45 of 91 gives 45 / 90 = 0.5. The lower bound of 1 avoids dividing by zero for a
        // total of one or none.
        const double p = static_cast<double>(r->当前序号) / static_cast<double>(std::max<int64_t>(r->预计总帧数 - 1, 1));
        发布(当前进度_, std::isnan(p) ? 0.0 : std::clamp(p, 0.0, 1.0), 当前进度字段);
        追加轨迹(result.trace);
        // A later good frame does not clear this message; it stays until another error replaces it
        // or the results are reset.
        if (result.错误说明) {
            发布(最后错误_, std::optional<std::string>("帧 " + std::to_string(result.帧编号) + "：" + *result.错误说明),
                 最后错误字段);
        }
    } else if (const auto* d = std::get_if<E::显示包>(&事件.内容)) {
        折叠显示包(d->包, 运行ID);
    } else if (const auto* c = std::get_if<E::完成>(&事件.内容)) {
        折叠完成(*c);
    } else if (const auto* f = std::get_if<E::失败>(&事件.内容)) {
        // The completed flag stays false, so 运行状态文本 reports the run as stopped.
        发布(是否运行中_, false, 是否运行中字段);
        发布(最后错误_, std::optional<std::string>(f->消息), 最后错误字段);
        记录事件("失败：" + f->消息);
    }
}

void PellmarkParity实验状态::折叠显示包(const PellmarkParity显示包& 包, const Uuid& 运行ID) {
    if (包.运行ID != 运行ID) return;
    PellmarkParity显示包 P = 包;
    // The packet holds its own copy of the result, so the grading done for the result event has to
    // be repeated here.
    if (P.结果) P.结果 = 判定显示四边形(*P.结果);
    // A packet without a source image leaves the last full preview, and the packet it came from,
    // in place.
    if (const auto source = P.帧.源预览图像(); source && !source->empty()) {
        最近完整Source显示包_ = P;
        发布(最近完整Source预览_, std::optional<cv::Mat>(*source), 最近完整Source预览字段);
    }
    发布(当前显示包_, std::optional<PellmarkParity显示包>(P), 当前显示包字段);
    发布(当前帧_, std::optional<跟踪工作帧>(P.帧), 当前帧字段);
    发布(当前规划_, std::optional<小目标PlanarROI规划>(P.规划), 当前规划字段);
    if (!初始规划_) 发布(初始规划_, std::optional<小目标PlanarROI规划>(P.规划), 初始规划字段);
    发布(运行信息_, P.运行信息, 运行信息字段);
    发布(当前序号_, P.运行信息.当前序号, 当前序号字段);
    发布(预计总帧数_, P.运行信息.预计总帧数, 预计总帧数字段);
    const int64_t total = P.运行信息.预计总帧数;
    double progress = 0;
    // Below two frames there is no span to measure, so progress stays at 0. With 91 frames, frame
    // 90 gives 1.0.
    if (total >= 2) {
        progress = std::clamp(static_cast<double>(P.帧编号) / static_cast<double>(total - 1), 0.0, 1.0);
    }
    发布(当前进度_, progress, 当前进度字段);
    if (P.结果) {
        const PellmarkParity帧结果& R = *P.结果;
        发布(当前结果_, std::optional<PellmarkParity帧结果>(R), 当前结果字段);
        // The result event may already have added this frame's trace, so it is appended just when
        // the newest trace belongs to another frame.
        if (诊断轨迹_.empty() || 诊断轨迹_.back().帧编号 != R.帧编号) 追加轨迹(R.trace);
        if (R.错误说明) {
            发布(最后错误_, std::optional<std::string>("帧 " + std::to_string(R.帧编号) + "：" + *R.错误说明),
                 最后错误字段);
        }
    }
    PellmarkParity显示PTS诊断 pts;
    pts.视频预览PTS = P.帧.当前时间;
    if (P.结果) {
        // The overlay is drawn from the result, so both share its time; without a result both stay
        // empty.
        pts.跟踪结果PTS = P.结果->当前时间;
        pts.OverlayPTS = P.结果->当前时间;
    }
    pts.显示包PTS = P.PTS;
    发布(显示PTS诊断_, std::optional<PellmarkParity显示PTS诊断>(pts), 显示PTS诊断字段);
}

void PellmarkParity实验状态::折叠完成(const PellmarkParity运行事件::完成& e) {
    const PellmarkParity运行摘要& M = e.摘要;
    发布(是否运行中_, false, 是否运行中字段);
    发布(是否已完成_, true, 是否已完成字段);
    发布(当前进度_, 1.0, 当前进度字段);
    发布(运行摘要_, std::optional<PellmarkParity运行摘要>(M), 运行摘要字段);
    // The run's own trace list has no bound; the bench keeps its newest traces within the same cap
    // as during the run.
    std::vector<PellmarkParity帧Trace> traces = e.诊断轨迹;
    if (traces.size() > 轨迹上限) traces.erase(traces.begin(), traces.end() - 轨迹上限);
    发布(诊断轨迹_, std::move(traces), 诊断轨迹字段);
    发布(运行信息_, e.运行信息, 运行信息字段);
    // With interpolated frames in this mode, the check that the last frame was displayed does not
    // apply.
    const bool skip = 设置_.性能实现模式 == PellmarkParity性能实现模式::stage44C2 && M.插值补帧数 > 0;
    if (!skip) {
        // Frame numbers start at zero, so 91 frames should end on 90. A mismatch is logged and set
        // as the last error, but the run still counts as complete; -1 in the text means no packet
        // was shown.
        const int64_t expected = std::max<int64_t>(M.总帧数 - 1, 0);
        if (!当前显示包_ || 当前显示包_->帧编号 != expected) {
            const int64_t shown = 当前显示包_ ? 当前显示包_->帧编号 : -1;
            const std::string text =
                "最终显示包未到达末帧：显示 " + std::to_string(shown) + "，应为 " + std::to_string(expected);
            发布(最后错误_, std::optional<std::string>(text), 最后错误字段);
            记录事件(text);
        }
    }
    if (用户开始时刻_) {
        // Nanoseconds to seconds: 2,500,000,000 becomes 2.5.
        const double seconds = static_cast<double>(static_cast<int64_t>(单调纳秒() - *用户开始时刻_)) / 1e9;
        发布(用户可见总耗时_, std::optional<double>(seconds), 用户可见总耗时字段);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.1f", std::max(用户可见总耗时_.value_or(0.0), 0.0));
    记录事件("完成：总帧 " + std::to_string(M.总帧数) + "，有效 " + std::to_string(M.有效帧数) + "，保持 " +
             std::to_string(M.保持帧数) + "，丢失 " + std::to_string(M.丢失帧数) + "，峰值工作缓存 " +
             PellmarkParity长时预算::MB文本(M.峰值工作缓存字节数) + "，用户可见耗时 " + buf + " 秒");
}

}  // namespace velmora
