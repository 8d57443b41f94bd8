/*
 * Checks the material model itself: names derived at construction, what counts as a stabilisation
 * setting, what a reset clears, and the JSON form of the material, its media information and its
 * dates. One helper builds a material with all fields filled, which the reset and round-trip tests
 * start from, while smaller materials serve the edge cases. Decoding is strict about required keys
 * and enum texts but accepts absent optional values, and it stores what it reads without deriving
 * anything.
 */
#include "model/素材模型.h"

#include <gtest/gtest.h>

#include <thread>

#include "model/目标框管理服务.h"
#include "模型测试工具.h"

using namespace velmora;

namespace {

// A material with every field set, two segments holding tracking results, a
// pending target and both bindings.
素材模型 fullyPopulated() {
    素材模型 m("/media/clips/walk way.mp4", "walk way.mp4", "散步");
    m.时长 = 12.5;
    m.宽度 = 1920;
    m.高度 = 1080;
    m.帧率 = 29.97;
    m.编码格式 = "hevc";
    m.平均码率 = 12'000'000;
    m.文件大小 = 9'876'543'210;
    m.缩略图状态 = 缩略图状态::ready;
    m.目标稳定子模式 = 目标稳定子模式::multipleSegments;
    m.当前任务状态 = 任务状态::trackingCompleted;
    const Uuid s1 = Uuid::generate();
    const Uuid s2 = Uuid::generate();
    // The tracking result is built with the ids of this material and this segment, which is why
    // both segment ids are generated beforehand.
    m.跟踪片段数组.push_back(跟踪片段模型(s1, 0, 5, false, 归一化跟踪框(0.4, 0.4, 0.2, 0.2), 1.0,
                                          跟踪片段状态::completed, "杯子", std::nullopt,
                                          test::completeResult(m.id, s1, 0, 150)));
    m.跟踪片段数组.push_back(跟踪片段模型(s2, 6, 9, true, 归一化跟踪框(0.1, 0.1, 0.5, 0.5), 7.0,
                                          跟踪片段状态::completed, std::nullopt, "r2",
                                          test::completeResult(m.id, s2, 6, 90), true));
    // The time of 10.0 s lies outside both segments although the record names the second one. The
    // model stores this as given; matching times to ranges is the service's work.
    m.待绑定目标初始化 = 目标初始化模型{Uuid::generate(), m.id, 10.0, 归一化跟踪框(0.2, 0.2, 0.3, 0.3), s2};
    m.正式单段导出目标 = 单段正式导出目标{m.id, s1};
    // The binding is derived from the segments and their results, so this line has to come after
    // both have been added; the returned value is dereferenced without a check.
    m.正式多段导出目标 = m.生成多段正式导出解析结果()->目标;
    m.稳定构图偏移 = 目标稳定构图偏移(0.0125, -0.02, 1.25);
    // The two preferences get different values, so a codec that swapped them would fail the round
    // trip.
    m.预览显示偏好 = 目标稳定预览模式::稳定后;
    m.整画面预览显示偏好 = 目标稳定预览模式::原视频;
    稳定配置快照 settings;
    settings.旋转稳定 = false;
    settings.固定边缘填充倍率 = 1.1;
    settings.稳定质量 = "light";
    m.稳定预览配置 = settings;
    return m;
}

}  // namespace

TEST(素材模型构造, DerivesNamesIndependently) {
    const 素材模型 a("/x/a.b.mov");
    EXPECT_EQ(a.文件名, "a.b.mov");
    EXPECT_EQ(a.显示名称, "a.b");
    // The display name still comes from the path, not from the file name passed in, and only the
    // last extension is removed.
    const 素材模型 b("/x/a.b.mov", "x.mov");
    EXPECT_EQ(b.文件名, "x.mov");
    EXPECT_EQ(b.显示名称, "a.b");
    EXPECT_EQ(a.稳定模式, 稳定模式::target);
    EXPECT_EQ(a.目标稳定子模式, 目标稳定子模式::singleSegment);
    EXPECT_TRUE(a.跟踪片段数组.empty());
    EXPECT_EQ(a.创建时间, a.更新时间);
    EXPECT_NE(a.id, b.id);
}

