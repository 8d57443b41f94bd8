/*
 * Turns pointer positions, keys and menu requests on the timeline into edits, once for the
 * tracking ranges and once for the single whole-frame range. 按下 decides from locks, mode and hit
 * test what the drag is, 拖动 follows the pointer and 抬起 commits the result. The drag lives in an
 * optional variant, so a move or release without a press does nothing. Effects leave through an
 * action set whose unset callbacks are skipped. 应用配置 may arrive in the middle of a drag and turn
 * an edit into a plain playhead drag.
 */
#include "ui/timeline/时间线交互逻辑.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

// The inner max keeps the upper bound from falling below 0, since std::clamp requires that the
// bounds are in order.
double clampX(double x, double 宽度) { return std::clamp(x, 0.0, std::max(宽度, 0.0)); }

template <class F, class... A>
void call(const F& f, A&&... a) {
    if (f) f(std::forward<A>(a)...);
}

// The result used when a callback that should return one is not set, so the code after it handles
// a failure like any other.
const 时间线范围操作结果 kMissing = 时间线范围操作结果::失败(时间线范围错误::片段不存在);

}  // namespace

// ---------------------------------------------------------------------------
// Tracking ranges

void 时间线交互逻辑::应用配置(配置 c) {
    const auto idOf = [](const std::optional<素材模型>& m) { return m ? std::optional<Uuid>(m->id) : std::nullopt; };
    const bool materialChanged = idOf(配置_.素材) != idOf(c.素材);
    const bool wasLocked = 配置_.范围编辑已锁定;
    配置_ = std::move(c);
    // A lock that arrives during an edit drops the edit but keeps the press alive as a playhead
    // drag, so the release changes no range.
    if (!wasLocked && 配置_.范围编辑已锁定 && 拖动_ && !std::holds_alternative<播放头>(*拖动_)) 拖动_ = 播放头{};
    // Comes after the lock rule, so a change of material ends the drag altogether; its clip id and
    // times belong to the old material.
    if (materialChanged) 拖动_.reset();
}

时间线坐标转换 时间线交互逻辑::坐标() const {
    return 时间线坐标转换(
        素材时间线{配置_.起点, 时间线规则::工作时长(配置_.总时长, 配置_.素材 ? 配置_.素材->时长 : std::nullopt).first});
}

// The second half of the pair from 工作时长. While it is true, 抬起 creates no range and calls 时长不可用
// instead.
bool 时间线交互逻辑::时长为后备() const {
    return 时间线规则::工作时长(配置_.总时长, 配置_.素材 ? 配置_.素材->时长 : std::nullopt).second;
}

// The pointer leads into 配置_ and is void after the next 应用配置, so copy what is needed before
// calling an action.
const 跟踪片段模型* 时间线交互逻辑::片段(const Uuid& id) const {
    if (!配置_.素材) return nullptr;
    for (const auto& s : 配置_.素材->跟踪片段数组)
        if (s.id == id) return &s;
    return nullptr;
}

void 时间线交互逻辑::报告(const 时间线范围操作结果& r) const { call(动作_.操作反馈, r); }

std::optional<时间线交互逻辑::命中> 时间线交互逻辑::命中测试(double x, double 宽度) const {
    if (!配置_.素材 || 配置_.素材->稳定模式 != 稳定模式::target) return std::nullopt;
    const auto conv = 坐标();
    const auto& segments = 配置_.素材->跟踪片段数组;
    // Runs backwards, so where ranges overlap the one later in the array is hit.
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
        if (!it->非系统整段处理()) continue;
        const double left = conv.时间转X(it->开始时间, 宽度);
        const double right = conv.时间转X(it->结束时间, 宽度);
        // Edges come before the middle, and the left one before the right. A range no wider than
        // two hit radii has no middle at all, and where its edge zones overlap the left edge wins.
        if (std::abs(x - left) <= 边界命中半径) return 命中{命中位置::左边界, it->id};
        if (std::abs(x - right) <= 边界命中半径) return 命中{命中位置::右边界, it->id};
        if (left + 边界命中半径 < x && x < right - 边界命中半径) return 命中{命中位置::中部, it->id};
    }
    return std::nullopt;
}

