/*
 * Drives the video writer end to end: short clips are written, then read back with the probe and
 * the reader to check frames, times, colour description, audio and file names. Many frames carry
 * an index drawn into the picture, so a lost or reordered frame shows up as a wrong number on
 * reading. The error tests turn a thrown MediaError into its code and then look at the scratch
 * directory, because a refused, cancelled or unfinished write must leave no file of its own there.
 * The last two tests pass 4:2:0 planes from reader to writer and compare samples with the source.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "media_test_support.h"
#include "platform/media/media_error.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"
#include "platform/media/video_writer.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using test::dataFile;

// A file that cannot be opened reads as an empty string, so comparing with non-empty text also
// proves that the file exists.
std::string readText(const fs::path& p) {
    std::ifstream in(p);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, closed at the end of the statement, so the text is in the file before
// the caller's next line runs. Existing content is truncated.
void writeText(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }

// The size matches the 320x240 index frames the tests append; a frame of another size is refused.
VideoWriterSettings smallSettings(VideoContainer container = VideoContainer::mp4) {
    VideoWriterSettings settings;
    settings.width = 320;
    settings.height = 240;
    settings.container = container;
    return settings;
}

// Returns internal when f throws nothing, so a test that expects internal is really expecting no
// MediaError. Exceptions of other types pass through and fail the test.
template <class F>
MediaErrorCode errorCodeOf(F&& f) {
    try {
        f();
    } catch (const MediaError& e) {
        return e.code();
    }
    return MediaErrorCode::internal;
}

// The name becomes the suffix of the generated test's name, so it must be unique and hold only
// letters, digits and underscores.
struct RoundTripCase {
    VideoCodec codec;
    VideoContainer container;
    const char* name;
};

class WriterRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(WriterRoundTrip, NinetyIndexedFramesComeBackWithTheirTimesAndAudio) {
    const RoundTripCase& c = GetParam();
    test::ScratchDir dir;
    const auto out = dir / (std::string("clip.") + (c.container == VideoContainer::mp4 ? "mp4" : "mov"));
    test::ClipSpec spec;
    spec.codec = c.codec;
    spec.container = c.container;
    spec.frames = 90;
    // cup.mp4's AAC audio from 1 s on: the window is as long as the video.
    const MediaTime videoWindow = MediaTime(90 * 1001, 30000);
    // The window is 90 * 1001 / 30000 = 3.003 s long and runs from 1 s to 4.003 s of the source,
    // so it also covers a start that is not zero.
    spec.audio = AudioSource{dataFile("cup.mp4"), std::nullopt, MediaTime(1, 1), MediaTime(1, 1) + videoWindow};
    const std::vector<MediaTime> times = test::writeIndexClip(out, spec);
    EXPECT_EQ(dir.entries(), std::vector<std::string>{out.filename().string()}) << "no temporary file left";

    const MediaProbe probe = probeMedia(out);
    const VideoStreamInfo& v = probe.requireVideo();
    EXPECT_EQ(v.codecName, c.codec == VideoCodec::h264 ? "h264" : "hevc");
    // HEVC in these containers can be tagged hvc1 or hev1, and Apple's players expect hvc1.
    if (c.codec == VideoCodec::hevc) {
        EXPECT_EQ(v.fourCC, 0x68766331u);   // 'hvc1'
    }
    EXPECT_EQ(v.colorPrimaries, "bt709");
    EXPECT_EQ(v.colorTransfer, "bt709");
    EXPECT_EQ(v.colorMatrix, "bt709");
    EXPECT_EQ(v.pixelFormat, "yuv420p");

    VideoReader reader(out);
    size_t i = 0;
    while (auto f = reader.next()) {
        // Guards the times[i] lookup below: a file with extra frames stops the test here instead
        // of reading past the vector.
        ASSERT_LT(i, times.size());
        EXPECT_EQ(f->time, times[i]);
        EXPECT_EQ(f->bgra.cols, spec.width);
        EXPECT_EQ(f->bgra.rows, spec.height);
        EXPECT_EQ(test::readIndexFrame(f->bgra), int(i));
        ++i;
    }
    // The loop passes on a file that ends early, so the count is what catches missing frames at
    // the end.
    EXPECT_EQ(i, 90u);

    ASSERT_EQ(probe.audio.size(), 1u);
    const AudioStreamInfo& a = probe.audio[0];
    EXPECT_EQ(a.codecName, "aac");
    EXPECT_EQ(a.sampleRate, 48000);
    EXPECT_EQ(a.channels, 2);
    ASSERT_TRUE(a.duration);
    // AAC is coded in packets of 1024 samples, about 21.3 ms at 48000 Hz, so the track's length
    // can only be expected to match the window to within one packet.
    const double aacFrame = 1024.0 / 48000.0;
    EXPECT_NEAR(a.duration->seconds(), videoWindow.seconds(), aacFrame);
}

INSTANTIATE_TEST_SUITE_P(CodecsAndContainers, WriterRoundTrip,
                         ::testing::Values(RoundTripCase{VideoCodec::h264, VideoContainer::mp4, "h264_mp4"},
                                           RoundTripCase{VideoCodec::h264, VideoContainer::mov, "h264_mov"},
                                           RoundTripCase{VideoCodec::hevc, VideoContainer::mp4, "hevc_mp4"},
                                           RoundTripCase{VideoCodec::hevc, VideoContainer::mov, "hevc_mov"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VideoWriter, WritesTheDisplayMatrixItIsGiven) {
    test::ScratchDir dir;
    const auto out = dir / "portrait.mov";
    test::ClipSpec spec;
    spec.container = VideoContainer::mov;
    spec.frames = 3;
    // The matrix maps x to 240 - y and y to x. The turn alone would put the picture at negative x;
    // the offset of 240, the coded height, brings it back to start at 0. The 320x240 picture is
    // then shown as 240x320.
    spec.transform = PreferredTransform{0, 1, -1, 0, 240, 0};   // a quarter turn clockwise
    test::writeIndexClip(out, spec);
    // Held by value, because the probe is a temporary that is gone after this statement and a
    // reference into it would dangle.
    const VideoStreamInfo v = probeMedia(out).requireVideo();
    EXPECT_EQ(v.transform, *spec.transform);
    EXPECT_EQ(v.transform.clockwiseDegrees(), 90);
    EXPECT_EQ(v.displayWidth(), 240);
    EXPECT_EQ(v.displayHeight(), 320);
    // Frames are never turned by the reader.
    VideoReader reader(out);
    auto f = reader.next();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->bgra.cols, 320);
    EXPECT_EQ(test::readIndexFrame(f->bgra), 0);
}

TEST(VideoWriter, ChoosesTheAacFormatFromTheSource) {
    struct Case {
        int rate, channels;
        AacFormat expected;
    };
    // Rates of 32000, 44100 and 48000 Hz are kept, while 22050 and 96000 become 48000. More than
    // two channels are reduced to two. The bit rate is 96000 per output channel, so six channels
    // at 48000 Hz give stereo at 192000.
    const Case cases[] = {
        {44100, 1, {44100, 1, 96000}}, {32000, 2, {32000, 2, 192000}}, {48000, 6, {48000, 2, 192000}},
        {22050, 1, {48000, 1, 96000}}, {96000, 2, {48000, 2, 192000}},
    };
    for (const Case& c : cases) EXPECT_EQ(aacFormatFor(c.rate, c.channels), c.expected) << c.rate << "/" << c.channels;
}

TEST(VideoWriter, CopiesTheChosenOfSeveralAudioTracks) {
    test::ScratchDir dir;
    const auto source = dir / "tracks.mkv";
    // Three audio tracks: mono 22050 Hz, stereo 44100 Hz, 5.1 at 32000 Hz.
    const std::string cmd =
        "ffmpeg -v error -y -f lavfi -i testsrc=size=160x120:rate=10:duration=2 "
        "-f lavfi -i sine=frequency=300:sample_rate=22050:duration=2 "
        "-f lavfi -i sine=frequency=500:sample_rate=44100:duration=2 "
        "-f lavfi -i sine=frequency=700:sample_rate=32000:duration=2 "
        "-filter_complex '[2:a]aformat=channel_layouts=stereo[s];[3:a]aformat=channel_layouts=5.1[f]' "
        "-map 0:v -map 1:a -map '[s]' -map '[f]' -c:v libx264 -c:a flac " +
        test::shellQuote(source.string()) + " && echo ok";
    // ffmpeg writes its result to a file, so the echo supplies the output that is tested here, and
    // it runs only if ffmpeg succeeded.
    ASSERT_FALSE(test::runCommand(cmd).empty());
    const MediaProbe sourceProbe = probeMedia(source);
    ASSERT_EQ(sourceProbe.audio.size(), 3u);

    // The order follows the -map options above: mono, stereo, 5.1. The first track is resampled
    // from 22050 to 48000 Hz and the third is mixed down from six channels to two.
    const AacFormat expected[] = {{48000, 1, 96000}, {44100, 2, 192000}, {32000, 2, 192000}};
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const auto out = dir / ("out" + std::to_string(k) + ".mp4");
        test::ClipSpec spec;
        spec.frames = 30;
        spec.frameDuration = MediaTime(1, 30);
        spec.timeScale = 600;
        // The window from 0.5 s to 1.5 s lasts as long as the 30 frames at 1/30 s. The track is
        // named by the id the probe reported, not by its position k.
        spec.audio = AudioSource{source, sourceProbe.audio[k].trackId, MediaTime(1, 2), MediaTime(3, 2)};
        test::writeIndexClip(out, spec);
        const MediaProbe p = probeMedia(out);
        ASSERT_EQ(p.audio.size(), 1u);
        EXPECT_EQ(p.audio[0].sampleRate, expected[k].sampleRate);
        EXPECT_EQ(p.audio[0].channels, expected[k].channels);
        ASSERT_TRUE(p.audio[0].duration);
        EXPECT_NEAR(p.audio[0].duration->seconds(), 1.0, 1024.0 / expected[k].sampleRate);
    }
    // A window that runs past the end of the source's audio gets what there is.
    const auto shortAudio = dir / "short.mp4";
    test::ClipSpec spec;
    spec.frames = 45;
    spec.frameDuration = MediaTime(1, 30);
    spec.timeScale = 600;
    // The source's audio lasts 2 s and the window asks for 1.5 s to 3 s, so 0.5 s of sound is left
    // to go with 1.5 s of video.
    spec.audio = AudioSource{source, sourceProbe.audio[1].trackId, MediaTime(3, 2), MediaTime(3, 1)};
    test::writeIndexClip(shortAudio, spec);
    const MediaProbe shortProbe = probeMedia(shortAudio);
    ASSERT_EQ(shortProbe.audio.size(), 1u);
    EXPECT_NEAR(shortProbe.audio[0].duration->seconds(), 0.5, 1024.0 / 44100);

    VideoWriterSettings settings = smallSettings();
    settings.audio = AudioSource{source, 99, MediaTime(0, 1), MediaTime(1, 1)};
    // No track has the id 99. Only the constructor runs inside the lambda, so the refusal comes
    // before any frame is appended.
    EXPECT_EQ(errorCodeOf([&] { VideoWriter w(dir / "none.mp4", settings); }), MediaErrorCode::noAudioStream);
}

TEST(VideoWriter, RefusesBadSettingsAndTimesThatDoNotIncrease) {
    test::ScratchDir dir;
    // 4:2:0 chroma has half the luma's width and height, so an odd width such as 321 has no whole
    // number of chroma samples.
    VideoWriterSettings odd;
    odd.width = 321;
    odd.height = 240;
    EXPECT_EQ(errorCodeOf([&] { VideoWriter w(dir / "a.mp4", odd); }), MediaErrorCode::invalidArgument);
    EXPECT_EQ(errorCodeOf([&] { VideoWriter w(dir / "no" / "such" / "a.mp4", smallSettings()); }),
              MediaErrorCode::writeFailed);
    EXPECT_TRUE(dir.entries().empty());

    VideoWriterSettings settings = smallSettings();
    VideoWriter writer(dir / "t.mp4", settings);
    // The first frame may start later than zero; finish() reports this time as firstTime.
    writer.append(test::makeIndexFrame(320, 240, 0), MediaTime(1, 10));
    // Three refusals on time against a last time of 1/10: the same time again, an earlier one, and
    // an invalid one. The fourth refusal has a good time but a picture of the wrong size.
    EXPECT_EQ(errorCodeOf([&] { writer.append(test::makeIndexFrame(320, 240, 1), MediaTime(1, 10)); }),
              MediaErrorCode::invalidTime);
    EXPECT_EQ(errorCodeOf([&] { writer.append(test::makeIndexFrame(320, 240, 1), MediaTime(0, 1)); }),
              MediaErrorCode::invalidTime);
    EXPECT_EQ(errorCodeOf([&] { writer.append(test::makeIndexFrame(320, 240, 1), MediaTime::invalid()); }),
              MediaErrorCode::invalidTime);
    EXPECT_EQ(errorCodeOf([&] { writer.append(test::makeIndexFrame(160, 120, 1), MediaTime(2, 10)); }),
              MediaErrorCode::invalidArgument);
    // The writer is still usable after refused frames.
    writer.append(test::makeIndexFrame(320, 240, 1), MediaTime(2, 10));
    // Only the two accepted frames count. The time 2/10 was first offered with the wrong-sized
    // picture, so accepting it afterwards shows that a refused frame does not use up its time.
    const VideoWriteResult r = writer.finish();
    EXPECT_EQ(r.frameCount, 2);
    EXPECT_EQ(r.firstTime, MediaTime(1, 10));
    EXPECT_EQ(r.lastTime, MediaTime(2, 10));
}

// Whatever ends a write early, nothing is left behind and a file already at
// the target keeps its content.
TEST(VideoWriter, ACancelledOrFailedWriteLeavesNothingBehind) {
    // The end function is run on a writer that already holds five frames. For the case that merely
    // lets the writer be destroyed, the expected internal is errorCodeOf's answer for no
    // exception.
    struct Case {
        const char* name;
        std::function<void(VideoWriter&)> end;
        MediaErrorCode expected;
    };
    const Case cases[] = {
        {"cancel, then finish", [](VideoWriter& w) { w.cancel(); w.finish(); }, MediaErrorCode::cancelled},
        {"cancel, then append", [](VideoWriter& w) { w.cancel(); w.append(test::makeIndexFrame(320, 240, 9), MediaTime(9, 1)); },
         MediaErrorCode::cancelled},
        {"destroyed without finish", [](VideoWriter&) {}, MediaErrorCode::internal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchDir dir;
        const auto target = dir / "out.mp4";
        writeText(target, "the user's own file");
        VideoWriterSettings settings = smallSettings();
        settings.audio = AudioSource{dataFile("box.mp4"), std::nullopt, MediaTime(0, 1), MediaTime(5, 1)};
        {
            VideoWriter writer(target, settings);
            EXPECT_TRUE(fs::exists(writer.temporaryPath()));
            for (int i = 0; i < 5; ++i) writer.append(test::makeIndexFrame(320, 240, i), MediaTime(i, 10));
            EXPECT_EQ(errorCodeOf([&] { c.end(writer); }), c.expected);
            // Cancelling removes the temporary file at once, while the writer still exists.
            // Without a cancel the removal is left to the destructor, which is why the directory
            // is checked only after this scope closes.
            if (c.expected == MediaErrorCode::cancelled) {
                EXPECT_FALSE(fs::exists(writer.temporaryPath()));
            }
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.mp4"});
        EXPECT_EQ(readText(target), "the user's own file");
    }

    // Finishing without frames fails and leaves nothing either.
    test::ScratchDir dir;
    VideoWriterSettings settings = smallSettings();
    VideoWriter empty(dir / "empty.mp4", settings);
    EXPECT_EQ(errorCodeOf([&] { empty.finish(); }), MediaErrorCode::encodeFailed);
    // The writer is still alive here, so the failed finish() itself has removed the temporary
    // file.
    EXPECT_TRUE(dir.entries().empty());
}

TEST(VideoWriter, CancelTokenFromAnotherThreadStopsAWriteInProgress) {
    test::ScratchDir dir;
    CancelToken token = CancelToken::create();
    VideoWriterSettings settings;
    settings.width = 640;
    settings.height = 480;
    settings.cancel = token;
    VideoWriter writer(dir / "x.mp4", settings);
    std::thread canceller;
    // Stays internal if all the appends succeed, so a cancel that never takes effect fails the
    // check below.
    MediaErrorCode code = MediaErrorCode::internal;
    try {
        for (int i = 0; i < 10000; ++i) {
            writer.append(test::makeIndexFrame(640, 480, i % 4096), MediaTime(i, 30));
            // The cancel lands at some unknown later frame, and thousands of appends remain to
            // notice it. The lambda holds the token by reference, so the thread has to be joined
            // before the token goes out of scope.
            if (i == 3) canceller = std::thread([&] { token.cancel(); });
        }
    } catch (const MediaError& e) {
        code = e.code();
    }
    canceller.join();
    EXPECT_EQ(code, MediaErrorCode::cancelled);
    EXPECT_TRUE(dir.entries().empty());
}

TEST(VideoWriter, ReplacesAnExistingTargetOnlyWhenFinished) {
    test::ScratchDir dir;
    const auto target = dir / "out.mov";
    writeText(target, "old");
    VideoWriterSettings settings = smallSettings(VideoContainer::mov);
    VideoWriter writer(target, settings);
    writer.append(test::makeIndexFrame(320, 240, 0), MediaTime(0, 1));
    // The frame went to the temporary file, so the target still has its old text until finish()
    // replaces it.
    EXPECT_EQ(readText(target), "old");
    writer.finish();
    EXPECT_EQ(probeMedia(target).requireVideo().codecName, "h264");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.mov"});
}

}  // namespace
}  // namespace velmora

namespace velmora {
namespace {

// Decoded 4:2:0 planes go into the file as they stand: read back they match
// the source's own planes within the encoder's loss, the file keeps the
// source's colour description, and the planes are copied before the call
// returns (one buffer is reused for every frame). Pictures of the wrong
// shape and times that do not increase are refused as for BGRA, and the
// writer stays usable; BGRA and YUV frames mix in one file.
TEST(VideoWriter, AppendsYuvPlanesAsTheyStand) {
    test::ScratchDir dir;
    const fs::path source = test::dataFile("cup.mp4");
    VideoReadOptions yuv;
    yuv.mode = VideoReadMode::yuv420;
    VideoReader reader(source, yuv);
    VideoWriterSettings settings;
    settings.width = reader.stream().codedWidth;
    settings.height = reader.stream().codedHeight;
    settings.colour = colourOf(reader.stream());
    const fs::path target = dir / "planes.mp4";
    std::vector<Yuv420Picture> originals;
    {
        VideoWriter writer(target, settings);
        Yuv420Picture reused;
        for (int i = 0; i < 10; ++i) {
            auto f = reader.next();
            ASSERT_TRUE(f && f->yuv);
            EXPECT_TRUE(f->bgra.empty());
            // Copying a cv::Mat shares its pixels. The originals survive the clearing below
            // because reused gets pixels of its own through copyTo.
            originals.push_back(*f->yuv);
            f->yuv->y.copyTo(reused.y);
            f->yuv->u.copyTo(reused.u);
            f->yuv->v.copyTo(reused.v);
            writer.appendYuv420(reused, MediaTime(i, 30));
            reused.y.setTo(0);   // the writer has its own copy by now
            reused.u.setTo(0);
            reused.v.setTo(0);
        }
        Yuv420Picture narrow = originals[0];
        // colRange makes a new header over the same pixels, so originals[0] keeps its full width.
        // The time 11/30 would be accepted, which leaves the narrow plane as the only reason to
        // refuse.
        narrow.u = narrow.u.colRange(0, narrow.u.cols - 1);
        EXPECT_EQ(errorCodeOf([&] { writer.appendYuv420(narrow, MediaTime(11, 30)); }), MediaErrorCode::invalidArgument);
        EXPECT_EQ(errorCodeOf([&] { writer.appendYuv420(originals[0], MediaTime(9, 30)); }),
                  MediaErrorCode::invalidTime);
        // The time 10/30 is accepted although 11/30 was offered before it: a refused picture does
        // not move the last time forward.
        writer.append(test::makeIndexFrame(settings.width, settings.height, 10), MediaTime(10, 30));
        EXPECT_EQ(writer.finish().frameCount, 11);
    }
    VideoReader back(target, yuv);
    EXPECT_EQ(colourOf(back.stream()).matrix, settings.colour.matrix);
    EXPECT_EQ(colourOf(back.stream()).range, settings.colour.range);
    for (size_t i = 0; i < originals.size(); ++i) {
        auto f = back.next();
        ASSERT_TRUE(f && f->yuv);
        // The L1 norm sums the absolute differences, so dividing by the sample count gives the
        // mean error, which may be at most 1.5 levels per plane.
        EXPECT_LE(cv::norm(f->yuv->y, originals[i].y, cv::NORM_L1) / double(originals[i].y.total()), 1.5) << i;
        EXPECT_LE(cv::norm(f->yuv->u, originals[i].u, cv::NORM_L1) / double(originals[i].u.total()), 1.5) << i;
        EXPECT_LE(cv::norm(f->yuv->v, originals[i].v, cv::NORM_L1) / double(originals[i].v.total()), 1.5) << i;
    }
    // The eleventh frame is the BGRA one. It has no source planes to compare with, so only its
    // presence is checked, then the end of the file.
    EXPECT_TRUE(back.next());
    EXPECT_FALSE(back.next());
}

// Narrow pictures, which once made the BGRA conversion write past its
// buffers, go from the reader to the writer as planes: the planes are the
// decoder's own (ffmpeg's raw yuv420p output byte for byte) and the file
// holds every frame.
TEST(VideoWriter, NarrowFramesGoFromReaderToWriterAsPlanes) {
    test::ScratchDir dir;
    // All sizes are even, as 4:2:0 needs, and go down to a single chroma sample per plane for 2x2.
    for (const cv::Size size : {cv::Size{2, 2}, {4, 64}, {6, 64}, {8, 8}, {2, 64}, {64, 2}}) {
        const std::string name = std::to_string(size.width) + "x" + std::to_string(size.height);
        SCOPED_TRACE(name);
        const fs::path clip = dir / (name + ".mp4");
        test::runCommand("ffmpeg -v error -y -f lavfi -i testsrc2=size=" + name +
                         ":rate=30 -frames:v 9 -c:v libx264 -pix_fmt yuv420p " + test::shellQuote(clip.string()));
        const std::string raw = test::runCommand("ffmpeg -v error -i " + test::shellQuote(clip.string()) +
                                                 " -f rawvideo -pix_fmt yuv420p -");
        // A raw frame is the Y plane followed by U and V, each a quarter of its size. For 4x64
        // that is 256 + 64 + 64 = 384 bytes, with U at offset 256 and V at 256 * 5 / 4 = 320.
        const size_t lumaBytes = size_t(size.area()), frameBytes = lumaBytes * 3 / 2;
        // Also catches an ffmpeg call that failed, and keeps the pointers below inside the buffer
        // for nine frames.
        ASSERT_EQ(raw.size(), 9 * frameBytes);
        VideoReadOptions o;
        o.mode = VideoReadMode::yuv420;
        VideoReader reader(clip, o);
        VideoWriterSettings settings;
        settings.width = size.width;
        settings.height = size.height;
        settings.colour = colourOf(reader.stream());
        VideoWriter writer(dir / (name + "-out.mp4"), settings);
        int frames = 0;
        while (auto f = reader.next()) {
            ASSERT_TRUE(f->yuv);
            const uchar* expected = reinterpret_cast<const uchar*>(raw.data()) + frames * frameBytes;
            // These matrices wrap the bytes of raw without copying them, so raw must outlive them.
            // The const_cast is there because cv::Mat takes a non-const pointer; the planes are
            // only read.
            const cv::Mat y(size, CV_8UC1, const_cast<uchar*>(expected));
            const cv::Mat u(size / 2, CV_8UC1, const_cast<uchar*>(expected + lumaBytes));
            const cv::Mat v(size / 2, CV_8UC1, const_cast<uchar*>(expected + lumaBytes * 5 / 4));
            // The infinity norm is the largest single difference, so zero means that every sample
            // is equal.
            EXPECT_EQ(cv::norm(f->yuv->y, y, cv::NORM_INF), 0) << frames;
            EXPECT_EQ(cv::norm(f->yuv->u, u, cv::NORM_INF), 0) << frames;
            EXPECT_EQ(cv::norm(f->yuv->v, v, cv::NORM_INF), 0) << frames;
            writer.appendYuv420(*f->yuv, f->time);
            ++frames;
        }
        // The frames are counted at three places: delivered by the reader, accepted by the writer,
        // and present in the finished file.
        EXPECT_EQ(frames, 9);
        EXPECT_EQ(writer.finish().frameCount, 9);
        EXPECT_EQ(readFrameTimings(dir / (name + "-out.mp4")).size(), 9u);
    }
}

}  // namespace
}  // namespace velmora
