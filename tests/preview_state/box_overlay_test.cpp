// The box overlay and the pan-and-zoom input without a view: the rule tables
// (hit tolerances, drag threshold, resize minimum, wheel zoom, pending-target
// tolerance), then gestures played on a real material through the box
// service: drawing, moving, resizing, deleting, the context menu, refusals,
// and the temporary pan key.

#include <gtest/gtest.h>

#include <cmath>

#include <QSettings>

#include "model/目标框管理服务.h"
#include "tests/support/common/test_support.h"
#include "ui/preview/state/目标框手势控制器.h"
#include "ui/preview/state/预览HUD布局.h"
#include "ui/preview/state/预览交互控制器.h"

namespace velmora {
namespace {

using 目标框交互规则::命中结果;
namespace R = 目标框交互规则;

// A 640 x 480 picture in an 800 x 600 area: fitted at zoom 1.25, the overlay
// 640 x 480 points.
struct Fixture {
    test::ScratchDir dir;
    QSettings settings{QString::fromStdString((dir.path() / "s.ini").string()), QSettings::IniFormat};
    快捷键管理器 keys{&settings};
    预览变换状态 preview;
    目标框交互状态 edit;
    临时平移按键状态 panKey;
    素材模型 material{"/clips/box.mp4"};
    目标框画面 picture{5.0, 预览大小{640, 480}, 预览大小{640, 480}, 视频方向::零度};
    std::vector<目标框操作结果> feedback;
    int pauses = 0;
    目标框手势控制器 box;

