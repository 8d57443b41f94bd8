/*
 * Builds the settings dialog in its constructor as one scrolling column of sections and wires the
 * controls straight to QSettings or to the services passed in. The services report back through
 * their notifiers, and the refresh methods copy their state into the widgets. Update answers and
 * the clean confirmation meet in one method that opens a single alert, and the alert's finish
 * handler resets the shared state before it runs the chosen action. The services are held by
 * reference, so they must outlive the panel.
 */
#include "ui/settings/views/设置占位面板.h"

#include <memory>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QStyle>
#include <QVBoxLayout>

#include "app/state/官方网页入口.h"
#include "app/state/官网更新服务.h"
#include "ui/common/分段按钮组.h"
#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"
#include "ui/settings/state/减少动态效果.h"
#include "ui/settings/state/缓存管理服务.h"
#include "ui/settings/views/发布使用指引视图.h"
#include "ui/settings/views/导出设置视图.h"
#include "ui/settings/views/设置部件.h"
#include "ui/settings/views/金色强调色.h"

namespace velmora {

using namespace 设置部件;

设置占位面板::设置占位面板(导出产品设置状态& exportSettings, 缓存管理服务& cache, 视频缩略图缓存服务& thumbnails,
                           官网更新服务& updates, std::function<bool()> trackingRuns, QWidget* parent)
    : QDialog(parent),
      exportSettings_(exportSettings),
      cache_(cache),
      thumbnails_(thumbnails),
      updates_(updates),
      trackingRuns_(std::move(trackingRuns)) {
    setObjectName(QStringLiteral("settings-panel"));
    setWindowTitle(QStringLiteral("设置"));
    setFixedSize(660, 620);
    setAutoFillBackground(true);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(20, 14, 20, 14);
    auto* title = new QLabel(QStringLiteral("设置"), this);
    title->setFont(大标题字体(font()));
    header->addWidget(title);
    header->addStretch(1);
    done_ = new QPushButton(QStringLiteral("完成"), this);
    done_->setObjectName(QStringLiteral("settings-done"));
    // Enter activates this button. The push buttons made further down turn autoDefault off, since
    // an autoDefault button in a QDialog becomes the default one while it has the focus.
    done_->setDefault(true);
    header->addWidget(done_);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    col->addLayout(header);
    col->addWidget(分隔线(this));

    auto* body = new QWidget(this);
    sections_ = new QVBoxLayout(body);
    sections_->setContentsMargins(20, 20, 20, 20);
    sections_->setSpacing(18);

    // Appearance.
    {
        auto [s, v] = 区域(body, QStringLiteral("外观"), 8);
        appearance_ = new 分段按钮组(s);
        appearance_->setObjectName(QStringLiteral("appearance-mode-selector"));
        appearance_->setAccessibleName(QStringLiteral("外观"));
        std::vector<分段按钮组::分段> segs;
        // The segments are added in the order of the option list, so a segment's index is also the
        // index of its option. The press handler and the appearance refresh both rely on this.
        for (auto a : 界面外观选择全部选项)
            segs.push_back({q(显示名称(a)), q(显示名称(a)), QStringLiteral("appearance-") + q(原始值(a))});
        appearance_->设置分段(segs);
        appearance_->设置等宽(true);
        appearance_->设置分段高度(26);
        appearance_->setFixedWidth(300);
        // The order matters: the choice is stored first, because the refresh reads it back from
        // the settings, and the outside callback runs last, when the panel already shows the new
        // appearance. An index outside the option list is ignored.
        appearance_->按下 = [this](int index) {
            if (index < 0 || index >= int(界面外观选择全部选项.size())) return;
            const auto choice = 界面外观选择全部选项[size_t(index)];
            QSettings settings;
            保存界面外观(settings, choice);
            刷新外观();
            if (外观变更) 外观变更(choice);
        };
        v->addWidget(appearance_);
        reduceMotion_ = new QCheckBox(QStringLiteral("减少动态效果"), s);
        reduceMotion_->setObjectName(QStringLiteral("reduce-motion-toggle"));
        // Set before the signal is connected, so showing the stored value does not write it again.
        reduceMotion_->setChecked(读取减少动态效果(QSettings()));
        connect(reduceMotion_, &QCheckBox::toggled, this, [](bool on) {
            QSettings settings;
            保存减少动态效果(settings, on);
        });
        v->addWidget(reduceMotion_);
        v->addWidget(说明文字(QStringLiteral("启动画面改为简短的淡入淡出。"), s));
        sections_->addWidget(s);
    }
    sections_->addWidget(分隔线(body));

    // Export defaults.
    export_ = new 导出设置视图(exportSettings_, body);
    sections_->addWidget(export_);
    sections_->addWidget(分隔线(body));
    // Remembers where the shortcut section will go, as it is supplied later. At this point the
    // layout holds the appearance section, a divider, the export section and a divider, so the
    // slot is 4 and the help section is added from there on.
    shortcutSlot_ = sections_->count();

    // Help and about.
    {
        auto [s, v] = 区域(body, QStringLiteral("帮助与关于"), 10);
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        guideButton_ = new QPushButton(style()->standardIcon(QStyle::SP_MessageBoxQuestion), QStringLiteral("使用指引"), s);
        guideButton_->setObjectName(QStringLiteral("usage-guide-open"));
        guideButton_->setAutoDefault(false);
        connect(guideButton_, &QPushButton::clicked, this, [this] { 打开使用指引(); });
        row->addWidget(guideButton_);
        row->addWidget(链接(QStringLiteral("官方网站"), 官方网页::网址(官方网页入口::官网), s));
        row->addWidget(链接(QStringLiteral("支持"), 官方网页::网址(官方网页入口::支持), s));
        updateButton_ = new QPushButton(QStringLiteral("检查更新"), s);
        updateButton_->setObjectName(QStringLiteral("update-check-button"));
        updateButton_->setAutoDefault(false);
        connect(updateButton_, &QPushButton::clicked, this, [this] { updates_.手动检查更新(); });
        row->addWidget(updateButton_);
        row->addStretch(1);
        v->addLayout(row);
        launchCheck_ = new QCheckBox(QStringLiteral("启动时自动检查更新"), s);
        launchCheck_->setObjectName(QStringLiteral("update-check-on-launch-toggle"));
        // With no stored value the launch check counts as on. As with the motion switch, the state
        // is set before connecting, so opening the panel stores nothing.
        launchCheck_->setChecked(QSettings().value(QString::fromUtf8(官网更新服务::启动检查开关键), true).toBool());
        connect(launchCheck_, &QCheckBox::toggled, this, [](bool on) {
            QSettings().setValue(QString::fromUtf8(官网更新服务::启动检查开关键), on);
        });
        v->addWidget(launchCheck_);
        v->addWidget(说明文字(QStringLiteral("启动后最多每 24 小时在后台检查一次；不会自动下载或安装。"), s));
        auto* legal = new QLabel(QStringLiteral("法律与协议"), s);
        QFont lf = font();
        lf.setWeight(QFont::Medium);
        legal->setFont(lf);
        v->addWidget(legal);
        auto* links = new QHBoxLayout;
        links->setSpacing(14);
        for (auto page : 官方网页::法律页面) links->addWidget(链接(q(官方网页::标题(page)), 官方网页::网址(page), s));
        links->addStretch(1);
        v->addLayout(links);
        sections_->addWidget(s);
    }
    sections_->addWidget(分隔线(body));

    // Cache.
    {
        auto [s, v] = 区域(body, QStringLiteral("缓存"), 8);
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new QLabel(QStringLiteral("缓存占用"), s));
        usage_ = 说明文字(QString(), s);
        usage_->setObjectName(QStringLiteral("cache-usage"));
        texts->addWidget(usage_);
        row->addLayout(texts);
        row->addStretch(1);
        cleanButton_ = new QPushButton(QStringLiteral("清理缓存"), s);
        cleanButton_->setObjectName(QStringLiteral("cache-clean-button"));
        cleanButton_->setAutoDefault(false);
        connect(cleanButton_, &QPushButton::clicked, this, [this] { 请求清理确认(); });
        row->addWidget(cleanButton_);
        v->addLayout(row);
        cacheStatus_ = 说明文字(QString(), s);
        cacheStatus_->setObjectName(QStringLiteral("cache-status"));
        v->addWidget(cacheStatus_);
        v->addWidget(说明文字(QStringLiteral("清理缓存不会删除原视频和项目数据。"), s));
        sections_->addWidget(s);
    }
    // Takes up spare height at the bottom, so the sections keep their own heights when the content
    // is shorter than the scroll area.
    sections_->addStretch(1);
    col->addWidget(竖滚动区域(this, body), 1);

