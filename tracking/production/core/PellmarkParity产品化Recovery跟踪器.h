#pragma once
// Wraps the parity core tracker and finds the target again after the core
// has lost it: a local, then an expanded search from the last reliable
// frames, and on request a search of the whole source frame for the initial
// target. A found target re-anchors the core and the frame is reported as
// recovered. One instance per run direction, one thread at a time.

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/uuid.h"
#include "tracking/parity/PellmarkParity跟踪器.h"
#include "tracking/production/core/小目标PlanarROI规划.h"

namespace velmora {

class PellmarkParity产品化Recovery跟踪器 {
public:
    struct 可靠快照 {
        跟踪工作帧 帧;
        PellmarkParity四边形 四边形;
    };
    struct 恢复候选 {
        PellmarkParity四边形 四边形;
        PellmarkParity模型证据 证据;
        PellmarkParity特征统计 特征;
        std::vector<double> 搜索范围;
        double 置信度 = 0;
        // How the box holds the target's reference look (NaN when the
        // reference is flat and cannot tell).
        double 外观相关 = std::numeric_limits<double>::quiet_NaN();
        // The box's area over its snapshot's, and the same change as the
        // inliers' own pairwise scale shows it (NaN when they cannot tell).
        double 快照面积比 = 1;
        double 特征面积比 = std::numeric_limits<double>::quiet_NaN();
        // Found from the box held only as back from a size jump (跳变后起点_),
        // and where it was (仍在原处).
        bool 自跳变后起点 = false;
    };
    enum class Recovery阶段 { 局部, 扩大, 完整Source };
    // Identifies one detection of a recovery search: who searched, which
    // snapshot frame, which current frame, where and with which settings.
    struct Recovery检测缓存键 {
        Uuid 会话ID;
        Recovery阶段 阶段 = Recovery阶段::局部;
        int64_t 参考帧编号 = 0;
        double 参考PTS = 0;
        int64_t 当前帧编号 = 0;
        double 当前PTS = 0;
        cv::Rect2d 搜索范围;
        int64_t 参考宽度 = 0;
        int64_t 参考高度 = 0;
        int64_t 当前宽度 = 0;
        int64_t 当前高度 = 0;
        int64_t LK窗口半径 = 0;
        int64_t 金字塔层数 = 0;
        int64_t 最大特征点数 = 0;
        double 角点质量阈值 = 0;
        double 最小特征距离 = 0;
        int64_t 参数版本 = 1;

        friend bool operator==(const Recovery检测缓存键&, const Recovery检测缓存键&) = default;
        // Combines every field in order; the rectangle is standardized first
        // and -0.0 hashes like 0, so keys that compare equal hash equal.
        struct 哈希 {
            size_t operator()(const Recovery检测缓存键& k) const;
        };
    };

    // Rethrows the core tracker's errors.
    PellmarkParity产品化Recovery跟踪器(const 跟踪工作帧& 帧, PellmarkParity配置 配置, std::string 方向,
                                       std::optional<跟踪工作帧> 原始完整帧,
                                       std::optional<PellmarkParity四边形> 原始完整目标, Uuid 会话ID,
                                       const cv::Rect2d& 初始框, cv::Size2d 原始完整源尺寸);

    PellmarkParity帧结果 跟踪(const 跟踪工作帧& 帧);
    // The last box carried into a moved working region: the boxes seen
    // before it, in other coordinates, no longer tell the target's motion;
    // the size it was last vouched at holds on (the region keeps its scale).
    bool 重新锚定(const 跟踪工作帧& 帧, const PellmarkParity四边形& 四边形) {
        近期可靠中心_.clear();
        接续帧_.reset();
        旁有相似帧_.reset();
        return 基础_.重新锚定(帧, 四边形, PellmarkParity跟踪器::锚定尺度::保持可信);
    }
    bool 应尝试完整Source恢复(int64_t 帧编号) const;
    // A working frame and its bridge for a region moved onto a box given in
    // source pixels (nothing when the region cannot move).
    using 工作区移动 = std::function<std::optional<std::pair<跟踪工作帧, PellmarkParity坐标桥>>(
        const PellmarkParity四边形& 源四边形)>;
    // A target found outside the working region is taken up on 移到候选's
    // frame when it gives one (the tracker is then anchored on that frame).
    bool 尝试完整Source恢复(const 跟踪工作帧& 全源帧, const 跟踪工作帧& 工作帧, const PellmarkParity坐标桥& 坐标桥,
                             int64_t 帧编号, PellmarkParity帧结果& 结果, cv::Size2d 源尺寸,
                             const 工作区移动& 移到候选 = nullptr);