// Answers whether the press was taken, which fails only under the interaction lock. The playhead
// jumps to the pointer at once; what the press means beyond that is decided afterwards.
bool 时间线交互逻辑::按下(double x, double 宽度) {
    if (配置_.交互已锁定) return false;
    const auto conv = 坐标();
    const double t = conv.X转时间(x, 宽度);
    // Read before 设置播放头 runs. Afterwards the playhead would lie under the pointer and the distance
    // test below could not tell a grab from a press on empty track.
    const double playheadX = conv.时间转X(动作_.读取播放头时间 ? 动作_.读取播放头时间() : 0.0, 宽度);
    call(动作_.开始时间线交互);
    call(动作_.设置播放头, t);
    const auto& m = 配置_.素材;
    // Where ranges cannot be edited, the press still works as a playhead drag.
    if (配置_.范围编辑已锁定 || !m || !配置_.允许范围选择 || m->稳定模式 != 稳定模式::target) {
        拖动_ = 播放头{};
        call(动作_.手动定位播放头);
        return true;
    }
    const auto hit = 命中测试(x, 宽度);
    if (!hit) {
        if (std::abs(x - playheadX) <= 播放头命中半径) {
            拖动_ = 播放头{};
            call(动作_.手动定位播放头);
        } else {
            call(动作_.取消选择);
            call(动作_.开始范围编辑);
            // Begun as a creation even if it proves to be a click; 抬起 decides that by the distance
            // moved.
            拖动_ = 创建{x, t, x};
        }
        return true;
    }
    if (hit->位置 == 命中位置::中部) {
        call(动作_.选择片段, hit->片段ID);
        拖动_ = 播放头{};
        call(动作_.手动定位播放头);
        return true;
    }
    const auto* s = 片段(hit->片段ID);
    if (!s) return true;
    const bool left = hit->位置 == 命中位置::左边界;
    // The opposite edge stays in place. It and the id are copied now, because an action below that
    // leads to 应用配置 would leave s dangling.
    const double fixed = left ? s->结束时间 : s->开始时间;
    const Uuid id = s->id;
    call(动作_.开始范围编辑);
    call(动作_.选择片段, id);
    拖动_ = 调整边界{id, left, fixed, x, std::nullopt};
    return true;
}

void 时间线交互逻辑::拖动(double x, double 宽度) {
    if (!拖动_) return;
    x = clampX(x, 宽度);
    const double t = 坐标().X转时间(x, 宽度);
    if (std::holds_alternative<播放头>(*拖动_)) {
        call(动作_.设置播放头, t);
    } else if (auto* c = std::get_if<创建>(&*拖动_)) {
        c->当前像素 = x;
        call(动作_.设置播放头, t);
    } else if (auto* e = std::get_if<调整边界>(&*拖动_)) {
        call(动作_.设置播放头, t);
        // The dragged end follows the pointer: with the left edge of a 4 to 9 s range at 6 s, the
        // trial is 6 to 9.
        const double in = e->左边界 ? t : e->固定时间;
        const double out = e->左边界 ? e->固定时间 : t;
        // Tried on a copy: the material changes once, on release.
        if (!配置_.素材) return;
        素材模型 trial = *配置_.素材;
        const auto r = 时间线范围管理服务::调整范围(trial, e->片段ID, in, out);
        if (r.是否成功()) {
            // Read back from the trial rather than taken from in and out, so the times are those
            // the service settled on.
            for (const auto& s : trial.跟踪片段数组)
                if (s.id == e->片段ID) e->已接受 = std::pair{s.开始时间, s.结束时间};
        } else if (r.种类() == 时间线范围操作结果::情形::失败) {
            // Any other unsuccessful result passes in silence. Either way 已接受 keeps its last
            // value, and that is what the release commits.
            报告(r);
        }
    }
}

