#pragma once
// The stabilization-mode selector of a material card: one segment per
// offered mode (target, global); a material whose mode is off shows none
// selected. Every press reports its mode, also the selected one.

#include <functional>

#include "model/稳定模式.h"
#include "ui/common/分段按钮组.h"

namespace velmora {

class 素材卡稳定模式选择控件 : public 分段按钮组 {
public:
    explicit 素材卡稳定模式选择控件(QWidget* parent = nullptr);

    void 设置当前模式(稳定模式 mode);
    void 设置已锁定(bool locked) { setEnabled(!locked); }

    std::function<void(稳定模式)> 选择动作;
};

}  // namespace velmora
