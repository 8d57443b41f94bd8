/*
 * Builds a row of custom-painted buttons over a rounded track and keeps them in step with one
 * optional selected index. A click goes to the owner's callback first, and the stored index is
 * then applied to the buttons again, so the highlight moves only if the owner sets a new one.
 * Height, width mode and index are stored in the group and survive a rebuild of the buttons, so
 * they may be set before there are any.
 */
#include "ui/common/分段按钮组.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "ui/common/香槟铜配色.h"

namespace velmora {

namespace {

class 分段按钮项 : public QAbstractButton {
public:
    分段按钮项(分段按钮组* group, int height) : QAbstractButton(group), height_(height) {
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
    }
    bool selected = false;
    int height_;

    QSize sizeHint() const override {
        QFont f = font();
        f.setBold(true);  // the selected weight, so selecting never changes the width
        return {QFontMetrics(f).horizontalAdvance(text()) + 14, height_};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const auto s = 香槟铜配色::方案(this);
        // The inset of 1 leaves room for the 1.5-wide focus ring, which reaches 0.75 beyond this
        // rectangle.
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        if (selected) {
            QPainterPath path;
            path.addRoundedRect(r, 5, 5);
            p.fillPath(path, 香槟铜配色::香槟铜());
        }
        QFont f = font();
        f.setBold(selected);
        p.setFont(f);
        QColor text = selected ? 香槟铜配色::强调前景() : 香槟铜配色::主前景(s);
        if (!isEnabled()) text.setAlphaF(0.4f);
        p.setPen(text);
        p.drawText(rect(), Qt::AlignCenter, this->text());
        if (hasFocus()) {
            p.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(r, 5, 5);
        }
    }
};

}  // namespace

分段按钮组::分段按钮组(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void 分段按钮组::设置分段(const std::vector<分段>& segments) {
    // Deleting a button also takes it out of the layout, so the new ones fill the row from
    // position 0.
    for (auto* b : buttons_) delete b;
    buttons_.clear();
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (size_t i = 0; i < segments.size(); ++i) {
        auto* b = new 分段按钮项(this, height_);
        b->setText(segments[i].标题);
        b->setAccessibleName(segments[i].无障碍名称.isEmpty() ? segments[i].标题 : segments[i].无障碍名称);
        if (!segments[i].标识.isEmpty()) b->setObjectName(segments[i].标识);
        b->setSizePolicy(equal_ ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
        const int index = int(i);
        connect(b, &QAbstractButton::clicked, this, [this, index] {
            // Qt has already toggled the checked state of a checkable button when clicked arrives.
            // With segment 0 selected and 1 pressed, an owner that sets nothing leaves selected_
            // at 0, and the call below unchecks segment 1 again.
            if (按下) 按下(index);
            设置选中(selected_);  // a press never changes the shown choice by itself
        });
        row->addWidget(b, equal_ ? 1 : 0);
        buttons_.push_back(b);
    }
    设置选中(selected_);
}

// No index, or one outside the row, leaves no segment highlighted; the value is kept all the same
// and is applied again after the next rebuild.
void 分段按钮组::设置选中(std::optional<int> index) {
    selected_ = index;
    for (size_t i = 0; i < buttons_.size(); ++i) {
        auto* b = static_cast<分段按钮项*>(buttons_[i]);
        const bool on = index && *index == int(i);
        if (b->selected != on) {
            b->selected = on;
            b->update();
        }
        b->setCheckable(true);
        b->setChecked(on);  // read by accessibility as the selected state
    }
}

// Applies to the present buttons only: 设置分段 makes new, enabled ones, so a disabled segment must be
// disabled again after it. An index outside the row is ignored.
void 分段按钮组::设置分段可用(int index, bool enabled) {
    if (index >= 0 && index < int(buttons_.size())) buttons_[size_t(index)]->setEnabled(enabled);
}

void 分段按钮组::设置分段高度(int h) {
    height_ = h;
    for (auto* b : buttons_) {
        static_cast<分段按钮项*>(b)->height_ = h;
        b->updateGeometry();
    }
}

void 分段按钮组::设置等宽(bool equal) {
    equal_ = equal;
    auto* row = static_cast<QHBoxLayout*>(layout());
    for (int i = 0; i < int(buttons_.size()); ++i) {
        buttons_[size_t(i)]->setSizePolicy(equal ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
        row->setStretch(i, equal ? 1 : 0);
    }
}

QAbstractButton* 分段按钮组::分段按钮(int index) const {
    return index >= 0 && index < int(buttons_.size()) ? buttons_[size_t(index)] : nullptr;
}

void 分段按钮组::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor track = 香槟铜配色::边框色(香槟铜配色::方案(this));
    track.setAlphaF(0.4f);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 6, 6);
    p.fillPath(path, track);
}

void 分段按钮组::changeEvent(QEvent* e) {
    if (e->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(e);
}

}  // namespace velmora
