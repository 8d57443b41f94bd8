/*
 * Runs one tracking request at a time on a thread of its own and turns the traces of its run
 * streams into the caller's events and final result. 开始跟踪 claims the engine under the lock and
 * starts 执行, which reads the forward stream and then the backward one, emitting frames as they
 * come. State, run ID, controller and handler are shared between callers and the run thread under
 * 锁_; handlers are called without that lock, so they may call back in. 结束运行 and 取消 compete for the
 * ending, and the first to take the lock decides it.
 */
#include "tracking/production/run/PellmarkParity正式跟踪器.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <opencv2/imgproc.hpp>

#include "model/归一化跟踪四边形.h"
#include "platform/media/media_error.h"
#include "tracking/core/跟踪预览链路诊断.h"
#include "tracking/production/core/小目标PlanarROI规划.h"
#include "tracking/production/run/PellmarkParity运行流.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

namespace {

// In seconds: a frame this close to the initialization time is labelled as initialization even
// when its trace does not come from the drawn box.
constexpr double ε = 1e-6;
// Compared as text with a trace's 模型来源, so it has to stay identical to what the traces carry.
constexpr const char* 初始化来源 = "初始化目标框";

double 墙钟秒() {
    // Seconds since 1 January 2001 UTC.
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    // system_clock counts from 1970; the 11323 days from there to 2001 make 978307200 seconds.
    return std::chrono::duration<double>(now).count() - 978307200.0;
}

// The frame the box was drawn on is the one whose trace comes from the box
// itself, whatever its time is relative to the requested initialization time.
bool 是初始化帧(const PellmarkParity帧Trace& t) { return t.模型来源 == 初始化来源; }

// Serves both the live frames and the final conversion, so a trace gets the same state and quality
// in both; progress, direction and picture size are the caller's.
跟踪帧结果 转帧结果(const PellmarkParity帧Trace& T, const 跟踪请求& 请求, cv::Size2d size, 任务进度模型 进度,
                   跟踪方向来源 方向来源) {
    const bool init = 是初始化帧(T);
    // At least 1, so that an empty picture size cannot cause a division by zero below.
    const double W = std::max(size.width, 1.0), H = std::max(size.height, 1.0);
    // NaN and infinity become an absent value, so no measurement that failed is handed on as a
    // number.
    const auto finite = [](double v) { return std::isfinite(v) ? std::optional<double>(v) : std::nullopt; };
    // A confidence that is not finite falls back on the state: 1 for a valid frame, 0 for the
    // others. A finite one is clamped, so 1.3 becomes 1.
    const double c = std::isfinite(T.置信度) ? std::clamp(T.置信度, 0.0, 1.0)
                                             : (T.状态 == PellmarkParity结果状态::valid ? 1.0 : 0.0);
    跟踪帧结果参数 p;
    p.片段ID = 请求.片段ID;
    p.帧编号 = T.帧编号;
    p.当前时间 = T.源PTS;
    switch (T.状态) {
        case PellmarkParity结果状态::valid:
            if (T.疑似丢失) {
                // The box follows what is visible, but does not vouch for
                // the target.
                p.帧状态 = 跟踪帧状态::低置信度;
                p.质量等级 = 跟踪质量等级::poor;
                p.质量状态 = 跟踪质量状态::suspectedLost;
                break;
            }
            p.帧状态 = 跟踪帧状态::跟踪中;
            p.质量等级 = 跟踪质量等级::good;
            p.质量状态 = 跟踪质量状态::good;
            break;
        case PellmarkParity结果状态::lowConfidence:
            p.帧状态 = 跟踪帧状态::低置信度;
            p.质量等级 = 跟踪质量等级::warning;
            p.质量状态 = 跟踪质量状态::warning;
            break;
        case PellmarkParity结果状态::held:
            // The target was not found in this frame (a failed gate, or a box
            // that no longer holds its look): the last reliable box is shown,
            // and the target is suspected lost until it is found again or the
            // hold runs out.
            p.帧状态 = 跟踪帧状态::低置信度;
            p.质量等级 = 跟踪质量等级::poor;
            p.质量状态 = 跟踪质量状态::suspectedLost;
            break;
        case PellmarkParity结果状态::lost:
            p.帧状态 = 跟踪帧状态::目标丢失;
            p.是否丢失 = true;
            p.质量等级 = 跟踪质量等级::lost;
            p.质量状态 = 跟踪质量状态::confirmedLost;
            break;
    }
    // A lost frame carries neither quad nor box, even if its trace still holds one.
    if (T.状态 != PellmarkParity结果状态::lost) {
        // The accepted quad comes first; the displayed one stands in when nothing was accepted, as
        // for a frame that only holds an earlier box.
        const auto& quad = T.Accepted源四边形 ? T.Accepted源四边形 : T.Displayed源四边形;
        if (quad && quad->点数组.size() == 4) {
            std::vector<跟踪像素点> pts;
            for (const auto& q : quad->点数组) pts.push_back({q.x, q.y});
            p.目标四边形 = 归一化跟踪四边形::从像素点(pts, W, H);
            // The box is cut to the picture before it is normalized. In a picture 1920 wide, a box
            // from 1824 to 2000 keeps 96 pixels: x is 0.95 and w is 0.05. The quad above is passed
            // on uncut.
            const cv::Rect2d b = 矩形交集(标准化矩形(quad->外接矩形()), {0, 0, W, H});
            const double x = std::clamp(b.x / W, 0.0, 1.0), y = std::clamp(b.y / H, 0.0, 1.0);
            const double w = std::clamp(b.width / W, 0.0, 1.0), h = std::clamp(b.height / H, 0.0, 1.0);
            try {
                // The width and height are limited to what is left beside x and y, so rounding
                // cannot push the far edge past 1.
                p.目标位置 = 归一化跟踪框(x, y, std::min(w, 1 - x), std::min(h, 1 - y));
            } catch (const std::exception&) {
                // A box that its type refuses leaves the frame without a position instead of
                // ending the run.
                p.目标位置.reset();
            }
        }
    }
    // The drawn box is the reference itself, so it counts as fully certain whatever the trace
    // measured.
    p.跟踪置信度 = init ? 1.0 : c;
    p.处理进度 = std::move(进度);
    p.方向来源 = 方向来源;
    p.特征点数量 = std::max(T.检测特征数, T.跟踪输入数);
    p.有效特征点数量 = T.FB有效数;
    p.内点数量 = T.内点数;
    p.运动残差 = finite(T.中位重投影误差);
    p.跟踪质量 = p.跟踪置信度;
    p.模板分数 = finite(T.外观相关);
    p.实际后端 = 跟踪算法后端::openCV;
    p.原始尺度 = finite(T.增量尺度);
    p.估计尺度 = finite(T.特征对尺度中位数);
    p.应用尺度 = finite(T.累积尺度);
    p.尺度置信度 = init ? std::optional<double>(1.0) : finite(T.置信度);
    p.尺度内点数量 = T.特征对尺度支持点数;
    p.尺度残差 = finite(T.四边形与特征尺度差);
    if (std::isfinite(T.旋转弧度)) p.旋转置信度 = c;
    // Set for every source other than a real measurement, which includes the initialization frame.
    if (T.模型来源 != "本帧真实测量") p.回退原因 = T.模型来源;
    return 跟踪帧结果::创建(p);
}

// Returns null when the frame has no preview image; the frame event is then sent without one.
std::shared_ptr<const 跟踪预览帧> 预览(const 跟踪工作帧& frame, const 跟踪帧结果& r, const 跟踪请求& 请求,
                                      int64_t 序列) {
    auto image = frame.源预览图像();
    if (!image || image->empty()) return nullptr;
    auto bgra = std::make_shared<cv::Mat>();
    // Four channels are taken as BGRA and share the frame's pixels without a copy; the other cases
    // convert into a new picture.
    if (image->channels() == 4)
        *bgra = *image;
    else if (image->channels() == 3)
        cv::cvtColor(*image, *bgra, cv::COLOR_BGR2BGRA);
    else
        cv::cvtColor(*image, *bgra, cv::COLOR_GRAY2BGRA);
    // The pointer to the pixels shares ownership of the cv::Mat, so they live as long as the
    // preview does. Rows may be padded, hence the step in bytes instead of four times the width.
    跟踪预览图像 img{bgra->cols, bgra->rows, static_cast<int>(bgra->step[0]),
                     std::shared_ptr<const uint8_t>(bgra, bgra->data)};
    const double done = 墙钟秒();
    return std::make_shared<const 跟踪预览帧>(std::move(img), r.帧编号, r.当前时间, 请求.会话ID, 序列, r.方向来源,
                                              跟踪预览来源::sourceFull, done, 墙钟秒());
}

}  // namespace

