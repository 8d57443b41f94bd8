// Model evidence and model choice of the parity tracker.
#include <algorithm>
#include <cmath>
#include <set>

#include "tracking/parity/PellmarkParity跟踪器.h"
#include "platform/core/json.h"
#include "tracking/parity/小目标Planar模型.h"

namespace velmora {

namespace {

// The cast goes through int, so both enums must number their models alike; reordering one of them
// would silently return another model's degrees of freedom.
int degreesOfFreedom(PellmarkParity模型 m) { return 自由度(static_cast<小目标Planar运动模型>(static_cast<int>(m))); }

// The quality floor of 0.5 means the mean error may use at most half of the model's threshold. The
// tracker applies the same four limits before it accepts a step, so a change here must be matched
// there, or the choice prefers models that the step then rejects.
bool 满足接受门(const PellmarkParity模型证据& e, const PellmarkParity配置& c) {
    return e.内点数 >= c.最小内点数 && e.内点比例 >= c.最小内点比例 && e.覆盖率 >= c.运动有效覆盖率 &&
           e.几何质量 >= 0.5;
}

}  // namespace

std::vector<PellmarkParity模型证据> PellmarkParity跟踪器::评估模型证据(const std::vector<点>& 源点,
                                                                       const std::vector<点>& 目标点,
                                                                       const 跟踪工作帧& 帧,
                                                                       const PellmarkParity配置& 配置) {
    std::vector<PellmarkParity模型证据> out;
    const bool lazy = 配置.性能实现模式 == PellmarkParity性能实现模式::lazyOnly &&
                      配置.运行模型 == PellmarkParity运行模型::auto_;
    for (const auto model : enumAllCases<PellmarkParity模型>()) {
        const auto fit = PellmarkParityOpenCV::拟合模型(model, 源点, 目标点, 配置);
        // A model that cannot be fitted leaves no entry, so the result may be shorter than the
        // list of models, or empty.
        if (!fit) continue;
        double T = 配置.RANSAC重投影阈值;
        if (model == PellmarkParity模型::homography) T *= 配置.Homography阈值倍率;
        double coverage = 0;
        // Coverage is the share of occupied grid cells that hold an inlier: points in 10 cells
        // with inliers in 6 give 0.6. Clustered inliers therefore score low however many they are.
        // The non-empty check also keeps the divisor above zero.
        if (!源点.empty() && 帧.宽度() >= 1 && 帧.高度() >= 1) {
            std::set<int> all, inlier;
            for (size_t i = 0; i < 源点.size(); ++i) {
                const int cell = PellmarkParity网格单元(源点[i], 帧.宽度(), 帧.高度());
                all.insert(cell);
                if (i < fit->内点掩码.size() && fit->内点掩码[i]) inlier.insert(cell);
            }
            coverage = static_cast<double>(inlier.size()) / static_cast<double>(all.size());
        }
        // Quality falls linearly from 1 at no error to 0 at the threshold: T = 3 and an error of
        // 0.75 give 0.75. Clamp lets a NaN through, which is why it is turned into 0 further down.
        const double quality = std::clamp(1 - fit->重投影误差 / std::max(T, 1e-9), 0.0, 1.0);
        std::vector<double> residuals;
        for (size_t i = 0; i < 源点.size() && i < fit->内点掩码.size(); ++i) {
            if (!fit->内点掩码[i]) continue;
            const auto mapped = fit->矩阵.映射点(源点[i].x, 源点[i].y);
            if (!mapped) continue;
            residuals.push_back(std::hypot(mapped->x - 目标点[i].x, mapped->y - 目标点[i].y));
        }
        PellmarkParity模型证据 e;
        e.模型 = model;
        e.矩阵 = fit->矩阵;
        e.重投影误差 = fit->重投影误差;
        e.内点数 = fit->内点数;
        e.内点比例 = fit->内点比例;
        e.覆盖率 = coverage;
        e.几何质量 = std::isnan(quality) ? 0 : quality;
        // As a product, confidence is pulled down by the weakest factor: 0.6 coverage, 0.8 inliers
        // and 0.75 quality give 0.36.
        e.整体置信度 = coverage * (fit->内点比例 * e.几何质量);
        e.可用 = fit->内点数 >= 最少对应点数(model);
        e.内点掩码 = fit->内点掩码;
        e.中位重投影误差 = 中位数(residuals).value_or(fit->重投影误差);
        out.push_back(e);
        // Once the error lies below the absolute upgrade margin, no later model can reduce it by
        // more than that margin, so none could win on error and fitting them is skipped.
        if (lazy && model != PellmarkParity模型::homography && e.可用 && std::isfinite(e.重投影误差) &&
            e.重投影误差 < 配置.模型升级绝对改善)
            break;
    }
    return out;
}

std::optional<PellmarkParity模型证据> PellmarkParity跟踪器::选择模型(const std::vector<PellmarkParity模型证据>& 证据,
                                                                     const PellmarkParity配置& 配置) {
    // A fixed model is never replaced by another: if it is unusable there is no choice at all.
    if (const auto fixed = 固定模型(配置.运行模型)) {
        for (const auto& e : 证据)
            if (e.模型 == *fixed && e.可用) return e;
        return std::nullopt;
    }
    std::vector<const PellmarkParity模型证据*> usable;
    for (const auto model : enumAllCases<PellmarkParity模型>()) {
        for (const auto& e : 证据) {
            if (e.模型 == model && e.可用) {
                usable.push_back(&e);
                break;
            }
        }
    }
    if (usable.empty()) return std::nullopt;
    const PellmarkParity模型证据* best = usable.front();
    for (const auto* c : usable) {
        if (degreesOfFreedom(c->模型) <= degreesOfFreedom(best->模型)) continue;
        // A richer model must earn its freedom. With an absolute margin of 0.1 and a relative one
        // of 0.2, a best error of 1.0 asks for a gain above 0.2: 0.75 wins, 0.85 does not. The
        // next candidate is measured against the new best.
        const double margin = std::max(配置.模型升级绝对改善, best->重投影误差 * 配置.模型升级相对改善);
        if (best->重投影误差 - c->重投影误差 > margin) best = c;
    }
    // The mean error of the inliers alone favours a simple model that
    // explains few points: on a turning target, the translation keeps the
    // third of the points that happen to agree while the similarity explains
    // four fifths of them. When the model chosen by error would fail the
    // acceptance gate, the simplest richer model that passes it is taken.
    if (!满足接受门(*best, 配置)) {
        for (const auto* c : usable) {
            if (degreesOfFreedom(c->模型) <= degreesOfFreedom(best->模型) || !满足接受门(*c, 配置)) continue;
            best = c;
            break;
        }
    }
    return *best;
}

std::optional<PellmarkParity模型选择结果> PellmarkParity跟踪器::选择并复核模型(
    const std::vector<PellmarkParity模型证据>& 证据, const PellmarkParity配置& 配置) {
    auto choice = 选择模型(证据, 配置);
    if (!choice) return std::nullopt;
    PellmarkParity模型选择结果 r{*choice, std::nullopt, false, {}};
    // Only an affine choice is checked again, and only in modes with geometric stabilising.
    if (!启用几何稳定(配置.性能实现模式) || choice->模型 != PellmarkParity模型::affine) return r;
    const PellmarkParity模型证据* similarity = nullptr;
    for (const auto& e : 证据) {
        if (e.模型 == PellmarkParity模型::similarity && e.可用) {
            similarity = &e;
            break;
        }
    }
    // Without a usable similarity there is nothing to compare with or fall back to, so the affine
    // choice stands.
    if (!similarity) return r;
    r.几何证据 = PellmarkParityAffine几何证据::评估(*choice, *similarity, 配置);
    if (!r.几何证据->通过) {
        r.选定 = *similarity;
        r.Affine几何回退 = true;
        r.Affine几何回退原因 = r.几何证据->原因;
    }
    return r;
}

bool PellmarkParity跟踪器::四边形可信(const PellmarkParity四边形& q, const 跟踪工作帧& 帧) {
    // Written as a negated comparison so that a NaN area is refused too.
    if (!q.有效() || !(q.面积() > 1)) return false;
    const cv::Rect2d r = q.外接矩形();
    // Limits size only, not position: on a 640 by 480 frame the bounding box may reach 2560 by
    // 1920.
    return r.width <= 4.0 * static_cast<double>(帧.宽度()) && r.height <= 4.0 * static_cast<double>(帧.高度()) &&
           r.width >= 1 && r.height >= 1;
}

}  // namespace velmora
