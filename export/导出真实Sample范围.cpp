#include "export/导出真实Sample范围.h"

#include <algorithm>
#include <optional>

#include "export/导出错误.h"

namespace velmora {

namespace 导出真实Sample范围解析器 {

导出真实Sample范围 解析(const std::vector<MediaTime>& 样本时间, const MediaTime& 轨道结束, double 开始秒, double 结束秒) {
    const MediaTime start = MediaTime::fromSeconds(开始秒, 600);
    // The end on the grid never falls before the end asked for, as the
    // tracking reader places it: a window that ends on a frame's own time
    // between two ticks (an MPEG-TS clip ends one 90 kHz tick after its last
    // picture starts) keeps that frame, which tracking has read.
    MediaTime end = MediaTime::fromSeconds(结束秒, 600);
    if (end.isNumeric() && end.seconds() < 结束秒) end = MediaTime(end.value() + 1, 600);
    if (!start.isNumeric() || !end.isNumeric() || !(start < end) || !轨道结束.isNumeric())
        抛出导出错误(导出错误::范围无效);

    std::vector<MediaTime> sorted;
    sorted.reserve(样本时间.size());
    for (const auto& t : 样本时间)
        if (t.isNumeric()) sorted.push_back(t);
    if (sorted.empty()) 抛出导出错误(导出错误::读取失败);
    std::stable_sort(sorted.begin(), sorted.end());

    std::optional<size_t> first, last;
    int64_t count = 0;
    for (size_t k = 0; k < sorted.size(); ++k) {
        const MediaTime& next = k + 1 < sorted.size() ? sorted[k + 1] : 轨道结束;
        if (next > sorted[k] && sorted[k] < end && next > start) {
            if (!first) first = k;
            last = k;
            ++count;
        }
    }
    if (!first) 抛出导出错误(导出错误::范围无效);
    const MediaTime exclusiveEnd = *last + 1 < sorted.size() ? sorted[*last + 1] : 轨道结束;
    if (!(sorted[*first] < exclusiveEnd)) 抛出导出错误(导出错误::范围无效);
    return {start, end, sorted[*first], exclusiveEnd, sorted[*first], sorted[*last], count};
}

}  // namespace 导出真实Sample范围解析器

namespace WholeFrameGlobalExportSampleRangeResolver {

导出真实Sample范围 resolve(const WholeFrameGlobalExportSampleSelection& selection,
                           const std::vector<MediaTime>& times, const MediaTime& trackEnd) {
    const auto refuse = [] { 抛出导出错误(导出错误::身份不匹配); };
    if (times.empty() || !trackEnd.isNumeric()) refuse();
    const int64_t first = selection.firstSourceSampleIndex, last = selection.lastSourceSampleIndex;
    const auto count = static_cast<int64_t>(times.size());
    if (first < 0 || first > last || last >= count) refuse();
    const auto same = [](const MediaTime& a, const MediaTime& b) { return a.epoch() == b.epoch() && a == b; };
    if (!same(times[first], selection.firstSourcePTS.mediaTime()) ||
        !same(times[last], selection.lastSourcePTS.mediaTime()))
        refuse();
    for (size_t i = 0; i + 1 < times.size(); ++i)
        if (!(times[i] < times[i + 1])) refuse();
    const MediaTime next = last + 1 < count ? times[last + 1] : trackEnd;
    if (!(times[last] >= times[first]) || !(next > times[last])) refuse();
    return {times[first], next, times[first], next, times[first], times[last], last - first + 1};
}

}  // namespace WholeFrameGlobalExportSampleRangeResolver

}  // namespace velmora
