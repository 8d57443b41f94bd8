// Tables of the high-precision tracker's rules: quality grades, the quality
// state machine, the chunk policy, the preview rate limiter, the progress
// bands, the working resolution, the stabilizers' clamps and the
// normalization of an edge-touching box.

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "model/跟踪引擎错误.h"
#include "tracking/highprecision/目标框稳定器.h"
#include "tracking/highprecision/跟踪工作分辨率选择.h"
#include "tracking/highprecision/engine/高精度跟踪核心.h"
#include "tracking/highprecision/高精度跟踪规则.h"

namespace velmora {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
using 状态 = 跟踪质量状态;

TEST(跟踪质量评估器Test, WeightsAndGradeLimits) {
    const 高精度跟踪配置 c;
    struct Case {
        跟踪质量输入 in;
        double quality;
        跟踪质量等级 grade;
    };
    const std::vector<Case> cases{
        {{0, 0, 0, 0, 1, 0, {}}, 0.2 + 0.25 + 0.1, 跟踪质量等级::lost},  // no points: both rates 0
        {{20, 20, 20, 0, 1, 0, {}}, 1.0, 跟踪质量等级::good},
        {{20, 20, 20, 0, -1, 0, {}}, 0.75, 跟踪质量等级::good},
        {{20, 20, 20, 0, 0, 0, {}}, 0.875, 跟踪质量等级::good},
        {{20, 20, 20, 0, 1, kInf, {}}, 0.9, 跟踪质量等级::good},
        {{20, 20, 0, 0, 1, 0, {}}, 0.75, 跟踪质量等级::lost},  // no inlier is lost whatever the quality
        {{20, 20, 20, 1.75, 1, 3.5, {}}, 0.2 + 0.2 * std::exp(-1) + 0.25 + 0.25 + 0.1 * std::exp(-1),
         跟踪质量等级::good},
        {{20, 20, 20, 0, 1, 0, 2.0}, 1.0, 跟踪质量等级::good},  // a Vision confidence of 2 counts as 1
        {{20, 10, 5, kInf, -1, kInf, {}}, 0.1 + 0.125, 跟踪质量等级::lost},
        {{20, 10, 8, kInf, -1, kInf, {}}, 0.1 + 0.2, 跟踪质量等级::poor},
        {{20, 20, 8, kInf, 0.2, kInf, {}}, 0.2 + 0.1 + 0.15, 跟踪质量等级::warning},  // exactly 0.45
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto r = 跟踪质量评估器::评估(cases[i].in, c);
        EXPECT_NEAR(r.质量, cases[i].quality, 1e-9) << i;
        EXPECT_EQ(r.等级, cases[i].grade) << i;
    }
}

TEST(跟踪质量状态机Test, Sequences) {
    const 高精度跟踪配置 c;
    跟踪质量报告 good;
    good.特征点有效率 = good.前后向分数 = good.内点率 = good.模板分数 = good.运动残差分数 = 1;
    good.质量 = 0.9;
    跟踪质量报告 fair = good;
    fair.质量 = 0.5;
    跟踪质量报告 bad = good;
    bad.质量 = 0.1;  // below 0.25: bad, and below 0.45
    struct Step {
        const 跟踪质量报告* report;
        bool valid;
        状态 expected;
        bool confirmed = true;  // the look judged on the step, at its box
        bool mayConfirm = true;  // whether the step may confirm the loss
        bool suspectAtOnce = true;  // whether one that may not is suspected at once
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"bad frames: warning, suspected x3, confirmed, stays",
         {{&bad, true, 状态::warning},
          {&bad, true, 状态::suspectedLost},
          {&bad, true, 状态::suspectedLost},
          {&bad, true, 状态::suspectedLost},
          {&bad, true, 状态::confirmedLost},
          {&bad, true, 状态::confirmedLost}}},
        // A step without a box of its own (or with another look) is never
        // reported as tracked: it used to be a warning on its first frame.
        {"invalid with a perfect report is suspected at once",
         {{&good, false, 状态::suspectedLost}, {&good, false, 状态::suspectedLost}, {&good, true, 状态::warning}}},
        {"invalid after bad frames counts towards the loss",
         {{&bad, true, 状态::warning},
          {&good, false, 状态::suspectedLost},
          {&bad, true, 状态::suspectedLost},
          {&good, false, 状态::suspectedLost},
          {&bad, true, 状态::confirmedLost}}},
        {"suspected steps back through warning",
         {{&bad, true, 状态::warning}, {&bad, true, 状态::suspectedLost}, {&good, true, 状态::warning},
          {&good, true, 状态::good}}},
        // A look judged elsewhere or frames ago may be what the box slid
        // onto: the box stays in doubt until a step judges it where it is.
        {"suspected and poor step back only with the look judged on the step",
         {{&bad, true, 状态::warning},
          {&bad, true, 状态::suspectedLost},
          {&good, true, 状态::suspectedLost, false},
          {&fair, true, 状态::suspectedLost, false},
          {&good, true, 状态::warning},
          {&good, true, 状态::good, false}}},
        {"confirmed goes straight to good",
         {{&bad, true, 状态::warning}, {&bad, true, 状态::suspectedLost}, {&bad, true, 状态::suspectedLost},
          {&bad, true, 状态::suspectedLost}, {&bad, true, 状态::confirmedLost}, {&good, true, 状态::good}}},
        {"fair quality is warning", {{&good, true, 状态::good}, {&fair, true, 状态::warning}, {&good, true, 状态::good}}},
        // Steps that may not confirm the loss are suspected however many,
        // and still count: the first bad one after them that may, does.
        {"bad steps that may not confirm are suspected, and the next that may confirms",
         {{&bad, true, 状态::suspectedLost, true, false},
          {&good, false, 状态::suspectedLost, true, false},
          {&bad, true, 状态::suspectedLost, true, false},
          {&bad, true, 状态::suspectedLost, true, false},
          {&bad, true, 状态::suspectedLost, true, false},
          {&bad, true, 状态::suspectedLost, true, false},
          {&good, false, 状态::confirmedLost}}},
        // Or, where they need not be suspected at once, are graded as any
        // bad step is, short of the loss.
        {"bad steps that may not confirm and need not be suspected at once go through warning",
         {{&bad, true, 状态::warning, true, false, false},
          {&good, true, 状态::good, true, false, false},
          {&bad, true, 状态::warning, true, false, false},
          {&bad, true, 状态::suspectedLost, true, false, false},
          {&bad, true, 状态::suspectedLost, true, false, false},
          {&bad, true, 状态::suspectedLost, true, false, false},
          {&bad, true, 状态::suspectedLost, true, false, false},
          {&bad, true, 状态::suspectedLost, true, false, false},
          {&bad, true, 状态::confirmedLost}}},
    };
    for (const auto& kase : cases) {
        跟踪质量状态机 m;
        for (size_t i = 0; i < kase.steps.size(); ++i)
            EXPECT_EQ(m.更新(*kase.steps[i].report, kase.steps[i].valid, c, kase.steps[i].confirmed,
                             kase.steps[i].mayConfirm, kase.steps[i].suspectAtOnce),
                      kase.steps[i].expected)
                << kase.name << " step " << i;
    }
    // Further bad frames in confirmedLost touch no counter; poor needs a longer suspicion.
    跟踪质量状态机 m;
    for (int i = 0; i < 7; ++i) m.更新(bad, true, c);
    EXPECT_EQ(m.确认丢失次数, 1);
    EXPECT_EQ(m.连续不良帧数, 7);
    高精度跟踪配置 patient = c;
    patient.疑似丢失连续帧数 = 3;
    跟踪质量状态机 p;
    p.更新(bad, true, patient);
    EXPECT_EQ(p.更新(bad, true, patient), 状态::poor);
    EXPECT_EQ(质量等级(状态::suspectedLost), 跟踪质量等级::poor);
}

