/*
 * Wraps a core tracker and, once it loses the target, looks for it again from remembered
 * snapshots. 跟踪 runs the core step first: a valid result refreshes the snapshots, the motion
 * history and the suspicion checks, while another result can start a local and then an expanded
 * search. A candidate has to pass tests of geometry, look, position and scale before 应用恢复候选
 * re-anchors the core tracker and rewrites the frame result. 尝试完整Source恢复 is a separate entry that
 * searches from the original full frame. Doubt travels in the trace's 疑似丢失, which decides whether
 * a box may become a snapshot.
 */
#include "tracking/production/core/PellmarkParity产品化Recovery跟踪器.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <opencv2/imgproc.hpp>

#include "tracking/parity/PellmarkParityOpenCV.h"
#include "tracking/parity/PellmarkParity枚举.h"
#include "tracking/production/core/PellmarkParity镜头运动.h"

namespace velmora {

namespace {

constexpr const char* 健康原因 = "Stage4.2C 健康路径，Recovery 休眠";
constexpr const char* 关闭原因 = "Recovery 已关闭，保留 Stage4.2C 原始结果";

bool 是保持或丢失(PellmarkParity结果状态 s) {
    return s == PellmarkParity结果状态::held || s == PellmarkParity结果状态::lost;
}

cv::Rect2d 外扩(const cv::Rect2d& r, double dx, double dy) {
    return {r.x - dx, r.y - dy, r.width + 2 * dx, r.height + 2 * dy};
}

// Templated so that one body fills the frame result and its trace. Callers write both, as the two
// would otherwise tell different stories about the same step.
template <class Rec>
void 写入恢复字段(Rec& r, PellmarkParityRecovery状态 s, const std::string& 原因, bool 尝试, bool 局部, bool 扩大,
                  bool 全源, bool 成功, double 置信度, int64_t 延迟, const std::vector<double>& 范围) {
    r.Recovery状态 = s;
    r.Recovery原因 = 原因;
    r.Recovery尝试 = 尝试;
    r.局部Recovery尝试 = 局部;
    r.扩大Recovery尝试 = 扩大;
    r.全源Recovery尝试 = 全源;
    r.Recovery成功 = 成功;
    r.Recovery置信度 = 置信度;
    r.Recovery延迟帧数 = 延迟;
    r.Recovery搜索范围 = 范围;
}

double 平均(const std::vector<double>& v) {
    if (v.empty()) return 0;
    double s = 0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
}

// The mix depends on the order of the calls, so swapped width and height are folded in
// differently.
void 合并哈希(size_t& h, size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); }
void 合并哈希(size_t& h, int64_t v) { 合并哈希(h, std::hash<int64_t>{}(v)); }
// -0.0 == 0.0, so both must hash alike.
void 合并哈希(size_t& h, double v) { 合并哈希(h, std::hash<double>{}(v == 0 ? 0.0 : v)); }

}  // namespace

size_t PellmarkParity产品化Recovery跟踪器::Recovery检测缓存键::哈希::operator()(const Recovery检测缓存键& k) const {
    size_t h = 0;
    for (uint8_t b : k.会话ID.bytes()) 合并哈希(h, static_cast<size_t>(b));
    合并哈希(h, static_cast<int64_t>(k.阶段));
    合并哈希(h, k.参考帧编号);
    合并哈希(h, k.参考PTS);
    合并哈希(h, k.当前帧编号);
    合并哈希(h, k.当前PTS);
    // The region is hashed in its positive form, so a rectangle given with negative sizes hashes
    // like the equivalent one. Keys that compare equal must hash alike for the map to find them.
    const cv::Rect2d r = 标准化矩形(k.搜索范围);
    合并哈希(h, r.x);
    合并哈希(h, r.y);
    合并哈希(h, r.width);
    合并哈希(h, r.height);
    合并哈希(h, k.参考宽度);
    合并哈希(h, k.参考高度);
    合并哈希(h, k.当前宽度);
    合并哈希(h, k.当前高度);
    合并哈希(h, k.LK窗口半径);
    合并哈希(h, k.金字塔层数);
    合并哈希(h, k.最大特征点数);
    合并哈希(h, k.角点质量阈值);
    合并哈希(h, k.最小特征距离);
    合并哈希(h, k.参数版本);
    return h;
}

PellmarkParity产品化Recovery跟踪器::PellmarkParity产品化Recovery跟踪器(
    const 跟踪工作帧& 帧, PellmarkParity配置 配置, std::string 方向, std::optional<跟踪工作帧> 原始完整帧,
    std::optional<PellmarkParity四边形> 原始完整目标, Uuid 会话ID, const cv::Rect2d& 初始框, cv::Size2d 原始完整源尺寸)
    : 配置_(配置),
      方向_(方向),
      会话ID_(会话ID),
      基础_(帧, 配置, 方向, 初始框),
      状态机_(配置.启用Recovery, 配置.Recovery短暂保持帧数),
      原始完整帧_(std::move(原始完整帧)),
      原始完整目标_(std::move(原始完整目标)),
      原始完整源尺寸_(原始完整源尺寸) {}

// Grows the bounding box by k times its size on each side: with k = 0.5, a 40 by 20 box at (100,
// 50) becomes x 80, y 40, width 80, height 40.
std::vector<double> PellmarkParity产品化Recovery跟踪器::扩展搜索范围(const PellmarkParity四边形& q, double k) {
    const cv::Rect2d b = 标准化矩形(q.外接矩形());
    const cv::Rect2d g = 外扩(b, k * b.width, k * b.height);
    return {g.x, g.y, g.width, g.height};
}

