#pragma once
// The original/stabilized picker over the preview for whole-frame materials:
// "稳定后" is refused while there is no usable render plan.

#include <functional>

#include "stabilization/values/目标稳定预览模式.h"
#include "ui/common/分段按钮组.h"

namespace velmora {

class 全局预览画面选择控件 : public 分段按钮组 {
public:
    explicit 全局预览画面选择控件(QWidget* parent = nullptr);

    void 设置选择(目标稳定预览模式 mode);
    void 设置有效RenderPlan(bool valid) { 设置分段可用(1, valid); }

    std::function<void(目标稳定预览模式)> 选择变更;
};

}  // namespace velmora
