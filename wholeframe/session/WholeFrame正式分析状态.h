#pragma once
// The whole-frame analysis state of a material as the user interface shows
// it, and the progress of its running motion pass.

#include <cstdint>
#include <string_view>

namespace velmora {

enum class WholeFrame正式分析状态 { 未分析, 分析中, 已完成, 需要重新分析, 失败, 已取消 };

std::string_view 显示文本(WholeFrame正式分析状态 状态);

// The status to show for a global-mode material. `有正式结果`: it has a
// formal result now; `有预览偏好`: it has a recorded whole-frame preview
// preference, so it was analysed before. Only the three resting states
// change; running, failed and cancelled ones show as they are.
WholeFrame正式分析状态 有效状态(WholeFrame正式分析状态 状态, bool 有正式结果, bool 有预览偏好);

// Sample counts of the running G2 pass, as its reader reports them.
struct WholeFrame正式分析进度 {
    int64_t processedSamples = 0;
    int64_t totalSamples = 0;

    friend bool operator==(const WholeFrame正式分析进度&, const WholeFrame正式分析进度&) = default;
};

}  // namespace velmora
