#include "tracking/production/core/PellmarkParity插值补帧.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::PellmarkParity插值补帧 {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr const char* 不参与Recovery = "插值补帧不参与 Recovery";

// The region-of-interest and recovery fields a synthesized frame carries,
// the same on the result and on its trace.
template <class T>
void 填写区域与恢复(T& x, const 小目标PlanarROI规划& 规划, const PellmarkParity四边形& Q) {
    x.源帧尺寸 = 规划.源视觉尺寸;
    x.工作ROI源坐标 = 规划.源ROI;
    x.Raw源四边形 = x.Accepted源四边形 = x.Displayed源四边形 = Q;
    x.工作区边缘距离 = x.源帧边缘距离 = x.ROIGuardBand = nan;
    x.ROI跟随状态 = PellmarkParityROI跟随状态::evidenceInsufficient;
    x.ROI重定位重检测 = false;
    x.目标在工作区内 = x.目标在源帧内 = true;
    x.Recovery状态 = PellmarkParityRecovery状态::tracking;
    x.Recovery原因 = 不参与Recovery;
    x.Recovery尝试 = x.局部Recovery尝试 = x.扩大Recovery尝试 = x.全源Recovery尝试 = x.Recovery成功 = false;
    x.Recovery置信度 = 0;
    x.Recovery延迟帧数 = 0;
    x.Recovery搜索范围.clear();
}

}  // namespace

std::optional<PellmarkParity四边形> 端点四边形(const PellmarkParity帧结果& r) {
    if (r.状态 != PellmarkParity结果状态::valid) return std::nullopt;
    return r.Accepted源四边形 ? r.Accepted源四边形 : r.trace.Accepted源四边形;
}

