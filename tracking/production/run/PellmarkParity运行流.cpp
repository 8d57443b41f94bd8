#include "tracking/production/run/PellmarkParity运行流.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <mutex>

#include "model/视频时间范围.h"
#include "model/跟踪引擎错误.h"
#include "platform/core/bounded_queue.h"
#include "platform/core/parallel_for.h"
#include "platform/media/media_error.h"
#include "platform/media/opencv_loops.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/parity/PellmarkParityOpenCV.h"
#include "tracking/production/core/PellmarkParityPTS检查器.h"
#include "tracking/production/core/PellmarkParity动态ROI会话.h"
#include "tracking/production/core/PellmarkParity插值补帧.h"
#include "tracking/production/core/PellmarkParity自适应采样器.h"
#include "tracking/production/core/PellmarkParity诊断累加器.h"
#include "tracking/production/run/PellmarkParity反向预取器.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

namespace {

constexpr double ε = PellmarkParity长时预算::PTS容差;
constexpr int64_t M = PellmarkParity长时预算::工作内存上限字节;

[[noreturn]] void 失败(const char* text) { throw 跟踪引擎异常(跟踪引擎错误::未知(text)); }

using 源样本 = PellmarkParity源样本;

跟踪工作帧 改编号(const 跟踪工作帧& f, int64_t n) {
    跟踪工作帧 out = f;
    out.帧编号 = n;
    return out;
}

}  // namespace

// Everything one run keeps; touched by the producer thread alone.
struct PellmarkParity运行流::生产者 {
    explicit 生产者(输入 i) : in(std::move(i)), sampler(in.配置) {}
    输入 in;
    std::shared_ptr<Channel<PellmarkParity运行事件>> out;
    CancelToken task;

    std::unique_ptr<视频帧读取器> reader;
    std::optional<double> fps;
    视频方向 orientation = 视频方向::零度;
    cv::Size2d encoded;
    小目标PlanarROI规划 plan;
    int64_t B = 1, R = 2;
    uint64_t runStart = 0, origin = 0;

    std::unique_ptr<PellmarkParity动态ROI会话> session;
    PellmarkParityPTS检查器 checker;
    int64_t skippedFrames = 0;   // the readers' skipped frames, a part of checker.遗漏数
    int64_t processed = 0, frameCount = 0, chunkIndex = 0, chunkTotal = 0, peak = 0;
    std::optional<double> lastProcessedPTS;
    std::optional<PellmarkParity显示包> latest;
    std::optional<double> lastDeliveredPTS;
    bool firstPacketSent = false, firstSampleSeen = false, firstTrackerRecorded = false;
    double coreSeconds = 0, firstSample = 0, firstChunk = 0, firstTracker = 0, firstPacket = 0;
    double starvationTotal = 0, starvationMax = 0;
    PellmarkParity诊断累加器 accumulator;
    std::vector<PellmarkParity分块时间线> timeline;
    // With sampling on, frames the sampler skips wait until the next
    // measurement and are then filled in between it and the endpoint.
    PellmarkParity自适应采样器 sampler;
    bool samplingOn = false, lightDeferral = false;
    int64_t previewStride = 1;
    std::vector<PellmarkParity待插值帧> pending;
    std::optional<PellmarkParity测量端点> endpoint;
    // The earlier chunk being read ahead on the backward road, so that a
    // region move can have it read again for the new region while the
    // current chunk is still being tracked.
    struct 预读任务 {
        PellmarkParity反向预取器* 预取器 = nullptr;
        double 开始 = 0, 结束 = 0;
        std::optional<double> 上界PTS;
        int64_t 字节预算 = 0;
    };
    std::optional<预读任务> readAhead;
    // The backward chunk being tracked: its frames before 分块起点 were left
    // to the next, earlier chunk; its working bytes now; and the budget it
    // is held to when the region's working image grows under it.
    size_t 分块起点 = 0;
    int64_t 分块字节 = 0;
    std::optional<int64_t> 分块预算;
    // What the chunks after the first are sized from: the chunk budget, the
    // fewest frames a chunk holds and the frame rate.
    int64_t 分块C = 0, 分块最少帧数 = 1;
    double 分块帧率 = 30;
    // How closely the frames of the newest chunk lay, in frames a second,
    // when well above the stream's rate (a slow-motion stretch, a variable
    // rate): windows of the stream's rate would hold more frames than fit.
    std::optional<double> 观测帧率;

    // The decision for one frame, with the sampler state recorded for it.
    struct 采样 {
        PellmarkParity采样决策 决策;
        PellmarkParity自适应采样状态 状态 = PellmarkParity自适应采样状态::fullRate;
    };

    bool forward() const { return in.方向 == PellmarkParity方向::forward; }
    double secondsSince(uint64_t t) const {
        const uint64_t now = 单调纳秒();
        return now > t ? static_cast<double>(now - t) / 1e9 : 0;
    }

    // False when the run is cancelled; blocks while it is paused.
    bool 可以继续() const {
        if (task.isCancelled()) return false;
        if (in.控制器 && !in.控制器->等待继续()) return false;
        return !task.isCancelled();
    }

    void 发送(PellmarkParity运行事件 e) { out->send(std::move(e)); }

    PellmarkParity运行进度 进度(double pts, int64_t bytes, int64_t chunkFrames) const {
        PellmarkParity运行进度 p;
        p.当前序号 = std::max<int64_t>(processed - 1, 0);
        p.预计总帧数 = std::max<int64_t>(in.预计总帧数, 1);
        p.当前媒体时间 = pts;
        p.已处理媒体时长 = std::max(forward() ? pts - in.开始时间 : in.结束时间 - pts, 0.0);
        p.已运行秒数 = secondsSince(runStart);
        p.当前工作缓存字节数 = bytes;
        p.峰值工作缓存字节数 = peak;
        p.当前分块帧数 = chunkFrames;
        p.当前分块序号 = chunkIndex;
        p.总分块数 = chunkTotal;
        p.总处理帧数 = processed;
        p.PTS重复数 = checker.重复数;
        p.PTS遗漏数 = checker.遗漏数;
        p.PTS乱序数 = checker.乱序数;
        p.跳过帧数 = skippedFrames;
        return p;
    }

