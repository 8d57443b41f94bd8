/*
 * Turns pointer, wheel and key events into changes of the preview transform or of a target box. 按下
 * chooses a gesture and keeps it in 拖动_, 拖动 recomputes the temporary box in 编辑_ from what was
 * recorded at the press, and 抬起 passes a finished box to 提交, which stores it through 动作_. A pan
 * skips the boxes and moves 预览_ directly. 素材_ and 显示_, both replaced by 配置, decide whether boxes
 * can be edited and what 绘制内容 and 光标 answer.
 */
#include "ui/preview/state/目标框手势控制器.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The left and top edges belong to the rectangle, the right and bottom ones do not, so an empty
// rectangle contains no point.
bool 包含(const 预览矩形& r, 预览点 p) { return p.x >= r.x && p.x < r.x + r.宽 && p.y >= r.y && p.y < r.y + r.高; }

预览矩形 矩形(const 归一化跟踪框& b) { return {b.x, b.y, b.width, b.height}; }

// The result points into m's own array, so it must not be used after that material is replaced.
const 跟踪片段模型* 查找片段(const 素材模型& m, const Uuid& id) {
    for (const auto& s : m.跟踪片段数组)
        if (s.id == id) return &s;
    return nullptr;
}

}  // namespace

目标框手势控制器::目标框手势控制器(预览变换状态& 预览, 目标框交互状态& 编辑, 临时平移按键状态& 按键,
                                   const 快捷键管理器* 快捷键, 动作 a)
    : 预览_(预览), 编辑_(编辑), 按键_(按键), 快捷键_(快捷键), 动作_(std::move(a)) {}

目标框手势控制器::显示 目标框手势控制器::按预览决定显示(const 素材模型* 素材, double t, bool 显示稳定后,
                                                       bool 正在显示跟踪预览, const std::optional<跟踪帧结果>& 实时结果,
                                                       bool 显示跟踪框, bool 使用GPU预览) {
    显示 d;
    d.使用专业GPU稳定预览 = 使用GPU预览;
    d.显示跟踪框 = 显示跟踪框;
    // The live run is decided first and stored results are not searched. With no live result yet,
    // the overlay draws nothing.
    if (正在显示跟踪预览) {
        d.跟踪交互已禁用 = true;
        d.跟踪结果 = 实时结果;
        return d;
    }
    // Boxes are placed on the source picture: the stabilized one shows the
    // tracked box of the displayed frame (drawn through the stabilizing
    // transform by the view), never an editable one.
    d.跟踪交互已禁用 = 显示稳定后;
    if (!素材) return d;
    const auto s = 目标框管理服务::查找时间所在带框片段(*素材, t);
    if (!s || !s->跟踪结果 || s->跟踪结果->帧结果数组().empty()) return d;
    // The frame result nearest the playhead, within half a frame.
    const double half = 0.5 / std::max(素材->帧率.value_or(30.0), 1.0) + 1e-6;
    const auto& frames = s->跟踪结果->帧结果数组();
    // A linear search, so the frames need not be sorted by time. The array was found non-empty
    // above, so the iterator can be read.
    const auto nearest = std::min_element(frames.begin(), frames.end(), [t](const 跟踪帧结果& a, const 跟踪帧结果& b) {
        return std::abs(a.当前时间 - t) < std::abs(b.当前时间 - t);
    });
    // At 25 fps the limit is 0.02 s plus a microsecond for rounding. Beyond it 回放轨迹已命中 stays
    // false.
    if (std::abs(nearest->当前时间 - t) > half) return d;
    d.回放轨迹已命中 = true;
    d.跟踪结果 = *nearest;
    return d;
}

void 目标框手势控制器::配置(std::optional<素材模型> 素材, 显示 d) {
    const auto idOf = [](const std::optional<素材模型>& m) { return m ? std::optional<Uuid>(m->id) : std::nullopt; };
    // Must run before the move below, while 素材_ still holds the previous material. Republishing
    // the same material with changed content keeps the drag alive.
    if (idOf(素材) != idOf(素材_)) 拖动_.reset();
    素材_ = std::move(素材);
    显示_ = std::move(d);
}

