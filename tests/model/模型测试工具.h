#pragma once
// Small builders shared by the data-model tests.

#include <string>
#include <vector>

#include "model/素材模型.h"
#include "model/跟踪结果.h"

namespace velmora::test {

inline 跟踪帧结果 trackedFrame(const Uuid& segment, int64_t index, double time) {
    跟踪帧结果参数 p;
    p.片段ID = segment;
    p.帧编号 = index;
    p.当前时间 = time;
    p.目标位置 = 归一化跟踪框(0.4, 0.4, 0.2, 0.2);
    p.目标四边形 = 归一化跟踪四边形{{0.4, 0.4}, {0.6, 0.4}, {0.6, 0.6}, {0.4, 0.6}};
    p.跟踪置信度 = 0.9;
    p.跟踪质量 = 0.8;
    p.处理进度 = 任务进度模型(index, std::nullopt, time, std::nullopt, 0.5, 任务状态::tracking, 跟踪处理阶段::forward);
    return 跟踪帧结果::创建(p);
}

// A complete result of `frames` frames at 30 fps from `start`, spanning start
// to the last frame's time.
inline 跟踪结果 completeResult(const Uuid& material, const Uuid& segment, double start, int frames,
                               bool complete = true) {
    std::vector<跟踪帧结果> list;
    for (int i = 0; i < frames; ++i) list.push_back(trackedFrame(segment, i, start + i / 30.0));
    const double end = frames > 0 ? start + (frames - 1) / 30.0 : start;
    return 跟踪结果(segment, material, list, 正式跟踪引擎标识, 正式跟踪引擎版本, complete, start, start, end, 2.5);
}

// A target-mode material of the given duration and frame rate.
inline 素材模型 materialOf(double duration, double fps, const std::string& name = "/media/clips/a.b.mov") {
    素材模型 m(name);
    m.时长 = duration;
    m.帧率 = fps;
    return m;
}

}  // namespace velmora::test
