/*
 * Shows one material as a card and turns clicks, keys and menu choices into calls on the callback
 * set. Setters that change the content store the new value and run 刷新, which derives texts,
 * colours and the visible status element from it, then arranges the status line and the hover
 * buttons. The status element and the sub-mode control each move between a shared row and a row of
 * their own, depending on the width given to 适应宽度. Thumbnail requests carry a run number, so that
 * a late answer to an earlier request is dropped.
 */
#include "ui/library/views/素材卡片.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/common/分段按钮组.h"
#include "ui/common/提示框.h"
#include "ui/common/省略标签.h"
#include "ui/common/素材卡稳定模式选择控件.h"
#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"
#include "ui/library/state/素材库规则.h"
#include "ui/library/views/状态标签.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"

namespace velmora {

namespace {

// A string_view need not end in a zero byte, so its length is passed along.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// 次要 leaves the switch by break and, like a value not listed, gets the main foreground at 60 %
// opacity. darker(130) divides the brightness of the accent by 1.3.
QColor semantic(流水线状态颜色 c, const QWidget* w) {
    switch (c) {
        case 流水线状态颜色::强调: return 香槟铜配色::强调色(香槟铜配色::方案(w)).darker(130);
        case 流水线状态颜色::绿色: return QColor::fromRgb(0x30B050);
        case 流水线状态颜色::红色: return QColor::fromRgb(0xE5483D);
        case 流水线状态颜色::橙色: return QColor::fromRgb(0xF09A37);
        case 流水线状态颜色::次要: break;
    }
    QColor s = 香槟铜配色::主前景(香槟铜配色::方案(w));
    s.setAlphaF(0.6f);
    return s;
}

void setColour(QLabel* l, const QColor& c) {
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c);
    l->setPalette(p);
}

QFont smaller(const QFont& f, double factor) { return 界面字体::缩放(f, factor); }

// A row that holds a part moved out of the row above when that is too narrow.
QHBoxLayout* spareRow() {
    auto* row = new QHBoxLayout;
    row->setSpacing(4);
    row->addStretch(1);
    return row;
}

// Puts `part` in its own row (leading) or back beside the part before it in `shared`.
void placePart(QWidget* part, QBoxLayout* shared, QBoxLayout* own, bool ownRow) {
    // A part already in the right row is left alone, so repeated layout passes do not disturb the
    // rows.
    QBoxLayout* target = ownRow ? own : shared;
    if (target->indexOf(part) >= 0) return;
    (ownRow ? shared : own)->removeWidget(part);
    // Index 0 puts the part before the stretch that spareRow added. Index 1 puts it straight after
    // the first item of the shared row, which is the mode control or the status text, and so back
    // where the constructor had it.
    target->insertWidget(ownRow ? 0 : 1, part);
}

// The 92 x 58 picture: the thumbnail filling the frame (centre crop), or a
// film placeholder; a small play mark in the corner. Clicking selects.
class 缩略图按钮 : public QAbstractButton {
public:
    // The image stays with the caller and is read at each paint, so the caller replaces it in
    // place and calls update(). Without a focus policy of its own, the button leaves keyboard
    // focus to the card.
    explicit 缩略图按钮(const QImage* image, QWidget* parent) : QAbstractButton(parent), image_(image) {
        setFixedSize(92, 58);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 6, 6);
        p.setClipPath(clip);
        if (!image_->isNull()) {
            const QSizeF img = image_->size();
            // The larger ratio fills the frame and lets the other side run over. A 320 x 180 image
            // gives 92/320 = 0.2875 and 58/180 = 0.322; with 0.322 it is drawn about 103 x 58,
            // starting at x = -5.6, and the clip cuts off both ends.
            const double scale = std::max(width() / img.width(), height() / img.height());
            const QSizeF shown = img * scale;
            const QRectF target((width() - shown.width()) / 2, (height() - shown.height()) / 2, shown.width(),
                                shown.height());
            p.drawImage(target, *image_);
        } else {
            p.fillPath(clip, QColor(0, 0, 0, int(0.72 * 255)));
            // A film strip: a frame with perforations.
            p.setPen(QPen(QColor(255, 255, 255, int(0.7 * 255)), 1.4));
            // Centred in the button: for 92 x 58 the frame starts at (37, 22). The dots sit 3.5, 7
            // and 10.5 down its height of 14, which spaces them evenly.
            const QRectF f(width() / 2.0 - 9, height() / 2.0 - 7, 18, 14);
            p.drawRoundedRect(f, 2, 2);
            for (int i = 0; i < 3; ++i) {
                p.drawPoint(QPointF(f.left() + 3, f.top() + 3.5 + i * 3.5));
                p.drawPoint(QPointF(f.right() - 3, f.top() + 3.5 + i * 3.5));
            }
        }
        // play.fill, bottom trailing, 5 pt in.
        QPainterPath play;
        // The triangle is 7 wide and 8 high, so in a 92 x 58 button its top left corner is (80,
        // 45) and its tip (87, 49).
        const QPointF o(width() - 5 - 7, height() - 5 - 8);
        play.moveTo(o);
        play.lineTo(o + QPointF(7, 4));
        play.lineTo(o + QPointF(0, 8));
        play.closeSubpath();
        p.fillPath(play, QColor(255, 255, 255, int(0.85 * 255)));
    }

private:
    const QImage* image_;
};

