/*
 * Walks the video away from the initialization frame in both directions and delivers a result for
 * each frame it tracks. The forward pass converts and tracks frames one by one inside the reader's
 * callback; the backward pass loads chunks, tracks each from newest to oldest and has the next one
 * read meanwhile. Both feed 交付帧, which completes the result, adds it to the pass, sends the events
 * and turns a confirmed loss into the pass error. 到达边界 starts out true and is cleared by whatever
 * stops a pass early.
 */
#include <algorithm>
#include <cstdio>

#include <opencv2/imgproc.hpp>

#include "tracking/core/跟踪预览链路诊断.h"
#include "tracking/framecache/跟踪帧块.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/highprecision/engine/高精度跟踪器运行上下文.h"
#include "tracking/log/跟踪启动诊断日志.h"
#include "tracking/reader/视频帧读取器.h"

namespace velmora {

using namespace 高精度运行;

namespace {

namespace 日志 = 跟踪启动诊断日志;
namespace 进度规则 = 跟踪管线进度规则;

double 墙钟秒() { return 日志::参考日期秒数(); }

std::string 丢失消息(double t) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", t);
    return std::string("跟踪在") + text + "秒处失去目标";
}

// Collects the chunk's frames not tracked yet (before `last`), oldest first,
// and says where the walk goes on: from the chunk's oldest frame when it
// brought new frames. Without one, nothing lies between the chunk's start
// and E (a gap in the timestamps), so it goes on from that start: never from
// the same place again.
double 反向新帧(const 跟踪帧块& chunk, double last, double chunkStart, double E,
                std::vector<const 跟踪工作帧*>& fresh) {
    // Chunks reach past their end by 分块重叠, so a chunk can bring back frames that were already
    // tracked; the time test leaves those out.
    for (const auto& f : chunk.帧数组)
        if (f.当前时间 < last - 帧时间容差) fresh.push_back(&f);
    std::sort(fresh.begin(), fresh.end(), [](auto* a, auto* b) { return a->当前时间 < b->当前时间; });
    // With E at 10 and a chunk from 8 that brought nothing new, the walk goes on from 8. Were
    // chunkStart equal to E, the tolerance would still move it back, so the loop in 反向跟踪 cannot
    // stand still.
    double next = std::min(chunkStart, E - 帧时间容差);
    if (!fresh.empty()) {
        next = fresh.front()->当前时间;
        for (const auto& f : chunk.帧数组) next = std::min(next, f.当前时间);
    }
    return next;
}

}  // namespace

std::optional<跟踪预览图像> 高精度运行::预览图像(const 跟踪工作帧& f) {
    auto image = f.预览图像();
    if (!image || image->empty()) return std::nullopt;
    auto bgra = std::make_shared<cv::Mat>();
    const int code = image->channels() == 1 ? cv::COLOR_GRAY2BGRA
                     : image->channels() == 3 ? cv::COLOR_BGR2BGRA
                                              : -1;
    // Other channel counts are cloned unconverted, so that the preview does not share the frame's
    // pixels.
    if (code < 0)
        *bgra = image->clone();
    else
        cv::cvtColor(*image, *bgra, code);
    // The pointer to the pixels shares ownership of the Mat, which therefore lives as long as the
    // preview does. The stride is passed along because rows may be padded.
    return 跟踪预览图像{bgra->cols, bgra->rows, static_cast<int>(bgra->step[0]),
                        std::shared_ptr<const uint8_t>(bgra, bgra->data)};
}

// --- Per-frame delivery ----------------------------------------------------------

