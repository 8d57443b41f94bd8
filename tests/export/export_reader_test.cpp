// Resolving the export window against real sample times, and reading it.

#include <fstream>

#include <gtest/gtest.h>

#include "export/导出成片回读器.h"
#include "export/导出真实Sample范围.h"
#include "export/导出视频帧读取器.h"
#include "export/导出错误.h"
#include "export_test_support.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

using test::exportErrorOf;

// Keeps the values in the order given, since some tests need unsorted or repeated times.
std::vector<MediaTime> 样本(std::initializer_list<int64_t> values, int32_t scale = 30) {
    std::vector<MediaTime> v;
    for (auto x : values) v.emplace_back(x, scale);
    return v;
}

TEST(ExportSampleWindow, IncludesEverySampleShownInsideTheRequestedRange) {
    // Starting between two frames includes the frame shown at the start.
    auto r = 导出真实Sample范围解析器::解析(样本({0, 1, 2}), MediaTime(3, 30), 0.02, 1.0);
    // The requested 0.02 s is held in units of 1/600 s, which gives 12. The frame at 0 is shown
    // until 1/30 s, so it covers that moment and the window moves back to it.
    EXPECT_EQ(r.requestedStart, MediaTime(12, 600));
    EXPECT_EQ(r.resolvedStartPTS, MediaTime(0, 30));
    // The request runs to 1.0 s, but the window cannot pass the end of the track at 3/30 s.
    EXPECT_EQ(r.resolvedEndExclusivePTS, MediaTime(3, 30));
    EXPECT_EQ(r.sampleCount, 3);
    // An end on a sample's time excludes that sample.
    r = 导出真实Sample范围解析器::解析(样本({0, 1, 2, 3}), MediaTime(4, 30), 0, 2.0 / 30);
    EXPECT_EQ(r.lastIncludedSamplePTS, MediaTime(1, 30));
    EXPECT_EQ(r.resolvedEndExclusivePTS, MediaTime(2, 30));
    EXPECT_EQ(r.sampleCount, 2);
    // The last sample counts only when the track ends after it.
    EXPECT_EQ(导出真实Sample范围解析器::解析(样本({0, 1, 2}), MediaTime(2, 30), 0, 1).sampleCount, 2);
    // Of equal times only the later one counts; the list is sorted first.
    r = 导出真实Sample范围解析器::解析(样本({2, 0, 1, 1}), MediaTime(3, 30), 0, 1);
    EXPECT_EQ(r.sampleCount, 3);
    EXPECT_EQ(r.firstIncludedSamplePTS, MediaTime(0, 30));

    // The first two ranges are empty and reversed; the last of the range errors, 5 to 6 s, starts
    // after the track has ended at 2/30 s.
    EXPECT_EQ(exportErrorOf([] { 导出真实Sample范围解析器::解析(样本({0, 1}), MediaTime(2, 30), 0.5, 0.5); }), 导出错误::范围无效);
    EXPECT_EQ(exportErrorOf([] { 导出真实Sample范围解析器::解析(样本({0, 1}), MediaTime(2, 30), 0.5, 0.2); }), 导出错误::范围无效);
    EXPECT_EQ(exportErrorOf([] { 导出真实Sample范围解析器::解析(样本({0, 1}), MediaTime::invalid(), 0, 1); }), 导出错误::范围无效);
    EXPECT_EQ(exportErrorOf([] { 导出真实Sample范围解析器::解析(样本({0, 1}), MediaTime(2, 30), 5, 6); }), 导出错误::范围无效);
    // An unusable sample time counts as a failure to read the source, not as a bad range, so the
    // caller gets a different error.
    EXPECT_EQ(exportErrorOf([] { 导出真实Sample范围解析器::解析({MediaTime::invalid()}, MediaTime(2, 30), 0, 1); }),
              导出错误::读取失败);
}

