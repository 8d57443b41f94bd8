/*
 * Keeps one card for each material in the store, laid out in store order. The store's notifier
 * drives it: a list change synchronises the cards, a new current material refreshes their state,
 * and a pending removal opens or closes the confirmation box. Batch lines, problems, done marks
 * and the running and exporting flags arrive through setters, are kept in members and reach the
 * cards through 刷新卡片状态. The user's intents go out through the action set or straight to the store,
 * and dropped files pass through 素材导入服务 before the import action gets them.
 */
#include "ui/library/views/素材库视图.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/common/提示框.h"
#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"
#include "ui/library/state/素材导入服务.h"
#include "ui/library/state/素材库规则.h"
#include "ui/library/views/空素材库视图.h"
#include "ui/library/views/素材卡片.h"

namespace velmora {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// The accent outline shown while acceptable files hover over the column.
class 拖放提示层 : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(6, 6, -6, -6), 8, 8);
        p.setPen(QPen(香槟铜配色::强调色(香槟铜配色::方案(this)), 2));
        p.drawPath(path);
    }
};

}  // namespace

素材库视图::素材库视图(素材状态& store, 视频缩略图缓存服务* thumbnails, 动作集 actions, QWidget* parent)
    : QWidget(parent), store_(store), thumbnails_(thumbnails), actions_(std::move(actions)) {
    setAcceptDrops(true);
    setAutoFillBackground(false);
    setObjectName(QStringLiteral("material-library"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(10, 10, 10, 10);
    col->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("素材"), this);
    QFont titleFont = 界面字体::标题(title->font());
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("material-count"));
    count_->setFont(界面字体::等宽数字(界面字体::说明(font())));
    header->addWidget(title, 0, Qt::AlignBaseline);
    header->addStretch(1);
    header->addWidget(count_, 0, Qt::AlignBaseline);
    col->addLayout(header);

    importButton_ = new QPushButton(QStringLiteral("导入素材"), this);
    importButton_->setObjectName(QStringLiteral("import-materials"));
    importButton_->setIcon(style()->standardIcon(QStyle::SP_FileDialogNewFolder));
    importButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(importButton_, &QPushButton::clicked, this, [this] {
        if (actions_.导入动作) actions_.导入动作();
    });
    col->addWidget(importButton_);

    hintLabel_ = new QLabel(this);
    hintLabel_->setObjectName(QStringLiteral("library-hint"));
    hintLabel_->setTextFormat(Qt::PlainText);
    hintLabel_->setWordWrap(true);
    hintLabel_->hide();
    col->addWidget(hintLabel_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    // No horizontal bar is needed, as 排列卡片 fits the cards to the viewport's width.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_ = new QWidget(scroll_);
    list_->setAutoFillBackground(false);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setContentsMargins(0, 1, 0, 1);
    listLayout_->setSpacing(6);
    // This stretch stays the last item; it keeps a short list at the top, and the cards are
    // inserted before it.
    listLayout_->addStretch(1);
    scroll_->setWidget(list_);
    // With the list and the viewport unfilled, the background drawn in paintEvent shows between
    // the cards.
    scroll_->viewport()->setAutoFillBackground(false);
    // The cards are laid out for the width the list really shows.
    scroll_->viewport()->installEventFilter(this);
    col->addWidget(scroll_, 1);

    empty_ = new 空素材库视图([this] { if (actions_.导入动作) actions_.导入动作(); }, this);
    col->addWidget(empty_, 1);

    dropOverlay_ = new 拖放提示层(this);
    // The overlay covers the whole column, so it must not take mouse events from the widgets
    // below.
    dropOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dropOverlay_->hide();

    connect(&store_.notifier(), &Notifier::changed, this, [this](int field) {
        if (field == 素材状态::素材列表字段) 同步卡片();
        else if (field == 素材状态::当前素材ID字段) 刷新卡片状态();
        else if (field == 素材状态::待确认移除素材ID字段) 刷新移除确认();
    });
    // Comes after the connection and after all the widgets: the pass uses the count, the scroll
    // area and the empty view, and a store write made during it returns through the slot above.
    同步卡片();
}

素材卡片* 素材库视图::卡片(const Uuid& id) const {
    auto it = cards_.find(id);
    return it == cards_.end() ? nullptr : it->second;
}

void 素材库视图::设置流水线摘要(std::map<Uuid, 每素材流水线摘要> summaries) {
    summaries_ = std::move(summaries);
    刷新卡片状态();
}

void 素材库视图::设置素材问题(std::map<Uuid, std::string> problems) {
    if (problems == problems_) return;
    problems_ = std::move(problems);
    刷新卡片状态();
}

void 素材库视图::设置已完成素材(std::set<Uuid> done) {
    if (done == done_) return;
    done_ = std::move(done);
    刷新卡片状态();
}

void 素材库视图::设置流水线运行中(bool running) {
    pipelineRunning_ = running;
    刷新卡片状态();
}

void 素材库视图::设置正在导出(bool exporting) {
    exporting_ = exporting;
    刷新卡片状态();
}

void 素材库视图::同步卡片() {
    // A card may write to the store while it is built (its thumbnail state);
    // that change is taken up by one more pass, never inside this one.
    if (syncing_) {
        resyncWanted_ = true;
        return;
    }
    syncing_ = true;
    do {
        // Cleared before the pass, so that a change arriving during it sets the flag again and
        // causes another round. The loop ends with the first pass that brings no further list
        // change.
        resyncWanted_ = false;
        同步卡片一次();
    } while (resyncWanted_);
    syncing_ = false;
}

// Moves the cards that are still wanted from cards_ to kept and creates the missing ones. With
// cards A, B, C and the list C, A, D, kept ends up with C, A and a new D, while B stays in cards_
// and is released. A reused card keeps its loaded thumbnail.
void 素材库视图::同步卡片一次() {
    const auto& list = store_.素材列表();
    std::map<Uuid, 素材卡片*> kept;
    for (const auto& m : list) {
        auto it = cards_.find(m.id);
        素材卡片* card = nullptr;
        if (it != cards_.end()) {
            card = it->second;
            cards_.erase(it);
            card->设置素材(m);
        } else {
            // The callbacks outlive this pass, so they capture a copy of the id and not the list
            // element.
            const Uuid id = m.id;
            素材卡片::动作集 a;
            a.选择动作 = [this, id] {
                if (actions_.选择动作) actions_.选择动作(id);
            };
            a.移除动作 = [this, id] {
                if (!actions_.移除动作) return;
                if (actions_.移除动作(id) == 素材移除操作结果::流水线运行中)
                    设置提示(QString::fromUtf8(素材库规则::流水线运行中不能移除));
            };
            a.重置动作 = [this, id] {
                if (actions_.重置动作) actions_.重置动作(id);
            };
            a.稳定模式变更 = [this, id](稳定模式 mode) {
                if (actions_.稳定模式变更) actions_.稳定模式变更(id, mode);
            };
            // The result goes back to the card, which uses it to decide whether to ask the user
            // first.
            a.目标稳定子模式变更 = [this, id](目标稳定子模式 sub, bool confirmed) {
                return store_.设置目标稳定子模式(id, sub, confirmed);
            };
            a.缩略图状态变更 = [this, id](缩略图状态 state) { store_.设置缩略图状态(id, state); };
            card = new 素材卡片(m, thumbnails_, std::move(a), list_);
        }
        kept.emplace(m.id, card);
    }
    // A removal may come from inside the card's own event handler (its
    // context menu, its trash button, its Delete key): the card leaves the
    // list now and is released once that event has returned.
    // A hint about an earlier drop ("已导入 5 个视频") no longer holds once
    // clips have gone.
    if (!cards_.empty()) 设置提示(std::nullopt);
    for (auto& [id, card] : cards_) {
        listLayout_->removeWidget(card);
        card->hide();
        // Hidden and disabled, the card takes no more input until it is deleted.
        card->setEnabled(false);
        card->deleteLater();
    }
    cards_ = std::move(kept);
    // Lay the cards out in list order, above the closing stretch; each
    // title keeps apart from the others.
    int index = 0;
    for (const auto& m : list) {
        // Taking each card out and inserting it at 0, 1, 2 and so on gives list order without
        // comparing positions. For a new card the removal does nothing.
        listLayout_->removeWidget(cards_[m.id]);
        listLayout_->insertWidget(index++, cards_[m.id]);
        QStringList others;
        for (const auto& o : list)
            if (o.id != m.id) others << QString::fromStdString(o.文件名);
        cards_[m.id]->设置其他名称(others);
    }
    // New cards get their width here; the viewport sends a resize event only when its own size
    // changes.
    排列卡片();
    count_->setText(QString::number(list.size()));
    // Exactly one of the list and the empty view is visible.
    scroll_->setVisible(!list.empty());
    empty_->setVisible(list.empty());
    // New cards know nothing yet of the selection, batch line, problem or locks.
    刷新卡片状态();
}

void 素材库视图::刷新卡片状态() {
    const auto& current = store_.当前素材ID();
    for (auto& [id, card] : cards_) {
        card->设置选中(current && *current == id);
        auto it = summaries_.find(id);
        // A material without an entry gets nullopt, which clears a line left from an earlier run;
        // the problem below works the same way.
        card->设置流水线摘要(it == summaries_.end() ? std::nullopt : std::optional(it->second));
        const auto problem = problems_.find(id);
        card->设置问题(problem == problems_.end() ? std::nullopt
                                                  : std::optional(QString::fromStdString(problem->second)));
        card->设置已完成(done_.contains(id));
        // A running pipeline locks editing and reset, an export only the reset.
        card->设置锁定(pipelineRunning_, pipelineRunning_ || exporting_);
    }
}

// Follows the store's pending removal: when there is none, an open box is closed; when one is open
// already, it stays, so there is never a second.
void 素材库视图::刷新移除确认() {
    const auto pending = store_.待确认移除素材ID();
    if (!pending) {
        if (removalBox_) removalBox_->close();
        return;
    }
    if (removalBox_) return;
    const auto message = 素材库规则::移除确认消息(store_.查找素材(*pending));
    // The answer may come after this view has been destroyed; the QPointer is then null and the
    // answer is ignored.
    QPointer<素材库视图> self(this);
    removalBox_ = 显示确认(this, QStringLiteral("从项目中移除素材？"), q(message),
                           {QStringLiteral("从项目中移除"), true}, [self](bool yes) {
                               if (!self) return;
                               // Cleared before the store is touched: the steps below can change
                               // the pending id, which leads back here through the notifier, and
                               // this answered box must no longer count as open.
                               self->removalBox_ = nullptr;
                               if (yes) {
                                   if (self->actions_.确认移除动作 &&
                                       self->actions_.确认移除动作() == 素材移除操作结果::流水线运行中)
                                       self->设置提示(QString::fromUtf8(素材库规则::流水线运行中不能移除));
                                   else if (self->store_.待确认移除素材ID())
                                       self->store_.取消待确认移除();
                               } else {
                                   self->store_.取消待确认移除();
                               }
                           });
}

void 素材库视图::设置提示(std::optional<QString> text) {
    hint_ = std::move(text);
    hintLabel_->setText(hint_.value_or(QString()));
    hintLabel_->setVisible(hint_.has_value());
}

void 素材库视图::导入拖放(const QMimeData& data) {
    const 拖放导入结果 dropped = 素材导入服务::处理拖放(data);
    // A drop with nothing usable and nothing ignored leaves the present hint alone.
    if (dropped.视频URLs.empty() && dropped.被忽略数量 < 1) return;
    const auto added = dropped.视频URLs.empty() || !actions_.导入文件 ? std::vector<Uuid>{}
                                                                  : actions_.导入文件(dropped.视频URLs);
    const auto offered = int64_t(dropped.视频URLs.size());
    // The second count is what was offered but not added: 5 videos with 3 added and 1 other file
    // ignored give (3, 2, 1). Without an import action, all offered videos count as not added.
    if (auto text = 素材库规则::拖放提示文本(int64_t(added.size()), offered - int64_t(added.size()), dropped.被忽略数量))
        设置提示(q(*text));
}

void 素材库视图::设置拖放中(bool on) {
    dragging_ = on;
    dropOverlay_->setGeometry(rect());
    dropOverlay_->setVisible(on);
    dropOverlay_->raise();
}

void 素材库视图::dragEnterEvent(QDragEnterEvent* e) {
    // A drag that is not accepted here brings no drop, and the outline stays hidden.
    if (素材导入服务::可接受拖放(*e->mimeData())) {
        e->acceptProposedAction();
        设置拖放中(true);
    }
}

void 素材库视图::dragLeaveEvent(QDragLeaveEvent* e) {
    设置拖放中(false);
    QWidget::dragLeaveEvent(e);
}

void 素材库视图::dropEvent(QDropEvent* e) {
    // A drop is not followed by a leave event, so the outline has to be hidden here as well.
    设置拖放中(false);
    e->acceptProposedAction();
    导入拖放(*e->mimeData());
}

void 素材库视图::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const auto s = 香槟铜配色::方案(this);
    p.fillRect(rect(), 香槟铜配色::素材库背景(s));
    p.fillRect(QRect(0, 0, 1, height()), 香槟铜配色::边框色(s));
}

