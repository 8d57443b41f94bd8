/*
 * Presents the long-term planar run in three layers: functions that turn trace values into text
 * and colour, a canvas that draws the current frame, and the sheet that holds the controls and
 * metrics. User choices go straight into the run state, and its notifier brings changes back to
 * sheet and canvas separately. The sheet refreshes on any field, while the canvas repaints only
 * for the fields it draws. Both hold references to the run state, which must outlive them. The
 * percentage formatter also serves the small-target sheet.
 */
#include "experiments/views/R3Planar长时实验视图.h"

#include <cmath>

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "experiments/state/R3Planar长时实验状态.h"
#include "experiments/views/实验表单部件.h"
#include "experiments/views/长时实验控制列.h"
#include "experiments/views/平面实验可视验收显示辅助.h"
#include "experiments/views/平面实验可视验收视图.h"
#include "pipeline/coordination/素材状态.h"
#include "ui/common/分段按钮组.h"
#include "ui/common/界面字体.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora {

namespace 部件 = 实验表单部件;
namespace 辅助 = 平面实验可视验收显示辅助;

namespace {

QString 文本(const std::string& s) { return QString::fromStdString(s); }
// Accepts any enum that enumRawValue supports. The raw name comes back as a view, which need not
// end in a zero byte, so its length is passed on.
QString 原值(auto e) {
    const std::string_view raw = enumRawValue(e);
    return QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
}

}  // namespace

// The order must match the titles array in the sheet's constructor, since values are assigned to
// cells by position alone. A missing area ratio becomes a dash, while 1.25 becomes "1.250×".
// Keyframe ID 0 stands for the original reference, so ID 3 reads "KF3" and 0 reads "Original".
std::vector<QString> R3Planar长时显示::Trace格值(const R3PlanarTrace记录& t) {
    return {文本(R3Planar状态显示名称(t.状态)),
            文本(R3Planar方向显示名称(t.方向)),
            QString::number(t.内点数),
            辅助::三位小数文本(t.空间覆盖),
            辅助::三位小数文本(t.可见覆盖),
            辅助::三位小数文本(t.重投影误差),
            t.面积比 ? QString::asprintf("%.3f×", *t.面积比) : QStringLiteral("—"),
            t.关键帧ID != 0 ? QStringLiteral("KF%1").arg(t.关键帧ID) : QStringLiteral("Original"),
            t.直接对齐是否接受 ? QStringLiteral("accepted") : QStringLiteral("rejected"),
            辅助::三位小数文本(t.模糊指标),
            原值(t.恢复模式),
            QString::number(t.恢复候选数)};
}

QColor R3Planar长时显示::状态颜色(R3Planar状态 s) {
    // There is no default label, which lets compilers that check enum switches warn when a new
    // state is not handled. The gray after the switch covers a value outside the four cases.
    switch (s) {
        case R3Planar状态::stable: return QColor(52, 199, 89);
        case R3Planar状态::degraded: return QColor(255, 149, 0);
        case R3Planar状态::recovering: return QColor(255, 204, 0);
        case R3Planar状态::lost: return QColor(255, 59, 48);
    }
    return Qt::gray;
}

// Takes a fraction: 0.456 becomes 45.6 and then "46%". Nothing is clamped, so 1.2 would read
// "120%". The finite check comes before the integer conversion, which is undefined for NaN and
// infinity.
QString R3Planar长时显示::百分比文本(double 进度) {
    const double v = 进度 * 100;
    if (!std::isfinite(v)) return QStringLiteral("—");
    return QString::number(static_cast<long long>(std::round(v))) + QStringLiteral("%");
}

// ---- Canvas ------------------------------------------------------------------------------

