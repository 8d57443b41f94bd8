#pragma once
// The items of a mixed target and whole-frame run, each frozen at the run's
// start with what its algorithm needs; the state an item is in, the log
// entry of each change, and an item that finished with its receipt.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "model/日期.h"
#include "pipeline/batch/正式分析结果身份.h"
#include "pipeline/batch/跟踪任务快照.h"
#include "pipeline/global/全局稳定分析任务快照.h"
#include "pipeline/global/全局稳定分析范围身份.h"
#include "pipeline/global/稳定算法类型.h"
#include "stabilization/values/目标稳定构图偏移.h"
#include "stabilization/values/稳定配置快照.h"
#include "wholeframe/source/WholeFrameFileStamp.h"

namespace velmora {

struct 混合流水线全局输入 {
    全局稳定分析范围身份 范围身份;
    std::optional<WholeFrameFileStamp> 源文件戳;
    std::string 分析配置版本;
    稳定配置快照 稳定配置;
    目标稳定构图偏移 构图偏移;
    friend bool operator==(const 混合流水线全局输入&, const 混合流水线全局输入&) = default;
};

// The algorithm-specific input of an item: the frozen tracking job of a
// target item, or the range, file stamp and settings of a global one.
using 混合流水线任务专属输入 = std::variant<跟踪任务快照, 混合流水线全局输入>;

struct 混合流水线任务快照 {
    Uuid 任务ID;
    Uuid 素材ID;
    int64_t 素材顺序 = 0;
    稳定算法类型 稳定算法 = 稳定算法类型::目标稳定;
    std::filesystem::path 源URL;
    混合流水线任务专属输入 专属输入;

    // Shares the job's id, so the tracking queue's job and the item are one.
    static 混合流水线任务快照 目标任务(const 跟踪任务快照& 任务, int64_t 顺序);
    // Stamped with the whole-frame pipeline's analysis configuration version.
    static 混合流水线任务快照 全局任务(Uuid 任务ID, Uuid 素材ID, int64_t 素材顺序, std::filesystem::path 源URL,
                                      全局稳定分析范围身份 范围身份, std::optional<WholeFrameFileStamp> 源文件戳,
                                      稳定配置快照 稳定配置, 目标稳定构图偏移 构图偏移);

    friend bool operator==(const 混合流水线任务快照&, const 混合流水线任务快照&) = default;
};

enum class 混合流水线任务状态 {
    等待分析, 正在分析, 分析成功, 分析失败, 等待导出, 正在导出, 导出成功, 导出失败, 已失效, 已跳过, 已取消,
};

template <>
struct EnumRaw<混合流水线任务状态> {
    static constexpr std::array table{
        std::pair{混合流水线任务状态::等待分析, std::string_view("等待分析")},
        std::pair{混合流水线任务状态::正在分析, std::string_view("正在分析")},
        std::pair{混合流水线任务状态::分析成功, std::string_view("分析成功")},
        std::pair{混合流水线任务状态::分析失败, std::string_view("分析失败")},
        std::pair{混合流水线任务状态::等待导出, std::string_view("等待导出")},
        std::pair{混合流水线任务状态::正在导出, std::string_view("正在导出")},
        std::pair{混合流水线任务状态::导出成功, std::string_view("导出成功")},
        std::pair{混合流水线任务状态::导出失败, std::string_view("导出失败")},
        std::pair{混合流水线任务状态::已失效, std::string_view("已失效")},
        std::pair{混合流水线任务状态::已跳过, std::string_view("已跳过")},
        std::pair{混合流水线任务状态::已取消, std::string_view("已取消")},
    };
};

struct 混合流水线调度事件 {
    Uuid 运行ID;
    Uuid 任务ID;
    Uuid 素材ID;
    int64_t 素材顺序 = 0;
    稳定算法类型 稳定算法 = 稳定算法类型::目标稳定;
    混合流水线任务状态 状态 = 混合流水线任务状态::等待分析;
    日期 时间;
    std::optional<std::string> 错误信息;
    friend bool operator==(const 混合流水线调度事件&, const 混合流水线调度事件&) = default;
};

struct 混合流水线Run成功项 {
    混合流水线任务快照 任务;
    分析任务完成回执 分析完成回执;
    // The analysis whose result the receipt names; global items only.
    std::optional<全局稳定分析任务快照> Global分析快照;
    friend bool operator==(const 混合流水线Run成功项&, const 混合流水线Run成功项&) = default;
};

}  // namespace velmora
