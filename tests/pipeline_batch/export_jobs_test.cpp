// Export jobs and output names: the free-name rule, the frozen export of a
// target material, the de-duplication key, and the checks of the three ways
// to make a job.

#include <gtest/gtest.h>

#include <fstream>

#include "pipeline/batch/流水线导出任务.h"
#include "tests/pipeline_batch/batch_test_support.h"
#include "tests/platform_media/media_test_support.h"
#include "wholeframe/core/WholeFrameRenderPlan.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;
namespace names = 流水线输出文件名分配器;

// A name counts as taken when anything on disk holds it or when it is in the reserved set, and
// both feed one numbering: the plain name is on disk and _2 is reserved, so the first call gets
// _3.
TEST(OutputNames, SkipNamesOnDiskAndReservedOnesAndUseTheContainersExtension) {
    ScratchDir dir;
    std::ofstream(dir / "clip_稳定.mp4") << "x";
    EXPECT_EQ(names::分配输出URL("/src/clip.mov", dir.path(), 导出容器::MP4, std::nullopt, {dir / "clip_稳定_2.mp4"}),
              dir / "clip_稳定_3.mp4");
    fs::create_directory(dir / "take_稳定.mov");
    EXPECT_EQ(names::分配输出URL("/src/take.mp4", dir.path(), 导出容器::MOV, std::nullopt, {}), dir / "take_稳定_2.mov")
        << "a folder holds the name too; MOV gives .mov for an MP4 source";
    // Only the last extension is dropped, so "clip.final" survives as the stem, and the new
    // extension comes from the container, not from the source.
    EXPECT_EQ(names::分配输出URL("/src/clip.final.MOV", dir.path(), 导出容器::MP4, std::nullopt, {}),
              dir / "clip.final_稳定.mp4");
    // The link's target does not exist, so a check that follows links would call the name free.
    // The link itself must count as holding it.
    fs::create_symlink(dir / "nowhere", dir / "dangling_稳定.mp4");
    EXPECT_EQ(names::分配输出URL("/src/dangling.mp4", dir.path(), 导出容器::MP4, std::nullopt, {}),
              dir / "dangling_稳定_2.mp4");
    // A given stem is used as it stands, without the "_稳定" that a stem taken from the source gets.
    EXPECT_EQ(names::分配输出URL("/src/a.mp4", dir.path(), 导出容器::MP4, std::string("自定"), {}), dir / "自定.mp4");
    std::ofstream(dir / "file") << "x";
    EXPECT_FALSE(names::分配输出URL("/src/a.mp4", dir / "file", 导出容器::MP4, std::nullopt, {}));
    EXPECT_FALSE(names::分配输出URL("/src/a.mp4", dir / "missing", 导出容器::MP4, std::nullopt, {}));
    // A given stem never leaves the folder.
    for (const char* stem : {"../x", "/abs/x", "a/b", "..", ".", ""}) {
        SCOPED_TRACE(stem);
        EXPECT_FALSE(names::分配输出URL("/src/a.mp4", dir.path(), 导出容器::MP4, std::string(stem), {}));
    }
    // Leading dots are no reason to refuse by themselves: only a separator, an empty stem, or
    // exactly "." or ".." is.
    EXPECT_EQ(names::分配输出URL("/src/a.mp4", dir.path(), 导出容器::MP4, std::string("..x"), {}), dir / "..x.mp4");
}

