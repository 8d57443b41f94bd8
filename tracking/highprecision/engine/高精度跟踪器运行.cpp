/*
 * Carries one run on its worker thread from checking the request to the final events. The order is
 * fixed, because each step leaves in the context what later ones need: first the working
 * resolution and chunk policy, then the frame nearest the initialization time, then the forward
 * state built on it. After that frame is delivered the two passes run one after the other and
 * their results are merged. Set-up problems are thrown and end in 初始化失败, while the passes return
 * their errors for 合并并结束 to report with an incomplete result.
 */
#include <algorithm>
#include <cmath>

#include "platform/media/media_error.h"
#include "tracking/basic/Vision基础跟踪器.h"
#include "tracking/core/跟踪预览链路诊断.h"
#include "tracking/framecache/跟踪帧块.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/highprecision/engine/高精度跟踪器运行上下文.h"
#include "tracking/highprecision/跟踪工作分辨率选择.h"
#include "tracking/log/跟踪启动诊断日志.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

using namespace 高精度运行;

namespace {

namespace 日志 = 跟踪启动诊断日志;
namespace 进度规则 = 跟踪管线进度规则;

// Why an incomplete run stopped: the first pass error, else the frames the
// readers skipped, else the half that did not reach its boundary.
跟踪引擎错误 未完成错误(const 高精度跟踪器::方向执行结果& forward, const 高精度跟踪器::方向执行结果& backward) {
    if (forward.错误) return *forward.错误;
    if (backward.错误) return *backward.错误;
    // Both halves arrived, so skipped frames are what made the run incomplete. The stage is the
    // forward one if that pass skipped any, but the count covers both: 2 forward and 3 backward
    // give forwardPassFailed with 5.
    if (forward.到达边界 && backward.到达边界)
        return 视频帧读取器::跳过帧错误(
            forward.跳过帧数 > 0 ? 跟踪失败阶段::forwardPassFailed : 跟踪失败阶段::backwardPassFailed,
            forward.跳过帧数 + backward.跳过帧数);
    if (forward.到达边界) return 跟踪引擎错误::管线失败(跟踪失败阶段::backwardPassFailed, "跟踪在前半段失去目标");
    return 跟踪引擎错误::管线失败(跟踪失败阶段::forwardPassFailed, "跟踪在后半段失去目标");
}

}  // namespace

namespace 高精度运行 {

// The exception's own text goes to the log only. The caller gets the user message of a MediaError,
// or an empty reason for other exceptions.
std::string 原因文本(const std::exception& x) {
    日志::跟踪失败错误(x.what());
    if (const auto* media = dynamic_cast<const MediaError*>(&x)) return std::string(mediaErrorUserMessage(media->code()));
    return {};
}

// Rethrows the exception to sort it by type, so `e` must not be null. With 保留引擎错误 an engine error
// passes through unchanged; without it, its reason is kept but filed under 阶段.
跟踪引擎错误 作为引擎错误(std::exception_ptr e, 跟踪失败阶段 阶段, bool 保留引擎错误) {
    try {
        std::rethrow_exception(e);
    } catch (const 跟踪引擎异常& x) {
        if (保留引擎错误) return x.错误;
        return 跟踪引擎错误::管线失败(阶段, x.错误.诊断原因());
    } catch (const std::exception& x) {
        return 跟踪引擎错误::管线失败(阶段, 原因文本(x));
    } catch (...) {
        return 跟踪引擎错误::管线失败(阶段, "未知错误");
    }
}

}  // namespace 高精度运行

// --- The run -------------------------------------------------------------------------

void 高精度跟踪器::运行(const std::shared_ptr<运行上下文>& rp) {
    运行上下文& r = *rp;
    // The run may have been cancelled between 开始跟踪 and the start of this worker.
    if (!是否当前运行(r)) {
        记录真实性快照();
        return;
    }
    try {
        准备运行(r);
        const auto chunk = 读取初始化分块(r);
        if (!chunk) {
            记录真实性快照();
            return;
        }
        建立正向状态(r, *chunk);
        记录初始化(r, *chunk);
        // The run's results start with the initialization frame.
        std::vector<跟踪帧结果> results{交付初始化帧(r)};

        // The first backward chunk is decoded while the forward pass runs.
        r.预取器 = std::make_unique<跟踪分块预取器>();
        // With the initialization frame at the range start this schedules nothing, and 反向跟踪 then
        // reads no chunk either.
        预取反向分块(r, r.初始化帧->当前时间);

        auto forward = 正向跟踪(r);
        日志::方向完成(跟踪方向来源::forward, int64_t(forward.帧结果.size()), forward.耗时, forward.到达边界);
        // Only a cancellation skips the backward pass. A forward pass that lost the target still
        // lets the other half be tracked, and both halves go into the result.
        if (已取消(r)) {
            r.预取器.reset();
            记录真实性快照();
            return;
        }
        日志::管线阶段(跟踪处理阶段::backward);
        auto backward = 反向跟踪(r);
        日志::方向完成(跟踪方向来源::backward, int64_t(backward.帧结果.size()), backward.耗时, backward.到达边界);
        r.预取器.reset();
        if (已取消(r)) {
            记录真实性快照();
            return;
        }
        合并并结束(r, std::move(results), forward, backward);
        记录真实性快照();
    } catch (const 跟踪引擎异常& e) {
        日志::跟踪失败(e.错误);
        // Destroying the prefetcher ends its read first, so it does not run on beside the backup.
        r.预取器.reset();
        初始化失败(r, e.错误);
        记录真实性快照();
    } catch (const std::exception& e) {
        r.预取器.reset();
        初始化失败(r, 跟踪引擎错误::管线失败(跟踪失败阶段::invalidResult, 原因文本(e)));
        记录真实性快照();
    }
}

