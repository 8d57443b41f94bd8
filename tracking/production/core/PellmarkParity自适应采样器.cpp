#include "tracking/production/core/PellmarkParity自适应采样器.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

using 状态类型 = PellmarkParity自适应采样状态;
using 原因 = PellmarkParity自适应全帧原因;

const PellmarkParity四边形& 端点四边形(const PellmarkParity帧结果& r) {
    return r.Accepted源四边形 ? *r.Accepted源四边形 : r.trace.Accepted四边形;
}

bool 在范围内(std::optional<double> rate, const PellmarkParity配置& c) {
    return rate && std::isfinite(*rate) && *rate >= c.自适应采样最低源帧率 && *rate <= c.自适应采样最高源帧率;
}

}  // namespace

PellmarkParity自适应采样器::PellmarkParity自适应采样器(PellmarkParity配置 c)
    : 配置(std::move(c)), 启动剩余帧数(std::max<int64_t>(0, 配置.自适应启动全帧样本数)) {}

bool PellmarkParity自适应采样器::是否启用() const {
    return (配置.性能实现模式 == PellmarkParity性能实现模式::stage44C ||
            配置.性能实现模式 == PellmarkParity性能实现模式::stage44C2) &&
           配置.自适应采样模式 != PellmarkParity采样模式::关闭;
}

void PellmarkParity自适应采样器::记录源帧(std::optional<double> 源帧率, double PTS) {
    if (!std::isfinite(PTS)) {
        是否适用60fps = false;
        return;
    }
    bool applicable;
    if (!上次源PTS) {
        applicable = 在范围内(源帧率, 配置);
    } else {
        const double dt = std::fabs(PTS - *上次源PTS);
        applicable = (dt >= 0.01 && dt <= 0.028) || 是否适用60fps || 在范围内(源帧率, 配置);
    }
    是否适用60fps = applicable;
    上次源PTS = PTS;
    ++已接收源样本数;
    if (!applicable) {
        状态 = 状态类型::fullRate;
        冷却剩余帧数 = 0;
    }
}

PellmarkParity采样决策 PellmarkParity自适应采样器::决策(double PTS) const {
    if (!是否启用() || !是否适用60fps) return {true, 状态类型::fullRate, 原因::未启用};
    if (启动剩余帧数 > 0) return {true, 状态, 原因::启动};
    if (!上次测量PTS) return {true, 状态, 原因::等待健康};
    const bool due = 配置.自适应目标测量间隔 <= std::fabs(PTS - *上次测量PTS) + 1e-6;
    if (配置.自适应采样模式 == PellmarkParity采样模式::固定一半)
        return {due, 状态类型::halfRate, due ? 原因::固定半速 : 原因::半速健康};
    switch (状态) {
        case 状态类型::fullRate:
        case 状态类型::candidateForHalfRate: return {true, 状态, 原因::等待健康};
        case 状态类型::halfRate: return {due, 状态类型::halfRate, 原因::半速健康};
        case 状态类型::cooldownFullRate:
            return {true, 状态类型::cooldownFullRate,
                    冷却剩余帧数 > 配置.C2低风险恢复全帧数 ? 原因::恢复后保护 : 原因::恢复全帧};
    }
    return {true, 状态, 原因::等待健康};
}

void PellmarkParity自适应采样器::记录初始化测量(std::optional<点> 中心, double PTS) {
    上次测量PTS = PTS;
    上次中心 = 中心;
    启动剩余帧数 = std::max<int64_t>(0, 启动剩余帧数 - 1);
    if (配置.自适应采样模式 == PellmarkParity采样模式::固定一半 && 启动剩余帧数 == 0) 状态 = 状态类型::halfRate;
}

void PellmarkParity自适应采样器::记录未测量帧() {
    if (采样生效() && 启动剩余帧数 > 0) --启动剩余帧数;
}