// Processes one frame and returns the core result, amended where a search found the target or
// where the box is doubted. The valid branch returns before any search code; the rest handles held
// and lost steps. Frames are expected in sequence, because counters, velocity and the loss delay
// are all derived from what earlier calls stored.
PellmarkParity帧结果 PellmarkParity产品化Recovery跟踪器::跟踪(const 跟踪工作帧& F) {
    PellmarkParity帧结果 r = 基础_.跟踪(F);
    // Must come before the search decision below, which reads the state machine's count of failed
    // frames.
    状态机_.记录核心结果(r.状态);
    if (r.状态 == PellmarkParity结果状态::valid) {
        // After an untrusted step the earlier place is taken from 最近可靠_ here, before the code
        // further down replaces that snapshot with the current box.
        if (!上步可信_) 取找回前位置();
        // (Suspected only for the other place, the box keeps to it.)
        上步可信_ = !r.trace.疑似丢失;
        const bool 另有目标 = 找回前位置_ && 找回位置另有其一(F, r.接受四边形);
        if (另有目标) r.trace.疑似丢失 = 找回位置另有目标_ = true;
        // The first valid core step after a failure starts the motion check; 开始接续 clears the flag
        // so later steps do not restart it.
        if (失点后_) 开始接续(F.帧编号);
        if (旁有相似(F, r.接受四边形)) 旁有相似帧_ = F.帧编号;
        if (接续未随目标(F.帧编号, r.接受四边形.中心())) r.trace.疑似丢失 = true;
        找回后可信帧数_ = r.trace.疑似丢失 ? 0 : 找回后可信帧数_ + 1;
        可信段帧数_ = r.trace.疑似丢失 ? 0 : 可信段帧数_ + 1;
        // Written on trusted frames only, so it still holds the length of the last trusted run
        // after the run has ended and 可信段帧数_ is back at 0.
        if (!r.trace.疑似丢失) 上段可信帧数_ = 可信段帧数_;
        // After enough trusted frames in a row the box has proved itself, and the old place no
        // longer needs watching.
        if (找回后可信帧数_ >= 找回位置保留帧数) 找回前位置_.reset();
        ++连续可靠帧数_;
        // A search starts only from a box that vouched for the target: one
        // merely followed (grown onto the background, partly covered) would
        // hand its error on to the box found from it. One back from a size
        // jump is still where the points took it, and a fast target is far
        // from the box vouched before the jump: the search tries it first.
        if (r.trace.疑似丢失 && !另有目标 && 基础_.上步仅跳变后未证()) 跳变后起点_ = 可靠快照{F, r.接受四边形};
        if (!r.trace.疑似丢失) {
            跳变后起点_.reset();
            最近可靠_ = 可靠快照{F, r.接受四边形};
            近期可靠中心_.emplace_back(F.帧编号, r.接受四边形.中心());
            // Bounds the history, so the velocity reflects recent motion and not the whole run.
            if (近期可靠中心_.size() > 目标运动帧数) 近期可靠中心_.pop_front();
            const bool 锚点较新 =
                最近锚点_ && std::llabs(最近锚点_->帧.帧编号 - F.帧编号) < std::max<int64_t>(配置_.锚点间隔帧数, 1);
            // The anchor is an older snapshot kept beside the newest one. It moves on from the
            // third valid step in a row at the earliest, and only when far enough from the last:
            // with an interval of 10 and an anchor at frame 100, frame 109 leaves it and frame 110
            // replaces it.
            if (配置_.Recovery参考缓存上限 > 2 && 连续可靠帧数_ > 2 && !锚点较新) 最近锚点_ = 最近可靠_;
        }
        丢失起始帧_.reset();
        当前Recovery状态_ = PellmarkParityRecovery状态::tracking;
        最近Recovery原因_ = 健康原因;
        r.Recovery状态 = r.trace.Recovery状态 = PellmarkParityRecovery状态::tracking;
        r.Recovery原因 = r.trace.Recovery原因 = 健康原因;
        r.Recovery搜索范围.clear();
        r.trace.Recovery搜索范围.clear();
        return r;
    }
    // A failed step ends the trusted run, but 最近可靠_, the anchor and the recent centres stay, since
    // the searches below start from them.
    连续可靠帧数_ = 0;
    上步可信_ = false;
    失点后_ = true;
    可信段帧数_ = 0;
    if (!配置_.启用Recovery) {
        当前Recovery状态_ = 状态机_.状态();
        最近Recovery原因_ = 关闭原因;
        写入恢复字段(r, 当前Recovery状态_, 关闭原因, false, false, false, false, false, 0, r.Recovery延迟帧数, {});
        写入恢复字段(r.trace, 当前Recovery状态_, 关闭原因, false, false, false, false, false, 0,
                     r.trace.Recovery延迟帧数, {});
        return r;
    }
    // Set on the first failed frame and kept until the target is back, so a loss at frame 50 gives
    // a delay of 3 at frame 53. The maximum holds the delay at 0 if frame numbers step backwards.
    if (!丢失起始帧_) 丢失起始帧_ = F.帧编号;
    const int64_t delay = std::max<int64_t>(F.帧编号 - *丢失起始帧_, 0);
    const bool searched = 最近可靠_.has_value() && 应搜索(状态机_.连续失败帧数(), 配置_.Recovery短暂保持帧数);
    if (searched) {
        状态机_.开始局部恢复();
        ++Recovery尝试次数_;
        ++局部Recovery尝试次数_;
        // Two things can go wrong here, no candidate or a refused re-anchoring, and both fall
        // through to the expanded stage. On success the method returns at once, so the failure
        // bookkeeping further down is not applied to a found target.
        if (auto c = 生成恢复候选(F, Recovery阶段::局部))
            if (应用恢复候选(*c, r, F, PellmarkParityRecovery状态::recoveringLocal, delay, std::nullopt)) {
                找回后核对(F, r);
                return r;
            }
        状态机_.开始扩大恢复();
        ++Recovery尝试次数_;
        ++扩大Recovery尝试次数_;
        if (auto c = 生成恢复候选(F, Recovery阶段::扩大))
            if (应用恢复候选(*c, r, F, PellmarkParityRecovery状态::recoveringExpanded, delay, std::nullopt)) {
                找回后核对(F, r);
                return r;
            }
    }
    // Reached when no search was due or when both stages failed. The state is read back only after
    // this call, because the call settles it.
    状态机_.结束恢复(r.状态, 最近可靠_.has_value());
    当前Recovery状态_ = 状态机_.状态();
    最近Recovery原因_ = 最近可靠_ ? "局部与扩大 Recovery 证据不足" : "没有可复用的可靠 Reference";
    const auto range =
        最近可靠_ ? 扩展搜索范围(最近可靠_->四边形, 配置_.Recovery扩大最大中心跳变倍数) : std::vector<double>{};
    const bool tried = 是保持或丢失(r.状态);
    // A search that ends here has gone through both stages, so the one flag serves for local and
    // expanded alike.
    写入恢复字段(r, 当前Recovery状态_, 最近Recovery原因_, tried, searched, searched, false, false, 0, delay, range);
    写入恢复字段(r.trace, 当前Recovery状态_, 最近Recovery原因_, tried, searched, searched, false, false, 0, 0, range);
    return r;
}

// Average motion per frame between the oldest and newest trusted centre. Frames 10 to 14 with x
// going from 100 to 120 give 5 pixels per frame; dividing by frame numbers keeps gaps in the
// history from inflating it. Fewer than three centres give no velocity.
std::optional<点> PellmarkParity产品化Recovery跟踪器::近期目标速度() const {
    if (近期可靠中心_.size() < 3) return std::nullopt;
    const auto& [f0, c0] = 近期可靠中心_.front();
    const auto& [f1, c1] = 近期可靠中心_.back();
    if (f1 == f0) return std::nullopt;
    const double frames = static_cast<double>(f1 - f0);
    return 点{(c1.x - c0.x) / frames, (c1.y - c0.y) / frames};
}

// Starts checking whether a box taken up after a loss moves as the target did before. The check is
// armed only if a look-alike was seen beside the target within the last 找回位置外推帧数 frames; otherwise
// 接续帧_ stays empty and 接续未随目标 returns false straight away.
void PellmarkParity产品化Recovery跟踪器::开始接续(int64_t 帧编号) {
    失点后_ = false;
    接续中心_.clear();
    接续帧_.reset();
    if (!旁有相似帧_ || 帧编号 - *旁有相似帧_ > 找回位置外推帧数) return;
    接续速度_ = 近期目标速度().value_or(点{0, 0});
    接续帧_ = 帧编号;
}

