// One parity run's forward road.
// A reading thread decodes the frames and builds their working images,
// or hands a whole picture to the run's own builders, while this thread
// tracks the ones before; a few frames at most wait between the two.
// Shrinking a large picture is the slow part of reading it, so the frames
// waiting in the queue are built side by side; a frame no builder has
// started yet is built by this thread when it comes to it. The builders
// are few and the run's own: every thread that makes pictures keeps freed
// memory for its next ones, so building on any of the shared pool's
// threads held far more memory than the frames need.

#include "tracking/production/run/PellmarkParity运行流生产者.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#include "platform/core/bounded_queue.h"
#include "platform/core/parallel_for.h"
#include "tracking/parity/PellmarkParityOpenCV.h"

namespace velmora {

namespace {

constexpr std::ptrdiff_t 预读帧数 = 2;

}  // namespace

struct PellmarkParity运行流::生产者::预建帧 {
    std::optional<跟踪工作帧> 帧;
    // Set once the region has moved on: a build not started by then is skipped.
    std::atomic<bool> 过时{false};
};
struct PellmarkParity运行流::生产者::已读帧 {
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

void PellmarkParity运行流::生产者::正向() {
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
                小目标PlanarROI规划 used;
                {
                    std::lock_guard g(planLock);
                    used = readPlan;
                }
                return queue.送入(读取正向帧(f, tSample, std::move(used), builders, stopping));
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
        if (!跟踪正向帧(*item)) continue;
        if (!(plan == item->规划)) {
            std::lock_guard g(planLock);
            readPlan = plan;
        }
        lastProcessedPTS = item->样本.PTS;
    }
}

auto PellmarkParity运行流::生产者::读取正向帧(const 视频读取帧& f, uint64_t tSample, 小目标PlanarROI规划 used,
                                              WorkerPool& builders, const std::atomic<bool>& stopping) -> 已读帧 {
    // Every frame but the first may go without a preview image.
    bool preview = true;
    if (启用预览节流(in.配置.性能实现模式) && f.帧编号 > 0) {
        const double d = fps ? 1.5 / std::max(*fps, 1.0) : 0.05;
        preview = f.帧编号 % previewStride == 0 || f.当前时间 >= in.结束时间 - d;
    }
    // Under light deferral the frame is built only once the sampler has
    // decided to measure it.
    auto frame = std::make_shared<预建帧>();
    WorkerPool::Loop job;
    源样本 sample{f.帧编号, f.像素缓冲区, f.当前时间, f.解码耗时};
    // A region of a small target is quick to sample and is built here, as
    // handing it over would cost about as much.
    if (!lightDeferral && used.目标度量.是否小目标精密路径()) {
        frame->帧 = 构建(sample.序号, sample.像素, sample.PTS, sample.解码耗时, preview, used);
    } else if (!lightDeferral) {
        job = builders.start(1, [this, frame, sample, preview, used, &stopping](int64_t) {
            if (stopping.load() || task.isCancelled() || frame->过时.load()) return;
            frame->帧 = 构建(sample.序号, sample.像素, sample.PTS, sample.解码耗时, preview, used);
        });
    }
    return 已读帧{std::move(frame), std::move(job), std::move(sample), std::move(used), preview, tSample, false, nullptr};
}

bool PellmarkParity运行流::生产者::跟踪正向帧(已读帧& item) {
    const auto verdict = checker.检查(item.样本.PTS, in.方向, fps);
    if (verdict.种类值 == PellmarkParityPTS判定::种类::重复) return false;
    if (verdict.种类值 == PellmarkParityPTS判定::种类::乱序) 失败("检测到 PTS 乱序，已停止本次长时测试");
    const auto& sample = item.样本;
    std::optional<采样> early;
    if (lightDeferral && session) {
        early = 采样决策(sample.PTS);
        if (!early->决策.是否真实测量) {
            延后(std::nullopt, sample.序号, sample.PTS, 0, 0, *early);
            ++frameCount;
            lastProcessedPTS = sample.PTS;
            return false;
        }
    }
    // A frame read ahead for a plan the region has since moved away from is
    // built again for the current one.
    const bool current = item.规划 == plan;
    if (!current) item.预建->过时.store(true);
    item.构建任务.finish();
    跟踪工作帧 frame = current && item.预建->帧
                           ? std::move(*item.预建->帧)
                           : 构建(sample.序号, sample.像素, sample.PTS, sample.解码耗时, item.预览, plan);
    accumulator.记录工作帧构建(item.预览);
    if (!firstSampleSeen) {
        firstSampleSeen = true;
        firstSample = item.读取纳秒 > origin ? static_cast<double>(item.读取纳秒 - origin) / 1e9 : 0;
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
    return true;
}

}  // namespace velmora
