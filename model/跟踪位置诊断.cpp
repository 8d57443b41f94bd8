/*
 * Codes the diagnostics by walking one table of keys and member pointers for the numbers and
 * naming the two flags directly.
 */
#include "model/跟踪位置诊断.h"

namespace velmora {

namespace {
struct NumberField {
    const char* key;
    double 跟踪位置诊断::*member;
};
// Both directions loop over this table. A number left out of it would not be written, and would
// keep its default 0 on reading.
constexpr NumberField kNumbers[] = {
    {"预测中心X", &跟踪位置诊断::预测中心X}, {"预测中心Y", &跟踪位置诊断::预测中心Y},
    {"测量中心X", &跟踪位置诊断::测量中心X}, {"测量中心Y", &跟踪位置诊断::测量中心Y},
    {"应用中心X", &跟踪位置诊断::应用中心X}, {"应用中心Y", &跟踪位置诊断::应用中心Y},
    {"稳健位移X", &跟踪位置诊断::稳健位移X}, {"稳健位移Y", &跟踪位置诊断::稳健位移Y},
    {"置信度", &跟踪位置诊断::置信度},       {"速度X", &跟踪位置诊断::速度X},
    {"速度Y", &跟踪位置诊断::速度Y},         {"空间覆盖率", &跟踪位置诊断::空间覆盖率},
};
}  // namespace

Json JsonCodec<跟踪位置诊断>::encode(const 跟踪位置诊断& d) {
    Json j = Json::object();
    for (const auto& f : kNumbers) putField(j, f.key, d.*f.member);
    putField(j, "是否采用测量", d.是否采用测量);
    putField(j, "是否使用模板校正", d.是否使用模板校正);
    return j;
}

跟踪位置诊断 JsonCodec<跟踪位置诊断>::decode(const Json& j) {
    跟踪位置诊断 d;
    for (const auto& f : kNumbers) d.*f.member = getField<double>(j, f.key);
    d.是否采用测量 = getField<bool>(j, "是否采用测量");
    d.是否使用模板校正 = getField<bool>(j, "是否使用模板校正");
    return d;
}

}  // namespace velmora
