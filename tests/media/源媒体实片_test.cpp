// The service end to end on the shared clips with the real probe: the rows
// and summary line the preview shows, the cache by file version, the errors
// of missing and non-video files, and logs without file paths.
#include "media/源媒体信息服务.h"
#include "media/源媒体详情内容.h"
#include "media/媒体切换诊断日志.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>

#include <QTemporaryDir>

#include "log_capture.h"
#include "platform/media/media_probe.h"
#include "tests/support/common/test_support.h"

using namespace velmora;
namespace fs = std::filesystem;

namespace {

const fs::path kData = VELMORA_TEST_DATA_DIR;

QUrl urlOf(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

// Flattens the panel into one map keyed by section and label, as both 视频 and 音频 have a row 编码. A
// section title may itself hold a slash: 色彩 / HDR gives keys such as 色彩 / HDR/Transfer Function.
std::map<std::string, std::string> rowsOf(const 源媒体描述& d) {
    std::map<std::string, std::string> rows;
    for (const auto& section : 源媒体详情内容::分区列表(d))
        for (const auto& row : section.行) rows[section.标题 + "/" + row.标签] = row.值;
    return rows;
}

struct ClipCase {
    const char* file;
    const char* summary;
    // Keys are as rowsOf builds them; a row left out here is not checked.
    std::map<std::string, std::string> rows;  // a selection of the panel's rows
};

// Expected texts are compared whole, so a change in wording, rounding or units in the panel shows
// here. Between them the clips cover a turned picture, ten-bit HDR, a file without audio and
// values shown as 未知.
const ClipCase kClips[] = {
    {"box.mp4",
     "640×480 · 29.97 fps · H.264 / AVC · 8-bit",
     {{"基础信息/时长", "00:00:15.184"}, {"基础信息/文件大小", "1.9 MB"}, {"基础信息/显示分辨率", "640×480"},
      {"基础信息/编码分辨率", "640×480"}, {"基础信息/方向", "0°"}, {"基础信息/帧率", "29.97 fps"},
      {"基础信息/帧率状态", "未知"}, {"视频/容器", "MP4"}, {"视频/编码", "H.264 / AVC"},
      {"视频/Codec FourCC", "avc1"}, {"视频/Codec Profile", "High@L3.0"}, {"视频/位深", "8-bit"},
      {"视频/色度采样", "4:2:0"}, {"视频/Clean Aperture", "x:0 y:0 640×480"}, {"视频/Pixel Aspect Ratio", "1:1"},
      {"视频/视频轨道", "1"}, {"色彩 / HDR/Dynamic Range", "未知"}, {"色彩 / HDR/Transfer Function", "未知"},
      {"音频/编码", ".mp3"}, {"音频/采样率", "44100 Hz"}, {"音频/声道", "1"}, {"源素材/状态", "原始文件 ✓"}}},
    {"box_rot90.mov",
     "480×640 · 29.95 fps · H.264 / AVC · 8-bit",
     {{"基础信息/显示分辨率", "480×640"}, {"基础信息/编码分辨率", "640×480"}, {"基础信息/方向", "270°"},
      {"视频/容器", "MOV"}, {"视频/Codec FourCC", "avc1"}, {"音频/编码", ".mp3"}}},
    {"cup_hlg_hevc10.mov",
     "640×480 · 26.78 fps · HEVC / H.265 · 10-bit · HDR · HLG",
     {{"基础信息/时长", "00:00:02.017"}, {"视频/编码", "HEVC / H.265"}, {"视频/Codec FourCC", "hvc1"},
      {"视频/Codec Profile", "Main 10@L3.0"}, {"视频/位深", "10-bit"}, {"视频/色度采样", "4:2:0"},
      {"色彩 / HDR/Dynamic Range", "HDR · HLG"}, {"色彩 / HDR/Color Primaries", "ITU-R BT.2020"},
      {"色彩 / HDR/Transfer Function", "HLG"}, {"色彩 / HDR/YCbCr Matrix", "ITU-R BT.2020"},
      {"色彩 / HDR/色彩摘要", "ITU-R BT.2020 · HLG · ITU-R BT.2020"}, {"音频/编码", "AAC"},
      {"音频/采样率", "48000 Hz"}, {"音频/声道", "2"}}},
    {"Megamind.avi",
     "720×528 · 23.98 fps · MPEG-4 part 2 · 8-bit",
     {{"基础信息/时长", "00:00:11.261"}, {"视频/容器", "AVI"}, {"视频/Codec FourCC", "XVID"},
      {"视频/Codec Profile", "Advanced Simple Profile@L5"}, {"音频/编码", "ac-3"}, {"音频/采样率", "48000 Hz"},
      {"音频/声道", "2"}, {"音频/码率", "0.19 Mbps"}}},
    {"tree.avi",
     "320×240 · 15 fps · Cinepak · 8-bit",
     {{"基础信息/时长", "00:00:29.600"}, {"视频/Codec FourCC", "cvid"}, {"视频/色度采样", "未知"},
      {"视频/Pixel Aspect Ratio", "未知"}, {"音频/音频", "无音频"}}},
};

// Passes each call on to the real probe and counts it, which tells a cached answer from a fresh
// read. The function holds this, so the object must be declared before the service that uses it.
class CountingProbe {
public:
    源媒体信息服务::探测函数 function() {
        return [this](const fs::path& path) {
            ++calls;
            return probeMedia(path);
        };
    }
    std::atomic<int> calls{0};
};

}  // namespace

TEST(SourceMediaOnClips, RowsAndSummaryOfTheSharedClips) {
    源媒体信息服务 service;
    for (const auto& clip : kClips) {
        const fs::path path = kData / clip.file;
        // A fresh id per clip shows that the description carries the id of its own request.
        const Uuid id = Uuid::generate();
        const auto result = service.读取(id, urlOf(path)).get();
        ASSERT_TRUE(result.是否成功()) << clip.file;
        const auto& d = result.描述();
        EXPECT_EQ(d.媒体ID, id);
        EXPECT_EQ(d.文件名, clip.file);
        // The exact byte count; the panel's row only shows it rounded, as in 1.9 MB.
        EXPECT_EQ(d.文件大小, static_cast<int64_t>(fs::file_size(path))) << clip.file;
        EXPECT_EQ(d.摘要文本(), clip.summary) << clip.file;
        const auto rows = rowsOf(d);
        for (const auto& [label, value] : clip.rows) {
            ASSERT_TRUE(rows.count(label)) << clip.file << " " << label;
            EXPECT_EQ(rows.at(label), value) << clip.file << " " << label;
        }
        // This row depends on where the test data lies, so it can't stand in the table and is
        // compared with the text made from the same URL.
        EXPECT_EQ(rows.at("源素材/原始文件"), 源媒体详情内容::原始文件文本(urlOf(path)));
    }
}

TEST(SourceMediaOnClips, RotatedClipTurnsAQuarterCounterClockwise) {
    源媒体信息服务 service;
    const auto r = service.读取(Uuid::generate(), urlOf(kData / "box_rot90.mov")).get();
    ASSERT_TRUE(r.是否成功());
    // The file's matrix turns the picture 90 degrees counter-clockwise, which
    // is 270 degrees in the clockwise convention of the orientation.
    EXPECT_EQ(r.描述().显示方向, 视频方向::二百七十度);
    // For a turn by 270 degrees b is the sine, -1; a turn by 90 would give 1 and swap the sides
    // just the same, so the size alone could not tell them apart.
    EXPECT_EQ(r.描述().preferredTransform.b, -1.0);
    EXPECT_EQ(r.描述().显示分辨率, (源媒体尺寸{480, 640}));
}

TEST(SourceMediaOnClips, TimeScaleIsTheVideoTracksOwn) {
    源媒体信息服务 service;
    // cup.mp4 counts its video in 1/26777 s and its audio in 1/48000 s.
    const auto r = service.读取(Uuid::generate(), urlOf(kData / "cup.mp4")).get();
    ASSERT_TRUE(r.是否成功());
    // The two tracks count differently, so taking the audio's 48000 would fail here.
    EXPECT_EQ(r.描述().timeScale, 26777);
}

TEST(SourceMediaOnClips, BitRatesAreEstimatedWhenTheContainerStatesNone) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path mkv = fs::path(dir.path().toStdString()) / "cup.mkv";
    // With -c copy the packets go over without re-encoding, so both files hold the same streams
    // and only the container differs. The test needs ffmpeg on the search path; -nostdin keeps it
    // from reading the terminal.
    const std::string command = "ffmpeg -nostdin -loglevel error -y -i '" + (kData / "cup.mp4").string() +
                                "' -c copy '" + mkv.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    源媒体信息服务 service;
    const auto mp4 = service.读取(Uuid::generate(), urlOf(kData / "cup.mp4")).get();
    const auto copy = service.读取(Uuid::generate(), urlOf(mkv)).get();
    ASSERT_TRUE(mp4.是否成功() && copy.是否成功());
    ASSERT_TRUE(mp4.描述().平均码率 && mp4.描述().audioBitrate);
    ASSERT_TRUE(copy.描述().平均码率) << "the Matroska copy states no video bit rate";
    ASSERT_TRUE(copy.描述().audioBitrate) << "the Matroska copy states no audio bit rate";
    // The same packets over the same span: the estimate lands near the MP4 header's figure.
    EXPECT_NEAR(*copy.描述().平均码率 / *mp4.描述().平均码率, 1.0, 0.05);
    EXPECT_NEAR(*copy.描述().audioBitrate / *mp4.描述().audioBitrate, 1.0, 0.05);
}

