/*
 * Checks the wording of the source details panel, first the formatters for single values and then
 * the complete list of sections and rows built from a description. The formatter tests concentrate
 * on rounding, on unit changes and on input that is zero, negative or not finite. The row tests
 * fix order, labels and placeholders, so a moved or renamed row fails here.
 */
#include "media/源媒体详情内容.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>

#include <QDir>

using namespace velmora;

namespace {

// Joins section title and row label into one key, such as "视频/编码", keeping the order. A whole
// panel can then be compared in a single expectation that also catches rows in the wrong section.
std::vector<std::pair<std::string, std::string>> flatten(const std::vector<源媒体详情分区>& sections) {
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& s : sections)
        for (const auto& r : s.行) rows.emplace_back(s.标题 + "/" + r.标签, r.值);
    return rows;
}

}  // namespace

TEST(DetailTexts, BitAndSampleRates) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(源媒体详情内容::码率文本(5'000'000), "5.00 Mbps");
    // 865,090 divided by 1,000,000 is 0.86509, which rounds up at two decimals; slow streams stay
    // in Mbps and do not change unit.
    EXPECT_EQ(源媒体详情内容::码率文本(865'090), "0.87 Mbps");
    for (double bad : {0.0, -1.0, inf, std::nan("")}) EXPECT_EQ(源媒体详情内容::码率文本(bad), "未知") << bad;

    // One decimal is shown where it carries something, as in 22050.2. A rate as close to a whole
    // number as 44099.95 is printed without decimals.
    const std::pair<double, const char*> rates[] = {
        {48000, "48000 Hz"}, {48000.05, "48000 Hz"}, {44099.95, "44100 Hz"}, {7.5, "7.5 Hz"},
        {22050.2, "22050.2 Hz"}, {0, "未知"}, {-8000, "未知"}, {inf, "未知"}, {std::nan(""), "未知"},
    };
    for (const auto& [rate, text] : rates) EXPECT_EQ(源媒体详情内容::采样率文本(rate), text) << rate;
}

TEST(DetailTexts, NumbersIgnoreTheUserLocale) {
    // Copied into a string because the pointer from setlocale may be overwritten by the next call.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // German writes a decimal comma, so a formatter that follows the C locale would give "5,00
    // Mbps". Where the locale is not installed the test cannot show anything and is skipped.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
    const std::string bitRate = 源媒体详情内容::码率文本(5'000'000);
    const std::string sampleRate = 源媒体详情内容::采样率文本(7.5);
    const std::string size = 源媒体详情内容::文件大小文本(1'901'774);
    const std::string frameRate = 源媒体描述::格式化帧率(12.5);
    // The locale belongs to the whole process. It is restored before the first expectation, so the
    // comparisons and later tests run under the previous setting.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(bitRate, "5.00 Mbps");
    EXPECT_EQ(sampleRate, "7.5 Hz");
    EXPECT_EQ(size, "1.9 MB");
    EXPECT_EQ(frameRate, "12.50");
}

TEST(DetailTexts, DurationWithMillisecondsRoundsDown) {
    // Milliseconds are cut off, not rounded: 3599.9999 stays at 59:59.999 and does not jump to the
    // next hour. Even so, 15.184 must keep its last digit although a double only approximates it.
    // Hours may exceed two digits, and negative or NaN input reads as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "00:00:00.000"},      {15.184, "00:00:15.184"},  {11.2612619, "00:00:11.261"},
        {3599.9999, "00:59:59.999"}, {3600, "01:00:00.000"}, {360000.5, "100:00:00.500"},
        {-3, "00:00:00.000"},     {std::nan(""), "00:00:00.000"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(源媒体详情内容::含毫秒时长文本(seconds), text) << seconds;
}

TEST(DetailTexts, FileSizesInDecimalUnits) {
    // Units step by 1000, with whole KB, up to one decimal for MB and up to two for GB and TB;
    // trailing zeros are dropped, so 2,000,000 is "2 MB". Rounding may move a size into the next
    // unit: 999,499 is still "999 KB", but 999,999 becomes "1 MB" and not "1000 KB".
    const std::pair<int64_t, const char*> cases[] = {
        {0, "Zero KB"},          {1, "1 byte"},           {999, "999 bytes"},     {1000, "1 KB"},
        {87'139, "87 KB"},       {999'499, "999 KB"},     {999'999, "1 MB"},      {1'901'774, "1.9 MB"},
        {2'000'000, "2 MB"},     {4'294'967'296, "4.29 GB"}, {1'250'000'000'000, "1.25 TB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(源媒体详情内容::文件大小文本(bytes), text) << bytes;
}

TEST(DetailTexts, HomeFolderIsWrittenAsTilde) {
    const QString home = QDir::homePath();
    EXPECT_EQ(源媒体详情内容::原始文件文本(QUrl::fromLocalFile(home + "/影片/a.mov")), "~/影片/a.mov");
    // A path outside the home folder is shown in full.
    EXPECT_EQ(源媒体详情内容::原始文件文本(QUrl::fromLocalFile("/srv/clips/a.mov")), "/srv/clips/a.mov");
    // A sibling folder that merely starts with the home path is not inside it.
    EXPECT_EQ(源媒体详情内容::原始文件文本(QUrl::fromLocalFile(home + "x/a.mov")), (home + "x/a.mov").toStdString());
}

TEST(DetailRows, EveryAbsentValueReadsUnknownAndNoAudioIsOneRow) {
    源媒体描述 d;
    d.文件名 = "a.mov";
    d.原始URL = QUrl::fromLocalFile("/srv/a.mov");
    d.显示方向 = 视频方向::一百八十度;
    d.视频轨道数量 = 1;
    // The description keeps its default audio track count, which must collapse the audio section
    // to one row instead of four unknown ones.
    const auto rows = flatten(源媒体详情内容::分区列表(d));
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"基础信息/文件名", "a.mov"},
        {"基础信息/时长", "未知"},
        {"基础信息/文件大小", "未知"},
        {"基础信息/显示分辨率", "未知"},
        {"基础信息/编码分辨率", "未知"},
        {"基础信息/方向", "180°"},
        {"基础信息/帧率", "未知"},
        {"基础信息/帧率状态", "未知"},
        {"基础信息/平均码率", "未知"},
        {"视频/容器", "未知"},
        {"视频/编码", "未知"},
        {"视频/Codec FourCC", "未知"},
        {"视频/Codec Profile", "未知"},
        {"视频/位深", "未知"},
        {"视频/色度采样", "未知"},
        {"视频/Clean Aperture", "未知"},
        {"视频/Pixel Aspect Ratio", "未知"},
        {"视频/视频轨道", "1"},
        {"色彩 / HDR/Dynamic Range", "未知"},
        {"色彩 / HDR/Color Primaries", "未知"},
        {"色彩 / HDR/Transfer Function", "未知"},
        {"色彩 / HDR/YCbCr Matrix", "未知"},
        {"色彩 / HDR/色彩摘要", "未知"},
        {"音频/音频", "无音频"},
        {"源素材/状态", "原始文件 ✓"},
        {"源素材/原始文件", "/srv/a.mov"},
    };
    // Compares the full list, so an extra, missing or reordered row fails as well as a wrong text.
    EXPECT_EQ(rows, expected);
}

TEST(DetailRows, AudioTrackWithoutPropertiesShowsFourUnknownRows) {
    源媒体描述 d;
    d.音频轨道数量 = 1;
    d.cleanAperture = 源媒体矩形{0, 0, 1920, 1080};
    d.容器格式 = "mp4";
    d.bitDepth = 10;
    const auto sections = 源媒体详情内容::分区列表(d);
    // Must stop the test on failure, because the lines below index into the sections.
    ASSERT_EQ(sections.size(), 5u);
    EXPECT_EQ(sections[3].行, (std::vector<源媒体详情行>{
                                  {"编码", "未知"}, {"采样率", "未知"}, {"声道", "未知"}, {"码率", "未知"}}));
    // The container is stored in lower case and shown in upper case.
    EXPECT_EQ(sections[1].行[0], (源媒体详情行{"容器", "MP4"}));
    EXPECT_EQ(sections[1].行[4], (源媒体详情行{"位深", "10-bit"}));
    EXPECT_EQ(sections[1].行[6], (源媒体详情行{"Clean Aperture", "x:0 y:0 1920×1080"}));

    // Halves round away from zero: 2.5 gives 3 and -0.5 gives -1, while 1915.4 drops to 1915 and
    // 1079.5 rises to 1080.
    d.cleanAperture = 源媒体矩形{2.5, -0.5, 1915.4, 1079.5};
    EXPECT_EQ(源媒体详情内容::分区列表(d)[1].行[6].值, "x:3 y:-1 1915×1080");
}
