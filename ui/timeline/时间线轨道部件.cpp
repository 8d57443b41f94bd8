/*
 * Paints the timeline track and passes its pointer and key input to the interaction logic. The
 * thumbnail strip and the range layer each keep a pixmap that is rebuilt only when marked stale or
 * when its size changes; the active range is painted live on top. The interaction layer picks one
 * of two logic objects by the controller's route, then hands the edge drag's preview to the range
 * layer. Neither of these two layers subscribes to the controller, so their 刷新 has to be called
 * when its state changes. Thumbnail loads carry a cancel token, tested before a result touches the
 * widget.
 */
#include "ui/timeline/时间线轨道部件.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "pipeline/coordination/当前批次处理计时.h"
#include "platform/async_task.h"
#include "ui/common/界面字体.h"
#include "ui/common/香槟铜配色.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/thumbnails/视频缩略图缓存服务.h"
#include "ui/timeline/单时间线控制器.h"

namespace velmora {

namespace {

QColor 次要色(double opacity) {
    QColor c(142, 142, 147);
    c.setAlphaF(opacity);
    return c;
}

QColor 强调(const QWidget* w) {
    return 香槟铜配色::方案(w) == 颜色方案::dark ? 香槟铜配色::强调色(颜色方案::dark) : 香槟铜配色::香槟铜();
}

QPainterPath 轨道外形(const QRectF& r) {
    QPainterPath path;
    path.addRoundedRect(r, 6, 6);
    return path;
}

// The QImage built here only borrows the matrix's bytes, so copy() is what lets the picture
// outlive m. An empty matrix or one that is not 8-bit with four channels gives a null image, which
// the callers treat as no picture.
QImage 转图像(const cv::Mat& m) {
    if (m.empty() || m.type() != CV_8UC4) return {};
    // BGRA bytes are ARGB32 words on this platform's byte order.
    return QImage(m.data, m.cols, m.rows, int(m.step), QImage::Format_ARGB32).copy();
}

// A fresh pixmap of the widget's size at its screen's pixel ratio.
QPixmap 新画布(const QWidget* w) {
    // The pixmap is sized in device pixels but painted in points: 200 by 58 points at ratio 1.5
    // make 300 by 87 pixels.
    const qreal dpr = w->devicePixelRatioF();
    QPixmap pm(w->size() * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    return pm;
}

void 画拖动预览(QPainter& p, const QWidget* w, const 时间线拖动预览& v, double 起点) {
    const double left = std::min(v.x1, v.x2);
    const QRectF r(left, 3, std::max(std::abs(v.x2 - v.x1), 1.0), std::max(w->height() - 6.0, 1.0));
    QPen pen(w->palette().color(QPalette::Highlight), 2);
    pen.setDashPattern({3, 2});  // 6 on, 4 off at width 2
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(r, 4, 4);
    QFont f = w->font();
    f.setPixelSize(10);
    f.setWeight(QFont::Medium);
    p.setFont(f);
    p.setPen(w->palette().color(QPalette::WindowText));
    const QString text = QString::fromStdString(时间线规则::拖动标签文本(v.t1, v.t2, 起点));
    p.drawText(QPointF(时间线规则::拖动标签X(w->width(), left), 4 + QFontMetricsF(f).ascent()), text);
}

}  // namespace

// ---------------------------------------------------------------------------
// Thumbnail strip

时间线缩略图轨道::时间线缩略图轨道(视频缩略图缓存服务* 服务, int 数量, QWidget* parent)
    : QWidget(parent), 服务_(服务), 数量_(std::max(数量, 0)), 缩略图_(size_t(数量_)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("timeline-thumbnails"));
    // Starts as the identity of no material, so a first 设置素材 without one returns at once.
    任务标识_ = 时间线规则::缩略图任务标识(std::nullopt, 数量_);
}

// Pending callbacks test this token before they use any member, and the chain of cell requests
// ends with it.
时间线缩略图轨道::~时间线缩略图轨道() { 任务_.cancel(); }

int 时间线缩略图轨道::已加载数量() const {
    int n = 0;
    for (const auto& i : 缩略图_) n += i.has_value();
    return n;
}

// Only marks the pixmap stale; paintEvent rebuilds it, so several calls before the next paint cost
// one rebuild.
void 时间线缩略图轨道::失效() {
    缓存有效_ = false;
    update();
}

void 时间线缩略图轨道::设置素材(const std::optional<素材模型>& 素材) {
    const std::string id = 时间线规则::缩略图任务标识(素材, 数量_);
    // Only the id, length, start and cell count are compared. Other edits to the same material,
    // such as moved segments, neither reload the strip nor update 素材_.
    if (id == 任务标识_) return;
    任务标识_ = id;
    素材_ = 素材;
    加载();
}

void 时间线缩略图轨道::加载() {
    任务_.cancel();
    任务_ = CancelToken::create();
    // Cancelled callbacks return before they clear this flag, so it has to be cleared here.
    加载中_ = false;
    // The cells belong to one clip: another clip, or none, starts from
    // placeholders, so a clip with nothing to show never shows the last
    // one's pictures. A reload of the same clip keeps what it shows.
    const auto id = 素材_ ? std::optional<Uuid>(素材_->id) : std::nullopt;
    if (id != 所示素材ID_) {
        所示素材ID_ = id;
        if (已加载数量() > 0) {
            缩略图_.assign(size_t(数量_), std::nullopt);
            失效();
        }
    }
    if (!服务_ || !素材_) return;
    const auto line = 素材_->时间线();
    if (!line) return;
    // Cells sample the clip's own stretch of stored times.
    auto times = 视频缩略图缓存服务::采样时间(数量_, line->时长);
    // Converted before the cache look-up, so that the look-up and the cell-by-cell loading ask for
    // the same times.
    for (double& t : times) t = line->存储时间(t);
    const auto file = 素材_->文件URL;
    const CancelToken token = 任务_;
    加载中_ = true;
    if (auto cached = 服务_->已缓存缩略图(file, times, 时间线规则::缩略图最大宽度, 时间线规则::缩略图最大高度)) {
        // A fully cached row is converted off the main thread and shown in one update.
        runOnWorker<std::vector<QImage>>(
            this,
            [rows = std::move(*cached), token] {
                std::vector<QImage> out;
                for (const auto& m : rows) {
                    if (token.isCancelled()) break;
                    out.push_back(转图像(m));
                }
                return out;
            },
            [this, token](AsyncOutcome<std::vector<QImage>> o) {
                if (token.isCancelled()) return;
                加载中_ = false;
                // A failed job, or a row whose size differs from the cell count, leaves the cells
                // as they are. A null image within a good row becomes a placeholder.
                if (!o.ok() || o.value().size() != 缩略图_.size()) return;
                for (size_t i = 0; i < 缩略图_.size(); ++i)
                    缩略图_[i] = o.value()[i].isNull() ? std::nullopt : std::optional<QImage>(o.value()[i]);
                失效();
            });
        return;
    }
    // Without a fully cached row the cells go back to placeholders, for the same clip too, and
    // then fill in from the left.
    缩略图_.assign(size_t(数量_), std::nullopt);
    失效();
    加载格(0, times, file, token);
}

// One cell after another, never several at once, so a switch to another
// material leaves at most one request to cancel.
void 时间线缩略图轨道::加载格(size_t i, std::vector<double> times, std::filesystem::path file, CancelToken token) {
    if (token.isCancelled()) return;
    if (i >= times.size()) {
        加载中_ = false;
        return;
    }
    // Read now, because the callback below takes times over by move.
    const double t = times[i];
    服务_->缩略图(
        file, t, 时间线规则::缩略图最大宽度, 时间线规则::缩略图最大高度, this,
        [this, i, times = std::move(times), file, token](std::optional<cv::Mat> m) mutable {
            if (token.isCancelled()) return;
            if (m && i < 缩略图_.size()) {
                QImage image = 转图像(*m);
                if (!image.isNull()) {
                    缩略图_[i] = std::move(image);
                    失效();
                }
            }
            // Runs after a missing or unreadable picture as well, so one bad cell keeps its
            // placeholder and the rest still load.
            加载格(i + 1, std::move(times), std::move(file), std::move(token));
        },
        token);
}

void 时间线缩略图轨道::resizeEvent(QResizeEvent*) { 缓存有效_ = false; }

void 时间线缩略图轨道::paintEvent(QPaintEvent*) {
    // Compared in device pixels, so a move to a screen with another pixel ratio rebuilds the
    // pixmap even if the widget's size stays.
    if (!缓存有效_ || 缓存_.size() != size() * devicePixelRatioF()) {
        ++重绘次数_;
        缓存_ = 新画布(this);
        QPainter p(&缓存_);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setClipPath(轨道外形(QRectF(rect())));
        p.fillRect(rect(), 次要色(0.08));
        const double cw = 时间线规则::缩略图格宽(width(), 数量_);
        for (int i = 0; i < 数量_; ++i) {
            // Must match the padding and gaps 缩略图格宽 allows for: at 341 points and 28 cells of 11,
            // the last cell starts at 3 + 27 * 12 = 327 and ends at 338, 3 points before the edge.
            const QRectF cell(3 + i * (cw + 1), (height() - 时间线规则::范围条高度) / 2, cw, 时间线规则::范围条高度);
            p.save();
            // Intersecting keeps the rounded track outline in force; replacing the clip would let
            // cells paint into the corners.
            p.setClipRect(cell, Qt::IntersectClip);
            if (const auto& image = 缩略图_[size_t(i)]) {
                // Scaled to fill the cell, keeping the picture's shape.
                const double s = std::max(cell.width() / image->width(), cell.height() / image->height());
                // The larger factor wins, so the picture overflows in one direction and the clip
                // cuts it: 160 by 90 in a cell of 11 by 52 is scaled by 52 / 90 to about 92 by 52.
                const QSizeF shown(image->width() * s, image->height() * s);
                p.drawImage(QRectF(cell.center() - QPointF(shown.width() / 2, shown.height() / 2), shown), *image);
            } else {
                p.fillRect(cell, 次要色(i % 2 == 0 ? 0.25 : 0.16));
            }
            QColor edge(255, 255, 255);
            edge.setAlphaF(0.18);
            p.setPen(QPen(edge, 0.5));
            p.setBrush(Qt::NoBrush);
            p.drawRect(cell.adjusted(0.25, 0.25, -0.25, -0.25));
            p.restore();
        }
        缓存有效_ = true;
    }
    QPainter(this).drawPixmap(0, 0, 缓存_);
}

// ---------------------------------------------------------------------------
// Range layer

时间线范围层::时间线范围层(单时间线控制器& 控制器, QWidget* parent) : QWidget(parent), 控制器_(控制器) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("timeline-ranges"));
    // The selected range's dashes move, at most 12 times a second, and only
    // its own bar is drawn again.
    动画_.setInterval(1000 / 12);
    QObject::connect(&动画_, &QTimer::timeout, this, [this] { update(激活条区域()); });
}

