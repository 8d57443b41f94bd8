#pragma once
// The user's six export options, held as one value and persisted as JSON.

#include <array>
#include <string>
#include <string_view>
#include <utility>

#include "platform/core/json.h"

namespace velmora {

enum class 导出分辨率模式 { 原分辨率, p1080, p2K, p4K };
enum class 导出视频编码 { HEVC, H264 };
enum class 导出容器 { MP4, MOV };
enum class 导出音频策略 { 保留, 无音频 };

template <>
struct EnumRaw<导出分辨率模式> {
    static constexpr std::array table{std::pair{导出分辨率模式::原分辨率, std::string_view("原分辨率")},
                                      std::pair{导出分辨率模式::p1080, std::string_view("p1080")},
                                      std::pair{导出分辨率模式::p2K, std::string_view("p2K")},
                                      std::pair{导出分辨率模式::p4K, std::string_view("p4K")}};
};
template <>
struct EnumRaw<导出视频编码> {
    static constexpr std::array table{std::pair{导出视频编码::HEVC, std::string_view("HEVC")},
                                      std::pair{导出视频编码::H264, std::string_view("H264")}};
};
template <>
struct EnumRaw<导出容器> {
    static constexpr std::array table{std::pair{导出容器::MP4, std::string_view("MP4")},
                                      std::pair{导出容器::MOV, std::string_view("MOV")}};
};
template <>
struct EnumRaw<导出音频策略> {
    static constexpr std::array table{std::pair{导出音频策略::保留, std::string_view("保留")},
                                      std::pair{导出音频策略::无音频, std::string_view("无音频")}};
};

// "mp4" or "mov".
std::string_view 文件扩展名(导出容器 容器);
// "原始", "1080P", "2K", "4K".
std::string_view 分辨率标签(导出分辨率模式 模式);

// Keep the source rate, or resample to a fixed rate (frames per second).
class 导出帧率模式 {
public:
    static 导出帧率模式 保持原帧率() { return 导出帧率模式(false, 0); }
    static 导出帧率模式 固定(double 每秒帧数) { return 导出帧率模式(true, 每秒帧数); }

    bool 是固定() const { return 固定_; }
    // The payload of 固定; 0 for 保持原帧率.
    double 每秒帧数() const { return 每秒帧数_; }

    // Payloads compare exactly (a NaN rate equals nothing).
    friend bool operator==(const 导出帧率模式& a, const 导出帧率模式& b) {
        return a.固定_ == b.固定_ && (!a.固定_ || a.每秒帧数_ == b.每秒帧数_);
    }

private:
    导出帧率模式(bool 固定, double v) : 固定_(固定), 每秒帧数_(v) {}
    bool 固定_;
    double 每秒帧数_;
};

// The encoder's own rate control, or an average bit rate in megabits per second.
class 导出码率模式 {
public:
    static 导出码率模式 自动() { return 导出码率模式(false, 0); }
    static 导出码率模式 自定义Mbps(double 兆比特每秒) { return 导出码率模式(true, 兆比特每秒); }

    bool 是自定义() const { return 自定义_; }
    double 兆比特每秒() const { return 兆比特每秒_; }

    friend bool operator==(const 导出码率模式& a, const 导出码率模式& b) {
        return a.自定义_ == b.自定义_ && (!a.自定义_ || a.兆比特每秒_ == b.兆比特每秒_);
    }

private:
    导出码率模式(bool 自定义, double v) : 自定义_(自定义), 兆比特每秒_(v) {}
    bool 自定义_;
    double 兆比特每秒_;
};

// The eight fixed rates an export accepts, compared exactly:
// 24000/1001, 24, 25, 30000/1001, 30, 50, 60000/1001, 60.
bool 是受支持的固定帧率(double 每秒帧数);

struct 导出产品设置 {
    导出分辨率模式 分辨率 = 导出分辨率模式::原分辨率;
    导出帧率模式 帧率 = 导出帧率模式::保持原帧率();
    导出视频编码 编码 = 导出视频编码::HEVC;
    导出容器 容器 = 导出容器::MP4;
    导出码率模式 码率 = 导出码率模式::自动();
    导出音频策略 音频 = 导出音频策略::无音频;

    // 原分辨率, 保持原帧率, HEVC, MP4, 自动, 无音频.
    static 导出产品设置 默认() { return {}; }

    // Throws 导出异常: 不支持帧率 (checked first), then 非法码率.
    void 校验() const;
    // One line such as "原始 · 跟随帧率 · H.265 · MP4 · 自动码率 · 无音频".
    std::string 摘要文本() const;

    friend bool operator==(const 导出产品设置&, const 导出产品设置&) = default;
};

// The checks shared by the settings and the configuration.
void 校验帧率与码率(const 导出帧率模式& 帧率, const 导出码率模式& 码率);

// The persisted JSON text: keys "分辨率", "帧率", "编码", "容器", "码率", "音频"
// in this order; 帧率 is {"保持原帧率":{}} or {"固定":{"_0":x}}, 码率
// {"自动":{}} or {"自定义Mbps":{"_0":x}}.
std::string 导出产品设置JSON文本(const 导出产品设置& 设置);
// All six keys are required, in any order. Throws JsonDecodeError (also for
// text that is not JSON, or longer or deeper than any settings text: the
// text comes from the settings store, which anyone may have edited).
导出产品设置 导出产品设置从JSON文本(std::string_view 文本);

template <>
struct JsonCodec<导出帧率模式> {
    static Json encode(const 导出帧率模式& v);
    // Exactly one key; throws JsonDecodeError.
    static 导出帧率模式 decode(const Json& j);
};
template <>
struct JsonCodec<导出码率模式> {
    static Json encode(const 导出码率模式& v);
    static 导出码率模式 decode(const Json& j);
};
template <>
struct JsonCodec<导出产品设置> {
    static Json encode(const 导出产品设置& v);
    static 导出产品设置 decode(const Json& j);
};

}  // namespace velmora