TEST(SourceMediaOnClips, CacheServesUnchangedFilesAndRereadsRewrittenOnes) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A name outside ASCII also has to survive the way through the URL and back.
    const fs::path clip = fs::path(dir.path().toStdString()) / "素材.mp4";
    fs::copy_file(kData / "box.mp4", clip);
    CountingProbe probe;
    源媒体信息服务 service(probe.function());
    const Uuid id = Uuid::generate();

    const auto first = service.读取(id, urlOf(clip)).get();
    ASSERT_TRUE(first.是否成功());
    EXPECT_EQ(first.描述().视频编码, "H.264 / AVC");
    EXPECT_EQ(service.读取(id, urlOf(clip)).get(), first);
    // The overload taking a path must share the entry made through the URL: three reads, one
    // probe.
    EXPECT_EQ(service.读取(id, clip).get(), first);
    EXPECT_EQ(probe.calls, 1);

    // The path and its .mp4 ending stay while the content becomes an AVI, so the codec below must
    // come from the new bytes.
    fs::copy_file(kData / "tree.avi", clip, fs::copy_options::overwrite_existing);
    const auto second = service.读取(id, urlOf(clip)).get();
    ASSERT_TRUE(second.是否成功());
    EXPECT_EQ(second.描述().视频编码, "Cinepak");
    EXPECT_EQ(probe.calls, 2);
    EXPECT_EQ(service.缓存条目数(), 1u);
}