// Returns true while the box has not yet shown that it follows the target's earlier motion. Until
// 接续核对步数 + 1 centres are collected the answer is true for lack of evidence; after that the latest
// steps must all agree with the stored velocity, which ends the check. It also ends, with false,
// once too many frames have passed.
bool PellmarkParity产品化Recovery跟踪器::接续未随目标(int64_t 帧编号, 点 中心) {
    if (!接续帧_) return false;
    if (帧编号 - *接续帧_ > 找回位置外推帧数) {
        接续帧_.reset();
        return false;
    }
    接续中心_.emplace_back(帧编号, 中心);
    if (接续中心_.size() <= 接续核对步数) return true;
    if (接续中心_.size() > 接续核对步数 + 1) 接续中心_.pop_front();
    // Step by step: a box held a few frames on a handful of points and then
    // carried off makes up the way over the window without following it.
    const double allowed = 接续每帧容差 + 接续速度容差比例 * std::hypot(接续速度_.x, 接续速度_.y);
    for (size_t i = 1; i < 接续中心_.size(); ++i) {
        const auto& [f0, c0] = 接续中心_[i - 1];
        const auto& [f1, c1] = 接续中心_[i];
        const double frames = static_cast<double>(f1 - f0);
        // The motion left over after the expected travel. At a velocity of (5, 0), a step of 2
        // frames that moved (10, 1) is off by 1, compared with twice the per-frame allowance.
        const 点 off = c1 - c0 - 点{接续速度_.x * frames, 接续速度_.y * frames};
        if (std::hypot(off.x, off.y) > allowed * frames) return true;
    }
    接续帧_.reset();
    return false;
}

bool PellmarkParity产品化Recovery跟踪器::守住找回前位置() const { return 找回前位置_ && 找回位置另有目标_; }

// Fixes where the target was last trusted, with its frame and velocity, and restarts the counters
// tied to that place. An existing place is kept while another target is known to be there, or when
// the last trusted run was too short to say where the target really was.
void PellmarkParity产品化Recovery跟踪器::取找回前位置() {
    if (!最近可靠_ || 守住找回前位置() || 找回位置取自短暂可信()) return;
    // Carried on by the target's own motion before the loss.
    找回前位置_ = 最近可靠_->四边形;
    找回前帧_ = 最近可靠_->帧.帧编号;
    找回前速度_ = 近期目标速度().value_or(点{0, 0});
    找回后可信帧数_ = 0;
    找回位置另有目标_ = false;
    找回位置空帧数_ = 0;
}

// Gives a box found by a search the checks that a valid core step gets in 跟踪. It can raise 疑似丢失
// but does not clear it, so it has to run after 应用恢复候选, which assigns that flag.
void PellmarkParity产品化Recovery跟踪器::找回后核对(const 跟踪工作帧& F, PellmarkParity帧结果& r) {
    找回框对照找回前位置(F, r);
    开始接续(F.帧编号);
    if (接续未随目标(F.帧编号, r.接受四边形.中心())) r.trace.疑似丢失 = true;
}

void PellmarkParity产品化Recovery跟踪器::找回框对照找回前位置(const 跟踪工作帧& F, PellmarkParity帧结果& r) {
    取找回前位置();
    if (!找回前位置_) return;
    if (找回位置另有其一(F, r.接受四边形)) r.trace.疑似丢失 = 找回位置另有目标_ = true;
}

// Remembers an earlier sighting, so one empty look does not clear the box. A match at the place
// resets the count of empty looks, and a box still over the place changes nothing. If the limit
// were 3, the first two empty looks after a sighting would still return true and the third would
// return false.
bool PellmarkParity产品化Recovery跟踪器::找回位置另有其一(const 跟踪工作帧& F, const PellmarkParity四边形& 框) {
    const auto seen = 找回位置所见(F, 框);
    if (seen.另有目标 || 两处难分(seen)) {
        找回位置空帧数_ = 0;
        return true;
    }
    if (!seen.离开) return false;
    ++找回位置空帧数_;
    return 两处未分明();
}

bool PellmarkParity产品化Recovery跟踪器::两处未分明() const {
    return 找回位置另有目标_ && 找回位置空帧数_ < 找回位置澄清帧数;
}

// Reads the length of the last trusted run, and matters only when a place is already stored; the
// first place is taken however short the run was.
bool PellmarkParity产品化Recovery跟踪器::找回位置取自短暂可信() const {
    return 找回前位置_ && 上段可信帧数_ < 找回位置确立帧数;
}

bool PellmarkParity产品化Recovery跟踪器::两处难分(const 找回位置相似& 所见) {
    return 所见.最佳峰值 >= PellmarkParity跟踪器::外观最低相关;
}

// Looks for the target at the place where it was lost while the box is somewhere else. The old
// outline is carried along its velocity, the frame around it is warped so that the outline fills
// the look's rectangle, and the look is scored at each offset. Without a complete look, or with
// the box still over the place, the result stays at its defaults.
PellmarkParity产品化Recovery跟踪器::找回位置相似 PellmarkParity产品化Recovery跟踪器::找回位置所见(
    const 跟踪工作帧& F, const PellmarkParity四边形& 框) const {
    找回位置相似 out;
    PellmarkParity四边形 place = *找回前位置_;
    // Lost at frame 100 with a speed of 3 pixels per frame, the place has moved 12 pixels by frame
    // 104, provided the cap allows 4 frames. Past the cap it stays put, as old motion says little
    // about later frames.
    const double since = static_cast<double>(std::min(F.帧编号 - 找回前帧_, 找回位置外推帧数));
    for (auto& p : place.点数组) p = 点{p.x + 找回前速度_.x * since, p.y + 找回前速度_.y * since};
    const cv::Mat& reference = 基础_.外观模板();
    if (place.点数组.size() != 4 || reference.empty() || !PellmarkParity跟踪器::外观完整(reference)) return out;
    const cv::Rect2d b = 标准化矩形(place.外接矩形());
    const 点 away = 框.中心() - place.中心();
    // A box still over the place is on what was lost there.
    if (!(std::fabs(away.x) > 找回位置分离比例 * b.width || std::fabs(away.y) > 找回位置分离比例 * b.height)) return out;
    // Set before the warp, so a failed warp still counts as a look at which the place showed
    // nothing.
    out.离开 = true;
    // The place's neighbourhood, in the units of the look (the place maps to
    // the look's rectangle), out to as far as the box went.
    const int w = reference.cols, h = reference.rows;
    // The search goes as far as the box did, but at most two diagonals: a 30 by 40 box caps it at
    // 100 pixels. With a look 60 wide, that gives a margin kx of 100 * 60 / 30 = 200 look columns.
    const double reach = std::min(std::hypot(away.x, away.y), 2 * std::hypot(b.width, b.height));
    const int kx = static_cast<int>(std::ceil(reach * w / std::max(b.width, 1.0)));
    const int ky = static_cast<int>(std::ceil(reach * h / std::max(b.height, 1.0)));
    cv::Mat m, scores;
    if (!外观邻域(F, place, kx, ky, m, scores)) return out;
    // A score's position is the top-left corner of the matched template, which itself starts at
    // this rectangle's corner inside the look. Both that corner and the margin are subtracted
    // below, so the score at u = kx + middle.x stands for no horizontal shift.
    const cv::Rect middle = 外观中部(reference);
    // The box in the same units, and how far from the place it is there.
    std::vector<cv::Point2f> centre{{static_cast<float>(框.中心().x), static_cast<float>(框.中心().y)}}, mapped;
    cv::perspectiveTransform(centre, mapped, m);
    // The mapped centre includes the margin, so margin and half the look are taken off to get an
    // offset from the centre of the place.
    const double boxU = mapped[0].x - kx - w / 2.0, boxV = mapped[0].y - ky - h / 2.0;
    const double boxDistance = std::hypot(boxU / w, boxV / h);
    const bool beside = boxDistance <= 找回位置两处最远;
    // And where the place was before the target's motion carried it on.
    const 点 lost = 找回前位置_->中心();
    std::vector<cv::Point2f> lostCentre{{static_cast<float>(lost.x), static_cast<float>(lost.y)}}, lostMapped;
    cv::perspectiveTransform(lostCentre, lostMapped, m);
    const double lostU = lostMapped[0].x - kx - w / 2.0, lostV = lostMapped[0].y - ky - h / 2.0;
    for (int v = 0; v < scores.rows; ++v)
        for (int u = 0; u < scores.cols; ++u) {
            const float score = scores.at<float>(v, u);
            // The negated comparison also passes over a NaN score.
            if (!(score >= PellmarkParity跟踪器::外观最低相关)) continue;
            // Where this match puts the look's rectangle, from the place.
            const double du = u - middle.x - kx, dv = v - middle.y - ky;
            // Clear of the box, and nearer the place than the box.
            if (std::fabs(du - boxU) <= 找回位置分离比例 * w && std::fabs(dv - boxV) <= 找回位置分离比例 * h) continue;
            if (!(std::hypot(du / w, dv / h) < boxDistance)) continue;
            // A strong match counts wherever it lies nearer the place than the box. The weaker
            // ones that get this far must meet the three conditions below, and they only raise the
            // best peak, which 两处难分 judges afterwards.
            if (score >= PellmarkParity跟踪器::外观刷新最低相关) out.另有目标 = true;
            // Only a match of its own counts as another place (the slope of
            // the box's own match runs on past the box's surroundings), and
            // only at the place, carried on or not: a target coming out
            // from under a copy is where it was or where its motion took
            // it, and a blurred or plain look matches the background
            // farther off as weakly.
            const bool peak = 局部峰(scores, u, v);
            const bool atPlace = std::min(std::hypot(du / w, dv / h), std::hypot((du - lostU) / w, (dv - lostV) / h)) <=
                                 找回位置出露半径;
            if (beside && peak && atPlace && !(out.最佳峰值 >= score)) out.最佳峰值 = score;
        }
    return out;
}

