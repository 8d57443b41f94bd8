/*
 * Converts tracker geometry to canvas coordinates and measurements to display text, and lays out
 * one label and value row. 适配矩形 comes first when painting: its result is the rectangle that 四边形画布点
 * maps into, which keeps the outline on the picture. Unusable numbers become a dash or an empty
 * result instead of an error.
 */
#include "experiments/views/平面实验可视验收显示辅助.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>

#include "ui/common/界面字体.h"

namespace velmora {

std::vector<QPointF> 平面实验可视验收显示辅助::四边形画布点(const 平面四边形& 四边形, QSizeF 工作尺寸,
                                                         const QRectF& 画布矩形) {
    // A NaN side fails both tests.
    if (!(工作尺寸.width() > 0) || !(工作尺寸.height() > 0)) return {};
    std::vector<QPointF> points;
    // Each coordinate is taken as a fraction of the working size. With a working width of 1920 and
    // a rectangle starting at 10 and 640 wide, x = 480 lands at 10 + 0.25 * 640 = 170.
    for (const 平面像素点& p : 四边形.角点数组()) {
        points.emplace_back(画布矩形.left() + p.x / 工作尺寸.width() * 画布矩形.width(),
                            画布矩形.top() + p.y / 工作尺寸.height() * 画布矩形.height());
    }
    return points;
}

QRectF 平面实验可视验收显示辅助::适配矩形(QSizeF 图像尺寸, const QRectF& 矩形) {
    if (!(图像尺寸.width() > 0) || !(图像尺寸.height() > 0) || !(矩形.width() > 0) || !(矩形.height() > 0)) {
        return QRectF(0, 0, 0, 0);
    }
    // The smaller ratio keeps the whole image inside. A 1920 by 1080 image in a 400 by 400 square
    // becomes 400 by 225, leaving 87.5 above and below.
    const double s = std::min(矩形.height() / 图像尺寸.height(), 矩形.width() / 图像尺寸.width());
    const QPointF mid = 矩形.center();
    return QRectF(mid.x() - 图像尺寸.width() * s * 0.5, mid.y() - 图像尺寸.height() * s * 0.5, 图像尺寸.width() * s,
                  图像尺寸.height() * s);
}

QString 平面实验可视验收显示辅助::秒数文本(double 秒) {
    if (!std::isfinite(秒)) return QStringLiteral("—");
    return QString::asprintf("%.3fs", 秒);
}

QString 平面实验可视验收显示辅助::倍率文本(std::optional<double> 值) {
    if (!值 || !std::isfinite(*值) || !(*值 > 0)) return QStringLiteral("—");
    return QString::asprintf("%.3f×", *值);
}

QString 平面实验可视验收显示辅助::三位小数文本(double 值) {
    if (!std::isfinite(值)) return QStringLiteral("—");
    return QString::asprintf("%.3f", 值);
}

实验指标行::实验指标行(const QString& 标签, const QString& 值, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* label = new QLabel(标签, this);
    标签_ = label;
    label->setTextFormat(Qt::PlainText);
    label->setFont(界面字体::说明(font()));
    label->setForegroundRole(QPalette::PlaceholderText);
    值标签_ = new QLabel(值, this);
    值标签_->setTextFormat(Qt::PlainText);
    值标签_->setFont(界面字体::等宽数字(界面字体::说明(font())));
    layout->addWidget(label);
    layout->addWidget(值标签_);
    layout->addStretch(1);
}

void 实验指标行::设置值(const QString& 值) { 值标签_->setText(值); }

void 实验指标行::设置标签(const QString& 标签) { 标签_->setText(标签); }

QString 实验指标行::值() const { return 值标签_->text(); }

}  // namespace velmora
