#pragma once
// A scripted tracking engine for tests: it keeps every obligation of the
// engine contract while reporting a scripted run (a number of frames at a
// fixed pace, optionally ending in a failure) instead of reading video. Tests
// of the engine contract and of anything that drives an engine (the tracking
// session, the batch queues) use it; a fault can be switched on to show that
// the conformance checks catch a broken engine.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "model/跟踪引擎.h"
#include "platform/core/cancel_token.h"

namespace velmora::testing {

class 脚本跟踪引擎 : public 跟踪引擎 {
public:
    struct 脚本 {
        int 帧数 = 30;
        std::chrono::microseconds 每帧耗时{2000};
        // When set, the run fails with this error after 失败前帧数 frames.
        std::optional<跟踪引擎错误> 失败错误;
        int 失败前帧数 = 0;
    };
    using 脚本来源 = std::function<脚本(const 跟踪请求&)>;

    // Deliberate breaches of the contract, to prove the conformance checks.
    enum class 故障 {
        无,
        取消后仍结束,     // a cancelled run still reports its ending
        不拒绝重复开始,   // a start while running is silently ignored
    };

    // Without a script source a run reports one frame per 1/30 s of its range
    // (at the material's frame rate when known) and fails with 目标框无效 for
    // an empty initial box, as a real engine would.
    explicit 脚本跟踪引擎(脚本来源 来源 = nullptr, 故障 故障 = 故障::无);
    ~脚本跟踪引擎() override;

    void 开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) override;
    void 暂停() override;
    void 继续() override;
    void 取消() override;

    跟踪运行状态 当前状态() const;

    static 脚本 默认脚本(const 跟踪请求& 请求);

private:
    struct Run;
    void work(std::shared_ptr<Run> run);
    // Emits the ending when the run is still current; false otherwise.
    bool finish(const std::shared_ptr<Run>& run, 跟踪运行状态 ending);

    const 脚本来源 来源_;
    const 故障 故障_;
    mutable std::mutex mutex_;
    跟踪运行状态 state_ = 跟踪运行状态::空闲;
    uint64_t currentTask_ = 0;
    std::shared_ptr<Run> current_;
    std::vector<std::thread> workers_;
};

}  // namespace velmora::testing