void 时间线交互逻辑::抬起(double x, double 宽度) {
    if (!拖动_) return;
    x = clampX(x, 宽度);
    const double t = 坐标().X转时间(x, 宽度);
    const auto drag = std::move(*拖动_);
    // Cleared before the actions run, so a refresh they set off finds no drag in progress and
    // draws no preview.
    拖动_.reset();
    if (const auto* c = std::get_if<创建>(&drag)) {
        // Measured in pixels, so what counts as a click does not depend on the clip's length.
        if (std::abs(x - c->锚点像素) < 最小拖动像素) {
            call(动作_.设置播放头, t);
            call(动作_.手动定位播放头);
            call(动作_.精确定位播放头, t);
        } else if (时长为后备()) {
            call(动作_.时长不可用);
            call(动作_.精确定位播放头, t);
        } else {
            // Sorted because the drag may run leftwards: from 8 s to 5 s it asks for 5 to 8.
            const auto r = 动作_.创建范围 ? 动作_.创建范围(std::min(t, c->锚点时间), std::max(t, c->锚点时间)) : kMissing;
            报告(r);
            // After a success 范围编辑完成 places the playhead, so the exact seek belongs to the other
            // outcome only.
            if (r.是否成功())
                call(动作_.范围编辑完成);
            else
                call(动作_.精确定位播放头, t);
        }
    } else if (const auto* e = std::get_if<调整边界>(&drag)) {
        // A press on an edge released where it started changes nothing.
        if (e->已接受 && std::abs(x - e->锚点像素) >= 最小拖动像素) {
            const auto r = 动作_.调整范围 ? 动作_.调整范围(e->片段ID, e->已接受->first, e->已接受->second) : kMissing;
            if (r.是否成功()) {
                call(动作_.范围编辑完成);
                // Leaves before the seek below, which would undo the position chosen by 范围编辑完成.
                return;
            }
            if (r.种类() == 时间线范围操作结果::情形::失败) 报告(r);
        }
        call(动作_.精确定位播放头, t);
    } else {
        call(动作_.精确定位播放头, t);
    }
}

const 跟踪片段模型* 时间线交互逻辑::可删除范围() const {
    const auto& m = 配置_.素材;
    // Only where ranges are shown and editable: a disabled or whole-frame
    // material keeps its hidden ranges.
    if (!m || m->稳定模式 != 稳定模式::target || !配置_.允许范围选择) return nullptr;
    for (const auto& s : m->跟踪片段数组)
        if (s.是否当前激活) return &s;
    return nullptr;
}

// Shares its decision with 按键, so a caller can ask whether a key would be used without deleting
// anything.
bool 时间线交互逻辑::会处理按键(uint16_t 键码) const {
    return 时间线按键::判定(键码, 配置_.交互已锁定, 配置_.范围编辑已锁定, 可删除范围() != nullptr) ==
           时间线按键决策::删除范围;
}

bool 时间线交互逻辑::按键(uint16_t 键码) {
    if (!会处理按键(键码)) return false;
    // Copied, because the delete action may replace the configuration that the range lives in.
    const Uuid id = 可删除范围()->id;
    报告(动作_.删除范围 ? 动作_.删除范围(id) : kMissing);
    return true;
}

// Selects the range under the pointer and moves the playhead there without starting a drag. The
// returned id is the one to pass to 删除菜单范围.
std::optional<Uuid> 时间线交互逻辑::打开菜单(double x, double 宽度) {
    if (配置_.交互已锁定 || 配置_.范围编辑已锁定) return std::nullopt;
    const auto hit = 命中测试(x, 宽度);
    if (!hit) return std::nullopt;
    call(动作_.选择片段, hit->片段ID);
    call(动作_.设置播放头, 坐标().X转时间(x, 宽度));
    call(动作_.手动定位播放头);
    return hit->片段ID;
}

void 时间线交互逻辑::删除菜单范围(const Uuid& 片段ID) { 报告(动作_.删除范围 ? 动作_.删除范围(片段ID) : kMissing); }

std::vector<时间线光标区域> 时间线交互逻辑::光标区域(double 宽度) const {
    std::vector<时间线光标区域> out;
    const auto& m = 配置_.素材;
    if (配置_.交互已锁定 || 配置_.范围编辑已锁定 || !m || m->稳定模式 != 稳定模式::target) return out;
    const auto conv = 坐标();
    for (const auto& s : m->跟踪片段数组) {
        if (!s.非系统整段处理()) continue;
        const double left = conv.时间转X(s.开始时间, 宽度), right = conv.时间转X(s.结束时间, 宽度);
        // Edges at 100 and 200 give resize zones 96 to 104 and 196 to 204 and a hand zone from 108
        // to 192. An edge closer than 4 to the left end has its zone pushed to start at 0. Ranges
        // up to 16 wide get no hand zone.
        out.push_back({{std::max(left - 4, 0.0), 8}, 时间线光标::左右调整});
        out.push_back({{std::max(right - 4, 0.0), 8}, 时间线光标::左右调整});
        if (right - left > 16) out.push_back({{left + 8, std::max(right - left - 16, 1.0)}, 时间线光标::张开手});
    }
    return out;
}

