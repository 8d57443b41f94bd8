/*
 * Builds the whole details view in the constructor: a title, then one two-column grid for each
 * section that 源媒体详情内容 returns. The texts are copied into labels and the description is not kept,
 * so showing another one takes a new panel. The panel's size is fixed, and longer content scrolls
 * vertically.
 */
#include "ui/preview/views/源媒体详情面板.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "media/源媒体详情内容.h"
#include "ui/common/界面字体.h"

namespace velmora {

namespace {

// The value width works out as 460 - 36 - 112 - 10 - 20 = 282. The constructor writes 18, 112 and
// 10 out again as literals, so a change here has to be repeated there.
constexpr int kPanelWidth = 460, kMargin = 18, kLabelWidth = 112, kGap = 10;
// What is left for a value beside its label, with room for the scroll bar.
const int kValueWidth = kPanelWidth - 2 * kMargin - kLabelWidth - kGap - 20;

QLabel* 文本(const std::string& text, QWidget* parent) {
    auto* l = new QLabel(QString::fromStdString(text), parent);
    l->setTextFormat(Qt::PlainText);   // names and values come from the file
    return l;
}

QFont 缩放字体(const QFont& base, double scale, bool bold) {
    QFont f = 界面字体::缩放(base, scale);
    f.setBold(bold);
    return f;
}

}  // namespace

源媒体详情面板::源媒体详情面板(const 源媒体描述& 描述, QWidget* parent) : QScrollArea(parent) {
    setObjectName("sourceDetails");
    setFixedSize(kPanelWidth, 560);
    // Lets the content follow the viewport's width, so the value column stretches and no
    // horizontal scrolling is needed.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    auto* title = 文本("素材信息", content);
    title->setFont(缩放字体(title->font(), 1.35, true));
    column->addWidget(title);

    for (const auto& section : 源媒体详情内容::分区列表(描述)) {
        auto* box = new QWidget(content);
        auto* grid = new QGridLayout(box);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(5);
        grid->setColumnMinimumWidth(0, 112);
        grid->setColumnStretch(1, 1);
        auto* heading = 文本(section.标题, box);
        heading->setFont(缩放字体(heading->font(), 1.05, true));
        // The heading takes row 0 across both columns, which is why the lines start at row 1.
        grid->addWidget(heading, 0, 0, 1, 2);
        int row = 1;
        for (const auto& line : section.行) {
            auto* label = 文本(line.标签, box);
            label->setForegroundRole(QPalette::PlaceholderText);
            label->setFont(缩放字体(label->font(), 0.9, false));
            label->setFixedWidth(112);
            auto* value = 文本(line.值, box);
            value->setFont(缩放字体(value->font(), 0.9, false));
            // Font and wrapping must be set before the height is measured below, as both decide
            // how many lines the value takes.
            value->setWordWrap(true);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            // The grid gives a wrapped label one line's height; reserve what
            // the value needs at the width it gets (long paths and lists wrap).
            value->setMinimumHeight(value->heightForWidth(kValueWidth));
            // Top alignment keeps the label beside the first line of a value that wraps.
            grid->addWidget(label, row, 0, Qt::AlignTop | Qt::AlignLeading);
            grid->addWidget(value, row, 1);
            ++row;
        }
        column->addWidget(box);
    }
    // Takes up the spare height when the sections are shorter than the panel, so they stay
    // together at the top.
    column->addStretch(1);
    setWidget(content);
}

}  // namespace velmora
