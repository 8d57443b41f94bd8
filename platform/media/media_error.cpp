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
    return "unknown";
}

namespace {

std::string ffmpegErrorText(int code) {
    if (code == 0) return {};
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    if (av_strerror(code, buf, sizeof buf) < 0) return "FFmpeg error " + std::to_string(code);
    return buf;
}

std::string fullText(MediaErrorCode code, const std::string& message, const std::string& ffmpegText) {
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

MediaError::MediaError(MediaErrorCode code, std::string message, int ffmpegCode)
    : std::runtime_error(fullText(code, message, ffmpegErrorText(ffmpegCode))),
      code_(code),
      message_(std::move(message)),
      ffmpegCode_(ffmpegCode),
      ffmpegText_(ffmpegErrorText(ffmpegCode)) {}

}  // namespace velmora