TEST(跟踪分块策略Test, ChunkLengthsAndAbsurdRates) {
    struct Case {
        std::optional<double> rate;
        int64_t resolution;
        std::optional<double> extra;
        double seconds;
        int64_t frames;
    };
    const std::vector<Case> cases{
        {30.0, 720, {}, 1.2, 36},   {60.0, 1080, {}, 0.5, 30},  {10.0, 720, {}, 2.0, 20},
        {{}, 720, {}, 1.2, 36},     {1.0, 720, {}, 1.2, 36},    {kInf, 720, {}, 1.2, 36},
        {std::nan(""), 720, {}, 1.2, 36},                       {120.0, 1080, {}, 0.5, 60},
        {30.0, 720, 2.5, 0.8, 24},  {240.0, 720, {}, 0.5, 120}, {25.0, 1079, {}, 1.44, 36},
    };
    for (const auto& c : cases) {
        const 跟踪分块策略 p(c.rate, c.resolution, c.extra);
        EXPECT_NEAR(p.分块时长, c.seconds, 1e-12) << c.rate.value_or(-1) << " @ " << c.resolution;
        EXPECT_EQ(p.目标帧数, c.frames) << c.rate.value_or(-1) << " @ " << c.resolution;
    }
    // A frame count beyond any representable integer is refused, not converted.
    try {
        跟踪分块策略(1e300, 720, std::nullopt);
        ADD_FAILURE() << "an absurd rate was accepted";
    } catch (const 跟踪引擎异常& e) {
        EXPECT_EQ(e.错误, 跟踪引擎错误::帧缓存超限());
    }
}

