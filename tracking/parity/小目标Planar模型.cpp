/*
 * Scores planar motion models and picks one, reduces scale samples to a median with a confidence,
 * and measures jitter in a series. 选择 compares scores already stored in the candidates and does
 * not call 评分, so they must be filled in first. The functions keep no state.
 */
#include "tracking/parity/小目标Planar模型.h"

#include <algorithm>
#include <cmath>

namespace velmora {

std::string_view 显示名称(小目标Planar运动模型 v) {
    switch (v) {
        case 小目标Planar运动模型::translation: return "Translation";
        case 小目标Planar运动模型::similarity: return "Similarity";
        case 小目标Planar运动模型::affine: return "Affine";
        case 小目标Planar运动模型::homography: return "Homography";
    }
    return "";
}

// Relies on the enum running from translation = 0 to homography = 3.
int 自由度(小目标Planar运动模型 v) { return 2 * (static_cast<int>(v) + 1); }

namespace 小目标Planar模型选择器 {

double 评分(小目标Planar运动模型 模型, double 重投影误差, double 内点支持, double 空间覆盖, double 复杂度权重) {
    const double e = 重投影误差 >= 0 ? 重投影误差 / 3.5 : 0;
    const double w = 复杂度权重 >= 0 ? 复杂度权重 : 0;
    auto plus = [](double x) { return std::max(x, 0.0); };
    return plus(1 - 空间覆盖) * 0.12 + (plus(1 - 内点支持) * 0.3 + (e + w * 自由度(模型) * 0.125));
}

std::optional<小目标Planar模型候选> 选择(const std::vector<小目标Planar模型候选>& 候选,
                                         std::optional<小目标Planar运动模型> 当前模型, double 滞回裕度) {
    if (候选.empty()) return std::nullopt;
    size_t best = 0;
    for (size_t i = 1; i < 候选.size(); ++i)
        if (候选[i].评分 < 候选[best].评分) best = i;
    // Hysteresis against flicker: with a best score of 0.40 and a margin of 0.05, a current model
    // at 0.44 stays.
    if (当前模型) {
        for (const auto& c : 候选) {
            if (c.模型 != *当前模型) continue;
            const double limit = 候选[best].评分 + (滞回裕度 < 0 ? 0.0 : 滞回裕度);
            if (c.评分 <= limit) return c;
            break;
        }
    }
    return 候选[best];
}

}  // namespace 小目标Planar模型选择器

小目标Planar尺度证据 小目标Planar尺度证据::从尺度样本(const std::vector<double>& 样本) {
    std::vector<double> kept;
    for (double s : 样本)
        if (s > 0 && std::isfinite(s)) kept.push_back(s);
    if (kept.empty()) return {1, 0, 0};
    std::sort(kept.begin(), kept.end());
    const double n = static_cast<double>(kept.size());
    // An even count takes the upper middle sample.
    const double median = kept[kept.size() / 2];
    double deviation = 0;
    for (double s : kept) deviation += std::fabs(s - median);
    deviation /= n;
    // Median 1 with mean deviation 0.05 gives consistency 0.75; four such samples give confidence
    // 0.1125 + 0.4125 = 0.525.
    const double consistency = std::clamp(1 - deviation / std::max(std::fabs(median) * 0.2, 0.05), 0.0, 1.0);
    const double confidence = std::clamp(std::min(n / 16, 1.0) * 0.45 + consistency * 0.55, 0.0, 1.0);
    return {median, consistency, confidence};
}

namespace 小目标Planar指标 {

// Steady motion gives 0; the series 0, 1, 3 gives 1.
double 二阶差分RMS(const std::vector<double>& x) {
    if (x.size() < 3) return 0;
    double sum = 0;
    for (size_t i = 2; i < x.size(); ++i) {
        const double d = x[i] - 2 * x[i - 1] + x[i - 2];
        sum += d * d;
    }
    return std::sqrt(sum / static_cast<double>(x.size() - 2));
}

double 按像素归一化(double 值, double 除数) { return 值 / std::max(除数, 1.0); }

}  // namespace 小目标Planar指标

}  // namespace velmora
