// How the writer encodes: the colour conversion gives the same bytes on any
// number of threads, the pipeline hands the encoder exactly the frames that
// were appended (even when the caller reuses its buffer at once), the
// encoders run their frame threads, a requested bit rate holds whatever the
// time scale, and the in-place and long-name cases leave the right files.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <thread>

#include <opencv2/imgproc.hpp>

#include "media_test_support.h"
#include "platform/core/scratch_file.h"
#include "platform/media/bgra_converter.h"
#include "platform/media/media_error.h"
#include "platform/media/video_reader.h"
#include "platform/media/video_writer.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace media_detail;

std::string fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

FramePtr yuvFrame(int width, int height) {
    FramePtr f = makeFrame();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    EXPECT_EQ(av_frame_get_buffer(f.get(), 0), 0);
    return f;
}

// The visible samples of the three planes, row after row.
std::vector<uint8_t> planeBytes(const AVFrame* f) {
    std::vector<uint8_t> out;
    for (int p = 0; p < 3; ++p) {
        const int w = p ? (f->width + 1) / 2 : f->width, h = p ? (f->height + 1) / 2 : f->height;
        for (int y = 0; y < h; ++y) {
            const uint8_t* row = f->data[p] + y * f->linesize[p];
            out.insert(out.end(), row, row + w);
        }
    }
    return out;
}

// The conversion the writer made on one thread before it used slice
// threads: one swscale context over the whole picture.
std::vector<uint8_t> singlePassReference(const cv::Mat& bgra) {
    SwsPtr sws(sws_getContext(bgra.cols, bgra.rows, AV_PIX_FMT_BGRA, bgra.cols, bgra.rows, AV_PIX_FMT_YUV420P,
                              SWS_BILINEAR, nullptr, nullptr, nullptr));
    sws_setColorspaceDetails(sws.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1, sws_getCoefficients(SWS_CS_ITU709), 0,
                             0, 1 << 16, 1 << 16);
    FramePtr out = yuvFrame(bgra.cols, bgra.rows);
    const uint8_t* src[4] = {bgra.data, nullptr, nullptr, nullptr};
    const int stride[4] = {static_cast<int>(bgra.step[0]), 0, 0, 0};
    sws_scale(sws.get(), src, stride, 0, bgra.rows, out->data, out->linesize);
    return planeBytes(out.get());
}

// Chroma is downsampled with a filter that reaches across rows, so a band
// split would show at band edges; slice threads see the whole picture and
// give the single-pass bytes for every thread count and size.
TEST(YuvFromBgraConverter, SliceThreadsGiveTheSingleThreadBytes) {
    const cv::Size sizes[] = {{1920, 1080}, {642, 362}, {320, 240}, {16, 1200}, {2, 2}};
    cv::RNG rng(5);
    for (const cv::Size size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // Noise with sharp rows, and a view with padded rows (a region of a larger matrix).
        cv::Mat big(size.height + 3, size.width + 8, CV_8UC4);
        rng.fill(big, cv::RNG::UNIFORM, 0, 256);
        const cv::Mat bgra = big(cv::Rect(4, 1, size.width, size.height));
        const std::vector<uint8_t> reference = singlePassReference(bgra);
        for (int threads : {1, 2, 3, 0, 16}) {
            YuvFromBgraConverter converter(size.width, size.height, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, threads);
            FramePtr out = yuvFrame(size.width, size.height);
            converter.convert(bgra, out.get());
            EXPECT_TRUE(planeBytes(out.get()) == reference) << threads << " threads";
        }
    }
    YuvFromBgraConverter automatic(1920, 1080, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709);
    EXPECT_GT(automatic.threads(), 1) << "1080p is converted on several threads";
}

