/*
 * Lays out a source media description as titled sections of label and value rows for a details
 * view. 分区列表 builds the sections in display order and calls the formatting functions for bit rate,
 * sample rate, duration, file size and path. Missing values become the same "未知" text, so rows
 * keep their place whatever the file provides; the audio section alone changes shape, when there
 * is no audio track. The functions keep no state, and the path text depends on the current user's
 * home directory.
 */
#include "media/源媒体详情内容.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

#include <QDir>

#include "media/number_text.h"
#include "platform/qt_file_url.h"

namespace velmora {

namespace {

using source_media::fixedText;
using source_media::integerText;

std::string orUnknown(const std::optional<std::string>& v) { return v ? *v : std::string(k未知文本); }

// Half away from zero, as a whole-number text.
std::string roundedText(double v) { return fixedText(std::round(v), 0); }

// Changes a to z and nothing else, so "mov" becomes "MOV" and the bytes of a non-ASCII suffix
// survive unchanged.
std::string upperAscii(std::string s) {
    for (char& ch : s)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return s;
}

}  // namespace

std::string 源媒体详情内容::码率文本(double 码率) {
    if (!std::isfinite(码率) || !(码率 > 0)) return std::string(k未知文本);
    // Uses the decimal million: 12345678 bits per second reads "12.35 Mbps".
    return fixedText(码率 / 1000000.0, 2) + " Mbps";
}

std::string 源媒体详情内容::采样率文本(double 采样率) {
    if (!std::isfinite(采样率) || !(采样率 > 0)) return std::string(k未知文本);
    const double whole = std::round(采样率);
    // A rate within 0.1 of a whole number is shown as whole, so 44100.04 reads "44100 Hz". 22050.5
    // is 0.5 away and keeps its decimal.
    if (std::fabs(whole - 采样率) < 0.1) return fixedText(whole, 0) + " Hz";
    return fixedText(采样率, 1) + " Hz";
}

std::string 源媒体详情内容::含毫秒时长文本(double 秒) {
    // Negative, infinite and NaN durations are shown as "00:00:00.000". The test must precede the
    // cast below, which is undefined for such values.
    if (!std::isfinite(秒) || 秒 < 0) 秒 = 0;
    // Beyond this the count of milliseconds no longer fits; such a duration
    // is not a real one anyway.
    const double ms = std::min(std::floor(秒 * 1000.0), 9.0e18);
    const auto total = static_cast<int64_t>(ms);
    char buf[64];
    // Milliseconds are cut, not rounded. 3661.5 seconds is 3661500 ms and gives "01:01:01.500".
    // Hours are not wrapped at 24 and may take more than two digits.
    std::snprintf(buf, sizeof buf, "%02lld:%02d:%02d.%03d", static_cast<long long>(total / 3600000),
                  static_cast<int>(total / 60000 % 60), static_cast<int>(total / 1000 % 60),
                  static_cast<int>(total % 1000));
    return buf;
}

// Counts in steps of 1000, not 1024. Whole bytes are used below 1000 in either direction, and
// larger amounts take the first unit whose rounded value stays under 1000.
std::string 源媒体详情内容::文件大小文本(int64_t 字节数) {
    if (字节数 == 0) return "Zero KB";
    if (字节数 == 1) return "1 byte";
    if (字节数 > -1000 && 字节数 < 1000) return integerText(字节数) + " bytes";
    struct Unit { const char* name; int decimals; };
    static constexpr Unit kUnits[] = {{"KB", 0}, {"MB", 1}, {"GB", 2}, {"TB", 2}, {"PB", 2}, {"EB", 2}};
    // Starts in KB, which matches unit 0; smaller amounts have already returned.
    double value = static_cast<double>(字节数) / 1000.0;
    size_t unit = 0;
    // Move up while the rounded value would read 1000 or more ("1 MB", not "1000 KB").
    for (;;) {
        const double scale = std::pow(10.0, kUnits[unit].decimals);
        const double rounded = std::round(value * scale) / scale;
        // 999600 bytes is 999.6 KB, which rounds to 1000 and moves on to 1 MB. The last unit ends
        // the loop whatever the value, so the index stays inside the table.
        if (std::fabs(rounded) < 1000.0 || unit + 1 == std::size(kUnits)) {
            std::string text = fixedText(rounded, kUnits[unit].decimals);
            // Zeros are stripped only behind a decimal point; without this test "100" KB would
            // shrink to "1". "1.50" becomes "1.5", and "2.00" loses its point as well.
            if (text.find('.') != std::string::npos) {
                while (text.back() == '0') text.pop_back();
                if (text.back() == '.') text.pop_back();
            }
            return text + " " + kUnits[unit].name;
        }
        // Divides the unrounded value, so rounding for one unit does not carry over into the next.
        value /= 1000.0;
        ++unit;
    }
}

std::string 源媒体详情内容::原始文件文本(const QUrl& 文件URL) {
    const auto local = localPathOfUrl(文件URL);
    // A URL that is not a local file still shows its path part.
    const QString path = local ? QString::fromStdString(local->string()) : 文件URL.path();
    const QString home = QDir::homePath();
    // With an empty or root home directory no shortening takes place, since "~" would tell the
    // user nothing.
    if (!home.isEmpty() && home != QLatin1String("/")) {
        if (path == home) return "~";
        // The slash belongs to the comparison: with home "/home/u", "/home/u/a.mov" becomes
        // "~/a.mov", but "/home/u2/a.mov" stays whole.
        if (path.startsWith(home + QLatin1Char('/'))) return ("~" + path.mid(home.size())).toStdString();
    }
    return path.toStdString();
}

std::vector<源媒体详情分区> 源媒体详情内容::分区列表(const 源媒体描述& d) {
    const std::string unknown(k未知文本);
    std::vector<源媒体详情分区> sections;

    源媒体详情分区 basic{"基础信息", {}};
    basic.行 = {
        {"文件名", d.文件名},
        {"时长", d.时长 ? 含毫秒时长文本(*d.时长) : unknown},
        {"文件大小", d.文件大小 ? 文件大小文本(*d.文件大小) : unknown},
        {"显示分辨率", d.显示分辨率 ? d.显示分辨率->显示文本() : unknown},
        {"编码分辨率", d.编码分辨率 ? d.编码分辨率->显示文本() : unknown},
        {"方向", integerText(旋转角度(d.显示方向)) + "°"},
        {"帧率", d.帧率文本() ? *d.帧率文本() + " fps" : unknown},
        {"帧率状态", std::string(显示名称(d.帧率状态))},
        {"平均码率", d.平均码率 ? 码率文本(*d.平均码率) : unknown},
    };
    sections.push_back(std::move(basic));

    // A box at the origin reads "x:0 y:0 1920×1080"; without a box the whole row says unknown.
    std::string aperture = unknown;
    if (d.cleanAperture) {
        const auto& r = *d.cleanAperture;
        aperture = "x:" + roundedText(r.x) + " y:" + roundedText(r.y) + " " + roundedText(r.width) + "×" +
                   roundedText(r.height);
    }
    源媒体详情分区 video{"视频", {}};
    video.行 = {
        {"容器", d.容器格式 ? upperAscii(*d.容器格式) : unknown},
        {"编码", orUnknown(d.视频编码)},
        {"Codec FourCC", orUnknown(d.编码FourCC)},
        {"Codec Profile", orUnknown(d.编码Profile)},
        {"位深", d.bitDepth ? integerText(*d.bitDepth) + "-bit" : unknown},
        {"色度采样", orUnknown(d.chromaSubsampling)},
        {"Clean Aperture", aperture},
        {"Pixel Aspect Ratio", d.pixelAspectRatio ? d.pixelAspectRatio->显示文本() : unknown},
        {"视频轨道", integerText(d.视频轨道数量)},
    };
    sections.push_back(std::move(video));

    源媒体详情分区 colour{"色彩 / HDR", {}};
    colour.行 = {
        {"Dynamic Range", std::string(显示名称(d.dynamicRange))},
        {"Color Primaries", orUnknown(d.colorPrimaries显示名)},
        {"Transfer Function", orUnknown(d.transferFunction显示名)},
        {"YCbCr Matrix", orUnknown(d.yCbCrMatrix显示名)},
        {"色彩摘要", orUnknown(d.colorSpaceSummary)},
    };
    sections.push_back(std::move(colour));

    源媒体详情分区 audio{"音频", {}};
    // No audio track is a known fact, so one row says "无音频" instead of four rows of unknown
    // values. With a track present, each missing value is marked separately.
    if (d.音频轨道数量 == 0) {
        audio.行 = {{"音频", "无音频"}};
    } else {
        audio.行 = {
            {"编码", orUnknown(d.音频编码)},
            {"采样率", d.audioSampleRate ? 采样率文本(*d.audioSampleRate) : unknown},
            {"声道", d.audioChannels ? integerText(*d.audioChannels) : unknown},
            {"码率", d.audioBitrate ? 码率文本(*d.audioBitrate) : unknown},
        };
    }
    sections.push_back(std::move(audio));

    sections.push_back({"源素材",
                        {{"状态", std::string(源媒体描述::来源状态文本())},
                         {"原始文件", 原始文件文本(d.原始URL)}}});
    return sections;
}

}  // namespace velmora
