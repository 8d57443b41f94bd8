/*
 * Checks a material's stored export binding against its present segments and tracking results, and
 * hands back copies of what the binding resolves to. The single-segment path finds its one segment
 * by id; the multi-segment path builds a fresh target from all segments and compares it with the
 * stored one. Any unmet condition gives an absent value, and the material itself is not changed.
 */
#include "model/正式导出目标.h"

#include "platform/core/json.h"
#include "model/素材模型.h"

namespace velmora {

namespace {

// A result may feed a formal export of this material's segment.
bool fits(const 跟踪结果& r, const 跟踪片段模型& segment, const Uuid& materialId) {
    return r.是否完整() && !r.帧结果数组().empty() && r.素材ID() == materialId && r.片段ID() == segment.id;
}

// Times the range constructor rejects become an absent value, so the caller answers "no target"
// instead of throwing.
std::optional<视频时间范围> rangeOf(double start, double end) {
    try {
        return 视频时间范围(start, end);
    } catch (const 视频时间范围异常&) {
        return std::nullopt;
    }
}

}  // namespace

// A segment A from 1.5 to 2.5, tracked over the same times with 45 frames, gives
// "A:1.5:2.5:1.5:2.5:45". Pairing stops at the shorter array.
std::string 多段轨迹版本(const std::vector<跟踪片段模型>& 排序片段, const std::vector<跟踪结果>& 结果) {
    std::string version;
    for (std::size_t i = 0; i < 排序片段.size() && i < 结果.size(); ++i) {
        if (i > 0) version += '|';
        const auto& s = 排序片段[i];
        const auto& r = 结果[i];
        version += s.id.text();
        for (double t : {s.开始时间, s.结束时间, r.开始跟踪时间(), r.结束跟踪时间()}) {
            version += ':';
            version += shortestDouble(t);
        }
        version += ':';
        version += std::to_string(r.帧结果数组().size());
    }
    return version;
}

std::optional<单段正式导出解析结果> 素材模型::解析单段正式导出目标() const {
    if (稳定模式 != velmora::稳定模式::target) return std::nullopt;
    if (目标稳定子模式 != velmora::目标稳定子模式::singleSegment) return std::nullopt;
    if (!正式单段导出目标 || 正式单段导出目标->素材ID != id) return std::nullopt;
    const 跟踪片段模型* segment = nullptr;
    for (const auto& s : 跟踪片段数组) {
        if (s.id == 正式单段导出目标->片段ID) {
            segment = &s;
            break;
        }
    }
    if (!segment || !segment->跟踪结果 || !fits(*segment->跟踪结果, *segment, id)) return std::nullopt;
    auto range = rangeOf(segment->开始时间, segment->结束时间);
    if (!range) return std::nullopt;
    return 单段正式导出解析结果{*正式单段导出目标, *segment, *segment->跟踪结果, *range};
}

std::optional<多段正式导出解析结果> 素材模型::生成多段正式导出解析结果() const {
    if (稳定模式 != velmora::稳定模式::target) return std::nullopt;
    if (目标稳定子模式 != velmora::目标稳定子模式::multipleSegments) return std::nullopt;
    if (跟踪片段数组.size() < 2) return std::nullopt;
    // Sorting works on a copy, so the material keeps its own segment order.
    auto sorted = 跟踪片段数组;
    跟踪片段模型::按开始时间排序(sorted);
    // The range runs from the earliest start to the end of the last-starting segment, gaps
    // included: 1.5 to 2 and 4 to 6 give 1.5 to 6.
    auto range = rangeOf(sorted.front().开始时间, sorted.back().结束时间);
    if (!range) return std::nullopt;
    std::vector<跟踪结果> results;
    results.reserve(sorted.size());
    for (const auto& s : sorted) {
        if (!s.跟踪结果) return std::nullopt;
        results.push_back(*s.跟踪结果);
    }
    for (std::size_t i = 0; i < sorted.size(); ++i)
        if (!fits(results[i], sorted[i], id)) return std::nullopt;
    多段正式导出目标 target{id, {}, 多段轨迹版本(sorted, results)};
    // The ids must be collected before sorted is moved into the answer below.
    for (const auto& s : sorted) target.排序片段ID数组.push_back(s.id);
    return 多段正式导出解析结果{std::move(target), std::move(sorted), std::move(results), *range};
}

std::optional<多段正式导出解析结果> 素材模型::解析多段正式导出目标() const {
    if (!正式多段导出目标 || 正式多段导出目标->素材ID != id) return std::nullopt;
    auto built = 生成多段正式导出解析结果();
    if (!built) return std::nullopt;
    // Array equality also compares order, so a changed sort order voids the binding just as an
    // added or deleted segment does.
    if (built->目标.排序片段ID数组 != 正式多段导出目标->排序片段ID数组) return std::nullopt;
    if (built->目标.轨迹版本 != 正式多段导出目标->轨迹版本) return std::nullopt;
    built->目标 = *正式多段导出目标;
    return built;
}

bool 素材模型::正式导出可用() const {
    if (目标稳定子模式 == velmora::目标稳定子模式::multipleSegments) return 多段正式导出可用();
    return 单段正式导出可用();
}

}  // namespace velmora
