// What a ranged read has to read and decode to reach its start, on the
// containers whose demuxer cannot seek to a key frame by itself: a
// transport stream (no index) and Matroska without cues (indexed only as it
// is read). The times themselves are held exact by the every-start tests.

#include <gtest/gtest.h>

#include <thread>

#include "media_test_support.h"
#include "platform/media/ffmpeg_support.h"
#include "platform/media/key_frame_index.h"
#include "platform/media/media_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/thumbnail.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Written to a pipe, the muxer cannot go back to add its cues.
bool copyToMatroskaWithoutCues(const fs::path& source, const fs::path& target) {
    return !test::runCommand("ffmpeg -v error -y -i " + test::shellQuote(source.string()) + " -c copy -f matroska - > " +
                             test::shellQuote(target.string()) + " && echo ok")
                .empty();
}

// A read from frame `start` decodes from the key frame before it: not the
// GOP after it, not the stream from its first frame, however far the key
// frame lies. Key frames 20 s apart put some starts beyond every fixed step
// back; each start is read once with nothing known of the clip, and again.
TEST(SeekCost, ATransportStreamDecodesFromTheKeyFrameAtOrBeforeTheStart) {
    test::ScratchDir dir;
    constexpr int kGop = 600;
    const fs::path clip = test::encodeTestPattern(
        dir, "gop600.ts", "-c:v libx264 -g 600 -keyint_min 600 -sc_threshold 0 -bf 2 -pix_fmt yuv420p", 1200, 30);
    ASSERT_FALSE(clip.empty());
    const std::vector<FrameTiming> frames = readFrameTimings(clip);
    ASSERT_EQ(frames.size(), 1200u);
    for (const size_t start : {1190u, 1150u, 640u, 599u, 10u}) {
        for (const bool again : {false, true}) {
            SCOPED_TRACE(std::to_string(start) + (again ? ", again" : ""));
            VideoReadOptions options;
            options.rangeStart = frames[start].time;
            options.decoderThreads = 1;
            VideoReader reader(clip, options);
            const std::optional<VideoFrame> first = reader.next();
            ASSERT_TRUE(first);
            EXPECT_EQ(first->time, frames[start].time);
            const int64_t needed = int64_t(start % kGop) + 1;
            // The reorder delay brings out a few pictures after the start.
            EXPECT_GE(reader.decodedPictures(), needed);
            EXPECT_LE(reader.decodedPictures(), needed + 4);
        }
    }
}

// How the full read times the pictures at a key frame depends on every
// packet before it only through what its timestamp guess counted as faulty,
// which stops changing where the times are regular again: after a damaged
// time mended onto its line (at once), after repeated times at the start
// (the guess then takes the decode times for good), and with times that
// repeat all through, whose decode times still rise. A read starting near
// the end of a long transport stream then looks at the packets a few
// seconds before its key frame (and, once per file, at those up to where
// the times are regular again), as many as one near the beginning. Each
// start is read with nothing known of the clip but what its first open
// found, and gives the full read's picture.
TEST(SeekCost, ATransportStreamIsScannedFromWhereItsTimesAreRegularAgain) {
    test::ScratchDir dir;
    constexpr int kFrames = 1500;
    const std::string x264 = " -c:v libx264 -g 30 -keyint_min 30 -sc_threshold 0 -bf 2 -pix_fmt yuv420p";
    const fs::path ts = test::encodeTestPattern(dir, "long.ts", x264, kFrames, 30);
    ASSERT_FALSE(ts.empty());
    // Jitter rounded to the frame grid by the encoder: some times repeat.
    const auto repeating = [&](const std::string& name, const std::string& when) {
        return test::encodeTestPattern(dir, name,
                                       "-vf \"settb=1/90000,setpts='PTS+if(" + when +
                                           ",0.8*(0.5+0.5*sin(N*1.3))/30/TB,0)'\" -fps_mode passthrough" + x264,
                                       kFrames, 30);
    };
    const fs::path repeatedEarly = repeating("repeated_early.ts", "lt(N,40)");
    const fs::path repeated = repeating("repeated.ts", "1");
    ASSERT_FALSE(repeatedEarly.empty());
    ASSERT_FALSE(repeated.empty());
    const fs::path m2ts = dir / "long.m2ts", damaged = dir / "damaged.ts";
    ASSERT_TRUE(test::runFfmpeg("-i " + test::shellQuote(ts.string()) + " -c copy -f mpegts -mpegts_m2ts_mode 1 " +
                                test::shellQuote(m2ts.string())));
    ASSERT_TRUE(test::shiftVideoPesTimes(ts, damaged, 3, {100}));
    for (const fs::path& clip : {ts, m2ts, damaged, repeatedEarly, repeated}) {
        const std::vector<FrameTiming> frames = readFrameTimings(clip);
        ASSERT_GE(frames.size(), size_t(kFrames - 60)) << clip.filename();
        for (const size_t start : {frames.size() - 20, size_t(713), size_t(307)}) {
            SCOPED_TRACE(clip.filename().string() + " from " + std::to_string(start));
            VideoReadOptions options;
            options.rangeStart = frames[start].time;
            options.mode = VideoReadMode::timingOnly;
            VideoReader reader(clip, options);
            const std::optional<VideoFrame> first = reader.next();
            ASSERT_TRUE(first);
            EXPECT_EQ(first->time, frames[start].time);
            EXPECT_LE(reader.scannedPackets(), 400);
        }
    }
}

