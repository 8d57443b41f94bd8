/*
 * Turns stored clip times, lengths and operation results into the x positions, widths and texts
 * the timeline shows, keeping no state between calls. The overloads that take a bare length wrap
 * it in a time line starting at 0 and forward, so each rule has one body. Positions come from 时间X,
 * and the segment rules then clamp them to the track. Texts subtract the clip's start before
 * formatting, because the times passed in are stored times.
 */
#include "ui/timeline/时间线规则.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/common/时间码格式化工具.h"
#include "ui/preview/state/主工作区预览策略.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora {

时间线范围呈现路由 时间线范围呈现::路由(std::optional<稳定模式> 模式) {
    if (!模式) return 时间线范围呈现路由::disabled;
    switch (*模式) {
        case 稳定模式::target: return 时间线范围呈现路由::target;
        case 稳定模式::global: return 时间线范围呈现路由::global;
        case 稳定模式::disabled: break;
    }
    return 时间线范围呈现路由::disabled;
}

namespace 时间线规则 {

namespace {
bool usable(std::optional<double> d) { return d && std::isfinite(*d) && *d > 0; }
}  // namespace

double 绘制时长(std::optional<double> 播放器时长, std::optional<double> 素材时长) {
    const double d = 播放器状态::片长(素材时长, 播放器时长).value_or(30.0);
    // The finite test has to come first: std::max would return infinity unchanged, and a NaN in
    // first place too.
    return std::isfinite(d) ? std::max(d, 1.0) : 1.0;
}

std::optional<double> 交互时长(std::optional<double> 播放器时长, std::optional<double> 素材时长) {
    // The arguments swap places: 片长 takes the material's length first. Both are optional doubles,
    // so a mix-up would still compile.
    return 播放器状态::片长(素材时长, 播放器时长);
}

std::pair<double, bool> 工作时长(std::optional<double> 总时长, std::optional<double> 素材时长) {
    // A given but unusable total does not fall back to the material: (0, 12) gives {30, true},
    // while (none, 12) gives {12, false}.
    if (总时长) return usable(总时长) ? std::pair{*总时长, false} : std::pair{30.0, true};
    if (usable(素材时长)) return {*素材时长, false};
    return {30.0, true};
}

std::string 操作提示文本(时间线范围呈现路由 r, std::string_view 删除键) {
    switch (r) {
        case 时间线范围呈现路由::target: return "拖动创建范围 · 点击定位 · " + std::string(删除键) + " 删除";
        case 时间线范围呈现路由::global:
            return "未选范围时默认整段 · 拖动选择稳定范围 · " + std::string(删除键) + " 恢复整段";
        case 时间线范围呈现路由::disabled: break;
    }
    return "点击或拖动定位播放头";
}

std::string 删除键文本(const std::optional<快捷键绑定>& 绑定) {
    return (绑定 ? *绑定 : 默认快捷键(快捷键动作::删除当前选中对象)).显示文本();
}

std::string 入出点文本(const std::optional<主工作区预览策略>& 策略, double 起点) {
    if (!策略) return "入点  —    出点  —";
    return "入点 " + 时间码格式化工具::含毫秒(策略->入点 - 起点) + "    出点 " + 时间码格式化工具::含毫秒(策略->出点 - 起点);
}

std::optional<std::string> 范围操作反馈(const 时间线范围操作结果& r) {
    switch (r.种类()) {
        case 时间线范围操作结果::情形::成功: return std::nullopt;
        case 时间线范围操作结果::情形::需要确认: return std::string(时间线范围操作结果::需要确认消息);
        case 时间线范围操作结果::情形::失败: break;
    }
    return std::string(显示消息(*r.错误()));
}

std::vector<初始化标记数据> 初始化标记列表(const 素材模型& 素材) {
    std::vector<初始化标记数据> out;
    for (const auto& s : 素材.跟踪片段数组)
        if (s.初始化时间 && s.跟踪框) out.push_back({s.id, *s.初始化时间, s.id, false});
    if (素材.待绑定目标初始化) {
        const auto& p = *素材.待绑定目标初始化;
        out.push_back({p.id, p.初始化时间, std::nullopt, true});
    }
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.时间 < b.时间; });
    return out;
}

std::string 标记提示(double 时间, double 起点) { return "目标初始化 " + 时间码格式化工具::含毫秒(时间 - 起点); }

double 时间X(double 时间, const 素材时间线& 时间线, double 宽度) {
    return 时间线坐标转换(时间线).时间转X(时间, 宽度);
}

double 时间X(double 时间, double 时长, double 宽度) { return 时间X(时间, 素材时间线{0, 时长}, 宽度); }

double 播放头偏移(double 时间, const 素材时间线& 时间线, double 宽度) {
    const double x = 时间X(时间, 时间线, 宽度);
    // On a 200-point track x = 100 gives 97, x = 1 gives 0, and x = 200 stops at 192 so the leaf
    // still fits.
    return std::min(std::max(宽度 - 8, 0.0), std::max(x - 3, 0.0));
}

