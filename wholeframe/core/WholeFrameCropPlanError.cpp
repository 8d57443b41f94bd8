/*
 * Turns an error case and its sample index into a fixed user text. The constructor builds it once,
 * so later reads only return the stored string.
 */
#include "wholeframe/core/WholeFrameCropPlanError.h"

#include <charconv>

namespace velmora {
namespace {

std::string messageOf(WholeFrameCropPlanError::Case kind, int64_t index) {
    using C = WholeFrameCropPlanError::Case;
    switch (kind) {
    case C::coverageProofFailed: {
        // Large enough for any int64_t, which takes at most 20 characters with its sign, so
        // to_chars cannot run out of room.
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
        return "输出样本 " + std::string(digits, end) + " 未通过四角覆盖证明";
    }
    case C::invalidInput: return "G4 输入不是有效的 G3 A4-J16 轨迹";
    case C::invalidPolicy: return "G4 Crop Policy 非法";
    case C::noFiniteCoverage: return "存在无法有限覆盖的输出帧";
    case C::noFeasibleStrength: return "Crop 上限下不存在可覆盖的 Shot 强度";
    case C::stalePlan: return "G4 Render Plan 已过期，禁止发布";
    }
    return {};
}

}  // namespace

WholeFrameCropPlanError::WholeFrameCropPlanError(Case kind, int64_t sourceSampleIndex)
    : kind_(kind), sourceSampleIndex_(sourceSampleIndex), message_(messageOf(kind, sourceSampleIndex)) {}

}  // namespace velmora