// A one-line label that shortens a file name to its width, keeping the extension.
class 文件名省略标签 : public 省略标签 {
public:
    explicit 文件名省略标签(QWidget* parent = nullptr) : 省略标签(Qt::ElideMiddle, parent) { 按文件名省略(); }
    // The small minimum width lets a layout squeeze the label far below the length of the name;
    // the preferred width is measured on the full text.
    QSize minimumSizeHint() const override { return {20, QLabel::minimumSizeHint().height()}; }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(全文()), QLabel::sizeHint().height()}; }
};

}  // namespace

// Builds the whole widget tree once; later changes only show, hide, move or refill these parts.
// detailsWidth_ is still 0 here, so the final refresh leaves the status element in the shared row
// until 适应宽度 supplies a width.
素材卡片::素材卡片(const 素材模型& m, 视频缩略图缓存服务* thumbnails, 动作集 actions, QWidget* parent)
    : QWidget(parent), material_(m), thumbnails_(thumbnails), actions_(std::move(actions)) {
    setAttribute(Qt::WA_Hover);
    // Reachable with Tab: Space or Return selects, Delete asks to remove.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(q(m.文件名));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(8);
    row->setAlignment(Qt::AlignTop);

    // The button gets the address of the thumbnail_ member, so 加载缩略图 only has to assign a new
    // image and repaint.
    auto* picture = new 缩略图按钮(&thumbnail_, this);
    picture_ = picture;
    connect(picture, &QAbstractButton::clicked, this, [this] {
        if (actions_.选择动作) actions_.选择动作();
    });
    row->addWidget(picture, 0, Qt::AlignTop);

    auto* details = new QVBoxLayout;
    details->setSpacing(4);
    details->setContentsMargins(0, 0, 0, 0);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(5);
    auto* name = new 文件名省略标签(this);
    name->setTextFormat(Qt::PlainText);
    QFont nameFont = smaller(font(), 0.92);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    // Ignored makes the layout disregard the name's preferred width: it gets what the duration
    // leaves, and a long name cannot widen the card.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name_ = name;
    duration_ = new QLabel(this);
    duration_->setTextFormat(Qt::PlainText);
    duration_->setFont(界面字体::等宽数字(界面字体::说明二(font())));
    titleRow->addWidget(name, 1);
    titleRow->addSpacing(2);
    titleRow->addWidget(duration_, 0);
    details->addLayout(titleRow);

    auto* modeRow = new QHBoxLayout;
    modeRow->setSpacing(4);
    mode_ = new 素材卡稳定模式选择控件(this);
    mode_->setFont(smaller(font(), 0.82));
    mode_->setMinimumWidth(112);
    mode_->选择动作 = [this](稳定模式 mode) {
        if (actions_.稳定模式变更) actions_.稳定模式变更(mode);
    };
    subMode_ = new 分段按钮组(this);
    subMode_->setFont(smaller(font(), 0.82));
    {
        std::vector<分段按钮组::分段> segments;
        // Segment i stands for entry i of the option array. The press handler below and 刷新 both
        // rely on this order to turn an index into a sub-mode and back.
        for (auto sub : 目标稳定子模式可选子模式)
            segments.push_back({q(标题(sub)), QStringLiteral("目标稳定子模式：") + q(标题(sub)), {}});
        subMode_->设置分段(segments);
    }
    subMode_->setMinimumWidth(72);
    subMode_->按下 = [this](int i) { 选择子模式(目标稳定子模式可选子模式[size_t(i)]); };
    modeRow->addWidget(mode_);
    modeRow->addWidget(subMode_);
    modeRow->addStretch(1);
    details->addLayout(modeRow);
    // In a narrow column the sub-mode takes a row of its own under the mode.
    auto* subModeRow = spareRow();
    details->addLayout(subModeRow);
    modeRow_ = modeRow;
    subModeRow_ = subModeRow;

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(4);
    // Cut short with an ellipsis when even a row of its own is too narrow;
    // the tooltip has it all. A reason is never cut: it takes more lines.
    statusText_ = new 省略标签(Qt::ElideRight, this);
    statusText_->setFont(smaller(font(), 0.82));
    statusText_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusRow->addWidget(statusText_, 1);

    // The status element sits beside the text while both fit whole, else
    // on the line below, so that neither is cut for the other.
    elementBox_ = new QWidget(this);
    auto* elementRow = new QHBoxLayout(elementBox_);
    elementRow->setContentsMargins(0, 0, 0, 0);
    elementRow->setSpacing(4);
    summaryBox_ = new QWidget(elementBox_);
    auto* summaryRow = new QHBoxLayout(summaryBox_);
    summaryRow->setContentsMargins(0, 0, 0, 0);
    summaryRow->setSpacing(4);
    summaryBar_ = new QProgressBar(summaryBox_);
    // A thousand steps let the bar take a progress fraction rounded to a tenth of a percent.
    summaryBar_->setRange(0, 1000);
    summaryBar_->setTextVisible(false);
    summaryBar_->setFixedSize(42, 6);
    summaryLabel_ = new QLabel(summaryBox_);
    summaryLabel_->setTextFormat(Qt::PlainText);
    summaryLabel_->setFont(smaller(font(), 0.82));
    summaryRow->addWidget(summaryBar_);
    summaryRow->addWidget(summaryLabel_);
    elementRow->addWidget(summaryBox_);
    resultLabel_ = new QLabel(elementBox_);
    resultLabel_->setTextFormat(Qt::PlainText);
    resultLabel_->setFont(smaller(font(), 0.82));
    elementRow->addWidget(resultLabel_);
    stateLabel_ = new 状态标签(m.当前任务状态, true, elementBox_);
    elementRow->addWidget(stateLabel_);
    statusRow->addWidget(elementBox_);
    details->addLayout(statusRow);
    auto* elementOwnRow = spareRow();
    details->addLayout(elementOwnRow);
    statusRow_ = statusRow;
    elementRow_ = elementOwnRow;
    row->addLayout(details, 1);

    // Reset and remove sit at the end of the mode row, where the mode control
    // leaves room, in a slot of fixed width so that nothing moves when they
    // show; the title row keeps its width for the name.
    auto* slot = new QWidget(this);
    // 42 is the two 20 wide buttons plus the spacing of 2. The slot keeps this width while both
    // buttons are hidden.
    slot->setFixedSize(42, 22);
    auto* slotRow = new QHBoxLayout(slot);
    slotRow->setContentsMargins(0, 0, 0, 0);
    slotRow->setSpacing(2);
    slotRow->setAlignment(Qt::AlignCenter);
    reset_ = new QToolButton(slot);
    reset_->setAutoRaise(true);
    reset_->setFixedSize(20, 22);
    reset_->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    reset_->setToolTip(QStringLiteral("重置此素材的跟踪、稳定与构图"));
    reset_->setObjectName(QStringLiteral("material-reset"));
    connect(reset_, &QToolButton::clicked, this, [this] {
        // The reset callback runs only after a yes; any other answer changes nothing.
        显示确认(this, QStringLiteral("重置此素材？"),
                 QStringLiteral("将清除这条素材的跟踪、稳定与构图调整。源视频和素材卡不会删除。"),
                 {QStringLiteral("重置素材"), true}, [this](bool yes) {
                     if (yes && actions_.重置动作) actions_.重置动作();
                 });
    });
    remove_ = new QToolButton(slot);
    remove_->setAutoRaise(true);
    remove_->setFixedSize(20, 22);
    remove_->setIcon(style()->standardIcon(QStyle::SP_TrashIcon));
    remove_->setToolTip(QStringLiteral("从项目中移除（不删除原始视频）"));
    remove_->setObjectName(QStringLiteral("material-remove"));
    // No question is asked here: the library view shows its own confirmation when the store
    // reports a pending removal.
    connect(remove_, &QToolButton::clicked, this, [this] {
        if (actions_.移除动作) actions_.移除动作();
    });
    slotRow->addWidget(reset_);
    slotRow->addWidget(remove_);
    modeRow->addWidget(slot, 0, Qt::AlignVCenter);
    slot_ = slot;

    // Must stay last, because 刷新 uses the labels, rows and buttons created above without null
    // checks.
    刷新();
}

