#pragma once
// The timeline's rules without views: which range layer a material gets,
// the durations the track draws and works with, the header's texts, the
// feedback messages, the markers, and where every piece of the track sits.
// Pure; main thread or any.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/时间线范围管理服务.h"
#include "model/素材模型.h"
#include "platform/core/uuid.h"
#include "pipeline/coordination/当前批次处理计时.h"
#include "ui/settings/state/快捷键绑定.h"

namespace velmora {

struct 主工作区预览策略;

enum class 时间线范围呈现路由 { disabled, target, global };

namespace 时间线范围呈现 {
时间线范围呈现路由 路由(std::optional<稳定模式> 模式);
inline bool 显示目标范围(时间线范围呈现路由 r) { return r == 时间线范围呈现路由::target; }
inline bool 显示全局范围(时间线范围呈现路由 r) { return r == 时间线范围呈现路由::global; }
inline bool 允许范围选择(时间线范围呈现路由 r) { return r == 时间线范围呈现路由::target; }
}  // namespace 时间线范围呈现

struct 初始化标记数据 {
    Uuid id;
    double 时间 = 0;
    std::optional<Uuid> 片段ID;
    bool 待绑定 = false;
    friend bool operator==(const 初始化标记数据&, const 初始化标记数据&) = default;
};

// A horizontal stretch of the track, in points.
struct 横向区段 {
    double x = 0;
    double 宽度 = 0;
    friend bool operator==(const 横向区段&, const 横向区段&) = default;
};

namespace 时间线规则 {

inline constexpr double 轨道高度 = 58;
inline constexpr double 范围条高度 = 52;
inline constexpr double 灰显不透明度 = 0.42;
inline constexpr int 默认缩略图数量 = 28;
inline constexpr double 缩略图最大宽度 = 160;
inline constexpr double 缩略图最大高度 = 90;

// The clip's one length (the material's measured one, else the player's,
// see 播放器状态::片长), else 30 s; at least 1 s.
double 绘制时长(std::optional<double> 播放器时长, std::optional<double> 素材时长);
// The clip's one length; none when neither is known.
std::optional<double> 交互时长(std::optional<double> 播放器时长, std::optional<double> 素材时长);
// What an interaction layer works with: a usable given duration, else a
// usable material duration (only when none was given), else 30 s; the flag
// tells the 30-second fallback.
std::pair<double, bool> 工作时长(std::optional<double> 总时长, std::optional<double> 素材时长);

// The route's hint, naming the remove key by 删除键 ("Backspace").
std::string 操作提示文本(时间线范围呈现路由 r, std::string_view 删除键);
// The remove key as the settings and menus name it: the binding's display
// text, or without a binding the track's own key (the default's text).
std::string 删除键文本(const std::optional<快捷键绑定>& 绑定);
// "入点 HH:MM:SS.mmm    出点 HH:MM:SS.mmm", or the dash form without a policy.
// Every time the timeline shows counts from the clip's first picture: the
// policy's stored times less 起点 (see 素材时间线).
std::string 入出点文本(const std::optional<主工作区预览策略>& 策略, double 起点 = 0);
// The feedback line after a range operation: none clears it.
std::optional<std::string> 范围操作反馈(const 时间线范围操作结果& r);
inline constexpr const char* 等待时长消息 = "正在等待读取视频时长";

// Segment markers (with a box and a time) and the pending target, by time.
std::vector<初始化标记数据> 初始化标记列表(const 素材模型& 素材);
std::string 标记提示(double 时间, double 起点 = 0);

// x of a stored time on a track `宽度` wide for the time line (its length
// floored to 0.001 s); a bare length is a time line that starts at 0.
double 时间X(double 时间, const 素材时间线& 时间线, double 宽度);
double 时间X(double 时间, double 时长, double 宽度);
// Left offset of the 8-point playhead leaf, kept on the track.
double 播放头偏移(double 时间, const 素材时间线& 时间线, double 宽度);
double 播放头偏移(double 时间, double 时长, double 宽度);
// The dimmed stretches: before the in-point, after the out-point, and the
// gaps between the user segments of a multiple-segments material.
std::vector<横向区段> 灰显区段(const std::optional<素材模型>& 素材, double 入点, double 出点,
                               const 素材时间线& 时间线, double 宽度);
std::vector<横向区段> 灰显区段(const std::optional<素材模型>& 素材, double 入点, double 出点, double 时长,
                               double 宽度);
std::vector<跟踪片段模型> 多段间隙片段(const std::optional<素材模型>& 素材);
// A range bar (or the whole-frame box): at least 4 points, kept on the track.
横向区段 范围条区段(double 开始, double 结束, const 素材时间线& 时间线, double 宽度);
横向区段 范围条区段(double 开始, double 结束, double 时长, double 宽度);

// Width of one strip cell; the strip is padded 3 points and cells sit 1 point apart.
double 缩略图格宽(double 宽度, int 数量);
// The strip's loading identity: material, duration and cell count.
std::string 缩略图任务标识(const std::optional<素材模型>& 素材, int 数量);

// The label of a drag preview starts 4 points right of the range but never
// further right than 150 points before the end.
double 拖动标签X(double 视图宽度, double 左端);
std::string 拖动标签文本(double t1, double t2, double 起点 = 0);

// The batch stopwatch: "批次 01:15" (compact "01:15"); nothing while idle.
std::optional<std::string> 批次计时文本(当前批次处理计时::状态 s, std::optional<double> 秒, bool 紧凑);
std::string 批次计时提示(当前批次处理计时::状态 s, 当前批次处理计时::结果 r);
std::string 批次计时占位文本(bool 紧凑);

}  // namespace 时间线规则
}  // namespace velmora
