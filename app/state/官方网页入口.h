#pragma once
// The product web pages the application opens in the browser, and the usage
// guide the settings panel shows. Constant data.

#include <array>
#include <optional>
#include <span>
#include <string_view>

#include <QUrl>

namespace velmora {

enum class 官方网页入口 { 官网, 帮助, 隐私, 下载, 协议, 许可, 支持 };

namespace 官方网页 {

// Every page, in declaration order.
inline constexpr std::array<官方网页入口, 7> 全部页面{官方网页入口::官网, 官方网页入口::帮助, 官方网页入口::隐私,
                                                     官方网页入口::下载, 官方网页入口::协议, 官方网页入口::许可,
                                                     官方网页入口::支持};
inline constexpr std::array<官方网页入口, 3> 法律页面{官方网页入口::隐私, 官方网页入口::协议, 官方网页入口::许可};

// The page's file name on the site; empty for the site root.
std::string_view 原始值(官方网页入口 p);
// Exact, case-sensitive match of a raw value; the empty text gives 官网.
std::optional<官方网页入口> 从原始值(std::string_view 文本);
std::string_view 标题(官方网页入口 p);

// "https://" + the site's host + "/".
const QUrl& 站点根网址();
// The site root for 官网, else the root with the file name appended.
QUrl 网址(官方网页入口 p);

}  // namespace 官方网页

struct 发布指引步骤 {
    std::string_view 标题;
    std::string_view 说明;

    static std::span<const 发布指引步骤> 简要步骤();
    static std::span<const 发布指引步骤> 完整步骤();
};

}  // namespace velmora