void 时间线范围层::刷新() {
    缓存有效_ = false;
    update();
    bool active = false;
    if (控制器_.路由() == 时间线范围呈现路由::target)
        if (const auto m = 控制器_.当前素材())
            for (const auto& s : m->跟踪片段数组) active = active || (s.是否当前激活 && s.非系统整段处理());
    // Starting a running timer would restart its interval, so frequent refreshes during a drag
    // would keep putting off the next step.
    if (active && !动画_.isActive()) 动画_.start();
    if (!active) 动画_.stop();
}

void 时间线范围层::设置调整预览(std::optional<std::pair<Uuid, std::pair<double, double>>> p) {
    if (p == 调整预览_) return;
    调整预览_ = std::move(p);
    刷新();
}

void 时间线范围层::resizeEvent(QResizeEvent*) { 缓存有效_ = false; }

// Bars and the repaint area both take their range from here, so an edge drag shows its accepted
// place in both while the material still holds the old one.
std::pair<double, double> 时间线范围层::范围(const 跟踪片段模型& s) const {
    if (调整预览_ && 调整预览_->first == s.id) return 调整预览_->second;
    return {s.开始时间, s.结束时间};
}

void 时间线范围层::画范围条(QPainter& p, const 跟踪片段模型& s, double phase) const {
    const auto [start, end] = 范围(s);
    const auto r = 时间线规则::范围条区段(start, end, 控制器_.绘制时间线(), width());
    const bool active = s.是否当前激活;
    QColor c = 强调(this);
    c.setAlphaF(active ? 1.0 : 0.72);
    const double w = active ? 2.5 : 1.75;
    QPen pen(c, w, Qt::CustomDashLine, Qt::RoundCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    // Qt counts dashes and their offset in pen widths, hence the divisions by w: at 2.5 wide, 6
    // points on and 3 off become 2.4 and 1.2.
    pen.setDashPattern(active ? QVector<qreal>{6 / w, 3 / w} : QVector<qreal>{5 / w, 3 / w});
    pen.setDashOffset(phase / w);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double y = (height() - 时间线规则::范围条高度) / 2;
    p.drawRoundedRect(QRectF(r.x + w / 2, y + w / 2, std::max(r.宽度 - w, 0.5), 时间线规则::范围条高度 - w), 5, 5);
}

QRect 时间线范围层::激活条区域() const {
    const auto m = 控制器_.当前素材();
    if (!m) return {};
    for (const auto& s : m->跟踪片段数组)
        if (s.是否当前激活 && s.非系统整段处理()) {
            const auto [start, end] = 范围(s);
            const auto r = 时间线规则::范围条区段(start, end, 控制器_.绘制时间线(), width());
            // Two extra points on each side cover what rounding cuts off: a bar from 10.6 with
            // width 20.3 ends at 30.9, and the area runs from 8 to 33.
            return QRect(int(std::floor(r.x)) - 2, 0, int(std::ceil(r.宽度)) + 4, height());
        }
    return {};
}

void 时间线范围层::paintEvent(QPaintEvent*) {
    const auto m = 控制器_.当前素材();
    const auto route = 控制器_.路由();
    if (!缓存有效_ || 缓存_.size() != size() * devicePixelRatioF()) {
        ++重绘次数_;
        // Holds what stays still between timer steps: dimmed stretches, the whole-frame box,
        // inactive bars and the border. The active bar is left out, or each step of its dashes
        // would force a rebuild.
        缓存_ = 新画布(this);
        QPainter p(&缓存_);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF all(rect());
        p.save();
        p.setClipPath(轨道外形(all));
        const 素材时间线 d = 控制器_.绘制时间线();
        if (const auto policy = 控制器_.已应用预览策略())
            for (const auto& r : 时间线规则::灰显区段(m, policy->入点, policy->出点, d, width()))
                p.fillRect(QRectF(r.x, 0, r.宽度, height()), 次要色(时间线规则::灰显不透明度));
        if (route == 时间线范围呈现路由::global)
            if (const auto s = 控制器_.整画面范围()) {
                const auto r = 时间线规则::范围条区段(s->startSeconds, s->endSeconds, d, width());
                QColor c = palette().color(QPalette::Highlight);
                c.setAlphaF(0.95);
                QPen pen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
                pen.setMiterLimit(10);
                p.setPen(pen);
                const double y = (height() - 时间线规则::范围条高度) / 2;
                p.drawRoundedRect(QRectF(r.x + 1, y + 1, std::max(r.宽度 - 2, 0.5), 时间线规则::范围条高度 - 2), 5, 5);
            }
        if (route == 时间线范围呈现路由::target && m)
            for (const auto& s : m->跟踪片段数组)
                if (s.非系统整段处理() && !s.是否当前激活) 画范围条(p, s, 0);
        // Drops the rounded clip, so the border is stroked uncut and over the bars.
        p.restore();
        QColor border = palette().color(QPalette::WindowText);
        border.setAlphaF(0.12);
        p.setPen(QPen(border, 1));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(all.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        缓存有效_ = true;
    }
    QPainter p(this);
    p.drawPixmap(0, 0, 缓存_);
    if (route == 时间线范围呈现路由::target && m) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipPath(轨道外形(QRectF(rect())));
        // The dashes' place follows the steady clock and not a count of paints, so extra or late
        // paints do not change their pace.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        for (const auto& s : m->跟踪片段数组)
            if (s.非系统整段处理() && s.是否当前激活) 画范围条(p, s, -std::fmod(seconds * 10, 10));
    }
}

// ---------------------------------------------------------------------------
// Interaction layer

时间线交互层::时间线交互层(单时间线控制器& 控制器, 时间线范围层& 范围层, QWidget* parent)
    : QWidget(parent), 控制器_(控制器), 范围层_(范围层) {
    setObjectName(QStringLiteral("timeline-interaction"));
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true);
    setAccessibleName(QStringLiteral("时间线"));
    目标_.设置动作(控制器_.目标动作());
    整画面_.设置动作(控制器_.整画面动作());
    刷新();
}