void 高精度跟踪器::记录真实性快照() {
    const auto all = 统计_.全部快照();
    日志::OpenCV方向真实性(all);
    int64_t frames = 0;
    for (const auto& s : all) frames += s.OpenCV处理帧数 + s.Builtin回退帧数;
    日志::OpenCV真实性总计(frames, all);
}

// --- Set-up ----------------------------------------------------------------------------

void 高精度跟踪器::准备运行(运行上下文& r) {
    const 跟踪请求& q = r.请求;
    const auto& range = q.时间范围;
    // The comparisons are negated so that a NaN is refused as well: it makes each comparison
    // false, and the negation true.
    if (!(range.开始时间 <= q.初始化时间 && q.初始化时间 <= range.结束时间) || !(q.初始跟踪框.width > 0) ||
        !(q.初始跟踪框.height > 0))
        throw 跟踪引擎异常(跟踪引擎错误::时间范围无效());

    const auto track = 视频帧读取器::读取视频轨道信息(q.素材.文件URL);
    std::optional<cv::Size2d> size;
    // The track's own size comes first. The stored width and height count only without a readable
    // track, and only when both are present and at least 1; otherwise the size stays empty.
    if (track) size = cv::Size2d(track->视觉像素尺寸.first, track->视觉像素尺寸.second);
    else if (q.素材.宽度 && q.素材.高度 && *q.素材.宽度 >= 1 && *q.素材.高度 >= 1)
        size = cv::Size2d(double(*q.素材.宽度), double(*q.素材.高度));
    const 跟踪工作分辨率选择 choice(size, 配置_, q.初始跟踪框.width, q.初始跟踪框.height);
    r.工作分辨率 = choice.工作分辨率;
    日志::工作分辨率(choice.源视觉尺寸.width, choice.源视觉尺寸.height, choice.目标源像素尺寸.width,
                     choice.目标源像素尺寸.height, choice.目标源最长边, choice.工作分辨率);
    // Decided before reading, so that an absurd frame rate is refused as a set-up error.
    r.分块策略.emplace(track && track->源帧率 ? track->源帧率 : q.素材.帧率, r.工作分辨率, std::nullopt);

    日志::管线阶段(跟踪处理阶段::preparing);
    发送(r, 跟踪事件::进度(任务进度模型(0, std::nullopt, q.初始化时间, r.区间长度(), 0, 任务状态::tracking,
                                        跟踪处理阶段::preparing)));
    日志::管线阶段(跟踪处理阶段::initializing);
}

// The frames nearest the initialization time; a pause holds the read at its
// next frame.
std::optional<跟踪帧块> 高精度跟踪器::读取初始化分块(运行上下文& r) {
    const 跟踪请求& q = r.请求;
    const auto& range = q.时间范围;
    const double length = r.区间长度();
    auto current = [this, &r](const 视频读取帧&) { return 等待继续(r); };
    auto progress = [this, &r, length](int64_t, double t, double f) {
        if (!是否当前运行(r)) return;
        // Reading fills the progress from 0.005 up to 0.02, so a half-read chunk (f = 0.5) reports
        // 0.0125.
        发送(r, 跟踪事件::进度(任务进度模型(0, std::nullopt, t, length, std::min(0.005 + 0.015 * f, 0.02),
                                            任务状态::tracking, 跟踪处理阶段::initializing)));
    };
    // The first try reads 0.18 seconds to either side, within the range: 9.82 to 10.18 for an
    // initialization time of 10. That time is also the focus, so the 36 frame bound keeps the
    // nearest frames.
    auto chunk = 跟踪帧缓存::读取分块(q.素材, r.工作分辨率, 36, 3, progress, current,
                                      std::max(range.开始时间, q.初始化时间 - 0.18),
                                      std::min(range.结束时间, q.初始化时间 + 0.18), q.初始化时间);
    // Widely spaced frames can leave the narrow window empty, so a second try takes 0.5 seconds to
    // either side. It gets no progress callback, which keeps the reported progress from starting
    // over.
    if (chunk.帧数组.empty() && 是否当前运行(r)) {
        chunk = 跟踪帧缓存::读取分块(q.素材, r.工作分辨率, 90, 3, nullptr, current,
                                     std::max(range.开始时间, q.初始化时间 - 0.5),
                                     std::min(range.结束时间, q.初始化时间 + 0.5), q.初始化时间);
    }
    // Asked before the test for emptiness, because a read stopped by a cancellation can come back
    // empty and would be reported as a failed one.
    if (!是否当前运行(r)) return std::nullopt;
    if (chunk.帧数组.empty()) throw 跟踪引擎异常(跟踪引擎错误::初始化帧读取失败());
    r.初始化缓存帧数 = chunk.峰值缓存帧数;
    r.初始化缓存字节数 = chunk.估算内存字节数;
    return chunk;
}

