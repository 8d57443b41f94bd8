#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

extern "C" {
#include <libavutil/md5.h>
#include <libavutil/mem.h>
}

#include "media_test_support.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/media_error.h"
#include "platform/media/packet_time_index.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

using test::dataFile;

std::vector<MediaTime> readTimes(const std::filesystem::path& path, VideoReadOptions options = {}) {
    std::vector<MediaTime> times;
    VideoReader reader(path, std::move(options));
    while (auto f = reader.next()) times.push_back(f->time);
    return times;
}

// Every shared clip, read in full, gives ffprobe's frames and times.
class SharedClipRead : public ::testing::TestWithParam<std::string> {};

TEST_P(SharedClipRead, MatchesFfprobeFrameForFrame) {
    const auto path = dataFile(GetParam());
    // ffprobe lists every decoded frame; the reader delivers those with a
    // time that advances and counts the others as skipped, save the pictures
    // flushed out at the end without a time that places them (B-frames
    // stored without composition offsets): those follow the last one, a
    // frame step apart.
    const std::vector<MediaTime> all = test::ffprobeFrameTimes(path);
    ASSERT_FALSE(all.empty()) << "ffprobe gave no frames";
    std::vector<MediaTime> expected;
    int64_t expectedSkips = 0;
    size_t trailing = 0;
    for (const MediaTime& t : all) {
        if (t.isNumeric() && (expected.empty() || t > expected.back())) {
            expected.push_back(t);
            expectedSkips += int64_t(trailing);
            trailing = 0;
        } else {
            ++trailing;
        }
    }

    VideoReader reader(path);
    std::vector<MediaTime> times;
    int64_t index = 0;
    while (auto f = reader.next()) {
        ASSERT_EQ(f->index, index++);
        ASSERT_EQ(f->bgra.type(), CV_8UC4);
        ASSERT_EQ(f->bgra.cols, reader.stream().codedWidth);
        ASSERT_EQ(f->bgra.rows, reader.stream().codedHeight);
        times.push_back(f->time);
    }
    EXPECT_EQ(reader.skippedFrames(), expectedSkips);
    ASSERT_EQ(times.size(), expected.size() + trailing);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(times[i], expected[i]) << "frame " << i;
    ASSERT_TRUE(reader.stream().nominalFrameRateValue());
    const double step = 1.0 / *reader.stream().nominalFrameRateValue();
    for (size_t i = expected.size(); i < times.size(); ++i)
        EXPECT_NEAR((times[i] - times[i - 1]).seconds(), step, 0.001) << "flushed frame " << i;

    // The timing-only read lists the very same times without pixels.
    const std::vector<FrameTiming> timings = readFrameTimings(path);
    ASSERT_EQ(timings.size(), times.size());
    for (size_t i = 0; i < times.size(); ++i) {
        ASSERT_EQ(timings[i].time, times[i]);
        ASSERT_EQ(timings[i].width, reader.stream().codedWidth);
    }
}

// A ranged read seeks; the frames it delivers must carry the same times as
// the same frames in a full read, or plans looked up by time would miss.
void expectRangedReadsAgreeWithTheFullRead(const std::filesystem::path& path) {
    const std::vector<FrameTiming> full = readFrameTimings(path);
    ASSERT_GT(full.size(), 20u);
    for (size_t first : {full.size() / 3, full.size() / 2 + 1, full.size() - 8}) {
        SCOPED_TRACE(first);
        VideoReadOptions options;
        options.mode = VideoReadMode::timingOnly;
        options.rangeStart = full[first].time + MediaTime(1, 1000000);
        options.rangeEnd = full[first + 5].time;
        const std::vector<FrameTiming> part = readFrameTimings(path, options);
        ASSERT_EQ(part.size(), 6u);
        for (size_t i = 0; i < part.size(); ++i) EXPECT_EQ(part[i].time, full[first + i].time) << i;
    }
}

TEST_P(SharedClipRead, RangedReadsAgreeWithTheFullRead) { expectRangedReadsAgreeWithTheFullRead(dataFile(GetParam())); }

