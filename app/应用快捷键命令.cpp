/*
 * Fills the main window's menu bar and ties its items to the application state. Items for bindable
 * actions pass through one helper, which guards the operation and records the action in a map; the
 * refresh then walks that map to set keys and texts, once at construction and again when the
 * shortcut manager's version changes. The notices window is separate: it is created on demand,
 * reused, and deleted with this object.
 */
#include "app/应用快捷键命令.h"

#include <functional>

#include <QAction>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include "app/state/应用状态.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/settings/state/快捷键管理器.h"
#include "ui/settings/views/第三方开源声明视图.h"

namespace velmora {

应用快捷键命令::应用快捷键命令(QMainWindow& window, 应用状态& app, QAction* quit) : window_(window), app_(app) {
    QMenuBar* bar = window.menuBar();
    bar->setObjectName(QStringLiteral("main-menu-bar"));
    QMenu* appMenu = bar->addMenu(QStringLiteral("Velmora"));
    notices_ = appMenu->addAction(QStringLiteral("第三方开源声明…"));
    notices_->setObjectName(QStringLiteral("open-third-party-notices"));
    // The handlers are tied to the window but capture this object, so it must exist as long as
    // they can be called.
    QObject::connect(notices_, &QAction::triggered, &window, [this] { 打开第三方开源声明(); });
    appMenu->addSeparator();
    quit->setText(QStringLiteral("Quit Velmora"));
    appMenu->addAction(quit);

    using A = 快捷键动作;
    auto item = [&](QMenu* menu, A a, std::function<void()> op) {
        auto* act = menu->addAction(QString::fromStdString(标题(a)));
        act->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(act, &QAction::triggered, &window, [this, op = std::move(op)] {
            // Asked at each trigger, not when the menu is built, because the answer changes while
            // the program runs.
            if (app_.快捷键().可以处理快捷键()) op();
        });
        actions_[a] = act;
    };
    QMenu* video = bar->addMenu(QStringLiteral("视频"));
    item(video, A::播放暂停, [this] { app_.播放器().切换播放暂停(); });
    item(video, A::选择目标, [this] { (void)app_.开始选择目标(); });
    video->addSeparator();
    item(video, A::上一帧, [this] { app_.播放器().上一帧(); });
    item(video, A::下一帧, [this] { app_.播放器().下一帧(); });
    QMenu* view = bar->addMenu(QStringLiteral("视图"));
    item(view, A::适合窗口, [this] { app_.预览().切换到适合窗口(); });
    item(view, A::实际大小, [this] { app_.预览().设置缩放倍率(1.0); });
    view->addSeparator();
    item(view, A::放大, [this] { app_.预览().放大(); });
    item(view, A::缩小, [this] { app_.预览().缩小(); });
    QMenu* edit = bar->addMenu(QStringLiteral("编辑"));
    item(edit, A::删除当前选中对象, [this] { app_.删除当前选中对象(); });
    item(edit, A::取消当前操作, [this] { app_.取消当前操作(); });

    // Bindings that exist already send no change notice, so the first keys are set here.
    刷新按键();
    QObject::connect(&app_.快捷键().notifier(), &Notifier::changed, &window, [this](int field) {
        if (field == 快捷键管理器::版本字段) 刷新按键();
    });
}

// The notices window has no parent that would delete it. The pointer is null if it was never
// opened, and deleting null does nothing.
应用快捷键命令::~应用快捷键命令() { delete noticesWindow_.data(); }

第三方开源声明视图* 应用快捷键命令::声明窗口() const { return noticesWindow_.data(); }

// Menus count from 0 in the order they were added, so 1 is "视频"; an index out of range gives null.
QMenu* 应用快捷键命令::菜单(int index) const {
    const auto menus = window_.menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    return index >= 0 && index < menus.size() ? menus[index] : nullptr;
}

void 应用快捷键命令::刷新按键() {
    for (auto& [a, act] : actions_) {
        QList<QKeySequence> keys;
        const auto b = app_.快捷键().当前快捷键(a);
        if (b)
            for (int combo : b->Qt按键组合()) keys << QKeySequence(combo);
        // An action without a binding passes an empty list, which clears the keys it had before.
        act->setShortcuts(keys);
        // The menu shows the key as the settings do: text after a tab takes
        // the place of Qt's own (translated, and differently named) key text.
        QString text = QString::fromStdString(标题(a));
        // The text is built from the bare title each time, so an old key text never piles up. Keys
        // exist only when b is set, so b can be read here.
        if (!keys.isEmpty()) text += QLatin1Char('\t') + QString::fromStdString(b->显示文本());
        act->setText(text);
    }
}

void 应用快捷键命令::关闭第三方开源声明() {
    if (noticesWindow_) noticesWindow_->close();
}

void 应用快捷键命令::打开第三方开源声明() {
    if (!noticesWindow_) {
        // A window of its own, not owned by the main window.
        noticesWindow_ = new 第三方开源声明视图();
        // Closing only hides the window, so the next call shows the same one again.
        noticesWindow_->setAttribute(Qt::WA_DeleteOnClose, false);
    }
    noticesWindow_->show();
    noticesWindow_->raise();
    noticesWindow_->activateWindow();
}

}  // namespace velmora
