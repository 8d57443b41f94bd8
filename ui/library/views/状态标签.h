#pragma once
// A material's task state as a small coloured capsule with its title.

#include <QWidget>

#include "model/稳定模式.h"

namespace velmora {

class 状态标签 : public QWidget {
public:
    explicit 状态标签(任务状态 state = 任务状态::notConfigured, bool compact = true, QWidget* parent = nullptr);

    void 设置状态(任务状态 state);
    任务状态 状态() const { return state_; }
    QString 文本() const;
    // The colour of the text; the capsule is the same at 14 % opacity.
    QColor 颜色() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QFont labelFont() const;
    任务状态 state_;
    bool compact_;
};

}  // namespace velmora
