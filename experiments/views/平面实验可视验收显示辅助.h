#pragma once
// Display helpers shared by the developer benches: a working-image quadrilateral mapped onto a
// canvas, an image fitted into a rectangle, the seconds and ratio texts, and one metric row.

#include <optional>
#include <vector>

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include "tracking/planar/平面几何.h"

class QLabel;

namespace velmora {

namespace 平面实验可视验收显示辅助 {

// The corners (左上, 右上, 右下, 左下) of a quadrilateral in working-image pixels, in canvas points of
// `画布矩形`; empty when the working size has a side that is not above 0.
std::vector<QPointF> 四边形画布点(const 平面四边形& 四边形, QSizeF 工作尺寸, const QRectF& 画布矩形);
// The image aspect-fitted and centred in the rectangle; the zero rectangle for an empty side.
QRectF 适配矩形(QSizeF 图像尺寸, const QRectF& 矩形);
// "1.500s"; "—" when not finite.
QString 秒数文本(double 秒);
// "1.250×"; "—" when absent, not finite or not above 0.
QString 倍率文本(std::optional<double> 值);
// "%.3f"; "—" when not finite.
QString 三位小数文本(double 值);

}  // namespace 平面实验可视验收显示辅助

// One label and value pair of a metrics grid: the label in the secondary colour, the value with
// monospaced digits, 5 points apart, in the caption font, on one line.
class 实验指标行 : public QWidget {
public:
    实验指标行(const QString& 标签, const QString& 值, QWidget* parent = nullptr);
    void 设置值(const QString& 值);
    void 设置标签(const QString& 标签);
    QString 值() const;

private:
    QLabel* 标签_;
    QLabel* 值标签_;
};

}  // namespace velmora
