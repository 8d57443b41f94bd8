/*
 * Turns one probe of a media file into the description the preview shows. 从探测结果构建描述 fills one
 * record step by step: raw stream facts come first, and the values derived from them follow, such
 * as display size from coded size and colour names from raw colour values. The helpers in
 * source_media translate codes through constant tables and give no value for what they do not
 * know, so the builder decides between leaving a field absent and showing the raw text. Nothing
 * here keeps state between calls, and the file's size and creation date arrive as an argument
 * instead of being read from disk.
 */
#include "media/源媒体探测映射.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFileInfo>

#include "media/number_text.h"

namespace velmora {
namespace source_media {

namespace {

// Folds A to Z and leaves other bytes as they are, so the result does not depend on the locale and
// UTF-8 text stays intact.
std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

// A fixed set instead of std::isspace, whose answer follows the C locale and whose behaviour is
// undefined for a negative char.
bool isBlank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; }

// One table row. The views point at string literals, so rows need no storage of their own and stay
// valid for the whole run.
struct Name {
    std::string_view key;
    std::string_view name;
};

// Scans from the top and returns a copy of the first exact match. Case matters here, so a caller
// that accepts mixed case has to fold the key first.
template <size_t N>
std::optional<std::string> lookup(const Name (&table)[N], std::string_view key) {
    for (const auto& row : table)
        if (row.key == key) return std::string(row.name);
    return std::nullopt;
}

// Keys must be lower case, because videoCodecName folds its argument before the search; a key with
// a capital letter would not be found. Several codes may share one name, as avc1 and avc3 do.
constexpr Name kVideoCodecs[] = {
    {"avc1", "H.264 / AVC"},
    {"avc3", "H.264 / AVC"},
    {"hvc1", "HEVC / H.265"},
    {"hev1", "HEVC / H.265"},
    {"apco", "Apple ProRes Proxy"},
    {"apcs", "Apple ProRes 422 LT"},
    {"apcn", "Apple ProRes 422"},
    {"apch", "Apple ProRes 422 HQ"},
    {"ap4h", "Apple ProRes 4444"},
    {"ap4x", "Apple ProRes 4444 XQ"},
    {"ap10", "Apple ProRes"},
    {"aprh", "Apple ProRes"},
};

// Searched with the codes that audioCodeText produces, again in lower case. A code without a row,
// such as ".mp3" or "ac-3", is shown as the code itself by the description builder.
constexpr Name kAudioCodecs[] = {
    {"aac", "AAC"},        {"aacl", "AAC"},       {"aach", "AAC"},       {"aace", "AAC"},
    {"lpcm", "Linear PCM"}, {"sowt", "Linear PCM"}, {"twos", "Linear PCM"},
    {"alaw", "Apple IMA4 / A-Law"},
};

// FFmpeg's colour names on the left; the platform constants of the original
// display tables correspond to these code points.
constexpr Name kPrimaries[] = {
    {"bt709", "ITU-R BT.709"},
    {"bt2020", "ITU-R BT.2020"},
    {"smpte432", "P3 D65"},
    {"smpte431", "DCI-P3"},
    {"smpte170m", "SMPTE-C"},
    {"smpte240m", "SMPTE-C"},
};

// SMPTE 170M shares the BT.709 curve and is named after it, as BT.2020's 10-
// and 12-bit variants share one name.
constexpr Name kTransfers[] = {
    {"bt709", "BT.709 / SDR"},
    {"smpte170m", "BT.709 / SDR"},
    {"iec61966-2-1", "sRGB"},
    {"arib-std-b67", "HLG"},
    {"smpte2084", "PQ / SMPTE ST 2084"},
    {"bt2020-10", "BT.2020"},
    {"bt2020-12", "BT.2020"},
};

// Keys are compared exactly as given. A matrix without a row, such as "smpte240m", reaches the
// user under its raw name.
constexpr Name kMatrices[] = {
    {"bt470bg", "ITU-R BT.601"},
    {"smpte170m", "ITU-R BT.601"},
    {"bt709", "ITU-R BT.709"},
    {"bt2020nc", "ITU-R BT.2020"},
};

// Treats zero, negative, infinite and NaN values as not provided, so that a rate of 0 ends up
// absent instead of being shown as a measurement.
std::optional<double> positiveFinite(std::optional<double> v) {
    if (v && std::isfinite(*v) && *v > 0) return v;
    return std::nullopt;
}

// The same rule for whole numbers, where only the sign needs a test. The conversion to double is
// exact up to 2^53.
std::optional<double> positiveFinite(std::optional<int64_t> v) {
    if (v && *v > 0) return static_cast<double>(*v);
    return std::nullopt;
}

// Half away from zero; nullopt for values that are not finite or do not fit.
std::optional<int64_t> roundedInteger(double v) {
    if (!std::isfinite(v)) return std::nullopt;
    const double r = std::round(v);
    // The largest int64_t is about 9.22e18, and casting a double beyond it is undefined behaviour.
    // The limit stays below that with room to spare.
    if (std::fabs(r) > 9.0e18) return std::nullopt;
    return static_cast<int64_t>(r);
}

}  // namespace

std::string FourCC文本(uint32_t code) {
    std::string text;
    // Takes the top byte first: 0x61766331 yields 61, 76, 63, 31, which is "avc1".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto byte = static_cast<unsigned char>((code >> shift) & 0xFF);
        // One byte outside ASCII voids the whole code, so callers get either plain ASCII or an
        // empty text, not a partial code.
        if (byte > 0x7F) return {};
        text.push_back(static_cast<char>(byte));
    }
    // Narrows the half-open range [first, last) from both ends. For four blanks first reaches
    // last, and the result is empty.
    size_t first = 0;
    size_t last = text.size();
    while (first < last && isBlank(text[first])) ++first;
    while (last > first && isBlank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

std::optional<std::string> videoCodecName(std::string_view codeText) {
    return lookup(kVideoCodecs, lowerAscii(codeText));
}

std::optional<std::string> audioCodecName(std::string_view codeText) {
    return lookup(kAudioCodecs, lowerAscii(codeText));
}

// Decides in a fixed order: AAC by its profile, then the table of known codecs, then the PCM
// family, then the container's own code, and last the codec name. The container code comes late
// because it may name the wrapping instead of the audio data.
std::string audioCodeText(const AudioStreamInfo& audio) {
    const std::string& codec = audio.codecName;
    if (codec == "aac") {
        // A missing profile becomes an empty text, matches none of the variants and ends as plain
        // "aac", as does a profile such as "LC".
        const std::string profile = audio.profile.value_or("");
        if (profile == "HE-AAC") return "aach";
        if (profile == "HE-AACv2") return "aacp";
        if (profile == "LD") return "aacl";
        if (profile == "ELD") return "aace";
        return "aac";
    }
    static constexpr Name kByCodec[] = {
        {"mp3", ".mp3"},   {"mp2", ".mp2"},       {"mp1", ".mp1"},      {"ac3", "ac-3"},
        {"eac3", "ec-3"},  {"alac", "alac"},      {"flac", "flac"},     {"opus", "opus"},
        {"pcm_alaw", "alaw"}, {"pcm_mulaw", "ulaw"}, {"adpcm_ima_qt", "ima4"},
        {"amr_nb", "samr"}, {"amr_wb", "sawb"},
    };
    // Must come before the "pcm_" test below: pcm_alaw and pcm_mulaw carry that prefix too and
    // would otherwise be reported as "lpcm".
    if (auto code = lookup(kByCodec, codec)) return *code;
    if (codec.starts_with("pcm_")) return "lpcm";
    // An unreadable or blank code gives an empty text, and the codec name is used instead.
    if (audio.fourCC) {
        std::string text = FourCC文本(*audio.fourCC);
        if (!text.empty()) return text;
    }
    return codec;
}

std::optional<std::string> colorPrimariesDisplayName(std::string_view primaries) {
    return lookup(kPrimaries, primaries);
}

std::optional<std::string> transferFunctionDisplayName(std::string_view transfer) {
    return lookup(kTransfers, transfer);
}

std::optional<std::string> yCbCrMatrixDisplayName(std::string_view matrix) { return lookup(kMatrices, matrix); }

// Compares the raw transfer names, not the display names. BT.2020's own curves have a display name
// but no branch here, so "bt2020-10" gives unknown.
源媒体动态范围 dynamicRangeOf(const std::optional<std::string>& transfer) {
    if (!transfer) return 源媒体动态范围::unknown;
    if (*transfer == "arib-std-b67") return 源媒体动态范围::hdrHLG;
    if (*transfer == "smpte2084") return 源媒体动态范围::hdrPQ;
    if (*transfer == "bt709" || *transfer == "smpte170m" || *transfer == "iec61966-2-1") return 源媒体动态范围::sdr;
    return 源媒体动态范围::unknown;
}

std::optional<std::string> profileText(const VideoStreamInfo& video) {
    if (!video.profile || video.profile->empty()) return std::nullopt;
    std::string text = *video.profile;
    // A level of zero or below counts as unknown, and the profile then stands without the "@L"
    // part.
    if (!video.level || *video.level <= 0) return text;
    const int level = *video.level;
    // H.264 codes level 3.1 as 31, HEVC as 93 (thirty times the level).
    if (video.codecName == "h264") return text + "@L" + fixedText(level / 10.0, 1);
    if (video.codecName == "hevc") return text + "@L" + fixedText(level / 30.0, 1);
    return text + "@L" + fixedText(level, 0);
}

std::optional<std::string> chromaSubsamplingText(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string compact;
    for (char ch : *text)
        if (!isBlank(ch)) compact.push_back(ch);
    // Compared after the blanks are gone, so "4: 2: 0" passes as "4:2:0". Other samplings, such as
    // "4:1:1", are left absent.
    if (compact == "4:2:0" || compact == "4:2:2" || compact == "4:4:4") return compact;
    return std::nullopt;
}

}  // namespace source_media

// The order of the steps matters: the display size and clean aperture need the coded size, and the
// colour summary needs the three display names. A value that fails its check leaves its field
// absent and does not stop the rest.
源媒体描述 从探测结果构建描述(const MediaProbe& 探测, const VideoStreamInfo& 视频, const Uuid& 媒体ID,
                              const QUrl& 文件URL, const 源媒体文件信息& 文件信息) {
    using namespace source_media;
    源媒体描述 d;

    // Sizes and orientation.
    const auto width = roundedInteger(std::fabs(static_cast<double>(视频.codedWidth)));
    const auto height = roundedInteger(std::fabs(static_cast<double>(视频.codedHeight)));
    // Both sides must be at least 1. One bad side drops the whole size, and with it the display
    // size and the clean aperture.
    if (width && height && *width >= 1 && *height >= 1) d.编码分辨率 = 源媒体尺寸{*width, *height};
    const auto& t = 视频.transform;
    d.preferredTransform = {t.a, t.b, t.c, t.d, t.tx, t.ty};
    d.显示方向 = 视频方向从仿射变换(t.a, t.b, t.c, t.d, t.tx, t.ty);
    if (d.编码分辨率) {
        // The display size comes from the coded size and the orientation alone; the pixel aspect
        // ratio is kept separately and is not applied here.
        const auto [w, h] = 视觉尺寸(d.显示方向, static_cast<double>(d.编码分辨率->宽度),
                                     static_cast<double>(d.编码分辨率->高度));
        const auto dw = roundedInteger(w);
        const auto dh = roundedInteger(h);
        if (dw && dh && *dw > 0 && *dh > 0) d.显示分辨率 = 源媒体尺寸{*dw, *dh};
    }

    // Codec. A stream always has a format here; without a four-character code
    // the codec's descriptive name stands in.
    std::optional<std::string> codeText;
    if (视频.fourCC) codeText = FourCC文本(*视频.fourCC);
    // An empty code text is not stored as a FourCC. The name lookup still runs on it, finds
    // nothing and leads to the fallback below.
    if (codeText && !codeText->empty()) d.编码FourCC = *codeText;
    if (codeText) d.视频编码 = videoCodecName(*codeText);
    // Keeps the codec field filled in every case: the table name first, then the long name, then
    // "其他".
    if (!d.视频编码) d.视频编码 = 视频.codecLongName.empty() ? std::string("其他") : 视频.codecLongName;
    d.编码Profile = profileText(视频);

    if (视频.bitDepth && *视频.bitDepth >= 1 && *视频.bitDepth <= 64) d.bitDepth = *视频.bitDepth;
    d.chromaSubsampling = chromaSubsamplingText(视频.chromaSubsampling);
    // Both parts must be positive, since FFmpeg expresses an unknown ratio with a zero numerator.
    if (视频.pixelAspectRatio && 视频.pixelAspectRatio->num > 0 && 视频.pixelAspectRatio->den > 0)
        d.pixelAspectRatio = 源媒体像素比例{视频.pixelAspectRatio->num, 视频.pixelAspectRatio->den};
    // The media layer reads no clean-aperture box; a picture without one is
    // clean over its whole coded size.
    if (d.编码分辨率)
        d.cleanAperture = 源媒体矩形{0, 0, static_cast<double>(d.编码分辨率->宽度),
                                     static_cast<double>(d.编码分辨率->高度)};

    // Colour.
    d.colorPrimaries = 视频.colorPrimaries;
    d.transferFunction = 视频.colorTransfer;
    d.yCbCrMatrix = 视频.colorMatrix;
    // The raw value stays in its own field, and the display name falls back to it, so an unlisted
    // value is still visible to the user. The two fields below follow the same rule.
    if (d.colorPrimaries) d.colorPrimaries显示名 = colorPrimariesDisplayName(*d.colorPrimaries).value_or(*d.colorPrimaries);
    if (d.transferFunction)
        d.transferFunction显示名 = transferFunctionDisplayName(*d.transferFunction).value_or(*d.transferFunction);
    if (d.yCbCrMatrix) d.yCbCrMatrix显示名 = yCbCrMatrixDisplayName(*d.yCbCrMatrix).value_or(*d.yCbCrMatrix);
    std::vector<std::string> colourNames;
    // Points at the fields of d instead of copying them, and skips absent ones. With BT.709
    // throughout, the summary reads "ITU-R BT.709 · BT.709 / SDR · ITU-R BT.709".
    for (const auto* name : {&d.colorPrimaries显示名, &d.transferFunction显示名, &d.yCbCrMatrix显示名})
        if (*name) colourNames.push_back(**name);
    if (!colourNames.empty()) d.colorSpaceSummary = 以间隔号连接(colourNames);
    d.dynamicRange = dynamicRangeOf(d.transferFunction);

    // Audio: the first track only.
    if (!探测.audio.empty()) {
        const AudioStreamInfo& audio = 探测.audio.front();
        const std::string code = audioCodeText(audio);
        d.音频编码 = audioCodecName(code).value_or(code);
        if (audio.sampleRate > 0) d.audioSampleRate = static_cast<double>(audio.sampleRate);
        if (audio.channels > 0) d.audioChannels = audio.channels;
        d.audioBitrate = positiveFinite(audio.bitRate);
    }

    // Timing and rates.
    if (const auto line = clipTimeLine(探测)) {
        d.时长 = line->lengthSeconds;
        d.起始时间 = line->startSeconds;
    }
    // The video track's own time scale: the unit its timestamps count in.
    if (视频.timeBase.num >= 1 && 视频.timeBase.den >= 1) {
        const int num = 视频.timeBase.num;
        const int den = 视频.timeBase.den;
        // Gives ticks per second when that is a whole number: 1/90000 gives 90000 and 2/50 gives
        // 25. For 1001/30000 the division leaves a remainder, so the denominator 30000 is kept.
        d.timeScale = num == 1 ? den : (den % num == 0 ? den / num : den);
    }
    d.nominalFrameRate = positiveFinite(视频.nominalFrameRateValue());
    d.平均码率 = positiveFinite(视频.bitRate);
    // No step here compares frame intervals, so the state stays unknown even when a nominal rate
    // is present.
    d.帧率状态 = 源媒体帧率状态::unknown;

    // Names and file facts.
    const QString path = 文件URL.toLocalFile();
    const QFileInfo info(path);
    d.媒体ID = 媒体ID;
    d.原始URL = 文件URL;
    d.文件名 = 文件URL.fileName().toStdString();
    // QFileInfo is used just to split the name: the suffix is what follows the last dot, so
    // "a.b.MOV" gives "mov". The container is therefore named by the file name, not by its
    // content.
    const QString suffix = info.suffix();
    if (!suffix.isEmpty()) d.容器格式 = suffix.toLower().toStdString();
    d.文件大小 = 文件信息.文件大小;
    d.创建日期 = 文件信息.创建日期;
    d.视频轨道数量 = 探测.videoStreamCount;
    // Counts every audio stream of the probe, although the audio fields above describe the first
    // one.
    d.音频轨道数量 = static_cast<int64_t>(探测.audio.size());
    return d;
}

}  // namespace velmora
