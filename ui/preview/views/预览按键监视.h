#pragma once
// The preview's watch on the keyboard, for the temporary pan: every key
// press and release in the preview's window goes through it once (to the
// widget with the focus), so the pan key is known to be held whichever widget
// has the focus. A pan key other than bare Option is kept from everything
// else; releasing Alt is reported so that a running pan can end.

#include <functional>

#include <QObject>
#include <QPointer>

#include "ui/preview/state/临时平移按键状态.h"

class QWidget;

namespace velmora {

class 预览按键监视 : public QObject {
public:
    // Watches the window of `所在`; installed on the application while it lives.
    预览按键监视(QWidget* 所在, 临时平移按键状态& 按键, const 快捷键管理器* 快捷键,
                 std::function<void(bool 按住Alt)> 修饰键变化);
    ~预览按键监视() override;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QPointer<QWidget> 所在_;
    临时平移按键状态& 按键_;
    const 快捷键管理器* 快捷键_;
    std::function<void(bool)> 修饰键变化_;
};

}  // namespace velmora
