/*
 * Presents a small-target planar run and passes the user's choices to it. The sheet writes length
 * and direction into the run state, and a start pauses the player before handing over the current
 * material and segment. Results come back through the state's notifier: the sheet rereads them in
 * one refresh, while the canvas converts a new frame to an image and repaints. The formatting
 * functions turn the plan and the trace into text cells without touching a widget. Sheet and
 * canvas keep references to the states they are given, so those objects must outlive them.
 */
#include "experiments/views/R31小目标Planar实验视图.h"

#include <cmath>
#include <limits>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

#include "experiments/state/R31小目标Planar实验状态.h"
#include "experiments/views/R3Planar长时实验视图.h"
#include "experiments/views/平面实验可视验收显示辅助.h"
#include "experiments/views/长时实验控制列.h"
#include "pipeline/coordination/素材状态.h"
#include "ui/common/界面字体.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora {

namespace 部件 = 实验表单部件;
namespace 辅助 = 平面实验可视验收显示辅助;

namespace {

// The explicit length matters because a string_view need not end in a zero byte.
QString 文本(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

}  // namespace

// Rounds to a whole number after raising negatives to zero, so 47.5 gives "48" and -3 gives "0".
// NaN and infinity leave early, since converting them to an integer is undefined behaviour.
QString R31小目标显示::像素文本(double v) {
    if (!std::isfinite(v)) return QStringLiteral("—");
    return QString::number(static_cast<long long>(std::round(std::max(v, 0.0))));
}

// Label and value are built as one pair, so a title stays with its figure when the order changes.
// Trace may be null; the plan is required, and its cells are filled either way.
std::vector<std::pair<QString, QString>> R31小目标显示::格值(const 小目标PlanarROI规划& 规划, 小目标Planar运动模型 模型,
                                                           double 尺度置信度, const R3PlanarTrace记录* Trace) {
    const auto& m = 规划.目标度量;
    const auto pair = [](double a, double b) { return 像素文本(a) + QStringLiteral("×") + 像素文本(b); };
    const auto 小数 = [](double v) { return 辅助::三位小数文本(v); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Without a trace the trace cells show their replacement values.
    R3PlanarTrace记录 empty;
    // NaN marks these seven values as not measured; a zero would read as a perfect residual or as
    // no movement. The other fields keep whatever the struct starts with.
    empty.重投影误差 = empty.梯度残差 = empty.边缘残差 = empty.联合目标 = nan;
    empty.中心增量X = empty.中心增量Y = empty.尺度增量 = nan;
    // Binds to one of two live objects without a copy, so most cells below need no null test.
    // Direction, local scale and local area still test Trace because they name their own
    // substitutes: a dash and 1.0.
    const R3PlanarTrace记录& t = Trace ? *Trace : empty;
    // The stored ratio is a fraction, so 0.00125 is shown as "0.125%".
    const double ratio = m.源目标面积比 * 100;
    // Entries fill the grid by position and must stay at 32 to match the cells the sheet creates:
    // an extra entry would not be shown, and a missing one would leave the last cell with its
    // earlier text.
    return {
        {"Path", 文本(显示名称(m.路径))},
        {"Source Target", pair(m.源目标像素宽度, m.源目标像素高度)},
        {"Area Ratio", std::isfinite(ratio) ? QString::asprintf("%.3f%%", ratio) : QStringLiteral("—")},
        {"Tracking Target", pair(m.跟踪目标像素宽度, m.跟踪目标像素高度)},
        {"ROI", pair(规划.工作尺寸.width, 规划.工作尺寸.height)},
        {"Scale", 小数(m.工作缩放)},
        {"Margin", QStringLiteral("×") + 小数(规划.搜索边距倍数)},
        {"Model", 文本(显示名称(模型))},
        {"Scale Confidence", 小数(尺度置信度)},
        {"Texture Coverage", 小数(t.纹理覆盖)},
        {"Geometry Spread", 小数(t.几何跨度)},
        {"Reprojection", 小数(t.重投影误差)},
        {"Translation Conf", 小数(t.平移置信度)},
        {"Rotation Conf", 小数(t.旋转置信度)},
        {"Affine Conf", 小数(t.仿射置信度)},
        {"Perspective Conf", 小数(t.透视置信度)},
        {"Gradient Residual", 小数(t.梯度残差)},
        {"Edge Residual", 小数(t.边缘残差)},
        {"Combined Objective", 小数(t.联合目标)},
        {"Center Δ", 小数(t.中心增量X) + QStringLiteral(", ") + 小数(t.中心增量Y)},
        {"Scale Δ", 小数(t.尺度增量)},
        {"Edge Anchors", QStringLiteral("%1/%2").arg(t.边缘接受数).arg(t.边缘锚点数)},
        {"Subpixel Iter", QString::number(t.亚像素迭代数)},
        {"Refiner", t.精修回退 ? QStringLiteral("Fallback") : QStringLiteral("Accepted")},
        {"Direction", Trace ? QString::fromStdString(t.方向标签) : QStringLiteral("—")},
        {"Local Scale", 小数(Trace ? t.局部尺度X : 1.0) + QStringLiteral(" / ") + 小数(Trace ? t.局部尺度Y : 1.0)},
        {"Local Area", 小数(Trace ? t.局部面积尺度 : 1.0)},
        {"Edge Area", 小数(t.视觉边缘面积尺度证据)},
        {"Original Features", QString::number(t.原始特征数)},
        {"Replenish", QStringLiteral("%1 / %2 / %3").arg(t.补充候选数).arg(t.补充循环拒绝数).arg(t.补充时序拒绝数)},
        {"Areas", 小数(t.粗估计面积) + QStringLiteral(" → ") + 小数(t.直接对齐面积) + QStringLiteral(" → ") +
                      小数(t.边缘精修面积)},
        {"Keyframe", t.创建关键帧 ? QStringLiteral("created") : QStringLiteral("unchanged")},
    };
}

R31小目标Planar画布::R31小目标Planar画布(R31小目标Planar实验状态& 状态, QWidget* parent) : QWidget(parent), 状态_(状态) {
    setMinimumHeight(360);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Any change repaints, since quadrilateral, trace and error are read at paint time, but the
    // image is converted only for a new frame. Passing this as context ends the connection when
    // the canvas is destroyed.
    QObject::connect(&状态_.notifier(), &Notifier::changed, this, [this](int field) {
        if (field == R31小目标Planar实验状态::当前帧字段) {
            // Cleared first, so a frame without a gray image leaves a null picture instead of the
            // previous frame's.
            图像_ = QImage();
            if (const auto& frame = 状态_.当前帧()) {
                if (const auto gray = frame->灰度图像()) 图像_ = 部件::图像(*gray);
            }
        }
        update();
    });
}

void R31小目标Planar画布::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF area = rect();
    p.setFont(font());
    const auto& trace = 状态_.当前Trace();
    // Without a trace the run does not count as lost, so the outline stays yellow.
    const bool lost = trace && trace->状态 == R3Planar状态::lost;
    // Copied so it can be dropped locally: a quadrilateral that fails the finite check is drawn as
    // absent, while the run state keeps its own value.
    std::optional<平面四边形> quad = 状态_.当前四边形();
    if (quad && !quad->坐标有限()) quad.reset();
    部件::绘制画面(p, area, 图像_, 状态_.当前帧(), quad, lost ? QColor(Qt::red) : QColor(Qt::yellow),
                 状态_.最后错误() ? QString::fromStdString(*状态_.最后错误()) : QStringLiteral("等待 R3.1 Planar 帧"));
    QFont tag = 界面字体::说明二(font());
    tag.setWeight(QFont::DemiBold);
    部件::绘制标签(p, QStringLiteral("R3.2 · RAW QUAD · Original Reference Plane"), tag, QColor(0, 0, 0, 140),
                 QColor(255, 255, 255, 217), area.topLeft() + QPointF(10, 10), 部件::锚点::左上, 7, 4, -1);
}

R31小目标Planar实验视图::R31小目标Planar实验视图(素材状态& 素材, R31小目标Planar实验状态& 实验, 播放器状态& 播放器,
                                                 QWidget* parent)
    : QDialog(parent), 素材状态_(素材), 实验_(实验), 播放器_(播放器), 片段选择_(素材) {
    setWindowTitle(QStringLiteral("Planar 小目标实验"));
    setMinimumSize(980, 740);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(部件::表头(this, QStringLiteral("◎"), QColor(255, 149, 0), QStringLiteral("Planar 小目标实验"),
                                 QStringLiteral("R3.2 · Debug"), [this] { reject(); }));
    column->addWidget(部件::分隔线(this));
    空素材页_ = 部件::空素材页(this);
    column->addWidget(空素材页_, 1);
    主体_ = new QWidget(this);
    auto* body = new QVBoxLayout(主体_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    column->addWidget(主体_, 1);
    长时实验控制列::动作 actions;
    // The reported position is used directly as an index into the list of run lengths, so the
    // options offered must match that list in order and count. The direction callback below relies
    // on the same match.
    actions.选择长度 = [this](int i) { 实验_.设置选定长度(R3Planar所有运行长度[static_cast<size_t>(i)]); };
    actions.选择方向 = [this](int i) { 实验_.设置方向(R3Planar所有方向[static_cast<size_t>(i)]); };
    actions.开始 = [this] { 开始实验(); };
    actions.停止 = [this] { 实验_.停止(); };
    actions.选择变化 = [this] { 刷新(); };
    // The callbacks are moved into the control column, so all five must be assigned before this
    // line.
    控制_ = new 长时实验控制列(主体_, 片段选择_, QStringLiteral("▶ 开始 R3.2"), std::move(actions));
    body->addWidget(控制_);
    body->addWidget(部件::分隔线(主体_));
    auto* canvasHolder = new QWidget(主体_);
    auto* canvasLayout = new QVBoxLayout(canvasHolder);
    canvasLayout->setContentsMargins(12, 12, 12, 12);
    画布_ = new R31小目标Planar画布(实验_, canvasHolder);
    canvasLayout->addWidget(画布_);
    body->addWidget(canvasHolder, 1);
    body->addWidget(部件::分隔线(主体_));

    auto* metrics = new QWidget(主体_);
    metrics->setAutoFillBackground(true);
    metrics->setBackgroundRole(QPalette::AlternateBase);
    auto* mc = new QVBoxLayout(metrics);
    mc->setContentsMargins(16, 10, 16, 10);
    mc->setSpacing(8);
    进度_ = new 部件::进度状态行(metrics);
    mc->addWidget(进度_);
    等待_ = 部件::纯文本标签(QStringLiteral("等待 R3.2 Planar 帧；小目标会先裁源 ROI，再进行亚像素与边缘证据精修。"), metrics);
    等待_->setFont(界面字体::说明(font()));
    等待_->setForegroundRole(QPalette::PlaceholderText);
    mc->addWidget(等待_);
    网格_ = new QWidget(metrics);
    auto* grid = new QGridLayout(网格_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(5);
    // Four cells to a row: index 5 lands in row 1, column 1. Titles are blank here because they
    // arrive together with the values on refresh.
    for (int i = 0; i < 32; ++i) {
        auto* cell = new 实验指标行(QString(), QString(), 网格_);
        // The small explicit minimum lets a column shrink below the natural width of its text, so
        // a long value does not by itself force the grid wider.
        cell->setMinimumWidth(10);
        格_.push_back(cell);
        grid->addWidget(cell, i / 4, i % 4);
    }
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
    mc->addWidget(网格_);
    auto* footer = new QHBoxLayout();
    footer->setSpacing(14);
    for (const QString& text : {QStringLiteral("RAW QUAD · Original Reference Plane"), QStringLiteral("UI smoothing off")}) {
        auto* l = 部件::纯文本标签(text, metrics);
        l->setFont(界面字体::说明(font()));
        l->setForegroundRole(QPalette::PlaceholderText);
        footer->addWidget(l);
    }
    footer->addStretch(1);
    原始标记_ = 部件::纯文本标签(QString(), metrics);
    原始标记_->setFont(界面字体::说明(font()));
    footer->addWidget(原始标记_);
    mc->addLayout(footer);
    body->addWidget(metrics);

    // A material notification need not mean a different material, so the picker is asked first.
    // The run is stopped only on a switch, before the refresh reads its state.
    QObject::connect(&素材状态_.notifier(), &Notifier::changed, this, [this](int) {
        if (片段选择_.素材已切换()) 实验_.停止();
        刷新();
    });
    QObject::connect(&实验_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    // Fills the sheet before any notification arrives. It must follow the creation of the widgets,
    // because the refresh uses them without null checks.
    刷新();
}

// Does nothing unless both a segment and a material exist. The player is paused before the run is
// started.
void R31小目标Planar实验视图::开始实验() {
    const auto segment = 当前片段();
    const auto material = 素材状态_.当前素材();
    if (!segment || !material) return;
    播放器_.暂停();
    实验_.开始(*material, *segment);
}

// QDialog passes accept, reject, Escape and the window's close button through done, so one stop
// here covers each of them. The base call comes last because it hides the dialog and emits the
// finished signals.
void R31小目标Planar实验视图::done(int r) {
    // Leaving the sheet stops the run.
    实验_.停止();
    QDialog::done(r);
}

// Rereads the state in full instead of tracking which field changed. Without a material it returns
// early; the hidden body keeps its old contents until a later call with a material rewrites them.
void R31小目标Planar实验视图::刷新() {
    const auto material = 素材状态_.当前素材();
    空素材页_->setVisible(!material);
    主体_->setVisible(material.has_value());
    if (!material) return;
    控制_->刷新(QString::fromStdString(material->文件名), 实验_.选定长度(), 实验_.方向(), 实验_.是否运行中(), 实验_.最后错误());
    const auto& trace = 实验_.当前Trace();
    QColor colour(52, 199, 89);
    // This wording shows only while there is no trace; otherwise the trace's state name replaces
    // it. Green stays for any state not given a colour below.
    QString status = 实验_.是否已完成() ? QStringLiteral("Completed") : QStringLiteral("Preparing");
    if (trace) {
        status = QString::fromStdString(R3Planar状态显示名称(trace->状态));
        // Degraded and recovering colours as this bench has them (the long-term bench swaps them).
        if (trace->状态 == R3Planar状态::degraded) colour = QColor(230, 180, 0);
        if (trace->状态 == R3Planar状态::recovering) colour = QColor(255, 149, 0);
        if (trace->状态 == R3Planar状态::lost) colour = QColor(255, 59, 48);
    }
    进度_->设置(实验_.当前进度(), R3Planar长时显示::百分比文本(实验_.当前进度()),
                QStringLiteral("Frame %1/%2").arg(实验_.当前序号()).arg(实验_.预计总帧数()), status, colour);
    const auto& plan = 实验_.当前规划();
    // The plan decides between the waiting text and the grid, not the trace: with a plan but no
    // trace the grid already shows, using the substitute values.
    等待_->setVisible(!plan);
    网格_->setVisible(plan.has_value());
    if (plan) {
        const auto cells = R31小目标显示::格值(*plan, 实验_.当前模型(), 实验_.当前尺度置信度(), trace ? &*trace : nullptr);
        // Stops at the shorter list, so neither is read past its end if their lengths come to
        // differ.
        for (size_t i = 0; i < cells.size() && i < 格_.size(); ++i) {
            格_[i]->设置标签(cells[i].first);
            格_[i]->设置值(cells[i].second);
        }
    }
    const auto& summary = 实验_.运行摘要();
    // Hidden until a summary exists, so the marker never shows a result before the run has
    // reported one.
    原始标记_->setVisible(summary.has_value());
    if (summary) {
        原始标记_->setText(summary->原始引用未改变 ? QStringLiteral("Original immutable ✓") : QStringLiteral("Original changed"));
        原始标记_->setStyleSheet(summary->原始引用未改变 ? QStringLiteral("color: #2a2;") : QStringLiteral("color: #d22;"));
    }
}

}  // namespace velmora
