/*
 * Turns a material's formal result, tracked segments or whole-frame plan into a time range with an
 * identity, and clamps playback times to it. Both builders end in 校验, which rejects unusable
 * ranges, so a policy they return lies on the clip's time line. Locked policies carry an identity
 * made from the result they stand for; unlocked ones have none.
 */
#include "ui/preview/state/主工作区预览策略.h"

#include <algorithm>
#include <cmath>

#include "platform/core/json.h"

namespace velmora {

namespace {

std::optional<主工作区预览策略> 校验(const Uuid& id, double s, double e, const 素材时间线& line,
                                      std::optional<std::string> 身份, bool 锁定) {
    const double d = line.时长;
    if (!std::isfinite(d) || !(d > 0) || !std::isfinite(line.起点) || !std::isfinite(s) || !std::isfinite(e))
        return std::nullopt;
    // An end up to a microsecond past the clip passes as rounding and is then cut back: on a clip
    // ending at 10, 10.0000005 becomes 10, while 10.1 gives no policy.
    if (!(s >= line.起点) || !(s < e) || !(e <= line.终点() + 0.000001)) return std::nullopt;
    return 主工作区预览策略{id, s, std::min(line.终点(), e), std::move(身份), 锁定};
}

}  // namespace

double 主工作区预览策略::限制时间(double t, double 时长) const {
    if (!std::isfinite(t) || t < 0) t = 0;
    if (std::isfinite(时长) && 时长 > 0) t = std::min(t, 时长);
    // The lock is applied last and so wins over the duration: locked to 2 to 5, t = 7 gives 5 and
    // t = 1 gives 2.
    if (已锁定) return std::min(出点, std::max(t, 入点));
    return t;
}

double 主工作区预览策略::限制时间(double t, const 素材时间线& 时间线) const {
    t = 时间线.限定(t);
    if (已锁定) return std::min(出点, std::max(t, 入点));
    return t;
}

bool 主工作区预览策略::超出锁定范围(double t) const {
    // 出点 itself counts as outside, although 限制时间 can return it: a playhead resting there has
    // finished the range.
    return 已锁定 && (!std::isfinite(t) || t < 入点 || t >= 出点);
}

bool 主工作区预览策略::已到达出点(double t) const { return std::isfinite(t) && 已锁定 && t >= 出点; }

std::optional<std::string> 目标正式结果去重键(const 素材模型& 素材) {
    if (素材.目标稳定子模式 == 目标稳定子模式::multipleSegments) {
        const auto r = 素材.解析多段正式导出目标();
        if (!r) return std::nullopt;
        std::vector<std::string> ids;
        for (const auto& id : r->目标.排序片段ID数组) ids.push_back(id.text());
        std::string joined;
        for (size_t i = 0; i < ids.size(); ++i) joined += (i ? "," : "") + ids[i];
        return "multi|" + joined + "|" + r->目标.轨迹版本;
    }
    const auto r = 素材.解析单段正式导出目标();
    if (!r) return std::nullopt;
    const auto& result = r->跟踪结果;
    return "single|" + r->片段.id.text() + "|" + shortestDouble(result.开始跟踪时间()) + "-" +
           shortestDouble(result.结束跟踪时间()) + "-" + std::to_string(result.帧结果数组().size());
}

std::optional<主工作区预览策略> 主工作区预览策略::目标稳定策略(const 素材模型& 素材, double d) {
    return 目标稳定策略(素材, 素材时间线{0, d});
}

std::optional<主工作区预览策略> 主工作区预览策略::目标稳定策略(const 素材模型& 素材, const 素材时间线& d) {
    if (素材.稳定模式 != 稳定模式::target) return std::nullopt;
    if (素材.正式导出可用()) {
        const auto key = 目标正式结果去重键(素材);
        if (!key) return std::nullopt;
        std::optional<视频时间范围> 范围;
        if (素材.目标稳定子模式 == 目标稳定子模式::multipleSegments) {
            if (auto r = 素材.解析多段正式导出目标()) 范围 = r->范围;
        } else if (auto r = 素材.解析单段正式导出目标()) {
            范围 = r->范围;
        }
        if (!范围) return std::nullopt;
        // The key goes into the identity, so a new result over the same seconds still yields a
        // different token.
        return 校验(素材.id, 范围->开始时间, 范围->结束时间, d, "target:" + *key, true);
    }
    std::optional<double> s, e;
    for (const auto& 片段 : 素材.跟踪片段数组) {
        if (!片段.非系统整段处理()) continue;
        // The span runs from the earliest start to the latest end, gaps included: segments 2 to 4
        // and 7 to 9 give 2 to 9.
        s = s ? std::min(*s, 片段.开始时间) : 片段.开始时间;
        e = e ? std::max(*e, 片段.结束时间) : 片段.结束时间;
    }
    if (!s) return std::nullopt;
    return 校验(素材.id, *s, *e, d, std::nullopt, false);
}

std::optional<主工作区预览策略> 主工作区预览策略::整画面策略(
    const Uuid& 素材ID, const std::optional<WholeFrameStabilityRangeSelection>& 范围,
    const std::optional<WholeFrameCropPlanIdentity>& 计划, double d) {
    return 整画面策略(素材ID, 范围, 计划, 素材时间线{0, d});
}

std::optional<主工作区预览策略> 主工作区预览策略::整画面策略(
    const Uuid& 素材ID, const std::optional<WholeFrameStabilityRangeSelection>& 范围,
    const std::optional<WholeFrameCropPlanIdentity>& 计划, const 素材时间线& d) {
    const double s = 范围 ? 范围->startSeconds : d.起点;
    const double e = 范围 ? 范围->endSeconds : d.终点();
    std::optional<std::string> 身份;
    if (计划) {
        if (计划->mediaID != 素材ID) return std::nullopt;
        // With a selection present, the plan must carry that selection's revision. A mismatch
        // gives no policy at all, not an unlocked one.
        if (范围 && (!计划->analysisRangeRevision || *计划->analysisRangeRevision != 范围->revision)) return std::nullopt;
        // A plan with another job, generation or revision gets another identity even when its
        // seconds are the same; "full" marks a plan without a range revision.
        身份 = "global:" + 计划->jobID.text() + ":" + std::to_string(计划->generation) + ":" +
               计划->sourceRevision.text() + ":" + 计划->g3Revision.text() + ":" +
               (计划->analysisRangeRevision ? 计划->analysisRangeRevision->text() : std::string("full"));
    }
    return 校验(素材ID, s, e, d, std::move(身份), 计划.has_value());
}

}  // namespace velmora
