/*
 * Turns each failure case into a fixed text; the string literals are static, so returned pointers
 * outlive the error object.
 */
#include "wholeframe/core/WholeFrameTrajectoryError.h"

namespace velmora {

const char* WholeFrameTrajectoryError::what() const noexcept {
    switch (kind_) {
    case Case::invalidSimilarity: return "G3 相似变换矩阵无效";
    case Case::invalidParameters: return "G3 轨迹参数非法";
    case Case::invalidInput: return "G3 运动记录不一致";
    case Case::solverFailure: return "G3 轨迹求解失败";
    }
    return "G3 轨迹求解失败";
}

}  // namespace velmora