TEST(跟踪管线规则Test, RateLimiterAndProgressBands) {
    struct Limit {
        std::optional<double> last;
        double now, rate;
        bool expected;
    };
    for (const auto& c : {Limit{{}, 0.0, 30, true}, Limit{0.0, 0.02, 30, false}, Limit{0.0, 0.034, 30, true},
                          Limit{0.0, 0.001, 0, true}, Limit{0.0, 0.001, std::nan(""), true},
                          Limit{1.0, 0.5, 30, false}, Limit{0.0, std::nan(""), 30, false}})
        EXPECT_EQ(跟踪帧率限制器::应处理(c.last, c.now, c.rate), c.expected) << c.now << " " << c.rate;

    namespace P = 跟踪管线进度规则;
    struct Band {
        double t, start, end, init, forward, backward;
    };
    for (const auto& c : {Band{5, 0, 10, 5, 0.02, 0.5}, Band{7.5, 0, 10, 5, 0.26, 0.5}, Band{12, 0, 10, 5, 0.5, 0.5},
                          Band{2.5, 0, 10, 5, 0.02, 0.74}, Band{-1, 0, 10, 5, 0.02, 0.98},
                          Band{3, 3, 3, 3, 0.5, 0.98}}) {
        EXPECT_NEAR(P::正向进度(c.t, c.start, c.end, c.init), c.forward, 1e-12) << c.t;
        EXPECT_NEAR(P::反向进度(c.t, c.start, c.end, c.init), c.backward, 1e-12) << c.t;
    }
    EXPECT_TRUE(P::时间非递减({0, 1, 1 - 5e-7, 2}));
    EXPECT_FALSE(P::时间非递减({0, 1, 0.99}));
}

TEST(跟踪工作分辨率选择Test, SmallTargetsGetLargerWorkingImages) {
    const 高精度跟踪配置 c;
    struct Case {
        std::optional<cv::Size2d> source;
        double w, h;
        double longest;
        int64_t resolution;
    };
    const std::vector<Case> cases{
        {{}, 0.05, 0.05, 96, 960},
        {cv::Size2d(1920, 1080), 0.03, 0.03, 57.6, 1080},
        {cv::Size2d(640, 360), 0.5, 0.5, 320, 640},
        {cv::Size2d(200, 150), 0.5, 0.5, 100, 320},
        {cv::Size2d(200, 150), 0.01, 0.01, 2, 320},
        {cv::Size2d(1920, 1080), 1.5, -0.2, 1920, 720},
        {cv::Size2d(3840, 2160), 0.02, 0.01, 76.8, 1080},
        {cv::Size2d(std::nan(""), 0), 0.5, 0.5, 0.5, 320},
    };
    for (const auto& k : cases) {
        const 跟踪工作分辨率选择 s(k.source, c, k.w, k.h);
        EXPECT_NEAR(s.目标源最长边, k.longest, 1e-9) << k.w;
        EXPECT_EQ(s.工作分辨率, k.resolution) << k.w;
    }
    EXPECT_EQ(跟踪工作分辨率选择(std::nullopt, c, 0.05, 0.05).源视觉尺寸, cv::Size2d(1920, 1080));
}