    static std::vector<double> 扩展搜索范围(const PellmarkParity四边形& 四边形, double 倍数);

    // Each failed frame searches near the last reliable boxes (up to four
    // detections and wide optical-flow passes, several times a normal step).
    // Once the hold is spent and the target is lost, only every this many
    // frames searches, so that a lost run does not slow to a few frames a
    // second; a target that comes back is found at most this many frames
    // late.
    static constexpr int64_t 丢失后搜索间隔帧数 = 4;
    // Whether the failed frame that makes 连续失败帧数 in a row searches,
    // with a hold of 保持帧数 frames.
    static bool 应搜索(int64_t 连续失败帧数, int64_t 保持帧数);

    int64_t Recovery尝试次数() const { return Recovery尝试次数_; }
    int64_t 局部Recovery尝试次数() const { return 局部Recovery尝试次数_; }
    int64_t 扩大Recovery尝试次数() const { return 扩大Recovery尝试次数_; }
    int64_t 全源Recovery尝试次数() const { return 全源Recovery尝试次数_; }
    int64_t 恢复成功次数() const { return 恢复成功次数_; }
    int64_t 恢复失败次数() const { return 恢复失败次数_; }
    double 最近恢复置信度() const { return 最近恢复置信度_; }
    const std::vector<double>& 最近Recovery搜索范围() const { return 最近Recovery搜索范围_; }
    PellmarkParityRecovery状态 当前Recovery状态() const { return 当前Recovery状态_; }
    const std::string& 最近Recovery原因() const { return 最近Recovery原因_; }
    int64_t Recovery缓存命中次数() const { return Recovery缓存命中次数_; }
    int64_t Recovery缓存未命中次数() const { return Recovery缓存未命中次数_; }
    const PellmarkParity跟踪器& 基础() const { return 基础_; }

private:
    std::optional<恢复候选> 生成恢复候选(const 跟踪工作帧& 帧, Recovery阶段 阶段);
    // With 镜头位移, the search follows the camera: the snapshot's picture,
    // its points and the place the target is looked for are moved by it
    // first (the detection stays that of the snapshot).
    std::optional<恢复候选> 恢复尝试(const 可靠快照& 快照, const 跟踪工作帧& 帧, Recovery阶段 阶段, bool 检查尺度跳变,
                                    std::optional<点> 镜头位移 = std::nullopt);
    // The snapshots a search starts from, newest first.
    std::vector<const 可靠快照*> 恢复快照() const;
    // The camera's motion from a snapshot to the current frame when it is
    // too large for the flow alone (once per snapshot and frame).
    std::optional<点> 快照镜头位移(const 可靠快照& 快照, const 跟踪工作帧& 帧);
    // Where the target's own motion took it from a snapshot by the current
    // frame: its mean motion over the last reliable frames, carried on for
    // the frames since the snapshot but never past the picture's edge
    // (where a bouncing target turns back). Nothing when that is too short a
    // way for the flow not to reach by itself.
    std::optional<点> 快照目标位移(const 可靠快照& 快照, const 跟踪工作帧& 帧) const;
    static constexpr size_t 目标运动帧数 = 6;
    // The detection of one search, through the per-frame cache when the
    // implementation mode asks for it.
    std::optional<PellmarkParity检测输出> 恢复检测(const 可靠快照& 快照, const 跟踪工作帧& 帧, Recovery阶段 阶段,
                                                  const cv::Rect2d& 区域, const PellmarkParity配置& R);
    // Whether a found box, of 工作面积 in the core's working pixels, keeps
    // the size the target was last vouched at, by the rule a step's box
    // keeps it by: a snapshot's box may itself have been only followed, and
    // the drawn box tells nothing of the size the target has come to.
    bool 保持可信尺度(const 恢复候选& 候选, double 工作面积) const;
    bool 应用恢复候选(const 恢复候选& 候选, PellmarkParity帧结果& 结果, const 跟踪工作帧& 帧,
                      PellmarkParityRecovery状态 状态, int64_t 延迟, const std::optional<std::string>& 原因);