// A source or a given stem too long for "_稳定", a number and the extension:
// the stem gives up its end, on a character boundary, and the rest stays.
TEST(OutputNames, ALongStemIsShortenedSoEveryNameFitsTheFileSystem) {
    const auto times = [](const std::string& piece, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += piece;
        return out;
    };
    // The numbers follow from a limit of 255 bytes a name. "_稳定.mp4" takes 1 + 6 + 4 = 11 and
    // leaves 244; "_稳定_2.mp4" takes 13 and leaves 242. "长" is 3 bytes, so 244 holds 81 of them
    // with one byte unused, and "_稳定_11.mp4" leaves 241, room for 80. A given stem followed by
    // "_2.mp4" has 249 bytes, exactly 83 characters.
    const struct {
        const char* what;
        std::string source;          // the source's stem
        std::optional<std::string> given;
        int taken;                   // names of the series already on disk
        std::string expected;
    } cases[] = {
        {"fits as it is", std::string(244, 'a'), std::nullopt, 0, std::string(244, 'a') + "_稳定.mp4"},
        {"one byte over", std::string(245, 'a'), std::nullopt, 0, std::string(244, 'a') + "_稳定.mp4"},
        {"numbered", std::string(245, 'a'), std::nullopt, 1, std::string(242, 'a') + "_稳定_2.mp4"},
        {"a cut inside a character", times("长", 83), std::nullopt, 0, times("长", 81) + "_稳定.mp4"},
        {"numbered past nine", times("长", 83), std::nullopt, 10, times("长", 80) + "_稳定_11.mp4"},
        {"a given stem", "a", times("影", 90), 1, times("影", 83) + "_2.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir dir;
        const fs::path source = "/src/" + c.source + ".mov";
        for (int n = 1; n <= c.taken; ++n)
            std::ofstream(dir / names::候选文件名(source, 导出容器::MP4, c.given, uint64_t(n))) << "x";
        // The count also proves the candidates distinct: had shortening cut off the number instead
        // of the stem, two of them would share a name and fewer files would exist.
        ASSERT_EQ(int(dir.entries().size()), c.taken) << "every taken name could be written";
        const auto got = names::分配输出URL(source, dir.path(), 导出容器::MP4, c.given, {});
        ASSERT_TRUE(got);
        EXPECT_EQ(got->filename().string(), c.expected);
        // Opening the file lets the file system itself confirm the length, beyond the comparison
        // with the expected text.
        EXPECT_TRUE(std::ofstream(*got).good());
    }
}

// A folder where no name can even be looked up (its path leaves no room
// for one): the search gives up instead of reading every name as taken for ever.
TEST(OutputNames, AFolderWhereNoNameCanBeLookedUpGetsNone) {
    ScratchDir dir;
    // The folder's path grows to at least 4000 bytes. A slash and the candidate of 120 + 11 = 131
    // bytes bring it to 4132 or more, past the 4096 Linux allows for a path, so each lookup fails
    // with an error instead of answering taken or free.
    fs::path deep = dir.path();
    while (deep.string().size() < 4000) deep /= std::string(200, 'd');
    fs::create_directories(deep);
    // The folder itself must still be reachable; otherwise the refusal below could come from a
    // missing folder and not from the names.
    ASSERT_TRUE(fs::is_directory(deep));
    EXPECT_EQ(names::分配输出URL("/src/" + std::string(120, 'c') + ".mp4", deep, 导出容器::MP4, std::nullopt, {}),
              std::nullopt);
}

// Freezing reads the material as it is at the moment of the call, so the tests change the
// fixture's material between calls and freeze again to see the effect.
class TargetExportSnapshot : public ::testing::Test {
protected:
    std::optional<批量导出任务快照> freeze(const std::optional<目标稳定构图偏移>& framing = std::nullopt) {
        return 批量导出任务快照::为目标素材创建(material, run, dir.path(), runSettings, 导出产品设置::默认(), framing,
                                                 std::nullopt, {});
    }
    ScratchDir dir;
    Uuid run = Uuid::generate();
    素材模型 material = test::targetMaterial("/src/clip.mov");
    稳定配置快照 runSettings;
};

TEST_F(TargetExportSnapshot, FreezesTheSingleSegmentBindingWithItsVersionText) {
    EXPECT_FALSE(freeze()) << "nothing tracked yet";
    test::finishSingleSegment(material, 136);
    const auto snap = freeze();
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->正式身份版本, "0.0-4.5-136");
    EXPECT_EQ(snap->输出URL, dir / "clip_稳定.mp4");
    EXPECT_EQ(snap->stage6任务.目标URL(), snap->输出URL);
    EXPECT_EQ(snap->stage6任务.片段ID(), material.跟踪片段数组.front().id);
    EXPECT_FALSE(snap->stage6任务.多段片段ID数组());
    // The range comes from the bound segment, [0, 4.5], so the export covers the tracked part.
    EXPECT_EQ(snap->stage6任务.源导出范围()->结束时间, 4.5);
    EXPECT_EQ(snap->构图配置版本, material.稳定构图偏移.配置版本());
    // The finished result and its binding stay in place, so the mode alone makes the freeze fail.
    for (auto mode : {稳定模式::disabled, 稳定模式::global}) {
        material.稳定模式 = mode;
        EXPECT_FALSE(freeze());
    }
}

