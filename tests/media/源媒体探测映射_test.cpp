/*
 * Checks how a probe result becomes the source description that the rest of the program reads:
 * codec names, colour names, sizes, orientation, timing and file facts. The tests start from one
 * plain HD probe, change the fields under test, run the mapping and compare the resulting
 * description. Much of the checking concerns values the probe lacks or reports as zero, which must
 * come out as absent optionals instead of zeros. Several tests go on changing the same probe, so
 * their later expectations depend on the earlier assignments.
 */
#include "media/源媒体探测映射.h"

#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::source_media;

namespace {

// Packs four characters with the first in the highest byte, so "avc1" becomes 0x61766331. The
// array type of five accepts exactly four characters plus the terminator, and the uint8_t casts
// stop a negative char from spreading sign bits over the other bytes.
constexpr uint32_t fourCC(const char (&s)[5]) {
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

// A valid baseline of ten seconds (10,000,000 ticks at 1,000,000 per second) with one video stream
// and no audio. It is built anew on each call, so a test may change its copy freely.
MediaProbe hdProbe() {
    MediaProbe p;
    p.duration = MediaTime(10'000'000, 1'000'000);
    p.videoStreamCount = 1;
    VideoStreamInfo v;
    v.codecName = "h264";
    v.codecLongName = "H.264 / AVC / MPEG-4 AVC / MPEG-4 part 10";
    v.fourCC = fourCC("avc1");
    v.codedWidth = 1920;
    v.codedHeight = 1080;
    v.nominalFrameRate = MediaRational{30000, 1001};
    v.bitDepth = 8;
    v.timeBase = MediaRational{1, 30000};
    p.video = v;
    return p;
}

// Dereferences p.video, so the probe must hold a video stream. The empty last argument stands for
// file facts that are not known.
源媒体描述 describe(const MediaProbe& p, const QUrl& url = QUrl::fromLocalFile("/clips/a.mp4")) {
    return 从探测结果构建描述(p, *p.video, Uuid(), url, {});
}

}  // namespace

TEST(FourCCText, TrimsBlanksAndRefusesNonAscii) {
    EXPECT_EQ(FourCC文本(fourCC("avc1")), "avc1");
    EXPECT_EQ(FourCC文本(fourCC("aac ")), "aac");
    EXPECT_EQ(FourCC文本(fourCC(" mp3")), "mp3");
    // The middle bytes 0xC3 and 0xA9 lie above 0x7F, and the whole code is refused: the result is
    // empty, not the remaining ASCII letters.
    EXPECT_EQ(FourCC文本(0x41C3A942u), "");
}

TEST(ProbeMapping, VideoCodecNameFromTheCodeCaseInsensitively) {
    struct Case { std::optional<uint32_t> code; const char* longName; std::optional<std::string> fourCCText; const char* name; };
    // A known code wins over the long name, whatever its letter case, while the stored code text
    // keeps the case it came with. An unlisted code such as "XVID" falls back to the long name,
    // and "zzzz" with an empty long name ends at the generic label. The last row has no code at
    // all, so its long name is used and the code text stays absent.
    const Case cases[] = {
        {fourCC("avc1"), "whatever", "avc1", "H.264 / AVC"},
        {fourCC("AVC1"), "whatever", "AVC1", "H.264 / AVC"},
        {fourCC("hev1"), "", "hev1", "HEVC / H.265"},
        {fourCC("apch"), "", "apch", "Apple ProRes 422 HQ"},
        {fourCC("aprh"), "", "aprh", "Apple ProRes"},
        {fourCC("XVID"), "MPEG-4 part 2", "XVID", "MPEG-4 part 2"},
        {fourCC("zzzz"), "", "zzzz", "其他"},
        {std::nullopt, "VP9", std::nullopt, "VP9"},
    };
    for (const auto& c : cases) {
        MediaProbe p = hdProbe();
        p.video->fourCC = c.code;
        p.video->codecLongName = c.longName;
        const auto d = describe(p);
        EXPECT_EQ(d.视频编码, c.name) << c.name;
        EXPECT_EQ(d.编码FourCC, c.fourCCText) << c.name;
    }
}

TEST(ProbeMapping, BitDepthOnlyWithinOneToSixtyFour) {
    // Both ends of the range are included: 1 and 64 pass, while 0 and 65 become absent just like a
    // missing depth.
    const std::pair<std::optional<int>, std::optional<int64_t>> cases[] = {
        {10, 10}, {1, 1}, {64, 64}, {0, std::nullopt}, {65, std::nullopt}, {std::nullopt, std::nullopt}};
    for (const auto& [in, out] : cases) {
        MediaProbe p = hdProbe();
        p.video->bitDepth = in;
        EXPECT_EQ(describe(p).bitDepth, out) << in.value_or(-1);
    }
}

TEST(ProbeMapping, ColourNamesSummaryAndDynamicRange) {
    using S = std::optional<std::string>;
    struct Case {
        S primaries, transfer, matrix;
        S primariesName, transferName, matrixName, summary;
        源媒体动态范围 range;
    };
    // Rows pair raw names with display names, the joined summary and the dynamic range. Names
    // without a label, such as "linear", pass through unchanged; "bt470bg" does so as primaries
    // but reads BT.601 as a matrix. The summary skips absent parts without leaving a separator, so
    // the "bt2020-10" row is just "BT.2020". That row also shows that a BT.2020 transfer alone
    // does not decide between SDR and HDR.
    const Case cases[] = {
        {"bt709", "bt709", "bt709", "ITU-R BT.709", "BT.709 / SDR", "ITU-R BT.709",
         "ITU-R BT.709 · BT.709 / SDR · ITU-R BT.709", 源媒体动态范围::sdr},
        {"bt2020", "arib-std-b67", "bt2020nc", "ITU-R BT.2020", "HLG", "ITU-R BT.2020",
         "ITU-R BT.2020 · HLG · ITU-R BT.2020", 源媒体动态范围::hdrHLG},
        {"smpte432", "smpte2084", "bt2020nc", "P3 D65", "PQ / SMPTE ST 2084", "ITU-R BT.2020",
         "P3 D65 · PQ / SMPTE ST 2084 · ITU-R BT.2020", 源媒体动态范围::hdrPQ},
        {std::nullopt, "bt2020-10", std::nullopt, std::nullopt, "BT.2020", std::nullopt, "BT.2020",
         源媒体动态范围::unknown},
        {"smpte431", "iec61966-2-1", "smpte170m", "DCI-P3", "sRGB", "ITU-R BT.601", "DCI-P3 · sRGB · ITU-R BT.601",
         源媒体动态范围::sdr},
        {"bt470bg", "linear", "bt470bg", "bt470bg", "linear", "ITU-R BT.601", "bt470bg · linear · ITU-R BT.601",
         源媒体动态范围::unknown},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         源媒体动态范围::unknown},
    };
    for (const auto& c : cases) {
        MediaProbe p = hdProbe();
        p.video->colorPrimaries = c.primaries;
        p.video->colorTransfer = c.transfer;
        p.video->colorMatrix = c.matrix;
        const auto d = describe(p);
        // The transfer name identifies the failing row; a dash stands in for the row that has
        // none.
        const std::string label = c.transfer.value_or("-");
        EXPECT_EQ(d.colorPrimaries, c.primaries) << label;
        EXPECT_EQ(d.transferFunction, c.transfer) << label;
        EXPECT_EQ(d.colorPrimaries显示名, c.primariesName) << label;
        EXPECT_EQ(d.transferFunction显示名, c.transferName) << label;
        EXPECT_EQ(d.yCbCrMatrix显示名, c.matrixName) << label;
        EXPECT_EQ(d.colorSpaceSummary, c.summary) << label;
        EXPECT_EQ(d.dynamicRange, c.range) << label;
    }
}

