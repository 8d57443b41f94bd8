#include "ui/library/state/底部操作区规则.h"

#include <cmath>
#include <charconv>

namespace velmora {

namespace {
bool inProgress(跟踪运行状态 s) { return s == 跟踪运行状态::运行中 || s == 跟踪运行状态::已暂停; }
}  // namespace

底部操作区快照 计算底部操作区(const 底部操作区来源& s) {
    稳定底栏主操作::输入 in;
    in.当前素材 = s.当前素材;
    in.流水线任务总数 = s.流水线任务总数;
    in.当前批次素材数 = s.当前批次素材数;
    in.自动导出 = s.自动导出;
    in.可执行OFF批量导出 = s.可执行OFF批量导出;
    in.忙碌 = s.流水线运行中 || inProgress(s.跟踪状态) || s.任一素材分析中;
    in.导出中 = s.导出中;
    // A finished session speaks for the material only while the material
    // still holds what it tracked: a box or range changed since undoes it.
    const bool 会话属于素材 =
        s.当前素材拥有Target会话 && !(s.跟踪状态 == 跟踪运行状态::已完成 && !s.当前素材已稳定);
    if (会话属于素材) in.跟踪状态 = s.跟踪状态;
    in.分析中 = s.当前素材 && s.当前素材分析中;
    in.当前素材已稳定 = s.当前素材已稳定;

    底部操作区快照 out;
    out.主操作 = 稳定底栏主操作::当前操作(in);
    using A = 稳定底栏主操作::动作;
    out.自动导出可用 = out.主操作.动作值 == A::开始;
    out.显示取消跟踪 = out.主操作.动作值 == A::继续跟踪;
    out.主按钮描边样式 = out.主操作.动作值 == A::暂停跟踪 || out.主操作.动作值 == A::取消分析;
    out.构图可用 = s.当前素材 != nullptr && !inProgress(s.跟踪状态);

    if (s.当前素材 && s.当前素材->稳定模式 == 稳定模式::global) {
        out.状态文本 = s.整画面状态文本;
    } else if (s.当前素材 && s.当前素材->稳定模式 == 稳定模式::disabled) {
        out.状态文本 = "稳定已关闭";
    } else if (会话属于素材) {
        out.状态保留尾部 = " · 用时 " + s.跟踪用时文本;
        out.状态文本 = std::string(显示文本(s.跟踪状态)) + out.状态保留尾部;
    } else {
        out.状态文本 = "待开始";
    }
    return out;
}

std::string 构图位置文本(double offset) {
    if (!std::isfinite(offset)) return "--";
    char text[64];
    // Locale-free: the user's locale never changes the decimal point.
    const auto r = std::to_chars(text, text + sizeof text - 1, offset * 100.0, std::chars_format::fixed, 1);
    std::string out(text, r.ptr);
    if (out == "-0.0") out = "0.0";
    return out + "%";
}

std::string 构图缩放文本(double zoom) {
    if (!std::isfinite(zoom)) return "--";
    return std::to_string(static_cast<long long>(std::round(zoom * 100.0))) + "%";
}

}  // namespace velmora
