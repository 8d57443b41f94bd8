/*
 * Converts the export options to JSON and to a one-line summary, reads the JSON back, and checks
 * the frame rate and bit rate. The encoders are templates over the JSON type, so the codecs and
 * the ordered persisted text share one layout. Decoding looks at shape and names, not at numeric
 * ranges: a fixed rate of 29 decodes and is refused only by 校验, so a reader of stored text has to
 * run both.
 */
#include "export/导出产品设置.h"

#include <charconv>
#include <cmath>

#include "export/导出错误.h"

namespace velmora {

namespace {

// A case with or without a number, as {"name":{}} or {"name":{"_0":x}}: one
// encoding for both the sorted Json of the records and the ordered persisted text.
template <class J>
J 编码情形(bool 有负载, const char* 负载情形, const char* 空情形, double 值) {
    J j = J::object();
    if (有负载) {
        J payload = J::object();
        payload["_0"] = 值;
        j[负载情形] = payload;
    } else {
        j[空情形] = J::object();
    }
    return j;
}

template <class J>
J 编码帧率(const 导出帧率模式& v) {
    // The number is passed in both cases; 编码情形 drops it when the flag is false, so the 0 held by
    // 保持原帧率 stays out of the JSON.
    return 编码情形<J>(v.是固定(), "固定", "保持原帧率", v.每秒帧数());
}

template <class J>
J 编码码率(const 导出码率模式& v) {
    return 编码情形<J>(v.是自定义(), "自定义Mbps", "自动", v.兆比特每秒());
}

template <class J>
J 编码设置(const 导出产品设置& v) {
    J j = J::object();
    // With ordered_json the order of these assignments is the key order of the persisted text, so
    // moving one changes what is stored.
    j["分辨率"] = std::string(enumRawValue(v.分辨率));
    j["帧率"] = 编码帧率<J>(v.帧率);
    j["编码"] = std::string(enumRawValue(v.编码));
    j["容器"] = std::string(enumRawValue(v.容器));
    j["码率"] = 编码码率<J>(v.码率);
    j["音频"] = std::string(enumRawValue(v.音频));
    return j;
}

// An enumeration case with a payload: exactly one key, naming the case.
// Returns the case name and its payload object.
std::pair<std::string, const Json*> 单键对象(const Json& j) {
    if (!j.is_object()) throw JsonDecodeError("value is not an object");
    if (j.size() != 1) throw JsonDecodeError("Invalid number of keys found, expected one.");
    const auto it = j.begin();
    if (!it.value().is_object()) throw JsonDecodeError(it.key() + ": payload is not an object");
    // The pointer refers into `j`, which must outlive the use of the payload.
    return {it.key(), &it.value()};
}

double 负载数值(const Json& payload) {
    const auto it = payload.find("_0");
    if (it == payload.end()) throw JsonDecodeError("missing key: _0");
    // Integers pass too: {"_0":30} gives 30.0.
    if (!it->is_number()) throw JsonDecodeError("_0: value is not a number");
    return it->get<double>();
}

std::string 格式化(double v, std::chars_format fmt, int precision) {
    char buf[64];
    // to_chars writes no terminator, so the end comes from r.ptr. 24000/1001 in fixed format with
    // precision 3 gives "23.976".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, fmt, precision);
    return std::string(buf, r.ptr);
}

}  // namespace

std::string_view 文件扩展名(导出容器 容器) { return 容器 == 导出容器::MOV ? "mov" : "mp4"; }

std::string_view 分辨率标签(导出分辨率模式 模式) {
    switch (模式) {
    case 导出分辨率模式::原分辨率: return "原始";
    case 导出分辨率模式::p1080: return "1080P";
    case 导出分辨率模式::p2K: return "2K";
    case 导出分辨率模式::p4K: return "4K";
    }
    return "";
}

bool 是受支持的固定帧率(double x) {
    // The fractional rates must stay the same divisions as in 帧率有理数, since both places compare
    // doubles exactly. A rounded 23.976 matches none of them.
    static constexpr double 受支持[] = {24000.0 / 1001.0, 24, 25, 30000.0 / 1001.0, 30, 50, 60000.0 / 1001.0, 60};
    for (double r : 受支持)
        if (x == r) return true;
    return false;
}

void 校验帧率与码率(const 导出帧率模式& 帧率, const 导出码率模式& 码率) {
    if (帧率.是固定() && !是受支持的固定帧率(帧率.每秒帧数())) 抛出导出错误(导出错误::不支持帧率);
    if (码率.是自定义()) {
        const double x = 码率.兆比特每秒();
        // NaN needs the finite test, because both comparisons are false for it. The limits 1 and
        // 500 themselves pass.
        if (!std::isfinite(x) || x < 1 || x > 500) 抛出导出错误(导出错误::非法码率);
    }
}

void 导出产品设置::校验() const { 校验帧率与码率(帧率, 码率); }

std::string 导出产品设置::摘要文本() const {
    std::string s(分辨率标签(分辨率));
    s += " · ";
    s += 帧率.是固定() ? 格式化(帧率.每秒帧数(), std::chars_format::fixed, 3) + "帧" : "跟随帧率";
    s += " · ";
    s += 编码 == 导出视频编码::HEVC ? "H.265" : "H.264";
    s += " · ";
    s += 容器 == 导出容器::MOV ? "MOV" : "MP4";
    s += " · ";
    // to_chars with the general format and precision 6 writes what printf's %g writes.
    s += 码率.是自定义() ? 格式化(码率.兆比特每秒(), std::chars_format::general, 6) + "Mbps" : "自动码率";
    s += " · ";
    s += 音频 == 导出音频策略::保留 ? "保留音频" : "无音频";
    return s;
}

std::string 导出产品设置JSON文本(const 导出产品设置& 设置) { return 编码设置<nlohmann::ordered_json>(设置).dump(); }

导出产品设置 导出产品设置从JSON文本(std::string_view 文本) {
    // The text written is about 150 bytes, three levels deep.
    constexpr std::size_t 最大字节数 = 16 * 1024;
    constexpr int 最大嵌套层数 = 8;
    return fromJson<导出产品设置>(parseBoundedJson(文本, 最大字节数, 最大嵌套层数));
}

Json JsonCodec<导出帧率模式>::encode(const 导出帧率模式& v) { return 编码帧率<Json>(v); }

导出帧率模式 JsonCodec<导出帧率模式>::decode(const Json& j) {
    const auto [名称, 负载] = 单键对象(j);
    // The payload must be an object, but its content is ignored here: {"保持原帧率":{"_0":5}} still
    // means the source rate.
    if (名称 == "保持原帧率") return 导出帧率模式::保持原帧率();
    if (名称 == "固定") return 导出帧率模式::固定(负载数值(*负载));
    throw JsonDecodeError("unknown case: " + 名称);
}

Json JsonCodec<导出码率模式>::encode(const 导出码率模式& v) { return 编码码率<Json>(v); }

导出码率模式 JsonCodec<导出码率模式>::decode(const Json& j) {
    const auto [名称, 负载] = 单键对象(j);
    if (名称 == "自动") return 导出码率模式::自动();
    if (名称 == "自定义Mbps") return 导出码率模式::自定义Mbps(负载数值(*负载));
    throw JsonDecodeError("unknown case: " + 名称);
}

Json JsonCodec<导出产品设置>::encode(const 导出产品设置& v) { return 编码设置<Json>(v); }

导出产品设置 JsonCodec<导出产品设置>::decode(const Json& j) {
    导出产品设置 v;
    v.分辨率 = getField<导出分辨率模式>(j, "分辨率");
    v.帧率 = getField<导出帧率模式>(j, "帧率");
    v.编码 = getField<导出视频编码>(j, "编码");
    v.容器 = getField<导出容器>(j, "容器");
    v.码率 = getField<导出码率模式>(j, "码率");
    v.音频 = getField<导出音频策略>(j, "音频");
    return v;
}

}  // namespace velmora