void 高精度跟踪器::建立正向状态(运行上下文& r, const 跟踪帧块& chunk) {
    const 跟踪请求& q = r.请求;
    size_t best = 0;
    // Only a strictly nearer frame replaces the best, so of two equally near ones the first in the
    // chunk is taken.
    for (size_t i = 1; i < chunk.帧数组.size(); ++i)
        if (std::abs(chunk.帧数组[i].当前时间 - q.初始化时间) < std::abs(chunk.帧数组[best].当前时间 - q.初始化时间))
            best = i;
    r.初始化帧 = chunk.帧数组[best];
    const 跟踪工作帧& F = *r.初始化帧;
    // The box is given in fractions of the picture, so its sides are scaled before they are
    // compared: a width of 0.1 on a frame 640 pixels wide is 64 pixels.
    const auto& box = q.初始跟踪框;
    // A box or picture too small to follow is refused by the sides the
    // backup refuses as well.
    if (F.宽度() < Vision基础跟踪器::最小画面边 || F.高度() < Vision基础跟踪器::最小画面边 ||
        !(box.width * double(F.宽度()) >= double(Vision基础跟踪器::最小目标边)) ||
        !(box.height * double(F.高度()) >= double(Vision基础跟踪器::最小目标边)))
        throw 跟踪引擎异常(跟踪引擎错误::目标框无效());
    r.正向状态 = 高精度跟踪核心::流式方向状态::创建(F, 跟踪方向来源::forward, 配置_, &统计_, box.x, box.y,
                                                     box.width, box.height);
    if (!r.正向状态)
        throw 跟踪引擎异常(跟踪引擎错误::管线失败(跟踪失败阶段::trackerInitializationFailed,
                                                 "无法从初始化帧建立跟踪状态"));
    // Without feature points the run is given up here, before a result has been sent, so that
    // 初始化失败 can still pass the whole request to the backup.
    if (r.正向状态->当前特征点.empty())
        throw 跟踪引擎异常(跟踪引擎错误::管线失败(跟踪失败阶段::trackerInitializationFailed,
                                                 "目标区域未检测到有效特征点"));
}

void 高精度跟踪器::记录初始化(运行上下文& r, const 跟踪帧块& chunk) {
    const 跟踪工作帧& F = *r.初始化帧;
    const auto& S = *r.正向状态;
    日志::实际后端(跟踪方向来源::forward, F.帧编号, S.实际后端,
                   S.实际后端 == 跟踪算法后端::openCV ? std::nullopt
                                                       : std::optional<std::string>("特征点检测使用Builtin回退"));
    日志::初始化成功(S.特征点数量());
    跟踪启动阶段耗时 startup;
    startup.媒体准备 = chunk.媒体准备耗时;
    startup.初始化帧读取 = chunk.总解码耗时;
    startup.工作图像 = chunk.总工作图像耗时;
    startup.特征点 = S.初始化特征耗时;
    startup.原始模板 = S.初始化模板耗时;
    startup.跟踪器初始化 = S.初始化总耗时;
    startup.首个结果 = 秒自(r.开始);
    日志::启动耗时(startup);
    const cv::Rect2d region = S.搜索区域();
    日志::ROI(跟踪方向来源::forward, double(F.宽度()), double(F.高度()), region.x, region.y, region.width,
              region.height);
}