// The two precedences run in opposite directions: the material's settings beat those of the run,
// while the caller's framing beats the material's.
TEST_F(TargetExportSnapshot, TheMaterialsOwnSettingsAndTheCallersFramingWin) {
    test::finishSingleSegment(material);
    稳定配置快照 own;
    // Flipping one field against the run's settings keeps the two from being equal by chance,
    // which would hide a wrong choice.
    own.透视稳定 = !runSettings.透视稳定;
    material.稳定预览配置 = own;
    material.稳定构图偏移 = 目标稳定构图偏移(0.1, 0, 1.2);
    const auto snap = freeze(目标稳定构图偏移::默认);
    ASSERT_TRUE(snap);
    EXPECT_EQ(snap->stage6任务.稳定配置(), own);
    EXPECT_EQ(snap->stage6任务.输出配置().稳定配置, own);
    EXPECT_EQ(snap->stage6任务.构图偏移(), 目标稳定构图偏移::默认);
    EXPECT_EQ(snap->构图配置版本, 目标稳定构图偏移::默认.配置版本());
}

// Passing an identity adds a check against the snapshot but leaves the key alone: with or without
// it the job gets the same one. The job also takes over the export id already fixed in the
// snapshot.
TEST_F(TargetExportSnapshot, JobsAreMadeOnlyWhileTheIdentityIsWhatTheSnapshotFroze) {
    test::finishMultiSegment(material);
    const auto snap = freeze();
    ASSERT_TRUE(snap);
    EXPECT_FALSE(snap->stage6任务.片段ID());
    const auto current = *目标稳定正式结果身份::从素材解析(material);
    const auto job = 流水线导出任务::从批量导出快照创建(*snap, 正式分析结果身份::目标稳定(current));
    ASSERT_TRUE(job);
    EXPECT_EQ(job->导出任务ID, snap->ExportJobID);
    EXPECT_EQ(job->去重身份.正式结果去重键, snap->正式身份版本) << "keyed on the snapshot's version";
    EXPECT_EQ(流水线导出任务::从批量导出快照创建(*snap)->去重身份.键(), job->去重身份.键());

    auto ids = current.多段值()->排序片段ID数组;
    std::swap(ids[0], ids[1]);
    // Each entry departs from the current identity in one way: the order of the segments, the
    // material, the version, single instead of multi, and lastly a global identity. Order matters
    // although the set of segments is the same.
    const auto refused = {
        正式分析结果身份::目标稳定(目标稳定正式结果身份::多段({material.id, ids, current.正式身份版本()})),
        正式分析结果身份::目标稳定(目标稳定正式结果身份::多段({Uuid::generate(), current.多段值()->排序片段ID数组,
                                                               current.正式身份版本()})),
        正式分析结果身份::目标稳定(
            目标稳定正式结果身份::多段({material.id, current.多段值()->排序片段ID数组, "another version"})),
        正式分析结果身份::目标稳定(目标稳定正式结果身份::单段({material.id, ids[0], current.正式身份版本()})),
        正式分析结果身份::全局稳定({material.id, "fp", Uuid::generate(), "plan"}),
    };
    for (const auto& identity : refused) EXPECT_FALSE(流水线导出任务::从批量导出快照创建(*snap, identity));

    // The general constructor keys on the identity's own key, so the same export gets another key.
    const auto general = 流水线导出任务::创建(run, Uuid::generate(), material.id, 稳定算法类型::目标稳定,
                                              正式分析结果身份::目标稳定(current), snap->源URL, snap->输出URL,
                                              snap->stage6任务, snap->构图配置版本);
    ASSERT_TRUE(general);
    EXPECT_NE(general->去重身份.键(), job->去重身份.键());
    // The parts are run, material, algorithm, result key, framing version and output path, so one
    // result sent to another path or framed differently is a separate export and not a duplicate.
    EXPECT_EQ(general->去重身份.键(), run.text() + "|" + material.id.text() + "|目标稳定|" + current.去重键() + "|" +
                                          snap->构图配置版本 + "|" + snap->输出URL.string());
    EXPECT_FALSE(流水线导出任务::创建(run, Uuid::generate(), material.id, 稳定算法类型::全局稳定,
                                      正式分析结果身份::目标稳定(current), snap->源URL, snap->输出URL, snap->stage6任务,
                                      "v"))
        << "algorithm and identity disagree";
    // The output path is given twice, as an argument and inside the task, and the two must agree.
    EXPECT_FALSE(流水线导出任务::创建(run, Uuid::generate(), material.id, 稳定算法类型::目标稳定,
                                      正式分析结果身份::目标稳定(current), snap->源URL, dir / "other.mp4",
                                      snap->stage6任务, "v"))
        << "the task writes elsewhere";
}

