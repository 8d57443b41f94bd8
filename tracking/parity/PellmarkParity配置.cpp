/*
 * Builds the default and production configurations and derives from the stored settings the values
 * used for detection and gating, plus a one-line parameter text. The derived values are computed
 * on each call, so they follow later changes to the fields.
 */
#include "tracking/parity/PellmarkParity配置.h"

#include <algorithm>

#include "platform/core/json.h"
#include "tracking/parity/PellmarkParityOpenCV.h"

namespace velmora {

const PellmarkParity动态ROI配置 PellmarkParity动态ROI配置::默认{0.2, 0.06, 2.0};

PellmarkParity配置 PellmarkParity配置::默认() {
    static const PellmarkParity配置 defaults{};
    return defaults;
}

PellmarkParity配置 PellmarkParity配置::正式配置() {
    PellmarkParity配置 c = 默认();
    c.自适应采样模式 = PellmarkParity采样模式::关闭;
    c.启用Recovery = true;
    // Both gate fields must be off, because 生效尺度门模式 lets either one turn the gate on.
    c.启用Accepted尺度门 = false;
    c.Accepted尺度门模式 = PellmarkParity尺度门模式::关闭;
    c.运行模型 = PellmarkParity运行模型::auto_;
    c.启用动态ROI = true;
    c.使用扩展跟踪上下文 = true;
    c.性能实现模式 = PellmarkParity性能实现模式::stage44Gold;
    return c;
}

bool PellmarkParity配置::OpenCV可用() { return PellmarkParityOpenCV::可用(); }

int64_t PellmarkParity配置::网格单元数() const {
    // Saturating product: huge grids only ever mean "many cells".
    const __int128 cells = static_cast<__int128>(网格行数) * 网格列数;
    if (cells > INT64_MAX) return INT64_MAX;
    return std::max<int64_t>(1, static_cast<int64_t>(cells));
}

// Rounds up, so the cells together can hold the full maximum: 200 features over 64 cells give 263
// / 64 = 4 each. The cell count is at least 1, so the division is defined.
int64_t PellmarkParity配置::每格特征上限() const {
    const int64_t cells = 网格单元数();
    // Here the rounding sum would overflow, so the quotient plus one stands in for it.
    if (最大特征点数 > INT64_MAX - (cells - 1)) return std::max<int64_t>(1, 最大特征点数 / cells + 1);
    return std::max<int64_t>(1, (最大特征点数 + cells - 1) / cells);
}

// An explicit mode wins over the switch, which only selects C2原始 when the mode is 关闭.
PellmarkParity尺度门模式 PellmarkParity配置::生效尺度门模式() const {
    if (Accepted尺度门模式 != PellmarkParity尺度门模式::关闭) return Accepted尺度门模式;
    return 启用Accepted尺度门 ? PellmarkParity尺度门模式::C2原始 : PellmarkParity尺度门模式::关闭;
}

std::string PellmarkParity配置::参数摘要() const {
    // A radius of 10 gives a window of 21.
    const std::string window = std::to_string(2 * LK窗口半径 + 1);
    return "Shi-Tomasi " + std::to_string(最大特征点数) + "/" + std::to_string(网格行数) + "×" +
           std::to_string(网格列数) + ", " + "cornerSubPix " + std::to_string(亚像素半径) + "/" +
           std::to_string(亚像素最大迭代) + "/" + shortestDouble(亚像素误差) + ", " + "LK " + window + "×" + window +
           " L" + std::to_string(LK金字塔层数) + ", " + "FB≤" + shortestDouble(前后向阈值) +
           ", LK≤" + shortestDouble(最大LK误差) + ", RANSAC≤" + shortestDouble(RANSAC重投影阈值);
}

}  // namespace velmora
