#pragma once
// Marks for the end-to-end runs of the application state: a target range
// with its box on box.mp4's moving square, or a whole-frame range.

#include <gtest/gtest.h>

#include "app/state/应用状态.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"
#include "wholeframe/source/WholeFrameStabilityRangeService.h"

namespace velmora::test {

constexpr double kBoxX = 0.328, kBoxY = 0.1875, kBoxW = 0.3125, kBoxH = 0.146;

inline void markTarget(应用状态& app, const Uuid& id, double start, double end, double at) {
    app.选择素材(id);
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::target));
    ASSERT_TRUE(app.素材().创建跟踪范围(start, end).是否成功());
    const auto m = *app.查找素材(id);
    ASSERT_TRUE(app.素材().设置目标框(m.跟踪片段数组[0].id, kBoxX, kBoxY, kBoxW, kBoxH, at).是否成功());
}

inline void markGlobal(应用状态& app, const Uuid& id, double seconds) {
    ASSERT_TRUE(app.设置稳定模式(id, 稳定模式::global));
    ASSERT_TRUE(app.整画面().setRangeSelection(id, WholeFrameStabilityRangeSelection{0, seconds, Uuid::generate()}));
}

}  // namespace velmora::test
