/*
 * Builds a translucent badge with two alternative contents, a read status and a description
 * summary, of which just one is visible at a time. The constructor creates both once, and 刷新 then
 * fills and switches them whenever the source media field changes. The details popup follows the
 * state rather than the button: a click only sets a flag, the resulting notification reaches 同步弹窗,
 * and that opens or closes the popup. In the other direction, hiding the popup clears the flag, so
 * the flag and the window stay in step.
 */
#include "ui/preview/views/源媒体信息HUD.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/common/提示框.h"
#include "ui/common/界面字体.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/views/源媒体详情面板.h"

namespace velmora {

namespace {

// The text limits in 刷新 derive from this width: 440 less the two 8 point margins leaves 424 for
// the summary, and 440 - 60 = 380 for the file name.
constexpr int kMaxWidth = 440;

void 设置字体(QLabel* l, double scale, bool bold) {
    QFont f = 界面字体::缩放(l->font(), scale);
    f.setBold(bold);
    l->setFont(f);
}

// Sets both roles because labels draw with WindowText and tool buttons with ButtonText; starting
// from the widget's own palette keeps its other roles.
void 设置颜色(QWidget* w, QColor c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

// The popup that holds the details panel; closing it in any way tells the state.
class 详情弹出框 : public QFrame {
public:
    // Qt::Popup makes this a window of its own that closes on a click outside it, while the parent
    // still owns it. d is read only while the panel is built, so no reference to it is kept.
    详情弹出框(const 源媒体描述& d, 视频预览区状态& state, QWidget* parent) : QFrame(parent, Qt::Popup), state_(state) {
        setFrameShape(QFrame::StyledPanel);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(1, 1, 1, 1);
        l->addWidget(new 源媒体详情面板(d, this));
    }

protected:
    void hideEvent(QHideEvent* e) override {
        QFrame::hideEvent(e);
        // The check avoids a needless write when the popup is hidden because the flag was already
        // cleared; a click outside arrives here with the flag still set.
        if (state_.显示源媒体详情()) state_.设置显示源媒体详情(false);
    }

private:
    视频预览区状态& state_;
};

}  // namespace

源媒体信息HUD::源媒体信息HUD(视频预览区状态& 状态, QWidget* parent) : QFrame(parent), 状态_(状态) {
    setObjectName("sourceBadge");
    setMaximumWidth(kMaxWidth);
    // Child labels inherit this palette, so near-white text (alpha 240) is set once here and only
    // 来源_ overrides it.
    设置颜色(this, QColor(255, 255, 255, qRound(255 * 0.94)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(3);

    状态行_ = new QWidget(this);
    auto* statusRow = new QHBoxLayout(状态行_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    进度_ = new QProgressBar(状态行_);
    // An empty range turns the bar into a busy indicator without a percentage.
    进度_->setRange(0, 0);
    进度_->setTextVisible(false);
    进度_->setFixedSize(28, 6);
    状态文本_ = new QLabel(状态行_);
    状态文本_->setTextFormat(Qt::PlainText);   // a read error's text
    设置字体(状态文本_, 0.82, false);
    statusRow->addWidget(进度_);
    statusRow->addWidget(状态文本_);
    column->addWidget(状态行_);

    描述内容_ = new QWidget(this);
    auto* desc = new QVBoxLayout(描述内容_);
    desc->setContentsMargins(0, 0, 0, 0);
    desc->setSpacing(3);
    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    文件名_ = new QLabel(描述内容_);
    文件名_->setObjectName("sourceFileName");
    文件名_->setTextFormat(Qt::PlainText);   // a file's name
    设置字体(文件名_, 0.9, true);
    // Ignored stops a long name from dictating the badge's width; 刷新 gives the label an explicit
    // minimum width instead.
    文件名_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    详情按钮_ = new QToolButton(描述内容_);
    详情按钮_->setObjectName("sourceDetailsButton");
    详情按钮_->setAutoRaise(true);
    详情按钮_->setIcon(style()->standardIcon(QStyle::SP_MessageBoxInformation));
    详情按钮_->setIconSize(QSize(14, 14));
    详情按钮_->setToolTip("查看完整素材信息");
    详情按钮_->setAccessibleName("查看完整素材信息");
    titleRow->addWidget(文件名_, 1);
    titleRow->addSpacing(4);
    titleRow->addWidget(详情按钮_);
    desc->addLayout(titleRow);
    摘要_ = new QLabel(描述内容_);
    摘要_->setTextFormat(Qt::PlainText);
    设置字体(摘要_, 0.82, false);
    // Remembered so that each refresh starts from the full summary size and does not shrink an
    // already reduced font again.
    摘要字体_ = 摘要_->font();
    desc->addWidget(摘要_);
    来源_ = new QLabel(QString::fromStdString(std::string(源媒体描述::来源状态文本())), 描述内容_);
    设置字体(来源_, 0.82, false);
    设置颜色(来源_, QColor(52, 199, 89, qRound(255 * 0.9)));
    desc->addWidget(来源_);
    column->addWidget(描述内容_);

    QObject::connect(详情按钮_, &QToolButton::clicked, this, [this] { 状态_.设置显示源媒体详情(true); });
    // The source media field needs both calls, since losing the description must also close the
    // popup; the details field affects the popup alone.
    QObject::connect(&状态_.notifier(), &Notifier::changed, this, [this](int field) {
        if (field == 视频预览区状态::源媒体字段) 刷新();
        if (field == 视频预览区状态::源媒体字段 || field == 视频预览区状态::显示详情字段) 同步弹窗();
    });
    // The notifier reports only changes, so the first contents have to be filled in here.
    刷新();
}

// The popup is a child of the badge; deleting it here also detaches it, so the base destructor
// does not delete it a second time.
源媒体信息HUD::~源媒体信息HUD() { delete 弹窗_; }

void 源媒体信息HUD::刷新() {
    const auto& d = 状态_.当前源媒体描述();
    状态行_->setVisible(!d);
    描述内容_->setVisible(d.has_value());
    if (!d) {
        进度_->setVisible(状态_.HUD状态().显示进度());
        状态文本_->setText(QString::fromStdString(状态_.HUD状态().徽标文本()));
    } else {
        const QString name = QString::fromStdString(d->文件名);
        文件名_->setToolTip(纯文本提示(name));
        // Eliding in the middle keeps the start of the name and its extension readable, and the
        // tooltip above still carries the full name.
        文件名_->setText(文件名_->fontMetrics().elidedText(name, Qt::ElideMiddle, kMaxWidth - 60));
        // One line when it fits the badge, else a smaller size, else two
        // lines broken between items.
        const int inner = kMaxWidth - 16;
        QString summary = QString::fromStdString(d->摘要文本());
        摘要_->setFont(摘要字体_);
        if (摘要_->fontMetrics().horizontalAdvance(summary) > inner) {
            摘要_->setFont(界面字体::缩放(摘要字体_, 0.82));
            const QFontMetrics fm = 摘要_->fontMetrics();
            if (fm.horizontalAdvance(summary) > inner) {
                const QString sep = QStringLiteral(" · ");
                // Searches from the right, so the first line takes as many items as fit. In "A · B
                // · C" the separators start at 5 and 1: "A · B" is tried first, then "A" with "B ·
                // C" below it. Stopping at 0 also keeps at - 1 from becoming -1, which lastIndexOf
                // takes as the end of the string. If no break fits, the summary stays on one line.
                for (qsizetype at = summary.lastIndexOf(sep); at > 0; at = summary.lastIndexOf(sep, at - 1)) {
                    if (fm.horizontalAdvance(summary.left(at)) <= inner) {
                        summary = summary.left(at) + "\n" + fm.elidedText(summary.mid(at + sep.size()), Qt::ElideRight, inner);
                        break;
                    }
                }
            }
        }
        摘要_->setText(summary);
        // The values were read from the file; once it is known to be gone the badge says so.
        if (状态_.源文件缺失()) {
            来源_->setText(QStringLiteral("原始文件已不存在"));
            设置颜色(来源_, QColor(229, 72, 61));
        } else {
            来源_->setText(QString::fromStdString(std::string(源媒体描述::来源状态文本())));
            // Sets the green again because an earlier refresh may have left the label red.
            设置颜色(来源_, QColor(52, 199, 89, qRound(255 * 0.9)));
        }
        // Gives the label the width its Ignored policy withholds: a name 200 wide gets 202, and a
        // very long one stops at 424 - 30 = 394.
        文件名_->setMinimumWidth(std::min(inner - 30, 文件名_->fontMetrics().horizontalAdvance(name) + 2));
    }
    // Refits the badge to the row now visible and to a summary of one or two lines.
    adjustSize();
}

void 源媒体信息HUD::同步弹窗() {
    const auto& d = 状态_.当前源媒体描述();
    const bool wanted = 状态_.显示源媒体详情() && d;
    if (!wanted) {
        if (弹窗_) {
            QWidget* w = 弹窗_;
            // Cleared before hide(), because hideEvent may write the state and bring control back
            // into this method, which then finds no popup and returns. deleteLater is needed since
            // the call can itself come from the popup's hideEvent.
            弹窗_ = nullptr;
            w->hide();
            w->deleteLater();
        }
        return;
    }
    if (弹窗_) return;   // already open: pressing the button again keeps it
    弹窗_ = new 详情弹出框(*d, 状态_, this);
    // The size must be settled before the position, which uses the popup's width: under a badge
    // 300 wide, a popup 464 wide starts at x = -164 in badge coordinates.
    弹窗_->adjustSize();
    // Under the badge, its right edges aligned, kept on the screen.
    QPoint at = mapToGlobal(QPoint(width() - 弹窗_->width(), height() + 4));
    弹窗_->move(at);
    弹窗_->show();
}

// Paints only the rounded black background, at alpha 143; the child widgets draw themselves over
// it afterwards.
void 源媒体信息HUD::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 7, 7);
    p.fillPath(path, QColor(0, 0, 0, qRound(255 * 0.56)));
}

}  // namespace velmora
