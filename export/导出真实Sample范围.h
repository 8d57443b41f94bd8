#pragma once
// The exact window of source samples an export covers, resolved against the
// real sample times before any frame is read: from a time range in seconds
// for a target export, from the frozen sample selection for a whole-frame one.

#include <cstdint>
#include <vector>

#include "export/WholeFrameGlobalExportSampleSelection.h"
#include "platform/core/media_time.h"

namespace velmora {

struct 导出真实Sample范围 {
    MediaTime requestedStart;
    MediaTime requestedEnd;
    MediaTime resolvedStartPTS;          // = firstIncludedSamplePTS
    MediaTime resolvedEndExclusivePTS;   // the next sample's time, or the track end
    MediaTime firstIncludedSamplePTS;
    MediaTime lastIncludedSamplePTS;
    int64_t sampleCount = 0;             // >= 1

    bool 包含(const MediaTime& t) const { return resolvedStartPTS <= t && t < resolvedEndExclusivePTS; }
    friend bool operator==(const 导出真实Sample范围&, const 导出真实Sample范围&) = default;
};

namespace 导出真实Sample范围解析器 {

// Every sample whose display interval [its time, the next sample's time or the
// track end) overlaps [start, end) and is not empty, so a sample shown at the
// requested start is included. The seconds become times at timescale 600.
// Throws 导出异常: 范围无效 (bad window, track end not numeric, no sample in
// it), 读取失败 (no numeric sample time at all).
导出真实Sample范围 解析(const std::vector<MediaTime>& 样本时间, const MediaTime& 轨道结束, double 开始秒, double 结束秒);

}  // namespace 导出真实Sample范围解析器

namespace WholeFrameGlobalExportSampleRangeResolver {

// The selection checked against the real samples (in delivery order): indexes
// in range, both end times identical instants of the same epoch, the whole
// list strictly increasing. Any mismatch throws 导出异常(身份不匹配).
导出真实Sample范围 resolve(const WholeFrameGlobalExportSampleSelection& selection,
                           const std::vector<MediaTime>& sampleTimes, const MediaTime& trackEnd);

}  // namespace WholeFrameGlobalExportSampleRangeResolver

}  // namespace velmora
