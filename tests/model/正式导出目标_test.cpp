/*
 * Checks when a material's stored export binding still resolves, and which version text a
 * multi-segment binding carries. A single binding names only a material and a segment, so it
 * survives a changed segment range. A multi binding also stores the sorted segment ids and a
 * version text made from segment and result times; resolving fails once the text built from the
 * current segments differs. Most tests start from a material that resolves and then alter one
 * condition.
 */
#include "model/正式导出目标.h"

#include <gtest/gtest.h>

#include "model/素材模型.h"
#include "模型测试工具.h"

using namespace velmora;

namespace {

// Parsing takes either letter case, while the output is upper case. The ordering tests rely on
// kA's text sorting before kB's (3 before 7).
const Uuid kA = *Uuid::parse("3f2504e0-4f89-11d3-9a0c-0305e82c3301");
const Uuid kB = *Uuid::parse("7C9E6679-7425-40DE-944B-E07FC1F90AE7");

跟踪片段模型 trackedSegment(const Uuid& material, const Uuid& id, double start, double end, int frames) {
    return 跟踪片段模型(id, start, end, false, std::nullopt, std::nullopt, 跟踪片段状态::completed, std::nullopt,
                        std::nullopt, test::completeResult(material, id, start, frames));
}

素材模型 multiMaterial() {
    auto m = test::materialOf(20, 30);
    m.目标稳定子模式 = 目标稳定子模式::multipleSegments;
    // kB is stored first on purpose, so that sorting has work to do. In tests that index this
    // array, [0] is kB and [1] is kA.
    m.跟踪片段数组 = {trackedSegment(m.id, kB, 6, 9, 90), trackedSegment(m.id, kA, 0, 5, 150)};
    return m;
}

素材模型 singleMaterial() {
    auto m = test::materialOf(20, 30);
    m.跟踪片段数组 = {trackedSegment(m.id, kA, 0, 5, 150)};
    m.正式单段导出目标 = 单段正式导出目标{m.id, kA};
    return m;
}

}  // namespace

TEST(轨迹版本, MatchesTheWorkedExampleByteForByte) {
    const Uuid material = Uuid::generate();
    const auto segment = trackedSegment(material, kA, 0, 5, 150);
    // The parts are segment id, segment start and end, result start and end, and frame count. The
    // result ends at its last frame, 149 / 30 = 4.966666666666667, not at the segment's end of 5.
    // Whole numbers keep their ".0".
    EXPECT_EQ(多段轨迹版本({segment}, {*segment.跟踪结果}),
              "3F2504E0-4F89-11D3-9A0C-0305E82C3301:0.0:5.0:0.0:4.966666666666667:150");

    // Small and fractional times, two segments joined by "|".
    跟踪片段模型 tiny(kB, 0.00001, 1.0 / 3.0);
    // The 0 before 0.0001 does not show up in the version; the two times after it do. The expected
    // text also fixes the number format: 0.00001 becomes 1e-05, while 0.0001 stays decimal.
    const 跟踪结果 tinyResult(kB, material, {test::trackedFrame(kB, 0, 0.0001)}, "e", "1", true, 0, 0.0001,
                              123456789.25, 0);
    EXPECT_EQ(多段轨迹版本({segment, tiny}, {*segment.跟踪结果, tinyResult}),
              "3F2504E0-4F89-11D3-9A0C-0305E82C3301:0.0:5.0:0.0:4.966666666666667:150|"
              "7C9E6679-7425-40DE-944B-E07FC1F90AE7:1e-05:0.3333333333333333:0.0001:123456789.25:1");
}

TEST(单段正式导出解析, ResolvesOnlyAFittingBinding) {
    struct Case {
        const char* name;
        void (*edit)(素材模型&);
        bool resolves;
    };
    // Each edit runs on a fresh material. Stretching the segment to 0..7 still resolves although
    // the result ends near 4.97, whereas moving its start to 6 puts it after the end at 5.
    const Case cases[] = {
        {"bound and fitting", [](素材模型&) {}, true},
        {"segment range changed after tracking", [](素材模型& m) { m.跟踪片段数组[0].结束时间 = 7; }, true},
        {"no segment with the id", [](素材模型& m) { m.正式单段导出目标->片段ID = kB; }, false},
        {"binding of another material", [](素材模型& m) { m.正式单段导出目标->素材ID = Uuid::generate(); }, false},
        {"no binding", [](素材模型& m) { m.正式单段导出目标.reset(); }, false},
        {"multiple sub-mode", [](素材模型& m) { m.目标稳定子模式 = 目标稳定子模式::multipleSegments; }, false},
        {"global mode", [](素材模型& m) { m.稳定模式 = 稳定模式::global; }, false},
        {"incomplete result",
         [](素材模型& m) { m.跟踪片段数组[0].跟踪结果 = test::completeResult(m.id, kA, 0, 150, false); }, false},
        {"empty result", [](素材模型& m) { m.跟踪片段数组[0].跟踪结果 = test::completeResult(m.id, kA, 0, 0); },
         false},
        {"result of another segment",
         [](素材模型& m) { m.跟踪片段数组[0].跟踪结果 = test::completeResult(m.id, kB, 0, 10); }, false},
        {"result of another material",
         [](素材模型& m) { m.跟踪片段数组[0].跟踪结果 = test::completeResult(Uuid::generate(), kA, 0, 10); }, false},
        {"no result", [](素材模型& m) { m.跟踪片段数组[0].跟踪结果.reset(); }, false},
        {"invalid range", [](素材模型& m) { m.跟踪片段数组[0].开始时间 = 6; }, false},
    };
    for (const auto& c : cases) {
        auto m = singleMaterial();
        c.edit(m);
        const auto r = m.解析单段正式导出目标();
        EXPECT_EQ(r.has_value(), c.resolves) << c.name;
        EXPECT_EQ(m.单段正式导出可用(), c.resolves) << c.name;
        if (r) {
            // The exported range comes from the segment's current times, not from the result: the
            // stretched case must give 0..7.
            EXPECT_EQ(r->范围.开始时间, m.跟踪片段数组[0].开始时间);
            EXPECT_EQ(r->范围.结束时间, m.跟踪片段数组[0].结束时间);
            EXPECT_EQ(r->目标, *m.正式单段导出目标);
        }
    }
    auto switched = singleMaterial();
    // The single binding is still stored, but the sub-mode decides which kind of binding counts.
    switched.目标稳定子模式 = 目标稳定子模式::multipleSegments;
    EXPECT_FALSE(switched.正式导出可用());  // follows the multi-segment answer
}

