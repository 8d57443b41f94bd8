#pragma once
// How the preview shows the current video: fitted or at a fixed zoom, how
// far it is panned, and whether the source or the stabilized picture is on
// screen; with the layout values every zoom and pan needs and the geometry
// derived from them. Main thread only.

#include <optional>
#include <string>

#include "platform/notifier.h"
#include "stabilization/values/目标稳定预览模式.h"

namespace velmora {

struct 素材模型;

struct 预览点 {
    double x = 0;
    double y = 0;
    friend bool operator==(const 预览点&, const 预览点&) = default;
};
struct 预览大小 {
    double 宽 = 0;
    double 高 = 0;
    friend bool operator==(const 预览大小&, const 预览大小&) = default;
};

enum class 预览倍率选项 { 百分之二十五, 百分之五十, 百分之一百, 百分之二百, 百分之四百, 百分之八百 };
inline constexpr 预览倍率选项 全部预览倍率选项[] = {预览倍率选项::百分之二十五, 预览倍率选项::百分之五十,
                                                  预览倍率选项::百分之一百,   预览倍率选项::百分之二百,
                                                  预览倍率选项::百分之四百,   预览倍率选项::百分之八百};
double 倍率(预览倍率选项 选项);
std::string 显示文本(预览倍率选项 选项);
// Exactly one of the six zooms, else none.
std::optional<预览倍率选项> 预览倍率选项从原始值(double 原始值);

class 预览变换状态 {
public:
    static constexpr double 最小倍率 = 0.1;
    static constexpr double 最大倍率 = 8;
    static constexpr double 越界边距 = 24;

    // Published fields (every assignment notifies); 布局字段 announces a layout update.
    enum 字段 { 是否适合窗口字段, 固定倍率字段, 平移量字段, 显示模式字段, 布局字段 };
    Notifier& notifier() { return notifier_; }

    bool 是否适合窗口() const { return 是否适合窗口_; }
    double 固定倍率() const { return 固定倍率_; }
    预览大小 平移量() const { return 平移量_; }
    目标稳定预览模式 显示模式() const { return 显示模式_; }
    预览大小 预览区域尺寸() const { return 预览区域尺寸_; }
    预览大小 视频像素尺寸() const { return 视频像素尺寸_; }
    double 屏幕缩放因子() const { return 屏幕缩放因子_; }

    void 设置显示模式(目标稳定预览模式 模式);
    void 更新布局(std::optional<预览大小> 视频像素尺寸, 预览大小 预览区域尺寸, double 屏幕缩放因子);
    void 切换到适合窗口();
    void 设置缩放倍率(double 倍率);
    void 放大();
    void 缩小();
    void 按锚点缩放(std::optional<预览点> 锚点, double 倍率);
    void 按步长缩放(bool 以中心为锚点, double 步长, 预览点 锚点);
    void 平移(double dx, double dy);
    void 约束平移量();
    预览大小 限制平移量(预览大小 候选) const;
    std::optional<预览点> 视频点到视图点(double x, double y) const;
    void 按素材设置显示模式(const 素材模型* 素材);
    void 重置();

    预览大小 视频点尺寸() const;
    double 适合窗口倍率() const;
    double 当前倍率() const;
    预览大小 显示尺寸() const;
    预览点 显示原点() const;
    std::string 倍率文本() const;

private:
    void 设置平移量(预览大小 v);
    static double 限制倍率(double 倍率);

    bool 是否适合窗口_ = true;
    double 固定倍率_ = 1.0;
    预览大小 平移量_;
    目标稳定预览模式 显示模式_ = 目标稳定预览模式::原视频;
    预览大小 预览区域尺寸_;
    预览大小 视频像素尺寸_{1920, 1080};
    double 屏幕缩放因子_ = 2;
    Notifier notifier_;
};

}  // namespace velmora