void 高精度跟踪器::交付帧(运行上下文& r, 方向执行结果& pass, 跟踪帧结果 R, const 跟踪工作帧& F, bool 要预览) {
    const 跟踪请求& q = r.请求;
    const bool forward = R.方向来源 == 跟踪方向来源::forward;
    const auto& range = q.时间范围;
    const double fraction = forward ? 进度规则::正向进度(F.当前时间, range.开始时间, range.结束时间, q.初始化时间)
                                    : 进度规则::反向进度(F.当前时间, range.开始时间, range.结束时间, q.初始化时间);
    // Counted per pass, with the frame in hand not yet in the list, hence the + 1: the first frame
    // of each pass reports 1.
    R.处理进度 = 任务进度模型(int64_t(pass.帧结果.size()) + 1, std::nullopt, F.当前时间, r.区间长度(),
                              std::clamp(fraction, 0.0, 1.0), 任务状态::tracking,
                              forward ? 跟踪处理阶段::forward : 跟踪处理阶段::backward);
    R.目标四边形.reset();
    pass.帧结果.push_back(R);
    记录帧性能(R);

    const double tracked = 墙钟秒(), published = 墙钟秒();
    std::shared_ptr<const 跟踪预览帧> preview;
    if (要预览) {
        const auto tp = Clock::now();
        // The sequence number is drawn only once there is a picture, so a frame without one leaves
        // no gap in the numbering.
        if (auto image = 预览图像(F)) {
            preview = std::make_shared<const 跟踪预览帧>(*image, F.帧编号, F.当前时间, q.会话ID, r.下一序列(),
                                                         R.方向来源, 跟踪预览来源::workingROI, tracked, published);
        }
        性能聚合器_.记录预览图像耗时(秒自(tp));
    }
    if (!是否当前运行(r)) return;
    发送帧事件(r, R, preview);
    日志::预览时序(R.方向来源, R.帧编号, F.当前时间, tracked, published, preview != nullptr);
    // The lost frame itself has been delivered by now. Clearing 到达边界 is what stops the passes: the
    // forward callback returns it, and 跟踪反向分块 tests it after each frame.
    if (R.质量状态 == 跟踪质量状态::confirmedLost) {
        pass.错误 = 跟踪引擎错误::管线失败(
            forward ? 跟踪失败阶段::forwardPassFailed : 跟踪失败阶段::backwardPassFailed, 丢失消息(F.当前时间));
        pass.到达边界 = false;
    }
}

void 高精度跟踪器::记录帧性能(const 跟踪帧结果& R) {
    if (R.实际后端 != 跟踪算法后端::未知) 性能聚合器_.设置实际后端(R.实际后端, R.回退原因);
    if (R.性能统计) {
        if (性能聚合器_.记录帧(*R.性能统计)) 日志::帧性能(R.方向来源, R.帧编号, *R.性能统计);
        性能聚合器_.记录首结果耗时(R.性能统计->总耗时);
    }
}

void 高精度跟踪器::发送帧事件(运行上下文& r, const 跟踪帧结果& R, const std::shared_ptr<const 跟踪预览帧>& preview) {
    const 跟踪请求& q = r.请求;
    const 跟踪帧事件 event(R, preview, q.会话ID, preview ? preview->预览序列 : std::nullopt, q.素材.id, q.媒体代);
    if (q.预览链路诊断) {
        q.预览链路诊断->记录结果产生(event);
        q.预览链路诊断->记录事件产生(event);
    }
    发送(r, 跟踪事件::帧结果(event));
    发送(r, 跟踪事件::进度(R.处理进度));
}

// --- Forward: streamed from the reader ---------------------------------------------

高精度跟踪器::方向执行结果 高精度跟踪器::正向跟踪(运行上下文& r) {
    const auto start = Clock::now();
    const 跟踪请求& q = r.请求;
    const 跟踪工作帧& init = *r.初始化帧;
    const double t0 = init.当前时间;
    方向执行结果 pass;
    // The cache figures count the initialization frame and the one in hand, since the forward pass
    // keeps no chunk.
    pass.最大缓存帧数 = 2;
    pass.峰值缓存字节数 = init.估算内存字节数();
    std::optional<double> lastPreview;
    bool stopped = false;
    try {
        // Reading starts at the initialization time, so the frame delivered already comes again
        // and is skipped in the callback. The end is at least t0 + 分块重叠, for a range that ends at
        // the initialization time.
        auto reader = std::make_shared<视频帧读取器>(q.素材, t0, std::max(q.时间范围.结束时间, t0 + 分块重叠));
        // Registered so that 取消 and the destructor can stop the read from another thread, and
        // cleared on each way out below.
        运行_.设置读取器(reader, r.id);
        reader->逐帧读取([&](const 视频读取帧& f) {
            if (!等待继续(r)) {
                stopped = true;
                return false;
            }
            if (q.预览链路诊断) q.预览链路诊断->记录解码帧(跟踪方向来源::forward);
            const double now = 墙钟秒();
            const bool wantPreview = 跟踪帧率限制器::应处理(lastPreview, now, 正向预览频率);
            if (wantPreview) lastPreview = now;
            auto F = 跟踪工作帧::从像素缓冲区(f.帧编号, f.像素缓冲区, reader->方向(), r.工作分辨率,
                                            跟踪帧缓存::预览最长边, wantPreview, f.当前时间, f.解码耗时);
            pass.峰值缓存字节数 = std::max(pass.峰值缓存字节数, init.估算内存字节数() + F.估算内存字节数());
            if (F.当前时间 <= t0 + 帧时间容差) return true;
            auto R = 高精度跟踪核心::处理帧(F, *r.正向状态);
            交付帧(r, pass, std::move(R), F, wantPreview);
            return pass.到达边界;
        });
        pass.跳过帧数 = reader->跳过帧数();
        运行_.清除读取器(r.id);
    } catch (const 跟踪引擎异常& e) {
        运行_.清除读取器(r.id);
        pass.错误 = e.错误;
        pass.到达边界 = false;
    } catch (...) {
        运行_.清除读取器(r.id);
        pass.错误 = 作为引擎错误(std::current_exception(), 跟踪失败阶段::forwardPassFailed, false);
        pass.到达边界 = false;
    }
    // Asked once more because a cancellation can arrive after the last callback; the pass must not
    // count as complete then.
    if (stopped || !是否当前运行(r)) pass.到达边界 = false;
    pass.耗时 = 秒自(start);
    return pass;
}

