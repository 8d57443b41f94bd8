/*
 * Follows a planar target through frames and finds it again after tracking fails. 处理帧 runs the
 * current step, maps the original target through the anchor, and feeds the quality evidence to the
 * state machine. A valid frame may add a key frame; a failed one in the recovering state starts a
 * search, whose winner replaces both step and anchor. The trace row and totals are then filled
 * from the outcome that was used. Step, anchor, state and last trusted quad carry over between
 * calls, so frames have to come in run order.
 */
#include "tracking/planar/R3Planar长时跟踪会话.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <utility>

#include "tracking/planar/R3Planar指标.h"

namespace velmora {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

double 对角线(const 平面四边形& q) { return std::hypot(q.右下.x - q.左上.x, q.右下.y - q.左上.y); }

bool 几何有效(const 平面四边形& q) { return q.坐标有限() && q.是否凸() && !q.上下边相交(); }

// A value at or above `floor`, else `floor` (a NaN gives `floor`).
double 至少(double v, double floor) { return v >= floor ? v : floor; }

// The features a step worked with. The native step leaves its feature count at 0 (only opening a
// session detects features), which would fail every frame's feature gate; the tracked count is
// the same figure for a step.
int64_t 步骤特征数(const 参考平面连续跟踪诊断& d) { return d.特征数 > 0 ? d.特征数 : d.跟踪数; }

std::vector<uint8_t> 全有效掩码(const 跟踪工作帧& 帧) { return std::vector<uint8_t>(帧.像素().size(), 255); }

}  // namespace

struct R3Planar长时跟踪会话::步骤 {
    std::unique_ptr<OpenCV参考平面连续会话> 会话;
    参考平面连续跟踪结果 跟踪(const 跟踪工作帧& 帧) {
        参考平面连续跟踪结果 r = 会话->跟踪帧(帧);
        // The step's own log is not needed here; keeping it would grow with the run.
        会话->Trace数组.clear();
        return r;
    }
};

// 候选 records each key frame tried, while 选中 keeps the winner alone. It owns the winner's opened
// step, so recovery can carry on with it instead of opening it again.
struct R3Planar长时跟踪会话::恢复结果 {
    R3Planar恢复模式 模式 = R3Planar恢复模式::local;
    bool 接受 = false;
    std::vector<R3Planar恢复候选> 候选;
    struct 选中 {
        std::unique_ptr<OpenCV参考平面连续会话> 会话;
        R3Planar关键帧 关键帧;
        参考平面连续跟踪结果 结果;
        平面四边形 四边形;
        double 可见 = 0;
    };
    std::optional<选中> 结果;
};

参考平面连续跟踪配置 R3Planar长时跟踪会话::步骤配置(const R3Planar配置& c) {
    参考平面连续跟踪配置 s = 参考平面连续跟踪配置::init();
    s.最大特征点数 = 96;
    s.最小内点数 = std::max<int64_t>(c.稳定最少特征数, 4);
    s.最小空间覆盖 = 至少(c.稳定最小覆盖, 0.2);
    s.启用直接对齐 = c.启用直接对齐;
    s.直接对齐每层迭代次数 = 5;
    s.最大关键帧数 = std::max<int64_t>(c.最大关键帧数, 1);
    s.启用证据模型阶梯 = c.启用证据模型阶梯;
    s.启用小目标纹理覆盖 = c.启用纹理感知覆盖;
    s.模型复杂度惩罚 = 至少(c.模型复杂度惩罚, 0);
    s.模型切换迟滞 = 至少(c.模型切换迟滞, 0);
    s.小目标模式 = c.启用小目标精度路径;
    s.启用亚像素锁定 = c.启用亚像素锁定;
    s.启用边缘锁定 = c.启用边缘锁定;
    s.启用稳定纹理掩码 = c.启用稳定纹理掩码;
    s.边缘搜索半径 = 至少(c.边缘搜索半径, 0.5);
    s.边缘权重 = 至少(c.边缘权重, 0);
    s.梯度权重 = 至少(c.梯度权重, 0);
    s.参数正则化 = 至少(c.参数正则化, 0);
    s.启用特征补充 = c.启用特征补充;
    s.启用关键帧创建 = c.启用关键帧创建;
    s.最高运动模型 = std::clamp<int64_t>(c.最高运动模型, 0, 3);
    s.特征补充循环误差阈值 = std::max(c.特征补充循环误差阈值, 0.1);
    s.特征补充时序误差阈值 = std::max(c.特征补充时序误差阈值, 0.25);
    s.启用R32A生命周期保护 = c.启用R32A生命周期保护;
    return s;
}

