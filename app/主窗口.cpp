#include "app/主窗口.h"

#include <QLabel>

#include "trackcore/velmoratrack.h"

namespace velmora {

主窗口::主窗口(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Velmora 视频稳定器"));
    resize(1400, 900);
    setMinimumSize(1020, 680);

    // The tracking library is linked at start; show which vision backend it carries.
    const char* version = vlm_opencv_backend_available() ? vlm_opencv_backend_version() : nullptr;
    auto* placeholder = new QLabel(
        QStringLiteral("导入视频素材以开始稳定\nOpenCV %1").arg(version ? QString::fromUtf8(version) : QStringLiteral("unknown")),
        this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
}

}  // namespace velmora