// A whole-frame task over a selected range of three frames.
导出任务参数 globalTask(const Uuid& material, const Uuid& revision) {
    auto plan = std::make_shared<WholeFrameRenderPlan>();
    plan->identity.mediaID = material;
    plan->identity.analysisRangeRevision = revision;
    plan->displaySize = {320, 240};
    // The samples are 10, 11 and 12 rather than 0 to 2, as for a range that begins partway into
    // its source.
    for (int i = 0; i < 3; ++i) {
        WholeFrameCropFramePlan f;
        f.sourceSampleIndex = 10 + i;
        f.pts = WholeFrameTime(MediaTime(10 + i, 30));
        plan->frames.push_back(f);
    }
    导出任务参数 p;
    p.源URL = "/src/shaky.mp4";
    p.素材ID = material;
    p.目标URL = "/out/shaky_稳定.mp4";
    p.全局RenderPlan = plan;
    return p;
}

// One accepted task comes first as the baseline. Each refused call after it changes one thing, so
// the change made is the reason for the refusal.
TEST(GlobalExportJob, NeedsAValidReceiptOfThisAnalysisAndATaskOfItsPlanAndRange) {
    const Uuid run = Uuid::generate(), analysis = Uuid::generate(), m = Uuid::generate(), rev = Uuid::generate();
    const 全局稳定正式结果身份 identity{m, "fp", rev, "plan"};
    const auto receipt = *分析任务完成回执::创建(run, analysis, m, 稳定算法类型::全局稳定,
                                                 正式分析结果身份::全局稳定(identity), 当前日期());
    // A nil analysis id stands for the receipt's own. Both paths are read from the task itself, so
    // they cannot disagree with it and cause a refusal of their own.
    const auto make = [&](const 导出任务参数& p, const Uuid& analysisId = Uuid()) {
        return 流水线导出任务::为全局稳定创建(receipt, analysisId.isNil() ? analysis : analysisId, p.源URL, p.目标URL,
                                              导出任务(p), "composition-v2", Uuid::generate());
    };
    const auto good = globalTask(m, rev);
    const auto job = make(good);
    ASSERT_TRUE(job);
    // The result key is built from the receipt's identity as fingerprint text, range revision and
    // plan text; the id of the analysis is not part of it.
    EXPECT_EQ(job->去重身份.正式结果去重键, "fp|" + rev.text() + "|plan");
    EXPECT_EQ(job->运行ID, run);

    EXPECT_FALSE(make(good, Uuid::generate())) << "another analysis";
    auto noPlan = good;
    noPlan.全局RenderPlan = nullptr;
    EXPECT_FALSE(make(noPlan));
    EXPECT_FALSE(make(globalTask(Uuid::generate(), rev))) << "plan of another material";
    EXPECT_FALSE(make(globalTask(m, Uuid::generate()))) << "another range revision";
    // A segment id belongs to target tracking, so a task that has one next to a whole-frame plan
    // is refused even though the plan itself matches.
    auto withSegment = good;
    withSegment.片段ID = Uuid::generate();
    EXPECT_FALSE(make(withSegment));
    auto wholeClip = globalTask(m, rev);
    // The plan is copied and only the copy loses its revision, so the material and the frames
    // still match and the absent revision is all that is left to refuse.
    auto plan = std::make_shared<WholeFrameRenderPlan>(*wholeClip.全局RenderPlan);
    plan->identity.analysisRangeRevision.reset();
    wholeClip.全局RenderPlan = plan;
    EXPECT_FALSE(make(wholeClip)) << "a plan without a range revision has no sample window";
}

}  // namespace
}  // namespace velmora