std::vector<uint8_t> R3Planar长时跟踪会话::梯度采样(const 跟踪工作帧& 帧) {
    const int64_t w = 帧.宽度(), h = 帧.高度();
    std::vector<uint8_t> out;
    if (w <= 2 || h <= 2) return out;
    const auto& p = 帧.像素();
    const auto at = [&](int64_t x, int64_t y) { return static_cast<int>(p[static_cast<size_t>(y * w + x)]); };
    // Starting at 1 and stopping before the last row and column keeps the neighbours inside the
    // image. A 720-pixel row gives 180 samples, at x = 1, 5 and so on up to 717.
    for (int64_t y = 1; y < h - 1; y += 4) {
        for (int64_t x = 1; x < w - 1; x += 4) {
            const int g = std::abs(at(x + 1, y) - at(x - 1, y)) + std::abs(at(x, y + 1) - at(x, y - 1));
            out.push_back(static_cast<uint8_t>(std::min(g, 255)));
        }
    }
    return out;
}

// Members are initialised in the order the class declares them, not the order listed here.
// 原始目标四边形_ reads 原始目标_, and 最后可信四边形_ reads 原始目标四边形_, so moving those declarations could use values
// not yet set. The library starts with an empty key frame, which the end of the body replaces.
R3Planar长时跟踪会话::R3Planar长时跟踪会话(const 跟踪工作帧& 原始参考帧, R3Planar方向 方向, const R3Planar配置& 配置,
                                           const cv::Rect2d& 目标, size_t 历史上限)
    : 关键帧库(R3Planar关键帧{}, 配置),
      方向_(方向),
      配置_(配置),
      原始参考帧_(原始参考帧),
      原始目标_(标准化矩形(目标)),
      原始目标四边形_(平面四边形::从矩形(原始目标_.x, 原始目标_.y, 原始目标_.width, 原始目标_.height)),
      原始参考哈希_(R3Planar指标::参考哈希(原始参考帧.像素())),
      步骤配置_(步骤配置(配置)),
      状态机_(配置),
      最后可信四边形_(原始目标四边形_),
      历史上限_(历史上限) {
    当前会话_ = std::make_unique<OpenCV参考平面连续会话>(原始参考帧_, 步骤配置_, 原始目标_);
    R3Planar关键帧 anchor;
    anchor.id = 0;
    anchor.帧编号 = 原始参考帧_.帧编号;
    anchor.时间 = 原始参考帧_.当前时间;
    anchor.图像像素 = 原始参考帧_.像素();
    anchor.宽度 = 原始参考帧_.宽度();
    anchor.高度 = 原始参考帧_.高度();
    anchor.有效掩码 = 全有效掩码(原始参考帧_);
    anchor.梯度金字塔 = 梯度采样(原始参考帧_);
    anchor.四边形 = 原始目标四边形_;
    anchor.原始到关键帧矩阵 = R3Planar矩阵::单位矩阵();
    anchor.质量分数 = 1;
    anchor.面积比 = 1;
    anchor.空间覆盖 = 1;
    当前锚定关键帧_ = anchor;
    关键帧库 = R3Planar关键帧库(std::move(anchor), 配置_);
}

R3Planar长时跟踪会话::~R3Planar长时跟踪会话() = default;