// A read that only shows a long transport stream (the player's seek, a
// thumbnail) checks its times around what it reads, not by a read of the
// whole file first: a start near the beginning reads well over half a
// file's size less than the same read checked whole, with damaged times far
// away as well. Damaged times near it, one to three in a row, after the
// start or on the key frame it starts from, or in what the opening reads, it
// mends from the stretch around them as a read checked whole would, and
// still reads little; the same read on to the end gives the full read's
// pictures without a check of the whole file on the way. And what it learnt of the file never stands in for the whole
// check: recordings joined after the part it read are still refused by the
// probe and by a read that is kept, and a read that only shows them fails
// at the join with that reason. Each clip is read first with nothing known
// of it (the times come from a copy).
TEST(SeekCost, AReadThatOnlyShowsALongTransportStreamDoesNotReadItWhole) {
    test::ScratchDir dir;
    constexpr int kFrames = 1200;
    constexpr size_t kStart = 70;
    // At a constant 8 Mbit/s (filler data), so that the file is long in bytes too.
    const fs::path ts = test::encodeTestPattern(dir, "long.ts",
                                                "-c:v libx264 -b:v 8M -minrate 8M -maxrate 8M -bufsize 2M -x264-params "
                                                "nal-hrd=cbr -g 30 -keyint_min 30 -sc_threshold 0 -bf 2 -pix_fmt yuv420p",
                                                kFrames, 30);
    ASSERT_FALSE(ts.empty());
    const fs::path damagedFar = dir / "damaged_far.ts", joined = dir / "joined.ts";
    ASSERT_TRUE(test::shiftVideoPesTimes(ts, damagedFar, 1000, {kFrames / 2}));
    // PES numbers: the start's key frame is the 60th picture, and the
    // opening reads the first few seconds.
    const struct {
        const char* name;
        std::vector<int> pes;
        double seconds;
    } kNear[] = {{"after_start.ts", {75}, 1000},     {"two_in_a_row.ts", {75, 76}, 1000},
                 {"on_the_key.ts", {60}, 1000},      {"early.ts", {80}, -300},
                 {"three_a_little_late.ts", {98, 99, 100}, 3}, {"in_the_opening.ts", {12}, 1000}};
    std::vector<fs::path> near;
    for (const auto& n : kNear) {
        near.push_back(dir / n.name);
        ASSERT_TRUE(test::shiftVideoPesTimes(ts, near.back(), n.seconds, n.pes)) << n.name;
    }
    ASSERT_FALSE(test::runCommand("cat " + test::shellQuote(ts.string()) + " " + test::shellQuote(ts.string()) + " > " +
                                  test::shellQuote(joined.string()) + " && echo ok")
                     .empty());
    const fs::path copy = dir / "copy.ts", checkedCopy = dir / "checked.ts";
    fs::copy_file(ts, copy);
    fs::copy_file(ts, checkedCopy);
    const std::vector<FrameTiming> frames = readFrameTimings(copy);
    ASSERT_EQ(frames.size(), size_t(kFrames));

    // The bytes a ranged read reads, up to its first picture, on a clip it knows nothing of.
    const auto bytesToStart = [&](const fs::path& clip, bool checkWholeFile, std::optional<VideoFrame>& first) {
        VideoReadOptions options;
        options.rangeStart = frames[kStart].time;
        options.mode = VideoReadMode::timingOnly;
        options.checkWholeFile = checkWholeFile;
        const int64_t before = test::bytesReadByProcess();
        VideoReader reader(clip, options);
        first = reader.next();
        return test::bytesReadByProcess() - before;
    };
    std::optional<VideoFrame> first;
    const int64_t checked = bytesToStart(checkedCopy, true, first);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->time, frames[kStart].time);
    const auto size = int64_t(fs::file_size(ts));

    std::vector<fs::path> clips = {ts, damagedFar, joined};
    clips.insert(clips.end(), near.begin(), near.end());
    for (const fs::path& clip : clips) {
        SCOPED_TRACE(clip.filename().string());
        const int64_t read = bytesToStart(clip, false, first);
        ASSERT_TRUE(first);
        EXPECT_LT(read, checked - size / 2);
        EXPECT_FALSE(makeThumbnail(clip, frames[kStart].time, 64, 0, {}, ThumbnailFrame::keyFrameAtOrBefore).empty());
        if (clip == joined) {
            // Read on through the join, it fails saying so: never a short read, nor "damaged".
            VideoReadOptions through;
            through.mode = VideoReadMode::timingOnly;
            through.checkWholeFile = false;
            try {
                VideoReader reader(clip, through);
                while (reader.next()) {
                }
                ADD_FAILURE() << "read through the join as one recording";
            } catch (const MediaError& e) {
                EXPECT_EQ(e.code(), MediaErrorCode::joinedRecordings);
            }
            EXPECT_THROW(probeMedia(clip), MediaError);
            VideoReadOptions options;
            options.rangeStart = frames[kStart].time;
            EXPECT_THROW(VideoReader(clip, options).next(), MediaError);
            continue;
        }
        EXPECT_EQ(first->time, frames[kStart].time);
        VideoReadOptions shown;
        shown.checkWholeFile = false;
        EXPECT_EQ(readFrameTimings(clip, shown), frames);
        const media_detail::InputFile opened(clip, nullptr, media_detail::TimesCheck::nearReads);
        EXPECT_FALSE(media_detail::knownTransportStreamTimes(opened.identity())) << "the whole file checked on the way";
        EXPECT_EQ(readFrameTimings(clip), frames);
    }
}