// Trims 4 columns on the left and right and 3 rows above and below, so a 48 by 32 look gives a 40
// by 26 template. The look must be larger than 8 by 6 for anything to remain.
cv::Rect PellmarkParity产品化Recovery跟踪器::外观中部(const cv::Mat& 外观) {
    // The look's middle, as looks are matched (see 外观相关).
    return {4, 3, 外观.cols - 8, 外观.rows - 6};
}

// Compares with up to eight neighbours, fewer at the border. Equal neighbours do not rule a
// position out, so several points of a flat top can pass.
bool PellmarkParity产品化Recovery跟踪器::局部峰(const cv::Mat& 得分, int u, int v) {
    const float score = 得分.at<float>(v, u);
    for (int y = std::max(v - 1, 0); y <= std::min(v + 1, 得分.rows - 1); ++y)
        for (int x = std::max(u - 1, 0); x <= std::min(u + 1, 得分.cols - 1); ++x)
            if (得分.at<float>(y, x) > score) return false;
    return true;
}

// Warps the surroundings of a box into the look's units and scores the look's middle across them.
// The box's four corners must come in the same order as the rectangle's, from top left round by
// top right. 变换 is returned with the margin included, so points mapped through it land in canvas
// coordinates. A margin kx of 10 gives 29 score columns, because the template is 8 columns
// narrower than the look.
bool PellmarkParity产品化Recovery跟踪器::外观邻域(const 跟踪工作帧& F, const PellmarkParity四边形& 框, int kx, int ky,
                                                cv::Mat& 变换, cv::Mat& 得分) const {
    const cv::Mat& reference = 基础_.外观模板();
    const int w = reference.cols, h = reference.rows;
    // A header over the frame's own bytes, with no copy. The cast is needed because cv::Mat takes
    // a mutable pointer; the warp only reads from it.
    const cv::Mat gray(static_cast<int>(F.高度()), static_cast<int>(F.宽度()), CV_8UC1,
                       const_cast<uint8_t*>(F.像素().data()));
    std::vector<cv::Point2f> from, to{{0, 0}, {static_cast<float>(w), 0}, {static_cast<float>(w), static_cast<float>(h)},
                                      {0, static_cast<float>(h)}};
    for (const auto& p : 框.点数组) from.emplace_back(static_cast<float>(p.x), static_cast<float>(p.y));
    cv::Mat canvas;
    try {
        变换 = cv::getPerspectiveTransform(from, to);
        cv::Mat shift = cv::Mat::eye(3, 3, CV_64F);
        shift.at<double>(0, 2) = kx;
        shift.at<double>(1, 2) = ky;
        // The shift stands on the left so that it applies after the perspective mapping and moves
        // the finished look into the middle of the canvas.
        变换 = shift * 变换;
        cv::warpPerspective(gray, canvas, 变换, cv::Size(w + 2 * kx, h + 2 * ky), cv::INTER_AREA, cv::BORDER_CONSTANT,
                            cv::Scalar(0));
    } catch (const cv::Exception&) {
        return false;
    }
    canvas.convertTo(canvas, CV_32F);
    cv::matchTemplate(canvas, reference(外观中部(reference)), 得分, cv::TM_CCOEFF_NORMED);
    return true;
}

// Tells whether something that strongly resembles the target lies near the accepted box. The box's
// own match is excluded by a minimum offset, and a local peak is required so that the slope of
// that match does not count as a second object. 跟踪 stores the frame of such a sighting, and 开始接续
// relies on it.
bool PellmarkParity产品化Recovery跟踪器::旁有相似(const 跟踪工作帧& F, const PellmarkParity四边形& 框) const {
    const cv::Mat& reference = 基础_.外观模板();
    if (框.点数组.size() != 4 || reference.empty() || !PellmarkParity跟踪器::外观完整(reference)) return false;
    const int w = reference.cols, h = reference.rows;
    const int kx = static_cast<int>(std::ceil(旁有相似范围 * w)), ky = static_cast<int>(std::ceil(旁有相似范围 * h));
    cv::Mat m, scores;
    if (!外观邻域(F, 框, kx, ky, m, scores)) return false;
    const cv::Rect middle = 外观中部(reference);
    for (int v = 0; v < scores.rows; ++v)
        for (int u = 0; u < scores.cols; ++u) {
            if (!(scores.at<float>(v, u) >= PellmarkParity跟踪器::外观刷新最低相关)) continue;
            // Clear of the box's own match.
            const double du = u - middle.x - kx, dv = v - middle.y - ky;
            if (std::fabs(du) <= 旁有相似间隔 * w && std::fabs(dv) <= 旁有相似间隔 * h) continue;
            if (局部峰(scores, u, v)) return true;
        }
    return false;
}

