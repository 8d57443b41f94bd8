#pragma once
// The open-source notices shipped with the application (Qt resources under
// ":/notices"): "Third-Party Notices.txt", which names every library this
// build uses with its version and licence, and the full licence texts in
// "Licenses/". Every file must load as UTF-8; there is no partial text.

#include <optional>
#include <string_view>
#include <vector>

#include <QString>

namespace velmora::第三方声明 {

struct 许可文件 {
    std::string_view 标题;
    std::string_view 文件名;  // inside "Licenses/"
};
const std::vector<许可文件>& 许可文件列表();

inline constexpr std::string_view 载入失败文本 = "无法载入随包的第三方声明文件。";
inline constexpr std::string_view 前言第一行 =
    "本软件使用了开源软件 Qt、FFmpeg、OpenCV 与 nlohmann-json（版本与许可见下文）及其包含的第三方组件。";
inline constexpr std::string_view 前言第二行 = "以下为各组件的许可声明原文，按开源许可要求保留英文原文，不作修改。";

// "第三方开源声明", two line breaks, the notices text; then for each licence
// two line breaks, its heading, two line breaks and its text. Nothing is
// trimmed. None when any file is missing, unreadable or not UTF-8.
std::optional<QString> 载入声明文本(const QString& root);
// The shipped files, read once per process (later calls reuse the answer,
// a failure included); safe to call from several threads.
const std::optional<QString>& 声明文本();

}  // namespace velmora::第三方声明