void 素材卡片::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // The picture is asked for when the card first comes into view.
    if (缩略图已过时()) 加载缩略图();
}

// loadedFile_ is empty until the first load, and an empty optional differs from every path, so a
// new card counts as out of date.
bool 素材卡片::缩略图已过时() const {
    // The picture is the middle frame: a card shown before the duration was
    // known asked for the first one (often black), and asks again once it is.
    return loadedFile_ != material_.文件URL || loadedTime_ != 素材库规则::缩略图时间(material_);
}

// A card that is not visible only takes over the data; showEvent loads the picture later, so cards
// that are never shown request none.
void 素材卡片::设置素材(const 素材模型& m) {
    material_ = m;
    刷新();
    if (isVisible() && 缩略图已过时()) 加载缩略图();
}

// Selection affects only the fill, the border and the reset button, so a full refresh is not
// needed.
void 素材卡片::设置选中(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    刷新按钮();
    update();
}

void 素材卡片::设置流水线摘要(const std::optional<每素材流水线摘要>& summary) {
    // The library pushes the state of all cards after each change, so an equal value stops here
    // and spares the refresh and a new layout. The next two setters do the same.
    if (summary_ == summary) return;
    summary_ = summary;
    刷新();
}

void 素材卡片::设置问题(const std::optional<QString>& problem) {
    if (problem == problem_) return;
    problem_ = problem;
    刷新();
}

