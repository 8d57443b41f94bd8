#pragma once
// The user's appearance choice: follow the system, or keep light or dark.
// Stored under "Velmora.appearance.v1" as its raw value.

#include <array>
#include <optional>
#include <string_view>

class QPalette;
class QSettings;

namespace velmora {

enum class 界面外观选择 { system, light, dark };
enum class 颜色方案 { light, dark };

inline constexpr std::array 界面外观选择全部选项{界面外观选择::system, 界面外观选择::light, 界面外观选择::dark};
inline constexpr std::string_view 界面外观选择存储键 = "Velmora.appearance.v1";

std::string_view 原始值(界面外观选择 v);
// Exact raw values only; anything else gives none.
std::optional<界面外观选择> 界面外观选择从原始值(std::string_view raw);
std::string_view 显示名称(界面外观选择 v);
// The scheme a stored choice forces; none lets the system decide.
std::optional<颜色方案> 强制颜色方案(界面外观选择 v);
// The scheme in effect, given the system's.
颜色方案 有效颜色方案(界面外观选择 v, 颜色方案 系统方案);

// The stored choice; nothing stored or an unknown text reads as system.
界面外观选择 读取界面外观(const QSettings& settings);
void 保存界面外观(QSettings& settings, 界面外观选择 v);

// Qt 6.4 cannot tell the system's colour scheme, so the scheme of a palette
// is read from its colours: dark when the window colour is darker than the
// text drawn on it. Views resolve adaptive colours from their own palette,
// which a forced choice replaces for the whole window.
颜色方案 调色板颜色方案(const QPalette& palette);

}  // namespace velmora
