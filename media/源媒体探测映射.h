#pragma once
// How the media layer's probe of a file becomes a source media description:
// the codec, colour and audio vocabularies of the description and the rules
// that leave a field absent when the file does not provide it.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QUrl>

#include "media/源媒体描述.h"
#include "platform/media/media_probe.h"

namespace velmora {

// What the file system says about the file at read time; every value may be
// missing when it could not be read.
struct 源媒体文件信息 {
    std::optional<int64_t> 文件大小;
    std::optional<日期> 修改日期;
    std::optional<日期> 创建日期;
    // "<device>:<inode>": a file replaced by another of the same size and
    // time is still a different file.
    std::optional<std::string> 文件标识;
    friend bool operator==(const 源媒体文件信息&, const 源媒体文件信息&) = default;
};

namespace source_media {

// The four bytes of a four-character code, most significant first, as ASCII
// text with surrounding blanks removed ('aac ' gives "aac"); empty when a
// byte is not ASCII.
std::string FourCC文本(uint32_t code);

// Codec name of a video code text ("avc1" gives "H.264 / AVC"); the lookup is
// case-insensitive. nullopt when the code is not listed.
std::optional<std::string> videoCodecName(std::string_view codeText);
// Codec name of an audio code text ("aac", "lpcm", ...); nullopt when unlisted.
std::optional<std::string> audioCodecName(std::string_view codeText);

// The format code of an audio stream in the vocabulary of the audio table:
// the kind of audio data ("aac", "lpcm", ".mp3", "ac-3"), not the container's
// sample-entry code, which is 'mp4a' for both AAC and MP3 in an MP4.
std::string audioCodeText(const AudioStreamInfo& audio);

// Display names of colour facts given by FFmpeg's names; nullopt when the
// value is not listed (the caller then shows the value itself).
std::optional<std::string> colorPrimariesDisplayName(std::string_view primaries);
std::optional<std::string> transferFunctionDisplayName(std::string_view transfer);
std::optional<std::string> yCbCrMatrixDisplayName(std::string_view matrix);
// HLG, PQ, SDR (BT.709 or sRGB transfer), otherwise unknown.
源媒体动态范围 dynamicRangeOf(const std::optional<std::string>& transfer);

// "High@L3.0", "Main 10@L3.1", "Advanced Simple Profile@L5"; the profile
// alone when the level is unknown; nullopt without a profile.
std::optional<std::string> profileText(const VideoStreamInfo& video);

// "4:2:0", "4:2:2" or "4:4:4" after removing blanks; nullopt otherwise.
std::optional<std::string> chromaSubsamplingText(const std::optional<std::string>& text);

}  // namespace source_media

// The description of a probed file that has a video stream.
源媒体描述 从探测结果构建描述(const MediaProbe& 探测, const VideoStreamInfo& 视频, const Uuid& 媒体ID,
                              const QUrl& 文件URL, const 源媒体文件信息& 文件信息);

}  // namespace velmora
