/*
 * Connects the bar's placement rule to Qt's layout interface. Each size query gathers the items'
 * current hints through children(), lets rule_ measure them and rounds the result up to whole
 * pixels; setGeometry takes the same path and then moves the items. The order of insertion
 * matters, because the third item is taken to be the actions.
 */
#include "ui/library/views/底栏布局.h"

#include <cmath>

namespace velmora {

底栏布局::底栏布局(QWidget* parent) : QLayout(parent) { setContentsMargins(0, 0, 0, 0); }

底栏布局::~底栏布局() {
    // Only the layout items are owned here; the widgets inside them belong to their parent widget.
    for (auto* item : items_) delete item;
}

void 底栏布局::addItem(QLayoutItem* item) { items_.push_back(item); }

QLayoutItem* 底栏布局::itemAt(int index) const {
    return index >= 0 && index < int(items_.size()) ? items_[size_t(index)] : nullptr;
}

QLayoutItem* 底栏布局::takeAt(int index) {
    if (index < 0 || index >= int(items_.size())) return nullptr;
    QLayoutItem* item = items_[size_t(index)];
    // From here on the caller owns the item, and later items move down by one index.
    items_.erase(items_.begin() + index);
    return item;
}

std::vector<底栏自适应布局::子项> 底栏布局::children() const {
    std::vector<底栏自适应布局::子项> out;
    for (auto* item : items_) {
        const QSize hint = item->sizeHint();
        底栏自适应布局::子项 c{double(hint.width()), double(hint.height()), {}};
        // The callback holds the raw item pointer, so the list from children() must not outlive
        // the item.
        if (item->hasHeightForWidth())
            c.高度于宽度 = [item](double w) { return double(item->heightForWidth(int(std::lround(w)))); };
        out.push_back(std::move(c));
    }
    return out;
}

QSize 底栏布局::sizeHint() const {
    const auto m = rule_.测量(std::nullopt, children());
    if (!m) return {0, 0};
    return {int(std::ceil(m->总宽)), int(std::ceil(m->总高))};
}

QSize 底栏布局::minimumSize() const {
    // The bar can always fall back to two rows; only the actions are fixed.
    const auto c = children();
    if (c.size() != 3) return {0, 0};
    const auto m = rule_.测量(c[2].理想宽, c);
    return {int(std::ceil(c[2].理想宽)), m ? int(std::ceil(m->总高)) : 0};
}

int 底栏布局::heightForWidth(int width) const {
    const auto m = rule_.测量(double(width), children());
    return m ? int(std::ceil(m->总高)) : 0;
}

void 底栏布局::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const auto c = children();
    const auto frames = rule_.放置({double(rect.x()), double(rect.y()), double(rect.width()), double(rect.height())}, c);
    // Without a placement the items keep their old geometry and oneRow_ its old value.
    if (!frames) return;
    oneRow_ = rule_.测量(double(rect.width()), c)->单行;
    for (size_t i = 0; i < 3; ++i) {
        const auto& f = (*frames)[i];
        items_[i]->setGeometry(QRect(int(std::lround(f.x)), int(std::lround(f.y)), int(std::lround(f.宽)),
                                     int(std::lround(f.高))));
    }
}

}  // namespace velmora
