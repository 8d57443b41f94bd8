#pragma once
// The type sizes of the views, relative to the widget's font: the platform
// decides the base size (and the screen's scale), the views only the ratios.

#include <QFont>

namespace velmora::界面字体 {

// `base` scaled by `factor`, whether its size is given in points or pixels.
QFont 缩放(QFont base, double factor);
// The caption sizes (caption 0.9, caption-2 0.82, title 1.25 of the body).
inline QFont 说明(const QFont& base) { return 缩放(base, 0.9); }
inline QFont 说明二(const QFont& base) { return 缩放(base, 0.82); }
inline QFont 标题(const QFont& base) { return 缩放(base, 1.25); }
// The same size with digits of equal width, for times and percentages.
QFont 等宽数字(QFont base);

}  // namespace velmora::界面字体
