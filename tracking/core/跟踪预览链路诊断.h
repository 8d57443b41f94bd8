#pragma once
// Counters of the tracking preview path, from the engine that produces a
// frame result to the picture on screen, so that a stalled or lossy preview
// can be located to one link of the chain from the run's summary line.
//
// Shared by reference between the session (main thread), the run's channel
// (under the channel's lock) and the engine (its workers). Every operation
// takes the object's own lock for its whole body and calls out to nothing
// while holding it, so the channel may call it under its own lock (lock
// order: channel, then diagnostics). Nothing in the system decides anything
// from these counters.

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "model/跟踪帧事件.h"
#include "model/跟踪质量状态.h"
#include "platform/core/uuid.h"
#include "tracking/core/跟踪预览会话身份.h"

namespace velmora {

struct 跟踪预览会话快照 {
    std::optional<Uuid> 媒体ID;
    std::optional<Uuid> 会话ID;
    std::optional<uint64_t> 媒体代;
    std::optional<uint64_t> 预览代;
    std::optional<Uuid> 预览流ID;
    std::optional<Uuid> 消费者ID;
    bool 消费者已启动 = false;
    bool 消费者已取消 = false;
    bool 消费者已完成 = false;
    int64_t 入队数 = 0;
    int64_t 合并丢弃数 = 0;
    int64_t 通道终止数 = 0;

    friend bool operator==(const 跟踪预览会话快照&, const 跟踪预览会话快照&) = default;
};

// The per-direction counters; a direction without records reads as zeros
// with absent markers.
struct 跟踪预览链路累计 {
    int64_t 解码帧数 = 0;
    int64_t 跟踪结果产生数 = 0;
    int64_t 有预览结果产生数 = 0;
    int64_t Source完整预览数 = 0;
    int64_t Working预览数 = 0;
    int64_t 无预览结果数 = 0;
    int64_t 预览事件产生数 = 0;
    int64_t 事件接收数 = 0;
    int64_t 状态更新数 = 0;
    int64_t UI显示数 = 0;
    std::optional<int64_t> 首个序列;
    std::optional<int64_t> 最后序列;
    std::optional<double> 首个视频时间;
    std::optional<double> 最后视频时间;

    friend bool operator==(const 跟踪预览链路累计&, const 跟踪预览链路累计&) = default;
};

struct 跟踪预览链路方向快照 : 跟踪预览链路累计 {
    跟踪方向来源 方向 = 跟踪方向来源::forward;

    friend bool operator==(const 跟踪预览链路方向快照&, const 跟踪预览链路方向快照&) = default;
};

struct 跟踪预览链路方向快照集 {
    std::optional<Uuid> 会话ID;
    // forward, backward, initialization, in this order.
    std::array<跟踪预览链路方向快照, 3> 方向;
};

class 跟踪预览链路诊断 {
public:
    enum class 阶段 { 结果产生, 产生, 接收, 状态更新, UI显示 };

    跟踪预览链路诊断() = default;
    跟踪预览链路诊断(const 跟踪预览链路诊断&) = delete;
    跟踪预览链路诊断& operator=(const 跟踪预览链路诊断&) = delete;

    // Begins a new preview session: everything recorded before is dropped.
    void 设置会话身份(const 跟踪预览会话身份& 身份);
    // The same, with only the run id known.
    void 开始会话(const Uuid& 会话ID);

    void 记录解码帧(跟踪方向来源 方向);
    void 记录结果产生(const 跟踪帧事件& e) { 记录阶段(e, 阶段::结果产生); }
    void 记录事件产生(const 跟踪帧事件& e) { 记录阶段(e, 阶段::产生); }
    void 记录接收(const 跟踪帧事件& e) { 记录阶段(e, 阶段::接收); }
    void 记录状态更新(const 跟踪帧事件& e) { 记录阶段(e, 阶段::状态更新); }
    void 记录UI显示(const 跟踪帧事件& e) { 记录阶段(e, 阶段::UI显示); }
    void 记录阶段(const 跟踪帧事件& e, 阶段 s);

    void 记录入队();
    void 记录合并丢弃();
    void 记录通道终止();
    void 标记消费者已启动();
    void 标记消费者已取消();
    void 标记消费者已完成();

    跟踪预览会话快照 会话快照() const;
    跟踪预览链路方向快照集 方向快照() const;

private:
    void 重置Locked();

    mutable std::mutex 锁_;
    跟踪预览会话快照 会话_;
    std::map<跟踪方向来源, 跟踪预览链路累计> 方向值_;
};

}  // namespace velmora
