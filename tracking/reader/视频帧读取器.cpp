#include "tracking/reader/视频帧读取器.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "model/跟踪引擎错误.h"
#include "platform/media/media_error.h"
#include "platform/media/video_reader.h"
#include "tracking/log/跟踪启动诊断日志.h"

namespace velmora {

namespace {

namespace 日志 = 跟踪启动诊断日志;

// The media layer's ranges are exact times; tracking ranges come in seconds
// and are placed on a 1/600 s grid, as the system has always done.
constexpr int32_t 范围时间刻度 = 600;

uint64_t 单调纳秒() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

// A time on the range grid, never before the time asked for: asked for the
// exact time of a frame that falls between two ticks (26.777 or 29.97 fps),
// the nearest tick could lie just before it and hand out the frame before.
MediaTime 网格时间(double seconds) {
    const MediaTime t = MediaTime::fromSeconds(seconds, 范围时间刻度);
    if (t.isNumeric() && t.seconds() < seconds) return MediaTime(t.value() + 1, 范围时间刻度);
    return t;
}

[[noreturn]] void 失败(跟踪引擎错误 e) { throw 跟踪引擎异常(std::move(e)); }

// Every frame thread of the decoder holds pictures of its own, so the
// threads are limited to what the picture budget holds; two at least, so
// that decoding still overlaps (8K gets 2, 4K 10); 1080p keeps a thread for
// every core on machines of up to 40, as the decoder picks.
int 解码线程数(double 宽度, double 高度) {
    const double picture = 宽度 * 高度 * 1.5;  // 8-bit 4:2:0
    const auto cores = static_cast<int64_t>(std::max(1u, std::thread::hardware_concurrency()));
    if (!(picture > 0) || picture * static_cast<double>(cores) <= 全尺寸画面预算字节) return 0;
    return static_cast<int>(std::max<int64_t>(2, 画面并行数(picture, cores)));
}

// The first video track's facts, or nothing when there is no usable one.
std::optional<VideoStreamInfo> 可用视频轨道(const MediaProbe& probe) {
    if (!probe.video || probe.video->codedWidth <= 0 || probe.video->codedHeight <= 0) return std::nullopt;
    return probe.video;
}

std::optional<double> 有效帧率(const VideoStreamInfo& v) {
    const auto rate = v.nominalFrameRateValue();
    if (rate && std::isfinite(*rate) && *rate > 0) return rate;
    return std::nullopt;
}

std::string 描述(const MediaError& e) {
    return e.ffmpegText().empty() ? e.message() : e.message() + ": " + e.ffmpegText();
}

}  // namespace

int64_t 画面并行数(double 画面字节, int64_t 最多) {
    if (!(画面字节 > 0)) return 最多;
    return std::clamp(static_cast<int64_t>(std::min(std::floor(全尺寸画面预算字节 / 画面字节), 1e9)), int64_t{1},
                      std::max<int64_t>(最多, 1));
}

视频帧读取器::视频帧读取器(const 素材模型& 素材, double 开始时间, double 结束时间) {
    const std::filesystem::path& path = 素材.文件URL;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
        日志::视频轨道(false);
        失败(跟踪引擎错误::素材文件不存在());
    }

    MediaProbe probe;
    try {
        probe = probeMedia(path);
    } catch (const MediaError& e) {
        switch (e.code()) {
            case MediaErrorCode::fileNotFound:
                日志::视频轨道(false);
                失败(跟踪引擎错误::素材文件不存在());
            case MediaErrorCode::joinedRecordings:
                // Its card and its whole-frame analysis give this reason; a
                // tracking run says the same, not that the track is missing.
                日志::视频轨道(false);
                失败(跟踪引擎错误::未知(std::string(mediaErrorUserMessage(e.code()))));
            case MediaErrorCode::unsupportedContainer:
            case MediaErrorCode::invalidMedia:
            case MediaErrorCode::noVideoStream:
                // Not a movie at all, or an empty one: there is no video track to read.
                日志::视频轨道(false);
                失败(跟踪引擎错误::不支持的视频轨道());
            default:
                日志::跟踪失败错误(描述(e));
                失败(跟踪引擎错误::文件不可读取());
        }
    }
    const auto video = 可用视频轨道(probe);
    if (!video) {
        日志::视频轨道(false);
        失败(跟踪引擎错误::不支持的视频轨道());
    }