TEST(SourceMediaOnClips, MissingAndNonVideoFilesGiveTheReadErrors) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path folder(dir.path().toStdString());
    {
        std::ofstream(folder / "notes.mp4") << "this is not a movie\n";
        // Creates a file of zero bytes, which exists and so counts as having no video track, not
        // as inaccessible.
        std::ofstream(folder / "empty.mov");
        // A concat script naming a real clip: following it would find a video track, so the
        // expected error shows that it is not followed.
        std::ofstream(folder / "list.mp4") << "ffconcat version 1.0\nfile '" << (kData / "box.mp4").string() << "'\n";
    }
    源媒体信息服务 service;
    // Installed before the reads, since the failures are logged while they run.
    LogCapture capture;
    struct Case { const char* file; 源媒体信息读取错误 error; };
    const Case cases[] = {
        {"missing.mp4", 源媒体信息读取错误::文件不可访问},
        {"notes.mp4", 源媒体信息读取错误::没有视频轨道},
        {"empty.mov", 源媒体信息读取错误::没有视频轨道},
        {"list.mp4", 源媒体信息读取错误::没有视频轨道},
    };
    for (const auto& c : cases) {
        const auto r = service.读取(Uuid::generate(), urlOf(folder / c.file)).get();
        ASSERT_FALSE(r.是否成功()) << c.file;
        EXPECT_EQ(r.错误(), c.error) << c.file;
    }
    EXPECT_EQ(service.缓存条目数(), 0u);

    // The failures were logged, by hashed path only.
    const auto lines = capture.take();
    // Guards the loop below, which would pass on an empty list.
    EXPECT_FALSE(lines.empty());
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(folder.string()), std::string::npos) << line;
        for (const auto& c : cases) EXPECT_EQ(line.find(c.file), std::string::npos) << line;
    }
}

// A copy cut off mid-way: the description lasts as long as import and the
// tracking reader say, by the one rule, not as long as the header promises.
TEST(SourceMediaOnClips, ATruncatedCopyHasTheOneClipLength) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path cut = fs::path(dir.path().toStdString()) / "box_truncated.mp4";
    test::writeTruncatedCopy(kData / "box.mp4", cut, 300000);
    源媒体信息服务 service;
    const auto r = service.读取(Uuid::generate(), urlOf(cut)).get();
    ASSERT_TRUE(r.是否成功());
    ASSERT_TRUE(r.描述().时长);
    // The full clip lasts 15.184 s, so a length taken from the header would fail this bound.
    EXPECT_LT(*r.描述().时长, 4.0);
    // Compared without tolerance: both sides must come from the same rule, clipDurationSeconds.
    EXPECT_EQ(r.描述().时长, clipDurationSeconds(probeMedia(cut)));
}

TEST(SourceMediaOnClips, ASwitchAndItsReadLogNoPathInTheClear) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const fs::path clip = fs::path(dir.path().toStdString()) / "holiday-clip.mov";
    fs::copy_file(kData / "cup_hlg_hevc10.mov", clip);
    源媒体信息服务 service;
    LogCapture capture;
    const Uuid id = Uuid::generate();
    媒体切换诊断日志::记录点击(id);
    媒体切换诊断日志::记录选中素材ID(id);
    媒体切换诊断日志::记录选择界面已渲染(id);
    ASSERT_TRUE(service.读取(id, urlOf(clip)).get().是否成功());
    媒体切换诊断日志::记录播放器开始加载(id);
    媒体切换诊断日志::记录播放器已安装(id);
    媒体切换诊断日志::记录首帧就绪(id);
    const auto lines = capture.take();
    // The six log calls give seven lines, as a click writes two; the read in between may add its
    // own, so this is a lower bound.
    EXPECT_GE(lines.size(), 7u);
    for (const auto& line : lines) {
        // Searched without the extension, so the bare name is caught as well.
        EXPECT_EQ(line.find("holiday-clip"), std::string::npos) << line;
        EXPECT_EQ(line.find(dir.path().toStdString()), std::string::npos) << line;
    }
}