    // The panel is the context object of both notifier connections, so Qt drops them when the
    // panel is destroyed and the longer-lived services do not call into it.
    connect(&cache_.notifier(), &Notifier::changed, this, [this](int) { 刷新缓存(); });
    connect(&updates_.notifier(), &Notifier::changed, this, [this](int) {
        刷新更新();
        更新提示框();
    });
    // The notifiers report later changes, so the first state has to be filled in by hand.
    刷新外观();
    刷新缓存();
    刷新更新();
    // Measured each time the panel opens, off the main thread.
    cache_.异步刷新使用量();
    // An answer that arrived while the panel was closed shows now.
    QMetaObject::invokeMethod(this, [this] { 更新提示框(); }, Qt::QueuedConnection);
}

// Puts the section at the remembered slot with a divider after it: with slot 4 the section lands
// at 4, the divider at 5, and the help section moves to 6. Call it once, since another call would
// insert a second section and not replace the first. The section becomes a child of the scrolled
// body, which then owns it.
void 设置占位面板::设置快捷键区域(QWidget* section) {
    shortcuts_ = section;
    section->setParent(sections_->parentWidget());
    sections_->insertWidget(shortcutSlot_, section);
    sections_->insertWidget(shortcutSlot_ + 1, 分隔线(sections_->parentWidget()));
}