// Like box.mp4: B-frames in a container without composition offsets, so
// FFmpeg corrects the times from the decode timestamps. Keyframes every
// second make the ranged reads really seek.
TEST(VideoReader, RangedReadsAgreeWhereTimestampsNeedCorrection) {
    test::ScratchDir dir;
    const auto clip = test::writeClipWithoutCompositionOffsets(dir, 300, "-g 30 -bf 3");
    ASSERT_FALSE(clip.empty());
    expectRangedReadsAgreeWithTheFullRead(clip);
}

// A seek goes first to the key frame at or before the start. Where the frame
// shown at the start comes only a few pictures after that key frame, a fresh
// decoder that corrects its times from the decode timestamps has not done so
// yet; the read must time them as the full read does all the same. Starts on and just after key
// frames are the ones that tell: box.mp4 has one at frame 250, the generated
// clips every 30 frames.
TEST(VideoReader, RangedReadsAgreeOnAndJustAfterAKeyFrame) {
    test::ScratchDir dir;
    struct Case {
        std::filesystem::path clip;
        size_t firstStart, lastStart;
        VideoReadMode mode;
    };
    const auto offsetless = test::writeClipWithoutCompositionOffsets(dir, 150, "-g 30 -keyint_min 30 -bf 3");
    const auto withOffsets =
        test::encodeTestPattern(dir, "cts.mp4", "-c:v libx264 -g 30 -keyint_min 30 -bf 3 -pix_fmt yuv420p", 150, 30);
    ASSERT_FALSE(offsetless.empty());
    ASSERT_FALSE(withOffsets.empty());
    const Case cases[] = {
        {dataFile("box.mp4"), 246, 266, VideoReadMode::timingOnly},
        {dataFile("box.mp4"), 249, 253, VideoReadMode::bgra},
        {offsetless, 58, 76, VideoReadMode::timingOnly},
        {offsetless, 89, 93, VideoReadMode::bgra},
        {withOffsets, 58, 76, VideoReadMode::timingOnly},
    };
    for (const Case& c : cases) {
        const std::vector<FrameTiming> full = readFrameTimings(c.clip);
        ASSERT_GT(full.size(), c.lastStart + 3);
        for (size_t first = c.firstStart; first <= c.lastStart; ++first) {
            SCOPED_TRACE(c.clip.filename().string() + " from frame " + std::to_string(first));
            VideoReadOptions options;
            options.mode = c.mode;
            options.rangeStart = full[first].time;
            options.rangeEnd = full[first + 2].time;
            VideoReader reader(c.clip, options);
            std::vector<MediaTime> times;
            while (auto f = reader.next()) times.push_back(f->time);
            ASSERT_EQ(times.size(), 3u);
            for (size_t i = 0; i < times.size(); ++i) EXPECT_EQ(times[i], full[first + i].time) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllClips, SharedClipRead,
                         ::testing::Values("box.mp4", "cup.mp4", "Megamind.avi", "tree.avi", "box_rot90.mov",
                                           "cup_hlg_hevc10.mov", "shaky_walkway.mp4", "shaky_box.mp4"),
                         [](const auto& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

// The pictures of a read, in order, as MD5 digests of their packed 4:2:0
// planes (the layout of ffmpeg's framemd5 for yuv420p).
std::vector<std::string> pictureDigests(const std::filesystem::path& path, int64_t* skipped) {
    VideoReadOptions options;
    options.mode = VideoReadMode::yuv420;
    VideoReader reader(path, options);
    std::vector<std::string> digests;
    std::unique_ptr<AVMD5, decltype(&av_free)> md5(av_md5_alloc(), &av_free);
    while (auto f = reader.next()) {
        if (!f->yuv) {
            ADD_FAILURE() << "not a 4:2:0 picture";
            return {};
        }
        av_md5_init(md5.get());
        for (const cv::Mat* plane : {&f->yuv->y, &f->yuv->u, &f->yuv->v})
            for (int row = 0; row < plane->rows; ++row) av_md5_update(md5.get(), plane->ptr(row), size_t(plane->cols));
        uint8_t sum[16];
        av_md5_final(md5.get(), sum);
        char hex[33];
        for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", sum[i]);
        digests.emplace_back(hex, 32);
    }
    *skipped = reader.skippedFrames();
    return digests;
}

// ffmpeg's own decode of the first video stream: every picture the decoder
// makes, in its output order, whatever its time.
std::vector<std::string> ffmpegPictureDigests(const std::filesystem::path& path) {
    const std::string listing =
        test::runCommand("ffmpeg -v quiet -threads 1 -i " + test::shellQuote(path.string()) +
                         " -map 0:v:0 -fps_mode passthrough -pix_fmt yuv420p -f framemd5 -");
    std::vector<std::string> digests;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#') digests.push_back(line.substr(line.rfind(',') + 2));
    return digests;
}

// Every picture the decoder makes is delivered, in the decoder's order; no
// picture is lost or swapped where B-frames make the decoder hand pictures
// out in another order than the packets came in. box.mp4's B-frames carry no
// composition offsets: its pictures after the first are timed by the decode
// timestamps, two frames late (0, 0.101, 0.134 ...), which leaves no room at
// 0.034 and 0.067 s for a picture; its last picture, flushed out of the
// decoder with its packet's time (15.151 s, not after 15.184 s), follows the
// one before by a frame step instead of being left out.
TEST(VideoReader, DeliversEveryPictureTheDecoderMakesInItsOrder) {
    test::ScratchDir dir;
    struct Case {
        const char* name;
        std::filesystem::path path;
        int64_t flushedUntimed;   // pictures ffmpeg times with their packets' times, which do not advance
    };
    const Case cases[] = {
        {"box.mp4", dataFile("box.mp4"), 1},
        {"three B-frames",
         test::encodeTestPattern(dir, "bf3.mp4", "-c:v libx264 -bf 3 -x264-params b-pyramid=normal", 90, 30), 0},
        {"three B-frames without composition offsets", test::writeClipWithoutCompositionOffsets(dir, 90, "-bf 3"), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.path.empty()) << "ffmpeg could not make the clip";
        const std::vector<std::string> decoded = ffmpegPictureDigests(c.path);
        const std::vector<MediaTime> times = test::ffprobeFrameTimes(c.path);
        ASSERT_EQ(decoded.size(), times.size());
        // ffmpeg's own times leave the last pictures behind; they are there all the same.
        std::optional<MediaTime> last;
        size_t behind = 0;
        for (size_t i = 0; i < decoded.size(); ++i) {
            if (times[i].isNumeric() && (!last || times[i] > *last)) {
                last = times[i];
            } else {
                ++behind;
                EXPECT_GE(i + size_t(c.flushedUntimed), decoded.size()) << "picture " << i << " of " << decoded.size();
            }
        }
        EXPECT_EQ(behind, size_t(c.flushedUntimed));
        int64_t skipped = -1;
        EXPECT_EQ(pictureDigests(c.path, &skipped), decoded);
        EXPECT_EQ(skipped, 0);
    }

    // box.mp4's first pictures and their times; 448 of them lie in 0 to 15 s,
    // and the last, flushed one follows 15.184 s by a frame step.
    const std::vector<MediaTime> box = readTimes(dataFile("box.mp4"));
    ASSERT_GE(box.size(), 4u);
    const std::vector<MediaTime> head(box.begin(), box.begin() + 4);
    EXPECT_EQ(head, (std::vector<MediaTime>{MediaTime(0, 1), MediaTime(101, 1000), MediaTime(134, 1000),
                                            MediaTime(167, 1000)}));
    EXPECT_EQ(std::count_if(box.begin(), box.end(), [](const MediaTime& t) { return t <= MediaTime(15, 1); }), 448);
    ASSERT_EQ(box.size(), 455u);
    EXPECT_NEAR((box[454] - box[453]).seconds(), 1.0 / 30, 0.001);
}

// Sets the time of the last `count` blocks of a Matroska file to the start
// of their cluster: pictures whose times go back among the ones before.
bool moveLastBlocksToTheirClusterStart(const std::filesystem::path& path, int count) {
    std::vector<uint8_t> b;
    {
        std::ifstream in(path, std::ios::binary);
        b.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto vint = [&](size_t p, bool keepMarker, size_t& length) {
        uint64_t v = b[p];
        uint8_t marker = 0x80;
        length = 1;
        while (marker && !(v & marker)) {
            marker >>= 1;
            ++length;
        }
        if (!keepMarker) v &= marker - 1u;
        for (size_t i = 1; i < length; ++i) v = v << 8 | b[p + i];
        return v;
    };
    std::vector<size_t> blockTimes;   // where each SimpleBlock's 16-bit relative time lies
    std::function<void(size_t, size_t)> walk = [&](size_t p, size_t end) {
        while (p + 2 < end && p + 2 < b.size()) {
            size_t idLength = 0, sizeLength = 0;
            const uint64_t id = vint(p, true, idLength);
            const uint64_t size = vint(p + idLength, false, sizeLength);
            const size_t data = p + idLength + sizeLength;
            const size_t dataEnd = size >= (uint64_t(1) << (7 * sizeLength)) - 1 ? end : std::min<size_t>(end, data + size);
            if (id == 0x18538067 || id == 0x1F43B675) walk(data, dataEnd);
            else if (id == 0xA3) blockTimes.push_back(data + 1);   // after a one-byte track number
            p = dataEnd;
        }
    };
    walk(0, b.size());
    if (blockTimes.size() < size_t(count)) return false;
    for (size_t i = blockTimes.size() - size_t(count); i < blockTimes.size(); ++i) b[blockTimes[i]] = b[blockTimes[i] + 1] = 0;
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
    return true;
}

// A picture flushed out at the end keeps the time its packet gave it: one
// whose time does not advance is skipped, as anywhere else in the stream,
// never moved to a time of the reader's making. (Where the stream is timed by
// its decode timestamps, a flushed picture has no time of its own: box.mp4 above.)
TEST(VideoReader, FlushedPicturesKeepTheTimesTheirPacketsGive) {
    test::ScratchDir dir;
    for (const int moved : {1, 3, 5}) {
        SCOPED_TRACE(std::to_string(moved) + " pictures moved back");
        const auto clip = test::encodeTestPattern(dir, "back" + std::to_string(moved) + ".mkv",
                                                  "-c:v libx264 -bf 3 -g 30 -pix_fmt yuv420p", 80, 30);
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
        ASSERT_TRUE(moveLastBlocksToTheirClusterStart(clip, moved));
        std::vector<std::string> rising, read;
        std::optional<MediaTime> last;
        for (const MediaTime& t : test::ffprobeFrameTimes(clip))
            if (t.isNumeric() && (!last || t > *last)) {
                rising.push_back(t.debugText());
                last = t;
            }
        for (const MediaTime& t : readTimes(clip)) read.push_back(t.debugText());
        EXPECT_EQ(read, rising);
    }
}

// A source cut short while it is read (a copy still being written, a card
// pulled): the read says so with an error instead of ending as if the clip
// ended there, in every container, whether or not it keeps an index.
TEST(VideoReader, ASourceCutShortWhileItIsReadEndsWithAnError) {
    test::ScratchDir dir;
    struct Case {
        const char* name;
        const char* options;
        double keptShare;
    };
    const Case cases[] = {
        {"cut.mp4", "-c:v libx264 -g 30 -pix_fmt yuv420p", 0.4},
        {"cut.mov", "-c:v libx264 -g 30 -pix_fmt yuv420p -movflags +faststart", 0.75},
        {"cut.mkv", "-c:v libx264 -g 30 -pix_fmt yuv420p", 0.4},
        {"cut.ts", "-c:v libx264 -g 30 -pix_fmt yuv420p -f mpegts", 0.75},
        {"cut.avi", "-c:v mpeg4 -g 30 -q:v 4", 0.4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto clip = test::encodeTestPattern(dir, c.name, c.options, 150, 30);
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
        VideoReader reader(clip);
        ASSERT_TRUE(reader.next());
        std::filesystem::resize_file(clip, static_cast<uintmax_t>(double(std::filesystem::file_size(clip)) * c.keptShare));
        int64_t delivered = 1;
        try {
            while (reader.next()) ++delivered;
            ADD_FAILURE() << "the read ended quietly after " << delivered << " of 150 frames";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaErrorCode::sourceChanged) << e.what();
            EXPECT_LT(delivered, 150);
        }
    }
}

// A file cut short before it was opened whose index tells so: every picture
// that is there comes out first, as ffmpeg decodes them, and then the error.
TEST(VideoReader, ACutFileGivesEveryPictureItHoldsBeforeTheError) {
    test::ScratchDir dir;
    const char* const options[] = {"-c:v libx264 -bf 2 -g 30 -pix_fmt yuv420p -movflags +faststart",
                                   "-c:v libx265 -x265-params log-level=error:bframes=2 -movflags +faststart"};
    for (const char* o : options) {
        SCOPED_TRACE(o);
        const auto whole = test::encodeTestPattern(dir, "whole.mp4", o, 90, 30);
        ASSERT_FALSE(whole.empty()) << "ffmpeg could not make the clip";
        const auto clip = dir / "cut.mp4";
        std::filesystem::copy_file(whole, clip, std::filesystem::copy_options::overwrite_existing);
        std::filesystem::resize_file(clip, std::filesystem::file_size(clip) * 7 / 10);
        const size_t pictures = test::ffprobeFrameTimes(clip).size();
        ASSERT_GT(pictures, 30u);
        size_t delivered = 0;
        try {
            VideoReader reader(clip);
            while (reader.next()) ++delivered;
            ADD_FAILURE() << "no error";
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaErrorCode::invalidMedia) << e.what();
        }
        EXPECT_EQ(delivered, pictures);
    }
}

TEST(VideoReader, TreeAviDeliversItsSixtyEightIrregularFrames) {
    const std::vector<MediaTime> times = readTimes(dataFile("tree.avi"));
    ASSERT_EQ(times.size(), 68u);
    EXPECT_EQ(times[0], MediaTime::zero());
    EXPECT_NEAR(times[1].seconds(), 0.73, 0.01);
    EXPECT_NEAR(times[2].seconds(), 1.13, 0.01);
}

// ffmpeg muxes a cover picture into Matroska as a one-picture MJPEG track
// placed first (the attached-picture mark is not kept there, and its
// documented way of adding one leaves the video's track marked default only
// when its source marked it so; written as a stream, the file states no
// track's length or frame count); the clip's video is the other track, for
// the description and every read.
TEST(VideoReader, ACoverPictureTrackPlacedFirstIsNeverTheClipsVideo) {
    test::ScratchDir dir;
    const auto cover = dir / "cover.jpg", body = dir / "body.mp4";
    ASSERT_TRUE(test::runFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=30 -frames:v 1 " + test::shellQuote(cover.string())));
    ASSERT_TRUE(test::runFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=30 -f lavfi -i sine -t 2 -c:v libx264 "
                                "-pix_fmt yuv420p -c:a aac " + test::shellQuote(body.string())));
    const struct {
        const char* name;
        bool videoDefault;
        bool streamed;
    } kClips[] = {{"default", true, false}, {"neither", false, false}, {"streamed", false, true}};
    for (const auto& c : kClips) {
        SCOPED_TRACE(c.name);
        const auto clip = dir / (std::string(c.name) + ".mkv");
        ASSERT_TRUE(test::runFfmpeg("-i " + test::shellQuote(cover.string()) + " -i " + test::shellQuote(body.string()) +
                                    " -map 0 -map 1 -c:v:0 mjpeg -c:v:1 copy -c:a copy -disposition:v:0 attached_pic" +
                                    (c.videoDefault ? "" : " -disposition:v:1 0") +
                                    (c.streamed ? " -f matroska - > " : " ") + test::shellQuote(clip.string())));
        const MediaProbe probe = probeMedia(clip);
        ASSERT_TRUE(probe.video);
        EXPECT_EQ(probe.video->codecName, "h264");
        EXPECT_EQ(probe.videoStreamCount, 1);
        VideoReader reader(clip);
        EXPECT_EQ(reader.stream().codecName, "h264");
        EXPECT_EQ(readTimes(clip).size(), 60u);
        VideoReadOptions ranged;
        ranged.rangeStart = MediaTime(1, 1);
        EXPECT_EQ(readTimes(clip, ranged).size(), 31u);
    }
}

TEST(VideoReader, DecodesTenBitHevcToBgra) {
    VideoReader reader(dataFile("cup_hlg_hevc10.mov"));
    auto f = reader.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(reader.stream().bitDepth, 10);
    const cv::Scalar mean = cv::mean(f->bgra);
    // A real picture: neither black nor a flat fill; alpha opaque.
    EXPECT_GT(mean[0] + mean[1] + mean[2], 60.0);
    double minAlpha = 0;
    cv::Mat alpha;
    cv::extractChannel(f->bgra, alpha, 3);
    cv::minMaxLoc(alpha, &minAlpha);
    EXPECT_EQ(minAlpha, 255.0);
}

// Ranged reads on a clip with B-frames at 29.97 fps.
class RangedRead : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new test::ScratchDir();
        clip_ = *dir_ / "ranged.mp4";
        test::ClipSpec spec;
        spec.frames = 60;
        times_ = test::writeIndexClip(clip_, spec);
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    static test::ScratchDir* dir_;
    static std::filesystem::path clip_;
    static std::vector<MediaTime> times_;
};
test::ScratchDir* RangedRead::dir_ = nullptr;
std::filesystem::path RangedRead::clip_;
std::vector<MediaTime> RangedRead::times_;

TEST_F(RangedRead, DeliversTheFrameShownAtTheStartThroughTheEnd) {
    const MediaTime tiny(1, 10000000);   // 1e-7 s
    struct Case {
        const char* name;
        std::optional<MediaTime> start, end;
        int first, last;   // expected frame indices, inclusive
    };
    const Case cases[] = {
        {"start on a frame time", times_[20], std::nullopt, 20, 59},
        {"start between two frames", times_[20] + MediaTime(1, 1000), std::nullopt, 20, 59},
        {"start just before a frame", times_[21] - tiny, std::nullopt, 20, 59},
        {"start before the first frame", MediaTime(-5, 1), std::nullopt, 0, 59},
        {"start and end before the first frame", MediaTime(-5, 1), MediaTime(-4, 1), 0, 0},
        {"start after the last frame", MediaTime(100, 1), std::nullopt, 59, 59},
        {"end on a frame time is included", times_[10], times_[30], 10, 30},
        {"end 1e-7 s before a frame still includes it", times_[10], times_[30] - tiny, 10, 30},
        {"end 1e-5 s before a frame excludes it", times_[10], times_[30] - MediaTime(1, 100000), 10, 29},
        {"end past the end", times_[50], MediaTime(1000, 1), 50, 59},
        {"start equals end", times_[5], times_[5], 5, 5},
        {"only an end", std::nullopt, times_[3], 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoReadOptions options;
        options.rangeStart = c.start;
        options.rangeEnd = c.end;
        VideoReader reader(clip_, options);
        std::vector<int> indices;
        std::vector<MediaTime> times;
        while (auto f = reader.next()) {
            indices.push_back(test::readIndexFrame(f->bgra));
            times.push_back(f->time);
        }
        ASSERT_EQ(indices.size(), size_t(c.last - c.first + 1));
        for (size_t i = 0; i < indices.size(); ++i) {
            EXPECT_EQ(indices[i], c.first + int(i));
            EXPECT_EQ(times[i], times_[size_t(c.first) + i]);
        }
    }
}

TEST_F(RangedRead, RejectsARangeThatEndsBeforeItStarts) {
    VideoReadOptions options;
    options.rangeStart = times_[10];
    options.rangeEnd = times_[5];
    try {
        VideoReader reader(clip_, options);
        FAIL();
    } catch (const MediaError& e) {
        EXPECT_EQ(e.code(), MediaErrorCode::invalidArgument);
    }
}

// A cancel raised while a file is open never cuts a packet short: the
// demuxer's parser would take the part read so far for a damaged picture and
// say so in the log ("Invalid NAL unit size", as superseded player seeks
// did). Readers check their flag between packets instead.
TEST(InputFile, ARaisedFlagNeverCutsAPacketOnceOpen) {
    const auto clip = dataFile("box.mp4");
    auto packets = [&](const std::atomic<bool>* flag, bool raiseAfterOpen) {
        std::atomic<bool> own{false};
        if (!flag) flag = &own;
        media_detail::InputFile input(clip, flag);
        if (raiseAfterOpen) const_cast<std::atomic<bool>*>(flag)->store(true);
        std::vector<std::pair<int, int>> sizes;   // size and corrupt flag of every packet
        media_detail::PacketPtr packet = media_detail::makePacket();
        int r = 0;
        while ((r = av_read_frame(input.ctx(), packet.get())) >= 0) {
            sizes.emplace_back(packet->size, packet->flags & AV_PKT_FLAG_CORRUPT);
            av_packet_unref(packet.get());
        }
        EXPECT_EQ(r, AVERROR_EOF);
        return sizes;
    };
    std::atomic<bool> flag{false};
    const auto whole = packets(nullptr, false);
    ASSERT_GT(whole.size(), 400u);
    EXPECT_EQ(packets(&flag, true), whole);
}

TEST(VideoReader, VariableFrameRateTimesComeBackExactly) {
    test::ScratchDir dir;
    test::ClipSpec spec;
    spec.timeScale = 90000;
    // Irregular steps, including one very long and several short ones.
    int64_t t = 0;
    const int64_t steps[] = {3003, 1500, 9000, 3003, 45000, 1, 3003, 2, 6006, 3000};
    for (int i = 0; i < 40; ++i) {
        spec.times.push_back(MediaTime(t, 90000));
        t += steps[i % 10];
    }
    const auto clip = dir / "vfr.mov";
    spec.container = VideoContainer::mov;
    test::writeIndexClip(clip, spec);

    VideoReader reader(clip);
    size_t i = 0;
    while (auto f = reader.next()) {
        ASSERT_LT(i, spec.times.size());
        EXPECT_EQ(f->time, spec.times[i]) << "frame " << i;
        EXPECT_EQ(test::readIndexFrame(f->bgra), int(i));
        ++i;
    }
    EXPECT_EQ(i, spec.times.size());

    // A ranged read in the middle of the long step lands on the frame shown then.
    VideoReadOptions options;
    options.rangeStart = spec.times[4] + MediaTime(20000, 90000);
    options.rangeEnd = spec.times[6];
    EXPECT_EQ(readTimes(clip, options), (std::vector<MediaTime>{spec.times[4], spec.times[5], spec.times[6]}));
}

TEST(VideoReader, CancelFromAnotherThreadEndsTheReadWithoutError) {
    test::ScratchDir dir;
    test::ClipSpec spec;
    spec.width = 1920;
    spec.height = 1080;
    spec.frames = 40;
    const auto clip = dir / "hd.mp4";
    test::writeIndexClip(clip, spec);

    CancelToken token = CancelToken::create();
    VideoReadOptions options;
    options.cancel = token;
    VideoReader reader(clip, options);
    ASSERT_TRUE(reader.next());
    std::thread canceller([&] { token.cancel(); });
    canceller.join();
    EXPECT_FALSE(reader.next());
    EXPECT_TRUE(reader.isCancelled());
    EXPECT_FALSE(reader.next());

    // A handler-driven read stops when the handler says so.
    VideoReader again(clip);
    int seen = 0;
    EXPECT_EQ(again.forEach([&](VideoFrame&) { return ++seen < 5; }), 5);
}

TEST(PacketTimeIndex, ListsPacketTimesWithoutDecoding) {
    // box.mp4 stores 456 packets, the last marked discarded by the edit list.
    // Its first packet is damaged: the decoder drops it, the index keeps it.
    const PacketTimeIndex index = readPacketTimeIndex(dataFile("box.mp4"));
    EXPECT_EQ(index.times.size(), 455u);
    EXPECT_EQ(index.packetsWithoutTime, 1);
    EXPECT_EQ(index.trackId, 2);

    // For a clean clip with B-frames the sorted packet times are the frame times.
    test::ScratchDir dir;
    test::ClipSpec spec;
    spec.frames = 30;
    const auto clip = dir / "b.mp4";
    const auto times = test::writeIndexClip(clip, spec);
    const PacketTimeIndex clean = readPacketTimeIndex(clip);
    EXPECT_NE(clean.times, times) << "decode order should differ from presentation order with B-frames";
    EXPECT_EQ(clean.presentationOrder(), times);
}

}  // namespace
}  // namespace velmora
