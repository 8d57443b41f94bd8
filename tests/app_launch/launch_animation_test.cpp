// The launch animation: the seeded particle field, where the particles are
// at each phase, the frame size, and the sequence's steps on absolute
// deadlines (driven by a hand-set clock), its start guard, its early end and
// the short path with reduced motion on the real clock; and where the
// overlay puts its frame and its brand.

#include <gtest/gtest.h>

#include <cmath>

#include <QApplication>
#include <QFontMetricsF>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "app/state/品牌启动动画协调器.h"
#include "app/品牌启动动画视图.h"
#include "tests/support/qt_main/wait_for_events.h"

namespace velmora {
namespace {

TEST(LaunchParticles, SeededFieldMatchesItsKnownValues) {
    品牌启动随机源 rng;
    EXPECT_NEAR(rng.单位值(), 0.445923, 1e-6);
    EXPECT_NEAR(rng.单位值(), 0.986001, 1e-6);

    const auto field = 品牌启动粒子::生成粒子场();
    ASSERT_EQ(field.size(), 72u);
    EXPECT_EQ(field, 品牌启动粒子::生成粒子场());
    const auto& p0 = field[0];
    EXPECT_NEAR(p0.起点比例.x, 0.07609, 1e-5);
    EXPECT_NEAR(p0.起点比例.y, 0.45025, 1e-5);
    EXPECT_EQ(p0.目标框内比例, (启动点{0, 0}));
    EXPECT_TRUE(p0.强调);
    EXPECT_EQ(p0.颜色, 启动暖白色);
    EXPECT_NEAR(p0.尺寸, 2.804, 1e-3);
    EXPECT_NEAR(p0.透明度, 0.5016, 1e-4);
    // Edges cycle left, bottom, top, right.
    EXPECT_GT(field[1].起点比例.y, 0.9);
    EXPECT_LT(field[2].起点比例.y, 0.1);
    EXPECT_GT(field[3].起点比例.x, 0.9);
    EXPECT_LT(field[4].起点比例.x, 0.1);
    int emphasised = 0, warm = 0;
    for (const auto& p : field) {
        emphasised += p.强调;
        warm += p.颜色 == 启动暖白色;
    }
    EXPECT_EQ(emphasised, 8);
    EXPECT_EQ(warm, 4);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(field[size_t(i)].目标框内比例.y, 0) << i;
    EXPECT_NEAR(field[11].目标框内比例.x, 0.716, 1e-3);
    EXPECT_NEAR(field[48].目标框内比例.x, 0.2725, 1e-12);
    EXPECT_NEAR(field[55].目标框内比例.x, 0.7275, 1e-12);
    EXPECT_EQ(field[56].目标框内比例.x, 0.5);
    EXPECT_NEAR(field[63].目标框内比例.y, 0.7275, 1e-12);
}

TEST(LaunchParticles, FrameSizeAndPhases) {
    for (const auto& [W, fw] : {std::pair{600.0, 270.0}, {1000.0, 390.0}, {1400.0, 520.0}}) {
        EXPECT_DOUBLE_EQ(启动取景框宽度(W), fw);
        EXPECT_DOUBLE_EQ(启动取景框高度(W), fw * 9 / 16);
    }
    const auto field = 品牌启动粒子::生成粒子场();
    const double W = 1000, H = 700;
    EXPECT_TRUE(计算粒子绘制(field, false, 0, W, H, 0).empty());  // before the start nothing shows
    EXPECT_TRUE(计算粒子绘制(field, false, 1, W, H, 4.0).empty());
    // Holding: every particle on its target at its own opacity.
    const auto hold = 计算粒子绘制(field, false, 1, W, H, 2.5);
    ASSERT_EQ(hold.size(), 72u);
    const double x0 = W / 2 - 195, y0 = H / 2 - 50 - 219.375 / 2;
    for (size_t i = 0; i < 72; ++i) {
        EXPECT_DOUBLE_EQ(hold[i].x, x0 + field[i].目标框内比例.x * 390);
        EXPECT_DOUBLE_EQ(hold[i].y, y0 + field[i].目标框内比例.y * 219.375);
        EXPECT_EQ(hold[i].透明度, field[i].透明度);
    }
    // Reduced: twelve still dots on the frame's top edge at 0.78 of their opacity.
    const auto reduced = 计算粒子绘制(field, true, 1, W, H, 1.75);
    ASSERT_EQ(reduced.size(), 12u);
    for (size_t i = 0; i < 12; ++i) {
        EXPECT_DOUBLE_EQ(reduced[i].y, y0);
        EXPECT_DOUBLE_EQ(reduced[i].透明度, field[i].透明度 * 0.78);
    }
    // Releasing: on the way out, fainter than at the hold.
    const auto release = 计算粒子绘制(field, false, 1, W, H, 3.8);
    for (const auto& d : release) EXPECT_LT(d.透明度, 0.7);
}

struct FakeClock {
    int64_t now = 1'000'000;
    品牌启动动画协调器::时钟 fn() {
        return [this] { return now; };
    }
};

TEST(LaunchOverlay, TheBrandHasItsPointSizeAndTheParticlesGatherOnTheDrawnFrame) {
    const auto field = 品牌启动粒子::生成粒子场();
    for (const auto& [W, H] : {std::pair{1020.0, 680.0}, {1400.0, 900.0}}) {
        SCOPED_TRACE(std::to_string(int(W)));
        const 品牌启动布局 layout = 品牌启动动画视图::布局(QSizeF(W, H), QApplication::font());
        // Points are logical pixels: 32 and 13 of them, not 32 and 13 typographic points.
        EXPECT_EQ(layout.名称字体.pixelSize(), 32);
        EXPECT_EQ(layout.副标题字体.pixelSize(), 13);
        EXPECT_LT(QFontMetricsF(layout.名称字体).horizontalAdvance(QStringLiteral("Velmora")), 180);
        // Still on their targets, the particles lie on the frame the overlay draws.
        const auto dots = 计算粒子绘制(field, true, 1, W, H, 1.75);
        ASSERT_EQ(dots.size(), 12u);
        for (size_t i = 0; i < dots.size(); ++i) {
            const 启动点 at = field[i].目标框内比例;
            EXPECT_NEAR(dots[i].x, layout.取景框.left() + at.x * layout.取景框.width(), 1.0) << i;
            EXPECT_NEAR(dots[i].y, layout.取景框.top() + at.y * layout.取景框.height(), 2.5) << i;
        }
        // The brand block sits 28 points under the frame, its rule and subtitle under the name.
        EXPECT_DOUBLE_EQ(layout.名称.top(), layout.取景框.bottom() + 28);
        EXPECT_DOUBLE_EQ(layout.副标题.top(), layout.名称.bottom() + 17.5);
    }
}

TEST(LaunchCoordinator, StepsRunOnAbsoluteDeadlines) {
    FakeClock clock;
    品牌启动动画协调器 c(clock.fn());
    EXPECT_EQ(c.粒子().size(), 72u);
    EXPECT_FALSE(c.动画起始时间());
    c.开始(false);
    EXPECT_TRUE(c.动画起始时间());
    EXPECT_EQ(c.值(启动动画值::画框显现), 0);
    using V = 启动动画值;
    struct Step {
        int ms;
        std::vector<std::pair<V, double>> after;
    };
    const Step steps[] = {
        {850, {{V::画框显现, 0.78}, {V::画框X, 6}, {V::画框Y, -3}, {V::参考线收束, 0.55}}},
        {1750, {{V::画框X, -1.2}, {V::画框Y, 0.6}, {V::画框显现, 0.78}}},
        {1950, {{V::画框显现, 1}, {V::画框X, 0}, {V::画框Y, 0}, {V::参考线收束, 1}, {V::锁定显现, 0}}},
        {2230, {{V::锁定显现, 1}, {V::品牌显现, 0}}},
        {2650, {{V::品牌显现, 1}}},
        {3350, {{V::整体透明度, 1}}},
        {3470, {{V::整体透明度, 0}}},
        {4000, {}},
    };
    const int64_t start = clock.now;
    for (const auto& step : steps) {
        EXPECT_EQ(c.下一截止毫秒(), std::optional<int>(step.ms));
        clock.now = start + step.ms - 1;
        c.处理到期步骤();
        EXPECT_EQ(c.下一截止毫秒(), std::optional<int>(step.ms)) << "early at " << step.ms;
        EXPECT_FALSE(c.已完成());
        clock.now = start + step.ms;
        c.处理到期步骤();
        for (const auto& [v, expected] : step.after) EXPECT_EQ(c.值(v), expected) << step.ms << ' ' << int(v);
    }
    EXPECT_TRUE(c.已完成());
    EXPECT_TRUE(c.动画结束时间());
    EXPECT_FALSE(c.有动画任务());
    EXPECT_EQ(c.值(启动动画值::整体透明度), 0);
    EXPECT_EQ(c.值(启动动画值::品牌显现), 1);
    c.开始(true);  // a second start changes nothing
    EXPECT_FALSE(c.减少动态效果());
}

TEST(LaunchCoordinator, ALateStepDoesNotShiftTheOthersAndValuesAnimate) {
    FakeClock clock;
    品牌启动动画协调器 c(clock.fn());
    c.开始(false);
    clock.now += 1800;  // the 850 ms step is late and the 1750 ms one is due too
    c.处理到期步骤();
    EXPECT_EQ(c.下一截止毫秒(), std::optional<int>(1950));
    EXPECT_EQ(c.值(启动动画值::画框X), -1.2);
    // The 200 ms swing starts from the displayed value and eases towards -1.2.
    EXPECT_EQ(c.显示值(启动动画值::画框X), -12);
    clock.now += 100;
    EXPECT_GT(c.显示值(启动动画值::画框X), -12);
    EXPECT_LT(c.显示值(启动动画值::画框X), -1.2);
    clock.now += 150;
    EXPECT_DOUBLE_EQ(c.显示值(启动动画值::画框X), -1.2);
    EXPECT_DOUBLE_EQ(c.已过秒数(), 2.05);
}

TEST(LaunchCoordinator, EndingEarlyStopsEveryLaterStep) {
    FakeClock clock;
    品牌启动动画协调器 before(clock.fn());
    before.结束();
    EXPECT_TRUE(before.已完成());
    EXPECT_FALSE(before.已启动());

    品牌启动动画协调器 c(clock.fn());
    c.开始(false);
    clock.now += 2000;
    c.处理到期步骤();
    c.结束();
    EXPECT_TRUE(c.已完成());
    EXPECT_FALSE(c.动画结束时间());
    clock.now += 5000;
    c.处理到期步骤();
    EXPECT_EQ(c.值(启动动画值::锁定显现), 0);
    EXPECT_EQ(c.值(启动动画值::整体透明度), 1);
}

// The end is announced once: when the sequence completes and the overlay
// then leaves the screen (ending it again), and when it is ended early and
// then again. A second announcement showed what waits for the end twice.
TEST(LaunchOverlay, TheEndIsAnnouncedOnce) {
    for (const bool early : {false, true}) {
        SCOPED_TRACE(early ? "ended early, then again" : "completed, then the overlay left");
        FakeClock clock;
        品牌启动动画协调器 c(clock.fn());
        int announced = 0;
        QObject::connect(&c.notifier(), &Notifier::changed, [&](int field) {
            if (field == 品牌启动动画协调器::已完成字段) ++announced;
        });
        QWidget window;
        window.resize(1020, 680);
        QPointer<品牌启动动画视图> overlay = new 品牌启动动画视图(c, &window);
        window.show();
        ASSERT_TRUE(c.已启动());
        // From the event loop, as the sequence's timer and the window call it.
        QTimer::singleShot(0, &window, [&] {
            if (early) {
                c.结束();
                c.结束();
            } else {
                clock.now += 品牌启动动画时间轴::总时长毫秒;
                c.处理到期步骤();
            }
        });
        ASSERT_TRUE(test::pumpUntil([&] { return overlay.isNull(); }, 30000));
        EXPECT_TRUE(c.已完成());
        EXPECT_EQ(announced, 1);
    }
}

TEST(LaunchCoordinator, ReducedMotionRunsTheShortPathOnTheRealClock) {
    EXPECT_NEAR(启动动画曲线值(启动动画曲线::缓入缓出, 0.5), 0.5, 1e-9);
    EXPECT_GT(启动动画曲线值(启动动画曲线::缓出, 0.5), 0.5);
    品牌启动动画协调器 c;
    c.开始(true);
    // Its first change applies at once.
    EXPECT_EQ(c.值(启动动画值::品牌显现), 1);
    EXPECT_EQ(c.值(启动动画值::锁定显现), 1);
    EXPECT_EQ(c.下一截止毫秒(), std::optional<int>(450));
    ASSERT_TRUE(test::pumpUntil([&] { return c.已完成(); }, 30000));
    // The end comes at 1150 ms on the monotonic clock; the recorded dates are wall-clock readings
    // taken around those moments, which can land a millisecond apart from the monotonic ones.
    EXPECT_GE(c.动画起始时间()->msecsTo(*c.动画结束时间()), 1140);
    EXPECT_EQ(c.值(启动动画值::整体透明度), 0);
}

}  // namespace
}  // namespace velmora
