/*
 * Exercises the target-box service and the range service on one shared material, followed by the
 * midpoint finder, the timeline coordinate mapping and the key decision. A box set without a
 * segment id waits on the material as its pending target until a created range contains its time;
 * narrowing the range past that time sends the box back to waiting. Both services edit the
 * material passed to them and return success or an error. The tests therefore inspect the material
 * after a call, or compare its whole JSON text when nothing may change. Steps within a test build
 * on each other, so their order matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "model/时间线范围管理服务.h"
#include "model/目标框管理服务.h"
#include "模型测试工具.h"

using namespace velmora;
namespace 范围 = 时间线范围管理服务;
namespace 目标框 = 目标框管理服务;

namespace {

// Ends at 0.5 on both axes and is far larger than the 0.01 minimum side, so a refusal of this box
// comes from the mode, the time or the segment, not from its geometry.
const 归一化跟踪框 kBox(0.3, 0.3, 0.2, 0.2);
const double kInf = std::numeric_limits<double>::infinity();

// Comparing the serialised material catches a change in any encoded field, the update time
// included, without the test having to name the fields.
std::string jsonText(const 素材模型& m) { return toJson(m).dump(); }

}  // namespace

// The life of one target box through range edits on a 10 s, 30 fps material.
TEST(目标框与范围场景, PendingBoxFollowsTheRangeEdits) {
    auto m = test::materialOf(10, 30);
    // No segment id is given, so the box cannot attach to a segment and is stored as pending
    // together with its time of 2.0 s, which later decides which range may take it.
    ASSERT_TRUE(目标框::设置目标框(m, std::nullopt, kBox, 2.0).是否成功());
    ASSERT_TRUE(m.待绑定目标初始化);
    const Uuid pendingId = m.待绑定目标初始化->id;
    EXPECT_EQ(m.待绑定目标初始化->素材ID, m.id);
    EXPECT_FALSE(m.待绑定目标初始化->绑定片段ID);

    // A range 1 to 3 s binds it.
    ASSERT_TRUE(范围::创建范围(m, 1, 3).是否成功());
    ASSERT_EQ(m.跟踪片段数组.size(), 1u);
    // The id is kept because the later steps use it both to adjust this segment and to prove that
    // a replacement range is a different segment.
    const Uuid first = m.跟踪片段数组[0].id;
    EXPECT_FALSE(m.待绑定目标初始化);
    EXPECT_EQ(m.跟踪片段数组[0].跟踪框, kBox);
    EXPECT_EQ(m.跟踪片段数组[0].初始化时间, 2.0);
    EXPECT_TRUE(m.跟踪片段数组[0].是否当前激活);
    EXPECT_EQ(m.跟踪片段数组[0].跟踪状态, 跟踪片段状态::notConfigured);

    // Adjusting it to 2.5 to 3 s leaves the box's time outside: back to pending.
    ASSERT_TRUE(范围::调整范围(m, first, 2.5, 3).是否成功());
    EXPECT_FALSE(m.跟踪片段数组[0].跟踪框);
    EXPECT_FALSE(m.跟踪片段数组[0].初始化时间);
    ASSERT_TRUE(m.待绑定目标初始化);
    EXPECT_NE(m.待绑定目标初始化->id, pendingId);  // a new record
    EXPECT_EQ(m.待绑定目标初始化->初始化时间, 2.0);
    EXPECT_EQ(m.待绑定目标初始化->目标框, kBox);

    // In single-segment mode a new range replaces the old one.
    ASSERT_TRUE(范围::创建范围(m, 4, 6).是否成功());
    ASSERT_EQ(m.跟踪片段数组.size(), 1u);
    EXPECT_NE(m.跟踪片段数组[0].id, first);
    EXPECT_EQ(m.跟踪片段数组[0].开始时间, 4);
    ASSERT_TRUE(m.待绑定目标初始化);  // 2.0 s is not inside 4 to 6 s

    // Deleting the range keeps the pending box.
    const auto pending = *m.待绑定目标初始化;
    ASSERT_TRUE(范围::删除范围(m, m.跟踪片段数组[0].id).是否成功());
    EXPECT_TRUE(m.跟踪片段数组.empty());
    EXPECT_EQ(m.待绑定目标初始化, pending);

    // A new range around the time binds it again.
    ASSERT_TRUE(范围::创建范围(m, 0, 2).是否成功());
    EXPECT_EQ(m.跟踪片段数组[0].初始化时间, 2.0);
    EXPECT_FALSE(m.待绑定目标初始化);
}

// Every refused operation leaves the material's JSON byte-identical and
// carries its fixed message.
TEST(目标框与范围场景, RefusalsChangeNothingAndCarryTheirMessage) {
    // The variants below are copies of this material and differ in one respect each, so they share
    // the segment id and a refusal can be traced to that one difference.
    auto base = test::materialOf(10, 30);
    ASSERT_TRUE(范围::创建范围(base, 1, 3).是否成功());
    const Uuid segment = base.跟踪片段数组[0].id;
    auto multi = base;
    // Single-segment mode would replace the 1 to 3 s range on the next creation. Switching first
    // lets 5 to 7 s stand beside it as the neighbour for the overlap cases.
    ASSERT_TRUE(范围::切换目标稳定子模式(multi, 目标稳定子模式::multipleSegments, false).是否成功());
    ASSERT_TRUE(范围::创建范围(multi, 5, 7).是否成功());
    auto noDuration = base;
    noDuration.时长.reset();
    auto global = base;
    global.稳定模式 = 稳定模式::global;
    auto disabled = base;
    disabled.稳定模式 = 稳定模式::disabled;
    // A freshly generated id matches no segment in these materials, which drives the not-found
    // branches.
    const Uuid missing = Uuid::generate();

    // The operation takes a mutable material and is stored as a callable, so one table can hold
    // creations, adjustments, moves, deletions and selections and put them through the same
    // checks.
    struct RangeCase {
        const char* name;
        素材模型 material;
        std::function<时间线范围操作结果(素材模型&)> op;
        时间线范围错误 error;
        const char* message;
    };
    // The rows also fix which error wins. A missing duration is reported as no duration by
    // creation, as out of range by adjustment and as a missing segment by a move. Creating 12 to
    // 15 s on 10 s of video is too short rather than out of range, since clamping leaves nothing,
    // while reversed or infinite bounds are out of range. Moving the 2 s segment to 4.5 s would
    // end it at 6.5 s, inside the neighbour that starts at 5 s.
    const RangeCase rangeCases[] = {
        {"create on global", global, [](auto& m) { return 范围::创建范围(m, 1, 2); },
         时间线范围错误::全局稳定不支持范围, "全局稳定模式不创建跟踪范围"},
        {"create on disabled", disabled, [](auto& m) { return 范围::创建范围(m, 1, 2); },
         时间线范围错误::全局稳定不支持范围, "全局稳定模式不创建跟踪范围"},
        {"create without duration", noDuration, [](auto& m) { return 范围::创建范围(m, 1, 2); },
         时间线范围错误::没有可用时长, "正在等待读取视频时长"},
        {"create reversed", base, [](auto& m) { return 范围::创建范围(m, 5, 3); }, 时间线范围错误::范围越界,
         "跟踪范围不能超出视频范围"},
        {"create infinite", base, [](auto& m) { return 范围::创建范围(m, 0, kInf); }, 时间线范围错误::范围越界,
         "跟踪范围不能超出视频范围"},
        {"create past the end", base, [](auto& m) { return 范围::创建范围(m, 12, 15); }, 时间线范围错误::范围太短,
         "跟踪范围太短，请拖动至少几帧"},
        {"create three frames", base, [](auto& m) { return 范围::创建范围(m, 1, 1.1); }, 时间线范围错误::范围太短,
         "跟踪范围太短，请拖动至少几帧"},
        {"create overlapping", multi, [](auto& m) { return 范围::创建范围(m, 2.9, 4); },
         时间线范围错误::范围与现有片段重叠, "跟踪范围不能重叠"},
        {"adjust on global", global, [=](auto& m) { return 范围::调整范围(m, segment, 1, 2); },
         时间线范围错误::全局稳定不支持范围, "全局稳定模式不创建跟踪范围"},
        {"adjust without duration", noDuration, [=](auto& m) { return 范围::调整范围(m, segment, 1, 2); },
         时间线范围错误::范围越界, "跟踪范围不能超出视频范围"},
        {"adjust too short", base, [=](auto& m) { return 范围::调整范围(m, segment, 1, 1.1); },
         时间线范围错误::范围太短, "跟踪范围太短，请拖动至少几帧"},
        {"adjust unknown id", base, [=](auto& m) { return 范围::调整范围(m, missing, 1, 2); },
         时间线范围错误::片段不存在, "跟踪范围已不存在"},
        {"adjust into a neighbour", multi, [=](auto& m) { return 范围::调整范围(m, segment, 1, 5.5); },
         时间线范围错误::范围与现有片段重叠, "跟踪范围不能重叠"},
        {"move without duration", noDuration, [=](auto& m) { return 范围::移动范围(m, segment, 4); },
         时间线范围错误::片段不存在, "跟踪范围已不存在"},
        {"move to NaN", base, [=](auto& m) { return 范围::移动范围(m, segment, std::nan("")); },
         时间线范围错误::范围越界, "跟踪范围不能超出视频范围"},
        {"move onto a neighbour", multi, [=](auto& m) { return 范围::移动范围(m, segment, 4.5); },
         时间线范围错误::范围与现有片段重叠, "跟踪范围不能重叠"},
        {"delete unknown id", base, [=](auto& m) { return 范围::删除范围(m, missing); }, 时间线范围错误::片段不存在,
         "跟踪范围已不存在"},
        {"select unknown id", base, [=](auto& m) { return 范围::选择片段(m, missing); }, 时间线范围错误::片段不存在,
         "跟踪范围已不存在"},
    };
    for (const auto& c : rangeCases) {
        // The operation needs a material it can modify, and the table is const, so each case runs
        // on its own copy.
        auto m = c.material;
        const std::string before = jsonText(m);
        const auto result = c.op(m);
        EXPECT_EQ(result, 时间线范围操作结果::失败(c.error)) << c.name;
        EXPECT_EQ(显示消息(*result.错误()), c.message) << c.name;
        EXPECT_EQ(jsonText(m), before) << c.name;
    }

    auto withPending = base;
    // This material has a pending box but a segment without one, so deleting the segment's box
    // must fail instead of reaching for the pending target.
    ASSERT_TRUE(目标框::设置目标框(withPending, std::nullopt, kBox, 8.0).是否成功());
    struct BoxCase {
        const char* name;
        素材模型 material;
        std::function<目标框操作结果(素材模型&)> op;
        目标框错误 error;
        const char* message;
    };
    // Limits are probed just past the accepted value: a width of 0.0099 against 0.01, the next
    // double after the 10 s duration, and 3.001 s on a segment ending at 3 s. The row with an
    // unknown segment and an infinite time is wrong twice and expects the segment error, which
    // fixes the order of the checks.
    const BoxCase boxCases[] = {
        {"box on global", global, [](auto& m) { return 目标框::设置目标框(m, std::nullopt, kBox, 1); },
         目标框错误::全局稳定不支持目标框, "全局稳定模式不能选择目标"},
        {"box on disabled", disabled, [](auto& m) { return 目标框::设置目标框(m, std::nullopt, kBox, 1); },
         目标框错误::全局稳定不支持目标框, "全局稳定模式不能选择目标"},
        {"box too narrow", base,
         [](auto& m) { return 目标框::设置目标框(m, std::nullopt, 归一化跟踪框(0, 0, 0.0099, 0.5), 1); },
         目标框错误::目标框无效, "目标框尺寸太小"},
        {"pending after the duration", base,
         [](auto& m) { return 目标框::设置目标框(m, std::nullopt, kBox, std::nextafter(10.0, 11.0)); },
         目标框错误::初始化时间不在片段内, "请将播放头移动到当前跟踪范围内"},
        {"pending at -1", base, [](auto& m) { return 目标框::设置目标框(m, std::nullopt, kBox, -1); },
         目标框错误::初始化时间不在片段内, "请将播放头移动到当前跟踪范围内"},
        {"unknown segment before an infinite time", base,
         [=](auto& m) { return 目标框::设置目标框(m, missing, kBox, kInf); }, 目标框错误::片段不存在,
         "可直接在视频画面中拖动框选目标"},
        {"segment not holding the time", base, [=](auto& m) { return 目标框::设置目标框(m, segment, kBox, 3.001); },
         目标框错误::初始化时间不在片段内, "请将播放头移动到当前跟踪范围内"},
        {"delete without pending", base, [](auto& m) { return 目标框::删除待绑定目标框(m); }, 目标框错误::没有目标框,
         "当前没有可删除的目标框"},
        {"delete box of a bare segment", withPending, [=](auto& m) { return 目标框::删除片段目标框(m, segment); },
         目标框错误::没有目标框, "当前没有可删除的目标框"},
        {"delete box of unknown segment", base, [=](auto& m) { return 目标框::删除片段目标框(m, missing); },
         目标框错误::片段不存在, "可直接在视频画面中拖动框选目标"},
    };
    for (const auto& c : boxCases) {
        auto m = c.material;
        const std::string before = jsonText(m);
        const auto result = c.op(m);
        EXPECT_EQ(result, 目标框操作结果::失败(c.error)) << c.name;
        EXPECT_EQ(显示消息(*result.错误()), c.message) << c.name;
        EXPECT_EQ(jsonText(m), before) << c.name;
    }
    // The confirmation text belongs to no error value, so the tables above cannot reach it and it
    // is checked separately.
    EXPECT_EQ(时间线范围操作结果::需要确认消息, "请确认切换为单段");
}

TEST(目标框管理服务, SettingBindingAndLookups) {
    auto m = test::materialOf(10, 30);
    EXPECT_TRUE(目标框::设置目标框(m, std::nullopt, kBox, 10.0).是否成功());  // exactly the duration
    // A side of exactly 0.01 is accepted, the counterpart of the 0.0099 that is refused elsewhere.
    EXPECT_TRUE(目标框::设置目标框(m, std::nullopt, 归一化跟踪框(0, 0, 0.01, 0.01), 9.0).是否成功());
    EXPECT_EQ(m.待绑定目标初始化->初始化时间, 9.0);  // replaced
    auto unknownDuration = test::materialOf(10, 30);
    // Without a known duration there is no upper bound to compare with, so even a time of 1e6 s is
    // stored.
    unknownDuration.时长.reset();
    EXPECT_TRUE(目标框::设置目标框(unknownDuration, std::nullopt, kBox, 1e6).是否成功());

    // Setting a box on a segment removes an unrelated pending target.
    ASSERT_TRUE(范围::切换目标稳定子模式(m, 目标稳定子模式::multipleSegments, false).是否成功());
    // The pending time of 9.0 s lies outside both new ranges, so neither creation binds it and it
    // is still there for the next step to remove.
    ASSERT_TRUE(范围::创建范围(m, 1, 3).是否成功());
    ASSERT_TRUE(范围::创建范围(m, 4, 6).是否成功());
    const Uuid first = m.跟踪片段数组[0].id;
    const Uuid second = m.跟踪片段数组[1].id;
    ASSERT_TRUE(m.待绑定目标初始化);
    EXPECT_TRUE(目标框::设置目标框(m, first, kBox, 3.0).是否成功());  // the end is inside
    EXPECT_FALSE(m.待绑定目标初始化);

    // Look-ups: the active segment alone decides when one is active.
    EXPECT_TRUE(m.跟踪片段数组[1].是否当前激活);
    EXPECT_FALSE(目标框::查找时间所在片段(m, 2.0));
    EXPECT_EQ(目标框::查找时间所在片段(m, 4.0)->id, second);
    // The lookup for segments with a box is not held to the active segment: it finds the first one
    // while the second is active. At 5.0 s it finds nothing because the second segment has no box
    // yet.
    EXPECT_EQ(目标框::查找时间所在带框片段(m, 1.0)->id, first);
    EXPECT_FALSE(目标框::查找时间所在带框片段(m, 5.0));
    // With no active segment, the plain lookup considers the others too, and the same 2.0 s that
    // failed above now finds the first segment.
    范围::取消选择(m);
    EXPECT_EQ(目标框::查找时间所在片段(m, 2.0)->id, first);
    EXPECT_FALSE(目标框::查找时间所在片段(m, std::nan("")));

    // Lifting a box while a pending target exists drops the segment's box.
    ASSERT_TRUE(目标框::设置目标框(m, std::nullopt, 归一化跟踪框(0.5, 0.5, 0.1, 0.1), 8.0).是否成功());
    const auto pending = *m.待绑定目标初始化;
    // The second argument is an index into the segment array, not an id. The pending target
    // already present wins, and the segment loses its box instead of overwriting it.
    目标框::转为待绑定目标框(m, 0);
    EXPECT_EQ(m.待绑定目标初始化, pending);
    EXPECT_FALSE(m.跟踪片段数组[0].跟踪框);

    // Binding a pending target of another material, or outside the segment, does nothing.
    const std::string outside = jsonText(m);
    目标框::绑定待绑定目标框(m, second);  // 8.0 s is outside 4 to 6 s
    EXPECT_EQ(jsonText(m), outside);
    // The time now fits the 4 to 6 s segment, so the foreign material id set on the next line is
    // the sole reason for the following bind to do nothing.
    m.待绑定目标初始化->初始化时间 = 5.0;
    m.待绑定目标初始化->素材ID = Uuid::generate();
    const std::string foreign = jsonText(m);
    目标框::绑定待绑定目标框(m, second);
    EXPECT_EQ(jsonText(m), foreign);
    // Restoring the owner's id removes the last obstacle, which proves that both the material and
    // the time have to match before a bind takes effect.
    m.待绑定目标初始化->素材ID = m.id;
    目标框::绑定待绑定目标框(m, second);
    EXPECT_FALSE(m.待绑定目标初始化);
    EXPECT_EQ(m.跟踪片段数组[1].初始化时间, 5.0);

    // Deleting the box of a segment that has only a time succeeds.
    m.跟踪片段数组[1].跟踪框.reset();
    EXPECT_TRUE(目标框::删除片段目标框(m, second).是否成功());
    EXPECT_FALSE(m.跟踪片段数组[1].初始化时间);

    // Deleting the pending box does not look at the mode.
    ASSERT_TRUE(目标框::设置目标框(m, std::nullopt, kBox, 1).是否成功());
    m.稳定模式 = 稳定模式::disabled;
    EXPECT_TRUE(目标框::删除待绑定目标框(m).是否成功());
    EXPECT_FALSE(m.待绑定目标初始化);
}

TEST(目标框管理服务, BoxesReachingTheEdgeSurviveConstruction) {
    // A rectangle drawn up to the right edge whose x + width rounds above 1.
    const double x = 11.223213362359783 / 853.0;
    const double w = (853.0 - 11.223213362359783) / 853.0;
    ASSERT_GT(x + w, 1.0);
    const auto box = 目标框::由矩形构建目标框(x, 0.5, w, 0.5);
    ASSERT_TRUE(box);
    // The left edge must come through unchanged, so the rounding excess has to be taken from the
    // width.
    EXPECT_EQ(box->x, x);
    EXPECT_LE(box->x + box->width, 1.0);
    EXPECT_EQ(box->height, 0.5);

    // Horizontally the rectangle runs from -0.2 to 0.3 and keeps 0 to 0.3; vertically it runs from
    // 0.9 to 1.3 and keeps 0.9 to 1.0.
    const auto clipped = 目标框::由矩形构建目标框(-0.2, 0.9, 0.5, 0.4);
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->x, 0);
    EXPECT_DOUBLE_EQ(clipped->width, 0.3);
    EXPECT_DOUBLE_EQ(clipped->height, 0.1);
    // Negative sizes come from dragging up and to the left. The corner moves to 0.4 and the box
    // covers 0.4 to 0.6.
    const auto dragged = 目标框::由矩形构建目标框(0.6, 0.6, -0.2, -0.2);
    ASSERT_TRUE(dragged);
    EXPECT_DOUBLE_EQ(dragged->x, 0.4);
    EXPECT_FALSE(目标框::由矩形构建目标框(std::nan(""), 0, 0.1, 0.1));
    // A rectangle wholly to the right of the frame still yields a box. Refusing it is left to the
    // setter, which reports it as invalid.
    const auto outside = 目标框::由矩形构建目标框(1.5, 0.2, 0.3, 0.3);
    ASSERT_TRUE(outside);
    auto m = test::materialOf(10, 30);
    EXPECT_EQ(目标框::设置目标框(m, std::nullopt, *outside, 1), 目标框操作结果::失败(目标框错误::目标框无效));
}

TEST(时间线范围管理服务, ClampingLengthsAndOrdering) {
    auto m = test::materialOf(10, 30);
    // Single-segment mode replaces the range on each creation, so index 0 refers to the newest
    // range in all three steps.
    ASSERT_TRUE(范围::创建范围(m, 0.5, 3.2).是否成功());
    EXPECT_EQ(m.跟踪片段数组[0].开始时间, 0.5);
    ASSERT_TRUE(范围::创建范围(m, -2, 3).是否成功());
    EXPECT_EQ(m.跟踪片段数组[0].开始时间, 0);
    ASSERT_TRUE(范围::创建范围(m, 8, 15).是否成功());
    EXPECT_EQ(m.跟踪片段数组[0].结束时间, 10);

    struct LengthCase {
        std::optional<double> fps;
        double end;
        bool ok;
    };
    // The rows fit a minimum of four frames when the rate is known: at 24 fps, 0.16 s is 3.84
    // frames and fails, while 0.17 s is 4.08 and passes. Without a rate the limit is 0.15 s, and a
    // rate of zero also refuses 0.149 s.
    for (const LengthCase c : {LengthCase{24, 0.16, false}, LengthCase{24, 0.17, true},
                               LengthCase{std::nullopt, 0.15, true}, LengthCase{std::nullopt, 0.149, false},
                               LengthCase{60, 0.1, true}, LengthCase{0.0, 0.149, false}}) {
        auto x = test::materialOf(10, 30);
        x.帧率 = c.fps;
        EXPECT_EQ(范围::创建范围(x, 0, c.end).是否成功(), c.ok) << c.fps.value_or(-1) << " " << c.end;
    }

    // Multi-segment: touching ranges coexist; the list stays sorted, ties by id text.
    auto multi = test::materialOf(10, 30);
    ASSERT_TRUE(范围::切换目标稳定子模式(multi, 目标稳定子模式::multipleSegments, false).是否成功());
    // The ranges are created out of order, and the second ends at 3 s exactly where the first
    // begins. Both must be kept, and the array must come out sorted by start.
    ASSERT_TRUE(范围::创建范围(multi, 3, 5).是否成功());
    ASSERT_TRUE(范围::创建范围(multi, 1, 3).是否成功());
    ASSERT_TRUE(范围::创建范围(multi, 7, 8).是否成功());
    ASSERT_EQ(multi.跟踪片段数组.size(), 3u);
    EXPECT_EQ(multi.跟踪片段数组[0].开始时间, 1);
    EXPECT_EQ(multi.跟踪片段数组[1].开始时间, 3);
    EXPECT_EQ(std::count_if(multi.跟踪片段数组.begin(), multi.跟踪片段数组.end(),
                            [](const auto& s) { return s.是否当前激活; }),
              1);

    // Moving keeps the length and clamps into the duration.
    const Uuid last = multi.跟踪片段数组[2].id;
    // The 7 to 8 s range is 1 s long, so a start of 9.8 s would end at 10.8 s. The start is pulled
    // back to 10 - 1 = 9 s, not cut short.
    ASSERT_TRUE(范围::移动范围(multi, last, 9.8).是否成功());
    EXPECT_EQ(multi.跟踪片段数组[2].开始时间, 9);
    EXPECT_EQ(multi.跟踪片段数组[2].结束时间, 10);

    // Deleting the active segment leaves none active.
    const Uuid active = std::find_if(multi.跟踪片段数组.begin(), multi.跟踪片段数组.end(),
                                     [](const auto& s) { return s.是否当前激活; })->id;
    ASSERT_TRUE(范围::删除范围(multi, active).是否成功());
    EXPECT_TRUE(std::none_of(multi.跟踪片段数组.begin(), multi.跟踪片段数组.end(),
                             [](const auto& s) { return s.是否当前激活; }));
}

TEST(时间线范围管理服务, SwitchingSubModes) {
    auto m = test::materialOf(10, 30);
    ASSERT_TRUE(范围::切换目标稳定子模式(m, 目标稳定子模式::multipleSegments, false).是否成功());
    // The last range created, 3 to 5 s, is active but is neither first in time nor first created,
    // so the test can tell which rule picks the survivor.
    for (double start : {6.0, 0.0, 3.0}) ASSERT_TRUE(范围::创建范围(m, start, start + 2).是否成功());
    m.正式多段导出目标 = 多段正式导出目标{m.id, {}, "v"};
    // Index 0 is the 0 to 2 s segment, since the array is sorted. It is not the active one, so the
    // switch below drops it while this binding stays.
    m.正式单段导出目标 = 单段正式导出目标{m.id, m.跟踪片段数组[0].id};

    const std::string before = jsonText(m);
    // Asking for the mode already in use succeeds without writing anything. Going to
    // single-segment with several ranges and no confirmation asks first and also leaves the
    // material alone.
    EXPECT_EQ(范围::切换目标稳定子模式(m, 目标稳定子模式::multipleSegments, false), 时间线范围操作结果::成功());
    EXPECT_EQ(jsonText(m), before);  // not even 更新时间
    EXPECT_EQ(范围::切换目标稳定子模式(m, 目标稳定子模式::singleSegment, false), 时间线范围操作结果::需要确认());
    EXPECT_EQ(jsonText(m), before);

    const Uuid activeId = std::find_if(m.跟踪片段数组.begin(), m.跟踪片段数组.end(),
                                       [](const auto& s) { return s.是否当前激活; })->id;
    ASSERT_TRUE(范围::切换目标稳定子模式(m, 目标稳定子模式::singleSegment, true).是否成功());
    ASSERT_EQ(m.跟踪片段数组.size(), 1u);
    EXPECT_EQ(m.跟踪片段数组[0].id, activeId);
    EXPECT_FALSE(m.正式多段导出目标);
    EXPECT_TRUE(m.正式单段导出目标);  // never touched here

    auto none = test::materialOf(10, 30);
    ASSERT_TRUE(范围::切换目标稳定子模式(none, 目标稳定子模式::multipleSegments, false).是否成功());
    for (double start : {6.0, 0.0}) ASSERT_TRUE(范围::创建范围(none, start, start + 2).是否成功());
    // With no active segment the switch needs another rule: it keeps the range that starts first
    // and makes it active.
    范围::取消选择(none);
    ASSERT_TRUE(范围::切换目标稳定子模式(none, 目标稳定子模式::singleSegment, true).是否成功());
    EXPECT_EQ(none.跟踪片段数组[0].开始时间, 0);  // the earliest
    EXPECT_TRUE(none.跟踪片段数组[0].是否当前激活);
}

TEST(目标区间中点定位计算器, NearestFrameToTheMiddle) {
    using 计算器 = std::optional<double> (*)(稳定模式, bool, bool, std::optional<目标跟踪时间范围>,
                                             std::optional<double>, double, const std::vector<double>&);
    // Calling through a function pointer fixes the exact signature, so a changed parameter type or
    // order fails to compile here.
    const 计算器 at = 目标区间中点定位计算器::定位时间;
    const std::vector<double> frames{2.75, 3.25};
    // The middle of 2 to 4 s is 3 s, and both frames are 0.25 s away. The tie goes to the earlier
    // time, and the reversed list in the next check shows that input order plays no part.
    EXPECT_EQ(at(稳定模式::target, true, false, 目标跟踪时间范围{2, 4}, 30, 10, frames), 2.75);
    EXPECT_EQ(at(稳定模式::target, true, false, 目标跟踪时间范围{2, 4}, 30, 10, {3.25, 2.75}), 2.75);
    EXPECT_FALSE(at(稳定模式::target, true, true, 目标跟踪时间范围{2, 4}, 30, 10, frames));
    // At 30 fps this range covers three frames, too short here just as it is when creating a
    // range.
    EXPECT_FALSE(at(稳定模式::target, true, false, 目标跟踪时间范围{3, 3.1}, 30, 10, frames));
    EXPECT_FALSE(at(稳定模式::global, true, false, 目标跟踪时间范围{2, 4}, 30, 10, frames));
    EXPECT_FALSE(at(稳定模式::target, false, false, 目标跟踪时间范围{2, 4}, 30, 10, frames));
    EXPECT_FALSE(at(稳定模式::target, true, false, 目标跟踪时间范围{2, 11}, 30, 10, frames));
    EXPECT_FALSE(at(稳定模式::target, true, false, 目标跟踪时间范围{2, 4}, 30, 10, {std::nan("")}));
    // NaN entries are skipped, and the nearest remaining time is returned even when it lies
    // outside the range, as 9.0 s does here.
    EXPECT_EQ(at(稳定模式::target, true, false, 目标跟踪时间范围{2, 4}, 30, 10, {std::nan(""), 9.0}), 9.0);

    std::vector<跟踪片段模型> segments{跟踪片段模型(Uuid::generate(), 0, 1), 跟踪片段模型(Uuid::generate(), 2, 4, true)};
    EXPECT_EQ(目标区间中点定位计算器::选中区间(segments), (目标跟踪时间范围{2, 4}));
    segments[1].是否当前激活 = false;
    EXPECT_FALSE(目标区间中点定位计算器::选中区间(segments));
}

TEST(时间线坐标转换, MapsAndClamps) {
    // Zero, NaN and infinite durations fall back to a small positive length, so later divisions by
    // the duration stay defined.
    EXPECT_EQ(时间线坐标转换(0).总时长, 0.001);
    EXPECT_EQ(时间线坐标转换(std::nan("")).总时长, 0.001);
    EXPECT_EQ(时间线坐标转换(kInf).总时长, 0.001);
    const 时间线坐标转换 c(10);
    // 5 s is half of 10 s and maps to half of 800. Values beyond either end are clamped, so 20 s
    // gives the full width, and a width of zero or below gives 0.
    EXPECT_EQ(c.时间转X(5, 800), 400);
    EXPECT_EQ(c.时间转X(20, 800), 800);
    EXPECT_EQ(c.时间转X(std::nan(""), 800), 0);
    EXPECT_EQ(c.X转时间(-20, 800), 0);
    EXPECT_EQ(c.X转时间(400, 800), 5);
    EXPECT_EQ(c.时间转X(5, 0), 0);
    EXPECT_EQ(c.X转时间(5, -1), 0);
}

TEST(时间线坐标转换, GivesFiniteValuesForEveryArgument) {
    const 时间线坐标转换 c(10);
    const double nan = std::nan("");
    // The list pairs each value with each width. 1e308 is finite, yet multiplying it by the 10 s
    // duration overflows, so clamping the inputs alone is not enough to keep the results finite.
    const double values[] = {nan, kInf, -kInf, -5, 0, 5, 800, 1e308};
    for (const double a : values) {
        for (const double width : values) {
            SCOPED_TRACE(testing::Message() << "value " << a << ", width " << width);
            const double t = c.X转时间(a, width);
            const double x = c.时间转X(a, width);
            EXPECT_TRUE(std::isfinite(t));
            EXPECT_TRUE(std::isfinite(x));
            EXPECT_TRUE(t >= 0 && t <= 10) << t;
            if (!std::isfinite(width)) {
                EXPECT_EQ(t, 0);
                EXPECT_EQ(x, 0);
            }
        }
    }
}

TEST(时间线按键决策, DeleteOnlyWhenUnlockedWithSomethingToDelete) {
    // Codes 51 and 117 both delete. The remaining checks change one argument at a time, and each
    // change alone passes the key on, as does the other code, 49.
    EXPECT_EQ(时间线按键::判定(51, false, false, true), 时间线按键决策::删除范围);
    EXPECT_EQ(时间线按键::判定(117, false, false, true), 时间线按键决策::删除范围);
    EXPECT_EQ(时间线按键::判定(117, false, true, true), 时间线按键决策::继续响应链);
    EXPECT_EQ(时间线按键::判定(51, true, false, true), 时间线按键决策::继续响应链);
    EXPECT_EQ(时间线按键::判定(51, false, false, false), 时间线按键决策::继续响应链);
    EXPECT_EQ(时间线按键::判定(49, false, false, true), 时间线按键决策::继续响应链);
}
