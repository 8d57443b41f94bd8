/*
 * Builds the main window's content and keeps it in step with the application's state. The preview,
 * timeline, bottom bar and library get their actions as callbacks that go through the link object
 * or the application state. Changes come back through notifiers and are gathered into one deferred
 * refresh of the bar, the library and the export capsule. Import and single export run through
 * dialogs that return at once, so their work continues in the dialogs' signals. An export started
 * here sets a flag, and its end then shows the result.
 */
#include "app/主界面内容.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/state/应用状态.h"
#include "app/主界面联动.h"
#include "app/导出进度胶囊.h"
#include "export/导出状态模型.h"
#include "export/导出配置.h"
#include "tracking/session/跟踪会话.h"
#include "ui/common/提示框.h"
#include "ui/common/香槟铜配色.h"
#include "ui/library/state/素材库规则.h"
#include "ui/library/state/素材导入服务.h"
#include "ui/library/views/底部操作区.h"
#include "ui/library/views/素材库视图.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/views/预览工作区.h"
#include "ui/timeline/单时间线视图.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
fs::path pathOf(const QString& s) { return fs::path(s.toStdString()); }

QFrame* divider(QWidget* parent, bool vertical) {
    auto* line = new QFrame(parent);
    line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setStyleSheet(QStringLiteral("color: rgba(128,128,128,90);"));
    return line;
}

}  // namespace