// --- Backward: chunk by chunk, the next one prefetched -----------------------------

高精度跟踪器::方向执行结果 高精度跟踪器::反向跟踪(运行上下文& r) {
    const auto start = Clock::now();
    const 跟踪请求& q = r.请求;
    const 跟踪工作帧& init = *r.初始化帧;
    const double rangeStart = q.时间范围.开始时间;
    方向执行结果 pass;
    pass.最大缓存帧数 = 1;
    pass.峰值缓存字节数 = init.估算内存字节数();
    // Each return of the pass goes through here. A cancellation replaces whatever error was set,
    // and the prefetcher is destroyed while r, which its job refers to, is still alive.
    auto finish = [&]() -> 方向执行结果 {
        if (已取消(r)) {
            pass.错误 = 跟踪引擎错误::用户取消();
            pass.到达边界 = false;
        }
        r.预取器.reset();
        pass.耗时 = 秒自(start);
        return std::move(pass);
    };
    auto cancelled = [&]() -> 方向执行结果 {
        pass.错误 = 跟踪引擎错误::用户取消();
        pass.到达边界 = false;
        return finish();
    };

    const auto& box = q.初始跟踪框;
    // Built anew from the initialization frame and the requested box, so the state that the
    // forward pass moved along is not used here.
    auto state = 高精度跟踪核心::流式方向状态::创建(init, 跟踪方向来源::backward, 配置_, &统计_, box.x, box.y,
                                                    box.width, box.height);
    if (!state) {
        pass.错误 = 跟踪引擎错误::管线失败(跟踪失败阶段::trackerInitializationFailed, "无法建立前半段跟踪状态");
        pass.到达边界 = false;
        return finish();
    }
    const cv::Rect2d region = state->搜索区域();
    日志::ROI(跟踪方向来源::backward, double(init.宽度()), double(init.高度()), region.x, region.y, region.width,
              region.height);

    double E = init.当前时间;
    // E is where the next chunk ends. For a range from 0, an initialization frame at 5 and chunks
    // of 2 seconds, the chunks start at about 3, 1 and 0.
    while (E - rangeStart > 帧时间容差) {
        if (!是否当前运行(r)) return cancelled();
        double chunkStart = 0;
        const auto chunk = 取反向分块(r, pass, E, chunkStart);
        if (!chunk) return finish();
        if (!是否当前运行(r)) return cancelled();
        记录反向分块(r, pass, *chunk, *state);

        std::vector<const 跟踪工作帧*> fresh;
        const double next = 反向新帧(*chunk, state->当前帧.当前时间, chunkStart, E, fresh);
        if (next - rangeStart > 帧时间容差) {
            // The old prefetcher has given its chunk away and can be replaced. The new read runs
            // while this chunk is tracked, and it ends at `next`, which becomes E on the following
            // turn.
            r.预取器 = std::make_unique<跟踪分块预取器>();
            预取反向分块(r, next);
        }
        if (!跟踪反向分块(r, pass, *state, fresh)) return finish();
        E = next;
    }
    return finish();
}

