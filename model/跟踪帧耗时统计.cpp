/*
 * Clamps durations while timing records are built, reduces lists of frame timings to a mean or
 * maximum, and converts frame timings to and from JSON. Both constructors and the decoder pass
 * durations through one clamp, so later sums and maxima start from non-negative numbers. The list
 * functions leave the choice of field to the caller's selector.
 */
#include "model/跟踪帧耗时统计.h"

#include <algorithm>

namespace velmora {

namespace {
// NaN fails the comparison and so becomes 0 as well; positive infinity passes through.
double nonNegative(double v) { return v >= 0 ? v : 0; }
}  // namespace

跟踪帧耗时统计::跟踪帧耗时统计(double a, double b, double c, double d, double e, double f, double g, double h,
                             double i, double k, double l, double m)
    : 解码耗时(nonNegative(a)),
      工作图像耗时(nonNegative(b)),
      金字塔耗时(nonNegative(c)),
      光流耗时(nonNegative(d)),
      前后向耗时(nonNegative(e)),
      RANSAC耗时(nonNegative(f)),
      模板耗时(nonNegative(g)),
      质量耗时(nonNegative(h)),
      特征点耗时(nonNegative(i)),
      OpenCV耗时(nonNegative(k)),
      尺度耗时(nonNegative(l)),
      总耗时(nonNegative(m)) {}

// An absent preview duration stays absent instead of turning into 0, which would read as an
// instant preview.
跟踪启动阶段耗时::跟踪启动阶段耗时(double a, double b, double c, double d, double e, double f, double g, double h,
                                 std::optional<double> 首个预览_)
    : 媒体准备(nonNegative(a)),
      初始化帧读取(nonNegative(b)),
      工作图像(nonNegative(c)),
      金字塔(nonNegative(d)),
      特征点(nonNegative(e)),
      原始模板(nonNegative(f)),
      跟踪器初始化(nonNegative(g)),
      首个结果(nonNegative(h)),
      首个预览(首个预览_ ? std::optional<double>(nonNegative(*首个预览_)) : std::nullopt) {}

namespace 跟踪性能统计工具 {

std::optional<double> 平均值(const std::vector<跟踪帧耗时统计>& 列表, const 字段选择& 字段) {
    if (列表.empty()) return std::nullopt;
    double sum = 0;
    for (const auto& t : 列表) sum += 字段(t);
    return sum / static_cast<double>(列表.size());
}

std::optional<double> 最大值(const std::vector<跟踪帧耗时统计>& 列表, const 字段选择& 字段) {
    if (列表.empty()) return std::nullopt;
    // Starting from the first element, not 0, keeps the maximum right even if the selector returns
    // only negative values.
    double best = 字段(列表.front());
    for (const auto& t : 列表) best = std::max(best, 字段(t));
    return best;
}

}  // namespace 跟踪性能统计工具

Json JsonCodec<跟踪帧耗时统计>::encode(const 跟踪帧耗时统计& t) {
    return encodeRecord(t);
}

跟踪帧耗时统计 JsonCodec<跟踪帧耗时统计>::decode(const Json& j) {
    if (!j.is_object()) throw JsonDecodeError("record is not a JSON object");
    跟踪帧耗时统计 t;
    // Lenient: a missing or non-numeric timing stays 0, a negative one becomes 0.
    跟踪帧耗时统计::eachField(t, [&](const char* key, double& v) {
        auto it = j.find(key);
        // With -0.5 the field becomes 0; with the text "0.5" it keeps its default 0.
        if (it != j.end() && it->is_number()) v = nonNegative(it->get<double>());
    });
    return t;
}

}  // namespace velmora
