/*
 * Builds the bench controls once and afterwards only pushes values into them. User input goes out
 * through the action callbacks, except that a segment choice is first written to the shared
 * selection object. 刷新 goes the other way and sets the widgets from its arguments and that
 * selection. Nothing here refreshes by itself, so the owner has to call it after a change.
 */
#include "experiments/views/长时实验控制列.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "experiments/views/平面实验可视验收显示辅助.h"
#include "experiments/views/平面实验可视验收视图.h"
#include "tracking/planar/R3Planar记录.h"
#include "ui/common/分段按钮组.h"
#include "ui/common/界面字体.h"
#include "ui/common/滚轮焦点.h"

namespace velmora {

namespace 部件 = 实验表单部件;

长时实验控制列::长时实验控制列(QWidget* parent, 实验表单部件::片段选择& 选择, const QString& 开始文本, 动作 动作)
    : QWidget(parent), 选择_(选择), 动作_(std::move(动作)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(8);
    auto* rowA = new QHBoxLayout();
    rowA->setSpacing(10);
    素材名_ = 部件::纯文本标签(QString(), this);
    长度_ = new 分段按钮组(this);
    std::vector<分段按钮组::分段> lengths;
    // Buttons are added in array order, so the index handed to 选择长度 is an index into
    // R3Planar所有运行长度; 刷新 relies on the same order to find the button to select.
    for (const auto l : R3Planar所有运行长度) lengths.push_back({QString::fromStdString(R3Planar运行长度显示名称(l)), {}, {}});
    长度_->设置分段(lengths);
    长度_->设置等宽(true);
    长度_->setFixedWidth(250);
    长度_->setAccessibleName(QStringLiteral("运行长度"));
    长度_->按下 = [this](int i) { 动作_.选择长度(i); };
    方向_ = new 分段按钮组(this);
    std::vector<分段按钮组::分段> directions;
    for (const auto d : R3Planar所有方向) directions.push_back({QString::fromStdString(R3Planar方向显示名称(d)), {}, {}});
    方向_->设置分段(directions);
    方向_->设置等宽(true);
    方向_->setFixedWidth(150);
    方向_->setAccessibleName(QStringLiteral("方向"));
    方向_->按下 = [this](int i) { 动作_.选择方向(i); };
    rowA->addWidget(素材名_);
    rowA->addStretch(1);
    rowA->addWidget(长度_);
    rowA->addWidget(方向_);
    column->addLayout(rowA);

    auto* rowB = new QHBoxLayout();
    rowB->setSpacing(10);
    片段_ = 部件::片段选择器(this);
    片段_->setMaximumWidth(400);
    // QComboBox emits activated only for user choices, so refilling the list in 刷新 does not write
    // to the selection or call back into the owner.
    QObject::connect(片段_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = 片段_->itemData(index);
        // The leading 选择片段 row carries no data, so picking it gives nullopt and clears the choice.
        // The selection is stored before 选择变化 runs, so the callback already sees the new one.
        选择_.选择(value.isValid() ? Uuid::parse(value.toString().toStdString()) : std::nullopt);
        动作_.选择变化();
    });
    初始化_ = 部件::纯文本标签(QString(), this);
    初始化_->setFont(界面字体::说明(font()));
    初始化_->setForegroundRole(QPalette::PlaceholderText);
    开始_ = new QPushButton(开始文本, this);
    // Inside a dialog a push button is auto-default, and Enter pressed elsewhere could start a
    // run.
    开始_->setAutoDefault(false);
    QObject::connect(开始_, &QPushButton::clicked, this, [this] { 动作_.开始(); });
    停止_ = 部件::停止按钮(this);
    QObject::connect(停止_, &QPushButton::clicked, this, [this] { 动作_.停止(); });
    rowB->addWidget(片段_);
    rowB->addWidget(初始化_);
    rowB->addStretch(1);
    rowB->addWidget(开始_);
    rowB->addWidget(停止_);
    column->addLayout(rowB);
    无片段提示_ = 部件::纯文本标签(QStringLiteral("ⓘ 请先在视频画面中设置完整的目标框和初始化时间。"), this);
    无片段提示_->setFont(界面字体::说明(font()));
    无片段提示_->setForegroundRole(QPalette::PlaceholderText);
    错误_ = 部件::纯文本标签(QString(), this);
    错误_->setFont(界面字体::说明(font()));
    错误_->setStyleSheet(QStringLiteral("color: #d22;"));
    错误_->setWordWrap(true);
    // Caps the wrapped error at two lines plus 2 pixels: a line spacing of 15 gives 32.
    错误_->setMaximumHeight(QFontMetrics(错误_->font()).lineSpacing() * 2 + 2);
    column->addWidget(无片段提示_);
    column->addWidget(错误_);
}

void 长时实验控制列::刷新(const QString& 素材名, R3Planar运行长度 长度, R3Planar方向 方向, bool 运行中,
                          const std::optional<std::string>& 错误) {
    素材名_->setText(QStringLiteral("素材：") + 素材名);
    for (size_t i = 0; i < R3Planar所有运行长度.size(); ++i) {
        if (R3Planar所有运行长度[i] == 长度) 长度_->设置选中(static_cast<int>(i));
    }
    for (size_t i = 0; i < R3Planar所有方向.size(); ++i) {
        if (R3Planar所有方向[i] == 方向) 方向_->设置选中(static_cast<int>(i));
    }
    const auto usable = 选择_.可用();
    片段_->clear();
    片段_->addItem(QStringLiteral("选择片段"));
    for (const auto& s : usable) {
        片段_->addItem(平面实验可视验收视图::片段选项(s), QString::fromStdString(s.id.text()));
        // The row just added is count() - 1; with the 选择片段 row at 0, the third usable segment is
        // row 3.
        if (选择_.选中ID() && s.id == *选择_.选中ID()) 片段_->setCurrentIndex(片段_->count() - 1);
    }
    片段_->setEnabled(!运行中);
    const auto segment = 选择_.当前();
    初始化_->setVisible(segment.has_value());
    if (segment) {
        初始化_->setText(QStringLiteral("初始化 ") + (segment->初始化时间
                                                          ? 平面实验可视验收显示辅助::秒数文本(*segment->初始化时间)
                                                          : QStringLiteral("—")));
    }
    开始_->setVisible(!运行中);
    停止_->setVisible(运行中);
    开始_->setEnabled(segment.has_value());
    无片段提示_->setVisible(usable.empty());
    错误_->setVisible(错误.has_value());
    if (错误) 错误_->setText(QStringLiteral("⚠ ") + QString::fromStdString(*错误));
}

}  // namespace velmora
