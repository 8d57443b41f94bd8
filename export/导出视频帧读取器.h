#pragma once
// Reads one video file for an export: resolves the exact window of source
// samples before any frame is read, then delivers the window's frames as BGRA
// (or, when asked, as the decoder's 4:2:0 planes) in presentation order. The read-back opens one on the finished file,
// without a window.
//
// The sample times of the whole track are decoded once per reader (without
// pixel conversion) and kept: window resolution, the first-frame probe and the
// in-window time list all answer from them.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "export/WholeFrameGlobalExportSampleSelection.h"
#include "export/导出真实Sample范围.h"
#include "model/视频时间范围.h"
#include "platform/core/cancel_token.h"
#include "platform/core/media_time.h"
#include "platform/media/media_probe.h"
#include "platform/media/video_reader.h"

namespace velmora {

struct 导出视频帧 {
    int64_t 序号 = 0;                   // position in this pass, from 0
    MediaTime PTS;                      // source presentation time, not shifted
    std::optional<MediaTime> duration;  // absent when the sample has none
    int 宽 = 0;                         // stored picture size
    int 高 = 0;
    cv::Mat 像素;                       // CV_8UC4 BGRA of the stored picture; empty in timing passes
    // With 平面优先, the decoder's 4:2:0 planes instead of 像素 (read only).
    std::optional<Yuv420Picture> 平面;
};

struct 导出像素尺寸 {
    double 宽 = 0;
    double 高 = 0;
    friend bool operator==(const 导出像素尺寸&, const 导出像素尺寸&) = default;
};

class 导出视频帧读取器 {
public:
    struct 统计 {
        int64_t 源Sample数 = 0;
        std::optional<MediaTime> 首PTS;
        std::optional<MediaTime> 尾PTS;
        MediaTime 时长;   // the file's duration
        // Of the differences between consecutive frame times (seconds); absent below two frames.
        std::optional<double> PTS间隔最小值, PTS间隔中位数, PTS间隔P95, PTS间隔最大值;
    };

    struct 首帧 {
        导出像素尺寸 尺寸;   // of the stored picture
        MediaTime PTS;
    };

    // At most one of the range and the selection (both: 身份不匹配). With
    // either, the window is resolved at once (decoding the track's times).
    // Throws 导出异常 (读取失败 when the file cannot be read or has no video;
    // the resolvers' errors; 用户取消 when `取消` fires meanwhile).
    导出视频帧读取器(std::filesystem::path url, std::optional<视频时间范围> 源时间范围,
                     std::optional<WholeFrameGlobalExportSampleSelection> 选择, CancelToken 取消 = {});

    // Every frame of the window (the whole track without one), in order. The
    // handler's exceptions pass through. The number of frames must be the
    // window's sampleCount, or without a window the track's sample count
    // once its times were read, else 读取失败 (after every frame was
    // handled): a source that shrank or was replaced since can end early
    // without a decoding error.
    // A cancel ends the pass with 用户取消.
    // With 平面优先, a frame the decoder gives as 8-bit 4:2:0 comes as its
    // planes (导出视频帧::平面), any other as BGRA.
    统计 逐帧读取(const std::function<void(导出视频帧&)>& 处理, bool 平面优先 = false);
    // The same pass decoding every frame's pictures without converting them,
    // failing on any damage (读取失败); fills `尺寸` from the first frame
    // when absent.
    统计 统计全部帧(std::optional<导出像素尺寸>& 尺寸);
    // Size and time of the first frame of the window.
    首帧 探测首帧();
    // Times of all samples of the track in delivery order, restricted to the window.
    std::vector<MediaTime> 范围内SamplePTS();
    // How many frames a full pass of the whole track delivers.
    int64_t 轨道Sample数();
    // Every sample time of a file's first video track, in delivery order.
    static std::vector<MediaTime> 读取SamplePTS(const std::filesystem::path& url, const CancelToken& 取消 = {});

    const MediaProbe& 探测信息() const { return probe_; }
    const VideoStreamInfo& 视频轨道() const { return probe_.requireVideo(); }
    // When the video track's last sample stops being shown (endOfLastSample:
    // the stated end when it lies after that sample, else the sample's own
    // duration), exactly as the whole-frame analysis ends its timeline.
    MediaTime 轨道结束时间();
    // The file's duration (the track end when the file states none).
    MediaTime 资源时长();
    // The clip's time line as its media description states it (clipTimeLine);
    // from 0 over 资源时长 when the file gives none.
    ClipTimeLine 时间线();
    const std::optional<视频时间范围>& 源时间范围() const { return 源时间范围_; }
    const std::optional<导出真实Sample范围>& 已解析真实Sample范围() const { return 范围_; }
    const std::optional<统计>& 统计结果() const { return 统计结果_; }

private:
    const std::vector<FrameTiming>& 样本时间();
    // The end the file states for the video track (else for itself).
    std::optional<MediaTime> 声明结束时间() const;
    // The end of the sample window a time window resolves to.
    double 窗口结束秒(const 视频时间范围& 窗口);
    统计 遍历(VideoReadMode mode, const std::function<void(导出视频帧&)>& 处理);

    std::filesystem::path url_;
    CancelToken 取消_;
    MediaProbe probe_;
    std::optional<std::vector<FrameTiming>> 样本时间_;
    std::optional<视频时间范围> 源时间范围_;
    std::optional<导出真实Sample范围> 范围_;
    std::optional<统计> 统计结果_;
};

// Percentile p of ascending values: the element at min(n - 1, floor(p * (n - 1))).
std::optional<double> 导出百分位(const std::vector<double>& 升序值, double p);

}  // namespace velmora
