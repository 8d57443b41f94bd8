// The timeline's bond to a real application state: the whole-frame range
// messages, the feedback line's lifetime, the policy handed to the player,
// and what a material switch resets.

#include <gtest/gtest.h>

#include "tests/app_state/app_state_support.h"
#include "tests/support/qt_main/wait_for_events.h"
#include "ui/timeline/单时间线控制器.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {
namespace {

struct ControllerFixture {
    test::AppFixture f;
    应用状态& app = *f.app;
    std::vector<Uuid> ids;
    std::unique_ptr<单时间线控制器> timeline;
    时间线交互逻辑::动作集 target;
    整画面范围交互逻辑::动作集 global;

    ControllerFixture() {
        ids = app.导入素材({f.clip("cup.mp4"), f.clip("box.mp4")});
        EXPECT_TRUE(test::pumpUntil([&] { return app.待读取媒体信息数() == 0; }, 60000));
        timeline = std::make_unique<单时间线控制器>(app.素材(), app.播放器(), &app.整画面(), app.目标框编辑(),
                                                   &app.跟踪());
        target = timeline->目标动作();
        global = timeline->整画面动作();
    }
    std::string feedback() const { return timeline->反馈文本().value_or("<none>"); }
};

TEST(TimelineController, WholeFrameRangeMessages) {
    ControllerFixture c;
    ASSERT_TRUE(c.app.设置稳定模式(c.ids[0], 稳定模式::global));
    ASSERT_EQ(c.timeline->路由(), 时间线范围呈现路由::global);
    c.global.clearSelection();  // nothing to clear: no message
    EXPECT_EQ(c.feedback(), "<none>");
    c.global.setSelection(2.0, 2.05);
    EXPECT_EQ(c.feedback(), "稳定范围太短，请拖动至少几帧");
    EXPECT_FALSE(c.app.整画面().rangeSelection(c.ids[0]));
    c.global.setSelection(2.0, 5.0);
    EXPECT_EQ(c.feedback(), "稳定范围已更改，请重新分析");
    ASSERT_TRUE(c.timeline->已应用预览策略());
    EXPECT_EQ(c.timeline->已应用预览策略()->入点, 2.0);
    EXPECT_EQ(c.timeline->已应用预览策略()->出点, 5.0);
    c.global.setPlayhead(1.0);  // moving the playhead clears the line
    EXPECT_EQ(c.feedback(), "<none>");
    c.global.setSelection(2.0, 5.0);  // the same range again: no change, no message
    EXPECT_EQ(c.feedback(), "<none>");
    c.global.clearSelection();
    EXPECT_EQ(c.feedback(), "已恢复默认整段范围，请重新分析");
    EXPECT_FALSE(c.app.整画面().rangeSelection(c.ids[0]));
}

TEST(TimelineController, RangeFeedbackAndAMaterialSwitch) {
    ControllerFixture c;
    ASSERT_EQ(c.timeline->路由(), 时间线范围呈现路由::target);
    ASSERT_TRUE(c.app.素材().设置目标稳定子模式(c.ids[0], 目标稳定子模式::multipleSegments, true).是否成功());
    EXPECT_TRUE(c.target.创建范围(1.0, 3.0).是否成功());
    EXPECT_EQ(c.feedback(), "<none>");
    EXPECT_FALSE(c.target.创建范围(2.0, 4.0).是否成功());
    EXPECT_EQ(c.feedback(), "跟踪范围不能重叠");
    c.target.时长不可用();
    EXPECT_EQ(c.feedback(), "正在等待读取视频时长");
    // An unlocked policy over the user's range reaches the player.
    ASSERT_TRUE(c.timeline->已应用预览策略());
    EXPECT_FALSE(c.timeline->范围编辑已锁定());

    c.app.播放器().设置当前播放头(时间线播放头(40, 1.5));
    c.app.选择素材(c.ids[1]);
    EXPECT_EQ(c.feedback(), "<none>");
    EXPECT_EQ(c.app.播放器().当前播放头().当前时间, 0.0);
    // A material in disabled mode: no policy, no ranges to edit.
    ASSERT_TRUE(c.app.设置稳定模式(c.ids[1], 稳定模式::disabled));
    EXPECT_FALSE(c.timeline->已应用预览策略());
    EXPECT_FALSE(c.timeline->目标配置().允许范围选择);
}

}  // namespace
}  // namespace velmora
