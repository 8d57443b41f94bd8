#pragma once
// What the export settings form holds beside the stored settings: the
// custom bit-rate text as typed and the error line. Every save goes through
// the settings store (which validates first); a failed save shows
// "导出参数无效：" with its reason and keeps the last stored settings.
//
// The bit-rate text is read as one decimal number in the C locale, whatever
// the user's locale: "." is the only decimal separator, an exponent and a
// leading "+" or "-" are allowed, and the whole text must be consumed. A
// leading space, a decimal comma, a unit, a hexadecimal form ("0x14"),
// infinity and NaN are refused. Valid means 1 <= value <= 500.
//
// Main thread only; observers connect to notifier().

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/导出产品设置.h"
#include "platform/notifier.h"

namespace velmora {

class 导出产品设置状态;

// The picker rows other than the bit rate, with their options in display
// order. The display texts are never parsed: each index stands for one
// stored value (the fixed rates as the exact quotients 24000/1001, ...).
enum class 导出设置行 { 分辨率, 帧率, 编码, 格式, 音频 };
inline constexpr std::array 导出设置行全部{导出设置行::分辨率, 导出设置行::帧率, 导出设置行::编码, 导出设置行::格式,
                                          导出设置行::音频};
std::string_view 行标签(导出设置行 row);
std::vector<std::string_view> 选项文本(导出设置行 row);
// The index of the stored value; -1 when it is none of the options.
int 选中选项(导出设置行 row, const 导出产品设置& s);
void 选择选项(导出设置行 row, int index, 导出产品设置& s);

class 导出设置表单 {
public:
    enum 字段 { 码率输入字段 = 0, 错误文本字段 = 1 };

    static constexpr const char* 码率输入错误 = "自定义码率请输入 1–500 Mbps 的数字";
    static constexpr const char* 错误前缀 = "导出参数无效：";
    static constexpr double 默认自定义码率 = 20;

    explicit 导出设置表单(导出产品设置状态& store);

    const std::string& 码率输入() const { return 码率输入_; }
    const std::optional<std::string>& 错误文本() const { return 错误文本_; }
    导出产品设置状态& 设置() { return store_; }

    // The number rule above; none when the text does not parse.
    static std::optional<double> 解析码率(std::string_view text);
    // Parses and checks the range (finite, 1 to 500).
    static std::optional<double> 有效码率(std::string_view text);
    // "%g" in the C locale: 20 -> "20", 12.5 -> "12.5", 123.4567 -> "123.457".
    static std::string 码率文本(double mbps);

    // When showing the form: a stored custom rate fills the text.
    void 载入码率输入();
    // Saves a copy of the stored settings with one field changed.
    void 提交修改(const std::function<void(导出产品设置&)>& change);
    void 提交选项(导出设置行 row, int index);
    // The bit-rate picker: its first entry is the automatic rate; choosing the
    // custom entry uses the typed rate, or 20 Mbps when the text is not a valid
    // rate (the text is kept as typed).
    void 码率模式选择(int index);
    int 码率模式() const;
    // On every change of the text while the custom row shows.
    void 校验码率输入(const std::string& text);
    void 恢复默认();

    Notifier& notifier() { return notifier_; }

private:
    void 保存(const 导出产品设置& s);
    void 设置错误(std::optional<std::string> text);

    导出产品设置状态& store_;
    std::string 码率输入_ = "20";
    std::optional<std::string> 错误文本_;
    Notifier notifier_;
};

}  // namespace velmora
