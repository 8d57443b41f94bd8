#pragma once
// The technical description of one source video as the preview shows it.
//
// A description is made once by the source media information service, then
// copied into its cache and to the preview; nothing changes it afterwards and
// nothing stores it. Numbers in its texts never depend on the user's locale.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <QUrl>

#include "model/视频方向.h"
#include "model/日期.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"

namespace velmora {

// Shown for every value that the file does not provide.
inline constexpr std::string_view k未知文本 = "未知";

struct 源媒体尺寸 {
    int64_t 宽度 = 0;
    int64_t 高度 = 0;

    // "1920×1080" (U+00D7), width first whatever the orientation.
    std::string 显示文本() const;
    friend bool operator==(const 源媒体尺寸&, const 源媒体尺寸&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("宽度", r.宽度);
        f("高度", r.高度);
    }
};

// Pixels, origin at the top left.
struct 源媒体矩形 {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const 源媒体矩形&, const 源媒体矩形&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("x", r.x);
        f("y", r.y);
        f("width", r.width);
        f("height", r.height);
    }
};

struct 源媒体像素比例 {
    int64_t 横向间距 = 0;
    int64_t 纵向间距 = 0;

    // "4:3".
    std::string 显示文本() const;
    friend bool operator==(const 源媒体像素比例&, const 源媒体像素比例&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("横向间距", r.横向间距);
        f("纵向间距", r.纵向间距);
    }
};

// The six numbers of a 2-D affine transform, x' = a x + c y + tx,
// y' = b x + d y + ty.
struct 源媒体仿射变换 {
    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;
    friend bool operator==(const 源媒体仿射变换&, const 源媒体仿射变换&) = default;
    template <class S, class F>
    static void eachField(S& r, F&& f) {
        f("a", r.a);
        f("b", r.b);
        f("c", r.c);
        f("d", r.d);
        f("tx", r.tx);
        f("ty", r.ty);
    }
};

enum class 源媒体帧率状态 { constant, variable, unknown };
enum class 源媒体动态范围 { sdr, hdrHLG, hdrPQ, hdrUnknown, unknown };

template <>
struct EnumRaw<源媒体帧率状态> {
    static constexpr std::array table{
        std::pair{源媒体帧率状态::constant, std::string_view("constant")},
        std::pair{源媒体帧率状态::variable, std::string_view("variable")},
        std::pair{源媒体帧率状态::unknown, std::string_view("unknown")},
    };
};

template <>
struct EnumRaw<源媒体动态范围> {
    static constexpr std::array table{
        std::pair{源媒体动态范围::sdr, std::string_view("sdr")},
        std::pair{源媒体动态范围::hdrHLG, std::string_view("hdrHLG")},
        std::pair{源媒体动态范围::hdrPQ, std::string_view("hdrPQ")},
        std::pair{源媒体动态范围::hdrUnknown, std::string_view("hdrUnknown")},
        std::pair{源媒体动态范围::unknown, std::string_view("unknown")},
    };
};

// "固定帧率", "可变帧率", "未知".
std::string_view 显示名称(源媒体帧率状态 状态);
// "SDR", "HDR · HLG", "HDR · PQ", "HDR · 未知", "未知".
std::string_view 显示名称(源媒体动态范围 范围);

struct 源媒体描述 {
    Uuid 媒体ID;
    std::string 文件名;
    QUrl 原始URL;
    std::optional<std::string> 容器格式;
    std::optional<std::string> 视频编码;
    std::optional<std::string> 编码FourCC;
    std::optional<std::string> 编码Profile;
    std::optional<源媒体尺寸> 编码分辨率;
    std::optional<源媒体尺寸> 显示分辨率;
    std::optional<源媒体矩形> cleanAperture;
    std::optional<源媒体像素比例> pixelAspectRatio;
    视频方向 显示方向 = 视频方向::零度;
    源媒体仿射变换 preferredTransform;
    // The clip's time line (clipTimeLine): its length, and the stored time
    // of its first picture, from which every time shown to the user counts.
    std::optional<double> 时长;
    std::optional<double> 起始时间;
    std::optional<double> nominalFrameRate;
    源媒体帧率状态 帧率状态 = 源媒体帧率状态::unknown;
    std::optional<int32_t> timeScale;
    std::optional<double> 平均码率;
    std::optional<int64_t> 文件大小;
    std::optional<int64_t> bitDepth;
    std::optional<std::string> chromaSubsampling;
    std::optional<std::string> colorPrimaries;
    std::optional<std::string> colorPrimaries显示名;
    std::optional<std::string> transferFunction;
    std::optional<std::string> transferFunction显示名;
    std::optional<std::string> yCbCrMatrix;
    std::optional<std::string> yCbCrMatrix显示名;
    std::optional<std::string> colorSpaceSummary;
    源媒体动态范围 dynamicRange = 源媒体动态范围::unknown;
    int64_t 视频轨道数量 = 0;
    int64_t 音频轨道数量 = 0;
    std::optional<std::string> 音频编码;
    std::optional<double> audioSampleRate;
    std::optional<int64_t> audioChannels;
    std::optional<double> audioBitrate;
    std::optional<日期> 创建日期;

    // Frame-rate text without unit: "23.98", "29.97" and "59.94" for rates
    // within 0.01 of the broadcast rates, whole numbers without decimals, and
    // two decimals otherwise ("12.50").
    static std::string 格式化帧率(double 帧率);
    // 格式化帧率 of nominalFrameRate when that is finite and positive.
    std::optional<std::string> 帧率文本() const;
    // The badge's one line: display size, rate, codec, bit depth and dynamic
    // range joined by " · ", or "素材信息读取成功" when none is known.
    std::string 摘要文本() const;
    // The values describe the source file itself: "原始文件 ✓".
    static std::string_view 来源状态文本();

    friend bool operator==(const 源媒体描述&, const 源媒体描述&) = default;
};

// Joins texts with " · " (blank, U+00B7, blank).
std::string 以间隔号连接(const std::vector<std::string>& 文本);

VELMORA_RECORD_CODEC(源媒体尺寸);
VELMORA_RECORD_CODEC(源媒体矩形);
VELMORA_RECORD_CODEC(源媒体像素比例);
VELMORA_RECORD_CODEC(源媒体仿射变换);
// The URL is its fully encoded text; the date is coded as every record's date
// is, to the nanosecond.
template <>
struct JsonCodec<源媒体描述> {
    static Json encode(const 源媒体描述& v);
    static 源媒体描述 decode(const Json& j);
};

}  // namespace velmora
