// The pointer and the delete keys on both range layers, on a real material
// edited through the range service: what is created, adjusted, refused and
// deleted, and what the playhead does. The track is 1000 points wide for a
// 10-second material, so one second is 100 points.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "model/目标框管理服务.h"
#include "ui/timeline/时间线交互逻辑.h"

namespace velmora {
namespace {

constexpr double W = 1000;

struct TargetFixture {
    素材模型 m{std::filesystem::path("/v/a.mov")};
    时间线交互逻辑 logic;
    double playhead = 0;
    std::vector<std::string> log;
    std::vector<时间线范围操作结果> feedback;
    int adjustCalls = 0;

    explicit TargetFixture(稳定模式 mode = 稳定模式::target, std::optional<double> duration = 10.0) {
        m.时长 = duration;
        m.稳定模式 = mode;
        m.目标稳定子模式 = 目标稳定子模式::multipleSegments;
        时间线交互逻辑::动作集 a;
        a.读取播放头时间 = [this] { return playhead; };
        a.设置播放头 = [this](double t) { playhead = t; };
        a.精确定位播放头 = [this](double t) { log.push_back("seek " + std::to_string(std::lround(t * 100))); };
        a.选择片段 = [this](const Uuid& id) { 时间线范围管理服务::选择片段(m, id); apply(); };
        a.取消选择 = [this] { 时间线范围管理服务::取消选择(m); apply(); };
        a.创建范围 = [this](double in, double out) { return edit(时间线范围管理服务::创建范围(m, in, out)); };
        a.调整范围 = [this](const Uuid& id, double in, double out) {
            ++adjustCalls;
            return edit(时间线范围管理服务::调整范围(m, id, in, out));
        };
        a.删除范围 = [this](const Uuid& id) { return edit(时间线范围管理服务::删除范围(m, id)); };
        a.范围编辑完成 = [this] { log.push_back("edited"); };
        a.手动定位播放头 = [this] { log.push_back("manual"); };
        a.操作反馈 = [this](const 时间线范围操作结果& r) { feedback.push_back(r); };
        a.时长不可用 = [this] { log.push_back("no duration"); };
        logic.设置动作(std::move(a));
        apply();
    }
    时间线范围操作结果 edit(时间线范围操作结果 r) {
        apply();
        return r;
    }
    void apply(bool locked = false) {
        时间线交互逻辑::配置 c;
        c.素材 = m;
        c.总时长 = m.时长;
        c.允许范围选择 = m.稳定模式 == 稳定模式::target;
        c.范围编辑已锁定 = locked;
        logic.应用配置(c);
    }
    void drag(double from, double to) {
        logic.按下(from, W);
        logic.拖动((from + to) / 2, W);
        logic.拖动(to, W);
        logic.抬起(to, W);
    }
    std::vector<std::pair<double, double>> ranges() const {
        std::vector<std::pair<double, double>> out;
        for (const auto& s : m.跟踪片段数组) out.emplace_back(s.开始时间, s.结束时间);
        return out;
    }
};

TEST(TimelineTargetLayer, DragsCreateRangesClicksOnlyMoveThePlayheadAndOverlapsAreRefused) {
    TargetFixture f;
    f.playhead = 9;
    f.drag(300, 100);  // right to left
    f.drag(500, 800);
    EXPECT_EQ(f.ranges(), (std::vector<std::pair<double, double>>{{1, 3}, {5, 8}}));
    f.drag(900, 750);
    EXPECT_EQ(f.ranges().size(), 2u);
    ASSERT_FALSE(f.feedback.empty());
    EXPECT_EQ(f.feedback.back(), 时间线范围操作结果::失败(时间线范围错误::范围与现有片段重叠));

    // 5 points is a click: the playhead moves there exactly, nothing is made.
    f.log.clear();
    f.drag(400, 405);
    EXPECT_EQ(f.ranges().size(), 2u);
    EXPECT_EQ(f.log, (std::vector<std::string>{"manual", "seek 405"}));
    // From 6 points on a range is asked for (and this one is too short).
    f.playhead = 9;
    f.drag(400, 406);
    EXPECT_EQ(f.feedback.back(), 时间线范围操作结果::失败(时间线范围错误::范围太短));
    f.playhead = 9;
    f.drag(400, 430);
    EXPECT_EQ(f.ranges().size(), 3u);
}

TEST(TimelineTargetLayer, HitRadiiOfEdgesPlayheadAndMiddle) {
    TargetFixture f;
    f.drag(200, 400);  // [2, 4]
    f.drag(600, 900);  // [6, 9]
    const Uuid first = f.m.跟踪片段数组[0].id, second = f.m.跟踪片段数组[1].id;
    using P = 时间线交互逻辑::命中位置;
    const struct {
        double x;
        std::optional<P> where;
        std::optional<Uuid> id;
    } cases[] = {
        {191, P::左边界, first}, {190, std::nullopt, std::nullopt}, {209, P::左边界, first},
        {210, P::中部, first},   {391, P::右边界, first},           {300, P::中部, first},
        {609, P::左边界, second}, {450, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto hit = f.logic.命中测试(c.x, W);
        ASSERT_EQ(hit.has_value(), c.where.has_value()) << c.x;
        if (hit) {
            EXPECT_EQ(std::pair(hit->位置, hit->片段ID), std::pair(*c.where, *c.id)) << c.x;
        }
    }
    // Edges closer than 9 points: the later segment wins.
    TargetFixture g;
    g.drag(200, 400);
    g.drag(410, 600);
    ASSERT_EQ(g.ranges().size(), 2u);
    const auto hit = g.logic.命中测试(405, W);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->片段ID, g.m.跟踪片段数组[1].id);

    // 8 points from the playhead scrubs, 9 points starts a range.
    TargetFixture h;
    h.playhead = 5;
    h.logic.按下(508, W);
    EXPECT_TRUE(std::holds_alternative<时间线交互逻辑::播放头>(*h.logic.拖动()));
    h.logic.抬起(508, W);
    h.playhead = 5;
    h.logic.按下(509, W);
    EXPECT_TRUE(std::holds_alternative<时间线交互逻辑::创建>(*h.logic.拖动()));
}

// An edge drag shows each accepted step and commits once, on release; a
// refused step keeps the last accepted place; a press released where it
// began changes nothing.
TEST(TimelineTargetLayer, EdgeDragsCommitOnceOnRelease) {
    TargetFixture f;
    f.drag(200, 400);  // [2, 4]
    const Uuid id = f.m.跟踪片段数组[0].id;
    f.logic.按下(400, W);
    f.logic.拖动(450, W);
    f.logic.拖动(500, W);
    EXPECT_EQ(f.adjustCalls, 0);
    EXPECT_EQ(f.ranges(), (std::vector<std::pair<double, double>>{{2, 4}}));  // unchanged while dragging
    ASSERT_TRUE(f.logic.调整预览());
    EXPECT_EQ(f.logic.调整预览()->second, std::pair(2.0, 5.0));
    f.feedback.clear();
    f.logic.拖动(100, W);  // past the other end: refused, the shown range stays
    ASSERT_EQ(f.feedback.size(), 1u);
    EXPECT_EQ(f.feedback[0], 时间线范围操作结果::失败(时间线范围错误::范围越界));
    EXPECT_EQ(f.logic.调整预览()->second, std::pair(2.0, 5.0));
    f.logic.拖动(550, W);
    f.log.clear();
    f.logic.抬起(550, W);
    EXPECT_EQ(f.adjustCalls, 1);
    EXPECT_EQ(f.ranges(), (std::vector<std::pair<double, double>>{{2, 5.5}}));
    EXPECT_EQ(f.log, std::vector<std::string>{"edited"});
    EXPECT_FALSE(f.logic.调整预览());

    // A click on the left edge: selected, the playhead moves, the range stays.
    f.log.clear();
    f.logic.按下(202, W);
    f.logic.抬起(202, W);
    EXPECT_EQ(f.adjustCalls, 1);
    EXPECT_EQ(f.ranges(), (std::vector<std::pair<double, double>>{{2, 5.5}}));
    EXPECT_EQ(f.log, std::vector<std::string>{"seek 202"});
    EXPECT_TRUE(f.m.跟踪片段数组[0].是否当前激活);
    (void)id;
}

// A range whose box sits at 3 s: its edge dragged past the box and back
// keeps the box, since only the place where the drag ends is stored.
TEST(TimelineTargetLayer, AnEdgeDraggedPastTheBoxAndBackKeepsTheBox) {
    TargetFixture f;
    f.drag(200, 400);  // [2, 4]
    const Uuid id = f.m.跟踪片段数组[0].id;
    ASSERT_TRUE(目标框管理服务::设置目标框(f.m, id, 归一化跟踪框{0.2, 0.2, 0.3, 0.3}, 3.0).是否成功());
    f.apply();
    f.logic.按下(200, W);
    f.logic.拖动(350, W);  // [3.5, 4] would leave the box outside
    f.logic.拖动(250, W);
    f.logic.抬起(250, W);
    ASSERT_EQ(f.m.跟踪片段数组.size(), 1u);
    EXPECT_EQ(f.ranges(), (std::vector<std::pair<double, double>>{{2.5, 4}}));
    EXPECT_TRUE(f.m.跟踪片段数组[0].跟踪框);
    EXPECT_EQ(f.m.跟踪片段数组[0].初始化时间, 3.0);
    EXPECT_FALSE(f.m.待绑定目标初始化);
    // Stored at the step past the box, the range would have lost it.
    素材模型 stepped = f.m;
    ASSERT_TRUE(时间线范围管理服务::调整范围(stepped, id, 3.5, 4).是否成功());
    EXPECT_FALSE(stepped.跟踪片段数组[0].跟踪框);
}

TEST(TimelineTargetLayer, LocksDurationAndMaterialSwitchesDuringAGesture) {
    // Range editing locked mid-drag: the drag scrubs on and makes nothing.
    TargetFixture f;
    f.logic.按下(100, W);
    f.logic.拖动(300, W);
    f.apply(true);
    f.logic.抬起(400, W);
    EXPECT_TRUE(f.ranges().empty());
    EXPECT_EQ(f.log.back(), "seek 400");

    // No duration anywhere: a 30-second scale, and no range.
    TargetFixture g(稳定模式::target, std::nullopt);
    g.drag(100, 400);
    EXPECT_TRUE(g.ranges().empty());
    EXPECT_EQ(g.log, (std::vector<std::string>{"no duration", "seek 1200"}));

    // Another material during a drag: the drag is gone.
    TargetFixture h;
    h.logic.按下(100, W);
    时间线交互逻辑::配置 other;
    other.素材 = 素材模型(std::filesystem::path("/v/b.mov"));
    h.logic.应用配置(other);
    EXPECT_FALSE(h.logic.拖动());
    h.logic.拖动(300, W);
    h.logic.抬起(300, W);
    EXPECT_TRUE(h.ranges().empty());
}

// Delete removes the active range where ranges are shown and editable; a
// disabled material keeps its hidden range, and so does a locked timeline.
TEST(TimelineTargetLayer, DeleteKeysAndTheContextMenu) {
    TargetFixture f;
    f.drag(200, 400);
    f.drag(600, 800);
    EXPECT_FALSE(f.logic.按键(0));
    EXPECT_TRUE(f.logic.按键(向前删除键码));  // the range made last is the active one
    EXPECT_EQ(f.ranges(), (std::vector<std::pair<double, double>>{{2, 4}}));
    EXPECT_FALSE(f.logic.按键(删除键码));  // nothing active now: on to the parent

    // The menu: 10 points outside the range nothing, on it the range.
    EXPECT_FALSE(f.logic.打开菜单(180, W));
    const auto id = f.logic.打开菜单(300, W);
    ASSERT_TRUE(id);
    EXPECT_EQ(f.playhead, 3);
    f.logic.删除菜单范围(*id);
    EXPECT_TRUE(f.ranges().empty());

    TargetFixture g;
    g.drag(200, 400);
    g.logic.按下(300, W);
    g.logic.抬起(300, W);
    ASSERT_TRUE(g.m.跟踪片段数组[0].是否当前激活);
    g.m.稳定模式 = 稳定模式::disabled;
    g.apply();
    EXPECT_FALSE(g.logic.按键(删除键码));
    EXPECT_EQ(g.ranges().size(), 1u);
    g.m.稳定模式 = 稳定模式::target;
    g.apply(true);
    EXPECT_FALSE(g.logic.按键(删除键码));
    EXPECT_FALSE(g.logic.打开菜单(300, W));
    EXPECT_TRUE(g.logic.光标区域(W).empty());
    g.apply();
    EXPECT_EQ(g.logic.光标区域(W).size(), 3u);  // two edges and the open hand
}

struct GlobalFixture {
    整画面范围交互逻辑 logic;
    std::optional<WholeFrameStabilityRangeSelection> selection;
    std::vector<std::pair<double, double>> proposed;
    std::vector<std::string> log;
    double playhead = 0;