// The upright size comes from the loaded picture, else from the material, where width and height
// are replaced separately: a material with width 1280 and no height gives 1280 x 1080.
视频预览坐标转换 目标框手势控制器::当前坐标转换() const {
    const auto g = 读取画面 ? 读取画面() : std::nullopt;
    预览大小 visual{1920, 1080};
    if (g && g->视觉像素尺寸) {
        visual = *g->视觉像素尺寸;
    } else if (素材_) {
        if (素材_->宽度) visual.宽 = double(*素材_->宽度);
        if (素材_->高度) visual.高 = double(*素材_->高度);
    }
    const 预览大小 size = 视图尺寸();
    return 视频预览坐标转换(g ? g->编码像素尺寸 : std::nullopt, g ? g->方向 : 视频方向::零度, size, visual,
                            {0, 0, size.宽, size.高});
}

std::optional<目标框交互规则::命中结果> 目标框手势控制器::命中测试(预览点 p) const {
    const auto g = 读取画面 ? 读取画面() : std::nullopt;
    if (!素材_ || !g) return std::nullopt;
    return 目标框交互规则::命中测试(*素材_, g->播放头时间, 当前坐标转换(), p, 有选中());
}

// 按下, 绘制内容 and 光标 read *素材_ and 读取画面() unchecked once this has returned true, so both tests have
// to stay here.
bool 目标框手势控制器::可编辑() const {
    return 素材_ && 读取画面 && 读取画面() && 素材_->稳定模式 == 稳定模式::target;
}

void 目标框手势控制器::按下(预览点 p, int 点击次数, bool 按住Alt) {
    const bool pan = 按键_.激活(快捷键_, 按住Alt);
    // A double click switches between fitting the window and scale 1.0 anchored at the pointer.
    // Like the pan below, it comes before the editing check and so works while boxes are locked.
    if (点击次数 == 2 && !pan) {
        if (const auto a = 预览_.视频点到视图点(p.x, p.y)) {
            if (预览_.是否适合窗口())
                预览_.按锚点缩放(*a, 1.0);
            else
                预览_.切换到适合窗口();
        }
        return;
    }
    if (目标框交互规则::允许临时平移 && pan) {
        if (const auto a = 预览_.视频点到视图点(p.x, p.y)) {
            拖动_ = 目标框拖动::平移{*a};
            return;
        }
    }
    if (显示_.跟踪交互已禁用 || !可编辑()) return;
    const 素材模型& m = *素材_;
    const double t = 读取画面()->播放头时间;
    const auto c = 当前坐标转换();
    const auto n = c.视图点转归一化点(p);

    // An armed drawing is handled before the hit test, so a press on an existing box starts a new
    // one instead of grabbing the old one. A press outside the picture, or with the playhead
    // outside the armed segment, is ignored and the drawing stays armed.
    if (const auto* armed = std::get_if<目标框编辑模式::绘制>(&编辑_.模式())) {
        if (armed->片段ID) {
            const auto* s = 查找片段(m, *armed->片段ID);
            if (!s || !s->包含时间(t)) return;
        }
        if (!包含(c.视频内容矩形, p) || !n) return;
        动作_.暂停播放();
        拖动_ = 目标框拖动::绘制{armed->片段ID, *n, p};
        编辑_.更新临时框({n->x, n->y, 0, 0});
        return;
    }

    const auto h = 目标框交互规则::命中测试(m, t, c, p, 有选中());
    // Nothing was hit: a press on the picture starts a drawing for the segment at the playhead, or
    // for the pending target if there is none, and a press beside the picture drops the selection.
    if (!h) {
        if (包含(c.视频内容矩形, p) && n) {
            const auto g = 目标框管理服务::查找时间所在片段(m, t);
            动作_.暂停播放();
            const bool existed = (g && g->跟踪框) || m.待绑定目标初始化.has_value();
            编辑_.开始绘制(g ? std::optional<Uuid>(g->id) : std::nullopt, existed);
            拖动_ = 目标框拖动::绘制{g ? std::optional<Uuid>(g->id) : std::nullopt, *n, p};
            编辑_.更新临时框({n->x, n->y, 0, 0});
        } else {
            编辑_.取消选择();
        }
        return;
    }
    // The stored box is copied as the gesture's starting box, so later changes to the material do
    // not affect the drag.
    预览矩形 box;
    if (!h->目标.片段ID) {
        if (!m.待绑定目标初始化) return;
        box = 矩形(m.待绑定目标初始化->目标框);
        编辑_.选中待绑定目标();
    } else {
        const auto* s = 查找片段(m, *h->目标.片段ID);
        if (!s || !s->跟踪框) return;
        box = 矩形(*s->跟踪框);
        编辑_.选中目标框(s->id);
    }
    动作_.暂停播放();
    if (!h->角点) {
        // A move is measured from the normalized press point. Without one the box is selected but
        // no gesture starts; a corner drag does not need that point.
        if (!n) return;
        拖动_ = 目标框拖动::移动{h->目标, box, *n};
        编辑_.开始移动(h->目标, box);
    } else {
        拖动_ = 目标框拖动::调整{h->目标, *h->角点, box};
        编辑_.开始调整(h->目标, *h->角点, box);
    }
}