    void 发送显示包(const 跟踪工作帧& frame, std::optional<PellmarkParity帧结果> result, const PellmarkParity运行进度& p,
                    bool throttle, const 小目标PlanarROI规划* shown = nullptr) {
        const 小目标PlanarROI规划& 规划 = shown ? *shown : plan;
        PellmarkParity显示包 packet(in.运行ID, in.素材.id, in.目标ID, frame, std::move(result), 规划.工作目标矩形, 规划,
                                   p);
        const double pts = packet.PTS;
        latest = packet;
        if (throttle && 启用界面节流(in.配置.性能实现模式) && firstPacketSent && lastDeliveredPTS &&
            std::fabs(pts - *lastDeliveredPTS) < 0.05)
            return;
        发送({PellmarkParity运行事件::显示包{std::move(packet)}});
        lastDeliveredPTS = pts;
        if (!firstPacketSent) {
            firstPacketSent = true;
            firstPacket = secondsSince(origin);
        }
    }

    // The run's first frame: creates the session and reports the drawn box.
    void 初始化(const 跟踪工作帧& frame, const 源样本* sample, int64_t bytes, int64_t chunkFrames) {
        if (plan.工作目标矩形.width < 8 || plan.工作目标矩形.height < 8)
            throw 跟踪引擎异常(跟踪引擎错误::目标框无效());
        session = std::make_unique<PellmarkParity动态ROI会话>(
            frame, sample ? sample->序号 : 0, sample ? &sample->像素 : nullptr, sample ? sample->PTS : frame.当前时间,
            sample ? sample->解码耗时 : 0, plan, in.配置, std::string(显示名称(in.方向)), orientation, encoded);
        if (samplingOn || in.配置.性能实现模式 == PellmarkParity性能实现模式::stage44C2) accumulator.记录核心调用(true);
        processed = 1;
        frameCount = 1;
        // Every run reports the frame the box was drawn on, forward-only runs
        // included, so that frame always has a result.
        PellmarkParity帧结果 result = session->初始帧结果(frame);
        accumulator.记录真实测量(result.trace);
        if (samplingOn) {
            sampler.记录源帧(fps, frame.当前时间);
            const auto state = accumulator.记录采样状态(PellmarkParity自适应采样状态::fullRate);
            const PellmarkParity采样决策 start{true, state, PellmarkParity自适应全帧原因::启动};
            accumulator.记录采样决策(start);
            result.trace.自适应采样状态 = state;
            result.trace.自适应采样启用 = true;
            result.trace.自适应全帧原因 = start.主要原因;
            const auto& quad = result.Accepted源四边形;
            sampler.记录初始化测量(quad ? std::optional<点>(quad->中心()) : std::nullopt, frame.当前时间);
            if (quad) endpoint = PellmarkParity测量端点{result, *quad, plan};
        }
        auto p = 进度(frame.当前时间, bytes, chunkFrames);
        p.当前序号 = 0;
        p.当前分块帧数 = 1;
        发送({PellmarkParity运行事件::准备{frame, plan.工作目标矩形, plan, std::max<int64_t>(in.预计总帧数, 1), p}});
        发送显示包(frame, std::move(result), p, false);
    }

    采样 采样决策(double pts) {
        sampler.记录源帧(fps, pts);
        const auto state = accumulator.记录采样状态(sampler.状态);
        const auto decision = sampler.决策(pts);
        accumulator.记录采样决策(decision);
        return {decision, state};
    }

    void 延后(std::optional<跟踪工作帧> frame, int64_t number, double pts, int64_t bytes, int64_t chunkFrames,
              const 采样& s) {
        sampler.记录未测量帧();
        pending.push_back({std::move(frame), number, pts, plan, bytes, chunkFrames, s.状态, s.决策.主要原因});
    }

    // The waiting frames' results, against `measured` (nothing: the run
    // ended), recorded and shown in time order before anything newer.
    void 合成待插值(const PellmarkParity帧结果* measured) {
        if (endpoint) {
            for (const auto& P : pending) {
                accumulator.记录合成调用();
                auto r = PellmarkParity插值补帧::补帧(P, *endpoint, measured);
                if (!r) continue;
                accumulator.记录帧结果(*r);
                ++processed;
                // Under light deferral only a backward frame that kept its
                // source preview has anything to show.
                if (lightDeferral && (forward() || !P.帧 || !P.帧->源预览JPEG数据())) continue;
                const 跟踪工作帧 shown = r->帧;
                发送显示包(shown, std::move(*r), 进度(P.PTS, P.当前缓存, P.当前分块帧数), true, &P.规划);
            }
        }
        pending.clear();
    }

    PellmarkParity帧结果 测量(const 跟踪工作帧& frame, const 源样本* sample, const 采样* s = nullptr) {
        if (!session) 失败("Parity Tracker 尚未初始化");
        const uint64_t t0 = 单调纳秒();
        accumulator.记录核心调用(false);
        PellmarkParity帧结果 r = sample ? session->跟踪(frame, sample->序号, sample->PTS, &sample->像素, sample->解码耗时)
                                        : session->跟踪(frame, 0, 0, nullptr, 0);
        if (!firstTrackerRecorded) {
            firstTrackerRecorded = true;
            firstTracker = secondsSince(origin);
        }
        if (!sample && r.状态 != PellmarkParity结果状态::valid && session->应尝试完整Source恢复(frame.帧编号)) {
            if (auto full = 读取完整源帧(frame.当前时间))
                session->尝试完整Source恢复(full->序号, full->像素, frame, r, full->PTS, full->解码耗时);
        }
        plan = session->当前规划();
        const double seconds = static_cast<double>(单调纳秒() - t0) / 1e9;
        coreSeconds += seconds;
        r.trace.处理耗时 = seconds;
        if (s) {
            r.trace.模型来源 = "本帧真实测量";
            r.trace.自适应采样状态 = s->状态;
            r.trace.自适应采样启用 = true;
            r.trace.自适应全帧原因 = s->决策.主要原因;
        }
        return r;
    }

