#pragma once
// The original/stabilized picker over the preview for target materials and
// materials with stabilization off. Locked unless both readiness flags hold.

#include <functional>

#include "stabilization/values/目标稳定预览模式.h"
#include "ui/common/分段按钮组.h"

namespace velmora {

class 预览画面选择控件 : public 分段按钮组 {
public:
    explicit 预览画面选择控件(QWidget* parent = nullptr);

    // True unless both flags are true.
    static bool 计算锁定(bool 有跟踪结果, bool 稳定结果可用) { return !(有跟踪结果 && 稳定结果可用); }

    void 设置选择(目标稳定预览模式 mode);
    void 设置已锁定(bool locked) { setEnabled(!locked); }

    std::function<void(目标稳定预览模式)> 选择变更;
};

}  // namespace velmora