void 素材卡片::设置已完成(bool done) {
    if (done == done_) return;
    done_ = done;
    刷新();
}

// The cast holds because the constructor is the only place that sets name_, and it creates this
// type, which is known only inside this file.
void 素材卡片::设置其他名称(const QStringList& names) { static_cast<文件名省略标签*>(name_)->设置其他名称(names); }

// The edit lock covers the mode, the sub-mode and the remove button, the other lock only the reset
// button. The flags are stored because 刷新按钮 reads them again on each hover or selection change,
// and the edit lock also guards the Delete key.
void 素材卡片::设置锁定(bool 编辑已锁定, bool 重置已锁定) {
    editLocked_ = 编辑已锁定;
    resetLocked_ = 重置已锁定;
    mode_->设置已锁定(编辑已锁定);
    subMode_->setEnabled(!编辑已锁定);
    刷新按钮();
}

// Brings every part in line with the material, the batch line, the problem and the done flag. The
// order at the end matters: 排列状态行 measures the element box, so its texts, visibility and minimum
// widths have to be set before.
void 素材卡片::刷新() {
    const auto& m = material_;
    setAccessibleName(q(m.文件名));
    刷新名称();
    duration_->setText(q(素材库规则::时长文本(m.时长)));
    mode_->设置当前模式(m.稳定模式);
    subMode_->setVisible(m.是否目标稳定());
    // When no option matches, the control keeps its earlier selection.
    for (size_t i = 0; i < 目标稳定子模式可选子模式.size(); ++i)
        if (目标稳定子模式可选子模式[i] == m.目标稳定子模式) subMode_->设置选中(int(i));

    targetText_ = q(素材库规则::目标状态文本(m));
    // Outside target stabilisation the range text is empty, and 状态文本 and 排列状态行 take that as having
    // no second part.
    rangeText_ = m.是否目标稳定() ? q(素材库规则::范围状态文本(m)) : QString();
    QColor secondary = 香槟铜配色::主前景(香槟铜配色::方案(this));
    secondary.setAlphaF(0.6f);
    setColour(statusText_, problem_ ? semantic(流水线状态颜色::红色, this) : secondary);
    setColour(duration_, secondary);
    setColour(name_, 香槟铜配色::主前景(香槟铜配色::方案(this)));

    // At most one of the three status elements is shown. The rule is told whether there is a batch
    // line and must choose 流水线摘要 only when there is, since summary_ is dereferenced below.
    const auto element = 素材库规则::卡片状态元素(m, summary_.has_value(), done_);
    summaryBox_->setVisible(element == 素材库规则::状态元素::流水线摘要);
    resultLabel_->setVisible(element == 素材库规则::状态元素::稳定完成 || element == 素材库规则::状态元素::待重新处理);
    stateLabel_->setVisible(element == 素材库规则::状态元素::状态标签);
    if (element == 素材库规则::状态元素::流水线摘要) {
        const auto progress = 素材库规则::流水线进度(*summary_);
        // Without a progress value the bar is hidden and the title stands alone, with no
        // percentage.
        summaryBar_->setVisible(progress.has_value());
        QString text = q(素材库规则::流水线摘要标题(*summary_));
        if (progress) {
            // 0.4567 becomes 457 of 1000; 1.2 is clamped and fills the bar at 1000.
            summaryBar_->setValue(int(std::lround(std::clamp(*progress, 0.0, 1.0) * 1000)));
            text += QStringLiteral(" ") + q(素材库规则::百分比文本(*progress));
        }
        summaryLabel_->setText(text);
        // The batch status is never cut: the target text gives way instead.
        summaryLabel_->setMinimumWidth(summaryLabel_->sizeHint().width());
        setColour(summaryLabel_, semantic(素材库规则::流水线摘要颜色(*summary_), this));
        // The last error takes precedence; without one the tooltip gives the title of the state.
        summaryBox_->setToolTip(纯文本提示(summary_->最后错误 ? q(*summary_->最后错误) : q(显示标题(summary_->状态))));
    } else if (element == 素材库规则::状态元素::稳定完成) {
        resultLabel_->setText(QStringLiteral("稳定完成"));
        resultLabel_->setMinimumWidth(resultLabel_->sizeHint().width());
        setColour(resultLabel_, QColor::fromRgb(0x30B050));
    } else if (element == 素材库规则::状态元素::待重新处理) {
        resultLabel_->setText(QStringLiteral("待重新处理"));
        resultLabel_->setMinimumWidth(resultLabel_->sizeHint().width());
        setColour(resultLabel_, QColor::fromRgb(0xF09A37));
    } else {
        stateLabel_->设置状态(m.当前任务状态);
    }
    排列状态行();
    刷新按钮();
    update();
}