// The disabled route counts as not global, so its input goes to 目标_ as well.
bool 时间线交互层::全局() const { return 控制器_.路由() == 时间线范围呈现路由::global; }

void 时间线交互层::刷新() {
    // Both logic objects get their values whatever the route, so a switch finds the other one
    // current. The preview is read afterwards because a changed material drops the drag, and the
    // range layer must then lose its preview.
    目标_.应用配置(控制器_.目标配置());
    整画面_.应用配置(控制器_.整画面配置());
    范围层_.设置调整预览(目标_.调整预览());
    update();
}

void 时间线交互层::拖动后() {
    // Once the logic reports no edge drag, the empty preview passed on here brings the stored
    // range back.
    范围层_.设置调整预览(目标_.调整预览());
    update();
}

void 时间线交互层::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    const double x = e->position().x();
    const bool taken = 全局() ? 整画面_.按下(x, width()) : 目标_.按下(x, width());
    if (taken) setFocus(Qt::MouseFocusReason);
    拖动后();
}

void 时间线交互层::mouseMoveEvent(QMouseEvent* e) {
    // While a button is held Qt keeps sending moves from outside the widget, so x can be negative
    // or beyond width().
    const double x = e->position().x();
    if (e->buttons() & Qt::LeftButton) {
        if (全局())
            整画面_.拖动(x, width());
        else
            目标_.拖动(x, width());
        拖动后();
    }
    更新光标(x);
}