TEST(ProbeMapping, ChromaProfileAndPixelAspect) {
    MediaProbe p = hdProbe();
    // The trailing blank is deliberate: the text must be trimmed before it is matched.
    p.video->chromaSubsampling = "4:2:0 ";
    p.video->profile = "High";
    // H.264 stores ten times the level, so 31 reads as 3.1.
    p.video->level = 31;
    p.video->pixelAspectRatio = MediaRational{4, 3};
    auto d = describe(p);
    EXPECT_EQ(d.chromaSubsampling, "4:2:0");
    EXPECT_EQ(d.编码Profile, "High@L3.1");
    EXPECT_EQ(d.pixelAspectRatio, (源媒体像素比例{4, 3}));

    // A subsampling outside the recognised set is dropped instead of being passed through.
    p.video->chromaSubsampling = "4:1:1";
    // The codec name decides how the level is scaled. HEVC stores thirty times the level, so 93
    // gives 3.1; divided by ten as for H.264 it would read 9.3.
    p.video->codecName = "hevc";
    p.video->profile = "Main 10";
    p.video->level = 93;
    // A ratio with a zero side has no meaning as a pixel shape and must become absent.
    p.video->pixelAspectRatio = MediaRational{0, 1};
    d = describe(p);
    EXPECT_FALSE(d.chromaSubsampling);
    EXPECT_EQ(d.编码Profile, "Main 10@L3.1");
    EXPECT_FALSE(d.pixelAspectRatio);

    // Without a level the profile stands alone, with no "@L" suffix. The profile is cleared
    // afterwards, when neither part is left to show.
    p.video->level.reset();
    p.video->chromaSubsampling.reset();
    EXPECT_EQ(describe(p).编码Profile, "Main 10");
    p.video->profile.reset();
    EXPECT_FALSE(describe(p).编码Profile);
}