TEST(多段正式导出解析, BuildsSortedVersionAndRange) {
    auto m = multiMaterial();
    const auto built = m.生成多段正式导出解析结果();
    ASSERT_TRUE(built);
    EXPECT_EQ(built->目标.排序片段ID数组, (std::vector<Uuid>{kA, kB}));
    EXPECT_EQ(built->片段数组[0].id, kA);
    EXPECT_EQ(built->跟踪结果数组[1].片段ID(), kB);
    // One range spans both segments, from the first start to the last end, including the gap
    // between 5 and 6.
    EXPECT_EQ(built->范围, 视频时间范围(0, 9));

    // Equal starts are ordered by id text; the range ends at the last in start order.
    m.跟踪片段数组 = {trackedSegment(m.id, kB, 0, 5, 10), trackedSegment(m.id, kA, 0, 10, 10)};
    // kA (0..10) sorts before kB (0..5), so the end is kB's 5 even though kA runs longer.
    const auto tied = m.生成多段正式导出解析结果();
    ASSERT_TRUE(tied);
    EXPECT_EQ(tied->目标.排序片段ID数组, (std::vector<Uuid>{kA, kB}));
    EXPECT_EQ(tied->范围, 视频时间范围(0, 5));

    // Only kB is left, and a single segment yields no multi-segment result.
    m.跟踪片段数组.pop_back();
    EXPECT_FALSE(m.生成多段正式导出解析结果());
    auto notTracked = multiMaterial();
    notTracked.跟踪片段数组[1].跟踪结果.reset();
    EXPECT_FALSE(notTracked.生成多段正式导出解析结果());
}

TEST(多段正式导出解析, StoredBindingStopsResolvingWhenASegmentEndMoves) {
    auto m = multiMaterial();
    // The binding has to come from this same material, as its version holds this material's
    // segment ids and times.
    m.正式多段导出目标 = m.生成多段正式导出解析结果()->目标;
    ASSERT_TRUE(m.多段正式导出可用());
    EXPECT_TRUE(m.正式导出可用());
    const std::string before = m.正式多段导出目标->轨迹版本;

    m.跟踪片段数组[1].结束时间 = 5.1;  // segment A, first in sorted order
    EXPECT_FALSE(m.解析多段正式导出目标());
    EXPECT_FALSE(m.正式导出可用());
    const std::string after = m.生成多段正式导出解析结果()->目标.轨迹版本;
    EXPECT_NE(before, after);
    std::string expected = before;
    // The first ":5.0:" is segment A's end, since A leads the text. Replacing just that shows that
    // nothing else in the version moved.
    expected.replace(expected.find(":5.0:"), 5, ":5.1:");
    EXPECT_EQ(after, expected);

    auto other = multiMaterial();
    auto foreign = other.生成多段正式导出解析结果()->目标;
    // Ids and version still match here, so the refusal can only come from the material id.
    foreign.素材ID = Uuid::generate();
    other.正式多段导出目标 = foreign;
    EXPECT_FALSE(other.多段正式导出可用());

    auto global = multiMaterial();
    global.正式多段导出目标 = global.生成多段正式导出解析结果()->目标;
    // The binding was built while the material was in target mode; switching to global alone turns
    // the export off.
    global.稳定模式 = 稳定模式::global;
    EXPECT_FALSE(global.正式导出可用());
}

TEST(正式导出目标编码, RoundTrip) {
    const 单段正式导出目标 single{kA, kB};
    EXPECT_EQ(fromJson<单段正式导出目标>(toJson(single)), single);
    const 多段正式导出目标 multi{kA, {kA, kB}, "v"};
    const Json j = toJson(multi);
    EXPECT_EQ(j["排序片段ID数组"][1], "7C9E6679-7425-40DE-944B-E07FC1F90AE7");
    EXPECT_EQ(fromJson<多段正式导出目标>(j), multi);
    EXPECT_THROW(fromJson<多段正式导出目标>(Json::parse(R"({"素材ID": "x", "排序片段ID数组": [], "轨迹版本": ""})")),
                 JsonDecodeError);
}
