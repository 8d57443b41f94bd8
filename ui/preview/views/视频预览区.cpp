/*
 * Builds the preview panel from a player view, an optional GPU view, labels and overlays, and
 * keeps them in step with the states it is given. Change notifications lead to 刷新层, which decides
 * what is visible, lays the widgets out and lets 同步GPU预览 choose the view that draws. Frames reach
 * the player view first; 组成画面 then turns the frame on screen into one set of transforms shared by
 * the player view, the GPU view and the tracked box overlay. The live tracking picture takes its
 * own path through 更新跟踪预览图像.
 */
#include "ui/preview/views/视频预览区.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>

#include "model/视频方向.h"
#include "platform/player/playback_player.h"
#include "stabilization/core/目标稳定构图计算器.h"
#include "tracking/session/跟踪会话.h"
#include "ui/common/香槟铜配色.h"
#include "ui/preview/state/专业GPU预览规则.h"
#include "ui/preview/state/播放器状态.h"
#include "ui/preview/state/目标稳定构图控制状态.h"
#include "ui/preview/state/视频预览区状态.h"
#include "ui/preview/state/预览变换状态.h"
#include "ui/preview/state/预览画面规则.h"
#include "ui/preview/state/预览HUD布局.h"
#include "ui/preview/views/空素材引导视图.h"
#include "ui/preview/views/视频播放器视图.h"
#include "ui/preview/views/预览参考线层.h"
#include "ui/preview/views/专业GPU稳定预览视图.h"
#include "ui/preview/views/预览倍率菜单.h"
#include "ui/preview/views/预览底部控制条.h"
#include "ui/preview/views/跟踪状态徽标.h"
#include "ui/preview/views/源媒体信息HUD.h"
#include "ui/preview/views/目标框覆盖层.h"
#include "ui/preview/views/预览交互层.h"
#include "ui/preview/views/预览按键监视.h"
#include "wholeframe/session/WholeFrame正式分析会话.h"