TEST(ProbeMapping, AudioOfTheFirstTrack) {
    struct Case {
        const char* codec;
        std::optional<std::string> profile;
        std::optional<uint32_t> tag;
        int rate, channels;
        std::optional<int64_t> bitRate;
        const char* name;
        std::optional<double> outRate;
        std::optional<int64_t> outChannels;
        std::optional<double> outBitRate;
    };
    // The codec name is tried before the container tag, which several codecs may share. With no
    // known codec the trimmed tag is shown, as in "wrd " giving "wrd", and with no tag either the
    // raw codec name remains, as for vorbis. Zero rates, channel counts and bit rates mean unknown
    // and turn into absent values.
    const Case cases[] = {
        {"aac", "LC", fourCC("mp4a"), 48000, 2, 192000, "AAC", 48000.0, 2, 192000.0},
        {"aac", "HE-AAC", fourCC("mp4a"), 44100, 1, std::nullopt, "AAC", 44100.0, 1, std::nullopt},
        {"pcm_s16le", std::nullopt, fourCC("sowt"), 48000, 2, 1536000, "Linear PCM", 48000.0, 2, 1536000.0},
        {"pcm_alaw", std::nullopt, fourCC("alaw"), 8000, 1, 64000, "Apple IMA4 / A-Law", 8000.0, 1, 64000.0},
        // MP3 in an MP4 is stored under 'mp4a' like AAC; it is still MP3.
        {"mp3", std::nullopt, fourCC("mp4a"), 44100, 1, 128000, ".mp3", 44100.0, 1, 128000.0},
        {"ac3", std::nullopt, std::nullopt, 48000, 6, 0, "ac-3", 48000.0, 6, std::nullopt},
        {"vorbis", std::nullopt, std::nullopt, 0, 0, std::nullopt, "vorbis", std::nullopt, std::nullopt, std::nullopt},
        {"weird", std::nullopt, fourCC("wrd "), 22050, 1, std::nullopt, "wrd", 22050.0, 1, std::nullopt},
    };
    for (const auto& c : cases) {
        MediaProbe p = hdProbe();
        AudioStreamInfo a;
        a.codecName = c.codec;
        a.profile = c.profile;
        a.fourCC = c.tag;
        a.sampleRate = c.rate;
        a.channels = c.channels;
        a.bitRate = c.bitRate;
        // The empty second track must raise the count to two without replacing the properties read
        // from the first.
        p.audio = {a, AudioStreamInfo{}};
        const auto d = describe(p);
        EXPECT_EQ(d.音频编码, c.name) << c.codec;
        EXPECT_EQ(d.audioSampleRate, c.outRate) << c.codec;
        EXPECT_EQ(d.audioChannels, c.outChannels) << c.codec;
        EXPECT_EQ(d.audioBitrate, c.outBitRate) << c.codec;
        EXPECT_EQ(d.音频轨道数量, 2);
    }
    // With no audio tracks the count is a real zero, whereas the properties are absent.
    const auto silent = describe(hdProbe());
    EXPECT_EQ(silent.音频轨道数量, 0);
    EXPECT_FALSE(silent.音频编码 || silent.audioSampleRate || silent.audioChannels || silent.audioBitrate);
}

