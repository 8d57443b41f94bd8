/*
 * Maps picker rows to stored export settings by index and checks the typed bit rate before it is
 * saved. An edit copies the current settings, changes one field and passes through 保存, which turns
 * an exception from the store into the error line and clears that line on success. The reset calls
 * the store itself, because it may replace the typed text only after the save worked. Changes of
 * the text and of the error line are announced separately through the notifier.
 */
#include "ui/settings/state/导出设置表单.h"

#include <charconv>
#include <cmath>
#include <exception>

#include "export/导出产品设置状态.h"

namespace velmora {

namespace {

// These arrays run in the order of the texts in 选项文本, so an option must be added at the same place
// in both; the frame rates lack the leading "follow the source" entry.
const std::array<double, 8> 固定帧率{24000.0 / 1001.0, 24, 25, 30000.0 / 1001.0, 30, 50, 60000.0 / 1001.0, 60};
const std::array<导出分辨率模式, 4> 分辨率值{导出分辨率模式::原分辨率, 导出分辨率模式::p1080, 导出分辨率模式::p2K,
                                             导出分辨率模式::p4K};
const std::array<导出视频编码, 2> 编码值{导出视频编码::HEVC, 导出视频编码::H264};
const std::array<导出容器, 2> 容器值{导出容器::MP4, 导出容器::MOV};
const std::array<导出音频策略, 2> 音频值{导出音频策略::无音频, 导出音频策略::保留};

template <class A, class T>
int 位置(const A& values, const T& v) {
    for (size_t i = 0; i < values.size(); ++i)
        if (values[i] == v) return int(i);
    return -1;
}

}  // namespace

std::string_view 行标签(导出设置行 row) {
    switch (row) {
        case 导出设置行::分辨率: return "分辨率";
        case 导出设置行::帧率: return "帧率";
        case 导出设置行::编码: return "编码";
        case 导出设置行::格式: return "格式";
        case 导出设置行::音频: return "音频";
    }
    return {};
}

std::vector<std::string_view> 选项文本(导出设置行 row) {
    switch (row) {
        case 导出设置行::分辨率: return {"跟随原素材", "1080P", "2K / 1440P", "4K"};
        case 导出设置行::帧率: return {"跟随原素材", "23.976", "24", "25", "29.97", "30", "50", "59.94", "60"};
        case 导出设置行::编码: return {"H.265 / HEVC", "H.264"};
        case 导出设置行::格式: return {"MP4", "MOV"};
        case 导出设置行::音频: return {"无音频", "保留音频"};
    }
    return {};
}

int 选中选项(导出设置行 row, const 导出产品设置& s) {
    switch (row) {
        case 导出设置行::分辨率: return 位置(分辨率值, s.分辨率);
        case 导出设置行::帧率: {
            if (!s.帧率.是固定()) return 0;
            const int i = 位置(固定帧率, s.帧率.每秒帧数());
            // Option 0 follows the source, so 24, at array index 1, is option 2.
            return i < 0 ? -1 : i + 1;
        }
        case 导出设置行::编码: return 位置(编码值, s.编码);
        case 导出设置行::格式: return 位置(容器值, s.容器);
        case 导出设置行::音频: return 位置(音频值, s.音频);
    }
    return -1;
}

void 选择选项(导出设置行 row, int index, 导出产品设置& s) {
    // An index outside the options, such as the -1 of 选中选项, changes nothing; this also keeps the
    // array accesses below in range.
    if (index < 0 || index >= int(选项文本(row).size())) return;
    const auto i = size_t(index);
    switch (row) {
        case 导出设置行::分辨率: s.分辨率 = 分辨率值[i]; break;
        case 导出设置行::帧率:
            s.帧率 = i == 0 ? 导出帧率模式::保持原帧率() : 导出帧率模式::固定(固定帧率[i - 1]);
            break;
        case 导出设置行::编码: s.编码 = 编码值[i]; break;
        case 导出设置行::格式: s.容器 = 容器值[i]; break;
        case 导出设置行::音频: s.音频 = 音频值[i]; break;
    }
}

导出设置表单::导出设置表单(导出产品设置状态& store) : store_(store) {}

std::optional<double> 导出设置表单::解析码率(std::string_view text) {
    if (text.empty()) return std::nullopt;
    // from_chars reads the C locale's decimal form and no hexadecimal; it
    // takes "-" but not "+", so one leading "+" before a digit or "." is let through.
    if (text.front() == '+') {
        text.remove_prefix(1);
        // Without this check "+-5" would be read as -5.
        if (text.empty() || !(text.front() == '.' || (text.front() >= '0' && text.front() <= '9')))
            return std::nullopt;
    }
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
    // "20 Mbps" parses up to the space, so end falls short of the text's end and the text is
    // refused.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

std::optional<double> 导出设置表单::有效码率(std::string_view text) {
    const auto v = 解析码率(text);
    // NaN would pass both comparisons, hence the separate test for a finite value.
    if (!v || !std::isfinite(*v) || *v < 1 || *v > 500) return std::nullopt;
    return v;
}

std::string 导出设置表单::码率文本(double mbps) {
    char buf[64];
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, mbps, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(buf, end) : std::string();
}

void 导出设置表单::设置错误(std::optional<std::string> text) {
    if (错误文本_ == text) return;
    错误文本_ = std::move(text);
    notifier_.notify(错误文本字段);
}

void 导出设置表单::保存(const 导出产品设置& s) {
    try {
        store_.保存(s);
        设置错误(std::nullopt);
    } catch (const std::exception& e) {
        设置错误(std::string(e.what()));
    }
}

void 导出设置表单::载入码率输入() {
    const auto& rate = store_.当前().码率;
    // With an automatic rate stored, the typed text stays as it is.
    if (!rate.是自定义()) return;
    码率输入_ = 码率文本(rate.兆比特每秒());
    notifier_.notify(码率输入字段);
}

void 导出设置表单::提交修改(const std::function<void(导出产品设置&)>& change) {
    导出产品设置 copy = store_.当前();
    change(copy);
    保存(copy);
}

void 导出设置表单::提交选项(导出设置行 row, int index) {
    提交修改([row, index](导出产品设置& s) { 选择选项(row, index, s); });
}

int 导出设置表单::码率模式() const { return store_.当前().码率.是自定义() ? 1 : 0; }

void 导出设置表单::码率模式选择(int index) {
    if (index == 0) {
        提交修改([](导出产品设置& s) { s.码率 = 导出码率模式::自动(); });
        return;
    }
    const double v = 有效码率(码率输入_).value_or(默认自定义码率);
    提交修改([v](导出产品设置& s) { s.码率 = 导出码率模式::自定义Mbps(v); });
}

void 导出设置表单::校验码率输入(const std::string& text) {
    // The text is kept even when it is invalid, so the field shows what was typed; the return
    // below then leaves the stored rate unchanged.
    if (码率输入_ != text) {
        码率输入_ = text;
        notifier_.notify(码率输入字段);
    }
    const auto v = 有效码率(text);
    if (!v) {
        设置错误(std::string(码率输入错误));
        return;
    }
    提交修改([v](导出产品设置& s) { s.码率 = 导出码率模式::自定义Mbps(*v); });
}

void 导出设置表单::恢复默认() {
    try {
        // 保存 does not tell its caller about a failure, so the store is called here directly; after
        // an exception the typed text must stay.
        store_.保存(导出产品设置::默认());
    } catch (const std::exception& e) {
        设置错误(std::string(e.what()));
        return;
    }
    码率输入_ = "20";
    notifier_.notify(码率输入字段);
    设置错误(std::nullopt);
}

}  // namespace velmora
