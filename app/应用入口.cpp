#include <QApplication>
#include <QTimer>

#include <cstdlib>

#include "app/state/应用状态.h"
#include "app/state/品牌启动动画协调器.h"
#include "app/品牌启动动画视图.h"
#include "app/主窗口.h"
#include "app/界面翻译.h"
#include "platform/app_identity.h"
#include "platform/core/process_memory.h"
#include "platform/scratch_cleanup.h"
#include "platform/settings_storage.h"
#include "ui/preview/views/专业GPU稳定预览视图.h"

int main(int argc, char** argv) {
    // Before any thread exists: freed memory gathers in a few arenas, where
    // the end-of-work trims can hand it back.
    velmora::limitMallocArenas();
    // The GPU preview draws with OpenGL 3.3 core; contexts take their format
    // from this default, which must be set before the application exists.
    velmora::专业GPU稳定预览视图::设置默认OpenGL格式();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(velmora::kApplicationName));
    QApplication::setOrganizationName(QString::fromUtf8(velmora::kOrganizationName));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora 视频稳定器"));
    // Qt's own dialogs speak the interface's language; without the
    // translation installed they stay in English and the rest runs as is.
    velmora::安装Qt界面翻译(app);
    // Before anything reads a setting: an odd item under the settings file's
    // name would hold the first read forever.
    const velmora::SettingsStorageGuard settings = velmora::guardSettingsStorage();

    // Exports in progress are removed on every way out of the process; what
    // a kill or a power cut left is removed now, from the journal.
    velmora::startApplicationScratchCleanup();

    // The application state lives for the whole process; the window binds to it.
    velmora::应用状态 state;
    // Developer benches open only on request; the shipped window never shows them.
    const QString bench = qEnvironmentVariable("VELMORA_DEVELOPER_BENCH");
    if (bench == QStringLiteral("planar")) state.显示平面实验 = true;
    if (bench == QStringLiteral("longterm")) state.显示R3平面实验 = true;
    if (bench == QStringLiteral("smalltarget")) state.显示R31小目标平面实验 = true;
    if (bench == QStringLiteral("parity")) state.显示PellmarkParity实验 = true;
    // The launch animation plays over the window and then removes itself.
    velmora::品牌启动动画协调器 launch;
    velmora::主窗口 window(state);
    new velmora::品牌启动动画视图(launch, &window);
    window.show();
    QTimer::singleShot(0, &window, [&state] { state.启动时检查更新(); });
    if (settings.userScopeMoved) {
        // Once the launch animation has made way for the window.
        const auto tell = [&window] { window.提示设置不会保存(); };
        if (launch.已完成()) {
            QTimer::singleShot(0, &window, tell);
        } else {
            QObject::connect(&launch.notifier(), &velmora::Notifier::changed, &window, [&launch, tell](int field) {
                if (field == velmora::品牌启动动画协调器::已完成字段 && launch.已完成()) tell();
            });
        }
    }

    // Smoke runs (tests, CI) start the window and close it after the given
    // delay, through the window's own close path.
    if (const char* ms = std::getenv("VELMORA_QUIT_AFTER_MS")) {
        QTimer::singleShot(std::atoi(ms), &window, [&window] { window.close(); });
    }
    return app.exec();
}
