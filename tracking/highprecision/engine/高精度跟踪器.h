#pragma once
// The high-precision tracking engine. One run tracks forward from the
// initialization frame to the range end, streaming frames straight from the
// reader, then backward to the range start in chunks that a prefetcher
// decodes ahead, grading every frame through the core step's quality state
// machine. When it cannot even set up the initialization frame it hands the
// whole request to a backup engine (by default the basic engine) and from
// then on passes pause, resume and cancel on to it, so each of those gives
// two state events: the backup's and this engine's.
//
// Events of a run: 状态(运行中) (before 开始跟踪 returns), 进度 (preparing),
// 进度 (initializing), 帧结果 + 进度 per frame (initialization, forward,
// backward), 进度 (merging), then 完成 with every frame tracked and
// 状态(已完成) when both passes reached their boundary; else the result is
// marked incomplete and 失败 + 状态(失败) follow it, with the first pass
// error (a lost target names the time). Only frames with a
// preview carry a 预览序列: 1, 2, 3, ... over the whole run; the forward pass
// makes at most 30 previews per second of wall-clock time. A pause holds
// both passes at their next frame.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <semaphore>
#include <thread>
#include <vector>

#include "model/OpenCV真实性统计器.h"
#include "model/跟踪引擎.h"
#include "model/跟踪性能聚合器.h"
#include "platform/core/cancel_token.h"
#include "tracking/basic/跟踪引擎运行记录.h"
#include "tracking/core/引擎工作线程组.h"
#include "tracking/highprecision/高精度跟踪配置.h"

namespace velmora {

class 视频帧读取器;
class 跟踪工作帧;
struct 跟踪帧块;
namespace 高精度跟踪核心 {
struct 流式方向状态;
}

class 高精度跟踪器 : public 跟踪引擎 {
public:
    static constexpr const char* 引擎标识 = "appleHighPrecisionV1";
    static constexpr const char* 引擎版本 = "1.0";
    static constexpr const char* 后端名称 = "OpenCVHighPerformanceCore";
    static constexpr const char* 回退后端名称 = "BuiltinHighPrecisionFallback";

    // The default configuration with a basic engine as backup.
    高精度跟踪器();
    // A null backup means none: a run that cannot start then fails.
    高精度跟踪器(高精度跟踪配置 配置, std::shared_ptr<跟踪引擎> Vision备用引擎);
    // Cancels the running run (and the backup's) and waits for every worker.
    ~高精度跟踪器() override;

    void 开始跟踪(const 跟踪请求& 请求, 跟踪事件处理器 处理器) override;
    void 暂停() override;
    void 继续() override;
    void 取消() override;

    跟踪运行状态 状态() const;
    bool 已转交备用() const;

    // One run's outcome of a pass (exposed for the tests of the passes).
    struct 方向执行结果 {
        std::vector<跟踪帧结果> 帧结果;
        bool 到达边界 = true;
        std::optional<跟踪引擎错误> 错误;
        double 耗时 = 0;
        int64_t 最大缓存帧数 = 0;
        int64_t 峰值缓存字节数 = 0;
        int64_t 跳过帧数 = 0;   // frames the readers left out
    };

private:
    struct 运行上下文;
    struct 生命;

    // The run, phase by phase (高精度跟踪器运行.cpp).
    void 运行(const std::shared_ptr<运行上下文>& r);
    void 准备运行(运行上下文& r);
    // Empty once the run is no longer current.
    std::optional<跟踪帧块> 读取初始化分块(运行上下文& r);
    void 建立正向状态(运行上下文& r, const 跟踪帧块& chunk);
    void 记录初始化(运行上下文& r, const 跟踪帧块& chunk);
    跟踪帧结果 交付初始化帧(运行上下文& r);
    void 合并并结束(运行上下文& r, std::vector<跟踪帧结果> results, const 方向执行结果& forward,
                    const 方向执行结果& backward);
    void 记录真实性快照();

    // Set-up failures and the handover to the backup.
    void 初始化失败(运行上下文& r, const 跟踪引擎错误& e);
    // True when the request went to the backup.
    bool 转交备用(运行上下文& r);
    static void 跟随备用状态(const std::weak_ptr<生命>& life, const Uuid& id, const 跟踪事件& event);

    // The two passes (高精度跟踪器方向.cpp).
    方向执行结果 正向跟踪(运行上下文& r);
    方向执行结果 反向跟踪(运行上下文& r);
    // The chunk that ends at E, prefetched or read now; empty (the pass's
    // error set) when it cannot be had.
    std::optional<跟踪帧块> 取反向分块(运行上下文& r, 方向执行结果& pass, double E, double& chunkStart);
    void 记录反向分块(运行上下文& r, 方向执行结果& pass, const 跟踪帧块& chunk,
                      const 高精度跟踪核心::流式方向状态& state);
    // Starts reading the chunk that ends at g when there is one before it.
    void 预取反向分块(运行上下文& r, double g);
    // False once the pass stops.
    bool 跟踪反向分块(运行上下文& r, 方向执行结果& pass, 高精度跟踪核心::流式方向状态& state,
                      const std::vector<const 跟踪工作帧*>& fresh);
    void 交付帧(运行上下文& r, 方向执行结果& pass, 跟踪帧结果 R, const 跟踪工作帧& F, bool 要预览);
    void 记录帧性能(const 跟踪帧结果& R);
    void 发送帧事件(运行上下文& r, const 跟踪帧结果& R, const std::shared_ptr<const 跟踪预览帧>& preview);
    void 发送(运行上下文& r, const 跟踪事件& e);
    // Holds while paused; false once the run is no longer current.
    bool 等待继续(const 运行上下文& r);

    bool 是否当前运行(const 运行上下文& r);
    // Cancelled, or superseded by another run.
    bool 已取消(const 运行上下文& r);

    const 高精度跟踪配置 配置_;
    const std::shared_ptr<跟踪引擎> 备用_;
    std::shared_ptr<生命> 生命_;

    // The run's state, id, handler, reader and pause semaphore; its lock also
    // guards the fields below.
    mutable 跟踪引擎运行记录 运行_;
    CancelToken 当前任务_;
    bool 已产出帧_ = false;
    bool 已转交_ = false;
    引擎工作线程组 工作线程_;

    跟踪性能聚合器 性能聚合器_;
    OpenCV真实性统计器 统计_;
};

}  // namespace velmora
