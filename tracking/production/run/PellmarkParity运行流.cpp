/*
 * Runs the tracking of one direction on a producer thread and hands its events to the reader
 * through a bounded channel. The producer opens the video, plans the working region, checks it
 * against the memory budget, then follows the forward path or one of two backward paths. 结束
 * flushes the last picture and sends the summary with the traces. Closing the channel is the last
 * step on every way out, and the shared cancel token stops both sides.
 */
#include "tracking/production/run/PellmarkParity运行流.h"

#include <algorithm>
#include <exception>
#include <string>

#include "platform/media/media_error.h"
#include "platform/media/opencv_loops.h"
#include "tracking/production/run/PellmarkParity运行流生产者.h"

namespace velmora {

// Everything derived from the video is set before a path is chosen, since the paths share these
// fields.
void PellmarkParity运行流::生产者::运行() {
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
        // Checked before any frame is tracked: a working image too large for even one frame per
        // chunk fails the run with a message.
        if (PellmarkParity长时预算::每块帧数(Pw, extra) < 1) 失败("单帧工作图像超过开发测试台 96 MB 有界预算");
        B = 工作帧像素数(plan);
        if (PellmarkParity长时预算::每块时长(B, fps, extra) <= 0) 失败("无法根据工作图像和源帧率计算分块大小");
        runStart = 单调纳秒();
        origin = in.计时起点.value_or(runStart);
        const auto mode = in.配置.性能实现模式;
        samplingOn = (mode == PellmarkParity性能实现模式::stage44C || mode == PellmarkParity性能实现模式::stage44C2) &&
                     in.配置.自适应采样模式 != PellmarkParity采样模式::关闭;
        lightDeferral = samplingOn && mode == PellmarkParity性能实现模式::stage44C2;
        // Aims at about 20 previews a second: at 59.94 frames per second the stride is 3, at 30 it
        // is 2, and with an unknown rate also 2.
        if (启用预览节流(mode))
            previewStride = std::max<int64_t>(1, fps ? static_cast<int64_t>(std::ceil(*fps / 20)) : 2);
        const double Ts = PellmarkParity长时预算::每块时长(B, fps, extra);
        // Rounded up so that a shorter last chunk counts: 10 s in chunks of 4 s makes 3.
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
        // After a cancel the exception is most likely its consequence, so no failure is sent.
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
    // Without this a reader would go on waiting after the last event.
    out->close();
}

void PellmarkParity运行流::生产者::结束() {
    // Frames still waiting hold the last reliable box.
    if (!task.isCancelled() && processed > 0 && session && samplingOn) 合成待插值(nullptr);
    pending.clear();
    // Delivers the newest packet if its time was not the last one sent, so that thinned-out
    // previews still finish on the final frame.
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
    // Sent after the last packet, as the traces are moved out of the accumulator here.
    发送({PellmarkParity运行事件::完成{std::move(summary), std::move(accumulator.轨迹), p}});
}

// The thread starts last, once channel and token are in place, and shares ownership of the
// producer.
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

// Cancels first; otherwise the join would wait for the whole run.
PellmarkParity运行流::~PellmarkParity运行流() {
    取消();
    if (线程_.joinable()) 线程_.join();
}

void PellmarkParity运行流::取消() { 任务_.cancel(); }

std::optional<PellmarkParity运行事件> PellmarkParity运行流::下一个(const CancelToken& token) {
    return 通道_->receive(token);
}

}  // namespace velmora
