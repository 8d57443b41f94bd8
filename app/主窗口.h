#pragma once

#include <QMainWindow>

namespace velmora {

// The main window "Velmora 视频稳定器". It grows its content as the views land.
class 主窗口 : public QMainWindow {
public:
    explicit 主窗口(QWidget* parent = nullptr);
};

}  // namespace velmora
