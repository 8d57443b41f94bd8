/*
 * Pins down the source description as a value: the texts it produces, its JSON form and the
 * orientation arithmetic that goes with it. The text tests fill in a few fields and compare the
 * exact wording, including what is shown when nothing is known. The JSON tests encode a fully
 * populated description, decode it again and then damage single keys to see decoding fail. The
 * orientation tests turn transforms into quarter turns and map sizes and points between the
 * encoded and the visual picture.
 */
#include "media/源媒体描述.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora;

namespace {

// Gives a value to each optional field, which the key count in the round-trip test relies on. A
// field added to the description should also be set here, or its coding goes untested.
源媒体描述 fullDescription() {
    源媒体描述 d;
    d.媒体ID = *Uuid::parse("0F8FAD5B-D9CB-469F-A165-70867728950E");
    d.文件名 = "街景 01.mov";
    d.原始URL = QUrl::fromLocalFile("/media/素材/街景 01.mov");
    d.容器格式 = "mov";
    d.视频编码 = "HEVC / H.265";
    d.编码FourCC = "hvc1";
    d.编码Profile = "Main 10@L5.1";
    d.编码分辨率 = 源媒体尺寸{3840, 2160};
    d.显示分辨率 = 源媒体尺寸{2160, 3840};
    d.cleanAperture = 源媒体矩形{0.5, 0, 3839, 2160};
    d.pixelAspectRatio = 源媒体像素比例{1, 1};
    d.显示方向 = 视频方向::九十度;
    d.preferredTransform = {0, 1, -1, 0, 2160, 0};
    d.时长 = 12.345678;
    d.nominalFrameRate = 29.97002997;
    d.帧率状态 = 源媒体帧率状态::unknown;
    d.timeScale = 600;
    d.平均码率 = 48123456.5;
    d.文件大小 = 9007199254740993;  // not representable as a double
    d.bitDepth = 10;
    d.chromaSubsampling = "4:2:0";
    d.colorPrimaries = "bt2020";
    d.colorPrimaries显示名 = "ITU-R BT.2020";
    d.transferFunction = "arib-std-b67";
    d.transferFunction显示名 = "HLG";
    d.yCbCrMatrix = "bt2020nc";
    d.yCbCrMatrix显示名 = "ITU-R BT.2020";
    d.colorSpaceSummary = "ITU-R BT.2020 · HLG · ITU-R BT.2020";
    d.dynamicRange = 源媒体动态范围::hdrHLG;
    d.视频轨道数量 = 1;
    d.音频轨道数量 = 2;
    d.音频编码 = "AAC";
    d.audioSampleRate = 48000;
    d.audioChannels = 2;
    d.audioBitrate = 192000;
    // Uses all nine fractional digits, so a coding that rounds to micro- or milliseconds breaks
    // the round trip.
    d.创建日期 = 日期(std::chrono::nanoseconds(1709280930123456789));
    return d;
}

}  // namespace

TEST(FrameRateText, LabelsBroadcastRatesAndFormatsTheRest) {
    struct Case { double rate; const char* text; };
    // Rates near a broadcast rate take its usual label: 23.97 reads "23.98", not "23.97". Rates
    // very close to a whole number lose their decimals, so 30.004 and 29.999 both read "30". The
    // rest get two decimals, as in 12.5 giving "12.50"; 59.9 is too far from 59.94 to take that
    // label.
    const Case cases[] = {
        {23.976, "23.98"}, {23.97, "23.98"},  {23.98, "23.98"}, {29.97002997, "29.97"}, {59.94, "59.94"},
        {24, "24"},        {25, "25"},        {30, "30"},       {60, "60"},             {30.004, "30"},
        {29.999, "30"},    {12.5, "12.50"},   {47.952, "47.95"}, {59.9, "59.90"},       {14.99992500037, "15"},
        {26.777, "26.78"}, {1000000, "1000000"},
    };
    for (const auto& c : cases) EXPECT_EQ(源媒体描述::格式化帧率(c.rate), c.text) << c.rate;
}