// Searches on every failed frame of the hold period and at intervals afterwards, to limit the cost
// of a long loss. With a hold of 3 and an interval of 5, failures 1 to 3 search, then 8, 13 and so
// on. A negative hold counts as 0.
bool PellmarkParity产品化Recovery跟踪器::应搜索(int64_t 连续失败帧数, int64_t 保持帧数) {
    const int64_t hold = std::max<int64_t>(保持帧数, 0);
    return 连续失败帧数 <= hold || (连续失败帧数 - hold) % 丢失后搜索间隔帧数 == 0;
}

// Tries the snapshots in three rounds and returns the first candidate that passes. A whole round
// is finished before the next begins, so a find at the old position by any snapshot wins over a
// shifted one. Empty when all rounds fail.
std::optional<PellmarkParity产品化Recovery跟踪器::恢复候选> PellmarkParity产品化Recovery跟踪器::生成恢复候选(
    const 跟踪工作帧& F, Recovery阶段 阶段) {
    const auto list = 恢复快照();
    // Marks a candidate that came from the jump snapshot and still lies where it was. Comparing
    // addresses is enough, because 恢复快照 hands out pointers to the members themselves; a copied
    // snapshot would not be recognised.
    const auto from = [&](const 可靠快照* s, std::optional<恢复候选> c) {
        if (c) c->自跳变后起点 = 跳变后起点_ && s == &*跳变后起点_ && 仍在原处(c->四边形, s->四边形);
        return c;
    };
    for (const auto* s : list)
        if (auto c = 恢复尝试(*s, F, 阶段, true)) return from(s, c);
    // Nothing where the target was: after a fast camera move it is where
    // the camera took it.
    for (const auto* s : list)
        if (const auto d = 快照镜头位移(*s, F))
            if (auto c = 恢复尝试(*s, F, 阶段, true, d)) return from(s, c);
    // Nor there: a fast target went on as it was going.
    for (const auto* s : list)
        if (const auto d = 快照目标位移(*s, F))
            if (auto c = 恢复尝试(*s, F, 阶段, true, d)) return from(s, c);
    return std::nullopt;
}

bool PellmarkParity产品化Recovery跟踪器::仍在原处(const PellmarkParity四边形& 框, const PellmarkParity四边形& 原框) {
    const cv::Rect2d b = 标准化矩形(原框.外接矩形());
    const 点 away = 框.中心() - 原框.中心();
    return std::fabs(away.x) <= 找回位置分离比例 * b.width && std::fabs(away.y) <= 找回位置分离比例 * b.height;
}

std::optional<点> PellmarkParity产品化Recovery跟踪器::快照目标位移(const 可靠快照& S, const 跟踪工作帧& F) const {
    const auto v = 近期目标速度();
    if (!v) return std::nullopt;
    const double frames = static_cast<double>(F.帧编号 - S.帧.帧编号);
    点 shift{v->x * frames, v->y * frames};
    // Kept inside the picture: a target that met the edge turned back (or
    // left it), and the search around the last box covers one that turned.
    const cv::Rect2d b = 标准化矩形(S.四边形.外接矩形());
    const double W = static_cast<double>(F.宽度()), H = static_cast<double>(F.高度());
    // In a 640 wide frame, a box at x = 600 with width 30 can move right by at most 10, however
    // large the predicted shift. The zeros keep the lower bound from exceeding the upper one when
    // the box already sticks out, which std::clamp requires.
    shift.x = std::clamp(shift.x, std::min(-b.x, 0.0), std::max(W - b.x - b.width, 0.0));
    shift.y = std::clamp(shift.y, std::min(-b.y, 0.0), std::max(H - b.y - b.height, 0.0));
    if (!(std::hypot(shift.x, shift.y) >= PellmarkParity镜头运动::最小跟随位移)) return std::nullopt;
    return shift;
}

// The order is the order of trial: the box after a jump, the latest trusted one, then the anchor.
// An anchor from the same frame as the latest snapshot is left out, as it would repeat the same
// search. The pointers refer to members, so they must not be kept past a change to those.
std::vector<const PellmarkParity产品化Recovery跟踪器::可靠快照*> PellmarkParity产品化Recovery跟踪器::恢复快照() const {
    std::vector<const 可靠快照*> list;
    if (跳变后起点_) list.push_back(&*跳变后起点_);
    if (最近可靠_) list.push_back(&*最近可靠_);
    if (配置_.Recovery参考缓存上限 > 2 && 最近锚点_ && (!最近可靠_ || 最近可靠_->帧.帧编号 != 最近锚点_->帧.帧编号))
        list.push_back(&*最近锚点_);
    return list;
}

// The estimate is cached for the current frame by the snapshot's pixel address, so the local and
// expanded stages share it. Failures and shifts too small to matter are stored as empty, which
// saves repeating them too.
std::optional<点> PellmarkParity产品化Recovery跟踪器::快照镜头位移(const 可靠快照& S, const 跟踪工作帧& F) {
    if (镜头位移缓存帧_ != F.帧编号) {
        镜头位移缓存_.clear();
        镜头位移缓存帧_ = F.帧编号;
    }
    const uint8_t* key = S.帧.像素().data();
    if (const auto hit = 镜头位移缓存_.find(key); hit != 镜头位移缓存_.end()) return hit->second;
    auto d = PellmarkParity镜头运动::估计平移(S.帧, F);
    if (d && !(std::hypot(d->x, d->y) >= PellmarkParity镜头运动::最小跟随位移)) d.reset();
    镜头位移缓存_.emplace(key, d);
    return d;
}

