#include <QApplication>
#include <QTimer>

#include <cstdlib>

#include "app/主窗口.h"
#include "platform/app_identity.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(velmora::kApplicationName));
    QApplication::setOrganizationName(QString::fromUtf8(velmora::kOrganizationName));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmora 视频稳定器"));

    velmora::主窗口 window;
    window.show();

    // Smoke runs (tests, CI) start the window and quit after the given delay.
    if (const char* ms = std::getenv("VELMORA_QUIT_AFTER_MS")) {
        QTimer::singleShot(std::atoi(ms), &app, &QCoreApplication::quit);
    }
    return app.exec();
}
