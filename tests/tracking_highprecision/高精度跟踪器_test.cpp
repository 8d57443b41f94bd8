// The high-precision engine on generated clips with a known target: accuracy
// both ways on a moving, scaling, turning target, the order of its events,
// progress bands and preview numbers, the handover to the basic engine, a
// lost target, a target leaving the picture in part, a target turning 30
// degrees either way, a fast motion-blurred target (and a box slid a few
// pixels off one), a jump in the frame times, a flash of the whole picture,
// a 120 fps clip, a gap in the timestamps, and the engine contract alone and
// after a handover.

#include "tracking/highprecision/engine/高精度跟踪器.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

#include "model/engine_conformance.h"
#include "tests/support/common/test_support.h"
#include "tracking/basic/Vision基础跟踪器.h"
#include "tracking/highprecision/高精度跟踪工具.h"
#include "tracking_production/已知目标片段.h"
#include "生成片段.h"
#include "tests/platform_media/media_test_support.h"

namespace velmora {
namespace {

using 状态 = 跟踪运行状态;
using 情形 = 跟踪事件::情形;

test::ScratchDir& 临时目录() {
    static test::ScratchDir* dir = new test::ScratchDir();
    return *dir;
}

// Each clip is written once for the whole file.
const std::filesystem::path& 片段(const std::string& name, const test::片段参数& p) {
    static std::mutex m;
    static std::map<std::string, std::filesystem::path> made;
    std::lock_guard lock(m);
    auto it = made.find(name);
    if (it == made.end()) it = made.emplace(name, test::写入片段(临时目录() / (name + ".mp4"), p)).first;
    return it->second;
}

test::片段参数 变换目标() { return {}; }
test::片段参数 短片段() {
    test::片段参数 p;
    p.路径.宽 = 640;
    p.路径.高 = 360;
    p.路径.边 = 90;
    p.帧数 = 75;
    return p;
}

跟踪请求 请求(const std::filesystem::path& file, const test::片段参数& p, double start, double end, double init,
             std::optional<归一化跟踪框> box = std::nullopt) {
    素材模型 m(file);
    m.帧率 = p.帧率;
    return 跟踪请求{Uuid::generate(), m, 视频时间范围(start, end), init, box ? *box : p.路径.归一化外框(init),
                    Uuid::generate(), 5, nullptr};
}

// Shared with the handler, which a worker may still be inside after the ending.
struct 事件收集 : std::enable_shared_from_this<事件收集> {
    std::mutex m;
    std::condition_variable cv;
    std::vector<跟踪事件> 事件;

