// The global pipeline's job records and the two digests of a result's formal
// identity.

#include <limits>

#include "pipeline/global/全局稳定分析身份摘要.h"
#include "pipeline/global/全局稳定分析任务快照.h"
#include "platform/digest.h"
#include "tests/wholeframe_session/session_fixtures.h"

namespace velmora::sessiontest {
namespace {

struct PipelineRecordsTest : FakeClipFixture {
    WholeFrameSourceFingerprint fingerprint = source.prepared(source.file).fingerprint;
    全局稳定分析范围身份 whole = 全局稳定分析范围身份::全片(Uuid::generate());

    // Varies just the inputs the tests judge. Fingerprint and range stay fixed, so an empty result
    // points to the path, the algorithm or the version.
    std::optional<全局稳定分析任务快照> make(const std::filesystem::path& url, 稳定算法类型 algorithm = 稳定算法类型::全局稳定,
                                             std::string version = "G5-Global-V1") {
        return 全局稳定分析任务快照::创建(Uuid::generate(), Uuid::generate(), Uuid::generate(), url, fingerprint, whole,
                                         algorithm, std::move(version), 当前日期());
    }

    // Builds frame k at k/30 s. The media id is new on each call, so plans to be compared must be
    // copies of one plan, not two calls.
    WholeFrameRenderPlan plan(int frames) const {
        WholeFrameRenderPlan p;
        p.identity.mediaID = Uuid::generate();
        p.displaySize = {640, 360};
        for (int k = 0; k < frames; ++k) {
            WholeFrameCropFramePlan f;
            f.sourceSampleIndex = k;
            f.pts = WholeFrameTime(MediaTime(k, 30));
            p.frames.push_back(f);
        }
        return p;
    }
};

TEST_F(PipelineRecordsTest, ASnapshotNeedsAGlobalJobOnTheFingerprintedFileAndAVersion) {
    const auto link = dir.path() / "link.mp4";
    std::filesystem::create_symlink(source.file, link);
    const auto other = dir.path() / "other.mp4";
    // The copy has the same bytes but is another file, and is refused below: matching content does
    // not make it the fingerprinted source.
    std::filesystem::copy_file(source.file, other);

    EXPECT_TRUE(make(source.file));
    EXPECT_FALSE(make(source.file, 稳定算法类型::目标稳定));
    EXPECT_FALSE(make(other));
    EXPECT_FALSE(make(dir.path() / "missing.mp4"));
    EXPECT_FALSE(make(source.file, 稳定算法类型::全局稳定, ""));

    // The link is accepted because it leads to the fingerprinted file, though its own path
    // differs.
    auto viaLink = make(dir.path() / "." / "link.mp4");
    ASSERT_TRUE(viaLink);
    EXPECT_EQ(viaLink->源URL, link);  // standardized, the link kept
    EXPECT_EQ(viaLink->范围修订ID(), whole.修订ID());

    const auto decoded = fromJson<全局稳定分析任务快照>(toJson(*viaLink));
    EXPECT_EQ(decoded, *viaLink);
}

TEST_F(PipelineRecordsTest, RangeIdentitiesCompareByCaseAndCodeWithOneOuterKey) {
    // The selection borrows the whole-clip revision on purpose, so the two identities differ in
    // their case alone.
    const WholeFrameStabilityRangeSelection selection{1.0, 2.0, whole.修订ID()};
    const auto chosen = 全局稳定分析范围身份::选定范围(selection);
    EXPECT_NE(whole, chosen);  // same revision, other case
    EXPECT_NE(whole, 全局稳定分析范围身份::全片(Uuid::generate()));
    EXPECT_EQ(chosen.修订ID(), whole.修订ID());
    EXPECT_EQ(chosen.选定范围(), selection);
    EXPECT_FALSE(whole.选定范围());

    EXPECT_EQ(toJson(whole), Json::parse(R"({"全片": {"revision": ")" + whole.修订ID().text() + R"("}})"));
    EXPECT_EQ(toJson(chosen)["选定范围"]["_0"]["endSeconds"], 2.0);
    for (const auto& identity : {whole, chosen}) EXPECT_EQ(fromJson<全局稳定分析范围身份>(toJson(identity)), identity);

    // No key and two keys give the same error. In the second text the payload of 选定范围 is empty as
    // well, yet the key count is what gets reported.
    for (const char* text : {"{}", R"({"全片": {"revision": "00000000-0000-0000-0000-000000000001"}, "选定范围": {}})"}) {
        try {
            fromJson<全局稳定分析范围身份>(Json::parse(text));
            ADD_FAILURE() << text;
        } catch (const JsonDecodeError& e) {
            EXPECT_STREQ(e.what(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST_F(PipelineRecordsTest, ThePlanDigestSeesOnlyMaterialSourceRangeSizeCountAndEnds) {
    const auto snapshot = *make(source.file);
    const auto base = plan(5);
    const auto digest = 计算RenderPlan身份摘要(base, snapshot);
    EXPECT_EQ(digest.size(), 64u);
    // The optional third argument is the source digest; passing the computed one gives the same
    // result, so a caller can compute it once and reuse it.
    EXPECT_EQ(digest, 计算RenderPlan身份摘要(base, snapshot, 计算源文件指纹摘要(snapshot.源文件指纹)));

    struct Case {
        const char* name;
        bool changes;
        std::function<void(WholeFrameRenderPlan&)> edit;
    };
    // Times enter the digest by their fields, not by the instant they stand for: 8/60 equals 4/30,
    // yet it changes the digest. Value, time scale and epoch count while the flags do not, so
    // fromFields(4, 30, 3, 0) leaves it as it was. Index 4 is the last of the five frames, so
    // edits there reach the end that is digested, and frame 2 is not looked at.
    const Case cases[] = {
        {"job id", false, [](auto& p) { p.identity.jobID = Uuid::generate(); }},
        {"shots and policy", false, [](auto& p) { p.shots.resize(2); p.policy.maxAutoScale = 1.04; }},
        {"a middle frame", false, [](auto& p) { p.frames[2].appliedStrengthAlpha = 0.5; }},
        {"flags of the last time", false, [](auto& p) { p.frames[4].pts = WholeFrameTime::fromFields(4, 30, 3, 0); }},
        {"media id", true, [](auto& p) { p.identity.mediaID = Uuid::generate(); }},
        {"display size", true, [](auto& p) { p.displaySize.height = 361; }},
        {"frame count", true, [](auto& p) { p.frames.pop_back(); }},
        {"first index", true, [](auto& p) { p.frames[0].sourceSampleIndex = 9; }},
        {"last time scale", true, [](auto& p) { p.frames[4].pts = WholeFrameTime(MediaTime(8, 60)); }},
        {"first epoch", true, [](auto& p) { p.frames[0].pts = WholeFrameTime::fromFields(0, 30, 1, 1); }},
    };
    for (const Case& c : cases) {
        auto edited = base;
        c.edit(edited);
        EXPECT_EQ(计算RenderPlan身份摘要(edited, snapshot) != digest, c.changes) << c.name;
    }

    EXPECT_NE(计算RenderPlan身份摘要(base, snapshot, "another source"), digest);
    // The comparison starts at frames= because the text before it depends on random ids. The two
    // plan(0) calls have different media ids, so the offset found in one text fits the other as
    // long as both ids are written at the same length.
    EXPECT_EQ(RenderPlan身份文本(plan(0), snapshot).substr(RenderPlan身份文本(plan(0), snapshot).find("frames=")),
              "frames=0\nfirst=none\nlast=none");
}

TEST_F(PipelineRecordsTest, AFingerprintThatCannotBeWrittenHasNoDigest) {
    EXPECT_EQ(计算源文件指纹摘要(fingerprint), sha256HexOfJson(toJson(fingerprint)));
    auto broken = fingerprint;
    // These two bytes are not valid UTF-8, so the fingerprint cannot be written as JSON text. The
    // digest function answers with an empty string and does not throw.
    broken.timingSHA256 = "\xff\xfe";
    EXPECT_EQ(计算源文件指纹摘要(broken), "");
    // JSON has no form for infinity, so the strict digest returns nothing, even with a valid
    // number beside it.
    EXPECT_FALSE(严格JSON摘要(Json::array({1.0, std::numeric_limits<double>::infinity()})));
    // Pins the exact text that is hashed: no spaces, and 1.0 keeps its decimal. Another number
    // format would change the digests.
    EXPECT_EQ(严格JSON摘要(Json::array({1.0, 2.5})), sha256Hex("[1.0,2.5]"));
    // Neither digest stands for such a source, so no receipt can carry it.
    auto snapshot = *make(source.file);
    // The fingerprint is swapped after creation, so the plan digest meets a source without a
    // digest and comes out empty too. The last check passes the empty source digest by hand and
    // gets the same answer for a sound snapshot.
    snapshot.源文件指纹 = broken;
    EXPECT_EQ(计算RenderPlan身份摘要(plan(3), snapshot), "");
    EXPECT_EQ(计算RenderPlan身份摘要(plan(3), *make(source.file), ""), "");
}

}  // namespace
}  // namespace velmora::sessiontest
