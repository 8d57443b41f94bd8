#pragma once
// The producer of one parity run (PellmarkParity运行流): what it keeps and
// its steps. Its parts stand in files of their own, by phase: the frame
// steps both roads share, the forward road, the backward road read ahead in
// chunks, the backward road read chunk by chunk, and the run's set-up and
// end. Included by those files alone.

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "model/跟踪引擎错误.h"
#include "platform/core/parallel_for.h"
#include "tracking/production/core/PellmarkParityPTS检查器.h"
#include "tracking/production/core/PellmarkParity动态ROI会话.h"
#include "tracking/production/core/PellmarkParity插值补帧.h"
#include "tracking/production/core/PellmarkParity自适应采样器.h"
#include "tracking/production/core/PellmarkParity诊断累加器.h"
#include "tracking/production/run/PellmarkParity反向预取器.h"
#include "tracking/production/run/PellmarkParity运行流.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

// Everything one run keeps; touched by the producer thread alone.
struct PellmarkParity运行流::生产者 {
    static constexpr double ε = PellmarkParity长时预算::PTS容差;
    static constexpr int64_t M = PellmarkParity长时预算::工作内存上限字节;
    using 源样本 = PellmarkParity源样本;

    [[noreturn]] static void 失败(const char* text) { throw 跟踪引擎异常(跟踪引擎错误::未知(text)); }
    static 跟踪工作帧 改编号(const 跟踪工作帧& f, int64_t n) {
        跟踪工作帧 out = f;
        out.帧编号 = n;
        return out;
    }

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

    // ---- The frame steps both roads share (PellmarkParity运行流帧步骤.cpp) ---------
    PellmarkParity运行进度 进度(double pts, int64_t bytes, int64_t chunkFrames) const;

    void 发送显示包(const 跟踪工作帧& frame, std::optional<PellmarkParity帧结果> result,
                    const PellmarkParity运行进度& p, bool throttle, const 小目标PlanarROI规划* shown = nullptr);

    // The run's first frame: creates the session and reports the drawn box.
    void 初始化(const 跟踪工作帧& frame, const 源样本* sample, int64_t bytes, int64_t chunkFrames);

    采样 采样决策(double pts);

    void 延后(std::optional<跟踪工作帧> frame, int64_t number, double pts, int64_t bytes, int64_t chunkFrames, const 采样& s);

    // The waiting frames' results, against `measured` (nothing: the run
    // ended), recorded and shown in time order before anything newer.
    void 合成待插值(const PellmarkParity帧结果* measured);

    PellmarkParity帧结果 测量(const 跟踪工作帧& frame, const 源样本* sample, const 采样* s = nullptr);

    // With a sampling decision, the frames waiting before this one are
    // filled in first, and a good measurement becomes the next endpoint.
    void 完成测量(PellmarkParity帧结果 r, const 跟踪工作帧& frame, int64_t bytes, int64_t chunkFrames, bool sampled = false);

    // One initialized frame: measured, or deferred when the sampler skips it.
    void 处理已初始化帧(const 跟踪工作帧& frame, const 源样本* sample, int64_t bytes, int64_t chunkFrames,
                        std::optional<采样> decided = std::nullopt);

    // The bytes of one working frame under `规划` without its previews: the
    // region's working image, or the whole reduced frame on the normal path.
    int64_t 工作帧像素数(const 小目标PlanarROI规划& 规划) const;

    // The decoded source frame nearest to pts, for a search of the whole picture.
    std::optional<源样本> 读取完整源帧(double pts);

    跟踪工作帧 构建(int64_t index, const cv::Mat& bgra, double pts, double decode, bool preview,
                    const 小目标PlanarROI规划& 规划) const;

    // ---- Forward (PellmarkParity运行流正向.cpp) ----------------------------------
    void 正向();
    // A frame read ahead on the reading thread, its working image built
    // there, being built beside it, or (under light deferral) not yet.
    struct 预建帧;
    struct 已读帧;
    // On the reading thread: the frame, read while the region was `used`.
    已读帧 读取正向帧(const 视频读取帧& f, uint64_t tSample, 小目标PlanarROI规划 used, WorkerPool& builders,
                      const std::atomic<bool>& stopping);
    // On the producer: a frame read ahead, tracked; false when it was not
    // (a repeated time, or a frame the sampler defers).
    bool 跟踪正向帧(已读帧& item);