    // With a sampling decision, the frames waiting before this one are
    // filled in first, and a good measurement becomes the next endpoint.
    void 完成测量(PellmarkParity帧结果 r, const 跟踪工作帧& frame, int64_t bytes, int64_t chunkFrames,
                  bool sampled = false) {
        if (sampled) 合成待插值(&r);
        accumulator.记录帧结果(r);
        ++processed;
        if (sampled) {
            if (auto quad = PellmarkParity插值补帧::端点四边形(r)) endpoint = PellmarkParity测量端点{r, *quad, plan};
            sampler.记录测量结果(r);
        }
        发送显示包(frame, std::move(r), 进度(frame.当前时间, bytes, chunkFrames), true);
    }

    // One initialized frame: measured, or deferred when the sampler skips it.
    void 处理已初始化帧(const 跟踪工作帧& frame, const 源样本* sample, int64_t bytes, int64_t chunkFrames,
                        std::optional<采样> decided = std::nullopt) {
        if (!samplingOn) {
            auto r = 测量(frame, sample);
            完成测量(std::move(r), frame, bytes, chunkFrames);
            return;
        }
        const 采样 s = decided ? *decided : 采样决策(frame.当前时间);
        if (!s.决策.是否真实测量) {
            // Light deferral keeps only what a backward frame can show: its source preview.
            std::optional<跟踪工作帧> kept = frame;
            if (lightDeferral)
                kept = 跟踪工作帧(frame.帧编号, frame.当前时间, 1, 1, {}, std::nullopt, frame.源预览JPEG数据(),
                                  frame.解码耗时(), frame.工作图像耗时());
            延后(std::move(kept), frame.帧编号, frame.当前时间, bytes, chunkFrames, s);
            return;
        }
        auto r = 测量(frame, sample, &s);
        完成测量(std::move(r), frame, bytes, chunkFrames, true);
    }

    // The bytes of one working frame under `规划` without its previews: the
    // region's working image, or the whole reduced frame on the normal path.
    int64_t 工作帧像素数(const 小目标PlanarROI规划& 规划) const {
        const auto Pw = std::max<int64_t>(
            1, static_cast<int64_t>(std::ceil(规划.工作尺寸.width * 规划.工作尺寸.height)));
        if (规划.目标度量.是否小目标精密路径()) return Pw;
        const double W = 规划.源视觉尺寸.width, H = 规划.源视觉尺寸.height;
        const double s =
            std::min(static_cast<double>(std::max<int64_t>(in.配置.最大工作边长, 320)) / std::max(W, H), 1.0);
        return std::max(Pw, std::max<int64_t>(1, static_cast<int64_t>(std::ceil((W * s) * (H * s)))));
    }

    // The decoded source frame nearest to pts, for a search of the whole picture.
    std::optional<源样本> 读取完整源帧(double pts) {
        if (!in.配置.启用Recovery) return std::nullopt;
        const double w = fps ? std::max(2 / std::max(*fps, 1.0), 0.05) : 1.0 / 15;
        const double start = std::max(pts - w, 0.0);
        const double end = std::max(start + 1.0 / 600, pts + w);
        视频时间范围 range(start, end);
        视频帧读取器 r(in.素材, range.开始时间, range.结束时间);
        std::optional<源样本> kept;
        r.逐帧读取([&](const 视频读取帧& f) {
            if (task.isCancelled()) return false;
            if (!kept || std::fabs(f.当前时间 - pts) < std::fabs(kept->PTS - pts))
                kept = 源样本{f.帧编号, f.像素缓冲区.clone(), f.当前时间, f.解码耗时};
            return f.当前时间 <= pts + w;
        });
        return kept;
    }

    跟踪工作帧 构建(int64_t index, const cv::Mat& bgra, double pts, double decode, bool preview,
                    const 小目标PlanarROI规划& 规划) const {
        if (规划.目标度量.是否小目标精密路径())
            return 小目标Planar帧构建器::构建工作帧(index, bgra, orientation, 规划, preview, 跟踪帧缓存::预览最长边, pts,
                                                   decode, encoded.width, encoded.height);
        return 跟踪工作帧::从像素缓冲区(index, bgra, orientation, std::max<int64_t>(in.配置.最大工作边长, 320),
                                        跟踪帧缓存::预览最长边, preview, pts, decode);
    }

    // ---- Forward -----------------------------------------------------------
    // A reading thread decodes the frames and builds their working images,
    // or hands a whole picture to the run's own builders, while this thread
    // tracks the ones before; a few frames at most wait between the two.
    // Shrinking a large picture is the slow part of reading it, so the frames
    // waiting in the queue are built side by side; a frame no builder has
    // started yet is built by this thread when it comes to it. The builders
    // are few and the run's own: every thread that makes pictures keeps freed
    // memory for its next ones, so building on any of the shared pool's
    // threads held far more memory than the frames need.
    struct 预建帧 {
        std::optional<跟踪工作帧> 帧;
        // Set once the region has moved on: a build not started by then is skipped.
        std::atomic<bool> 过时{false};
    };
    struct 已读帧 {
        // Not built ahead under light deferral; filled in by 构建任务.
        std::shared_ptr<预建帧> 预建;
        WorkerPool::Loop 构建任务;
        源样本 样本;
        小目标PlanarROI规划 规划;  // the plan the frame was built for
        bool 预览 = false;
        uint64_t 读取纳秒 = 0;
        bool 结束 = false;        // the closing item, after the last frame
        std::exception_ptr 错误;  // on the closing item of a failed read
    };
    static constexpr std::ptrdiff_t 预读帧数 = 2;

