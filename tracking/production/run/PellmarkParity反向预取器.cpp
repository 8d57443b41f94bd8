#include "tracking/production/run/PellmarkParity反向预取器.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <exception>

#include "model/跟踪引擎错误.h"
#include "platform/core/cancel_token.h"
#include "platform/core/parallel_for.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

// Builds under way at once, beside the decoding: enough to keep up with a
// 1080p decoder, few enough that the pictures they hold stay small. Each
// holds its decoded picture, so pictures larger than 4K are built fewer at a
// time, down to one.
constexpr size_t 最多并行构建 = 3;

struct PellmarkParity有序构建::进行中 {
    int64_t 标签 = 0;
    PellmarkParity源样本 源;
    构建函数 构建;
    std::optional<跟踪工作帧> 帧;
    WorkerPool::Loop 任务;  // last: finished before the rest goes
};

PellmarkParity有序构建::PellmarkParity有序构建() : 线程_(static_cast<int>(最多并行构建)) {}
PellmarkParity有序构建::~PellmarkParity有序构建() = default;

std::vector<PellmarkParity有序构建::完成> PellmarkParity有序构建::开始(int64_t 标签, PellmarkParity源样本 源,
                                                                      构建函数 构建) {
    auto next = std::make_unique<进行中>();
    进行中& b = *next;
    b.标签 = 标签;
    b.源 = std::move(源);
    b.构建 = std::move(构建);
    b.任务 = 线程_.start(1, [&b](int64_t) { b.帧 = b.构建(b.源); }, 0, true);
    进行中_.push_back(std::move(next));
    std::vector<完成> out;
    const auto most = static_cast<size_t>(
        画面并行数(static_cast<double>(b.源.像素.total() * b.源.像素.elemSize()), 最多并行构建));
    while (进行中_.size() > most) out.push_back(取出最早());
    return out;
}

std::vector<PellmarkParity有序构建::完成> PellmarkParity有序构建::全部完成() {
    std::vector<完成> out;
    while (!进行中_.empty()) out.push_back(取出最早());
    return out;
}

PellmarkParity有序构建::完成 PellmarkParity有序构建::取出最早() {
    std::unique_ptr<进行中> b = std::move(进行中_.front());
    进行中_.pop_front();
    b->任务.finish();
    return {b->标签, std::move(b->源), std::move(*b->帧)};
}

uint64_t 单调纳秒() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

跟踪工作帧 无预览(const 跟踪工作帧& x) {
    字节数组 px = x.像素();
    return 跟踪工作帧(x.帧编号, x.当前时间, x.宽度(), x.高度(), std::move(px), std::nullopt, std::nullopt, x.解码耗时(),
                      x.工作图像耗时());
}

struct PellmarkParity反向预取器::共享 {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t generation = 0;
    uint64_t finished = 0;  // the newest job number that has ended
    bool cancelled = false;
    std::optional<PellmarkParity预取分块> result;
    std::exception_ptr error;
    视频帧读取器* reader = nullptr;

    bool 当前(uint64_t job) const { return generation == job && !cancelled; }
};

PellmarkParity反向预取器::PellmarkParity反向预取器()
    : 共享_(std::make_shared<共享>()), 队列_("parity-prefetch") {}

PellmarkParity反向预取器::~PellmarkParity反向预取器() { 取消(); }

void PellmarkParity反向预取器::按PTS排序(std::vector<跟踪工作帧>& 帧数组) {
    std::stable_sort(帧数组.begin(), 帧数组.end(),
                     [](const 跟踪工作帧& a, const 跟踪工作帧& b) { return a.当前时间 < b.当前时间; });
}

void PellmarkParity反向预取器::提交(const 素材模型& 素材, double 开始, double 结束, const 小目标PlanarROI规划& 读取规划,
                                  const PellmarkParity配置& 配置, int64_t 预览最长边, std::optional<double> 上界PTS,
                                  int64_t 字节预算, bool 保留最新源帧, bool 含起点画面) {
    uint64_t job;
    {
        std::lock_guard g(共享_->lock);
        job = ++共享_->generation;
        共享_->cancelled = false;
        共享_->result.reset();
        共享_->error = nullptr;
    }
    auto s = 共享_;
    任务参数 p{素材, 开始, 结束, 读取规划, 配置, 预览最长边, 上界PTS, 字节预算, 保留最新源帧, 含起点画面};
    队列_.submit([s, job, p = std::move(p)] { 执行预取(s, job, p); });
}

