#pragma once
// A compact segmented control: a row of buttons on a rounded track, the
// selected one filled with the accent. It holds no choice of its own: the
// owner says which segment is selected and hears every press (also of the
// selected segment). Each segment is a real button, so keyboard focus,
// accessibility names and object names (identifiers) work per segment.

#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <QWidget>

class QAbstractButton;

namespace velmora {

class 分段按钮组 : public QWidget {
public:
    struct 分段 {
        QString 标题;
        QString 无障碍名称;
        QString 标识;  // object name of the segment button; empty for none
    };

    explicit 分段按钮组(QWidget* parent = nullptr);

    void 设置分段(const std::vector<分段>& segments);
    void 设置选中(std::optional<int> index);
    std::optional<int> 选中() const { return selected_; }
    void 设置分段可用(int index, bool enabled);
    // Segment height in points (22 on cards).
    void 设置分段高度(int h);
    // Equal-width segments filling the control (pickers) or widths from text.
    void 设置等宽(bool equal);

    QAbstractButton* 分段按钮(int index) const;
    int 分段数() const { return int(buttons_.size()); }

    std::function<void(int)> 按下;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* e) override;

private:
    std::vector<QAbstractButton*> buttons_;
    std::optional<int> selected_;
    int height_ = 22;
    bool equal_ = false;
};

}  // namespace velmora