    void 正向() {
        chunkIndex = chunkTotal = 1;
        // Each frame read ahead holds its decoded picture: fewer of them on pictures larger than 4K.
        const auto ahead = static_cast<std::ptrdiff_t>(画面并行数(encoded.width * encoded.height * 4, 预读帧数));
        WorkerPool builders(static_cast<int>(ahead));
        // Builds still queued when the run stops are skipped rather than made.
        std::atomic<bool> stopping{false};
        有界队列<已读帧> queue(ahead);
        std::mutex planLock;
        小目标PlanarROI规划 readPlan = plan;
        std::thread readerThread([&] {
            std::exception_ptr error;
            try {
                reader->逐帧读取([&](const 视频读取帧& f) {
                    const uint64_t tSample = 单调纳秒();
                    // Every frame but the first may go without a preview image.
                    bool preview = true;
                    if (启用预览节流(in.配置.性能实现模式) && f.帧编号 > 0) {
                        const double d = fps ? 1.5 / std::max(*fps, 1.0) : 0.05;
                        preview = f.帧编号 % previewStride == 0 || f.当前时间 >= in.结束时间 - d;
                    }
                    小目标PlanarROI规划 used;
                    {
                        std::lock_guard g(planLock);
                        used = readPlan;
                    }
                    // Under light deferral the frame is built only once the
                    // sampler has decided to measure it.
                    auto frame = std::make_shared<预建帧>();
                    WorkerPool::Loop job;
                    源样本 sample{f.帧编号, f.像素缓冲区, f.当前时间, f.解码耗时};
                    // A region of a small target is quick to sample and is
                    // built here, as handing it over would cost about as much.
                    if (!lightDeferral && used.目标度量.是否小目标精密路径()) {
                        frame->帧 = 构建(sample.序号, sample.像素, sample.PTS, sample.解码耗时, preview, used);
                    } else if (!lightDeferral) {
                        job = builders.start(1, [this, frame, sample, preview, used, &stopping](int64_t) {
                            if (stopping.load() || task.isCancelled() || frame->过时.load()) return;
                            frame->帧 = 构建(sample.序号, sample.像素, sample.PTS, sample.解码耗时, preview, used);
                        });
                    }
                    return queue.送入(已读帧{std::move(frame), std::move(job), std::move(sample), std::move(used),
                                             preview, tSample, false, nullptr});
                });
            } catch (...) {
                error = std::current_exception();
            }
            // The closing item: the end of the range, a cancel, or the error.
            queue.送入(已读帧{nullptr, {}, {}, {}, false, 0, true, error});
        });
        struct 结束读取 {
            std::atomic<bool>& stopping;
            有界队列<已读帧>& queue;
            视频帧读取器& reader;
            std::thread& thread;
            ~结束读取() {
                stopping.store(true);
                reader.取消读取();
                queue.停止();
                while (queue.取出()) {
                }
                thread.join();
            }
        } stop{stopping, queue, *reader, readerThread};

        while (auto item = queue.取出()) {
            if (item->错误) std::rethrow_exception(item->错误);
            if (item->结束) return;
            if (!可以继续()) return;
            const auto verdict = checker.检查(item->样本.PTS, in.方向, fps);
            if (verdict.种类值 == PellmarkParityPTS判定::种类::重复) continue;
            if (verdict.种类值 == PellmarkParityPTS判定::种类::乱序) 失败("检测到 PTS 乱序，已停止本次长时测试");
            const auto& sample = item->样本;
            std::optional<采样> early;
            if (lightDeferral && session) {
                early = 采样决策(sample.PTS);
                if (!early->决策.是否真实测量) {
                    延后(std::nullopt, sample.序号, sample.PTS, 0, 0, *early);
                    ++frameCount;
                    lastProcessedPTS = sample.PTS;
                    continue;
                }
            }
            // A frame read ahead for a plan the region has since moved away
            // from is built again for the current one.
            const bool current = item->规划 == plan;
            if (!current) item->预建->过时.store(true);
            item->构建任务.finish();
            跟踪工作帧 frame = current && item->预建->帧
                                   ? std::move(*item->预建->帧)
                                   : 构建(sample.序号, sample.像素, sample.PTS, sample.解码耗时, item->预览, plan);
            accumulator.记录工作帧构建(item->预览);
            if (!firstSampleSeen) {
                firstSampleSeen = true;
                firstSample = item->读取纳秒 > origin ? static_cast<double>(item->读取纳秒 - origin) / 1e9 : 0;
            }
            frame = 改编号(frame, samplingOn ? frameCount : processed);
            const bool initialized = session != nullptr;
            // The frames waiting in the queue count as well.
            const int64_t bytes = frame.估算内存字节数() * ((initialized ? R : 1) + 预读帧数);
            if (bytes > M) 失败("当前工作图像超过开发测试台有界内存预算");
            peak = std::max(peak, bytes);
            if (!initialized) {
                初始化(frame, &sample, bytes, 1);
            } else {
                处理已初始化帧(frame, &sample, bytes, 1, early);
                ++frameCount;
            }
            if (!(plan == item->规划)) {
                std::lock_guard g(planLock);
                readPlan = plan;
            }
            lastProcessedPTS = sample.PTS;
        }
    }

    // ---- Backward, pipelined -------------------------------------------------
    // Frames read for an older plan are read again for the current one, so
    // the part of the picture the region moved onto is really there; frames
    // that cannot be read again are resampled from the old working images.
    void 重新读取(std::vector<跟踪工作帧>& frames, size_t count, const 小目标PlanarROI规划& from) {
        if (count == 0) return;
        double lo = frames[0].当前时间, hi = lo;
        for (size_t i = 0; i < count; ++i) {
            lo = std::min(lo, frames[i].当前时间);
            hi = std::max(hi, frames[i].当前时间);
        }
        std::vector<bool> started(count, false), done(count, false);
        // The frames are built on the worker pool while the reading goes on.
        const auto take = [&](std::vector<PellmarkParity有序构建::完成> built) {
            for (auto& b : built) {
                auto& old = frames[static_cast<size_t>(b.标签)];
                字节数组 px = b.帧.像素();
                old = 跟踪工作帧(old.帧编号, old.当前时间, b.帧.宽度(), b.帧.高度(), std::move(px), std::nullopt,
                                 old.源预览JPEG数据(), old.解码耗时(), b.帧.工作图像耗时());
                done[static_cast<size_t>(b.标签)] = true;
            }
        };
        try {
            PellmarkParity有序构建 building;
            视频帧读取器 r(in.素材, lo, hi);
            r.逐帧读取([&](const 视频读取帧& f) {
                if (task.isCancelled()) return false;
                for (size_t i = 0; i < count; ++i) {
                    if (started[i] || std::fabs(frames[i].当前时间 - f.当前时间) > ε) continue;
                    started[i] = true;
                    const int64_t index = frames[i].帧编号;
                    const double pts = frames[i].当前时间, decode = frames[i].解码耗时();
                    take(building.开始(static_cast<int64_t>(i), {index, f.像素缓冲区, pts, decode},
                                       [this, index, pts, decode](const 源样本& x) {
                                           return 构建(index, x.像素, pts, decode, false, plan);
                                       }));
                }
                return f.当前时间 <= hi + ε;
            });
            take(building.全部完成());
        } catch (const std::exception&) {
            // Fall back to resampling below.
        }
        for (size_t i = 0; i < count; ++i)
            if (!done[i]) frames[i] = 经坐标桥重采样(frames[i], from.坐标桥(), plan.坐标桥());
    }