PellmarkParity预取分块 PellmarkParity反向预取器::等待结果() {
    std::unique_lock g(共享_->lock);
    // Only the newest job's end (or a cancel) releases the wait, so a signal
    // left over from an older, superseded or cancelled job cannot.
    共享_->changed.wait(g, [&] { return 共享_->cancelled || 共享_->finished >= 共享_->generation; });
    if (共享_->error) std::rethrow_exception(共享_->error);
    if (!共享_->result) throw CancelledError();
    return *共享_->result;
}

void PellmarkParity反向预取器::取消() {
    {
        std::lock_guard g(共享_->lock);
        共享_->cancelled = true;
        if (共享_->reader) 共享_->reader->取消读取();
        共享_->reader = nullptr;
    }
    共享_->changed.notify_all();
}

namespace {

// The frames of one window as they are built, held to the job's byte
// budget; what had to be left out is noted, so that the chunk before can
// hold it.
struct 分块收集 {
    const int64_t 预算;
    const bool 保留最新源帧;
    std::vector<跟踪工作帧> frames{};
    int64_t bytes = 0;
    std::vector<double> dropped{};
    std::optional<PellmarkParity源样本> newest{};
    int64_t frameBytes = 0;  // a frame's bytes without previews, once one is built

    // Takes built frames in decoding order.
    void 收下(std::vector<PellmarkParity有序构建::完成> built) {
        for (auto& done : built) {
            跟踪工作帧 frame = std::move(done.帧);
            if (frameBytes == 0) frameBytes = 无预览(frame).估算内存字节数();
            if (保留最新源帧) newest = std::move(done.源);
            int64_t total = bytes + frame.估算内存字节数();
            if (total > 预算) total = 腾出(frame);
            frames.push_back(std::move(frame));
            bytes = total;
        }
    }

    // Room for `frame`: its previews go, then the kept frames' previews,
    // oldest first. Still too large (the region's working image has grown
    // since the chunk's length was chosen, or the frames come denser after
    // the window's leading ones): the oldest frames go, down to the new one
    // alone, and the run reads them with the next, earlier chunk. Returns
    // the bytes with `frame`.
    int64_t 腾出(跟踪工作帧& frame) {
        frame = 无预览(frame);
        int64_t total = bytes + frame.估算内存字节数();
        for (auto& kept : frames) {
            if (total <= 预算) break;
            if (!kept.预览JPEG数据() && !kept.源预览JPEG数据()) continue;
            const int64_t before = kept.估算内存字节数();
            kept = 无预览(kept);
            bytes -= std::max<int64_t>(before - kept.估算内存字节数(), 0);
            total = bytes + frame.估算内存字节数();
        }
        size_t n = 0;
        while (total > 预算 && n < frames.size()) {
            dropped.push_back(frames[n].当前时间);
            bytes -= frames[n++].估算内存字节数();
            total = bytes + frame.估算内存字节数();
        }
        frames.erase(frames.begin(), frames.begin() + static_cast<std::ptrdiff_t>(n));
        return total;
    }

    // Everything so far and the frame at `t` are left out unbuilt.
    void 全部舍去(double t) {
        for (const auto& x : frames) dropped.push_back(x.当前时间);
        frames.clear();
        bytes = 0;
        dropped.push_back(t);
    }
};

// A window far denser than its length was chosen for (frames closer than
// the stream's rate) shows it in its first frames: the ones that cannot be
// kept beside the later ones are then left out before they are built
// rather than after. Only the window's leading frames may go so, so the
// chunk stays one unbroken stretch.
struct 前导舍去 {
    const double last;  // the newest time the window can hold
    bool leading = true;
    int64_t seen = 0;
    double firstSeen = 0;

    // Whether the frame at `t`, with those before it, is to be left out.
    bool 舍去(double t, int64_t budget, int64_t frameBytes) {
        if (!leading) return false;
        if (seen++ == 0) firstSeen = t;
        if (!(seen >= 8 && frameBytes > 0 && t > firstSeen)) return false;
        // Frames still to come, against those that fit, with room to spare
        // for a guess from a few frames' spacing.
        const double after = (last - t) * static_cast<double>(seen - 1) / (t - firstSeen);
        const double fit = static_cast<double>(budget) / static_cast<double>(frameBytes);
        if (after >= std::max(1.5 * fit, fit + 2)) return true;
        leading = false;
        return false;
    }
};

}  // namespace

bool PellmarkParity反向预取器::仍是当前任务(const std::shared_ptr<共享>& s, uint64_t job, 视频帧读取器* reader) {
    std::lock_guard g(s->lock);
    if (!s->当前(job)) {
        s->finished = std::max(s->finished, job);
        s->changed.notify_all();
        return false;
    }
    if (reader) s->reader = reader;
    return true;
}