double 播放头偏移(double 时间, double 时长, double 宽度) { return 播放头偏移(时间, 素材时间线{0, 时长}, 宽度); }

std::vector<跟踪片段模型> 多段间隙片段(const std::optional<素材模型>& 素材) {
    if (!素材 || 素材->稳定模式 != 稳定模式::target || 素材->目标稳定子模式 != 目标稳定子模式::multipleSegments)
        return {};
    std::vector<跟踪片段模型> out;
    for (const auto& s : 素材->跟踪片段数组)
        if (s.非系统整段处理()) out.push_back(s);
    // 灰显区段 takes the gaps between neighbours in this list, so it depends on the order by start
    // time.
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.开始时间 < b.开始时间; });
    return out;
}

std::vector<横向区段> 灰显区段(const std::optional<素材模型>& 素材, double 入点, double 出点, double 时长,
                               double 宽度) {
    return 灰显区段(素材, 入点, 出点, 素材时间线{0, 时长}, 宽度);
}

std::vector<横向区段> 灰显区段(const std::optional<素材模型>& 素材, double 入点, double 出点,
                               const 素材时间线& 时长, double 宽度) {
    std::vector<横向区段> out;
    const double left = std::min(std::max(时间X(入点, 时长, 宽度), 0.0), 宽度);
    // The right edge is held at or beyond the left one, so the two stretches cannot overlap: an
    // in-point at x 60 and an out-point at x 40 on 100 points give {0, 60} and {60, 40}.
    const double right = std::min(宽度, std::max(时间X(出点, 时长, 宽度), left));
    if (left > 0) out.push_back({0, left});
    if (right < 宽度) out.push_back({right, 宽度 - right});
    const auto segments = 多段间隙片段(素材);
    for (size_t i = 0; i + 1 < segments.size(); ++i) {
        const double gl = std::min(std::max(时间X(segments[i].结束时间, 时长, 宽度), 0.0), 宽度);
        const double gr = std::min(宽度, std::max(时间X(segments[i + 1].开始时间, 时长, 宽度), gl));
        if (gl < gr) out.push_back({gl, gr - gl});
    }
    return out;
}

横向区段 范围条区段(double 开始, double 结束, double 时长, double 宽度) {
    return 范围条区段(开始, 结束, 素材时间线{0, 时长}, 宽度);
}

横向区段 范围条区段(double 开始, double 结束, const 素材时间线& 时长, double 宽度) {
    const double left = 时间X(开始, 时长, 宽度);
    const double right = 时间X(结束, 时长, 宽度);
    // On a 100-point track a range from x 98 to 99 gets width 4 here and is then pulled back to x
    // = 96, so the bar still ends on the track.
    const double w = std::max(std::min(std::max(宽度 - left, 4.0), right - left), 4.0);
    return {std::min(std::max(宽度 - 4, 0.0), std::max(left, 0.0)), w};
}

double 缩略图格宽(double 宽度, int 数量) {
    // 341 points and 28 cells leave 341 - 6 - 27 = 308, so 11 each. The floors keep the width
    // positive on a narrow track and the division valid for a count of 0.
    return std::max(宽度 - 6 - std::max(数量 - 1, 0), 1.0) / std::max(数量, 1);
}

std::string 缩略图任务标识(const std::optional<素材模型>& 素材, int 数量) {
    if (!素材) return "empty-" + std::to_string(数量);
    const double start = 素材->起始时间.value_or(0.0);
    return 素材->id.text() + "-" + shortestDouble(素材->时长.value_or(0.0)) + (start != 0 ? "@" + shortestDouble(start) : "") +
           "-" + std::to_string(数量);
}

double 拖动标签X(double 视图宽度, double 左端) { return std::min(std::max(视图宽度 - 150, 4.0), 左端 + 4); }

std::string 拖动标签文本(double t1, double t2, double 起点) {
    // A leftward drag has t1 after t2: 8 and 3 with start 2 read as 1 s to 6 s.
    return 时间码格式化工具::含毫秒(std::min(t1, t2) - 起点) + " — " + 时间码格式化工具::含毫秒(std::max(t1, t2) - 起点);
}

std::optional<std::string> 批次计时文本(当前批次处理计时::状态 s, std::optional<double> 秒, bool 紧凑) {
    if (s == 当前批次处理计时::状态::idle) return std::nullopt;
    return std::string(紧凑 ? "" : "批次 ") + 当前批次处理计时::格式化耗时(秒.value_or(0));
}

std::string 批次计时提示(当前批次处理计时::状态 s, 当前批次处理计时::结果 r) {
    const std::string head =
        s == 当前批次处理计时::状态::running ? std::string("处理中") : std::string(enumRawValue(r));
    return head + "：本次稳定批次耗时，包含自动导出，不包含之后独立手动导出。";
}

std::string 批次计时占位文本(bool 紧凑) { return 紧凑 ? "9:59:59" : "批次 9:59:59"; }

}  // namespace 时间线规则
}  // namespace velmora
