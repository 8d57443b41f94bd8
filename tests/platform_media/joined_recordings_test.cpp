// Recordings joined end to end (camcorder files put together with `cat`)
// are one file whose times start again part-way. The demuxer would read them
// as one stream whose times stop rising, so that every reader dropped or
// misplaced pictures of its own choosing; every reader refuses such a file
// at open instead, with the same reason. A transport stream whose clock
// wraps is one recording, and is read.

#include <gtest/gtest.h>

#include <functional>

#include "media_test_support.h"
#include "platform/media/audio_reader.h"
#include "platform/media/media_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/packet_time_index.h"
#include "platform/media/thumbnail.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::shellQuote;

// A 4 s recording of the test pattern (mirrored for the second) with sound;
// `piped`: written to a pipe, so that the muxer cannot go back (Matroska:
// no cues, a segment of unknown size).
fs::path record(const fs::path& dir, const std::string& name, const std::string& format, bool mirrored,
                const std::string& extra = {}, bool piped = false) {
    const fs::path out = dir / name;
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i "
                                "sine=frequency=440:sample_rate=48000 -t 4 " +
                                std::string(mirrored ? "-vf hflip " : "") +
                                "-c:v libx264 -bf 2 -pix_fmt yuv420p -c:a aac " + extra + " " + format + " " +
                                (piped ? "- > " : "") + shellQuote(out.string()) + " && echo ok";
    return runCommand(command).empty() ? fs::path() : out;
}

// The second recording's clock starts `secondStart` s after the first's
// (0: both start alike, its times go back; 100: they jump ahead).
fs::path joined(const fs::path& dir, const std::string& ext, const std::string& format, int secondStart = 0,
                bool piped = false) {
    const fs::path a = record(dir, "a" + ext, format, false, {}, piped),
                   b = record(dir, "b" + ext, format, true,
                              secondStart ? "-output_ts_offset " + std::to_string(secondStart) : "", piped);
    const fs::path out = dir / ("joined" + ext);
    if (a.empty() || b.empty() ||
        runCommand("cat " + shellQuote(a.string()) + " " + shellQuote(b.string()) + " > " + shellQuote(out.string()) +
                   " && echo ok")
            .empty())
        return {};
    return out;
}

struct Opening {
    const char* name;
    std::function<void(const fs::path&)> open;
};

const Opening kOpenings[] = {
    {"probe", [](const fs::path& p) { probeMedia(p); }},
    {"full read",
     [](const fs::path& p) {
         VideoReader reader(p);
         while (reader.next()) {
         }
     }},
    {"ranged read",
     [](const fs::path& p) {
         VideoReadOptions options;
         options.rangeStart = MediaTime(5, 1);
         options.rangeEnd = MediaTime(6, 1);
         VideoReader reader(p, options);
         reader.next();
     }},
    {"key-frame thumbnail",
     [](const fs::path& p) { makeThumbnail(p, MediaTime(2, 1), 160, 0, {}, ThumbnailFrame::keyFrameAtOrBefore); }},
    {"frame times", [](const fs::path& p) { readFrameTimings(p); }},
    {"packet times", [](const fs::path& p) { readPacketTimeIndex(p); }},
    {"sound",
     [](const fs::path& p) {
         AudioReader reader(p, AudioReadOptions{});
         reader.next();
     }},
};

// The times of one recording moved from its PES `from` on: by `seconds` to
// its end, or by `back` s from `backFrom` on (off the count of pictures
// when `back` is not -`seconds`).
fs::path timesMovedFrom(const fs::path& dir, const std::string& name, int from, double seconds, int backFrom = 0,
                        double back = 0) {
    const fs::path one = record(dir, "one_" + name, "-f mpegts", false), out = dir / name;
    if (one.empty()) return {};
    const int pes = int(test::videoPesOffsets(one).offsets.size());
    if (!test::shiftVideoPesTimes(one, out, seconds, test::pesRun(from, pes - from))) return {};
    if (backFrom && !test::shiftVideoPesTimes(out, out, back, test::pesRun(backFrom, pes - backFrom))) return {};
    return out;
}

