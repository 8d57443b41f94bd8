#include "platform/player/media_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <vector>

#include <QTemporaryDir>

#include "platform/media/video_reader.h"
#include "platform/player/real_rate_audio_output.h"
#include "player_test_support.h"

namespace velmora {
namespace {

using player_test::dataFile;
using player_test::generatedClip;
using player_test::runUntil;

// No audio device, and every frame shown however late a loaded machine makes it.
MediaPlayer::Options silentOptions() {
    MediaPlayer::Options o;
    o.audioOutput = [] { return std::unique_ptr<AudioOutput>(); };
    o.catchUp = false;
    return o;
}

bool openAndWait(MediaPlayer& player, const std::filesystem::path& path, std::optional<int64_t> audio = std::nullopt) {
    player.open(path, audio);
    return runUntil([&] { return player.status() != PlayerItemStatus::unknown; });
}

// The frame the media layer's reader shows at `t`.
MediaTime readerFrameAt(const std::filesystem::path& path, const MediaTime& t) {
    VideoReadOptions o;
    o.mode = VideoReadMode::timingOnly;
    o.rangeStart = t;
    VideoReader reader(path, o);
    auto f = reader.next();
    return f ? f->time : MediaTime::invalid();
}

TEST(MediaPlayer, OpensToTheFirstFrameWithTheItemsFacts) {
    MediaPlayer player(silentOptions());
    ASSERT_TRUE(openAndWait(player, dataFile("box_rot90.mov")));
    ASSERT_EQ(player.status(), PlayerItemStatus::readyToPlay);
    const PlayerItemInfo& info = player.info();
    EXPECT_EQ(info.naturalWidth, 640);
    EXPECT_EQ(info.naturalHeight, 480);
    EXPECT_EQ(info.displayWidth, 480);
    EXPECT_EQ(info.displayHeight, 640);
    EXPECT_EQ(info.preferredTransform.b, -1.0);
    ASSERT_TRUE(info.duration);
    EXPECT_NEAR(info.duration->seconds(), 15.2, 0.1);
    ASSERT_TRUE(player.currentFrame());
    // The tap gives the stored picture, not the turned one.
    EXPECT_EQ(player.currentFrame()->bgra.cols, 640);
    EXPECT_EQ(player.currentFrame()->bgra.type(), CV_8UC4);
    EXPECT_EQ(player.currentTime(), readerFrameAt(dataFile("box_rot90.mov"), MediaTime::zero()));
}

TEST(MediaPlayer, FailsOnFilesItCannotPlay) {
    QTemporaryDir dir;
    const std::filesystem::path text = std::filesystem::path(dir.path().toStdString()) / "notes.mp4";
    std::ofstream(text) << "not a movie";
    for (const auto& path : {text, std::filesystem::path(dir.path().toStdString()) / "missing.mp4"}) {
        MediaPlayer player(silentOptions());
        std::vector<PlayerItemStatus> seen;
        player.setStatusObserver([&](PlayerItemStatus s) { seen.push_back(s); });
        ASSERT_TRUE(openAndWait(player, path)) << path;
        EXPECT_EQ(player.status(), PlayerItemStatus::failed) << path;
        EXPECT_EQ(seen, std::vector{PlayerItemStatus::failed});
        EXPECT_FALSE(player.errorText().empty());
        bool called = false, finished = true;
        player.seek(MediaTime(1, 1), MediaTime::zero(), MediaTime::zero(), [&](bool f) { called = true; finished = f; });
        ASSERT_TRUE(runUntil([&] { return called; }));
        EXPECT_FALSE(finished);
    }
}

// After an exact seek the frame on screen is the frame the reader gives for
// that time, on every shared clip (rotated, variable-rate and damaged ones too).
TEST(MediaPlayer, ExactSeekShowsTheReadersFrameOnEveryClip) {
    const char* clips[] = {"box.mp4", "box_rot90.mov", "cup.mp4", "cup_hlg_hevc10.mov", "Megamind.avi", "tree.avi",
                           "shaky_box.mp4"};
    for (const char* name : clips) {
        const auto path = dataFile(name);
        MediaPlayer player(silentOptions());
        ASSERT_TRUE(openAndWait(player, path)) << name;
        ASSERT_EQ(player.status(), PlayerItemStatus::readyToPlay) << name;
        const double d = player.info().duration->seconds();
        for (double s : {0.0, 0.5, 0.7333, 1.0, 1.13, d / 2, d * 0.9, d - 0.01, d + 5.0}) {
            const MediaTime t = MediaTime::fromSeconds(s, 90000);
            bool landed = false;
            player.seek(t, MediaTime::zero(), MediaTime::zero(), [&](bool f) { landed = f; });
            ASSERT_TRUE(runUntil([&] { return landed; })) << name << " " << s;
            EXPECT_EQ(player.currentTime(), readerFrameAt(path, t)) << name << " at " << s;
            EXPECT_EQ(player.currentFrame()->time, player.currentTime());
        }
    }
}

TEST(MediaPlayer, ANewerSeekCancelsPendingOnes) {
    MediaPlayer player(silentOptions());
    ASSERT_TRUE(openAndWait(player, dataFile("box.mp4")));
    std::vector<std::pair<int, bool>> completions;
    int observed = 0;
    player.addPeriodicTimeObserver(MediaTime(1, 30), [&](const MediaTime&) { ++observed; });
    for (int i = 0; i < 3; ++i)
        player.seek(MediaTime(3 + i, 1), MediaTime::zero(), MediaTime::zero(),
                    [&, i](bool f) { completions.emplace_back(i, f); });
    ASSERT_TRUE(runUntil([&] { return completions.size() == 3; }));
    // The two cancelled ones report first, then the one that landed.
    EXPECT_EQ(completions, (std::vector<std::pair<int, bool>>{{0, false}, {1, false}, {2, true}}));
    EXPECT_EQ(player.currentTime(), readerFrameAt(dataFile("box.mp4"), MediaTime(5, 1)));
    EXPECT_EQ(observed, 1);   // one observer call after the seek that landed
}

// Every seek ends in exactly one completion, whatever the reader gives:
// true with the frame shown there on an AVI whose last pictures come only
// from a step back (MPEG-4 part 2 with B-frames), at and past the end; false,
// with a reason, when the file is gone by the time of the seek. A play that
// waits on the landing then goes on and meets the end.
TEST(MediaPlayer, EverySeekEndsInOneCompletion) {
    QTemporaryDir dir;
    const std::filesystem::path avi = std::filesystem::path(dir.path().toStdString()) / "bframes.avi";
    const std::string make = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=320x240:rate=30 -t 8 -c:v mpeg4 "
                             "-bf 2 -g 30 -q:v 4 '" + avi.string() + "'";
    ASSERT_EQ(std::system(make.c_str()), 0);

    const std::vector<FrameTiming> frames = readFrameTimings(avi);
    ASSERT_EQ(frames.size(), 240u);
    for (const MediaTime& t : {frames[238].time, frames.back().time, MediaTime(20, 1)}) {
        SCOPED_TRACE(t.debugText());
        MediaPlayer player(silentOptions());
        ASSERT_TRUE(openAndWait(player, avi));
        std::vector<bool> completions;
        player.seek(t, MediaTime::zero(), MediaTime::zero(), [&](bool f) { completions.push_back(f); });
        ASSERT_TRUE(runUntil([&] { return !completions.empty(); }));
        EXPECT_EQ(completions, std::vector<bool>{true});
        EXPECT_EQ(player.currentTime(), readerFrameAt(avi, t));
        EXPECT_EQ(player.currentTime(), t < frames.back().time ? t : frames.back().time);
    }

    const std::filesystem::path gone = std::filesystem::path(dir.path().toStdString()) / "gone.avi";
    std::filesystem::copy_file(avi, gone);
    MediaPlayer player(silentOptions());
    ASSERT_TRUE(openAndWait(player, gone));
    const MediaTime shown = player.currentTime();
    std::filesystem::remove(gone);
    int ended = 0;
    player.setEndObserver([&] { ++ended; });
    std::vector<bool> completions;
    player.seek(MediaTime(4, 1), MediaTime::zero(), MediaTime::zero(), [&](bool f) { completions.push_back(f); });
    player.play();
    ASSERT_TRUE(runUntil([&] { return !completions.empty() && ended > 0; }));
    EXPECT_EQ(completions, std::vector<bool>{false});
    EXPECT_FALSE(player.seekErrorText().empty());
    EXPECT_EQ(player.currentTime(), shown);
    EXPECT_EQ(ended, 1);
}

// Plays a short clip through: every frame in order, the end reported once,
// playback stopped on the last frame.
TEST(MediaPlayer, PlaysEveryFrameInOrderAndReportsTheEndOnce) {
    const auto clip = generatedClip(320, 180, 60, 2.0, 1.0, false);
    std::vector<MediaTime> expected;
    {
        VideoReadOptions o;
        o.mode = VideoReadMode::timingOnly;
        VideoReader reader(clip, o);
        while (auto f = reader.next()) expected.push_back(f->time);
    }
    MediaPlayer player(silentOptions());
    ASSERT_TRUE(openAndWait(player, clip));
    std::vector<MediaTime> shown{player.currentTime()};
    int ends = 0;
    std::vector<MediaTime> ticks;
    player.setFrameObserver([&](const PlayerFrame& f) { shown.push_back(f.time); });
    player.setEndObserver([&] { ++ends; });
    player.addPeriodicTimeObserver(MediaTime(1, 30), [&](const MediaTime& t) { ticks.push_back(t); });
    player.play();
    ASSERT_TRUE(runUntil([&] { return ends > 0; }));
    EXPECT_EQ(player.rate(), 0.0);
    EXPECT_EQ(player.stats().framesDropped, 0);
    EXPECT_EQ(shown, expected);
    // The time observer follows the playback again and again. How many calls
    // fit in its 2 s depends on how often a busy machine lets this thread run.
    ASSERT_GE(ticks.size(), 3u);
    EXPECT_TRUE(std::is_sorted(ticks.begin(), ticks.end()));
    EXPECT_LT(ticks.front(), ticks.back());
    runUntil([] { return false; }, 200);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(player.currentTime(), expected.back());
}

// With an audio device the audio is the clock: against a device that plays
// at half speed, a video on the steady clock would be 0.5 to 1 s ahead of the
// sound over the last second of this 2 s clip; the frames wait for the device
// instead. A loaded machine can only make frames late, never early, so the
// lead holds however busy it is. The sync figure at the real rate is measured
// by bench/player.
TEST(MediaPlayer, FramesFollowTheAudioClock) {
    const auto clip = generatedClip(320, 180, 30, 2.0, 1.0, true);
    MediaPlayer::Options o = silentOptions();
    o.catchUp = true;
    o.audioOutput = [] { return std::make_unique<RealRateAudioOutput>(0.5); };
    MediaPlayer player(o);
    ASSERT_TRUE(openAndWait(player, clip, 2));
    ASSERT_TRUE(player.info().playsAudio);
    std::vector<double> leads;   // how far each frame is ahead of the sound
    player.setFrameObserver([&](const PlayerFrame& f) {
        if (f.time.seconds() < 1.0) return;
        if (auto a = player.audioClockSeconds()) leads.push_back(f.time.seconds() - *a);
    });
    bool ended = false;
    player.setEndObserver([&] { ended = true; });
    player.play();
    ASSERT_TRUE(runUntil([&] { return ended; }));
    ASSERT_GT(leads.size(), 3u);
    std::sort(leads.begin(), leads.end());
    EXPECT_LT(leads[leads.size() / 2], 0.25);
}

}  // namespace
}  // namespace velmora
