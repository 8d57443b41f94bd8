/*
 * Tracks one target in working-frame coordinates and reports each result in source pixels too. A
 * frame goes through the tracker, then, if a pixel buffer came with it, through a full-source
 * search when the result is not valid, and last through 完成结果, which maps the quads and may move
 * the region. The current plan ties these steps together: it is replaced only once the tracker has
 * accepted a new anchor or found the target, and each replacement leaves a coordinate change for
 * the caller to fetch.
 */
#include "tracking/production/core/PellmarkParity动态ROI会话.h"

#include <cmath>
#include <limits>

#include "tracking/parity/PellmarkParity运行词汇.h"

namespace velmora {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Shared edges count as inside, and a NaN coordinate makes the answer false.
bool 包含(const cv::Rect2d& outer, const cv::Rect2d& inner) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
           inner.y + inner.height <= outer.y + outer.height;
}

}  // namespace

std::optional<跟踪工作帧> PellmarkParity动态ROI会话::完整源帧(int64_t 读取序号, const cv::Mat& 像素缓冲区, double PTS,
                                                               double 解码耗时) const {
    try {
        // A configured edge below 320 is raised to it: 200 becomes 320, while 960 stays 960.
        return 跟踪工作帧::从像素缓冲区(读取序号, 像素缓冲区, 视频方向_, std::max<int64_t>(配置_.最大工作边长, 320), 320,
                                        false, PTS, 解码耗时);
    } catch (...) {
        // A picture that cannot be turned into a frame only costs the full-source search; tracking
        // in the region goes on.
        return std::nullopt;
    }
}

// Following is decided here once for the whole session: it needs both the configuration switch and
// a plan whose metrics chose the small-target path.
PellmarkParity动态ROI会话::PellmarkParity动态ROI会话(const 跟踪工作帧& 帧, int64_t 读取序号, const cv::Mat* 像素缓冲区,
                                                     double PTS, double 解码耗时, const 小目标PlanarROI规划& 规划,
                                                     const PellmarkParity配置& 配置, std::string 方向,
                                                     视频方向 方向值, cv::Size2d 编码尺寸)
    : 配置_(配置),
      方向_(std::move(方向)),
      视频方向_(方向值),
      编码尺寸_(编码尺寸),
      是否启用动态跟随_(配置.启用动态ROI && 规划.目标度量.是否小目标精密路径()),
      当前规划_(规划) {
    std::optional<跟踪工作帧> full;
    if (像素缓冲区) full = 完整源帧(读取序号, *像素缓冲区, PTS, 解码耗时);
    // Built in the body because it needs the optional full frame. It must read 方向_, since the
    // parameter 方向 was moved from in the initializer list.
    跟踪器_ = std::make_unique<PellmarkParity产品化Recovery跟踪器>(
        帧, 配置_, 方向_, std::move(full), PellmarkParity四边形(规划.目标度量.源目标矩形), Uuid::generate(),
        规划.工作目标矩形, 规划.源视觉尺寸);
}

