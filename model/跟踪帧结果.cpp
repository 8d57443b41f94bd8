/*
 * Makes the per-frame tracking record and converts it to and from JSON. 创建 is where values are put
 * in order: it clamps the frame number, the time, the counts and two of the scores, and fills in a
 * missing quality level and state. Decoding collects the stored fields into 跟踪帧结果参数 and passes
 * them through 创建 as well, so a record read back obeys the same rules as one made by a caller.
 * Encoding writes the fields as they stand.
 */
#include "model/跟踪帧结果.h"

#include <cmath>

namespace velmora {

namespace {
int64_t nonNegativeCount(int64_t v) { return v < 0 ? 0 : v; }
// NaN fails the comparison and becomes 0; written as v < 0 ? 0 : v it would pass through. Positive
// infinity is kept.
double nonNegativeTime(double v) { return v >= 0 ? v : 0; }

// A NaN score is treated like a score of 0 rather than carried into averages.
std::optional<double> unitScore(std::optional<double> v) {
    // An absent score stays absent, so that it can be told from a measured 0.
    if (!v) return std::nullopt;
    if (std::isnan(*v) || *v <= 0) return 0.0;
    // A score of 1.2 becomes 1 and one of -0.3 becomes 0.
    return *v > 1 ? 1.0 : *v;
}

// The lost flag outranks the level: a lost frame graded good still gives confirmedLost.
跟踪质量状态 derivedState(bool lost, 跟踪质量等级 level) {
    if (lost || level == 跟踪质量等级::lost) return 跟踪质量状态::confirmedLost;
    switch (level) {
        case 跟踪质量等级::good: return 跟踪质量状态::good;
        case 跟踪质量等级::warning: return 跟踪质量状态::warning;
        case 跟踪质量等级::poor: return 跟踪质量状态::poor;
        case 跟踪质量等级::lost: break;
    }
    // A level outside the four cases counts as lost, the cautious reading.
    return 跟踪质量状态::confirmedLost;
}
}  // namespace

跟踪帧结果 跟踪帧结果::创建(const 跟踪帧结果参数& p) {
    跟踪帧结果 r;
    r.片段ID = p.片段ID;
    r.帧编号 = nonNegativeCount(p.帧编号);
    r.当前时间 = nonNegativeTime(p.当前时间);
    r.目标位置 = p.目标位置;
    r.目标四边形 = p.目标四边形;
    r.跟踪置信度 = unitScore(p.跟踪置信度);
    r.帧状态 = p.帧状态;
    r.处理进度 = p.处理进度;
    r.是否丢失 = p.是否丢失;
    r.方向来源 = p.方向来源;
    r.特征点数量 = nonNegativeCount(p.特征点数量);
    r.有效特征点数量 = nonNegativeCount(p.有效特征点数量);
    r.内点数量 = nonNegativeCount(p.内点数量);
    // The errors, the template score and the scale and rotation values are copied as given,
    // without a clamp; even a NaN stays.
    r.前后向误差 = p.前后向误差;
    r.模板分数 = p.模板分数;
    r.运动残差 = p.运动残差;
    r.跟踪质量 = unitScore(p.跟踪质量);
    // Has to come before the state, which is derived from the level settled here. With the lost
    // flag set and neither given, the level is lost and the state confirmedLost; with the flag
    // clear they are good and good.
    r.质量等级 = p.质量等级.value_or(p.是否丢失 ? 跟踪质量等级::lost : 跟踪质量等级::good);
    // A state that was given is kept even when it disagrees with the flag or the level.
    r.质量状态 = p.质量状态 ? *p.质量状态 : derivedState(p.是否丢失, r.质量等级);
    r.性能统计 = p.性能统计;
    r.实际后端 = p.实际后端;
    r.原始尺度 = p.原始尺度;
    r.估计尺度 = p.估计尺度;
    r.应用尺度 = p.应用尺度;
    r.尺度置信度 = p.尺度置信度;
    r.尺度内点数量 = p.尺度内点数量;
    r.尺度残差 = p.尺度残差;
    r.位置诊断 = p.位置诊断;
    r.旋转置信度 = p.旋转置信度;
    r.模板局部校正得分 = p.模板局部校正得分;
    r.回退原因 = p.回退原因;
    return r;
}

Json JsonCodec<跟踪帧结果>::encode(const 跟踪帧结果& r) {
    Json j = Json::object();
    putField(j, "片段ID", r.片段ID);
    putField(j, "帧编号", r.帧编号);
    putField(j, "当前时间", r.当前时间);
    putField(j, "目标位置", r.目标位置);
    putField(j, "目标四边形", r.目标四边形);
    putField(j, "跟踪置信度", r.跟踪置信度);
    putField(j, "帧状态", r.帧状态);
    putField(j, "处理进度", r.处理进度);
    putField(j, "是否丢失", r.是否丢失);
    putField(j, "方向来源", r.方向来源);
    putField(j, "特征点数量", r.特征点数量);
    putField(j, "有效特征点数量", r.有效特征点数量);
    putField(j, "内点数量", r.内点数量);
    putField(j, "前后向误差", r.前后向误差);
    putField(j, "模板分数", r.模板分数);
    putField(j, "运动残差", r.运动残差);
    putField(j, "跟踪质量", r.跟踪质量);
    putField(j, "质量等级", r.质量等级);
    putField(j, "质量状态", r.质量状态);
    putField(j, "性能统计", r.性能统计);
    putField(j, "实际后端", r.实际后端);
    putField(j, "原始尺度", r.原始尺度);
    putField(j, "估计尺度", r.估计尺度);
    putField(j, "应用尺度", r.应用尺度);
    putField(j, "尺度置信度", r.尺度置信度);
    putField(j, "尺度内点数量", r.尺度内点数量);
    putField(j, "尺度残差", r.尺度残差);
    putField(j, "位置诊断", r.位置诊断);
    putField(j, "旋转置信度", r.旋转置信度);
    putField(j, "模板局部校正得分", r.模板局部校正得分);
    putField(j, "回退原因", r.回退原因);
    return j;
}

跟踪帧结果 JsonCodec<跟踪帧结果>::decode(const Json& j) {
    // Filled like a caller's parameters and not written straight into a result, so that 创建 can
    // correct them: a stored count of -3 comes back as 0.
    跟踪帧结果参数 p;
    p.片段ID = getOptionalField<Uuid>(j, "片段ID");
    p.帧编号 = getField<int64_t>(j, "帧编号");
    p.当前时间 = getField<double>(j, "当前时间");
    p.目标位置 = getOptionalField<归一化跟踪框>(j, "目标位置");
    p.目标四边形 = getOptionalField<归一化跟踪四边形>(j, "目标四边形");
    p.跟踪置信度 = getOptionalField<double>(j, "跟踪置信度");
    p.帧状态 = getField<跟踪帧状态>(j, "帧状态");
    p.处理进度 = getField<任务进度模型>(j, "处理进度");
    p.是否丢失 = getField<bool>(j, "是否丢失");
    // The direction, the three feature counts and the backend may be absent from a record. They
    // then take forward, 0 and 未知, where the fields read with getField are required.
    p.方向来源 = getOptionalField<跟踪方向来源>(j, "方向来源").value_or(跟踪方向来源::forward);
    p.特征点数量 = getOptionalField<int64_t>(j, "特征点数量").value_or(0);
    p.有效特征点数量 = getOptionalField<int64_t>(j, "有效特征点数量").value_or(0);
    p.内点数量 = getOptionalField<int64_t>(j, "内点数量").value_or(0);
    p.前后向误差 = getOptionalField<double>(j, "前后向误差");
    p.模板分数 = getOptionalField<double>(j, "模板分数");
    p.运动残差 = getOptionalField<double>(j, "运动残差");
    p.跟踪质量 = getOptionalField<double>(j, "跟踪质量");
    // Level and state are left absent here, without a default, so that 创建 derives them from 是否丢失.
    // A default of good would mark a lost frame as well tracked.
    p.质量等级 = getOptionalField<跟踪质量等级>(j, "质量等级");
    p.质量状态 = getOptionalField<跟踪质量状态>(j, "质量状态");
    p.性能统计 = getOptionalField<跟踪帧耗时统计>(j, "性能统计");
    p.实际后端 = getOptionalField<跟踪算法后端>(j, "实际后端").value_or(跟踪算法后端::未知);
    p.原始尺度 = getOptionalField<double>(j, "原始尺度");
    p.估计尺度 = getOptionalField<double>(j, "估计尺度");
    p.应用尺度 = getOptionalField<double>(j, "应用尺度");
    p.尺度置信度 = getOptionalField<double>(j, "尺度置信度");
    p.尺度内点数量 = getOptionalField<int64_t>(j, "尺度内点数量");
    p.尺度残差 = getOptionalField<double>(j, "尺度残差");
    p.位置诊断 = getOptionalField<跟踪位置诊断>(j, "位置诊断");
    p.旋转置信度 = getOptionalField<double>(j, "旋转置信度");
    p.模板局部校正得分 = getOptionalField<double>(j, "模板局部校正得分");
    p.回退原因 = getOptionalField<std::string>(j, "回退原因");
    return 跟踪帧结果::创建(p);
}

}  // namespace velmora
