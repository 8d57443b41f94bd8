// The frozen batch records: which segments and materials freeze into a job,
// status titles and colours, the status lines, identity keys and receipts,
// and mixed-run items.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pipeline/batch/批量流水线运行快照.h"
#include "pipeline/batch/正式分析结果身份.h"
#include "pipeline/batch/流水线摘要状态.h"
#include "pipeline/batch/混合流水线任务快照.h"
#include "pipeline/batch/跟踪任务快照.h"
#include "tests/pipeline_batch/batch_test_support.h"

namespace velmora {
namespace {

using test::readySegment;
using test::targetMaterial;

// Each row starts from the same ready segment and overrides its range, time and box. The boundary
// rows pin the range as closed at both ends: for [1, 5] a time of exactly 1 or 5 freezes, while
// 0.999 and 5.001 do not.
TEST(TrackingJobSnapshot, FreezesOnlySegmentsWithABoxAndAnInitializationTimeInsideAValidRange) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double start, end;
        std::optional<double> init;
        bool box;
        bool frozen;
    };
    // NaN compares false with every bound, so a check worded as "before the start or after the
    // end" would let it through; its row guards against that. The negative-start row uses time 0,
    // which lies inside [-1, 5], so only the start itself can be the reason for its refusal.
    const Case cases[] = {
        {"inside", 1, 5, 3, true, true},
        {"at start", 1, 5, 1, true, true},
        {"at end", 1, 5, 5, true, true},
        {"just before start", 1, 5, 0.999, true, false},
        {"just after end", 1, 5, 5.001, true, false},
        {"no box", 1, 5, 3, false, false},
        {"no initialization time", 1, 5, std::nullopt, true, false},
        {"NaN initialization time", 1, 5, nan, true, false},
        {"negative start", -1, 5, 0, true, false},
    };
    for (const auto& c : cases) {
        // Fields set directly: the model's constructor would refuse a negative start itself.
        跟踪片段模型 s = readySegment(1, 5, 3);
        s.开始时间 = c.start;
        s.结束时间 = c.end;
        s.初始化时间 = c.init;
        if (!c.box) s.跟踪框.reset();
        const auto frozen = 跟踪片段任务快照::从片段创建(s);
        EXPECT_EQ(frozen.has_value(), c.frozen) << c.name;
        if (frozen) {
            EXPECT_EQ(frozen->片段ID, s.id);
            EXPECT_EQ(frozen->目标框, *s.跟踪框);
            EXPECT_EQ(frozen->初始化时间, *c.init);
        }
    }
}

// A job is all or nothing: one segment that cannot freeze refuses the whole job instead of being
// left out of it. The segments are passed apart from the material, so the same material can be
// tried with different lists while only its modes change.
TEST(TrackingJobSnapshot, AJobNeedsTargetModeEverySegmentFrozenAndOneSegmentInSingleMode) {
    const Uuid run = Uuid::generate(), job = Uuid::generate();
    auto m = targetMaterial("/clips/a.mp4");
    const auto one = m.跟踪片段数组;
    const auto two = std::vector{readySegment(0, 2, 1), readySegment(3, 5, 4)};
    auto broken = two;
    broken.push_back(readySegment(6, 8, 7));
    // Only the middle of three segments loses its box, so a check of just the first or the last
    // would miss it.
    broken[1].跟踪框.reset();

    auto made = 跟踪任务快照::从素材创建(m, one, run, job);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->JobID, job);
    EXPECT_EQ(made->运行ID, run);
    EXPECT_EQ(made->素材ID, m.id);
    EXPECT_EQ(made->源URL, m.文件URL);
    // Both version texts are pinned as literals, so changing either constant has to be a
    // deliberate step that also touches this test.
    EXPECT_EQ(made->跟踪配置版本, "PellmarkParity正式跟踪器-v1");
    EXPECT_EQ(made->稳定配置版本, "Stage5.8-v1");

    EXPECT_FALSE(跟踪任务快照::从素材创建(m, {}, run, job)) << "no segment";
    EXPECT_FALSE(跟踪任务快照::从素材创建(m, two, run, job)) << "two segments in single mode";
    // Multi mode lifts the one-segment limit, so from here on the refusal of `broken` can only
    // come from its missing box.
    m.目标稳定子模式 = 目标稳定子模式::multipleSegments;
    EXPECT_TRUE(跟踪任务快照::从素材创建(m, one, std::nullopt, job)) << "one segment in multi mode";
    EXPECT_FALSE(跟踪任务快照::从素材创建(m, broken, run, job)) << "one of three has no box";
    // Two good segments in multi mode leave the stabilization mode as the only reason to refuse.
    for (auto mode : {稳定模式::global, 稳定模式::disabled}) {
        m.稳定模式 = mode;
        EXPECT_FALSE(跟踪任务快照::从素材创建(m, two, run, job));
    }
}