// Starts from the defaults and fixes what production depends on. With stage44Gold the run stream
// keeps adaptive sampling off whatever the sampling mode says, and enabling Recovery makes it
// allow for two more frames in its memory budget.
PellmarkParity配置 PellmarkParity正式跟踪器::正式配置() {
    PellmarkParity配置 c = PellmarkParity配置::默认();
    c.自适应采样模式 = PellmarkParity采样模式::关闭;
    c.启用Accepted尺度门 = false;
    c.Accepted尺度门模式 = PellmarkParity尺度门模式::关闭;
    c.运行模型 = PellmarkParity运行模型::auto_;
    c.启用动态ROI = true;
    c.使用扩展跟踪上下文 = true;
    c.启用Recovery = true;
    c.性能实现模式 = PellmarkParity性能实现模式::stage44Gold;
    return c;
}

// Run threads use this object through a raw pointer, so all of them must have returned before its
// members go. The joins happen outside the lock because a run takes the same lock in its checks
// and could otherwise never finish. Clearing the ID keeps a late run from ending as the current
// one.
PellmarkParity正式跟踪器::~PellmarkParity正式跟踪器() {
    {
        std::lock_guard g(锁_);
        if (当前控制器_) 当前控制器_->取消();
        当前任务_.cancel();
        当前任务ID_.reset();
    }
    for (auto& t : 线程_)
        if (t.线程.joinable()) t.线程.join();
}

