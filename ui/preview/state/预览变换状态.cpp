/*
 * Holds the preview's zoom and pan and derives from them where the picture lies. Pixel size
 * divided by the screen factor gives points, the current zoom gives the shown size, and centring
 * plus the pan gives the origin. While fitted, the zoom follows the area and the stored fixed zoom
 * is ignored. Changes of zoom or layout end by limiting the pan again, because its limits depend
 * on the shown size, and setters notify even when the value stays the same.
 */
#include "ui/preview/state/预览变换状态.h"

#include <algorithm>
#include <cmath>

#include "ui/preview/state/素材预览显示绑定.h"

namespace velmora {

double 倍率(预览倍率选项 选项) {
    switch (选项) {
        case 预览倍率选项::百分之二十五: return 0.25;
        case 预览倍率选项::百分之五十: return 0.5;
        case 预览倍率选项::百分之一百: return 1;
        case 预览倍率选项::百分之二百: return 2;
        case 预览倍率选项::百分之四百: return 4;
        case 预览倍率选项::百分之八百: return 8;
    }
    return 1;
}

std::string 显示文本(预览倍率选项 选项) { return std::to_string(std::lround(倍率(选项) * 100)) + "%"; }

// Matches exactly, without rounding: 0.5 finds its option, 0.3 gives none.
std::optional<预览倍率选项> 预览倍率选项从原始值(double 原始值) {
    for (预览倍率选项 o : 全部预览倍率选项)
        if (倍率(o) == 原始值) return o;
    return std::nullopt;
}

double 预览变换状态::限制倍率(double 倍率) {
    if (!std::isfinite(倍率)) return 1;
    return std::min(std::max(倍率, 最小倍率), 最大倍率);
}

void 预览变换状态::设置平移量(预览大小 v) {
    平移量_ = v;
    notifier_.notify(平移量字段);
}

void 预览变换状态::设置显示模式(目标稳定预览模式 模式) {
    显示模式_ = 模式;
    notifier_.notify(显示模式字段);
}

// A video 3840 pixels wide on a screen with factor 2 is 1920 points, so zoom 1 shows one video
// pixel per screen pixel.
预览大小 预览变换状态::视频点尺寸() const {
    const double s = std::max(屏幕缩放因子_, 1.0);
    return {视频像素尺寸_.宽 / s, 视频像素尺寸_.高 / s};
}

double 预览变换状态::适合窗口倍率() const {
    const 预览大小 v = 视频点尺寸();
    const 预览大小 a = 预览区域尺寸_;
    // Written as negated comparisons so that a NaN size also ends in the neutral zoom 1.
    if (!(a.宽 > 0) || !(a.高 > 0) || !(v.宽 > 0) || !(v.高 > 0)) return 1;
    return std::min(a.宽 / v.宽, a.高 / v.高);
}

double 预览变换状态::当前倍率() const { return 是否适合窗口_ ? 适合窗口倍率() : 固定倍率_; }

预览大小 预览变换状态::显示尺寸() const {
    const 预览大小 v = 视频点尺寸();
    const double z = 当前倍率();
    return {v.宽 * z, v.高 * z};
}

预览点 预览变换状态::显示原点() const {
    const 预览大小 d = 显示尺寸();
    return {(预览区域尺寸_.宽 - d.宽) / 2 + 平移量_.宽, (预览区域尺寸_.高 - d.高) / 2 + 平移量_.高};
}

std::string 预览变换状态::倍率文本() const {
    if (是否适合窗口_) return "适合窗口";
    return std::to_string(std::lround(固定倍率_ * 100)) + "%";
}

预览大小 预览变换状态::限制平移量(预览大小 候选) const {
    const 预览大小 d = 显示尺寸();
    auto axis = [](double candidate, double shown, double area) {
        // Half the overhang is how far the picture can move before its edge enters the area: shown
        // 1200 in 800 gives 200, plus the margin. A picture that fits on this axis has no play and
        // stays centred.
        const double e = area < shown ? (shown - area) / 2 : 0;
        if (e == 0) return 0.0;
        const double limit = e + 越界边距;
        return std::clamp(candidate, -limit, limit);
    };
    return {axis(候选.宽, d.宽, 预览区域尺寸_.宽), axis(候选.高, d.高, 预览区域尺寸_.高)};
}

void 预览变换状态::更新布局(std::optional<预览大小> 视频, 预览大小 区域, double 缩放) {
    预览区域尺寸_ = 区域;
    // A missing or empty video size keeps the last known one, so the geometry does not collapse
    // meanwhile.
    if (视频 && 视频->宽 > 0 && 视频->高 > 0) 视频像素尺寸_ = *视频;
    屏幕缩放因子_ = std::isnan(缩放) ? 1.0 : std::max(缩放, 1.0);
    设置平移量(限制平移量(平移量_));
    notifier_.notify(布局字段);
}

void 预览变换状态::切换到适合窗口() {
    是否适合窗口_ = true;
    notifier_.notify(是否适合窗口字段);
    设置平移量({0, 0});
}

void 预览变换状态::设置缩放倍率(double 倍率) {
    是否适合窗口_ = false;
    notifier_.notify(是否适合窗口字段);
    固定倍率_ = 限制倍率(倍率);
    notifier_.notify(固定倍率字段);
    设置平移量(限制平移量(平移量_));
}

// Zooming in never shows the picture smaller: from a fit above the largest
// fixed zoom (a small video in a large window) the picture stays as it is.
void 预览变换状态::放大() {
    const double z = 当前倍率();
    if (限制倍率(z * 2) < z) return;
    设置缩放倍率(z * 2);
}

void 预览变换状态::缩小() { 设置缩放倍率(当前倍率() * 0.5); }

void 预览变换状态::按锚点缩放(std::optional<预览点> 锚点, double 倍率) {
    const double z0 = 当前倍率();
    const 预览大小 D0 = 显示尺寸();
    const 预览大小 A = 预览区域尺寸_;
    const 预览大小 P = 平移量_;
    std::optional<预览点> u;
    if (锚点 && z0 > 0)
        u = 预览点{(锚点->x - ((A.宽 - D0.宽) / 2 + P.宽)) / z0, (锚点->y - ((A.高 - D0.高) / 2 + P.高)) / z0};
    是否适合窗口_ = false;
    notifier_.notify(是否适合窗口字段);
    固定倍率_ = 限制倍率(倍率);
    notifier_.notify(固定倍率字段);
    const 预览大小 D1 = 显示尺寸();
    预览大小 candidate = 平移量_;
    if (u)
        candidate = {锚点->x - (A.宽 - D1.宽) / 2 - u->x * 固定倍率_, 锚点->y - (A.高 - D1.高) / 2 - u->y * 固定倍率_};
    设置平移量(限制平移量(candidate));
}

void 预览变换状态::按步长缩放(bool 以中心为锚点, double 步长, 预览点 锚点) {
    const double z = 当前倍率();
    const 预览点 anchor = 以中心为锚点 ? 预览点{预览区域尺寸_.宽 / 2, 预览区域尺寸_.高 / 2} : 锚点;
    // One event is held to 12 steps, a factor of about 1.154 at most. NaN is handled first because
    // clamp would pass it on.
    const double step = std::isnan(步长) ? 0.0 : std::clamp(步长, -12.0, 12.0);
    const double next = z * std::pow(1.012, step);
    if (step > 0 && 限制倍率(next) < z) return;   // zooming in never shrinks the picture
    按锚点缩放(anchor, next);
}

void 预览变换状态::平移(double dx, double dy) {
    // A fitted picture has no pan, so dragging it just confirms zero.
    if (是否适合窗口_) {
        设置平移量({0, 0});
        return;
    }
    设置平移量(限制平移量({平移量_.宽 + dx, 平移量_.高 + dy}));
}

void 预览变换状态::约束平移量() { 设置平移量(限制平移量(平移量_)); }

std::optional<预览点> 预览变换状态::视频点到视图点(double x, double y) const {
    const 预览大小 v = 视频点尺寸();
    if (!std::isfinite(x) || !std::isfinite(y) || !(v.宽 > 0) || !(v.高 > 0)) return std::nullopt;
    const 预览点 o = 显示原点();
    const double z = 当前倍率();
    return 预览点{o.x + x * z, o.y + y * z};
}

void 预览变换状态::按素材设置显示模式(const 素材模型* 素材) {
    设置显示模式(素材预览显示绑定(素材).显示模式);
}

void 预览变换状态::重置() {
    设置显示模式(目标稳定预览模式::原视频);
    是否适合窗口_ = true;
    notifier_.notify(是否适合窗口字段);
    固定倍率_ = 1.0;
    notifier_.notify(固定倍率字段);
    设置平移量({0, 0});
}

}  // namespace velmora
