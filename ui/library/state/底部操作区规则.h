#pragma once
// What the bottom action bar shows, derived from plain facts the window
// reads off the application's state: the primary action, the status line
// and which groups are enabled.

#include <optional>
#include <string>

#include "app/state/稳定底栏主操作.h"
#include "model/素材模型.h"
#include "model/跟踪运行状态.h"

namespace velmora {

struct 底部操作区来源 {
    const 素材模型* 当前素材 = nullptr;
    // The tracking session's state, and whether it belongs to the current
    // material (the material most recently tracked, in target mode).
    跟踪运行状态 跟踪状态 = 跟踪运行状态::空闲;
    bool 当前素材拥有Target会话 = false;
    std::string 跟踪用时文本;
    // The current material's whole-frame status text (effective status).
    std::string 整画面状态文本;
    bool 当前素材分析中 = false;
    bool 任一素材分析中 = false;
    bool 流水线运行中 = false;
    bool 可执行OFF批量导出 = false;
    bool 当前素材已稳定 = false;
    bool 导出中 = false;
    bool 自动导出 = true;
    int 流水线任务总数 = 0;
    int 当前批次素材数 = 0;
};

struct 底部操作区快照 {
    稳定底栏主操作 主操作;
    std::string 状态文本;
    // The end of 状态文本 that a short status line never cuts: the elapsed
    // time with its words (" · 用时 00:12.3"); empty when there is none.
    std::string 状态保留尾部;
    bool 构图可用 = false;
    bool 自动导出可用 = false;
    // The extra "取消跟踪" button beside "继续跟踪".
    bool 显示取消跟踪 = false;
    // Bordered (pause, cancel analysis) rather than prominent.
    bool 主按钮描边样式 = false;

    friend bool operator==(const 底部操作区快照&, const 底部操作区快照&) = default;
};

底部操作区快照 计算底部操作区(const 底部操作区来源& s);

// The template that gives the status area its width.
inline constexpr const char* 底部状态宽度模板 = "跟踪完成 · 用时 00:00.0";

// "12.5%" for 0.125 (one decimal); "100%" for a zoom of 1.0 (whole
// percent, halves away from zero); "--" for values that are not finite.
std::string 构图位置文本(double offset);
std::string 构图缩放文本(double zoom);

}  // namespace velmora