    // ---- Backward, pipelined (PellmarkParity运行流反向.cpp) -----------------------
    // Frames read for an older plan are read again for the current one, so
    // the part of the picture the region moved onto is really there; frames
    // that cannot be read again are resampled from the old working images.
    void 重新读取(std::vector<跟踪工作帧>& frames, size_t count, const 小目标PlanarROI规划& from);

    // Frame k of a backward chunk (frames in time order, taken newest
    // first): nothing when the run is cancelled, else whether the frame was
    // taken (a repeated time is not).
    // `newest`, the decoded picture of one of the chunk's frames, spares the
    // first frame a read of its own.
    std::optional<bool> 处理反向帧(std::vector<跟踪工作帧>& frames, size_t k, int64_t chunkBytes,
                                   std::optional<uint64_t> firstSampleNs, const 源样本* newest = nullptr);

    // After the frames before `end` were built again for a region whose
    // working image is larger, the oldest of them are left to the next,
    // earlier chunk until the chunk fits its budget again; the chunk read
    // ahead then ends where this one now starts. True when any was left.
    bool 保持分块预算(std::vector<跟踪工作帧>& frames, size_t end);

    // The length of a backward chunk after the first: as many frames as fill
    // the chunk budget (a quarter left for previews) at the larger of the
    // run's first working image and the current region's, so a region whose
    // working image has grown gets shorter chunks.
    double 后续分块跨度() const;
    int64_t 后续分块帧数() const;

    // What a chunk showed of how closely its frames lie, the frames it left
    // out included. A quarter above the stream's rate is left to the room
    // kept for previews, so chunks of a steady stream keep their length.
    void 记录帧密度(const PellmarkParity预取分块& chunk);

    // Where the window before `chunk` starts: the frames the chunk left out
    // are known, so the window holds as many of the newest of them as fit
    // and is never read over its budget again; otherwise a chunk's length.
    double 下一窗口起点(const PellmarkParity预取分块& chunk) const;

    // A window that starts where the run's range starts holds the frame on
    // screen there, as a forward run over the range does, though its time
    // may lie before the range's start.
    bool 起于范围起点(double windowStart) const { return windowStart <= in.开始时间 + ε; }

    // Reads the earlier chunk ahead for the current plan.
    void 预读(PellmarkParity反向预取器& p, double start, double end, std::optional<double> upper, int64_t budget);

    std::optional<double> 处理反向分块(PellmarkParity预取分块& chunk, double waited);

    void 反向流水线();
    // Where the road read ahead stands between its chunks: its two
    // prefetchers (the short first chunk is read on one of its own), the
    // chunk budget C and what the reserved frames and two chunks take (P),
    // the end of the next window and its length, and whether that window
    // was submitted already.
    struct 反向路程 {
        PellmarkParity反向预取器& prefetcher;
        PellmarkParity反向预取器& first;
        int64_t C = 0, P = 0;
        double E = 0, span = 0;
        bool submitted = false, aheadOfFirst = false;
        // Where the next window starts when the chunk before left frames
        // out; NaN when it did not.
        double leftStart = std::nan("");
    };
    // Submits the next window unless it was submitted already; the first
    // chunk's window also has the one before it read beside it.
    void 提交反向窗口(反向路程& r, bool isFirst);
    // A window without frames: nothing when the range holds no more, else
    // whether the next window ends on the frame shown before a stretch of
    // time without frames.
    std::optional<bool> 越过空窗口(const PellmarkParity预取分块& chunk, 反向路程& r, bool isFirst);
    // A window with frames: the one before it is read ahead, then it is tracked.
    void 跟踪反向分块(PellmarkParity预取分块& chunk, 反向路程& r, bool isFirst, double waited);

    // ---- Backward, sequential (PellmarkParity运行流反向顺序.cpp) ------------------
    // Longer chunks, each read by this thread and then tracked newest first.
    void 反向顺序(double Ts);

    // ---- Set-up, end, failure (PellmarkParity运行流.cpp) --------------------------
    void 运行();

    void 结束();
};

}  // namespace velmora
