/*
 * Looks up names and smoothing windows in one table indexed by the preset's enum value, and leaves
 * raw texts to the shared enum helpers.
 */
#include "stabilization/values/目标稳定防抖模式.h"

namespace velmora {

namespace {

struct 预设 {
    std::string_view 名称;
    double 平移, 旋转, 缩放, 透视;
};

const 预设& 预设表(目标稳定防抖模式 m) {
    // Rows must keep the enum's order, since the cast below picks them by position: 标准 has the
    // value 2 and gets the third row, 0.18 for translation.
    static const 预设 表[] = {
        {"关闭", 0, 0, 0, 0},
        {"轻度（120ms）", 0.12, 0.2, 0.25, 0.2},
        {"标准（180ms）", 0.18, 0.22, 0.3, 0.25},
        {"较强（250ms）", 0.25, 0.25, 0.35, 0.3},
        {"专业稳定（全局）", 0, 0, 0, 0},
        {"专业较强（全局）", 0, 0, 0, 0},
    };
    return 表[static_cast<int>(m)];
}

}  // namespace

std::optional<目标稳定防抖模式> 目标稳定防抖模式从原始值(std::string_view raw) {
    return enumFromRaw<目标稳定防抖模式>(raw);
}

std::string_view 原始值(目标稳定防抖模式 m) { return enumRawValue(m); }
std::string_view 显示名称(目标稳定防抖模式 m) { return 预设表(m).名称; }
double 平移平滑窗口(目标稳定防抖模式 m) { return 预设表(m).平移; }
double 旋转平滑窗口(目标稳定防抖模式 m) { return 预设表(m).旋转; }
double 缩放平滑窗口(目标稳定防抖模式 m) { return 预设表(m).缩放; }
double 透视平滑窗口(目标稳定防抖模式 m) { return 预设表(m).透视; }

bool 使用全局优化(目标稳定防抖模式 m) {
    return m == 目标稳定防抖模式::专业 || m == 目标稳定防抖模式::专业较强;
}

}  // namespace velmora
