/*
 * Turns trace records into line-separated JSON and reduces a run's results to area and drift
 * figures. Each record becomes a Json value first and is scanned for numbers JSON cannot carry, so
 * a record that cannot be written faithfully drops out of the text. The statistics are worked out
 * afresh from the stored results on each call, and the two maxima are built on the area series.
 */
#include "tracking/planar/参考平面连续跟踪记录.h"

#include <cmath>

namespace velmora {

const 参考平面连续跟踪配置& 参考平面连续跟踪配置::默认() {
    static const 参考平面连续跟踪配置 defaults{};
    return defaults;
}

bool JSON含非有限数(const Json& j) {
    if (j.is_number_float()) return !std::isfinite(j.get<double>());
    if (j.is_object() || j.is_array()) {
        for (const auto& item : j) {
            if (JSON含非有限数(item)) return true;
        }
    }
    return false;
}

std::optional<std::string> 参考平面连续跟踪Trace记录::JSON文本() const {
    const Json j = toJson(*this);
    // The writer would turn an infinity into null, which reads back as something else.
    if (JSON含非有限数(j)) return std::nullopt;
    return j.dump();
}

std::string 参考平面TraceJSON行(const std::vector<参考平面连续跟踪Trace记录>& 记录) {
    std::string out;
    bool first = true;
    for (const auto& r : 记录) {
        const auto line = r.JSON文本();
        if (!line) continue;
        // The break goes in front of each written line but the first, so a skipped record leaves
        // no blank line behind.
        if (!first) out += '\n';
        out += *line;
        first = false;
    }
    return out;
}

std::vector<double> 参考平面连续跟踪序列统计::面积比序列() const {
    std::vector<double> out;
    out.reserve(结果数组.size());
    for (const auto& r : 结果数组) out.push_back(r.诊断.面积比);
    return out;
}

std::vector<double> 参考平面连续跟踪序列统计::中心漂移序列() const {
    std::vector<double> out;
    out.reserve(结果数组.size());
    for (const auto& r : 结果数组) {
        const double dx = r.诊断.中心.x - 参考中心.x;
        const double dy = r.诊断.中心.y - 参考中心.y;
        out.push_back(std::sqrt(dx * dx + dy * dy));
    }
    return out;
}

namespace {
// The first value, replaced walking forward by each later one greater than it (NaN stays unless beaten).
double forwardMaximum(const std::vector<double>& values) {
    // Needs a non-empty vector; both callers return a fixed value before an empty one could get
    // here.
    double best = values.front();
    for (size_t i = 1; i < values.size(); ++i) {
        if (values[i] > best) best = values[i];
    }
    return best;
}
}  // namespace

double 参考平面连续跟踪序列统计::最大面积比() const {
    if (结果数组.empty()) return 1.0;
    return forwardMaximum(面积比序列());
}

double 参考平面连续跟踪序列统计::最大相邻面积比变化() const {
    if (结果数组.size() < 2) return 0.0;
    const std::vector<double> ratios = 面积比序列();
    std::vector<double> changes;
    // Ratios 1.0, 1.2, 0.9 give changes 0.2 and 0.3, so shrinking counts as much as growing.
    for (size_t i = 1; i < ratios.size(); ++i) changes.push_back(std::fabs(ratios[i] - ratios[i - 1]));
    return forwardMaximum(changes);
}

}  // namespace velmora