std::optional<时间线拖动预览> 时间线交互逻辑::创建预览(double 宽度) const {
    const auto* c = 拖动_ ? std::get_if<创建>(&*拖动_) : nullptr;
    if (!c) return std::nullopt;
    const auto conv = 坐标();
    // The anchor is converted from its time again, so it stays on its moment if the width has
    // changed since the press.
    const double anchorX = conv.时间转X(c->锚点时间, 宽度);
    if (std::abs(c->当前像素 - anchorX) < 最小拖动像素) return std::nullopt;
    return 时间线拖动预览{anchorX, c->当前像素, c->锚点时间, conv.X转时间(c->当前像素, 宽度)};
}

std::optional<std::pair<Uuid, std::pair<double, double>>> 时间线交互逻辑::调整预览() const {
    const auto* e = 拖动_ ? std::get_if<调整边界>(&*拖动_) : nullptr;
    if (!e || !e->已接受) return std::nullopt;
    return std::pair{e->片段ID, *e->已接受};
}

// ---------------------------------------------------------------------------
// Whole-frame range

void 整画面范围交互逻辑::应用配置(配置 c) {
    const bool wasLocked = 配置_.rangeEditingLocked;
    配置_ = std::move(c);
    if (!wasLocked && 配置_.rangeEditingLocked && drag_ && !std::holds_alternative<playhead>(*drag_))
        drag_ = playhead{};
}

// Without a usable duration the track spans 30 seconds, so positions still map to times; a
// creation drag then ends in durationUnavailable.
double 整画面范围交互逻辑::有效时长() const {
    const auto& d = 配置_.duration;
    return d && std::isfinite(*d) && *d > 0 ? *d : 30.0;
}

double 整画面范围交互逻辑::位置转时间(double x, double 宽度) const {
    // With an origin of 10 s and no known duration, the answer lies between 10 and 40.
    return std::clamp(时间线坐标转换(素材时间线{配置_.start, 有效时长()}).X转时间(x, 宽度), 配置_.start,
                      配置_.start + 有效时长());
}

bool 整画面范围交互逻辑::按下(double x, double 宽度) {
    if (配置_.interactionLocked) return false;
    x = clampX(x, 宽度);
    const double t = 位置转时间(x, 宽度);
    const 时间线坐标转换 conv(素材时间线{配置_.start, 有效时长()});
    // Taken before setPlayhead moves it, for the distance test at the end.
    const double playheadX = conv.时间转X(动作_.readPlayhead ? 动作_.readPlayhead() : 0.0, 宽度);
    call(动作_.beginInteraction);
    call(动作_.setPlayhead, t);
    if (配置_.rangeEditingLocked) {
        drag_ = playhead{};
        return true;
    }
    // The order of the tests sets the priority: start edge, end edge, inside, playhead, new range.
    // A press inside the range therefore moves the playhead and does not begin another range.
    if (const auto& s = 配置_.selection) {
        const double startX = conv.时间转X(s->startSeconds, 宽度), endX = conv.时间转X(s->endSeconds, 宽度);
        if (std::abs(x - startX) <= 边界命中半径) {
            drag_ = adjustingStart{s->endSeconds, t, x};
            return true;
        }
        if (std::abs(x - endX) <= 边界命中半径) {
            drag_ = adjustingEnd{s->startSeconds, t, x};
            return true;
        }
        if (startX + 边界命中半径 < x && x < endX - 边界命中半径) {
            drag_ = playhead{};
            return true;
        }
    }
    if (std::abs(x - playheadX) <= 播放头命中半径)
        drag_ = playhead{};
    else
        drag_ = creating{x, t, x};
    return true;
}

void 整画面范围交互逻辑::拖动(double x, double 宽度) {
    if (!drag_) return;
    x = clampX(x, 宽度);
    const double t = 位置转时间(x, 宽度);
    // At most one of the three tests matches, and none for a plain playhead drag; the playhead
    // follows the pointer in each case.
    if (auto* c = std::get_if<creating>(&*drag_)) c->currentX = x;
    if (auto* a = std::get_if<adjustingStart>(&*drag_)) a->currentTime = t;
    if (auto* a = std::get_if<adjustingEnd>(&*drag_)) a->currentTime = t;
    call(动作_.setPlayhead, t);
}

