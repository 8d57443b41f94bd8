// One parity run's backward road, chunk by chunk: longer chunks, each read
// by the producer's own thread and then tracked newest first.

#include "tracking/production/run/PellmarkParity运行流生产者.h"

#include <algorithm>
#include <cmath>

#include "model/视频时间范围.h"
#include "tracking/frames/跟踪帧缓存.h"

namespace velmora {

void PellmarkParity运行流::生产者::反向顺序(double Ts) {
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

}  // namespace velmora
