#pragma once
// Decodes the frames of one video over one time range for a tracking engine
// or test bench, and hands them one at a time, in presentation order, to the
// caller's handler with a running index, the presentation time and the time
// their decoding took.
//
// A thin layer over the media layer's ranged read, so that tracking sees
// exactly the frame times that analysis, preview and export see: the first
// frame is the one on screen at the range start (its time <= start < the
// next frame's), the last one is the last whose time is <= end + 1e-6 s, and
// times are finite and strictly increasing (a frame whose time does not
// advance is skipped and counted, never delivered). Frames are stored
// pictures, never rotated; `方向` and `显示变换` tell how they are shown.
//
// Every step of opening and reading writes to the tracking start-up log, so
// that a failing start can be diagnosed from the log alone.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <opencv2/core.hpp>

#include "media/视频方向.h"
#include "model/素材模型.h"
#include "model/跟踪引擎错误.h"
#include "platform/core/media_time.h"
#include "platform/media/media_probe.h"

namespace velmora {

class VideoReader;

// The decoded pictures a tracking run keeps in flight at once (in the
// decoder's threads, waiting to be built, being built) are held to about this
// many bytes wherever their number is free to choose: on 8K pictures (133 MB
// as BGRA) a count picked for 1080p held gigabytes.
inline constexpr double 全尺寸画面预算字节 = 128.0 * 1048576;
// How many pictures of 画面字节 fit that, between 1 and 最多.
int64_t 画面并行数(double 画面字节, int64_t 最多);

struct 视频读取帧 {
    int64_t 帧编号 = 0;      // 0, 1, 2, ... among delivered frames
    double 当前时间 = 0;      // presentation time in seconds
    MediaTime 精确时间;       // the same time, exact
    cv::Mat 像素缓冲区;       // CV_8UC4 BGRA, the stored (unrotated) picture; shared, not copied
    double 解码耗时 = 0;      // seconds spent producing this frame
};

struct 视频轨道信息 {
    std::pair<double, double> 视觉像素尺寸;
    std::optional<double> 源帧率;
    std::optional<double> 时长;  // seconds, as the library records a movie's length
    std::optional<double> 起始时间;  // stored time of the first picture, as the library records it

    friend bool operator==(const 视频轨道信息&, const 视频轨道信息&) = default;
};

class 视频帧读取器 {
public:
    // Answers whether to go on. May throw: 逐帧读取 then fails with that very exception.
    using 处理器 = std::function<bool(const 视频读取帧&)>;

    // Opens the material's file over [开始时间, 结束时间]; a range shorter than
    // 1/600 s is widened to that, so at most the frame at 开始时间 comes.
    // Throws 跟踪引擎异常: 素材文件不存在 (no file), 不支持的视频轨道 (no
    // usable video track: also a file that is no movie at all), 文件不可读取
    // (the decoder cannot be set up).
    视频帧读取器(const 素材模型& 素材, double 开始时间, double 结束时间);
    ~视频帧读取器();
    视频帧读取器(const 视频帧读取器&) = delete;
    视频帧读取器& operator=(const 视频帧读取器&) = delete;

    // Calls the handler once per delivered frame on the calling thread until
    // it answers false, the range ends or the read is cancelled; all three
    // return normally. A decoding failure mid-range throws the media layer's
    // MediaError. A reader reads once.
    void 逐帧读取(const 处理器& 处理);

    // Safe from any thread, also while 逐帧读取 runs on another, which then
    // returns normally at its next frame. Idempotent.
    void 取消读取();

    视频方向 方向() const { return 方向_; }
    // The stored picture size (the size of the delivered buffers).
    std::pair<double, double> 编码像素尺寸() const { return 编码像素尺寸_; }
    // The displayed size: width and height exchanged for quarter turns.
    std::pair<double, double> 视觉像素尺寸() const { return 视觉像素尺寸_; }
    std::optional<double> 源帧率() const { return 源帧率_; }
    // The stream's display transform, for applyPreferredTransform.
    const PreferredTransform& 显示变换() const { return 显示变换_; }
    // Frames the media layer skipped because their time did not advance,
    // from the first delivered frame on (those decoded on the way to the
    // range start belong to the range before it).
    int64_t 跳过帧数() const;

    // Display size and nominal frame rate of a file's first video track and
    // the movie's length, without starting a decoder and without logging;
    // nothing when the file cannot be probed or has no usable video track.
    static std::optional<视频轨道信息> 读取视频轨道信息(const std::filesystem::path& 文件);

    // How a run that had to leave out `跳过帧数` (> 0) frames the reader
    // skipped says so: its result is not complete, in the pass `阶段`.
    static 跟踪引擎错误 跳过帧错误(跟踪失败阶段 阶段, int64_t 跳过帧数);

private:
    视频方向 方向_ = 视频方向::零度;
    std::pair<double, double> 编码像素尺寸_;
    std::pair<double, double> 视觉像素尺寸_;
    std::optional<double> 源帧率_;
    PreferredTransform 显示变换_;
    std::unique_ptr<VideoReader> 读取器_;
    std::optional<int64_t> 起点跳过数_;  // the media layer's count at the first delivered frame
};

}  // namespace velmora