    // Frame k of a backward chunk (frames in time order, taken newest
    // first): nothing when the run is cancelled, else whether the frame was
    // taken (a repeated time is not).
    // `newest`, the decoded picture of one of the chunk's frames, spares the
    // first frame a read of its own.
    std::optional<bool> 处理反向帧(std::vector<跟踪工作帧>& frames, size_t k, int64_t chunkBytes,
                                  std::optional<uint64_t> firstSampleNs, const 源样本* newest = nullptr) {
        if (!可以继续()) return std::nullopt;
        const double pts = frames[k].当前时间;
        const auto verdict = checker.检查(pts, in.方向, fps);
        if (verdict.种类值 == PellmarkParityPTS判定::种类::重复) return false;
        if (verdict.种类值 == PellmarkParityPTS判定::种类::乱序) 失败("检测到 PTS 乱序，已停止本次长时测试");
        const 跟踪工作帧 frame = 改编号(frames[k], samplingOn ? frameCount : processed);
        const int64_t bytes = chunkBytes + B * R;
        peak = std::max(peak, bytes);
        const auto chunkFrames = static_cast<int64_t>(frames.size());
        if (!session) {
            if (!firstSampleSeen && firstSampleNs) {
                firstSampleSeen = true;
                firstSample = *firstSampleNs > origin ? static_cast<double>(*firstSampleNs - origin) / 1e9 : 0;
            }
            const bool given = newest && in.配置.启用Recovery && std::fabs(newest->PTS - pts) <= ε;
            const auto full = given ? std::optional<源样本>(*newest) : 读取完整源帧(pts);
            初始化(frame, full ? &*full : nullptr, bytes, chunkFrames);
        } else {
            处理已初始化帧(frame, nullptr, bytes, chunkFrames);
            ++frameCount;
        }
        lastProcessedPTS = pts;
        if (auto change = session->取出坐标变化()) {
            重新读取(frames, k, change->旧规划);
            保持分块预算(frames, k);
            if (readAhead && !task.isCancelled()) 预读(*readAhead->预取器, readAhead->开始, readAhead->结束,
                                                     readAhead->上界PTS, readAhead->字节预算);
        }
        return true;
    }

    // After the frames before `end` were built again for a region whose
    // working image is larger, the oldest of them are left to the next,
    // earlier chunk until the chunk fits its budget again; the chunk read
    // ahead then ends where this one now starts. True when any was left.
    bool 保持分块预算(std::vector<跟踪工作帧>& frames, size_t end) {
        if (!分块预算) return false;
        int64_t bytes = 0;
        for (size_t i = 分块起点; i < frames.size(); ++i) bytes += frames[i].估算内存字节数();
        const size_t first = 分块起点;
        while (bytes > *分块预算 && 分块起点 < end) {
            auto& f = frames[分块起点++];
            bytes -= f.估算内存字节数();
            f = 跟踪工作帧(f.帧编号, f.当前时间, 1, 1, {});
        }
        分块字节 = bytes;
        if (分块起点 == first) return false;
        if (readAhead) {
            const double t = frames[std::min(分块起点, frames.size() - 1)].当前时间;
            readAhead->开始 = std::max(in.开始时间, t - 后续分块跨度());
            readAhead->结束 = t;
            readAhead->上界PTS = t;
        }
        return true;
    }

    // The length of a backward chunk after the first: as many frames as fill
    // the chunk budget (a quarter left for previews) at the larger of the
    // run's first working image and the current region's, so a region whose
    // working image has grown gets shorter chunks.
    double 后续分块跨度() const {
        return static_cast<double>(后续分块帧数()) / std::max(分块帧率, 观测帧率.value_or(0));
    }
    int64_t 后续分块帧数() const {
        const int64_t b = std::max(B, 工作帧像素数(plan));
        return std::max<int64_t>(分块最少帧数, std::min<int64_t>(分块C / (b + b / 4), 180));
    }

    // What a chunk showed of how closely its frames lie, the frames it left
    // out included. A quarter above the stream's rate is left to the room
    // kept for previews, so chunks of a steady stream keep their length.
    void 记录帧密度(const PellmarkParity预取分块& chunk) {
        const size_t n = chunk.帧数组.size() + chunk.舍去帧PTS.size();
        const double first = chunk.舍去帧PTS.empty() ? chunk.PTS起点 : chunk.舍去帧PTS.front();
        const double span = chunk.PTS终点 - first;
        if (n < 2 || !(span > ε)) return;
        const double rate = static_cast<double>(n - 1) / span;
        观测帧率 = rate > 分块帧率 * 1.25 ? std::optional<double>(rate) : std::nullopt;
    }

    // Where the window before `chunk` starts: the frames the chunk left out
    // are known, so the window holds as many of the newest of them as fit
    // and is never read over its budget again; otherwise a chunk's length.
    double 下一窗口起点(const PellmarkParity预取分块& chunk) const {
        const auto& left = chunk.舍去帧PTS;
        if (!left.empty()) {
            const auto fit = static_cast<size_t>(std::max<int64_t>(后续分块帧数(), 1));
            return left[left.size() - std::min(left.size(), fit)];
        }
        return std::max(in.开始时间, chunk.PTS起点 - 后续分块跨度());
    }

    // A window that starts where the run's range starts holds the frame on
    // screen there, as a forward run over the range does, though its time
    // may lie before the range's start.
    bool 起于范围起点(double windowStart) const { return windowStart <= in.开始时间 + ε; }

