#include <gtest/gtest.h>


#include "media_test_support.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/media_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::dataFile;

constexpr uint32_t fourCC(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// A copy cut off mid-way keeps its header's length; the clip lasts as long
// as the pictures it holds. Every place that asks for a clip's length goes
// through clipDurationSeconds, so it must be the one that knows this.
TEST(MediaProbe, ATruncatedCopyLastsAsLongAsItsStoredPictures) {
    test::ScratchDir dir;
    const auto cut = test::writeTruncatedCopy(dataFile("box.mp4"), dir / "box_truncated.mp4", 300000);

    const MediaProbe whole = probeMedia(dataFile("box.mp4"));
    ASSERT_TRUE(whole.video && whole.duration);
    EXPECT_FALSE(whole.video->storedEnd);
    EXPECT_EQ(clipDurationSeconds(whole), whole.duration->seconds());

    const MediaProbe p = probeMedia(cut);
    ASSERT_TRUE(p.video && p.duration && p.video->storedEnd);
    EXPECT_GT(p.duration->seconds(), 15.0) << "the header still promises the whole clip";
    const auto length = clipDurationSeconds(p);
    ASSERT_TRUE(length);
    EXPECT_NEAR(*length, p.video->storedEnd->seconds() - p.video->startTime.value_or(MediaTime::zero()).seconds(), 1e-9);
    EXPECT_GT(*length, 1.0);
    EXPECT_LT(*length, 4.0);
}

TEST(MediaProbe, ClipTimeLineRule) {
    const auto s = [](double seconds) { return MediaTime(int64_t(seconds * 1000), 1000); };
    struct Case {
        const char* name;
        std::optional<MediaTime> file, start, stream, packetEnd, storedEnd;
        std::optional<ClipTimeLine> expected;
        bool transport = false;
    };
    const auto none = std::nullopt;
    const Case cases[] = {
        {"the file's length when it ends later", s(10), none, s(9), none, none, ClipTimeLine{0, 10}},
        {"the stream's when it ends later", s(9), none, s(10), none, none, ClipTimeLine{0, 10}},
        {"an MP4 whose track falls short of its movie, after an empty edit", s(2.581), s(1.4), s(1.114), none, none,
         ClipTimeLine{1.4, 1.181}},
        {"the file's when the stream states none", s(10), none, none, none, none, ClipTimeLine{0, 10}},
        {"the file's when the stream's is zero", s(10), none, s(0), none, none, ClipTimeLine{0, 10}},
        {"the last packet's end when the stream states no length", none, s(1.4), none, s(3.4), none,
         ClipTimeLine{1.4, 2}},
        {"Matroska's segment counts from 0", s(3.4), s(1.4), none, s(3.4), none, ClipTimeLine{1.4, 2}},
        {"a stream that starts late keeps its own length", s(3.4), s(1.4), s(2), none, none, ClipTimeLine{1.4, 2}},
        {"a transport stream 100 s in counts its file's length from its start", s(15), s(101.4), none, none, none,
         ClipTimeLine{101.4, 15}, true},
        {"cut where the stored pictures end", s(10), none, s(10), none, s(2.5), ClipTimeLine{0, 2.5}},
        {"a stored end is a time, not a length", s(10), s(1.5), s(10), none, s(4), ClipTimeLine{1.5, 2.5}},
        {"a stored end past the end changes nothing", s(10), none, s(10), none, s(12), ClipTimeLine{0, 10}},
        {"nothing stored is no time line", s(10), none, s(10), none, s(0), none},
        {"no length at all", none, none, none, none, s(2), none},
        {"a time that is no number", MediaTime::invalid(), none, none, none, none, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MediaProbe p;
        p.duration = c.file;
        p.containerName = c.transport ? "mpegts" : "mov,mp4,m4a,3gp,3g2,mj2";
        p.video.emplace();
        p.video->startTime = c.start;
        p.video->duration = c.stream;
        p.video->packetEnd = c.packetEnd;
        p.video->storedEnd = c.storedEnd;
        const auto line = clipTimeLine(p);
        ASSERT_EQ(line.has_value(), c.expected.has_value());
        if (!line) continue;
        EXPECT_NEAR(line->startSeconds, c.expected->startSeconds, 1e-9);
        EXPECT_NEAR(line->lengthSeconds, c.expected->lengthSeconds, 1e-9);
        EXPECT_EQ(clipDurationSeconds(p), line->lengthSeconds);
    }
}

// What a read of every packet finds of a stream: where its last packet ends,
// and its bytes over the span of its packets.
struct EveryPacket {
    std::optional<MediaTime> end;
    double bitsPerSecond = 0;
};
EveryPacket readEveryPacket(const fs::path& clip, int streamIndex) {
    using namespace media_detail;
    InputFile input(clip, nullptr);
    PacketPtr packet = makePacket();
    int64_t bytes = 0, first = INT64_MAX, last = INT64_MIN;
    while (av_read_frame(input.ctx(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && packet->pts != AV_NOPTS_VALUE) {
            bytes += packet->size;
            first = std::min(first, packet->pts);
            last = std::max(last, packet->pts + std::max<int64_t>(packet->duration, 0));
        }
        av_packet_unref(packet.get());
    }
    const AVRational base = input.ctx()->streams[streamIndex]->time_base;
    EveryPacket out;
    if (last > first) {
        out.end = media_detail::timeFromTimestamp(last, base);
        out.bitsPerSecond = double(bytes) * 8.0 / (double(last - first) * av_q2d(base));
    }
    return out;
}

// Made by ffmpeg with `args` into `dir / name`; empty when that fails.
fs::path madeByFfmpeg(const test::ScratchDir& dir, const std::string& name, const std::string& args) {
    const fs::path out = dir / name;
    return test::runFfmpeg(args + " " + test::shellQuote(out.string())) ? out : fs::path();
}

// Probes `clip` (over 4 MB), reading less than `mostRead` bytes where set:
// its video's end is the one a read of every packet gives, its rate within
// 10 % of that read's, and with `sound` so is each sound track's rate.
void expectEndAndRateOfEveryPacket(const fs::path& clip, std::optional<int64_t> mostRead, bool sound = false) {
    SCOPED_TRACE(clip.filename().string());
    ASSERT_GT(int64_t(fs::file_size(clip)), 4 << 20);
    const int64_t before = test::bytesReadByProcess();
    const MediaProbe p = probeMedia(clip);
    const int64_t read = test::bytesReadByProcess() - before;
    if (mostRead) {
        EXPECT_LT(read, *mostRead);
    }
    ASSERT_TRUE(p.video && p.video->packetEnd && p.video->bitRate);
    const EveryPacket every = readEveryPacket(clip, p.video->streamIndex);
    ASSERT_TRUE(every.end);
    EXPECT_EQ(*p.video->packetEnd, *every.end);
    EXPECT_NEAR(double(*p.video->bitRate), every.bitsPerSecond, 0.1 * every.bitsPerSecond);
    if (!sound) return;
    ASSERT_FALSE(p.audio.empty());
    for (const AudioStreamInfo& a : p.audio) {
        ASSERT_TRUE(a.bitRate);
        const EveryPacket everySound = readEveryPacket(clip, a.streamIndex);
        EXPECT_NEAR(double(*a.bitRate), everySound.bitsPerSecond, 0.1 * everySound.bitsPerSecond) << "sound " << a.streamIndex;
    }
}

// A transport stream states no stream rates and has no index, so its end and
// rates come from its packets; a long one is not demuxed whole for them. Its
// last picture's end is the one a read of every packet gives, its rates come
// close, and a probe reads the file about once (the check for joined
// recordings), not twice. Among the cases a clip whose sound goes on for
// longer than the last stretch read holds video.
TEST(MediaProbe, ATransportStreamsEndAndRatesComeFromItsLastPackets) {
    test::ScratchDir dir;
    const fs::path ts = madeByFfmpeg(dir, "long.ts",
                                     "-f lavfi -i testsrc2=size=640x360:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                                     "-t 12 -c:v libx264 -preset ultrafast -bf 2 -b:v 6M -pix_fmt yuv420p -c:a aac -f mpegts");
    ASSERT_FALSE(ts.empty());
    const fs::path m2ts =
        madeByFfmpeg(dir, "long.m2ts", "-i " + test::shellQuote(ts.string()) + " -c copy -f mpegts -mpegts_m2ts_mode 1");
    const fs::path soundLonger = madeByFfmpeg(
        dir, "sound_longer.ts",
        "-f lavfi -i testsrc2=size=320x240:rate=30:duration=3 -f lavfi -i sine=frequency=440:sample_rate=48000:duration=100 "
        "-c:v libx264 -bf 2 -pix_fmt yuv420p -c:a mp2 -b:a 384k -f mpegts");
    ASSERT_FALSE(m2ts.empty() || soundLonger.empty());
    const struct {
        fs::path clip;
        bool readOnce;   // the sound outlasts the video by more than the last stretch read
    } kClips[] = {{ts, true}, {m2ts, true}, {soundLonger, false}};
    for (const auto& [clip, readOnce] : kClips)
        expectEndAndRateOfEveryPacket(clip, readOnce ? std::optional<int64_t>(int64_t(fs::file_size(clip)) + (6 << 20))
                                                     : std::nullopt);
}

// A Matroska file states no stream rates either. Its end and rates come
// from the blocks of its last clusters: the same end as a read of every
// packet, rates of picture and sound close to it, and well under half the
// file read, with cues or without (written to a pipe, where the muxer cannot
// go back to add them), also where the sound runs on alone after the
// picture. Sound that runs on for most of the file still gets right figures.
TEST(MediaProbe, AMatroskaFileGetsItsEndAndRatesFromItsLastClusters) {
    test::ScratchDir dir;
    const fs::path mkv =
        madeByFfmpeg(dir, "long.mkv",
                     "-f lavfi -i testsrc2=size=640x360:rate=30 -f lavfi -i sine=frequency=440:sample_rate=48000 "
                     "-t 40 -c:v libx264 -preset ultrafast -bf 2 -b:v 6M -pix_fmt yuv420p -c:a aac");
    ASSERT_FALSE(mkv.empty());
    const fs::path soundLonger =
        madeByFfmpeg(dir, "sound_longer.mkv",
                     "-f lavfi -i testsrc2=size=640x360:rate=30:duration=20 -f lavfi -i "
                     "sine=frequency=440:sample_rate=48000:duration=100 -c:v libx264 -preset ultrafast -b:v 6M -bf 2 "
                     "-pix_fmt yuv420p -c:a mp2 -b:a 384k");
    const fs::path soundRunsOn =
        madeByFfmpeg(dir, "sound_runs_on.mkv",
                     "-f lavfi -i testsrc2=size=640x360:rate=30:duration=30 -f lavfi -i "
                     "sine=frequency=440:sample_rate=48000:duration=40 -c:v libx264 -preset ultrafast -b:v 6M -bf 2 "
                     "-pix_fmt yuv420p -c:a mp2 -b:a 384k");
    ASSERT_FALSE(soundLonger.empty() || soundRunsOn.empty());
    const auto withoutCues = [&](const fs::path& source, const std::string& name) {
        const fs::path out = dir / name;
        return test::runCommand("ffmpeg -v error -y -i " + test::shellQuote(source.string()) + " -c copy -f matroska - > " +
                                test::shellQuote(out.string()) + " && echo ok")
                       .empty()
                   ? fs::path()
                   : out;
    };
    const fs::path noCues = withoutCues(mkv, "no_cues.mkv"), runsOnNoCues = withoutCues(soundRunsOn, "runs_on_no_cues.mkv");
    ASSERT_FALSE(noCues.empty() || runsOnNoCues.empty());
    for (const fs::path& clip : {mkv, noCues, soundRunsOn, runsOnNoCues})
        expectEndAndRateOfEveryPacket(clip, int64_t(fs::file_size(clip)) / 2, true);
    expectEndAndRateOfEveryPacket(soundLonger, std::nullopt, true);
}

TEST(MediaProbe, DescribesTheStreamsOfBoxMp4) {
    const MediaProbe p = probeMedia(dataFile("box.mp4"));
    EXPECT_EQ(p.containerName, "mov,mp4,m4a,3gp,3g2,mj2");
    ASSERT_TRUE(p.video);
    const VideoStreamInfo& v = *p.video;
    EXPECT_EQ(v.codecName, "h264");
    EXPECT_EQ(v.fourCC, fourCC("avc1"));
    EXPECT_TRUE(v.fourCCFromFile);
    EXPECT_EQ(v.codedWidth, 640);
    EXPECT_EQ(v.codedHeight, 480);
    EXPECT_TRUE(v.transform.isIdentity());
    EXPECT_EQ(v.displayWidth(), 640);
    ASSERT_TRUE(v.nominalFrameRate);
    EXPECT_NEAR(v.nominalFrameRate->value(), 29.97, 0.01);
    EXPECT_EQ(v.bitDepth, 8);
    EXPECT_EQ(v.chromaSubsampling, "4:2:0");
    EXPECT_EQ(v.trackId, 2);
    EXPECT_EQ(p.videoStreamCount, 1);
    ASSERT_EQ(p.audio.size(), 1u);
    EXPECT_EQ(p.audio[0].codecName, "mp3");
    EXPECT_EQ(p.audio[0].trackId, 1);
    EXPECT_EQ(p.audio[0].sampleRate, 44100);
    EXPECT_EQ(p.audio[0].channels, 1);
    EXPECT_EQ(p.audio[0].channelLayout, "mono");
    ASSERT_TRUE(p.duration);
    EXPECT_NEAR(p.duration->seconds(), 15.2, 0.1);
    EXPECT_GT(p.fileSize, 0);
}

TEST(MediaProbe, ReportsTheDisplayMatrixOfARotatedClipAsAPreferredTransform) {
    const MediaProbe p = probeMedia(dataFile("box_rot90.mov"));
    const VideoStreamInfo& v = p.requireVideo();
    EXPECT_TRUE(v.hasDisplayMatrix);
    // ffprobe calls this "rotation=90": a quarter turn counter-clockwise,
    // which is 270 degrees clockwise in the preferred-transform sense.
    EXPECT_EQ(v.transform, (PreferredTransform{0, -1, 1, 0, 0, 0}));
    EXPECT_EQ(v.transform.clockwiseDegrees(), 270);
    EXPECT_EQ(v.codedWidth, 640);
    EXPECT_EQ(v.codedHeight, 480);
    EXPECT_EQ(v.displayWidth(), 480);
    EXPECT_EQ(v.displayHeight(), 640);
}

TEST(MediaProbe, DescribesTenBitHlgHevc) {
    const MediaProbe p = probeMedia(dataFile("cup_hlg_hevc10.mov"));
    const VideoStreamInfo& v = p.requireVideo();
    EXPECT_EQ(v.codecName, "hevc");
    EXPECT_EQ(v.fourCC, fourCC("hvc1"));
    EXPECT_EQ(v.bitDepth, 10);
    EXPECT_EQ(v.chromaSubsampling, "4:2:0");
    EXPECT_EQ(v.colorPrimaries, "bt2020");
    EXPECT_EQ(v.colorTransfer, "arib-std-b67");
    EXPECT_EQ(v.colorMatrix, "bt2020nc");
    EXPECT_EQ(v.profile, "Main 10");
    ASSERT_EQ(p.audio.size(), 1u);
    EXPECT_EQ(p.audio[0].codecName, "aac");
    EXPECT_EQ(p.audio[0].fourCC, fourCC("mp4a"));
}

TEST(MediaProbe, DescribesAviClipsWithTheirOwnCodes) {
    const MediaProbe tree = probeMedia(dataFile("tree.avi"));
    EXPECT_EQ(tree.containerName, "avi");
    EXPECT_EQ(tree.requireVideo().codecName, "cinepak");
    EXPECT_EQ(tree.requireVideo().fourCC, fourCC("cvid"));
    ASSERT_TRUE(tree.video->nominalFrameRate);
    EXPECT_NEAR(tree.video->nominalFrameRate->value(), 15.0, 0.001);
    EXPECT_TRUE(tree.audio.empty());

    const MediaProbe mega = probeMedia(dataFile("Megamind.avi"));
    EXPECT_EQ(mega.requireVideo().codecName, "mpeg4");
    ASSERT_EQ(mega.audio.size(), 1u);
    EXPECT_EQ(mega.audio[0].codecName, "ac3");
    EXPECT_EQ(mega.audio[0].channels, 2);
}

TEST(MediaProbe, ReportsMissingVideoAsAbsentAndRequireVideoThrows) {
    test::ScratchDir dir;
    const auto audioOnly = dir / "tone.m4a";
    ASSERT_FALSE(test::runCommand("ffmpeg -v error -y -f lavfi -i sine=frequency=440:duration=1 -c:a aac " +
                                  test::shellQuote(audioOnly.string()) + " && echo ok")
                     .empty());
    const MediaProbe p = probeMedia(audioOnly);
    EXPECT_FALSE(p.video);
    EXPECT_EQ(p.audio.size(), 1u);
    try {
        (void)p.requireVideo();
        FAIL() << "expected noVideoStream";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.code(), MediaErrorCode::noVideoStream);
    }
    try {
        VideoReader reader(audioOnly);
        FAIL() << "expected noVideoStream";
    } catch (const MediaError& e) {
        EXPECT_EQ(e.code(), MediaErrorCode::noVideoStream);
    }
}

TEST(PreferredTransform, ClassifiesQuarterTurns) {
    struct Case {
        PreferredTransform t;
        int degrees;
        bool swaps;
    };
    const Case cases[] = {
        {{1, 0, 0, 1, 0, 0}, 0, false},
        {{0, 1, -1, 0, 1080, 0}, 90, true},
        {{-1, 0, 0, -1, 1920, 1080}, 180, false},
        {{0, -1, 1, 0, 0, 1920}, 270, true},
        {{-1, 0, 0, 1, 1920, 0}, 180, false},   // mirror: atan2(0, -1)
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.t.clockwiseDegrees(), c.degrees);
        EXPECT_EQ(c.t.swapsWidthAndHeight(), c.swaps);
    }
}

}  // namespace
}  // namespace velmora
