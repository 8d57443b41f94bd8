#pragma once
// The one error type of the media layer.
//
// Every failure of probing, reading, writing or thumbnailing is a MediaError:
// a code that callers switch on, a short English message of what the layer
// was doing, and, when FFmpeg reported the failure, its error number and text.
// The message never contains a file path, so it can be logged as is.

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora {

enum class MediaErrorCode {
    fileNotFound = 1,       // nothing at the path, or it is not a regular file
    fileUnreadable,         // exists but cannot be opened or read (permissions, I/O)
    unsupportedContainer,   // not a movie container the layer accepts (playlists, concat lists, images, text)
    invalidMedia,           // an accepted container that is empty, truncated or corrupt beyond use
    noVideoStream,          // no video stream, or none with the requested track id
    noAudioStream,          // the requested audio track does not exist
    unsupportedCodec,       // no decoder or encoder for the stream
    decodeFailed,           // the decoder failed mid-stream
    invalidArgument,        // caller error: sizes, ranges, settings
    invalidTime,            // a time that is not numeric, or frame times that do not increase
    encodeFailed,           // the encoder refused a frame or failed
    writeFailed,            // creating, writing, closing or renaming the output failed
    cancelled,              // a write was cancelled (reads end normally on cancel instead)
    internal,               // an FFmpeg call failed where it should not
    // Recordings joined end to end (an MPEG-TS whose times start again
    // part-way): not one clip on one time line.
    joinedRecordings,
    // The file's size or modification time moved while it was read (a copy
    // still being written, a card pulled): what was read may not be the clip.
    sourceChanged,
};

// Stable ASCII name of a code ("fileNotFound", ...), for logs and tests.
std::string_view mediaErrorCodeName(MediaErrorCode code);

// The one fixed message of a code for the user, in the interface's
// language: what is wrong with the file or the output, never how the layer
// found out. The code's name and FFmpeg's text belong in the log.
std::string_view mediaErrorUserMessage(MediaErrorCode code);

// What the user reads when a source file is missing or cannot be read,
// whichever layer finds out (import, the media description, a run).
inline constexpr std::string_view sourceInaccessibleMessage = "源素材不可访问";

class MediaError : public std::runtime_error {
public:
    // `ffmpegCode` is FFmpeg's negative AVERROR value, 0 when FFmpeg was not involved.
    MediaError(MediaErrorCode code, std::string message, int ffmpegCode = 0);

    MediaErrorCode code() const { return code_; }
    // What the layer was doing ("cannot open the input", ...).
    const std::string& message() const { return message_; }
    // FFmpeg's AVERROR value and its text (av_strerror); 0 and empty when none.
    int ffmpegCode() const { return ffmpegCode_; }
    const std::string& ffmpegText() const { return ffmpegText_; }

private:
    MediaErrorCode code_;
    std::string message_;
    int ffmpegCode_;
    std::string ffmpegText_;
};

}  // namespace velmora
