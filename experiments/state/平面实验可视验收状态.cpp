/*
 * Runs a short reference-plane tracking trial on a worker thread and mirrors its state into
 * observable fields for the window. Starting validates the segment, picks a range of at most five
 * seconds and launches the worker, which probes the file, chooses a working size and runs the
 * session. Events travel through a bounded queue and are drained on the main thread, where the run
 * ID filters out those of a stopped run. Stopped runs are parked in a list and joined later, at
 * the next start if they have ended or else in the destructor.
 */
#include "experiments/state/平面实验可视验收状态.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>
#include <utility>

#include "model/视频时间范围.h"
#include "platform/core/bounded_queue.h"
#include "platform/core/json.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "tracking/highprecision/跟踪工作分辨率选择.h"
#include "tracking/log/跟踪启动诊断日志.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

// Shared by this object, the worker's event outlet and the posted main-thread calls, so the queue
// outlives whichever of them finishes first.
struct 平面实验可视验收状态::运行 {
    有界队列<平面实验运行事件> 队列{在途事件上限};
    CancelToken 取消 = CancelToken::create();
    std::atomic<bool> 已结束{false};
    std::thread 线程;
};

namespace {

std::string 数字(int64_t v) { return std::to_string(v); }
std::string 数字(double v) { return shortestDouble(v); }

}  // namespace

std::optional<int64_t> 平面实验可视验收状态::预计帧数(double 起点, double 结束, std::optional<double> 探测帧率,
                                                  std::optional<double> 素材帧率) {
    double rate = 30.0;
    // The argument order matters: std::max returns its first argument when that is NaN, so a bad
    // rate reaches the finiteness test below instead of turning into 1.
    if (探测帧率) rate = std::max(*探测帧率, 1.0);
    else if (素材帧率) rate = std::max(*素材帧率, 1.0);
    const double frames = std::ceil((结束 - 起点) * rate);
    // A rate that is no number, or so high that the count leaves the integers, has no frame count.
    if (!std::isfinite(frames) || frames > 1e15) return std::nullopt;
    return std::max<int64_t>(1, static_cast<int64_t>(frames));
}

平面实验可视验收状态::平面实验可视验收状态() = default;

平面实验可视验收状态::~平面实验可视验收状态() {
    // The current run must be stopped first, which moves it into the list that is joined next. The
    // joins wait for workers still finishing a frame.
    停止();
    for (auto& run : 结束中的运行_) {
        if (run->线程.joinable()) run->线程.join();
    }
}

std::optional<平面实验可视验收状态::运行范围> 平面实验可视验收状态::计算运行范围(const 素材模型& 素材,
                                                                            const 跟踪片段模型& 片段, double 选定时长) {
    if (!片段.初始化时间) return std::nullopt;
    const double I = *片段.初始化时间;
    const double D = 素材.时长.value_or(0.0);
    // An unknown duration counts as zero and so normally falls back to the segment's end. With
    // initialization at 4, duration 8 and segment end 10, the usable end is 8, and a five-second
    // choice yields 4 to 8 instead of 4 to 9.
    const double 素材上限 = I < D ? D : 片段.结束时间;
    const double 可用结束 = std::min(素材上限, 片段.结束时间);
    // Keeps the length between 1 and 5 seconds: 0.5 becomes 1 and 9 becomes 5. A NaN fails the
    // comparison and also becomes 5.
    const double 运行长度 = 选定时长 < 5.0 ? std::max(选定时长, 1.0) : 5.0;
    const double 结束 = std::min(I + 运行长度, 可用结束);
    const double 起点 = std::max(I, 片段.开始时间);
    try {
        视频时间范围(起点, 结束);
    } catch (...) {
        return std::nullopt;
    }
    if (!(起点 < 结束)) return std::nullopt;
    return 运行范围{起点, 结束};
}

void 平面实验可视验收状态::设置选定时长(double 秒) { 发布(选定时长_, 秒, 选定时长字段); }

