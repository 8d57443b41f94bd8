#pragma once
// The menu bar of the main window. Linux has no application menu, so the
// first menu "Velmora" carries "第三方开源声明…" and "Quit Velmora" (Ctrl+Q,
// the window's quit, which asks before it stops running work).
// "视频", "视图" and "编辑" carry ten of the bindable actions with the keys
// the shortcut manager holds now; they follow every change of a binding at
// once. An item acts only while the manager lets shortcuts act (not while
// the settings record a key), whether chosen by click or by key.

#include <map>

#include <QPointer>

class QAction;
class QMainWindow;
class QMenu;

namespace velmora {

class 应用状态;
class 第三方开源声明视图;
enum class 快捷键动作;

class 应用快捷键命令 {
public:
    // Builds the menus in `window`'s menu bar; `quit` goes into the first menu.
    应用快捷键命令(QMainWindow& window, 应用状态& app, QAction* quit);
    ~应用快捷键命令();

    QAction* 动作(快捷键动作 a) const { return actions_.at(a); }
    QAction* 声明动作() const { return notices_; }
    QMenu* 菜单(int index) const;
    // The notices window, made on first use and kept (none before).
    第三方开源声明视图* 声明窗口() const;
    void 打开第三方开源声明();
    // Closes the notices window, when it is open (the main window closes).
    void 关闭第三方开源声明();

private:
    void 刷新按键();

    QMainWindow& window_;
    应用状态& app_;
    std::map<快捷键动作, QAction*> actions_;
    QAction* notices_ = nullptr;
    QPointer<第三方开源声明视图> noticesWindow_;
};

}  // namespace velmora