void 时间线交互层::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    const double x = e->position().x();
    if (全局())
        整画面_.抬起(x, width());
    else
        目标_.抬起(x, width());
    拖动后();
    更新光标(x);
}

// Backspace and Delete as the key decision knows them, the remove
// command's own key as Backspace; 0 for any other key.
uint16_t 时间线交互层::删除键(const QKeyEvent& e) const {
    if (e.key() == Qt::Key_Backspace) return 删除键码;
    if (e.key() == Qt::Key_Delete) return 向前删除键码;
    // Masking drops flags such as the keypad's, which would spoil the comparison. The stored
    // combinations must have the same form, key code or-ed with modifiers. Backspace and Delete
    // matched above whatever modifiers were held.
    const int mods = int(e.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    const int combo = e.key() | mods;
    if (std::find(删除按键组合_.begin(), 删除按键组合_.end(), combo) != 删除按键组合_.end()) return 删除键码;
    return 0;
}

bool 时间线交互层::会处理按键(uint16_t 键码) const {
    return 键码 != 0 && (全局() ? 整画面_.会处理按键(键码) : 目标_.会处理按键(键码));
}

bool 时间线交互层::event(QEvent* e) {
    // The window's "delete the selected object" command may listen for the
    // same key. While the timeline has a range to delete, the key is the
    // timeline's; otherwise the command gets it.
    if (e->type() == QEvent::ShortcutOverride && 会处理按键(删除键(*static_cast<QKeyEvent*>(e)))) {
        // Accepting the override makes Qt send the key as an ordinary press, which arrives in
        // keyPressEvent, instead of firing the shortcut.
        e->accept();
        return true;
    }
    return QWidget::event(e);
}

void 时间线交互层::keyPressEvent(QKeyEvent* e) {
    const uint16_t code = 删除键(*e);
    // Asks the same question as event() first, which also keeps code 0 away from 按键.
    const bool used = 会处理按键(code) && (全局() ? 整画面_.按键(code) : 目标_.按键(code));
    if (!used) e->ignore();  // on to the parent
}

void 时间线交互层::contextMenuEvent(QContextMenuEvent* e) {
    const double x = e->pos().x();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("timeline-range-menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    if (全局()) {
        // The menu was never shown, so it will not close and delete itself; it has to be deleted
        // here. 打开菜单 may already have moved the playhead by the time the menu appears.
        if (!整画面_.打开菜单(x, width())) return delete menu;
        QObject::connect(menu->addAction(QStringLiteral("清除 Global 范围（恢复默认整段）")), &QAction::triggered, this,
                         [this] { 整画面_.清除当前范围(); });
    } else {
        const auto id = 目标_.打开菜单(x, width());
        if (!id) return delete menu;
        // The id is captured by value, so the action deletes the segment that was under the
        // pointer, even if the selection changes while the menu is open.
        QObject::connect(menu->addAction(QStringLiteral("删除跟踪范围")), &QAction::triggered, this,
                         [this, id = *id] { 目标_.删除菜单范围(id); });
    }
    menu->popup(e->globalPos());
}

void 时间线交互层::更新光标(double x) {
    const auto areas = 全局() ? 整画面_.光标区域(width()) : 目标_.光标区域(width());
    // The first area that contains x wins, so where areas overlap their order in the list decides.
    for (const auto& a : areas)
        if (x >= a.区段.x && x < a.区段.x + a.区段.宽度) {
            setCursor(a.光标 == 时间线光标::左右调整 ? Qt::SizeHorCursor : Qt::OpenHandCursor);
            return;
        }
    unsetCursor();
}

void 时间线交互层::paintEvent(QPaintEvent*) {
    // An edge drag on a target range gives nothing here, since the range layer shows it; a global
    // drag is drawn here through 拖动预览.
    const auto preview = 全局() ? 整画面_.拖动预览(width()) : 目标_.创建预览(width());
    if (!preview) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    画拖动预览(p, this, *preview, 控制器_.时间线起点());
}

// ---------------------------------------------------------------------------
// Playhead leaf, markers, stopwatch

时间线播放头叶子::时间线播放头叶子(单时间线控制器& 控制器, QWidget* parent) : QWidget(parent), 控制器_(控制器) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("timeline-playhead"));
    resize(8, int(时间线规则::轨道高度));
    QObject::connect(&控制器_.播放器().播放头显示().notifier(), &Notifier::changed, this, [this](int) { 刷新位置(); });
}

