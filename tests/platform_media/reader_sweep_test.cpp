// The seeded sweep over clip kinds: for each seed's clip (see clip_sweep.h),
// the full read, a ranged read from every start and the key-frame thumbnail
// at every frame time agree with ffmpeg's own decode of it, or, for a clip
// joined from two recordings, the reader refuses it at open everywhere.
// Many more seeds: bench_reader_sweep --seeds N --first S.

#include <gtest/gtest.h>

#include <iostream>

#include "clip_sweep.h"

namespace velmora {
namespace {

class ReaderSweep : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ReaderSweep, AgreesWithFfmpegAtEveryStart) {
    const test::SweepResult r = test::runSweepSeed(GetParam());
    std::cout << "[ figures  ] " << r.clip << ": " << r.ffmpegFrames << " pictures by ffmpeg, " << r.readFrames
              << " read, " << r.starts << " starts, " << r.thumbnails << " thumbnails"
              << (r.refused ? ", refused: " + r.refusal : std::string()) << "\n";
    ASSERT_TRUE(r.made) << r.clip << ": " << (r.problems.empty() ? std::string() : r.problems.front());
    std::string problems;
    for (const std::string& p : r.problems) problems += "\n  " + p;
    EXPECT_TRUE(r.passed()) << r.clip << " (replay: bench_reader_sweep --first " << GetParam() << " --seeds 1)"
                            << problems;
}

// Seeds 0 to 23 give every container with every codec once.
INSTANTIATE_TEST_SUITE_P(Seeds, ReaderSweep, ::testing::Range(0u, 24u),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

// Seeds that once failed: repeated times that switch the full read to the
// decode timestamps part-way (MKV, MP4, M2TS with open GOPs), a key frame
// whose time repeats the picture delivered before it, and an open GOP's last
// pictures read from the last key frame (MOV, past the end in MP4).
INSTANTIATE_TEST_SUITE_P(Mended, ReaderSweep, ::testing::Values(80u, 96u, 106u, 124u, 145u, 312u),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

// Seeds of the later kinds (clip_sweep.h): edit lists of two media edits,
// of a media edit, an empty one and another, and of a part played twice (in
// MP4 and in MOV); an empty first edit of 100 s; TS times from 100 s and from
// 3.7 s before the 33-bit clock wraps; a cover picture placed first in MP4;
// the frames after the last I picture of an open-GOP H.264 clip in TS, MKV
// and MOV; one PES time 3 s late, one 1000 s late in the middle and two in a
// row; a second recording whose clock jumps 100 s forward; HEVC with
// repeated times; the first PES time 1000 s late (MPEG-2 in M2TS, H.264 in
// TS), and one 1000 s late in the middle on a key frame of H.264 with GOP 8
// and in an open GOP of MPEG-4 part 2 (key-frame thumbnails); a cover
// picture placed first in Matroska, neither track marked default; a start
// on the last picture of an open-GOP H.264 clip (MKV; MOV with repeated
// times; TS with 30-frame GOPs); three media edits whose later ones start on
// a key frame the edit list leaves out (HEVC in MP4; H.264 with repeated
// times), and HEVC in MOV whose later edit's lead-in goes back over pictures
// an earlier edit showed; the last key frame of three media edits of H.264
// with repeated times, which the full read flushes out after pictures
// timed a tick apart (MP4); and the last picture of an open-GOP HEVC clip
// with repeated times, which shares its key frame's time and follows it
// (MP4, MKV); and open-GOP H.264 with B-frames whose later edit's lead-in
// goes back over packets an earlier edit fed, so the full read builds its
// first pictures partly from that edit's (three media edits in MOV; a
// media edit, an empty one and another in MP4). Read whole from the last key
// frame of open-GOP H.264 (TS, MKV, MOV; 8-frame GOPs in MKV), a decoder
// started there leaves out a picture after the start or the last one,
// which a read must not lose once it delivers; with repeated times (MOV),
// the decode from further back times the repeated picture flushed out at
// the end as the full read does, after the one before it.
INSTANTIATE_TEST_SUITE_P(LaterKinds, ReaderSweep,
                         ::testing::Values(1824u, 1229u, 1664u, 1013u, 1008u, 1016u, 1085u, 1020u, 1203u, 1172u,
                                           1027u, 1002u, 1073u, 1100u, 1003u, 1036u, 1006u, 1032u, 7034u, 7071u,
                                           1011u, 434u, 5065u, 5073u, 1182u, 5044u, 1089u, 8020u, 14052u, 8144u,
                                           57817u, 93240u, 90007u),
                         [](const auto& info) { return "seed_" + std::to_string(info.param); });

// Edit lists that go back over open-GOP HEVC and H.264 with B-frames,
// their earlier edits long enough that a read just after the going back
// starts at a key frame well before it, not at the first packet: HEVC of
// two media edits and of three in MOV (a decoder started at the lead-in
// takes the second copies the full read's refuses), and H.264 of three;
// and HEVC with one B-frame and 12-frame GOPs whose later edit goes back
// over a key picture of an earlier one where a read could start, which a
// decoder started there skips leading pictures after (two media edits in
// MOV and MP4, three in MP4).
struct LongEditList {
    const char* name;
    test::SweepContainer container;
    test::SweepCodec codec;
    std::vector<test::SweepEdit> edits;
    int gop = 30;
    int bFrames = 2;
    int frames = 300;
};

// A hand-made clip of the sweep, checked as a seed's is.
void expectSweepClipAgrees(const test::SweepClip& clip) {
    const test::SweepResult r = test::runSweepClip(clip);
    ASSERT_TRUE(r.made) << r.clip << ": " << (r.problems.empty() ? std::string() : r.problems.front());
    std::string problems;
    for (const std::string& p : r.problems) problems += "\n  " + p;
    EXPECT_TRUE(r.passed()) << r.clip << problems;
}

class LongEditListsThatGoBack : public ::testing::TestWithParam<LongEditList> {};

TEST_P(LongEditListsThatGoBack, AgreeWithFfmpegAtEveryStart) {
    test::SweepClip clip;
    clip.container = GetParam().container;
    clip.codec = GetParam().codec;
    clip.frames = GetParam().frames;
    clip.gop = GetParam().gop;
    clip.bFrames = GetParam().bFrames;
    clip.openGop = true;
    clip.edits = GetParam().edits;
    expectSweepClipAgrees(clip);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, LongEditListsThatGoBack,
    ::testing::Values(LongEditList{"hevc_mp4_two", test::SweepContainer::mp4, test::SweepCodec::hevc, {{0, 182}, {152, 100}}},
                      LongEditList{"hevc_mov_three", test::SweepContainer::mov, test::SweepCodec::hevc,
                                   {{27, 150}, {177, 16}, {152, 60}}},
                      LongEditList{"h264_mov_three", test::SweepContainer::mov, test::SweepCodec::h264,
                                   {{27, 150}, {177, 16}, {152, 60}}},
                      LongEditList{"hevc_mov_two_one_b", test::SweepContainer::mov, test::SweepCodec::hevc,
                                   {{0, 130}, {50, 60}}, 12, 1, 200},
                      LongEditList{"hevc_mp4_two_one_b", test::SweepContainer::mp4, test::SweepCodec::hevc,
                                   {{0, 130}, {50, 60}}, 12, 1, 200},
                      LongEditList{"hevc_mp4_three_one_b", test::SweepContainer::mp4, test::SweepCodec::hevc,
                                   {{0, 100}, {140, 24}, {62, 50}}, 12, 1, 200}),
    [](const auto& info) { return std::string(info.param.name); });

// Matroska written without cues, whose seeks find their key frame from the
// clusters' own times: B-pictures and an open GOP whose key frames lie in
// clusters before the start, HEVC with repeated times, a cover picture
// placed first.
struct WithoutCues {
    const char* name;
    test::SweepCodec codec;
    int gop;
    test::SweepRate rate;
    bool coverFirst;
};

class MatroskaWithoutCues : public ::testing::TestWithParam<WithoutCues> {};

TEST_P(MatroskaWithoutCues, AgreesWithFfmpegAtEveryStart) {
    test::SweepClip clip;
    clip.container = test::SweepContainer::matroska;
    clip.withoutCues = true;
    clip.codec = GetParam().codec;
    clip.frames = 150;
    clip.gop = GetParam().gop;
    clip.bFrames = 2;
    clip.openGop = true;
    clip.rate = GetParam().rate;
    clip.coverFirst = GetParam().coverFirst;
    expectSweepClipAgrees(clip);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MatroskaWithoutCues,
    ::testing::Values(WithoutCues{"h264_open_gop", test::SweepCodec::h264, 60, test::SweepRate::constant, false},
                      WithoutCues{"hevc_repeated_times", test::SweepCodec::hevc, 30, test::SweepRate::repeatedTimes, false},
                      WithoutCues{"h264_cover_first", test::SweepCodec::h264, 30, test::SweepRate::jitter, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora
