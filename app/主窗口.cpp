/*
 * Builds the main window around the workspace, toolbar, shortcuts and update banner, and controls
 * how it closes. Notifications from the application, export, tracking and glue objects lead to a
 * deferred toolbar refresh. A close request or a quit goes through 结束工作会话, which asks about
 * running work, has the session stopped or cleared, and closes the window once that has succeeded.
 * The flags 正在处理关闭_ and 允许关闭_ carry this sequence across event loop turns, so their order of
 * changes matters.
 */
#include "app/主窗口.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QSessionManager>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QWindow>

#include <utility>

#include "app/state/官网更新服务.h"
#include "app/state/应用状态.h"
#include "app/主界面内容.h"
#include "app/主界面联动.h"
#include "app/应用快捷键命令.h"
#include "app/更新横幅.h"
#include "experiments/views/PellmarkParity实验视图.h"
#include "experiments/views/R31小目标Planar实验视图.h"
#include "experiments/views/R3Planar长时实验视图.h"
#include "experiments/views/平面实验可视验收视图.h"
#include "export/导出状态模型.h"
#include "platform/settings_storage.h"
#include "tracking/session/跟踪会话.h"
#include "ui/common/提示框.h"
#include "ui/common/界面外观选择.h"
#include "ui/common/香槟铜配色.h"
#include "ui/settings/views/快捷键设置视图.h"
#include "ui/settings/views/设置占位面板.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"

namespace velmora {

// The order of construction matters: the glue object exists before the workspace that refers to
// it, and the export action before the first 刷新工具栏.
主窗口::主窗口(应用状态& app, QWidget* parent) : QMainWindow(parent), app_(app) {
    setWindowTitle(QStringLiteral("Velmora 视频稳定器"));
    setObjectName(QStringLiteral("main-window"));
    resize(1400, 900);
    setMinimumSize(1020, 680);
    (void)app_.双队列流水线();  // made on the window's first build, then kept
    if (app_.显示平面实验) {
        // The developer bench opens over the window once it is on screen.
        QTimer::singleShot(0, this, [this] {
            auto* sheet = new 平面实验可视验收视图(app_.素材(), app_.平面实验(), app_.播放器(), this);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setObjectName(QStringLiteral("planar-bench"));
            sheet->show();
        });
    }
    if (app_.显示R3平面实验) {
        // The window is the timer's context, so the bench is not created if the window is
        // destroyed before the event loop gets here.
        QTimer::singleShot(0, this, [this] {
            auto* sheet = new R3Planar长时实验视图(app_.素材(), app_.R3平面实验(), app_.播放器(), this);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setObjectName(QStringLiteral("longterm-bench"));
            QObject::connect(sheet, &QDialog::finished, this, [this] { app_.显示R3平面实验 = false; });
            sheet->show();
        });
    }
    if (app_.显示R31小目标平面实验) {
        QTimer::singleShot(0, this, [this] {
            auto* sheet = new R31小目标Planar实验视图(app_.素材(), app_.R31小目标平面实验(), app_.播放器(), this);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setObjectName(QStringLiteral("smalltarget-bench"));
            QObject::connect(sheet, &QDialog::finished, this, [this] { app_.显示R31小目标平面实验 = false; });
            sheet->show();
        });
    }
    if (app_.显示PellmarkParity实验) {
        QTimer::singleShot(0, this, [this] {
            auto* sheet = new PellmarkParity实验视图(app_.素材(), app_.PellmarkParity实验(), app_.播放器(), this);
            sheet->setAttribute(Qt::WA_DeleteOnClose);
            sheet->setObjectName(QStringLiteral("parity-bench"));
            QObject::connect(sheet, &QDialog::finished, this, [this] { app_.显示PellmarkParity实验 = false; });
            sheet->show();
        });
    }

    link_ = std::make_unique<主界面联动>(app_);
    // The dialog blocks until it is answered. An empty string means it was cancelled and becomes
    // none, the value the glue object expects for that.
    link_->选择文件夹 = [this](const QString& message, const std::optional<std::filesystem::path>& start) {
        const QString folder = QFileDialog::getExistingDirectory(
            this, message, start ? QString::fromStdString(start->string()) : QString(), QFileDialog::ShowDirsOnly);
        return folder.isEmpty() ? std::nullopt : std::optional(std::filesystem::path(folder.toStdString()));
    };
    content_ = new 主界面内容(*link_, this);
    setCentralWidget(content_);

    auto* bar = addToolBar(QStringLiteral("工具栏"));
    bar->setObjectName(QStringLiteral("main-toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setContextMenuPolicy(Qt::PreventContextMenu);
    // The expanding spacer takes the free width and pushes the two actions to the far end of the
    // bar.
    auto* spacer = new QWidget(bar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    bar->addWidget(spacer);
    settings_ = bar->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView), QStringLiteral("设置"));
    settings_->setObjectName(QStringLiteral("open-settings"));
    connect(settings_, &QAction::triggered, this, [this] { 打开设置(); });
    export_ = bar->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("手动导出"));
    export_->setObjectName(QStringLiteral("start-export"));
    connect(export_, &QAction::triggered, this, [this] { content_->开始导出(); });

    quit_ = new QAction(QStringLiteral("Quit Velmora"), this);
    quit_->setObjectName(QStringLiteral("quit"));
    quit_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The application context lets the shortcut work while another window of the program, such as
    // a settings panel, is active.
    quit_->setShortcutContext(Qt::ApplicationShortcut);
    connect(quit_, &QAction::triggered, this, [this] { 退出应用(); });
    // A shortcut only works for an action attached to a widget, so the window holds this one
    // itself.
    addAction(quit_);
    menus_ = std::make_unique<应用快捷键命令>(*this, app_, quit_);

    banner_ = new 更新横幅(app_.更新服务(), this);
    app_.更新服务().打开网页 = [](const QUrl& url) { QDesktopServices::openUrl(url); };

    // The refresh waits for the next turn of the event loop, so it reads the state after the code
    // that sent the notification has finished. Several notifications queue several refreshes,
    // which merely set the same values again.
    auto refresh = [this](int) { QTimer::singleShot(0, this, [this] { 刷新工具栏(); }); };
    connect(&app_.notifier(), &Notifier::changed, this, refresh);
    connect(&app_.导出状态().notifier(), &Notifier::changed, this, refresh);
    connect(&app_.跟踪().通知器(), &Notifier::changed, this, refresh);
    connect(&link_->notifier(), &Notifier::changed, this, refresh);
    刷新工具栏();
    应用外观();

    // Logging out asks the application to quit; it takes the same way.
    // While work runs the logout is held back (when the session allows it)
    // so that the question can be answered.
    connect(qApp, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
        if (app_.当前工作会话运行中() && manager.allowsInteraction()) manager.cancel();
        退出应用();
    });
    // Watches its panels and sheets close (see eventFilter).
    qApp->installEventFilter(this);
}