TEST(目标框稳定器Test, PositionClampsAndRotationGate) {
    // Confidence bands of the measurement weight, and the speed limit.
    目标框位置稳定器 s;
    位置稳定输入 in;
    in.前一框 = {100, 100, 40, 40};
    in.运动预测框 = {110, 100, 40, 40};
    in.视频尺寸 = {640, 480};
    in.帧间隔 = 1.0 / 30;
    in.当前时间 = 1.0 / 30;
    for (int i = 0; i < 16; ++i) {
        const double x = 100 + 10 * (i % 4) + 5, y = 100 + 10 * (i / 4) + 5;
        in.内点对应.push_back({{x, y}, {x + 10, y}, 0, true});
    }
    in.总特征点数 = in.有效特征点数 = in.内点数 = 16;
    in.模板分数 = 1;
    const auto first = s.更新(in);
    EXPECT_EQ(first.预测中心, cv::Point2d(130, 120));  // no velocity yet
    EXPECT_EQ(first.稳健位移, cv::Point2d(10, 0));
    EXPECT_EQ(first.空间覆盖率, 1.0);
    EXPECT_TRUE(first.是否采用测量);
    EXPECT_NEAR(first.速度.x, 0.45 * 10 * 30, 1e-9);

    // One cell far off does not move the grid median.
    目标框位置稳定器 robust;
    auto outlier = in;
    outlier.内点对应[0].结束点.x += 30;
    EXPECT_EQ(robust.更新(outlier).稳健位移, cv::Point2d(10, 0));

    // A jump of 2000 px in a frame: the velocity is held at 2400 px/s.
    目标框位置稳定器 fast;
    auto jump = in;
    jump.前一框 = {0, 0, 400, 400};
    jump.运动预测框 = {200, 0, 400, 400};
    jump.视频尺寸 = {4000, 4000};
    jump.内点对应.clear();
    jump.帧间隔 = 1.0 / 240;
    const auto capped = fast.更新(jump);
    EXPECT_NEAR(std::hypot(capped.速度.x, capped.速度.y), 2400, 1e-6);

    // A box may reach past the picture's edge with its centre (a target
    // leaving the picture in part keeps its place), but a tenth of it stays
    // inside. It used to be pulled wholly inside, off the target.
    for (const auto& [x, applied] : {std::pair{620.0, 640.0}, std::pair{900.0, 656.0}, std::pair{-300.0, -16.0}}) {
        目标框位置稳定器 edge;
        auto out = in;
        out.运动预测框 = {x, 100, 40, 40};
        out.内点对应.clear();
        EXPECT_DOUBLE_EQ(edge.更新(out).应用中心.x, applied) << x;
    }

    // On a turning target each point votes for the centre with the fitted
    // turn undone: points on one side only, the box turning 0.1 rad about
    // its centre (120, 120) that stays where it is. Their plain median moved
    // the centre by about 1.5 px a frame along their arcs.
    目标框位置稳定器 turning;
    auto turn = in;
    turn.运动预测框 = in.前一框;
    turn.内点对应.clear();
    const double a = 0.1;
    for (int i = 0; i < 8; ++i) {
        const cv::Point2d p(125 + 10 * (i % 2), 102 + 5 * i), o = p - cv::Point2d(120, 120);
        const cv::Point2d q(120 + std::cos(a) * o.x - std::sin(a) * o.y, 120 + std::sin(a) * o.x + std::cos(a) * o.y);
        turn.内点对应.push_back({p, q, 0, true});
    }
    turn.总特征点数 = turn.有效特征点数 = turn.内点数 = 8;
    turn.测量旋转弧度 = a;
    const auto held = turning.更新(turn);
    EXPECT_NEAR(held.稳健位移.x, 0, 1e-9);
    EXPECT_NEAR(held.稳健位移.y, 0, 1e-9);

    struct Gate {
        int64_t valid, inliers;
        double error, residual, applied;
    };
    // High evidence keeps up to 0.35; middling halves; poor keeps 0.18 of it.
    for (const auto& g : {Gate{24, 24, 0, 0, 0.35}, Gate{24, 12, 1.75, kInf, 0.25}, Gate{5, 1, kInf, kInf, 0.09}}) {
        const auto r = 目标框变换门控器::门控旋转({{0, 0}, 1, 0.5}, g.valid, g.inliers, g.error, g.residual, {50, 50});
        EXPECT_NEAR(r.应用旋转弧度, g.applied, 1e-12) << g.valid;
        EXPECT_EQ(r.原始旋转弧度, 0.5);
    }
    const 二维相似变换 aboutCentre{{50 - 50 * std::cos(0.3) + 50 * std::sin(0.3),
                                     50 - 50 * std::sin(0.3) - 50 * std::cos(0.3)},
                                    1,
                                    0.3};
    const auto kept = 目标框变换门控器::门控旋转(aboutCentre, 5, 1, kInf, kInf, {50, 50});
    EXPECT_NEAR(kept.变换.应用({50, 50}).x, 50, 1e-9);
    EXPECT_NEAR(kept.变换.应用({50, 50}).y, 50, 1e-9);
}

