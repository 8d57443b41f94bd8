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

// A 4 s recording of the test pattern (mirrored for the second) with sound.
fs::path record(const fs::path& dir, const std::string& name, const std::string& format, bool mirrored,
                const std::string& extra = {}) {
    const fs::path out = dir / name;
    const std::string command = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -f lavfi -i "
                                "sine=frequency=440:sample_rate=48000 -t 4 " +
                                std::string(mirrored ? "-vf hflip " : "") +
                                "-c:v libx264 -bf 2 -pix_fmt yuv420p -c:a aac " + extra + " " + format + " " +
                                shellQuote(out.string()) + " && echo ok";
    return runCommand(command).empty() ? fs::path() : out;
}

fs::path joined(const fs::path& dir, const std::string& ext, const std::string& format) {
    const fs::path a = record(dir, "a" + ext, format, false), b = record(dir, "b" + ext, format, true);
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

TEST(JoinedRecordings, AreRefusedAtOpenByEveryReaderWithOneReason) {
    test::ScratchDir dir;
    const fs::path clips[] = {joined(dir.path(), ".m2ts", "-f mpegts -mpegts_m2ts_mode 1"),
                              joined(dir.path(), ".ts", "-f mpegts")};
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

// One recording whose 33-bit clock wraps 2 s in, and one recording on its own.
TEST(JoinedRecordings, OneRecordingIsReadWholeAlsoWhereItsClockWraps) {
    test::ScratchDir dir;
    const double wrapSeconds = double(int64_t(1) << 33) / 90000.0;
    const fs::path clips[] = {
        record(dir.path(), "wrap.ts", "-f mpegts", false, "-output_ts_offset " + std::to_string(wrapSeconds - 2)),
        record(dir.path(), "one.m2ts", "-f mpegts -mpegts_m2ts_mode 1", false),
    };
    for (const fs::path& clip : clips) {
        ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";
        EXPECT_EQ(readFrameTimings(clip).size(), 120u) << clip.filename();
        EXPECT_FALSE(makeThumbnail(clip, MediaTime(3, 1), 160, 0).empty()) << clip.filename();
    }
}

}  // namespace
}  // namespace velmora
