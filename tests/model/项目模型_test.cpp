/*
 * Checks that the project, task and stabilisation records keep their rules when edited and survive
 * conversion to JSON and back. The project operations test builds fresh values through projectOf,
 * edits them, and reads the time stamps to see whether an edit counted. The coding tests encode a
 * record, decode it and compare for equality; the project and task ones then spoil the encoded
 * form and expect JsonDecodeError. No state passes between tests, so they can run in any order.
 */
#include "model/项目模型.h"

#include <gtest/gtest.h>

#include <thread>

#include "model/稳定结果.h"
#include "model/视频帧读取请求.h"
#include "模型测试工具.h"

using namespace velmora;

namespace {
// Both time stamps start equal, so a later difference between them can come only from an edit.
项目模型 projectOf(std::vector<素材模型> materials) {
    项目模型 p;
    p.id = Uuid::generate();
    p.项目名称 = "周末";
    p.素材列表 = std::move(materials);
    p.创建时间 = 当前日期();
    p.修改时间 = p.创建时间;
    return p;
}
}  // namespace

TEST(项目模型操作, RemovesAndAddsToTheFirstMatchOnly) {
    auto empty = projectOf({});
    const auto stamp = empty.修改时间;
    // A removal that finds nothing must return false and leave the modification stamp alone.
    EXPECT_FALSE(empty.移除素材(Uuid::generate()));
    EXPECT_EQ(empty.修改时间, stamp);
    EXPECT_EQ(empty.应用版本, "0.1.0");
    EXPECT_EQ(empty.项目版本, "1.0.0");

    auto a = test::materialOf(10, 30);
    // The copy keeps the id too, so an id lookup matches both entries and the display name tells
    // which one was left.
    auto twin = a;
    twin.显示名称 = "twin";
    auto p = projectOf({a, twin});
    EXPECT_THROW(p.向素材添加片段(跟踪片段模型(Uuid::generate(), 0, 1), Uuid::generate()), 项目异常);
    EXPECT_EQ(p.修改时间, p.创建时间);
    EXPECT_EQ(p.素材列表.size(), 2u);

    // Gives the clock time to move on; an edit stamped in the same tick as creation would fail the
    // strict comparisons below.
    std::this_thread::sleep_for(std::chrono::microseconds(5));
    p.向素材添加片段(跟踪片段模型(Uuid::generate(), 0, 1), a.id);
    EXPECT_EQ(p.素材列表[0].跟踪片段数组.size(), 1u);
    EXPECT_TRUE(p.素材列表[1].跟踪片段数组.empty());
    EXPECT_GT(p.修改时间, p.创建时间);
    EXPECT_GT(p.素材列表[0].更新时间, a.更新时间);

    EXPECT_TRUE(p.移除素材(a.id));
    ASSERT_EQ(p.素材列表.size(), 1u);
    EXPECT_EQ(p.素材列表[0].显示名称, "twin");
    p.添加素材(a);
    EXPECT_EQ(p.素材列表.back().id, a.id);
}

TEST(项目模型编码, RoundTripAndEveryKeyRequired) {
    auto m = test::materialOf(10, 30);
    const Uuid s = Uuid::generate();
    m.跟踪片段数组.push_back(跟踪片段模型(s, 0, 2, true, 归一化跟踪框(0.1, 0.1, 0.1, 0.1), 1.0,
                                          跟踪片段状态::completed, std::nullopt, std::nullopt,
                                          test::completeResult(m.id, s, 0, 20)));
    const auto p = projectOf({m});
    const Json j = toJson(p);
    EXPECT_EQ(fromJson<项目模型>(j), p);
    for (const char* key : {"id", "项目名称", "素材列表", "创建时间", "修改时间", "应用版本", "项目版本", "schemaVersion"}) {
        // Copying afresh for each key leaves exactly one key missing per round.
        Json broken = j;
        broken.erase(key);
        EXPECT_THROW(fromJson<项目模型>(broken), JsonDecodeError) << key;
    }
}

TEST(任务模型, TypesDefaultsAndCoding) {
    EXPECT_FALSE(enumFromRaw<任务类型>("Tracking"));
    EXPECT_EQ(标题(任务类型::tracking), "跟踪");
    EXPECT_EQ(标题(任务类型::stabilization), "稳定计算");
    EXPECT_EQ(标题(任务类型::previewRendering), "预览渲染");
    任务模型 t{Uuid::generate(), Uuid::generate(), 任务类型::tracking, 任务状态::tracking, {}, 当前日期(), 当前日期()};
    EXPECT_EQ(t.进度.百分比, 0);
    EXPECT_EQ(t.进度.当前阶段, 任务状态::notConfigured);
    const Json j = toJson(t);
    EXPECT_EQ(j["类型"], "tracking");
    EXPECT_EQ(fromJson<任务模型>(j), t);
    Json broken = j;
    broken["类型"] = "export";
    EXPECT_THROW(fromJson<任务模型>(broken), JsonDecodeError);
    broken = j;
    broken.erase("进度");
    EXPECT_THROW(fromJson<任务模型>(broken), JsonDecodeError);
}

TEST(稳定结果记录, EqualityAndCoding) {
    EXPECT_EQ(toJson(稳定参数{}), Json::parse(R"({"预留数值参数": {}})"));
    稳定参数 params;
    params.预留数值参数["强度"] = 0.5;
    EXPECT_EQ(fromJson<稳定参数>(toJson(params)), params);

    const 视频帧引用 frame{Uuid::generate(), 12, 0.4};
    const 稳定结果 bare{frame, 稳定变换{{1, 0, 0, 0, 1, 0, 0, 0, 1}}, std::nullopt};
    const Json j = toJson(bare);
    // An absent reference is left out of the JSON instead of being written as null.
    EXPECT_FALSE(j.contains("预览结果引用"));
    EXPECT_EQ(fromJson<稳定结果>(j), bare);
    稳定结果 withRef = bare;
    withRef.预览结果引用 = "p1";
    EXPECT_EQ(fromJson<稳定结果>(toJson(withRef)), withRef);
    EXPECT_NE(withRef, bare);
    EXPECT_NE((稳定变换{{1, 2}}), (稳定变换{{2, 1}}));
    EXPECT_NE((稳定变换{{1, 2}}), (稳定变换{{1, 2, 0}}));
    EXPECT_EQ(fromJson<原始视频帧>(toJson(原始视频帧{frame})), 原始视频帧{frame});
    EXPECT_EQ(toJson(跟踪轨迹引用{"t-1"}), Json::parse(R"({"引用ID": "t-1"})"));
    EXPECT_EQ(fromJson<跟踪轨迹引用>(toJson(跟踪轨迹引用{"t-1"})), 跟踪轨迹引用{"t-1"});

    const 实时预览事件 event = 时间线播放头(3, 0.1);
    EXPECT_TRUE(std::holds_alternative<时间线播放头>(event));
}
