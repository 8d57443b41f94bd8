// A ranged read that starts anywhere gives the frame, the time and the
// picture the full read gives there, on every kind of clip the reader meets;
// a key-frame thumbnail shows the key frame at or before its time.

#include <gtest/gtest.h>

#include <functional>
#include <iostream>

#include "every_start_check.h"
#include "media_test_support.h"
#include "platform/media/video_reader.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::runCommand;
using test::shellQuote;

using test::listed;
using test::runFfmpeg;

std::string testPattern(int firstFrame) {
    return "-f lavfi -i testsrc2=size=320x240:rate=30 -ss " + std::to_string(firstFrame / 30.0) + " ";
}

// Four one-second GOPs of raw H.264, B-frames in the first and third only,
// stored in MP4 as they are: no composition offsets, so every time after the
// first reordered picture comes from the decode timestamps, also in the GOPs
// that have no B-frames to show a fresh decoder any reordering.
fs::path mixedGopsWithoutOffsets(const fs::path& dir) {
    std::string parts;
    for (int part = 0; part < 4; ++part) {
        const fs::path raw = dir / ("part" + std::to_string(part) + ".h264");
        if (!runFfmpeg(testPattern(30 * part) + "-frames:v 30 -c:v libx264 -g 30 -keyint_min 30 -sc_threshold 0 -bf " +
                    (part % 2 == 0 ? "3" : "0") + " -pix_fmt yuv420p -f h264 " + shellQuote(raw.string())))
            return {};
        parts += " " + shellQuote(raw.string());
    }
    const fs::path joined = dir / "mixed.h264", clip = dir / "mixed.mp4";
    if (runCommand("cat" + parts + " > " + shellQuote(joined.string()) + " && echo ok").empty()) return {};
    if (!runFfmpeg("-r 30 -i " + shellQuote(joined.string()) + " -c copy " + shellQuote(clip.string()))) return {};
    return clip;
}

fs::path encoded(const fs::path& dir, const std::string& name, const std::string& options, int frames) {
    const fs::path clip = dir / name;
    if (!runFfmpeg(testPattern(0) + "-frames:v " + std::to_string(frames) + " " + options + " " +
                shellQuote(clip.string())))
        return {};
    return clip;
}

// Ten seconds of 30 fps H.264 with B-frames in one-second GOPs whose edit
// list (two entries, written as an empty edit and the whole track) is
// rewritten to `edits`.
fs::path withTwoEdits(const fs::path& dir, const std::string& name, const test::EditListEntry& first,
                      const test::EditListEntry& second) {
    const fs::path source = dir / "delayed.mp4", clip = dir / name;
    if (!runFfmpeg("-f lavfi -i testsrc2=size=640x360:rate=30 -t 10 -c:v libx264 -bf 3 -g 30 -keyint_min 30 "
                   "-sc_threshold 0 -pix_fmt yuv420p -output_ts_offset 1 " +
                   shellQuote(source.string())) ||
        !test::rewriteEditList(source, clip, {first, second}))
        return {};
    return clip;
}

fs::path openGopTail(const fs::path& dir, const std::string& extension) {
    return encoded(dir, "tail." + extension,
                   "-c:v libx264 -pix_fmt yuv420p -x264-params open-gop=1:keyint=30:min-keyint=30:scenecut=0", 93);
}

// A clip made by `make` from a fresh scratch folder; empty when ffmpeg failed.
struct ClipKind {
    const char* name;
    std::function<fs::path(const fs::path& dir)> make;
    // Pictures the full read leaves out for want of a time.
    int64_t skipped = 0;
};