// Returns true only when the library took the view. It reads 当前状态, so the state machine has to be
// updated for this frame beforehand.
bool R3Planar长时跟踪会话::尝试创建关键帧(const 跟踪工作帧& 帧, const 参考平面连续跟踪结果& E, const 平面四边形& Q,
                                         const std::vector<double>& H, const R3Planar质量证据& 证据, double after,
                                         double before) {
    const auto& D0 = E.诊断;
    if (当前状态 != R3Planar状态::stable) return false;
    if (!配置_.启用关键帧创建) return false;
    if (!证据.满足稳定条件()) return false;
    // Comes on top of the fixed limit of 3.0 in 满足稳定条件, so this setting can tighten the limit but
    // not loosen it.
    if (!(D0.重投影误差 <= 配置_.稳定最大重投影误差)) return false;
    if (!std::isfinite(after) || !(after <= before + 0.001)) return false;
    if (配置_.启用R32A生命周期保护) {
        const double a = D0.局部面积尺度, b = D0.视觉边缘面积尺度证据;
        // The ratio of the two area scales may lie between about 0.70 and 1.42, since exp(0.35) is
        // 1.42. When either is not positive and finite there is nothing to compare, and the frame
        // passes this gate.
        if (a > 0 && b > 0 && std::isfinite(a) && std::isfinite(b) && !(std::abs(std::log(a / b)) <= 0.35)) return false;
    }
    double V = 0;
    for (const auto& k : 关键帧库.关键帧数组) {
        // Takes the largest distance, so one stored view that differs enough passes this test. The
        // library's 插入 then asks for a difference from each of them, with the area change
        // included.
        V = std::max(V, R3Planar指标::最大角点误差(k.四边形, Q) / std::max(对角线(k.四边形), 1.0));
    }
    if (!(配置_.关键帧最小视角差异 <= V)) return false;

    R3Planar关键帧 k;
    for (const auto& t : E.特征轨迹) {
        if (const auto p = R3Planar矩阵::变换点(当前锚定关键帧_.原始到关键帧矩阵, t.参考点.x, t.参考点.y)) {
            k.参考特征映射.push_back({t.trackID, *p, t.当前点, t.年龄});
        }
    }
    // Example: inlier rate 0.8, coverage 0.6 and 24 inliers give 0.28 + 0.18 + 0.15 + 0.15 = 0.76,
    // above the 0.6 the library asks for. More than 32 inliers add nothing further.
    double score = 0.35 * D0.内点率 + 0.3 * D0.空间覆盖 +
                   0.2 * std::min(static_cast<double>(D0.内点数) / 32.0, 1.0) + 0.15;
    k.质量分数 = std::isnan(score) ? 0 : std::clamp(score, 0.0, 1.0);
    k.id = 下一个关键帧ID_;
    k.帧编号 = 帧.帧编号;
    k.时间 = 帧.当前时间;
    k.图像像素 = 帧.像素();
    k.宽度 = 帧.宽度();
    k.高度 = 帧.高度();
    k.有效掩码 = 全有效掩码(帧);
    k.梯度金字塔 = 梯度采样(帧);
    k.四边形 = Q;
    k.原始到关键帧矩阵 = H;
    k.面积比 = R3Planar指标::面积(Q) / std::max(R3Planar指标::面积(原始目标四边形_), 0.0001);
    k.空间覆盖 = D0.空间覆盖;
    if (!关键帧库.插入(k)) return false;
    ++下一个关键帧ID_;
    return true;
}

