/*
 * Turns per-frame results into one consistent record. The constructor first normalizes the frames,
 * with replaces settling which of two results for one instant survives, and then derives averages,
 * minima and the lost count from what is left. Decoding runs through the same constructor, so
 * stored frames are normalized again.
 */
#include "model/跟踪结果.h"

#include <algorithm>
#include <cmath>

#include "platform/core/json.h"

namespace velmora {

namespace {

// Whether `candidate` replaces `kept` when both describe the same instant.
bool replaces(const 跟踪帧结果& kept, const 跟踪帧结果& candidate, double initTime) {
    // Exact equality, not the tolerance: with initTime 2.0, frames at 2.0 and 2.0000005 share an
    // instant, yet only the first counts as being at the initialization time.
    const bool keptAtInit = kept.当前时间 == initTime;
    const bool candidateAtInit = candidate.当前时间 == initTime;
    if (keptAtInit != candidateAtInit) return candidateAtInit;
    const bool keptBox = kept.目标位置.has_value();
    const bool candidateBox = candidate.目标位置.has_value();
    if (keptBox != candidateBox) return candidateBox;
    // Two equal states give false, so the frame already kept stays.
    return kept.质量状态 == 跟踪质量状态::confirmedLost && candidate.质量状态 != 跟踪质量状态::confirmedLost;
}

struct Summary {
    std::optional<double> mean;
    std::optional<double> min;
};

template <class Select>
Summary summarize(const std::vector<跟踪帧结果>& frames, Select select) {
    double sum = 0;
    int64_t count = 0;
    std::optional<double> lowest;
    for (const auto& f : frames) {
        const std::optional<double> v = select(f);
        // Frames without a value enter neither sum nor count: 0.8, none, 0.6 gives mean 0.7 and
        // minimum 0.6.
        if (!v) continue;
        sum += *v;
        ++count;
        lowest = lowest ? std::min(*lowest, *v) : *v;
    }
    // Avoids dividing by zero and leaves both summaries empty instead of 0.
    if (count == 0) return {};
    return {sum / static_cast<double>(count), lowest};
}

}  // namespace

std::vector<跟踪帧结果> 跟踪结果::规范化帧结果(std::vector<跟踪帧结果> frames, double initTime) {
    // The loop below compares a frame only with the last one kept, so it depends on this order.
    // Stability lets input order decide between frames equal in time and number.
    std::stable_sort(frames.begin(), frames.end(), [](const 跟踪帧结果& a, const 跟踪帧结果& b) {
        if (a.当前时间 != b.当前时间) return a.当前时间 < b.当前时间;
        return a.帧编号 < b.帧编号;
    });
    std::vector<跟踪帧结果> kept;
    kept.reserve(frames.size());
    for (auto& candidate : frames) {
        // Measured from the frame now kept, so a replacement moves the reference. For times 0,
        // 0.8e-6 and 1.6e-6, the third joins the same instant only if the second replaced the
        // first.
        if (kept.empty() || std::fabs(candidate.当前时间 - kept.back().当前时间) > 跟踪时间容差) {
            kept.push_back(std::move(candidate));
        } else if (replaces(kept.back(), candidate, initTime)) {
            kept.back() = std::move(candidate);
        }
    }
    return kept;
}

跟踪结果::跟踪结果(Uuid 片段ID, Uuid 素材ID, std::vector<跟踪帧结果> 帧结果数组, std::string 引擎标识,
                   std::string 引擎版本, bool 是否完整, double 初始化时间, double 开始跟踪时间, double 结束跟踪时间,
                   double 处理耗时)
    : 片段ID_(片段ID),
      素材ID_(素材ID),
      初始化时间_(初始化时间),
      开始跟踪时间_(开始跟踪时间),
      结束跟踪时间_(结束跟踪时间),
      帧结果数组_(规范化帧结果(std::move(帧结果数组), 初始化时间)),
      处理耗时_(处理耗时 >= 0 ? 处理耗时 : 0),
      引擎标识_(std::move(引擎标识)),
      引擎版本_(std::move(引擎版本)),
      是否完整_(是否完整) {
    // Reads the member with the trailing underscore; the parameter named without it has already
    // been moved from.
    const Summary confidence = summarize(帧结果数组_, [](const 跟踪帧结果& f) { return f.跟踪置信度; });
    平均置信度_ = confidence.mean;
    最低置信度_ = confidence.min;
    const Summary quality = summarize(帧结果数组_, [](const 跟踪帧结果& f) { return f.跟踪质量; });
    平均跟踪质量_ = quality.mean;
    最低跟踪质量_ = quality.min;
    // A frame whose state says the target is lost counts as lost even when its
    // engine kept a box for it (a low-confidence match is still a lost target).
    丢失帧数_ = std::count_if(帧结果数组_.begin(), 帧结果数组_.end(),
                             [](const 跟踪帧结果& f) { return f.是否丢失 || f.帧状态 == 跟踪帧状态::目标丢失; });
}

Json JsonCodec<跟踪结果>::encode(const 跟踪结果& r) {
    Json j = Json::object();
    putField(j, "片段ID", r.片段ID());
    putField(j, "素材ID", r.素材ID());
    putField(j, "初始化时间", r.初始化时间());
    putField(j, "开始跟踪时间", r.开始跟踪时间());
    putField(j, "结束跟踪时间", r.结束跟踪时间());
    j["帧结果数组"] = encodeArray(r.帧结果数组());
    putField(j, "平均置信度", r.平均置信度());
    putField(j, "最低置信度", r.最低置信度());
    putField(j, "丢失帧数", r.丢失帧数());
    putField(j, "处理耗时", r.处理耗时());
    putField(j, "引擎标识", r.引擎标识());
    putField(j, "引擎版本", r.引擎版本());
    putField(j, "是否完整", r.是否完整());
    putField(j, "平均跟踪质量", r.平均跟踪质量());
    putField(j, "最低跟踪质量", r.最低跟踪质量());
    return j;
}

跟踪结果 JsonCodec<跟踪结果>::decode(const Json& j) {
    // The two Uuids, the two strings and the four doubles are told apart by position alone, so a
    // swapped pair would still compile.
    return 跟踪结果(getField<Uuid>(j, "片段ID"), getField<Uuid>(j, "素材ID"), getArrayField<跟踪帧结果>(j, "帧结果数组"),
                    getField<std::string>(j, "引擎标识"), getField<std::string>(j, "引擎版本"),
                    getOptionalField<bool>(j, "是否完整").value_or(true), getField<double>(j, "初始化时间"),
                    getField<double>(j, "开始跟踪时间"), getField<double>(j, "结束跟踪时间"),
                    getField<double>(j, "处理耗时"));
}

}  // namespace velmora