// The callbacks capture this widget and reach the state through link_ when they run, so they act
// on the state of that moment and not on values from construction.
主界面内容::主界面内容(主界面联动& link, QWidget* parent) : QWidget(parent), link_(link) {
    auto& app = link_.应用();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    视频预览区::输入 in{app.播放器(), app.预览(), link_.构图()};
    in.源媒体信息 = &app.源媒体信息();
    in.整画面 = &app.整画面();
    in.跟踪 = &app.跟踪();
    in.导出配置 = &app.导出配置状态();
    in.导入动作 = [this] { 导入素材(); };
    in.提交正式构图 = [this] { link_.提交待提交构图(); };
    in.设置预览显示偏好 = [this](目标稳定预览模式 m) { link_.设置预览显示偏好(m); };
    in.保存稳定预览配置 = [this](const Uuid& id, const 稳定配置快照& c) { link_.保存稳定预览配置(id, c); };
    in.目标框编辑 = &app.目标框编辑();
    in.快捷键 = &app.快捷键();
    in.目标框动作.暂停播放 = [this] { link_.应用().播放器().暂停(); };
    in.目标框动作.设置目标框 = [this](std::optional<Uuid> id, const 归一化跟踪框& b, double t) {
        return link_.应用().素材().设置目标框(id, b.x, b.y, b.width, b.height, t);
    };
    in.目标框动作.删除目标框 = [this](std::optional<Uuid> id) { return link_.应用().素材().删除目标框(id); };
    in.目标框动作.操作反馈 = [this](const 目标框操作结果& r) { link_.目标框操作反馈(r); };
    // The input is moved into the workspace, so it has to be filled completely before this line.
    preview_ = new 预览工作区(std::move(in), this);
    previewColumn_ = preview_;
    previewColumn_->setObjectName(QStringLiteral("preview-column"));
    previewColumn_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* previewPad = new QVBoxLayout;
    previewPad->setContentsMargins(16, 16, 16, 0);
    previewPad->addWidget(previewColumn_);
    // The stretch factor gives spare height to the preview; the timeline and the bottom bar have
    // none.
    column->addLayout(previewPad, 1);
    column->addWidget(divider(this, false));
    timeline_ = new 单时间线视图(app.批次计时(), app.素材(), &app.整画面(), app.播放器(), app.目标框编辑(), &app.跟踪(),
                                 &app.缩略图服务(), this);
    timeline_->设置快捷键(&app.快捷键());
    column->addWidget(timeline_);
    column->addWidget(divider(this, false));

    底部操作区::动作集 b;
    b.提交正式构图 = [this] { link_.提交待提交构图(); };
    b.确认跟踪整段动作 = [this] { return link_.应用().确认跟踪整段(); };
    b.暂停跟踪动作 = [this] { link_.应用().暂停跟踪(); };
    b.继续跟踪动作 = [this] { link_.应用().继续跟踪(); };
    b.取消跟踪动作 = [this] { link_.应用().取消跟踪(); };
    b.取消整画面分析动作 = [this] { link_.取消整画面分析(); };
    b.设置自动导出 = [this](bool on) { link_.应用().设置批量自动导出(on); };
    b.开始批量稳定动作 = [this] { return link_.开始批量稳定(); };
    b.待确认批量整段素材名称 = [this] { return link_.待确认批量整段素材名称(); };
    b.清空待确认批量整段 = [this] { link_.清空待确认批量整段(); };
    b.确认批量整段动作 = [this] { return link_.确认批量整段(); };
    b.开始OFF批量导出动作 = [this] { return link_.开始OFF批量导出(); };
    b.读取反馈 = [this] { return link_.反馈(); };
    b.写入反馈 = [this](std::optional<QString> t) { link_.设置反馈(std::move(t)); };
    // The action set is moved as well, so an action added after this line would not reach the bar.
    bottom_ = new 底部操作区(link_.构图(), std::move(b), this);
    column->addWidget(bottom_);
    row->addLayout(column, 1);
    row->addWidget(divider(this, true));

    素材库视图::动作集 l;
    l.导入动作 = [this] { 导入素材(); };
    l.导入文件 = [this](const std::vector<fs::path>& files) { return link_.导入文件(files); };
    l.选择动作 = [this](const Uuid& id) { return link_.选择素材(id); };
    l.移除动作 = [this](const Uuid& id) { return link_.应用().移除素材(id); };
    l.确认移除动作 = [this] { return link_.应用().确认移除素材(); };
    l.重置动作 = [this](const Uuid& id) { link_.重置素材(id); };
    l.稳定模式变更 = [this](const Uuid& id, 稳定模式 m) { link_.变更稳定模式(id, m); };
    library_ = new 素材库视图(app.素材(), &app.缩略图服务(), std::move(l), this);
    row->addWidget(library_);

    // The capsule belongs to no layout: it floats above the other widgets, so 布局胶囊 has to place it
    // again whenever sizes change.
    capsule_ = new 导出进度胶囊(app.导出状态(), this);
    capsule_->raise();

    // Everything the bar and the library show is re-read once per event-loop
    // turn after any of the objects they depend on changed.
    auto later = [this](int) {
        // The first change schedules the refresh and further ones in the same turn return here.
        // Five notifications in a row thus cost one refresh.
        if (刷新已安排_) return;
        刷新已安排_ = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the refresh, so a change raised while refreshing schedules another
            // turn instead of being lost.
            刷新已安排_ = false;
            刷新底部();
            刷新素材库状态();
            布局胶囊();
        });
    };
    connect(&app.notifier(), &Notifier::changed, this, later);
    connect(&app.跟踪().通知器(), &Notifier::changed, this, later);
    connect(&app.整画面().notifier(), &Notifier::changed, this, later);
    connect(&app.流水线摘要().notifier(), &Notifier::changed, this, later);
    connect(&link_.notifier(), &Notifier::changed, this, later);
    // The feedback text and the current material are passed on at once, without waiting for the
    // gathered refresh.
    connect(&link_.notifier(), &Notifier::changed, this, [this](int field) {
        if (field == 主界面联动::反馈字段) bottom_->设置反馈显示(link_.反馈());
        if (field == 主界面联动::当前素材字段) preview_->设置素材(link_.应用().素材().当前素材());
    });
    // Notifiers report only later changes, so the material that is current now is handed over
    // directly.
    preview_->设置素材(app.素材().当前素材());
    // Files the import refused once they were read are named with why.
    connect(&app.notifier(), &Notifier::changed, this, [this](int field) {
        if (field != 应用状态::导入被拒绝字段) return;
        素材导入服务::选择导入结果 refused;
        for (auto& r : link_.应用().取出被拒绝导入()) refused.未导入.emplace_back(r.文件名, std::move(r.原因));
        // If the list comes back empty, no box is shown.
        if (!refused.未导入.empty())
            显示提示(window(), QStringLiteral("文件未导入"), QString::fromStdString(素材导入服务::未导入说明(refused)));
    });
    connect(&app.导出状态().notifier(), &Notifier::changed, this, [this, later](int field) {
        later(field);
        // The flag is set only where 导出当前素材 starts an export, so the end of a batch export opens
        // no box here. It is cleared first, which gives one box per export.
        if (field == 导出状态模型::正在导出字段 && !link_.应用().导出状态().正在导出() && 等待导出结果_) {
            等待导出结果_ = false;
            // Deferred by a turn, so the box opens after the notifier's call has returned.
            QTimer::singleShot(0, this, [this] { 显示导出结果(); });
        }
    });
    // Fills the bar and the library once by hand, since no notification has come yet.
    刷新底部();
    刷新素材库状态();
}

