#pragma once
// What one run of the high-precision engine carries from phase to phase, and
// the helpers its set-up and its two passes share. Private to the engine's
// own sources.

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "model/跟踪引擎.h"
#include "model/跟踪引擎错误.h"
#include "platform/core/cancel_token.h"
#include "platform/core/uuid.h"
#include "tracking/highprecision/engine/跟踪分块预取器.h"
#include "tracking/highprecision/engine/高精度跟踪器.h"
#include "tracking/highprecision/engine/高精度跟踪核心.h"
#include "tracking/highprecision/高精度跟踪规则.h"

namespace velmora {

namespace 高精度运行 {

using Clock = std::chrono::steady_clock;

inline constexpr double 帧时间容差 = 1e-4;
inline constexpr double 分块重叠 = 1.0 / 600;
inline constexpr double 正向预览频率 = 30;

inline double 秒自(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// A shared BGRA copy of a working frame's preview image.
std::optional<跟踪预览图像> 预览图像(const 跟踪工作帧& f);

// The reason a failure shows: what is wrong with the file in the user's
// words, else none. The media layer's detail and what OpenCV or the library
// says are written to the log only.
std::string 原因文本(const std::exception& x);

跟踪引擎错误 作为引擎错误(std::exception_ptr e, 跟踪失败阶段 阶段, bool 保留引擎错误);

}  // namespace 高精度运行

struct 高精度跟踪器::运行上下文 {
    explicit 运行上下文(跟踪请求 q) : 请求(std::move(q)) {}
    跟踪请求 请求;
    Uuid id;
    跟踪事件处理器 处理器;
    CancelToken 任务;
    高精度运行::Clock::time_point 开始 = 高精度运行::Clock::now();
    std::mutex 序列锁;
    int64_t 当前序列 = 0;
    int64_t 工作分辨率 = 720;
    std::optional<跟踪分块策略> 分块策略;
    std::optional<跟踪工作帧> 初始化帧;
    std::optional<高精度跟踪核心::流式方向状态> 正向状态;
    std::unique_ptr<跟踪分块预取器> 预取器;
    // The start of the range the prefetcher is reading, while it reads one.
    std::optional<double> 预取开始;
    int64_t 初始化缓存帧数 = 0;
    int64_t 初始化缓存字节数 = 0;

    int64_t 下一序列() {
        std::lock_guard lock(序列锁);
        return ++当前序列;
    }
    double 区间长度() const { return std::max(请求.时间范围.结束时间 - 请求.时间范围.开始时间, 0.0); }
    // How far back one backward chunk reaches.
    double 反向分块时长() const { return std::clamp(分块策略->分块时长, 0.5, 2.0); }
};

}  // namespace velmora