    // Reads the earlier chunk ahead for the current plan.
    void 预读(PellmarkParity反向预取器& p, double start, double end, std::optional<double> upper, int64_t budget) {
        p.提交(in.素材, start, end, plan, in.配置, 跟踪帧缓存::预览最长边, upper, budget, false, 起于范围起点(start));
        readAhead = 预读任务{&p, start, end, upper, budget};
    }

    std::optional<double> 处理反向分块(PellmarkParity预取分块& chunk, double waited) {
        auto& frames = chunk.帧数组;
        分块起点 = 0;
        分块字节 = chunk.内存字节数;
        if (!(chunk.读取规划 == plan)) {
            重新读取(frames, frames.size(), chunk.读取规划);
            if (!frames.empty() && 保持分块预算(frames, frames.size() - 1) && readAhead && !task.isCancelled())
                预读(*readAhead->预取器, readAhead->开始, readAhead->结束, readAhead->上界PTS, readAhead->字节预算);
        }
        const uint64_t trackStart = 单调纳秒();
        std::optional<double> firstShown, lastShown, last;
        for (size_t k = frames.size(); k-- > 分块起点;) {
            const auto taken = 处理反向帧(frames, k, 分块字节, chunk.首个Sample纳秒,
                                          chunk.最新源帧 ? &*chunk.最新源帧 : nullptr);
            if (!taken) return std::nullopt;
            if (!*taken) continue;
            if (!firstShown) firstShown = lastDeliveredPTS;
            lastShown = lastDeliveredPTS;
            last = frames[k].当前时间;
        }
        PellmarkParity分块时间线 t;
        auto rel = [&](uint64_t ns) { return ns > origin ? static_cast<double>(ns - origin) / 1e9 : 0; };
        t.分块ID = chunkIndex;
        t.PTS起点 = chunk.PTS起点;
        t.PTS终点 = chunk.PTS终点;
        t.解码开始 = rel(chunk.解码开始纳秒);
        t.解码结束 = rel(chunk.解码结束纳秒);
        t.跟踪开始 = rel(trackStart);
        t.跟踪结束 = t.释放时间 = rel(单调纳秒());
        t.首个显示PTS = firstShown;
        t.最后显示PTS = lastShown;
        t.内存字节数 = 分块字节;
        t.是否预取 = true;
        t.Tracker等待耗时 = waited;
        timeline.push_back(t);
        return last;
    }

    void 反向流水线() {
        const double fpsEff = fps ? std::max(*fps, 1.0) : 30.0;
        const int64_t rest = M - B * R;
        const int64_t H = rest >= 0 ? 2 * std::min<int64_t>(rest / 4, 8 * 1048576) : 0;
        const int64_t half = (std::max<int64_t>(rest, 0) - H) / 2;
        // Two chunks live at once, the one tracked and the one decoded, each
        // up to half of what the reserved frames and the headroom leave: each
        // read decodes a second or more before its window, which a longer
        // chunk pays fewer times.
        const int64_t C = std::max(B, half);
        const int64_t P = B * R + 2 * C;
        const auto q = static_cast<int64_t>(std::ceil(0.25 * fpsEff));
        const int64_t n = q <= 0 ? 1 : std::max<int64_t>(1, std::min({C / B, q, int64_t{180}}));
        const double Tq = static_cast<double>(n) / fpsEff, d = 1 / fpsEff;
        // The first chunk is an eighth of a second or so, for a quick first
        // result. Every later one fills the chunk budget (leaving a quarter
        // for preview images).
        const double S1 = std::max(d, std::min(std::max(d, Tq * 0.5), Tq));
        分块C = C;
        分块最少帧数 = n;
        分块帧率 = fpsEff;
        分块预算 = C;

        PellmarkParity反向预取器 prefetcher;
        // The short first chunk is read on a prefetcher of its own, so that
        // the chunk before it decodes at the same time instead of once the
        // first has come.
        PellmarkParity反向预取器 first;
        // A cancel of the run also stops a chunk being decoded and releases the wait.
        auto registration = task.onCancel([&prefetcher, &first] {
            first.取消();
            prefetcher.取消();
        });
        struct 结束时取消 {
            PellmarkParity反向预取器& p;
            ~结束时取消() { p.取消(); }
        } guard{prefetcher}, guardFirst{first};
        struct 忘记预读 {
            std::optional<预读任务>& r;
            ~忘记预读() { r.reset(); }
        } forget{readAhead};
        if (in.结束时间 <= in.开始时间 + ε) return;
        double E = in.结束时间, span = S1;
        bool submitted = false, aheadOfFirst = false;
        // Where the next window starts when the chunk before left frames
        // out; NaN when it did not.
        double leftStart = std::nan("");
        while (true) {
            if (!可以继续()) throw CancelledError();
            ++chunkIndex;
            chunkTotal = std::max(chunkTotal, chunkIndex);
            const uint64_t waitStart = 单调纳秒();
            const double ws = leftStart < E ? leftStart : std::min(E, std::max(in.开始时间, E - span));
            leftStart = std::nan("");
            const bool isFirst = chunkIndex == 1;
            if (!submitted) {
                视频时间范围 w(ws, E);
                (isFirst ? first : prefetcher)
                    .提交(in.素材, w.开始时间, w.结束时间, plan, in.配置, 跟踪帧缓存::预览最长边, lastProcessedPTS, C,
                          !session, 起于范围起点(w.开始时间));
                // The frames before the first chunk's window: nothing is
                // tracked yet, so the plan is the one the first chunk gets.
                if (isFirst && P <= M && ws > in.开始时间 + ε) {
                    视频时间范围 before(std::max(in.开始时间, ws - 后续分块跨度()), ws);
                    预读(prefetcher, before.开始时间, before.结束时间, ws, C);
                    aheadOfFirst = true;
                }
            }
            if (!isFirst) readAhead.reset();
            PellmarkParity预取分块 chunk = isFirst ? first.等待结果() : prefetcher.等待结果();
            checker.遗漏数 += chunk.跳过帧数;
            skippedFrames += chunk.跳过帧数;
            const double waited = static_cast<double>(单调纳秒() - waitStart) / 1e9;
            if (chunkIndex == 1) {
                firstChunk = secondsSince(origin);
            } else if (waited > 0.001) {
                starvationTotal += waited;
                starvationMax = std::max(starvationMax, waited);
            }
            bool onFrame = false;
            if (chunk.帧数组.empty()) {
                // The window's own start: a window read ahead was sized when it was submitted.
                const double start = chunk.PTS起点;
                if (const auto shown = chunk.窗口前PTS; shown && *shown < start - ε) {
                    // No frame lies between the one shown at the window's
                    // start and the window: the next window ends on it, however
                    // long the time without frames, or the range holds no more.
                    if (*shown < in.开始时间 - ε) return;
                    E = *shown;
                    onFrame = true;
                    submitted = false;
                } else {
                    if (!(start < E - ε)) 失败("Stage 4.4B 反向 Chunk 没有取得可前进的媒体帧");
                    E = start;
                    // Nothing was submitted for the earlier window yet, unless
                    // it was read beside the first chunk.
                    submitted = isFirst && aheadOfFirst;
                }
            } else {
                // The window read beside the first chunk ends where that chunk's
                // window starts; frames the first chunk left out lie between.
                submitted = isFirst && aheadOfFirst && !chunk.较早帧已舍去;
                记录帧密度(chunk);
                // The window read beside the first chunk was sized at the
                // stream's rate; frames much closer than that would make it
                // several budgets long: it is read again at their spacing.
                if (submitted && readAhead && 观测帧率 && !task.isCancelled()) {
                    const double start = std::max(in.开始时间, readAhead->结束 - 后续分块跨度());
                    if (start > readAhead->开始 + ε)
                        预读(*readAhead->预取器, start, readAhead->结束, readAhead->上界PTS, readAhead->字节预算);
                }
                if (!submitted && P <= M && chunk.PTS起点 > in.开始时间 + ε) {
                    预读(prefetcher, 下一窗口起点(chunk), chunk.PTS起点, chunk.PTS起点, C);
                    submitted = true;
                }
                // A window may hold no frame but the one at its end (the run's
                // first frame, or the one on screen before a stretch without
                // frames, when frames lie further apart than the window is
                // long): tracking it is progress, as is any frame earlier than
                // the last one tracked.
                const std::optional<double> tracked = lastProcessedPTS;
                const auto e = 处理反向分块(chunk, waited);
                if (!e || (tracked && *e >= *tracked - ε)) {
                    if (task.isCancelled() || (in.控制器 && in.控制器->是否取消())) throw CancelledError();
                    失败("Stage 4.4B 反向 Chunk 边界没有向更早 PTS 前进");
                }
                peak = std::max(peak, 分块字节 + B * R + (P <= M ? C : 0));
                E = *e;
                if (!submitted && !chunk.舍去帧PTS.empty()) leftStart = 下一窗口起点(chunk);
            }
            if (!(in.开始时间 + ε < E) && !onFrame) return;
            span = 后续分块跨度();
        }
    }