void 平面实验可视验收状态::开始(const 素材模型& 素材, const 跟踪片段模型& 片段) {
    // Stopping parks the old run in the list, so collecting afterwards can already join it if its
    // worker has ended.
    停止();
    重置();
    收回结束的运行();
    std::error_code ec;
    if (!std::filesystem::exists(素材.文件URL, ec)) {
        报告未启动("素材文件不存在：" + 素材.文件名);
        return;
    }
    if (!片段.跟踪框 || !片段.初始化时间 || !片段.目标初始化有效()) {
        报告未启动("当前片段没有合法的目标框或初始化时间");
        return;
    }
    const auto range = 计算运行范围(素材, 片段, 选定时长_);
    if (!range) {
        报告未启动("当前片段从初始化时间开始没有可运行的短时范围");
        return;
    }
    const Uuid runId = Uuid::generate();
    发布(当前运行ID_, std::optional<Uuid>(runId), 当前运行ID字段);
    发布(当前媒体名称_, std::optional<std::string>(素材.文件名), 当前媒体名称字段);
    发布(当前片段ID_, std::optional<Uuid>(片段.id), 当前片段ID字段);
    发布(是否运行中_, true, 是否运行中字段);
    记录事件("开始 Planar 实验：素材=" + 素材.文件名 + "，范围=" + 数字(range->起点) + "\u2013" + 数字(range->结束) +
             "，初始化=" + 数字(*片段.初始化时间));

    auto run = std::make_shared<运行>();
    当前运行_ = run;
    const 归一化跟踪框 box = *片段.跟踪框;
    平面实验事件出口 出口;
    // Called on the worker thread. A queue that no longer takes events makes this answer false,
    // which tells the producer to stop reading.
    出口.送出 = [this, run, runId](平面实验运行事件 event) {
        if (!run->队列.送入(std::move(event))) return false;
        // Dropped when this state is gone: the notifier is its guard.
        runOnMainThread(&通知_, [this, run, runId] { 取走事件(run, runId); });
        return true;
    };
    // The worker's last report. It marks the thread as about to return, so a later join is brief.
    出口.结束 = [run] { run->已结束.store(true); };
    const 运行范围 r = *range;
    // The probe reads the file's header, so it runs with the rest of the run, off the main thread.
    run->线程 = std::thread([素材, r, box, 出口, token = run->取消] {
        const auto info = 视频帧读取器::读取视频轨道信息(素材.文件URL);
        std::optional<cv::Size2d> source;
        // A failed probe is not fatal: the working size is chosen without a source size, and the
        // frame rate falls back to the material's.
        if (info) source = cv::Size2d(info->视觉像素尺寸.first, info->视觉像素尺寸.second);
        const 跟踪工作分辨率选择 choice(source, 高精度跟踪配置::默认(), box.width, box.height);
        跟踪启动诊断日志::工作分辨率(choice.源视觉尺寸.width, choice.源视觉尺寸.height, choice.目标源像素尺寸.width,
                                   choice.目标源像素尺寸.height, choice.目标源最长边, choice.工作分辨率);
        const auto frames = 预计帧数(r.起点, r.结束, info ? info->源帧率 : std::nullopt, 素材.帧率);
        if (!frames) {
            if (!token.isCancelled()) 出口.送出(平面实验失败事件{"Planar 实验失败：素材帧率无效"});
            出口.结束();
            return;
        }
        参考平面连续跟踪实验会话::运行实验({素材, r.起点, r.结束, choice.工作分辨率, *frames,
                                         cv::Rect2d(box.x, box.y, box.width, box.height)},
                                        出口, token);
    });
}

// Empties the queue in one go, so one posted call may handle several events and a later one may
// find none. The run ID captured at launch goes with each event.
void 平面实验可视验收状态::取走事件(const std::shared_ptr<运行>& run, const Uuid& 运行ID) {
    while (auto event = run->队列.尝试取出()) 处理运行事件(*event, 运行ID);
}

void 平面实验可视验收状态::收回结束的运行() {
    std::erase_if(结束中的运行_, [](const std::shared_ptr<运行>& run) {
        // Runs still working stay in the list for a later pass, so collecting never waits on a
        // frame in progress.
        if (!run->已结束.load()) return false;
        if (run->线程.joinable()) run->线程.join();
        return true;
    });
}

void 平面实验可视验收状态::停止() {
    if (当前运行_) {
        // Both steps are needed: the token ends the reading, and stopping the queue covers a
        // worker that is waiting to hand over an event.
        当前运行_->取消.cancel();
        当前运行_->队列.停止();
        结束中的运行_.push_back(std::move(当前运行_));
        当前运行_.reset();
    }
    // Logged only for a live run, because 开始 and the destructor call this whether or not anything
    // is running.
    if (是否运行中_) 记录事件("Planar 实验已停止");
    发布(是否运行中_, false, 是否运行中字段);
    发布(当前运行ID_, std::optional<Uuid>(), 当前运行ID字段);
}

// Leaves the running flag and the run ID alone; 停止 clears those, which is why 开始 calls it first.
void 平面实验可视验收状态::重置() {
    发布(是否已完成_, false, 是否已完成字段);
    发布(当前帧_, std::optional<跟踪工作帧>(), 当前帧字段);
    发布(当前结果_, std::optional<参考平面连续跟踪结果>(), 当前结果字段);
    发布(当前诊断_, std::optional<参考平面连续跟踪诊断>(), 当前诊断字段);
    发布(当前四边形_, std::optional<平面四边形>(), 当前四边形字段);
    发布(参考四边形_, std::optional<平面四边形>(), 参考四边形字段);
    发布(当前进度_, 0.0, 当前进度字段);
    发布(当前序号_, int64_t{0}, 当前序号字段);
    发布(预计总帧数_, int64_t{0}, 预计总帧数字段);
    发布(失效帧数_, int64_t{0}, 失效帧数字段);
    发布(最后错误_, std::optional<std::string>(), 最后错误字段);
    发布(当前媒体名称_, std::optional<std::string>(), 当前媒体名称字段);
    发布(当前片段ID_, std::optional<Uuid>(), 当前片段ID字段);
    发布(工作尺寸_, cv::Size2d(0, 0), 工作尺寸字段);
    发布(事件日志_, std::vector<std::string>(), 事件日志字段);
}

