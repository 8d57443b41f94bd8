#pragma once
// Reads one time range of a video into gray working frames on a background
// serial queue, so that the backward pass's next chunk is ready when the
// current one is done. Holds at most one pending read and one finished
// outcome; every read can be cancelled. Called from one engine thread; the
// read runs on the prefetcher's own queue.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include "model/素材模型.h"
#include "platform/core/serial_executor.h"
#include "tracking/framecache/跟踪帧块.h"

namespace velmora {

class 跟踪分块预取器 {
public:
    using 是否继续 = std::function<bool()>;

    static int64_t 最大分块帧数();

    跟踪分块预取器();
    // Cancels a pending read; a read already running stops at its next frame.
    ~跟踪分块预取器();
    跟踪分块预取器(const 跟踪分块预取器&) = delete;
    跟踪分块预取器& operator=(const 跟踪分块预取器&) = delete;

    // Schedules the read of [开始时间, 结束时间] (cancelling an earlier one) and
    // returns at once. With 焦点时间 the chunk keeps the frames nearest to it
    // instead of failing at the frame or byte bound.
    void 开始预取(const 素材模型& 素材, int64_t 工作分辨率, int64_t 最大帧数, int64_t 预览间隔, 是否继续 继续,
                  double 开始时间, double 结束时间, std::optional<double> 焦点时间 = std::nullopt);
    // Drops the pending read and any outcome.
    void 取消();
    // Waits for the pending read and hands its outcome over. Throws
    // 跟踪引擎异常(文件不可读取) with nothing pending, 跟踪引擎异常(用户取消)
    // when the read stopped before reading, and the read's own error.
    跟踪帧块 等待结果();

private:
    struct 结果 {
        std::optional<跟踪帧块> 块;
        std::exception_ptr 错误;
    };

    std::mutex 锁_;
    std::optional<std::shared_future<void>> 工作项_;
    std::shared_ptr<std::atomic<bool>> 取消令牌_;
    std::optional<结果> 结果_;
    // Last: destroyed first, so a read still running ends before the fields it writes.
    SerialExecutor 队列_;
};

}  // namespace velmora