    // ---- Backward, sequential ------------------------------------------------
    // Longer chunks, each read by this thread and then tracked newest first.
    void 反向顺序(double Ts) {
        if (in.结束时间 <= in.开始时间 + ε) return;
        const double g = fps ? 1.5 / std::max(*fps, 1.0) : 0.05;
        double E = in.结束时间;
        while (true) {
            if (!可以继续()) throw CancelledError();
            ++chunkIndex;
            chunkTotal = std::max(chunkTotal, chunkIndex);
            const 视频时间范围 W(std::min(E, std::max(in.开始时间, E - Ts)), E);
            std::vector<跟踪工作帧> frames;
            int64_t bytes = 0;
            std::optional<double> shown;  // the frame on screen at W's start, when before it
            {
                视频帧读取器 r(in.素材, W.开始时间, W.结束时间);
                auto cancelRead = task.onCancel([&r] { r.取消读取(); });
                r.逐帧读取([&](const 视频读取帧& f) {
                    if (task.isCancelled() || (in.控制器 && !in.控制器->等待继续())) {
                        r.取消读取();
                        return false;
                    }
                    const double t = f.当前时间;
                    // Frames outside the window, or tracked in the later chunk, are not built.
                    if (t < W.开始时间 - ε && !起于范围起点(W.开始时间)) {
                        shown = t;
                        return true;
                    }
                    if (t > W.结束时间 + ε) return true;
                    if (lastProcessedPTS && t >= *lastProcessedPTS - ε) return true;
                    if (!frames.empty() && std::fabs(frames.back().当前时间 - t) <= ε) {
                        checker.记录重复();
                        return true;
                    }
                    bool preview = true;
                    if (启用预览节流(in.配置.性能实现模式) && processed > 0)
                        preview = f.帧编号 % previewStride == 0 || t <= in.开始时间 + g;
                    跟踪工作帧 frame = 构建(f.帧编号, f.像素缓冲区, t, f.解码耗时, preview, plan);
                    // Only the newest frame of a chunk keeps its preview images.
                    if (!frames.empty()) {
                        auto& previous = frames.back();
                        if (previous.预览JPEG数据() || previous.源预览JPEG数据()) {
                            const int64_t before = previous.估算内存字节数();
                            previous = 无预览(previous);
                            bytes -= std::max<int64_t>(before - previous.估算内存字节数(), 0);
                        }
                    }
                    int64_t total = bytes + frame.估算内存字节数();
                    if (total + B * R > M) {
                        frame = 无预览(frame);
                        total = bytes + frame.估算内存字节数();
                        if (total + B * R > M) 失败("当前分块超过开发测试台有界内存预算");
                    }
                    frames.push_back(std::move(frame));
                    bytes = total;
                    return true;
                });
                checker.遗漏数 += r.跳过帧数();
                skippedFrames += r.跳过帧数();
            }
            if (task.isCancelled() || (in.控制器 && in.控制器->是否取消())) throw CancelledError();
            PellmarkParity反向预取器::按PTS排序(frames);
            if (frames.empty() && shown && *shown < W.开始时间 - ε) {
                // Across a stretch without frames, straight to the frame before it.
                if (*shown < in.开始时间 - ε) return;
                E = *shown;
                continue;
            }
            if (frames.empty()) {
                if (!(W.开始时间 < E - ε)) 失败("反向分块没有取得可前进的媒体帧");
                E = W.开始时间;
            } else {
                peak = std::max(peak, bytes + B * R);
                for (size_t k = frames.size(); k-- > 0;)
                    if (!处理反向帧(frames, k, bytes, std::nullopt)) throw CancelledError();
                const double e = frames.front().当前时间;
                if (e >= E - ε) 失败("反向分块边界没有向更早 PTS 前进");
                E = e;
            }
            if (!(in.开始时间 + ε < E)) return;
        }
    }

