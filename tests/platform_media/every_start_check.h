#pragma once
// The every-start check shared by the table of fixed clip kinds and the
// seeded sweep: a ranged read from every frame time (and 1 ms either side of
// every key frame) and a key-frame thumbnail at every frame time, each held
// against a reference list of pictures (the reader's own full read, or
// ffmpeg's decode of the clip).

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "platform/core/media_time.h"

namespace velmora::test {

struct ReferencePicture {
    MediaTime time;
    bool key = false;
    cv::Mat bgra;
    // Flushed out at the end without a decode timestamp where ffmpeg's guess
    // at the times had gone over to the decode timestamps (the seeded sweep's).
    bool flushedOnDecodeTimes = false;
};

// Whether a picture the reader gave is the reference's.
using PictureMatch = std::function<bool(const cv::Mat& got, const cv::Mat& expected)>;
bool identicalPictures(const cv::Mat& a, const cv::Mat& b);

// Whether an error a read threw is an accepted outcome for the clip, given
// the reference picture the read was to give (a clip cut short may say so
// where a read meets the cut, never before it); null accepts none.
using ErrorAccepted = std::function<bool(const std::exception&, size_t expectedPicture)>;

// The frame a start at `t` shows: the last one not after it, the first for
// earlier starts.
size_t shownAt(const std::vector<ReferencePicture>& frames, const MediaTime& t);

// Every frame time, 1 ms either side of every key frame, and 1 s past the last frame.
std::vector<MediaTime> everyStart(const std::vector<ReferencePicture>& frames);

// The first dozen items, comma-separated, for a failure message.
std::string listed(const std::vector<std::string>& items);

struct StartFindings {
    size_t starts = 0;
    size_t thumbnails = 0;
    size_t acceptedErrors = 0;
    std::vector<std::string> wrongStarts;
    std::vector<std::string> wrongThumbnails;
};

// Reads `clip` from every start of `reference` and takes the key-frame
// thumbnail at every frame time of it.
StartFindings checkEveryStart(const std::filesystem::path& clip, const std::vector<ReferencePicture>& reference,
                              const PictureMatch& same, const ErrorAccepted& errorAccepted = {});

}  // namespace velmora::test
