/*
 * Turns presses, drags and wheel steps into zooms and pans of the shared transform state; a pan
 * lasts exactly as long as the last pointer position is held.
 */
#include "ui/preview/state/预览交互控制器.h"

namespace velmora {

// A scroll of 8 gives 2 steps on a precise device and 8 otherwise.
double 预览交互控制器::滚轮增量(double 滚动点数Y, bool 精确滚动) { return 精确滚动 ? 滚动点数Y * 0.25 : 滚动点数Y; }

void 预览交互控制器::按下(预览点 p, int 点击次数, bool 按住Alt) {
    const bool pan = 按键_.激活(快捷键_, 按住Alt);
    if (点击次数 == 2 && !pan) {
        if (预览_.是否适合窗口())
            预览_.按锚点缩放(p, 1.0);
        else
            预览_.切换到适合窗口();
        return;
    }
    if (pan) 上次位置_ = p;
}

void 预览交互控制器::拖动(预览点 p) {
    if (!上次位置_) return;
    预览_.平移(p.x - 上次位置_->x, p.y - 上次位置_->y);
    上次位置_ = p;
}

void 预览交互控制器::抬起() { 结束平移(); }

void 预览交互控制器::结束平移() {
    if (!上次位置_) return;
    上次位置_.reset();
    预览_.约束平移量();
}

void 预览交互控制器::滚轮(double 增量, 预览点 p) { 预览_.按步长缩放(false, 增量, p); }

void 预览交互控制器::修饰键变化(bool 按住Alt) {
    if (上次位置_ && 临时平移按键状态::松开Alt结束平移(快捷键_, 按住Alt)) 结束平移();
}

预览光标 预览交互控制器::光标() const {
    if (上次位置_) return 预览光标::握紧手;
    return 预览_.是否适合窗口() ? 预览光标::箭头 : 预览光标::张开手;
}

}  // namespace velmora