跟踪帧结果 高精度跟踪器::交付初始化帧(运行上下文& r) {
    const 跟踪请求& q = r.请求;
    const 跟踪工作帧& F = *r.初始化帧;
    const auto& S = *r.正向状态;
    跟踪帧结果参数 p;
    p.帧编号 = F.帧编号;
    p.当前时间 = F.当前时间;
    p.目标位置 = q.初始跟踪框;
    p.跟踪置信度 = 1.0;
    p.帧状态 = 跟踪帧状态::跟踪中;
    p.方向来源 = 跟踪方向来源::initialization;
    // Nothing has been matched yet, so the three counts are the same. Position and confidence are
    // likewise taken as given: the box is the request's own.
    p.特征点数量 = p.有效特征点数量 = p.内点数量 = S.特征点数量();
    p.跟踪质量 = 1.0;
    p.质量等级 = 跟踪质量等级::good;
    p.实际后端 = S.实际后端;
    p.回退原因 = S.最近回退原因;
    p.处理进度 = 任务进度模型(0, std::nullopt, F.当前时间, r.区间长度(), 进度规则::初始化完成进度,
                              任务状态::tracking, 跟踪处理阶段::initializing);
    const 跟踪帧结果 init = 跟踪帧结果::创建(p);
    {
        // 已产出帧_ belongs to the engine and not to this run, so it is set only while the id still
        // matches; a stale run would otherwise mark its successor.
        std::lock_guard lock(运行_.锁);
        if (运行_.当前任务ID == r.id) 已产出帧_ = true;
    }
    性能聚合器_.记录首结果耗时(秒自(r.开始));
    std::shared_ptr<const 跟踪预览帧> preview;
    if (auto image = 预览图像(F)) {
        preview = std::make_shared<const 跟踪预览帧>(*image, F.帧编号, F.当前时间, q.会话ID, r.下一序列(),
                                                     跟踪方向来源::initialization, 跟踪预览来源::workingROI,
                                                     std::nullopt, std::nullopt);
    }
    发送帧事件(r, init, preview);
    日志::首个结果(F.帧编号, F.当前时间, preview != nullptr);
    日志::管线阶段(跟踪处理阶段::forward);
    return init;
}

// --- The end ----------------------------------------------------------------------------

// An incomplete run still delivers what it tracked, then says why it stopped;
// the run ends before either is sent, so that a handler calling back into the
// engine finds it over.
void 高精度跟踪器::合并并结束(运行上下文& r, std::vector<跟踪帧结果> results, const 方向执行结果& forward,
                              const 方向执行结果& backward) {
    const 跟踪请求& q = r.请求;
    // The order is initialization, forward, then backward from newest to oldest; nothing is sorted
    // by time here.
    results.insert(results.end(), forward.帧结果.begin(), forward.帧结果.end());
    results.insert(results.end(), backward.帧结果.begin(), backward.帧结果.end());

    日志::管线阶段(跟踪处理阶段::merging);
    // The list has at least the initialization frame, which 运行 put in. The last entry is the
    // oldest backward frame, or the newest forward one when the backward pass gave none.
    const double last = results.back().当前时间;
    发送(r, 跟踪事件::进度(任务进度模型(int64_t(results.size()), std::nullopt, last, r.区间长度(),
                                        进度规则::合并进度, 任务状态::tracking, 跟踪处理阶段::merging)));
    // The highest figure of the three phases is reported, not their sum.
    const int64_t maxFrames = std::max({r.初始化缓存帧数, forward.最大缓存帧数, backward.最大缓存帧数});
    const int64_t maxBytes = std::max({r.初始化缓存字节数, forward.峰值缓存字节数, backward.峰值缓存字节数});
    // A single skipped frame makes the run incomplete, even when both halves reached their
    // boundary.
    const bool complete = forward.到达边界 && backward.到达边界 && forward.跳过帧数 + backward.跳过帧数 == 0;
    跟踪结果 result(q.片段ID, q.素材.id, std::move(results), 引擎标识, 引擎版本, complete, q.初始化时间,
                    q.时间范围.开始时间, q.时间范围.结束时间, 秒自(r.开始));
    日志::性能聚合(性能聚合器_.快照());
    std::optional<跟踪引擎错误> error;
    if (complete) {
        // The initialization frame was not tracked, so it is left out of the logged count.
        日志::管线完成(int64_t(result.帧结果数组().size()) - 1, 秒自(r.开始), maxFrames, maxBytes);
    } else {
        error = 未完成错误(forward, backward);
        日志::管线失败(error->失败阶段(), error->诊断原因());
    }
    const bool stillCurrent = 运行_.设置运行状态(complete ? 跟踪运行状态::已完成 : 跟踪运行状态::失败, r.id);
    运行_.结束运行(r.id);
    // A run that was cancelled or replaced in the meantime sends nothing more, not even its
    // result.
    if (stillCurrent) {
        // The result is moved into the event, so whatever reads it, such as the frame count logged
        // above, has to come before.
        发送(r, 跟踪事件::完成(std::move(result)));
        if (error) 发送(r, 跟踪事件::失败(*error));
        发送(r, 跟踪事件::状态(complete ? 跟踪运行状态::已完成 : 跟踪运行状态::失败));
    }
}

}  // namespace velmora