R3Planar长时画布::R3Planar长时画布(R3Planar长时实验状态& 状态, QWidget* parent) : QWidget(parent), 状态_(状态) {
    setMinimumHeight(360);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Kept as a lambda because it is needed twice: on each frame change and once at construction.
    // The image is cleared first, so a missing frame or preview leaves a null picture instead of
    // an old one.
    const auto refreshImage = [this] {
        图像_ = QImage();
        if (const auto& frame = 状态_.当前帧()) {
            if (const auto picture = frame->预览图像()) 图像_ = 部件::图像(*picture);
        }
    };
    QObject::connect(&状态_.notifier(), &Notifier::changed, this, [this, refreshImage](int field) {
        using S = R3Planar长时实验状态;
        // The image is rebuilt before the repaint is requested, so the next paint uses the new
        // frame. Changes to other fields, such as progress, cause no repaint here.
        if (field == S::当前帧字段) refreshImage();
        if (field == S::当前帧字段 || field == S::当前四边形字段 || field == S::当前状态字段 || field == S::最后错误字段) {
            update();
        }
    });
    // Picks up a frame the state already holds, for which no further notification may come.
    refreshImage();
}

void R3Planar长时画布::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area = rect();
    p.setFont(font());
    // Picture, outline and text are read from the state at paint time; only the converted image is
    // cached. The outline turns red when the state is lost and is yellow otherwise.
    部件::绘制画面(p, area, 图像_, 状态_.当前帧(), 状态_.当前四边形(),
                 状态_.当前状态() == R3Planar状态::lost ? QColor(Qt::red) : QColor(Qt::yellow),
                 状态_.最后错误() ? 文本(*状态_.最后错误()) : QStringLiteral("等待 R3 Planar 帧"));

    QFont tag = 界面字体::说明二(font());
    tag.setWeight(QFont::DemiBold);
    部件::绘制标签(p, QStringLiteral("RAW QUAD · Original Reference Plane"), tag, QColor(0, 0, 0, 140),
                 QColor(255, 255, 255, 217), area.topLeft() + QPointF(10, 10), 部件::锚点::左上, 7, 4, -1);
    QFont badge = 界面字体::说明(font());
    badge.setWeight(QFont::Medium);
    // Anchor for the state badge, centred and 10 pixels above the lower edge. The badge appears
    // only for recovering and lost, which exclude each other, so both can use the same spot.
    const QPointF bottom(area.center().x(), area.bottom() - 10);
    if (状态_.当前状态() == R3Planar状态::recovering) {
        部件::绘制标签(p, QStringLiteral("Recovery search · candidate validation"), badge, QColor(255, 149, 0, 191),
                     Qt::white, bottom, 部件::锚点::下中, 7, 7, 5);
    } else if (状态_.当前状态() == R3Planar状态::lost) {
        部件::绘制标签(p, QStringLiteral("Lost · 未沿用预测 Quad"), badge, QColor(255, 59, 48, 191), Qt::white, bottom,
                     部件::锚点::下中, 7, 7, 5);
    }
}

// ---- Sheet -------------------------------------------------------------------------------