// The notifier reports playhead changes only, so this must also be called when the parent's width
// or the time line changes. Without a parent the width is 0 and the leaf stays at x = 0.
void 时间线播放头叶子::刷新位置() {
    const double w = parentWidget() ? parentWidget()->width() : 0;
    const double x = 时间线规则::播放头偏移(控制器_.播放头时间(), 控制器_.绘制时间线(), w);
    move(int(std::lround(x)), 0);
}

void 时间线播放头叶子::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = 强调(this);
    // The line spans 2.5 to 4.5 and the dot below 0 to 7, so both are centred on 3.5.
    p.fillRect(QRectF(2.5, 0, 2, height()), c);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(0, 1, 7, 7));
}

目标初始化标记视图::目标初始化标记视图(初始化标记数据 标记, double 起点, QWidget* parent)
    : QAbstractButton(parent), 标记_(std::move(标记)) {
    setObjectName(QStringLiteral("timeline-marker"));
    // Reads the member, because the parameter of nearly the same name has been moved from.
    const QString tip = QString::fromStdString(时间线规则::标记提示(标记_.时间, 起点));
    setToolTip(tip);
    setAccessibleName(tip);
    // A click on a marker leaves the keyboard focus where it was, so the timeline's delete keys go
    // on working.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    resize(24, int(时间线规则::轨道高度));
}

