#pragma once
// Qt's own texts (file and folder dialogs, standard buttons, context menus of
// text fields) in the interface's language, Simplified Chinese, so that the
// standard dialogs match the window around them.

#include <QString>

class QCoreApplication;
class QTranslator;

namespace velmora {

// Installs Qt's translation for the interface's language from `folder` (by
// default Qt's own translations folder) and returns it (owned by `app`).
// None, and nothing changes, when the translation is not there: Qt's texts
// then stay in English.
QTranslator* 安装Qt界面翻译(QCoreApplication& app, const QString& folder);
QTranslator* 安装Qt界面翻译(QCoreApplication& app);

}  // namespace velmora
