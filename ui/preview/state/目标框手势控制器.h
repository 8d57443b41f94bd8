#pragma once
// The target-box overlay's behaviour without a view: drawing a new box,
// selecting, moving and resizing one by its body or a corner, deleting the
// selected box, cancelling a gesture, the box a context menu is for, the
// wheel and double-click zoom and the temporary pan over the picture; and
// what the overlay draws and which cursor it shows.
//
// Points are the overlay's own coordinates: the picture's points at 100 %,
// origin at its top-left corner (the view maps the pointer into them through
// the preview's zoom and pan). Boxes are normalized picture coordinates.
// Every finished box goes through the box service's edge clamp, so no
// gesture stores a box reaching outside the picture. Main thread only.

#include <array>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "media/视频方向.h"
#include "model/目标框管理服务.h"
#include "model/跟踪帧结果.h"
#include "ui/preview/state/临时平移按键状态.h"
#include "ui/preview/state/目标框交互规则.h"
#include "ui/preview/state/预览交互控制器.h"

namespace velmora {

// What the overlay reads of the player for each event and each drawing.
struct 目标框画面 {
    double 播放头时间 = 0;
    std::optional<预览大小> 视觉像素尺寸;   // the upright picture's pixels, when loaded
    std::optional<预览大小> 编码像素尺寸;
    视频方向 方向 = 视频方向::零度;
};

namespace 目标框拖动 {
struct 绘制 {
    std::optional<Uuid> 片段ID;
    预览点 起点;       // normalized
    预览点 起点预览;   // overlay points
};
struct 移动 {
    目标框目标引用 目标;
    预览矩形 初始框;
    预览点 按下归一化点;
};
struct 调整 {
    目标框目标引用 目标;
    目标框角点 角点;
    预览矩形 初始框;
};
struct 平移 {
    预览点 上次预览位置;   // preview-area points
};
using 值 = std::variant<绘制, 移动, 调整, 平移>;
}  // namespace 目标框拖动

// One thing the overlay draws, in overlay points.
struct 目标框绘制项 {
    enum class 种类 { 目标框, 跟踪四边形, 跟踪框 };
    种类 类型 = 种类::目标框;
    预览矩形 矩形;
    std::array<预览点, 4> 点{};
    bool 选中 = false;
    bool 虚线 = false;
};

class 目标框手势控制器 {
public:
    struct 动作 {
        std::function<void()> 暂停播放 = [] {};
        // Stores a box on the segment (or, without an id, as the pending target).
        std::function<目标框操作结果(std::optional<Uuid>, const 归一化跟踪框&, double)> 设置目标框 =
            [](auto&&...) { return 目标框操作结果::失败(目标框错误::片段不存在); };
        std::function<目标框操作结果(std::optional<Uuid>)> 删除目标框 = [](auto&&...) {
            return 目标框操作结果::失败(目标框错误::片段不存在);
        };
        std::function<void(const 目标框操作结果&)> 操作反馈 = [](const 目标框操作结果&) {};
    };
    // What the preview area shows besides the material.
    struct 显示 {
        std::optional<跟踪帧结果> 跟踪结果;
        bool 回放轨迹已命中 = false;
        bool 跟踪交互已禁用 = false;
        bool 使用专业GPU稳定预览 = false;
        bool 显示跟踪框 = true;
    };

    目标框手势控制器(预览变换状态& 预览, 目标框交互状态& 编辑, 临时平移按键状态& 按键, const 快捷键管理器* 快捷键,
                     动作 a);

    // What the preview area shows over the picture: while a run shows its
    // live picture, or the stabilized picture is on screen, boxes cannot be
    // edited (the live run draws its current result; the stabilized picture
    // the stored result at the playhead, if any); otherwise a segment's
    // stored trajectory, where it has a result near the playhead, is drawn
    // in place of its editable box.
    static 显示 按预览决定显示(const 素材模型* 素材, double 播放头时间, bool 显示稳定后, bool 正在显示跟踪预览,
                               const std::optional<跟踪帧结果>& 实时结果, bool 显示跟踪框, bool 使用GPU预览);

    // The player's side; without it nothing is drawn, hit or committed.
    std::function<std::optional<目标框画面>()> 读取画面;

    // A different material (by id, none counting as one) drops the gesture.
    void 配置(std::optional<素材模型> 素材, 显示 d);
    const std::optional<素材模型>& 素材() const { return 素材_; }
    const 显示& 当前显示() const { return 显示_; }

    // The overlay's size: the picture's points at 100 %.
    预览大小 视图尺寸() const { return 预览_.视频点尺寸(); }
    视频预览坐标转换 当前坐标转换() const;
    std::optional<目标框交互规则::命中结果> 命中测试(预览点 p) const;

    void 按下(预览点 p, int 点击次数, bool 按住Alt);
    void 拖动(预览点 p);
    void 抬起(预览点 p);
    void 滚轮(double 增量, 预览点 p);
    // Backspace or Delete: deletes the selected box; false (not handled) when nothing is selected.
    bool 删除键();
    bool 有选中() const { return 编辑_.选中片段ID() || 编辑_.是否选中待绑定目标(); }
    // Escape: ends the gesture and the edit.
    void 取消();
    // Whether Escape has something to end here: a gesture, or a drawing,
    // move or resize under way. Otherwise it is left to the window (which
    // may, for instance, cancel a tracking run).
    bool 可取消() const;
    void 修饰键变化(bool 按住Alt);
    // The box a context menu at p is for (selected on the way); none: no menu.
    std::optional<目标框目标引用> 菜单目标(预览点 p);
    // The menu's "删除目标框".
    void 删除(const 目标框目标引用& 目标);

    const std::optional<目标框拖动::值>& 拖动状态() const { return 拖动_; }
    std::vector<目标框绘制项> 绘制内容() const;
    预览光标 光标(预览点 p) const;

private:
    bool 可编辑() const;
    void 提交(const 目标框目标引用& 目标, bool 是否新建);
    std::optional<预览矩形> 视图矩形(const 归一化跟踪框& b) const;
    预览矩形 片段显示框(const Uuid& id, const 归一化跟踪框& 存储) const;
    预览矩形 待绑定显示框(const 归一化跟踪框& 存储) const;
    bool 正在移动或调整() const;

    预览变换状态& 预览_;
    目标框交互状态& 编辑_;
    临时平移按键状态& 按键_;
    const 快捷键管理器* 快捷键_;
    动作 动作_;
    std::optional<素材模型> 素材_;
    显示 显示_;
    std::optional<目标框拖动::值> 拖动_;
};

}  // namespace velmora