const ClipKind kClipKinds[] = {
    {"closed_gop_b_frames",
     [](const fs::path& d) {
         return encoded(d, "closed.mp4", "-c:v libx264 -g 30 -keyint_min 30 -sc_threshold 0 -bf 3 -pix_fmt yuv420p",
                        90);
     }},
    {"open_gop",
     [](const fs::path& d) {
         return encoded(d, "open.mp4",
                        "-c:v libx264 -bf 3 -pix_fmt yuv420p -x264-params open-gop=1:keyint=15:min-keyint=15:scenecut=0",
                        90);
     }},
    {"b_frames_without_composition_offsets",
     [](const fs::path& d) {
         const fs::path raw = encoded(d, "raw.h264",
                                      "-c:v libx264 -g 30 -keyint_min 30 -sc_threshold 0 -bf 3 -pix_fmt yuv420p -f h264",
                                      90);
         if (raw.empty() || !runFfmpeg("-r 30 -i " + shellQuote(raw.string()) + " -c copy " +
                                    shellQuote((d / "nocts.mp4").string())))
             return fs::path();
         return d / "nocts.mp4";
     }},
    {"mixed_gops_without_composition_offsets", mixedGopsWithoutOffsets},
    {"variable_rate_with_gaps_and_jitter",
     [](const fs::path& d) {
         return encoded(d, "vfr.mp4",
                        "-vf \"select='not(between(mod(n\\,30)\\,10\\,14))',"
                        "setpts='PTS+if(eq(mod(N\\,7)\\,3)\\,0.4/30/TB\\,0)'\" -fps_mode passthrough "
                        "-c:v libx264 -g 30 -bf 2 -pix_fmt yuv420p -video_track_timescale 90000",
                        120);
     }},
    {"edit_list_mov",
     [](const fs::path& d) {
         const fs::path whole =
             encoded(d, "whole.mov", "-c:v libx264 -g 60 -keyint_min 60 -sc_threshold 0 -bf 2 -pix_fmt yuv420p", 150);
         if (whole.empty() ||
             !runFfmpeg("-ss 3.3 -i " + shellQuote(whole.string()) + " -c copy " + shellQuote((d / "cut.mov").string())))
             return fs::path();
         return d / "cut.mov";
     }},
    {"mpeg_ts",
     [](const fs::path& d) {
         return encoded(d, "gop60.ts", "-c:v libx264 -g 60 -keyint_min 60 -sc_threshold 0 -bf 3 -pix_fmt yuv420p -f mpegts",
                        90);
     }},
    {"mpeg4_part2_avi_b_frames",
     [](const fs::path& d) { return encoded(d, "mp4v.avi", "-c:v mpeg4 -bf 2 -g 30 -q:v 4", 120); }},
    {"h264_avi_b_frames",
     [](const fs::path& d) {
         return encoded(d, "h264.avi", "-c:v libx264 -g 30 -keyint_min 30 -sc_threshold 0 -bf 3 -pix_fmt yuv420p", 90);
     }},
    {"matroska_first_packets_without_time",
     [](const fs::path& d) {
         const fs::path source =
             encoded(d, "src.mp4", "-c:v libx264 -g 30 -keyint_min 30 -sc_threshold 0 -bf 3 -pix_fmt yuv420p", 90);
         if (source.empty() || !runFfmpeg("-i " + shellQuote(source.string()) +
                                       " -c copy -output_ts_offset -1 -avoid_negative_ts disabled " +
                                       shellQuote((d / "n.mkv").string())))
             return fs::path();
         return d / "n.mkv";
     },
     30},
    {"mjpeg_avi", [](const fs::path& d) { return encoded(d, "mjpeg.avi", "-c:v mjpeg -q:v 5", 45); }},
    // Jitter rounded to the frame grid repeats times, some of them on key
    // frames: the full read takes to the decode timestamps at a repeat, and a
    // read that starts at a repeated key frame must too.
    {"variable_rate_with_repeated_times",
     [](const fs::path& d) {
         return encoded(d, "repeats.mp4",
                        "-vf \"settb=1/90000,setpts='PTS+0.8*(0.5+0.5*sin(N*1.7))/30/TB'\" -fps_mode passthrough "
                        "-c:v libx264 -g 15 -bf 3 -pix_fmt yuv420p",
                        150);
     }},
    // An edit list of two media edits: the later edit's packets come after
    // a discarded lead-in whose times go back over what the first showed.
    {"two_media_edits",
     [](const fs::path& d) { return withTwoEdits(d, "two_edits.mp4", {1500, 0}, {2000, 5.5}); }},
    // The same packets played twice: their file positions repeat, their times do not.
    {"edit_list_playing_a_part_twice",
     [](const fs::path& d) { return withTwoEdits(d, "twice.mp4", {3000, 0}, {2000, 1}); }},
    // Repeated times and two jumps of the time line; the last pictures,
    // flushed out without a decode timestamp, repeat a time too.
    {"variable_rate_with_repeated_times_and_jumps",
     [](const fs::path& d) {
         return encoded(d, "jumps.mp4",
                        "-vf \"settb=1/90000,setpts='PTS+0.8*(0.5+0.5*sin(N*1.7))/30/TB+if(gte(N\\,80)\\,0.5/TB\\,0)"
                        "+if(gte(N\\,160)\\,0.7/TB\\,0)'\" -fps_mode passthrough -video_track_timescale 90000 "
                        "-c:v libx264 -g 60 -bf 3 -pix_fmt yuv420p",
                        226);
     }},
    // Three pictures after the last I picture of an open GOP, which a decoder
    // started at that I picture cannot build.
    {"open_gop_tail_mp4", [](const fs::path& d) { return openGopTail(d, "mp4"); }},
    {"open_gop_tail_mpeg_ts", [](const fs::path& d) { return openGopTail(d, "ts"); }},
    {"open_gop_tail_matroska", [](const fs::path& d) { return openGopTail(d, "mkv"); }},
    {"open_gop_tail_avi", [](const fs::path& d) { return openGopTail(d, "avi"); }},
    // Repeated times switch the full read to the decode timestamps, which
    // time a key frame (at 9217/15360) before its packet's own time (9728):
    // its key-frame thumbnail is found by the full read's time.
    {"hevc_repeated_times_key_frame_before_its_packet_time",
     [](const fs::path& d) {
         const fs::path clip = d / "hevc_repeats.mp4";
         if (!runFfmpeg("-f lavfi -i testsrc2=size=176x144:rate=30 -frames:v 71 -vf \"select='not(between(mod(n\\,27)"
                        "\\,13\\,16))',settb=1/90000,setpts='PTS+0.80*(0.5+0.5*sin(N*2.02))/30/TB'\" -fps_mode "
                        "passthrough -c:v libx265 -preset veryfast -crf 26 -pix_fmt yuv420p -x265-params "
                        "log-level=error:keyint=15:min-keyint=15:scenecut=0:bframes=1:open-gop=0 -f mp4 " +
                        shellQuote(clip.string())))
             return fs::path();
         return clip;
     },
     1},
    // A seek in MPEG-TS lands on any packet, not on a key frame: a decoder
    // started there must not hand out pictures built on references it never had.
    {"hevc_mpeg_ts",
     [](const fs::path& d) {
         return encoded(d, "hevc.ts",
                        "-c:v libx265 -x265-params log-level=error:keyint=60:min-keyint=60:scenecut=0 -f mpegts", 120);
     }},
    {"hevc_open_gop_mpeg_ts",
     [](const fs::path& d) {
         return encoded(d, "hevc_open.ts",
                        "-c:v libx265 -x265-params log-level=error:keyint=30:min-keyint=30:scenecut=0:open-gop=1:bframes=3 "
                        "-f mpegts",
                        120);
     }},
    {"mpeg2_mpeg_ts",
     [](const fs::path& d) { return encoded(d, "mpeg2.ts", "-c:v mpeg2video -g 30 -bf 2 -q:v 4 -f mpegts", 120); }},
    {"mpeg4_part2_mpeg_ts",
     [](const fs::path& d) { return encoded(d, "mp4v.ts", "-c:v mpeg4 -g 30 -bf 2 -q:v 4 -f mpegts", 120); }},
    // MPEG-2 without B pictures, whose decoder may still hold one back, with
    // a block of packets lost: the times jump over the gap.
    {"mpeg2_without_b_frames_block_lost",
     [](const fs::path& d) {
         const fs::path clip = d / "block.ts";
         fs::copy_file(test::dataFile("damaged/mpeg2_block_25.ts"), clip);
         return clip;
     }},
};

