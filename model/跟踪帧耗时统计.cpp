#include "model/跟踪帧耗时统计.h"

#include <algorithm>

namespace velmora {

namespace {
double nonNegative(double v) { return v >= 0 ? v : 0; }

// One table drives encoding and decoding of the twelve frame timings.
struct FrameField {
    const char* key;
    double 跟踪帧耗时统计::*member;
};
constexpr FrameField kFrameFields[] = {
    {"解码耗时", &跟踪帧耗时统计::解码耗时},       {"工作图像耗时", &跟踪帧耗时统计::工作图像耗时},
    {"金字塔耗时", &跟踪帧耗时统计::金字塔耗时},   {"光流耗时", &跟踪帧耗时统计::光流耗时},
    {"前后向耗时", &跟踪帧耗时统计::前后向耗时},   {"RANSAC耗时", &跟踪帧耗时统计::RANSAC耗时},
    {"模板耗时", &跟踪帧耗时统计::模板耗时},       {"质量耗时", &跟踪帧耗时统计::质量耗时},
    {"特征点耗时", &跟踪帧耗时统计::特征点耗时},   {"OpenCV耗时", &跟踪帧耗时统计::OpenCV耗时},
    {"尺度耗时", &跟踪帧耗时统计::尺度耗时},       {"总耗时", &跟踪帧耗时统计::总耗时},
};

struct StartField {
    const char* key;
    double 跟踪启动阶段耗时::*member;
};
constexpr StartField kStartFields[] = {
    {"媒体准备", &跟踪启动阶段耗时::媒体准备},   {"初始化帧读取", &跟踪启动阶段耗时::初始化帧读取},
    {"工作图像", &跟踪启动阶段耗时::工作图像},   {"金字塔", &跟踪启动阶段耗时::金字塔},
    {"特征点", &跟踪启动阶段耗时::特征点},       {"原始模板", &跟踪启动阶段耗时::原始模板},
    {"跟踪器初始化", &跟踪启动阶段耗时::跟踪器初始化}, {"首个结果", &跟踪启动阶段耗时::首个结果},
};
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
    double best = 字段(列表.front());
    for (const auto& t : 列表) best = std::max(best, 字段(t));
    return best;
}

}  // namespace 跟踪性能统计工具

Json JsonCodec<跟踪帧耗时统计>::encode(const 跟踪帧耗时统计& t) {
    Json j = Json::object();
    for (const auto& f : kFrameFields) putField(j, f.key, t.*f.member);
    return j;
}

跟踪帧耗时统计 JsonCodec<跟踪帧耗时统计>::decode(const Json& j) {
    if (!j.is_object()) throw JsonDecodeError("record is not a JSON object");
    跟踪帧耗时统计 t;
    for (const auto& f : kFrameFields) {
        auto it = j.find(f.key);
        if (it != j.end() && it->is_number()) t.*f.member = nonNegative(it->get<double>());
    }
    return t;
}

Json JsonCodec<跟踪启动阶段耗时>::encode(const 跟踪启动阶段耗时& t) {
    Json j = Json::object();
    for (const auto& f : kStartFields) putField(j, f.key, t.*f.member);
    putField(j, "首个预览", t.首个预览);
    return j;
}

跟踪启动阶段耗时 JsonCodec<跟踪启动阶段耗时>::decode(const Json& j) {
    跟踪启动阶段耗时 t;
    for (const auto& f : kStartFields) t.*f.member = getField<double>(j, f.key);
    t.首个预览 = getOptionalField<double>(j, "首个预览");
    return t;
}

}  // namespace velmora
