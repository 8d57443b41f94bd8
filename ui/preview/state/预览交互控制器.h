#pragma once
// The pointer over the preview where no box editing applies: the wheel
// zooms about the pointer, a double click toggles between the fitted
// picture and 100 %, and a drag while the temporary-pan key is held pans a
// zoomed picture. Points are the preview area's. Main thread only.

#include <optional>

#include "ui/preview/state/临时平移按键状态.h"
#include "ui/preview/state/预览变换状态.h"

namespace velmora {

enum class 预览光标 { 箭头, 十字, 张开手, 握紧手 };

class 预览交互控制器 {
public:
    预览交互控制器(预览变换状态& 预览, 临时平移按键状态& 按键, const 快捷键管理器* 快捷键)
        : 预览_(预览), 按键_(按键), 快捷键_(快捷键) {}

    // The zoom steps of one wheel event from its vertical scroll distance in
    // points: a quarter of it when the device scrolls precisely (touchpads),
    // all of it otherwise (mouse wheels, which scroll by lines).
    static double 滚轮增量(double 滚动点数Y, bool 精确滚动);

    void 按下(预览点 p, int 点击次数, bool 按住Alt);
    void 拖动(预览点 p);
    void 抬起();
    void 滚轮(double 增量, 预览点 p);
    // Releasing Alt ends a pan with the bare Option binding.
    void 修饰键变化(bool 按住Alt);
    bool 平移中() const { return 上次位置_.has_value(); }
    预览光标 光标() const;

private:
    void 结束平移();

    预览变换状态& 预览_;
    临时平移按键状态& 按键_;
    const 快捷键管理器* 快捷键_;
    std::optional<预览点> 上次位置_;
};

}  // namespace velmora
