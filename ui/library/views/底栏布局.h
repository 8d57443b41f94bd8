#pragma once
// The bottom bar's three groups laid out by 底栏自适应布局: one row when
// they fit, otherwise status and actions on a second row, flush right.

#include <QLayout>
#include <vector>

#include "ui/library/state/底栏自适应布局.h"

namespace velmora {

class 底栏布局 : public QLayout {
public:
    explicit 底栏布局(QWidget* parent = nullptr);
    ~底栏布局() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(items_.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;

    // Whether the last placement used one row (for tests and screenshots).
    bool 单行() const { return oneRow_; }

private:
    std::vector<底栏自适应布局::子项> children() const;

    底栏自适应布局 rule_;
    std::vector<QLayoutItem*> items_;
    bool oneRow_ = true;
};

}  // namespace velmora