    explicit GlobalFixture(std::optional<double> duration = 10.0) {
        整画面范围交互逻辑::动作集 a;
        a.readPlayhead = [this] { return playhead; };
        a.setPlayhead = [this](double t) { playhead = t; };
        a.seekPrecisely = [this](double t) { log.push_back("seek " + std::to_string(std::lround(t * 100))); };
        a.setSelection = [this](double s, double e) { proposed.emplace_back(s, e); };
        a.clearSelection = [this] { log.push_back("clear"); };
        a.durationUnavailable = [this] { log.push_back("no duration"); };
        logic.设置动作(std::move(a));
        configure(duration);
    }
    void configure(std::optional<double> duration = 10.0, bool locked = false) {
        logic.应用配置({selection, duration, false, locked});
    }
};

TEST(TimelineWholeFrameLayer, DragsProposeRangesAndAClickOnAnEdgeChangesNothing) {
    GlobalFixture f;
    f.logic.按下(500, W);
    f.logic.拖动(300, W);
    f.logic.抬起(200, W);
    ASSERT_EQ(f.proposed, (std::vector<std::pair<double, double>>{{2, 5}}));

    f.selection = WholeFrameStabilityRangeSelection{2, 5, Uuid::generate()};
    f.configure();
    f.log.clear();
    f.logic.按下(203, W);  // within 9 points of the start
    f.logic.拖动(205, W);
    f.logic.抬起(205, W);
    EXPECT_EQ(f.proposed.size(), 1u) << "a click on an edge proposed a range";
    EXPECT_EQ(f.log, std::vector<std::string>{"seek 205"});
    f.logic.按下(500, W);
    f.logic.拖动(560, W);
    f.logic.抬起(600, W);
    EXPECT_EQ(f.proposed.back(), std::pair(2.0, 6.0));
    f.logic.按下(350, W);  // inside: scrubs
    f.logic.抬起(360, W);
    EXPECT_EQ(f.proposed.size(), 2u);

    EXPECT_TRUE(f.logic.按键(删除键码));
    EXPECT_EQ(f.log.back(), "clear");
    EXPECT_FALSE(f.logic.打开菜单(190, W));  // 10 points outside
    EXPECT_TRUE(f.logic.打开菜单(191, W));
    EXPECT_NEAR(f.playhead, 1.91, 1e-9);
    f.configure(10.0, true);
    EXPECT_FALSE(f.logic.按键(删除键码));
    EXPECT_FALSE(f.logic.打开菜单(300, W));

    GlobalFixture g(std::nullopt);
    g.logic.按下(100, W);
    g.logic.抬起(400, W);
    EXPECT_TRUE(g.proposed.empty());
    EXPECT_EQ(g.log, (std::vector<std::string>{"no duration", "seek 1200"}));
}

}  // namespace
}  // namespace velmora