跟踪运行状态 PellmarkParity正式跟踪器::状态() const {
    std::lock_guard g(锁_);
    return 状态_;
}

// The engine is claimed under the lock and the handler called after its release. A handler that
// cancels on the first state event is fine: the thread still starts, then stops at its first
// check.
void PellmarkParity正式跟踪器::开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) {
    Uuid id = Uuid::generate();
    auto controller = std::make_shared<PellmarkParity运行控制器>();
    CancelToken task = CancelToken::create();
    {
        std::unique_lock g(锁_);
        // A second request is refused through its own handler; the run under way is not touched.
        if (状态_ == 跟踪运行状态::运行中 || 状态_ == 跟踪运行状态::已暂停) {
            g.unlock();
            if (处理器) 处理器(跟踪事件::失败(跟踪引擎错误::未知(std::string(跟踪引擎错误::已有任务正在运行文本))));
            return;
        }
        // All of this is set before the thread exists, since the run's first check compares its ID
        // and state with these fields.
        状态_ = 跟踪运行状态::运行中;
        当前任务ID_ = id;
        当前控制器_ = controller;
        当前任务_ = task;
        当前事件处理器_ = 处理器;
    }
    if (处理器) 处理器(跟踪事件::状态(跟踪运行状态::运行中));
    std::lock_guard g(锁_);
    // Threads of earlier runs end at their next check; keep them for joining.
    // Those that have returned are joined now, so a long session does not
    // pile up finished threads (each keeps its stack until joined).
    std::erase_if(线程_, [](运行线程& t) {
        // The flag is set as the thread's last act, so the join waits only for its exit and hardly
        // holds up the lock.
        if (!t.已返回->load()) return false;
        t.线程.join();
        return true;
    });
    // Counted before the thread starts, so a run that ends at once cannot take the count below
    // zero.
    运行中线程数_.fetch_add(1);
    auto returned = std::make_shared<std::atomic<bool>>(false);
    // The request and handler are captured by value because the caller's may be gone before the
    // run ends.
    线程_.push_back({std::thread([this, 请求, 处理器, id, controller, task, returned] {
                        执行(请求, 处理器, id, controller, task);
                        运行中线程数_.fetch_sub(1);
                        returned->store(true);
                    }),
                    returned});
}

