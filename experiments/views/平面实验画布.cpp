/*
 * Draws the state of a planar run and redraws it as that state changes. The notifier's field
 * number decides how much work is done: a new frame rebuilds the cached picture, while a new
 * quadrilateral, diagnostic or error only schedules a repaint. Painting reads everything but the
 * picture straight from the state, so the state must outlive the widget.
 */
#include "experiments/views/平面实验画布.h"

#include <QPainter>
#include <QPainterPath>

#include <opencv2/core.hpp>

#include "experiments/state/平面实验可视验收状态.h"
#include "experiments/views/实验表单部件.h"
#include "experiments/views/平面实验可视验收显示辅助.h"
#include "ui/common/界面字体.h"

namespace velmora {

namespace 部件 = 实验表单部件;

平面实验画布::平面实验画布(平面实验可视验收状态& 状态, QWidget* parent) : QWidget(parent), 状态_(状态) {
    setMinimumHeight(360);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    QObject::connect(&状态_.notifier(), &Notifier::changed, this, [this](int field) {
        using S = 平面实验可视验收状态;
        if (field == S::当前帧字段) 更新图像();
        if (field == S::当前帧字段 || field == S::当前四边形字段 || field == S::当前诊断字段 || field == S::最后错误字段) {
            update();
        }
    });
    // Picks up a frame the state already held before the connection was made.
    更新图像();
}

void 平面实验画布::更新图像() {
    // Clearing first means a missing frame or a failed conversion leaves a null picture instead of
    // the previous frame's.
    图像_ = QImage();
    if (const auto& frame = 状态_.当前帧()) {
        if (const auto picture = frame->预览图像()) 图像_ = 部件::图像(*picture);
    }
}

void 平面实验画布::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area = rect();
    p.setFont(font());
    部件::绘制画面(p, area, 图像_, 状态_.当前帧(), 状态_.当前四边形(), Qt::yellow,
                 状态_.最后错误() ? QString::fromStdString(*状态_.最后错误()) : QStringLiteral("等待 Planar 实验帧"));

    QFont tagFont = 界面字体::说明二(font());
    tagFont.setWeight(QFont::DemiBold);
    部件::绘制标签(p, QStringLiteral("RAW QUAD · Working Image Pixel"), tagFont, QColor(0, 0, 0, 140),
                 QColor(255, 255, 255, 217), area.topLeft() + QPointF(10, 10), 部件::锚点::左上, 7, 4, -1);
    const auto& diagnostics = 状态_.当前诊断();
    if (diagnostics && diagnostics->状态 == 参考平面连续跟踪状态::failure) {
        QFont badge = 界面字体::说明(font());
        badge.setWeight(QFont::Medium);
        部件::绘制标签(p, QStringLiteral("当前帧无有效四边形"), badge, QColor(255, 0, 0, 191), Qt::white,
                     area.bottomRight() - QPointF(10, 10), 部件::锚点::右下, 7, 7, 5);
    }
}

}  // namespace velmora