R3Planar长时跟踪会话::恢复结果 R3Planar长时跟踪会话::恢复搜索(const 跟踪工作帧& 帧) {
    const 平面像素点 C = R3Planar指标::中心(最后可信四边形_);
    const double L = std::max(对角线(最后可信四边形_), 1.0);
    // Pointers into the library's vector, valid because the search never adds or replaces a key
    // frame.
    std::vector<const R3Planar关键帧*> order;
    for (const auto& k : 关键帧库.关键帧数组) order.push_back(&k);
    // Puts the view nearest the last trusted quad first. A later candidate needs a strictly higher
    // score to win, so on a tie the nearer view stays.
    std::stable_sort(order.begin(), order.end(), [this](const R3Planar关键帧* a, const R3Planar关键帧* b) {
        return R3Planar指标::最大角点误差(a->四边形, 最后可信四边形_) < R3Planar指标::最大角点误差(b->四边形, 最后可信四边形_);
    });
    恢复结果 out;
    double bestScore = 0;
    std::optional<R3Planar恢复模式> bestMode;
    for (const R3Planar关键帧* kp : order) {
        const R3Planar关键帧& k = *kp;
        R3Planar恢复模式 mode = k.id == 当前锚定关键帧_.id ? R3Planar恢复模式::local : R3Planar恢复模式::wider;
        const cv::Rect2d box = R3Planar指标::外接矩形(k.四边形);
        // The step gets 12 extra pixels on each side, so a 40 by 30 box becomes 64 by 54. The
        // reported quad is mapped from the original target, so this margin does not show in it.
        const cv::Rect2d r(box.x - 12, box.y - 12, box.width + 24, box.height + 24);
        const R3Planar恢复候选 invalidRegion{k.id, mode, 0, 0, 0, kInf, false, false, "关键帧区域无效"};
        if (!(r.width >= 16) || !(r.height >= 16)) {
            out.候选.push_back(invalidRegion);
            continue;
        }
        std::unique_ptr<OpenCV参考平面连续会话> s;
        // Opening the step can throw; catching it here turns one unusable key frame into a
        // rejected candidate and lets the search go on.
        try {
            // The search keeps the tracker's own step settings: a small-target tracker recovers in
            // its small-target mode, not with the default step.
            s = std::make_unique<OpenCV参考平面连续会话>(k.工作帧(), 步骤配置_, r);
        } catch (...) {
            out.候选.push_back(invalidRegion);
            continue;
        }
        参考平面连续跟踪结果 R = s->跟踪帧(帧);
        s->Trace数组.clear();
        const auto& RD = R.诊断;
        std::optional<平面四边形> Qc;
        if (R.当前四边形) {
            Qc = R3Planar矩阵::变换四边形(R3Planar矩阵::乘(R.单应性矩阵行优先, k.原始到关键帧矩阵), 原始目标四边形_);
        }
        if (!Qc) {
            out.候选.push_back({k.id, mode, 0, RD.内点数, RD.空间覆盖, RD.重投影误差, false, false, "候选四边形无效"});
            continue;
        }
        const 平面像素点 centre = R3Planar指标::中心(*Qc);
        const double 预测距离 = std::hypot(centre.x - C.x, centre.y - C.y);
        const double 可见 = R3Planar指标::可见覆盖(*Qc, static_cast<double>(帧.宽度()), static_cast<double>(帧.高度()));
        const double 覆盖 = std::max(RD.空间覆盖, 可见);
        const bool geometry = 几何有效(*Qc);
        const double e = std::isfinite(RD.重投影误差) ? std::max(1.0 - RD.重投影误差 / 6.0, 0.0) : 0.0;
        // Example: coverage 0.8, inlier rate 0.7, 16 inliers and an error of 1.5 (e = 0.75) give
        // 0.2 + 0.245 + 0.1 + 0.15 = 0.695.
        const double S = 0.25 * 覆盖 + 0.35 * RD.内点率 +
                         0.2 * std::min(static_cast<double>(RD.内点数) / 32.0, 1.0) + 0.2 * e;
        const bool 局部合格 = mode == R3Planar恢复模式::local && 预测距离 <= 配置_.局部恢复最大中心距离倍数 * L && S >= 0.48;
        const bool 扩展合格 = mode == R3Planar恢复模式::wider && 预测距离 <= 配置_.更大范围恢复最大中心距离倍数 * L && S >= 0.55;
        bool accepted = false;
        // Strong evidence on another key frame can lift the distance limit: from a score of 0.65
        // the mode becomes global. A lower score here can still pass as wider if it is near
        // enough. With an inlier rate of 0.7, under the default 0.72, even a score of 0.695 stays
        // wider and must keep within the distance.
        if (mode == R3Planar恢复模式::wider && RD.内点率 >= 配置_.全局恢复最小内点率 && RD.空间覆盖 >= 0.55 &&
            RD.重投影误差 <= 2.5) {
            if (S >= 0.65) mode = R3Planar恢复模式::global;
            accepted = geometry && (S >= 0.65 || 扩展合格);
        } else {
            accepted = geometry && (局部合格 || 扩展合格);
        }
        out.候选.push_back({k.id, mode, S, RD.内点数, 覆盖, RD.重投影误差, geometry, accepted,
                            accepted ? "候选通过几何与质量验证" : "质量或预测距离不足"});
        if (accepted && (!bestMode || S > bestScore)) {
            bestMode = mode;
            bestScore = S;
            out.结果 = 恢复结果::选中{std::move(s), k, std::move(R), *Qc, 可见};
        }
    }
    out.接受 = bestMode.has_value();
    // A search without a winner reports local, and the trace then shows that mode with 恢复是否接受
    // false.
    out.模式 = bestMode.value_or(R3Planar恢复模式::local);
    return out;
}