    PellmarkParity配置 配置_;
    std::string 方向_;
    Uuid 会话ID_;
    PellmarkParity跟踪器 基础_;
    PellmarkParityRecovery状态机 状态机_;
    std::optional<可靠快照> 最近可靠_;
    std::optional<可靠快照> 最近锚点_;
    // The last box suspected only as back from a size jump, newer than
    // 最近可靠_: a search after a loss starts from it first (see
    // PellmarkParity可信评定::判定::仅跳变后未证).
    std::optional<可靠快照> 跳变后起点_;
    // Where the target was last vouched before the box took up again after
    // frames that did not vouch (held, lost or suspected), in the working
    // frame's coordinates. An identical copy passing over the target can
    // take the box with it; the target then comes out from under it where
    // it was. A box that moved away from that place while something nearer
    // to it still holds the target's look is one of two that do: it does
    // not vouch for the target. The place is let go after 找回位置保留帧数
    // vouched frames in a row.
    std::optional<PellmarkParity四边形> 找回前位置_;
    int64_t 找回前帧_ = 0;
    点 找回前速度_{0, 0};
    int64_t 找回后可信帧数_ = 0;
    bool 上步可信_ = true;
    static constexpr int64_t 找回位置保留帧数 = 90;
    // The target's motion before the loss carries the place on for this
    // many frames at most: a target that drifts along a curve is soon off a
    // straight line, and a place carried on along it for seconds ends up
    // where the target never was (nearer a copy that went the same way).
    static constexpr int64_t 找回位置外推帧数 = 30;
    // Two boxes further apart than this share of the box's width or height
    // (either) are two places: a box half a box off its target overlaps it
    // by IoU 0.3 and less, and a look matched at small shifts peaks within
    // a few of its pixels.
    static constexpr double 找回位置分离比例 = 0.25;
    // Whether 框 is still over 原框: neither centre off by more than
    // 找回位置分离比例 of 原框's width or height.
    static bool 仍在原处(const PellmarkParity四边形& 框, const PellmarkParity四边形& 原框);
    // What the watched place shows while the box is away from it: whether
    // something nearer the place than the box, clear of it, holds the look
    // as a box must to refresh it (another target), and the best match of
    // its own there at all while the box is beside the place (NaN: none,
    // or the box is still over the place or far from it).
    struct 找回位置相似 {
        bool 另有目标 = false;
        double 最佳峰值 = std::numeric_limits<double>::quiet_NaN();
        bool 离开 = false;  // the box is away from the place
    };
    找回位置相似 找回位置所见(const 跟踪工作帧& 帧, const PellmarkParity四边形& 框) const;
    // Whether the box and the watched place cannot be told apart: the place
    // still holds the look as a box must to pass at all, with the box
    // beside it. A copy that covered the target and took the box away
    // leaves the target coming out from under it, matching .4 to .6 while
    // it is half hidden. A textured target that moved away leaves the
    // background, matching under .3; a blurred one leaves background that
    // matches its smooth look at .42 to .45, but a target fast enough to
    // blur is more than two boxes off by then.
    static bool 两处难分(const 找回位置相似& 所见);
    // How far from the place a weak match counts, and how far from it the
    // box may be for one to count, in shares of the box's width and height:
    // a copy crossing the target is beside it.
    static constexpr double 找回位置出露半径 = 0.5;
    static constexpr double 找回位置两处最远 = 2.0;
    // Whether the box, away from the watched place, is one of two: the place
    // shows another target or something like it now, or did so and has not
    // yet shown nothing of the look on 找回位置澄清帧数 steps in a row
    // (两处未分明): a copy coming over the target hides more of it at every
    // step, and the target under it stops matching at all some frames
    // before the copy is over it; a target that left the place leaves the
    // background there. Moves the count of such steps on.
    bool 找回位置另有其一(const 跟踪工作帧& 帧, const PellmarkParity四边形& 框);
    bool 两处未分明() const;
    static constexpr int64_t 找回位置澄清帧数 = 5;
    int64_t 找回位置空帧数_ = 0;
    // Whether the place would be taken afresh from a box that vouched for
    // only a few steps in a row: a copy covering the target holds the look
    // for a step or two on the handful of points it took, beside where the
    // target was; a place taken from that box moves with the copy.
    bool 找回位置取自短暂可信() const;
    static constexpr int64_t 找回位置确立帧数 = 5;
    // Vouched steps in a row now, and in the last such run.
    int64_t 可信段帧数_ = 0;
    int64_t 上段可信帧数_ = 找回位置确立帧数;
    // Whether the watched place has shown another target nearer it than the
    // box since it was taken. The boxes that vouched before that may have
    // been on the copy all along (it covered the target, so nothing nearer
    // matched yet): a place taken afresh from them after a step that did not
    // vouch would move with the copy, so the place already watched is kept
    // until it is let go.
    bool 守住找回前位置() const;
    // Takes the place to watch from the last vouched box, unless the one
    // watched is kept (守住找回前位置, 找回位置取自短暂可信).
    void 取找回前位置();
    // A box found again by a search away from the place is judged against
    // it as a step's box is: a search finds a copy that covers the target as
    // readily as the target, and one found beside the target while the
    // target still shows where it was is one of two.
    void 找回框对照找回前位置(const 跟踪工作帧& 帧, PellmarkParity帧结果& 结果);
    // What a box found again by any search owes before it vouches: the
    // place above, and the way the target was going when a copy was seen
    // beside it (开始接续). The search over the whole source frame, from
    // the drawn look, finds a copy covering the target as readily as the
    // local ones: one found 43 to 58 px off the target on a copy that
    // covered half of it, at a look of .75 to .98, vouched at once.
    void 找回后核对(const 跟踪工作帧& 帧, PellmarkParity帧结果& 结果);
    bool 找回位置另有目标_ = false;
    // The target's mean motion per frame over the last reliable frames
    // (nothing when they are too few to tell).
    std::optional<点> 近期目标速度() const;
    // A box that takes up again after steps with no points (the core held
    // or lost it, or a search found it) within 找回位置外推帧数 frames of
    // a step that showed something else beside the box holding the look
    // (旁有相似) may be on that copy: it covered the target, holds the look
    // as well as the target, and where the target is hidden nothing at the
    // place tells them apart. The copy moves on its own path, the target as
    // it moved before the loss: the box vouches only once it has gone, over
    // 接续核对步数 steps, the way the target was going (within
    // 接续每帧容差 px a frame, and 接续速度容差比例 of its speed). A
    // take-up not settled within 找回位置外推帧数 frames is let go (the
    // target's motion before the loss tells nothing by then; the watched
    // place judges it).
    void 开始接续(int64_t 帧编号);
    // Whether the look matches, as a box must to refresh it, at a place of
    // its own beside the box (up to 旁有相似范围 box sizes off, clear of
    // its own match by 旁有相似间隔 of its size).
    bool 旁有相似(const 跟踪工作帧& 帧, const PellmarkParity四边形& 框) const;
    static constexpr double 旁有相似范围 = 2.0;
    static constexpr double 旁有相似间隔 = 0.5;
    std::optional<int64_t> 旁有相似帧_;
    // The frame around 框 out to kx, ky of the look's units on each side,
    // matched against the look's middle (外观中部); 变换 maps the frame to
    // that canvas. False when the box cannot be mapped.
    bool 外观邻域(const 跟踪工作帧& 帧, const PellmarkParity四边形& 框, int kx, int ky, cv::Mat& 变换,
                  cv::Mat& 得分) const;
    static cv::Rect 外观中部(const cv::Mat& 外观);
    static bool 局部峰(const cv::Mat& 得分, int u, int v);
    bool 接续未随目标(int64_t 帧编号, 点 中心);
    static constexpr size_t 接续核对步数 = 4;
    static constexpr double 接续每帧容差 = 3.0;
    static constexpr double 接续速度容差比例 = 0.25;
    bool 失点后_ = false;
    std::optional<int64_t> 接续帧_;
    点 接续速度_{0, 0};
    std::deque<std::pair<int64_t, 点>> 接续中心_;
    int64_t 连续可靠帧数_ = 0;
    // The box centres of the last reliable frames (up to 目标运动帧数), oldest first.
    std::deque<std::pair<int64_t, 点>> 近期可靠中心_;
    std::optional<int64_t> 丢失起始帧_;
    std::optional<int64_t> 上次完整Source尝试帧_;
    std::optional<跟踪工作帧> 原始完整帧_;
    std::optional<PellmarkParity四边形> 原始完整目标_;
    cv::Size2d 原始完整源尺寸_;
    int64_t Recovery尝试次数_ = 0;
    int64_t 局部Recovery尝试次数_ = 0;
    int64_t 扩大Recovery尝试次数_ = 0;
    int64_t 全源Recovery尝试次数_ = 0;
    int64_t 恢复成功次数_ = 0;
    int64_t 恢复失败次数_ = 0;
    double 最近恢复置信度_ = 0;
    std::vector<double> 最近Recovery搜索范围_;
    PellmarkParityRecovery状态 当前Recovery状态_ = PellmarkParityRecovery状态::tracking;
    std::string 最近Recovery原因_;
    // Detections made while the identified frame is current; emptied when
    // the current frame changes, so it holds one frame's searches at most.
    std::optional<std::pair<int64_t, double>> Recovery缓存帧标识_;
    std::unordered_map<Recovery检测缓存键, PellmarkParity检测输出, Recovery检测缓存键::哈希> Recovery特征缓存_;
    // 快照镜头位移 of the current frame, by the snapshot's pixel storage
    // (the full source frame and a working one may share a frame number).
    std::unordered_map<const uint8_t*, std::optional<点>> 镜头位移缓存_;
    std::optional<int64_t> 镜头位移缓存帧_;
    int64_t Recovery缓存命中次数_ = 0;
    int64_t Recovery缓存未命中次数_ = 0;
};

}  // namespace velmora