void 平面实验可视验收状态::报告未启动(const std::string& 原因) {
    发布(是否运行中_, false, 是否运行中字段);
    发布(最后错误_, std::optional<std::string>(原因), 最后错误字段);
    记录事件("Planar 实验未启动：" + 原因);
}

void 平面实验可视验收状态::记录事件(const std::string& 文本) {
    事件日志_.push_back(文本);
    // Trims from the front, keeping the newest 日志上限 lines.
    if (事件日志_.size() > 日志上限) 事件日志_.erase(事件日志_.begin(), 事件日志_.end() - 日志上限);
    通知_.notify(事件日志字段);
    logDebug(logCategory("planar-visual-validation"), "%s", 文本.c_str());
}

void 平面实验可视验收状态::处理运行事件(const 平面实验运行事件& 事件, const Uuid& 运行ID) {
    // Stopping clears the ID and a new start replaces it, so leftover events of an older run
    // cannot overwrite the fields.
    if (!当前运行ID_ || *当前运行ID_ != 运行ID) return;
    if (const auto* e = std::get_if<平面实验准备事件>(&事件)) {
        const 平面四边形 reference = 平面四边形::从矩形(e->参考目标.x, e->参考目标.y, e->参考目标.width, e->参考目标.height);
        发布(当前帧_, std::optional<跟踪工作帧>(e->帧), 当前帧字段);
        // The reference frame has no tracking result, so result and diagnosis are emptied while
        // both quads show the target itself.
        发布(当前结果_, std::optional<参考平面连续跟踪结果>(), 当前结果字段);
        发布(当前诊断_, std::optional<参考平面连续跟踪诊断>(), 当前诊断字段);
        发布(参考四边形_, std::optional<平面四边形>(reference), 参考四边形字段);
        发布(当前四边形_, std::optional<平面四边形>(reference), 当前四边形字段);
        发布(工作尺寸_, e->工作尺寸, 工作尺寸字段);
        发布(预计总帧数_, e->预计总帧数, 预计总帧数字段);
        发布(当前进度_, 0.0, 当前进度字段);
        记录事件("参考帧已准备：帧=" + 数字(e->帧.帧编号) + "，时间=" + 数字(e->帧.当前时间) + "，工作尺寸=" +
                 数字(e->帧.宽度()) + "x" + 数字(e->帧.高度()));
    } else if (const auto* r = std::get_if<平面实验结果事件>(&事件)) {
        应用帧结果(*r);
    } else if (const auto* f = std::get_if<平面实验失败事件>(&事件)) {
        发布(是否运行中_, false, 是否运行中字段);
        发布(最后错误_, std::optional<std::string>(f->文本), 最后错误字段);
        记录事件("Planar 实验失败：" + f->文本);
    } else {
        // Completion is the only kind left in the variant here; a new event kind would need its
        // own branch above.
        发布(是否运行中_, false, 是否运行中字段);
        发布(是否已完成_, true, 是否已完成字段);
        发布(当前进度_, 1.0, 当前进度字段);
        记录事件("Planar 实验完成：处理帧=" + 数字(当前序号_) + "，无效帧=" + 数字(失效帧数_));
    }
}

void 平面实验可视验收状态::应用帧结果(const 平面实验结果事件& e) {
    发布(当前帧_, std::optional<跟踪工作帧>(e.帧), 当前帧字段);
    发布(当前结果_, std::optional<参考平面连续跟踪结果>(e.结果), 当前结果字段);
    发布(当前诊断_, std::optional<参考平面连续跟踪诊断>(e.结果.诊断), 当前诊断字段);
    发布(当前四边形_, e.结果.当前四边形, 当前四边形字段);
    发布(当前序号_, e.当前序号, 当前序号字段);
    发布(预计总帧数_, e.预计总帧数, 预计总帧数字段);
    const double progress = static_cast<double>(e.当前序号) / static_cast<double>(std::max<int64_t>(e.预计总帧数, 1));
    // Frame 45 of 60 gives 0.75. The estimate comes from a rate, so the clip may hold more frames;
    // frame 61 of 60 is shown as 1.
    发布(当前进度_, std::clamp(progress, 0.0, 1.0), 当前进度字段);
    发布(工作尺寸_, cv::Size2d(static_cast<double>(e.帧.宽度()), static_cast<double>(e.帧.高度())), 工作尺寸字段);
    // An invalid frame is counted and logged, but the run goes on and the running flag stays set.
    if (e.结果.诊断.状态 == 参考平面连续跟踪状态::failure) {
        发布(失效帧数_, 失效帧数_ + 1, 失效帧数字段);
        const std::string reason = e.结果.诊断.失败原因 ? std::string(enumRawValue(*e.结果.诊断.失败原因)) : "未知原因";
        发布(最后错误_, std::optional<std::string>("第" + 数字(e.帧.帧编号) + "帧无效：" + reason), 最后错误字段);
        记录事件("无效帧：帧=" + 数字(e.帧.帧编号) + "，时间=" + 数字(e.帧.当前时间) + "，原因=" + reason);
    }
}

}  // namespace velmora
