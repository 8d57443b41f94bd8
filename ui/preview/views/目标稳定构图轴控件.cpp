/*
 * Links a slider to one axis of the framing state in both directions. A move by the user goes
 * through 写入 into the state, whose notification brings 刷新 back to the slider with its signals
 * blocked, so the loop ends there. Without a range for the axis, the slider is hidden and
 * paintEvent draws a bar instead.
 */
#include "ui/preview/views/目标稳定构图轴控件.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QSlider>

#include "ui/common/香槟铜配色.h"
#include "ui/common/滚轮焦点.h"
#include "ui/preview/state/构图滑块刻度.h"
#include "ui/preview/state/目标稳定构图控制状态.h"

namespace velmora {

目标稳定构图轴控件::目标稳定构图轴控件(QString 标签, 目标稳定构图控制状态& 构图, QWidget* parent)
    : QWidget(parent), 标签_(std::move(标签)), 构图_(构图) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMaximumWidth(QWIDGETSIZE_MAX);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    滑块_ = new QSlider(Qt::Horizontal, this);
    仅聚焦时响应滚轮(滑块_);
    滑块_->setObjectName(水平() ? "composition-x" : "composition-y");
    滑块_->setAccessibleName(水平() ? "水平位置" : "垂直位置");
    滑块_->setSingleStep(1);
    滑块_->setPageStep(10);
    row->addWidget(滑块_);

    QObject::connect(滑块_, &QSlider::sliderPressed, this, [this] {
        if (编辑状态变化) 编辑状态变化(true);
    });
    // The value is written before any commit, so the commit sees the new framing; during a drag
    // only the write happens.
    QObject::connect(滑块_, &QSlider::valueChanged, this, [this](int step) {
        写入(step);
        if (!滑块_->isSliderDown() && 提交) 提交();
    });
    QObject::connect(滑块_, &QSlider::sliderReleased, this, [this] {
        if (编辑状态变化) 编辑状态变化(false);
        if (提交) 提交();
    });
    QObject::connect(&构图_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    刷新();
}

bool 目标稳定构图轴控件::已锁定() const {
    return !(水平() ? 构图_.水平位置范围() : 构图_.垂直位置范围()).has_value();
}

// Changes one axis in a copy of the offset so the other keeps its value, and skips an equal result
// to avoid a needless notification.
void 目标稳定构图轴控件::写入(int 刻度) {
    const auto range = 水平() ? 构图_.水平位置范围() : 构图_.垂直位置范围();
    if (!range) return;
    目标稳定构图偏移 offset = 构图_.偏移();
    (水平() ? offset.水平归一化偏移 : offset.垂直归一化偏移) = 构图滑块刻度::值(刻度, *range);
    if (offset == 构图_.偏移()) return;
    构图_.设置偏移(offset);
}

void 目标稳定构图轴控件::刷新() {
    const auto range = 水平() ? 构图_.水平位置范围() : 构图_.垂直位置范围();
    滑块_->setVisible(range.has_value());
    setToolTip(range ? QString() : QString("适当放大画面后可调整位置"));
    if (range) {
        const double v = 水平() ? 构图_.偏移().水平归一化偏移 : 构图_.偏移().垂直归一化偏移;
        // Both setRange, which may clamp the value, and setValue can emit valueChanged; unblocked,
        // a mere refresh would write and commit. While the handle is held its value is not set, so
        // it does not jump under the pointer.
        const QSignalBlocker block(滑块_);
        滑块_->setRange(0, 构图滑块刻度::刻度数(*range));
        if (!滑块_->isSliderDown()) 滑块_->setValue(构图滑块刻度::刻度(v, *range));
    }
    update();
}

void 目标稳定构图轴控件::paintEvent(QPaintEvent*) {
    if (!已锁定()) return;
    // The locked capsule: 4 points high across the control.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = 香槟铜配色::主前景(香槟铜配色::方案(this));
    c.setAlphaF(0.28 * 0.6);
    QPainterPath path;
    // Centred vertically: at a height of 22 the bar runs from y = 9 to 13.
    const QRectF bar(0, height() / 2.0 - 2, width(), 4);
    path.addRoundedRect(bar, 2, 2);
    p.fillPath(path, c);
}

}  // namespace velmora
