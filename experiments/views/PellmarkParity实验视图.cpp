/*
 * Builds the dialog that runs an aligned tracking experiment on a chosen segment, together with
 * the canvas that paints its frames. The experiment state holds the settings and the results:
 * control handlers write settings into it, its notifier triggers a refresh, and the refresh copies
 * its values back into the widgets. A flag raised during the refresh keeps those programmatic
 * changes from being written back as user edits. The canvas listens to the same state on its own
 * and rebuilds its image when the packet, the full-frame preview or the settings change. A change
 * of material stops the current run, and so does closing the dialog.
 */
#include "experiments/views/PellmarkParity实验视图.h"

#include <cmath>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "experiments/state/PellmarkParity实验显示.h"
#include "experiments/state/PellmarkParity实验状态.h"
#include "experiments/views/实验表单部件.h"
#include "pipeline/coordination/素材状态.h"
#include "ui/common/界面字体.h"
#include "ui/common/滚轮焦点.h"
#include "ui/preview/state/播放器状态.h"

namespace velmora {

namespace 部件 = 实验表单部件;
namespace 显示 = PellmarkParity实验显示;

namespace {

// The length is passed explicitly because a string_view need not end in a null character.
QString 文本(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Colours the text through the palette's placeholder role instead of a fixed colour, so the
// captions follow the palette in use.
QLabel* 说明标签(const QString& text, QWidget* parent) {
    auto* l = 部件::纯文本标签(text, parent);
    l->setFont(界面字体::说明(parent->font()));
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// The colours of the canvas's shapes, which its legend repeats.
const QColor k接受框色(Qt::yellow);
const QColor k原始候选色(Qt::cyan);
const QColor k恢复范围色(255, 149, 0);

// A pop-up picker whose items carry their values' indexes.
template <class E, size_t N>
QComboBox* 选择器(QWidget* parent, const QString& name, const std::array<E, N>& values,
                  const std::function<QString(E)>& text) {
    auto* box = new QComboBox(parent);
    仅聚焦时响应滚轮(box);
    box->setAccessibleName(name);
    // The item data is the enumerator's integer value, not the item's position, so an array may
    // list its values in whatever order the menu should show. Handlers cast currentData back to
    // the enum, and 选中 searches by the same integer.
    for (size_t i = 0; i < N; ++i) box->addItem(text(values[i]), static_cast<int>(values[i]));
    return box;
}

// Selects the item by its stored value. When the picker does not list the value, findData returns
// -1 and the box shows no selection; that happens to the performance picker when one of
// kDiagnosticModes is set. This does not emit activated, so the handlers connected to that signal
// stay quiet.
template <class E>
void 选中(QComboBox* box, E value) {
    box->setCurrentIndex(box->findData(static_cast<int>(value)));
}

constexpr std::array kLengths{PellmarkParity运行长度::threeSeconds, PellmarkParity运行长度::fiveSeconds,
                              PellmarkParity运行长度::tenSeconds, PellmarkParity运行长度::twentySeconds,
                              PellmarkParity运行长度::thirtySeconds};
constexpr std::array kDirections{PellmarkParity方向::forward, PellmarkParity方向::backward};
constexpr std::array kPresets{PellmarkParity历史复验预设::stage44GoldFull, PellmarkParity历史复验预设::stage44DFull,
                              PellmarkParity历史复验预设::currentFormalFull,
                              PellmarkParity历史复验预设::currentFormalAdaptive};
using 模式 = PellmarkParity性能实现模式;
// The modes offered by the performance picker, in menu order. The modes in kDiagnosticModes are
// left out here and get buttons in the advanced section instead.
constexpr std::array kModes{模式::stage44Gold, 模式::safeCombined, 模式::stage44B, 模式::stage44C, 模式::stage44C2};
constexpr std::array kDiagnosticModes{模式::previewOnly, 模式::uiOnly, 模式::lazyOnly, 模式::recoveryCacheOnly};
constexpr std::array kSampling{PellmarkParity采样模式::关闭, PellmarkParity采样模式::自适应,
                               PellmarkParity采样模式::固定一半};
constexpr std::array kModels{PellmarkParity运行模型::auto_, PellmarkParity运行模型::translation,
                             PellmarkParity运行模型::similarity, PellmarkParity运行模型::affine,
                             PellmarkParity运行模型::homography};
constexpr std::array kPreviews{PellmarkParity预览模式::完整画面, PellmarkParity预览模式::跟踪工作区};
constexpr std::array kGates{PellmarkParity尺度门模式::关闭, PellmarkParity尺度门模式::C2原始,
                            PellmarkParity尺度门模式::D趋势};

// Decides whether the sampling group and the fixed-half button are visible. A new mode that
// supports sampling has to be added here or its controls stay hidden.
bool 可采样(模式 m) { return m == 模式::stage44C || m == 模式::stage44C2; }

QColor 颜色(显示::状态色 c) {
    switch (c) {
        case 显示::状态色::绿: return QColor(52, 199, 89);
        case 显示::状态色::橙: return QColor(255, 149, 0);
        case 显示::状态色::黄: return QColor(230, 180, 0);
        case 显示::状态色::红: return QColor(255, 59, 48);
        case 显示::状态色::次要: break;
    }
    // Reached for 次要, which leaves the switch by break, and for a value outside the enum, so both
    // come out grey.
    return QColor(128, 128, 128);
}

// Scales a quad from a coordinate space of the given size into the picture rectangle. With size
// 1920x1080 and a 960x540 picture whose top left is (0, 60), the point (480, 270) lands at (240,
// 195). A missing quad, a point count other than four or an unusable size gives an empty list,
// which callers detect by checking for four points.
std::vector<QPointF> 映射(const std::optional<PellmarkParity四边形>& q, const QRectF& r, QSizeF size) {
    // Writing the tests as !(x > 0) also turns away NaN, which x <= 0 would let through.
    if (!q || q->点数组.size() != 4 || !(size.width() > 0) || !(size.height() > 0)) return {};
    std::vector<QPointF> out;
    for (const auto& p : q->点数组) {
        out.emplace_back(r.left() + p.x / size.width() * r.width(), r.top() + p.y / size.height() * r.height());
    }
    return out;
}

// Applies the same scaling as 映射 but does not check the size, so the caller must make sure both
// sides are above zero before dividing by them. paintEvent does this once for all the shapes it
// draws.
QRectF 映射矩形(const cv::Rect2d& rect, const QRectF& r, QSizeF size) {
    return QRectF(r.left() + rect.x / size.width() * r.width(), r.top() + rect.y / size.height() * r.height(),
                  rect.width / size.width() * r.width(), rect.height / size.height() * r.height());
}

}  // namespace

// ---- Canvas ------------------------------------------------------------------------------

PellmarkParity画布::PellmarkParity画布(PellmarkParity实验状态& 状态, QWidget* parent) : QWidget(parent), 状态_(状态) {
    setMinimumHeight(300);
    setMaximumHeight(560);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Passing this as the context object ends the connection when the canvas is destroyed, so the
    // lambda cannot run on a dead widget.
    QObject::connect(&状态_.notifier(), &Notifier::changed, this, [this](int field) {
        using S = PellmarkParity实验状态;
        // These three fields decide which picture is shown; the settings count because the preview
        // mode chooses between the two sources. Other fields need a repaint for the tag, the
        // shapes or the error text, but no image conversion.
        if (field == S::当前显示包字段 || field == S::最近完整Source预览字段 || field == S::设置字段) 更新图像();
        update();
    });
    // Picks up whatever the state already holds when the canvas is created, since the handler
    // above reacts to later changes.
    更新图像();
}


// Chooses the image for the current preview mode. It is cleared first, so when the needed data is
// absent the image stays null and paintEvent falls back to the waiting or error text instead of
// showing a stale frame.
void PellmarkParity画布::更新图像() {
    图像_ = QImage();
    const bool full = 状态_.设置值().预览模式 == PellmarkParity预览模式::完整画面;
    if (full) {
        // Both the packet and the preview are required, because the shapes drawn over the preview
        // come from that packet.
        if (状态_.最近完整Source显示包() && 状态_.最近完整Source预览()) 图像_ = 部件::图像(*状态_.最近完整Source预览());
    } else if (const auto& packet = 状态_.当前显示包()) {
        if (const auto gray = packet->帧.灰度图像()) 图像_ = 部件::图像(*gray);
    }
}

// Gives the size of the space the overlay coordinates are measured in, which is not necessarily
// the pixel size of the image. In full-frame mode it is the source frame size from the result, so
// a preview of another resolution still lines up with source coordinates; otherwise it is the
// image's own size. With no image it returns an invalid size, whose sides are negative.
QSizeF PellmarkParity画布::坐标尺寸() const {
    if (图像_.isNull()) return {};
    const bool full = 状态_.设置值().预览模式 == PellmarkParity预览模式::完整画面;
    const auto& packet = full ? 状态_.最近完整Source显示包() : 状态_.当前显示包();
    if (full && packet && packet->结果) return {packet->结果->源帧尺寸.width, packet->结果->源帧尺寸.height};
    return QSizeF(图像_.width(), 图像_.height());
}

// Fits the coordinate size into the widget, centred and with its proportions kept. For 1920x1080
// in a 960x560 widget the scale is min(0.5, 0.518) = 0.5, giving a 960x540 rectangle at (0, 10).
QRectF PellmarkParity画布::画面矩形() const {
    const QSizeF size = 坐标尺寸();
    const double w = width(), h = height();
    // Raising the divisors to at least 1 avoids dividing by zero when the size is empty.
    const double s = std::min(w / std::max(size.width(), 1.0), h / std::max(size.height(), 1.0));
    return QRectF(w / 2 - size.width() * s / 2, h / 2 - size.height() * s / 2, size.width() * s, size.height() * s);
}

// Paints in layers, and the order matters: black background, picture, dashed working region,
// dashed recovery range, dashed raw candidate, solid final quad with its corner dots, then the tag
// and the legend on top. Later layers cover earlier ones, so the final quad stays visible over the
// candidate.
void PellmarkParity画布::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF area = rect();
    QPainterPath clip;
    clip.addRoundedRect(area, 8, 8);
    p.setClipPath(clip);
    p.fillRect(area, Qt::black);
    const auto& s = 状态_.设置值();
    const bool full = s.预览模式 == PellmarkParity预览模式::完整画面;
    // The same choice of packet as in 更新图像 and 坐标尺寸. The three must agree, or shapes from one
    // packet would be drawn over the picture of another.
    const auto& packet = full ? 状态_.最近完整Source显示包() : 状态_.当前显示包();
    const QSizeF size = 坐标尺寸();
    if (packet && !图像_.isNull()) {
        const QRectF picture = 画面矩形();
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(picture, 图像_);
        // A coordinate size with an empty side maps nothing.
        if (packet->结果 && size.width() > 0 && size.height() > 0) {
            const PellmarkParity帧结果& R = *packet->结果;
            QPen dashed(Qt::white, 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
            // Qt measures dash patterns in units of the pen width, so dividing by the 1.5 width
            // yields dashes of 6 and gaps of 4 pixels.
            dashed.setDashPattern({6 / 1.5, 4 / 1.5});
            p.setBrush(Qt::NoBrush);
            // Drawn in full-frame mode alone, because this rectangle is in source coordinates
            // while the other mode maps in pixels of the working image.
            if (full && R.工作ROI源坐标.width > 0 && R.工作ROI源坐标.height > 0) {
                dashed.setColor(QColor(255, 255, 255, 140));
                p.setPen(dashed);
                p.drawRect(映射矩形(R.工作ROI源坐标, picture, size));
            }
            const auto& range = R.Recovery搜索范围;
            // The range is a plain list read as x, y, width and height. Its length is tested
            // first, so the indexing stays in bounds, and values that are not finite or sides that
            // are not positive suppress the rectangle.
            if (full && range.size() == 4 && std::isfinite(range[0]) && std::isfinite(range[1]) &&
                std::isfinite(range[2]) && std::isfinite(range[3]) && range[2] > 0 && range[3] > 0) {
                dashed.setColor(k恢复范围色);
                p.setPen(dashed);
                p.drawRect(映射矩形(cv::Rect2d(range[0], range[1], range[2], range[3]), picture, size));
            }
            if (s.显示Raw候选) {
                // Full-frame mode takes the quad in source coordinates and the other mode the one
                // in working coordinates, matching the size that 坐标尺寸 returned. Mixing them would
                // put the outline in the wrong place.
                const auto raw = 映射(full ? R.Raw源四边形 : R.候选四边形, picture, size);
                if (raw.size() == 4) {
                    dashed.setColor(k原始候选色);
                    p.setPen(dashed);
                    p.drawPolygon(raw.data(), 4);
                }
            }
            // Wrapping the second operand in an optional gives both branches of the conditional
            // the same type, which 映射 expects.
            const auto shown = 映射(full ? R.Displayed源四边形 : std::optional(R.显示四边形), picture, size);
            if (shown.size() == 4) {
                // A lost result is still drawn, in red instead of the accepted colour, so the last
                // position stays visible.
                const QColor c = R.状态 == PellmarkParity结果状态::lost ? QColor(Qt::red) : k接受框色;
                p.setPen(QPen(c, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
                p.drawPolygon(shown.data(), 4);
                p.setPen(Qt::NoPen);
                p.setBrush(c);
                for (const QPointF& pt : shown) p.drawEllipse(pt, 3, 3);
            }
        }
    } else {
        // Reached when there is no packet or no image for the current mode. The last error takes
        // precedence over the waiting text, so a failed run explains the empty canvas.
        const QString text = 状态_.最后错误() ? QString::fromStdString(*状态_.最后错误()) : QStringLiteral("等待对齐跟踪帧");
        部件::绘制画面(p, area, QImage(), std::nullopt, std::nullopt, Qt::yellow, text);
    }
    QString region = QStringLiteral("等待测试");
    // The region state comes from a result; a packet without one keeps the waiting text but still
    // contributes its PTS to the tag.
    if (packet && packet->结果) region = 文本(显示名称(packet->结果->ROI跟随状态));
    const QString time = packet ? QString::asprintf("%.3f", packet->PTS) : QStringLiteral("—");
    QFont tag = 界面字体::说明二(font());
    tag.setWeight(QFont::DemiBold);
    部件::绘制标签(p,
                 QStringLiteral("Pellmark 对齐跟踪 · ") + 文本(显示名称(s.预览模式)) + QStringLiteral(" · ") +
                     文本(显示名称(s.方向)) + QStringLiteral(" · ") + region + QStringLiteral(" · PTS ") + time,
                 tag, QColor(0, 0, 0, 140), QColor(255, 255, 255, 230), area.topLeft() + QPointF(10, 10),
                 部件::锚点::左上, 7, 4, -1);
    std::vector<部件::图例项> legend{{QStringLiteral("最终接受框"), k接受框色},
                                      {QStringLiteral("原始候选框（仅诊断）"), k原始候选色}};
    if (packet && packet->结果 && packet->结果->Recovery搜索范围.size() == 4)
        legend.push_back({QStringLiteral("恢复搜索范围"), k恢复范围色});
    部件::绘制图例(p, legend, tag, QColor(0, 0, 0, 140), QPointF(area.center().x(), area.bottom() - 10), 8, 5);
}

// ---- Sheet -------------------------------------------------------------------------------

PellmarkParity实验视图::PellmarkParity实验视图(素材状态& 素材, PellmarkParity实验状态& 实验, 播放器状态& 播放器,
                                               QWidget* parent)
    : QDialog(parent), 素材状态_(素材), 实验_(实验), 播放器_(播放器), 片段选择_(素材) {
    // Construction runs in three stages: build the widgets, connect the two notifiers, then call
    // 刷新 once. Labels are created empty and pickers without a meaningful selection, because that
    // last refresh fills them from the state.
    setWindowTitle(QStringLiteral("Pellmark 对齐跟踪实验"));
    setMinimumSize(760, 600);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The close button goes through reject, which QDialog routes to done, so it also stops the
    // run.
    column->addWidget(部件::表头(this, QStringLiteral("◎"), QColor(255, 149, 0), QStringLiteral("Pellmark 对齐跟踪实验"),
                                 QStringLiteral("Stage 4.4D · 黄色 Accepted 框尺度响应"), [this] { reject(); }));
    column->addWidget(部件::分隔线(this));

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* scrolled = new QWidget(scroll);
    auto* scrollColumn = new QVBoxLayout(scrolled);
    scrollColumn->setContentsMargins(0, 0, 0, 0);
    scrollColumn->setSpacing(0);
    scroll->setWidget(scrolled);
    column->addWidget(scroll, 1);
    // This page and 主体_ share the scroll area and 刷新 shows exactly one of them, depending on
    // whether a material is present.
    空素材页_ = 部件::空素材页(scrolled);
    scrollColumn->addWidget(空素材页_);
    主体_ = new QWidget(scrolled);
    scrollColumn->addWidget(主体_);
    auto* body = new QVBoxLayout(主体_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);

    auto* controls = new QWidget(主体_);
    auto* cc = new QVBoxLayout(controls);
    cc->setContentsMargins(16, 10, 16, 10);
    cc->setSpacing(8);
    auto* rowA = new QHBoxLayout();
    素材名_ = 部件::纯文本标签(QString(), controls);
    初始化_ = 说明标签(QString(), controls);
    rowA->addWidget(素材名_, 1);
    rowA->addWidget(初始化_);
    cc->addLayout(rowA);

    // Common path for setting edits made by the handlers below. While 正在刷新_ is set the edit is
    // dropped, since it then comes from 刷新 writing a value into a widget and not from the user.
    // Handlers capture this lambda by value because the local ends with the constructor.
    const auto set = [this](const std::function<void(PellmarkParity实验状态::设置&)>& f) {
        if (!正在刷新_) 实验_.修改设置(f);
    };
    // Makes a start button and records it in 开始按钮_. The sheet has two, one in the run box and one
    // in the footer, and 刷新 walks the list to keep their enabled state and tooltip alike.
    const auto makeStart = [this](QWidget* parent) {
        auto* b = new QPushButton(QStringLiteral("▶ 开始跟踪"), parent);
        // In a dialog, push buttons are auto-default, so without this pressing Enter elsewhere
        // could start a run.
        b->setAutoDefault(false);
        QObject::connect(b, &QPushButton::clicked, this, [this] { 开始测试(); });
        开始按钮_.push_back(b);
        return b;
    };
    const auto makeStop = [this](QWidget* parent) {
        auto* b = 部件::停止按钮(parent);
        QObject::connect(b, &QPushButton::clicked, this, [this] { 实验_.停止(); });
        停止按钮_.push_back(b);
        return b;
    };

    // B. Run control.
    auto* runBox = new QGroupBox(QStringLiteral("运行控制"), controls);
    auto* runRow = new QHBoxLayout(runBox);
    长度_ = 选择器<PellmarkParity运行长度>(runBox, QStringLiteral("测试长度"), kLengths,
                                          [](auto v) { return 文本(显示名称(v)); });
    长度_->setMinimumWidth(150);
    // The two wordings follow playback time: forward is labelled as tracking towards later frames,
    // with PTS increasing, and backward towards earlier ones.
    方向_ = 选择器<PellmarkParity方向>(runBox, QStringLiteral("跟踪方向"), kDirections, [](auto v) {
        return v == PellmarkParity方向::forward ? QStringLiteral("向后跟踪（Later）") : QStringLiteral("向前跟踪（Earlier）");
    });
    方向_->setMinimumWidth(170);
    方向_->setToolTip(QStringLiteral("向后跟踪使用 PTS 递增；向前跟踪使用 PTS 递减。"));
    runRow->addWidget(部件::纯文本标签(QStringLiteral("测试长度"), runBox));
    runRow->addWidget(长度_);
    runRow->addWidget(部件::纯文本标签(QStringLiteral("跟踪方向"), runBox));
    runRow->addWidget(方向_);
    runRow->addStretch(1);
    runRow->addWidget(makeStart(runBox));
    runRow->addWidget(makeStop(runBox));
    cc->addWidget(runBox);
    // activated is emitted for a user's choice and not for setCurrentIndex, so a refresh does not
    // trigger this handler. The other pickers here rely on the same behaviour.
    QObject::connect(长度_, &QComboBox::activated, this, [this, set](int) {
        const auto v = static_cast<PellmarkParity运行长度>(长度_->currentData().toInt());
        set([v](auto& s) { s.选定长度 = v; });
    });
    QObject::connect(方向_, &QComboBox::activated, this, [this, set](int) {
        const auto v = static_cast<PellmarkParity方向>(方向_->currentData().toInt());
        set([v](auto& s) { s.方向 = v; });
    });

    // C. Presets.
    auto* presetBox = new QGroupBox(QStringLiteral("Release 历史最佳复验"), controls);
    auto* presetColumn = new QVBoxLayout(presetBox);
    auto* presetRow = new QHBoxLayout();
    预设_ = 选择器<PellmarkParity历史复验预设>(presetBox, QStringLiteral("复验预设"), kPresets,
                                               [](auto v) { return 文本(标题(v)); });
    预设_->setMinimumWidth(240);
    预设_->setMaximumWidth(320);
    预设_->setToolTip(QStringLiteral("四个候选共用同一目标框、Similarity、4.5倍上下文和 Release 构建；仅自适应候选保留自适应采样。"));
    // A preset goes to the state's own method instead of through set, and the explicit refresh
    // rereads all the settings so that the remaining controls show what is now in force.
    QObject::connect(预设_, &QComboBox::activated, this, [this](int) {
        实验_.应用历史复验预设(static_cast<PellmarkParity历史复验预设>(预设_->currentData().toInt()));
        刷新();
    });
    预设说明_ = 说明标签(QString(), presetBox);
    预设说明_->setWordWrap(true);
    presetRow->addWidget(部件::纯文本标签(QStringLiteral("复验预设"), presetBox));
    presetRow->addWidget(预设_);
    presetRow->addWidget(预设说明_, 1);
    presetColumn->addLayout(presetRow);
    auto* presetNote = 说明标签(
        QStringLiteral("仅用于开发测试台 A/B；不会接管正式 Tracker，也不会改变稳定、时间线或导出。"), presetBox);
    presetNote->setFont(界面字体::说明二(font()));
    presetColumn->addWidget(presetNote);
    cc->addWidget(presetBox);

    // D. Implementation.
    auto* modeBox = new QGroupBox(QStringLiteral("算法版本"), controls);
    auto* modeRow = new QHBoxLayout(modeBox);
    性能_ = 选择器<模式>(modeBox, QStringLiteral("性能实现"), kModes,
                         [](auto v) { return QString::fromStdString(显示::短名称(v)); });
    性能_->setMinimumWidth(200);
    性能_->setMaximumWidth(250);
    QObject::connect(性能_, &QComboBox::activated, this, [this, set](int) {
        const auto v = static_cast<模式>(性能_->currentData().toInt());
        set([v](auto& s) { s.性能实现模式 = v; });
    });
    // Names the mode in force in words. It is the place to read it when a diagnostic mode is set,
    // because the picker beside it then has no matching item.
    当前性能_ = 说明标签(QString(), modeBox);
    modeRow->addWidget(部件::纯文本标签(QStringLiteral("性能实现"), modeBox));
    modeRow->addWidget(性能_);
    modeRow->addWidget(当前性能_);
    modeRow->addStretch(1);
    cc->addWidget(modeBox);

    // E. Sampling.
    采样组_ = new QGroupBox(QStringLiteral("60帧采样"), controls);
    auto* samplingRow = new QHBoxLayout(采样组_);
    采样_ = 选择器<PellmarkParity采样模式>(采样组_, QStringLiteral("60帧采样"), kSampling, [](auto v) {
        switch (v) {
            case PellmarkParity采样模式::关闭: return QStringLiteral("关闭（全帧）");
            case PellmarkParity采样模式::自适应: return QStringLiteral("自适应");
            case PellmarkParity采样模式::固定一半: break;
        }
        return QStringLiteral("固定1/2（仅诊断）");
    });
    采样_->setMinimumWidth(190);
    QObject::connect(采样_, &QComboBox::activated, this, [this, set](int) {
        const auto v = static_cast<PellmarkParity采样模式>(采样_->currentData().toInt());
        set([v](auto& s) { s.采样模式 = v; });
    });
    采样说明_ = 说明标签(QString(), 采样组_);
    samplingRow->addWidget(采样_);
    samplingRow->addWidget(采样说明_);
    samplingRow->addStretch(1);
    cc->addWidget(采样组_);

    // F. Tracking options.
    auto* optionsBox = new QGroupBox(QStringLiteral("跟踪选项"), controls);
    auto* options = new QGridLayout(optionsBox);
    options->setVerticalSpacing(8);
    片段_ = 部件::片段选择器(optionsBox);
    片段_->setMinimumWidth(190);
    QObject::connect(片段_, &QComboBox::activated, this, [this](int index) {
        const QVariant value = 片段_->itemData(index);
        // The first row, 选择片段, carries no data, so its value is invalid and choosing it clears the
        // selection. Other rows hold the segment's id as text, which is parsed back here.
        片段选择_.选择(value.isValid() ? Uuid::parse(value.toString().toStdString()) : std::nullopt);
        刷新();
    });
    模型_ = 选择器<PellmarkParity运行模型>(optionsBox, QStringLiteral("运动模型"), kModels,
                                          [](auto v) { return 文本(显示名称(v)); });
    QObject::connect(模型_, &QComboBox::activated, this, [this, set](int) {
        const auto v = static_cast<PellmarkParity运行模型>(模型_->currentData().toInt());
        set([v](auto& s) { s.运行模型 = v; });
    });
    预览_ = 选择器<PellmarkParity预览模式>(optionsBox, QStringLiteral("预览模式"), kPreviews,
                                          [](auto v) { return 文本(显示名称(v)); });
    QObject::connect(预览_, &QComboBox::activated, this, [this, set](int) {
        const auto v = static_cast<PellmarkParity预览模式>(预览_->currentData().toInt());
        set([v](auto& s) { s.预览模式 = v; });
    });
    Raw候选_ = new QCheckBox(QStringLiteral("显示原始候选框"), optionsBox);
    Raw候选_->setToolTip(QStringLiteral("青色虚线为算法原始候选框，仅用于诊断"));
    // Unlike activated, toggled is also emitted when code calls setChecked, so the three check
    // boxes depend on the 正在刷新_ test inside set to keep a refresh from editing the settings.
    QObject::connect(Raw候选_, &QCheckBox::toggled, this, [set](bool on) { set([on](auto& s) { s.显示Raw候选 = on; }); });
    尺度门_ = 选择器<PellmarkParity尺度门模式>(optionsBox, QStringLiteral("尺度门实验"), kGates,
                                              [](auto v) { return 文本(显示名称(v)); });
    QObject::connect(尺度门_, &QComboBox::activated, this, [this, set](int) {
        const auto v = static_cast<PellmarkParity尺度门模式>(尺度门_->currentData().toInt());
        set([v](auto& s) { s.Accepted尺度门模式 = v; });
    });
    动态ROI_ = new QCheckBox(QStringLiteral("动态跟随工作区"), optionsBox);
    QObject::connect(动态ROI_, &QCheckBox::toggled, this, [set](bool on) { set([on](auto& s) { s.启用动态ROI = on; }); });
    恢复_ = new QCheckBox(QStringLiteral("启用恢复能力"), optionsBox);
    QObject::connect(恢复_, &QCheckBox::toggled, this, [set](bool on) { set([on](auto& s) { s.启用Recovery = on; }); });
    // Wraps a title and its widget in one cell so the grid places them as a unit. The widget was
    // created under the options box and becomes a child of the cell.
    const auto labelled = [optionsBox](const QString& title, QWidget* w) {
        auto* cell = new QWidget(optionsBox);
        auto* l = new QHBoxLayout(cell);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(部件::纯文本标签(title, cell));
        l->addWidget(w, 1);
        w->setParent(cell);
        return cell;
    };
    QWidget* cells[] = {labelled(QStringLiteral("目标片段"), 片段_), labelled(QStringLiteral("运动模型"), 模型_),
                        labelled(QStringLiteral("预览模式"), 预览_), Raw候选_,
                        labelled(QStringLiteral("尺度门实验"), 尺度门_), 动态ROI_, 恢复_};
    // Fills the grid three to a row: index 4, the scale gate picker, goes to row 1, column 1, and
    // index 6 stands alone in row 2. The bound of 7 must match the number of entries in the array.
    for (int i = 0; i < 7; ++i) options->addWidget(cells[i], i / 3, i % 3);
    cc->addWidget(optionsBox);

    // G. Advanced diagnostics.
    高级开关_ = new QPushButton(QStringLiteral("▸ 高级诊断"), controls);
    高级开关_->setFlat(true);
    高级开关_->setCheckable(true);
    高级开关_->setToolTip(QStringLiteral("保留 Stage 4.4A.1 的逐项诊断模式；默认折叠，不占用顶部空间。"));
    高级_ = new QWidget(controls);
    auto* advanced = new QVBoxLayout(高级_);
    advanced->setContentsMargins(0, 6, 0, 0);
    auto* advancedRow = new QHBoxLayout();
    for (const 模式 m : kDiagnosticModes) {
        auto* b = new QPushButton(QString::fromStdString(显示::短名称(m)), 高级_);
        b->setAutoDefault(false);
        b->setToolTip(文本(显示名称(m)));
        // The loop variable is captured by value, so each button keeps its own mode after the loop
        // moves on.
        QObject::connect(b, &QPushButton::clicked, this, [set, m] { set([m](auto& s) { s.性能实现模式 = m; }); });
        advancedRow->addWidget(b);
    }
    // Kept as a member, unlike the mode buttons beside it, because 刷新 hides it when the current
    // mode does not support sampling.
    固定一半_ = new QPushButton(QStringLiteral("固定1/2（仅诊断）"), 高级_);
    固定一半_->setAutoDefault(false);
    固定一半_->setToolTip(QStringLiteral("仅用于诊断固定半速调度；默认建议使用自适应。"));
    QObject::connect(固定一半_, &QPushButton::clicked, this,
                     [set] { set([](auto& s) { s.采样模式 = PellmarkParity采样模式::固定一半; }); });
    advancedRow->addWidget(固定一半_);
    advancedRow->addStretch(1);
    advanced->addLayout(advancedRow);
    advanced->addWidget(
        说明标签(QStringLiteral("下方诊断区保留 Geometry、PTS、Chunk、Affine/剪切、Recovery 和采样状态信息。"), 高级_));
    // Starts collapsed, in line with the unchecked toggle button. The handler below then keeps the
    // visibility and the arrow in step.
    高级_->setVisible(false);
    QObject::connect(高级开关_, &QPushButton::toggled, this, [this](bool on) {
        高级_->setVisible(on);
        高级开关_->setText(on ? QStringLiteral("▾ 高级诊断") : QStringLiteral("▸ 高级诊断"));
    });
    cc->addWidget(高级开关_);
    cc->addWidget(高级_);
    无片段提示_ = 说明标签(QStringLiteral("ⓘ 请先设置完整目标框和初始化时间。"), controls);
    窗口说明_ = 说明标签(QString(), controls);
    错误_ = 部件::纯文本标签(QString(), controls);
    错误_->setFont(界面字体::说明(font()));
    错误_->setStyleSheet(QStringLiteral("color: #d22;"));
    错误_->setWordWrap(true);
    cc->addWidget(无片段提示_);
    cc->addWidget(窗口说明_);
    cc->addWidget(错误_);
    body->addWidget(controls);
    body->addWidget(部件::分隔线(主体_));

    auto* canvasHolder = new QWidget(主体_);
    auto* canvasLayout = new QVBoxLayout(canvasHolder);
    canvasLayout->setContentsMargins(12, 12, 12, 12);
    画布_ = new PellmarkParity画布(实验_, canvasHolder);
    画布_->setMinimumHeight(300);
    canvasLayout->addWidget(画布_);
    body->addWidget(canvasHolder);
    body->addWidget(部件::分隔线(主体_));

    // Diagnostics.
    auto* diagnostics = new QWidget(主体_);
    auto* dc = new QVBoxLayout(diagnostics);
    dc->setContentsMargins(16, 10, 16, 10);
    dc->setSpacing(7);
    auto* progressRow = new QHBoxLayout();
    progressRow->setSpacing(12);
    进度条_ = new QProgressBar(diagnostics);
    // Progress is a fraction and the bar takes integers, so a scale of 1000 shows steps of a tenth
    // of a percent: 0.256 becomes 256. The footer bar uses the same range.
    进度条_->setRange(0, 1000);
    进度条_->setTextVisible(false);
    进度条_->setFixedWidth(190);
    百分比_ = 部件::纯文本标签(QString(), diagnostics);
    百分比_->setFont(界面字体::等宽数字(font()));
    帧计数_ = 说明标签(QString(), diagnostics);
    进度状态_ = 部件::纯文本标签(QString(), diagnostics);
    QFont semibold = 界面字体::说明(font());
    semibold.setWeight(QFont::DemiBold);
    进度状态_->setFont(semibold);
    progressRow->addWidget(进度条_);
    progressRow->addWidget(百分比_);
    progressRow->addWidget(帧计数_);
    progressRow->addStretch(1);
    progressRow->addWidget(进度状态_);
    dc->addLayout(progressRow);
    等待_ = 说明标签(QStringLiteral("等待对齐跟踪工作帧与初始化特征…"), diagnostics);
    dc->addWidget(等待_);
    // Left empty here; 刷新诊断 adds the cells the first time there are metrics to show.
    网格_ = new QWidget(diagnostics);
    auto* grid = new QGridLayout(网格_);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setVerticalSpacing(5);
    dc->addWidget(网格_);
    PTS行_ = 部件::纯文本标签(QString(), diagnostics);
    PTS行_->setFont(界面字体::说明二(font()));
    PTS行_->setWordWrap(true);
    dc->addWidget(PTS行_);
    摘要_ = 说明标签(QString(), diagnostics);
    摘要_->setFont(界面字体::说明二(font()));
    摘要_->setWordWrap(true);
    dc->addWidget(摘要_);
    body->addWidget(diagnostics);

    column->addWidget(部件::分隔线(this));
    auto* footer = new QWidget(this);
    footer->setAutoFillBackground(true);
    footer->setBackgroundRole(QPalette::AlternateBase);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 10, 16, 10);
    footerRow->setSpacing(10);
    状态文本_ = 部件::纯文本标签(QString(), footer);
    状态文本_->setFont(semibold);
    原因_ = 说明标签(QString(), footer);
    原因_->setFont(界面字体::说明二(font()));
    底部进度_ = new QProgressBar(footer);
    底部进度_->setRange(0, 1000);
    底部进度_->setTextVisible(false);
    底部进度_->setFixedWidth(120);
    底部百分比_ = 部件::纯文本标签(QString(), footer);
    // The object name lets findChild tell this label apart from 百分比_, which shows the same text.
    底部百分比_->setObjectName(QStringLiteral("footer-percent"));
    底部百分比_->setFont(界面字体::等宽数字(界面字体::说明(font())));
    // A fixed width with right alignment keeps the footer from shifting as the number of digits
    // changes.
    底部百分比_->setFixedWidth(38);
    底部百分比_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footerRow->addWidget(状态文本_);
    footerRow->addWidget(原因_);
    footerRow->addStretch(1);
    footerRow->addWidget(底部进度_);
    footerRow->addWidget(底部百分比_);
    footerRow->addWidget(makeStop(footer));
    footerRow->addWidget(makeStart(footer));
    column->addWidget(footer);

    QObject::connect(&素材状态_.notifier(), &Notifier::changed, this, [this](int) {
        // The run belongs to the material it was started with, so it is stopped when the selection
        // reports a switch. This comes before the refresh so that the buttons are set from the
        // stopped state.
        if (片段选择_.素材已切换()) 实验_.停止();
        刷新();
    });
    // Any published field leads to a full refresh; the field number is ignored, so a new setting
    // or value needs no extra wiring here.
    QObject::connect(&实验_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    刷新();
}

std::vector<跟踪片段模型> PellmarkParity实验视图::可用片段() const { return 片段选择_.可用(); }

std::optional<跟踪片段模型> PellmarkParity实验视图::当前片段() const { return 片段选择_.当前(); }

// A start needs a material, a chosen segment and no run in progress. 开始不可用原因 passes the same three
// facts on to get the wording for the user, so a new condition belongs in both.
bool PellmarkParity实验视图::可以开始() const {
    return 素材状态_.当前素材().has_value() && 当前片段().has_value() && !实验_.是否运行中();
}

std::optional<QString> PellmarkParity实验视图::开始不可用原因() const {
    const auto reason =
        显示::开始不可用原因(实验_.是否运行中(), 素材状态_.当前素材().has_value(), 当前片段().has_value());
    return reason ? std::optional(QString::fromStdString(*reason)) : std::nullopt;
}

void PellmarkParity实验视图::开始测试() {
    const auto material = 素材状态_.当前素材();
    const auto segment = 当前片段();
    // The conditions are tested again here rather than trusting the button's enabled state, and
    // the optionals are checked before they are dereferenced below.
    if (!material || !segment || !可以开始()) return;
    // Pauses the player before the experiment begins, so playback is not left running alongside
    // it.
    播放器_.暂停();
    实验_.开始(*material, *segment);
}

// QDialog sends both accept and reject through this method, so stopping the run here covers the
// header's close button and the Escape key alike.
void PellmarkParity实验视图::done(int r) {
    // Leaving the sheet stops the run.
    实验_.停止();
    QDialog::done(r);
}

// Copies the whole state into the widgets and can be called at any time. The buttons and footer
// are updated even without a material; the rest is skipped then, because the body is hidden. 正在刷新_
// has to cover every widget write, so an early return added here must clear it, or later edits
// would be ignored.
void PellmarkParity实验视图::刷新() {
    正在刷新_ = true;
    const auto material = 素材状态_.当前素材();
    const auto& s = 实验_.设置值();
    const bool running = 实验_.是否运行中();
    空素材页_->setVisible(!material);
    主体_->setVisible(material.has_value());
    const auto reason = 开始不可用原因();
    for (auto* b : 开始按钮_) {
        b->setEnabled(可以开始());
        b->setToolTip(reason ? *reason : QStringLiteral("开始当前素材和目标片段的对齐跟踪测试"));
    }
    for (auto* b : 停止按钮_) b->setEnabled(running);
    状态文本_->setText((running ? QStringLiteral("▶ ") : QStringLiteral("Ⅱ ")) +
                       QString::fromStdString(显示::运行状态文本(实验_)));
    状态文本_->setStyleSheet(running ? QStringLiteral("color: orange;") : QStringLiteral("color: gray;"));
    // While a run is active the start button is expected to be off, so the reason is hidden from
    // the footer, though the button's tooltip still carries it.
    原因_->setVisible(reason.has_value() && !running);
    if (reason) 原因_->setText(*reason);
    const double progress = 实验_.当前进度();
    // lround has no defined result for NaN or infinity, so a progress that is not finite shows as
    // 0.
    底部进度_->setValue(std::isfinite(progress) ? static_cast<int>(std::lround(progress * 1000)) : 0);
    底部百分比_->setText(QString::fromStdString(显示::百分比(progress)));
    if (material) {
        素材名_->setText(QStringLiteral("素材：") + QString::fromStdString(material->文件名));
        const auto segment = 当前片段();
        初始化_->setVisible(segment.has_value());
        if (segment) {
            const auto t = segment->初始化时间;
            // The initial time is optional: 1.5 reads 1.50秒, while a missing or non-finite time
            // shows a dash.
            初始化_->setText(QStringLiteral("初始化：") + (t && std::isfinite(*t) ? QString::asprintf("%.2f秒", *t)
                                                                                 : QStringLiteral("—")));
        }
        选中(长度_, s.选定长度);
        选中(方向_, s.方向);
        选中(预设_, s.历史复验预设);
        // The preset and segment pickers are locked during a run, while most other option controls
        // stay enabled.
        预设_->setEnabled(!running);
        预设说明_->setText(文本(说明(s.历史复验预设)));
        选中(性能_, s.性能实现模式);
        当前性能_->setText(QStringLiteral("当前：") + QString::fromStdString(显示::短名称(s.性能实现模式)));
        采样组_->setVisible(可采样(s.性能实现模式));
        固定一半_->setVisible(可采样(s.性能实现模式));
        选中(采样_, s.采样模式);
        // Whether sampling can be chosen depends on the material's frame rate, not on the run; the
        // note beside the picker is derived from the same rate.
        采样_->setEnabled(!显示::固定帧率(material->帧率));
        采样说明_->setText(QString::fromStdString(显示::采样说明(material->帧率)));
        const auto usable = 可用片段();
        // The list is rebuilt on every refresh because the usable segments can change. Adding the
        // first item to the empty box makes it current, so when the selected id is no longer among
        // the usable segments the picker rests on 选择片段.
        片段_->clear();
        片段_->addItem(QStringLiteral("选择片段"));
        for (const auto& seg : usable) {
            片段_->addItem(QString::fromStdString(显示::片段选项(seg)), QString::fromStdString(seg.id.text()));
            // The segment has just been appended, so its index is the count minus one.
            if (片段选择_.选中ID() && seg.id == *片段选择_.选中ID()) 片段_->setCurrentIndex(片段_->count() - 1);
        }
        片段_->setEnabled(!running);
        选中(模型_, s.运行模型);
        选中(预览_, s.预览模式);
        // setChecked emits toggled when the value differs, which is the case the 正在刷新_ flag exists
        // for.
        Raw候选_->setChecked(s.显示Raw候选);
        选中(尺度门_, s.Accepted尺度门模式);
        动态ROI_->setChecked(s.启用动态ROI);
        恢复_->setChecked(s.启用Recovery);
        无片段提示_->setVisible(usable.empty());
        窗口说明_->setVisible(!实验_.测试窗口说明().empty());
        窗口说明_->setText(QStringLiteral("◔ ") + QString::fromStdString(实验_.测试窗口说明()));
        错误_->setVisible(实验_.最后错误().has_value());
        if (实验_.最后错误()) 错误_->setText(QStringLiteral("⚠ ") + QString::fromStdString(*实验_.最后错误()));
        刷新诊断();
    }
    // Cleared last, after the diagnostics too, so that edits by the user reach the settings again.
    正在刷新_ = false;
}

// Fills the progress row, the metric grid, the PTS line and the summary. It is called from 刷新 when
// there is a material, and parts with nothing to show are hidden instead of being left blank.
void PellmarkParity实验视图::刷新诊断() {
    const double progress = 实验_.当前进度();
    进度条_->setValue(std::isfinite(progress) ? static_cast<int>(std::lround(progress * 1000)) : 0);
    百分比_->setText(QString::fromStdString(显示::百分比(progress)));
    帧计数_->setText(QStringLiteral("帧 %1/%2").arg(实验_.当前序号()).arg(实验_.预计总帧数()));
    const auto [status, colour] = 显示::进度状态(实验_);
    进度状态_->setText(QString::fromStdString(status));
    // name() gives the colour in the form a style sheet accepts; green, (52, 199, 89), becomes
    // #34c759.
    进度状态_->setStyleSheet(QStringLiteral("color: %1;").arg(颜色(colour).name()));
    const auto cells = 显示::指标网格(实验_);
    等待_->setVisible(cells.empty());
    网格_->setVisible(!cells.empty());
    // The cells are created once, from the first non-empty list, and later refreshes rewrite just
    // the values, which avoids rebuilding widgets for each event. Titles and tooltips therefore
    // stay as first set, so 指标网格 has to keep returning the same metrics in the same order.
    if (!cells.empty() && 网格值_.empty()) {
        auto* grid = static_cast<QGridLayout*>(网格_->layout());
        for (size_t i = 0; i < cells.size(); ++i) {
            auto* cell = new QWidget(网格_);
            // An explicit small minimum replaces the one the cell's layout would impose, so a long
            // value cannot force its column wider than the others.
            cell->setMinimumWidth(10);
            auto* l = new QVBoxLayout(cell);
            l->setContentsMargins(0, 0, 0, 0);
            l->setSpacing(2);
            auto* label = 说明标签(QString::fromStdString(cells[i].标签), cell);
            label->setFont(界面字体::说明二(font()));
            label->setToolTip(QString::fromStdString(显示::指标说明(cells[i].标签)));
            auto* value = 部件::纯文本标签(QString(), cell);
            value->setFont(界面字体::等宽数字(界面字体::说明(font())));
            l->addWidget(label);
            l->addWidget(value);
            网格值_.push_back(value);
            // Five cells to a row: index 7 goes to row 1, column 2. The stretch loop below uses
            // the same five columns to give them equal shares of the width.
            grid->addWidget(cell, static_cast<int>(i / 5), static_cast<int>(i % 5));
        }
        for (int c = 0; c < 5; ++c) grid->setColumnStretch(c, 1);
    }
    // Bounded by both sizes, so an empty list writes nothing and a list longer than the created
    // labels cannot index past them.
    for (size_t i = 0; i < cells.size() && i < 网格值_.size(); ++i) 网格值_[i]->setText(QString::fromStdString(cells[i].值));
    const auto pts = 显示::PTS行(实验_);
    PTS行_->setVisible(pts.has_value());
    if (pts) {
        PTS行_->setText(QString::fromStdString(*pts));
        // The diagnosis is dereferenced without a check of its own, so 显示::PTS行 must return text
        // only when 显示PTS诊断 holds a value.
        const bool aligned = 实验_.显示PTS诊断()->是否对齐();
        PTS行_->setStyleSheet(aligned ? QStringLiteral("color: gray;") : QStringLiteral("color: #d22;"));
    }
    const auto lines = 显示::摘要行(实验_);
    摘要_->setVisible(!lines.empty());
    QStringList joined;
    for (const auto& l : lines) joined << QString::fromStdString(l);
    // One label shows all the lines, joined by line breaks; an empty list leaves it blank as well
    // as hidden.
    摘要_->setText(joined.join(QLatin1Char('\n')));
}

}  // namespace velmora