TEST(素材模型稳定设置, WhatCountsAndWhatResetRestores) {
    素材模型 fresh("/x/a.mov");
    EXPECT_FALSE(fresh.含稳定设置());
    const auto stamp = fresh.更新时间;
    // With nothing to clear, the reset returns false and must not touch the update time.
    EXPECT_FALSE(fresh.重置稳定设置());
    EXPECT_EQ(fresh.更新时间, stamp);

    struct Case {
        const char* name;
        void (*edit)(素材模型&);
        bool counts;
    };
    // The flag tells whether an edit counts as a stabilisation setting. Edits marked false, such
    // as a zoom of 1.2 or a saved preview setting, do not count, yet the reset still has to clear
    // them and return true.
    const Case cases[] = {
        {"global mode", [](素材模型& m) { m.稳定模式 = 稳定模式::global; }, true},
        {"disabled mode", [](素材模型& m) { m.稳定模式 = 稳定模式::disabled; }, true},
        {"multi sub-mode", [](素材模型& m) { m.目标稳定子模式 = 目标稳定子模式::multipleSegments; }, true},
        {"task state", [](素材模型& m) { m.当前任务状态 = 任务状态::pending; }, true},
        {"segment", [](素材模型& m) { m.跟踪片段数组.push_back(跟踪片段模型(Uuid::generate(), 0, 1)); }, true},
        {"pending box",
         [](素材模型& m) { m.待绑定目标初始化 = 目标初始化模型{Uuid::generate(), m.id, 0, 归一化跟踪框(), {}}; }, true},
        {"zoom 1.2", [](素材模型& m) { m.稳定构图偏移 = 目标稳定构图偏移(0, 0, 1.2); }, false},
        {"preview preference", [](素材模型& m) { m.预览显示偏好 = 目标稳定预览模式::原视频; }, false},
        {"whole-frame preference", [](素材模型& m) { m.整画面预览显示偏好 = 目标稳定预览模式::稳定后; }, false},
        {"saved settings", [](素材模型& m) { m.稳定预览配置 = 稳定配置快照{}; }, false},
        {"single binding", [](素材模型& m) { m.正式单段导出目标 = 单段正式导出目标{m.id, Uuid::generate()}; }, false},
    };
    for (const auto& c : cases) {
        素材模型 m("/x/a.mov");
        c.edit(m);
        EXPECT_EQ(m.含稳定设置(), c.counts) << c.name;
        const 素材模型 before = m;
        // The pause lets the clock advance, so the strict comparison of update times below does
        // not fail on two equal readings.
        std::this_thread::sleep_for(std::chrono::microseconds(5));
        EXPECT_TRUE(m.重置稳定设置()) << c.name;
        EXPECT_GT(m.更新时间, before.更新时间) << c.name;
        // Starting from the copy taken before the reset means that any field not listed here, such
        // as the id or the creation time, is required to survive.
        素材模型 expected = before;
        expected.稳定模式 = 稳定模式::target;
        expected.目标稳定子模式 = 目标稳定子模式::singleSegment;
        expected.当前任务状态 = 任务状态::notConfigured;
        expected.跟踪片段数组.clear();
        expected.待绑定目标初始化.reset();
        expected.正式单段导出目标.reset();
        expected.正式多段导出目标.reset();
        expected.稳定构图偏移 = 目标稳定构图偏移::默认;
        expected.预览显示偏好.reset();
        expected.整画面预览显示偏好.reset();
        expected.稳定预览配置.reset();
        // The new time cannot be predicted, so it is copied over; that it moved forward was
        // checked separately.
        expected.更新时间 = m.更新时间;
        EXPECT_EQ(m, expected) << c.name;
    }
}

