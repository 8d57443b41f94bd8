/*
 * Maps an analysis status to its display text and corrects a resting status by whether a formal
 * result exists now.
 */
#include "wholeframe/session/WholeFrame正式分析状态.h"

namespace velmora {

std::string_view 显示文本(WholeFrame正式分析状态 状态) {
    switch (状态) {
    case WholeFrame正式分析状态::未分析: return "未分析";
    case WholeFrame正式分析状态::分析中: return "正在分析全局稳定…";
    case WholeFrame正式分析状态::已完成: return "全局稳定分析完成";
    case WholeFrame正式分析状态::需要重新分析: return "需要重新分析";
    case WholeFrame正式分析状态::失败: return "全局稳定分析失败";
    case WholeFrame正式分析状态::已取消: return "已取消";
    }
    return "未分析";
}

WholeFrame正式分析状态 有效状态(WholeFrame正式分析状态 状态, bool 有正式结果, bool 有预览偏好) {
    switch (状态) {
    // A result found for a material never analysed in this state shows as completed; a preview
    // preference alone means the analysis has to be run again.
    case WholeFrame正式分析状态::未分析:
        if (有正式结果) return WholeFrame正式分析状态::已完成;
        return 有预览偏好 ? WholeFrame正式分析状态::需要重新分析 : WholeFrame正式分析状态::未分析;
    case WholeFrame正式分析状态::已完成:
    case WholeFrame正式分析状态::需要重新分析:
        // The stored status is not trusted here: the result alone decides between the two.
        return 有正式结果 ? WholeFrame正式分析状态::已完成 : WholeFrame正式分析状态::需要重新分析;
    case WholeFrame正式分析状态::分析中:
    case WholeFrame正式分析状态::失败:
    case WholeFrame正式分析状态::已取消:
        return 状态;
    }
    return 状态;
}

}  // namespace velmora
