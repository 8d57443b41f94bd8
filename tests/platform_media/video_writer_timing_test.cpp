// Frame times and durations of written files: every appended frame comes
// back, at exactly its time, through the layer's own reader and through
// ffprobe, and the last frame keeps a real duration in the container.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "media_test_support.h"
#include "platform/core/json.h"
#include "platform/media/media_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "platform/media/video_writer.h"

namespace velmora {

namespace {

namespace fs = std::filesystem;

// Times as text for failure messages.
std::string describe(const std::vector<MediaTime>& times) {
    std::string text;
    for (const MediaTime& t : times) text += (text.empty() ? "" : " ") + t.debugText();
    return "[" + text + "]";
}

struct ProbedStream {
    std::vector<MediaTime> frameTimes;    // decoded frames' best-effort timestamps
    std::vector<MediaTime> packetTimes;   // packets' presentation times, in decode order
    MediaTime duration;                   // the stream's own duration
    std::string averageFrameRate;
};

MediaTime parseTimestamp(const Json& j, const char* key, int num, int den) {
    if (!j.contains(key)) return MediaTime::invalid();
    return MediaTime::fromTimestamp(j.at(key).get<int64_t>(), num, den);
}

// ffprobe's view of the first video stream, in one run: its decoded frames,
// its packets and its duration. (Packet durations are left out: FFmpeg's
// MP4 demuxer does not report the stored sample durations when an edit list
// is present.)
ProbedStream ffprobeStream(const fs::path& path) {
    const std::string text = test::runCommand(
        "ffprobe -v quiet -print_format json -select_streams v:0 -show_entries "
        "packet=pts:frame=best_effort_timestamp:stream=time_base,duration_ts,avg_frame_rate " +
        test::shellQuote(path.string()));
    ProbedStream out;
    if (text.empty()) return out;
    const Json j = Json::parse(text);
    const Json& stream = j.at("streams").at(0);
    const std::string tb = stream.at("time_base").get<std::string>();
    const auto slash = tb.find('/');
    const int num = std::stoi(tb.substr(0, slash)), den = std::stoi(tb.substr(slash + 1));
    out.duration = parseTimestamp(stream, "duration_ts", num, den);
    out.averageFrameRate = stream.value("avg_frame_rate", "");
    // Packets and frames come in one list, in the order ffprobe met them.
    for (const Json& e : j.value("packets_and_frames", Json::array())) {
        const std::string type = e.value("type", "");
        if (type == "packet") out.packetTimes.push_back(parseTimestamp(e, "pts", num, den));
        if (type == "frame") out.frameTimes.push_back(parseTimestamp(e, "best_effort_timestamp", num, den));
    }
    return out;
}

enum class Pacing { constant, variable };

struct TimingCase {
    VideoCodec codec;
    VideoContainer container;
    Pacing pacing;
    int frames;
    std::optional<MediaTime> nominal;   // the writer's nominal frame duration
};

std::string caseName(const TimingCase& c) {
    std::string name = c.codec == VideoCodec::h264 ? "h264" : "hevc";
    name += c.container == VideoContainer::mp4 ? "_mp4" : "_mov";
    name += c.pacing == Pacing::constant ? "_constant_" : "_variable_";
    name += std::to_string(c.frames);
    if (c.nominal) name += "_nominal";
    return name;
}

// Times at a 1/600 s time scale: 30 fps, or irregular steps with a jump.
std::vector<MediaTime> timesFor(Pacing pacing, int frames) {
    static const int steps[] = {20, 40, 10, 30, 20, 90, 20, 15, 25};
    std::vector<MediaTime> times;
    int64_t units = pacing == Pacing::constant ? 0 : 7;   // a first frame after zero
    for (int i = 0; i < frames; ++i) {
        times.push_back(MediaTime(units, 600));
        units += pacing == Pacing::constant ? 20 : steps[i % std::size(steps)];
    }
    return times;
}

// How long each frame lasts: to the next frame's time; the last frame gets
// the nominal duration when there is one, else the interval before it, and
// a lone frame without a nominal duration 1/30 s.
std::vector<MediaTime> expectedDurations(const std::vector<MediaTime>& times, const std::optional<MediaTime>& nominal) {
    std::vector<MediaTime> d;
    for (size_t i = 0; i + 1 < times.size(); ++i) d.push_back(times[i + 1] - times[i]);
    if (nominal) d.push_back(*nominal);
    else if (times.size() >= 2) d.push_back(d.back());
    else d.push_back(MediaTime(1, 30));
    return d;
}

class WriterFrameTiming : public ::testing::TestWithParam<TimingCase> {};

TEST_P(WriterFrameTiming, EveryFrameComesBackAtItsTimeAndTheLastOneKeepsItsDuration) {
    const TimingCase& c = GetParam();
    test::ScratchDir dir;
    const fs::path out = dir / (caseName(c) + (c.container == VideoContainer::mp4 ? ".mp4" : ".mov"));
    const std::vector<MediaTime> times = timesFor(c.pacing, c.frames);
    const std::vector<MediaTime> durations = expectedDurations(times, c.nominal);

    VideoWriterSettings settings;
    settings.codec = c.codec;
    settings.container = c.container;
    settings.width = 320;
    settings.height = 240;
    settings.timeScale = 600;
    settings.frameDuration = c.nominal;
    VideoWriter writer(out, settings);
    for (size_t i = 0; i < times.size(); ++i) writer.append(test::makeIndexFrame(320, 240, int(i)), times[i]);
    writer.finish();

    // The layer's own reader: every frame, its time, its picture.
    std::vector<MediaTime> read;
    VideoReader reader(out);
    while (auto f = reader.next()) {
        EXPECT_EQ(test::readIndexFrame(f->bgra), int(read.size())) << "frame " << read.size();
        read.push_back(f->time);
    }
    EXPECT_EQ(read, times) << describe(read) << " read, written " << describe(times);

    // ffprobe decodes the same frames at the same times; the container holds
    // one sample per frame, and the track ends where the last frame does (its
    // duration counted), not where it starts.
    ProbedStream probed = ffprobeStream(out);
    EXPECT_EQ(probed.frameTimes, times) << describe(probed.frameTimes) << " decoded, written " << describe(times);
    std::vector<MediaTime>& packetTimes = probed.packetTimes;
    if (c.codec == VideoCodec::h264 && c.frames >= 10) {
        EXPECT_FALSE(std::is_sorted(packetTimes.begin(), packetTimes.end())) << "the encoder was expected to reorder";
    }
    std::sort(packetTimes.begin(), packetTimes.end());
    EXPECT_EQ(packetTimes, times) << describe(packetTimes) << " stored, written " << describe(times);
    EXPECT_EQ(probed.duration, times.back() + durations.back() - times.front()) << probed.duration.debugText();
}

std::vector<TimingCase> timingCases() {
    std::vector<TimingCase> cases;
    for (VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc})
        for (VideoContainer container : {VideoContainer::mp4, VideoContainer::mov})
            for (Pacing pacing : {Pacing::constant, Pacing::variable})
                for (int frames : {1, 2, 10}) cases.push_back({codec, container, pacing, frames, std::nullopt});
    // A nominal duration decides the last frame's, also for a lone frame.
    cases.push_back({VideoCodec::h264, VideoContainer::mp4, Pacing::variable, 10, MediaTime(1, 24)});
    cases.push_back({VideoCodec::h264, VideoContainer::mov, Pacing::constant, 1, MediaTime(1, 24)});
    cases.push_back({VideoCodec::hevc, VideoContainer::mp4, Pacing::constant, 2, MediaTime(1, 50)});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(CodecsContainersAndPacing, WriterFrameTiming, ::testing::ValuesIn(timingCases()),
                         [](const auto& info) { return caseName(info.param); });

// A file written at a fixed rate reports that rate, not one skewed by a
// last frame of no length.
TEST(WriterTiming, FixedRateFilesReportTheirExactRate) {
    struct Case {
        int32_t timeScale;
        MediaTime step;
        const char* expected;
    };
    const Case cases[] = {
        {24, MediaTime(1, 24), "24/1"},
        {24000, MediaTime(1001, 24000), "24000/1001"},
        {600, MediaTime(1, 25), "25/1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        test::ScratchDir dir;
        const fs::path out = dir / "rate.mp4";
        test::ClipSpec spec;
        spec.frames = 48;
        spec.timeScale = c.timeScale;
        spec.frameDuration = c.step;
        test::writeIndexClip(out, spec);
        EXPECT_EQ(ffprobeStream(out).averageFrameRate, c.expected);
        const VideoStreamInfo v = probeMedia(out).requireVideo();
        ASSERT_TRUE(v.duration);
        EXPECT_EQ(*v.duration, MediaTime(48 * c.step.value(), c.step.timescale()));
    }
}

TEST(WriterTiming, RefusesANominalFrameDurationThatIsNotPositive) {
    test::ScratchDir dir;
    for (const MediaTime& bad : {MediaTime::zero(), MediaTime(-1, 30), MediaTime::invalid(), MediaTime::indefinite()}) {
        VideoWriterSettings settings;
        settings.width = 320;
        settings.height = 240;
        settings.frameDuration = bad;
        try {
            VideoWriter writer(dir / "bad.mp4", settings);
            ADD_FAILURE() << "accepted " << bad.debugText();
        } catch (const MediaError& e) {
            EXPECT_EQ(e.code(), MediaErrorCode::invalidArgument);
        }
    }
    EXPECT_TRUE(dir.entries().empty());
}

}  // namespace
}  // namespace velmora