    显示变换_ = video->transform;
    const auto& t = 显示变换_;
    方向_ = 视频方向从仿射变换(t.a, t.b, t.c, t.d, t.tx, t.ty);
    编码像素尺寸_ = {std::abs(double(video->codedWidth)), std::abs(double(video->codedHeight))};
    视觉像素尺寸_ = 视觉尺寸(方向_, 编码像素尺寸_.first, 编码像素尺寸_.second);
    源帧率_ = 有效帧率(*video);
    日志::视频轨道(true, 编码像素尺寸_, 方向_, 源帧率_);

    VideoReadOptions options;
    options.trackId = video->trackId;
    options.decoderThreads = 解码线程数(编码像素尺寸_.first, 编码像素尺寸_.second);
    const double start = std::isfinite(开始时间) ? 开始时间 : 0.0;
    const MediaTime startTime = 网格时间(start);
    options.rangeStart = startTime;
    if (!std::isnan(结束时间) && 结束时间 != HUGE_VAL) {
        const MediaTime minimumEnd(startTime.value() + 1, 范围时间刻度);
        options.rangeEnd = 结束时间 > start + 1.0 / 范围时间刻度 ? 网格时间(结束时间) : minimumEnd;
    }
    try {
        读取器_ = std::make_unique<VideoReader>(path, std::move(options));
    } catch (const MediaError& e) {
        日志::跟踪失败错误(描述(e));
        失败(跟踪引擎错误::文件不可读取());
    }
}

视频帧读取器::~视频帧读取器() = default;

void 视频帧读取器::逐帧读取(const 处理器& 处理) {
    日志::开始读取成功();
    int64_t index = 0;
    for (;;) {
        const uint64_t t0 = 单调纳秒();
        std::optional<VideoFrame> frame = 读取器_->next();
        if (!frame) return;  // the end of the range, or cancelled
        const uint64_t t1 = 单调纳秒();
        视频读取帧 f;
        f.帧编号 = index;
        f.精确时间 = frame->time;
        f.当前时间 = frame->time.seconds();
        f.像素缓冲区 = frame->bgra;
        f.解码耗时 = static_cast<double>(t1 - t0) / 1e9;
        if (index == 0) {
            日志::首帧已读取(0, f.当前时间);
            起点跳过数_ = 读取器_->skippedFrames();
        }
        ++index;
        if (!处理(f)) return;
    }
}

void 视频帧读取器::取消读取() { 读取器_->cancel(); }

跟踪引擎错误 视频帧读取器::跳过帧错误(跟踪失败阶段 阶段, int64_t 跳过帧数) {
    return 跟踪引擎错误::管线失败(阶段, "有 " + std::to_string(跳过帧数) + " 帧没有可用的时间，跟踪未覆盖整段");
}

int64_t 视频帧读取器::跳过帧数() const {
    return 起点跳过数_ ? 读取器_->skippedFrames() - *起点跳过数_ : 0;
}

std::optional<视频轨道信息> 视频帧读取器::读取视频轨道信息(const std::filesystem::path& 文件) {
    try {
        const MediaProbe probe = probeMedia(文件);
        const auto video = 可用视频轨道(probe);
        if (!video) return std::nullopt;
        const auto& t = video->transform;
        const 视频方向 方向 = 视频方向从仿射变换(t.a, t.b, t.c, t.d, t.tx, t.ty);
        const auto line = clipTimeLine(probe);
        return 视频轨道信息{视觉尺寸(方向, std::abs(double(video->codedWidth)), std::abs(double(video->codedHeight))),
                            有效帧率(*video), line ? std::optional<double>(line->lengthSeconds) : std::nullopt,
                            line ? std::optional<double>(line->startSeconds) : std::nullopt};
    } catch (const MediaError&) {
        return std::nullopt;
    }
}

}  // namespace velmora
