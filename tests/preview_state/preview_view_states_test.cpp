// The transform, display, composition and target-box edit states, and the
// preview coordinate conversion.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ui/preview/state/目标框交互状态.h"
#include "ui/preview/state/目标稳定构图控制状态.h"
#include "ui/preview/state/素材预览显示绑定.h"
#include "ui/preview/state/视频预览坐标转换.h"
#include "ui/preview/state/预览变换状态.h"
#include "stabilization/core/目标稳定构图计算器.h"

namespace velmora {
namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

TEST(PreviewTransform, FitScaleAndDisplayedSize) {
    预览变换状态 s;
    EXPECT_EQ(s.适合窗口倍率(), 1.0) << "before the first layout";
    EXPECT_EQ(s.倍率文本(), "适合窗口");
    s.更新布局(预览大小{1920, 1080}, {1000, 500}, 2);
    // 1920 x 1080 pixels at a screen factor of 2 are 960 x 540 points. The width would allow 1000
    // / 960 = 1.04 and the height only 500 / 540 = 0.926, so the height decides and the shown
    // width is 960 * 0.926 = 888.9.
    EXPECT_EQ(s.视频点尺寸(), (预览大小{960, 540}));
    EXPECT_NEAR(s.适合窗口倍率(), 500.0 / 540.0, 1e-12);
    EXPECT_NEAR(s.显示尺寸().宽, 888.888, 1e-3);
    EXPECT_NEAR(s.显示尺寸().高, 500, 1e-9);
    s.更新布局(预览大小{0, 720}, {1000, 500}, 0.5);
    EXPECT_EQ(s.视频像素尺寸(), (预览大小{1920, 1080})) << "a size with a zero side is ignored";
    // The factor of 0.5 in the same call is raised to 1, even though its video size was ignored.
    EXPECT_EQ(s.屏幕缩放因子(), 1.0);
}

TEST(PreviewTransform, ZoomRequestsAreClampedAndLeaveFitMode) {
    预览变换状态 s;
    s.更新布局(预览大小{1920, 1080}, {1000, 500}, 2);
    struct Case { double request, zoom; };
    // Finite requests stop at the limits 0.1 and 8, but infinity and NaN become 1 and not a limit.
    // Going back to fit mode before each request shows that the request itself leaves it.
    for (const Case& c : {Case{0.05, 0.1}, Case{12, 8}, Case{inf, 1}, Case{nan, 1}, Case{0.125, 0.125}}) {
        s.切换到适合窗口();
        s.设置缩放倍率(c.request);
        EXPECT_FALSE(s.是否适合窗口());
        EXPECT_EQ(s.固定倍率(), c.zoom) << c.request;
    }
    // The loop leaves the last case's zoom of 0.125, and 12.5 % is rounded up in the text.
    EXPECT_EQ(s.倍率文本(), "13%");
    // A step of 100 counts as 12, so one huge scroll multiplies the zoom by 1.012^12, about 1.15,
    // and not by 1.012^100.
    s.按步长缩放(true, 100, {});
    EXPECT_NEAR(s.固定倍率(), 0.125 * std::pow(1.012, 12), 1e-12);
}

TEST(PreviewTransform, ZoomingInNeverShrinksThePicture) {
    预览变换状态 s;
    s.更新布局(预览大小{320, 180}, {3200, 1800}, 1);   // fits at 10
    ASSERT_EQ(s.当前倍率(), 10);
    // The fitted zoom of 10 is above the largest fixed zoom of 8. Clamping here would make a
    // request to zoom in shrink the picture, so the zoom stays where it is.
    s.放大();
    EXPECT_EQ(s.当前倍率(), 10);
    s.按步长缩放(true, 3, {});
    EXPECT_EQ(s.当前倍率(), 10);
    s.缩小();
    EXPECT_EQ(s.当前倍率(), 5);
    s.放大();
    EXPECT_EQ(s.当前倍率(), 8) << "from 5 the zoom still goes up, to the largest fixed zoom";
}

TEST(PreviewTransform, PanLimitAndAnchoredZoom) {
    预览变换状态 s;
    s.更新布局(预览大小{1920, 1080}, {1000, 500}, 2);
    s.平移(50, 50);
    EXPECT_EQ(s.平移量(), (预览大小{0, 0})) << "in fit mode a pan resets";
    s.设置缩放倍率(1);   // 960 x 540 in 1000 x 500: only the height overflows, by 20
    s.平移(300, 300);
    // The vertical limit is 20 points of overflow plus the 24-point margin, 44 in all. The width
    // of 960 fits into 1000, so no sideways pan is allowed.
    EXPECT_EQ(s.平移量(), (预览大小{0, 44}));
    s.设置缩放倍率(2);   // 1920 points wide: 460 over on each side, plus the 24-point margin
    s.平移(-1000, 0);
    EXPECT_EQ(s.平移量().宽, -484);

    // The worked examples: an anchor at the centre keeps the pan; at (1000, 250)
    // the candidate (-500, 0) becomes (-484, 0).
    预览变换状态 t;
    t.更新布局(预览大小{1920, 1080}, {1000, 500}, 2);
    t.设置缩放倍率(1);
    t.按锚点缩放(预览点{500, 250}, 2);
    EXPECT_EQ(t.平移量(), (预览大小{0, 0}));
    预览变换状态 u;
    u.更新布局(预览大小{1920, 1080}, {1000, 500}, 2);
    u.设置缩放倍率(1);
    u.按锚点缩放(预览点{1000, 250}, 2);
    EXPECT_EQ(u.平移量().宽, -484);
    const auto p = u.视频点到视图点(0, 0);
    ASSERT_TRUE(p);
    // At zoom 2 the centred picture starts at (1000 - 1920) / 2 = -460, and the pan of -484 moves
    // its left edge to -944.
    EXPECT_EQ(p->x, (1000 - 1920.0) / 2 - 484);
    EXPECT_FALSE(u.视频点到视图点(nan, 0));
}

TEST(PreviewTransform, ZoomOptions) {
    // The raw values are the zoom factors themselves, so 4 names 400 % while 3 matches no option.
    EXPECT_FALSE(预览倍率选项从原始值(3));
    EXPECT_EQ(预览倍率选项从原始值(4), 预览倍率选项::百分之四百);
    std::vector<std::string> labels;
    for (auto o : 全部预览倍率选项) labels.push_back(显示文本(o));
    EXPECT_EQ(labels, (std::vector<std::string>{"25%", "50%", "100%", "200%", "400%", "800%"}));
}

TEST(DisplayBinding, ModesFollowTheResultAndThePlan) {
    素材模型 m("/clips/a.mp4");
    m.稳定模式 = 稳定模式::target;
    m.预览显示偏好 = 目标稳定预览模式::稳定后;
    EXPECT_EQ(素材预览显示绑定(&m).显示模式, 目标稳定预览模式::原视频) << "no usable export target";
    EXPECT_EQ(素材预览显示绑定(nullptr), 素材预览显示绑定());

    m.稳定模式 = 稳定模式::global;
    m.整画面预览显示偏好 = 目标稳定预览模式::稳定后;
    EXPECT_EQ(整画面预览显示偏好服务::有效显示模式(m, false), 目标稳定预览模式::原视频);
    EXPECT_EQ(整画面预览显示偏好服务::有效显示模式(m, true), 目标稳定预览模式::稳定后);
    m.整画面预览显示偏好.reset();
    // Without a plan the stabilized picture is refused. The original is accepted but not stored,
    // so the material's preference stays empty until a choice is made with a plan present.
    EXPECT_FALSE(整画面预览显示偏好服务::设置显示模式(目标稳定预览模式::稳定后, m, false));
    EXPECT_TRUE(整画面预览显示偏好服务::设置显示模式(目标稳定预览模式::原视频, m, false));
    EXPECT_FALSE(m.整画面预览显示偏好);
    EXPECT_TRUE(整画面预览显示偏好服务::设置显示模式(目标稳定预览模式::原视频, m, true));
    EXPECT_EQ(m.整画面预览显示偏好, 目标稳定预览模式::原视频);
    EXPECT_TRUE(整画面预览显示偏好服务::切换到稳定后(m, true));
    EXPECT_EQ(m.整画面预览显示偏好, 目标稳定预览模式::稳定后);
}

TEST(CompositionEditor, CommitsOnlyChangedFramingOfTheLoadedMaterial) {
    目标稳定构图控制状态 s;
    const Uuid a = Uuid::generate(), b = Uuid::generate();
    EXPECT_FALSE(s.待提交偏移(a));
    const 目标稳定构图偏移 f(0.01, 0, 1.2), g(0.02, 0, 1.2);
    // Loading sets the baseline for later comparison. Nothing is pending until the offset differs
    // from it, and marking a commit makes the current offset the new baseline.
    s.载入素材偏移(a, f);
    EXPECT_FALSE(s.待提交偏移(a));
    s.设置偏移(g);
    EXPECT_EQ(s.待提交偏移(a), g);
    EXPECT_FALSE(s.待提交偏移(b));
    // The pending change belongs to the loaded material, so a commit reported for another one must
    // not clear it.
    s.标记已提交(b);
    EXPECT_EQ(s.待提交偏移(a), g);
    s.标记已提交(a);
    EXPECT_FALSE(s.待提交偏移(a));
    EXPECT_FALSE(s.水平位置范围() || s.垂直位置范围() || s.可调整位置()) << "no safe area";
}

TEST(CoordinateConversion, OrientationPointsAndBoxes) {
    // The width limits the fit: 1000 / 1920 * 1080 = 562.5 high, which leaves (1000 - 562.5) / 2 =
    // 218.75 above and below.
    const 预览矩形 fit = 视频预览坐标转换::等比适配矩形({1000, 1000}, {1920, 1080});
    EXPECT_NEAR(fit.x, 0, 1e-9);
    EXPECT_NEAR(fit.y, 218.75, 1e-9);
    EXPECT_NEAR(fit.宽, 1000, 1e-9);
    EXPECT_NEAR(fit.高, 562.5, 1e-9);
    const 视频预览坐标转换 c(std::nullopt, 视频方向::九十度, {500, 500}, {1080, 1920}, {10, 10, 200, 100});
    EXPECT_EQ(c.视频编码像素尺寸, (预览大小{1920, 1080}));
    EXPECT_EQ(视频预览坐标转换(std::nullopt, 视频方向::零度, {1, 1}, {0, 0}, {}).视频视觉像素尺寸, (预览大小{1, 1}));
    // The picture starts at x = 10, but its hit area is grown by a little, so 9.6 still counts and
    // is clamped to 0, while 9.4 is outside. For y, (20 - 10) / 100 gives 0.1.
    EXPECT_EQ(c.视图点转归一化点({9.6, 20}), (预览点{0, 0.1}));
    EXPECT_FALSE(c.视图点转归一化点({9.4, 20}));
    EXPECT_FALSE(c.视图点转归一化点({210.5, 20})) << "the grown rectangle excludes its maximum edge";
    EXPECT_TRUE(c.归一化框转视图矩形(0.5, 0.5, 0.5, 0.5));
    // 0.6 + 0.5 = 1.1 runs past the right edge and is refused, whereas the box above ends exactly
    // at 1.
    EXPECT_FALSE(c.归一化框转视图矩形(0.6, 0, 0.5, 0.1));
    EXPECT_FALSE(c.归一化框转视图矩形(nan, 0, 0.5, 0.1));
    // Negative sides stand for a drag up and to the left. The rectangle covers x 110 to 210 and y
    // 60 to 110, so inside the picture at (10, 10) sized 200 x 100 each of the four values is 0.5.
    const auto box = c.视图矩形转归一化框({210, 110, -100, -50});
    ASSERT_TRUE(box);
    EXPECT_EQ(*box, 归一化跟踪框(0.5, 0.5, 0.5, 0.5));
    auto quad = [](double x0, double y0, double x1, double y1) {
        return *归一化跟踪四边形::从点数组({{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}});
    };
    // This shape lies wholly to the right of the picture and gives no points. The next one
    // overlaps it, so its corner at 1.2 is pulled back to 1, which is 10 + 200 = 210 in the view.
    EXPECT_FALSE(c.四边形转视图点(quad(1.1, 0.2, 1.5, 0.6)));
    const auto pts = c.四边形转视图点(quad(0.5, 0.2, 1.2, 0.6));
    ASSERT_TRUE(pts);
    EXPECT_EQ((*pts)[1].x, 210) << "a corner outside is drawn on the picture's edge";
    // The upper-left quarter of an upright 1080 x 1920 picture in its 1920 x 1080 encoded buffer.
    const auto encoded = c.归一化框转编码像素矩形(0, 0, 0.5, 0.5);
    ASSERT_TRUE(encoded);
    // The quarter turn swaps the axes: the upright height of 960 runs along the encoded x, and the
    // left half of the upright picture lies in the encoded rows from 540 down.
    EXPECT_NEAR(encoded->x, 0, 1e-9);
    EXPECT_NEAR(encoded->y, 540, 1e-9);
    EXPECT_NEAR(encoded->宽, 960, 1e-9);
    EXPECT_NEAR(encoded->高, 540, 1e-9);
}

TEST(TargetBoxEditState, GesturesEndInTheSelectionTheyStartedFrom) {
    目标框交互状态 s;
    const Uuid id = Uuid::generate();
    using namespace 目标框编辑模式;
    s.开始绘制(std::nullopt, true);
    EXPECT_TRUE(s.是否选中待绑定目标());
    s.开始绘制(std::nullopt, false);
    EXPECT_FALSE(s.是否选中待绑定目标());
    // The flag for the pending target has no effect once a segment id is given.
    s.开始绘制(id, true);
    EXPECT_FALSE(s.是否选中待绑定目标());
    EXPECT_EQ(s.模式(), 值(绘制{id}));

    s.开始绘制(id, false);
    // This drawing was begun with the flag false. Ending it gives idle, and the segment it named
    // does not become selected.
    s.结束编辑();
    EXPECT_EQ(s.模式(), 值(空闲{}));
    EXPECT_FALSE(s.选中片段ID());

    s.开始移动(目标框目标引用::待绑定(), {0.1, 0.1, 0.2, 0.2});
    s.结束编辑();
    EXPECT_EQ(s.模式(), 值(待绑定已选中{}));
    EXPECT_FALSE(s.临时归一化框());

    s.取消选择();
    // Ending with no edit under way is allowed and leaves the state idle.
    s.结束编辑();
    EXPECT_EQ(s.模式(), 值(空闲{}));
    s.更新临时框({0.1, 0.1, 0.2, 0.2});
    EXPECT_EQ(s.模式(), 值(空闲{}));
    EXPECT_TRUE(s.临时归一化框());

    s.开始调整(目标框目标引用::片段(id), 目标框角点::左上, {0, 0, 0.5, 0.5});
    s.结束编辑();
    EXPECT_EQ(s.模式(), 值(已选中{id}));
    // Modes compare by kind and by content: the same target with another corner differs, and so
    // does a move of the same target.
    EXPECT_NE(值(调整{目标框目标引用::片段(id), 目标框角点::左上}), 值(调整{目标框目标引用::片段(id), 目标框角点::右下}));
    EXPECT_NE(值(调整{目标框目标引用::片段(id), 目标框角点::左上}), 值(移动{目标框目标引用::片段(id)}));
    EXPECT_EQ(值(绘制{}), 值(绘制{}));
    EXPECT_EQ(目标框角点从原始值("左下"), 目标框角点::左下);
    EXPECT_FALSE(目标框角点从原始值("bottomLeft"));
}

}  // namespace
}  // namespace velmora