class EveryStart : public ::testing::TestWithParam<ClipKind> {};

TEST_P(EveryStart, GivesTheFullReadsFrameTimeAndPicture) {
    test::ScratchDir dir;
    const fs::path clip = GetParam().make(dir.path());
    ASSERT_FALSE(clip.empty()) << "ffmpeg could not make the clip";

    std::vector<test::ReferencePicture> full;
    {
        VideoReader reader(clip);
        while (auto f = reader.next()) full.push_back({f->time, f->keyFrame, f->bgra.clone()});
        // Every picture the decoder makes with a time has one here: the tracker
        // refuses a clip with one left out.
        EXPECT_EQ(reader.skippedFrames(), GetParam().skipped);
    }
    ASSERT_GE(full.size(), 30u);
    {
        // A start after the last picture shows the last picture.
        VideoReadOptions options;
        options.rangeStart = full.back().time + MediaTime(1, 1);
        VideoReader reader(clip, options);
        const std::optional<VideoFrame> last = reader.next();
        ASSERT_TRUE(last);
        EXPECT_EQ(last->time, full.back().time);
        EXPECT_TRUE(test::identicalPictures(last->bgra, full.back().bgra));
        EXPECT_FALSE(reader.next());
    }

    const test::StartFindings found = test::checkEveryStart(clip, full, test::identicalPictures);
    const std::vector<std::string>& wrongStarts = found.wrongStarts;
    const std::vector<std::string>& wrongThumbnails = found.wrongThumbnails;
    const size_t starts = found.starts;
    std::cout << "[ figures  ] " << GetParam().name << ": " << full.size() << " frames, "
              << starts - wrongStarts.size() << " of " << starts << " starts exact, "
              << full.size() - wrongThumbnails.size() << " of " << full.size() << " key-frame thumbnails exact, "
              << found.rangedReads - found.wrongRangedReads.size() << " of " << found.rangedReads
              << " whole ranged reads exact\n";
    EXPECT_TRUE(wrongStarts.empty()) << wrongStarts.size() << " of " << starts
                                     << " starts wrong: " << listed(wrongStarts);
    EXPECT_TRUE(wrongThumbnails.empty()) << wrongThumbnails.size() << " of " << full.size()
                                         << " thumbnails wrong: " << listed(wrongThumbnails);
    EXPECT_TRUE(found.wrongRangedReads.empty()) << found.wrongRangedReads.size() << " of " << found.rangedReads
                                                << " whole ranged reads wrong: " << listed(found.wrongRangedReads);
}