std::optional<跟踪帧块> 高精度跟踪器::取反向分块(运行上下文& r, 方向执行结果& pass, double E, double& chunkStart) {
    const 跟踪请求& q = r.请求;
    const auto tw = Clock::now();
    std::optional<跟踪帧块> chunk;
    try {
        // A set 预取开始 means that a read was scheduled. It is cleared on use because 等待结果 hands an
        // outcome over only once; without it, the same range is read here on this thread.
        if (r.预取开始) {
            chunkStart = *r.预取开始;
            r.预取开始.reset();
            chunk = r.预取器->等待结果();
        } else {
            chunkStart = std::max(q.时间范围.开始时间, E - r.反向分块时长());
            const double ce = std::min(E + 分块重叠, q.时间范围.结束时间);
            // The end is also the focus time, so a chunk that hits the frame bound keeps its
            // newest frames. The older ones are not lost: E then moves only to the oldest frame
            // held, and the next chunk ends there.
            chunk = 跟踪帧缓存::读取分块(q.素材, r.工作分辨率, 跟踪帧缓存::最大分块帧数, 0, nullptr,
                                        [this, &r](const 视频读取帧&) { return 是否当前运行(r); }, chunkStart,
                                        ce, ce);
        }
    } catch (...) {
        // An aborted read is wrapped as a pipeline failure too; `finish` in 反向跟踪 puts 用户取消 in its
        // place when the run was cancelled.
        pass.错误 = 作为引擎错误(std::current_exception(), 跟踪失败阶段::backwardPassFailed, false);
        pass.到达边界 = false;
        return std::nullopt;
    }
    性能聚合器_.记录分块切换耗时(秒自(tw));
    pass.跳过帧数 += chunk->跳过帧数;
    return chunk;
}

void 高精度跟踪器::记录反向分块(运行上下文& r, 方向执行结果& pass, const 跟踪帧块& chunk,
                                const 高精度跟踪核心::流式方向状态& state) {
    if (r.请求.预览链路诊断)
        for (size_t k = 0; k < chunk.帧数组.size(); ++k) r.请求.预览链路诊断->记录解码帧(跟踪方向来源::backward);
    // The extra frame is the state's current one, which is held beside the chunk.
    pass.最大缓存帧数 = std::max(pass.最大缓存帧数, chunk.峰值缓存帧数 + 1);
    pass.峰值缓存字节数 = std::max(pass.峰值缓存字节数, chunk.估算内存字节数 + state.当前帧.估算内存字节数());
}

void 高精度跟踪器::预取反向分块(运行上下文& r, double g) {
    const 跟踪请求& q = r.请求;
    const auto& range = q.时间范围;
    const double ns = std::max(range.开始时间, g - r.反向分块时长()), ne = std::min(g + 分块重叠, range.结束时间);
    // Nothing is scheduled when g lies within the tolerance of the range start; 预取开始 then stays
    // empty.
    if (!(ns <= ne && g - range.开始时间 > 帧时间容差)) return;
    r.预取器->开始预取(q.素材, r.工作分辨率, 跟踪分块预取器::最大分块帧数(), 0, [this, &r] { return 是否当前运行(r); },
                       ns, ne, ne);
    r.预取开始 = ns;
}

// Newest first, each frame more than the tolerance before the last one tracked.
bool 高精度跟踪器::跟踪反向分块(运行上下文& r, 方向执行结果& pass, 高精度跟踪核心::流式方向状态& state,
                                const std::vector<const 跟踪工作帧*>& fresh) {
    double previous = state.当前帧.当前时间;
    for (auto it = fresh.rbegin(); it != fresh.rend(); ++it) {
        const 跟踪工作帧& F = **it;
        // Of two frames closer together than the tolerance, only the newer one is tracked.
        if (!(F.当前时间 < previous - 帧时间容差)) continue;
        if (!等待继续(r)) {
            pass.到达边界 = false;
            return false;
        }
        // Which frames have preview data was settled when the chunk was read; the forward pass's
        // wall-clock limit does not apply here.
        交付帧(r, pass, 高精度跟踪核心::处理帧(F, state), F, F.预览JPEG数据().has_value());
        previous = F.当前时间;
        if (!pass.到达边界) return false;
    }
    return true;
}

}  // namespace velmora
