#pragma once
// The contract through which every tracking engine is started, steered and
// heard: the request of one run, the events an engine reports, and the
// abstract engine itself.
//
// Obligations of every engine (a run is active while running or paused):
//  1. 开始跟踪 while a run is active changes nothing and calls the handler
//     given to this call once, before returning, with 失败(未知("已有跟踪任务正在运行")).
//  2. Otherwise it starts a new run with a new internal task id, keeps the
//     handler for every later event of that run, sets 运行中, calls the
//     handler with 状态(运行中) before returning and then runs asynchronously.
//  3. 暂停 acts only while running: 已暂停, the run holds at its next check
//     point, 状态(已暂停) is emitted. Elsewhere it does nothing and emits nothing.
//  4. 继续 acts only while paused: 运行中, the run proceeds, 状态(运行中).
//  5. 取消 acts only while a run is active: 已取消, the run is cancelled
//     cooperatively (a held run is released so that it can end), 状态(已取消);
//     that run then emits neither 完成 nor 失败.
//  6. 重新开始 is 取消 followed by 开始跟踪 with the request and handler given to it.
//  7. One run's events: 状态(运行中); any number of 进度 and 帧结果 (with
//     已暂停/运行中 for each pause and resume; an engine that hands its run
//     over to another passes that engine's state events on as well, so a
//     pause, resume or cancel then gives two); exactly one ending: 完成 then
//     状态(已完成), 失败 then 状态(失败), or 状态(已取消) from 取消. An engine
//     whose run stopped short may deliver what it tracked as an incomplete
//     完成 just before its 失败 (the high-precision engine does).
//  8. Nothing is thrown across the interface; every failure of a run is its
//     失败 event. An ending is not reported once the run is no longer current.
//  9. Every frame event carries the request's 会话ID, 素材.id (as 媒体ID) and
//     媒体代. A frame event with a preview carries a 预览序列 one larger than
//     the run's previous numbered frame event; one without a preview may go
//     unnumbered (the high-precision engine numbers previews only).
// 10. When the request carries 预览链路诊断, each frame event is recorded there
//     (结果产生, then 事件产生) before it is emitted.
// 11. The handler is never called while the engine holds its own lock, so it
//     may call back into the engine. State events of 1 to 5 are delivered on
//     the calling thread, all others on the engine's worker: the handler must
//     accept any thread. Moving events to the main thread is the tracking
//     session's job, not the engine's.
// An engine's destructor cancels and joins its running work.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "model/任务进度模型.h"
#include "model/归一化跟踪框.h"
#include "model/素材模型.h"
#include "model/视频时间范围.h"
#include "model/跟踪帧事件.h"
#include "model/跟踪引擎错误.h"
#include "model/跟踪结果.h"
#include "model/跟踪运行状态.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"

namespace velmora {

// The lock-guarded counters of the tracking preview path, owned by the
// tracking session and shared with the engine of a run (defined with the
// session's diagnostics).
class 跟踪预览链路诊断;

// The input of one engine run. It has no equality and no coded form, since it
// shares the diagnostics object by reference.
struct 跟踪请求 {
    Uuid 片段ID;
    // A copy of the material as it was when the run was requested; 素材.id is
    // the run's media id.
    素材模型 素材;
    视频时间范围 时间范围;
    double 初始化时间 = 0;
    归一化跟踪框 初始跟踪框;
    // A new random id for every run.
    Uuid 会话ID;
    uint64_t 媒体代 = 0;
    std::shared_ptr<跟踪预览链路诊断> 预览链路诊断;
};

// Why an engine must refuse a request, or nothing: 目标框无效 for a box
// without area (or with a non-finite side); 时间范围无效 for a range that is
// not finite, starts before zero, does not hold its initialization time or
// leaves the clip (a start at or past the material's known duration, an end
// past it by more than a millisecond).
std::optional<跟踪引擎错误> 跟踪请求错误(const 跟踪请求& 请求);

// One event of an engine. No equality, no coded form.
class 跟踪事件 {
public:
    enum class 情形 { 状态, 帧结果, 进度, 完成, 失败 };

    static 跟踪事件 状态(跟踪运行状态 s) { return 跟踪事件(Payload(std::in_place_index<0>, s)); }
    static 跟踪事件 帧结果(跟踪帧事件 e) { return 跟踪事件(Payload(std::in_place_index<1>, std::move(e))); }
    static 跟踪事件 进度(任务进度模型 p) { return 跟踪事件(Payload(std::in_place_index<2>, std::move(p))); }
    static 跟踪事件 完成(跟踪结果 r) { return 跟踪事件(Payload(std::in_place_index<3>, std::move(r))); }
    static 跟踪事件 失败(跟踪引擎错误 e) { return 跟踪事件(Payload(std::in_place_index<4>, std::move(e))); }

    情形 种类() const { return static_cast<情形>(payload_.index()); }
    // The payload of the matching case, or null for another case.
    const 跟踪运行状态* 运行状态() const { return std::get_if<0>(&payload_); }
    const 跟踪帧事件* 帧事件() const { return std::get_if<1>(&payload_); }
    const 任务进度模型* 进度值() const { return std::get_if<2>(&payload_); }
    const 跟踪结果* 结果() const { return std::get_if<3>(&payload_); }
    const 跟踪引擎错误* 错误() const { return std::get_if<4>(&payload_); }

private:
    using Payload = std::variant<跟踪运行状态, 跟踪帧事件, 任务进度模型, 跟踪结果, 跟踪引擎错误>;
    explicit 跟踪事件(Payload p) : payload_(std::move(p)) {}
    Payload payload_;
};

using 跟踪事件处理器 = std::function<void(const 跟踪事件&)>;

class 跟踪引擎 {
public:
    跟踪引擎() = default;
    跟踪引擎(const 跟踪引擎&) = delete;
    跟踪引擎& operator=(const 跟踪引擎&) = delete;
    virtual ~跟踪引擎() = default;

    virtual void 开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) = 0;
    virtual void 暂停() = 0;
    virtual void 继续() = 0;
    virtual void 取消() = 0;
    virtual void 重新开始(const 跟踪请求& 请求, 跟踪事件处理器 处理器) {
        取消();
        开始跟踪(请求, std::move(处理器));
    }
};

// A reference to a stored trajectory.
struct 跟踪轨迹引用 {
    std::string 引用ID;

    friend bool operator==(const 跟踪轨迹引用&, const 跟踪轨迹引用&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("引用ID", r.引用ID);
    }
};

VELMORA_RECORD_CODEC(跟踪轨迹引用);

}  // namespace velmora