void 整画面范围交互逻辑::抬起(double x, double 宽度) {
    if (!drag_) return;
    x = clampX(x, 宽度);
    const double t = 位置转时间(x, 宽度);
    const auto drag = *drag_;
    drag_.reset();
    const auto& d = 配置_.duration;
    // Looks at the raw duration, not 有效时长, which would hide that the length is unknown.
    const bool known = d && std::isfinite(*d) && *d > 0;
    if (const auto* c = std::get_if<creating>(&drag)) {
        if (std::abs(x - c->anchorX) < 最小拖动像素)
            call(动作_.setPlayhead, t);
        else if (known)
            call(动作_.setSelection, std::min(t, c->anchorTime), std::max(t, c->anchorTime));
        else
            call(动作_.durationUnavailable);
    } else if (const auto* a = std::get_if<adjustingStart>(&drag)) {
        // A click on an edge is no edit: the range and its analysis stay.
        if (std::abs(x - a->anchorX) >= 最小拖动像素) call(动作_.setSelection, t, a->fixedEnd);
    } else if (const auto* a = std::get_if<adjustingEnd>(&drag)) {
        if (std::abs(x - a->anchorX) >= 最小拖动像素) call(动作_.setSelection, a->fixedStart, t);
    }
    // Runs for each kind of drag and after the range has been set, so the exact seek to the
    // release point comes last.
    call(动作_.seekPrecisely, t);
}

bool 整画面范围交互逻辑::会处理按键(uint16_t 键码) const {
    return 时间线按键::判定(键码, 配置_.interactionLocked, 配置_.rangeEditingLocked, 配置_.selection.has_value()) ==
           时间线按键决策::删除范围;
}

bool 整画面范围交互逻辑::按键(uint16_t 键码) {
    if (!会处理按键(键码)) return false;
    call(动作_.clearSelection);
    return true;
}

// Opens over the whole range including the outer half of both edge zones, and moves the playhead
// to the pointer. Only a true answer means there is a range to act on.
bool 整画面范围交互逻辑::打开菜单(double x, double 宽度) {
    if (配置_.interactionLocked || 配置_.rangeEditingLocked || !配置_.selection) return false;
    const 时间线坐标转换 conv(素材时间线{配置_.start, 有效时长()});
    const double startX = conv.时间转X(配置_.selection->startSeconds, 宽度);
    const double endX = conv.时间转X(配置_.selection->endSeconds, 宽度);
    if (x < startX - 边界命中半径 || x > endX + 边界命中半径) return false;
    call(动作_.setPlayhead, 位置转时间(x, 宽度));
    return true;
}

void 整画面范围交互逻辑::清除当前范围() { call(动作_.clearSelection); }

std::vector<时间线光标区域> 整画面范围交互逻辑::光标区域(double 宽度) const {
    std::vector<时间线光标区域> out;
    if (配置_.interactionLocked || 配置_.rangeEditingLocked || !配置_.selection) return out;
    const 时间线坐标转换 conv(素材时间线{配置_.start, 有效时长()});
    const double startX = conv.时间转X(配置_.selection->startSeconds, 宽度);
    const double endX = conv.时间转X(配置_.selection->endSeconds, 宽度);
    out.push_back({{std::max(startX - 4, 0.0), 8}, 时间线光标::左右调整});
    out.push_back({{std::max(endX - 4, 0.0), 8}, 时间线光标::左右调整});
    // With edges at 100 and 200 the hand zone runs from 109 to 191; at a width of 18 or less it is
    // left out.
    if (endX - startX > 18) out.push_back({{startX + 9, std::max(endX - startX - 18, 1.0)}, 时间线光标::张开手});
    return out;
}

// A creation is drawn from the pixels of the press and the last move and appears only past the
// click threshold. An edge drag is converted from times at the present width and shows from the
// press on. A playhead drag gives no preview.
std::optional<时间线拖动预览> 整画面范围交互逻辑::拖动预览(double 宽度) const {
    if (!drag_) return std::nullopt;
    const 时间线坐标转换 conv(素材时间线{配置_.start, 有效时长()});
    if (const auto* c = std::get_if<creating>(&*drag_)) {
        if (std::abs(c->currentX - c->anchorX) < 最小拖动像素) return std::nullopt;
        return 时间线拖动预览{c->anchorX, c->currentX, c->anchorTime, 位置转时间(c->currentX, 宽度)};
    }
    if (const auto* a = std::get_if<adjustingStart>(&*drag_))
        return 时间线拖动预览{conv.时间转X(a->currentTime, 宽度), conv.时间转X(a->fixedEnd, 宽度), a->currentTime,
                             a->fixedEnd};
    if (const auto* a = std::get_if<adjustingEnd>(&*drag_))
        return 时间线拖动预览{conv.时间转X(a->fixedStart, 宽度), conv.时间转X(a->currentTime, 宽度), a->fixedStart,
                             a->currentTime};
    return std::nullopt;
}

}  // namespace velmora