void PellmarkParity反向预取器::执行预取(const std::shared_ptr<共享>& s, uint64_t job, const 任务参数& p) {
    auto finish = [&] {
        {
            std::lock_guard g(s->lock);
            s->finished = std::max(s->finished, job);
            if (s->generation == job) s->reader = nullptr;
        }
        s->changed.notify_all();
    };
    const uint64_t decodeStart = 单调纳秒();
    // Outlives the job's end, which is what takes it from a cancel's reach.
    std::unique_ptr<视频帧读取器> reader;
    try {
        if (!仍是当前任务(s, job, nullptr)) return;
        reader = std::make_unique<视频帧读取器>(p.素材, p.开始, p.结束);
        if (!仍是当前任务(s, job, reader.get())) return;
        PellmarkParity预取分块 chunk = 读取窗口(s, job, p, *reader);
        chunk.解码开始纳秒 = decodeStart;
        {
            std::lock_guard g(s->lock);
            if (s->当前(job)) s->result = std::move(chunk);
        }
        finish();
    } catch (...) {
        {
            std::lock_guard g(s->lock);
            if (s->当前(job)) s->error = std::current_exception();
        }
        finish();
    }
}

PellmarkParity预取分块 PellmarkParity反向预取器::读取窗口(const std::shared_ptr<共享>& s, uint64_t job,
                                                          const 任务参数& p, 视频帧读取器& reader) {
    std::optional<uint64_t> firstSample;
    std::optional<double> lastTime;
    std::optional<double> before;
    const bool small = p.读取规划.目标度量.是否小目标精密路径();
    const auto [encW, encH] = reader.编码像素尺寸();
    const 视频方向 orientation = reader.方向();
    // Working images are built on the worker pool while this thread
    // decodes on; they join the chunk in decoding order.
    PellmarkParity有序构建 building;
    分块收集 kept{p.字节预算, p.保留最新源帧};
    前导舍去 leading{p.上界PTS ? std::min(p.结束, *p.上界PTS) : p.结束};
    const auto build = [&p, small, orientation, encW, encH](const PellmarkParity源样本& x) {
        return small ? 小目标Planar帧构建器::构建工作帧(x.序号, x.像素, orientation, p.读取规划, true, p.预览最长边,
                                                      x.PTS, x.解码耗时, encW, encH)
                     : 跟踪工作帧::从像素缓冲区(x.序号, x.像素, orientation,
                                                std::max<int64_t>(p.配置.最大工作边长, 320), p.预览最长边, true,
                                                x.PTS, x.解码耗时);
    };
    reader.逐帧读取([&](const 视频读取帧& f) {
        {
            std::lock_guard g(s->lock);
            if (!s->当前(job)) return false;
        }
        const uint64_t now = 单调纳秒();
        if (!firstSample) firstSample = now;
        // Frames outside the window, or already tracked, are never built.
        // The reader hands out the frame on screen at the window's start
        // first, so only that one can lie before it.
        const double t = f.当前时间;
        if (t < p.开始 - 1e-6 && !p.含起点画面) {
            before = t;
            return true;
        }
        if (t > p.结束 + 1e-6) return true;
        if (p.上界PTS && t >= *p.上界PTS - 1e-6) return true;
        if (lastTime && std::fabs(*lastTime - t) <= 1e-6) return true;
        lastTime = t;
        if (leading.舍去(t, p.字节预算, kept.frameBytes)) {
            kept.收下(building.全部完成());
            kept.全部舍去(t);
            return true;
        }
        kept.收下(building.开始(0, {f.帧编号, f.像素缓冲区, t, f.解码耗时}, build));
        return true;
    });
    kept.收下(building.全部完成());
    按PTS排序(kept.frames);
    PellmarkParity预取分块 chunk;
    chunk.解码结束纳秒 = 单调纳秒();
    chunk.首个Sample纳秒 = firstSample;
    chunk.PTS起点 = kept.frames.empty() ? p.开始 : kept.frames.front().当前时间;
    chunk.PTS终点 = kept.frames.empty() ? p.结束 : kept.frames.back().当前时间;
    chunk.帧数组 = std::move(kept.frames);
    chunk.最新源帧 = std::move(kept.newest);
    chunk.读取规划 = p.读取规划;
    chunk.内存字节数 = kept.bytes;
    chunk.较早帧已舍去 = !kept.dropped.empty();
    chunk.舍去帧PTS = std::move(kept.dropped);
    chunk.窗口前PTS = before;
    chunk.跳过帧数 = reader.跳过帧数();
    return chunk;
}

}  // namespace velmora
