/*
 * Tells whether the pan key is held by two routes: bare Option comes from the caller's modifier
 * state, any other binding from 按下_, which 处理按键 keeps. Such a binding's key events must therefore
 * pass through 处理按键 before 激活 is asked.
 */
#include "ui/preview/state/临时平移按键状态.h"

namespace velmora {

bool 临时平移按键状态::激活(const 快捷键管理器* 快捷键, bool 按住Alt) const {
    if (!快捷键 || !快捷键->可以处理快捷键()) return false;
    const auto pan = 快捷键->临时平移快捷键();
    if (!pan) return false;
    return pan->是否仅Option键() ? 按住Alt : 按下_;
}

bool 临时平移按键状态::处理按键(const 快捷键管理器* 快捷键, bool 是按下, const 按键输入& e, bool 文本输入焦点) {
    if (!快捷键 || !快捷键->可以处理快捷键() || 文本输入焦点) return false;
    const auto pressed = 快捷键绑定::从按键事件(e);
    const auto pan = 快捷键->临时平移快捷键();
    if (!pressed || !pan || pan->是否仅Option键() || *pressed != *pan) return false;
    // X11 repeats a held key as release and press pairs: neither changes anything.
    if (!e.自动重复) 按下_ = 是按下;
    return true;
}

bool 临时平移按键状态::松开Alt结束平移(const 快捷键管理器* 快捷键, bool 按住Alt) {
    if (!快捷键 || 按住Alt) return false;
    const auto pan = 快捷键->临时平移快捷键();
    return pan && pan->是否仅Option键();
}

}  // namespace velmora
