#pragma once
// The main window "Velmora 视频稳定器": the workspace, the menus, the toolbar
// (settings, single export), the update banner, the appearance, and the two
// ways out, which share one stop path: closing the window (its close
// button) and quitting (Ctrl+Q, "Quit Velmora", the session's logout). Work
// that runs is stopped only after the user agrees to the question of the
// way taken, the workspace is cleared, and then the window closes, taking
// its secondary windows (the notices) with it; quitting then ends the
// application. No close waits on the main thread.
//
// When a panel or sheet over the window closes, the window takes the focus
// back, so its shortcuts work at once.

#include <memory>
#include <optional>

#include <QMainWindow>
#include <QPointer>

#include "ui/common/界面外观选择.h"

class QAction;
class QMessageBox;

namespace velmora {

class 应用状态;
class 应用快捷键命令;
class 设置占位面板;
class 主界面联动;
class 主界面内容;
class 更新横幅;

class 主窗口 : public QMainWindow {
public:
    explicit 主窗口(应用状态& app, QWidget* parent = nullptr);
    ~主窗口() override;

    主界面内容* 内容() const { return content_; }
    主界面联动& 联动() { return *link_; }
    QAction* 导出动作() const { return export_; }
    QAction* 设置动作() const { return settings_; }
    // The settings panel, over the window (one at a time).
    void 打开设置();
    设置占位面板* 设置面板() const;
    应用快捷键命令& 菜单命令() { return *menus_; }
    QAction* 退出动作() const { return quit_; }
    // "Quit Velmora": asks while work runs, stops or clears the workspace,
    // closes the windows and ends the application.
    void 退出应用();
    // The open question "A task is still running" (of closing or of
    // quitting), while it is shown.
    QMessageBox* 关闭确认框() const { return closeBox_; }
    // Tells the user, once a run, that the settings of this run will not be
    // kept (their file's place holds an odd item); the notice, or none when
    // it was shown already.
    QMessageBox* 提示设置不会保存();

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    enum class 结束方式 { 关闭窗口, 退出应用 };
    void 刷新工具栏();
    void 应用外观();
    // The window and the whole application (menus, dialogs) take the choice.
    void 应用外观(界面外观选择 choice);
    void 结束工作会话(结束方式 how);
    void 准许关闭并关闭(结束方式 how);
    void 显示停止失败(结束方式 how);

    应用状态& app_;
    std::unique_ptr<主界面联动> link_;
    std::unique_ptr<应用快捷键命令> menus_;
    QPointer<设置占位面板> settingsPanel_;
    主界面内容* content_ = nullptr;
    更新横幅* banner_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* export_ = nullptr;
    QAction* quit_ = nullptr;
    QMessageBox* closeBox_ = nullptr;
    bool 允许关闭_ = false;
    bool 正在处理关闭_ = false;
    bool 已提示设置不会保存_ = false;
};

}  // namespace velmora
