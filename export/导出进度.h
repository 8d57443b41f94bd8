/*
 * Describes an export job's stage and frame counts as plain values that can be copied and
 * compared, and gives the stage enum its text form.
 */
#pragma once
// Stages and progress of one export job.

#include <array>
#include <cstdint>
#include <string_view>
#include <utility>

#include "platform/core/json.h"
#include "platform/core/media_time.h"

namespace velmora {

// The raw value of each case is its own name.
enum class 导出任务状态 { 等待, 准备, 读取中, 渲染中, 编码中, 封装中, 完成, 取消中, 已取消, 失败 };

template <>
struct EnumRaw<导出任务状态> {
    // A stage added to the enum needs a row here too. The texts are separate literals, so renaming
    // an enumerator does not change them.
    static constexpr std::array table{
        std::pair{导出任务状态::等待, std::string_view("等待")},
        std::pair{导出任务状态::准备, std::string_view("准备")},
        std::pair{导出任务状态::读取中, std::string_view("读取中")},
        std::pair{导出任务状态::渲染中, std::string_view("渲染中")},
        std::pair{导出任务状态::编码中, std::string_view("编码中")},
        std::pair{导出任务状态::封装中, std::string_view("封装中")},
        std::pair{导出任务状态::完成, std::string_view("完成")},
        std::pair{导出任务状态::取消中, std::string_view("取消中")},
        std::pair{导出任务状态::已取消, std::string_view("已取消")},
        std::pair{导出任务状态::失败, std::string_view("失败")},
    };
};

struct 导出进度 {
    int64_t 已处理帧数 = 0;
    int64_t 总帧数 = 0;
    MediaTime 当前PTS = MediaTime::zero();
    // A fraction: half done is 0.5, not 50.
    double 百分比 = 0;   // 0 ... 1
    导出任务状态 阶段 = 导出任务状态::等待;
    friend bool operator==(const 导出进度&, const 导出进度&) = default;
};

}  // namespace velmora