// The starts 10 and 2 tell a numeric sort from a textual one, which would put "10" first. The
// input is out of order, and the result must run 2, 4, 4, 5, 10.
TEST(TrackingJobSnapshot, SegmentsAreSortedByStartThenByUpperCaseIdText) {
    auto m = targetMaterial();
    m.目标稳定子模式 = 目标稳定子模式::multipleSegments;
    const Uuid low = *Uuid::parse("0aaaaaaa-0000-4000-8000-000000000000");
    const Uuid high = *Uuid::parse("b0000000-0000-4000-8000-000000000000");
    const auto s10 = readySegment(10, 12, 11), s2 = readySegment(2, 3, 2), s5 = readySegment(5, 6, 5);
    // Two segments share start 4 and enter with the higher id first, so a sort that merely kept
    // the input order of ties would fail. By id text "0AAA..." comes before "B000...", hence low
    // before high.
    const auto tieHigh = readySegment(4, 4.5, 4, false, high), tieLow = readySegment(4, 4.2, 4, false, low);
    auto job = 跟踪任务快照::从素材创建(m, {s10, tieHigh, s2, tieLow, s5}, std::nullopt, Uuid::generate());
    ASSERT_TRUE(job);
    EXPECT_EQ(job->片段ID数组(), (std::vector{s2.id, low, high, s5.id, s10.id}));
}

TEST(BatchRunSnapshot, ReplacingTheOutputFolderKeepsEverythingElse) {
    const auto run = 批量流水线运行快照::创建(Uuid::generate(), {Uuid::generate(), Uuid::generate()},
                                              批量处理策略::逐个完整处理, true, "/out", {}, {}, 当前日期());
    EXPECT_EQ(run.命名策略版本, "v1");
    EXPECT_EQ(run.导出配置版本, "Stage6.4B-v1");
    const auto moved = run.替换输出目录(std::filesystem::path("/out/稳定导出_20260305_070809"));
    EXPECT_EQ(moved.输出目录, std::filesystem::path("/out/稳定导出_20260305_070809"));
    // Putting the old folder back into the copy and comparing whole records covers every field the
    // equality looks at, so a field lost in the replacement shows up without being named here.
    auto back = moved;
    back.输出目录 = run.输出目录;
    EXPECT_EQ(back, run);
    EXPECT_EQ(enumFromRaw<批量处理策略>("高效流水线"), 批量处理策略::高效流水线);
}

// The raw value and the title shown are separate texts. For two statuses they differ, and there
// the title must not parse as a raw value, so rewording a title leaves stored raw values readable.
TEST(PipelineStatus, TitlesColoursAndRawValues) {
    EXPECT_EQ(enumFromRaw<流水线业务状态>("全局稳定分析结果已过期"), 流水线业务状态::全局稳定分析结果已过期);
    EXPECT_FALSE(enumFromRaw<流水线业务状态>("全局稳定分析结果已失效"));
    EXPECT_EQ(enumFromRaw<流水线业务状态>("未设置目标已跳过"), 流水线业务状态::未设置目标已跳过);
    EXPECT_FALSE(enumFromRaw<流水线业务状态>("未设置目标 · 已跳过"));
    EXPECT_EQ(显示标题(流水线业务状态::分析完成等待导出), "分析完成，等待导出");
    EXPECT_EQ(显示标题(流水线业务状态::全局稳定分析结果已过期), "全局稳定分析结果已失效");
    EXPECT_EQ(显示标题(流水线业务状态::未设置目标已跳过), "未设置目标 · 已跳过");
    EXPECT_EQ(显示标题(流水线业务状态::正在导出), "正在导出");
    for (auto s : {流水线业务状态::等待设置, 流水线业务状态::等待稳定, 流水线业务状态::分析完成等待导出,
                   流水线业务状态::等待导出, 流水线业务状态::未设置目标已跳过})
        EXPECT_EQ(显示颜色(s), 流水线状态颜色::次要) << enumRawValue(s);
    EXPECT_EQ(显示颜色(流水线业务状态::已完成), 流水线状态颜色::绿色);
    EXPECT_EQ(显示颜色(流水线业务状态::导出失败), 流水线状态颜色::红色);
    EXPECT_EQ(显示颜色(流水线业务状态::全局稳定分析已取消), 流水线状态颜色::橙色);
    EXPECT_EQ(显示颜色(流水线业务状态::正在跟踪), 流水线状态颜色::强调);
}