void 主界面内容::刷新底部() {
    bottom_->设置快照(link_.底部快照());
    // Signals are blocked while the switch is set from the state, so this is not taken for a click
    // by the user and written back.
    bottom_->自动导出开关()->blockSignals(true);
    bottom_->自动导出开关()->setChecked(link_.应用().批量自动导出());
    bottom_->自动导出开关()->blockSignals(false);
}

void 主界面内容::刷新素材库状态() {
    auto& app = link_.应用();
    library_->设置流水线摘要(app.流水线摘要().摘要());
    library_->设置素材问题(link_.素材问题());
    // Rebuilt from the whole material list at each refresh, so removed or reset materials drop out
    // by themselves.
    std::set<Uuid> done;
    for (const auto& m : app.素材列表())
        if (app.素材已完成(m)) done.insert(m.id);
    library_->设置已完成素材(std::move(done));
    const auto current = app.素材().当前素材ID();
    // Without a current material or a summary line for it, the preview's missing-source mark is
    // switched off.
    const auto line = current ? app.流水线摘要().查找(*current) : std::nullopt;
    preview_->预览区()->状态().设置源文件缺失(line && 素材库规则::源文件缺失(*line));
    library_->设置流水线运行中(app.批量流水线运行中());
    library_->设置正在导出(app.导出状态().正在导出());
}

