// The steps of one parity run's frames that the forward and the backward
// roads share: the first frame, a measurement or a deferral, the frames
// filled in between two measurements, and what each sends.

#include "tracking/production/run/PellmarkParity运行流生产者.h"

#include <algorithm>
#include <cmath>

#include "model/视频时间范围.h"
#include "tracking/frames/跟踪帧缓存.h"

namespace velmora {

// Callers count the frame in `processed` before asking, so the index is zero-based: the fifth
// counted frame reports 4.
PellmarkParity运行进度 PellmarkParity运行流::生产者::进度(double pts, int64_t bytes, int64_t chunkFrames) const {
    PellmarkParity运行进度 p;
    p.当前序号 = std::max<int64_t>(processed - 1, 0);
    p.预计总帧数 = std::max<int64_t>(in.预计总帧数, 1);
    p.当前媒体时间 = pts;
    // Media time is measured from the end the run started at: backward over 2 to 10 s, a frame at
    // 7 s reports 3 s. The clamp covers a frame lying slightly outside the range.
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

// `shown` carries the plan a deferred frame was stored with. The current plan may have moved on by
// the time that frame is filled in, and its rectangle would then belong to another region.
void PellmarkParity运行流::生产者::发送显示包(const 跟踪工作帧& frame, std::optional<PellmarkParity帧结果> result,
                                              const PellmarkParity运行进度& p, bool throttle,
                                              const 小目标PlanarROI规划* shown) {
    const 小目标PlanarROI规划& 规划 = shown ? *shown : plan;
    PellmarkParity显示包 packet(in.运行ID, in.素材.id, in.目标ID, frame, std::move(result), 规划.工作目标矩形, 规划,
                               p);
    const double pts = packet.PTS;
    // Stored before the throttle can return, so `latest` also holds a packet that is not sent.
    latest = packet;
    // The gap is taken from the last packet sent, not the last frame, and works in both
    // directions. After one at 1.00 s, frames at 1.02 and 1.04 s are held back and 1.06 s goes
    // out.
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

// Creates the session, which both roads take as the sign that later frames go to 处理已初始化帧. Without
// a full source picture, the session gets the working frame's own time and zeros for the rest.
void PellmarkParity运行流::生产者::初始化(const 跟踪工作帧& frame, const 源样本* sample, int64_t bytes, int64_t chunkFrames) {
    if (plan.工作目标矩形.width < 8 || plan.工作目标矩形.height < 8)
        throw 跟踪引擎异常(跟踪引擎错误::目标框无效());
    session = std::make_unique<PellmarkParity动态ROI会话>(
        frame, sample ? sample->序号 : 0, sample ? &sample->像素 : nullptr, sample ? sample->PTS : frame.当前时间,
        sample ? sample->解码耗时 : 0, plan, in.配置, std::string(显示名称(in.方向)), orientation, encoded);
    if (samplingOn || in.配置.性能实现模式 == PellmarkParity性能实现模式::stage44C2) accumulator.记录核心调用(true);
    // The first frame is counted here, so callers raise `frameCount` only for later frames.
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
        // Without an accepted quad there is no endpoint yet, and frames deferred before the next
        // one is set get no result.
        if (quad) endpoint = PellmarkParity测量端点{result, *quad, plan};
    }
    auto p = 进度(frame.当前时间, bytes, chunkFrames);
    p.当前序号 = 0;
    p.当前分块帧数 = 1;
    发送({PellmarkParity运行事件::准备{frame, plan.工作目标矩形, plan, std::max<int64_t>(in.预计总帧数, 1), p}});
    发送显示包(frame, std::move(result), p, false);
}

// Call this once per frame: it records the frame and the decision in the sampler and the
// accumulator, so asking again would count both twice.
auto PellmarkParity运行流::生产者::采样决策(double pts) -> 采样 {
    sampler.记录源帧(fps, pts);
    const auto state = accumulator.记录采样状态(sampler.状态);
    const auto decision = sampler.决策(pts);
    accumulator.记录采样决策(decision);
    return {decision, state};
}

void PellmarkParity运行流::生产者::延后(std::optional<跟踪工作帧> frame, int64_t number, double pts, int64_t bytes,
                                        int64_t chunkFrames, const 采样& s) {
    sampler.记录未测量帧();
    pending.push_back({std::move(frame), number, pts, plan, bytes, chunkFrames, s.状态, s.决策.主要原因});
}

// Fills the deferred frames in between the previous endpoint and the new measurement. The list is
// emptied in every case; a frame that gets no result is neither counted nor sent.
void PellmarkParity运行流::生产者::合成待插值(const PellmarkParity帧结果* measured) {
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
            // Copied first, because the same call moves the whole result away, including the frame
            // inside it.
            const 跟踪工作帧 shown = r->帧;
            发送显示包(shown, std::move(*r), 进度(P.PTS, P.当前缓存, P.当前分块帧数), true, &P.规划);
        }
    }
    pending.clear();
}