// Changes state only from the expected one, so a second pause, or a resume after the run has
// ended, does nothing and reports nothing. The handler is copied under the lock and called after
// it.
void PellmarkParity正式跟踪器::切换暂停状态(跟踪运行状态 从, 跟踪运行状态 到, bool 暂停) {
    跟踪事件处理器 handler;
    {
        std::lock_guard g(锁_);
        if (状态_ != 从 || !当前控制器_ || !当前事件处理器_) return;
        状态_ = 到;
        if (暂停)
            当前控制器_->暂停();
        else
            当前控制器_->继续();
        handler = 当前事件处理器_;
    }
    handler(跟踪事件::状态(到));
}

void PellmarkParity正式跟踪器::暂停() { 切换暂停状态(跟踪运行状态::运行中, 跟踪运行状态::已暂停, true); }
void PellmarkParity正式跟踪器::继续() { 切换暂停状态(跟踪运行状态::已暂停, 跟踪运行状态::运行中, false); }

// The state changes first, so from here on 结束运行 refuses the run and it can no longer report
// completion or failure. The call does not wait for the thread, which is joined by a later start
// or by the destructor.
void PellmarkParity正式跟踪器::取消() {
    跟踪事件处理器 handler;
    CancelToken task;
    {
        std::lock_guard g(锁_);
        if (状态_ != 跟踪运行状态::运行中 && 状态_ != 跟踪运行状态::已暂停) return;
        状态_ = 跟踪运行状态::已取消;
        if (当前控制器_) 当前控制器_->取消();
        task = 当前任务_;
        handler = 当前事件处理器_;
    }
    // Cancelling the task runs its callbacks (the stream's producer, the
    // prefetcher): done outside the lock.
    task.cancel();
    if (handler) handler(跟踪事件::状态(跟踪运行状态::已取消));
}

// The ID is compared as well as the state, because an older, cancelled run may still be winding
// down while a newer one is active.
bool PellmarkParity正式跟踪器::是否当前运行(const Uuid& 运行ID) const {
    std::lock_guard g(锁_);
    return 当前任务ID_ == 运行ID && (状态_ == 跟踪运行状态::运行中 || 状态_ == 跟踪运行状态::已暂停) && 当前控制器_;
}

// Check and change happen under one lock, so a run ends only once. Dropping the controller and
// handler turns later pauses and resumes into no-ops.
bool PellmarkParity正式跟踪器::结束运行(const Uuid& 运行ID, 跟踪运行状态 最终状态) {
    std::lock_guard g(锁_);
    if (当前任务ID_ != 运行ID || (状态_ != 跟踪运行状态::运行中 && 状态_ != 跟踪运行状态::已暂停)) return false;
    状态_ = 最终状态;
    当前控制器_.reset();
    当前事件处理器_ = nullptr;
    return true;
}

