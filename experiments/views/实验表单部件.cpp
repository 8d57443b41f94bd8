/*
 * Builds the widgets, segment choice and painting that the bench sheets share. Widget builders
 * attach what they create to the given Qt parent, which then owns it. Segment lookup reads the
 * material store afresh on each query and remembers just two ids, so a sheet has to report store
 * changes through 素材已切换 to keep the remembered choice current. For a picture, 图像 turns a matrix
 * into an independent QImage, and 绘制画面 fits it and maps the quadrilateral through the same fitted
 * rectangle, so the two stay aligned.
 */
#include "experiments/views/实验表单部件.h"

#include <algorithm>
#include <cmath>

#include <QComboBox>
#include <QFontMetricsF>
#include <QProgressBar>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include "experiments/views/平面实验可视验收显示辅助.h"
#include "pipeline/coordination/素材状态.h"
#include "ui/common/界面字体.h"
#include "ui/common/滚轮焦点.h"

namespace velmora::实验表单部件 {

// Plain text is forced because QLabel otherwise detects rich text by itself, and a file name or
// message containing markup would then be rendered instead of shown literally.
QLabel* 纯文本标签(const QString& 文本, QWidget* parent) {
    auto* label = new QLabel(文本, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QFrame* 分隔线(QWidget* parent) {
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// The callback is moved into the button's connection and called without a test, so it must hold a
// target.
QWidget* 表头(QWidget* parent, const QString& 符号, const QColor& 符号颜色, const QString& 标题, const QString& 徽章,
             std::function<void()> 关闭) {
    auto* header = new QWidget(parent);
    header->setFixedHeight(46);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);
    auto* symbol = 纯文本标签(符号, header);
    symbol->setStyleSheet(QStringLiteral("color: %1;").arg(符号颜色.name()));
    auto* title = 纯文本标签(标题, header);
    QFont headline = header->font();
    headline.setWeight(QFont::DemiBold);
    title->setFont(headline);
    auto* badge = 纯文本标签(徽章, header);
    badge->setFont(界面字体::说明(header->font()));
    badge->setForegroundRole(QPalette::PlaceholderText);
    badge->setStyleSheet(QStringLiteral("padding: 3px 6px; border-radius: 8px; background: rgba(128,128,128,0.18);"));
    // The fixed policy holds the badge at its size hint, which leaves the spare width of the row
    // to the stretch before the close button.
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* close = new QPushButton(QStringLiteral("关闭"), header);
    // A push button inside a QDialog is auto-default unless told otherwise, and Enter could then
    // close the sheet.
    close->setAutoDefault(false);
    // The header is the connection's context object, so the callback is released with it and
    // cannot run after the header is gone.
    QObject::connect(close, &QPushButton::clicked, header, [关闭 = std::move(关闭)] { 关闭(); });
    row->addWidget(symbol);
    row->addWidget(title);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addWidget(close);
    return header;
}

QWidget* 空素材页(QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setMinimumHeight(420);
    auto* column = new QVBoxLayout(page);
    column->setSpacing(10);
    column->addStretch(1);
    // A glyph the bundled fonts draw (a film-frame emoji shows as a blank box without an emoji font).
    auto* film = 纯文本标签(QStringLiteral("▣"), page);
    QFont large = 界面字体::标题(page->font());
    large.setPointSizeF(large.pointSizeF() * 1.6);
    film->setFont(large);
    film->setAlignment(Qt::AlignCenter);
    auto* text = 纯文本标签(QStringLiteral("没有选中的素材"), page);
    text->setAlignment(Qt::AlignCenter);
    text->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(film);
    column->addWidget(text);
    column->addStretch(1);
    return page;
}

QComboBox* 片段选择器(QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setAccessibleName(QStringLiteral("目标片段"));
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    仅聚焦时响应滚轮(box);
    return box;
}

QPushButton* 停止按钮(QWidget* parent) {
    auto* b = new QPushButton(QStringLiteral("停止"), parent);
    b->setAutoDefault(false);
    // Only the enabled groups turn red: a disabled stop keeps the faded label
    // of every disabled button.
    QPalette pal = b->palette();
    const QColor red(0xdd, 0x22, 0x22);
    pal.setColor(QPalette::Active, QPalette::ButtonText, red);
    pal.setColor(QPalette::Inactive, QPalette::ButtonText, red);
    b->setPalette(pal);
    return b;
}

// Returns copies, so the result stays usable after the store changes but does not follow later
// edits. No current material gives an empty list. The sort matters to 当前片段, which takes the front
// entry as its last resort.
std::vector<跟踪片段模型> 可用片段(const 素材状态& 素材) {
    const auto material = 素材.当前素材();
    if (!material) return {};
    std::vector<跟踪片段模型> usable;
    for (const auto& s : material->跟踪片段数组) {
        if (s.目标初始化有效()) usable.push_back(s);
    }
    跟踪片段模型::按开始时间排序(usable);
    return usable;
}

// An explicit id is never replaced by another segment: if it is missing from the list the answer
// is none. The fallback applies just when no id is given. With segments starting at 1.5 and 4.0,
// the second active, no id yields the one at 4.0; with neither active it yields the one at 1.5.
std::optional<跟踪片段模型> 当前片段(const std::vector<跟踪片段模型>& 可用, const std::optional<Uuid>& 选中ID) {
    if (!选中ID) {
        for (const auto& s : 可用) {
            if (s.是否当前激活) return s;
        }
        if (!可用.empty()) return 可用.front();
        return std::nullopt;
    }
    for (const auto& s : 可用) {
        if (s.id == *选中ID) return s;
    }
    return std::nullopt;
}

// The choice starts without an id, so 解析 pins the default segment's id here. A segment that
// becomes active later therefore does not move the choice.
片段选择::片段选择(const 素材状态& 素材) : 素材_(素材), 上次素材ID_(素材.当前素材ID()) { 解析(); }

// Replaces the remembered id with the id of whatever it resolves to now. An id left over from
// another material resolves to nothing and becomes none, after which 当前 falls back to the active
// or first segment.
void 片段选择::解析() {
    const auto s = 当前();
    选中ID_ = s ? std::optional<Uuid>(s->id) : std::nullopt;
}

// The stored material id is updated before returning, so each switch is reported once. Edits to
// the segments of the same material return false and leave the choice as it is.
bool 片段选择::素材已切换() {
    if (素材_.当前素材ID() == 上次素材ID_) return false;
    上次素材ID_ = 素材_.当前素材ID();
    解析();
    return true;
}

进度状态行::进度状态行(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    进度条_ = new QProgressBar(this);
    // A thousand steps let the bar move in tenths of a percent.
    进度条_->setRange(0, 1000);
    进度条_->setTextVisible(false);
    进度条_->setFixedWidth(190);
    百分比_ = 纯文本标签(QString(), this);
    百分比_->setFont(界面字体::等宽数字(font()));
    帧_ = 纯文本标签(QString(), this);
    帧_->setFont(界面字体::说明(font()));
    帧_->setForegroundRole(QPalette::PlaceholderText);
    状态_ = 纯文本标签(QString(), this);
    QFont semibold = 界面字体::说明(font());
    semibold.setWeight(QFont::DemiBold);
    状态_->setFont(semibold);
    row->addWidget(进度条_);
    row->addWidget(百分比_);
    row->addWidget(帧_);
    row->addStretch(1);
    row->addWidget(状态_);
}

void 进度状态行::设置(double 进度, const QString& 百分比, const QString& 帧, const QString& 状态, const QColor& 颜色) {
    // The finiteness test comes before the clamp because NaN passes through std::clamp and has no
    // meaningful integer conversion. A progress of 0.1234 sets 123, 1.7 sets 1000, and NaN or
    // infinity sets 0.
    进度条_->setValue(std::isfinite(进度) ? static_cast<int>(std::lround(std::clamp(进度, 0.0, 1.0) * 1000)) : 0);
    百分比_->setText(百分比);
    帧_->setText(帧);
    状态_->setText(状态);
    状态_->setStyleSheet(QStringLiteral("color: %1;").arg(颜色.name()));
}

QString 进度状态行::百分比() const { return 百分比_->text(); }

QImage 图像(const cv::Mat& m) {
    if (m.empty()) return {};
    const auto wrap = [&](QImage::Format f) {
        // The QImage constructor merely borrows the matrix memory, so copy() is what lets the
        // result outlive the matrix. The row stride is passed explicitly because matrix rows may
        // be padded or belong to a wider image.
        return QImage(m.data, m.cols, m.rows, static_cast<qsizetype>(m.step), f).copy();
    };
    if (m.type() == CV_8UC3) return wrap(QImage::Format_BGR888);
    if (m.type() == CV_8UC1) return wrap(QImage::Format_Grayscale8);
    // ARGB32 is a 32-bit word that lies in memory as B, G, R, A on a little-endian machine, which
    // is OpenCV's four-channel order.
    if (m.type() == CV_8UC4) return wrap(QImage::Format_ARGB32);
    return {};
}

void 绘制标签(QPainter& p, const QString& 文本, const QFont& 字体, const QColor& 底色, const QColor& 字色, QPointF 位置,
             锚点 方式, double 横向留白, double 纵向留白, double 圆角) {
    p.save();
    p.setFont(字体);
    const QFontMetricsF fm(字体);
    // The box grows from the measured text. Text 40 wide and 16 high with paddings 6 and 3 gives
    // 52 by 22; anchored 右下 at (200, 100), its top-left corner is (148, 78).
    const QSizeF size(fm.horizontalAdvance(文本) + 2 * 横向留白, fm.height() + 2 * 纵向留白);
    QPointF topLeft = 位置;
    if (方式 == 锚点::右下) topLeft = 位置 - QPointF(size.width(), size.height());
    if (方式 == 锚点::下中) topLeft = 位置 - QPointF(size.width() / 2, size.height());
    const QRectF box(topLeft, size);
    const double r = 圆角 < 0 ? size.height() / 2 : 圆角;
    p.setPen(Qt::NoPen);
    p.setBrush(底色);
    p.drawRoundedRect(box, r, r);
    p.setPen(字色);
    p.drawText(box, Qt::AlignCenter, 文本);
    p.restore();
}

void 绘制图例(QPainter& p, const std::vector<图例项>& 项, const QFont& 字体, const QColor& 底色, QPointF 底部中点,
             double 横向留白, double 纵向留白) {
    // Besides skipping an empty capsule, this guards the gap count below, where size() - 1 would
    // wrap around for an unsigned zero.
    if (项.empty()) return;
    constexpr double kGap = 12;
    p.save();
    p.setFont(字体);
    const QFontMetricsF fm(字体);
    std::vector<QString> texts;
    double width = 0;
    for (const auto& item : 项) {
        texts.push_back(QStringLiteral("— ") + item.文本);
        width += fm.horizontalAdvance(texts.back());
    }
    // Gaps lie between items, one fewer than the items: texts 40 and 60 wide need 40 + 60 + 12 =
    // 112 before padding. The drawing loop advances by the same widths and gap, so the two must
    // change together.
    width += kGap * double(项.size() - 1);
    const QSizeF size(width + 2 * 横向留白, fm.height() + 2 * 纵向留白);
    const QRectF box(底部中点 - QPointF(size.width() / 2, size.height()), size);
    p.setPen(Qt::NoPen);
    p.setBrush(底色);
    p.drawRoundedRect(box, size.height() / 2, size.height() / 2);
    double x = box.left() + 横向留白;
    for (size_t i = 0; i < 项.size(); ++i) {
        const double w = fm.horizontalAdvance(texts[i]);
        p.setPen(项[i].颜色);
        p.drawText(QRectF(x, box.top() + 纵向留白, w, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, texts[i]);
        x += w + kGap;
    }
    p.restore();
}

// The clip and render hints are set without a save, so they remain on the painter after return and
// also bound whatever the caller draws next, unless it restores the painter itself.
void 绘制画面(QPainter& p, const QRectF& 区域, const QImage& 图像, const std::optional<跟踪工作帧>& 帧,
             const std::optional<平面四边形>& 四边形, const QColor& 颜色, const QString& 占位文本) {
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(区域, 8, 8);
    p.setClipPath(clip);
    p.fillRect(区域, Qt::black);
    // Both are needed: the image supplies the pixels, the frame the coordinate size of the
    // quadrilateral. If either is absent the placeholder is drawn.
    if (帧 && !图像.isNull()) {
        const QRectF fit = 平面实验可视验收显示辅助::适配矩形(QSizeF(图像.width(), 图像.height()), 区域);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(fit, 图像);
        if (四边形) {
            // The quadrilateral is in working-image pixels; the picture may be a smaller preview of it.
            const auto points = 平面实验可视验收显示辅助::四边形画布点(
                *四边形, QSizeF(static_cast<double>(帧->宽度()), static_cast<double>(帧->高度())), fit);
            绘制四边形(p, points, 颜色);
        }
        return;
    }
    // A secondary colour that reads on the black ground in either appearance.
    const QColor secondary(255, 255, 255, 150);
    const QRectF symbol(区域.center().x() - 30, 区域.center().y() - 44, 60, 36);
    p.save();
    p.setPen(QPen(secondary, 2, Qt::DashLine));
    p.drawRect(symbol.adjusted(6, 6, -6, -6));
    p.setPen(secondary);
    p.drawText(QRectF(区域.left() + 20, symbol.bottom() + 8, 区域.width() - 40, 区域.height() / 2),
               Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, 占位文本);
    p.restore();
}

void 绘制四边形(QPainter& p, const std::vector<QPointF>& 角点, const QColor& 颜色) {
    // 四边形画布点 returns an empty list for an unusable working size, so that case ends here with no
    // outline and no out-of-range index.
    if (角点.size() != 4) return;
    p.save();
    QPainterPath path(角点[0]);
    for (size_t i = 1; i < 4; ++i) path.lineTo(角点[i]);
    path.closeSubpath();
    p.setPen(QPen(颜色, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    // The pen is switched off for the corner dots, since a 2-wide stroke would enlarge them beyond
    // their diameter of 8.
    p.setPen(Qt::NoPen);
    p.setBrush(颜色);
    for (const QPointF& c : 角点) p.drawEllipse(QRectF(c.x() - 4, c.y() - 4, 8, 8));
    p.restore();
}

}  // namespace velmora::实验表单部件
