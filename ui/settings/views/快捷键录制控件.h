#pragma once
// The invisible key recorder (2 x 2) of a recording shortcut row. It takes
// the keyboard focus one event-loop turn after it is shown and claims every
// key before any shortcut or dialog sees it (Space, Delete, Escape, Return
// and Tab are recorded, not acted on). Each press that makes a binding is
// handed to 捕获; automatic repeats, bare modifiers and keys that make no
// binding are swallowed and recording goes on.

#include <functional>

#include <QWidget>

#include "ui/settings/state/快捷键绑定.h"

namespace velmora {

class 快捷键录制控件 : public QWidget {
public:
    explicit 快捷键录制控件(QWidget* parent = nullptr);

    std::function<void(const 快捷键绑定&)> 捕获;

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void showEvent(QShowEvent* e) override;
};

}  // namespace velmora