// The dialog is opened without blocking and deletes itself on closing, so the chosen files are
// handled in its signal after this method has returned.
void 主界面内容::导入素材() {
    auto* dialog = new QFileDialog(this, QStringLiteral("导入素材"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("import-dialog"));
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Every extension the import reads, in any case; the patterns spell out
    // both cases letter by letter, so the filter's own text stays hidden.
    dialog->setNameFilters({QStringLiteral("视频文件 (%1)").arg(QString::fromStdString(素材导入服务::视频文件筛选模式())),
                            QStringLiteral("所有文件 (*)")});
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setLabelText(QFileDialog::Accept, QStringLiteral("导入素材"));
    QPointer<主界面内容> self(this);
    // The handler may use the raw dialog pointer because the dialog itself is sending the signal.
    connect(dialog, &QFileDialog::filesSelected, this, [self, dialog](const QStringList& files) {
        if (!self) return;
        std::vector<fs::path> paths;
        for (const auto& f : files) paths.push_back(pathOf(f));
        // Qt's own dialog gives only the typed names its filter lists; the
        // others are named below instead of vanishing.
        const auto* typed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        // The typed text comes with the dialog's directory, which typed names without a path need.
        // Without the name field the text is empty and only the selected paths are sorted.
        const auto sorted = 素材导入服务::分拣选择的文件(paths, typed ? typed->text().toStdString() : std::string(),
                                                        pathOf(dialog->directory().absolutePath()));
        // Usable files are imported even when others are not: with three chosen and one refused,
        // two go in and the box names the third.
        if (!sorted.视频URLs.empty()) self->link_.导入文件(sorted.视频URLs);
        if (!sorted.未导入.empty())
            显示提示(self->window(), QStringLiteral("文件未导入"), QString::fromStdString(素材导入服务::未导入说明(sorted)));
    });
    dialog->open();
}

void 主界面内容::开始导出() {
    // Pending composition edits are committed first, so the export check and the export itself see
    // them.
    link_.提交待提交构图();
    if (const auto id = link_.应用().素材().当前素材ID()) 导出当前素材(*id);
}

// Checks the material, asks for a destination and starts the export. The check may fill in a
// render plan, which the dialog's handler carries by value to the start, so the plan from the
// check is the one handed over.
void 主界面内容::导出当前素材(const Uuid& id) {
    auto& app = link_.应用();
    std::optional<WholeFrameRenderPlan> plan;
    switch (app.检查单素材导出(id, &plan)) {
        case 单素材导出检查::可导出: break;
        case 单素材导出检查::不可导出: return;
        case 单素材导出检查::多段结果失效:
        case 单素材导出检查::无有效稳定结果:
            显示提示(window(), QStringLiteral("导出状态"), app.导出状态().文本());
            return;
        case 单素材导出检查::需要重新分析全局稳定:
            显示提示(window(), QStringLiteral("需要重新分析全局稳定"),
                     QStringLiteral("当前素材没有有效的全局稳定结果。请重新分析后再导出。"));
            return;
    }
    // The check can pass and the lookup still be tested: without the material there is no name to
    // suggest.
    const auto m = app.素材().查找素材(id);
    if (!m) return;
    const std::string name = app.单素材导出建议文件名(*m);
    // The suggested name's extension chooses the container: "clip.mov" gives the MOV filter and
    // suffix, and a name ending otherwise gives those for MP4.
    const bool mov = fs::path(name).extension() == ".mov";

    auto* dialog = new QFileDialog(window(), QStringLiteral("导出"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("export-dialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setNameFilter(mov ? QStringLiteral("QuickTime 影片 (*.mov)") : QStringLiteral("MPEG-4 影片 (*.mp4)"));
    dialog->setDefaultSuffix(mov ? QStringLiteral("mov") : QStringLiteral("mp4"));
    if (const auto start = app.单素材导出起始目录()) dialog->setDirectory(QString::fromStdString(start->string()));
    dialog->selectFile(q(name));
    QPointer<主界面内容> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self, id, plan](const QString& file) {
        if (!self || file.isEmpty()) return;
        auto& app = self->link_.应用();
        const fs::path chosen = pathOf(file);
        // The dialog asked before accepting a name that is taken: a file
        // there now was agreed to be replaced.
        std::error_code ec;
        // symlink_status does not follow links, so a link whose target is gone still counts as a
        // file being replaced. If the lookup fails, the status is unknown, exists returns false
        // and no agreement is passed on.
        const bool agreed = fs::exists(fs::symlink_status(chosen, ec));
        switch (app.开始单素材导出(id, chosen, plan, agreed)) {
            // Makes the export notifier's handler show the result once this export ends; the other
            // outcomes leave the flag alone.
            case 单素材导出结果::已开始: self->等待导出结果_ = true; break;
            case 单素材导出结果::未开始: break;
            case 单素材导出结果::需要重新分析全局稳定:
                显示提示(self->window(), QStringLiteral("需要重新分析全局稳定"),
                         QStringLiteral("当前素材没有有效的全局稳定结果。请重新分析后再导出。"));
                break;
            case 单素材导出结果::无法创建导出文件夹:
                显示提示(self->window(), QStringLiteral("无法创建导出文件夹"),
                         QStringLiteral("无法创建导出文件夹，请检查导出位置或文件夹权限。"), {}, QStringLiteral("知道了"),
                         true);
                break;
        }
    });
    dialog->open();
}

// Runs a turn after the export has ended and reads the text then.
void 主界面内容::显示导出结果() {
    // Every outcome is told: completion, cancellation or the failure's reason.
    显示提示(window(), QStringLiteral("导出状态"), link_.应用().导出状态().文本());
}

void 主界面内容::布局胶囊() {
    // The capsule's width depends on its content, so it is brought up to date before being used
    // for centring.
    capsule_->adjustSize();
    // Centred over the workspace, left of the library column, where it
    // leaves the source badge at the workspace's top right uncovered.
    const int x = (width() - library_->width() - capsule_->width()) / 2;
    // With a width of 1400, a library of 320 and a capsule of 280, x is 400. In a narrow window x
    // could turn negative, so it stops at 0.
    capsule_->move(std::max(0, x), 8);
    capsule_->raise();
}

void 主界面内容::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The library's width is set before the capsule is placed, because 布局胶囊 subtracts it.
    library_->setFixedWidth(int(std::lround(素材库规则::列宽(width()))));
    布局胶囊();
}

void 主界面内容::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The colour is looked up at each paint, so a changed scheme shows with the next repaint.
    p.fillRect(rect(), 香槟铜配色::主背景(香槟铜配色::方案(this)));
}

}  // namespace velmora
