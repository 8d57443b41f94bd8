/*
 * Decodes a time range frame by frame, converts each frame to a working image and holds the
 * results within a frame and a byte limit. The reader's callback does all the work and ends the
 * read by returning false, which still yields a valid chunk. When a limit is hit, the focus time
 * decides between throwing and sliding the window forward. Byte count and frame list must change
 * together, since the limit test uses both.
 */
#include "tracking/framecache/跟踪帧块.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "model/跟踪引擎错误.h"
#include "tracking/frames/跟踪帧缓存.h"
#include "tracking/log/跟踪启动诊断日志.h"

namespace velmora {

namespace {
// NaN compares false with everything, so it needs its own test.
double nonNegative(double v) { return (std::isnan(v) || v < 0) ? 0.0 : v; }
}  // namespace

跟踪帧块::跟踪帧块(std::vector<跟踪工作帧> frames, int64_t bytes, int64_t peak, double prepare, double decode,
                   double working)
    : 帧数组(std::move(frames)), 估算内存字节数(std::max<int64_t>(bytes, 0)), 峰值缓存帧数(std::max<int64_t>(peak, 0)),
      媒体准备耗时(nonNegative(prepare)), 总解码耗时(nonNegative(decode)), 总工作图像耗时(nonNegative(working)) {}

namespace 跟踪帧缓存 {

跟踪帧块 读取分块(const 素材模型& 素材, int64_t 工作最长边, int64_t 最大帧数, int64_t 预览间隔,
                  const 进度回调& 进度, const 继续判断& 继续, double 开始时间, double 结束时间,
                  std::optional<double> 焦点时间) {
    跟踪启动诊断日志::准备帧读取(素材.文件URL, 开始时间, 结束时间);
    const auto t0 = std::chrono::steady_clock::now();
    视频帧读取器 reader(素材, 开始时间, 结束时间);
    const double prepare = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

    int64_t interval = 预览间隔;
    if (interval < 1) {
        const auto rate = reader.源帧率();
        // At 60 frames per second every second frame gets a preview, at 24 every frame; an unknown
        // rate also gives every frame.
        interval = rate ? std::max<int64_t>(1, static_cast<int64_t>(std::ceil(*rate / 30.0))) : 1;
    }
    const int64_t bound = std::max<int64_t>(1, 最大帧数);
    const int64_t longest = std::max<int64_t>(工作最长边, 320);
    std::vector<跟踪工作帧> frames;
    int64_t bytes = 0;
    double decodeTotal = 0, workingTotal = 0, lastReported = -1;
    reader.逐帧读取([&](const 视频读取帧& f) {
        // Asked before the conversion, so a refused frame costs no image work and enters neither
        // the chunk nor the time totals.
        if (继续 && !继续(f)) return false;
        auto frame = 跟踪工作帧::从像素缓冲区(f.帧编号, f.像素缓冲区, reader.方向(), longest, 预览最长边,
                                            f.帧编号 % interval == 0, f.当前时间, f.解码耗时);
        decodeTotal += f.解码耗时;
        workingTotal += frame.工作图像耗时();
        const int64_t frameBytes = frame.估算内存字节数();
        // Tells whether the incoming frame would not fit; evaluated again after each removal,
        // because size and bytes have changed by then.
        auto full = [&] {
            return static_cast<int64_t>(frames.size()) >= bound || bytes + frameBytes > 最大缓存字节数;
        };
        if (full() && !焦点时间) throw 跟踪引擎异常(跟踪引擎错误::帧缓存超限());
        // With a bound of 3, focus 5.0 and frames 4.0, 4.5 and 5.0 held, a frame at 5.5 pushes out
        // 4.0. The next one at 6.0 is farther away than 4.5, so reading stops. The focus time is
        // set here, as the line above has thrown otherwise.
        while (full() && !frames.empty()) {
            // Times only grow: once the new frame is no nearer to the focus
            // than the oldest held one, no later frame will be either.
            if (std::abs(frame.当前时间 - *焦点时间) >= std::abs(frames.front().当前时间 - *焦点时间)) return false;
            bytes -= frames.front().估算内存字节数();
            frames.erase(frames.begin());
        }
        if (full()) return false;  // a single frame beyond the byte bound
        bytes += frameBytes;
        frames.push_back(std::move(frame));
        // The floor of 0.001 s avoids dividing by zero when the range is empty.
        const double p = std::clamp((f.当前时间 - 开始时间) / std::max(结束时间 - 开始时间, 0.001), 0.0, 1.0);
        // Reports at steps of at least 0.05; the initial -1 makes the first held frame report at
        // once.
        if (p >= 1 || p >= lastReported + 0.05) {
            lastReported = p;
            if (进度) 进度(static_cast<int64_t>(frames.size()), f.当前时间, p);
        }
        return true;
    });
    // Counted before the move below empties the vector.
    const auto held = static_cast<int64_t>(frames.size());
    跟踪启动诊断日志::帧缓存分块(开始时间, 结束时间, held, bytes);
    跟踪帧块 block(std::move(frames), bytes, held, prepare, decodeTotal, workingTotal);
    block.跳过帧数 = reader.跳过帧数();
    return block;
}

}  // namespace 跟踪帧缓存

}  // namespace velmora