TEST(FrameRateText, IsAbsentForRatesThatAreNotPositiveAndFinite) {
    源媒体描述 d;
    // Zero, negative, infinite and NaN rates must behave like a missing rate, so the summary, with
    // nothing else to show, falls back to its fixed sentence.
    for (double rate : {0.0, -25.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        d.nominalFrameRate = rate;
        EXPECT_FALSE(d.帧率文本().has_value()) << rate;
        EXPECT_EQ(d.摘要文本(), "素材信息读取成功");
    }
    d.nominalFrameRate.reset();
    EXPECT_FALSE(d.帧率文本().has_value());
}

TEST(SummaryLine, JoinsTheKnownItemsInOrder) {
    源媒体描述 d;
    // An unknown dynamic range is not an item, so an otherwise empty description yields the
    // fallback sentence and no "未知".
    EXPECT_EQ(d.摘要文本(), "素材信息读取成功");
    d.dynamicRange = 源媒体动态范围::sdr;
    EXPECT_EQ(d.摘要文本(), "SDR");

    // The summary shows the display size; further down a coded size with swapped sides is set to
    // prove that it does not leak in.
    d.显示分辨率 = 源媒体尺寸{3840, 2160};
    d.nominalFrameRate = 29.97;
    d.视频编码 = "HEVC / H.265";
    d.bitDepth = 10;
    d.dynamicRange = 源媒体动态范围::hdrHLG;
    EXPECT_EQ(d.摘要文本(), "3840×2160 · 29.97 fps · HEVC / H.265 · 10-bit · HDR · HLG");

    // Fields outside the summary change nothing; a missing item is skipped
    // without leaving a double separator.
    d.编码分辨率 = 源媒体尺寸{2160, 3840};
    d.视频编码.reset();
    d.dynamicRange = 源媒体动态范围::unknown;
    EXPECT_EQ(d.摘要文本(), "3840×2160 · 29.97 fps · 10-bit");
}

TEST(DescriptionTexts, ComponentAndEnumerationTexts) {
    EXPECT_EQ((源媒体尺寸{1080, 1920}).显示文本(), "1080×1920");
    EXPECT_EQ((源媒体像素比例{4, 3}).显示文本(), "4:3");
    EXPECT_EQ(显示名称(源媒体帧率状态::constant), "固定帧率");
    EXPECT_EQ(显示名称(源媒体帧率状态::variable), "可变帧率");
    EXPECT_EQ(显示名称(源媒体帧率状态::unknown), "未知");
    EXPECT_EQ(显示名称(源媒体动态范围::sdr), "SDR");
    EXPECT_EQ(显示名称(源媒体动态范围::hdrHLG), "HDR · HLG");
    EXPECT_EQ(显示名称(源媒体动态范围::hdrPQ), "HDR · PQ");
    EXPECT_EQ(显示名称(源媒体动态范围::hdrUnknown), "HDR · 未知");
    EXPECT_EQ(显示名称(源媒体动态范围::unknown), "未知");
    // Needs no description object, as the status text is the same for each source.
    EXPECT_EQ(源媒体描述::来源状态文本(), "原始文件 \u2713");
}

TEST(DescriptionCoding, RoundTripKeepsEveryFieldExactly) {
    const 源媒体描述 d = fullDescription();
    const Json j = toJson(d);
    // Read as an integer because a double would round this value to 9007199254740992.
    EXPECT_EQ(j.at("文件大小").get<int64_t>(), 9007199254740993);
    // The orientation is stored as a number of degrees, while the other enumerations are stored by
    // case name.
    EXPECT_EQ(j.at("显示方向"), 90);
    EXPECT_EQ(j.at("dynamicRange"), "hdrHLG");
    EXPECT_EQ(j.at("帧率状态"), "unknown");
    EXPECT_EQ(j.at("创建日期"), "2024-03-01T08:15:30.123456789Z");
    // Characters outside ASCII are percent-encoded as UTF-8 bytes and the blank becomes %20, so
    // the stored URL is plain ASCII.
    EXPECT_EQ(j.at("原始URL"), "file:///media/%E7%B4%A0%E6%9D%90/%E8%A1%97%E6%99%AF%2001.mov");
    EXPECT_EQ(j.at("编码分辨率"), (Json{{"宽度", 3840}, {"高度", 2160}}));
    EXPECT_EQ(j.at("pixelAspectRatio"), (Json{{"横向间距", 1}, {"纵向间距", 1}}));
    // One key for each field set by fullDescription. The count catches a key that is added or lost
    // without its own expectation.
    EXPECT_EQ(j.size(), 36u);

    // Goes through text and not just the Json object, so the printing and parsing of numbers such
    // as 12.345678 must also be exact.
    const auto back = fromJson<源媒体描述>(Json::parse(j.dump()));
    EXPECT_EQ(back, d);
}

TEST(DescriptionCoding, AbsentOptionalsAreLeftOutAndReadBackAbsent) {
    源媒体描述 d = fullDescription();
    d.音频编码.reset();
    d.创建日期.reset();
    d.cleanAperture.reset();
    // Absent values leave no key behind, not even a null one, and a missing key must read back as
    // absent.
    const Json j = toJson(d);
    EXPECT_FALSE(j.contains("音频编码"));
    EXPECT_FALSE(j.contains("创建日期"));
    EXPECT_FALSE(j.contains("cleanAperture"));
    EXPECT_EQ(fromJson<源媒体描述>(j), d);

    // A default description has none of its optionals filled in, so what it writes must be enough
    // for decoding to succeed.
    Json minimal = toJson(源媒体描述{});
    EXPECT_EQ(fromJson<源媒体描述>(minimal), 源媒体描述{});
}

TEST(DescriptionCoding, RejectsMissingRequiredKeysUnknownCasesAndMalformedValues) {
    const Json good = toJson(fullDescription());
    // These fields are not optional, so decoding has no way to express their absence and must
    // throw. Each round works on a fresh copy, so exactly one key is missing.
    for (const char* key : {"媒体ID", "文件名", "原始URL", "显示方向", "preferredTransform", "帧率状态", "dynamicRange",
                            "视频轨道数量", "音频轨道数量"}) {
        Json j = good;
        j.erase(key);
        EXPECT_THROW(fromJson<源媒体描述>(j), JsonDecodeError) << key;
    }
    // Each value breaks one rule: unknown case names, a number that is no quarter turn, a wrong
    // type, a fraction, a day that February 2024 does not have, a date in the wrong layout, a
    // malformed id and a size without its height.
    const std::pair<const char*, Json> bad[] = {
        {"dynamicRange", "hdr"},
        {"帧率状态", "fixed"},
        {"显示方向", 45},
        {"显示方向", "九十度"},
        {"显示方向", 90.5},
        {"创建日期", "2024-02-30T00:00:00.000000000Z"},
        {"创建日期", "2024-03-01 08:15:30"},
        {"媒体ID", "not-a-uuid"},
        {"编码分辨率", Json{{"宽度", 1}}},
    };
    for (const auto& [key, value] : bad) {
        Json j = good;
        j[key] = value;
        EXPECT_THROW(fromJson<源媒体描述>(j), JsonDecodeError) << key << " " << value.dump();
    }
}

TEST(VideoOrientation, FromAffineTransformByRoundedAngle) {
    const double pi = std::acos(-1.0);
    // Builds a pure rotation in the order a, b, c, d, so an angle can be tested without writing
    // out its matrix.
    auto at = [&](double degrees) {
        const double r = degrees * pi / 180.0;
        return 视频方向从仿射变换(std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0);
    };
    struct Case { double degrees; 视频方向 expected; };
    // The angle is rounded to whole degrees before a quarter is chosen. 44.4 rounds to 44 and
    // stays at zero, while 44.6 rounds to 45, where the ninety-degree range begins. Likewise 134.6
    // reaches 135 and counts as 180. Negative angles wrap round: -45.6 becomes -46, or 314, and
    // gives 270, while -45.4 becomes -45, the same as 315, and gives zero.
    const Case cases[] = {
        {0, 视频方向::零度},          {44.4, 视频方向::零度},         {44.6, 视频方向::九十度},
        {90, 视频方向::九十度},       {134.4, 视频方向::九十度},      {134.6, 视频方向::一百八十度},
        {180, 视频方向::一百八十度},  {-180, 视频方向::一百八十度},   {-135.6, 视频方向::一百八十度},
        {-90, 视频方向::二百七十度},  {-45.6, 视频方向::二百七十度},  {-45.4, 视频方向::零度},
        {315, 视频方向::零度},
    };
    for (const auto& c : cases) EXPECT_EQ(at(c.degrees), c.expected) << c.degrees;
    // Scale and translation do not matter; a degenerate transform has no turn.
    EXPECT_EQ(视频方向从仿射变换(0, 2, -2, 0, 1080, 0), 视频方向::九十度);
    EXPECT_EQ(视频方向从仿射变换(0, 0, 0, 0, 0, 0), 视频方向::零度);
    // NaN has no usable angle, so the result must be the unrotated case and not an arbitrary one.
    EXPECT_EQ(视频方向从仿射变换(std::nan(""), 1, 0, 0, 0, 0), 视频方向::零度);
}

TEST(VideoOrientation, VisualSizeAndAngle) {
    // Sizes taken from a transformed rectangle can be negative; their magnitude is used, and the
    // sides are swapped for 90 and 270 degrees alone.
    EXPECT_EQ(视觉尺寸(视频方向::零度, 1920, -1080), std::make_pair(1920.0, 1080.0));
    EXPECT_EQ(视觉尺寸(视频方向::九十度, 1920, 1080), std::make_pair(1080.0, 1920.0));
    EXPECT_EQ(视觉尺寸(视频方向::一百八十度, 1920, 1080), std::make_pair(1920.0, 1080.0));
    EXPECT_EQ(视觉尺寸(视频方向::二百七十度, -1920, 1080), std::make_pair(1080.0, 1920.0));
    EXPECT_EQ(旋转角度(视频方向::零度), 0);
    EXPECT_EQ(旋转角度(视频方向::九十度), 90);
    EXPECT_EQ(旋转角度(视频方向::一百八十度), 180);
    EXPECT_EQ(旋转角度(视频方向::二百七十度), 270);
}

TEST(VideoOrientation, RawValuesAreTheTurnInDegrees) {
    for (视频方向 v : 全部视频方向) {
        EXPECT_EQ(视频方向从原始值(旋转角度(v)), v);
        EXPECT_EQ(toJson(v), Json(旋转角度(v)));
        EXPECT_EQ(fromJson<视频方向>(Json(旋转角度(v))), v);
    }
    // Raw values are matched exactly and not wrapped: 450 is not taken as 90, nor -90 as 270.
    for (int64_t other : {-90, 1, 45, 360, 450}) EXPECT_FALSE(视频方向从原始值(other)) << other;
}

TEST(VideoOrientation, PointsMapBetweenVisualAndEncodedSpace) {
    struct Case { 视频方向 o; std::pair<double, double> encoded; };
    // The visual point (10, 20) in a 1920 x 1080 encoded buffer.
    const Case cases[] = {
        {视频方向::零度, {10, 20}},
        {视频方向::九十度, {20, 1070}},
        {视频方向::一百八十度, {1910, 1060}},
        {视频方向::二百七十度, {1900, 10}},
    };
    for (const auto& c : cases) {
        // The negative height here and the negative width in the reverse mapping check that both
        // directions work with magnitudes. The second call must undo the first exactly.
        EXPECT_EQ(视觉点转编码点(c.o, 10, 20, 1920, -1080), c.encoded) << 旋转角度(c.o);
        EXPECT_EQ(编码点转视觉点(c.o, c.encoded.first, c.encoded.second, -1920, 1080), std::make_pair(10.0, 20.0))
            << 旋转角度(c.o);
    }
    // The visual corner lands on 1080, not 1079: points are positions on a continuous plane, not
    // pixel indices.
    EXPECT_EQ(视觉点转编码点(视频方向::九十度, 0, 0, 1920, 1080), std::make_pair(0.0, 1080.0));
}
