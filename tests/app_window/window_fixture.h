#pragma once
// The real window (1400 x 900 unless told) over a fresh application state,
// its settings kept in a scratch folder.

#include <QSettings>
#include <QSize>

#include "app/state/应用状态.h"
#include "app/主窗口.h"
#include "tests/support/common/test_support.h"

namespace velmora::test {

struct ShownWindow {
    ScratchDir settings;
    bool settingsPointed = (QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                                               QString::fromStdString(settings.path().string())),
                            true);
    应用状态 app;
    主窗口 window{app};

    explicit ShownWindow(QSize size = QSize(1400, 900)) {
        window.resize(size);
        window.show();
    }
};

}  // namespace velmora::test
