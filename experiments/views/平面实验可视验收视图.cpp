/*
 * Lays out the sheet for a short planar run and keeps it in step with the material store and the
 * run state. Control goes outward through the buttons, which set the length, start or stop the
 * run; results come back when either notifier fires and 刷新 rereads everything. The sheet itself
 * remembers only the chosen segment id and the last seen material id. A change of material or the
 * closing of the dialog stops the run.
 */
#include "experiments/views/平面实验可视验收视图.h"

#include <cmath>

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "experiments/state/平面实验可视验收状态.h"
#include "experiments/views/实验表单部件.h"
#include "experiments/views/平面实验可视验收显示辅助.h"
#include "experiments/views/平面实验画布.h"
#include "pipeline/coordination/素材状态.h"
#include "ui/common/分段按钮组.h"
#include "ui/common/界面字体.h"
#include "ui/common/滚轮焦点.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora {

namespace {

QLabel* plainLabel(const QString& text, QWidget* parent) { return 实验表单部件::纯文本标签(text, parent); }
QFrame* divider(QWidget* parent) { return 实验表单部件::分隔线(parent); }

// Indexed by the position of the length buttons, so the order must match the segments given to
// 时长_. 刷新 searches the same table to find the button to highlight.
constexpr double kLengths[3] = {1.0, 3.0, 5.0};

// A string_view need not end in a null byte, so its length is passed along.
QString rawText(std::string_view raw) { return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())); }

}  // namespace

