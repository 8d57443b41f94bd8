// The engine on generated clips with a known target over a real, shaking
// background: where the box leaves the target, the frame's state says so.

#include <gtest/gtest.h>

#include <cmath>

#include "tracking/production/run/PellmarkParity正式跟踪器.h"
#include "已知目标片段.h"
#include "跟踪测试工具.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

TEST(正式跟踪器目标, ABoxThatLeftItsTargetIsNotReportedAsTracking) {
    // Tracked forward, the box of the slowly drifting target used to slide
    // onto the background a little past frame 60 and stay there reported as
    // good. A box whose content no longer holds the target's look is held
    // and then lost instead, so the run stays on the target.
    const test::ScratchDir dir;
    const auto& kind = 目标片段种类表()[0];
    ASSERT_STREQ(kind.名称, "smooth");
    const auto clip = 生成目标片段(kind, test::dataFile("shaky_walkway.mp4"), dir.path());
    ASSERT_FALSE(clip.empty());
    const auto start = 目标四边形(kind.姿态(0, kind.帧数));
    事件收集器 c;
    PellmarkParity正式跟踪器 engine;
    engine.开始跟踪(请求(clip, 0, (kind.帧数 - 1) / 目标片段帧率, 0, start[0].x / 目标片段宽, start[0].y / 目标片段高,
                         (start[2].x - start[0].x) / 目标片段宽, (start[2].y - start[0].y) / 目标片段高),
                    c.处理器());
    ASSERT_TRUE(c.等待结束());
    std::lock_guard g(c.m);
    ASSERT_TRUE(c.结果) << (c.错误 ? c.错误->显示消息() : "no ending");
    double sum = 0;
    for (const auto& f : c.结果->帧结果数组()) {
        const int index = static_cast<int>(std::lround(f.当前时间 * 目标片段帧率));
        double iou = 0;
        if (f.目标四边形) {
            std::vector<cv::Point2d> q;
            for (const auto& p : f.目标四边形->点数组()) q.emplace_back(p.x * 目标片段宽, p.y * 目标片段高);
            iou = 四边形IoU(q, 目标四边形(kind.姿态(index, kind.帧数)));
        }
        sum += iou;
        if (iou < 0.3)
            EXPECT_TRUE(f.质量状态 == 跟踪质量状态::suspectedLost || f.质量状态 == 跟踪质量状态::confirmedLost ||
                        f.质量状态 == 跟踪质量状态::poor)
                << "frame " << index << " is off its target (IoU " << iou << ") but reported "
                << enumRawValue(f.质量状态);
    }
    EXPECT_GT(sum / static_cast<double>(c.结果->帧结果数组().size()), 0.75);
}

}  // namespace