R3Planar帧结果 R3Planar长时跟踪会话::处理帧(const 跟踪工作帧& 帧) {
    const auto t0 = std::chrono::steady_clock::now();
    参考平面连续跟踪结果 E = 当前会话_->跟踪帧(帧);
    当前会话_->Trace数组.clear();
    // Reads the anchor at the time of the call, so after a recovery it maps through the new one.
    const auto mapped = [this](const 参考平面连续跟踪结果& r) {
        const std::vector<double> H = R3Planar矩阵::乘(r.单应性矩阵行优先, 当前锚定关键帧_.原始到关键帧矩阵);
        std::optional<平面四边形> q;
        if (r.当前四边形) q = R3Planar矩阵::变换四边形(H, 原始目标四边形_);
        return std::pair{q, H};
    };
    auto [Q, H] = mapped(E);
    const double 模糊 = R3Planar指标::模糊指标(帧);
    const auto& D0 = E.诊断;
    const double after = D0.光度误差;
    double before = kInf;
    bool converged = false;
    if (std::isfinite(after)) {
        before = after + (D0.光度改善 >= 0 ? D0.光度改善 : 0.0);
        converged = !std::isfinite(before) || after <= before + 0.001;
    }
    const double W = static_cast<double>(帧.宽度()), Ht = static_cast<double>(帧.高度());
    R3Planar质量证据 evidence;
    evidence.结果有效 = Q.has_value() && D0.状态 != 参考平面连续跟踪状态::failure;
    evidence.特征数 = 步骤特征数(D0);
    evidence.内点率 = D0.内点率;
    evidence.空间覆盖 = D0.空间覆盖;
    evidence.重投影误差 = D0.重投影误差;
    evidence.直接对齐收敛 = converged;
    evidence.模糊指标 = 模糊;
    if (Q) {
        evidence.可见覆盖 = R3Planar指标::可见覆盖(*Q, W, Ht);
        evidence.几何有效 = 几何有效(*Q);
        evidence.部分出画 = evidence.可见覆盖 < 0.95;
    }

    std::optional<平面四边形> reported;
    参考平面连续跟踪结果 finalResult;
    bool keyFrameAdded = false;
    R3Planar恢复模式 recoveryMode = R3Planar恢复模式::none;
    int64_t candidates = 0;
    bool recoveryAccepted = false;
    bool usedRecovery = false;
    if (evidence.结果有效) {
        当前状态 = 状态机_.记录有效帧(evidence.满足稳定条件());
        最后可信四边形_ = *Q;
        keyFrameAdded = 尝试创建关键帧(帧, E, *Q, H, evidence, after, before);
        reported = Q;
        // D0 refers into E, so nothing below may read it; the trace uses D from the final result
        // instead.
        finalResult = std::move(E);
    } else {
        当前状态 = 状态机_.记录失败帧();
        // Searches run in the recovering state alone. In degraded the current step is kept, and a
        // quad it produced is still reported but does not become the last trusted one.
        if (当前状态 == R3Planar状态::recovering) {
            恢复结果 search = 恢复搜索(帧);
            ++恢复次数;
            recoveryMode = search.模式;
            candidates = static_cast<int64_t>(search.候选.size());
            recoveryAccepted = search.接受;
            if (!search.结果) {
                当前状态 = 状态机_.记录恢复失败();
                finalResult = std::move(E);
            } else {
                auto& best = *search.结果;
                R3Planar质量证据 again;
                again.结果有效 = best.结果.诊断.状态 != 参考平面连续跟踪状态::failure;
                again.特征数 = 步骤特征数(best.结果.诊断);
                again.内点率 = best.结果.诊断.内点率;
                again.空间覆盖 = best.结果.诊断.空间覆盖;
                again.重投影误差 = best.结果.诊断.重投影误差;
                again.可见覆盖 = best.可见;
                again.几何有效 = 几何有效(best.四边形);
                again.直接对齐收敛 = true;
                again.部分出画 = best.可见 < 0.95;
                again.模糊指标 = 模糊;
                // Step and anchor have to change together, because the step's homographies start
                // from the anchor's image. This step has already tracked the current frame.
                当前会话_ = std::move(best.会话);
                当前锚定关键帧_ = best.关键帧;
                reported = best.四边形;
                finalResult = std::move(best.结果);
                usedRecovery = true;
                当前状态 = 状态机_.记录恢复成功(again.满足稳定条件());
                if (search.模式 == R3Planar恢复模式::local) ++局部恢复成功次数;
                if (search.模式 == R3Planar恢复模式::global) ++全局恢复成功次数;
                最后可信四边形_ = best.四边形;
            }
        } else {
            reported = Q;
            finalResult = std::move(E);
        }
        if (当前状态 == R3Planar状态::lost) ++错误恢复次数;
    }

    const auto& D = finalResult.诊断;
    R3PlanarTrace记录 t;
    t.帧编号 = 帧.帧编号;
    t.时间 = 帧.当前时间;
    t.方向 = 方向_;
    t.方向标签 = R3Planar时间方向标签(方向_);
    t.状态 = 当前状态;
    t.四边形 = reported;
    if (reported) {
        t.中心 = R3Planar指标::中心(*reported);
        t.面积 = R3Planar指标::面积(*reported);
        t.面积比 = *t.面积 / std::max(R3Planar指标::面积(原始目标四边形_), 0.0001);
        t.可见覆盖 = R3Planar指标::可见覆盖(*reported, W, Ht);
    }
    t.特征数 = 步骤特征数(D);
    t.新增特征数 = D.新增特征数;
    t.内点数 = D.内点数;
    t.内点率 = D.内点率;
    t.空间覆盖 = D.空间覆盖;
    t.重投影误差 = D.重投影误差;
    if (D.原始特征数 > 0) t.原始特征数 = D.原始特征数;
    else if (当前锚定关键帧_.id == 0) t.原始特征数 = t.特征数;
    else t.原始特征数 = static_cast<int64_t>(当前锚定关键帧_.参考特征映射.size());
    t.直接对齐前误差 = before;
    t.直接对齐后误差 = after;
    t.直接对齐是否接受 = converged;
    t.模糊指标 = 模糊;
    t.关键帧ID = 当前锚定关键帧_.id;
    t.恢复模式 = recoveryMode;
    t.恢复候选数 = candidates;
    t.恢复是否接受 = recoveryAccepted;
    if (!reported) {
        t.失败原因 = D.失败原因 ? std::string(enumRawValue(*D.失败原因))
                                : "状态 " + std::string(enumRawValue(当前状态));
    }
    // Must come before the assignments below: the copy fills 创建关键帧 and the local scales, which the
    // session then replaces with its own values.
    R3Planar复制步骤诊断(D, t);
    t.创建关键帧 = D.创建关键帧 || keyFrameAdded;
    const std::vector<double> finalH = usedRecovery ? mapped(finalResult).second : H;
    const cv::Point2d c(原始目标_.x + 原始目标_.width / 2, 原始目标_.y + 原始目标_.height / 2);
    // Measured at the original target's centre; when no scale can be computed, the values copied
    // from the diagnostics stay.
    if (const auto local = R3Planar矩阵::局部尺度(finalH, c.x, c.y)) {
        t.局部尺度X = local->X;
        t.局部尺度Y = local->Y;
        t.局部面积尺度 = local->面积;
        t.局部行列式 = local->行列式;
    }
    t.处理耗时 = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now() - t0)
                                        .count()) /
                 1e9;

    ++总帧数_;
    if (reported) ++有效帧数_;
    耗时总和_ += t.处理耗时;
    最大耗时_ = std::max(最大耗时_, t.处理耗时);
    R3Planar帧结果 result{帧, std::move(finalResult), reported, 当前状态, t};
    if (历史上限_ > 0) {
        // With a limit of 3, after five frames only the last three remain; a limit of 0 stores
        // nothing.
        结果数组.push_back(result);
        Trace数组.push_back(t);
        while (结果数组.size() > 历史上限_) 结果数组.pop_front();
        while (Trace数组.size() > 历史上限_) Trace数组.pop_front();
    }
    return result;
}

