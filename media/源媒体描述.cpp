/*
 * Turns a source media description into short display texts and into JSON and back. The text
 * functions build on each other: the one-line summary collects size, frame rate, codec, bit depth
 * and dynamic range, skips what is absent and joins the rest. The JSON codec writes the fields
 * under fixed keys, and its two halves must agree on those keys and on which fields are optional.
 * Malformed URLs end decoding with an exception.
 */
#include "media/源媒体描述.h"

#include "media/number_text.h"
#include "platform/qt_file_url.h"

#include <cmath>

namespace velmora {

namespace {

// The dynamic range labels below contain the same separator, as in "HDR · HLG", so a joined text
// cannot be split back into its parts reliably.
constexpr std::string_view kSeparator = " · ";

using source_media::fixedText;
using source_media::integerText;

// Reports a malformed URL as a JSON decoding error, so that callers of decode meet it in the same
// form as a JSON fault.
QUrl parseUrl(const std::string& s) {
    auto url = qurlFromText(s);
    if (!url) throw JsonDecodeError("malformed URL: " + s);
    return *url;
}

// An absent value leaves its key out of the object instead of writing an empty text, which keeps
// "not provided" distinct from "provided but empty".
void putString(Json& j, const char* key, const std::optional<std::string>& v) {
    if (v) j[key] = *v;
}

}  // namespace

std::string 以间隔号连接(const std::vector<std::string>& 文本) {
    std::string out;
    for (size_t i = 0; i < 文本.size(); ++i) {
        // The separator goes before each item except the first. One item therefore stays bare and
        // an empty list gives an empty text, while an empty item still gets its separator.
        if (i > 0) out += kSeparator;
        out += 文本[i];
    }
    return out;
}

std::string 源媒体尺寸::显示文本() const { return integerText(宽度) + "×" + integerText(高度); }

std::string 源媒体像素比例::显示文本() const { return integerText(横向间距) + ":" + integerText(纵向间距); }

// The switch has no default, so a compiler can warn when a new state lacks a label. The returned
// views point at literals and do not expire.
std::string_view 显示名称(源媒体帧率状态 状态) {
    switch (状态) {
        case 源媒体帧率状态::constant: return "固定帧率";
        case 源媒体帧率状态::variable: return "可变帧率";
        case 源媒体帧率状态::unknown: break;
    }
    return "未知";
}

// hdrUnknown means the picture is known to be HDR without a known curve, whereas unknown makes no
// statement at all; the labels keep the two apart.
std::string_view 显示名称(源媒体动态范围 范围) {
    switch (范围) {
        case 源媒体动态范围::sdr: return "SDR";
        case 源媒体动态范围::hdrHLG: return "HDR · HLG";
        case 源媒体动态范围::hdrPQ: return "HDR · PQ";
        case 源媒体动态范围::hdrUnknown: return "HDR · 未知";
        case 源媒体动态范围::unknown: break;
    }
    return "未知";
}

// Finds the closest broadcast rate first and uses its label when the distance is below 0.01; other
// rates are rounded to hundredths. The argument is expected to be finite and positive, which 帧率文本
// checks before calling.
std::string 源媒体描述::格式化帧率(double 帧率) {
    struct Reference { double rate; const char* label; };
    static constexpr Reference kReferences[] = {{23.976, "23.98"}, {29.97, "29.97"}, {59.94, "59.94"}};
    const Reference* nearest = &kReferences[0];
    double nearestDiff = std::fabs(kReferences[0].rate - 帧率);
    for (const auto& ref : kReferences) {
        const double diff = std::fabs(ref.rate - 帧率);
        if (diff < nearestDiff) {
            nearest = &ref;
            nearestDiff = diff;
        }
    }
    // 24000/1001 is about 23.97602, a distance of 0.00002 from 23.976, so it reads "23.98". An
    // exact 24 is 0.024 away and goes on to the general rule.
    if (nearestDiff < 0.01) return nearest->label;
    const double q = std::round(帧率 * 100.0) / 100.0;
    // Tests the value already rounded to hundredths, so 29.996 becomes 30.00 and reads "30", while
    // 12.5 keeps two decimals as "12.50". The small tolerance absorbs binary rounding residue.
    if (std::fabs(q - std::round(q)) < 0.0001) return fixedText(std::round(q), 0);
    return fixedText(q, 2);
}

std::optional<std::string> 源媒体描述::帧率文本() const {
    // Absent, infinite, NaN, zero and negative rates all give no text, so the summary and the
    // details have one test for a usable rate.
    if (!nominalFrameRate || !std::isfinite(*nominalFrameRate) || !(*nominalFrameRate > 0)) return std::nullopt;
    return 格式化帧率(*nominalFrameRate);
}

// The order of the pushes is the order on screen, for example "1920×1080 · 23.98 fps · H.264 / AVC
// · 8-bit · SDR".
std::string 源媒体描述::摘要文本() const {
    std::vector<std::string> items;
    if (显示分辨率) items.push_back(显示分辨率->显示文本());
    if (auto rate = 帧率文本()) items.push_back(*rate + " fps");
    if (视频编码) items.push_back(*视频编码);
    if (bitDepth) items.push_back(integerText(*bitDepth) + "-bit");
    // An unknown range is skipped instead of adding "未知" to the line.
    if (dynamicRange != 源媒体动态范围::unknown) items.emplace_back(显示名称(dynamicRange));
    if (items.empty()) return "素材信息读取成功";
    return 以间隔号连接(items);
}

std::string_view 源媒体描述::来源状态文本() { return "原始文件 ✓"; }

// --- coding ----------------------------------------------------------------------

Json JsonCodec<源媒体描述>::encode(const 源媒体描述& v) {
    // The keys are the stored format: changing one here without the same change in decode loses
    // the field or makes decoding fail.
    Json j = Json::object();
    putField(j, "媒体ID", v.媒体ID);
    j["文件名"] = v.文件名;
    j["原始URL"] = urlText(v.原始URL);
    putString(j, "容器格式", v.容器格式);
    putString(j, "视频编码", v.视频编码);
    putString(j, "编码FourCC", v.编码FourCC);
    putString(j, "编码Profile", v.编码Profile);
    putField(j, "编码分辨率", v.编码分辨率);
    putField(j, "显示分辨率", v.显示分辨率);
    putField(j, "cleanAperture", v.cleanAperture);
    putField(j, "pixelAspectRatio", v.pixelAspectRatio);
    putField(j, "显示方向", v.显示方向);
    putField(j, "preferredTransform", v.preferredTransform);
    putField(j, "时长", v.时长);
    putField(j, "起始时间", v.起始时间);
    putField(j, "nominalFrameRate", v.nominalFrameRate);
    putField(j, "帧率状态", v.帧率状态);
    putField(j, "timeScale", v.timeScale);
    putField(j, "平均码率", v.平均码率);
    putField(j, "文件大小", v.文件大小);
    putField(j, "bitDepth", v.bitDepth);
    putString(j, "chromaSubsampling", v.chromaSubsampling);
    putString(j, "colorPrimaries", v.colorPrimaries);
    // Display names are written beside the raw values, so decoding restores the texts as they were
    // and does not consult the name tables again.
    putString(j, "colorPrimaries显示名", v.colorPrimaries显示名);
    putString(j, "transferFunction", v.transferFunction);
    putString(j, "transferFunction显示名", v.transferFunction显示名);
    putString(j, "yCbCrMatrix", v.yCbCrMatrix);
    putString(j, "yCbCrMatrix显示名", v.yCbCrMatrix显示名);
    putString(j, "colorSpaceSummary", v.colorSpaceSummary);
    putField(j, "dynamicRange", v.dynamicRange);
    putField(j, "视频轨道数量", v.视频轨道数量);
    putField(j, "音频轨道数量", v.音频轨道数量);
    putString(j, "音频编码", v.音频编码);
    putField(j, "audioSampleRate", v.audioSampleRate);
    putField(j, "audioChannels", v.audioChannels);
    putField(j, "audioBitrate", v.audioBitrate);
    putField(j, "创建日期", v.创建日期);
    return j;
}

源媒体描述 JsonCodec<源媒体描述>::decode(const Json& j) {
    // Fields that are optional in the struct are read as optional; the others, among them the ID,
    // the name, the orientation and the track counts, are required. The record is built in a local
    // variable, so an exception hands no half-filled description to the caller.
    源媒体描述 v;
    v.媒体ID = getField<Uuid>(j, "媒体ID");
    v.文件名 = getField<std::string>(j, "文件名");
    // Goes through the checked parser because QUrl itself does not throw on malformed text.
    v.原始URL = parseUrl(getField<std::string>(j, "原始URL"));
    v.容器格式 = getOptionalField<std::string>(j, "容器格式");
    v.视频编码 = getOptionalField<std::string>(j, "视频编码");
    v.编码FourCC = getOptionalField<std::string>(j, "编码FourCC");
    v.编码Profile = getOptionalField<std::string>(j, "编码Profile");
    v.编码分辨率 = getOptionalField<源媒体尺寸>(j, "编码分辨率");
    v.显示分辨率 = getOptionalField<源媒体尺寸>(j, "显示分辨率");
    v.cleanAperture = getOptionalField<源媒体矩形>(j, "cleanAperture");
    v.pixelAspectRatio = getOptionalField<源媒体像素比例>(j, "pixelAspectRatio");
    v.显示方向 = getField<视频方向>(j, "显示方向");
    v.preferredTransform = getField<源媒体仿射变换>(j, "preferredTransform");
    v.时长 = getOptionalField<double>(j, "时长");
    v.起始时间 = getOptionalField<double>(j, "起始时间");
    v.nominalFrameRate = getOptionalField<double>(j, "nominalFrameRate");
    v.帧率状态 = getField<源媒体帧率状态>(j, "帧率状态");
    v.timeScale = getOptionalField<int32_t>(j, "timeScale");
    v.平均码率 = getOptionalField<double>(j, "平均码率");
    v.文件大小 = getOptionalField<int64_t>(j, "文件大小");
    v.bitDepth = getOptionalField<int64_t>(j, "bitDepth");
    v.chromaSubsampling = getOptionalField<std::string>(j, "chromaSubsampling");
    v.colorPrimaries = getOptionalField<std::string>(j, "colorPrimaries");
    v.colorPrimaries显示名 = getOptionalField<std::string>(j, "colorPrimaries显示名");
    v.transferFunction = getOptionalField<std::string>(j, "transferFunction");
    v.transferFunction显示名 = getOptionalField<std::string>(j, "transferFunction显示名");
    v.yCbCrMatrix = getOptionalField<std::string>(j, "yCbCrMatrix");
    v.yCbCrMatrix显示名 = getOptionalField<std::string>(j, "yCbCrMatrix显示名");
    v.colorSpaceSummary = getOptionalField<std::string>(j, "colorSpaceSummary");
    v.dynamicRange = getField<源媒体动态范围>(j, "dynamicRange");
    v.视频轨道数量 = getField<int64_t>(j, "视频轨道数量");
    v.音频轨道数量 = getField<int64_t>(j, "音频轨道数量");
    v.音频编码 = getOptionalField<std::string>(j, "音频编码");
    v.audioSampleRate = getOptionalField<double>(j, "audioSampleRate");
    v.audioChannels = getOptionalField<int64_t>(j, "audioChannels");
    v.audioBitrate = getOptionalField<double>(j, "audioBitrate");
    v.创建日期 = getOptionalField<日期>(j, "创建日期");
    return v;
}

}  // namespace velmora
