/*
 * Loads Qt's message catalogue into a translator and installs it only once loading has succeeded;
 * the one-argument form supplies Qt's own folder.
 */
#include "app/界面翻译.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "platform/log.h"

namespace velmora {

namespace {
// The interface is written in Simplified Chinese whatever the system's language.
constexpr const char* kQtTranslation = "qtbase_zh_CN";
}  // namespace

QTranslator* 安装Qt界面翻译(QCoreApplication& app, const QString& folder) {
    // Parented to the application because installTranslator takes no ownership.
    auto* translator = new QTranslator(&app);
    if (!translator->load(QString::fromLatin1(kQtTranslation), folder)) {
        // Without this the unused translator would linger until the application object is
        // destroyed.
        delete translator;
        logWarning(logCategory("app"), "Qt's own translation %s is not installed; its dialogs stay in English",
                   kQtTranslation);
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

QTranslator* 安装Qt界面翻译(QCoreApplication& app) {
    return 安装Qt界面翻译(app, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace velmora
