#pragma once
// Where one material of a batch stands (waiting, tracking, analysing,
// exporting, done, failed, skipped), with the title and badge colour the
// library shows, and the status line that carries it.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "model/日期.h"
#include "platform/core/json.h"
#include "platform/core/uuid.h"
#include "platform/media/media_error.h"

namespace velmora {

// The raw value of every case is its own name.
enum class 流水线业务状态 {
    等待设置,
    等待稳定,
    正在跟踪,
    正在生成稳定结果,
    稳定完成,
    正在全局稳定分析,
    分析完成等待导出,
    全局稳定分析失败,
    全局稳定分析已取消,
    全局稳定分析结果已过期,
    等待导出,
    正在导出,
    已完成,
    跟踪失败,
    导出失败,
    未设置目标已跳过,
    // A target item of a mixed run that was cancelled, or whose material,
    // mode or range changed under it.
    跟踪已取消,
    跟踪结果已过期,
};

template <>
struct EnumRaw<流水线业务状态> {
    static constexpr std::array table{
        std::pair{流水线业务状态::等待设置, std::string_view("等待设置")},
        std::pair{流水线业务状态::等待稳定, std::string_view("等待稳定")},
        std::pair{流水线业务状态::正在跟踪, std::string_view("正在跟踪")},
        std::pair{流水线业务状态::正在生成稳定结果, std::string_view("正在生成稳定结果")},
        std::pair{流水线业务状态::稳定完成, std::string_view("稳定完成")},
        std::pair{流水线业务状态::正在全局稳定分析, std::string_view("正在全局稳定分析")},
        std::pair{流水线业务状态::分析完成等待导出, std::string_view("分析完成等待导出")},
        std::pair{流水线业务状态::全局稳定分析失败, std::string_view("全局稳定分析失败")},
        std::pair{流水线业务状态::全局稳定分析已取消, std::string_view("全局稳定分析已取消")},
        std::pair{流水线业务状态::全局稳定分析结果已过期, std::string_view("全局稳定分析结果已过期")},
        std::pair{流水线业务状态::等待导出, std::string_view("等待导出")},
        std::pair{流水线业务状态::正在导出, std::string_view("正在导出")},
        std::pair{流水线业务状态::已完成, std::string_view("已完成")},
        std::pair{流水线业务状态::跟踪失败, std::string_view("跟踪失败")},
        std::pair{流水线业务状态::导出失败, std::string_view("导出失败")},
        std::pair{流水线业务状态::未设置目标已跳过, std::string_view("未设置目标已跳过")},
        std::pair{流水线业务状态::跟踪已取消, std::string_view("跟踪已取消")},
        std::pair{流水线业务状态::跟踪结果已过期, std::string_view("跟踪结果已过期")},
    };
};

// The semantic badge colours; views map them onto their palette.
enum class 流水线状态颜色 { 强调, 绿色, 红色, 橙色, 次要 };

// The title shown on a material card: the case name, except
// "分析完成，等待导出", "全局稳定分析结果已失效", "跟踪结果已失效" and
// "未设置目标 · 已跳过".
std::string_view 显示标题(流水线业务状态 状态);
流水线状态颜色 显示颜色(流水线业务状态 状态);

// A status that ends a material's run in a failure or a stale result.
bool 是否失败或失效(流水线业务状态 状态);
// The last error of a line whose run ended because the source file is gone
// (the words import and the media layer use for that fault).
inline constexpr std::string_view 源文件缺失文本 = sourceInaccessibleMessage;

// One material's status line. Only 素材ID is fixed; the writer replaces the
// whole line on every report.
struct 每素材流水线摘要 {
    Uuid 素材ID;
    std::optional<Uuid> 运行ID;
    std::optional<Uuid> JobID;
    流水线业务状态 状态 = 流水线业务状态::等待设置;
    double 跟踪进度 = 0;   // 0 ... 1
    double 导出进度 = 0;   // 0 ... 1
    std::optional<std::string> 最后错误;
    日期 更新时间;

    friend bool operator==(const 每素材流水线摘要&, const 每素材流水线摘要&) = default;
};

}  // namespace velmora