    // ---- Set-up, end, failure ------------------------------------------------
    void 运行() {
        try {
            reader = std::make_unique<视频帧读取器>(in.素材, in.开始时间, in.结束时间);
            auto cancelReader = task.onCancel([this] { reader->取消读取(); });
            fps = reader->源帧率();
            orientation = reader->方向();
            encoded = {reader->编码像素尺寸().first, reader->编码像素尺寸().second};
            const auto [visW, visH] = reader->视觉像素尺寸();
            plan = 小目标PlanarROI规划器::规划(in.配置.最大工作边长, in.配置.使用扩展跟踪上下文, {visW, visH}, in.初始框,
                                              in.ROI搜索边距倍数);
            const int64_t extra = in.配置.启用Recovery ? 2 : 0;
            R = extra + 2;
            const auto Pw = std::max<int64_t>(
                1, static_cast<int64_t>(std::ceil(plan.工作尺寸.width * plan.工作尺寸.height)));
            if (PellmarkParity长时预算::每块帧数(Pw, extra) < 1) 失败("单帧工作图像超过开发测试台 96 MB 有界预算");
            B = 工作帧像素数(plan);
            if (PellmarkParity长时预算::每块时长(B, fps, extra) <= 0) 失败("无法根据工作图像和源帧率计算分块大小");
            runStart = 单调纳秒();
            origin = in.计时起点.value_or(runStart);
            const auto mode = in.配置.性能实现模式;
            samplingOn = (mode == PellmarkParity性能实现模式::stage44C || mode == PellmarkParity性能实现模式::stage44C2) &&
                         in.配置.自适应采样模式 != PellmarkParity采样模式::关闭;
            lightDeferral = samplingOn && mode == PellmarkParity性能实现模式::stage44C2;
            if (启用预览节流(mode))
                previewStride = std::max<int64_t>(1, fps ? static_cast<int64_t>(std::ceil(*fps / 20)) : 2);
            const double Ts = PellmarkParity长时预算::每块时长(B, fps, extra);
            if (!forward())
                chunkTotal = std::max<int64_t>(
                    1, static_cast<int64_t>(std::ceil((in.结束时间 - in.开始时间) / std::max(Ts, 1e-9))));
            if (forward()) {
                正向();
                // Frames the reader skipped are missing from the run as much as a gap's.
                checker.遗漏数 += reader->跳过帧数();
                skippedFrames += reader->跳过帧数();
            } else if (启用反向流水线(mode)) {
                反向流水线();
            } else {
                反向顺序(Ts);
            }
            结束();
        } catch (...) {
            const auto error = std::current_exception();
            if (!task.isCancelled()) {
                std::string text;
                try {
                    std::rethrow_exception(error);
                } catch (const 跟踪引擎异常& e) {
                    text = e.错误.显示消息();
                } catch (const MediaError& e) {
                    text = std::string("对齐跟踪运行失败：") + std::string(mediaErrorUserMessage(e.code()));
                } catch (const std::exception& e) {
                    text = std::string("对齐跟踪运行失败：") + e.what();
                } catch (...) {
                    text = "对齐跟踪运行失败：未知错误";
                }
                发送({PellmarkParity运行事件::失败{text}});
            }
        }
        out->close();
    }

    void 结束() {
        // Frames still waiting hold the last reliable box.
        if (!task.isCancelled() && processed > 0 && session && samplingOn) 合成待插值(nullptr);
        pending.clear();
        if (latest && (!firstPacketSent || !lastDeliveredPTS || std::fabs(latest->PTS - *lastDeliveredPTS) > 0)) {
            发送({PellmarkParity运行事件::显示包{*latest}});
            lastDeliveredPTS = latest->PTS;
            firstPacketSent = true;
        }
        // Nothing is held any more: no working bytes, no chunk.
        const PellmarkParity运行进度 p = 进度(checker.上次PTS.value_or(in.开始时间), 0, 0);

        PellmarkParity诊断累加器::运行时间 times;
        times.核心Tracker耗时 = coreSeconds;
        times.后台任务耗时 = p.已运行秒数;
        times.首个Sample耗时 = firstSample;
        times.首个Chunk耗时 = firstChunk;
        times.首个Tracker耗时 = firstTracker;
        times.首个显示包耗时 = firstPacket;
        times.TrackerStarvation总耗时 = starvationTotal;
        times.最大TrackerStarvation = starvationMax;
        auto summary = accumulator.生成运行摘要(processed, in.方向, in.配置.运行模型, p, in.配置.性能实现模式, timeline,
                                               frameCount, {}, times, {});
        发送({PellmarkParity运行事件::完成{std::move(summary), std::move(accumulator.轨迹), p}});
    }
};

PellmarkParity运行流::PellmarkParity运行流(输入 输入)
    : 通道_(std::make_shared<Channel<PellmarkParity运行事件>>(
          ChannelPolicy::keepNewest(static_cast<size_t>(PellmarkParity长时预算::事件缓冲上限)))),
      任务_(CancelToken::create()) {
    auto producer = std::make_shared<生产者>(std::move(输入));
    producer->out = 通道_;
    producer->task = 任务_;
    // The run brings its own threads (reading ahead, decoding the earlier
    // chunk, tracking), so OpenCV's loops run on them rather than on its pool.
    线程_ = std::thread([producer] { runHoldingOpenCvLoops([&] { producer->运行(); }); });
}

PellmarkParity运行流::~PellmarkParity运行流() {
    取消();
    if (线程_.joinable()) 线程_.join();
}

void PellmarkParity运行流::取消() { 任务_.cancel(); }

std::optional<PellmarkParity运行事件> PellmarkParity运行流::下一个(const CancelToken& token) {
    return 通道_->receive(token);
}

}  // namespace velmora
