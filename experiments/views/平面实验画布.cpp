#include "experiments/views/平面实验画布.h"

#include <QPainter>
#include <QPainterPath>

#include <opencv2/core.hpp>

#include "experiments/state/平面实验可视验收状态.h"
#include "experiments/views/平面实验可视验收显示辅助.h"
#include "ui/common/界面字体.h"

namespace velmora {

namespace {

QImage toImage(const cv::Mat& m) {
    if (m.empty()) return {};
    if (m.type() == CV_8UC3) {
        return QImage(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), QImage::Format_BGR888).copy();
    }
    if (m.type() == CV_8UC1) {
        return QImage(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), QImage::Format_Grayscale8).copy();
    }
    if (m.type() == CV_8UC4) {
        return QImage(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), QImage::Format_ARGB32).copy();
    }
    return {};
}

// A text in a filled capsule or rounded box at `anchor` (its top-left or bottom-right corner).
void drawTag(QPainter& p, const QString& text, const QFont& font, const QColor& fill, const QColor& ink, QPointF anchor,
             bool fromBottomRight, double padX, double padY, double radius) {
    p.setFont(font);
    const QFontMetricsF fm(font);
    const QSizeF size(fm.horizontalAdvance(text) + 2 * padX, fm.height() + 2 * padY);
    const QPointF topLeft = fromBottomRight ? anchor - QPointF(size.width(), size.height()) : anchor;
    const QRectF box(topLeft, size);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(box, radius < 0 ? size.height() / 2 : radius, radius < 0 ? size.height() / 2 : radius);
    p.setPen(ink);
    p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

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
    更新图像();
}

void 平面实验画布::更新图像() {
    图像_ = QImage();
    if (const auto& frame = 状态_.当前帧()) {
        if (const auto picture = frame->预览图像()) 图像_ = toImage(*picture);
    }
}

void 平面实验画布::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QPainterPath clip;
    clip.addRoundedRect(area, 8, 8);
    p.setClipPath(clip);
    p.fillRect(area, Qt::black);

    const auto& frame = 状态_.当前帧();
    if (frame && !图像_.isNull()) {
        const QRectF fit = 平面实验可视验收显示辅助::适配矩形(QSizeF(图像_.width(), 图像_.height()), area);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(fit, 图像_);
        if (const auto& quad = 状态_.当前四边形()) {
            // The quadrilateral is in working-image pixels; the picture may be a smaller preview of it.
            const auto points = 平面实验可视验收显示辅助::四边形画布点(
                *quad, QSizeF(static_cast<double>(frame->宽度()), static_cast<double>(frame->高度())), fit);
            if (points.size() == 4) {
                QPainterPath path(points[0]);
                for (size_t i = 1; i < 4; ++i) path.lineTo(points[i]);
                path.closeSubpath();
                p.setPen(QPen(Qt::yellow, 2));
                p.setBrush(Qt::NoBrush);
                p.drawPath(path);
                p.setPen(Qt::NoPen);
                p.setBrush(Qt::yellow);
                for (const QPointF& c : points) p.drawEllipse(QRectF(c.x() - 4, c.y() - 4, 8, 8));
            }
        }
    } else {
        const QString text = 状态_.最后错误() ? QString::fromStdString(*状态_.最后错误()) : QStringLiteral("等待 Planar 实验帧");
        // A secondary colour that reads on the black ground in either appearance.
        const QColor secondary(255, 255, 255, 150);
        const QRectF symbol(area.center().x() - 30, area.center().y() - 44, 60, 36);
        p.setPen(QPen(secondary, 2, Qt::DashLine));
        p.drawRect(symbol.adjusted(6, 6, -6, -6));
        p.setPen(secondary);
        p.setFont(font());
        p.drawText(QRectF(area.left() + 20, symbol.bottom() + 8, area.width() - 40, area.height() / 2),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, text);
    }

    QFont tagFont = 界面字体::说明二(font());
    tagFont.setWeight(QFont::DemiBold);
    drawTag(p, QStringLiteral("RAW QUAD · Working Image Pixel"), tagFont, QColor(0, 0, 0, 140), QColor(255, 255, 255, 217),
            area.topLeft() + QPointF(10, 10), false, 7, 4, -1);
    const auto& diagnostics = 状态_.当前诊断();
    if (diagnostics && diagnostics->状态 == 参考平面连续跟踪状态::failure) {
        QFont badge = 界面字体::说明(font());
        badge.setWeight(QFont::Medium);
        drawTag(p, QStringLiteral("当前帧无有效四边形"), badge, QColor(255, 0, 0, 191), Qt::white,
                area.bottomRight() - QPointF(10, 10), true, 7, 7, 5);
    }
}

}  // namespace velmora