TEST(ProbeMapping, RotatedVideoSwapsTheDisplaySizeOnly) {
    MediaProbe p = hdProbe();
    // A quarter turn: x becomes 1080 - y and y becomes x. The shift of 1080 brings the turned
    // 1920x1080 picture back to coordinates from zero up.
    p.video->transform = PreferredTransform{0, 1, -1, 0, 1080, 0};
    auto d = describe(p);
    EXPECT_EQ(d.编码分辨率, (源媒体尺寸{1920, 1080}));
    EXPECT_EQ(d.显示分辨率, (源媒体尺寸{1080, 1920}));
    EXPECT_EQ(d.显示方向, 视频方向::九十度);
    EXPECT_EQ(d.preferredTransform, (源媒体仿射变换{0, 1, -1, 0, 1080, 0}));
    // The clean aperture is expressed in the coded frame, so it keeps 1920x1080 although the
    // display size is swapped.
    EXPECT_EQ(d.cleanAperture, (源媒体矩形{0, 0, 1920, 1080}));

    // One zero side is enough to drop the coded size, and the display size and clean aperture go
    // with it, although the height is still 1080.
    p.video->codedWidth = 0;
    d = describe(p);
    EXPECT_FALSE(d.编码分辨率 || d.显示分辨率 || d.cleanAperture);
}

TEST(ProbeMapping, TimingNamesAndFileFacts) {
    MediaProbe p = hdProbe();
    p.video->bitRate = 5'000'000;
    p.videoStreamCount = 2;
    源媒体文件信息 file;
    file.文件大小 = 123456;
    file.创建日期 = 日期(std::chrono::seconds(1'700'000'000));
    const Uuid id = Uuid::generate();
    // The upper-case extension and the space matter: the container format is lower-cased to "mov",
    // while the file name is kept as written.
    const QUrl url = QUrl::fromLocalFile("/clips/Holiday Clip.MOV");
    auto d = 从探测结果构建描述(p, *p.video, id, url, file);
    EXPECT_EQ(d.媒体ID, id);
    EXPECT_EQ(d.文件名, "Holiday Clip.MOV");
    EXPECT_EQ(d.原始URL, url);
    EXPECT_EQ(d.容器格式, "mov");
    EXPECT_EQ(d.时长, 10.0);
    EXPECT_EQ(d.timeScale, 30000);   // the video track's, not the container duration's
    EXPECT_DOUBLE_EQ(*d.nominalFrameRate, 30000.0 / 1001.0);
    EXPECT_EQ(d.帧率状态, 源媒体帧率状态::unknown);
    EXPECT_EQ(d.平均码率, 5'000'000.0);
    EXPECT_EQ(d.文件大小, 123456);
    EXPECT_EQ(d.创建日期, file.创建日期);
    EXPECT_EQ(d.视频轨道数量, 2);

    // Zero duration, no frame rate, zero bit rate, no extension and empty file facts must all read
    // as absent. The time scale still comes through, as it depends on the track's time base.
    p.duration = MediaTime(0, 1'000'000);
    p.video->nominalFrameRate.reset();
    p.video->bitRate = 0;
    d = 从探测结果构建描述(p, *p.video, id, QUrl::fromLocalFile("/clips/noextension"), {});
    EXPECT_FALSE(d.时长 || d.nominalFrameRate || d.平均码率 || d.容器格式 || d.文件大小 || d.创建日期);
    EXPECT_EQ(d.timeScale, 30000);
    p.video->timeBase = MediaRational{1001, 24000};   // an AVI-style base that is not 1/n
    EXPECT_EQ(describe(p).timeScale, 24000);
    // The time base is reduced first: 2/1200 equals 1/600, hence 600 and not 1200.
    p.video->timeBase = MediaRational{2, 1200};
    EXPECT_EQ(describe(p).timeScale, 600);
    // A zero numerator describes no tick length, so no time scale can be given.
    p.video->timeBase = MediaRational{0, 1};
    EXPECT_FALSE(describe(p).timeScale);
}