TEST(目标框稳定器Test, ScaleLimitsWindowAndDeadZone) {
    目标框尺度稳定器 s;
    struct Limit {
        double interval, q;
    };
    for (const auto& l : {Limit{1.0 / 30, 0.12}, Limit{1.0 / 60, 0.06}, Limit{1.0 / 240, 0.06}, Limit{0.1, 0.12}})
        EXPECT_NEAR(s.单帧限值(l.interval), l.q, 1e-12) << l.interval;

    尺度置信度输入 perfect;
    perfect.总特征点数 = perfect.有效特征点数 = perfect.内点数 = 24;
    perfect.模板分数 = 1;
    perfect.帧间隔 = 1.0 / 30;
    perfect.旋转置信度 = 1;
    perfect.原始尺度 = 1.05;
    const auto first = s.更新(perfect);
    EXPECT_NEAR(first.应用尺度, 1.05, 1e-12);
    EXPECT_TRUE(first.是否采用新尺度);

    // An unusable measurement joins no window; the window keeps at least 3.
    目标框尺度稳定器 w;
    w.窗口长度 = 2;
    auto in = perfect;
    for (double m : {1.01, 1.02, 1.03, 9.0}) {
        in.原始尺度 = m;
        w.更新(in);
    }
    EXPECT_EQ(w.候选尺度, (std::vector<double>{1.01, 1.02, 1.03}));
    // Too few features: held, and the velocity halves.
    auto few = perfect;
    few.有效特征点数 = 5;
    const double v = w.尺度速度, held = w.当前尺度;
    const auto r = w.更新(few);
    EXPECT_EQ(r.应用尺度, held);
    EXPECT_FALSE(r.是否采用新尺度);
    EXPECT_NEAR(r.尺度速度, 0.5 * v, 1e-12);
    // Enough confidence but 3 inliers: held.
    目标框尺度稳定器 inliers;
    auto three = perfect;
    three.内点数 = 3;
    EXPECT_FALSE(inliers.更新(three).是否采用新尺度);
    // A change inside 0.6 % stays put.
    目标框尺度稳定器 still;
    auto tiny = perfect;
    tiny.原始尺度 = 1.005;
    const auto z = still.更新(tiny);
    EXPECT_TRUE(z.是否处于死区);
    EXPECT_EQ(z.应用尺度, 1.0);
    // A template scale of 1.4 is unusable: absent from the result.
    目标框尺度稳定器 t;
    auto templ = perfect;
    templ.模板尺度 = 1.4;
    templ.模板置信度 = 0.9;
    EXPECT_FALSE(t.更新(templ).模板尺度);
}

TEST(高精度跟踪核心Test, EdgeTouchingBoxNormalizesInsideTheFrame) {
    // 1275.63 / 1280 + 4.37 / 1280 rounds to just above 1.
    const double W = 1280, H = 720;
    ASSERT_GT(1275.63 / W + 4.37 / W, 1.0);
    const auto b = 高精度跟踪核心::归一化像素框({1275.63, 700.5, 4.37, 19.5}, W, H);
    ASSERT_TRUE(b);
    EXPECT_LE(b->x + b->width, 1.0);
    EXPECT_LE(b->y + b->height, 1.0);
    EXPECT_NEAR(b->width * W, 4.37, 1e-9);
    // Corners past the frame are clamped to it; an empty box is none.
    const auto past = 高精度跟踪核心::归一化像素框({1270, -5, 20, 30}, W, H);
    ASSERT_TRUE(past);
    EXPECT_EQ(past->y, 0.0);
    EXPECT_LE(past->x + past->width, 1.0);
    EXPECT_NEAR(past->x + past->width, 1.0, 1e-12);
    EXPECT_FALSE(高精度跟踪核心::归一化像素框({10, 10, 0, 5}, W, H));
    EXPECT_FALSE(高精度跟踪核心::归一化像素框({std::nan(""), 10, 5, 5}, W, H));
}

}  // namespace
}  // namespace velmora