// Forward traces arrive before backward ones, so they are put in time order here; equal times are
// ordered by frame number.
std::vector<跟踪帧结果> PellmarkParity正式跟踪器::轨迹转帧结果(std::vector<PellmarkParity帧Trace> 轨迹,
                                                         const 跟踪请求& 请求, int64_t N) {
    std::stable_sort(轨迹.begin(), 轨迹.end(), [](const auto& a, const auto& b) {
        return a.源PTS < b.源PTS || (a.源PTS == b.源PTS && a.帧编号 < b.帧编号);
    });
    const double 开始 = 请求.时间范围.开始时间, 结束 = 请求.时间范围.结束时间, 初始化 = 请求.初始化时间;
    std::vector<跟踪帧结果> out;
    out.reserve(轨迹.size());
    for (size_t i = 0; i < 轨迹.size(); ++i) {
        const auto& T = 轨迹[i];
        const bool backward = T.源PTS < 初始化;
        // Progress here follows the place in the sorted track, not the order of processing: in a
        // range from 10 to 20 s, a frame at 12.5 s gets 0.25.
        任务进度模型 p(static_cast<int64_t>(i), N, T.源PTS, 结束 - 开始,
                       std::clamp((T.源PTS - 开始) / std::max(结束 - 开始, 1e-6), 0.0, 1.0), 任务状态::tracking,
                       backward ? 跟踪处理阶段::backward : 跟踪处理阶段::forward);
        const 跟踪方向来源 source = 是初始化帧(T) || std::fabs(T.源PTS - 初始化) <= ε ? 跟踪方向来源::initialization
                                   : backward                                     ? 跟踪方向来源::backward
                                                                                  : 跟踪方向来源::forward;
        out.push_back(转帧结果(T, 请求, T.源帧尺寸, std::move(p), source));
    }
    return out;
}

