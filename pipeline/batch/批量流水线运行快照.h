#pragma once
// A batch run as frozen at its start: the order of its materials, how the
// coordinator paces tracking against exports, whether it exports at once,
// where, and with which settings. The queues and the coordinator read only
// this copy, so editing the settings while a batch runs changes nothing in it.

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/导出产品设置.h"
#include "model/日期.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"
#include "stabilization/values/稳定配置快照.h"

namespace velmora {

// How a run with automatic export paces tracking against exports.
enum class 批量处理策略 {
    高效流水线,     // the next material is tracked while exports run
    逐个完整处理,   // after a material's tracking, wait until its export has ended
};

template <>
struct EnumRaw<批量处理策略> {
    static constexpr std::array table{std::pair{批量处理策略::高效流水线, std::string_view("高效流水线")},
                                      std::pair{批量处理策略::逐个完整处理, std::string_view("逐个完整处理")}};
};

// Version stamps written into every snapshot when it is made; never parsed.
namespace 批量版本 {
inline constexpr std::string_view 命名策略版本 = "v1";
inline constexpr std::string_view 跟踪配置版本 = "PellmarkParity正式跟踪器-v1";
inline constexpr std::string_view 导出配置版本 = "Stage6.4B-v1";
inline constexpr std::string_view 稳定配置版本 = "Stage5.8-v1";
}  // namespace 批量版本

struct 批量流水线运行快照 {
    Uuid 运行ID;
    std::vector<Uuid> 素材ID数组;
    批量处理策略 处理策略 = 批量处理策略::高效流水线;
    bool 自动导出 = true;
    // For a run with automatic export the coordinator replaces the chosen
    // folder by the batch folder made inside it before the first job starts.
    std::optional<std::filesystem::path> 输出目录;
    std::string 命名策略版本{批量版本::命名策略版本};
    std::string 跟踪配置版本{批量版本::跟踪配置版本};
    std::string 导出配置版本{批量版本::导出配置版本};
    稳定配置快照 稳定配置;
    导出产品设置 导出参数;
    日期 创建时间;

    static 批量流水线运行快照 创建(Uuid 运行ID, std::vector<Uuid> 素材ID数组, 批量处理策略 处理策略, bool 自动导出,
                                   std::optional<std::filesystem::path> 输出目录, 稳定配置快照 稳定配置,
                                   导出产品设置 导出参数, 日期 创建时间);

    // A copy in which only 输出目录 differs.
    批量流水线运行快照 替换输出目录(std::optional<std::filesystem::path> 目录) const;

    friend bool operator==(const 批量流水线运行快照&, const 批量流水线运行快照&) = default;
};

}  // namespace velmora
