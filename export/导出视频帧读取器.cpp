/*
 * Reads one video track for an export in two ways: a times-only read, kept in 样本时间_ after its
 * first use, and the full pass in 遍历, which hands each frame to a callback. The constructor probes
 * the file and fixes the window from those times; 遍历 then filters frames by that window and checks
 * the final count against it. Media errors become export errors around the reader calls alone, and
 * the cancel token is checked again once a read has returned.
 */
#include "export/导出视频帧读取器.h"

#include <algorithm>

#include "export/导出错误.h"
#include "platform/core/sample_end.h"
#include "platform/log.h"

namespace velmora {

namespace {

void 检查取消(const CancelToken& token) {
    if (token.isCancelled()) 抛出导出错误(导出错误::用户取消);
}

std::vector<MediaTime> 时间列表(const std::vector<FrameTiming>& timings) {
    std::vector<MediaTime> out;
    out.reserve(timings.size());
    for (const auto& t : timings) out.push_back(t.time);
    return out;
}

}  // namespace

// Truncates to an existing element instead of interpolating, and relies on ascending input: for
// five values and p = 0.95, 0.95 * 4 = 3.8 picks index 3, the fourth value.
std::optional<double> 导出百分位(const std::vector<double>& v, double p) {
    if (v.empty()) return std::nullopt;
    const auto n = v.size();
    const auto i = std::min(n - 1, static_cast<size_t>(p * static_cast<double>(n - 1)));
    return v[i];
}

导出视频帧读取器::导出视频帧读取器(std::filesystem::path url, std::optional<视频时间范围> 源时间范围,
                                   std::optional<WholeFrameGlobalExportSampleSelection> 选择, CancelToken 取消)
    : url_(std::move(url)), 取消_(std::move(取消)), 源时间范围_(源时间范围) {
    if (源时间范围 && 选择) 抛出导出错误(导出错误::身份不匹配);
    // The probe comes before the window, because 窗口结束秒 and 轨道结束时间 both read it. The track's times
    // are decoded once here and reused by those calls.
    probe_ = 转换媒体错误(导出错误::读取失败, [&] { return probeMedia(url_); });
    if (!probe_.video) 抛出导出错误(导出错误::读取失败);
    if (源时间范围) {
        const auto times = 时间列表(样本时间());
        范围_ = 导出真实Sample范围解析器::解析(times, 轨道结束时间(), 源时间范围->开始时间, 窗口结束秒(*源时间范围));
    } else if (选择) {
        const auto times = 时间列表(样本时间());
        范围_ = WholeFrameGlobalExportSampleRangeResolver::resolve(*选择, times, 轨道结束时间());
    }
}

const std::vector<FrameTiming>& 导出视频帧读取器::样本时间() {
    if (!样本时间_) {
        VideoReadOptions options;
        options.cancel = 取消_;
        auto timings = 转换媒体错误(导出错误::读取失败, [&] { return readFrameTimings(url_, options); });
        // Checked before the list is kept, so a read that was cancelled never fills the cache.
        检查取消(取消_);
        样本时间_ = std::move(timings);
    }
    return *样本时间_;
}

std::vector<MediaTime> 导出视频帧读取器::读取SamplePTS(const std::filesystem::path& url, const CancelToken& 取消) {
    VideoReadOptions options;
    options.cancel = 取消;
    auto timings = 转换媒体错误(导出错误::读取失败, [&] { return readFrameTimings(url, options); });
    检查取消(取消);
    return 时间列表(timings);
}

std::optional<MediaTime> 导出视频帧读取器::声明结束时间() const {
    const VideoStreamInfo& v = 视频轨道();
    // The track's duration is a length, so its start is added to get an end: a start of 1.5 s and
    // a length of 10 s end at 11.5 s. The file's own duration below is used unshifted.
    if (v.duration && v.duration->isNumeric()) return v.startTime.value_or(MediaTime::zero()) + *v.duration;
    if (probe_.duration && probe_.duration->isNumeric()) return probe_.duration;
    return std::nullopt;
}

double 导出视频帧读取器::窗口结束秒(const 视频时间范围& 窗口) {
    // A window that reaches the clip's end (a whole clip) takes the pictures
    // the decoder flushes at or past the end the file states, as the
    // whole-frame road does: box.mp4 gives its last two at 15.184 and
    // 15.217 s of a stated 15.184 s, which no window inside the clip reaches.
    // Windows are made from seconds, so "reaches" allows a millisecond.
    constexpr double kTolerance = 1e-3;
    std::optional<double> end = 时间线().endSeconds();
    // The earlier of the two ends counts, so a window reaching either one is treated as reaching
    // the clip's end.
    if (const auto stated = 声明结束时间(); stated && stated->isNumeric()) end = std::min(*end, stated->seconds());
    // With an end of 15.184 s, a window ending at 15.1835 s counts as reaching it and is extended
    // to the track end if that is later; one ending at 15 s stays as asked.
    if (!end || !(窗口.结束时间 >= *end - kTolerance)) return 窗口.结束时间;
    const MediaTime trackEnd = 轨道结束时间();
    return trackEnd.isNumeric() ? std::max(窗口.结束时间, trackEnd.seconds()) : 窗口.结束时间;
}

MediaTime 导出视频帧读取器::轨道结束时间() {
    const std::optional<MediaTime> stated = 声明结束时间();
    const auto& timings = 样本时间();
    // Without samples the stated end is the only source; lacking that too, the result is an
    // invalid time that callers must test.
    if (timings.empty()) return stated.value_or(MediaTime::invalid());
    // The analysis ends its timeline the same way, so both agree on every sample.
    const FrameTiming& last = timings.back();
    const std::optional<MediaTime> previous =
        timings.size() >= 2 ? std::optional<MediaTime>(timings[timings.size() - 2].time) : std::nullopt;
    return endOfLastSample(last.time, last.duration, previous, stated);
}

ClipTimeLine 导出视频帧读取器::时间线() {
    if (const auto line = clipTimeLine(probe_)) return *line;
    const MediaTime length = 资源时长();
    return ClipTimeLine{0, length.isNumeric() ? length.seconds() : 0.0};
}

// Decodes the whole track's times when the file states no duration and they were not read before.
MediaTime 导出视频帧读取器::资源时长() {
    if (probe_.duration && probe_.duration->isNumeric()) return *probe_.duration;
    return 轨道结束时间();
}

导出视频帧读取器::首帧 导出视频帧读取器::探测首帧() {
    // With a window the times are already in memory, so the list answers without opening the file
    // again. Otherwise a single frame is decoded, which spares reading the whole track.
    if (范围_ || 样本时间_) {
        for (const auto& t : 样本时间())
            if (!范围_ || 范围_->包含(t.time)) return {{double(t.width), double(t.height)}, t.time};
        抛出导出错误(导出错误::读取失败);
    }
    VideoReadOptions options;
    options.mode = VideoReadMode::timingOnly;
    options.cancel = 取消_;
    // One decoder thread: frame threading would decode a dozen frames before the first comes out.
    options.decoderThreads = 1;
    auto first = 转换媒体错误(导出错误::读取失败, [&] {
        VideoReader reader(url_, options);
        return reader.next();
    });
    // Before the empty test, so a cancelled read that gave no frame is reported as a cancel and
    // not as 读取失败.
    检查取消(取消_);
    if (!first) 抛出导出错误(导出错误::读取失败);
    return {{double(first->width), double(first->height)}, first->time};
}

std::vector<MediaTime> 导出视频帧读取器::范围内SamplePTS() {
    std::vector<MediaTime> out;
    for (const auto& t : 样本时间())
        if (!范围_ || 范围_->包含(t.time)) out.push_back(t.time);
    return out;
}

int64_t 导出视频帧读取器::轨道Sample数() { return static_cast<int64_t>(样本时间().size()); }

导出视频帧读取器::统计 导出视频帧读取器::逐帧读取(const std::function<void(导出视频帧&)>& 处理, bool 平面优先) {
    return 遍历(平面优先 ? VideoReadMode::yuv420 : VideoReadMode::bgra, 处理);
}

导出视频帧读取器::统计 导出视频帧读取器::统计全部帧(std::optional<导出像素尺寸>& 尺寸) {
    return 遍历(VideoReadMode::verify, [&](导出视频帧& f) {
        if (!尺寸 && f.序号 == 0) 尺寸 = 导出像素尺寸{double(f.宽), double(f.高)};
    });
}

导出视频帧读取器::统计 导出视频帧读取器::遍历(VideoReadMode mode, const std::function<void(导出视频帧&)>& 处理) {
    VideoReadOptions options;
    options.mode = mode;
    options.cancel = 取消_;
    if (范围_) {
        options.rangeStart = 范围_->resolvedStartPTS;
        // The last wanted sample, not the exclusive end, which is the time of the next frame
        // outside the window.
        options.rangeEnd = 范围_->lastIncludedSamplePTS;
    }
    统计 stats;
    // May fill 样本时间_ as a side effect, which then turns on the count check after the loop even
    // without a window.
    stats.时长 = 资源时长();
    std::vector<double> intervals;
    std::optional<MediaTime> previous;
    // Only the reader's own calls map media errors; the handler's errors pass through.
    VideoReader reader = 转换媒体错误(导出错误::读取失败, [&] { return VideoReader(url_, options); });
    while (auto frame = 转换媒体错误(导出错误::读取失败, [&] { return reader.next(); })) {
        // The reader's end limit has a small tolerance; the window is exact.
        if (范围_ && !范围_->包含(frame->time)) continue;
        导出视频帧 f;
        // The count so far serves as the number, so frames skipped above take none and the first
        // one delivered is 0.
        f.序号 = stats.源Sample数;
        f.PTS = frame->time;
        f.duration = frame->duration;
        f.宽 = frame->width;
        f.高 = frame->height;
        f.像素 = std::move(frame->bgra);
        f.平面 = std::move(frame->yuv);
        if (previous) intervals.push_back(frame->time.seconds() - previous->seconds());
        previous = frame->time;
        if (!stats.首PTS) stats.首PTS = frame->time;
        stats.尾PTS = frame->time;
        ++stats.源Sample数;
        处理(f);
    }
    // Must precede the count check, or a pass cut short by a cancel would be logged and thrown as
    // a source that ended early.
    检查取消(取消_);
    // A window promising 120 samples fails on 118 frames. With neither a window nor known times
    // there is nothing to compare, and any count passes.
    const std::optional<int64_t> promised = 范围_        ? std::optional<int64_t>(范围_->sampleCount)
                                            : 样本时间_ ? std::optional<int64_t>(样本时间_->size())
                                                        : std::nullopt;
    if (promised && stats.源Sample数 != *promised) {
        logWarning(logCategory("export"), "the source ended early: %lld of %lld frames read",
                   static_cast<long long>(stats.源Sample数), static_cast<long long>(*promised));
        抛出导出错误(导出错误::读取失败);
    }
    // 导出百分位 needs ascending values. Frames at 0, 0.08 and 0.12 s give intervals 0.08 and 0.04,
    // sorted to 0.04 and 0.08; median and P95 both truncate to index 0, so both are 0.04 while the
    // maximum is 0.08.
    std::sort(intervals.begin(), intervals.end());
    if (!intervals.empty()) {
        stats.PTS间隔最小值 = intervals.front();
        stats.PTS间隔最大值 = intervals.back();
        stats.PTS间隔中位数 = 导出百分位(intervals, 0.5);
        stats.PTS间隔P95 = 导出百分位(intervals, 0.95);
    }
    // Stored only after a complete pass: one that throws leaves the result of an earlier pass in
    // place.
    统计结果_ = stats;
    return stats;
}

}  // namespace velmora