TEST(YuvFromBgraConverter, WritesLimitedRangeBt709) {
    struct Case {
        cv::Scalar bgra;
        int y, u, v;
    };
    const Case cases[] = {
        {{255, 255, 255, 255}, 235, 128, 128},
        {{0, 0, 0, 255}, 16, 128, 128},
        {{0, 0, 255, 255}, 63, 102, 240},    // red: BT.601 would give Y 81
        {{255, 0, 0, 255}, 32, 240, 118},    // blue
    };
    for (const Case& c : cases) {
        cv::Mat bgra(64, 64, CV_8UC4, c.bgra);
        YuvFromBgraConverter converter(64, 64, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, 1);
        FramePtr out = yuvFrame(64, 64);
        converter.convert(bgra, out.get());
        EXPECT_NEAR(out->data[0][10 * out->linesize[0] + 10], c.y, 1);
        EXPECT_NEAR(out->data[1][5 * out->linesize[1] + 5], c.u, 1);
        EXPECT_NEAR(out->data[2][5 * out->linesize[2] + 5], c.v, 1);
    }
    YuvFromBgraConverter converter(64, 64, AV_PIX_FMT_YUV420P, AVCOL_SPC_BT709, 1);
    FramePtr out = yuvFrame(64, 64);
    EXPECT_THROW(converter.convert(cv::Mat(64, 32, CV_8UC4), out.get()), MediaError);
    EXPECT_THROW(converter.convert(cv::Mat(64, 64, CV_8UC3), out.get()), MediaError);
}

// Frames drawn into one buffer that the caller overwrites as soon as
// append() returns give the same file as distinct frames: the writer takes
// each frame's pixels before returning. Repeatable encoding makes the bytes
// a function of the frames alone (libx265's frame threads would make them
// depend on the machine's load).
TEST(VideoWriterPipeline, ReusedCallerBuffersGiveTheSameFileAsDistinctFrames) {
    for (VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc}) {
        SCOPED_TRACE(codec == VideoCodec::h264 ? "h264" : "hevc");
        test::ScratchDir dir;
        constexpr int kFrames = 40;
        VideoWriterSettings settings;
        settings.codec = codec;
        settings.width = 640;
        settings.height = 480;
        settings.timeScale = 30;
        settings.repeatable = true;

        {
            VideoWriter writer(dir / "distinct.mp4", settings);
            for (int i = 0; i < kFrames; ++i) writer.append(test::makeIndexFrame(640, 480, i), MediaTime(i, 30));
            writer.finish();
        }
        {
            VideoWriter writer(dir / "reused.mp4", settings);
            cv::Mat buffer(480, 640, CV_8UC4);
            for (int i = 0; i < kFrames; ++i) {
                test::makeIndexFrame(640, 480, i).copyTo(buffer);
                writer.append(buffer, MediaTime(i, 30));
                buffer.setTo(cv::Scalar(0, 0, 255, 255));   // scribbled on at once
            }
            writer.finish();
        }
        const std::string distinct = fileBytes(dir / "distinct.mp4");
        EXPECT_FALSE(distinct.empty());
        EXPECT_TRUE(distinct == fileBytes(dir / "reused.mp4"));

        VideoReader reader(dir / "reused.mp4");
        int i = 0;
        while (auto f = reader.next()) EXPECT_EQ(test::readIndexFrame(f->bgra), i++);
        EXPECT_EQ(i, kFrames);
    }
}