bool PellmarkParity自适应采样器::是否健康(const PellmarkParity帧结果& r) const {
    const auto& c = 配置;
    if (r.状态 != PellmarkParity结果状态::valid || r.保持帧数 != 0 || !r.选定证据) return false;
    if (!(r.选定证据->整体置信度 >= c.自适应最小置信度) || !(r.选定证据->覆盖率 >= c.自适应最小覆盖率)) return false;
    if (r.特征.有效 < c.自适应最小特征数) return false;
    if (!std::isfinite(r.特征.平均FB误差) || !(r.特征.平均FB误差 <= c.自适应最大FB误差)) return false;
    if (!std::isfinite(r.特征.平均LK误差) || !(r.特征.平均LK误差 <= c.自适应最大LK误差)) return false;
    const auto& t = r.trace;
    if (!std::isfinite(t.工作区边缘距离) || !std::isfinite(t.ROIGuardBand) ||
        !(t.工作区边缘距离 > t.ROIGuardBand + 1e-6))
        return false;
    switch (t.ROI跟随状态) {
        case PellmarkParityROI跟随状态::stable:
        case PellmarkParityROI跟随状态::fixed:
        case PellmarkParityROI跟随状态::preparing: break;
        default: return false;
    }
    const PellmarkParity矩阵 M(t.增量矩阵);
    const double s = M.平均尺度();
    // Each comparison fails on NaN.
    if (!(std::fabs(std::log(std::max(s, 1e-9))) <= c.自适应最大尺度变化)) return false;
    if (!(std::fabs(M.旋转弧度()) <= c.自适应最大旋转变化)) return false;
    if (!(std::fabs(M.剪切量()) <= c.自适应最大剪切量)) return false;
    if (!(M.透视强度() <= c.自适应最大透视强度)) return false;
    if (上次测量PTS && 上次中心) {
        const auto& Q = 端点四边形(r);
        const 点 centre = Q.中心();
        const double d = std::hypot(centre.x - 上次中心->x, centre.y - 上次中心->y);
        const double dt = std::max(std::fabs(r.当前时间 - *上次测量PTS), 1e-6);
        const cv::Rect2d b = Q.外接矩形();
        const double g = std::hypot(b.width, b.height);
        const double base = g >= 1 ? c.自适应最大中心位移倍数 * g : c.自适应最大中心位移倍数;
        const double ratio = dt / std::max(c.自适应目标测量间隔, 1e-6);
        const double allowed = std::max(ratio >= 1 ? base * ratio : base, 12.0);
        if (!(d <= allowed)) return false;
    }
    return true;
}

void PellmarkParity自适应采样器::记录测量结果(const PellmarkParity帧结果& r) {
    const bool healthy = 是否健康(r);
    const bool risky = r.Recovery尝试 || r.Recovery成功 || r.Recovery状态 != PellmarkParityRecovery状态::tracking ||
                       r.状态 != PellmarkParity结果状态::valid;
    const bool highOrder = r.模型 == PellmarkParity模型::affine || r.模型 == PellmarkParity模型::homography;

    const 点 centre = 端点四边形(r).中心();
    if (上次测量PTS && 上次中心)
        上次中心速度 = std::hypot(centre.x - 上次中心->x, centre.y - 上次中心->y) /
                       std::max(std::fabs(r.当前时间 - *上次测量PTS), 1e-6);
    上次测量PTS = r.当前时间;
    上次中心 = centre;
    const int64_t startupBefore = 启动剩余帧数;
    启动剩余帧数 = std::max<int64_t>(0, 启动剩余帧数 - 1);

    const bool c2 = 配置.性能实现模式 == PellmarkParity性能实现模式::stage44C2;
    switch (配置.自适应采样模式) {
        case PellmarkParity采样模式::自适应: {
            if (!是否适用60fps) return;
            if (!healthy || risky || highOrder) {
                状态 = 状态类型::cooldownFullRate;
                const int64_t P = r.Recovery成功 ? 配置.自适应恢复后保护帧数 : 0;
                const int64_t C = c2 ? 配置.C2低风险恢复全帧数 : 配置.自适应恢复冷却全帧数;
                冷却剩余帧数 = std::max(P, C);
                连续健康测量数 = 0;
            } else if (冷却剩余帧数 > 0) {
                --冷却剩余帧数;
                if (c2) {
                    if (冷却剩余帧数 == 0) {
                        状态 = 状态类型::halfRate;
                        连续健康测量数 = 0;
                    }
                } else {
                    ++连续健康测量数;
                    if (冷却剩余帧数 == 0) 状态 = 状态类型::candidateForHalfRate;
                }
            } else {
                const int64_t n = 连续健康测量数 + 1;
                连续健康测量数 = n;
                const bool enough = 配置.自适应健康连续测量数 > 0 ? n >= 配置.自适应健康连续测量数 : n > 0;
                if (c2) {
                    if (状态 == 状态类型::fullRate && enough) {
                        状态 = 状态类型::halfRate;
                        连续健康测量数 = 0;
                    }
                } else if (状态 == 状态类型::fullRate && enough) {
                    状态 = 状态类型::candidateForHalfRate;
                } else if (状态 == 状态类型::candidateForHalfRate && enough) {
                    状态 = 状态类型::halfRate;
                }
            }
            break;
        }
        case PellmarkParity采样模式::固定一半:
            if (healthy && startupBefore <= 1) 状态 = 状态类型::halfRate;
            break;
        case PellmarkParity采样模式::关闭: break;
    }
}

}  // namespace velmora