INSTANTIATE_TEST_SUITE_P(ClipKinds, EveryStart, ::testing::ValuesIn(kClipKinds),
                         [](const auto& info) { return std::string(info.param.name); });

// box.mp4 copied into Matroska a second early: its first 30 packets lose
// their times, and a seek in it fails. The read then starts from the
// beginning instead of wherever the failed seek left the demuxer.
TEST(EveryStartOfAFailedSeek, ReadsFromTheStart) {
    test::ScratchDir dir;
    const fs::path clip = dir / "shifted.mkv";
    ASSERT_TRUE(runFfmpeg("-i " + shellQuote(test::dataFile("box.mp4").string()) +
                       " -c copy -output_ts_offset -1 -avoid_negative_ts disabled " + shellQuote(clip.string())));
    const std::vector<FrameTiming> full = readFrameTimings(clip);
    ASSERT_GT(full.size(), 400u);
    std::vector<std::string> wrong;
    for (size_t i = 0; i < 21; ++i) {
        const size_t frame = i * (full.size() - 1) / 20;
        VideoReadOptions options;
        options.mode = VideoReadMode::timingOnly;
        options.rangeStart = full[frame].time;
        options.rangeEnd = full[frame].time;
        const std::vector<FrameTiming> part = readFrameTimings(clip, options);
        if (part.size() != 1 || part[0].time != full[frame].time) wrong.push_back(full[frame].time.debugText());
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " of 21 starts wrong: " << listed(wrong);
}

}  // namespace
}  // namespace velmora
