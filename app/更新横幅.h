#pragma once
// The card in the window's top-right corner when the launch check found a
// newer version: headline, release notes (plain text), "前往下载页" and "关闭".

#include <QWidget>

class QLabel;

namespace velmora {

class 官网更新服务;

class 更新横幅 : public QWidget {
public:
    explicit 更新横幅(官网更新服务& service, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void 刷新();

    官网更新服务& service_;
    QLabel* headline_ = nullptr;
    QLabel* notes_ = nullptr;
};

}  // namespace velmora