// An edit list that plays 0-12 s of an open-GOP H.264 track and then goes
// back to 6 s: the full read's decoder holds the first edit's pictures when
// the second edit's lead-in comes. A read just after the going back decodes
// from a key frame far enough before it that its decoder holds what the full
// read's does there, not from the first packet; a read well after it, from
// its own key frame. Both give the full read's picture.
TEST(SeekCost, AnEditListThatGoesBackIsReadFromTheKeyFrameThatDecodesAsTheFullRead) {
    test::ScratchDir dir;
    const fs::path source = dir.path() / "delayed.mp4", clip = dir.path() / "again.mp4";
    ASSERT_TRUE(test::runFfmpeg("-f lavfi -i testsrc2=size=160x120:rate=30 -t 20 -c:v libx264 -bf 2 -pix_fmt yuv420p "
                                "-x264-params open-gop=1:keyint=30:min-keyint=30:scenecut=0 -output_ts_offset 1 " +
                                test::shellQuote(source.string())));
    constexpr int64_t kScale = 1000;   // the movie time scale ffmpeg writes
    ASSERT_TRUE(test::rewriteEditList(source, clip, {{12 * kScale, 0}, {10 * kScale, 6}}));
    std::vector<VideoFrame> full;
    {
        VideoReader reader(clip);
        while (std::optional<VideoFrame> f = reader.next()) full.push_back(std::move(*f));
    }
    ASSERT_EQ(full.size(), 660u);
    struct Start {
        size_t frame;
        int64_t mostDecoded;   // a key-frame distance and the decoder's turn, not the 360 frames before the edit
    };
    for (const Start start : {Start{361, 200}, Start{362, 200}, Start{390, 200}, Start{610, 40}}) {
        SCOPED_TRACE(start.frame);
        VideoReadOptions options;
        options.rangeStart = full[start.frame].time;
        options.decoderThreads = 1;
        VideoReader reader(clip, options);
        const std::optional<VideoFrame> first = reader.next();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->time, full[start.frame].time);
        EXPECT_EQ(cv::norm(first->bgra, full[start.frame].bgra, cv::NORM_INF), 0);
        EXPECT_LE(reader.decodedPictures(), start.mostDecoded);
    }
}

