#pragma once
// Builders of engine events for the tracking tests.

#include <memory>

#include "model/跟踪引擎.h"

namespace velmora::test {

inline std::shared_ptr<const 跟踪预览帧> 预览(int64_t 帧, std::optional<int64_t> 序列 = std::nullopt,
                                                跟踪预览来源 来源 = 跟踪预览来源::workingROI) {
    return std::make_shared<const 跟踪预览帧>(跟踪预览图像{}, 帧, 帧 / 30.0, std::nullopt, 序列,
                                              跟踪方向来源::forward, 来源, std::nullopt, std::nullopt);
}

inline 跟踪帧结果 帧结果(int64_t 帧, 跟踪方向来源 方向 = 跟踪方向来源::forward) {
    跟踪帧结果参数 p;
    p.帧编号 = 帧;
    p.当前时间 = 帧 / 30.0;
    p.方向来源 = 方向;
    p.处理进度 = 任务进度模型(帧, std::nullopt, 帧 / 30.0, std::nullopt, 0.5, 任务状态::tracking, std::nullopt);
    return 跟踪帧结果::创建(p);
}

// A frame event stamped with a run's identity (any stamp may be left out).
inline 跟踪帧事件 帧事件(int64_t 帧, std::optional<Uuid> 会话, std::optional<Uuid> 媒体, std::optional<uint64_t> 代,
                        bool 有预览 = false, std::optional<int64_t> 序列 = std::nullopt) {
    return 跟踪帧事件(帧结果(帧), 有预览 ? 预览(帧, 序列) : nullptr, 会话, 序列, 媒体, 代);
}

inline 任务进度模型 进度(int64_t 帧) {
    return 任务进度模型(帧, 100, 帧 / 30.0, 100 / 30.0, 帧 / 100.0, 任务状态::tracking, std::nullopt);
}

}  // namespace velmora::test
