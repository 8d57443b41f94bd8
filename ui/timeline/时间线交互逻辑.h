#pragma once
// What the pointer and the keys do on the timeline track, without a widget:
// the tracking-range layer (target and disabled materials) and the
// whole-frame range layer (global materials). Each takes positions in points
// on a track of a given width, decides, and reports every effect through
// the actions its owner hands in; it changes no material itself.
//
// A range edge drag shows where the range would go and commits once, on
// release: each step is tried on a copy of the material, a refused step
// leaves the shown range at its last accepted place and reports the
// refusal, and only the last accepted place is handed to 调整范围. A press
// on an edge released within 6 points changes nothing. Main thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "model/时间线范围管理服务.h"
#include "model/素材模型.h"
#include "ui/timeline/时间线规则.h"
#include "wholeframe/source/WholeFrameStabilityRangeService.h"

namespace velmora {

inline constexpr double 最小拖动像素 = 6;
inline constexpr double 边界命中半径 = 9;
inline constexpr double 播放头命中半径 = 8;
// Key codes of the delete keys as the key decision knows them.
inline constexpr uint16_t 删除键码 = 51;
inline constexpr uint16_t 向前删除键码 = 117;

enum class 时间线光标 { 左右调整, 张开手 };
struct 时间线光标区域 {
    横向区段 区段;
    时间线光标 光标;
    friend bool operator==(const 时间线光标区域&, const 时间线光标区域&) = default;
};

// The dashed outline of a range being drawn or moved: both ends in points
// and in seconds.
struct 时间线拖动预览 {
    double x1 = 0, x2 = 0, t1 = 0, t2 = 0;
};

class 时间线交互逻辑 {
public:
    struct 配置 {
        std::optional<素材模型> 素材;
        std::optional<double> 总时长;
        // Stored time of the clip's first picture: x = 0 on the track.
        double 起点 = 0;
        bool 交互已锁定 = false;
        bool 允许范围选择 = true;
        bool 范围编辑已锁定 = false;
    };
    struct 动作集 {
        std::function<double()> 读取播放头时间;
        std::function<void()> 开始时间线交互;
        std::function<void(double)> 设置播放头;
        std::function<void(double)> 精确定位播放头;
        std::function<void(const Uuid&)> 选择片段;
        std::function<void()> 取消选择;
        std::function<时间线范围操作结果(double, double)> 创建范围;
        std::function<时间线范围操作结果(const Uuid&, double, double)> 调整范围;
        std::function<时间线范围操作结果(const Uuid&)> 删除范围;
        std::function<void()> 开始范围编辑;
        std::function<void()> 范围编辑完成;
        std::function<void()> 手动定位播放头;
        std::function<void(const 时间线范围操作结果&)> 操作反馈;
        std::function<void()> 时长不可用;
    };

    struct 创建 {
        double 锚点像素, 锚点时间, 当前像素;
    };
    struct 调整边界 {
        Uuid 片段ID;
        bool 左边界;
        double 固定时间;   // the end that stays
        double 锚点像素;   // where the press was
        std::optional<std::pair<double, double>> 已接受;  // last place the service accepted
    };
    struct 播放头 {};
    using 拖动状态 = std::variant<创建, 调整边界, 播放头>;

    enum class 命中位置 { 左边界, 右边界, 中部 };
    struct 命中 {
        命中位置 位置;
        Uuid 片段ID;
    };

    // Copies the values in. A changed material drops the drag; range
    // editing that becomes locked turns a range drag into a scrub.
    void 应用配置(配置 c);
    void 设置动作(动作集 a) { 动作_ = std::move(a); }
    const 配置& 当前配置() const { return 配置_; }

    std::optional<命中> 命中测试(double x, double 宽度) const;

    // False when the press was ignored (interaction locked): the view then
    // does not take focus either.
    bool 按下(double x, double 宽度);
    void 拖动(double x, double 宽度);
    void 抬起(double x, double 宽度);
    // True when the key was used; otherwise it goes on to the parent.
    bool 按键(uint16_t 键码);
    // Whether 按键 would use the key now, without acting.
    bool 会处理按键(uint16_t 键码) const;
    // The segment a context menu at x offers to delete (selecting it and
    // moving the playhead there); none: no menu.
    std::optional<Uuid> 打开菜单(double x, double 宽度);
    void 删除菜单范围(const Uuid& 片段ID);
    std::vector<时间线光标区域> 光标区域(double 宽度) const;

    const std::optional<拖动状态>& 拖动() const { return 拖动_; }
    std::optional<时间线拖动预览> 创建预览(double 宽度) const;
    // The edge drag's range as it is shown: the segment and its accepted place.
    std::optional<std::pair<Uuid, std::pair<double, double>>> 调整预览() const;

private:
    时间线坐标转换 坐标() const;
    // The active range the delete keys act on, when ranges are shown and editable.
    const 跟踪片段模型* 可删除范围() const;
    bool 时长为后备() const;
    const 跟踪片段模型* 片段(const Uuid& id) const;
    void 报告(const 时间线范围操作结果& r) const;

    配置 配置_;
    动作集 动作_;
    std::optional<拖动状态> 拖动_;
};

class 整画面范围交互逻辑 {
public:
    struct 配置 {
        std::optional<WholeFrameStabilityRangeSelection> selection;
        std::optional<double> duration;
        // Stored time of the clip's first picture: x = 0 on the track.
        double start = 0;
        bool interactionLocked = false;
        bool rangeEditingLocked = false;
    };
    struct 动作集 {
        std::function<double()> readPlayhead;
        std::function<void()> beginInteraction;
        std::function<void(double)> setPlayhead;
        std::function<void(double)> seekPrecisely;
        std::function<void(double, double)> setSelection;
        std::function<void()> clearSelection;
        std::function<void()> durationUnavailable;
    };

    struct creating {
        double anchorX, anchorTime, currentX;
    };
    struct adjustingStart {
        double fixedEnd, currentTime, anchorX;
    };
    struct adjustingEnd {
        double fixedStart, currentTime, anchorX;
    };
    struct playhead {};
    using Drag = std::variant<creating, adjustingStart, adjustingEnd, playhead>;

    void 应用配置(配置 c);
    void 设置动作(动作集 a) { 动作_ = std::move(a); }
    const 配置& 当前配置() const { return 配置_; }

    bool 按下(double x, double 宽度);
    void 拖动(double x, double 宽度);
    void 抬起(double x, double 宽度);
    bool 按键(uint16_t 键码);
    bool 会处理按键(uint16_t 键码) const;
    // Whether a context menu opens at x (unclamped); it moves the playhead there.
    bool 打开菜单(double x, double 宽度);
    void 清除当前范围();
    std::vector<时间线光标区域> 光标区域(double 宽度) const;

    const std::optional<Drag>& drag() const { return drag_; }
    std::optional<时间线拖动预览> 拖动预览(double 宽度) const;

private:
    double 有效时长() const;
    double 位置转时间(double x, double 宽度) const;

    配置 配置_;
    动作集 动作_;
    std::optional<Drag> drag_;
};

}  // namespace velmora