// Searches for one snapshot's target in the current frame. Features are detected in the snapshot,
// followed by optical flow, and a motion model is fitted to the surviving pairs; the snapshot's
// outline mapped through that model is the candidate. Each test that fails returns empty, with no
// partial result. 检查尺度跳变 is off for the full frame search, whose outline is in other units.
std::optional<PellmarkParity产品化Recovery跟踪器::恢复候选> PellmarkParity产品化Recovery跟踪器::恢复尝试(
    const 可靠快照& S, const 跟踪工作帧& F, Recovery阶段 阶段, bool 检查尺度跳变, std::optional<点> 镜头位移) {
    const bool local = 阶段 == Recovery阶段::局部;
    // A working copy, so the changes for searching do not leak into the ordinary steps.
    PellmarkParity配置 R = 配置_;
    R.LK窗口半径 = local ? 配置_.Recovery局部LK窗口半径 : 配置_.Recovery扩大LK窗口半径;
    R.LK金字塔层数 = local ? 配置_.Recovery局部金字塔层数 : 配置_.Recovery扩大金字塔层数;
    // Minimums for a search, where motion can be larger than between neighbouring frames; a
    // configured value above the minimum stays as it is.
    R.LK最大迭代 = std::max<int64_t>(配置_.LK最大迭代, 30);
    R.最大LK误差 = std::max(配置_.最大LK误差, 40.0);
    R.RANSAC重投影阈值 = std::max(配置_.RANSAC重投影阈值, 1.5);
    R.最小内点数 = 配置_.Recovery最小内点数;
    R.最小内点比例 = 配置_.Recovery最小内点比例;
    R.运动有效覆盖率 = 配置_.Recovery最小覆盖率;
    R.最小整体置信度 = 配置_.Recovery最小置信度;
    // The choice is always automatic and every model is fitted.
    R.运行模型 = PellmarkParity运行模型::auto_;
    if (R.性能实现模式 == PellmarkParity性能实现模式::lazyOnly) R.性能实现模式 = PellmarkParity性能实现模式::stage44Gold;

    const cv::Rect2d b = 标准化矩形(S.四边形.外接矩形());
    // A local search adds 4 pixels per side, the other stages three quarters of the size but at
    // least 16. A 40 by 12 box therefore gains 30 pixels left and right and 16 above and below.
    const cv::Rect2d area =
        local ? 外扩(b, 4, 4) : 外扩(b, std::max(0.75 * b.width, 16.0), std::max(0.75 * b.height, 16.0));
    const auto detection = 恢复检测(S, F, 阶段, area, R);
    const auto minPoints = static_cast<size_t>(std::max<int64_t>(配置_.Recovery最小内点数, 0));
    if (!detection || detection->点.size() < minPoints) return std::nullopt;
    const 点 shift = 镜头位移.value_or(点{0, 0});
    std::optional<PellmarkParity光流输出> flow;
    // Image and points are moved by the same shift, so the flow starts close to the target. The
    // pairs collected below still take their start from the unshifted points, so the fitted model
    // includes the shift and maps the snapshot's outline directly into the current frame.
    if (镜头位移) {
        std::vector<点> moved = detection->点;
        for (auto& p : moved) p = p + shift;
        flow = PellmarkParityOpenCV::跟踪特征(PellmarkParity镜头运动::平移帧(S.帧, shift), F, moved, R);
    } else {
        flow = PellmarkParityOpenCV::跟踪特征(S.帧, F, detection->点, R);
    }
    if (!flow) return std::nullopt;
    std::vector<点> from, to;
    std::vector<double> fb, lk;
    // from and to grow together, and index i must mean the same feature in both. The error lists
    // feed averages only and may be shorter, since non-finite errors are dropped.
    for (size_t i = 0; i < flow->状态.size() && i < detection->点.size(); ++i) {
        if (!flow->状态[i]) continue;
        from.push_back(detection->点[i]);
        to.push_back(flow->点[i]);
        if (i < flow->FB误差.size() && std::isfinite(flow->FB误差[i])) fb.push_back(flow->FB误差[i]);
        if (i < flow->前向误差.size() && std::isfinite(flow->前向误差[i])) lk.push_back(flow->前向误差[i]);
        if (i < flow->后向误差.size() && std::isfinite(flow->后向误差[i])) lk.push_back(flow->后向误差[i]);
    }
    if (from.size() < minPoints) return std::nullopt;
    const auto evidence = PellmarkParity跟踪器::评估模型证据(from, to, F, R);
    const auto choice = PellmarkParity跟踪器::选择模型(evidence, R);
    if (!choice) return std::nullopt;
    const auto& c = *choice;
    if (c.内点数 < 配置_.Recovery最小内点数 || c.内点比例 < 配置_.Recovery最小内点比例 ||
        c.覆盖率 < 配置_.Recovery最小覆盖率 || !(c.重投影误差 <= 配置_.Recovery最大残差))
        return std::nullopt;
    const auto q = S.四边形.变换(c.矩阵);
    if (!q || !q->有效() || !(q->面积() > 1)) return std::nullopt;
    for (const auto& p : q->点数组)
        if (!F.点在边距内(0, p.x, p.y)) return std::nullopt;
    double T = R.RANSAC重投影阈值;
    if (c.模型 == PellmarkParity模型::homography) T *= R.Homography阈值倍率;
    // The product of inlier share, coverage and closeness of fit, so one weak factor pulls the
    // whole down. Shares of 0.8 and 0.5 with an error of 0.75 at a threshold of 1.5 give 0.8 * 0.5
    // * 0.5 = 0.2.
    const double m = c.内点比例 * c.覆盖率 * std::clamp(1 - c.重投影误差 / std::max(T, 1e-9), 0.0, 1.0);
    if (!(m >= 配置_.Recovery最小置信度)) return std::nullopt;
    const double ratio = q->面积() / std::max(S.四边形.面积(), 1e-9);
    const auto pairs = PellmarkParity尺度证据::从特征对(from, to, c.内点掩码, c.矩阵.平均尺度(), std::sqrt(ratio));
    // A length scale is squared to compare with an area ratio; NaN records that the features gave
    // no scale.
    const double featureRatio = pairs.中位尺度 > 0 ? pairs.中位尺度 * pairs.中位尺度 : std::numeric_limits<double>::quiet_NaN();
    if (检查尺度跳变) {
        // Half the logarithm of an area ratio is the logarithm of the length scale, so growing and
        // shrinking weigh the same: ratio 4 gives 0.693 and ratio 0.25 gives -0.693. The constant
        // is the same formula at 1e-9.
        const double j = ratio < 1e-9 ? -10.361632918473205 : 0.5 * std::log(ratio);
        if (!(std::fabs(j) <= 配置_.Recovery最大尺度跳变)) return std::nullopt;
    }
    // A candidate that does not hold the target's look is motion found
    // elsewhere (the background, another moving object): the same check as
    // the core step's.
    // A search after a loss finds motion anywhere in a wide region, so its
    // box must hold the look clearly, as a step must to refresh the look.
    double look = std::numeric_limits<double>::quiet_NaN();
    if (!PellmarkParity跟踪器::外观通过(基础_.外观模板(), PellmarkParity跟踪器::外观(F, *q), &look) ||
        look < PellmarkParity跟踪器::外观刷新最低相关)
        return std::nullopt;
    const double mult = local ? 配置_.Recovery局部最大中心跳变倍数 : 配置_.Recovery扩大最大中心跳变倍数;
    // The allowed distance follows the box's diagonal: 30 by 40 with a multiplier of 0.5 allows 25
    // pixels, and small boxes still get 12. It is measured from the shifted centre, so an expected
    // camera or target motion is not held against the candidate.
    const double D = std::hypot(b.width, b.height) * mult;
    const 点 c0 = q->中心(), c1 = S.四边形.中心() + shift;
    if (!(std::hypot(c0.x - c1.x, c0.y - c1.y) <= std::max(D, 12.0))) return std::nullopt;

    恢复候选 out;
    out.四边形 = *q;
    out.证据 = c;
    out.特征 = {detection->检测到,
                detection->网格筛选后,
                detection->亚像素后,
                static_cast<int64_t>(detection->点.size()),
                static_cast<int64_t>(from.size()),
                平均(fb),
                平均(lk)};
    out.搜索范围 = 扩展搜索范围(S.四边形, mult);
    out.置信度 = m;
    out.外观相关 = look;
    out.快照面积比 = ratio;
    out.特征面积比 = featureRatio;
    // The full frame search skips this here, because its area is in full frame units; 尝试完整Source恢复
    // makes the same check after mapping into the working region.
    if (检查尺度跳变 && !保持可信尺度(out, q->面积())) return std::nullopt;
    return out;
}

bool PellmarkParity产品化Recovery跟踪器::保持可信尺度(const 恢复候选& c, double 工作面积) const {
    const double boxRatio = 工作面积 / std::max(基础_.可信面积(), 1e-9);
    // What the features show from the snapshot, carried over to the vouched
    // size as the box's own ratio is.
    const double featureRatio = c.特征面积比 * boxRatio / std::max(c.快照面积比, 1e-9);
    // A loss spans frames that set no trend.
    return !PellmarkParity可信评定::尺度跳变可疑(boxRatio, {}, c.证据.内点数, featureRatio);
}