void 目标框手势控制器::拖动(预览点 p) {
    if (!拖动_ || !素材_ || !读取画面 || !读取画面()) return;
    if (auto* pan = std::get_if<目标框拖动::平移>(&*拖动_)) {
        const auto a = 预览_.视频点到视图点(p.x, p.y);
        if (!a) return;
        // Copied before the assignment below, which replaces the object pan points to.
        const 预览点 last = pan->上次预览位置;
        *拖动_ = 目标框拖动::平移{*a};
        预览_.平移(a->x - last.x, a->y - last.y);
        return;
    }
    const auto c = 当前坐标转换();
    const auto& r = c.视频内容矩形;
    // Held to the picture's edge, so a drag that leaves the picture keeps sliding along that edge.
    const 预览点 clamped{std::clamp(p.x, r.x, r.x + r.宽), std::clamp(p.y, r.y, r.y + r.高)};
    // A point that cannot be mapped (not a number, or no picture shown) moves
    // nothing: the box stays where the last usable point put it.
    const auto mapped = c.视图点转归一化点(clamped);
    if (!mapped) return;
    const 预览点 q = *mapped;
    预览矩形 box;
    if (const auto* d = std::get_if<目标框拖动::绘制>(&*拖动_)) {
        // The drag may run in any direction. From (0.6, 0.5) to (0.4, 0.7) the box starts at (0.4,
        // 0.5) and measures 0.2 by 0.2.
        box = 目标框交互规则::拖出矩形(std::min(q.x, d->起点.x), std::min(q.y, d->起点.y), std::abs(q.x - d->起点.x),
                                       std::abs(q.y - d->起点.y));
    } else if (const auto* mv = std::get_if<目标框拖动::移动>(&*拖动_)) {
        // The whole offset since the press is applied to the starting box, not step by step, so
        // rounding does not add up and a box stopped at an edge follows the pointer again when it
        // returns.
        box = 目标框交互规则::平移矩形(mv->初始框, q.x - mv->按下归一化点.x, q.y - mv->按下归一化点.y);
    } else if (const auto* rs = std::get_if<目标框拖动::调整>(&*拖动_)) {
        box = 目标框交互规则::按角点调整矩形(rs->角点, rs->初始框, q, 视图尺寸());
    }
    编辑_.更新临时框(box);
}

// The box committed is the last one 拖动 set; p serves just to measure the length of a drawing drag.
void 目标框手势控制器::抬起(预览点 p) {
    if (!拖动_) return;
    const 目标框拖动::值 gesture = *拖动_;
    // Cleared first: committing publishes a changed material, which reconfigures this.
    拖动_.reset();
    if (const auto* d = std::get_if<目标框拖动::绘制>(&gesture)) {
        // Measured in overlay points. A drag shorter than 5 points counts as a click: the edit
        // ends without storing a box or reporting an error.
        if (!目标框交互规则::超过最小拖动距离(d->起点预览, p))
            编辑_.结束编辑();
        else
            提交(d->片段ID ? 目标框目标引用::片段(*d->片段ID) : 目标框目标引用::待绑定(), true);
    } else if (const auto* mv = std::get_if<目标框拖动::移动>(&gesture)) {
        提交(mv->目标, false);
    } else if (const auto* rs = std::get_if<目标框拖动::调整>(&gesture)) {
        提交(rs->目标, false);
    } else {
        预览_.约束平移量();
    }
}