// The encoders record their options in the stream: frame threads, not slices.
TEST(VideoWriterPipeline, EncodersRunTheirFrameThreads) {
    if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one core";
    test::ScratchDir dir;
    test::ClipSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.frames = 3;
    spec.codec = VideoCodec::h264;
    test::writeIndexClip(dir / "h264.mp4", spec);
    const std::string h264 = fileBytes(dir / "h264.mp4");
    EXPECT_NE(h264.find("sliced_threads=0"), std::string::npos);
    const auto threads = h264.find(" threads=");
    ASSERT_NE(threads, std::string::npos);
    EXPECT_GT(std::stoi(h264.substr(threads + 9)), 1);

    spec.codec = VideoCodec::hevc;
    test::writeIndexClip(dir / "hevc.mp4", spec);
    const std::string hevc = fileBytes(dir / "hevc.mp4");
    const auto frameThreads = hevc.find("frame-threads=");
    ASSERT_NE(frameThreads, std::string::npos);
    EXPECT_GT(std::stoi(hevc.substr(frameThreads + 14)), 1);

    // Repeatable encoding: one frame thread for libx265.
    VideoWriterSettings settings;
    settings.codec = VideoCodec::hevc;
    settings.width = 320;
    settings.height = 240;
    settings.repeatable = true;
    VideoWriter writer(dir / "repeatable.mp4", settings);
    for (int i = 0; i < 3; ++i) writer.append(test::makeIndexFrame(320, 240, i), MediaTime(i, 30));
    writer.finish();
    const std::string one = fileBytes(dir / "repeatable.mp4");
    const auto oneThread = one.find("frame-threads=");
    ASSERT_NE(oneThread, std::string::npos);
    EXPECT_EQ(std::stoi(one.substr(oneThread + 14)), 1);
}

// The encoders spend a bit rate per frame at their idea of the frame rate;
// the time scale must not be taken for it. Repeatable encoding makes the
// comparison exact: libx265's rate control with several frame threads
// depends on the machine's load (its files then differ by some 20%).
TEST(VideoWriterPipeline, ARequestedBitRateHoldsWhateverTheTimeScale) {
    cv::Mat texture(400, 700, CV_8UC4);
    cv::RNG(3).fill(texture, cv::RNG::UNIFORM, 0, 256);
    cv::GaussianBlur(texture, texture, cv::Size(0, 0), 1.0);
    constexpr int kFrames = 45;   // 1.5 s at 30 fps
    constexpr int64_t kBitRate = 1'000'000;
    for (VideoCodec codec : {VideoCodec::h264, VideoCodec::hevc}) {
        SCOPED_TRACE(codec == VideoCodec::h264 ? "h264" : "hevc");
        for (bool repeatable : {true, false}) {
            SCOPED_TRACE(repeatable ? "repeatable" : "frame threads");
            std::vector<double> rates;
            for (int32_t timeScale : {30, 600, 90000}) {
                SCOPED_TRACE(std::to_string(timeScale));
                test::ScratchDir dir;
                VideoWriterSettings settings;
                settings.codec = codec;
                settings.width = 480;
                settings.height = 270;
                settings.timeScale = timeScale;
                settings.averageBitRate = kBitRate;
                settings.repeatable = repeatable;
                VideoWriter writer(dir / "rate.mp4", settings);
                for (int i = 0; i < kFrames; ++i)
                    writer.append(texture(cv::Rect(3 * i, 2 * i, 480, 270)), MediaTime(i, 30));
                writer.finish();
                rates.push_back(double(fs::file_size(dir / "rate.mp4")) * 8 / 1.5);
                EXPECT_GT(rates.back(), 0.5 * kBitRate);
                EXPECT_LT(rates.back(), 1.5 * kBitRate);
            }
            // The same stream in each: only the container's tables differ.
            if (repeatable) {
                for (double r : rates) EXPECT_NEAR(r, rates[0], 0.002 * rates[0]);
            }
        }
    }
}