// A problem replaces the whole line. Otherwise this joins the texts stored by the last 刷新, with
// the separator only when there is a range text.
QString 素材卡片::状态文本() const {
    if (problem_) return *problem_;
    return rangeText_.isEmpty() ? targetText_ : targetText_ + QStringLiteral(" · ") + rangeText_;
}

void 素材卡片::排列状态行() {
    // One line while it fits the column; else the target text and the range
    // text take a line each, and a reason as many lines as it needs.
    const QString line = 状态文本();
    // A width of 0 means that 适应宽度 has not run yet; the text is then kept as one line and the
    // element stays where it is.
    const bool fits = detailsWidth_ <= 0 || statusText_->fontMetrics().horizontalAdvance(line) <= detailsWidth_;
    // With a column of 200, a joined text of 230 splits into target and range lines. A text too
    // wide without a range part stays on one line and is shortened instead.
    const bool twoLines = !problem_ && !fits && !rangeText_.isEmpty();
    statusText_->设置换行(problem_.has_value() || twoLines);
    statusText_->设置全文(twoLines ? targetText_ + QLatin1Char('\n') + rangeText_ : line);
    if (detailsWidth_ <= 0) return;
    // A text on several lines always sends the element to the row below. For a single line the
    // rule decides from the column width, the full text width, the element width and the spacing.
    const bool ownRow = problem_.has_value() || twoLines ||
                        素材库规则::另起一行(detailsWidth_, statusText_->fontMetrics().horizontalAdvance(line),
                                             elementBox_->sizeHint().width(), statusRow_->spacing());
    placePart(elementBox_, statusRow_, elementRow_, ownRow);
}