TEST(素材模型稳定设置, ResetDropsSegmentsAndBindings) {
    auto m = fullyPopulated();
    m.目标稳定子模式 = 目标稳定子模式::singleSegment;
    // Removing the last segment leaves the one named by the single-segment binding, so the export
    // is available before the reset and its loss afterwards means something.
    m.跟踪片段数组.pop_back();
    ASSERT_TRUE(m.单段正式导出可用());
    EXPECT_TRUE(m.重置稳定设置());
    EXPECT_TRUE(m.跟踪片段数组.empty());
    EXPECT_FALSE(m.正式单段导出目标);
    EXPECT_FALSE(m.单段正式导出可用());
    EXPECT_EQ(m.缩略图状态, 缩略图状态::ready);
    EXPECT_EQ(m.文件大小, 9'876'543'210);
}

TEST(素材模型片段, AppendsWithoutReorderingAndChecksAllTargets) {
    auto m = test::materialOf(10, 30);
    // The later range is added first and stays first: the model appends in call order, whereas the
    // range service keeps the array sorted by start.
    m.添加跟踪片段(跟踪片段模型(Uuid::generate(), 5, 6, false, 归一化跟踪框(0, 0, 0.1, 0.1), 5.5));
    m.添加跟踪片段(跟踪片段模型(Uuid::generate(), 1, 2, false, 归一化跟踪框(0, 0, 0.1, 0.1), 1.5));
    EXPECT_EQ(m.跟踪片段数组[1].开始时间, 1);
    EXPECT_TRUE(m.所有片段目标有效());
    // 3.0 s lies outside the 1 to 2 s segment, and one such segment makes the whole check fail. A
    // material without segments fails it too.
    m.跟踪片段数组[1].初始化时间 = 3.0;
    EXPECT_FALSE(m.所有片段目标有效());
    EXPECT_FALSE(test::materialOf(10, 30).所有片段目标有效());
}

TEST(素材模型编码, FullyPopulatedRoundTrip) {
    const auto m = fullyPopulated();
    const Json j = toJson(m);
    // The count guards the format: a key added to or dropped from the encoding shows up here even
    // if encoder and decoder still agree.
    EXPECT_EQ(j.size(), 25u);
    EXPECT_EQ(j["稳定模式"], "target");
    EXPECT_EQ(j["预览显示偏好"], "stabilized");
    EXPECT_EQ(j["文件URL"], "/media/clips/walk way.mp4");
    const auto decoded = fromJson<素材模型>(j);
    EXPECT_EQ(decoded, m);
    // Encoding the decoded value again must give the same text, which also covers differences that
    // equality might not see.
    EXPECT_EQ(toJson(decoded).dump(), j.dump());
    EXPECT_TRUE(decoded.多段正式导出可用());
}

TEST(素材模型编码, RequiredKeysUnknownValuesAndAbsentOptionals) {
    const Json j = toJson(test::materialOf(3, 25));
    for (const char* key : {"id", "文件URL", "文件名", "显示名称", "缩略图状态", "稳定模式", "目标稳定子模式",
                            "当前任务状态", "创建时间", "更新时间", "跟踪片段数组", "稳定构图偏移"}) {
        // One key is removed from a fresh copy at a time, so each failure is due to that key
        // alone.
        Json broken = j;
        broken.erase(key);
        EXPECT_THROW(fromJson<素材模型>(broken), JsonDecodeError) << key;
    }
    Json noDuration = j;
    // A missing key and an explicit null both decode to an absent duration.
    noDuration.erase("时长");
    EXPECT_FALSE(fromJson<素材模型>(noDuration).时长);
    Json nullDuration = j;
    nullDuration["时长"] = nullptr;
    EXPECT_FALSE(fromJson<素材模型>(nullDuration).时长);

    // Enum texts must match exactly: different case, an empty string or a near miss is rejected
    // instead of falling back to a default.
    for (auto [key, value] : {std::pair{"稳定模式", "Target"}, std::pair{"缩略图状态", "done"},
                              std::pair{"当前任务状态", ""}, std::pair{"目标稳定子模式", "multi"}}) {
        Json broken = j;
        broken[key] = value;
        EXPECT_THROW(fromJson<素材模型>(broken), JsonDecodeError) << key;
    }
    Json badDate = j;
    badDate["创建时间"] = "2025-13-01T00:00:00Z";
    EXPECT_THROW(fromJson<素材模型>(badDate), JsonDecodeError);

    // Reading derives nothing: empty names stay empty.
    Json emptyNames = j;
    emptyNames["显示名称"] = "";
    EXPECT_EQ(fromJson<素材模型>(emptyNames).显示名称, "");
}

TEST(媒体信息编码, AllOptional) {
    EXPECT_EQ(fromJson<媒体信息>(Json::object()), 媒体信息{});
    const 媒体信息 full{2.5, 1280, 720, 30.0, "h264", 4'000'000, 1'234'567};
    EXPECT_EQ(fromJson<媒体信息>(toJson(full)), full);
    // A duration of zero is a known value and must stay distinct from an unknown one.
    媒体信息 zeroDuration;
    zeroDuration.时长 = 0.0;
    EXPECT_NE(媒体信息{}, zeroDuration);
}

TEST(日期编码, ExactNanosecondRoundTrip) {
    // The value has nine fractional digits, more than a double could hold at this size, so the
    // codec has to work in whole nanoseconds.
    const 日期 d{std::chrono::nanoseconds(1'700'000'000'123'456'789LL)};
    const Json j = toJson(d);
    EXPECT_EQ(j, "2023-11-14T22:13:20.123456789Z");
    EXPECT_EQ(fromJson<日期>(j), d);
    EXPECT_EQ(fromJson<日期>(Json("2023-11-14T22:13:20Z")), 日期{std::chrono::seconds(1'700'000'000)});
    // The fraction is read as decimal digits, so .5 means 500 ms, not 5 units of the smallest
    // step. A dot without digits is rejected below.
    EXPECT_EQ(fromJson<日期>(Json("2023-11-14T22:13:20.5Z")), 日期{std::chrono::milliseconds(1'700'000'000'500)});
    for (const char* bad : {"2023-11-14 22:13:20Z", "2023-02-30T00:00:00Z", "2023-11-14T22:13:20.Z", "x"})
        EXPECT_THROW(fromJson<日期>(Json(bad)), JsonDecodeError) << bad;
}