    跟踪事件处理器 处理器() {
        return [self = shared_from_this()](const 跟踪事件& e) {
            {
                std::lock_guard lock(self->m);
                self->事件.push_back(e);
            }
            self->cv.notify_all();
        };
    }
    bool 等待结束() {
        std::unique_lock lock(m);
        return cv.wait_for(lock, std::chrono::seconds(240), [&] {
            for (const auto& e : 事件)
                if (const auto* s = e.运行状态(); s && (*s == 状态::已完成 || *s == 状态::失败 || *s == 状态::已取消))
                    return true;
            return false;
        });
    }
    std::vector<跟踪事件> 全部() {
        std::lock_guard lock(m);
        return 事件;
    }
};

struct 运行结果 {
    std::vector<跟踪事件> 事件;
    std::optional<跟踪结果> 结果;
    std::optional<跟踪引擎错误> 错误;
    std::vector<跟踪帧事件> 帧;
};

运行结果 运行(跟踪引擎& engine, const 跟踪请求& q) {
    auto got = std::make_shared<事件收集>();
    engine.开始跟踪(q, got->处理器());
    EXPECT_TRUE(got->等待结束());
    运行结果 out;
    out.事件 = got->全部();
    for (const auto& e : out.事件) {
        if (e.结果()) out.结果 = *e.结果();
        if (e.错误()) out.错误 = *e.错误();
        if (e.帧事件()) out.帧.push_back(*e.帧事件());
    }
    return out;
}

cv::Rect2d 像素框(const 归一化跟踪框& b, const test::目标路径& p) {
    return {b.x * p.宽, b.y * p.高, b.width * p.宽, b.height * p.高};
}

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

TEST(高精度跟踪器Test, EventOrderProgressBandsAndPreviewNumbers) {
    const auto p = 短片段();
    const auto& file = 片段("short", p);
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const auto q = 请求(file, p, 0, 2.4, 1.2);
    const auto run = 运行(engine, q);
    ASSERT_TRUE(run.结果);
    const auto& es = run.事件;
    ASSERT_GE(es.size(), 6u);
    // 运行中, 进度(preparing), 进度(initializing)..., frames..., 进度(merging), 完成, 已完成.
    EXPECT_EQ(es.front().运行状态() ? *es.front().运行状态() : 状态::空闲, 状态::运行中);
    ASSERT_TRUE(es[1].进度值());
    EXPECT_EQ(es[1].进度值()->跟踪阶段, 跟踪处理阶段::preparing);
    ASSERT_EQ(es[es.size() - 2].种类(), 情形::完成);
    EXPECT_EQ(*es.back().运行状态(), 状态::已完成);
    ASSERT_TRUE(es[es.size() - 3].进度值());
    EXPECT_EQ(es[es.size() - 3].进度值()->跟踪阶段, 跟踪处理阶段::merging);
    EXPECT_DOUBLE_EQ(es[es.size() - 3].进度值()->百分比, 0.99);

    // Frames: the initialization frame, then forward in time, then backward.
    ASSERT_FALSE(run.帧.empty());
    EXPECT_EQ(run.帧.front().结果.方向来源, 跟踪方向来源::initialization);
    double lastForward = run.帧.front().结果.当前时间, lastBackward = lastForward;
    跟踪方向来源 phase = 跟踪方向来源::forward;
    int64_t expectedSequence = 1;
    for (size_t i = 1; i < run.帧.size(); ++i) {
        const auto& f = run.帧[i].结果;
        if (f.方向来源 == 跟踪方向来源::backward) phase = 跟踪方向来源::backward;
        EXPECT_EQ(f.方向来源, phase) << i;  // no forward frame after the backward pass began
        const double fraction = f.处理进度.百分比;
        if (f.方向来源 == 跟踪方向来源::forward) {
            EXPECT_GT(f.当前时间, lastForward);
            lastForward = f.当前时间;
            EXPECT_GE(fraction, 0.02);
            EXPECT_LE(fraction, 0.50);
            EXPECT_EQ(f.处理进度.跟踪阶段, 跟踪处理阶段::forward);
        } else {
            EXPECT_LT(f.当前时间, lastBackward);
            lastBackward = f.当前时间;
            EXPECT_GE(fraction, 0.50);
            EXPECT_LE(fraction, 0.98);
        }
    }
    // Previews are numbered 1, 2, 3, ... with no gap; forward ones at most 30
    // a second of the engine's own clock (give or take the frame in flight).
    std::vector<double> forwardPreviews;
    for (const auto& fe : run.帧) {
        if (!fe.预览帧) {
            EXPECT_FALSE(fe.预览序列);
            continue;
        }
        EXPECT_EQ(fe.预览序列, expectedSequence++);
        EXPECT_EQ(fe.会话ID, q.会话ID);
        EXPECT_EQ(fe.媒体代, q.媒体代);
        if (fe.结果.方向来源 == 跟踪方向来源::forward && fe.预览帧->跟踪完成时间)
            forwardPreviews.push_back(*fe.预览帧->跟踪完成时间);
    }
    ASSERT_GE(forwardPreviews.size(), 2u);
    EXPECT_LE(double(forwardPreviews.size() - 1), 30 * (forwardPreviews.back() - forwardPreviews.front()) + 2);
    EXPECT_GT(expectedSequence, 3);
}

TEST(高精度跟踪器Test, AFlatBoxHandsOverToTheBasicEngine) {
    const auto p = 短片段();
    const auto& file = 片段("short", p);
    高精度跟踪器 engine;
    // A box on the plain border of the noise: no corner to follow.
    const auto q = 请求(file, p, 0, 1.0, 0, 归一化跟踪框(0.0, 0.0, 0.0, 0.0));
    const auto run = 运行(engine, q);
    ASSERT_TRUE(run.结果 || run.错误);
    // The zero box is refused by this engine and the basic engine alike, as a box that is no box.
    ASSERT_TRUE(run.错误);
    EXPECT_EQ(run.错误->显示消息(), "初始目标框无效");

    test::片段参数 flatClip = p;
    flatClip.消失起点 = 0;  // nothing but background: no corner with the default quality
    const auto& flat = 片段("flat", flatClip);
    高精度跟踪器 second;
    const auto handed = 运行(second, 请求(flat, flatClip, 0, 1.0, 0.5, 归一化跟踪框(0.4, 0.4, 0.1, 0.1)));
    ASSERT_TRUE(handed.结果) << (handed.错误 ? handed.错误->显示消息() : "");
    EXPECT_EQ(handed.结果->引擎标识(), std::string(Vision基础跟踪器::引擎标识));
    int running = 0;
    for (const auto& e : handed.事件)
        if (e.运行状态() && *e.运行状态() == 状态::运行中) ++running;
    EXPECT_EQ(running, 2);  // this engine's start, then the basic engine's
}

TEST(高精度跟踪器Test, ALostTargetDeliversItsFramesThenOneFailureNamingTheTime) {
    // A run that lost its target used to send the failure alone, and the
    // caller lost every frame it had tracked.
    auto p = 短片段();
    p.消失起点 = 45;  // from 1.5 s on
    const auto& file = 片段("vanish", p);
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const auto run = 运行(engine, 请求(file, p, 0, 2.4, 0.6));
    ASSERT_TRUE(run.错误);
    EXPECT_EQ(run.错误->失败阶段(), 跟踪失败阶段::forwardPassFailed);
    EXPECT_NE(run.错误->显示消息().find("秒处失去目标"), std::string::npos) << run.错误->显示消息();
    // ..., 进度(merging), 完成 (incomplete), 失败, 状态(失败).
    ASSERT_GE(run.事件.size(), 4u);
    EXPECT_EQ(*run.事件.back().运行状态(), 状态::失败);
    EXPECT_EQ(run.事件[run.事件.size() - 2].种类(), 情形::失败);
    EXPECT_EQ(run.事件[run.事件.size() - 3].种类(), 情形::完成);
    ASSERT_TRUE(run.结果);
    EXPECT_FALSE(run.结果->是否完整());
    EXPECT_EQ(run.结果->帧结果数组().size(), run.帧.size());
    // It holds the frames before the loss, and the backward half still ran.
    const auto& frames = run.结果->帧结果数组();
    EXPECT_NEAR(frames.front().当前时间, 0.0, 1e-6);
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [](const auto& f) { return f.方向来源 == 跟踪方向来源::backward; }));
    EXPECT_TRUE(std::any_of(frames.begin(), frames.end(),
                            [](const auto& f) { return f.质量状态 == 跟踪质量状态::confirmedLost; }));
}

