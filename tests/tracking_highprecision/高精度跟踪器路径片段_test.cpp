// The high-precision engine on generated clips of a textured target moved
// along a known path: accuracy both ways on a moving, scaling, turning
// target, a target hidden behind a card, a target leaving the picture in
// part and coming back, and a target turning 30 degrees either way.

#include "tracking/highprecision/engine/高精度跟踪器.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <gtest/gtest.h>

#include "tracking/highprecision/高精度跟踪工具.h"
#include "生成片段.h"
#include "高精度跟踪器测试支持.h"

namespace velmora {
namespace {

using 高精度测试::变换目标;
using 高精度测试::片段;
using 高精度测试::短片段;
using 高精度测试::请求;
using 高精度测试::运行;
using 高精度测试::像素框;

TEST(高精度跟踪器Test, FollowsAMovingScalingTurningTargetBothWays) {
    const auto p = 变换目标();
    const auto& file = 片段("transform", p);
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const auto q = 请求(file, p, 0, 9.9, 5.0);
    const auto run = 运行(engine, q);
    ASSERT_TRUE(run.结果) << (run.错误 ? run.错误->显示消息() : "no result");
    const auto& r = *run.结果;
    EXPECT_EQ(r.引擎标识(), "appleHighPrecisionV1");
    EXPECT_TRUE(r.是否完整());
    EXPECT_EQ(r.帧结果数组().size(), 298u);  // 0 ... 9.9 s at 30 fps

    std::vector<double> cornerErrors;
    double worst = 1;
    for (const auto& f : r.帧结果数组()) {
        ASSERT_TRUE(f.目标位置) << f.当前时间;
        const cv::Rect2d got = 像素框(*f.目标位置, p.路径), truth = p.路径.外框(f.当前时间);
        const double iou = test::交并比(got, truth);
        worst = std::min(worst, iou);
        EXPECT_GE(iou, 0.7) << "t=" << f.当前时间 << " " << enumRawValue(f.方向来源);
        for (const auto& [a, b] : {std::pair{got.tl(), truth.tl()}, std::pair{got.br(), truth.br()}})
            cornerErrors.push_back(cv::norm(a - b));
    }
    std::nth_element(cornerErrors.begin(), cornerErrors.begin() + cornerErrors.size() / 2, cornerErrors.end());
    const double median = cornerErrors[cornerErrors.size() / 2];
    EXPECT_LE(median, 2.0);
    std::cout << "worst IoU " << worst << ", median corner error " << median << " px\n";
}

TEST(高精度跟踪器Test, AHiddenTargetIsNeverReportedAsTracked) {
    // A card stands in the picture; the target passes behind it and is wholly
    // hidden for frames 40 to 55. The box used to stay on the card's edge,
    // reported good for the rest of the clip: the template check compared
    // an upright template with a turned target (about 0 on a target tracked
    // well), so it could not tell the card from the target, and the points
    // detected afresh in the box were the card's.
    auto p = 短片段();
    p.帧数 = 70;
    p.路径.横移 = 0.2;
    p.遮挡帧 = std::pair{40, 55};
    const auto& file = 片段("card", p);
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const auto run = 运行(engine, 请求(file, p, 0, test::帧时间(p, 69), 0));
    ASSERT_TRUE(run.结果);
    ASSERT_TRUE(run.错误);
    EXPECT_EQ(run.错误->失败阶段(), 跟踪失败阶段::forwardPassFailed);
    EXPECT_FALSE(run.结果->是否完整());
    int covered = 0;
    for (const auto& f : run.结果->帧结果数组()) {
        const int i = int(std::lround(f.当前时间 * p.帧率));
        const double share = test::遮挡比例(p, i);
        const double iou = f.目标位置 ? test::交并比(像素框(*f.目标位置, p.路径), p.路径.外框(f.当前时间)) : 0;
        if (share > 0.9) {
            EXPECT_NE(f.帧状态, 跟踪帧状态::跟踪中) << "frame " << i << " hidden " << share;
        }
        // Two thirds hidden is not even a warning: the look also asks that
        // most of the target's parts still resemble it, a step whose points
        // mostly stopped following has its look checked at once, and a step
        // without a box or with another look is suspected from its first
        // frame (frames 31 to 34, 68 % to 85 % hidden, were warnings).
        if (share > 0.65) {
            EXPECT_NE(f.质量状态, 跟踪质量状态::good) << "frame " << i << " hidden " << share;
            EXPECT_NE(f.质量状态, 跟踪质量状态::warning) << "frame " << i << " hidden " << share;
        }
        covered += share > 0.65;
        if (share > 0.97) {
            EXPECT_TRUE(f.质量状态 == 跟踪质量状态::suspectedLost || f.质量状态 == 跟踪质量状态::confirmedLost)
                << "frame " << i << " hidden " << share << " reported " << enumRawValue(f.质量状态);
        }
        if (f.帧状态 == 跟踪帧状态::跟踪中) {
            EXPECT_GT(iou, 0.8) << "frame " << i;
        }
    }
    EXPECT_GE(covered, 3);  // the run reached the card
    // And it stopped there: nothing after the loss.
    EXPECT_LT(run.结果->帧结果数组().back().当前时间, test::帧时间(p, 45));
}

// Four seconds of the short clip, one period of its path.
test::片段参数 四秒片段() {
    auto p = 短片段();
    p.帧数 = 120;
    p.路径.周期秒 = 4;
    return p;
}

// A run over the whole clip from `init` that must complete with every frame.
std::vector<跟踪帧结果> 完整跟踪(const std::string& name, const test::片段参数& p, double init) {
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const auto run = 运行(engine, 请求(片段(name, p), p, 0, test::帧时间(p, p.帧数 - 1), init));
    EXPECT_FALSE(run.错误) << run.错误->显示消息();
    if (!run.结果) {
        ADD_FAILURE() << name << ": no result";
        return {};
    }
    EXPECT_TRUE(run.结果->是否完整()) << name;
    EXPECT_EQ(run.结果->帧结果数组().size(), size_t(p.帧数)) << name;
    return run.结果->帧结果数组();
}

TEST(高精度跟踪器Test, ATargetLeavingThePictureInPartIsFollowedOutAndBack) {
    // The look check gave up on a box with any sample outside the picture
    // (its similarity 0), so a target touching the edge was confirmed lost
    // five frames later; and the box's centre, taken from its part inside,
    // slid off the target's, so a quarter of it outside still failed.
    // Here 40 % of the target's width goes past the right edge at 2 s and comes
    // back by 4 s; the run goes both ways from 1 s.
    auto p = 四秒片段();
    p.路径.最大出画比例 = 0.4;
    const cv::Rect2d picture(0, 0, p.路径.宽, p.路径.高);
    int partlyOutside = 0;
    for (const auto& f : 完整跟踪("edge", p, 1.0)) {
        const int i = int(std::lround(f.当前时间 * p.帧率));
        const cv::Rect2d whole = p.路径.外框(f.当前时间), inside = whole & picture;
        const double share = 1 - inside.area() / whole.area();
        partlyOutside += share > 0.25;
        ASSERT_TRUE(f.目标位置) << "frame " << i << " outside " << share;
        EXPECT_GE(test::交并比(像素框(*f.目标位置, p.路径), inside), 0.8) << "frame " << i << " outside " << share;
        EXPECT_NE(f.质量等级, 跟踪质量等级::lost) << "frame " << i << " outside " << share;
        if (share == 0) {
            EXPECT_EQ(f.帧状态, 跟踪帧状态::跟踪中) << "frame " << i;
        }
    }
    EXPECT_GE(partlyOutside, 10);  // the clip does take it out
}

TEST(高精度跟踪器Test, ATargetTurningThirtyDegreesEitherWayIsHeld) {
    // The box's centre moved by the median of its points' moves; on a
    // turning target those follow arcs about the centre, so the centre
    // drifted off by up to 3.3 px here (on a finer texture the look,
    // compared in the target's own frame at that centre, then fell until the
    // target was declared lost while the box was still on it). Now 0.4 px.
    auto p = 四秒片段();
    p.路径.旋转幅度度 = 30;
    double worst = 0;
    for (const auto& f : 完整跟踪("turn30", p, 0)) {
        const int i = int(std::lround(f.当前时间 * p.帧率));
        ASSERT_TRUE(f.目标位置) << "frame " << i;
        const cv::Rect2d got = 像素框(*f.目标位置, p.路径), truth = p.路径.外框(f.当前时间);
        EXPECT_GE(test::交并比(got, truth), 0.8) << "frame " << i;
        const double error = cv::norm(矩形工具::中心(got) - 矩形工具::中心(truth));
        worst = std::max(worst, error);
        EXPECT_LE(error, 1.5) << "frame " << i;
        EXPECT_NE(f.质量等级, 跟踪质量等级::lost) << "frame " << i;
    }
    std::cout << "worst centre error " << worst << " px\n";
}

}  // namespace
}  // namespace velmora