void 目标初始化标记视图::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = 标记_.待绑定 ? QColor(255, 149, 0) : 强调(this);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Spans 7 to 17, centred like the stem on 12, the middle of the 24-point button.
    const QPolygonF diamond{{12, 0}, {17, 5}, {12, 10}, {7, 5}};
    p.drawPolygon(diamond);
    p.fillRect(QRectF(11.5, 10, 1, 42), c);
}

当前批次计时视图::当前批次计时视图(当前批次处理计时& 计时, QWidget* parent) : QWidget(parent), 计时_(计时) {
    setObjectName(QStringLiteral("batch-processing-time"));
    每秒_.setInterval(1000);
    QObject::connect(&每秒_, &QTimer::timeout, this, [this] { 刷新(); });
    QObject::connect(&计时_.notifier(), &Notifier::changed, this, [this](int) { 刷新(); });
    // Picks up a batch that is already running, whose start no notification will report any more.
    刷新();
}

void 当前批次计时视图::设置紧凑(bool 紧凑) {
    紧凑_ = 紧凑;
    刷新();
}

QString 当前批次计时视图::文本() const {
    const auto t = 时间线规则::批次计时文本(计时_.状态值(), 计时_.耗时秒数(), 紧凑_);
    return t ? QString::fromStdString(*t) : QString();
}

void 当前批次计时视图::刷新() {
    const bool running = 计时_.状态值() == 当前批次处理计时::状态::running;
    // The test keeps refreshes that come from the notifier from restarting the current second.
    if (running && !每秒_.isActive()) 每秒_.start();
    if (!running) 每秒_.stop();
    const bool idle = 计时_.状态值() == 当前批次处理计时::状态::idle;
    setToolTip(idle ? QString() : QString::fromStdString(时间线规则::批次计时提示(计时_.状态值(), 计时_.终态())));
    setAccessibleName(文本());
    update();
}

void 当前批次计时视图::paintEvent(QPaintEvent*) {
    const QString text = 文本();
    if (text.isEmpty()) return;
    QPainter p(this);
    p.setFont(界面字体::等宽数字(界面字体::说明(font())));
    p.setPen(次要色(1.0));
    // Cut at the slot's edge, never wrapped.
    p.setClipRect(rect());
    p.drawText(rect(), Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, text);
}

}  // namespace velmora