// Reads the temporary box from 编辑_, so it has to run before anything clears that box. 目标 refers to
// 抬起's local copy of the gesture and stays valid if storing the box leads to 配置.
void 目标框手势控制器::提交(const 目标框目标引用& 目标, bool 是否新建) {
    const auto temp = 编辑_.临时归一化框();
    const auto g = 读取画面 ? 读取画面() : std::nullopt;
    std::optional<归一化跟踪框> box;
    if (temp && g) box = 目标框管理服务::由矩形构建目标框(temp->x, temp->y, temp->宽, temp->高);
    // box can be set only when g is, so this check also covers reading g->播放头时间 below.
    if (!box || box->width < 目标框管理服务::最小归一化边长 || box->height < 目标框管理服务::最小归一化边长) {
        编辑_.结束编辑();
        动作_.操作反馈(目标框操作结果::失败(目标框错误::目标框无效));
        return;
    }
    // A moved or resized box stays on the frame it was first set on.
    double time = g->播放头时间;
    // A box first set at 2.0 s and moved with the playhead at 3.5 s is stored at 2.0 s again. If
    // no first time is known, the playhead's time is used.
    if (!是否新建 && 素材_) {
        if (!目标.片段ID) {
            if (素材_->待绑定目标初始化) time = 素材_->待绑定目标初始化->初始化时间;
        } else if (const auto* s = 查找片段(*素材_, *目标.片段ID); s && s->初始化时间) {
            time = *s->初始化时间;
        }
    }
    const auto r = 动作_.设置目标框(目标.片段ID, *box, time);
    动作_.操作反馈(r);
    // Either branch clears the temporary box, so after a failure the overlay shows the stored box
    // again.
    if (r.是否成功())
        编辑_.选中目标(目标);
    else
        编辑_.结束编辑();
}

void 目标框手势控制器::滚轮(double 增量, 预览点 p) {
    if (const auto a = 预览_.视频点到视图点(p.x, p.y)) 预览_.按步长缩放(显示_.使用专业GPU稳定预览, 增量, *a);
}

// A failed deletion still returns true, because the key was handled; the selection then stays.
bool 目标框手势控制器::删除键() {
    目标框操作结果 r = 目标框操作结果::成功();
    if (const auto id = 编辑_.选中片段ID())
        r = 动作_.删除目标框(*id);
    else if (编辑_.是否选中待绑定目标())
        r = 动作_.删除目标框(std::nullopt);
    else
        return false;
    动作_.操作反馈(r);
    if (r.是否成功()) 编辑_.取消选择();
    return true;
}

void 目标框手势控制器::取消() {
    // With the gesture gone, the button release that follows finds nothing to commit.
    拖动_.reset();
    编辑_.结束编辑();
}

// The mode is tested besides 拖动_ because a drawing can be armed before a press, and because 配置 can
// drop the drag without changing the mode.
bool 目标框手势控制器::可取消() const {
    return 拖动_.has_value() || std::holds_alternative<目标框编辑模式::绘制>(编辑_.模式()) || 正在移动或调整();
}

// Ends a pan as releasing the button would; later 拖动 and 抬起 calls then find no gesture and return.
void 目标框手势控制器::修饰键变化(bool 按住Alt) {
    if (拖动_ && std::holds_alternative<目标框拖动::平移>(*拖动_) &&
        临时平移按键状态::松开Alt结束平移(快捷键_, 按住Alt)) {
        拖动_.reset();
        预览_.约束平移量();
    }
}

// A corner hit counts as the box it belongs to.
std::optional<目标框目标引用> 目标框手势控制器::菜单目标(预览点 p) {
    const auto h = 命中测试(p);
    if (!h) return std::nullopt;
    if (h->目标.片段ID)
        编辑_.选中目标框(*h->目标.片段ID);
    else
        编辑_.选中待绑定目标();
    return h->目标;
}

void 目标框手势控制器::删除(const 目标框目标引用& 目标) {
    const auto r = 动作_.删除目标框(目标.片段ID);
    动作_.操作反馈(r);
    if (r.是否成功()) 编辑_.取消选择();
}

bool 目标框手势控制器::正在移动或调整() const {
    return std::holds_alternative<目标框编辑模式::移动>(编辑_.模式()) ||
           std::holds_alternative<目标框编辑模式::调整>(编辑_.模式());
}