// Detects the snapshot's features, reusing earlier detections made for the same current frame when
// the implementation mode allows it. A missing detection is not stored, so it is tried again and
// counted as another miss.
std::optional<PellmarkParity检测输出> PellmarkParity产品化Recovery跟踪器::恢复检测(const 可靠快照& S,
                                                                                  const 跟踪工作帧& F,
                                                                                  Recovery阶段 阶段,
                                                                                  const cv::Rect2d& area,
                                                                                  const PellmarkParity配置& R) {
    if (!启用恢复缓存(配置_.性能实现模式)) return PellmarkParityOpenCV::检测特征(S.帧, R, area);
    const std::pair<int64_t, double> current{F.帧编号, F.当前时间};
    // The frame number and time together identify the frame; a change in either empties the cache,
    // which keeps it from growing over a run.
    if (Recovery缓存帧标识_ != current) {
        Recovery特征缓存_.clear();
        Recovery缓存帧标识_ = current;
    }
    // Holds the region, frame sizes and detection settings beside the frame identities. A new
    // setting that affects detection has to be added here, in the type's equality and in the hash,
    // or features found under another setting would be returned.
    const Recovery检测缓存键 key{.会话ID = 会话ID_,
                                 .阶段 = 阶段,
                                 .参考帧编号 = S.帧.帧编号,
                                 .参考PTS = S.帧.当前时间,
                                 .当前帧编号 = F.帧编号,
                                 .当前PTS = F.当前时间,
                                 .搜索范围 = area,
                                 .参考宽度 = S.帧.宽度(),
                                 .参考高度 = S.帧.高度(),
                                 .当前宽度 = F.宽度(),
                                 .当前高度 = F.高度(),
                                 .LK窗口半径 = R.LK窗口半径,
                                 .金字塔层数 = R.LK金字塔层数,
                                 .最大特征点数 = 配置_.最大特征点数,
                                 .角点质量阈值 = 配置_.角点质量阈值,
                                 .最小特征距离 = 配置_.最小特征距离,
                                 .参数版本 = 1};
    if (const auto hit = Recovery特征缓存_.find(key); hit != Recovery特征缓存_.end()) {
        ++Recovery缓存命中次数_;
        return hit->second;
    }
    auto detection = PellmarkParityOpenCV::检测特征(S.帧, R, area);
    if (detection) Recovery特征缓存_.emplace(key, *detection);
    ++Recovery缓存未命中次数_;
    return detection;
}

// Makes a candidate the accepted result. The core tracker is re-anchored first, and if it refuses,
// r is left untouched and false is returned, so the caller can go on to another stage. After that
// the frame result, its trace, the stored state and the state machine are all brought to recovered
// together.
bool PellmarkParity产品化Recovery跟踪器::应用恢复候选(const 恢复候选& c, PellmarkParity帧结果& r, const 跟踪工作帧& F,
                                                    PellmarkParityRecovery状态 s, int64_t delay,
                                                    const std::optional<std::string>& 原因) {
    // Read before the core tracker gets its new anchor and handed back after it, so the look owed
    // from before the jump carries over to the box found again.
    const auto owed = c.自跳变后起点 ? 基础_.可信评定().跳变前外观分数() : std::nullopt;
    if (!基础_.重新锚定(F, c.四边形)) {
        最近Recovery原因_ = "Recovery 候选无法建立新的工作坐标参考";
        ++恢复失败次数_;
        return false;
    }
    const std::string reason = 原因.value_or("局部/扩大 Recovery 高置信度重新捕获");
    // The full frame flag is taken from the reason's wording, so the text passed by 尝试完整Source恢复
    // has to keep the word it looks for.
    const bool full = 原因 && 原因->find("Source") != std::string::npos;
    r.候选四边形 = c.四边形;
    r.接受四边形 = r.显示四边形 = c.四边形;
    r.状态 = PellmarkParity结果状态::valid;
    r.模型 = c.证据.模型;
    r.特征 = c.特征;
    r.证据 = {c.证据};
    r.选定证据 = c.证据;
    r.保持帧数 = 0;
    r.错误说明.reset();
    写入恢复字段(r, PellmarkParityRecovery状态::recovered, reason, true, s == PellmarkParityRecovery状态::recoveringLocal,
                 s == PellmarkParityRecovery状态::recoveringExpanded, full, true, c.置信度, delay, c.搜索范围);

    auto& t = r.trace;
    // Saved before the trace's area is overwritten. From 1500 to 1800 the relative value below is
    // 1.2; a non-finite former area, or one of at most 1, gives 1.
    const double formerArea = t.Accepted面积;
    const 点 centre = c.四边形.中心();
    const double area = c.四边形.面积();
    t.选定模型 = std::string(显示名称(c.证据.模型));
    t.Raw四边形 = c.四边形;
    t.Accepted四边形 = t.Displayed四边形 = c.四边形;
    t.Raw中心X = t.Accepted中心X = centre.x;
    t.Raw中心Y = t.Accepted中心Y = centre.y;
    t.Raw面积 = t.Accepted面积 = area;
    t.初始面积相对值 = std::isfinite(formerArea) && formerArea > 1 ? area / formerArea : 1;
    t.检测特征数 = c.特征.检测到;
    t.跟踪输入数 = c.特征.跟踪输入;
    t.FB有效数 = c.特征.有效;
    t.内点数 = c.证据.内点数;
    t.内点比例 = c.证据.内点比例;
    t.覆盖率 = c.证据.覆盖率;
    t.中位重投影误差 = c.证据.中位重投影误差;
    t.平均重投影误差 = c.证据.重投影误差;
    t.置信度 = c.置信度;
    t.外观相关 = c.外观相关;
    // Found again, the box vouches only if it holds the look the target was
    // last vouched at: a twin or the background beside the target can hold
    // the reference over the limit a search must pass.
    // One found where the box held only as back from a size jump was owes
    // the look from before the jump, as that box did: a search from a box
    // carried off finds it again where it was. Found away from it, the
    // search found something the held box was not on.
    if (owed) 基础_.找回自跳变后未证框(*owed);
    // An assignment, so it replaces the core step's verdict on the failed box. Both look tests
    // must pass for the box to count as trusted; a find that is valid but doubted does not refresh
    // the snapshots.
    t.疑似丢失 = !基础_.找回可信(c.外观相关) || !基础_.可信评定().跳变后外观已回(c.外观相关, c.证据.内点数);
    t.保持上一可靠框 = false;
    t.状态 = PellmarkParity结果状态::valid;
    t.Accepted尺度状态 = PellmarkParity尺度门结果::off;
    t.Accepted尺度原因 = "Recovery 保持尺度连续，候选通过尺度跳变门";
    t.诊断尺度X = c.证据.矩阵.尺度X();
    t.诊断尺度Y = c.证据.矩阵.尺度Y();
    t.诊断剪切量 = c.证据.矩阵.剪切量();
    t.最大直角偏差 = c.四边形.最大直角偏差();
    t.对边平行误差 = c.四边形.对边平行误差();
    写入恢复字段(t, PellmarkParityRecovery状态::recovered, reason, true, r.局部Recovery尝试, r.扩大Recovery尝试, full,
                 true, c.置信度, delay, c.搜索范围);

    最近Recovery原因_ = reason;
    最近恢复置信度_ = c.置信度;
    最近Recovery搜索范围_ = c.搜索范围;
    当前Recovery状态_ = PellmarkParityRecovery状态::recovered;
    状态机_.恢复成功();
    ++恢复成功次数_;
    // Ends the loss, so a later failure starts a new delay count.
    丢失起始帧_.reset();
    return true;
}