// Members such as link_ are destroyed before the QWidget base deletes its child widgets. Left to
// that order, the views would outlive the object they refer to, so the central widget is deleted
// by hand.
主窗口::~主窗口() {
    // The workspace's views hold the glue object (and its framing editor):
    // they go before it does.
    delete takeCentralWidget();
    // The update service is not owned by the window, so the callback installed in the constructor
    // is withdrawn here.
    app_.更新服务().打开网页 = nullptr;
}

// Reads all three values from the glue object at once, so title, help and enabled state describe
// the same moment.
void 主窗口::刷新工具栏() {
    export_->setText(link_->导出标题());
    export_->setToolTip(link_->导出帮助());
    export_->setEnabled(link_->导出可用());
}

// Applies the saved choice; the overload below takes one directly, as when the settings panel
// reports a change.
void 主窗口::应用外观() {
    QSettings settings;
    应用外观(读取界面外观(settings));
}

void 主窗口::应用外观(界面外观选择 choice) {
    香槟铜配色::应用到程序(choice);
    香槟铜配色::应用外观(this, choice);
}

设置占位面板* 主窗口::设置面板() const { return settingsPanel_.data(); }

// At most one panel is open: a second request raises the existing one. The panel deletes itself on
// closing, which empties settingsPanel_, so the next request builds a new one.
void 主窗口::打开设置() {
    if (auto* open = 设置面板()) {
        open->raise();
        return;
    }
    // The lambda lets the panel ask for the tracking state when it needs it, instead of keeping
    // the value from the moment it was opened.
    auto* panel = new 设置占位面板(app_.导出产品设置(), app_.缓存管理(), app_.缩略图服务(), app_.更新服务(),
                                  [this] { return 是否进行中(app_.跟踪().状态()); }, this);
    panel->设置快捷键区域(new 快捷键设置视图(app_.快捷键()));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->外观变更 = [this](界面外观选择 choice) { 应用外观(choice); };
    settingsPanel_ = panel;
    panel->open();
}

// A fixed appearance ignores changes of the desktop theme. The setting is read anew each time, so
// a choice made meanwhile counts.
void 主窗口::changeEvent(QEvent* e) {
    // With "follow the system" a theme change of the desktop arrives as a new
    // application palette; take it over.
    if (e->type() == QEvent::ApplicationPaletteChange || e->type() == QEvent::ThemeChange) {
        QSettings settings;
        if (读取界面外观(settings) == 界面外观选择::system) 香槟铜配色::应用外观(this, 界面外观选择::system);
    }
    QMainWindow::changeEvent(e);
}

void 主窗口::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // Keeps the banner 16 pixels from the top and right edges: in a 1400 wide window a 400 wide
    // banner goes to x = 984. Qt holds back the resize event of a window not yet shown, so banner_
    // already exists when the constructor's resize arrives here.
    if (banner_->isVisible()) banner_->move(width() - banner_->width() - 16, 16);
}

// The permission is set before close(), because closeEvent reads it to tell this final close from
// a new request.
void 主窗口::准许关闭并关闭(结束方式 how) {
    允许关闭_ = true;
    // Closing again from inside a close request is refused by Qt: go round the loop.
    QTimer::singleShot(0, this, [this, how] {
        close();
        // Once the window has gone; Qt's quit asks every window to close first.
        if (how == 结束方式::退出应用 && !isVisible()) QCoreApplication::quit();
    });
}

