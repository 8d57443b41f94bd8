#pragma once
// One export's validated options: the six product settings, where the file
// goes, and the stabilization settings frozen for it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "export/导出产品设置.h"
#include "stabilization/values/稳定配置快照.h"

namespace velmora {

// The six options come first, as the product settings hold them.
struct 导出配置 : 导出产品设置 {
    std::optional<std::filesystem::path> 保存URL;
    稳定配置快照 稳定配置;

    // The product defaults, no save location, the default stabilization snapshot.
    导出配置() = default;
    导出配置(const 导出产品设置& 设置, std::filesystem::path 保存URL, 稳定配置快照 稳定配置);

    static 导出配置 默认值() { return {}; }

    const 导出产品设置& 产品设置() const { return *this; }

    // 校验 (inherited) throws 导出异常: 不支持帧率, then 非法码率. Nothing else is checked.

    friend bool operator==(const 导出配置&, const 导出配置&) = default;
};

// The six keys of the product settings, "保存URL" (a file URL, left out when
// absent) and "稳定配置"; every key but "保存URL" is required.
std::string 导出配置JSON文本(const 导出配置& 配置);
导出配置 导出配置从JSON文本(std::string_view 文本);

template <>
struct JsonCodec<导出配置> {
    static Json encode(const 导出配置& v);
    static 导出配置 decode(const Json& j);
};

}  // namespace velmora