// Decides whether the full frame search is due. An interval of 0 or less turns it off; with 30 and
// a last attempt at frame 100, the next is due at 130. A frame number below the last attempt is
// refused. The original frame and target must exist, and the state must still be held or lost.
bool PellmarkParity产品化Recovery跟踪器::应尝试完整Source恢复(int64_t k) const {
    if (!配置_.启用Recovery || 配置_.Recovery全源恢复间隔帧数 <= 0) return false;
    if (上次完整Source尝试帧_ && !(k >= *上次完整Source尝试帧_ && k - *上次完整Source尝试帧_ >= 配置_.Recovery全源恢复间隔帧数))
        return false;
    if (!原始完整帧_ || !原始完整目标_) return false;
    return 当前Recovery状态_ == PellmarkParityRecovery状态::held || 当前Recovery状态_ == PellmarkParityRecovery状态::lost;
}

// Searches the full current frame G for the target as it was first drawn, then brings the find
// into the working region W. Three coordinate systems meet here: full frame pixels, source units
// given by size, and working pixels. If the outline does not fit W, 移到候选 may supply a moved
// region, and the candidate is then applied on that frame instead.
bool PellmarkParity产品化Recovery跟踪器::尝试完整Source恢复(const 跟踪工作帧& G, const 跟踪工作帧& W,
                                                          const PellmarkParity坐标桥& B, int64_t k,
                                                          PellmarkParity帧结果& r, cv::Size2d size,
                                                          const 工作区移动& 移到候选) {
    if (!应尝试完整Source恢复(k) || !(size.width > 0 && size.height > 0)) return false;
    // Stamped before the search, so a failed attempt also waits out the interval.
    上次完整Source尝试帧_ = k;
    ++Recovery尝试次数_;
    ++全源Recovery尝试次数_;
    r.Recovery尝试 = r.trace.Recovery尝试 = true;
    r.全源Recovery尝试 = r.trace.全源Recovery尝试 = true;

    // Full frame pixels per source unit. A 1920 wide frame for a 3840 wide source gives 0.5, so x
    // = 200 is searched at 100, and the found outline is divided by the same factor on the way
    // back.
    const double vx = static_cast<double>(原始完整帧_->宽度()) / size.width;
    const double vy = static_cast<double>(原始完整帧_->高度()) / size.height;
    PellmarkParity四边形 target = *原始完整目标_;
    for (auto& p : target.点数组) p = {p.x * vx, p.y * vy};
    std::string reason;
    const 可靠快照 drawn{*原始完整帧_, target};
    auto found = 恢复尝试(drawn, G, Recovery阶段::完整Source, false);
    if (!found)
        if (const auto d = 快照镜头位移(drawn, G)) found = 恢复尝试(drawn, G, Recovery阶段::完整Source, false, d);
    if (const auto& c = found) {
        PellmarkParity四边形 q = c->四边形;
        for (auto& p : q.点数组) p = {p.x / vx, p.y / vy};
        const cv::Rect2d frame = B.源帧矩形();
        const cv::Rect2d qb = 标准化矩形(q.外接矩形());
        // Tested in source units, before any mapping into the working region, so an outline partly
        // outside the source is refused even if a region could be moved onto it.
        if (!q.有效() || !(qb.x >= frame.x && qb.y >= frame.y && qb.x + qb.width <= frame.x + frame.width &&
                           qb.y + qb.height <= frame.y + frame.height)) {
            reason = "完整 Source 候选超出源帧边界";
        } else {
            const auto fits = [&](const 跟踪工作帧& w, const PellmarkParity四边形& p) {
                bool inside = w.宽度() > 0 && w.高度() > 0;
                for (const auto& pt : p.点数组) inside = inside && w.点在边距内(0, pt.x, pt.y);
                return inside;
            };
            PellmarkParity四边形 p = B.源四边形到工作四边形(q);
            const 跟踪工作帧* on = &W;
            // A target found outside the working region (the camera moved it
            // away) is taken up where the region can be moved onto it.
            std::optional<std::pair<跟踪工作帧, PellmarkParity坐标桥>> moved;
            if (!fits(W, p) && 移到候选 && (moved = 移到候选(q))) {
                p = moved->second.源四边形到工作四边形(q);
                on = &moved->first;
            }
            // Checked again because the outline may have been remapped into a moved region, or no
            // moved region was available.
            if (!fits(*on, p)) {
                reason = "完整 Source 候选无法映射回当前工作区";
            } else if (!保持可信尺度(*c, p.面积())) {
                reason = "完整 Source 候选尺度与最近可信尺度不符";
            } else {
                // The outline and search range are in working coordinates now; the evidence, the
                // feature figures and both area ratios stay as measured in the full frame.
                恢复候选 mapped{p,         c->证据,      c->特征, 扩展搜索范围(p, 配置_.Recovery扩大最大中心跳变倍数),
                                c->置信度, c->外观相关, c->快照面积比, c->特征面积比};
                const int64_t delay = 丢失起始帧_ ? std::max<int64_t>(k - *丢失起始帧_, 0) : 0;
                // A refusal returns at once, because 应用恢复候选 has already stored its reason and
                // counted the failure, which the end of this method would otherwise do a second
                // time.
                if (!应用恢复候选(mapped, r, *on, PellmarkParityRecovery状态::recoveringExpanded, delay,
                                  std::string("完整 Source Recovery 高置信度重新捕获")))
                    return false;
                // Found within the working region, the box is judged as one
                // the searches there find. (A region moved onto it holds
                // nothing of the place or the motion from before, in its
                // own coordinates.)
                if (on == &W) 找回后核对(W, r);
                return true;
            }
        }
    } else {
        reason = "完整 Source Recovery 没有足够证据";
    }
    // The shared end for a missing or rejected candidate. The local and expanded flags from this
    // frame's earlier searches are passed through, so the record still shows which stages ran, and
    // the stored state becomes lost, which lets the next attempt run when its interval is over.
    最近Recovery原因_ = reason;
    当前Recovery状态_ = PellmarkParityRecovery状态::lost;
    const bool tried = 是保持或丢失(r.状态);
    写入恢复字段(r, PellmarkParityRecovery状态::lost, reason, tried, r.局部Recovery尝试, r.扩大Recovery尝试, true, false, 0,
                 r.Recovery延迟帧数, {});
    写入恢复字段(r.trace, PellmarkParityRecovery状态::lost, reason, tried, r.trace.局部Recovery尝试,
                 r.trace.扩大Recovery尝试, true, false, 0, r.trace.Recovery延迟帧数, {});
    ++恢复失败次数_;
    return false;
}

}  // namespace velmora