// The body of a run's thread. Exceptions from the streams and checks end in the handlers at the
// bottom; a run that was cancelled or replaced returns without reporting an ending.
void PellmarkParity正式跟踪器::执行(const 跟踪请求& 请求, const 跟踪事件处理器& 处理器, Uuid 运行ID,
                                  std::shared_ptr<PellmarkParity运行控制器> 控制器, CancelToken 任务) {
    const auto wallStart = std::chrono::steady_clock::now();
    峰值工作缓存字节数_ = 0;
    // The cancel flag is read first, so a cancelled run does not go on to ask the controller. The
    // state is read last, as it may have changed during that call.
    const auto stillOn = [&] { return !任务.isCancelled() && 控制器->等待继续() && 是否当前运行(运行ID); };
    const auto emit = [&](const 跟踪事件& e) {
        if (处理器) 处理器(e);
    };
    const auto fail = [&](跟踪引擎错误 error) {
        // The state changes before the ending is reported, so that a handler
        // calling back into the engine finds the run over; a cancel that came
        // first wins and nothing is reported.
        if (任务.isCancelled() || !结束运行(运行ID, 跟踪运行状态::失败)) return;
        emit(跟踪事件::失败(std::move(error)));
        emit(跟踪事件::状态(跟踪运行状态::失败));
    };
    try {
        const PellmarkParity配置 config = 正式配置();
        const double 开始 = 请求.时间范围.开始时间, 结束 = 请求.时间范围.结束时间, 初始化 = 请求.初始化时间;
        const auto& box = 请求.初始跟踪框;
        // An unknown frame rate counts as 30, and a rate below 1 as 1, so the estimates below stay
        // usable.
        const double f = 请求.素材.帧率 ? std::max(*请求.素材.帧率, 1.0) : 30.0;
        // An estimate for progress only, counting both ends: 10 s at 30 frames per second gives
        // 301.
        const auto N = std::max<int64_t>(static_cast<int64_t>(std::ceil(std::max(结束 - 开始, 1e-6) * f)) + 1, 1);
        if (auto refused = 跟踪请求错误(请求)) throw 跟踪引擎异常(*refused);
        // A material whose length is not known yet is held to the movie's
        // own: a box drawn far past the last frame would otherwise send the
        // run looking for it.
        if (!请求.素材.时长) {
            // The measured length serves this check alone; the streams still get the material as
            // it was requested. If the track or its length cannot be read, the run goes on without
            // the check.
            if (const auto track = 视频帧读取器::读取视频轨道信息(请求.素材.文件URL); track && track->时长) {
                跟踪请求 measured = 请求;
                measured.素材.时长 = track->时长;
                measured.素材.起始时间 = track->起始时间;
                if (auto refused = 跟踪请求错误(measured)) throw 跟踪引擎异常(*refused);
            }
        }
        std::vector<std::pair<PellmarkParity方向, 视频时间范围>> segments;
        std::optional<视频时间范围> fwd, bwd;
        if (结束 > 初始化) fwd = 视频时间范围(初始化, 结束);
        if (开始 < 初始化) bwd = 视频时间范围(开始, 初始化);
        // Forward goes first: the progress of the backward pass counts the whole forward part as
        // already covered.
        if (fwd) segments.emplace_back(PellmarkParity方向::forward, *fwd);
        if (bwd) segments.emplace_back(PellmarkParity方向::backward, *bwd);
        // Reached when start, end and initialization time coincide, which leaves nothing to track
        // in either direction.
        if (segments.empty()) throw 跟踪引擎异常(跟踪引擎错误::时间范围无效());

        const double D = std::max(结束 - 开始, 1e-6);
        int64_t n = 0;
        bool initEmitted = false;
        std::vector<PellmarkParity帧Trace> traces;
        int64_t skipped = 0;   // frames the readers left out: the run is not complete
        跟踪失败阶段 skippedIn = 跟踪失败阶段::forwardPassFailed;
        for (const auto& [direction, range] : segments) {
            if (!stillOn()) return;
            const bool forward = direction == PellmarkParity方向::forward;
            const auto progressAt = [&](double t) {
                // With a range from 0 to 10 s and initialization at 4 s, a forward frame at 7 s
                // has covered 3 s (0.3), and a backward one at 1 s has covered 3 + 6 s (0.9).
                const double covered = forward ? t - 初始化 : std::max(初始化 - t, 0.0) + std::max(结束 - 初始化, 0.0);
                double fraction = covered / D;
                // Written as a negation so that NaN becomes 0 too, along with a frame slightly
                // before the initialization time.
                if (!(fraction >= 0)) fraction = 0;
                return 任务进度模型(n, N, t, D, std::min(fraction, 1.0), 任务状态::tracking,
                                    forward ? 跟踪处理阶段::forward : 跟踪处理阶段::backward);
            };
            const auto estimate = std::max<int64_t>(
                static_cast<int64_t>(std::ceil((range.结束时间 - range.开始时间) * f)) + 1, 1);
            // Construction already starts the producer thread. The stream lives for one pass of
            // the loop and its destructor joins that thread, so the two directions do not run side
            // by side.
            PellmarkParity运行流 stream({请求.素材, direction, config, estimate, 请求.会话ID, 请求.片段ID, std::nullopt,
                                         range.开始时间, range.结束时间,
                                         cv::Rect2d(box.x, box.y, box.width, box.height), ROI搜索边距倍数, 控制器});
            // A cancel of the run stops the stream's producer too.
            auto stopStream = 任务.onCancel([&stream] { stream.取消(); });
            // Ends when the producer closes the channel or the task is cancelled. 结果 events match
            // no branch and are passed over, since a packet carries its result along.
            while (auto event = stream.下一个(任务)) {
                if (!stillOn()) return;
                auto& content = event->内容;
                if (auto* prepare = std::get_if<PellmarkParity运行事件::准备>(&content)) {
                    emit(跟踪事件::进度(progressAt(prepare->运行信息.当前媒体时间)));
                } else if (auto* packet = std::get_if<PellmarkParity运行事件::显示包>(&content)) {
                    const auto& P = packet->包;
                    if (!P.结果) continue;
                    const auto& T = P.结果->trace;
                    const bool init = 是初始化帧(T);
                    // Both directions begin at the drawn box; its frame is shown once and the
                    // second pass's copy dropped.
                    if (init && initEmitted) continue;
                    auto p = progressAt(P.PTS);
                    const auto source = init || std::fabs(P.PTS - 初始化) <= ε
                                            ? 跟踪方向来源::initialization
                                            : (forward ? 跟踪方向来源::forward : 跟踪方向来源::backward);
                    跟踪帧结果 F = 转帧结果(T, 请求, P.规划.源视觉尺寸, p, source);
                    // Must come before F is moved into the event, as the preview copies number,
                    // time and direction from it. Sequence numbers start at 1 and run on through
                    // both directions.
                    auto preview = 预览(P.帧, F, 请求, n + 1);
                    跟踪帧事件 frameEvent(std::move(F), std::move(preview), 请求.会话ID, n + 1, 请求.素材.id, 请求.媒体代);
                    // Looks at the label, so a frame merely within ε of the initialization time
                    // also suppresses a later frame of the drawn box.
                    if (frameEvent.结果.方向来源 == 跟踪方向来源::initialization) initEmitted = true;
                    if (请求.预览链路诊断) {
                        请求.预览链路诊断->记录结果产生(frameEvent);
                        请求.预览链路诊断->记录事件产生(frameEvent);
                    }
                    emit(跟踪事件::帧结果(std::move(frameEvent)));
                    emit(跟踪事件::进度(p));
                    ++n;
                } else if (auto* done = std::get_if<PellmarkParity运行事件::完成>(&content)) {
                    // Traces come only with a segment's ending, so a failed segment contributes
                    // none to a final result.
                    traces.insert(traces.end(), done->诊断轨迹.begin(), done->诊断轨迹.end());
                    // The first direction that skipped frames is the one named in the error, while
                    // the count covers both.
                    if (skipped == 0 && done->运行信息.跳过帧数 > 0)
                        skippedIn = forward ? 跟踪失败阶段::forwardPassFailed : 跟踪失败阶段::backwardPassFailed;
                    skipped += done->运行信息.跳过帧数;
                    峰值工作缓存字节数_ = std::max(峰值工作缓存字节数_.load(), done->运行信息.峰值工作缓存字节数);
                    emit(跟踪事件::进度(progressAt(done->运行信息.当前媒体时间)));
                } else if (auto* failed = std::get_if<PellmarkParity运行事件::失败>(&content)) {
                    // Leaves the loop for the handlers below: frames already emitted stand, but no
                    // final result follows.
                    throw 跟踪引擎异常(跟踪引擎错误::管线失败(
                        forward ? 跟踪失败阶段::forwardPassFailed : 跟踪失败阶段::backwardPassFailed, failed->消息));
                }
            }
        }
        if (!stillOn()) return;
        // A run whose segments delivered no frame at all cannot be completed;
        // it fails instead of staying "running".
        if (traces.empty()) throw 跟踪引擎异常(跟踪引擎错误::初始化帧读取失败());
        auto results = 轨迹转帧结果(std::move(traces), 请求, N);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
        const bool complete = skipped == 0;
        跟踪结果 result(请求.片段ID, 请求.素材.id, std::move(results), 引擎标识, 引擎版本, complete, 初始化, 开始,
                        结束, seconds);
        const 跟踪运行状态 ending = complete ? 跟踪运行状态::已完成 : 跟踪运行状态::失败;
        // The run is ended before anything is reported. If a cancel came first, 结束运行 returns false
        // and the result is dropped.
        if (!stillOn() || !结束运行(运行ID, ending)) return;
        // An incomplete run still delivers what it tracked, then says why.
        emit(跟踪事件::完成(std::move(result)));
        if (!complete) emit(跟踪事件::失败(视频帧读取器::跳过帧错误(skippedIn, skipped)));
        emit(跟踪事件::状态(ending));
    } catch (const 跟踪引擎异常& e) {
        // An engine error is passed on unchanged; the other two are wrapped in a message with a
        // common prefix.
        fail(e.错误);
    } catch (const MediaError& e) {
        fail(跟踪引擎错误::未知(std::string("正式 Parity 跟踪失败：") + std::string(mediaErrorUserMessage(e.code()))));
    } catch (const std::exception& e) {
        fail(跟踪引擎错误::未知(std::string("正式 Parity 跟踪失败：") + e.what()));
    }
}

}  // namespace velmora
