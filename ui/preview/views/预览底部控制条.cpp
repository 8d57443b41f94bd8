/*
 * Builds the strip's controls and keeps them in step with the two preview states. A toggle or a
 * menu choice is written to 视频预览区状态; when that state reports a change, 刷新 reads the values back
 * and sets the controls with their signals blocked, so a refresh does not write to the state
 * again. The picture pickers go another way and only call the callback given to the constructor.
 * 适应宽度 leaves the values alone and moves the same widgets between up to three arrangements.
 */
#include "ui/preview/views/预览底部控制条.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/common/全局预览画面选择控件.h"
#include "ui/common/界面字体.h"
#include "ui/common/预览画面选择控件.h"
#include "ui/common/滚轮焦点.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/preview/state/预览画面规则.h"

namespace velmora {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The order here is the order of the menu items: a chosen index picks its entry, and 刷新设置 turns
// the stored value back into an index. The clamp limit and the fallback index 2 depend on the
// length, so change them together.
constexpr 目标稳定防抖模式 kPresets[] = {目标稳定防抖模式::标准, 目标稳定防抖模式::专业, 目标稳定防抖模式::专业较强};
constexpr 稳定预览渲染质量 kRenderers[] = {稳定预览渲染质量::标准, 稳定预览渲染质量::专业GPU};

}  // namespace