// Recordings joined, and one whose times from part-way on keep to a line of
// their own to its end (3 s back or 1000 s ahead), or come back only off
// the count of pictures by half a second. Matroska files with cues, and
// without (written to a pipe), whose second file starts again or goes on
// where the first ends: the demuxer reads on into the second file in
// either case.
TEST(JoinedRecordings, AreRefusedAtOpenByEveryReaderWithOneReason) {
    test::ScratchDir dir;
    const fs::path clips[] = {joined(dir.path(), ".m2ts", "-f mpegts -mpegts_m2ts_mode 1"),
                              joined(dir.path(), ".ts", "-f mpegts"),
                              joined(dir.path(), "_ahead.ts", "-f mpegts", 100),
                              joined(dir.path(), ".avi", ""),
                              joined(dir.path(), ".mkv", "-f matroska"),
                              joined(dir.path(), "_piped.mkv", "-f matroska", 0, true),
                              joined(dir.path(), "_piped_on.mkv", "-f matroska", 4, true),
                              timesMovedFrom(dir.path(), "back_to_the_end.ts", 40, -3),
                              timesMovedFrom(dir.path(), "ahead_to_the_end.ts", 40, 1000),
                              timesMovedFrom(dir.path(), "back_off_the_count.ts", 40, 1000, 80, -1000.5)};
    for (const fs::path& clip : clips) {
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
        for (const Opening& o : kOpenings) {
            try {
                o.open(clip);
                ADD_FAILURE() << clip.filename() << ", " << o.name << ": read";
            } catch (const MediaError& e) {
                EXPECT_EQ(e.code(), MediaErrorCode::joinedRecordings) << clip.filename() << ", " << o.name << ": "
                                                                      << e.what();
            }
        }
    }
    EXPECT_EQ(mediaErrorUserMessage(MediaErrorCode::joinedRecordings), "素材由多段录像拼接而成，时间中途重新开始");
}