TEST(VideoWriterFiles, WritesThroughTheCallersScratchFile) {
    test::ScratchDir dir;
    VideoWriterSettings settings;
    settings.width = 320;
    settings.height = 240;
    {
        ScratchFile scratch(dir / "clip.mp4", "export");
        settings.scratch = &scratch;
        VideoWriter writer(dir / "clip.mp4", settings);
        EXPECT_EQ(writer.temporaryPath(), scratch.path());
        for (int i = 0; i < 5; ++i) writer.append(test::makeIndexFrame(320, 240, i), MediaTime(i, 30));
        writer.finish();
        EXPECT_FALSE(fs::exists(dir / "clip.mp4")) << "the caller moves it into place";
        EXPECT_EQ(readFrameTimings(scratch.descriptorPath()).size(), 5u);
        scratch.commit(ScratchFile::Commit::replaceTarget);
    }
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.mp4"});
    EXPECT_EQ(readFrameTimings(dir / "clip.mp4").size(), 5u);

    // A cancelled or abandoned write discards the scratch file.
    for (bool cancel : {true, false}) {
        ScratchFile scratch(dir / "other.mp4", "export");
        settings.scratch = &scratch;
        {
            VideoWriter writer(dir / "other.mp4", settings);
            writer.append(test::makeIndexFrame(320, 240, 0), MediaTime(0, 30));
            if (cancel) writer.cancel();
        }
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"clip.mp4"}) << (cancel ? "cancelled" : "destroyed");
    }
}

// The muxer writes through the descriptor that created the scratch file:
// a name swapped for a link to another file while the export runs is never
// followed, and the swapped name is not moved onto the target.
TEST(VideoWriterFiles, ANameSwappedForALinkIsNeverFollowed) {
    test::ScratchDir dir;
    const auto victim = dir / "victim.txt";
    std::ofstream(victim) << "someone else's file";
    for (bool ownScratch : {true, false}) {
        SCOPED_TRACE(ownScratch ? "the writer's scratch file" : "the caller's scratch file");
        const auto target = dir / "clip.mp4";
        std::optional<ScratchFile> callers;
        VideoWriterSettings settings;
        settings.width = 320;
        settings.height = 240;
        if (!ownScratch) {
            callers.emplace(target, "export");
            settings.scratch = &*callers;
        }
        VideoWriter writer(target, settings);
        const fs::path name = writer.temporaryPath();
        fs::remove(name);
        fs::create_symlink(victim, name);
        for (int i = 0; i < 5; ++i) writer.append(test::makeIndexFrame(320, 240, i), MediaTime(i, 30));
        if (ownScratch) {
            try {
                writer.finish();
                ADD_FAILURE() << "finished onto the swapped name";
            } catch (const MediaError& e) {
                EXPECT_EQ(e.code(), MediaErrorCode::writeFailed);
            }
        } else {
            writer.finish();
            EXPECT_THROW(callers->commit(ScratchFile::Commit::replaceTarget), std::system_error);
        }
        EXPECT_EQ(fileBytes(victim), "someone else's file");
        EXPECT_FALSE(fs::exists(target));
        EXPECT_TRUE(fs::is_symlink(name)) << "a name that is not the file written is left alone";
        fs::remove(name);
    }
}

// The temporary name beside the target adds to the target's name; a name
// near the file system's limit still gets a temporary file (the target's
// name shortened, never cut inside a character).
TEST(VideoWriterFiles, TargetsWithNamesNearTheLimitAreWritten) {
    test::ScratchDir dir;
    std::string name;
    while (name.size() < 240) name += "稳定";
    name += ".mp4";   // 244 bytes
    const fs::path target = dir / name;
    VideoWriterSettings settings;
    settings.width = 320;
    settings.height = 240;
    VideoWriter writer(target, settings);
    const std::string temporary = writer.temporaryPath().filename().string();
    EXPECT_LE(temporary.size(), 255u);
    // "." + the shortened stem (three-byte characters only) + ".partial-" + 16 hex digits + ".mp4"
    EXPECT_EQ(temporary.rfind(".mp4"), temporary.size() - 4);
    EXPECT_EQ(temporary.find(".partial-"), temporary.size() - 29);
    EXPECT_EQ((temporary.size() - 30) % 3, 0u) << "cut inside a character";
    writer.append(test::makeIndexFrame(320, 240, 0), MediaTime(0, 30));
    writer.finish();
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
}

}  // namespace
}  // namespace velmora