// A fresh demuxer on a Matroska file without cues seeks with what the
// demuxers before it learnt of the file's clusters, instead of reading every
// cluster from the first up to its target.
TEST(SeekCost, MatroskaWithoutCuesIsNotReadFromItsStartForEverySeek) {
    using namespace media_detail;
    test::ScratchDir dir;
    const fs::path source = test::encodeTestPattern(
        dir, "source.mp4", "-c:v libx264 -g 30 -keyint_min 30 -sc_threshold 0 -pix_fmt yuv420p", 900, 30);
    ASSERT_FALSE(source.empty());
    const fs::path clip = dir / "nocues.mkv";
    ASSERT_TRUE(copyToMatroskaWithoutCues(source, clip));
    const int64_t size = int64_t(fs::file_size(clip));

    // How many bytes a new demuxer reads to seek to 25 s and read the packet there.
    auto bytesToSeek = [&] {
        InputFile input(clip, nullptr);
        AVStream* stream = chooseVideoStream(input.ctx(), std::nullopt);
        const int64_t before = input.ctx()->pb->bytes_read;
        const int64_t target = av_rescale_q(25, AVRational{1, 1}, stream->time_base);
        EXPECT_GE(av_seek_frame(input.ctx(), stream->index, target, AVSEEK_FLAG_BACKWARD), 0);
        PacketPtr packet = makePacket();
        while (av_read_frame(input.ctx(), packet.get()) >= 0 && packet->stream_index != stream->index)
            av_packet_unref(packet.get());
        EXPECT_LE(packet->pts, target);
        EXPECT_TRUE(packet->flags & AV_PKT_FLAG_KEY);
        return input.ctx()->pb->bytes_read - before;
    };
    EXPECT_GT(bytesToSeek(), size / 2) << "the first demuxer has to read up to the target";
    EXPECT_LT(bytesToSeek(), size / 8);
}