// While this segment's box is moved or resized, the temporary box stands in for the stored one,
// which changes on commit.
预览矩形 目标框手势控制器::片段显示框(const Uuid& id, const 归一化跟踪框& 存储) const {
    if (编辑_.选中片段ID() == id && 编辑_.临时归一化框() && 正在移动或调整()) return *编辑_.临时归一化框();
    return 矩形(存储);
}

预览矩形 目标框手势控制器::待绑定显示框(const 归一化跟踪框& 存储) const {
    const auto& t = 编辑_.临时归一化框();
    // The size test keeps an empty temporary box from hiding the stored one.
    if (编辑_.是否选中待绑定目标() && t && t->宽 > 0 && t->高 > 0 && 正在移动或调整()) return *t;
    return 矩形(存储);
}

std::vector<目标框绘制项> 目标框手势控制器::绘制内容() const {
    std::vector<目标框绘制项> out;
    // This applies to tracking results too: outside target mode nothing is drawn.
    if (!可编辑()) return out;
    const 素材模型& m = *素材_;
    const double t = 读取画面()->播放头时间;
    const auto c = 当前坐标转换();
    using K = 目标框绘制项::种类;

    if (显示_.跟踪交互已禁用 || 显示_.回放轨迹已命中) {
        if (!显示_.显示跟踪框 || !显示_.跟踪结果) return out;
        // The quadrilateral is preferred; if it is absent or cannot be mapped, the plain box below
        // is drawn instead.
        if (const auto& q = 显示_.跟踪结果->目标四边形)
            if (const auto pts = c.四边形转视图点(*q)) {
                目标框绘制项 item;
                item.类型 = K::跟踪四边形;
                item.点 = *pts;
                out.push_back(item);
                return out;
            }
        if (const auto& b = 显示_.跟踪结果->目标位置)
            if (const auto r = c.归一化框转视图矩形(b->x, b->y, b->width, b->height))
                out.push_back({K::跟踪框, *r});
        return out;
    }

    if (const auto s = 目标框管理服务::查找时间所在带框片段(m, t)) {
        if (const auto r = c.归一化矩形转视图矩形(片段显示框(s->id, *s->跟踪框)))
            out.push_back({K::目标框, *r, {}, 编辑_.选中片段ID() == s->id, false});
    } else if (const auto b = 目标框交互规则::当前时间目标框(m, t)) {
        if (const auto r = c.归一化矩形转视图矩形(待绑定显示框(b->框)))
            out.push_back({K::目标框, *r, {}, 编辑_.是否选中待绑定目标(), false});
    }
    // A box being drawn is added last, as selected and dashed, beside any stored box.
    if (std::holds_alternative<目标框编辑模式::绘制>(编辑_.模式()) && 编辑_.临时归一化框())
        if (const auto r = c.归一化矩形转视图矩形(*编辑_.临时归一化框()))
            out.push_back({K::目标框, *r, {}, true, true});
    return out;
}

// Tests run from the most specific case to the most general: running drag, armed drawing, corners,
// body, picture. A resize has no case of its own and gets its cursor from the position.
预览光标 目标框手势控制器::光标(预览点 p) const {
    if (拖动_ && (std::holds_alternative<目标框拖动::平移>(*拖动_) || std::holds_alternative<目标框拖动::移动>(*拖动_)))
        return 预览光标::握紧手;
    if (!可编辑() || 显示_.跟踪交互已禁用) return 预览光标::箭头;
    if (std::holds_alternative<目标框编辑模式::绘制>(编辑_.模式())) return 预览光标::十字;
    const auto c = 当前坐标转换();
    if (const auto b = 目标框交互规则::当前时间目标框(*素材_, 读取画面()->播放头时间))
        if (const auto v = c.归一化框转视图矩形(b->框.x, b->框.y, b->框.width, b->框.height)) {
            for (const 预览点 corner : {预览点{v->x, v->y}, 预览点{v->x + v->宽, v->y}, 预览点{v->x, v->y + v->高},
                                       预览点{v->x + v->宽, v->y + v->高}})
                if (包含({corner.x - 6, corner.y - 6, 12, 12}, p)) return 预览光标::十字;
            if (包含(*v, p)) return 预览光标::张开手;
        }
    return 包含(c.视频内容矩形, p) ? 预览光标::十字 : 预览光标::箭头;
}

}  // namespace velmora
