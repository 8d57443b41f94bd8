/*
 * Passes frames through three stages: one thread decodes, one forms matrices and renders, and the
 * calling thread appends to the writer. Each queue ends with a final item that carries either the
 * read statistics or an exception, so a failure surfaces only after the frames before it. Stopping
 * runs the other way: a stage that quits stops its input queue, which makes the stage before it
 * give up.
 */
#include "export/导出帧流水线.h"

#include <pthread.h>

#include <chrono>
#include <cmath>
#include <exception>
#include <thread>

#include "export/导出错误.h"
#include "platform/core/bounded_queue.h"

namespace velmora {

namespace {

// Decoded BGRA frames are large (8 MB at 1080p): a few in each queue keep
// every stage busy without holding much memory.
constexpr std::ptrdiff_t 队列容量 = 3;

// Ends the decode pass once the next stage has stopped.
struct 下游已停止 {};

// One member is set per item: a frame, or, as the last item, 错误 or 结束.
struct 解码项 {
    std::optional<导出视频帧> 帧;
    std::exception_ptr 错误;
    std::optional<导出视频帧读取器::统计> 结束;
};

struct 渲染项 {
    cv::Mat 画面;
    std::optional<Yuv420Picture> 平面;   // instead of 画面 on the YUV road
    int64_t 序号 = 0;
    MediaTime PTS;
    std::vector<MediaTime> 计划时间;   // with a plan: the output times of this frame
    std::exception_ptr 错误;
    std::optional<导出视频帧读取器::统计> 结束;
};

// Linux refuses thread names of more than 15 characters.
void 命名线程(const char* name) { pthread_setname_np(pthread_self(), name); }

using clock = std::chrono::steady_clock;

double 秒数(clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

bool 导出矩阵近似单位(const 目标稳定仿射变换& m) {
    return std::abs(m.a - 1) < 1e-9 && std::abs(m.d - 1) < 1e-9 && std::abs(m.b) < 1e-9 && std::abs(m.c) < 1e-9 &&
           std::abs(m.tx) < 1e-9 && std::abs(m.ty) < 1e-9 && std::abs(m.m13) < 1e-12 && std::abs(m.m23) < 1e-12;
}

const char* 导出像素通路名(导出像素通路 通路) { return 通路 == 导出像素通路::YUV ? "yuv" : "bgra"; }

导出像素通路 选择导出像素通路(const VideoStreamInfo& 源轨道, const VideoColour& 输出色彩, bool 需要缩放) {
    return !需要缩放 && writesYuvUnconverted(源轨道, 输出色彩) ? 导出像素通路::YUV : 导出像素通路::BGRA;
}

导出帧流水线结果 运行导出帧流水线(const 导出帧流水线参数& p) {
    // Shared without a lock: the decoder writes only 解码秒, the renderer its counters, the plan
    // position and 渲染秒, and this thread 读取统计 and 写入秒. Keep these sets separate when adding a
    // field.
    导出帧流水线结果 result;
    有界队列<解码项> decoded(队列容量);
    有界队列<渲染项> rendered(队列容量);

    std::jthread decoder([&] {
        命名线程("export-decode");
        const auto begin = clock::now();
        clock::duration waiting{};
        try {
            auto stats = p.读取器->逐帧读取(
                [&](导出视频帧& f) {
                    const auto t = clock::now();
                    const bool taken = decoded.送入(解码项{std::move(f), nullptr, std::nullopt});
                    // Time spent blocked on a full queue is taken out of 解码秒 below.
                    waiting += clock::now() - t;
                    // Throwing is how the callback leaves 逐帧读取 early; the handler below swallows
                    // it, as this is no decoding failure.
                    if (!taken) throw 下游已停止{};
                },
                p.通路 == 导出像素通路::YUV);
            result.解码秒 = 秒数(clock::now() - begin - waiting);
            decoded.送入(解码项{std::nullopt, nullptr, std::move(stats)});
        } catch (const 下游已停止&) {
        } catch (...) {
            decoded.送入(解码项{std::nullopt, std::current_exception(), std::nullopt});
        }
    });

    // Written only by the render thread; read after it has been joined.
    const auto* plan = p.计划;
    std::jthread renderer([&] {
        命名线程("export-render");
        while (auto item = decoded.取出()) {
            if (!item->帧) {
                rendered.送入(渲染项{{}, {}, 0, {}, {}, item->错误, std::move(item->结束)});
                return;
            }
            导出视频帧& f = *item->帧;
            try {
                if (p.取消.isCancelled()) 抛出导出错误(导出错误::用户取消);
                // Frames the fixed-rate plan does not show cost nothing further.
                if (plan && (result.计划位置 >= static_cast<int64_t>(plan->size()) ||
                             (*plan)[result.计划位置].源序号 != f.序号))
                    continue;
                const auto t = clock::now();
                const 目标稳定仿射变换 matrix = p.提供器->变换(f.PTS);
                ++result.稳定矩阵查询数;
                if (!result.首个非单位矩阵 && !导出矩阵近似单位(matrix))
                    result.首个非单位矩阵 = std::pair{f.PTS.seconds(), matrix};
                渲染项 out{{}, {}, f.序号, f.PTS, {}, nullptr, std::nullopt};
                if (f.平面) {
                    if (p.缩放器) 抛出导出错误(导出错误::渲染失败);
                    out.平面 = p.渲染器->渲染YUV(*f.平面, p.方向, matrix);
                    ++result.YUV帧数;
                } else {
                    out.画面 = p.渲染器->渲染(f.像素, p.方向, matrix);
                    if (p.缩放器) out.画面 = p.缩放器->缩放(out.画面);
                }
                ++result.Warp输出帧数;
                result.渲染秒 += 秒数(clock::now() - t);
                // Takes every plan entry for this frame. With 源序号 0, 0, 2, frame 0 takes two
                // times, frame 1 is skipped above, and frame 2 takes the last. This relies on
                // frames arriving in ascending 序号.
                if (plan)
                    while (result.计划位置 < static_cast<int64_t>(plan->size()) &&
                           (*plan)[result.计划位置].源序号 == f.序号)
                        out.计划时间.push_back((*plan)[result.计划位置++].输出PTS);
                // Frees the decoded frame before 送入 may block on a full queue. `f` refers into the
                // item and must not be used after this.
                item.reset();
                if (!rendered.送入(std::move(out))) break;
            } catch (...) {
                rendered.送入(渲染项{{}, {}, 0, {}, {}, std::current_exception(), std::nullopt});
                break;
            }
        }
        // Releases a decoder blocked on a full queue after an early exit. The normal end returns
        // above, when the decoder has already sent its last item.
        decoded.停止();
    });

    // Stops both queues before the threads are joined, however this scope is left.
    struct 收尾 {
        有界队列<解码项>& a;
        有界队列<渲染项>& b;
        // Locals are destroyed in reverse order, so this runs before the jthreads declared above
        // are joined. Otherwise a join could wait forever for a thread blocked on a queue.
        ~收尾() {
            b.停止();
            a.停止();
        }
    } guard{decoded, rendered};

    std::optional<clock::time_point> lastReport;
    bool ended = false;
    while (auto item = rendered.取出()) {
        // Rethrown here so that a failure on either thread reaches the caller of this function.
        if (item->错误) std::rethrow_exception(item->错误);
        if (item->结束) {
            result.读取统计 = std::move(*item->结束);
            ended = true;
            break;
        }
        if (p.取消.isCancelled()) 抛出导出错误(导出错误::用户取消);
        const auto t = clock::now();
        const auto append = [&](const std::optional<MediaTime>& planned) {
            if (item->平面)
                p.写入会话->追加(*item->平面, item->PTS, planned);
            else
                p.写入会话->追加(item->画面, item->PTS, planned);
        };
        if (plan) {
            for (const auto& planned : item->计划时间) append(planned);
        } else {
            append(std::nullopt);
        }
        const auto now = clock::now();
        result.写入秒 += 秒数(now - t);
        if (p.报告进度 && (!lastReport || now - *lastReport >= std::chrono::milliseconds(100))) {
            lastReport = now;
            p.报告进度(item->序号 + 1, item->PTS);
        }
    }
    // The queue closed without delivering an end item, so the pass cannot count as complete.
    if (!ended) 抛出导出错误(导出错误::读取失败);
    // Both threads are done once the end has come through; join before the counters are read.
    decoder.join();
    renderer.join();
    return result;
}

}  // namespace velmora
