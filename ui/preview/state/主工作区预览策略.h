#pragma once
// Which stretch of the current material the main workspace previews, and
// whether playback keeps to it (locked). The timeline builds it, the player
// state applies it; its token is what the player compares to decide whether
// a policy is new.

#include <optional>
#include <string>

#include "model/素材模型.h"
#include "platform/core/uuid.h"
#include "wholeframe/core/WholeFrameCropPlanIdentity.h"
#include "wholeframe/source/WholeFrameStabilityRangeService.h"

namespace velmora {

struct 主工作区预览策略 {
    Uuid 素材ID;
    double 入点 = 0;
    double 出点 = 0;
    std::optional<std::string> 正式结果身份;
    bool 已锁定 = false;

    struct 令牌 {
        Uuid 素材ID;
        double 入点 = 0;
        double 出点 = 0;
        std::optional<std::string> 正式结果身份;
        bool 已锁定 = false;
        friend bool operator==(const 令牌&, const 令牌&) = default;
    };

    令牌 生成令牌() const { return 令牌{素材ID, 入点, 出点, 正式结果身份, 已锁定}; }

    // t made finite and non-negative, limited by a finite positive duration,
    // then, when locked, into [入点, 出点].
    double 限制时间(double t, double 时长) const;
    // The same on the clip's time line: t kept on [起点, 终点] first.
    double 限制时间(double t, const 素材时间线& 时间线) const;
    // Locked, and t not finite, before the in-point or at or after the out-point.
    bool 超出锁定范围(double t) const;
    // Locked, t finite and at or after the out-point.
    bool 已到达出点(double t) const;

    // A target-stabilized material: locked to its formal result's range, or,
    // without one, an unlocked span of its user segments; none otherwise.
    static std::optional<主工作区预览策略> 目标稳定策略(const 素材模型& 素材, double 时长);
    static std::optional<主工作区预览策略> 目标稳定策略(const 素材模型& 素材, const 素材时间线& 时间线);
    // A whole-frame material: its range selection (or the whole clip),
    // locked once a render plan for exactly that range exists.
    static std::optional<主工作区预览策略> 整画面策略(const Uuid& 素材ID,
                                                      const std::optional<WholeFrameStabilityRangeSelection>& 范围,
                                                      const std::optional<WholeFrameCropPlanIdentity>& 计划身份,
                                                      double 时长);
    // The whole clip is the clip's time line, in stored times.
    static std::optional<主工作区预览策略> 整画面策略(const Uuid& 素材ID,
                                                      const std::optional<WholeFrameStabilityRangeSelection>& 范围,
                                                      const std::optional<WholeFrameCropPlanIdentity>& 计划身份,
                                                      const 素材时间线& 时间线);

    friend bool operator==(const 主工作区预览策略&, const 主工作区预览策略&) = default;
};

// The de-duplication key of a material's formal target result: "single|" +
// segment id + "|" + tracked start-end-frame count, or "multi|" + sorted
// segment ids + "|" + the trajectory version; none when it does not resolve.
std::optional<std::string> 目标正式结果去重键(const 素材模型& 素材);

}  // namespace velmora