namespace velmora {

namespace {

// QTransform multiplies row vectors, so x' = a*x + c*y + tx before the division by m13*x + m23*y +
// m33. Passing the third column through keeps a perspective part that an affine-only conversion
// would drop.
QTransform 转为QTransform(const 目标稳定仿射变换& t) { return QTransform(t.a, t.b, t.m13, t.c, t.d, t.m23, t.tx, t.ty, t.m33); }

void 白色文字(QLabel* label, double alpha) {
    QPalette pal = label->palette();
    QColor c(Qt::white);
    c.setAlphaF(alpha);
    pal.setColor(QPalette::WindowText, c);
    label->setPalette(pal);
}

}  // namespace

视频预览区::视频预览区(输入 in, QWidget* parent) : QWidget(parent), in_(std::move(in)) {
    setMinimumSize(240, 160);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    // A local copy lets the lambda below hold the session pointer alone instead of the panel.
    WholeFrame正式分析会话* session = in_.整画面;
    状态_ = std::make_unique<视频预览区状态>(视频预览区状态::依赖{
        in_.预览, in_.构图, in_.源媒体信息,
        [session](const Uuid& id, const std::filesystem::path& url) -> std::optional<WholeFrameRenderPlan> {
            if (!session) return std::nullopt;
            return session->currentPlan(id, url);
        },
        in_.提交正式构图, in_.保存稳定预览配置, in_.导出配置});

    播放器视图_ = new 视频播放器视图(this);
    播放器视图_->帧变换 = [this](const PlayerFrame& f) { return 帧变换(f); };
    // The GPU preview sits right above the player view, under every overlay,
    // and takes the player view's frames as they arrive.
    if (专业GPU稳定预览视图::探测OpenGL().可用) {
        GPU视图_ = new 专业GPU稳定预览视图(this);
        GPU视图_->hide();
        GPU视图_->出现故障 = [this](const std::string&) {
            // Stays set for the panel's lifetime: after one failure 同步GPU预览 keeps to the player
            // view.
            GPU故障_ = true;
            同步GPU预览();
        };
        // The player view stores a frame before it calls this, so 当前帧() already returns the new
        // one.
        播放器视图_->帧已更新 = [this](const PlayerFrame&) { 同步GPU预览(); };
        // Zoom, pan and framing move the picture: the GPU view follows.
        for (Notifier* n : {&in_.预览.notifier(), &in_.构图.notifier()})
            QObject::connect(n, &Notifier::changed, this, [this](int) { 同步GPU预览(); });
    }

    占位_ = new QLabel("正在准备视频预览", this);
    占位_->setAlignment(Qt::AlignCenter);
    白色文字(占位_, 0.78);

    状态徽标_ = new QLabel(this);
    状态徽标_->setTextFormat(Qt::PlainText);   // the player's error text
    状态徽标_->setAlignment(Qt::AlignCenter);
    状态徽标_->setMargin(10);
    状态徽标_->setAutoFillBackground(true);
    {
        QPalette pal = 状态徽标_->palette();
        pal.setColor(QPalette::Window, QColor(0, 0, 0, qRound(255 * 0.45)));
        pal.setColor(QPalette::WindowText, QColor(255, 255, 255, qRound(255 * 0.85)));
        状态徽标_->setPalette(pal);
    }

    标题_ = new QLabel(this);
    标题_->setObjectName("materialTitle");
    标题_->setTextFormat(Qt::PlainText);   // a file's name
    标题_->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont tf = 标题_->font();
    tf.setBold(true);
    标题_->setFont(tf);
    白色文字(标题_, 1.0);

    引导_ = new 空素材引导视图(in_.导入动作, this);

    参考线_ = new 预览参考线层(this);
    源媒体_ = new 源媒体信息HUD(*状态_, this);
    倍率_ = new 预览倍率菜单(in_.预览, this);
    控制条_ = new 预览底部控制条(*状态_, in_.预览, in_.设置预览显示偏好, this);
    if (in_.跟踪) 跟踪徽标_ = new 跟踪状态徽标(*in_.跟踪, this);

    交互层_ = new 预览交互层(in_.预览, 平移按键_, in_.快捷键, this);
    if (in_.目标框编辑) {
        覆盖层_ = new 目标框覆盖层(in_.预览, *in_.目标框编辑, 平移按键_, in_.快捷键, in_.目标框动作, this);
        覆盖层_->控制器().读取画面 = [this]() -> std::optional<目标框画面> {
            目标框画面 g;
            g.播放头时间 = in_.播放器.当前播放头().当前时间;
            if (const auto s = in_.播放器.视频像素尺寸()) g.视觉像素尺寸 = 预览大小{s->宽度, s->高度};
            if (const auto s = in_.播放器.视频原始像素尺寸()) g.编码像素尺寸 = 预览大小{s->宽度, s->高度};
            g.方向 = in_.播放器.当前视频方向();
            return g;
        };
        // The stabilized picture moves the source under the overlay; the
        // tracked box goes with it, through the transform the picture uses.
        覆盖层_->画面投影 = [this] { return 稳定画面变换(); };
        QObject::connect(&in_.播放器.播放头显示().notifier(), &Notifier::changed, this, [this](int) { 刷新目标框(); });
        QObject::connect(&in_.预览.notifier(), &Notifier::changed, this, [this](int field) {
            if (field == 预览变换状态::显示模式字段) 刷新目标框();
        });
    }
    // Made after both layers because its callback passes the Alt state to each of them; the box
    // overlay may be absent.
    按键监视_ = new 预览按键监视(this, 平移按键_, in_.快捷键, [this](bool alt) {
        交互层_->控制器().修饰键变化(alt);
        if (覆盖层_) 覆盖层_->控制器().修饰键变化(alt);
    });

    auto repaint = [this](int) { 播放器视图_->update(); };
    QObject::connect(&in_.预览.notifier(), &Notifier::changed, this, repaint);
    QObject::connect(&in_.构图.notifier(), &Notifier::changed, this, repaint);
    QObject::connect(&in_.播放器.notifier(), &Notifier::changed, this, [this](int field) {
        // The content size has to be current before 刷新层, which places the picture by it.
        if (field == 播放器状态::视频像素尺寸字段) 同步预览几何();
        刷新层();
        刷新目标框();
    });
    // A new material or changed settings make the cached stabilization track stale, so it is
    // brought up to date before anything is redrawn from it.
    QObject::connect(&状态_->notifier(), &Notifier::changed, this, [this](int field) {
        if (field == 视频预览区状态::素材字段 || field == 视频预览区状态::设置字段) 同步稳定轨迹();
        刷新层();
        刷新目标框();
    });
    // The overlays size themselves to their text.
    QObject::connect(&in_.预览.notifier(), &Notifier::changed, this, [this](int field) {
        if (field == 预览变换状态::布局字段) 同步稳定轨迹();
        布局浮层();
    });
    if (in_.整画面)
        QObject::connect(&in_.整画面->notifier(), &Notifier::changed, this, [this](int) { 状态_->刷新整画面计划(); });
    if (in_.跟踪)
        QObject::connect(&in_.跟踪->通知器(), &Notifier::changed, this, [this](int) {
            // The source details close when a run starts showing its live preview.
            const bool live = in_.跟踪->正在显示跟踪预览();
            // Acts only on the change from no live preview to live preview, so details opened
            // later during the same run are not closed by the next progress notification.
            if (live && !上次跟踪预览_ && 状态_->显示源媒体详情()) 状态_->设置显示源媒体详情(false);
            上次跟踪预览_ = live;
            刷新层();
            刷新目标框();
        });

    状态_->设置素材(std::nullopt);
    刷新层();
}

视频预览区::~视频预览区() {
    // The children bind to the area's state: they go first.
    delete 按键监视_;
    // Left to QWidget's destructor, the children would outlive 状态_, because members are destroyed
    // before the base class deletes its children.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

// The state takes the material first: 同步预览几何 may fall back on its stored size, and 刷新目标框 reads it
// back from the state.
void 视频预览区::设置素材(const std::optional<素材模型>& 素材) {
    状态_->设置素材(素材);
    同步预览几何();
    刷新目标框();
}

// Hands the overlay the material together with the decision on what to show. A frame result is
// passed only during a live tracking preview; otherwise the playhead time is what places the box.
void 视频预览区::刷新目标框() {
    if (!覆盖层_) return;
    const bool live = in_.跟踪 && in_.跟踪->正在显示跟踪预览();
    std::optional<跟踪帧结果> current;
    if (live) current = in_.跟踪->当前显示帧结果();
    覆盖层_->控制器().配置(
        状态_->素材(), 目标框手势控制器::按预览决定显示(
                           状态_->素材指针(), in_.播放器.当前播放头().当前时间,
                           in_.预览.显示模式() == 目标稳定预览模式::稳定后, live, current, 状态_->显示跟踪框(),
                           正由GPU绘制()));
    覆盖层_->update();
}

// The player's size wins; until it is known, the material's stored size serves if both sides are
// at least 1. With no player size, a 1920 by 1080 material gives that size, while one with width 0
// gives none, and the layout is still updated with the panel's size.
void 视频预览区::同步预览几何() {
    std::optional<预览大小> video;
    if (auto s = in_.播放器.视频像素尺寸()) {
        video = 预览大小{s->宽度, s->高度};
    } else if (const 素材模型* m = 状态_->素材指针(); m && m->宽度 && m->高度 && *m->宽度 >= 1 && *m->高度 >= 1) {
        video = 预览大小{double(*m->宽度), double(*m->高度)};
    }
    in_.预览.更新布局(video, 预览大小{double(width()), double(height())}, devicePixelRatioF());
}

// The steps a frame takes to the screen, kept apart because each user needs a different part:
// frame pixels to content points, the stabilizing and framing transform within the content, then
// content points to panel coordinates with zoom and pan.
struct 视频预览区::画面组成 {
    预览画面规则::标准画面 画面;
    目标稳定仿射变换 帧到内容;
    目标稳定仿射变换 内容到面板;
    预览大小 内容;
    视频方向 方向 = 视频方向::零度;
};

// Gives nothing without a player, since the frame's orientation comes from the player's preferred
// transform. Results follow the current zoom, pan and framing, so callers ask again each time and
// do not store them.
std::optional<视频预览区::画面组成> 视频预览区::组成画面(const PlayerFrame& 帧) const {
    PlaybackPlayer* player = in_.播放器.播放器();
    if (!player) return std::nullopt;
    const 预览大小 content = in_.预览.视频点尺寸();
    const auto& plan = 状态_->当前整画面计划();
    预览画面规则::标准画面输入 pin;
    pin.素材 = 状态_->素材指针();
    pin.显示模式 = in_.预览.显示模式();
    pin.正在显示跟踪预览 = in_.跟踪 && in_.跟踪->正在显示跟踪预览();
    // Borrows the plan held by the state, for the calculation below only.
    pin.整画面计划 = plan ? &*plan : nullptr;
    pin.帧时间 = 帧.time;
    if (pin.素材 && pin.素材->稳定模式 == 稳定模式::target)
        pin.目标变换 = 状态_->目标变换(帧.time.seconds(), content.宽, content.高);
    pin.内容宽 = content.宽;
    pin.内容高 = content.高;
    pin.构图偏移 = in_.构图.偏移();
    const auto& r = player->info().preferredTransform;
    const 预览大小 pan = in_.预览.平移量();
    return 画面组成{
        预览画面规则::计算标准画面(pin),
        预览画面规则::帧到内容(r, 帧.bgra.cols, 帧.bgra.rows, content.宽, content.高),
        预览画面规则::内容到面板(width(), height(), pan.宽, pan.高, in_.预览.当前倍率(), content.宽, content.高),
        content,
        视频方向从仿射变换(r.a, r.b, r.c, r.d, r.tx, r.ty),
    };
}

std::optional<视频播放器视图::绘制方式> 视频预览区::帧变换(const PlayerFrame& 帧) const {
    const auto c = 组成画面(帧);
    if (!c) return std::nullopt;
    // Like the exported file, the picture ends at the content box.
    const QRectF box = 转为QTransform(c->内容到面板).mapRect(QRectF(0, 0, c->内容.宽, c->内容.高));
    // The product applies from right to left: frame pixels to content, then the picture's
    // transform, then content to panel.
    return 视频播放器视图::绘制方式{转为QTransform(c->内容到面板 * c->画面.变换 * c->帧到内容), box};
}

// Leaves out zoom and pan, and gives none while the source picture is shown, so the box then stays
// where it was tracked.
std::optional<QTransform> 视频预览区::稳定画面变换() const {
    const auto& frame = 播放器视图_->当前帧();
    if (!frame) return std::nullopt;
    const auto c = 组成画面(*frame);
    if (!c || !c->画面.显示稳定) return std::nullopt;
    return 转为QTransform(c->画面.变换);
}

// The GPU view's visibility is itself the record of who draws. Qt also reports false while the
// panel is hidden.
bool 视频预览区::正由GPU绘制() const { return GPU视图_ && GPU视图_->isVisible(); }

// Switches between the two views and feeds the GPU one. It runs for each new frame and each zoom,
// pan or framing change, so the switching work is done only when the visible view really changes.
void 视频预览区::同步GPU预览() {
    if (!GPU视图_) return;
    const auto& frame = 播放器视图_->当前帧();
    const 素材模型* m = 状态_->素材指针();
    const bool tracking = in_.跟踪 && in_.跟踪->正在显示跟踪预览();
    std::optional<画面组成> c;
    if (frame) c = 组成画面(*frame);
    QRect box;
    // Rounded outward to whole pixels, then cut to the panel: a content box from -100 to 900 in an
    // 800 wide panel becomes 0 to 800.
    if (c) box = 转为QTransform(c->内容到面板).mapRect(QRectF(0, 0, c->内容.宽, c->内容.高)).toAlignedRect() & rect();
    // The null tests come first because the rule's arguments dereference both c and m.
    const bool gpu = c && m && !box.isEmpty() &&
                     专业GPU预览规则::由GPU绘制(m->稳定模式, c->画面.显示稳定, tracking, 状态_->渲染质量(), !GPU故障_);
    if (!gpu) {
        if (GPU视图_->isVisible()) {
            GPU视图_->hide();
            GPU视图_->清除帧();
            播放器视图_->setVisible(in_.播放器.播放器() || tracking);
            刷新目标框();  // wheel zoom about the pointer again
        }
        return;
    }
    // The GPU view covers the content box inside the panel; its own
    // coordinates start at the box's corner.
    目标稳定仿射变换 toView;
    // With the box's top at 75, panel y 75 becomes 0 in the GPU view.
    toView.tx = -box.x();
    toView.ty = -box.y();
    GPU视图_->setGeometry(box);
    // The matrix starts at content points, not frame pixels; the content size and the direction
    // are passed along in place of 帧到内容.
    GPU视图_->显示帧(*frame, {toView * c->内容到面板 * c->画面.变换, c->内容.宽, c->内容.高, c->方向,
                              专业GPU重采样方式::双三次});
    if (!GPU视图_->isVisible()) {
        GPU视图_->show();
        GPU视图_->stackUnder(占位_);
        刷新目标框();  // over the GPU picture the wheel zooms about the area's centre
    }
    // Even hidden, the player view goes on receiving frames from its observer, and its callback
    // keeps driving this method.
    播放器视图_->hide();
}

void 视频预览区::同步稳定轨迹() {
    const 预览大小 content = in_.预览.视频点尺寸();
    状态_->同步稳定轨迹缓存(content.宽, content.高);
}

// The order matters: the player is handed over before its frame is used, and 同步GPU预览 comes last
// because it may hide the player view that was made visible here.
void 视频预览区::刷新层() {
    const 素材模型* m = 状态_->素材指针();
    const bool trackingPreview = in_.跟踪 && in_.跟踪->正在显示跟踪预览();
    const bool picture = in_.播放器.播放器() || trackingPreview;
    播放器视图_->设置播放器(in_.播放器.播放器());
    更新跟踪预览图像(trackingPreview);
    播放器视图_->setVisible(picture);
    引导_->setVisible(!m);
    // The tracking badge takes the title's corner while it is shown.
    标题_->setVisible(m && !trackingPreview);
    if (m) 标题_->setText(QString::fromStdString(m->显示名称));
    参考线_->设置显示参考线(状态_->显示参考线());
    源媒体_->setVisible(m);
    控制条_->setVisible(m);
    if (跟踪徽标_) 跟踪徽标_->setVisible(trackingPreview);

    using 提示 = 预览画面规则::中央提示;
    const auto& error = in_.播放器.播放错误();
    const 提示 centre = 预览画面规则::选择中央提示(m, picture, in_.播放器.正在加载(), error.has_value());
    占位_->setVisible(centre == 提示::准备占位);
    if (centre == 提示::正在加载) 状态徽标_->setText("正在加载视频");
    // Dereferencing the error relies on the rule choosing this hint only when it was told that an
    // error exists.
    if (centre == 提示::播放错误) 状态徽标_->setText(QString::fromStdString(*error));
    状态徽标_->setVisible(centre == 提示::正在加载 || centre == 提示::播放错误);
    布局浮层();
    播放器视图_->update();
    同步GPU预览();
}

// Passing true requires a tracking session, as the first line dereferences it. A missing or empty
// frame clears the picture, and only if one is shown, which spares a needless repaint.
void 视频预览区::更新跟踪预览图像(bool 跟踪预览中) {
    const auto frame = 跟踪预览中 ? in_.跟踪->当前预览帧() : nullptr;
    if (!frame || frame->图像.宽度 <= 0 || frame->图像.高度 <= 0 || !frame->图像.像素) {
        if (播放器视图_->显示预览图像()) 播放器视图_->设置预览图像(std::nullopt, {});
        return;
    }
    const auto& img = frame->图像;
    // The image borrows the frame's pixels and keeps the frame alive with it.
    auto* holder = new std::shared_ptr<const 跟踪预览帧>(frame);
    // Qt runs the cleanup function once the last image sharing these pixels is gone, and that
    // releases the holder's reference to the frame.
    QImage image(img.像素.get(), img.宽度, img.高度, img.每行字节数, QImage::Format_RGB32,
                 [](void* h) { delete static_cast<std::shared_ptr<const 跟踪预览帧>*>(h); }, holder);
    // The live picture is upright; it fills the content box, moved only by the framing.
    const 预览大小 content = in_.预览.视频点尺寸();
    目标稳定仿射变换 toContent;
    // A 480 pixel wide picture in content 960 points wide gets a scale of 2; the check above rules
    // out division by zero.
    toContent.a = content.宽 / img.宽度;
    toContent.d = content.高 / img.高度;
    const auto framing = 目标稳定构图计算器::应用构图偏移(目标稳定仿射变换::单位, in_.构图.偏移(), content.宽, content.高);
    const 预览大小 pan = in_.预览.平移量();
    const auto toPanel =
        预览画面规则::内容到面板(width(), height(), pan.宽, pan.高, in_.预览.当前倍率(), content.宽, content.高);
    const QRectF box = 转为QTransform(toPanel).mapRect(QRectF(0, 0, content.宽, content.高));
    播放器视图_->设置预览图像(std::move(image), {转为QTransform(toPanel * framing * toContent), box});
}

void 视频预览区::布局浮层() {
    const QRect r = rect();
    播放器视图_->setGeometry(r);
    占位_->setGeometry(r);
    引导_->setGeometry(r);
    参考线_->setGeometry(r);
    const int pad = 16;
    // Keeps 200 free on the right besides the margins: a panel 800 wide leaves 568 for the title,
    // one 240 wide only 8.
    标题_->setGeometry(pad, pad, std::max(0, r.width() - 2 * pad - 200), 标题_->sizeHint().height());
    // Shortened from the full name each time, not from the label's text, so a widened panel shows
    // the longer name again.
    标题_->setText(标题_->fontMetrics().elidedText(
        状态_->素材指针() ? QString::fromStdString(状态_->素材指针()->显示名称) : QString(), Qt::ElideMiddle,
        标题_->width()));
    状态徽标_->adjustSize();
    状态徽标_->move((r.width() - 状态徽标_->width()) / 2, (r.height() - 状态徽标_->height()) / 2);
    // The overlays in the corners, one margin in.
    const int inset = int(预览HUD布局::外边距);
    const 预览矩形 area{0, 0, double(r.width()), double(r.height())};
    const auto place = [](QWidget* w, const 预览矩形& at) { w->move(qRound(at.x), qRound(at.y)); };
    源媒体_->adjustSize();
    place(源媒体_, 预览HUD布局::右上角矩形(area, {double(源媒体_->width()), double(源媒体_->height())}, inset));
    倍率_->adjustSize();
    place(倍率_, 预览HUD布局::右下角矩形(area, {double(倍率_->width()), double(倍率_->height())}, inset));
    if (跟踪徽标_) 跟踪徽标_->move(inset, inset);
    // Uses the zoom menu's width, so that menu is sized first. The three insets are the left edge,
    // the gap and the right edge: with an inset of 10 and a menu 90 wide, a panel of 800 leaves
    // 680.
    控制条_->适应宽度(r.width() - 3 * inset - 倍率_->width());
    控制条_->move(inset, r.height() - inset - 控制条_->height());
    // Back to front: picture, placeholder, title or guide, badge, guides, overlays.
    占位_->raise();
    标题_->raise();
    引导_->raise();
    状态徽标_->raise();
    参考线_->raise();
    交互层_->setGeometry(r);
    交互层_->raise();
    if (覆盖层_) {
        覆盖层_->同步几何();
        覆盖层_->setVisible(状态_->素材指针());
        覆盖层_->raise();
    }
    // Raised again above the interaction layer, which covers the whole panel and would otherwise
    // take the clicks meant for the import button.
    引导_->raise();
    源媒体_->raise();
    倍率_->raise();
    控制条_->raise();
    if (跟踪徽标_) 跟踪徽标_->raise();
}

void 视频预览区::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    布局浮层();
    同步预览几何();
}

void 视频预览区::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // WA_OpaquePaintEvent stops Qt from clearing the background, so the whole rectangle has to be
    // filled here.
    p.fillRect(rect(), 香槟铜配色::画布背景(香槟铜配色::方案(this)));
}

}  // namespace velmora
