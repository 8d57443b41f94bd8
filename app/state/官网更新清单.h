#pragma once
// The update manifest published on the product site, its reader and the
// version rules of the update check. Pure: no I/O, no state.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <QByteArray>
#include <QString>

namespace velmora {

struct 官网更新清单 {
    QString version;
    int64_t build = 0;
    QString minimumOS;
    QString releaseNotes;

    friend bool operator==(const 官网更新清单&, const 官网更新清单&) = default;
};

enum class 官网更新清单错误 { 数据过大, 字段或格式无效, 网络响应无效 };

class 官网更新清单异常 : public std::runtime_error {
public:
    explicit 官网更新清单异常(官网更新清单错误 e) : std::runtime_error("update manifest refused"), 错误(e) {}
    官网更新清单错误 错误;
};

namespace 官网更新清单解析器 {

inline constexpr qsizetype 最大字节数 = 16384;
inline constexpr qsizetype 说明最大字符数 = 300;

// Throws 官网更新清单异常: 数据过大 above 16384 bytes, 字段或格式无效 for
// anything that is not a complete, valid manifest.
官网更新清单 解析(const QByteArray& 数据);

// At least one scalar in U+4E00 ... U+9FFF.
bool 含中文(const QString& 文本);

}  // namespace 官网更新清单解析器

namespace 官网更新版本规则 {

using 版本 = std::array<int64_t, 3>;

// Exactly three dot-separated runs of ASCII digits, each within 64 bits.
std::optional<版本> 解析应用版本(std::string_view 文本);
// Two or three such runs; a missing patch counts as 0.
std::optional<版本> 解析系统版本(std::string_view 文本);
// -1, 0 or 1; none when either text is not an application version.
std::optional<int> 比较(std::string_view a, std::string_view b);
// None when the minimum does not parse or the current list has neither 2 nor 3 entries.
std::optional<bool> 满足最低系统(std::string_view 最低, const std::vector<int64_t>& 当前);
// None when either build is below 1 or either version is invalid.
std::optional<bool> 是否较新(std::string_view 清单版本, int64_t 清单构建, std::string_view 安装版本, int64_t 安装构建);

}  // namespace 官网更新版本规则

}  // namespace velmora
