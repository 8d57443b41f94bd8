/*
 * Turns a material, its batch summary and plain numbers into the texts, colours and small layout
 * choices of the library column and its cards. The functions keep no state here: a caller passes
 * in what it knows and gets a finished value back. The title and colour of a batch line and the
 * card's problem text all go through 源文件缺失, so they agree on which failures count as a missing
 * file. Times and percentages are checked for non-finite values before they are turned into
 * integers.
 */
#include "ui/library/state/素材库规则.h"

#include <algorithm>
#include <cmath>

#include "pipeline/batch/跟踪任务快照.h"
#include "platform/core/json.h"

namespace velmora::素材库规则 {

namespace {
std::string 时分秒(double s) {
    // The cap lies just under the int64_t maximum of about 9.22e18, since converting a larger
    // double is undefined. Fractions are cut, not rounded: 3725.9 becomes 3725 and reads 01:02:05.
    // Hours may take more than two digits.
    const int64_t whole = static_cast<int64_t>(std::floor(std::min(s, 9.2e18)));
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", (long long)(whole / 3600), (long long)((whole % 3600) / 60),
                  (long long)(whole % 60));
    return text;
}
}  // namespace

// A window 1200 wide gives 324. The lower bound holds up to about 1111, the upper one from about
// 1444.
double 列宽(double 窗口宽) { return std::clamp(0.27 * 窗口宽, 300.0, 390.0); }

// An exact fit stays on one line: 100 + 8 + 92 in a room of 200 does not wrap.
bool 另起一行(double 宽, double 前宽, double 后宽, double 间距) { return 前宽 + 间距 + 后宽 > 宽; }

std::string 目标状态文本(const 素材模型& m) {
    switch (m.稳定模式) {
        case 稳定模式::disabled: return "稳定已关闭";
        case 稳定模式::global: return "全局稳定";
        case 稳定模式::target: break;
    }
    // What the batch run will do with it, never more.
    return std::string(批量跟踪资格文本(m));
}

std::string 范围状态文本(const 素材模型& m) {
    switch (判定批量跟踪资格(m)) {
        case 批量跟踪资格::目标框在范围外: return "目标框须在跟踪范围内";
        case 批量跟踪资格::范围缺少目标: return "请在范围内框选目标";
        case 批量跟踪资格::未设置目标: return "未选范围";
        default: break;
    }
    const auto& s = m.跟踪片段数组;
    // An unset flag does not equal true. One whole-clip range decides the text even when other
    // ranges stand beside it.
    if (std::any_of(s.begin(), s.end(), [](const auto& x) { return x.是否系统整段处理 == std::optional<bool>(true); }))
        return "整段处理";
    if (std::any_of(s.begin(), s.end(), [](const auto& x) { return x.非系统整段处理(); })) return "范围已设置";
    return "未选范围 · 可整段处理";
}

std::string 时长文本(const std::optional<double>& 时长) {
    if (!时长) return "--:--:--";
    if (!std::isfinite(*时长) || *时长 < 0) return "00:00:00";
    return 时分秒(*时长);
}

double 缩略图时间(const std::optional<double>& 时长) {
    const double t = 时长 ? *时长 * 0.5 : 0.0;
    // A NaN fails the first comparison and an infinite value the second, so both end at 0.
    return t >= 0 && std::isfinite(t) ? t : 0.0;
}

double 缩略图时间(const 素材模型& m) {
    // The stored times may not begin at 0: a start of 12 and a duration of 90 give 57.
    const double start = m.起始时间 && std::isfinite(*m.起始时间) ? *m.起始时间 : 0.0;
    return start + 缩略图时间(m.时长);
}

状态元素 卡片状态元素(const 素材模型& m, bool 有流水线摘要, bool 已完成) {
    if (有流水线摘要) return 状态元素::流水线摘要;
    if (已完成) return 状态元素::稳定完成;
    if (m.当前任务状态 == 任务状态::failed) return 状态元素::待重新处理;
    return 状态元素::状态标签;
}

bool 源文件缺失(const 每素材流水线摘要& s) {
    // Both parts are needed: the text under a status that is no failure does not count, and an
    // absent error does not match it.
    return 是否失败或失效(s.状态) && s.最后错误 == 源文件缺失文本;
}

std::string 流水线摘要标题(const 每素材流水线摘要& s) {
    if (源文件缺失(s)) return std::string(源文件缺失文本);
    // A skipped material's line gives the reason its card gave when the run skipped it.
    if (s.状态 == 流水线业务状态::未设置目标已跳过 && s.最后错误 && 是批量跟踪资格文本(*s.最后错误))
        return *s.最后错误 + " · 已跳过";
    return std::string(显示标题(s.状态));
}

流水线状态颜色 流水线摘要颜色(const 每素材流水线摘要& s) {
    return 源文件缺失(s) ? 流水线状态颜色::红色 : 显示颜色(s.状态);
}

std::optional<std::string> 问题文本(const std::optional<std::string>& 读取错误,
                                   const std::optional<std::string>& 整画面错误, bool 整画面进行或完成,
                                   const std::optional<每素材流水线摘要>& 摘要) {
    if (读取错误) return 读取错误;
    if (整画面错误) return 整画面错误;
    if (!摘要 || !摘要->最后错误 || 摘要->最后错误->empty() || 源文件缺失(*摘要)) return std::nullopt;
    switch (摘要->状态) {
        // A new or finished analysis makes an earlier failure of the analysis
        // or the tracking stale, never a failure of the export that came after it.
        case 流水线业务状态::全局稳定分析失败:
        case 流水线业务状态::跟踪失败: return 整画面进行或完成 ? std::nullopt : 摘要->最后错误;
        case 流水线业务状态::导出失败: return 摘要->最后错误;
        default: return std::nullopt;
    }
}

std::optional<double> 流水线进度(const 每素材流水线摘要& s) {
    if (s.状态 == 流水线业务状态::正在跟踪) return s.跟踪进度;
    if (s.状态 == 流水线业务状态::正在导出) return s.导出进度;
    return std::nullopt;
}

std::string 百分比文本(double progress) {
    if (!std::isfinite(progress)) return "--%";
    // The clamp bounds the product at 1e8, which the cast can hold. It does not limit the result
    // to 100: 0.125 reads 13%, 1.5 reads 150%.
    const double p = std::round(std::clamp(progress, -1e6, 1e6) * 100.0);
    return std::to_string(static_cast<long long>(p)) + "%";
}

std::optional<std::string> 拖放提示文本(int64_t 已导入, int64_t 已在库中, int64_t 被忽略) {
    // Ignored items hide the import count: 3 added and 1 ignored mentions only the 1.
    if (被忽略 >= 1) return "已忽略 " + std::to_string(被忽略) + " 个非视频文件";
    if (已导入 >= 1) return "已导入 " + std::to_string(已导入) + " 个视频";
    if (已在库中 >= 1) return "所选视频已在素材库中";
    return std::nullopt;
}

std::string 移除确认消息(const std::optional<素材模型>& m) {
    const std::string tail = "只会从当前项目移除，不会删除硬盘上的原视频。";
    if (!m) return tail;
    return "“" + m->显示名称 + "”已有跟踪范围或处理设置。" + tail;
}

}  // namespace velmora::素材库规则