std::vector<R3Planar帧结果> R3Planar长时跟踪会话::处理帧序列(const std::vector<跟踪工作帧>& 帧数组) {
    std::vector<R3Planar帧结果> out;
    out.reserve(帧数组.size());
    for (const auto& f : 帧数组) out.push_back(处理帧(f));
    return out;
}

bool R3Planar长时跟踪会话::原始参考未改变() const {
    const auto& k0 = 关键帧库.原始关键帧();
    return R3Planar指标::参考哈希(k0.图像像素) == 原始参考哈希_ && k0.原始到关键帧矩阵 == R3Planar矩阵::单位矩阵();
}

R3Planar运行摘要 R3Planar长时跟踪会话::运行摘要() const {
    R3Planar运行摘要 s;
    s.方向 = 方向_;
    s.总帧数 = 总帧数_;
    s.有效帧数 = 有效帧数_;
    // Invalid means no quad was reported, which differs from a failed frame: a degraded one may
    // still carry a quad.
    s.无效帧数 = 总帧数_ - 有效帧数_;
    s.关键帧数 = static_cast<int64_t>(关键帧库.关键帧数组.size());
    s.恢复次数 = 恢复次数;
    s.局部恢复成功次数 = 局部恢复成功次数;
    s.全局恢复成功次数 = 全局恢复成功次数;
    s.错误恢复次数 = 错误恢复次数;
    s.原始引用未改变 = 原始参考未改变();
    s.平均处理耗时 = 总帧数_ > 0 ? 耗时总和_ / static_cast<double>(总帧数_) : 0.0;
    s.最大处理耗时 = 最大耗时_;
    return s;
}

}  // namespace velmora