// One line goes through tracking, waiting, exporting, completion and removal, so each check
// depends on the state left by the calls before it; reordering them changes what is tested.
TEST(PipelineStatusLines, KeepProgressAcrossWritesAndTakeExportProgressOnlyForTheirJob) {
    流水线摘要状态 lines;
    int notified = 0;
    QObject::connect(&lines.notifier(), &Notifier::changed, [&](int) { ++notified; });
    const Uuid m = Uuid::generate(), job = Uuid::generate(), other = Uuid::generate();

    // The 0.4 is taken because the status is 正在跟踪. The next write passes 0.9 with another status,
    // and the line keeps 0.4.
    lines.更新(m, std::nullopt, job, 流水线业务状态::正在跟踪, std::nullopt, 0.4);
    lines.更新(m, std::nullopt, job, 流水线业务状态::稳定完成, std::string("x"), 0.9);
    EXPECT_DOUBLE_EQ(lines.查找(m)->跟踪进度, 0.4) << "only 正在跟踪 takes the session's progress";
    lines.更新(m, std::nullopt, job, 流水线业务状态::等待导出, std::nullopt);
    EXPECT_FALSE(lines.查找(m)->最后错误) << "an absent error clears the earlier one";

    lines.更新导出进度(m, other, 0.5);
    EXPECT_EQ(lines.查找(m)->状态, 流水线业务状态::等待导出) << "another job's progress changes nothing";
    // The matching job moves the line from waiting to 正在导出, and the ratio 1.7 is clamped to 1.0.
    lines.更新导出进度(m, job, 1.7);
    EXPECT_EQ(lines.查找(m)->状态, 流水线业务状态::正在导出);
    EXPECT_DOUBLE_EQ(lines.查找(m)->导出进度, 1.0);
    // NaN becomes 0 instead of reaching the line. The job differs on purpose: the job check
    // applies before exporting has begun, not once it has.
    lines.更新导出进度(m, other, std::nan(""));
    EXPECT_DOUBLE_EQ(lines.查找(m)->导出进度, 0.0) << "a line already 正在导出 takes any job's report";
    lines.更新(m, std::nullopt, job, 流水线业务状态::已完成, std::nullopt);
    EXPECT_DOUBLE_EQ(lines.查找(m)->导出进度, 0.0);

    lines.移除(m, other);
    EXPECT_TRUE(lines.查找(m)) << "a line reporting on another job stays";
    lines.移除(m, job);
    EXPECT_FALSE(lines.查找(m));
    // The seven are three status writes, the two accepted progress reports (1.7 and NaN), the
    // completion and the removal by the right job. The refused report and the refused removal
    // notify nobody.
    EXPECT_EQ(notified, 7);
}

// These texts are compared as keys, so the prefix, separators, upper-case ids and order are all
// fixed. The target keys carry no material id, and the global key has no kind prefix.
TEST(FormalResultIdentity, KeysAndVersionsAreTheExactTexts) {
    const Uuid m = Uuid::generate();
    const Uuid a = *Uuid::parse("aaaaaaaa-1111-4111-8111-111111111111");
    const Uuid b = *Uuid::parse("bbbbbbbb-2222-4222-8222-222222222222");
    EXPECT_EQ(目标稳定正式结果身份::单段({m, a, "0.0-4.5-136"}).去重键(),
              "single|AAAAAAAA-1111-4111-8111-111111111111|0.0-4.5-136");
    EXPECT_EQ(目标稳定正式结果身份::多段({m, {a, b}, "v"}).去重键(),
              "multi|AAAAAAAA-1111-4111-8111-111111111111,BBBBBBBB-2222-4222-8222-222222222222|v");
    EXPECT_EQ(目标稳定正式结果身份::多段({m, {a}, "v"}).去重键(), "multi|AAAAAAAA-1111-4111-8111-111111111111|v");
    const 全局稳定正式结果身份 g{m, "f00d", a, "beef"};
    EXPECT_EQ(正式分析结果身份::全局稳定(g).去重键(), "f00d|AAAAAAAA-1111-4111-8111-111111111111|beef");

    // The version reads start-end-frame count. A whole number still gets one decimal, 2 giving
    // "2.0", while 4.96 keeps both of its digits.
    EXPECT_EQ(单段正式身份版本(test::finishedResult(m, a, 2, 7, 151)), "2.0-7.0-151");
    EXPECT_EQ(单段正式身份版本(test::finishedResult(m, a, 0, 4.96, 150)), "0.0-4.96-150");
}