// The widgets are built first, then the notifiers connected, then the initial choice made and 刷新
// called. 刷新 touches nearly every member widget, so it must not run before they all exist.
平面实验可视验收视图::平面实验可视验收视图(素材状态& 素材, 平面实验可视验收状态& 实验, 播放器状态& 播放器,
                                             QWidget* parent)
    : QDialog(parent), 素材状态_(素材), 实验_(实验), 播放器_(播放器) {
    setWindowTitle(QStringLiteral("Planar 实验跟踪"));
    setMinimumSize(820, 650);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The close button goes through reject(), which leads to done() and so also stops the run.
    column->addWidget(实验表单部件::表头(this, QStringLiteral("◎"), QColor(255, 165, 0), QStringLiteral("Planar 实验跟踪"),
                                       QStringLiteral("Debug"), [this] { reject(); }));
    column->addWidget(divider(this));
    空素材页_ = 实验表单部件::空素材页(this);
    column->addWidget(空素材页_, 1);

    主体_ = new QWidget(this);
    auto* body = new QVBoxLayout(主体_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addWidget(主体_, 1);

    // Controls.
    auto* controls = new QWidget(主体_);
    auto* controlColumn = new QVBoxLayout(controls);
    controlColumn->setContentsMargins(16, 10, 16, 10);
    controlColumn->setSpacing(8);
    auto* row1 = new QHBoxLayout();
    row1->setSpacing(10);
    素材名_ = plainLabel(QString(), controls);
    时长_ = new 分段按钮组(controls);
    时长_->设置分段({{QStringLiteral("1 秒"), QStringLiteral("运行时长 1 秒"), {}},
                    {QStringLiteral("3 秒"), QStringLiteral("运行时长 3 秒"), {}},
                    {QStringLiteral("5 秒"), QStringLiteral("运行时长 5 秒"), {}}});
    时长_->设置等宽(true);
    时长_->setFixedWidth(190);
    时长_->setAccessibleName(QStringLiteral("运行时长"));
    时长_->按下 = [this](int index) { 实验_.设置选定时长(kLengths[index]); };
    row1->addWidget(素材名_);
    row1->addStretch(1);
    row1->addWidget(时长_);
    controlColumn->addLayout(row1);

    auto* row2 = new QHBoxLayout();
    row2->setSpacing(10);
    片段_ = 实验表单部件::片段选择器(controls);
    片段_->setMaximumWidth(360);
    // The activated signal comes from user picks alone. 刷新 clears and refills this box, so
    // listening to index changes instead would call back into the handler during each refill.
    QObject::connect(片段_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = 片段_->itemData(index);
        // The first row carries no data and so maps to no id; the other rows hold the id as text,
        // which is parsed back here.
        选中片段ID_ = value.isValid() ? Uuid::parse(value.toString().toStdString()) : std::nullopt;
        刷新();
    });
    初始化_ = plainLabel(QString(), controls);
    初始化_->setFont(界面字体::说明(font()));
    初始化_->setForegroundRole(QPalette::PlaceholderText);
    开始_ = new QPushButton(QStringLiteral("▶ 开始 Planar实验跟踪"), controls);
    开始_->setDefault(false);
    // Without this, Enter pressed elsewhere in the dialog could start a run.
    开始_->setAutoDefault(false);
    QObject::connect(开始_, &QPushButton::clicked, this, [this] { 开始实验(); });
    停止_ = 实验表单部件::停止按钮(controls);
    QObject::connect(停止_, &QPushButton::clicked, this, [this] { 实验_.停止(); });
    row2->addWidget(片段_);
    row2->addWidget(初始化_);
    row2->addStretch(1);
    row2->addWidget(开始_);
    row2->addWidget(停止_);
    controlColumn->addLayout(row2);
    无片段提示_ = plainLabel(QStringLiteral("ⓘ 请先在视频画面中设置一个完整的目标框和初始化时间。"), controls);
    无片段提示_->setFont(界面字体::说明(font()));
    无片段提示_->setForegroundRole(QPalette::PlaceholderText);
    错误_ = plainLabel(QString(), controls);
    错误_->setFont(界面字体::说明(font()));
    错误_->setStyleSheet(QStringLiteral("color: #d22;"));
    错误_->setWordWrap(true);
    // Limits a long message to two lines of text plus a small margin, so it cannot squeeze the
    // picture.
    错误_->setMaximumHeight(QFontMetrics(错误_->font()).lineSpacing() * 2 + 2);
    controlColumn->addWidget(无片段提示_);
    controlColumn->addWidget(错误_);
    body->addWidget(controls);
    body->addWidget(divider(主体_));

    // Picture.
    auto* canvasHolder = new QWidget(主体_);
    auto* canvasLayout = new QVBoxLayout(canvasHolder);
    canvasLayout->setContentsMargins(12, 12, 12, 12);
    画布_ = new 平面实验画布(实验_, canvasHolder);
    canvasLayout->addWidget(画布_);
    body->addWidget(canvasHolder, 1);
    body->addWidget(divider(主体_));

    // Status.
    auto* status = new QWidget(主体_);
    status->setAutoFillBackground(true);
    status->setBackgroundRole(QPalette::AlternateBase);
    auto* statusColumn = new QVBoxLayout(status);
    statusColumn->setContentsMargins(16, 10, 16, 10);
    statusColumn->setSpacing(8);
    auto* progressRow = new QHBoxLayout();
    progressRow->setSpacing(14);
    进度条_ = new QProgressBar(status);
    进度条_->setRange(0, 1000);
    进度条_->setTextVisible(false);
    进度条_->setFixedWidth(180);
    百分比_ = plainLabel(QString(), status);
    百分比_->setFont(界面字体::等宽数字(font()));
    帧计数_ = plainLabel(QString(), status);
    帧计数_->setFont(界面字体::说明(font()));
    帧计数_->setForegroundRole(QPalette::PlaceholderText);
    无效计数_ = plainLabel(QString(), status);
    无效计数_->setFont(界面字体::说明(font()));
    无效计数_->setStyleSheet(QStringLiteral("color: #d22;"));
    状态词_ = plainLabel(QString(), status);
    progressRow->addWidget(进度条_);
    progressRow->addWidget(百分比_);
    progressRow->addWidget(帧计数_);
    progressRow->addWidget(无效计数_);
    progressRow->addStretch(1);
    progressRow->addWidget(状态词_);
    statusColumn->addLayout(progressRow);
    参考行_ = plainLabel(QStringLiteral("Reference / Keyframe    R0 / —    ·    原始参考四边形已显示"), status);
    参考行_->setFont(界面字体::说明(font()));
    参考行_->setForegroundRole(QPalette::PlaceholderText);
    statusColumn->addWidget(参考行_);
    指标网格_ = new QWidget(status);
    auto* grid = new QGridLayout(指标网格_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(5);
    // The order is shared with the values array in 刷新指标, which fills the cells by index. A new
    // entry needs a change in both arrays and in the loop bounds.
    const QString labels[8] = {"Planar", "Frame", "Inliers", "Coverage", "Reprojection Error", "Area Ratio",
                               "Reference / Keyframe", "Direct Alignment"};
    for (int i = 0; i < 8; ++i) {
        auto* item = new 实验指标行(labels[i], QString(), 指标网格_);
        指标_.push_back(item);
        // Four cells to a row: index 5, the area ratio, lands in row 1, column 1.
        grid->addWidget(item, i / 4, i % 4);
    }
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
    statusColumn->addWidget(指标网格_);
    失败行_ = plainLabel(QString(), status);
    失败行_->setFont(界面字体::说明(font()));
    失败行_->setStyleSheet(QStringLiteral("color: #d22;"));
    statusColumn->addWidget(失败行_);
    body->addWidget(status);

    QObject::connect(&素材状态_.notifier(), &Notifier::changed, this, [this](int) {
        // The store also notifies about changes that keep the material, such as edited segments.
        // The id comparison keeps those from stopping a run; they just refresh the sheet.
        if (素材状态_.当前素材ID() != 上次素材ID_) {
            上次素材ID_ = 素材状态_.当前素材ID();
            实验_.停止();
            // The old id has to be cleared before the lookup, because 选中片段 answers none for an id
            // the new material lacks and would not reach its default.
            选中片段ID_.reset();
            if (const auto s = 选中片段()) 选中片段ID_ = s->id;
        }
        刷新();
    });
    QObject::connect(&实验_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    // Recorded up front so that the first notification about this same material is not mistaken
    // for a switch.
    上次素材ID_ = 素材状态_.当前素材ID();
    if (const auto s = 选中片段()) 选中片段ID_ = s->id;
    刷新();
}

std::vector<跟踪片段模型> 平面实验可视验收视图::可用片段() const { return 实验表单部件::可用片段(素材状态_); }

// Looks the id up in a fresh list on each call, so a segment that was deleted or lost its valid
// initialization yields none, even though its id is still remembered.
std::optional<跟踪片段模型> 平面实验可视验收视图::选中片段() const {
    return 实验表单部件::当前片段(可用片段(), 选中片段ID_);
}

// Times 1.5 and 6.0 give "1.500s–6.000s · " followed by the first six characters of the id. That
// short form is for display; the box keeps the full id as item data.
QString 平面实验可视验收视图::片段选项(const 跟踪片段模型& 片段) {
    return 平面实验可视验收显示辅助::秒数文本(片段.开始时间) + QStringLiteral("–") +
           平面实验可视验收显示辅助::秒数文本(片段.结束时间) + QStringLiteral(" · ") +
           QString::fromStdString(片段.id.text()).left(6);
}

// Does nothing unless both a segment and a material resolve at this moment. The player is paused
// before the run begins.
void 平面实验可视验收视图::开始实验() {
    const auto segment = 选中片段();
    const auto material = 素材状态_.当前素材();
    if (!segment || !material) return;
    播放器_.暂停();
    实验_.开始(*material, *segment);
}

// The id is not checked here. One that is not among the usable segments leaves the sheet without a
// segment, and 刷新 then disables the start button.
void 平面实验可视验收视图::选择片段(std::optional<Uuid> id) {
    选中片段ID_ = id;
    刷新();
}

// Both accept() and reject() end in done(), so this one override covers each way of finishing the
// dialog.
void 平面实验可视验收视图::done(int r) {
    // Leaving the screen stops the run.
    实验_.停止();
    QDialog::done(r);
}

// The list is rebuilt on each refresh because segments may have been added, removed or retimed.
// Rows can shift, so the selection is restored by id and not by index.
void 平面实验可视验收视图::刷新片段选项() {
    const auto usable = 可用片段();
    片段_->clear();
    片段_->addItem(QStringLiteral("选择片段"));
    int current = 0;
    for (const auto& s : usable) {
        片段_->addItem(片段选项(s), QString::fromStdString(s.id.text()));
        // The entry was just appended, so its row is count() - 1; with the prompt in row 0, the
        // third usable segment sits in row 3. No match leaves the prompt selected.
        if (选中片段ID_ && s.id == *选中片段ID_) current = 片段_->count() - 1;
    }
    片段_->setCurrentIndex(current);
}

void 平面实验可视验收视图::刷新() {
    const auto material = 素材状态_.当前素材();
    空素材页_->setVisible(!material);
    主体_->setVisible(material.has_value());
    // The rest reads the material, so it stops here; the widgets keep their old contents but are
    // hidden with the body.
    if (!material) return;
    素材名_->setText(QStringLiteral("素材：") + QString::fromStdString(material->文件名));
    int lengthIndex = -1;
    for (int i = 0; i < 3; ++i) {
        // Exact comparison works because the buttons store these very constants. A length from
        // elsewhere that matches none leaves no button highlighted.
        if (实验_.选定时长() == kLengths[i]) lengthIndex = i;
    }
    时长_->设置选中(lengthIndex >= 0 ? std::optional<int>(lengthIndex) : std::nullopt);
    刷新片段选项();
    const bool running = 实验_.是否运行中();
    // The choice is locked during a run so that the segment shown remains the one being tracked.
    片段_->setEnabled(!running);
    const auto segment = 选中片段();
    初始化_->setVisible(segment.has_value());
    if (segment) {
        初始化_->setText(QStringLiteral("初始化 ") + (segment->初始化时间
                                                          ? 平面实验可视验收显示辅助::秒数文本(*segment->初始化时间)
                                                          : QStringLiteral("—")));
    }
    开始_->setVisible(!running);
    停止_->setVisible(running);
    开始_->setEnabled(segment.has_value());
    无片段提示_->setVisible(可用片段().empty());
    错误_->setVisible(实验_.最后错误().has_value());
    if (实验_.最后错误()) 错误_->setText(QStringLiteral("⚠ ") + QString::fromStdString(*实验_.最后错误()));

    const double progress = 实验_.当前进度();
    // Bar and text round separately from the same fraction: 0.4567 gives 457 of 1000 on the bar
    // and "46%" beside it.
    进度条_->setValue(static_cast<int>(std::lround(progress * 1000)));
    百分比_->setText(QString::number(std::lround(progress * 100)) + QStringLiteral("%"));
    帧计数_->setText(QStringLiteral("Frame %1/%2").arg(实验_.当前序号()).arg(实验_.预计总帧数()));
    无效计数_->setVisible(实验_.失效帧数() >= 1);
    无效计数_->setText(QStringLiteral("Invalid %1").arg(实验_.失效帧数()));
    // Completion is tested first and so takes precedence over the running and waiting words.
    if (实验_.是否已完成()) {
        状态词_->setText(QStringLiteral("完成"));
        状态词_->setStyleSheet(QStringLiteral("color: #2a2;"));
    } else {
        状态词_->setText(running ? QStringLiteral("运行中") : QStringLiteral("待开始"));
        // A style sheet colour overrides the palette, so the green of an earlier finished run has
        // to be removed before the placeholder role can show.
        状态词_->setStyleSheet(QString());
        状态词_->setForegroundRole(QPalette::PlaceholderText);
    }
    刷新指标();
}

void 平面实验可视验收视图::刷新指标() {
    const auto& d = 实验_.当前诊断();
    // The reference line fills the interval in which a reference quadrilateral exists but no frame
    // has been diagnosed; the first diagnosis replaces it with the grid.
    参考行_->setVisible(!d && 实验_.参考四边形().has_value());
    指标网格_->setVisible(d.has_value());
    失败行_->setVisible(d && d->状态 == 参考平面连续跟踪状态::failure);
    // Nothing below may read the diagnosis without this check. The grid keeps its old values, but
    // it was hidden above.
    if (!d) return;
    namespace 辅助 = 平面实验可视验收显示辅助;
    const QString state =
        d->状态 == 参考平面连续跟踪状态::failure ? QStringLiteral("Failure") : rawText(enumRawValue(d->状态));
    // The entries follow the label order set in the constructor. In the last one an iteration
    // count below 1 reads "off", while 3 reads "on 3".
    const QString values[8] = {state,
                               QString::number(d->帧编号),
                               QString::number(d->内点数),
                               辅助::三位小数文本(d->空间覆盖),
                               辅助::三位小数文本(d->重投影误差),
                               辅助::倍率文本(d->面积比),
                               QStringLiteral("R0 / K%1").arg(d->当前关键帧ID),
                               d->直接对齐迭代数 < 1 ? QStringLiteral("off")
                                                     : QStringLiteral("on %1").arg(d->直接对齐迭代数)};
    for (int i = 0; i < 8; ++i) 指标_[static_cast<size_t>(i)]->设置值(values[i]);
    // The text is written just for a failed frame, the same condition that makes the row visible,
    // so an older reason never shows beside a good frame.
    if (d->状态 == 参考平面连续跟踪状态::failure) {
        失败行_->setText(QStringLiteral("当前帧未通过验证：未沿用上一帧四边形。") +
                         (d->失败原因 ? rawText(enumRawValue(*d->失败原因)) : QStringLiteral("未知原因")));
    }
}

}  // namespace velmora