TEST(ExportSampleWindow, AWholeFrameSelectionMustMatchTheRealSamplesExactly) {
    const auto times = 样本({0, 1, 2, 3, 4});
    // Indexes and times are given separately so that a case can make them disagree.
    const auto sel = [](int64_t first, int64_t last, int64_t firstValue, int64_t lastValue) {
        return WholeFrameGlobalExportSampleSelection{Uuid::generate(), first, last, WholeFrameTime(MediaTime(firstValue, 30)),
                                                     WholeFrameTime(MediaTime(lastValue, 30))};
    };
    auto r = WholeFrameGlobalExportSampleRangeResolver::resolve(sel(1, 3, 1, 3), times, MediaTime(5, 30));
    EXPECT_EQ(r.sampleCount, 3);
    EXPECT_EQ(r.resolvedStartPTS, MediaTime(1, 30));
    // The exclusive end is the time of the sample after the last selected one, here sample 4.
    EXPECT_EQ(r.resolvedEndExclusivePTS, MediaTime(4, 30));
    r = WholeFrameGlobalExportSampleRangeResolver::resolve(sel(3, 4, 3, 4), times, MediaTime(5, 30));
    // Sample 4 is the last and has no successor, so the end of the track takes that place.
    EXPECT_EQ(r.resolvedEndExclusivePTS, MediaTime(5, 30));

    // In order: a negative index, an index past the last sample (4), first and last swapped, a
    // last time that is not that of sample 3, and a list out of order in which index 2 holds 1/30
    // s instead of 2/30 s.
    const struct {
        WholeFrameGlobalExportSampleSelection s;
        std::vector<MediaTime> times;
    } refused[] = {
        {sel(-1, 3, 0, 3), times}, {sel(1, 5, 1, 5), times},      {sel(3, 1, 3, 1), times},
        {sel(1, 3, 1, 4), times},  {sel(0, 2, 0, 2), 样本({0, 2, 1, 3})},
    };
    for (const auto& c : refused)
        EXPECT_EQ(exportErrorOf([&] { WholeFrameGlobalExportSampleRangeResolver::resolve(c.s, c.times, MediaTime(5, 30)); }),
                  导出错误::身份不匹配);
    auto off = sel(1, 3, 1, 3);
    // 1001/30000 s is only 1/30000 s later than the real 1/30 s and is still refused: the times
    // are compared exactly, without a tolerance.
    off.firstSourcePTS = WholeFrameTime(MediaTime(1001, 30000));
    EXPECT_EQ(exportErrorOf([&] { WholeFrameGlobalExportSampleRangeResolver::resolve(off, times, MediaTime(5, 30)); }),
              导出错误::身份不匹配);
}

TEST(ExportSampleWindow, IntervalPercentilesPickByIndex) {
    const std::vector<double> v{0.03, 0.04, 0.05, 0.10};
    EXPECT_DOUBLE_EQ(*导出百分位(v, 0.5), 0.04);
    // The results fit an index of (n - 1) * p rounded down: 3 * 0.5 = 1.5 picks index 1, and 3 *
    // 0.95 = 2.85 picks index 2. Nothing is interpolated, and rounding to the nearest would have
    // given 0.10.
    EXPECT_DOUBLE_EQ(*导出百分位(v, 0.95), 0.05);
    EXPECT_FALSE(导出百分位({}, 0.5));
}

// One clip of 30 frames is written for the whole suite. Tests put changed copies under other names
// or in their own folder, because the others rely on clip.mp4 staying as it is.
class ExportReader : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::ScratchDir();
        clip.frames = 30;
        test::writeSquareClip(*dir / "clip.mp4", clip);
    }
    static void TearDownTestSuite() { delete dir; }
    static inline test::ScratchDir* dir = nullptr;
    static inline test::SquareClip clip;
};

TEST_F(ExportReader, ReadsExactlyTheResolvedWindow) {
    导出视频帧读取器 reader(*dir / "clip.mp4", 视频时间范围(0.25, 0.5), std::nullopt);
    const auto& range = reader.已解析真实Sample范围();
    ASSERT_TRUE(range);
    // Frames at k/30 s: 7/30 is shown at 0.25; 15/30 = 0.5 is not in the window.
    EXPECT_EQ(range->resolvedStartPTS, MediaTime(7, 30));
    EXPECT_EQ(range->lastIncludedSamplePTS, MediaTime(14, 30));
    EXPECT_EQ(range->sampleCount, 8);
    EXPECT_EQ(reader.范围内SamplePTS().size(), 8u);
    // Probing comes before the pass and must not use up the frame: the pass below still starts at
    // 7/30 s.
    const auto first = reader.探测首帧();
    EXPECT_EQ(first.PTS, MediaTime(7, 30));
    EXPECT_EQ(first.尺寸, (导出像素尺寸{320, 240}));

    std::vector<MediaTime> seen;
    const auto stats = reader.逐帧读取([&](导出视频帧& f) {
        // The index counts within the window, not the track, so the frame at 7/30 s has index 0.
        // The check has to come before the push, while `seen` holds only the earlier frames.
        EXPECT_EQ(f.序号, int64_t(seen.size()));
        EXPECT_EQ(f.像素.type(), CV_8UC4);
        seen.push_back(f.PTS);
    });
    EXPECT_EQ(stats.源Sample数, 8);
    EXPECT_EQ(seen.front(), MediaTime(7, 30));
    EXPECT_EQ(seen.back(), MediaTime(14, 30));
    EXPECT_NEAR(*stats.PTS间隔中位数, 1.0 / 30, 1e-9);
    EXPECT_TRUE(reader.统计结果());
}

TEST_F(ExportReader, ReadBackCountsTheFramesOfAFile) {
    const auto back = 导出成片回读器::回读(*dir / "clip.mp4");
    EXPECT_EQ(back.帧数, 30);
    EXPECT_EQ(back.首PTS, MediaTime::zero());
    EXPECT_EQ(back.尾PTS, MediaTime(29, 30));
    EXPECT_EQ(back.尺寸, (导出像素尺寸{320, 240}));
}