// Reads the stored choice again and does not take it as an argument, so the selector and the
// colours both follow what was saved.
void 设置占位面板::刷新外观() {
    const auto choice = 读取界面外观(QSettings());
    for (size_t i = 0; i < 界面外观选择全部选项.size(); ++i)
        if (界面外观选择全部选项[i] == choice) appearance_->设置选中(int(i));
    // Has to come before the palette is read below: the gold depends on the light or dark scheme
    // that this call puts into effect, and the accent colours are laid over the resulting palette.
    香槟铜配色::应用外观(this, choice);
    // The controls take the gold accent of the scheme in effect.
    QPalette p = palette();
    const QColor gold = 金色强调色(调色板颜色方案(p));
    p.setColor(QPalette::Highlight, gold);
    p.setColor(QPalette::Link, gold);
    p.setColor(QPalette::LinkVisited, gold);
    setPalette(p);
}

// Runs on each cache notification and after a clean. Without a status text the label is hidden, so
// it leaves no gap in the section. The button follows cleaning_, so a notification that comes in
// during a clean does not enable it again.
void 设置占位面板::刷新缓存() {
    usage_->setText(QString::fromStdString(cache_.使用量文本()));
    const auto& status = cache_.状态文本();
    cacheStatus_->setVisible(status.has_value());
    cacheStatus_->setText(status ? QString::fromStdString(*status) : QString());
    cleanButton_->setEnabled(!cleaning_);
}

// Disables the button while a manual check runs; the service's next notification after the check
// enables it again.
void 设置占位面板::刷新更新() { updateButton_->setEnabled(!updates_.正在手动检查()); }

// Records the request in a flag first, because the alert method decides from the shared state what
// to show. A waiting update answer is therefore shown in place of the confirmation.
void 设置占位面板::请求清理确认() {
    显示清理确认_ = true;
    更新提示框();
}

