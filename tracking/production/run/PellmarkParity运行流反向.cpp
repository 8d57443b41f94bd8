// One parity run's backward road, read ahead: each chunk is decoded on a
// prefetcher while the later one is tracked newest first, within the
// working budget, and read again when the region moves.

#include "tracking/production/run/PellmarkParity运行流生产者.h"

#include <algorithm>
#include <cmath>

#include "model/视频时间范围.h"
#include "tracking/frames/跟踪帧缓存.h"

namespace velmora {

void PellmarkParity运行流::生产者::重新读取(std::vector<跟踪工作帧>& frames, size_t count, const 小目标PlanarROI规划& from) {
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

std::optional<bool> PellmarkParity运行流::生产者::处理反向帧(std::vector<跟踪工作帧>& frames, size_t k,
                                                             int64_t chunkBytes, std::optional<uint64_t> firstSampleNs,
                                                             const 源样本* newest) {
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

bool PellmarkParity运行流::生产者::保持分块预算(std::vector<跟踪工作帧>& frames, size_t end) {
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

double PellmarkParity运行流::生产者::后续分块跨度() const {
    return static_cast<double>(后续分块帧数()) / std::max(分块帧率, 观测帧率.value_or(0));
}

int64_t PellmarkParity运行流::生产者::后续分块帧数() const {
    const int64_t b = std::max(B, 工作帧像素数(plan));
    return std::max<int64_t>(分块最少帧数, std::min<int64_t>(分块C / (b + b / 4), 180));
}

void PellmarkParity运行流::生产者::记录帧密度(const PellmarkParity预取分块& chunk) {
    const size_t n = chunk.帧数组.size() + chunk.舍去帧PTS.size();
    const double first = chunk.舍去帧PTS.empty() ? chunk.PTS起点 : chunk.舍去帧PTS.front();
    const double span = chunk.PTS终点 - first;
    if (n < 2 || !(span > ε)) return;
    const double rate = static_cast<double>(n - 1) / span;
    观测帧率 = rate > 分块帧率 * 1.25 ? std::optional<double>(rate) : std::nullopt;
}

double PellmarkParity运行流::生产者::下一窗口起点(const PellmarkParity预取分块& chunk) const {
    const auto& left = chunk.舍去帧PTS;
    if (!left.empty()) {
        const auto fit = static_cast<size_t>(std::max<int64_t>(后续分块帧数(), 1));
        return left[left.size() - std::min(left.size(), fit)];
    }
    return std::max(in.开始时间, chunk.PTS起点 - 后续分块跨度());
}

void PellmarkParity运行流::生产者::预读(PellmarkParity反向预取器& p, double start, double end,
                                        std::optional<double> upper, int64_t budget) {
    p.提交(in.素材, start, end, plan, in.配置, 跟踪帧缓存::预览最长边, upper, budget, false, 起于范围起点(start));
    readAhead = 预读任务{&p, start, end, upper, budget};
}

std::optional<double> PellmarkParity运行流::生产者::处理反向分块(PellmarkParity预取分块& chunk, double waited) {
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

void PellmarkParity运行流::生产者::反向流水线() {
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
    反向路程 road{prefetcher, first, C, P, in.结束时间, S1};
    while (true) {
        if (!可以继续()) throw CancelledError();
        ++chunkIndex;
        chunkTotal = std::max(chunkTotal, chunkIndex);
        const uint64_t waitStart = 单调纳秒();
        const bool isFirst = chunkIndex == 1;
        提交反向窗口(road, isFirst);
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
            const auto across = 越过空窗口(chunk, road, isFirst);
            if (!across) return;
            onFrame = *across;
        } else {
            跟踪反向分块(chunk, road, isFirst, waited);
        }
        if (!(in.开始时间 + ε < road.E) && !onFrame) return;
        road.span = 后续分块跨度();
    }
}

void PellmarkParity运行流::生产者::提交反向窗口(反向路程& r, bool isFirst) {
    const double ws = r.leftStart < r.E ? r.leftStart : std::min(r.E, std::max(in.开始时间, r.E - r.span));
    r.leftStart = std::nan("");
    if (r.submitted) return;
    视频时间范围 w(ws, r.E);
    (isFirst ? r.first : r.prefetcher)
        .提交(in.素材, w.开始时间, w.结束时间, plan, in.配置, 跟踪帧缓存::预览最长边, lastProcessedPTS, r.C, !session,
              起于范围起点(w.开始时间));
    // The frames before the first chunk's window: nothing is tracked yet, so
    // the plan is the one the first chunk gets.
    if (isFirst && r.P <= M && ws > in.开始时间 + ε) {
        视频时间范围 before(std::max(in.开始时间, ws - 后续分块跨度()), ws);
        预读(r.prefetcher, before.开始时间, before.结束时间, ws, r.C);
        r.aheadOfFirst = true;
    }
}

std::optional<bool> PellmarkParity运行流::生产者::越过空窗口(const PellmarkParity预取分块& chunk, 反向路程& r,
                                                          bool isFirst) {
    // The window's own start: a window read ahead was sized when it was submitted.
    const double start = chunk.PTS起点;
    if (const auto shown = chunk.窗口前PTS; shown && *shown < start - ε) {
        // No frame lies between the one shown at the window's start and the
        // window: the next window ends on it, however long the time without
        // frames, or the range holds no more.
        if (*shown < in.开始时间 - ε) return std::nullopt;
        r.E = *shown;
        r.submitted = false;
        return true;
    }
    if (!(start < r.E - ε)) 失败("Stage 4.4B 反向 Chunk 没有取得可前进的媒体帧");
    r.E = start;
    // Nothing was submitted for the earlier window yet, unless it was read
    // beside the first chunk.
    r.submitted = isFirst && r.aheadOfFirst;
    return false;
}

void PellmarkParity运行流::生产者::跟踪反向分块(PellmarkParity预取分块& chunk, 反向路程& r, bool isFirst,
                                                 double waited) {
    // The window read beside the first chunk ends where that chunk's window
    // starts; frames the first chunk left out lie between.
    r.submitted = isFirst && r.aheadOfFirst && !chunk.较早帧已舍去;
    记录帧密度(chunk);
    // The window read beside the first chunk was sized at the stream's rate;
    // frames much closer than that would make it several budgets long: it is
    // read again at their spacing.
    if (r.submitted && readAhead && 观测帧率 && !task.isCancelled()) {
        const double start = std::max(in.开始时间, readAhead->结束 - 后续分块跨度());
        if (start > readAhead->开始 + ε)
            预读(*readAhead->预取器, start, readAhead->结束, readAhead->上界PTS, readAhead->字节预算);
    }
    if (!r.submitted && r.P <= M && chunk.PTS起点 > in.开始时间 + ε) {
        预读(r.prefetcher, 下一窗口起点(chunk), chunk.PTS起点, chunk.PTS起点, r.C);
        r.submitted = true;
    }
    // A window may hold no frame but the one at its end (the run's first
    // frame, or the one on screen before a stretch without frames, when
    // frames lie further apart than the window is long): tracking it is
    // progress, as is any frame earlier than the last one tracked.
    const std::optional<double> tracked = lastProcessedPTS;
    const auto e = 处理反向分块(chunk, waited);
    if (!e || (tracked && *e >= *tracked - ε)) {
        if (task.isCancelled() || (in.控制器 && in.控制器->是否取消())) throw CancelledError();
        失败("Stage 4.4B 反向 Chunk 边界没有向更早 PTS 前进");
    }
    peak = std::max(peak, 分块字节 + B * R + (r.P <= M ? r.C : 0));
    r.E = *e;
    if (!r.submitted && !chunk.舍去帧PTS.empty()) r.leftStart = 下一窗口起点(chunk);
}

}  // namespace velmora