// The read-back decodes every frame's pictures: a file whose slice headers
// are intact (so every frame is still listed with its time) but whose
// picture data is damaged fails it.
TEST_F(ExportReader, ReadBackFailsOnPicturesThatDoNotDecode) {
    std::string bytes = test::fileBytes(*dir / "clip.mp4");
    const size_t box = bytes.find("mdat");
    ASSERT_NE(box, std::string::npos);
    // Reads a big-endian 32-bit number. Each byte goes through uint8_t first because char may be
    // signed, and a byte of 0x80 or more would otherwise spread its sign into the higher bits.
    const auto be32 = [&](size_t at) {
        return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
               (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint32_t(uint8_t(bytes[at + 3]));
    };
    // An MP4 box starts with its 4-byte size, directly before the type found above, and the size
    // counts from that field; hence the 4 is taken off twice.
    const size_t end = box - 4 + be32(box - 4);
    int slices = 0;
    // Length-prefixed NAL units: damage each slice after its first 16 bytes.
    for (size_t at = box + 4; at + 4 < end;) {
        const size_t length = be32(at);
        // The low five bits of a NAL unit's first byte are its type in H.264; 1 and 5 are slices
        // of non-IDR and IDR pictures. Other units are left alone.
        const int type = uint8_t(bytes[at + 4]) & 0x1f;
        if (type == 1 || type == 5) {
            ++slices;
            // Changes every fifth byte in place and leaves the lengths as they were, so the file
            // keeps its size and the walk still finds the next unit. XOR with a nonzero value is
            // sure to change the byte.
            for (size_t k = at + 4 + 16; k < at + 4 + length; k += 5) bytes[k] = char(bytes[k] ^ 0x5a);
        }
        at += 4 + length;
    }
    // One slice for each frame: a different count would mean that the walk lost its place or that
    // some frame was left undamaged.
    ASSERT_EQ(slices, 30);
    std::ofstream(*dir / "damaged.mp4", std::ios::binary) << bytes;
    EXPECT_EQ(readFrameTimings(*dir / "damaged.mp4").size(), 30u) << "the headers still list every frame";
    EXPECT_EQ(exportErrorOf([&] { 导出成片回读器::回读(*dir / "damaged.mp4"); }), 导出错误::读取失败);
}

// The source replaced by a shorter, sound clip after its times were read:
// the pass ends early without any decoding error, and must say so, for the
// whole track as for a window.
TEST_F(ExportReader, APassThatEndsBeforeTheFramesItsTimesPromisedFails) {
    test::ScratchDir scratch;
    test::SquareClip shorter = clip;
    shorter.frames = 20;
    test::writeSquareClip(scratch / "shorter.mp4", shorter);
    for (const std::optional<视频时间范围>& window : {std::optional<视频时间范围>(), std::optional(视频时间范围(0, 1))}) {
        SCOPED_TRACE(window ? "a window" : "the whole track");
        const auto source = scratch / "source.mp4";
        // The round before left the shorter clip under this name, so the full one has to be put
        // back before the reader takes its times.
        std::filesystem::copy_file(*dir / "clip.mp4", source, std::filesystem::copy_options::overwrite_existing);
        导出视频帧读取器 reader(source, window, std::nullopt);
        EXPECT_EQ(reader.轨道Sample数(), 30);
        std::filesystem::copy_file(scratch / "shorter.mp4", scratch / "replacement.mp4",
                                   std::filesystem::copy_options::overwrite_existing);
        // The rename swaps the name to another file in one step and does not write into the file
        // the reader was built on. The 20 frames counted below come from the new file.
        std::filesystem::rename(scratch / "replacement.mp4", source);
        int handled = 0;
        EXPECT_EQ(exportErrorOf([&] { reader.逐帧读取([&](导出视频帧&) { ++handled; }); }), 导出错误::读取失败);
        // All 20 frames reach the handler before the error is raised, so what a handler has
        // collected is complete only once the pass has returned normally.
        EXPECT_EQ(handled, 20);
    }
}

TEST_F(ExportReader, RefusesBadInputWithReadErrors) {
    EXPECT_EQ(exportErrorOf([&] { 导出视频帧读取器(*dir / "missing.mp4", std::nullopt, std::nullopt); }), 导出错误::读取失败);
    {
        // The inner scope closes the stream, so the text is on disk before the reader opens the
        // file.
        std::ofstream(*dir / "text.mp4") << "not a movie";
    }
    EXPECT_EQ(exportErrorOf([&] { 导出视频帧读取器(*dir / "text.mp4", std::nullopt, std::nullopt); }), 导出错误::读取失败);
    // This call passes a time range and a whole-frame selection together, and the reader answers
    // with the identity error, not a read error.
    EXPECT_EQ(exportErrorOf([&] {
                  导出视频帧读取器(*dir / "clip.mp4", 视频时间范围(0, 1),
                                   WholeFrameGlobalExportSampleSelection{Uuid::generate(), 0, 0, {}, {}});
              }),
              导出错误::身份不匹配);
    // The clip lasts one second, so 5 to 6 s is a well-formed range that contains no frame. The
    // file itself reads well, which is why this is a range error.
    EXPECT_EQ(exportErrorOf([&] { 导出视频帧读取器(*dir / "clip.mp4", 视频时间范围(5, 6), std::nullopt); }), 导出错误::范围无效);
}

}  // namespace
}  // namespace velmora
