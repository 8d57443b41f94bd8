#pragma once
// Pieces the developer bench sheets share: plain-text labels, dividers, the header row, the
// no-material page, the segment choice over the current material, and the canvas drawing of a
// picture, a tracked quadrilateral and a badge.

#include <functional>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <opencv2/core/mat.hpp>

#include "model/跟踪片段模型.h"
#include "tracking/frames/跟踪工作帧.h"
#include "tracking/planar/平面几何.h"
#include "platform/core/uuid.h"

class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QProgressBar;
class QPainter;
class QWidget;

namespace velmora {

class 素材状态;

namespace 实验表单部件 {

QLabel* 纯文本标签(const QString& 文本, QWidget* parent);
QFrame* 分隔线(QWidget* parent);
// 46 points high: a coloured symbol, the title, a capsule badge, space, and "关闭".
QWidget* 表头(QWidget* parent, const QString& 符号, const QColor& 符号颜色, const QString& 标题, const QString& 徽章,
             std::function<void()> 关闭);
// The centred "没有选中的素材" page, at least 420 points high.
QWidget* 空素材页(QWidget* parent);
// The "目标片段" picker: it takes the width of its longest entry whenever
// its entries change (it is filled after it is first shown).
QComboBox* 片段选择器(QWidget* parent);
// A "停止" button whose label is red only while it can be pressed.
QPushButton* 停止按钮(QWidget* parent);

// The current material's segments whose target initialization is valid, by start time.
std::vector<跟踪片段模型> 可用片段(const 素材状态& 素材);
// The segment with the chosen id (none when it is not offered); without a choice the first
// active segment, else the first.
std::optional<跟踪片段模型> 当前片段(const std::vector<跟踪片段模型>& 可用, const std::optional<Uuid>& 选中ID);

// The segment choice of a bench sheet over the material store: an explicit id, or none for the
// first active (else first) available segment. A switch of the current material re-resolves the
// choice against the new material's segments.
class 片段选择 {
public:
    explicit 片段选择(const 素材状态& 素材);
    std::vector<跟踪片段模型> 可用() const { return 可用片段(素材_); }
    std::optional<跟踪片段模型> 当前() const { return 当前片段(可用(), 选中ID_); }
    void 选择(std::optional<Uuid> id) { 选中ID_ = id; }
    const std::optional<Uuid>& 选中ID() const { return 选中ID_; }
    // Called on every change of the store; true when the current material has changed.
    bool 素材已切换();

private:
    void 解析();
    const 素材状态& 素材_;
    std::optional<Uuid> 选中ID_;
    std::optional<Uuid> 上次素材ID_;
};

// The status row of a bench's metrics: a progress bar, the percentage, the frame counter and a
// coloured status word at the far end.
class 进度状态行 : public QWidget {
public:
    explicit 进度状态行(QWidget* parent);
    void 设置(double 进度, const QString& 百分比, const QString& 帧, const QString& 状态, const QColor& 颜色);
    QString 百分比() const;

private:
    QProgressBar* 进度条_;
    QLabel* 百分比_;
    QLabel* 帧_;
    QLabel* 状态_;
};

// A decoded picture (gray, BGR or BGRA) as a QImage; null for anything else.
QImage 图像(const cv::Mat& m);
// A text in a filled capsule (radius < 0) or rounded box, anchored at its top-left corner or, with
// `自右下`, at its bottom-right corner; with `居中` the anchor is the box's bottom centre.
enum class 锚点 { 左上, 右下, 下中 };
void 绘制标签(QPainter& p, const QString& 文本, const QFont& 字体, const QColor& 底色, const QColor& 字色, QPointF 位置,
             锚点 方式, double 横向留白, double 纵向留白, double 圆角);
// A legend in a capsule anchored at its bottom centre: each item a dash and
// its text in the item's colour, 12 points apart.
struct 图例项 {
    QString 文本;
    QColor 颜色;
};
void 绘制图例(QPainter& p, const std::vector<图例项>& 项, const QFont& 字体, const QColor& 底色, QPointF 底部中点,
             double 横向留白, double 纵向留白);
// A canvas ground: clipped to a rounded rectangle of radius 8, black, with the frame's picture
// aspect-fitted and the quadrilateral (working-image pixels) over it; without a picture, a dashed
// symbol above `占位文本`.
void 绘制画面(QPainter& p, const QRectF& 区域, const QImage& 图像, const std::optional<跟踪工作帧>& 帧,
             const std::optional<平面四边形>& 四边形, const QColor& 颜色, const QString& 占位文本);
// The closed outline through four points, width 2, with a dot of diameter 8 on each corner.
void 绘制四边形(QPainter& p, const std::vector<QPointF>& 角点, const QColor& 颜色);

}  // namespace 实验表单部件

}  // namespace velmora
