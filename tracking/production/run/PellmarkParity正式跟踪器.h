#pragma once
// The production tracking engine: for one request it tracks the target
// forward from the initialization time to the end of the range and then
// backward to its start, one run stream per direction on a thread of its
// own, reports frames, previews and progress as they come, and finally one
// tracking result built from every frame's trace. One request at a time.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "model/跟踪引擎.h"
#include "platform/core/cancel_token.h"
#include "tracking/parity/PellmarkParity帧结果.h"
#include "tracking/parity/PellmarkParity配置.h"
#include "tracking/production/core/PellmarkParity运行控制器.h"

namespace velmora {

class PellmarkParity正式跟踪器 final : public 跟踪引擎 {
public:
    static constexpr const char* 引擎标识 = "pellmarkParityProduction";
    static constexpr const char* 引擎版本 = "4.4.0-gold";
    static constexpr double ROI搜索边距倍数 = 4.0;
    static PellmarkParity配置 正式配置();

    PellmarkParity正式跟踪器() = default;
    ~PellmarkParity正式跟踪器() override;

    void 开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) override;
    void 暂停() override;
    void 继续() override;
    void 取消() override;

    跟踪运行状态 状态() const;
    // The largest working-memory figure any run stream of the latest run
    // reported (working frames, prefetched chunks and reserved frames).
    int64_t 最近峰值工作缓存字节数() const { return 峰值工作缓存字节数_.load(); }
    // Run threads that have not returned yet: a cancelled run reports 已取消
    // at once, and its thread ends at its next check.
    int 运行中线程数() const { return 运行中线程数_.load(); }
    // Run threads not joined yet (diagnostics and tests).
    size_t 保留线程数() const {
        std::lock_guard g(锁_);
        return 线程_.size();
    }

    // The final conversion of a run's traces (sorted by time) into frame results.
    static std::vector<跟踪帧结果> 轨迹转帧结果(std::vector<PellmarkParity帧Trace> 轨迹, const 跟踪请求& 请求,
                                              int64_t 预计总帧数);

private:
    struct 运行;
    void 切换暂停状态(跟踪运行状态 从, 跟踪运行状态 到, bool 暂停);
    bool 是否当前运行(const Uuid& 运行ID) const;
    // False (and nothing changed) when the run is no longer the current, active one.
    bool 结束运行(const Uuid& 运行ID, 跟踪运行状态 最终状态);
    void 执行(const 跟踪请求& 请求, const 跟踪事件处理器& 处理器, Uuid 运行ID,
              std::shared_ptr<PellmarkParity运行控制器> 控制器, CancelToken 任务);

    mutable std::mutex 锁_;
    跟踪运行状态 状态_ = 跟踪运行状态::空闲;
    std::optional<Uuid> 当前任务ID_;
    std::shared_ptr<PellmarkParity运行控制器> 当前控制器_;
    CancelToken 当前任务_;
    跟踪事件处理器 当前事件处理器_;
    // Every run's thread that has not been joined yet; the rest are joined
    // when the engine goes.
    struct 运行线程 {
        std::thread 线程;
        std::shared_ptr<std::atomic<bool>> 已返回;
    };
    std::vector<运行线程> 线程_;
    std::atomic<int64_t> 峰值工作缓存字节数_{0};
    std::atomic<int> 运行中线程数_{0};
};

}  // namespace velmora
