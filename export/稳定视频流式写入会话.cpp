/*
 * Checks the picture size, file extension and output times of an export before handing its frames
 * to a VideoWriter. Both 追加 overloads pass through 追加帧, which works out the output time and
 * advances lastPTS_ and 帧数_; 完成 relies on these to tell whether there is anything to finish.
 * Construction, appending and finishing run inside 写入调用, so callers see a writer's MediaError as
 * an export exception.
 */
#include "export/稳定视频流式写入会话.h"

#include <cmath>

#include <QString>

#include "export/导出错误.h"

namespace velmora {

namespace {

// Only MediaError is translated; other exceptions pass through unchanged.
template <class F>
decltype(auto) 写入调用(F&& f) {
    try {
        return std::forward<F>(f)();
    } catch (const MediaError& e) {
        throw 媒体错误转导出异常(e, 写入阶段错误(e));
    }
}

}  // namespace

导出错误 写入阶段错误(const MediaError& 错误) {
    switch (错误.code()) {
    case MediaErrorCode::writeFailed: return 导出错误从媒体错误(错误, 导出错误::写文件失败);
    // The writer also reads the audio source, so these codes blame the input, not the output file.
    case MediaErrorCode::fileNotFound:
    case MediaErrorCode::fileUnreadable:
    case MediaErrorCode::unsupportedContainer:
    case MediaErrorCode::invalidMedia:
    case MediaErrorCode::joinedRecordings:
    case MediaErrorCode::sourceChanged:
    case MediaErrorCode::noVideoStream:
    case MediaErrorCode::noAudioStream:
    case MediaErrorCode::decodeFailed: return 导出错误从媒体错误(错误, 导出错误::读取失败);
    default: return 导出错误从媒体错误(错误, 导出错误::编码失败);
    }
}

稳定视频流式写入会话::稳定视频流式写入会话(const std::filesystem::path& 输出URL, int32_t 时间刻度,
                                           std::optional<int64_t> 平均码率, 导出视频编码 编码, 导出容器 容器,
                                           MediaTime origin, double 宽, double 高, std::optional<导出音频源> 音频源,
                                           CancelToken 取消, 写入会话选项 选项)
    : origin_(origin) {
    // The cast to int below needs a whole number in range: 1080 passes, while 1081, 1080.5, NaN
    // and anything above 1048576 fail.
    const auto 偶正 = [](double v) {
        return std::isfinite(v) && v > 0 && v <= 1 << 20 && v == std::floor(v) && std::fmod(v, 2) == 0;
    };
    if (!偶正(宽) || !偶正(高)) 抛出导出错误(导出错误::编码尺寸不支持);
    const QString ext = QString::fromStdString(输出URL.extension().string()).toLower();
    if (ext != QStringLiteral(".") + QString::fromUtf8(文件扩展名(容器).data())) 抛出导出错误(导出错误::写文件失败);

    VideoWriterSettings s;
    s.codec = 编码 == 导出视频编码::HEVC ? VideoCodec::hevc : VideoCodec::h264;
    s.container = 容器 == 导出容器::MOV ? VideoContainer::mov : VideoContainer::mp4;
    s.width = static_cast<int>(宽);
    s.height = static_cast<int>(高);
    s.timeScale = 时间刻度;
    s.averageBitRate = 平均码率;
    s.cancel = std::move(取消);
    // An invalid, zero or negative duration is dropped, leaving the writer's default.
    if (选项.末帧时长 && 选项.末帧时长->isNumeric() && *选项.末帧时长 > MediaTime::zero()) s.frameDuration = 选项.末帧时长;
    s.scratch = 选项.暂存文件;
    s.colour = 选项.色彩;
    if (音频源) s.audio = AudioSource{音频源->资源, 音频源->轨道ID, 音频源->视频源起点, 音频源->视频源终点};
    writer_ = 写入调用([&] { return std::make_unique<VideoWriter>(输出URL, std::move(s)); });
}

稳定视频流式写入会话::~稳定视频流式写入会话() = default;

void 稳定视频流式写入会话::追加(const cv::Mat& 画面, const MediaTime& PTS, const std::optional<MediaTime>& 显式输出PTS) {
    追加帧(PTS, 显式输出PTS, [&](const MediaTime& out) { writer_->append(画面, out); });
}

void 稳定视频流式写入会话::追加(const Yuv420Picture& 画面, const MediaTime& PTS,
                                const std::optional<MediaTime>& 显式输出PTS) {
    追加帧(PTS, 显式输出PTS, [&](const MediaTime& out) { writer_->appendYuv420(画面, out); });
}

template <class Append>
void 稳定视频流式写入会话::追加帧(const MediaTime& PTS, const std::optional<MediaTime>& 显式输出PTS, Append&& append) {
    // The origin matters only without an explicit time: origin 10 s and PTS 10.5 s give 0.5 s.
    if (!显式输出PTS && (!PTS.isNumeric() || !origin_.isNumeric())) 抛出导出错误(导出错误::编码失败);
    const MediaTime out = 显式输出PTS ? *显式输出PTS : PTS - origin_;
    if (!out.isNumeric() || out < MediaTime::zero() || (lastPTS_ && !(out > *lastPTS_)))
        抛出导出错误(导出错误::编码失败);
    写入调用([&] { append(out); });
    // Advanced only once the writer has taken the frame, so a throwing append leaves both the last
    // time and the count unchanged.
    lastPTS_ = out;
    ++帧数_;
}

稳定视频编码器::结果 稳定视频流式写入会话::完成() {
    if (帧数_ < 1 || !lastPTS_) {
        writer_->cancel();
        抛出导出错误(导出错误::编码失败);
    }
    const VideoWriteResult r = 写入调用([&] { return writer_->finish(); });
    稳定视频编码器::结果 out;
    out.URL = r.path;
    out.帧数 = r.frameCount;
    out.首PTS = MediaTime::zero();
    out.尾PTS = *lastPTS_;
    out.含音频 = r.hasAudio;
    out.音频格式 = r.audioFormat;
    return out;
}

// Uses only writer_, set once in the constructor; lastPTS_ and 帧数_ have no lock and must not be
// touched here.
void 稳定视频流式写入会话::取消() { writer_->cancel(); }

}  // namespace velmora
