#pragma once
// One parity run: tracks one target through one time range of one video in
// one direction on a producer thread of its own and streams what it finds.
// Forward runs read the range in one pass; backward runs read it in short
// chunks, each decoded ahead while the later one is tracked, within a fixed
// working-memory budget. The stream keeps only the newest two undelivered
// events, so a slow consumer loses older display packets and never blocks
// the producer; the last packet always precedes the completion.

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "model/素材模型.h"
#include "platform/core/cancel_token.h"
#include "platform/core/channel.h"
#include "platform/core/uuid.h"
#include "tracking/parity/PellmarkParity运行词汇.h"
#include "tracking/parity/PellmarkParity配置.h"
#include "tracking/production/core/PellmarkParity运行控制器.h"
#include "tracking/production/run/PellmarkParity显示包.h"

namespace velmora {

class PellmarkParity运行流 {
public:
    struct 输入 {
        素材模型 素材;
        PellmarkParity方向 方向 = PellmarkParity方向::forward;
        PellmarkParity配置 配置{};
        int64_t 预计总帧数 = 0;
        Uuid 运行ID{};
        std::optional<Uuid> 目标ID{};
        std::optional<uint64_t> 计时起点{};  // monotonic nanoseconds
        double 开始时间 = 0;
        double 结束时间 = 0;
        cv::Rect2d 初始框{};  // normalized to the displayed picture
        double ROI搜索边距倍数 = 4.0;
        std::shared_ptr<PellmarkParity运行控制器> 控制器{};
    };

    // Starts the producer at once.
    explicit PellmarkParity运行流(输入 输入);
    // Cancels the producer and waits for its thread.
    ~PellmarkParity运行流();
    PellmarkParity运行流(const PellmarkParity运行流&) = delete;
    PellmarkParity运行流& operator=(const PellmarkParity运行流&) = delete;

    // The next event; nothing once the run has ended and every event was
    // taken, or as soon as `token` is cancelled.
    std::optional<PellmarkParity运行事件> 下一个(const CancelToken& token = {});
    // Stops the producer at its next check (also inside a prefetch wait).
    void 取消();

private:
    struct 生产者;
    std::shared_ptr<Channel<PellmarkParity运行事件>> 通道_;
    CancelToken 任务_;
    std::thread 线程_;
};

}  // namespace velmora
