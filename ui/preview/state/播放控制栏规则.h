#pragma once
// What the playback bar under the preview shows: when its buttons work, which
// status takes the status slot, the percentage texts, and the mapping between
// the playhead and the bar's seek slider. Pure values, so the bar itself only
// lays them out.

#include <optional>
#include <string>

namespace velmora {

namespace 播放控制栏规则 {

struct 输入 {
    bool 是否有素材 = false;
    bool 跟踪进行中 = false;   // running or paused
    bool 有播放器 = false;
    bool 正在加载 = false;
    bool 有播放错误 = false;
};

// Step and play/pause: only with a material, its player
// ready and no tracking job in progress.
bool 按钮可用(const 输入& 输入);

enum class 状态项 { 加载中, 播放错误, 跟踪错误, 提示 };
// Loading first, then a playback error, then a tracking error, else the hint.
状态项 选择状态项(bool 正在加载, bool 有播放错误, bool 有跟踪错误);
// "跟踪阶段由后台帧读取器驱动" while a tracking job runs, else "拖动时间线可实时预览".
std::string 提示文本(bool 跟踪进行中);

// A fraction as a whole percentage, halves away from zero: 0.125 -> "13%".
// A value that is not finite reads "--%".
std::string 百分比文本(double 比例);

}  // namespace 播放控制栏规则

}  // namespace velmora