预览底部控制条::预览底部控制条(视频预览区状态& 状态, 预览变换状态& 预览,
                               std::function<void(目标稳定预览模式)> 设置预览显示偏好, QWidget* parent)
    : QWidget(parent), 状态_(状态), 预览_(预览), 设置预览显示偏好_(std::move(设置预览显示偏好)) {
    setObjectName("previewControlStrip");
    setFont(界面字体::说明(font()));
    // Labels and toggles in white on the dark strip; menus keep their own look.
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, Qt::white);
    pal.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 110));
    setPalette(pal);
    auto* row = new QBoxLayout(QBoxLayout::LeftToRight, this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(7);
    行_ = row;

    // Shared by both pickers; with an empty callback a choice does nothing here.
    auto choose = [this](目标稳定预览模式 mode) {
        if (设置预览显示偏好_) 设置预览显示偏好_(mode);
    };
    画面选择_ = new 预览画面选择控件(this);
    画面选择_->选择变更 = choose;
    整画面选择_ = new 全局预览画面选择控件(this);
    整画面选择_->选择变更 = choose;
    auto* pickers = new QHBoxLayout();
    pickers->setSpacing(0);
    pickers->addWidget(画面选择_);
    pickers->addWidget(整画面选择_);
    pickers->addStretch(1);
    row->addLayout(pickers);

    设置组_ = new QWidget(this);
    auto* settingsRows = new QVBoxLayout(设置组_);
    settingsRows->setContentsMargins(0, 0, 0, 0);
    settingsRows->setSpacing(4);
    auto* settings = new QHBoxLayout();
    settings->setSpacing(7);
    auto* menus = new QHBoxLayout();
    menus->setSpacing(7);
    menus->addStretch(1);
    settingsRows->addLayout(settings);
    settingsRows->addLayout(menus);
    开关行_ = settings;
    菜单行_ = menus;
    参考线_ = 开关("参考线", {});
    跟踪框_ = 开关("跟踪框", {});
    auto* separator = new QFrame(设置组_);
    separator->setFrameShape(QFrame::VLine);
    separator->setFixedHeight(16);
    平移_ = 开关("平移", {});
    旋转_ = 开关("旋转", {});
    缩放_ = 开关("缩放", {});
    透视_ = 开关("透视", {});
    填充_ = 开关("填充边缘", "固定整段跟踪范围的边缘填充倍率，限制在 100%～120%，不会随每帧结果呼吸");
    平滑_ = 开关("防抖平滑",
                 "使用真实 PTS 的居中时间窗抑制稳定画面的高频抖动，不改变跟踪结果；关闭时完全沿用 Stage 5 原始稳定路径");
    质量_ = new QComboBox(设置组_);
    仅聚焦时响应滚轮(质量_);
    质量_->setObjectName("smoothingPreset");
    质量_->setAccessibleName("稳定质量");
    质量_->setToolTip("标准为 Stage 5.2 局部时间窗；专业稳定为 Stage 5.3 参数空间全局优化，使用真实 PTS、置信度和鲁棒损失。");
    for (auto mode : kPresets) 质量_->addItem(q(显示名称(mode)));
    质量_->setFixedWidth(132);
    渲染_ = new QComboBox(设置组_);
    仅聚焦时响应滚轮(渲染_);
    渲染_->setObjectName("renderQuality");
    渲染_->setAccessibleName("渲染质量");
    渲染_->setToolTip("标准渲染直接绘制播放器的画面并做投影变换；专业GPU亚像素在显卡上对解码帧做单次逆向 Warp。"
                      "与稳定质量独立，不会重新跟踪或 Seek。");
    for (auto r : kRenderers) 渲染_->addItem(q(显示名称(r)));
    渲染_->setFixedWidth(118);
    优化中_ = new QLabel("⌛ 正在优化稳定轨迹…", 设置组_);
    QPalette yellow = 优化中_->palette();
    yellow.setColor(QPalette::WindowText, QColor(0xff, 0xcc, 0x00));
    优化中_->setPalette(yellow);
    for (QWidget* w : std::initializer_list<QWidget*>{参考线_, 跟踪框_, separator, 平移_, 旋转_, 缩放_, 透视_, 填充_,
                                                      平滑_, 质量_, 渲染_, 优化中_})
        settings->addWidget(w);
    settings->addStretch(1);
    row->addWidget(设置组_, 0, Qt::AlignLeft);

    QObject::connect(参考线_, &QCheckBox::toggled, this, [this](bool on) { 状态_.设置显示参考线(on); });
    QObject::connect(跟踪框_, &QCheckBox::toggled, this, [this](bool on) { 状态_.设置显示跟踪框(on); });
    // One toggle sends all five switches, read from the boxes, so the other four keep their shown
    // values. They are passed by position, so their order matters.
    auto switches = [this](bool) {
        状态_.设置分量开关({平移_->isChecked(), 旋转_->isChecked(), 缩放_->isChecked(), 透视_->isChecked(),
                            填充_->isChecked()});
    };
    for (QCheckBox* b : {平移_, 旋转_, 缩放_, 透视_, 填充_}) QObject::connect(b, &QCheckBox::toggled, this, switches);
    QObject::connect(平滑_, &QCheckBox::toggled, this, [this](bool on) { 状态_.设置防抖平滑(on); });
    // activated comes only from a choice by the user, not from setCurrentIndex, and the clamp
    // keeps the index inside the array.
    QObject::connect(质量_, &QComboBox::activated, this,
                     [this](int i) { 状态_.设置稳定质量(kPresets[std::clamp(i, 0, 2)]); });
    QObject::connect(渲染_, &QComboBox::activated, this,
                     [this](int i) { 状态_.设置渲染质量(kRenderers[std::clamp(i, 0, 1)]); });

    QObject::connect(&状态_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    // This state also reports changes that do not concern the strip; only the display mode leads
    // to a refresh.
    QObject::connect(&预览_.notifier(), &Notifier::changed, this, [this](int field) {
        if (field == 预览变换状态::显示模式字段) 刷新();
    });
    刷新();
}

// 设置组_ must exist before the first call, since it becomes the parent of the box. The caller still
// has to add the box to a row.
QCheckBox* 预览底部控制条::开关(const QString& text, const QString& tip) {
    auto* box = new QCheckBox(text, 设置组_);
    if (!tip.isEmpty()) box->setToolTip(tip);
    return box;
}

// Without a material m is null: global is then false, so the ordinary picker shows and the
// settings group is hidden. The whole-picture picker gets its choice from a rule over the material
// and the plan, the other one from the mode in the preview state.
void 预览底部控制条::刷新() {
    const 素材模型* m = 状态_.素材指针();
    const bool global = m && m->稳定模式 == 稳定模式::global;
    const bool available = 预览画面规则::稳定预览可用(m, 状态_.存在当前计划());
    const bool results = 预览画面规则::存在跟踪结果(m);
    整画面选择_->setVisible(global);
    画面选择_->setVisible(!global);
    if (global) {
        整画面选择_->设置选择(预览画面规则::整画面有效显示模式(m, 状态_.存在当前计划()));
        整画面选择_->设置有效RenderPlan(available);
    } else {
        画面选择_->设置选择(预览_.显示模式());
        画面选择_->设置已锁定(预览画面选择控件::计算锁定(results, available));
    }
    设置组_->setVisible(m && m->稳定模式 == 稳定模式::target);
    刷新设置();
    adjustSize();
}

void 预览底部控制条::刷新设置() {
    // Before there are tracking results the group can be visible but is greyed out.
    设置组_->setEnabled(预览画面规则::存在跟踪结果(状态_.素材指针()));
    const auto& s = 状态_.分量开关();
    const std::pair<QCheckBox*, bool> boxes[] = {{参考线_, 状态_.显示参考线()}, {跟踪框_, 状态_.显示跟踪框()},
                                                 {平移_, s.平移稳定},          {旋转_, s.旋转稳定},
                                                 {缩放_, s.缩放稳定},          {透视_, s.透视稳定},
                                                 {填充_, s.填充边缘},          {平滑_, 状态_.防抖平滑()}};
    for (auto [box, on] : boxes) {
        // setChecked emits toggled when the value differs. Unblocked, the first changed component
        // box would send all five values to the state while the later boxes still show old ones.
        const QSignalBlocker block(box);
        box->setChecked(on);
    }
    {
        const QSignalBlocker block(质量_);
        const auto* at = std::find(std::begin(kPresets), std::end(kPresets), 状态_.稳定质量());
        // The second preset gives index 1; a value that is not in kPresets shows as the last
        // entry.
        质量_->setCurrentIndex(at == std::end(kPresets) ? 2 : int(at - std::begin(kPresets)));
        // The preset can be changed only while smoothing is on.
        质量_->setEnabled(状态_.防抖平滑());
    }
    {
        const QSignalBlocker block(渲染_);
        渲染_->setCurrentIndex(状态_.渲染质量() == 稳定预览渲染质量::标准 ? 0 : 1);
    }
    优化中_->setVisible(状态_.正在优化稳定轨迹());
}

void 预览底部控制条::设置菜单另起一行(bool on) {
    // The two menus and the note move between the end of the switches' row and a row of their own.
    for (QWidget* w : {static_cast<QWidget*>(质量_), static_cast<QWidget*>(渲染_), static_cast<QWidget*>(优化中_)}) {
        // removeWidget does nothing on a layout that does not hold the widget, so the present row
        // need not be known. The widgets stay children of 设置组_, which owns both rows.
        开关行_->removeWidget(w);
        菜单行_->removeWidget(w);
    }
    QBoxLayout* to = on ? 菜单行_ : 开关行_;
    // In the switches' row nine widgets and the stretch remain, so count() - 1 is 9 and the three
    // go to 9, 10 and 11, with the stretch still last. The menu row holds only its stretch, so
    // they start at 0.
    int at = on ? 0 : 开关行_->count() - 1;   // before the closing stretch
    for (QWidget* w : {static_cast<QWidget*>(质量_), static_cast<QWidget*>(渲染_), static_cast<QWidget*>(优化中_)})
        to->insertWidget(at++, w);
}

void 预览底部控制条::适应宽度(int 最大宽度) {
    // The widest arrangement that fits: one row; the settings under the
    // picker; the menus under the switches as well.
    const auto arrange = [this, 最大宽度](bool twoRows, bool menusApart) {
        设置菜单另起一行(menusApart);
        行_->setDirection(twoRows ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
        // Layouts cache their size hints. The inner layout is recomputed before the outer one, or
        // the width compared below could still be that of the previous arrangement.
        设置组_->layout()->invalidate();
        设置组_->layout()->activate();
        行_->invalidate();
        行_->activate();
        return sizeHint().width() <= 最大宽度;
    };
    // The && stops at the first arrangement that fits and leaves it applied. With widths of 900,
    // 640 and 480, a limit of 700 ends at the second. The third stays even when it is too wide, as
    // its result is ignored.
    if (!arrange(false, false) && !arrange(true, false)) arrange(true, true);
    adjustSize();
}

void 预览底部控制条::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 7, 7);
    p.fillPath(path, QColor(0, 0, 0, qRound(255 * 0.62)));
}

}  // namespace velmora
