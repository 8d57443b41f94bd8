/*
 * Provides one shared default configuration and decides on which frames the template is checked.
 * 是否到期 compares the frame with the last checked one, and 调整 changes the interval used for the next
 * decision.
 */
#include "tracking/highprecision/高精度跟踪配置.h"

#include <algorithm>
#include <cmath>

namespace velmora {

const 高精度跟踪配置& 高精度跟踪配置::默认() {
    static const 高精度跟踪配置 defaults{};
    return defaults;
}

模板验证调度器::模板验证调度器(const 高精度跟踪配置& 配置)
    : 基线间隔(std::max<int64_t>(1, 配置.模板验证间隔)), 最大间隔(std::max<int64_t>(8, 基线间隔)), 当前间隔(基线间隔) {}

// A true result also records the frame as checked, so asking again for the same non-negative frame
// returns false.
bool 模板验证调度器::是否到期(int64_t 帧序号) {
    if (上次验证帧序号 >= 0 && 帧序号 - 上次验证帧序号 < 当前间隔) return false;
    上次验证帧序号 = 帧序号;
    return true;
}

void 模板验证调度器::调整(跟踪质量状态 状态, std::optional<double> 运动残差, const 高精度跟踪配置& 配置,
                         double 模板分数) {
    const bool templateGood = std::isfinite(模板分数) && 模板分数 >= std::max(配置.模板更新最低相似度, 0.72);
    const bool residualGood = 运动残差 && std::isfinite(*运动残差) && *运动残差 <= 0.6 * 配置.RANSAC残差阈值;
    if (状态 == 跟踪质量状态::good && templateGood && residualGood) {
        当前间隔 = std::min(当前间隔 + 1, 最大间隔);
    } else if (状态 == 跟踪质量状态::poor || 状态 == 跟踪质量状态::suspectedLost || 状态 == 跟踪质量状态::confirmedLost ||
               !templateGood) {
        // Every frame while the box is in doubt: only a look judged on the
        // step itself leads it back.
        当前间隔 = 1;
    } else {
        // With the defaults an interval of 6 shrinks to 5, while 1 returns straight to the
        // baseline of 3.
        当前间隔 = std::max(当前间隔 - 1, 基线间隔);
    }
}

}  // namespace velmora