// Builds a valid result from the plan's own target box without running the tracker. It reads
// 当前规划_, so it describes the initial box only while the region has not moved.
PellmarkParity帧结果 PellmarkParity动态ROI会话::初始帧结果(const 跟踪工作帧& 帧) const {
    const PellmarkParity四边形 quad(当前规划_.工作目标矩形);
    const PellmarkParity四边形 source(当前规划_.目标度量.源目标矩形);
    PellmarkParity帧结果 r;
    r.帧编号 = 帧.帧编号;
    r.当前时间 = 帧.当前时间;
    r.帧 = 帧;
    r.候选四边形 = quad;
    r.接受四边形 = r.显示四边形 = quad;
    r.状态 = PellmarkParity结果状态::valid;
    r.模型 = PellmarkParity模型::translation;
    r.trace = PellmarkParity帧Trace::基础Trace(帧, 方向_, PellmarkParity矩阵::单位(), quad, PellmarkParity结果状态::valid,
                                               PellmarkParity模型::translation, 0, 0, false, 0);
    auto& t = r.trace;
    t.Raw四边形 = quad;
    t.Raw中心X = quad.中心().x;
    t.Raw中心Y = quad.中心().y;
    t.Raw面积 = quad.面积();
    t.样本类型 = PellmarkParity样本类型::measured;
    t.模型来源 = "初始化目标框";
    // The result and its trace carry the same fields, so one generic lambda fills both and they
    // cannot disagree.
    const auto fill = [&](auto& x) {
        x.源帧尺寸 = 当前规划_.源视觉尺寸;
        x.工作ROI源坐标 = 当前规划_.源ROI;
        x.Raw源四边形 = x.Accepted源四边形 = x.Displayed源四边形 = source;
        // Nothing is measured on this frame: infinity passes any finite minimum distance, and NaN
        // marks a guard band that was not computed.
        x.工作区边缘距离 = x.源帧边缘距离 = std::numeric_limits<double>::infinity();
        x.ROIGuardBand = nan;
        x.ROI跟随状态 = PellmarkParityROI跟随状态::stable;
        x.ROI重定位次数 = 0;
        x.ROI重定位重检测 = false;
        x.目标在工作区内 = x.目标在源帧内 = true;
        x.Recovery状态 = PellmarkParityRecovery状态::tracking;
        x.Recovery原因.clear();
        x.Recovery尝试 = x.局部Recovery尝试 = x.扩大Recovery尝试 = x.全源Recovery尝试 = x.Recovery成功 = false;
        x.Recovery置信度 = 0;
        x.Recovery延迟帧数 = 0;
        x.Recovery搜索范围.clear();
    };
    fill(r);
    fill(t);
    r.Accepted源中心 = source.中心();
    r.ROI位移 = {0, 0};
    t.Accepted源中心X = source.中心().x;
    t.Accepted源中心Y = source.中心().y;
    t.ROI位移X = t.ROI位移Y = 0;
    return r;
}

PellmarkParity帧结果 PellmarkParity动态ROI会话::跟踪(const 跟踪工作帧& 帧, int64_t 读取序号, double PTS,
                                                  const cv::Mat* 像素缓冲区, double 解码耗时) {
    PellmarkParity帧结果 r = 跟踪器_->跟踪(帧);
    // Must come before 完成结果, so that a recovered result is mapped with the plan that the search
    // may have put in 当前规划_.
    if (像素缓冲区) 尝试恢复(读取序号, *像素缓冲区, 帧, r, PTS, 解码耗时);
    完成结果(r, 帧, 读取序号, PTS, 像素缓冲区, 解码耗时);
    return r;
}

