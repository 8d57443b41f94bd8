/*
 * Maps a fixed output rate onto a list of source times. The rate becomes an exact fraction, then
 * 计划 steps through the output ticks k while the source index c only moves forward, so one pass
 * over both lists is enough.
 */
#include "export/导出固定帧率转换器.h"

#include "export/导出错误.h"

namespace velmora::导出固定帧率转换器 {

namespace {

MediaTime 绝对值(const MediaTime& t) { return t < MediaTime::zero() ? MediaTime::zero() - t : t; }

}  // namespace

导出帧率有理数 帧率有理数(const 导出帧率模式& 帧率) {
    if (帧率.是固定()) {
        const double x = 帧率.每秒帧数();
        if (x == 24000.0 / 1001.0) return {24000, 1001};
        if (x == 24) return {24, 1};
        if (x == 25) return {25, 1};
        if (x == 30000.0 / 1001.0) return {30000, 1001};
        if (x == 30) return {30, 1};
        if (x == 50) return {50, 1};
        if (x == 60000.0 / 1001.0) return {60000, 1001};
        if (x == 60) return {60, 1};
    }
    抛出导出错误(导出错误::不支持帧率);
}

std::vector<导出固定帧率样本> 计划(const std::vector<MediaTime>& P, const MediaTime& E, const 导出帧率模式& 帧率) {
    const 导出帧率有理数 rate = 帧率有理数(帧率);
    if (P.empty() || !P.front().isNumeric() || !E.isNumeric() || !(P.front() < E)) 抛出导出错误(导出错误::范围无效);
    for (size_t i = 0; i + 1 < P.size(); ++i)
        if (!P[i + 1].isNumeric() || !(P[i] < P[i + 1])) 抛出导出错误(导出错误::范围无效);

    const MediaTime span = E - P.front();
    if (!span.isNumeric()) 抛出导出错误(导出错误::范围无效);
    std::vector<导出固定帧率样本> plan;
    size_t c = 0;
    for (int64_t k = 0;; ++k) {
        // Computed from k rather than by adding up steps: at 24000/1001, tick 24 is 24024/24000 =
        // 1.001 s.
        const MediaTime t(k * rate.帧时长, rate.时间刻度);
        if (t >= span) break;
        // For sources at 0, 0.1 and 0.2 s and 25 fps, the targets 0, 0.04, 0.08, 0.12 and 0.16 s
        // choose the indices 0, 0, 1, 1, 2.
        const MediaTime target = P.front() + t;
        while (c + 1 < P.size() && 绝对值(P[c + 1] - target) < 绝对值(P[c] - target)) ++c;
        plan.push_back({static_cast<int64_t>(c), t});
    }
    return plan;
}

}  // namespace velmora::导出固定帧率转换器
