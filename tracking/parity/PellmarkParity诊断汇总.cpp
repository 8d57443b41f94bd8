/*
 * Condenses a finished run of frame results into one summary. A single pass counts held and lost
 * frames, and gathers samples from valid and low-confidence frames alone; means, ranges and the
 * scale analysis are then computed from those samples. The results must be in processing order,
 * because the anchor count, the model switches and the final area change depend on it.
 */
#include "tracking/parity/PellmarkParity诊断汇总.h"

#include <algorithm>
#include <cmath>

#include "tracking/parity/PellmarkParityOpenCV.h"
#include "tracking/parity/PellmarkParity尺度门.h"

namespace velmora::PellmarkParity诊断汇总 {

namespace {

bool isValid(const PellmarkParity帧结果& r) {
    return r.状态 == PellmarkParity结果状态::valid || r.状态 == PellmarkParity结果状态::lowConfidence;
}

double mean(const std::vector<double>& v) {
    if (v.empty()) return 0;
    double s = 0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
}

double range(const std::vector<double>& v) {
    if (v.empty()) return 0;
    // A NaN would break the ordering used here, so the caller filters the centres first.
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
}

}  // namespace

PellmarkParity运行摘要 汇总(const std::vector<PellmarkParity帧结果>& results, int64_t 总帧数, bool 反向,
                            PellmarkParity运行模型 运行模型, double 最大处理耗时) {
    PellmarkParity运行摘要 s;
    s.方向 = 反向 ? "backward" : "forward";
    s.总帧数 = 总帧数;
    // Each result carries the running anchor total, so the last one holds the total for the run.
    s.锚点数 = results.empty() ? 0 : results.back().锚点数量;
    std::vector<double> features, areas, ratios, scaleSamples, centreX, centreY, mads;
    std::optional<std::string> previousModel;
    const PellmarkParity帧结果* lastValid = nullptr;
    for (const auto& r : results) {
        if (r.状态 == PellmarkParity结果状态::held) ++s.保持帧数;
        if (r.状态 == PellmarkParity结果状态::lost) ++s.丢失帧数;
        if (!isValid(r)) continue;
        ++s.有效帧数;
        lastValid = &r;
        features.push_back(static_cast<double>(r.特征.有效));
        areas.push_back(r.显示四边形.面积());
        if (r.选定证据) ratios.push_back(r.选定证据->内点比例);
        const std::string model(显示名称(r.模型));
        s.模型帧数[model] += 1;
        // Held and lost frames leave the previous model in place, so translation, held, similarity
        // counts as one switch.
        if (previousModel && *previousModel != model) ++s.模型切换次数;
        previousModel = model;
        // The root turns an area ratio into a length scale: 1.21 becomes 1.1. The floor keeps the
        // root's argument positive.
        scaleSamples.push_back(std::sqrt(std::max(r.trace.初始面积相对值, 1e-9)));
        if (std::isfinite(r.trace.Accepted中心X)) centreX.push_back(r.trace.Accepted中心X);
        if (std::isfinite(r.trace.Accepted中心Y)) centreY.push_back(r.trace.Accepted中心Y);
        if (r.trace.Accepted尺度状态 == PellmarkParity尺度门结果::held) ++s.Accepted尺度保持帧数;
        if (std::isfinite(r.trace.特征对尺度MAD)) mads.push_back(r.trace.特征对尺度MAD);
    }
    s.平均特征数 = mean(features);
    s.平均面积 = mean(areas);
    s.平均内点比例 = mean(ratios);
    s.最大处理耗时 = 最大处理耗时;
    s.后端 = PellmarkParityOpenCV::版本();
    s.运行模型 = std::string(显示名称(运行模型));
    s.性能实现模式 = std::string(显示名称(PellmarkParity性能实现模式::stage44Gold));
    // Relative to the initial area, so a last ratio of 1.21 reports 0.21; a run without valid
    // frames reports 0.
    s.初始面积相对变化 = lastValid ? lastValid->trace.初始面积相对值 - 1 : 0;
    const auto scale = PellmarkParity尺度诊断结果::分析(scaleSamples, 1.0 / 30.0);
    s.低频尺度摆幅 = scale.低频幅度;
    s.高频呼吸RMS = scale.高频呼吸RMS;
    s.中心X变化范围 = range(centreX);
    s.中心Y变化范围 = range(centreY);
    s.特征对尺度MAD均值 = mean(mads);
    s.抽样比 = 1;
    return PellmarkParity运行摘要::归一化(std::move(s));
}

}  // namespace velmora::PellmarkParity诊断汇总