TEST(FormalResultIdentity, ResolvesFromTheBindingOfTheCurrentSubModeOnly) {
    auto m = targetMaterial();
    EXPECT_FALSE(目标稳定正式结果身份::从素材解析(m)) << "nothing tracked yet";
    test::finishSingleSegment(m, 136);
    auto single = 目标稳定正式结果身份::从素材解析(m);
    ASSERT_TRUE(single && single->单段值());
    EXPECT_EQ(single->正式身份版本(), "0.0-4.5-136");

    test::finishMultiSegment(m);
    // A single binding is planted next to the multi one, so a resolver that tried the single
    // binding first would return the wrong kind here.
    m.正式单段导出目标 = 单段正式导出目标{m.id, m.跟踪片段数组.front().id};
    auto multi = 目标稳定正式结果身份::从素材解析(m);
    ASSERT_TRUE(multi && multi->多段值()) << "multi mode never looks at the single binding";
    EXPECT_EQ(multi->多段值()->排序片段ID数组, m.正式多段导出目标->排序片段ID数组);
    // The second segment ran over [2, 4]. Moving its end to 4.5 changes the version rebuilt from
    // the material, while the binding still holds the text made earlier, so the mismatch yields no
    // identity.
    m.跟踪片段数组[1].结束时间 = 4.5;   // edited: the rebuilt version no longer matches
    EXPECT_FALSE(目标稳定正式结果身份::从素材解析(m));
}

// The algorithm must fit the kind of identity, and the material must be the one the identity
// names. Each refused call breaks one of these, or leaves a text of the identity empty.
TEST(CompletionReceipt, IsIssuedOnlyForAConsistentIdentity) {
    const Uuid run = Uuid::generate(), task = Uuid::generate(), m = Uuid::generate(), rev = Uuid::generate();
    const auto target = 正式分析结果身份::目标稳定(目标稳定正式结果身份::单段({m, Uuid::generate(), "0.0-1.0-2"}));
    const auto global = 正式分析结果身份::全局稳定({m, "fp", rev, "plan"});
    const auto now = 当前日期();
    EXPECT_TRUE(分析任务完成回执::创建(run, task, m, 稳定算法类型::目标稳定, target, now));
    EXPECT_TRUE(分析任务完成回执::创建(run, task, m, 稳定算法类型::全局稳定, global, now));
    EXPECT_FALSE(分析任务完成回执::创建(run, task, m, 稳定算法类型::全局稳定, target, now));
    EXPECT_FALSE(分析任务完成回执::创建(run, task, m, 稳定算法类型::目标稳定, global, now));
    EXPECT_FALSE(分析任务完成回执::创建(run, task, Uuid::generate(), 稳定算法类型::目标稳定, target, now));
    EXPECT_FALSE(分析任务完成回执::创建(run, task, m, 稳定算法类型::全局稳定,
                                        正式分析结果身份::全局稳定({m, "fp", rev, ""}), now));
    // Validity is worked out again from the current fields, not remembered from creation, so a
    // receipt altered after it was issued stops being valid.
    auto kept = *分析任务完成回执::创建(run, task, m, 稳定算法类型::全局稳定, global, now);
    kept.稳定算法 = 稳定算法类型::目标稳定;
    EXPECT_FALSE(kept.是否有效());
}

TEST(MixedRunItems, TargetItemsShareTheJobIdAndGlobalItemsCarryTheAnalysisVersion) {
    auto m = targetMaterial();
    const auto job = *跟踪任务快照::从素材创建(m, m.跟踪片段数组, Uuid::generate(), Uuid::generate());
    const auto target = 混合流水线任务快照::目标任务(job, 2);
    EXPECT_EQ(target.任务ID, job.JobID);
    EXPECT_EQ(target.素材顺序, 2);
    EXPECT_EQ(target.稳定算法, 稳定算法类型::目标稳定);

    // Everything but the id is fixed, so g1 and g2 below differ in nothing else. The source file
    // stamp is passed as absent and must stay absent in the item.
    auto global = [&](Uuid id) {
        return 混合流水线任务快照::全局任务(id, m.id, 2, m.文件URL, 全局稳定分析范围身份::全片(Uuid()), std::nullopt,
                                           {}, {});
    };
    const auto g1 = global(Uuid::generate()), g2 = global(Uuid::generate());
    EXPECT_NE(g1, g2);
    EXPECT_EQ(std::get<混合流水线全局输入>(g1.专属输入).分析配置版本, "G5-Global-V1");
    EXPECT_FALSE(std::get<混合流水线全局输入>(g1.专属输入).源文件戳);
    // This global item has the target item's task id, material and order, so those fields alone
    // cannot make the two unequal.
    auto same = global(job.JobID);
    EXPECT_NE(same, target) << "a target item and a global item are never equal";
}

}  // namespace
}  // namespace velmora