void PellmarkParity动态ROI会话::完成结果(PellmarkParity帧结果& r, const 跟踪工作帧& 帧, int64_t 读取序号, double PTS,
                                         const cv::Mat* 像素缓冲区, double 解码耗时) {
    // A copy, because 当前规划_ may be replaced below while this result still has to be described in
    // the region it was tracked in.
    const 小目标PlanarROI规划 old = 当前规划_;
    const PellmarkParity坐标桥 bridge = old.坐标桥();
    std::optional<PellmarkParity四边形> rawSource;
    if (r.候选四边形) rawSource = bridge.工作四边形到源四边形(*r.候选四边形);
    const PellmarkParity四边形 acceptedSource = bridge.工作四边形到源四边形(r.接受四边形);
    const PellmarkParity四边形 displayedSource = bridge.工作四边形到源四边形(r.显示四边形);

    // Turns x, y, width, height from working to source pixels in place. A list of another length
    // is left alone, and one with non-finite values or an empty size is cleared.
    auto mapRange = [&](std::vector<double>& range) {
        if (range.size() != 4) return;
        const double x = range[0], y = range[1], w = range[2], h = range[3];
        if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h) && w > 0 && h > 0)) {
            range.clear();
            return;
        }
        const 点 a = bridge.工作点到源点(x, y), b = bridge.工作点到源点(x + w, y + h);
        // Taking the minimum and the extent of both mapped corners keeps the size non-negative
        // whatever way the mapping orders them.
        const double minX = std::min(a.x, b.x), minY = std::min(a.y, b.y);
        range = {minX, minY, std::max(a.x, b.x) - minX, std::max(a.y, b.y) - minY};
    };
    mapRange(r.Recovery搜索范围);
    mapRange(r.trace.Recovery搜索范围);

    PellmarkParityROI规划结果 roi;
    bool relocated = false;
    // Missing evidence counts as zero confidence, so it passes the test below only if the
    // configured minimum is zero or less.
    const double confidence = r.选定证据 ? r.选定证据->整体置信度 : 0;
    if (r.状态 == PellmarkParity结果状态::valid && 配置_.最小整体置信度 <= confidence) {
        const auto& d = 配置_.动态ROI配置;
        const auto evaluated =
            PellmarkParity动态ROI规划器::评估(old, acceptedSource, d.GuardBand比例, d.Hysteresis比例, d.最小移动像素);
        roi = evaluated;
        // The evaluation still runs for a fixed region, so that distances and guard band are
        // reported; only the move is dropped.
        if (!是否启用动态跟随_) {
            roi.状态 = PellmarkParityROI跟随状态::fixed;
            roi.源位移 = {0, 0};
            roi.新ROI = old.源ROI;
            roi.应该移动 = false;
        } else if (roi.应该移动) {
            auto moved = PellmarkParity动态ROI规划器::移动规划(old, acceptedSource, roi.新ROI);
            // The run builds its frames for the path the run was planned on,
            // and the tracker is re-anchored on a frame of that path: a target
            // whose box grows past the small-target limits (a target turning
            // by 30 degrees and more) keeps its path, or every frame after the
            // move would come in another size and coordinates than the
            // reference and the target would be lost for good.
            moved.目标度量.路径 = old.目标度量.路径;
            std::optional<跟踪工作帧> frame;
            if (像素缓冲区) {
                try {
                    frame = 小目标Planar帧构建器::构建工作帧(读取序号, *像素缓冲区, 视频方向_, moved, false,
                                                             小目标Planar帧构建器::预览最长边, PTS, 解码耗时,
                                                             编码尺寸_.width, 编码尺寸_.height);
                } catch (...) {
                    frame.reset();
                }
            }
            // With no buffer, or after a failed build, the new region's frame is resampled from
            // the current working frame, so a move does not depend on the source picture.
            if (!frame) frame = 经坐标桥重采样(帧, bridge, moved.坐标桥());
            const PellmarkParity四边形 quad = moved.坐标桥().源四边形到工作四边形(acceptedSource);
            // Plan, counter and pending change are updated together, and only if the tracker takes
            // the new anchor. Otherwise the old plan stays and the reported shift is zero.
            if (跟踪器_->重新锚定(*frame, quad)) {
                当前规划_ = moved;
                ++ROI重定位次数_;
                待消费坐标变化_ = PellmarkParityROI坐标变化{old, moved, roi.源位移};
                relocated = true;
            }
        }
    } else {
        // The accepted quad is too weakly supported to steer the region: it is still tested for
        // containment, but the distances become NaN and the region stays put.
        const cv::Rect2d t = 标准化矩形(acceptedSource.外接矩形());
        roi.状态 = PellmarkParityROI跟随状态::evidenceInsufficient;
        roi.当前目标在工作区内 = 包含(old.源ROI, t);
        roi.当前目标在源帧内 = 包含(bridge.源帧矩形(), t);
        roi.距离工作区边缘 = roi.距离源帧边缘 = nan;
        roi.GuardBand = roi.Hysteresis = nan;
        roi.源位移 = {0, 0};
        roi.新ROI = old.源ROI;
    }

    const 点 centre = acceptedSource.中心();
    const 点 shift = relocated ? roi.源位移 : 点{0, 0};
    // Reports the region this frame was tracked in, even after a move. If the region goes from x =
    // 100 to 140, this result shows 100 with a shift of 40, and the next one shows 140.
    const auto fill = [&](auto& x) {
        x.源帧尺寸 = old.源视觉尺寸;
        x.工作ROI源坐标 = old.源ROI;
        x.Raw源四边形 = rawSource;
        x.Accepted源四边形 = acceptedSource;
        x.Displayed源四边形 = displayedSource;
        x.工作区边缘距离 = roi.距离工作区边缘;
        x.源帧边缘距离 = roi.距离源帧边缘;
        x.ROIGuardBand = roi.GuardBand;
        x.ROI跟随状态 = roi.状态;
        x.ROI重定位次数 = ROI重定位次数_;
        x.ROI重定位重检测 = relocated;
        x.目标在工作区内 = roi.当前目标在工作区内;
        x.目标在源帧内 = roi.当前目标在源帧内;
    };
    fill(r);
    fill(r.trace);
    r.Accepted源中心 = centre;
    r.ROI位移 = shift;
    r.trace.Accepted源中心X = centre.x;
    r.trace.Accepted源中心Y = centre.y;
    r.trace.ROI位移X = shift.x;
    r.trace.ROI位移Y = shift.y;
    上次ROI诊断_ = roi;
}