void 素材卡片::刷新名称() { static_cast<文件名省略标签*>(name_)->设置全文(q(material_.文件名)); }

// Reset shows on hover or selection, remove on hover only. Visibility and locks are separate: a
// locked button still appears, but disabled.
void 素材卡片::刷新按钮() {
    reset_->setVisible(hovered_ || selected_);
    reset_->setEnabled(!resetLocked_);
    reset_->setAccessibleName(QStringLiteral("重置素材：") + q(material_.文件名));
    remove_->setVisible(hovered_);
    remove_->setEnabled(!editLocked_);
}

// Starts a new request and makes older ones void. The old picture is dropped at once, so the
// placeholder shows until the answer arrives.
void 素材卡片::加载缩略图() {
    const unsigned run = ++thumbnailRun_;
    // Recorded before the state callback below: the library's callback writes to the store, and if
    // that leads back to 设置素材 the card must already count as up to date, or it would start loading
    // again.
    loadedFile_ = material_.文件URL;
    loadedTime_ = 素材库规则::缩略图时间(material_);
    thumbnail_ = QImage();
    picture_->update();
    if (actions_.缩略图状态变更) actions_.缩略图状态变更(缩略图状态::loading);
    if (!thumbnails_) return;
    const auto file = material_.文件URL;
    thumbnails_->缩略图(file, *loadedTime_, 320, 180, this,
                        [this, run, file](std::optional<cv::Mat> picture) {
                            // A later run, or a card now showing another file, drops this answer.
                            if (run != thumbnailRun_ || file != material_.文件URL) return;
                            // Format_RGB32 reads four bytes per pixel, so only a four-channel
                            // 8-bit picture is taken. No picture, an empty one or another type is
                            // reported as failed.
                            if (picture && !picture->empty() && picture->type() == CV_8UC4) {
                                // A QImage built on foreign memory only borrows it, so copy()
                                // gives the card its own pixels before the Mat goes away. The step
                                // is passed because rows may be longer than their visible pixels.
                                thumbnail_ = QImage(picture->data, picture->cols, picture->rows, int(picture->step),
                                                    QImage::Format_RGB32)
                                                 .copy();
                                picture_->update();
                                if (actions_.缩略图状态变更) actions_.缩略图状态变更(缩略图状态::ready);
                            } else if (actions_.缩略图状态变更) {
                                actions_.缩略图状态变更(缩略图状态::failed);
                            }
                        });
}

// Works in two steps: the first call passes false and may come back with 需要确认. Only then is the
// user asked, and a yes repeats the call with true. For any other result the request ends after
// the first call.
void 素材卡片::选择子模式(目标稳定子模式 sub) {
    if (!actions_.目标稳定子模式变更) return;
    const auto result = actions_.目标稳定子模式变更(sub, false);
    if (result.种类() != 时间线范围操作结果::情形::需要确认) return;
    显示确认(this, QStringLiteral("切换为单段"), QStringLiteral("切换为单段后只会保留当前选中的跟踪范围。是否继续？"),
             {QStringLiteral("继续"), true}, [this, sub](bool yes) {
                 if (yes && actions_.目标稳定子模式变更) actions_.目标稳定子模式变更(sub, true);
             });
}

void 素材卡片::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto s = 香槟铜配色::方案(this);
    const double line = selected_ ? 1.5 : 1.0;
    // The pen is centred on the path, so the path moves in by half the pen width, 0.75 for a
    // selected card, and the stroke is not cut at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(line / 2, line / 2, -line / 2, -line / 2);
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    QColor fill = selected_ ? 香槟铜配色::香槟铜() : 香槟铜配色::卡片背景(s);
    if (selected_) fill.setAlphaF(0.24f);
    p.fillPath(path, fill);
    p.setPen(QPen(selected_ ? 香槟铜配色::强调色(s) : 香槟铜配色::边框色(s), line));
    p.drawPath(path);
    // The border reaches at most 1.5 inwards. The ring, 1.5 wide and centred 2.5 in, starts at
    // 1.75, so the two do not overlap.
    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), 6.5, 6.5);
        p.setPen(QPen(palette().color(QPalette::Highlight).darker(120), 1.5, Qt::DotLine));
        p.drawPath(ring);
    }
}

