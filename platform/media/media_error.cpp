/*
 * Maps each MediaErrorCode to a log name and to a fixed message for the user, and builds the text
 * a MediaError carries. The constructor combines the code's name, the caller's message and
 * FFmpeg's description into what(), and also keeps the parts for the accessors. The user's message
 * stays out of what(); it is looked up separately by code.
 */
#include "platform/media/media_error.h"

#include <string>

extern "C" {
#include <libavutil/error.h>
}

namespace velmora {

std::string_view mediaErrorCodeName(MediaErrorCode code) {
    switch (code) {
    case MediaErrorCode::fileNotFound: return "fileNotFound";
    case MediaErrorCode::fileUnreadable: return "fileUnreadable";
    case MediaErrorCode::unsupportedContainer: return "unsupportedContainer";
    case MediaErrorCode::invalidMedia: return "invalidMedia";
    case MediaErrorCode::joinedRecordings: return "joinedRecordings";
    case MediaErrorCode::sourceChanged: return "sourceChanged";
    case MediaErrorCode::noVideoStream: return "noVideoStream";
    case MediaErrorCode::noAudioStream: return "noAudioStream";
    case MediaErrorCode::unsupportedCodec: return "unsupportedCodec";
    case MediaErrorCode::decodeFailed: return "decodeFailed";
    case MediaErrorCode::invalidArgument: return "invalidArgument";
    case MediaErrorCode::invalidTime: return "invalidTime";
    case MediaErrorCode::encodeFailed: return "encodeFailed";
    case MediaErrorCode::writeFailed: return "writeFailed";
    case MediaErrorCode::cancelled: return "cancelled";
    case MediaErrorCode::internal: return "internal";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "unknown";
}

std::string_view mediaErrorUserMessage(MediaErrorCode code) {
    switch (code) {
    case MediaErrorCode::fileNotFound:
    case MediaErrorCode::fileUnreadable: return sourceInaccessibleMessage;
    case MediaErrorCode::unsupportedContainer: return "源文件不是支持的视频格式";
    case MediaErrorCode::invalidMedia: return "源文件已损坏或不完整";
    case MediaErrorCode::joinedRecordings: return "素材由多段录像拼接而成，时间中途重新开始";
    case MediaErrorCode::sourceChanged: return "源文件在读取期间被更改";
    case MediaErrorCode::noVideoStream: return "素材没有视频轨道";
    case MediaErrorCode::noAudioStream: return "源文件没有所需的音频轨道";
    case MediaErrorCode::unsupportedCodec: return "源视频编码不受支持";
    case MediaErrorCode::decodeFailed: return "源视频解码失败";
    case MediaErrorCode::invalidArgument: return "媒体参数无效";
    case MediaErrorCode::invalidTime: return "媒体时间无效";
    case MediaErrorCode::encodeFailed: return "视频编码失败";
    case MediaErrorCode::writeFailed: return "无法写入输出文件";
    case MediaErrorCode::cancelled: return "已取消";
    // Shares the general message below with values outside the enumerators.
    case MediaErrorCode::internal: break;
    }
    return "媒体处理失败";
}

namespace {

std::string ffmpegErrorText(int code) {
    // Zero means FFmpeg was not involved; the empty text makes fullText leave out the parentheses.
    if (code == 0) return {};
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    // av_strerror returns a negative value when it has no description for the code, so the number
    // is kept instead.
    if (av_strerror(code, buf, sizeof buf) < 0) return "FFmpeg error " + std::to_string(code);
    return buf;
}

std::string fullText(MediaErrorCode code, const std::string& message, const std::string& ffmpegText) {
    // For fileUnreadable, "cannot open the input" and "Permission denied" this gives
    // "fileUnreadable: cannot open the input (Permission denied)".
    std::string text(mediaErrorCodeName(code));
    text += ": ";
    text += message;
    if (!ffmpegText.empty()) {
        text += " (";
        text += ffmpegText;
        text += ")";
    }
    return text;
}

}  // namespace

// The base class is initialised before the members, so fullText reads the message before it is
// moved into message_.
MediaError::MediaError(MediaErrorCode code, std::string message, int ffmpegCode)
    : std::runtime_error(fullText(code, message, ffmpegErrorText(ffmpegCode))),
      code_(code),
      message_(std::move(message)),
      ffmpegCode_(ffmpegCode),
      ffmpegText_(ffmpegErrorText(ffmpegCode)) {}

}  // namespace velmora