// Opens the alert that the current state asks for, and may be called at any time: with nothing to
// show, or with an alert already open, it returns without a change. An update answer takes
// precedence over the clean confirmation.
void 设置占位面板::更新提示框() {
    const auto& prompt = updates_.手动提示();
    if (!prompt && !显示清理确认_) return;
    if (alert_) return;  // one alert at a time; the next shows after it
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("settings-alert"));
    box->setTextFormat(Qt::PlainText);
    box->setWindowModality(Qt::WindowModal);
    // The box deletes itself once closed, which is why the finish handler has to reset alert_.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Stays null for the answers that offer just an acknowledgement, so closing those boxes
    // triggers nothing further.
    QAbstractButton* action = nullptr;
    std::function<void()> onAction;
    if (prompt) {
        switch (prompt->种类) {
            case 官网更新检查结果::最新:
                box->setText(QStringLiteral("已是最新版本"));
                box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
                break;
            case 官网更新检查结果::失败:
                box->setText(QStringLiteral("暂时无法检查更新，请稍后再试"));
                box->addButton(QStringLiteral("好"), QMessageBox::AcceptRole);
                break;
            case 官网更新检查结果::发现: {
                // A found update that carries no manifest falls back to an empty one, so the title
                // and notes can still be built.
                const 官网更新清单 m = prompt->清单.value_or(官网更新清单{});
                box->setText(官网更新横幅标题(m));
                box->setInformativeText(m.releaseNotes);
                action = box->addButton(QStringLiteral("前往下载页"), QMessageBox::AcceptRole);
                box->setDefaultButton(static_cast<QPushButton*>(action));
                box->addButton(QStringLiteral("稍后"), QMessageBox::RejectRole);
                onAction = [this] { updates_.打开下载页(); };
                break;
            }
        }
    } else {
        box->setIcon(QMessageBox::Warning);
        box->setText(QStringLiteral("清理缓存？"));
        box->setInformativeText(QStringLiteral("清理缓存不会删除原视频和项目数据。"));
        action = box->addButton(QStringLiteral("清理缓存"), QMessageBox::DestructiveRole);
        auto* cancel = box->addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        // Enter and Escape both cancel, so deleting the cache takes a deliberate choice of the
        // other button.
        box->setDefaultButton(cancel);
        box->setEscapeButton(cancel);
        onAction = [this] { 开始清理缓存(); };
    }
    alert_ = box;
    QPointer<QMessageBox> guard(box);
    // The alert pointer and the clean flag are reset before the service is called and before the
    // action runs. If either of them leads back into the alert method, it finds no open box and no
    // leftover confirmation. Closing the box without the action button clears the state in the
    // same way but does nothing more.
    connect(box, &QMessageBox::finished, this, [this, box, action, onAction](int) {
        const bool acted = action && box->clickedButton() == action;
        alert_ = nullptr;
        显示清理确认_ = false;
        updates_.设置手动提示(std::nullopt);
        if (acted && onAction) onAction();
    });
    // Returns at once without blocking; the result arrives through the finished signal connected
    // above.
    box->open();
}

// Starts the clean without asking. A call during a running clean is ignored, and cleaning_ stays
// set until the completion callback clears it.
void 设置占位面板::开始清理缓存() {
    if (cleaning_) return;
    cleaning_ = true;
    cleanButton_->setEnabled(false);
    // The callback may run after the panel is gone, so it holds a guarded pointer, which turns
    // null on destruction, and not this. The tracking state is asked for at the moment of the
    // call; without a callback to ask, tracking counts as not running.
    QPointer<设置占位面板> self(this);
    // The clean runs to its end even when the panel closes first.
    cache_.清理缓存(thumbnails_, trackingRuns_ ? trackingRuns_() : false, [self](缓存清理结果) {
        if (!self) return;
        self->cleaning_ = false;
        self->刷新缓存();
    });
}

// Keeps one guide at a time: a second request raises the open one.
void 设置占位面板::打开使用指引() {
    if (guide_) {
        guide_->raise();
        return;
    }
    guide_ = new 发布使用指引视图(this);
    guide_->setAttribute(Qt::WA_DeleteOnClose);
    // The guide is the panel's sheet: the panel's palette, gold links
    // included, and over all of it. A window here does not dim what a
    // smaller sheet leaves uncovered, so it takes the panel's size where that
    // is larger and its place.
    guide_->setPalette(palette());
    // Takes the larger value of each dimension separately. A guide of 600 x 700 over the 660 x 620
    // panel would become 660 x 700.
    guide_->setFixedSize(guide_->size().expandedTo(size()));
    // The guide is a window of its own, so its position is in screen coordinates and the panel's
    // top left corner has to be mapped.
    guide_->setGeometry(QRect(mapToGlobal(QPoint(0, 0)), guide_->size()));
    // The guide deletes itself on close, so the pointer is cleared here; otherwise the next
    // request would raise a deleted dialog.
    connect(guide_, &QDialog::finished, this, [this](int) { guide_ = nullptr; });
    guide_->open();
}

}  // namespace velmora