PellmarkParity帧结果 PellmarkParity运行流::生产者::测量(const 跟踪工作帧& frame, const 源样本* sample, const 采样* s) {
    if (!session) 失败("Parity Tracker 尚未初始化");
    const uint64_t t0 = 单调纳秒();
    accumulator.记录核心调用(false);
    PellmarkParity帧结果 r = sample ? session->跟踪(frame, sample->序号, sample->PTS, &sample->像素, sample->解码耗时)
                                    : session->跟踪(frame, 0, 0, nullptr, 0);
    if (!firstTrackerRecorded) {
        firstTrackerRecorded = true;
        firstTracker = secondsSince(origin);
    }
    // Only a frame that came without its source picture, as backward frames after the first do,
    // has one read for it here. This costs a separate read of the video, so the session is asked
    // first.
    if (!sample && r.状态 != PellmarkParity结果状态::valid && session->应尝试完整Source恢复(frame.帧编号)) {
        if (auto full = 读取完整源帧(frame.当前时间))
            session->尝试完整Source恢复(full->序号, full->像素, frame, r, full->PTS, full->解码耗时);
    }
    // Taken after any recovery attempt, so the packet and the next frame use the plan the session
    // ended on.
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

// The order matters: deferred frames need the old endpoint and must go out before this frame, so
// they are filled in before the endpoint is replaced. The result is moved away last.
void PellmarkParity运行流::生产者::完成测量(PellmarkParity帧结果 r, const 跟踪工作帧& frame, int64_t bytes,
                                            int64_t chunkFrames, bool sampled) {
    if (sampled) 合成待插值(&r);
    accumulator.记录帧结果(r);
    ++processed;
    if (sampled) {
        if (auto quad = PellmarkParity插值补帧::端点四边形(r)) endpoint = PellmarkParity测量端点{r, *quad, plan};
        sampler.记录测量结果(r);
    }
    发送显示包(frame, std::move(r), 进度(frame.当前时间, bytes, chunkFrames), true);
}

void PellmarkParity运行流::生产者::处理已初始化帧(const 跟踪工作帧& frame, const 源样本* sample, int64_t bytes,
                                                  int64_t chunkFrames, std::optional<采样> decided) {
    if (!samplingOn) {
        auto r = 测量(frame, sample);
        完成测量(std::move(r), frame, bytes, chunkFrames);
        return;
    }
    // Under light deferral the forward road has already asked the sampler, and passes that
    // decision in.
    const 采样 s = decided ? *decided : 采样决策(frame.当前时间);
    if (!s.决策.是否真实测量) {
        // Light deferral keeps only what a backward frame can show: its source preview.
        std::optional<跟踪工作帧> kept = frame;
        // A 1 by 1 frame without pixels stands in, so a long deferral does not hold a working
        // picture for each waiting frame.
        if (lightDeferral)
            kept = 跟踪工作帧(frame.帧编号, frame.当前时间, 1, 1, {}, std::nullopt, frame.源预览JPEG数据(),
                              frame.解码耗时(), frame.工作图像耗时());
        延后(std::move(kept), frame.帧编号, frame.当前时间, bytes, chunkFrames, s);
        return;
    }
    auto r = 测量(frame, sample, &s);
    完成测量(std::move(r), frame, bytes, chunkFrames, true);
}

// Estimates the pixels of one working frame for sizing chunks. Off the small-target path the whole
// picture is scaled down, never up: 3840 by 2160 with a longest side of 960 gives 960 by 540, or
// 518400. The side limit must match the one in 构建.
int64_t PellmarkParity运行流::生产者::工作帧像素数(const 小目标PlanarROI规划& 规划) const {
    const auto Pw = std::max<int64_t>(
        1, static_cast<int64_t>(std::ceil(规划.工作尺寸.width * 规划.工作尺寸.height)));
    if (规划.目标度量.是否小目标精密路径()) return Pw;
    const double W = 规划.源视觉尺寸.width, H = 规划.源视觉尺寸.height;
    const double s =
        std::min(static_cast<double>(std::max<int64_t>(in.配置.最大工作边长, 320)) / std::max(W, H), 1.0);
    return std::max(Pw, std::max<int64_t>(1, static_cast<int64_t>(std::ceil((W * s) * (H * s)))));
}

// Reads a short window around `pts` and keeps the nearest frame. The half-width is two frames but
// at least 0.05 s: about 0.067 s at 30 fps, 0.05 s at 60. A cancel returns what was found so far,
// possibly nothing.
auto PellmarkParity运行流::生产者::读取完整源帧(double pts) -> std::optional<源样本> {
    if (!in.配置.启用Recovery) return std::nullopt;
    const double w = fps ? std::max(2 / std::max(*fps, 1.0), 0.05) : 1.0 / 15;
    const double start = std::max(pts - w, 0.0);
    const double end = std::max(start + 1.0 / 600, pts + w);
    视频时间范围 range(start, end);
    视频帧读取器 r(in.素材, range.开始时间, range.结束时间);
    std::optional<源样本> kept;
    r.逐帧读取([&](const 视频读取帧& f) {
        if (task.isCancelled()) return false;
        // The pixels are cloned because the sample outlives the callback and the reader. On a tie
        // the frame read first stays.
        if (!kept || std::fabs(f.当前时间 - pts) < std::fabs(kept->PTS - pts))
            kept = 源样本{f.帧编号, f.像素缓冲区.clone(), f.当前时间, f.解码耗时};
        return f.当前时间 <= pts + w;
    });
    return kept;
}

// Uses the plan passed in rather than the member, because forward builds run on other threads
// while the tracking thread may replace `plan`.
跟踪工作帧 PellmarkParity运行流::生产者::构建(int64_t index, const cv::Mat& bgra, double pts, double decode,
                                              bool preview, const 小目标PlanarROI规划& 规划) const {
    if (规划.目标度量.是否小目标精密路径())
        return 小目标Planar帧构建器::构建工作帧(index, bgra, orientation, 规划, preview, 跟踪帧缓存::预览最长边, pts,
                                               decode, encoded.width, encoded.height);
    return 跟踪工作帧::从像素缓冲区(index, bgra, orientation, std::max<int64_t>(in.配置.最大工作边长, 320),
                                    跟踪帧缓存::预览最长边, preview, pts, decode);
}

}  // namespace velmora