void 素材库视图::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The overlay is in no layout, so its size is kept in step by hand.
    dropOverlay_->setGeometry(rect());
}

void 素材库视图::排列卡片() {
    const QMargins m = listLayout_->contentsMargins();
    // Measured on the viewport and not on this widget, because a vertical scroll bar can make the
    // viewport narrower.
    const int width = scroll_->viewport()->width() - m.left() - m.right();
    for (auto& [id, card] : cards_) card->适应宽度(width);
}

bool 素材库视图::eventFilter(QObject* watched, QEvent* e) {
    // This also catches the width change when the scroll bar appears or goes, which does not
    // resize this view. The event itself still reaches the viewport.
    if (watched == scroll_->viewport() && e->type() == QEvent::Resize) 排列卡片();
    return QWidget::eventFilter(watched, e);
}

void 素材库视图::changeEvent(QEvent* e) {
    if (e->type() == QEvent::PaletteChange) {
        QColor secondary = 香槟铜配色::主前景(香槟铜配色::方案(this));
        secondary.setAlphaF(0.6f);
        // Only these two labels get their colour here; the cards and the empty view handle the
        // palette change themselves.
        for (QLabel* l : {count_, hintLabel_}) {
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, secondary);
            l->setPalette(p);
        }
        update();
    }
    QWidget::changeEvent(e);
}

}  // namespace velmora
