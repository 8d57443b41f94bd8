// The three-stage frame pass gives what handling one frame after the other gives.

#include <gtest/gtest.h>

#include "export/导出帧流水线.h"
#include "platform/media/video_reader.h"
#include "export_test_support.h"

namespace velmora {
namespace {

// Identity matrices, except that the frame at `failAt` (by time) fails.
class 测试提供器 final : public 导出帧变换提供器 {
public:
    // Without a time no frame fails; with one, only a frame whose time is equal to it does.
    explicit 测试提供器(std::optional<MediaTime> failAt = std::nullopt) : failAt_(failAt) {}
    目标稳定仿射变换 变换(const MediaTime& PTS) const override {
        // Counted before the throw, so the failing frame is included in the number of calls.
        ++calls;
        if (failAt_ && PTS == *failAt_) 抛出导出错误(导出错误::渲染失败);
        return 目标稳定仿射变换::单位;
    }
    mutable int calls = 0;

private:
    std::optional<MediaTime> failAt_;
};

// The clip is written once and shared by the suite, so tests must leave it unchanged; each test
// has its own `scratch` folder for output.
class ExportPipeline : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::ScratchDir();
        clip.frames = 40;
        test::writeSquareClip(*dir / "clip.mp4", clip);
        // Counted from the written file instead of copied from `clip.frames`, so the expectations
        // rest on what the reader will meet.
        frames = int(readFrameTimings(*dir / "clip.mp4").size());
    }
    static void TearDownTestSuite() { delete dir; }

    struct Run {
        std::optional<导出错误> error;
        std::optional<导出帧流水线结果> result;
        int64_t appended = 0;
        int reports = 0;
    };

    // Runs one pass over the whole clip with a real reader, renderer and writer. An export error
    // ends up in `error` and leaves `result` empty, so a test has to check `error` before it reads
    // `result`. The parameters hold plain pointers to the locals here, which must outlive the
    // pass.
    Run run(const 导出帧变换提供器& provider, const std::vector<导出固定帧率样本>* plan = nullptr,
            CancelToken cancel = {}) {
        导出视频帧读取器 reader(*dir / "clip.mp4", std::nullopt, std::nullopt, cancel);
        离线稳定渲染器 renderer(clip.width, clip.height);
        稳定视频流式写入会话 writer(scratch / "out.mp4", 600, std::nullopt, 导出视频编码::H264, 导出容器::MP4,
                                    MediaTime::zero(), clip.width, clip.height, std::nullopt);
        Run r;
        导出帧流水线参数 p;
        p.读取器 = &reader;
        p.提供器 = &provider;
        p.渲染器 = &renderer;
        p.写入会话 = &writer;
        p.计划 = plan;
        p.取消 = cancel;
        p.报告进度 = [&](int64_t, const MediaTime&) { ++r.reports; };
        r.error = test::exportErrorOf([&] { r.result = 运行导出帧流水线(p); });
        // Read after a failed pass too, while the writer still exists; this is how the tests see
        // how much was written before an error.
        r.appended = writer.帧数();
        return r;
    }

    static inline test::ScratchDir* dir = nullptr;
    static inline test::SquareClip clip;
    static inline int frames = 0;   // as decoded
    test::ScratchDir scratch;
};

TEST_F(ExportPipeline, AFailingFrameEndsThePassAfterEveryEarlierFrameWasWritten) {
    // The time 10/30 s belongs to the eleventh frame: ten frames are written before it, and the
    // provider is called eleven times.
    测试提供器 provider(MediaTime(10, 30));
    const Run r = run(provider);
    EXPECT_EQ(r.error, 导出错误::渲染失败);
    EXPECT_EQ(r.appended, 10);
    EXPECT_EQ(provider.calls, 11) << "no frame after the failing one is asked for";
}

TEST_F(ExportPipeline, CountsSourceFramesWhileThePlanRepeatsOrDropsThem) {
    测试提供器 provider;
    const Run plain = run(provider);
    ASSERT_EQ(plain.error, std::nullopt);
    EXPECT_EQ(plain.result->读取统计.源Sample数, frames);
    EXPECT_EQ(plain.result->稳定矩阵查询数, frames);
    EXPECT_EQ(plain.appended, frames);
    EXPECT_GE(plain.reports, 1);

    // Every source frame twice, then only every other one.
    std::vector<导出固定帧率样本> twice, half;
    // Integer division repeats each index: k = 0, 1, 2, 3 gives sources 0, 0, 1, 1 at 0, 1/60,
    // 2/60 and 3/60 s. The second plan takes sources 0, 2, 4 at 0, 1/15 and 2/15 s.
    for (int k = 0; k < 2 * frames; ++k) twice.push_back({k / 2, MediaTime(k, 60)});
    for (int k = 0; k < frames / 2; ++k) half.push_back({2 * k, MediaTime(k, 15)});
    测试提供器 p2, p3;
    const Run doubled = run(p2, &twice);
    ASSERT_EQ(doubled.error, std::nullopt);
    EXPECT_EQ(doubled.appended, 2 * frames);
    EXPECT_EQ(doubled.result->计划位置, 2 * frames);
    // A repeated frame is written twice but needs its matrix and its warp only once, so both
    // counts stay at the number of source frames.
    EXPECT_EQ(doubled.result->稳定矩阵查询数, frames);
    EXPECT_EQ(doubled.result->Warp输出帧数, frames);
    const Run halved = run(p3, &half);
    ASSERT_EQ(halved.error, std::nullopt);
    EXPECT_EQ(halved.appended, frames / 2);
    EXPECT_EQ(p3.calls, frames / 2) << "dropped frames get no matrix";
    EXPECT_EQ(halved.result->读取统计.源Sample数, frames);
}

TEST_F(ExportPipeline, ACancelledPassWritesNothingFurther) {
    测试提供器 provider;
    CancelToken cancel = CancelToken::create();
    // The token is cancelled before the reader is built, and `run` builds it outside the error
    // capture. Construction therefore has to succeed, and the error has to come from the pass
    // itself.
    cancel.cancel();
    const Run r = run(provider, nullptr, cancel);
    EXPECT_EQ(r.error, 导出错误::用户取消);
    EXPECT_EQ(r.appended, 0);
}

TEST(ExportMatrix, IdentityToleranceLooksAtTheAffineAndPerspectiveTermsOnly) {
    目标稳定仿射变换 m;
    EXPECT_TRUE(导出矩阵近似单位(m));
    m.tx = 5e-10;
    m.m33 = 3;
    EXPECT_TRUE(导出矩阵近似单位(m));
    // The perspective term is held to a tighter limit than the translation: 1e-11 here is refused
    // although 5e-10 in `tx` was accepted, while `m33` = 3 made no difference.
    m.m13 = 1e-11;
    EXPECT_FALSE(导出矩阵近似单位(m));
}

}  // namespace
}  // namespace velmora
