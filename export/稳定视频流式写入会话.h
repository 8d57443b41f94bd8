#pragma once
// Writes the stabilized frames of one export, as they are produced, into an
// MP4 or MOV file (H.264 or HEVC video, optional AAC audio copied from the
// source over the video's window), through the media layer's writer.
// Output times start at zero and must increase strictly.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include <opencv2/core.hpp>

#include "export/导出产品设置.h"
#include "export/导出错误.h"
#include "platform/core/cancel_token.h"
#include "platform/core/media_time.h"
#include "platform/media/video_writer.h"

namespace velmora {

struct 导出音频源 {
    std::filesystem::path 资源;
    std::optional<int64_t> 轨道ID;   // the first audio track when absent
    MediaTime 视频源起点;            // the source window; 视频源起点 becomes output time zero
    MediaTime 视频源终点;
    double 采样率 = 48000;           // of the AAC track
    int64_t 声道数 = 2;
};

namespace 稳定视频编码器 {
struct 结果 {
    std::filesystem::path URL;
    int64_t 帧数 = 0;
    MediaTime 首PTS = MediaTime::zero();
    MediaTime 尾PTS;
    bool 含音频 = false;
    std::optional<AacFormat> 音频格式;
};
}  // namespace 稳定视频编码器

struct 写入会话选项 {
    // How long the last frame is shown (a fixed rate's frame, or the source
    // window's last sample); it is also the frame rate the encoder's rate
    // control plans for. The media layer's default when absent.
    std::optional<MediaTime> 末帧时长;
    // The caller's own scratch file beside the target: written through its
    // descriptor, without a second temporary file, and discarded on
    // failure; the caller moves it into place. Without one the session
    // writes its own and moves it onto the output URL when it finishes.
    ScratchFile* 暂存文件 = nullptr;
    // What the frames' colour values mean: the source's description, carried
    // into the file (BT.709 when absent).
    VideoColour 色彩;
};

class 稳定视频流式写入会话 {
public:
    // Throws 导出异常: 编码尺寸不支持 (size not positive, finite and even),
    // 写文件失败 (extension not the container's, or the file cannot be
    // created), 编码失败, 读取失败 (the audio source), 磁盘空间不足, 权限失败.
    稳定视频流式写入会话(const std::filesystem::path& 输出URL, int32_t 时间刻度, std::optional<int64_t> 平均码率,
                         导出视频编码 编码, 导出容器 容器, MediaTime origin, double 宽, double 高,
                         std::optional<导出音频源> 音频源, CancelToken 取消 = {}, 写入会话选项 选项 = {});
    ~稳定视频流式写入会话();

    // Output time = the explicit time, else PTS minus origin; it must be
    // numeric, >= 0 and after the previous one (else 编码失败).
    void 追加(const cv::Mat& 画面, const MediaTime& PTS, const std::optional<MediaTime>& 显式输出PTS = std::nullopt);
    // The same for 4:2:0 planes that already mean what the session's 色彩 says.
    void 追加(const Yuv420Picture& 画面, const MediaTime& PTS, const std::optional<MediaTime>& 显式输出PTS = std::nullopt);
    // Drains, waits for the audio and closes the file. No frame: 编码失败.
    稳定视频编码器::结果 完成();
    // Stops writing and removes what was written. Safe from any thread.
    void 取消();

    int64_t 帧数() const { return 帧数_; }
    const std::optional<MediaTime>& lastPTS() const { return lastPTS_; }

private:
    template <class Append>
    void 追加帧(const MediaTime& PTS, const std::optional<MediaTime>& 显式输出PTS, Append&& append);

    std::unique_ptr<VideoWriter> writer_;
    MediaTime origin_;
    std::optional<MediaTime> lastPTS_;
    int64_t 帧数_ = 0;
};

// Which export error a failure of the writer means (disk and permission
// failures first, then by the media layer's code).
导出错误 写入阶段错误(const MediaError& 错误);

}  // namespace velmora