std::optional<PellmarkParity帧结果> 插值帧结果(const PellmarkParity待插值帧& P, const PellmarkParity测量端点& E,
                                             const PellmarkParity帧结果* 终点结果,
                                             const std::optional<PellmarkParity四边形>& 终点四边形, double 比例,
                                             bool 保持, PellmarkParity结果状态 状态,
                                             const std::optional<std::string>& 来源说明) {
    const PellmarkParity帧结果& Er = E.结果;
    const PellmarkParity帧Trace& Et = Er.trace;
    PellmarkParity四边形 Q = E.源四边形;
    if (!保持 && 终点四边形)
        if (auto q = E.源四边形.插值(*终点四边形, 比例)) Q = *q;
    const PellmarkParity四边形 W = P.规划.坐标桥().源四边形到工作四边形(Q);
    if (!W.有效()) return std::nullopt;
    const bool held = 状态 == PellmarkParity结果状态::held;
    const bool hasText = 来源说明 && !来源说明->empty();

    PellmarkParity帧结果 r = Er;
    r.帧编号 = P.帧编号;
    r.当前时间 = P.PTS;
    r.帧 = P.帧 ? *P.帧 : 跟踪工作帧(P.帧编号, P.PTS, 1, 1, {});
    r.候选四边形 = W;
    r.接受四边形 = r.显示四边形 = W;
    r.状态 = 状态;
    r.特征 = {};
    r.证据.clear();
    r.选定证据.reset();
    r.锚点刷新 = false;
    r.保持帧数 = held ? 1 : 0;
    r.错误说明 = hasText ? 来源说明 : std::nullopt;
    填写区域与恢复(r, P.规划, Q);
    r.Accepted源中心 = Q.中心();
    r.ROI位移 = {0, 0};

    PellmarkParity帧Trace t;
    t.源PTS = P.PTS;
    t.方向 = Et.方向;
    t.帧编号 = P.帧编号;
    t.选定模型 = "插值补帧";
    t.增量矩阵 = PellmarkParity矩阵::单位().值;
    t.参考到当前 = Et.参考到当前;
    t.Raw四边形 = W;
    t.Accepted四边形 = t.Displayed四边形 = W;
    const 点 c = W.中心();
    t.Raw中心X = t.Accepted中心X = c.x;
    t.Raw中心Y = t.Accepted中心Y = c.y;
    t.Raw面积 = t.Accepted面积 = W.面积();
    const double A0 = Et.初始面积相对值 > 0 ? Et.Accepted面积 / Et.初始面积相对值 : Et.Accepted面积;
    t.初始面积相对值 = W.面积() / std::max(A0, 1e-9);
    t.增量尺度 = 1.0;
    t.累积尺度 = Et.累积尺度;
    t.旋转弧度 = t.透视强度 = 0;
    t.中位重投影误差 = t.平均重投影误差 = nan;
    t.置信度 = 0;
    t.参考年龄 = Et.参考年龄;
    t.锚点刷新尝试 = t.锚点刷新接受 = false;
    t.锚点角点差 = nan;
    t.保持上一可靠框 = held;
    t.状态 = Et.状态;
    t.特征对尺度中位数 = t.特征对尺度MAD = nan;
    t.特征对尺度支持点数 = 0;
    t.模型与特征尺度差 = t.四边形与特征尺度差 = nan;
    t.Accepted尺度状态 = PellmarkParity尺度门结果::off;
    t.Accepted尺度原因 = "插值补帧不执行尺度门控";
    t.尺度趋势累计对数变化 = Et.尺度趋势累计对数变化;
    t.尺度趋势方向一致率 = Et.尺度趋势方向一致率;
    t.尺度趋势帧数 = Et.尺度趋势帧数;
    t.本帧接受新尺度 = Et.本帧接受新尺度;
    t.处理耗时 = 0;
    t.样本类型 = PellmarkParity样本类型::synthesized;
    t.插值起点PTS = Er.当前时间;
    if (终点结果) t.插值终点PTS = 终点结果->当前时间;
    if (!保持) t.插值比例 = 比例;
    t.模型来源 = hasText ? *来源说明 : std::string(插值来源);
    t.自适应采样状态 = P.采样状态;
    t.自适应采样启用 = true;
    t.自适应全帧原因 = P.全帧原因;
    t.诊断尺度X = Et.诊断尺度X;
    t.诊断尺度Y = Et.诊断尺度Y;
    t.诊断剪切量 = Et.诊断剪切量;
    t.最大直角偏差 = Et.最大直角偏差;
    t.对边平行误差 = Et.对边平行误差;
    t.Affine几何证据通过 = Et.Affine几何证据通过;
    t.Affine几何回退 = Et.Affine几何回退;
    t.Affine几何回退原因 = Et.Affine几何回退原因;
    t.Affine各向异性证据 = Et.Affine各向异性证据;
    t.Affine剪切证据 = Et.Affine剪切证据;
    t.Affine残差改善 = Et.Affine残差改善;
    t.连续Affine帧数 = Et.连续Affine帧数;
    t.连续Homography帧数 = Et.连续Homography帧数;
    t.剪切变化量 = Et.剪切变化量;
    t.累计剪切变化 = Et.累计剪切变化;
    t.几何形变增大 = Et.几何形变增大;
    填写区域与恢复(t, P.规划, Q);
    t.Accepted源中心X = Q.中心().x;
    t.Accepted源中心Y = Q.中心().y;
    t.ROI位移X = t.ROI位移Y = 0;
    t.ROI重定位次数 = Et.ROI重定位次数;
    r.trace = std::move(t);
    return r;
}

std::optional<PellmarkParity帧结果> 补帧(const PellmarkParity待插值帧& P, const PellmarkParity测量端点& E,
                                       const PellmarkParity帧结果* 新测量) {
    std::optional<PellmarkParity四边形> end;
    if (新测量 && std::fabs(新测量->当前时间 - E.结果.当前时间) > 1e-9) end = 端点四边形(*新测量);
    if (!end)
        return 插值帧结果(P, E, nullptr, std::nullopt, 0, true, PellmarkParity结果状态::held, std::string(保持原因));
    const double ratio =
        std::clamp((P.PTS - E.结果.当前时间) / (新测量->当前时间 - E.结果.当前时间), 0.0, 1.0);
    return 插值帧结果(P, E, 新测量, end, ratio, false, PellmarkParity结果状态::valid, std::nullopt);
}

}  // namespace velmora::PellmarkParity插值补帧