bool 素材卡片::event(QEvent* e) {
    // A focused card's own keys come before the window's shortcuts (Delete
    // there removes the current material, not the card the user is on).
    if (e->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent*>(e)->key()) {
            case Qt::Key_Space:
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Delete:
            case Qt::Key_Backspace:
                // Accepting the override makes Qt send the key as an ordinary key press, which
                // keyPressEvent handles. Keys held with Ctrl, Shift or Alt are not claimed and
                // stay available as shortcuts; the keypad modifier is allowed so that Enter and
                // Delete on the number pad work too.
                if (static_cast<QKeyEvent*>(e)->modifiers() == Qt::NoModifier ||
                    static_cast<QKeyEvent*>(e)->modifiers() == Qt::KeypadModifier) {
                    e->accept();
                    return true;
                }
                break;
            default: break;
        }
    }
    return QWidget::event(e);
}

// Selecting works even while editing is locked; removing does not. The handled keys return without
// the base class, so a Delete that does nothing is still consumed and does not travel on to the
// parent widget.
void 素材卡片::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (actions_.选择动作) actions_.选择动作();
            return;
        case Qt::Key_Delete:
        case Qt::Key_Backspace:
            if (!editLocked_ && actions_.移除动作) actions_.移除动作();
            return;
        default: QWidget::keyPressEvent(e);
    }
}

void 素材卡片::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    // The focus ring is drawn in paintEvent, so gaining or losing focus needs a repaint.
    update();
}

void 素材卡片::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    update();
}

// Any mouse button selects, so a right click has selected the card before its menu opens. Presses
// on the picture go to its own button, which selects on click.
void 素材卡片::mousePressEvent(QMouseEvent* e) {
    QWidget::mousePressEvent(e);
    if (actions_.选择动作) actions_.选择动作();
}

void 素材卡片::enterEvent(QEnterEvent* e) {
    hovered_ = true;
    刷新按钮();
    QWidget::enterEvent(e);
}

void 素材卡片::leaveEvent(QEvent* e) {
    hovered_ = false;
    刷新按钮();
    QWidget::leaveEvent(e);
}

void 素材卡片::contextMenuEvent(QContextMenuEvent* e) {
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("从项目中移除"));
    // exec waits until the menu closes and returns null when it is dismissed, which does not equal
    // the action.
    if (menu.exec(e->globalPos()) == remove && actions_.移除动作) actions_.移除动作();
}

void 素材卡片::resizeEvent(QResizeEvent* e) { QWidget::resizeEvent(e); }

void 素材卡片::适应宽度(int 宽) {
    // The width the detail column gets: the card less its margins, the picture and the gap.
    const QMargins m = layout()->contentsMargins();
    // For a card 300 wide: 300 - 6 - 6 - 92 - 8 = 188 for the details. The mode row then loses the
    // slot of 42 and a gap of 4, which leaves 142 for the two mode controls.
    const int details = 宽 - m.left() - m.right() - picture_->width() - layout()->spacing();
    // Stored first, because 排列状态行 measures against it, now and at later refreshes.
    detailsWidth_ = details;
    排列状态行();
    // The mode row holds the action slot at its end as well.
    const bool ownRow = 素材库规则::另起一行(details - slot_->width() - modeRow_->spacing(), mode_->sizeHint().width(),
                                            subMode_->sizeHint().width(), modeRow_->spacing());
    placePart(subMode_, modeRow_, subModeRow_, ownRow);
}

void 素材卡片::changeEvent(QEvent* e) {
    // The labels hold colours computed from the old scheme, so they have to be derived again.
    if (e->type() == QEvent::PaletteChange) 刷新();
    QWidget::changeEvent(e);
}

}  // namespace velmora
