#pragma once
// The main window "Velmora 视频稳定器": the workspace, the menus, the toolbar
// (settings, single export), the update banner, the appearance, and the one way every
// close goes (the close button, Ctrl+Q and the session's logout): work that
// runs is stopped only after the user agrees, the workspace is cleared, and
// then the window closes. No close waits on the main thread.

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
    // The open question "A task is still running", while it is shown.
    QMessageBox* 关闭确认框() const { return closeBox_; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void 刷新工具栏();
    void 应用外观();
    // The window and the whole application (menus, dialogs) take the choice.
    void 应用外观(界面外观选择 choice);
    void 准许关闭并关闭();
    void 显示停止失败();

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
};

}  // namespace velmora