bool PellmarkParity动态ROI会话::尝试完整Source恢复(int64_t 读取序号, const cv::Mat& 像素缓冲区, const 跟踪工作帧& 帧,
                                                   PellmarkParity帧结果& 结果, double PTS, double 解码耗时) {
    if (!尝试恢复(读取序号, 像素缓冲区, 帧, 结果, PTS, 解码耗时)) return false;
    // The result was mapped to the source frame as the held one it was.
    完成结果(结果, 帧, 读取序号, PTS, &像素缓冲区, 解码耗时);
    return true;
}

bool PellmarkParity动态ROI会话::尝试恢复(int64_t 读取序号, const cv::Mat& 像素缓冲区, const 跟踪工作帧& 帧,
                                         PellmarkParity帧结果& 结果, double PTS, double 解码耗时) {
    // The cheap refusals come first, because building the full-source frame means processing the
    // whole picture.
    if (结果.状态 == PellmarkParity结果状态::valid) return false;
    if (!跟踪器_->应尝试完整Source恢复(帧.帧编号)) return false;
    const auto full = 完整源帧(读取序号, 像素缓冲区, PTS, 解码耗时);
    if (!full) return false;
    // A region that follows the target is moved onto a target found outside
    // it, centred on it as a region that follows it would be.
    std::optional<小目标PlanarROI规划> moved;
    // Called by the tracker with a found quad. It only prepares a candidate; 当前规划_ stays unchanged
    // until the search reports success.
    const auto moveOnto = [&](const PellmarkParity四边形& q)
        -> std::optional<std::pair<跟踪工作帧, PellmarkParity坐标桥>> {
        const cv::Rect2d t = 标准化矩形(q.外接矩形()), R = 当前规划_.源ROI;
        // Keeps the region's size and centres it on the target: a box at x = 300, 40 wide, in a
        // region 200 wide gives 300 + 20 - 100 = 220. 移动规划 then clamps this to the frame.
        auto plan = PellmarkParity动态ROI规划器::移动规划(
            当前规划_, q, {t.x + t.width / 2 - R.width / 2, t.y + t.height / 2 - R.height / 2, R.width, R.height});
        plan.目标度量.路径 = 当前规划_.目标度量.路径;
        try {
            auto frame = 小目标Planar帧构建器::构建工作帧(读取序号, 像素缓冲区, 视频方向_, plan, false,
                                                      小目标Planar帧构建器::预览最长边, PTS, 解码耗时,
                                                      编码尺寸_.width, 编码尺寸_.height);
            // Recorded only after the frame was built, so a throwing build never leaves its plan
            // here.
            moved = plan;
            return std::pair{std::move(frame), plan.坐标桥()};
        } catch (...) {
            return std::nullopt;
        }
    };
    // Without following, no callback is passed and moved stays empty, so the region keeps its
    // place even when the target is found.
    const bool found =
        跟踪器_->尝试完整Source恢复(*full, 帧, 当前规划_.坐标桥(), 帧.帧编号, 结果, 当前规划_.源视觉尺寸,
                                    是否启用动态跟随_ ? PellmarkParity产品化Recovery跟踪器::工作区移动(moveOnto) : nullptr);
    // A candidate from a failed search is dropped. The shift and the change record need the old
    // plan, so both are made before it is overwritten.
    if (found && moved) {
        const 点 shift{moved->源ROI.x - 当前规划_.源ROI.x, moved->源ROI.y - 当前规划_.源ROI.y};
        待消费坐标变化_ = PellmarkParityROI坐标变化{当前规划_, *moved, shift};
        当前规划_ = *moved;
        ++ROI重定位次数_;
    }
    return found;
}

std::optional<PellmarkParityROI坐标变化> PellmarkParity动态ROI会话::取出坐标变化() {
    auto out = std::move(待消费坐标变化_);
    // A moved-from optional still counts as holding a value, so without the reset the same change
    // would be handed out again.
    待消费坐标变化_.reset();
    return out;
}

}  // namespace velmora
