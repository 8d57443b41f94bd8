#pragma once
// Whether the temporary-pan key is held, for the preview's pan gestures.
// With the default binding, the bare Option (Alt) key, only the modifier
// held with a press counts; any other binding is followed by its key presses
// and releases, seen once by the preview's key watcher.
//
// A tap of the pan key does nothing else: the key bindings are unique, so
// the pan key never is the play/pause key as well. Main thread only.

#include "ui/settings/state/快捷键管理器.h"

namespace velmora {

class 临时平移按键状态 {
public:
    // Whether a press now pans: shortcuts may act, a pan binding exists, and
    // it is held (Alt for the bare Option binding, else its key).
    bool 激活(const 快捷键管理器* 快捷键, bool 按住Alt) const;
    // A key press or release; true when it is the pan key of a binding other
    // than bare Option, which the watcher then keeps from everything else.
    // Ignored while shortcuts may not act or a text field has the focus.
    bool 处理按键(const 快捷键管理器* 快捷键, bool 是按下, const 按键输入& e, bool 文本输入焦点);
    // Whether releasing Alt must end a pan now running.
    static bool 松开Alt结束平移(const 快捷键管理器* 快捷键, bool 按住Alt);
    bool 按下() const { return 按下_; }

private:
    bool 按下_ = false;
};

}  // namespace velmora