// The first ranged read of a Matroska file without cues, with nothing known
// of the file, reads as much more the further it starts as on the same
// stream in MP4 (whose index the file states): the demuxer is not left to
// read every cluster up to the start. (What it reads once, wherever it
// starts, such as the tail that tells its length, is the same at every
// start.) Key frames 1 s and 3 s apart, starts just after a key frame and
// just before one (the key frame before it then lies clusters back); each
// gives the full read's picture, decoded from its own key frame.
TEST(SeekCost, TheFirstSeekIntoMatroskaWithoutCuesReadsMoreTheFurtherItGoesOnlyAsMp4Does) {
    test::ScratchDir dir;
    constexpr int kFrames = 900;
    for (const int gop : {30, 90}) {
        SCOPED_TRACE("key frames every " + std::to_string(gop));
        const std::string stem = "gop" + std::to_string(gop);
        const fs::path mp4 = test::encodeTestPattern(dir, stem + ".mp4",
                                                     "-c:v libx264 -b:v 2M -g " + std::to_string(gop) + " -keyint_min " +
                                                         std::to_string(gop) + " -sc_threshold 0 -bf 2 -pix_fmt yuv420p",
                                                     kFrames, 30);
        ASSERT_FALSE(mp4.empty());
        const fs::path mkv = dir / (stem + ".mkv");
        ASSERT_TRUE(copyToMatroskaWithoutCues(mp4, mkv));
        // Matroska keeps its times in milliseconds: each clip against its own full read.
        const std::vector<FrameTiming> frames[2] = {readFrameTimings(mp4), readFrameTimings(mkv)};
        ASSERT_EQ(frames[0].size(), size_t(kFrames));
        ASSERT_EQ(frames[1].size(), size_t(kFrames));
        const auto size = int64_t(fs::file_size(mkv));
        std::optional<int64_t> earliestOver;   // what the Matroska read reads over the MP4 one, at the first start
        for (const int start : {gop + 1, kFrames - 2 * gop + 1, kFrames - gop - 1, kFrames / 2 + 2}) {
            SCOPED_TRACE(start);
            int64_t read[2] = {};
            for (const int i : {0, 1}) {
                const fs::path& clip = i == 0 ? mp4 : mkv;
                // Nothing the process learnt of the file applies once its time moves.
                fs::last_write_time(clip, fs::last_write_time(clip) + std::chrono::seconds(1));
                VideoReadOptions options;
                options.rangeStart = frames[i][size_t(start)].time;
                options.decoderThreads = 1;
                const int64_t before = test::bytesReadByProcess();
                VideoReader reader(clip, options);
                const std::optional<VideoFrame> first = reader.next();
                read[i] = test::bytesReadByProcess() - before;
                ASSERT_TRUE(first);
                EXPECT_EQ(first->time, frames[i][size_t(start)].time);
                EXPECT_LE(reader.decodedPictures(), start % gop + 1 + 4);
            }
            if (!earliestOver) earliestOver = read[1] - read[0];
            EXPECT_LT(read[1] - read[0], *earliestOver + size / 5) << "mkv " << read[1] << ", mp4 " << read[0] << " bytes";
        }
    }
}

// What one read learns of a clip's key frames serves the reads of it on
// other threads: reads from several threads at once, on a transport stream
// and a cue-less Matroska copy of it, each start timed as the full read;
// and reads that only show a copy with a damaged time, which they mend from
// what each of them checks around it.
TEST(KeyFrameIndexThreads, ReadsOfOneClipOnSeveralThreadsAgree) {
    test::ScratchDir dir;
    const fs::path ts = test::encodeTestPattern(
        dir, "gop60.ts", "-c:v libx264 -g 60 -keyint_min 60 -sc_threshold 0 -bf 2 -pix_fmt yuv420p", 300, 30);
    ASSERT_FALSE(ts.empty());
    const fs::path mkv = dir / "nocues.mkv", damaged = dir / "damaged.ts";
    ASSERT_TRUE(copyToMatroskaWithoutCues(ts, mkv));
    ASSERT_TRUE(test::shiftVideoPesTimes(ts, damaged, 1000, {150}));
    for (const fs::path& clip : {ts, mkv, damaged}) {
        SCOPED_TRACE(clip.filename().string());
        // The damaged copy's from the plain one, so that no check of its whole file is known.
        const std::vector<FrameTiming> frames = readFrameTimings(clip == damaged ? ts : clip);
        ASSERT_EQ(frames.size(), 300u);
        constexpr int kThreads = 4;
        std::vector<std::vector<std::string>> wrong(kThreads);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                for (size_t start = size_t(t) * 37 + 5; start < frames.size(); start += 53) {
                    VideoReadOptions options;
                    options.rangeStart = frames[start].time;
                    options.mode = VideoReadMode::timingOnly;
                    options.checkWholeFile = clip != damaged;
                    VideoReader reader(clip, options);
                    const std::optional<VideoFrame> first = reader.next();
                    if (!first || first->time != frames[start].time) wrong[size_t(t)].push_back(std::to_string(start));
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(wrong[size_t(t)].empty()) << "thread " << t << ": " << wrong[size_t(t)].front();
    }
}

}  // namespace
}  // namespace velmora