    Fixture()
        : box(preview, edit, panKey, &keys,
              {[this] { ++pauses; },
               [this](std::optional<Uuid> id, const 归一化跟踪框& b, double t) {
                   auto r = 目标框管理服务::设置目标框(material, id, b, t);
                   reconfigure();
                   return r;
               },
               [this](std::optional<Uuid> id) {
                   auto r = id ? 目标框管理服务::删除片段目标框(material, *id)
                               : 目标框管理服务::删除待绑定目标框(material);
                   reconfigure();
                   return r;
               },
               [this](const 目标框操作结果& r) { feedback.push_back(r); }}) {
        material.宽度 = 640;
        material.高度 = 480;
        material.帧率 = 30;
        material.时长 = 15;
        preview.更新布局(预览大小{640, 480}, 预览大小{800, 600}, 1);
        box.读取画面 = [this] { return std::optional(picture); };
        reconfigure();
    }
    void reconfigure(目标框手势控制器::显示 d = {}) { box.配置(material, d); }
    void drag(预览点 from, 预览点 to) {
        box.按下(from, 1, false);
        box.拖动({(from.x + to.x) / 2, (from.y + to.y) / 2});
        box.拖动(to);
        box.抬起(to);
    }
    std::string lastMessage() const {
        if (feedback.empty() || feedback.back().是否成功()) return "";
        return std::string(显示消息(*feedback.back().错误()));
    }
};

预览矩形 rect(const 归一化跟踪框& b) { return {b.x, b.y, b.width, b.height}; }

void expectRect(const 预览矩形& a, const 预览矩形& b, const char* what) {
    EXPECT_NEAR(a.x, b.x, 1e-9) << what;
    EXPECT_NEAR(a.y, b.y, 1e-9) << what;
    EXPECT_NEAR(a.宽, b.宽, 1e-9) << what;
    EXPECT_NEAR(a.高, b.高, 1e-9) << what;
}

TEST(BoxOverlayRules, HitTestingAroundTheBoxAndItsCorners) {
    素材模型 m("/clips/a.mp4");
    m.帧率 = 30;
    目标框管理服务::设置目标框(m, std::nullopt, 归一化跟踪框(0.25, 0.25, 0.5, 0.5), 1.0);
    // Box at (100, 100) .. (300, 300) in a 400 x 400 overlay.
    const 视频预览坐标转换 c(std::nullopt, 视频方向::零度, {400, 400}, {400, 400}, {0, 0, 400, 400});
    const auto pending = 目标框目标引用::待绑定();
    const struct {
        const char* what;
        预览点 p;
        bool selected;
        std::optional<命中结果> hit;
    } cases[] = {
        {"corner, selected", {105, 95}, true, 命中结果{pending, 目标框角点::左上}},
        {"corner exactly 10 off on both axes", {310, 310}, true, 命中结果{pending, 目标框角点::右下}},
        {"corner without selection is the body", {105, 95}, false, 命中结果{pending, std::nullopt}},
        {"just past the corner zone", {310.5, 200}, true, std::nullopt},
        {"10 outside the minimum edge is body", {90, 200}, false, 命中结果{pending, std::nullopt}},
        {"10 outside the maximum edge is not", {310, 200}, false, std::nullopt},
        {"inside", {200, 200}, true, 命中结果{pending, std::nullopt}},
        {"far away", {20, 20}, true, std::nullopt},
    };
    for (const auto& k : cases) EXPECT_EQ(R::命中测试(m, 1.0, c, k.p, k.selected), k.hit) << k.what;
    // The pending target shows only near its own frame; the overlapping corners of a tiny box go to 左上 first.
    EXPECT_EQ(R::命中测试(m, 1.2, c, {200, 200}, true), std::nullopt);
    目标框管理服务::设置目标框(m, std::nullopt, 归一化跟踪框(0.5, 0.5, 0.02, 0.02), 1.0);
    EXPECT_EQ(R::命中测试(m, 1.0, c, {204, 204}, true), (命中结果{pending, 目标框角点::左上}));
}

TEST(BoxOverlayRules, PendingTargetToleranceFollowsTheFrameRate) {
    const std::pair<std::optional<double>, double> cases[] = {
        {30.0, 0.05}, {24.0, 0.0625}, {60.0, 0.05}, {std::nullopt, 0.05}, {0.5, 1.5}};
    for (const auto& [fps, tol] : cases) {
        素材模型 m("/clips/a.mp4");
        m.帧率 = fps;
        EXPECT_DOUBLE_EQ(R::待绑定显示容差(m), tol) << fps.value_or(-1);
    }
}

TEST(BoxOverlayRules, GestureBoxesStayInThePictureAndKeepTheirMinimum) {
    EXPECT_TRUE(R::超过最小拖动距离({0, 0}, {3, 4}));
    EXPECT_FALSE(R::超过最小拖动距离({0, 0}, {3, 3.99}));
    for (const auto& [side, min] : std::vector<std::pair<double, double>>{{800, 0.02}, {1600, 0.01}, {3200, 0.01}, {20, 0.5}, {0.5, 0.5}})
        EXPECT_DOUBLE_EQ(R::最小调整边长(side), min) << side;

    const 预览矩形 b{0.2, 0.2, 0.3, 0.3};
    const struct {
        const char* what;
        预览矩形 got;
        预览矩形 want;
    } cases[] = {
        {"drag standardized and cut at the edge", R::拖出矩形(0.9, 0.9, -0.2, 0.4), {0.7, 0.9, 0.2, 0.1}},
        {"move stops at the edge keeping the size", R::平移矩形(b, 0.9, -0.5), {0.7, 0, 0.3, 0.3}},
        {"top-left past the opposite corner stops at the minimum",
         R::按角点调整矩形(目标框角点::左上, b, {0.9, 0.9}, {800, 800}), {0.48, 0.48, 0.02, 0.02}},
        {"bottom-right grows", R::按角点调整矩形(目标框角点::右下, b, {0.8, 1.4}, {800, 800}), {0.2, 0.2, 0.6, 0.8}},
        {"top-right", R::按角点调整矩形(目标框角点::右上, b, {0.1, 0.1}, {800, 800}), {0.2, 0.1, 0.02, 0.4}},
        {"bottom-left", R::按角点调整矩形(目标框角点::左下, b, {0.0, 0.0}, {800, 800}), {0.0, 0.2, 0.5, 0.02}},
        // The minimum does not fit between the fixed corner and the edge: the box leaves the picture.
        {"minimum past the edge", R::按角点调整矩形(目标框角点::左上, {0, 0, 0.3, 0.3}, {0.5, 0.5}, {20, 20}),
         {-0.2, -0.2, 0.5, 0.5}},
    };
    for (const auto& k : cases) expectRect(k.got, k.want, k.what);
}

TEST(BoxOverlayRules, WhatThePreviewShowsOverThePicture) {
    素材模型 m("/clips/a.mp4");
    m.帧率 = 30;
    const Uuid seg = Uuid::generate();
    m.添加跟踪片段(跟踪片段模型(seg, 0, 10, false, 归一化跟踪框(0.1, 0.1, 0.2, 0.2), 2.0));
    std::vector<跟踪帧结果> frames;
    for (int i = 0; i < 300; ++i) {
        跟踪帧结果参数 p;
        p.片段ID = seg;
        p.帧编号 = i;
        p.当前时间 = i / 30.0;
        p.目标位置 = 归一化跟踪框(0.1 + i * 0.001, 0.1, 0.2, 0.2);
        frames.push_back(跟踪帧结果::创建(p));
    }
    m.跟踪片段数组[0].跟踪结果 = 跟踪结果(seg, m.id, frames, "test", "1", true, 2.0, 0, 10, 1);
    跟踪帧结果参数 lp;
    lp.当前时间 = 4;
    const std::optional<跟踪帧结果> live = 跟踪帧结果::创建(lp);
    using C = 目标框手势控制器;
    const struct {
        const char* what;
        double t;
        bool stabilized, running;
        bool disabled, trajectory, drawBox;
        std::optional<double> shownTime;
    } cases[] = {
        {"a live run draws its own result", 4, false, true, true, false, true, 4.0},
        {"the stabilized picture draws the stored result at its frame", 4.01, true, false, true, true, true, 120 / 30.0},
        {"the stabilized picture past the trajectory edits nothing", 10.0, true, false, true, false, true, std::nullopt},
        {"the stored trajectory at its frame", 4.01, false, false, false, true, true, 120 / 30.0},
        {"past the trajectory the box is editable", 10.0, false, false, false, false, true, std::nullopt},
    };
    for (const auto& k : cases) {
        const auto d = C::按预览决定显示(&m, k.t, k.stabilized, k.running, live, true, false);
        EXPECT_EQ(d.跟踪交互已禁用, k.disabled) << k.what;
        EXPECT_EQ(d.回放轨迹已命中, k.trajectory) << k.what;
        EXPECT_EQ(d.显示跟踪框, k.drawBox) << k.what;
        EXPECT_EQ(d.跟踪结果 ? std::optional(d.跟踪结果->当前时间) : std::nullopt, k.shownTime) << k.what;
    }
    // The heads-up overlays' corners, one margin in.
    expectRect(预览HUD布局::右上角矩形({0, 0, 800, 600}, {100, 40}, 预览HUD布局::外边距), {690, 10, 100, 40}, "top right");
    expectRect(预览HUD布局::右下角矩形({0, 0, 800, 600}, {100, 40}, 10), {690, 550, 100, 40}, "bottom right");
}

TEST(PreviewPanZoom, WheelZoomsAboutThePointerWithinItsLimits) {
    // Points scrolled: a notch of a mouse wheel is a line of 10; a touchpad counts a quarter.
    const struct {
        double points;
        bool precise;
        double steps;
    } deltas[] = {{10, false, 10}, {-20, false, -20}, {40, true, 10}, {-6, true, -1.5}};
    for (const auto& d : deltas) EXPECT_DOUBLE_EQ(预览交互控制器::滚轮增量(d.points, d.precise), d.steps);

    for (const double steps : {10.0, 30.0, -30.0, 1.0}) {
        预览变换状态 p;
        p.更新布局(预览大小{640, 480}, 预览大小{800, 600}, 1);
        p.设置缩放倍率(2);   // zoomed in, so the pan limits leave the anchor free
        临时平移按键状态 key;
        预览交互控制器 c(p, key, nullptr);
        const 预览点 pointer{300, 200};
        const 预览点 o = p.显示原点();
        const 预览点 under{(pointer.x - o.x) / 2, (pointer.y - o.y) / 2};
        c.滚轮(steps, pointer);
        EXPECT_NEAR(p.当前倍率(), 2 * std::pow(1.012, std::clamp(steps, -12.0, 12.0)), 1e-12) << steps;
        const auto back = p.视频点到视图点(under.x, under.y);
        EXPECT_NEAR(back->x, pointer.x, 1e-9) << steps;
        EXPECT_NEAR(back->y, pointer.y, 1e-9) << steps;
    }
    预览变换状态 p;
    p.更新布局(预览大小{640, 480}, 预览大小{800, 600}, 1);
    临时平移按键状态 key;
    预览交互控制器 c(p, key, nullptr);
    for (int i = 0; i < 300; ++i) c.滚轮(12, {400, 300});
    EXPECT_DOUBLE_EQ(p.当前倍率(), 8);
    for (int i = 0; i < 600; ++i) c.滚轮(-12, {400, 300});
    EXPECT_DOUBLE_EQ(p.当前倍率(), 0.1);
}

TEST(PreviewPanZoom, DoubleClickTogglesFitAndActualSizeAndTheHeldPanKeyDrags) {
    Fixture f;
    预览交互控制器 c(f.preview, f.panKey, &f.keys);
    // At fit (1.25) the picture point under (600, 450) is ((600-0)/1.25, (450-0)/1.25).
    c.按下({600, 450}, 1, false);
    c.按下({600, 450}, 2, false);
    EXPECT_FALSE(f.preview.是否适合窗口());
    EXPECT_DOUBLE_EQ(f.preview.当前倍率(), 1.0);
    EXPECT_EQ(c.光标(), 预览光标::张开手);
    // A plain drag does nothing; with Alt held it pans a picture larger than the area.
    f.preview.设置缩放倍率(2);
    const auto pan0 = f.preview.平移量();
    c.按下({100, 100}, 1, false);
    c.拖动({80, 90});
    c.抬起();
    EXPECT_EQ(f.preview.平移量(), pan0);
    c.按下({100, 100}, 1, true);
    EXPECT_EQ(c.光标(), 预览光标::握紧手);
    c.拖动({90, 95});
    EXPECT_EQ(f.preview.平移量(), (预览大小{pan0.宽 - 10, pan0.高 - 5}));
    c.修饰键变化(false);   // releasing Alt ends the pan at once
    EXPECT_FALSE(c.平移中());
    // A double click with Alt held starts a pan instead of zooming.
    c.按下({100, 100}, 2, true);
    EXPECT_TRUE(c.平移中());
    c.抬起();
    c.按下({100, 100}, 2, false);
    EXPECT_TRUE(f.preview.是否适合窗口());
    EXPECT_EQ(f.preview.平移量(), (预览大小{0, 0}));
}

TEST(PreviewPanZoom, ALetterPanKeyIsFollowedThroughItsPressesUnlessTyping) {
    Fixture f;
    ASSERT_EQ(f.keys.设置快捷键(快捷键绑定::单键("p"), 快捷键动作::临时平移), 快捷键设置结果::成功());
    const 按键输入 p{Qt::Key_P, 0, false};
    const 按键输入 repeat{Qt::Key_P, 0, true};
    临时平移按键状态& k = f.panKey;
    EXPECT_FALSE(k.处理按键(&f.keys, true, {Qt::Key_O, 0, false}, false));
    EXPECT_FALSE(k.处理按键(&f.keys, true, p, true));   // typing into a field
    EXPECT_FALSE(k.按下());
    EXPECT_TRUE(k.处理按键(&f.keys, true, p, false));
    EXPECT_TRUE(k.激活(&f.keys, false));
    // X11's auto-repeat release and press change nothing.
    EXPECT_TRUE(k.处理按键(&f.keys, false, repeat, false));
    EXPECT_TRUE(k.按下());
    f.keys.设置当前上下文(快捷键上下文::快捷键录制);
    EXPECT_FALSE(k.激活(&f.keys, false));
    EXPECT_FALSE(k.处理按键(&f.keys, false, p, false));
    f.keys.设置当前上下文(快捷键上下文::主界面);
    EXPECT_TRUE(k.处理按键(&f.keys, false, p, false));
    EXPECT_FALSE(k.激活(&f.keys, true));   // Alt means nothing for a letter binding
    // With the pan key held, a drag over the picture pans instead of drawing.
    f.preview.设置缩放倍率(2);
    k.处理按键(&f.keys, true, p, false);
    f.drag({100, 100}, {150, 150});
    EXPECT_FALSE(f.material.待绑定目标初始化);
    // Releasing Alt does not end a pan with a letter binding.
    f.box.按下({100, 100}, 1, false);
    f.box.修饰键变化(false);
    EXPECT_TRUE(f.box.拖动状态().has_value());
}

TEST(BoxGestures, DrawingCommitsFromFivePointsAndRefusesThinBoxes) {
    const struct {
        const char* what;
        预览点 from, to;
        bool stored;
        const char* message;
    } cases[] = {
        {"a click", {100, 100}, {100, 100}, false, ""},
        {"4.9 points", {100, 100}, {104.9, 100}, false, ""},
        // 5 points pass the threshold; 3 x 4 points of a 640-point picture are then too small.
        {"exactly 5 points", {100, 100}, {103, 104}, false, "目标框尺寸太小"},
        {"a long thin drag", {100, 100}, {400, 102}, false, "目标框尺寸太小"},
        {"a real box", {200, 100}, {100, 300}, true, ""},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.drag(c.from, c.to);
        EXPECT_EQ(f.material.待绑定目标初始化.has_value(), c.stored) << c.what;
        EXPECT_EQ(f.lastMessage(), c.message) << c.what;
        EXPECT_EQ(f.pauses, 1) << c.what;
        if (c.stored) {
            EXPECT_DOUBLE_EQ(f.material.待绑定目标初始化->初始化时间, 5.0) << c.what;
            EXPECT_EQ(f.edit.模式(), 目标框编辑模式::值(目标框编辑模式::待绑定已选中{})) << c.what;
        } else {
            EXPECT_EQ(f.edit.模式(), 目标框编辑模式::值(目标框编辑模式::空闲{})) << c.what;
        }
    }
    Fixture f;
    f.drag({200, 100}, {100, 300});
    expectRect(rect(f.material.待绑定目标初始化->目标框), {100.0 / 640, 100.0 / 480, 100.0 / 640, 200.0 / 480}, "box");
}

TEST(BoxGestures, DrawingGoesToTheSegmentUnderThePlayheadOrIsRefusedInGlobalMode) {
    Fixture f;
    const Uuid seg = Uuid::generate();
    f.material.添加跟踪片段(跟踪片段模型(seg, 4, 8));
    f.reconfigure();
    f.drag({100, 100}, {200, 200});
    ASSERT_TRUE(f.material.跟踪片段数组[0].跟踪框);
    EXPECT_EQ(f.material.跟踪片段数组[0].初始化时间, 5.0);
    EXPECT_EQ(f.edit.选中片段ID(), seg);

    // A gesture that outlives a switch to global mode is refused by the service.
    Fixture g;
    g.box.按下({100, 100}, 1, false);
    g.material.稳定模式 = 稳定模式::global;
    g.reconfigure();
    g.box.拖动({200, 200});
    g.box.抬起({200, 200});
    EXPECT_EQ(g.lastMessage(), "全局稳定模式不能选择目标");
    EXPECT_FALSE(g.material.待绑定目标初始化);
    // In global mode a press starts nothing.
    g.box.按下({100, 100}, 1, false);
    EXPECT_FALSE(g.box.拖动状态());
}

TEST(BoxGestures, MoveResizeKeepTheFirstFrameAndStayInsideThePicture) {
    Fixture f;
    f.drag({100, 100}, {300, 300});
    ASSERT_TRUE(f.material.待绑定目标初始化);
    const Uuid firstId = f.material.待绑定目标初始化->id;
    f.picture.播放头时间 = 5.04;   // still within the pending target's tolerance
    // Move by its body far past the right edge: it stops at the edge.
    f.drag({200, 200}, {900, 200});
    auto b = f.material.待绑定目标初始化->目标框;
    EXPECT_NEAR(b.x + b.width, 1.0, 1e-12);
    EXPECT_NEAR(b.width, 200.0 / 640, 1e-12);
    EXPECT_DOUBLE_EQ(f.material.待绑定目标初始化->初始化时间, 5.0);
    EXPECT_NE(f.material.待绑定目标初始化->id, firstId);   // a new pending record
    // Resize by the (selected) top-left corner.
    const double left = b.x * 640;
    f.drag({left + 3, 103}, {left - 40, 60});
    b = f.material.待绑定目标初始化->目标框;
    EXPECT_NEAR(b.x * 640, left - 40, 1e-9);
    EXPECT_NEAR(b.y * 480, 60, 1e-9);
    // While dragged the edited box is drawn in place of the stored one.
    f.box.按下({left - 40, 60}, 1, false);
    f.box.拖动({left - 20, 80});
    const auto items = f.box.绘制内容();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_NEAR(items[0].矩形.x, left - 20, 1e-9);
    EXPECT_TRUE(items[0].选中);
    f.box.取消();   // Escape: nothing stored, the box stays selected
    EXPECT_EQ(f.edit.模式(), 目标框编辑模式::值(目标框编辑模式::待绑定已选中{}));
    EXPECT_NEAR(f.material.待绑定目标初始化->目标框.x * 640, left - 40, 1e-9);
}

TEST(BoxGestures, APointerThatCannotBeMappedMovesNothing) {
    const double nan = std::nan("");
    const struct {
        const char* what;
        预览点 press;
        std::optional<预览点> usable;   // a usable point before the unmappable ones
    } cases[] = {
        {"move", {200, 200}, std::nullopt},
        {"move after a usable point", {200, 200}, 预览点{220, 210}},
        {"resize by a corner", {103, 103}, std::nullopt},
        {"resize after a usable point", {103, 103}, 预览点{90, 95}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        f.drag({100, 100}, {300, 300});
        ASSERT_TRUE(f.material.待绑定目标初始化);
        f.box.按下(c.press, 1, false);
        ASSERT_TRUE(f.box.拖动状态());
        if (c.usable) f.box.拖动(*c.usable);
        const auto before = f.box.绘制内容();
        ASSERT_EQ(before.size(), 1u);
        for (const 预览点 p : {预览点{nan, nan}, 预览点{nan, 150}, 预览点{150, nan}}) {
            f.box.拖动(p);
            const auto items = f.box.绘制内容();
            ASSERT_EQ(items.size(), 1u);
            EXPECT_EQ(items[0].矩形.x, before[0].矩形.x);
            EXPECT_EQ(items[0].矩形.y, before[0].矩形.y);
            EXPECT_EQ(items[0].矩形.宽, before[0].矩形.宽);
            EXPECT_EQ(items[0].矩形.高, before[0].矩形.高);
        }
        f.box.抬起({nan, nan});
        // What is stored is the box the last usable point gave, never one in the corner.
        const auto b = f.material.待绑定目标初始化->目标框;
        EXPECT_NEAR(b.x * 640, before[0].矩形.x, 1e-9);
        EXPECT_NEAR(b.y * 480, before[0].矩形.y, 1e-9);
        EXPECT_GT(b.x, 0.05);
        EXPECT_GT(b.y, 0.05);
    }
}

TEST(BoxGestures, AResizeWhoseMinimumCannotFitIsClampedIntoThePicture) {
    Fixture f;
    f.preview.更新布局(预览大小{640, 480}, 预览大小{800, 600}, 40);   // a 16 x 12 point overlay
    f.drag({1, 1}, {6, 7});
    ASSERT_TRUE(f.material.待绑定目标初始化);
    // Dragging the top-left corner leaves a minimum of half the picture, which
    // would start left of it; the stored box is cut at the edge instead.
    f.drag({1, 1}, {8, 8});
    const auto b = f.material.待绑定目标初始化->目标框;
    EXPECT_GE(b.x, 0);
    EXPECT_GE(b.y, 0);
    EXPECT_LE(b.x + b.width, 1);
    EXPECT_LE(b.y + b.height, 1);
    EXPECT_EQ(f.lastMessage(), "");
}

TEST(BoxGestures, DeleteKeyAndContextMenuDeleteTheSelectedBoxOnly) {
    Fixture f;
    EXPECT_FALSE(f.box.删除键());   // nothing selected: the key goes on
    f.drag({100, 100}, {300, 300});
    ASSERT_TRUE(f.box.删除键());
    EXPECT_FALSE(f.material.待绑定目标初始化);
    EXPECT_EQ(f.edit.模式(), 目标框编辑模式::值(目标框编辑模式::空闲{}));
    // Drawn again; the context menu over it selects it and deletes it.
    f.drag({100, 100}, {300, 300});
    f.edit.取消选择();
    EXPECT_EQ(f.box.菜单目标({50, 50}), std::nullopt);
    const auto target = f.box.菜单目标({200, 200});
    ASSERT_EQ(target, 目标框目标引用::待绑定());
    EXPECT_TRUE(f.edit.是否选中待绑定目标());
    f.box.删除(*target);
    EXPECT_FALSE(f.material.待绑定目标初始化);
    // Deleting what is not there reports it and keeps the selection.
    f.edit.选中待绑定目标();
    f.box.删除键();
    EXPECT_EQ(f.lastMessage(), "当前没有可删除的目标框");
    EXPECT_TRUE(f.edit.是否选中待绑定目标());
}

TEST(BoxGestures, TrackingOutputIsDrawnInsteadOfEditableBoxes) {
    Fixture f;
    f.drag({100, 100}, {300, 300});
    跟踪帧结果参数 p;
    p.当前时间 = 5;
    p.目标位置 = 归一化跟踪框(0.5, 0.5, 0.25, 0.25);
    目标框手势控制器::显示 d;
    d.跟踪交互已禁用 = true;
    d.跟踪结果 = 跟踪帧结果::创建(p);
    f.reconfigure(d);
    auto items = f.box.绘制内容();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].类型, 目标框绘制项::种类::跟踪框);
    expectRect(items[0].矩形, {320, 240, 160, 120}, "tracked box");
    // Editing is off: a press neither selects nor draws.
    f.edit.取消选择();
    f.box.按下({200, 200}, 1, false);
    EXPECT_FALSE(f.box.拖动状态());
    EXPECT_FALSE(f.edit.是否选中待绑定目标());
    d.显示跟踪框 = false;
    f.reconfigure(d);
    EXPECT_TRUE(f.box.绘制内容().empty());
}

}  // namespace
}  // namespace velmora