// Damaged times in one recording are no join: a single time far ahead (by
// 1000 s or 3 s) or 3 s back, two in a row, or the first one or two, also
// 1000 s late, which the demuxer would otherwise take for the clock's start;
// and runs of them, short or most of the file, 3 s or 1000 s late or early,
// that come back to where the count of pictures puts them on the line.
// Every picture is read, on the undamaged recording's times, and from
// anywhere (in the run and around it); a thumbnail in the run, made on a
// copy nothing is known of, shows the undamaged recording's picture; the
// clip's time line is the undamaged one's. In MPEG-TS and M2TS alike.
TEST(JoinedRecordings, DamagedTimesInOneRecordingAreDamageNotAJoin) {
    test::ScratchDir dir;
    const fs::path cleanTs = dir / "clean.ts", cleanM2ts = dir / "clean.m2ts";
    ASSERT_TRUE(test::runFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=30 -frames:v 240 -c:v libx264 -bf 3 -g 30 "
                                "-pix_fmt yuv420p -f mpegts " +
                                shellQuote(cleanTs.string())));
    ASSERT_TRUE(test::runFfmpeg("-i " + shellQuote(cleanTs.string()) + " -c copy -f mpegts -mpegts_m2ts_mode 1 " +
                                shellQuote(cleanM2ts.string())));
    struct Damage {
        std::string name;
        double seconds;
        std::vector<int> pes;
    };
    std::vector<Damage> damages = {
        {"one_late", 1000, {100}}, {"one_3s_late", 3, {100}}, {"one_3s_early", -3, {100}},
        {"two_late", 1000, {100, 101}}, {"first_late", 6.55, {0}}, {"first_1000s_late", 1000, {0}},
        {"first_two_1000s_late", 1000, {0, 1}},
    };
    // Runs of 3, 5, 30 and 180 of the 240 pictures.
    for (const auto& [first, n] : {std::pair{100, 3}, {100, 5}, {100, 30}, {40, 180}})
        for (const double seconds : {3.0, -3.0, 1000.0, -1000.0})
            damages.push_back({"run_of_" + std::to_string(n) + "_" + std::to_string(int(seconds)) + "s", seconds,
                               test::pesRun(first, n)});
    for (const fs::path& clean : {cleanTs, cleanM2ts}) {
        const std::vector<FrameTiming> expected = readFrameTimings(clean);
        ASSERT_EQ(expected.size(), 240u);
        const ClipTimeLine line = clipTimeLine(probeMedia(clean)).value();
        for (const Damage& d : damages) {
            SCOPED_TRACE(d.name + clean.extension().string());
            const fs::path clip = dir / (d.name + clean.extension().string());
            ASSERT_TRUE(test::shiftVideoPesTimes(clean, clip, d.seconds, d.pes));
            try {
                // The picture shown in the run, before anything else reads the clip.
                const int inRun = d.pes[d.pes.size() / 2];
                const MediaTime shownAt = expected[size_t(inRun)].time;
                const fs::path fresh = dir / ("fresh_" + clip.filename().string());
                fs::copy_file(clip, fresh);
                const cv::Mat shown = makeThumbnail(fresh, shownAt, 160, 0, {}, ThumbnailFrame::exact);
                const cv::Mat undamaged = makeThumbnail(clean, shownAt, 160, 0, {}, ThumbnailFrame::exact);
                ASSERT_FALSE(shown.empty());
                EXPECT_TRUE(shown.size == undamaged.size && cv::norm(shown, undamaged, cv::NORM_INF) == 0)
                    << "another picture at " << shownAt.seconds() << " s";
                const std::vector<FrameTiming> got = readFrameTimings(clip);
                ASSERT_EQ(got.size(), expected.size());
                EXPECT_EQ(got.front().time, expected.front().time);
                const ClipTimeLine damagedLine = clipTimeLine(probeMedia(clip)).value();
                EXPECT_NEAR(damagedLine.startSeconds, line.startSeconds, 1e-6);
                EXPECT_NEAR(damagedLine.lengthSeconds, line.lengthSeconds, 0.05);
                size_t at = 0;
                for (const FrameTiming& f : got) {
                    while (at < expected.size() && expected[at].time != f.time) ++at;
                    ASSERT_LT(at, expected.size()) << "a time the undamaged recording lacks";
                }
                const int runFirst = d.pes.front(), runLast = d.pes.back();
                for (const int frame : {0, runFirst - 1, runFirst, runFirst + 1, inRun, runLast, runLast + 1,
                                        int(got.size()) - 1}) {
                    if (frame < 0 || frame >= int(got.size())) continue;
                    VideoReadOptions options;
                    options.rangeStart = got[size_t(frame)].time;
                    options.rangeEnd = options.rangeStart;
                    const std::vector<FrameTiming> part = readFrameTimings(clip, options);
                    ASSERT_EQ(part.size(), 1u) << "from frame " << frame;
                    EXPECT_EQ(part[0].time, got[size_t(frame)].time) << "from frame " << frame;
                }
                EXPECT_FALSE(makeThumbnail(clip, MediaTime(4, 1), 160, 0, {}, ThumbnailFrame::keyFrameAtOrBefore).empty());
            } catch (const MediaError& e) {
                ADD_FAILURE() << e.what();
            }
        }
    }
}

// One recording whose 33-bit clock wraps 2 s in, and one recording on its own
// (M2TS, Matroska with cues and without).
TEST(JoinedRecordings, OneRecordingIsReadWholeAlsoWhereItsClockWraps) {
    test::ScratchDir dir;
    const double wrapSeconds = double(int64_t(1) << 33) / 90000.0;
    const fs::path clips[] = {
        record(dir.path(), "wrap.ts", "-f mpegts", false, "-output_ts_offset " + std::to_string(wrapSeconds - 2)),
        record(dir.path(), "one.m2ts", "-f mpegts -mpegts_m2ts_mode 1", false),
        record(dir.path(), "one.mkv", "-f matroska", false),
        record(dir.path(), "one_piped.mkv", "-f matroska", false, {}, true),
    };
    for (const fs::path& clip : clips) {
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
        EXPECT_EQ(readFrameTimings(clip).size(), 120u) << clip.filename();
        EXPECT_FALSE(makeThumbnail(clip, MediaTime(3, 1), 160, 0).empty()) << clip.filename();
    }
}

}  // namespace
}  // namespace velmora