R3Planar长时实验视图::R3Planar长时实验视图(素材状态& 素材, R3Planar长时实验状态& 实验, 播放器状态& 播放器,
                                           QWidget* parent)
    : QDialog(parent), 素材状态_(素材), 实验_(实验), 播放器_(播放器), 片段选择_(素材) {
    setWindowTitle(QStringLiteral("Planar 长时实验"));
    setMinimumSize(900, 700);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(部件::表头(this, QStringLiteral("∿"), QColor(255, 149, 0), QStringLiteral("Planar 长时实验"),
                                 QStringLiteral("R3 · Debug"), [this] { reject(); }));
    column->addWidget(部件::分隔线(this));
    空素材页_ = 部件::空素材页(this);
    column->addWidget(空素材页_, 1);
    主体_ = new QWidget(this);
    auto* body = new QVBoxLayout(主体_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addWidget(主体_, 1);

    // The control column knows nothing of this run; it reaches it through these five callbacks.
    // The two selection callbacks receive a position and index the shared lists with it, so the
    // options offered must match those lists in order and count.
    长时实验控制列::动作 actions;
    actions.选择长度 = [this](int i) { 实验_.设置选定长度(R3Planar所有运行长度[static_cast<size_t>(i)]); };
    actions.选择方向 = [this](int i) { 实验_.设置方向(R3Planar所有方向[static_cast<size_t>(i)]); };
    actions.开始 = [this] { 开始实验(); };
    actions.停止 = [this] { 实验_.停止(); };
    actions.选择变化 = [this] { 刷新(); };
    // Takes the callbacks by move, so actions must be complete here and is not used afterwards.
    控制_ = new 长时实验控制列(主体_, 片段选择_, QStringLiteral("▶ 开始 R3 Planar"), std::move(actions));
    body->addWidget(控制_);
    body->addWidget(部件::分隔线(主体_));

    auto* canvasHolder = new QWidget(主体_);
    auto* canvasLayout = new QVBoxLayout(canvasHolder);
    canvasLayout->setContentsMargins(12, 12, 12, 12);
    画布_ = new R3Planar长时画布(实验_, canvasHolder);
    canvasLayout->addWidget(画布_);
    // The stretch factor gives the canvas the spare height, while the controls above and the
    // metrics below are added without one.
    body->addWidget(canvasHolder, 1);
    body->addWidget(部件::分隔线(主体_));

    // Metrics.
    auto* metrics = new QWidget(主体_);
    metrics->setAutoFillBackground(true);
    metrics->setBackgroundRole(QPalette::AlternateBase);
    auto* metricColumn = new QVBoxLayout(metrics);
    metricColumn->setContentsMargins(16, 10, 16, 10);
    metricColumn->setSpacing(8);
    进度_ = new 部件::进度状态行(metrics);
    metricColumn->addWidget(进度_);
    等待_ = 部件::纯文本标签(QStringLiteral("等待 R3 Planar 帧"), metrics);
    等待_->setFont(界面字体::说明(font()));
    等待_->setForegroundRole(QPalette::PlaceholderText);
    metricColumn->addWidget(等待_);
    指标网格_ = new QWidget(metrics);
    auto* grid = new QGridLayout(指标网格_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(5);
    // Titles are fixed here and only the values change later. Their order is the one in which
    // Trace格值 returns its twelve entries, so a change to either list needs the same change in the
    // other.
    const QString titles[12] = {"State",       "Direction", "Inliers", "Coverage", "Visible",  "Reprojection",
                                "Area Ratio",  "Reference", "Direct",  "Blur",     "Recovery", "Candidates"};
    // Twelve cells make three rows of four: index 6, "Area Ratio", lands in row 1, column 2.
    for (int i = 0; i < 12; ++i) {
        auto* cell = new 实验指标行(titles[i], QString(), 指标网格_);
        cell->setMinimumWidth(10);
        指标_.push_back(cell);
        grid->addWidget(cell, i / 4, i % 4);
    }
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
    metricColumn->addWidget(指标网格_);
    失败行_ = 部件::纯文本标签(QString(), metrics);
    失败行_->setFont(界面字体::说明(font()));
    失败行_->setStyleSheet(QStringLiteral("color: #d22;"));
    metricColumn->addWidget(失败行_);
    auto* counterRow = new QHBoxLayout();
    计数行_ = 部件::纯文本标签(QString(), metrics);
    计数行_->setFont(界面字体::说明(font()));
    计数行_->setForegroundRole(QPalette::PlaceholderText);
    原始标记_ = 部件::纯文本标签(QString(), metrics);
    原始标记_->setFont(界面字体::说明(font()));
    counterRow->addWidget(计数行_);
    counterRow->addStretch(1);
    counterRow->addWidget(原始标记_);
    metricColumn->addLayout(counterRow);
    body->addWidget(metrics);

    // The stop comes before the refresh, so a run on the previous material is told to end before
    // the sheet shows the new one. Other material changes only refresh.
    QObject::connect(&素材状态_.notifier(), &Notifier::changed, this, [this](int) {
        if (片段选择_.素材已切换()) 实验_.停止();
        刷新();
    });
    QObject::connect(&实验_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    // The first fill has to wait until the widgets exist, because the refresh uses them without
    // null checks.
    刷新();
}

std::vector<跟踪片段模型> R3Planar长时实验视图::可用片段() const { return 片段选择_.可用(); }

std::optional<跟踪片段模型> R3Planar长时实验视图::当前片段() const { return 片段选择_.当前(); }

// Delegates to the acceptance sheet, so a segment is worded the same way in both.
QString R3Planar长时实验视图::片段选项(const 跟踪片段模型& 片段) { return 平面实验可视验收视图::片段选项(片段); }

// Returns without effect when either the segment or the material is missing. Pausing the player
// comes before the start call.
void R3Planar长时实验视图::开始实验() {
    const auto segment = 当前片段();
    const auto material = 素材状态_.当前素材();
    if (!segment || !material) return;
    播放器_.暂停();
    实验_.开始(*material, *segment);
}

// Changes the selection from code. The refresh is called directly because neither notifier this
// sheet listens to reports a selection.
void R3Planar长时实验视图::选择片段(std::optional<Uuid> id) {
    片段选择_.选择(id);
    刷新();
}

// Both the header's close action, through reject, and the window's own close button end up here,
// so the run is stopped on either path before the dialog is hidden.
void R3Planar长时实验视图::done(int r) {
    // Leaving the sheet stops the run.
    实验_.停止();
    QDialog::done(r);
}

// Switches between the empty page and the body, then updates the controls and the metrics. The
// early return also skips the metrics, which keep their old contents while hidden.
void R3Planar长时实验视图::刷新() {
    const auto material = 素材状态_.当前素材();
    空素材页_->setVisible(!material);
    主体_->setVisible(material.has_value());
    if (!material) return;
    控制_->刷新(文本(material->文件名), 实验_.选定长度(), 实验_.方向(), 实验_.是否运行中(), 实验_.最后错误());
    刷新指标();
}

void R3Planar长时实验视图::刷新指标() {
    进度_->设置(实验_.当前进度(), R3Planar长时显示::百分比文本(实验_.当前进度()),
                QStringLiteral("Frame %1/%2").arg(实验_.当前序号()).arg(实验_.预计总帧数()),
                文本(R3Planar状态显示名称(实验_.当前状态())), R3Planar长时显示::状态颜色(实验_.当前状态()));
    const auto& trace = 实验_.当前Trace();
    // The waiting text and the grid exclude each other, decided by whether a trace exists. The
    // failure line needs a reason inside the trace as well.
    等待_->setVisible(!trace);
    指标网格_->setVisible(trace.has_value());
    失败行_->setVisible(trace && trace->失败原因);
    if (trace) {
        const auto values = R3Planar长时显示::Trace格值(*trace);
        // Reads values by the cell count without a bounds check, so Trace格值 must return at least
        // as many entries as there are cells, twelve at present.
        for (size_t i = 0; i < 指标_.size(); ++i) 指标_[i]->设置值(values[i]);
        if (trace->失败原因) 失败行_->setText(QStringLiteral("当前帧没有有效 Quad：") + 文本(*trace->失败原因));
    }
    // The counters come from the run state and not from the trace, so they are shown even while
    // the grid is hidden.
    计数行_->setText(QStringLiteral("Keyframes %1    Recovery %2    Local OK %3    Global OK %4")
                         .arg(实验_.关键帧数量())
                         .arg(实验_.恢复次数())
                         .arg(实验_.局部恢复成功次数())
                         .arg(实验_.全局恢复成功次数()));
    const auto& summary = 实验_.运行摘要();
    // Hidden while there is no summary, so neither wording appears before the run has reported on
    // its original reference.
    原始标记_->setVisible(summary.has_value());
    if (summary) {
        const bool unchanged = summary->原始引用未改变;
        原始标记_->setText(unchanged ? QStringLiteral("Original immutable ✓") : QStringLiteral("Original changed"));
        原始标记_->setStyleSheet(unchanged ? QStringLiteral("color: #2a2;") : QStringLiteral("color: #d22;"));
    }
}

}  // namespace velmora