// Frames 20 and 40 of a still picture repeat the time before them: the
// reader skips them, and the run never saw them. The result says it is not
// complete, and the run says why after delivering what it tracked.
TEST(高精度跟踪器Test, FramesTheReaderSkippedLeaveTheResultIncomplete) {
    test::ScratchDir dir;
    const auto clip = test::writeStillClipWithTimes(dir, test::dataFile("box.mp4"), 5.0, 60, "N-gte(N,20)-gte(N,40)");
    ASSERT_FALSE(clip.empty());
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    素材模型 m(clip);
    const 跟踪请求 q{Uuid::generate(), m, 视频时间范围(0, 1.9), 1.0, 归一化跟踪框(0.328, 0.1875, 0.3125, 0.146),
                     Uuid::generate(), 5, nullptr};
    const auto run = 运行(engine, q);
    ASSERT_TRUE(run.结果) << (run.错误 ? run.错误->显示消息() : "no result");
    EXPECT_EQ(run.结果->引擎标识(), "appleHighPrecisionV1");
    EXPECT_FALSE(run.结果->是否完整());
    ASSERT_TRUE(run.错误);
    EXPECT_NE(run.错误->显示消息().find("帧没有可用的时间"), std::string::npos) << run.错误->显示消息();
    EXPECT_EQ(*run.事件.back().运行状态(), 状态::失败);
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
    // slid off the target's, so a quarter of it outside still failed. Here
    // 40 % of the target's width goes past the right edge at 2 s and comes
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

TEST(高精度跟踪器Test, AFastBlurredTargetIsFollowedAcrossThePicture) {
    // The known-target clip crossing the picture at 30 px a frame, blurred
    // over each frame's move, tracked forward. Its low-contrast target lost
    // most of its points within a few frames; the look check those steps ask
    // for scored 0.03 on a box on the target (the smeared edges mixed in a
    // bright pole behind it) and the run was lost at frame 25 of 36. The
    // check now leaves the smeared edges out, and a step whose look it has
    // just confirmed finds new points at once.
    const testing::目标片段种类* kind = nullptr;
    for (const auto& k : testing::目标片段种类表())
        if (std::string(k.名称) == "fast30") kind = &k;
    ASSERT_NE(kind, nullptr);
    const auto clip = testing::生成目标片段(*kind, test::dataFile("shaky_walkway.mp4"), 临时目录().path());
    ASSERT_FALSE(clip.empty());
    const double W = testing::目标片段宽, H = testing::目标片段高;
    素材模型 m(clip);
    m.帧率 = testing::目标片段帧率;
    m.宽度 = W;
    m.高度 = H;
    auto outline = [&](int f) {
        double x0 = W, y0 = H, x1 = 0, y1 = 0;
        for (const auto& c : testing::目标四边形(kind->姿态(f, kind->帧数))) {
            x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
        }
        return cv::Rect2d(x0, y0, x1 - x0, y1 - y0) & cv::Rect2d(0, 0, W, H);
    };
    const cv::Rect2d first = outline(0);
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const auto run = 运行(engine, 跟踪请求{Uuid::generate(), m,
                                           视频时间范围(0, (kind->帧数 - 1) / testing::目标片段帧率), 0,
                                           归一化跟踪框{first.x / W, first.y / H, first.width / W, first.height / H},
                                           Uuid::generate(), 5, nullptr});
    EXPECT_FALSE(run.错误) << run.错误->显示消息();
    ASSERT_TRUE(run.结果);
    EXPECT_EQ(run.结果->帧结果数组().size(), size_t(kind->帧数));
    for (const auto& f : run.结果->帧结果数组()) {
        const int i = int(std::lround(f.当前时间 * testing::目标片段帧率));
        ASSERT_TRUE(f.目标位置) << "frame " << i;
        const 归一化跟踪框& b = *f.目标位置;
        EXPECT_GE(test::交并比({b.x * W, b.y * H, b.width * W, b.height * H}, outline(i)), 0.8) << "frame " << i;
        EXPECT_NE(f.质量等级, 跟踪质量等级::lost) << "frame " << i;
    }
}

TEST(高精度跟踪器Test, NoFrameOffTheTargetIsReportedTracked) {
    // Known-target clips with the texture and direction where a box off the
    // target was reported good or warning:
    //  - occluded, texture 2, forward: frame 37, two thirds under the flat
    //    card, was a warning (its coarse parts still half alike);
    //  - fast30, texture 2, both ways: going back from the middle after a
    //    loss, frames 9 and 11 were warnings while the box lay 70 to 110 px
    //    off the target, on a look judged frames before or where the
    //    motion model put the target, not where the held-back box was;
    //  - a family's draw by its seed: a photo creeping over the target at
    //    8 px a frame, both ways, and a grey card, forward: 1 to 4 frames
    //    with 61 to 77 % of the target hidden were reported good, its points
    //    following the part still in view and the learning template having
    //    taken in some of the cover.
    struct Case {
        const char* kind;  // a kind's or a family's name
        unsigned seed;
        bool bothWays;
    };
    const double W = testing::目标片段宽, H = testing::目标片段高, fps = testing::目标片段帧率;
    for (const Case& c : {Case{"occluded", 2, false}, Case{"fast30", 2, true}, Case{"occluder-speed", 3, true},
                          Case{"occluder-texture", 0, false}}) {
        const testing::目标片段种类* kind = nullptr;
        std::optional<testing::族种类> drawn;
        for (const auto& k : testing::目标片段种类表())
            if (std::string(k.名称) == c.kind) kind = &k;
        for (const auto& f : testing::目标片段族表())
            if (std::string(f.名称) == c.kind) kind = &drawn.emplace(f.抽取(c.seed)).种类;
        ASSERT_NE(kind, nullptr) << c.kind;
        const auto clip = testing::生成目标片段(*kind, test::dataFile("shaky_walkway.mp4"), 临时目录().path(), c.seed);
        ASSERT_FALSE(clip.empty()) << c.kind;
        auto outline = [&](int f) {
            double x0 = W, y0 = H, x1 = 0, y1 = 0;
            for (const auto& p : testing::目标四边形(kind->姿态(f, kind->帧数))) {
                x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
            }
            return cv::Rect2d(x0, y0, x1 - x0, y1 - y0) & cv::Rect2d(0, 0, W, H);
        };
        const int start = !c.bothWays ? 0 : kind->双向起始帧 >= 0 ? kind->双向起始帧 : kind->帧数 / 2;
        const cv::Rect2d first = outline(start);
        素材模型 m(clip);
        m.帧率 = fps;
        m.宽度 = W;
        m.高度 = H;
        高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
        const auto run =
            运行(engine, 跟踪请求{Uuid::generate(), m, 视频时间范围(c.bothWays ? 0 : start / fps, (kind->帧数 - 1) / fps),
                                  start / fps, 归一化跟踪框{first.x / W, first.y / H, first.width / W, first.height / H},
                                  Uuid::generate(), 1, nullptr});
        ASSERT_TRUE(run.结果) << c.kind;
        int judged = 0;
        for (const auto& f : run.结果->帧结果数组()) {
            const int i = int(std::lround(f.当前时间 * fps));
            const bool confident = f.质量状态 == 跟踪质量状态::good || f.质量状态 == 跟踪质量状态::warning;
            if (testing::遮挡比例(*kind, i) > 0.6) {
                EXPECT_FALSE(confident) << c.kind << " frame " << i << " hidden " << testing::遮挡比例(*kind, i);
                continue;
            }
            ++judged;
            const double iou =
                f.目标位置 ? test::交并比({f.目标位置->x * W, f.目标位置->y * H, f.目标位置->width * W,
                                           f.目标位置->height * H},
                                          outline(i))
                           : 0;
            if (iou < 0.3) {
                EXPECT_FALSE(confident) << c.kind << " frame " << i << " IoU " << iou;
            }
        }
        EXPECT_GT(judged, 10) << c.kind;
    }
}

// A known-target kind tracked by the engine from `start` (both ways, or
// forward to the end), its box the true target's axis-aligned outline there.
struct 已知目标帧 {
    int 帧;
    跟踪帧结果 结果;
    double IoU;      // with the true outline, both clipped to the picture
    double 中心误差;  // px, from the true centre; infinite without a box
};
struct 已知目标运行 {
    std::optional<跟踪结果> 结果;
    std::optional<跟踪引擎错误> 错误;
    std::vector<已知目标帧> 帧;
};

cv::Rect2d 真实外框(const testing::目标片段种类& kind, int f) {
    const double W = testing::目标片段宽, H = testing::目标片段高;
    double x0 = W, y0 = H, x1 = 0, y1 = 0;
    for (const auto& c : testing::目标四边形(kind.姿态(f, kind.帧数))) {
        x0 = std::min(x0, c.x), y0 = std::min(y0, c.y), x1 = std::max(x1, c.x), y1 = std::max(y1, c.y);
    }
    return cv::Rect2d(x0, y0, x1 - x0, y1 - y0) & cv::Rect2d(0, 0, W, H);
}

// The frame of a kind's clip nearest a time (its times may jump).
int 帧于(const testing::目标片段种类& kind, double t) {
    int best = 0;
    for (int f = 1; f < kind.帧数; ++f)
        if (std::abs(testing::帧时间(kind, f) - t) < std::abs(testing::帧时间(kind, best) - t)) best = f;
    return best;
}

已知目标运行 跟踪已知目标(const testing::目标片段种类& kind, int start, bool bothWays, unsigned seed = 0) {
    const auto clip = testing::生成目标片段(kind, test::dataFile("shaky_walkway.mp4"), 临时目录().path(), seed);
    EXPECT_FALSE(clip.empty()) << kind.名称;
    if (clip.empty()) return {};
    const double W = testing::目标片段宽, H = testing::目标片段高, fps = testing::目标片段帧率;
    素材模型 m(clip);
    m.帧率 = fps;
    m.宽度 = W;
    m.高度 = H;
    const cv::Rect2d first = 真实外框(kind, start);
    高精度跟踪器 engine(高精度跟踪配置::默认(), nullptr);
    const double at = testing::帧时间(kind, start);
    const auto run = 运行(engine, 跟踪请求{Uuid::generate(), m,
                                           视频时间范围(bothWays ? 0 : at, testing::帧时间(kind, kind.帧数 - 1)), at,
                                           归一化跟踪框{first.x / W, first.y / H, first.width / W, first.height / H},
                                           Uuid::generate(), 1, nullptr});
    已知目标运行 out{run.结果, run.错误, {}};
    if (!run.结果) return out;
    for (const auto& f : run.结果->帧结果数组()) {
        const int i = 帧于(kind, f.当前时间);
        const cv::Rect2d truth = 真实外框(kind, i);
        double iou = 0, error = std::numeric_limits<double>::infinity();
        if (f.目标位置) {
            const cv::Rect2d got(f.目标位置->x * W, f.目标位置->y * H, f.目标位置->width * W, f.目标位置->height * H);
            iou = test::交并比(got, truth);
            error = cv::norm(矩形工具::中心(got) - 矩形工具::中心(truth));
        }
        out.帧.push_back({i, f, iou, error});
    }
    return out;
}

// A 160 x 120 target drifting slowly near the middle of the picture, 120 frames.
testing::目标片段种类 漂移种类(const char* name) {
    return {name, 120,
            [](int f, int n) {
                const double t = double(f) / n;
                return testing::目标姿态{{560 + 80 * t, 360 + 30 * std::sin(2 * CV_PI * t)}, 1, 0, {160, 120}};
            },
            false};
}

// A run that held the target on every frame: complete, every box on it, none lost.
void 期望全程跟住(const 已知目标运行& run, const testing::目标片段种类& kind, const std::string& what) {
    ASSERT_TRUE(run.结果) << what;
    EXPECT_FALSE(run.错误) << what << ": " << run.错误->显示消息();
    EXPECT_TRUE(run.结果->是否完整()) << what;
    EXPECT_EQ(run.帧.size(), size_t(kind.帧数)) << what;
    for (const auto& f : run.帧) {
        EXPECT_GE(f.IoU, 0.8) << what << ", frame " << f.帧;
        EXPECT_NE(f.结果.质量等级, 跟踪质量等级::lost) << what << ", frame " << f.帧;
    }
}

TEST(高精度跟踪器Test, AJumpInTheFrameTimesDoesNotLoseTheTarget) {
    // The pictures run on while the times jump 1,000 or 10,000 s. The
    // position stabilizer predicted the target's move as its speed times the
    // interval, so the box flew off at the jump and the target was lost
    // there, both ways.
    struct Case {
        int at;
        double seconds;
    };
    // The backward pass meets the first jump, the forward pass the second.
    for (const Case c : {Case{40, 1000}, Case{80, 10000}}) {
        auto kind = 漂移种类("timejump");
        kind.跳变帧 = c.at;
        kind.跳变秒 = c.seconds;
        期望全程跟住(跟踪已知目标(kind, 60, true), kind,
                     "a jump of " + std::to_string(int(c.seconds)) + " s at frame " + std::to_string(c.at));
    }
}

TEST(高精度跟踪器Test, AFlashOfThePictureIsRiddenThrough) {
    // Three frames of the whole picture brighter (or darker): the flow,
    // which compares grey levels, lost its points over the change, one
    // point left moved the box 18 to 30 px, the look there fell to 0.06 to
    // 0.2 and the target was confirmed lost two frames after the flash,
    // the rest of the run without a box. The first flash is met going
    // backward, the second forward.
    struct Case {
        double gain;
        int frames;
        unsigned seed;  // the target's texture
    };
    for (const Case c : {Case{1.63, 3, 1}, Case{0.4, 3, 1}}) {
        auto kind = 漂移种类("flash");
        kind.亮度 = [c](int f) {
            return (f >= 30 && f < 30 + c.frames) || (f >= 90 && f < 90 + c.frames) ? c.gain : 1.0;
        };
        期望全程跟住(跟踪已知目标(kind, 60, true, c.seed), kind, "gain " + std::to_string(c.gain));
    }
}

TEST(高精度跟踪器Test, ABoxSlidAFewPixelsOffAFastBlurredTargetIsBroughtBack) {
    // The crowd clip's fast, blurred target (texture 2), tracked forward
    // from the middle of the clip: from frame 194 the box lay 10 px off the
    // target (IoU 0.83), the look there fell to 0.29 - 0.35 and the target was confirmed lost at
    // frame 215 while the box was still on it, the rest of the pass
    // without a box. The look falls steeply with the offset on such a
    // target; looked for close by, it is found and the box moves onto it.
    const testing::目标片段种类* kind = nullptr;
    for (const auto& k : testing::目标片段种类表())
        if (std::string(k.名称) == "crowd") kind = &k;
    ASSERT_NE(kind, nullptr);
    const auto run = 跟踪已知目标(*kind, 150, false, 2);
    ASSERT_TRUE(run.结果);
    EXPECT_FALSE(run.错误) << run.错误->显示消息();
    EXPECT_TRUE(run.结果->是否完整());
    EXPECT_EQ(run.帧.size(), 150u);
    for (const auto& f : run.帧) {
        EXPECT_GE(f.IoU, 0.7) << "frame " << f.帧;
        EXPECT_NE(f.结果.质量等级, 跟踪质量等级::lost) << "frame " << f.帧;
    }
}

TEST(高精度跟踪器Test, AFastBlurredShakenTargetIsNotLostWhileTheBoxIsOnIt) {
    // Long runs of a small fast target, blurred over most of each frame's
    // move and shaken by a hand, tracked forward over their first frames. Its points thin out to two or three within a few frames, and
    // such a handful fits any motion:
    //  - texture 1: the box slid 7 to 11 px off the target (IoU 0.72 -
    //    0.80), its parts no longer matched there while its score still
    //    held, so it was not looked for close by, and five such frames
    //    ended the run at frame 95;
    //  - texture 2: the box grew to 1.26 times the target's area on its
    //    few points while its centre stayed within 2 px of the target's;
    //    compared at that size the look fell below its limit and the run
    //    ended at frame 48 with IoU 0.81.
    // The target is looked for near the box at sizes a little smaller and
    // larger too, and around where the last step's motion takes it.
    const testing::目标片段族* family = nullptr;
    for (const auto& f : testing::目标片段族表())
        if (std::string(f.名称) == "fast-long") family = &f;
    ASSERT_NE(family, nullptr);
    struct Case {
        unsigned seed;  // the family's draw and the target's texture
        int frames;     // a few past the false loss
    };
    for (const Case c : {Case{1, 100}, Case{2, 60}}) {
        auto drawn = family->抽取(c.seed);
        drawn.种类.帧数 = c.frames;
        const auto run = 跟踪已知目标(drawn.种类, 0, false, c.seed);
        ASSERT_TRUE(run.结果) << drawn.参数;
        EXPECT_FALSE(run.错误) << drawn.参数 << ": " << run.错误->显示消息();
        EXPECT_TRUE(run.结果->是否完整()) << drawn.参数;
        EXPECT_EQ(run.帧.size(), size_t(c.frames)) << drawn.参数;
        for (const auto& f : run.帧) {
            // On the target, though its size drifts on those few points
            // (texture 2 down to IoU 0.5).
            EXPECT_GE(f.IoU, 0.45) << drawn.参数 << ", frame " << f.帧;
            EXPECT_NE(f.结果.质量状态, 跟踪质量状态::confirmedLost) << drawn.参数 << ", frame " << f.帧;
        }
    }
}

TEST(高精度跟踪器Test, ATargetTurningFastInPlaceIsNotCarriedOffByTheCamerasShake) {
    // The target turning back and forth by up to 60 degrees, 8 degrees a
    // frame, texture 2, tracked both ways from the middle. Going backward,
    // at frame 19 a shake of 16 px came while only 7 of its 16 points
    // followed the fit; its centre had hardly moved of late, so the step
    // took the target for one moving with the scene and carried the box by
    // the shake, off the target that had turned but stayed, and it was
    // confirmed lost at frame 23 (the frames before it without a box). A
    // turning target's outline moves with its turn; its own steps are
    // measured so, and the shake no longer stands for them.
    const testing::目标片段种类* kind = nullptr;
    for (const auto& k : testing::目标片段种类表())
        if (std::string(k.名称) == "rotate60") kind = &k;
    ASSERT_NE(kind, nullptr);
    const int middle = kind->帧数 / 2;
    const auto run = 跟踪已知目标(*kind, middle, true, 2);
    ASSERT_TRUE(run.结果);
    int backward = 0;
    for (const auto& f : run.帧) {
        if (f.帧 > middle) continue;
        ++backward;
        EXPECT_TRUE(f.结果.目标位置) << "frame " << f.帧;
        EXPECT_GE(f.IoU, 0.5) << "frame " << f.帧;
        EXPECT_NE(f.结果.质量状态, 跟踪质量状态::confirmedLost) << "frame " << f.帧;
    }
    EXPECT_EQ(backward, middle + 1);
}

TEST(高精度跟踪器Test, ABoxDrawnAroundATurnedTargetIsFollowedLikeATightOne) {
    // The box drawn where the target is turned 25, 32 or 39 deg is its
    // upright outline, a corner of background on each side. As the target
    // turned on and drifted over the walkway, the look compared those
    // corners too, and the sliver of background along the target's edges
    // outweighed the rest where its contrast turned over: the look fell
    // from 0.9 to 0.25 while the box stayed on the target, and five frames
    // under the look's limit ended the run 17 or 18 frames before the end
    // of the clip. The upright template search,
    // fooled by the same corners, had meanwhile pulled the box 5 to 10 px
    // off the target's centre.
    struct Case {
        unsigned seed;  // the family's draw: the turn where the box is drawn
        bool bothWays;
    };
    const testing::目标片段族* family = nullptr;
    for (const auto& f : testing::目标片段族表())
        if (std::string(f.名称) == "turned-box") family = &f;
    ASSERT_NE(family, nullptr);
    for (const Case c : {Case{0, false}, Case{2, false}, Case{4, true}}) {
        const auto drawn = family->抽取(c.seed);
        const auto& kind = drawn.种类;
        const std::string what = drawn.参数 + (c.bothWays ? ", both ways" : ", forward");
        const int start = c.bothWays ? kind.帧数 / 2 : 0;
        const auto run = 跟踪已知目标(kind, start, c.bothWays, c.seed);
        ASSERT_TRUE(run.结果) << what;
        EXPECT_FALSE(run.错误) << what << ": " << run.错误->显示消息();
        EXPECT_TRUE(run.结果->是否完整()) << what;
        EXPECT_EQ(run.帧.size(), size_t(c.bothWays ? kind.帧数 : kind.帧数 - start)) << what;
        // The box is the outline of the drawn box turned with the target,
        // larger than the target's own outline (IoU 0.62 with it at 10 deg
        // from the drawn turn). It must not drift: its centre stays within five
        // pixels of the target's.
        for (const auto& f : run.帧) {
            EXPECT_GE(f.IoU, 0.55) << what << ", frame " << f.帧;
            EXPECT_LE(f.中心误差, 5.0) << what << ", frame " << f.帧;
            EXPECT_NE(f.结果.质量等级, 跟踪质量等级::lost) << what << ", frame " << f.帧;
        }
    }
}

// A clip of a few pixels, written by the encoder's own tool (the writer of
// these tests takes even sizes of some pixels only).
std::filesystem::path 微小片段(int side) {
    const auto file = 临时目录() / ("tiny" + std::to_string(side) + ".mp4");
    const std::string size = std::to_string(side) + "x" + std::to_string(side);
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc=size=" + size +
                                ":rate=30 -t 1 -c:v libx264 -pix_fmt yuv444p '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return file;
}

TEST(高精度跟踪器Test, BoxesAndPicturesTooSmallAreRefusedInTheSystemsOwnWords) {
    // These used to end with OpenCV's assertion texts ("...resize.cpp:4052
    // ... !ssize.empty()", "...trackerCSRTUtils.cpp:272 imageM.channels() ==
    // 3") from the basic engine the run was handed over to.
    const auto p = 短片段();
    struct Case {
        const char* what;
        std::filesystem::path file;
        归一化跟踪框 box;
        bool basicAlone;
        const char* message;
    };
    const 归一化跟踪框 whole(0, 0, 1, 1), pixel(0.5, 0.5, 1.0 / 640, 1.0 / 360);
    const auto one = 微小片段(1), two = 微小片段(2);
    const Case cases[] = {
        {"a 1 px box", 片段("short", p), pixel, false, "初始目标框无效"},
        {"a 1 x 1 clip", one, whole, false, "初始目标框无效"},
        {"a 2 x 2 clip", two, whole, false, "初始目标框无效"},
        // The basic engine alone refuses them alike.
        {"a 1 px box, basic engine", 片段("short", p), pixel, true, "初始目标框无效"},
        {"a 1 x 1 clip, basic engine", one, whole, true, "初始目标框无效"},
        {"a 2 x 2 clip, basic engine", two, whole, true, "初始目标框无效"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<跟踪引擎> engine;
        if (c.basicAlone)
            engine = std::make_unique<Vision基础跟踪器>();
        else
            engine = std::make_unique<高精度跟踪器>();
        const auto run = 运行(*engine, 请求(c.file, p, 0, 0.9, 0.3, c.box));
        ASSERT_TRUE(run.错误) << c.what;
        EXPECT_FALSE(run.结果) << c.what;
        EXPECT_EQ(run.错误->显示消息(), c.message) << c.what;
        EXPECT_EQ(run.错误->显示消息().find("OpenCV"), std::string::npos) << c.what;
        EXPECT_EQ(*run.事件.back().运行状态(), 状态::失败) << c.what;
    }
}

TEST(高精度跟踪器Test, HighFrameRatesAndTimestampGapsAreTrackedWhole) {
    // At 120 fps the initialization window holds 43 frames, more than the 36
    // the read may hold: the nearest are kept and the run is this engine's.
    auto fast = 短片段();
    fast.帧率 = 120;
    fast.帧数 = 120;
    fast.路径.变换 = false;
    const auto& fastFile = 片段("fast", fast);
    高精度跟踪器 engine;
    const auto run = 运行(engine, 请求(fastFile, fast, 0, 0.99, 0.5));
    ASSERT_TRUE(run.结果) << (run.错误 ? run.错误->显示消息() : "");
    EXPECT_EQ(run.结果->引擎标识(), "appleHighPrecisionV1");
    EXPECT_TRUE(run.结果->是否完整());
    EXPECT_EQ(run.结果->帧结果数组().size(), 119u);

    // A 1 s hole in the timestamps: the backward pass walks on past it.
    auto gap = 短片段();
    gap.帧数 = 60;
    gap.间隔起点 = 30;
    gap.间隔秒 = 1.0;
    gap.路径.变换 = false;
    const auto& gapFile = 片段("gap", gap);
    高精度跟踪器 second(高精度跟踪配置::默认(), nullptr);
    const double init = test::帧时间(gap, 50);
    const auto gapped = 运行(second, 请求(gapFile, gap, 0, test::帧时间(gap, 59), init));
    ASSERT_TRUE(gapped.结果) << (gapped.错误 ? gapped.错误->显示消息() : "");
    EXPECT_TRUE(gapped.结果->是否完整());
    EXPECT_EQ(gapped.结果->帧结果数组().size(), 60u);
    EXPECT_NEAR(gapped.结果->帧结果数组().front().当前时间, 0.0, 1e-6);
}

engine_conformance::Setup 一致性(bool handover) {
    engine_conformance::Setup s;
    if (handover) {
        s.makeEngine = [] { return std::make_unique<高精度跟踪器>(); };
        s.completingRequest = [] {
            auto p = 短片段();
            p.消失起点 = 0;
            return 请求(片段("flat", p), p, 0, 2.4, 0, 归一化跟踪框(0.4, 0.4, 0.1, 0.1));
        };
        s.startStateEvents = 2;
        s.stateEventsPerCall = 2;
    } else {
        s.makeEngine = [] { return std::make_unique<高精度跟踪器>(高精度跟踪配置::默认(), nullptr); };
        s.completingRequest = [] {
            const auto p = 短片段();
            return 请求(片段("short", p), p, 0, 2.4, 1.2);
        };
    }
    s.failingRequest = [] {
        const auto p = 短片段();
        return 请求("/nowhere/missing.mp4", p, 0, 2, 0);
    };
    s.endingTimeout = std::chrono::seconds(180);
    return s;
}

VELMORA_ENGINE_CONFORMANCE_TESTS(高精度跟踪器一致性, [] { return 一致性(false); });
VELMORA_ENGINE_CONFORMANCE_TESTS(高精度跟踪器转交后一致性, [] { return 一致性(true); });

}  // namespace
}  // namespace velmora