// Reached when the session could not be ended. The window stays usable, and as 正在处理关闭_ has been
// cleared by then, the user can try again.
void 主窗口::显示停止失败(结束方式 how) {
    显示提示(this, QStringLiteral("The task could not be stopped safely"),
             how == 结束方式::退出应用
                 ? QStringLiteral("Velmora will remain open so the current work can finish safely. Please try again.")
                 : QStringLiteral("This window remains open so the current work can finish safely. Please try again."),
             {}, QStringLiteral("OK"), true);
}

void 主窗口::退出应用() { 结束工作会话(结束方式::退出应用); }

// The first call shows the notice and returns its box; later calls return null, so callers have to
// allow for that.
QMessageBox* 主窗口::提示设置不会保存() {
    if (std::exchange(已提示设置不会保存_, true)) return nullptr;
    return 显示提示(this, QString::fromUtf8(kSettingsNotKeptTitle), QString::fromUtf8(kSettingsNotKeptMessage), {},
                    QStringLiteral("知道了"), true);
}

// A close normally passes here twice. The first event is ignored and starts the end of the
// session; after success 准许关闭并关闭 closes again and the event is accepted. The permission is used up
// at once, so a later close asks afresh.
void 主窗口::closeEvent(QCloseEvent* e) {
    if (允许关闭_) {
        允许关闭_ = false;
        // The notices window has no parent: left open it would keep the
        // application running without its main window.
        menus_->关闭第三方开源声明();
        e->accept();
        return;
    }
    e->ignore();
    结束工作会话(结束方式::关闭窗口);
}

// Both ways out, closing and quitting, meet here. With work running the user decides first;
// otherwise the session is cleared straight away.
void 主窗口::结束工作会话(结束方式 how) {
    if (正在处理关闭_) return;  // a stop or a question is already under way
    // The end of the session may be reported after the window is gone, so the callbacks hold a
    // guarded pointer and check it before use.
    QPointer<主窗口> self(this);
    const auto done = [self, how](bool ok) {
        if (!self) return;
        self->正在处理关闭_ = false;
        if (ok) self->准许关闭并关闭(how);
        else self->显示停止失败(how);
    };
    if (app_.当前工作会话运行中()) {
        // A question already on screen is brought forward instead of being asked a second time.
        if (closeBox_) {
            closeBox_->raise();
            return;
        }
        const bool quitting = how == 结束方式::退出应用;
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("A task is still running"),
                                    QStringLiteral("A task is still running"), QMessageBox::NoButton, this);
        box->setTextFormat(Qt::PlainText);
        box->setInformativeText(
            quitting ? QStringLiteral("Stop the current task and quit Velmora? Your settings, source videos and "
                                      "completed exports will be kept.")
                     : QStringLiteral("Stop the current task and close this window? Your settings, source videos "
                                      "and completed exports will be kept."));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        QPushButton* stop = box->addButton(
            quitting ? QStringLiteral("Stop Task and Quit") : QStringLiteral("Stop Task and Close"),
            QMessageBox::DestructiveRole);
        QPushButton* cancel = box->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Cancel answers both Enter and Escape, so running work is not stopped by a reflex key
        // press.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        closeBox_ = box;
        connect(box, &QMessageBox::finished, this, [self, box, stop, done](int) {
            if (!self) return;
            self->closeBox_ = nullptr;
            // Cancel, or closing the box, leaves the work running and the window open.
            if (box->clickedButton() != stop) return;
            // Set before the call, because done clears it and may run before the call returns. Set
            // afterwards, it would stay true and block later attempts to close.
            self->正在处理关闭_ = true;
            self->app_.停止并清理当前工作会话(done);
        });
        box->open();
        return;
    }
    // The same order as above: done may run during the call and has to find the flag already set.
    正在处理关闭_ = true;
    app_.清空当前工作会话(done);
}

// Installed on the application, this sees the events of all its objects, so the cheap type test
// comes first. It returns false throughout: events are watched, not consumed.
bool 主窗口::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() != QEvent::Hide || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // Leaves just the separate windows whose parent lies in this one; hidden child widgets,
    // parentless windows and the main window itself are passed over.
    if (w == this || !w->isWindow() || !w->parentWidget() || w->parentWidget()->window() != this) return false;
    // A panel, sheet or question of this window closed. Where nothing took
    // the focus in its place (no window manager to hand it on, or none that
    // does), the window takes it back, so that its shortcuts work at once.
    QTimer::singleShot(0, this, [this] {
        // Checked one turn later, when the focus has had a chance to move. A visible focus window
        // keeps it, and a hidden or minimised main window is not activated.
        const QWindow* focus = QGuiApplication::focusWindow();
        if (isVisible() && !isMinimized() && (!focus || !focus->isVisible())) activateWindow();
    });
    return false;
}

}  // namespace velmora
